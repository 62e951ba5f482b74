// The picture pipeline on a real GL context (Mesa's software renderer without an X server, and under
// Xvfb): a READY frame goes through the machine-screen passes into a framebuffer and is read back.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "frontend/render/crt_shaders.h"
#include "frontend/render/embedded_assets.h"
#include "host/render/gl_entry_points.h"
#include "host/render/machine_screen.h"
#include "frontend/ui/osd_message.h"
#include "frontend/ui/overlay_draw.h"
#include "frontend/render/gl_test_support.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb pixel(const std::vector<uint8_t>& img, int width, int x, int y) {
  const uint8_t* p = &img[(static_cast<size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2]};
}

int luma(Rgb c) { return (c.r * 2126 + c.g * 7152 + c.b * 722) / 10000; }

bool driverIgnoresVsync() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* tag = std::getenv("MORVEX_GL_TEST_TAG");
  return (driver && std::strcmp(driver, "offscreen") == 0) || (tag && std::strcmp(tag, "xvfb") == 0);
}

class GlFixture : public ::testing::Test {
 protected:
  GlTestWindow w;
  void SetUp() override { ASSERT_TRUE(glTestOpen(&w, 640, 480)) << SDL_GetError(); }
  void TearDown() override { glTestClose(&w); }
};

using GlLayer = GlFixture;

TEST_F(GlLayer, ContextVersionsAndVsyncTrust) {
  EXPECT_GE(w.context.glVersion, 2.0);
  EXPECT_GE(w.context.glslVersion, 1.2);
  EXPECT_FALSE(w.context.extensions.empty());
  EXPECT_TRUE(glHasExtension(w.context.extensions.c_str(), "GL_ARB_shader_objects"));
  EXPECT_FALSE(glHasExtension("GL_ARB_shader_objects_x GL_FOO", "GL_ARB_shader_objects"));
  EXPECT_NE(gGl.CreateProgramObjectARB, nullptr);
  EXPECT_NE(gGl.GenFramebuffers, nullptr);
  if (driverIgnoresVsync()) {
    // Offscreen accepts the interval but swaps return at once; Xvfb refuses it: pace by the clock.
    EXPECT_FALSE(glSetSwapInterval(&w.context, true));
    EXPECT_EQ(w.context.vsync, 0);
  }
  EXPECT_TRUE(glSetSwapInterval(&w.context, false));
  EXPECT_EQ(w.context.vsync, 0);
}

TEST_F(GlLayer, ShaderCompileAndLinkFailuresReportTheirLog) {
  ShaderProgram p;
  EXPECT_EQ(p.status, "Shader program not created.");
  // Compiles, but the call to an undefined function can only fail at link time.
  const char* unlinkable = "#version 120\nvoid helper();\nvoid main() { helper(); gl_FragColor = vec4(1.0); }\n";
  EXPECT_FALSE(shaderProgramBuild(&p, unlinkable, nullptr));
  EXPECT_EQ(p.status.rfind("Program link status:\n", 0), 0u) << p.status;
  EXPECT_GT(p.status.size(), std::strlen("Program link status:\n") + 1);
  EXPECT_EQ(p.program, 0u);
  EXPECT_FALSE(shaderProgramBuild(&p, "#version 120\nvoid main() { gl_FragColor = vec4(1.0) }\n", nullptr));
  EXPECT_EQ(p.status.rfind("Fragment shader compile status:\n", 0), 0u) << p.status;
  EXPECT_TRUE(shaderProgramBuild(&p, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n", nullptr));
  EXPECT_EQ(p.status, "Shader program compiled successfully.");
  releaseShaderProgram(&p);
  EXPECT_EQ(p.status, "Shader program not created.");
  // Every form of the CRT program builds from both sources (the 1.20 one serves contexts below GLSL 1.30),
  // and so do the other passes.
  std::vector<std::string> sources = {kShaderBezel, kShaderBlur};
  for (bool glsl130 : {false, true})
    for (int form = 0; form < kCrtFormCount; ++form)
      sources.push_back(crtProgramSource(glsl130, static_cast<CrtProgramForm>(form)));
  for (const std::string& source : sources) {
    EXPECT_TRUE(shaderProgramBuild(&p, source.c_str(), nullptr)) << p.status << "\n" << source.substr(0, 200);
    releaseShaderProgram(&p);
  }
}

TEST_F(GlLayer, TexturesUpdateInPlaceOrAreReplaced) {
  std::vector<uint8_t> px(8 * 8 * 4, 200);
  TextureRecord t;
  ASSERT_TRUE(textureUpload(&t, 8, 8, 8, px.data(), kMipmapNone, GL_RGBA, GL_CLAMP, 0, GL_UNSIGNED_BYTE));
  const uint32_t first = t.id;
  EXPECT_EQ(t.internalFormat, static_cast<uint32_t>(GL_RGBA));
  ASSERT_TRUE(textureUpload(&t, 8, 8, 8, px.data(), kMipmapNone, GL_RGBA, GL_CLAMP, 0, GL_UNSIGNED_BYTE));
  EXPECT_EQ(t.id, first);  // same size and format: in place
  ASSERT_TRUE(textureUpload(&t, 4, 4, 8, px.data(), kMipmapNone, GL_RGBA, GL_CLAMP, 0, GL_UNSIGNED_BYTE));
  EXPECT_NE(t.id, first);
  EXPECT_FALSE(glIsTexture(first));  // the old one is gone
  const uint32_t second = t.id;
  ASSERT_TRUE(textureUpload(&t, 4, 4, 4, px.data(), kMipmapGenerate, GL_RGBA, GL_CLAMP, 0, GL_UNSIGNED_BYTE));
  EXPECT_EQ(t.mipmapped, 1);
  const uint32_t mip = t.id;
  EXPECT_NE(mip, second);
  ASSERT_TRUE(textureUpload(&t, 4, 4, 4, px.data(), kMipmapGenerate, GL_RGBA, GL_CLAMP, 0, GL_UNSIGNED_BYTE));
  EXPECT_NE(t.id, mip);  // a mipmapped texture is always built anew
  releaseTexture(&t);
  EXPECT_EQ(t.id, 0u);
  releaseTexture(&t);  // harmless on an empty record
}

TEST_F(GlLayer, FramebuffersAndViewport) {
  TextureRecord t;
  ASSERT_TRUE(textureCreateEmpty(&t, 64, 32, GL_RGBA, GL_REPEAT, GL_RGBA));
  TextureRecord* list[32];
  for (auto& p : list) p = &t;
  FramebufferRecord fb;
  EXPECT_FALSE(framebufferCreate(&fb, 0, list, GL_DEPTH_COMPONENT));
  EXPECT_FALSE(framebufferCreate(&fb, 32, list, GL_DEPTH_COMPONENT));
  EXPECT_EQ(fb.framebufferId, 0u);
  ASSERT_TRUE(framebufferCreate(&fb, 1, list, GL_DEPTH_COMPONENT));
  EXPECT_EQ(fb.width, 64);
  EXPECT_EQ(fb.height, 32);
  const uint32_t id = fb.framebufferId;
  EXPECT_TRUE(framebufferCreate(&fb, 1, list, GL_DEPTH_COMPONENT));  // unchanged: kept
  EXPECT_EQ(fb.framebufferId, id);
  EXPECT_TRUE(framebufferBind(&fb));
  bindDefaultFramebuffer(&w.context);
  framebufferRelease(&fb);
  EXPECT_FALSE(framebufferBind(&fb));
  releaseTexture(&t);
  EXPECT_FALSE(setViewport(&w.context, 0, 0, 640, 480));  // unchanged
  EXPECT_TRUE(setViewport(&w.context, 0, 0, 320, 240));
}

TEST_F(GlLayer, PngTexturesCollectGlyphCells) {
  TextureRecord images[kEmbeddedImageCount];
  TextureRecord fontTexture, chargen;
  BitmapFont font;
  const std::vector<uint8_t> rom = loadChargen();
  ASSERT_TRUE(overlayResourcesLoad(&fontTexture, &font, images, &chargen, rom.data()));
  EXPECT_EQ(images[kImageLogo].width, 860u);
  EXPECT_EQ(images[kImageMonitorBody].width, 695u);
  EXPECT_EQ(images[kImageBezelMap].height, 599u);
  EXPECT_EQ(images[kImageSidBadgeFirst + 7].width, 103u);
  EXPECT_EQ(images[kImageStripLegendLarge].width, 4272u);
  EXPECT_EQ(images[kImageStripOverlay].height, 54u);
  // One cell per character from "!" to "~" in the overlay strip.
  EXPECT_EQ(gGlyphTables[2].size(), 94u);
  // The key-legend strips: "!" to "~" and the key symbols and graphics after them.
  EXPECT_EQ(gGlyphTables[0].size(), 98u);
  EXPECT_EQ(gGlyphTables[1].size(), 129u);
  EXPECT_GT(gMeanGlyphAspect, 0.2f);
  EXPECT_LT(gMeanGlyphAspect, 1.0f);
  EXPECT_EQ(chargen.width, 160u);
  EXPECT_EQ(fontTexture.width, 416u);
  EXPECT_EQ(font.textureId, fontTexture.id);
  overlayResourcesRelease(&fontTexture, &font, images, &chargen);
}

// ---- The machine screen ----

class GlPipeline : public ::testing::Test {
 protected:
  GlTestWindow w;
  MachineScreenResources res;
  TextureRecord frame;
  TextureRecord target;
  FramebufferRecord targetFb;
  std::vector<uint8_t> chargen;
  float zoomSetting = 0.45f;  // ZOOM's default

  void SetUp() override {
    ASSERT_TRUE(glTestOpen(&w, 640, 480)) << SDL_GetError();
    res.context = &w.context;
    std::string failures;
    ASSERT_TRUE(machineScreenBuildPrograms(&res, &failures)) << failures;
    ASSERT_TRUE(machineScreenBuildMasks(&res, false));
    ASSERT_TRUE(machineScreenBuildMonitor(&res));
    chargen = loadChargen();
  }
  void TearDown() override {
    machineScreenRelease(&res);
    framebufferRelease(&targetFb);
    releaseTexture(&target);
    releaseTexture(&frame);
    glTestClose(&w);
  }

  // Renders the READY frame into a width x height target (or the window), settled over a few frames of
  // animation.
  bool toWindow = false;
  CrtViewState* keptView = nullptr;  // a view that goes on from render to render (else each starts afresh)
  bool tellChange = false;         // tell the rows in which the frame differs from the one before
  std::vector<uint8_t> lastUpload;  // the frame before
  bool monochrome = false;
  bool ntsc = false;
  bool trackSprite = false;  // the view follows a sprite box in the frame's upper left (zoomed, off centre)

  std::vector<uint8_t> render(int width, int height, bool crt, bool monitor, const char* artifact) {
    return renderFrame(readyFrameIndexes(chargen), width, height, crt, monitor, artifact);
  }
  std::vector<uint8_t> renderFrame(const std::vector<uint8_t>& indexes, int width, int height, bool crt, bool monitor,
                                   const char* artifact) {
    const std::vector<uint8_t> rgba = frameToRgba(indexes, crt);
    const uint32_t rows = crt ? kFrameLines * 2 : kFrameLines;
    EXPECT_TRUE(textureUpload(&frame, kFrameWidth, rows, kFrameWidth, rgba.data(), kMipmapNone, GL_RGBA, GL_CLAMP,
                              GL_RGBA, GL_UNSIGNED_BYTE));
    res.frameTexture = &frame;
    if (tellChange && lastUpload.size() == rgba.size()) {
      const RowBand changed = frameChangedRows(lastUpload.data(), rgba.data(), rows, kFrameWidth * 4);
      res.changeGeneration = res.frameGeneration + 1;
      res.changeFirstRow = changed.top;
      res.changeLastRow = changed.bottom;
    }
    lastUpload = rgba;
    ++res.frameGeneration;  // a new picture
    MachineScreenInputs in;
    in.clientWidth = 640;
    in.clientHeight = 480;
    if (toWindow) {
      // Into the window's lower-left corner, as the frame loop draws (through the kept images).
      res.renderTarget = nullptr;
      in.clientWidth = width;
      in.clientHeight = height;
    } else {
      EXPECT_TRUE(textureCreateEmpty(&target, width, height, GL_RGBA, GL_REPEAT, GL_RGBA));
      TextureRecord* t = &target;
      EXPECT_TRUE(framebufferCreate(&targetFb, 1, &t, GL_DEPTH_COMPONENT));
      res.renderTarget = &targetFb;
    }
    in.showCrtMonitor = monitor;
    in.zoom = &zoomSetting;
    in.frameLineDoubled = crt;
    in.monochromeCrt = monochrome;
    in.ntsc = ntsc;
    in.visibleLines = kFrameLines;
    in.frameInterval = 1.0;  // each frame moves the whole way to the targets
    if (trackSprite) {
      in.spriteTracking = in.spriteBoxValid = true;
      in.spriteX0 = 24;
      in.spriteX1 = 183;
      in.spriteY0 = 20;
      in.spriteY1 = 139;
    }
    CrtViewState fresh;
    crtViewInit(&fresh, monitor);
    CrtViewState& view = keptView ? *keptView : fresh;
    for (int i = 0; i < 3; ++i) machineScreenDraw(&res, &view, &in);
    glFinish();
    if (toWindow) {
      bindDefaultFramebuffer(&w.context);
      glReadBuffer(GL_BACK);
    } else {
      framebufferBind(&targetFb);
    }
    std::vector<uint8_t> img = readPixelsTopDown(width, height);
    bindDefaultFramebuffer(&w.context);
    const std::string path = saveArtifact(artifact, img, width, height);
    RecordProperty("screenshot", path);
    return img;
  }
};

// ---- The whole chain against its reference ----
//
// A fixed test frame (READY, and bars of the 16 colours under it) through the CRT passes with the monitor
// frame, read back at 400 x 225 (16:9: the bezel and its reflection show beside the picture). The
// reference picture was read back from the first form of the passes (a 17-tap blur of 17 fetches, every
// pass drawn every frame); the passes may change how they compute it but not the picture: every channel
// within 2 levels in 99.9 % of the pixels.
// MORVEX_WRITE_CRT_REFERENCE=1 writes the reference anew instead of comparing.
constexpr int kChainWidth = 400, kChainHeight = 225;
const char* const kChainReference = MORVEX_SOURCE_DIR "/tests/frontend/render/fixtures/crt_chain_reference.png";

std::vector<uint8_t> chainTestFrame(const std::vector<uint8_t>& chargen) {
  std::vector<uint8_t> frame = readyFrameIndexes(chargen);
  for (int y = kTextTop + 9 * 8; y < kTextTop + 21 * 8; ++y)
    for (int x = kTextLeft; x < kTextLeft + 320; ++x) frame[y * kFrameWidth + x] = static_cast<uint8_t>((x - kTextLeft) / 20);
  return frame;
}

struct ChainDifference {
  size_t pixels = 0, beyond = 0;
  int worst = 0;
};
ChainDifference compareChain(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  ChainDifference d;
  d.pixels = a.size() / 4;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    int m = 0;
    for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(int(a[i + c]) - int(b[i + c])));
    d.worst = std::max(d.worst, m);
    if (m > 2) ++d.beyond;
  }
  return d;
}

TEST_F(GlPipeline, WholeChainMatchesTheReferencePicture) {
  toWindow = true;
  const std::vector<uint8_t> img = renderFrame(chainTestFrame(chargen), kChainWidth, kChainHeight, true, true,
                                               "crt_chain");
  if (std::getenv("MORVEX_WRITE_CRT_REFERENCE")) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < img.size(); i += 4) rgb.insert(rgb.end(), {img[i], img[i + 1], img[i + 2]});
    ASSERT_EQ(lodepng::encode(kChainReference, rgb, kChainWidth, kChainHeight, LCT_RGB), 0u);
    GTEST_SKIP() << "reference written: " << kChainReference;
  }
  std::vector<uint8_t> reference;
  unsigned w = 0, h = 0;
  ASSERT_EQ(lodepng::decode(reference, w, h, kChainReference, LCT_RGBA), 0u) << kChainReference;
  ASSERT_EQ(w, static_cast<unsigned>(kChainWidth));
  ASSERT_EQ(h, static_cast<unsigned>(kChainHeight));
  const ChainDifference d = compareChain(img, reference);
  if (d.beyond * 1000 > d.pixels) {
    std::vector<uint8_t> difference(img.size(), 255);
    for (size_t i = 0; i + 3 < img.size(); i += 4)
      for (int c = 0; c < 3; ++c) difference[i + c] = static_cast<uint8_t>(std::min(255, 16 * std::abs(int(img[i + c]) - int(reference[i + c]))));
    saveArtifact("crt_chain_difference", difference, kChainWidth, kChainHeight);
  }
  EXPECT_LE(d.beyond * 1000, d.pixels) << d.beyond << " of " << d.pixels << " pixels differ by more than 2 levels "
                                       << "(worst " << d.worst << ")";
  std::printf("against the reference: %zu of %zu pixels beyond 2 levels, worst %d\n", d.beyond, d.pixels, d.worst);
}

// The images kept from frame to frame follow what they show: after a smaller window and a new picture
// the window shows exactly what fresh passes draw.
TEST_F(GlPipeline, KeptImagesFollowTheWindowAndThePicture) {
  toWindow = true;
  std::vector<uint8_t> second = chainTestFrame(chargen);
  for (uint8_t& index : second) index = static_cast<uint8_t>((index + 5) & 15);
  const std::vector<uint8_t> first = renderFrame(chainTestFrame(chargen), kChainWidth, kChainHeight, true, true, "kept_1");
  renderFrame(chainTestFrame(chargen), 320, 180, true, true, "kept_2");
  const std::vector<uint8_t> kept = renderFrame(second, kChainWidth, kChainHeight, true, true, "kept_3");
  machineScreenRelease(&res);
  std::string failures;
  ASSERT_TRUE(machineScreenBuildPrograms(&res, &failures)) << failures;
  ASSERT_TRUE(machineScreenBuildMasks(&res, false));
  ASSERT_TRUE(machineScreenBuildMonitor(&res));
  const std::vector<uint8_t> fresh = renderFrame(second, kChainWidth, kChainHeight, true, true, "kept_fresh");
  EXPECT_EQ(compareChain(kept, fresh).worst, 0);
  EXPECT_GT(compareChain(kept, first).beyond, 1000u);  // the picture did change
}

// The shadow-mask factor is kept in an image per target and drawn again when what it depends on changed:
// after each change the picture is what fresh resources draw. And a pass without the kept factor (its
// program missing) samples the mask itself, to the same picture.
TEST_F(GlPipeline, KeptShadowMaskFollowsTheViewAndMatchesTheSampledMask) {
  const std::vector<uint8_t> frame = chainTestFrame(chargen);
  auto rebuild = [&]() {
    machineScreenRelease(&res);
    std::string failures;
    ASSERT_TRUE(machineScreenBuildPrograms(&res, &failures)) << failures;
    ASSERT_TRUE(machineScreenBuildMasks(&res, false));
    ASSERT_TRUE(machineScreenBuildMonitor(&res));
  };
  struct Change {
    const char* name;
    bool monochrome, ntsc;
    float zoom;
  };
  const Change changes[] = {{"monochrome", true, false, 0.45f}, {"ntsc", false, true, 0.45f}, {"zoom", false, false, 1.5f}};
  for (const Change& change : changes) {
    for (bool monitor : {false, true}) {
      SCOPED_TRACE(std::string(change.name) + (monitor ? ", monitor frame" : ", no monitor frame"));
      monochrome = ntsc = false;
      zoomSetting = 0.45f;
      rebuild();
      CrtViewState view;
      crtViewInit(&view, monitor);
      keptView = &view;  // settled by the first picture: only the change itself can tell the kept mask to go
      renderFrame(frame, kChainWidth, kChainHeight, true, monitor, "mask_before");
      monochrome = change.monochrome;
      ntsc = change.ntsc;
      zoomSetting = change.zoom;
      const std::vector<uint8_t> kept = renderFrame(frame, kChainWidth, kChainHeight, true, monitor, "mask_kept");
      keptView = nullptr;
      rebuild();
      const std::vector<uint8_t> fresh = renderFrame(frame, kChainWidth, kChainHeight, true, monitor, "mask_fresh");
      EXPECT_EQ(compareChain(kept, fresh).worst, 0);
      releaseShaderProgram(&res.crtPrograms[kCrtMaskOnly]);
      const std::vector<uint8_t> sampled = renderFrame(frame, kChainWidth, kChainHeight, true, monitor, "mask_sampled");
      EXPECT_LE(compareChain(sampled, fresh).worst, 1);
    }
  }
}

// The bezel's reflection is drawn only over runs of tiles where the lighting map reflects (blue not 0),
// with a pixel of margin: a map of 16 x 16 pixels in 4 x 4 tiles of 4 x 4, so that tile t looks at pixels
// 4t - 1 to 4t + 4.
TEST(BezelReflectionRuns, CoverEveryReflectingPixelAndItsNeighbours) {
  std::vector<std::pair<int, int>> ring;  // one pixel wide at 1 and 14
  for (int i = 1; i <= 14; ++i) ring.insert(ring.end(), {{i, 1}, {i, 14}, {1, i}, {14, i}});
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> reflecting;  // (x, y) with 255 in the channel
    int channel;
    std::vector<BezelRun> runs;
  };
  const Case cases[] = {
      {"nothing reflects", {}, 2, {}},
      {"red alone does not reflect", {{9, 4}}, 0, {}},
      // x 9: tile 2 (tile 1 looks up to pixel 8); y 4: tile 1, and tile 0 by its margin.
      {"one pixel", {{9, 4}}, 2, {{0.5f, 0.0f, 0.75f, 0.25f}, {0.5f, 0.25f, 0.75f, 0.5f}}},
      // The middle rows of tiles reflect at both sides only.
      {"ring",
       ring,
       2,
       {{0.0f, 0.0f, 1.0f, 0.25f},
        {0.0f, 0.25f, 0.25f, 0.5f},
        {0.75f, 0.25f, 1.0f, 0.5f},
        {0.0f, 0.5f, 0.25f, 0.75f},
        {0.75f, 0.5f, 1.0f, 0.75f},
        {0.0f, 0.75f, 1.0f, 1.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> map(16 * 16 * 4, 0);
    for (auto [x, y] : c.reflecting) map[(y * 16 + x) * 4 + c.channel] = 255;
    const std::vector<BezelRun> runs = bezelReflectionRuns(map.data(), 16, 16, 4, 4);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].left, c.runs[i].left) << i;
      EXPECT_EQ(runs[i].top, c.runs[i].top) << i;
      EXPECT_EQ(runs[i].right, c.runs[i].right) << i;
      EXPECT_EQ(runs[i].bottom, c.runs[i].bottom) << i;
    }
  }
}

// Drawn over its runs only, the reflection gives the window it gives drawn as one quad over the whole map
// (as it is without runs). The frame is in bands of all colours, so that the reflection beside the picture
// (16:9) changes from row to row. Small windows draw the map from its smaller mip levels, whose reflection
// strength spreads past the runs' one-pixel margin: it must be too faint there to show.
TEST_F(GlPipeline, BezelReflectionOverItsRunsMatchesTheWholeMap) {
  toWindow = true;
  ASSERT_FALSE(res.bezelRuns.empty());
  std::vector<uint8_t> frame(kFrameWidth * kFrameLines);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i / kFrameWidth / 12 % 16);
  const std::vector<BezelRun> kept = res.bezelRuns;
  const struct {
    int32_t width, height;
  } windows[] = {{800, 450}, {320, 240}, {256, 144}, {200, 150}};
  for (const auto& w : windows) {
    SCOPED_TRACE(std::to_string(w.width) + " x " + std::to_string(w.height));
    res.bezelRuns = kept;
    const std::vector<uint8_t> runs = renderFrame(frame, w.width, w.height, true, true, "bezel_runs");
    res.bezelRuns.clear();
    const std::vector<uint8_t> whole = renderFrame(frame, w.width, w.height, true, true, "bezel_whole");
    EXPECT_LE(compareChain(runs, whole).worst, 1);
  }
  res.bezelRuns = kept;
}

// ---- The monitor targets' regions ----
//
// The texels of each monitor target (rows from the top) that the chain reads on its way to the bezel's
// reflection, found by following the reads themselves: the reflection over the runs (bezel.glsl: at map
// point p it looks at p moved towards (0.5, 0.463) by up to 0.05, filtered), then each blur pass back
// (blur.glsl: its fetches along the blur at the texel's centre, the input turned upside down, the texture
// repeating at its edges).
std::vector<std::vector<bool>> texelsTheReflectionReads(const std::vector<BezelRun>& runs, int W, int H) {
  std::vector<std::vector<bool>> read(5, std::vector<bool>(size_t(W) * H, false));
  auto mark = [&](std::vector<bool>& target, int column, int glRow) {
    column = ((column % W) + W) % W;
    glRow = ((glRow % H) + H) % H;
    target[size_t(H - 1 - glRow) * W + column] = true;
  };
  for (const BezelRun& run : runs) {
    for (float px = run.left; px <= run.right; px += 0.5f / W) {
      for (float py = run.top; py <= run.bottom; py += 0.5f / H) {
        const float dx = px - 0.5f, dy = py - 0.463f, len = std::sqrt(dx * dx + dy * dy);
        for (int step = 0; step <= 20; ++step) {
          const float shift = len > 1e-6f ? 0.05f * step / 20.0f / len : 0.0f;
          const float u = (px - dx * shift) * W - 0.5f, v = (py - dy * shift) * H - 0.5f;
          const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
          for (int x : {x0, x0 + 1})
            for (int y : {y0, y0 + 1}) mark(read[4], x, y);
        }
      }
    }
  }
  const float fetches[9] = {0.0f, 1.4091999f, -1.4091999f, 3.2979348f, -3.2979348f,
                            5.2062901f, -5.2062901f, 7.1372708f, -7.1372708f};
  for (int target = 4; target > 0; --target) {
    const bool horizontal = (target - 1) % 2 == 0;  // the pass that draws this target
    for (int row = 0; row < H; ++row) {
      for (int x = 0; x < W; ++x) {
        if (!read[target][size_t(row) * W + x]) continue;
        const int glRow = row;  // upside down: the texel at `row` from the top reads GL row `row` of its input
        for (float o : fetches) {
          const int first = static_cast<int>(std::floor((horizontal ? x : glRow) + o));
          for (int along : {first, first + 1}) mark(read[target - 1], horizontal ? along : x, horizontal ? glRow : along);
        }
      }
    }
  }
  return read;
}

TEST(MonitorTargetRegions, HoldEveryTexelTheReflectionReads) {
  std::vector<uint8_t> map;
  unsigned mapWidth = 0, mapHeight = 0;
  ASSERT_EQ(lodepng::decode(map, mapWidth, mapHeight, kEmbeddedImages[kImageBezelMap].bytes,
                            kEmbeddedImages[kImageBezelMap].size, LCT_RGBA), 0u);
  const std::vector<BezelRun> monitorRuns = bezelReflectionRuns(map.data(), mapWidth, mapHeight, 4, 32);
  // A ring around (0.2, 0.25) .. (0.8, 0.75).
  const std::vector<BezelRun> ring = {{0.0f, 0.0f, 1.0f, 0.25f}, {0.0f, 0.25f, 0.2f, 0.75f},
                                      {0.8f, 0.25f, 1.0f, 0.75f}, {0.0f, 0.75f, 1.0f, 1.0f}};
  struct Case {
    const char* name;
    std::vector<BezelRun> runs;
    int width, height;
    double leastHole;  // of the monitor's screen (target 0), a share of its texels; 0: no hole
    double mostDrawn;  // of the last blur (target 4), the share of its texels in its region
  };
  const Case cases[] = {
      {"no runs (the reflection drawn over the whole map)", {}, 200, 150, 0.0, 1.0},
      {"a run over the whole map", {{0.0f, 0.0f, 1.0f, 1.0f}}, 200, 150, 0.0, 1.0},
      // 20 texels free each way: the reflection's reach (5 either way) leaves 10, two blurs along each
      // direction take 16 each.
      {"a small free square", {{0.0f, 0.0f, 1.0f, 0.4f}, {0.0f, 0.4f, 0.4f, 0.6f}, {0.6f, 0.4f, 1.0f, 0.6f},
                               {0.0f, 0.6f, 1.0f, 1.0f}}, 100, 100, 0.0, 1.0},
      // 240 x 150 texels free: about 200 x 120 after the reflection's reach, 164 x 84 after the blurs.
      {"a ring", ring, 400, 300, 0.09, 1.0},
      // 360 x 270 free: about 282 x 204 after the reach (here on both sides too) and the blurs.
      {"a corner, off centre", {{0.0f, 0.0f, 1.0f, 0.1f}, {0.0f, 0.1f, 0.1f, 1.0f}}, 400, 300, 0.4, 1.0},
      // Read from 0.1 to 0.9 across and 0.1 to 0.35 down (below, 0.3 to 1 is free, 0.35 to 0.95 unread):
      // about a fifth of the last blur; 324 x 144 of the screen are not.
      {"a strip, the rest free", {{0.1f, 0.1f, 0.9f, 0.3f}}, 400, 300, 0.3, 0.3},
      // Read 0.031 to 0.906 down, around a hole of about two fifths.
      {"the monitor's lighting map", monitorRuns, kMonitorTargetWidth, kMonitorTargetHeight, 0.3, 0.55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorTargetRegion regions[5];
    monitorTargetRegions(c.runs, c.width, c.height, regions);
    const std::vector<std::vector<bool>> read = texelsTheReflectionReads(c.runs, c.width, c.height);
    int drawn[5] = {};
    for (int target = 0; target < 5; ++target) {
      const TexelRect &b = regions[target].bounds, &h = regions[target].hole;
      int readOutside = 0;
      for (int row = 0; row < c.height; ++row) {
        for (int x = 0; x < c.width; ++x) {
          const bool inRegion = x >= b.left && x <= b.right && row >= b.top && row <= b.bottom &&
                                !(x >= h.left && x <= h.right && row >= h.top && row <= h.bottom);
          drawn[target] += inRegion ? 1 : 0;
          readOutside += read[target][size_t(row) * c.width + x] && !inRegion ? 1 : 0;
        }
      }
      EXPECT_EQ(readOutside, 0) << "target " << target << ": bounds " << b.left << "," << b.top << " .. " << b.right
                                << "," << b.bottom << ", hole " << h.left << "," << h.top << " .. " << h.right << ","
                                << h.bottom;
    }
    const TexelRect& h = regions[0].hole;
    const double share = h.empty() ? 0.0 : double(h.right - h.left + 1) * (h.bottom - h.top + 1) / (c.width * c.height);
    if (c.leastHole == 0.0) {
      EXPECT_TRUE(h.empty());
    } else {
      EXPECT_GE(share, c.leastHole);
    }
    EXPECT_LE(double(drawn[4]) / (c.width * c.height), c.mostDrawn);
  }
}

// The monitor's screen and its blurs are drawn only where the bezel's reflection can come to read them:
// the window is what whole passes give, pixel for pixel, for a picture that reaches the frame's edges
// (bands of all colours in a bright frame), in a 4:3 window, a wide one (more bezel beside the picture) and
// a view zoomed onto the picture's upper left. The targets start magenta, so that a texel read but not
// drawn shows. The monitor's own lighting map reflects little where the reflection looks furthest; maps
// that reflect at full strength over a ring around a free rectangle off the middle, looking furthest
// (red 0) but for a strip along the ring's outer edge that reflects what lies under it (red 255), read the
// targets as far as they can be read: a ring out to the map's edges around 0.15 .. 0.85 across,
// 0.12 .. 0.62 down, and one from 0.064 .. 0.935 across, 0.126 .. 0.777 down (where the window shows it;
// each edge a pixel or two inside the tiles of the runs, 1/32 of the map, so that the runs end where the
// ring does) in to 0.2 .. 0.8 across, 0.25 .. 0.65 down.
TEST_F(GlPipeline, MonitorTargetsDrawnWhereTheReflectionReadsGiveTheWholePassesWindow) {
  toWindow = true;
  std::vector<uint8_t> frame(kFrameWidth * kFrameLines);
  for (int y = 0; y < kFrameLines; ++y)
    for (int x = 0; x < kFrameWidth; ++x)
      frame[y * kFrameWidth + x] = x < 8 || x >= kFrameWidth - 8 || y < 8 || y >= kFrameLines - 8
                                       ? 1
                                       : static_cast<uint8_t>((y / 12 + x / 26) % 16);
  constexpr int MW = kMonitorTargetWidth, MH = kMonitorTargetHeight;
  enum Map { kMonitorMap, kRingToTheEdges, kInsetRing };
  auto ringMap = [&](Map which) {
    const bool inset = which == kInsetRing;
    const float left = inset ? 0.064f : 0.0f, right = inset ? 0.935f : 1.0f;
    const float top = inset ? 0.126f : 0.0f, bottom = inset ? 0.777f : 1.0f;
    const float freeLeft = inset ? 0.2f : 0.15f, freeRight = inset ? 0.8f : 0.85f;
    const float freeTop = inset ? 0.25f : 0.12f, freeBottom = inset ? 0.65f : 0.62f;
    std::vector<uint8_t> pixels(size_t(MW) * MH * 4, 0);
    for (int y = 0; y < MH; ++y) {
      for (int x = 0; x < MW; ++x) {
        const float u = (x + 0.5f) / MW, v = (y + 0.5f) / MH;
        const bool inside = u >= left && u < right && v >= top && v < bottom;
        const bool free = u >= freeLeft && u < freeRight && v >= freeTop && v < freeBottom;
        if (!inside || free) continue;
        const bool outerEdge = u < left + 0.02f || u >= right - 0.02f || v < top + 0.02f || v >= bottom - 0.02f;
        uint8_t* p = &pixels[(size_t(y) * MW + x) * 4];
        p[0] = outerEdge ? 255 : 0;
        p[2] = p[3] = 255;
      }
    }
    return pixels;
  };
  auto fresh = [&](bool whole, Map map) {
    machineScreenRelease(&res);
    std::string failures;
    ASSERT_TRUE(machineScreenBuildPrograms(&res, &failures)) << failures;
    ASSERT_TRUE(machineScreenBuildMasks(&res, false));
    ASSERT_TRUE(machineScreenBuildMonitor(&res));
    if (map != kMonitorMap) {
      const std::vector<uint8_t> pixels = ringMap(map);
      ASSERT_TRUE(textureUpload(&res.bezelMap, MW, MH, MW, pixels.data(), kMipmapGenerate, GL_RGBA, GL_CLAMP, GL_RGBA,
                                GL_UNSIGNED_BYTE));
      res.bezelRuns = bezelReflectionRuns(pixels.data(), MW, MH, 4, 32);
      monitorTargetRegions(res.bezelRuns, MW, MH, res.monitorRegions);
    }
    ASSERT_FALSE(res.monitorRegions[0].hole.empty());
    if (whole)
      for (MonitorTargetRegion& region : res.monitorRegions) region = MonitorTargetRegion{};
    for (const FramebufferRecord& fb : res.monitorFramebuffers) {
      framebufferBind(&fb);
      glClearColor(1, 0, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    bindDefaultFramebuffer(&w.context);
  };
  struct Case {
    const char* name;
    int width, height;
    bool tracked;
    Map map;
  };
  const Case cases[] = {{"4:3", 480, 360, false, kMonitorMap},
                        {"wide", 640, 280, false, kMonitorMap},
                        {"zoomed onto the upper left", 640, 400, true, kMonitorMap},
                        {"4:3, ring to the edges", 480, 360, false, kRingToTheEdges},
                        {"wide, ring to the edges", 640, 280, false, kRingToTheEdges},
                        {"zoomed onto the upper left, ring to the edges", 640, 400, true, kRingToTheEdges},
                        {"4:3, inset ring", 480, 360, false, kInsetRing},
                        {"wide, inset ring", 640, 280, false, kInsetRing},
                        {"zoomed onto the upper left, inset ring", 640, 400, true, kInsetRing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trackSprite = c.tracked;
    fresh(false, c.map);
    const std::vector<uint8_t> limited = renderFrame(frame, c.width, c.height, true, true, "holes_limited");
    fresh(true, c.map);
    const std::vector<uint8_t> whole = renderFrame(frame, c.width, c.height, true, true, "holes_whole");
    EXPECT_EQ(compareChain(limited, whole).worst, 0);
  }
  trackSprite = false;
}

// A new frame whose changed rows are told redraws only the rows of the kept images that can show them
// (through the barrel mapping, the bicubic lookups, the blur and the bezel's reflection): the window is
// then what a whole redraw of the new frame gives, for lines changed at the top, in the middle, at the
// bottom and all over, with and without the monitor frame.
TEST_F(GlPipeline, ToldChangedRowsRedrawAsTheWholeFrameWould) {
  toWindow = true;
  constexpr int W = 640, H = 360;  // 16:9: the bezel shows beside the picture
  const std::vector<uint8_t> before = chainTestFrame(chargen);
  struct Case {
    const char* name;
    RowBand lines;
    bool part;  // fewer rows than the window's are redrawn
  };
  const Case cases[] = {{"top lines", {24, 27}, true},
                        {"the cursor's cell", {kTextTop + 16, kTextTop + 23}, true},
                        {"a row of the bars", {kTextTop + 120, kTextTop + 127}, true},
                        {"bottom lines", {kFrameLines - 28, kFrameLines - 25}, true},
                        {"all lines", {0, kFrameLines - 1}, false}};
  for (bool monitor : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (monitor ? ", monitor frame" : ", no monitor frame"));
      std::vector<uint8_t> after = before;
      for (int y = c.lines.top; y <= c.lines.bottom; ++y)
        for (int x = 0; x < kFrameWidth; ++x) after[y * kFrameWidth + x] = static_cast<uint8_t>((after[y * kFrameWidth + x] + 7) & 15);
      machineScreenRelease(&res);
      std::string failures;
      ASSERT_TRUE(machineScreenBuildPrograms(&res, &failures)) << failures;
      ASSERT_TRUE(machineScreenBuildMasks(&res, false));
      ASSERT_TRUE(machineScreenBuildMonitor(&res));
      CrtViewState view;
      crtViewInit(&view, monitor);
      keptView = &view;
      renderFrame(before, W, H, true, monitor, "told_before");
      const std::vector<uint8_t> old = renderFrame(before, W, H, true, monitor, "told_before");  // settled
      tellChange = true;
      const std::vector<uint8_t> told = renderFrame(after, W, H, true, monitor, "told_after");
      tellChange = false;
      keptView = nullptr;
      EXPECT_EQ(res.redrawnTop <= 0 && res.redrawnBottom >= H - 1, !c.part)
          << "rows " << res.redrawnTop << " to " << res.redrawnBottom;
      machineScreenRelease(&res);
      ASSERT_TRUE(machineScreenBuildPrograms(&res, &failures)) << failures;
      ASSERT_TRUE(machineScreenBuildMasks(&res, false));
      ASSERT_TRUE(machineScreenBuildMonitor(&res));
      const std::vector<uint8_t> whole = renderFrame(after, W, H, true, monitor, "told_whole");
      EXPECT_EQ(compareChain(told, whole).worst, 0);
      EXPECT_GT(compareChain(told, old).beyond, 0u);  // the change shows
    }
  }
}

// The kept machine screen reaches the window by a framebuffer copy where the context has one, else it is
// drawn 1:1: both give the window the same pixels, for a new picture and for a kept one.
TEST_F(GlPipeline, KeptScreenCopiedOrDrawnGivesTheSameWindow) {
  toWindow = true;
  const std::vector<uint8_t> frame = chainTestFrame(chargen);
  res.compositeCopy = 0;  // the context decides (llvmpipe copies)
  const std::vector<uint8_t> copied = renderFrame(frame, kChainWidth, kChainHeight, true, true, "kept_copied");
  EXPECT_EQ(res.compositeCopy, 1);
  res.compositeCopy = 2;
  const std::vector<uint8_t> drawn = renderFrame(frame, kChainWidth, kChainHeight, true, true, "kept_drawn");
  EXPECT_EQ(compareChain(copied, drawn).worst, 0);
}

TEST_F(GlPipeline, CrtOffMonitorOffShowsPaletteColoursAndBlackBars) {
  const int W = 1280, H = 720;  // 16:9: the 4:3 picture (960 x 720) between black bars
  const std::vector<uint8_t> img = render(W, H, false, false, "ready_crt_off_monitor_off");
  // The picture shows the frame magnified by 13/12 about its centre. The background area to the right
  // of "READY." (text row 5, columns 10..39) is uniform colour 6.
  // The 416 x 288 frame is stretched over the 4:3 picture: 960 / 416 and 720 / 288, each x 13/12.
  const float scaleX = 960.0f / kFrameWidth * 13.0f / 12.0f;
  const float scaleY = 720.0f / kFrameLines * 13.0f / 12.0f;
  auto toScreen = [&](float fx, float fy, int* sx, int* sy) {
    *sx = static_cast<int>(W / 2.0f + (fx - kFrameWidth / 2.0f) * scaleX);
    *sy = static_cast<int>(H / 2.0f + (fy - kFrameLines / 2.0f) * scaleY);
  };
  int sx, sy;
  toScreen(kTextLeft + 25 * 8, kTextTop + 10 * 8 + 4, &sx, &sy);
  for (int dy = -4; dy <= 4; dy += 4) {
    for (int dx = -4; dx <= 4; dx += 4) {
      const Rgb c = pixel(img, W, sx + dx, sy + dy);
      EXPECT_NEAR(c.r, paletteBytes(6)[0], 2);
      EXPECT_NEAR(c.g, paletteBytes(6)[1], 2);
      EXPECT_NEAR(c.b, paletteBytes(6)[2], 2);
    }
  }
  // The border (colour 14) inside the picture, left of the text window.
  toScreen(kTextLeft / 2.0f, kFrameLines / 2.0f, &sx, &sy);
  const Rgb border = pixel(img, W, sx, sy);
  EXPECT_NEAR(border.r, paletteBytes(14)[0], 2);
  EXPECT_NEAR(border.g, paletteBytes(14)[1], 2);
  EXPECT_NEAR(border.b, paletteBytes(14)[2], 2);
  // Letterbox bars left and right of the picture are black.
  for (int y = 0; y < H; y += 37) {
    for (int x : {0, 60, 150, W - 151, W - 60, W - 1}) {
      const Rgb c = pixel(img, W, x, y);
      ASSERT_EQ(c.r + c.g + c.b, 0) << x << "," << y;
    }
  }
  // The picture fills its 960 pixels: the border colour reaches the picture's edges.
  EXPECT_GT(luma(pixel(img, W, 162, H / 2)), 100);
  EXPECT_GT(luma(pixel(img, W, W - 163, H / 2)), 100);
}

TEST_F(GlPipeline, CrtOnShowsAlternatingBrightAndDimRows) {
  const int W = 1600, H = 1200;
  const std::vector<uint8_t> img = render(W, H, true, false, "ready_crt_on_monitor_off");
  // A column band in the background area: average each screen row over 48 pixels (several triads).
  const int x0 = W / 2 + 80, y0 = H / 2 - 30;
  std::vector<int> rows;
  for (int y = y0; y < y0 + 60; ++y) {
    int sum = 0;
    for (int x = x0; x < x0 + 48; ++x) sum += luma(pixel(img, W, x, y));
    rows.push_back(sum / 48);
  }
  // Each frame row covers 1200 / 576 x 13/12 = 2.26 screen rows: local maxima and minima alternate.
  int peaks = 0, valleys = 0;
  for (size_t i = 1; i + 1 < rows.size(); ++i) {
    if (rows[i] > rows[i - 1] && rows[i] >= rows[i + 1]) ++peaks;
    if (rows[i] < rows[i - 1] && rows[i] <= rows[i + 1]) ++valleys;
  }
  EXPECT_GE(peaks, 10);
  EXPECT_GE(valleys, 10);
  const int hi = *std::max_element(rows.begin(), rows.end());
  const int lo = *std::min_element(rows.begin(), rows.end());
  // The B-spline filter softens the line pairs, but the dim rows stay clearly darker.
  EXPECT_GT(hi - lo, hi / 8) << "bright " << hi << ", dim " << lo;
  EXPECT_GT(lo, 0);
}

TEST_F(GlPipeline, MonitorFramesTheCentredPicture) {
  const int W = 1600, H = 900;
  const std::vector<uint8_t> img = render(W, H, true, true, "ready_crt_on_monitor_on");
  // The picture (P = 1200) is centred; the frame is 1.05 x 1.125 x P = 1417.5 wide around it.
  const int cy = H / 2;
  const Rgb centre = pixel(img, W, W / 2 + 100, cy);
  EXPECT_GT(centre.b, centre.r);  // blue background through the mask
  EXPECT_GT(luma(centre), 20);
  // Leaving the picture sideways: the dark bezel and body, the lit rim and halo at the frame's outer
  // edge (fw = 1417.5 wide, centred 0.0025 fw left of the picture), then black.
  const float fw = 1.05f * 1.125f * 1200.0f;
  const int frameLeft = static_cast<int>(W / 2.0f - 0.0025f * fw - fw / 2.0f);
  const int frameRight = static_cast<int>(W / 2.0f - 0.0025f * fw + fw / 2.0f);
  auto maxLuma = [&](int x0, int x1) {
    int m = 0;
    for (int x = x0; x <= x1; ++x) m = std::max(m, luma(pixel(img, W, x, cy)));
    return m;
  };
  auto minLuma = [&](int x0, int x1) {
    int m = 255;
    for (int x = x0; x <= x1; ++x) m = std::min(m, luma(pixel(img, W, x, cy)));
    return m;
  };
  EXPECT_GT(maxLuma(frameLeft, frameLeft + 40), 8);    // rim and halo
  EXPECT_GT(maxLuma(frameRight - 40, frameRight), 8);
  EXPECT_LT(minLuma(frameLeft + 30, W / 2 - 610), 6);  // the black body between rim and picture
  EXPECT_LT(minLuma(W / 2 + 610, frameRight - 30), 6);
  EXPECT_EQ(maxLuma(0, frameLeft - 4), 0);               // nothing beyond the frame
  EXPECT_EQ(maxLuma(frameRight + 4, W - 1), 0);
  EXPECT_EQ(luma(pixel(img, W, 2, cy)), 0);
  EXPECT_EQ(luma(pixel(img, W, W - 3, cy)), 0);
}

TEST_F(GlPipeline, MonochromeMonitorIsGreenThroughTheBrickMask) {
  monochrome = true;
  const int W = 1200, H = 900;
  const std::vector<uint8_t> img = render(W, H, true, false, "ready_monochrome");
  int green = 0;
  for (int y = H / 2 - 50; y < H / 2 + 50; ++y)
    for (int x = W / 2 - 50; x < W / 2 + 50; ++x) {
      const Rgb c = pixel(img, W, x, y);
      ASSERT_EQ(c.r, 0);
      ASSERT_EQ(c.b, 0);
      green += c.g;
    }
  EXPECT_GT(green / 10000, 20);
}

// A horizontal grey ramp 0..255 (256 x 4): a sample's value tells where it was taken.
std::vector<uint8_t> greyRamp() {
  std::vector<uint8_t> ramp(256 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = &ramp[(y * 256 + x) * 4];
      p[0] = p[1] = p[2] = static_cast<uint8_t>(x);
      p[3] = 255;
    }
  return ramp;
}

// Draws a 16 x 16 quad whose every fragment has the same quad coordinate (u, v) with the bound program
// into a small target, and returns the red value at its centre.
int drawAtQuadCoordinate(TextureRecord* target, FramebufferRecord* fb, const TextureRecord* unit0,
                         const TextureRecord* unit1, float u, float v) {
  textureBindUnit(nullptr, 0);
  EXPECT_TRUE(textureCreateEmpty(target, 16, 16, GL_RGBA, GL_REPEAT, GL_RGBA));
  TextureRecord* t = target;
  EXPECT_TRUE(framebufferCreate(fb, 1, &t, GL_DEPTH_COMPONENT));
  framebufferBind(fb);
  if (unit1) textureBindUnit(unit1, 1);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glClearColor(0.2f, 0.2f, 0.2f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const float white[4] = {1, 1, 1, 1};
  drawTexturedQuadRegion(unit0, 0, 0, 16, 16, u, v, u, v, white, 0, false, 0);
  glFinish();
  uint8_t px[4] = {0, 0, 0, 0};
  glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glEnable(GL_BLEND);
  glEnable(GL_ALPHA_TEST);
  textureBindUnit(nullptr, 1);
  textureBindUnit(nullptr, 0);
  return px[0];
}

TEST_F(GlPipeline, BarrelMappingTakesItsLimitAtTheExactCentre) {
  // At quad coordinate (0.5, 0.5) the radius is 0: the mapping must give the picture's centre (0 / 0
  // there samples nowhere in particular).
  const std::vector<uint8_t> ramp = greyRamp();
  TextureRecord picture;
  ASSERT_TRUE(textureUpload(&picture, 256, 4, 256, ramp.data(), kMipmapNone, GL_RGBA, GL_CLAMP_TO_EDGE, 0,
                            GL_UNSIGNED_BYTE));
  const ShaderProgram* p = &res.crtPrograms[kCrtPlain];
  for (float k : {-0.033f, -0.01f, 0.0f, 0.2f}) {
    shaderProgramUse(p);
    shaderSetInt(p, "texRGBA", 0);
    shaderSetInt(p, "texCRT", 1);
    shaderSetVec2(p, "sizeRGBA", 256, 4);
    shaderSetVec2(p, "sizeCRT", 2880, 2304);
    shaderSetVec4(p, "color", 1, 1, 1, 1);
    shaderSetInt(p, "monochrome", 0);
    shaderSetFloat(p, "distortionCorrection", k);
    shaderSetFloat(p, "aspectRatio", 1.0f);
    shaderSetFloat(p, "perspectiveCorrectionX", 0);
    shaderSetFloat(p, "perspectiveCorrectionY", 0);
    shaderSetFloat(p, "zoomX", 1.05f);
    shaderSetFloat(p, "zoomY", 1.05f);
    shaderSetFloat(p, "crop", 0);
    shaderSetFloat(p, "shadowMaskWeight", 2.0f);
    const int centre = drawAtQuadCoordinate(&target, &targetFb, &picture, nullptr, 0.5f, 0.5f);
    shaderProgramUse(nullptr);
    EXPECT_NEAR(centre, 128, 2) << "distortion " << k;
  }
  bindDefaultFramebuffer(&w.context);
  releaseTexture(&picture);
}

TEST_F(GlPipeline, BezelReflectionAtItsCentreSamplesTheScreenThere) {
  // The reflection pushes samples towards (0.5, 0.463); at that point the direction is a zero vector and
  // the sample stays where it is.
  const std::vector<uint8_t> ramp = greyRamp();
  std::vector<uint8_t> map(4 * 4 * 4, 0);
  for (size_t i = 0; i < map.size(); i += 4) {
    map[i + 2] = 255;  // full reflection strength, red 0 (the largest push)
    map[i + 3] = 255;
  }
  TextureRecord screen, lighting;
  ASSERT_TRUE(textureUpload(&screen, 256, 4, 256, ramp.data(), kMipmapNone, GL_RGBA, GL_CLAMP_TO_EDGE, 0,
                            GL_UNSIGNED_BYTE));
  ASSERT_TRUE(textureUpload(&lighting, 4, 4, 4, map.data(), kMipmapNone, GL_RGBA, GL_CLAMP_TO_EDGE, 0,
                            GL_UNSIGNED_BYTE));
  shaderProgramUse(&res.bezelProgram);
  shaderSetInt(&res.bezelProgram, "texFrame", 0);
  shaderSetInt(&res.bezelProgram, "texScreen", 1);
  shaderSetVec4(&res.bezelProgram, "color", 2, 2, 2, 2);  // cancels the 0.5 of the reflection
  const int centre = drawAtQuadCoordinate(&target, &targetFb, &lighting, &screen, 0.5f, 0.463f);
  const int right = drawAtQuadCoordinate(&target, &targetFb, &lighting, &screen, 0.75f, 0.463f);
  shaderProgramUse(nullptr);
  textureBindUnit(nullptr, 1);
  textureBindUnit(nullptr, 0);
  bindDefaultFramebuffer(&w.context);
  EXPECT_NEAR(centre, 128, 2);
  EXPECT_NEAR(right, static_cast<int>((0.75f - 0.05f) * 256 - 0.5f), 3);  // pushed back towards the centre
  releaseTexture(&screen);
  releaseTexture(&lighting);
}

TEST_F(GlPipeline, OsdMessageDrawnTopRight) {
  const int W = 1280, H = 720;
  TextureRecord images[kEmbeddedImageCount];
  TextureRecord fontTexture, chargenTexture;
  BitmapFont font;
  ASSERT_TRUE(overlayResourcesLoad(&fontTexture, &font, images, &chargenTexture, chargen.data()));
  render(W, H, true, false, "osd_background");
  framebufferBind(&targetFb);
  postOsdMessage("D64 disk image mounted");
  osdMessageDraw(&font, W, H, nullptr, kFrameLines);
  const float white[4] = {1, 1, 1, 1};
  const uint8_t text[] = {18, 5, 1, 4, 25, 46};  // "READY." in screen codes
  drawCharText(&chargenTexture, 40, 40, 32, white, text, 6, 0, 0);
  drawStripText(gGlyphTables[2], &images[kImageStripOverlay], 40, 100, "Overlay strip font", false, 0, 40, white);
  drawTexturedQuad(&images[kImageSidBadgeFirst + 4], 40, 160, 206, 66, white, 0);
  drawTexturedQuad(&images[kImageLogo], 40, 240, 200, 200, white, 0);
  const float hint[4] = {1.0f, 0.9f, 0.0f, 0.5f}, up[4] = {0.25f, 0.25f, 0.25f, 0.5f};
  const float down[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  drawKeyCap(&font, &images[kImageStripLegendLarge], 260, 240, 80, 80, 58, hint, up, 17, "", false, false, 0, 0);
  drawKeyCap(&font, &images[kImageStripLegendLarge], 350, 240, 160, 80, 58, hint, down, 45, "Enter", true, true, 0,
             0);
  glFinish();
  const std::vector<uint8_t> img = readPixelsTopDown(W, H);
  saveArtifact("osd_and_overlays", img, W, H);
  bindDefaultFramebuffer(&w.context);
  // White text pixels in the top-right area where the message is anchored (right edge at W - 0.05 H).
  int whitePixels = 0;
  for (int y = static_cast<int>(0.05f * H); y < static_cast<int>(0.05f * H + 0.03f * W); ++y)
    for (int x = W / 2; x < W - static_cast<int>(0.05f * H); ++x) {
      const Rgb c = pixel(img, W, x, y);
      if (c.r > 230 && c.g > 230 && c.b > 230) ++whitePixels;
    }
  EXPECT_GT(whitePixels, 200);
  overlayResourcesRelease(&fontTexture, &font, images, &chargenTexture);
}

}  // namespace
