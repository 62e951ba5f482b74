#include <GL/gl.h>

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frontend/render/crt_shaders.h"
#include "frontend/render/embedded_assets.h"
#include "host/render/gl_entry_points.h"
#include "host/render/machine_screen.h"
#include "frontend/render/shadow_mask.h"
#include "frontend/ui/overlay_draw.h"
#include "host/ui/pixel_space.h"

bool machineScreenBuildPrograms(MachineScreenResources* res, std::string* failures) {
  const bool glsl130 = res->context && res->context->glslVersion >= 1.3;
  std::string crtSources[kCrtFormCount];
  for (int form = 0; form < kCrtFormCount; ++form)
    crtSources[form] = crtProgramSource(glsl130, static_cast<CrtProgramForm>(form));
  struct Build {
    ShaderProgram* program;
    const char* source;
  } builds[kCrtFormCount + 2] = {{&res->bezelProgram, kShaderBezel}, {&res->blurProgram, kShaderBlur}};
  for (int form = 0; form < kCrtFormCount; ++form) builds[2 + form] = {&res->crtPrograms[form], crtSources[form].c_str()};
  bool ok = true;
  for (const Build& b : builds) {
    if (!shaderProgramBuild(b.program, b.source, nullptr)) {
      ok = false;
      if (failures) *failures += b.program->status;
    }
  }
  return ok;
}

bool machineScreenBuildMasks(MachineScreenResources* res, bool legacyMipmaps) {
  bool ok = true;
  for (int slot = 0; slot < 4; ++slot) {
    const uint32_t lines = slot < 2 ? 288 : 240;
    uint32_t w = 0, h = 0;
    uint8_t* px = (slot % 2 == 0) ? crtMaskBricks(&w, &h, lines) : crtMaskTriads(&w, &h, lines);
    ok = textureUpload(&res->masks[slot], w, h, w, px, legacyMipmaps ? kMipmapGlu : kMipmapGenerate, GL_RGBA,
                       GL_REPEAT, GL_RGBA, GL_UNSIGNED_BYTE) && ok;
    delete[] px;
  }
  return ok;
}

std::vector<BezelRun> bezelReflectionRuns(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels,
                                          uint32_t tiles) {
  std::vector<BezelRun> runs;
  if (!pixels || width == 0 || height == 0 || channels < 3 || tiles == 0) return runs;
  auto edge = [tiles](uint32_t i, uint32_t size) { return static_cast<uint32_t>(uint64_t{i} * size / tiles); };
  for (uint32_t ty = 0; ty < tiles; ++ty) {
    // The tile's pixels and one more on each side (a filtered lookup near its edge reads them).
    const uint32_t y0 = edge(ty, height) > 0 ? edge(ty, height) - 1 : 0;
    const uint32_t y1 = std::min(edge(ty + 1, height) + 1, height);
    bool open = false;
    for (uint32_t tx = 0; tx < tiles; ++tx) {
      const uint32_t x0 = edge(tx, width) > 0 ? edge(tx, width) - 1 : 0;
      const uint32_t x1 = std::min(edge(tx + 1, width) + 1, width);
      bool reflects = false;
      for (uint32_t y = y0; y < y1 && !reflects; ++y)
        for (uint32_t x = x0; x < x1 && !reflects; ++x) reflects = pixels[(size_t{y} * width + x) * channels + 2] != 0;
      const float left = static_cast<float>(tx) / static_cast<float>(tiles);
      const float right = static_cast<float>(tx + 1) / static_cast<float>(tiles);
      if (reflects && open) {
        runs.back().right = right;
      } else if (reflects) {
        runs.push_back({left, static_cast<float>(ty) / static_cast<float>(tiles), right,
                        static_cast<float>(ty + 1) / static_cast<float>(tiles)});
      }
      open = reflects;
    }
  }
  return runs;
}

namespace {

// The largest rectangle of the map (0..1 each way) that no run overlaps, its edges on the runs' edges or the
// map's; none (zero width) when the runs cover the whole map.
BezelRun largestRunFreeRect(const std::vector<BezelRun>& runs) {
  std::vector<float> xs{0.0f, 1.0f}, ys{0.0f, 1.0f};
  for (const BezelRun& r : runs) {
    xs.insert(xs.end(), {std::clamp(r.left, 0.0f, 1.0f), std::clamp(r.right, 0.0f, 1.0f)});
    ys.insert(ys.end(), {std::clamp(r.top, 0.0f, 1.0f), std::clamp(r.bottom, 0.0f, 1.0f)});
  }
  for (std::vector<float>* edges : {&xs, &ys}) {
    std::sort(edges->begin(), edges->end());
    edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
  }
  // The cells between neighbouring edges are each inside a run or outside all; covered(i0, j0, i1, j1)
  // counts the covered cells of columns i0..i1 - 1 and rows j0..j1 - 1.
  const size_t nx = xs.size() - 1, ny = ys.size() - 1, stride = nx + 1;
  std::vector<int> sums(stride * (ny + 1), 0);
  for (size_t j = 0; j < ny; ++j) {
    for (size_t i = 0; i < nx; ++i) {
      const float cx = (xs[i] + xs[i + 1]) * 0.5f, cy = (ys[j] + ys[j + 1]) * 0.5f;
      const bool inRun = std::any_of(runs.begin(), runs.end(), [&](const BezelRun& r) {
        return r.left < cx && cx < r.right && r.top < cy && cy < r.bottom;
      });
      sums[(j + 1) * stride + i + 1] = (inRun ? 1 : 0) + sums[j * stride + i + 1] + sums[(j + 1) * stride + i] -
                                       sums[j * stride + i];
    }
  }
  auto covered = [&](size_t i0, size_t j0, size_t i1, size_t j1) {
    return sums[j1 * stride + i1] - sums[j0 * stride + i1] - sums[j1 * stride + i0] + sums[j0 * stride + i0];
  };
  BezelRun best{0.0f, 0.0f, 0.0f, 0.0f};
  float bestArea = 0.0f;
  for (size_t j0 = 0; j0 < ny; ++j0)
    for (size_t j1 = j0 + 1; j1 <= ny; ++j1)
      for (size_t i0 = 0; i0 < nx; ++i0)
        for (size_t i1 = i0 + 1; i1 <= nx && covered(i0, j0, i1, j1) == 0; ++i1) {
          const float area = (xs[i1] - xs[i0]) * (ys[j1] - ys[j0]);
          if (area > bestArea) {
            bestArea = area;
            best = {xs[i0], ys[j0], xs[i1], ys[j1]};
          }
        }
  return best;
}

}  // namespace

void monitorTargetRegions(const std::vector<BezelRun>& runs, int32_t width, int32_t height,
                          MonitorTargetRegion regions[5]) {
  for (int k = 0; k < 5; ++k) regions[k] = MonitorTargetRegion{};
  if (runs.empty() || width <= 0 || height <= 0) return;  // the reflection is drawn over the whole map
  // Drawn at map point p (a run's), the reflection reads the last target at q, p moved towards the centre
  // c = (0.5, 0.463) by at most 0.05 of the texture (bezel.glsl): q lies within the runs' bounding box or
  // 0.05 of c, and outside the largest rectangle free of runs shrunk by 0.05. It reads filtered: texels
  // floor(q * size - 0.5) and the one after, so texel i is read from q * size in [i - 0.5, i + 1.5); one
  // texel more either way is left for rounding. The map's y, as the texture's, counts rows from the bottom.
  constexpr float kReach = 0.05f, kCentreX = 0.5f, kCentreY = 0.463f;
  BezelRun seen{kCentreX - kReach, kCentreY - kReach, kCentreX + kReach, kCentreY + kReach};
  for (const BezelRun& r : runs)
    seen = {std::min(seen.left, r.left), std::min(seen.top, r.top), std::max(seen.right, r.right),
            std::max(seen.bottom, r.bottom)};
  auto readFirst = [](float edge, int32_t size) {
    return static_cast<int32_t>(std::floor(edge * static_cast<float>(size) - 0.5f)) - 1;
  };
  auto readLast = [](float edge, int32_t size) {
    return static_cast<int32_t>(std::floor(edge * static_cast<float>(size) - 0.5f)) + 2;
  };
  // The targets repeat: a read past one edge comes from the other, and then the whole width (or height).
  auto withinOrWhole = [&](TexelRect r) {
    if (r.left < 0 || r.right > width - 1) r.left = 0, r.right = width - 1;
    if (r.top < 0 || r.bottom > height - 1) r.top = 0, r.bottom = height - 1;
    return r;
  };
  const BezelRun free = largestRunFreeRect(runs);
  const BezelRun unread{free.left + kReach, free.top + kReach, free.right - kReach, free.bottom - kReach};
  MonitorTargetRegion region;
  region.bounds = withinOrWhole({readFirst(seen.left, width), height - 1 - readLast(seen.bottom, height),
                                 readLast(seen.right, width), height - 1 - readFirst(seen.top, height)});
  region.hole = {readLast(unread.left, width) + 1, height - 1 - (readFirst(unread.bottom, height) - 1),
                 readFirst(unread.right, width) - 1, height - 1 - (readLast(unread.top, height) + 1)};
  // Back through the passes: pass k - 1 draws target k from target k - 1 turned upside down, and a texel
  // reads up to 8 texels along the blur (its outermost fetch, 7.14 away, is filtered with the one beyond;
  // 9 to be safe) and its own column or row across it (1 to be safe): the region of target k - 1 is the
  // mirrored region of target k, its bounds grown and its hole shrunk by that reach.
  for (int k = 4; k >= 0; --k) {
    if (region.hole.empty()) region.hole = TexelRect{};
    regions[k] = region;
    const bool horizontal = (k - 1) % 2 == 0;
    const int32_t dx = horizontal ? 9 : 1, dy = horizontal ? 1 : 9;
    const TexelRect b = region.bounds, h = region.hole;
    region.bounds = withinOrWhole({b.left - dx, height - 1 - b.bottom - dy, b.right + dx, height - 1 - b.top + dy});
    if (!h.empty()) region.hole = {h.left + dx, height - 1 - h.bottom + dy, h.right - dx, height - 1 - h.top - dy};
  }
}

bool machineScreenBuildMonitor(MachineScreenResources* res) {
  bool ok = textureFromPng(&res->monitorBody, kEmbeddedImages[kImageMonitorBody].bytes,
                           kEmbeddedImages[kImageMonitorBody].size, nullptr);
  ok = textureFromPng(&res->monitorGlow, kEmbeddedImages[kImageMonitorGlow].bytes,
                      kEmbeddedImages[kImageMonitorGlow].size, nullptr) && ok;
  // The lighting map is decoded once: its texture, and its runs from the pixels the texture holds (32 x 32
  // tiles: the reflecting ring then covers about a quarter of the map).
  unsigned char* map = nullptr;
  unsigned mapWidth = 0, mapHeight = 0;
  const bool decoded = lodepng_decode32(&map, &mapWidth, &mapHeight, kEmbeddedImages[kImageBezelMap].bytes,
                                        kEmbeddedImages[kImageBezelMap].size) == 0;
  ok = decoded && textureFromRgba(&res->bezelMap, map, mapWidth, mapHeight, nullptr) && ok;
  if (decoded) res->bezelRuns = bezelReflectionRuns(map, mapWidth, mapHeight, 4, 32);
  free(map);
  monitorTargetRegions(res->bezelRuns, kMonitorTargetWidth, kMonitorTargetHeight, res->monitorRegions);
  for (int i = 0; i < 5; ++i) {
    TextureRecord* t = &res->monitorTargets[i];
    ok = textureCreateEmpty(t, kMonitorTargetWidth, kMonitorTargetHeight, GL_RGBA, GL_REPEAT, GL_RGBA) && ok;
    ok = framebufferCreate(&res->monitorFramebuffers[i], 1, &t, GL_DEPTH_COMPONENT) && ok;
  }
  return ok;
}

void machineScreenRelease(MachineScreenResources* res) {
  for (ShaderProgram& p : res->crtPrograms) releaseShaderProgram(&p);
  releaseShaderProgram(&res->bezelProgram);
  releaseShaderProgram(&res->blurProgram);
  for (TextureRecord& t : res->masks) releaseTexture(&t);
  releaseTexture(&res->monitorBody);
  releaseTexture(&res->monitorGlow);
  releaseTexture(&res->bezelMap);
  for (int i = 0; i < 5; ++i) {
    framebufferRelease(&res->monitorFramebuffers[i]);
    releaseTexture(&res->monitorTargets[i]);
  }
  framebufferRelease(&res->screenFramebuffer);
  releaseTexture(&res->screenTexture);
  for (FramebufferRecord* fb : {&res->monitorLayerFramebuffer, &res->compositeFramebuffer,
                                &res->windowMask.framebuffer, &res->monitorMask.framebuffer})
    framebufferRelease(fb);
  for (TextureRecord* t : {&res->monitorLayer, &res->composite, &res->windowMask.image, &res->monitorMask.image})
    releaseTexture(t);
  res->windowMask.key = res->monitorMask.key = CrtMaskKey{};
  res->blurKey = res->monitorLayerKey = res->compositeKey = MachineScreenKey{};
  res->compositeCopy = 0;
}

RowBand frameChangedRows(const uint8_t* before, const uint8_t* after, uint32_t rows, size_t rowBytes) {
  RowBand band;
  for (uint32_t row = 0; row < rows; ++row) {
    if (std::memcmp(before + row * rowBytes, after + row * rowBytes, rowBytes) == 0) continue;
    if (band.empty()) band.top = static_cast<int32_t>(row);
    band.bottom = static_cast<int32_t>(row);
  }
  return band;
}

RowBand crtPassRows(const CrtViewState* view, bool lineDoubled, float frameWidth, float frameHeight, float quadLeft,
                    float quadTop, float quadWidth, float quadHeight, bool flipped, int32_t targetHeight,
                    int32_t first, int32_t last) {
  RowBand band;
  if (first > last || quadWidth <= 0 || quadHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) return band;
  // The program's mapping (crt.glsl, crtMap) of quad coordinate (px, py), as its y in frame rows.
  const float sx = frameWidth, sy = frameHeight * (lineDoubled ? 0.5f : 1.0f);
  const float d = std::min(sx, sy) * 0.5f, k = view->distortion;
  auto frameRow = [&](float px, float py) {
    const float tx = (px - 0.5f) * view->shaderZoomX * sx, ty = (py - 0.5f) * view->shaderZoomY * sy;
    const float dx = tx / d, dy = ty / d;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float scale = 1.0f / std::max(std::fabs(k * r * r + 1.0f - k), 1e-6f);
    const float mx = dx * scale * d / sx, my = dy * scale * d / sy;
    const float y = my * (1.0f + mx * view->perspectiveX) * (1.0f + my * view->perspectiveY) + 0.5f;
    return y * frameHeight - 0.5f;  // in texel rows, centres at whole numbers
  };
  // A bicubic lookup reads rows floor(t) - 1 .. floor(t) + 2, a bilinear one floor(t) .. floor(t) + 1; one
  // row more either way covers the points between the ones looked at along the row.
  const int32_t before = lineDoubled ? 2 : 1, after = lineDoubled ? 3 : 2;
  const int32_t y0 = std::max<int32_t>(0, static_cast<int32_t>(std::floor(quadTop)) - 1);
  const int32_t y1 = std::min<int32_t>(targetHeight - 1, static_cast<int32_t>(std::ceil(quadTop + quadHeight)) + 1);
  constexpr int kSteps = 32;
  for (int32_t y = y0; y <= y1; ++y) {
    float py = (static_cast<float>(y) + 0.5f - quadTop) / quadHeight;
    if (flipped) py = 1.0f - py;
    float lo = 1e30f, hi = -1e30f;
    for (int i = 0; i <= kSteps; ++i) {
      const float t = frameRow(static_cast<float>(i) / kSteps, py);
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    const int64_t readFirst = static_cast<int64_t>(std::floor(lo)) - before;
    const int64_t readLast = static_cast<int64_t>(std::floor(hi)) + after;
    if (readLast < first || readFirst > last) continue;
    if (band.empty()) band.top = y;
    band.bottom = y;
  }
  return band;
}

namespace {

const TextureRecord* selectMask(const MachineScreenResources* res, const MachineScreenInputs* in) {
  if (in->monochromeCrt) return &res->masks[in->ntsc ? kMaskBricks240 : kMaskBricks288];
  return &res->masks[in->ntsc ? kMaskTriads240 : kMaskTriads288];
}

// Binds the CRT program of a form with this frame's uniforms; null when there is nothing to draw it with.
const ShaderProgram* useCrtProgram(const MachineScreenResources* res, CrtProgramForm form, const CrtViewState* v,
                                   const MachineScreenInputs* in, float b) {
  const ShaderProgram* p = &res->crtPrograms[form];
  if (!p->program || !res->frameTexture || !res->frameTexture->id) return nullptr;
  shaderProgramUse(p);
  shaderSetInt(p, "texRGBA", 0);
  shaderSetVec2(p, "sizeRGBA", static_cast<float>(res->frameTexture->width),
                static_cast<float>(res->frameTexture->height));
  if (in->monochromeCrt) {
    shaderSetVec4(p, "color", 0.0f, b, 0.0f, 1.0f);  // a green monitor
  } else {
    shaderSetVec4(p, "color", b, b, b, 1.0f);
  }
  shaderSetInt(p, "monochrome", in->monochromeCrt ? 1 : 0);
  shaderSetFloat(p, "distortionCorrection", v->distortion);
  shaderSetFloat(p, "aspectRatio", in->frameLineDoubled ? 0.5f : 1.0f);
  shaderSetFloat(p, "perspectiveCorrectionX", v->perspectiveX);
  shaderSetFloat(p, "perspectiveCorrectionY", v->perspectiveY);
  shaderSetFloat(p, "zoomX", v->shaderZoomX);
  shaderSetFloat(p, "zoomY", v->shaderZoomY);
  shaderSetFloat(p, "crop", v->crop);
  const TextureRecord* mask = selectMask(res, in);
  shaderSetInt(p, "texCRT", 1);
  shaderSetVec2(p, "sizeCRT", static_cast<float>(mask->width), static_cast<float>(mask->height));
  shaderSetFloat(p, "shadowMaskWeight", 2.0f);
  if (form != kCrtPlain) textureBindUnit(mask, 1);
  return p;
}

const float kWhite[4] = {1, 1, 1, 1};
const float kBlack[4] = {0, 0, 0, 1};

RowBand bandHull(RowBand a, RowBand b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.top, b.top), std::max(a.bottom, b.bottom)};
}
// The band widened by `rows` either way, within a target `height` rows high.
RowBand bandWiden(RowBand a, int32_t rows, int32_t height) {
  if (a.empty()) return a;
  return {std::max(0, a.top - rows), std::min(height - 1, a.bottom + rows)};
}
// Rows of a pass's output that read the band of its input when the pass draws the input texture 1:1 with
// the texture's first row at the output's top (textures count rows from the bottom): mirrored.
RowBand bandMirrored(RowBand a, int32_t height) {
  if (a.empty()) return a;
  return {height - 1 - a.bottom, height - 1 - a.top};
}

// Draws are cut to a band of rows of the bound target while one of these lives, or to the rectangle cut()
// sets (none at all for an empty band or rectangle: the scissor box is then empty).
struct RowScissor {
  GLboolean was;
  GLint box[4];
  int32_t height;
  RowScissor(RowBand band, int32_t width, int32_t height) : height(height) {
    was = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glEnable(GL_SCISSOR_TEST);
    cut(TexelRect{0, band.top, width - 1, band.bottom});
  }
  void cut(const TexelRect& r) {
    if (r.empty()) {
      glScissor(0, 0, 0, 0);
    } else {
      glScissor(r.left, height - 1 - r.bottom, r.right - r.left + 1, r.bottom - r.top + 1);
    }
  }
  ~RowScissor() {
    glScissor(box[0], box[1], box[2], box[3]);
    if (!was) glDisable(GL_SCISSOR_TEST);
  }
};

// What a monitor target needs drawn: its region, cut to the rows `band`, as at most four rectangles that
// do not overlap (the rows above and below the hole and its sides, within the bounds). Returns how many.
int monitorTargetPieces(const MonitorTargetRegion& region, RowBand band, int32_t width, int32_t height,
                        TexelRect pieces[4]) {
  const TexelRect& hole = region.hole;
  const TexelRect around[4] = {{0, 0, width - 1, hole.top - 1},
                               {0, hole.top, hole.left - 1, hole.bottom},
                               {hole.right + 1, hole.top, width - 1, hole.bottom},
                               {0, hole.bottom + 1, width - 1, height - 1}};
  const TexelRect whole[1] = {{0, 0, width - 1, height - 1}};
  const TexelRect* rects = hole.empty() ? whole : around;
  const TexelRect& b = region.bounds;
  int count = 0;
  for (int k = 0; k < (hole.empty() ? 1 : 4); ++k) {
    const TexelRect& r = rects[k];
    const TexelRect piece{std::max(r.left, b.left), std::max({r.top, b.top, band.top}), std::min(r.right, b.right),
                          std::min({r.bottom, b.bottom, band.bottom})};
    if (!piece.empty()) pieces[count++] = piece;
  }
  return count;
}

// True when the kept image's key differs from now's only by the frame, which is the next generation and
// whose changed rows the caller told.
bool onlyTheFrameChanged(const MachineScreenResources* res, const MachineScreenKey& kept, const MachineScreenKey& now) {
  if (kept.frameGeneration + 1 != now.frameGeneration || res->changeGeneration != now.frameGeneration) return false;
  MachineScreenKey moved = kept;
  moved.frameGeneration = now.frameGeneration;
  return moved == now;
}

// The quad of the monitor screen's CRT pass in its target (flipped).
constexpr float kMonitorQuadWidth = 0.89f * kMonitorTargetWidth, kMonitorQuadHeight = 0.78f * kMonitorTargetHeight;
constexpr float kMonitorQuadX = 0.502f * kMonitorTargetWidth, kMonitorQuadY = 0.53f * kMonitorTargetHeight;

// A window-size texture and its framebuffer, made anew when the size changed.
bool ensureWindowImage(TextureRecord* t, FramebufferRecord* fb, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  if (static_cast<int32_t>(t->width) != width || static_cast<int32_t>(t->height) != height || !fb->framebufferId) {
    if (!textureCreateEmpty(t, static_cast<uint32_t>(width), static_cast<uint32_t>(height), GL_RGBA, GL_CLAMP_TO_EDGE,
                            GL_RGBA))
      return false;
    if (!framebufferCreate(fb, 1, &t, GL_DEPTH_COMPONENT)) return false;
  }
  return framebufferBind(fb);
}

// Draws a window-size image drawn by this code 1:1 over the target (each pixel lands on its texel's centre,
// so it comes back exactly).
// The alpha test (which drops nearly transparent fragments) is off meanwhile: the image's alpha is a
// blend weight, and where it is 0 the image still adds its colour.
void drawWindowImage(const TextureRecord* t, int32_t width, int32_t height) {
  const GLboolean alphaTest = glIsEnabled(GL_ALPHA_TEST);
  glDisable(GL_ALPHA_TEST);
  drawTexturedQuad(t, 0, 0, static_cast<float>(width), static_cast<float>(height), kWhite, 0, true, 0);
  if (alphaTest) glEnable(GL_ALPHA_TEST);
}

constexpr uint32_t kGlRgba16f = 0x881A;  // GL_RGBA16F (GL 3.0)

// Brings the kept shadow-mask factor `kept` up to date for a CRT pass of the quad centred at x, y into
// `target` (drawn through the same quad into an image of the target's size, so that each of the pass's
// pixels finds its own factor at its own place). False when it cannot be had (the pass then samples the
// mask itself). Leaves the image's framebuffer bound when it drew.
bool updateKeptMask(MachineScreenResources* res, CrtKeptMask* kept, const FramebufferRecord* target,
                    const CrtViewState* v, const MachineScreenInputs* in, float x, float y, float w, float h,
                    bool flip) {
  CrtMaskKey key;
  const float values[12] = {v->distortion, v->perspectiveX, v->perspectiveY, v->shaderZoomX, v->shaderZoomY, v->crop,
                            x, y, w, h, static_cast<float>(res->frameTexture->width),
                            static_cast<float>(res->frameTexture->height)};
  std::copy(values, values + 12, key.values);
  key.width = target->width;
  key.height = target->height;
  key.flags = (in->monochromeCrt ? 1u : 0u) | (in->ntsc ? 2u : 0u) | (flip ? 4u : 0u);
  if (key == kept->key && kept->image.id) return true;
  kept->key = CrtMaskKey{};
  if (!res->crtPrograms[kCrtMaskOnly].program || key.width <= 0 || key.height <= 0) return false;
  if (static_cast<int32_t>(kept->image.width) != key.width || static_cast<int32_t>(kept->image.height) != key.height ||
      !kept->framebuffer.framebufferId) {
    // Floating point keeps the factor as the pass computes it; 8 bits would round it by up to half a level.
    const uint32_t format = res->context && res->context->glVersion >= 3.0 ? kGlRgba16f : GL_RGBA;
    TextureRecord* image = &kept->image;
    if (!textureCreateEmpty(image, static_cast<uint32_t>(key.width), static_cast<uint32_t>(key.height), GL_RGBA,
                            GL_CLAMP_TO_EDGE, format) ||
        !framebufferCreate(&kept->framebuffer, 1, &image, GL_DEPTH_COMPONENT))
      return false;
  }
  if (!framebufferBind(&kept->framebuffer)) return false;
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);  // the whole image, whatever the pass is cut to
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const GLboolean blend = glIsEnabled(GL_BLEND);
  glDisable(GL_BLEND);
  if (useCrtProgram(res, kCrtMaskOnly, v, in, 1.0f))
    drawTexturedQuad(res->frameTexture, x, y, w, h, kWhite, kAlignCenterX | kAlignCenterY, flip, 0);
  shaderProgramUse(nullptr);
  if (blend) glEnable(GL_BLEND);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  kept->key = key;
  return true;
}

// The CRT pass of the frame through the quad centred at x, y into `target` (bound on return; null: the
// default framebuffer, already bound, whose pixels need not start at the viewport's corner). A line-doubled
// frame drawn into a framebuffer takes its shadow-mask factor from the kept image; elsewhere the pass
// samples the mask. False when there is no program to draw with.
bool drawCrtPass(MachineScreenResources* res, CrtKeptMask* kept, const FramebufferRecord* target,
                 const CrtViewState* v, const MachineScreenInputs* in, float b, float x, float y, float w, float h,
                 bool flip) {
  if (!res->frameTexture || !res->frameTexture->id) return false;
  CrtProgramForm form = in->frameLineDoubled ? kCrtFiltered : kCrtPlain;
  if (form == kCrtFiltered && target) {
    if (updateKeptMask(res, kept, target, v, in, x, y, w, h, flip)) form = kCrtFilteredKeptMask;
    framebufferBind(target);
  }
  const ShaderProgram* p = useCrtProgram(res, form, v, in, b);
  if (!p) return false;
  if (form == kCrtFilteredKeptMask) {
    shaderSetInt(p, "texKeptMask", 2);
    shaderSetVec2(p, "sizeKeptMask", static_cast<float>(kept->image.width), static_cast<float>(kept->image.height));
    textureBindUnit(&kept->image, 2);
  }
  drawTexturedQuad(res->frameTexture, x, y, w, h, kWhite, kAlignCenterX | kAlignCenterY, flip, 0);
  if (form == kCrtFilteredKeptMask) {
    textureBindUnit(nullptr, 2);
    textureBindUnit(res->frameTexture, 0);  // unit 0 active again
  }
  shaderProgramUse(nullptr);
  return true;
}

// The kept image of the whole machine screen into the window (bound, viewport over the client area): a
// framebuffer copy where the context has one (a software renderer copies the rows instead of running a
// textured pass over every pixel), else the image drawn 1:1. The copy is tried once: a window with
// samples of its own (a driver that forces antialiasing) cannot take it, and then the image is drawn.
void showComposite(MachineScreenResources* res, int32_t width, int32_t height) {
  if (res->compositeCopy == 0) {
    GLint samples = 1;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    res->compositeCopy = gGl.BlitFramebuffer && samples == 0 ? 1 : 2;
  }
  if (res->compositeCopy == 1) {
    while (glGetError() != GL_NO_ERROR) {
    }
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    gGl.BindFramebuffer(GL_READ_FRAMEBUFFER, res->compositeFramebuffer.framebufferId);
    gGl.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gGl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (glGetError() == GL_NO_ERROR) return;
    res->compositeCopy = 2;
  }
  glDisable(GL_BLEND);
  drawWindowImage(&res->composite, width, height);
  glEnable(GL_BLEND);
  textureBindUnit(nullptr, 0);
}

MachineScreenKey viewKey(const MachineScreenResources* res, const CrtViewState* v, const MachineScreenInputs* in,
                         float b) {
  MachineScreenKey k;
  k.frameGeneration = res->frameGeneration;
  k.colour = b;
  k.flags = (in->monochromeCrt ? 1u : 0u) | (in->frameLineDoubled ? 2u : 0u) | (in->ntsc ? 4u : 0u);
  const float view[10] = {v->distortion, v->perspectiveX, v->perspectiveY, v->shaderZoomX, v->shaderZoomY, v->crop,
                          v->offsetX, v->offsetY, v->zoom, v->monitorOpacity};
  std::copy(view, view + 10, k.view);
  return k;
}

// The monitor's screen (the CRT pass into T0) and its two rounds of blur into T4, drawn again only when
// the frame or what the pass depends on changed; a new frame whose changed rows are known has only the
// rows redrawn that can show them. Returns the rows of T4 (from its top) that changed.
RowBand drawMonitorScreen(MachineScreenResources* res, const CrtViewState* v, const MachineScreenInputs* in, float b) {
  constexpr int32_t W = kMonitorTargetWidth, H = kMonitorTargetHeight;
  MachineScreenKey key = viewKey(res, v, in, b);
  for (int i = 6; i < 10; ++i) key.view[i] = 0.0f;  // the picture's place in the window does not matter here
  if (key == res->blurKey) return RowBand{};
  RowBand rows{0, H - 1};
  if (onlyTheFrameChanged(res, res->blurKey, key)) {
    rows = crtPassRows(v, in->frameLineDoubled, static_cast<float>(res->frameTexture->width),
                       static_cast<float>(res->frameTexture->height), kMonitorQuadX - kMonitorQuadWidth / 2,
                       kMonitorQuadY - kMonitorQuadHeight / 2, kMonitorQuadWidth, kMonitorQuadHeight, true, H,
                       res->changeFirstRow, res->changeLastRow);
  }
  res->blurKey = MachineScreenKey{};
  // Each target is drawn only where the bezel's reflection can come to read it (its region).
  TexelRect pieces[4];
  framebufferBind(&res->monitorFramebuffers[0]);
  {
    RowScissor cut(rows, W, H);
    const int count = monitorTargetPieces(res->monitorRegions[0], rows, W, H, pieces);
    for (int i = 0; i < count; ++i) {
      cut.cut(pieces[i]);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      drawCrtPass(res, &res->monitorMask, &res->monitorFramebuffers[0], v, in, b, kMonitorQuadX, kMonitorQuadY,
                  kMonitorQuadWidth, kMonitorQuadHeight, true);
    }
  }
  const ShaderProgram* blur = &res->blurProgram;
  if (blur->program) {
    glDisable(GL_BLEND);
    shaderProgramUse(blur);
    shaderSetInt(blur, "tex", 0);
    shaderSetVec2(blur, "size", static_cast<float>(W), static_cast<float>(H));
    for (int pass = 0; pass < 4; ++pass) {
      // A horizontal pass reads its own row (one more either way for safety), a vertical one reaches 8 rows
      // (its outermost fetch, 7.14 rows away, is filtered with the row beyond).
      const bool horizontal = pass % 2 == 0;
      rows = bandMirrored(bandWiden(rows, horizontal ? 1 : 9, H), H);
      framebufferBind(&res->monitorFramebuffers[pass + 1]);
      RowScissor cut(rows, W, H);
      shaderSetVec2(blur, "dir", horizontal ? 1.0f : 0.0f, horizontal ? 0.0f : 1.0f);
      const int count = monitorTargetPieces(res->monitorRegions[pass + 1], rows, W, H, pieces);
      for (int i = 0; i < count; ++i) {
        cut.cut(pieces[i]);
        drawTexturedQuad(&res->monitorTargets[pass], 0, 0, static_cast<float>(W), static_cast<float>(H), kWhite, 0,
                         false, 0);
      }
    }
    glEnable(GL_BLEND);
    res->blurKey = key;
  }
  shaderProgramUse(nullptr);
  return rows;
}

// The glow and the body for the window, premultiplied (rgb = glow x (1 - A), alpha = A, A the body's
// alpha): drawn with (1, 1 - source alpha) over the picture it gives what glow (added) and body (blended)
// give one after the other. Drawn again when the window, the frame's place or its colour changed.
void drawMonitorLayer(MachineScreenResources* res, float fx, float fy, float fw, float fh, float b, float opacity,
                      int32_t width, int32_t height) {
  MachineScreenKey key;
  key.width = width;
  key.height = height;
  key.colour = b;
  const float place[5] = {fx, fy, fw, fh, opacity};
  std::copy(place, place + 5, key.view);
  if (key == res->monitorLayerKey && res->monitorLayer.id) return;
  res->monitorLayerKey = MachineScreenKey{};
  if (!ensureWindowImage(&res->monitorLayer, &res->monitorLayerFramebuffer, width, height)) return;
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const uint32_t centre = kAlignCenterX | kAlignCenterY;
  glEnable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  glBlendFunc(GL_ONE, GL_ONE);
  const float glow[4] = {0.666f * b, 0.666f * b, 0.666f * b, opacity};
  drawTexturedQuad(&res->monitorGlow, fx, fy, fw, fh, glow, centre, false, 0);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const float body[4] = {0, 0, 0, opacity};
  drawTexturedQuad(&res->monitorBody, fx, fy, fw, fh, body, centre, false, 0);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glDisable(GL_BLEND);
  drawTexturedQuad(&res->monitorBody, fx, fy, fw, fh, body, centre, false, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  res->monitorLayerKey = key;
}

}  // namespace

bool machineScreenDrawCrtPicture(MachineScreenResources* res, const TextureRecord* picture, bool ntsc, bool monochrome,
                                 int32_t width, int32_t height) {
  TextureRecord* shown = res->frameTexture;
  res->frameTexture = const_cast<TextureRecord*>(picture);
  CrtViewState flat;
  MachineScreenInputs in;
  in.clientWidth = width;
  in.clientHeight = height;
  in.frameLineDoubled = true;
  in.ntsc = ntsc;
  in.monochromeCrt = monochrome;
  in.visibleLines = ntsc ? 240 : 288;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const bool drawn = useCrtProgram(res, kCrtFiltered, &flat, &in, 1.0f) != nullptr;
  if (drawn) {
    drawTexturedQuad(picture, 0, 0, static_cast<float>(width), static_cast<float>(height), kWhite, 0, false, 0);
    shaderProgramUse(nullptr);
  }
  textureBindUnit(nullptr, 1);
  textureBindUnit(nullptr, 0);
  glEnable(GL_BLEND);
  res->frameTexture = shown;
  return drawn;
}

void machineScreenDraw(MachineScreenResources* res, CrtViewState* v, const MachineScreenInputs* in) {
  GlContext* ctx = res->context;
  int32_t clientW = in->clientWidth, clientH = in->clientHeight;
  setViewport(ctx, 0, 0, clientW, clientH);
  const float b = 1.0f - 0.9f * in->psidFade;

  setClearColor(ctx, 0);
  presentPacedFrame(ctx, true, false, 0.0);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);

  // Target: a rendering's own framebuffer (its size stands for the client size), else the window, drawn
  // through the kept image of the whole machine screen.
  const bool toWindow = !(res->renderTarget && res->renderTarget->framebufferId);
  if (!toWindow) {
    clientW = res->renderTarget->width;
    clientH = res->renderTarget->height;
  }
  if (static_cast<int32_t>(res->screenTexture.width) != clientW ||
      static_cast<int32_t>(res->screenTexture.height) != clientH) {
    if (clientW > 0 && clientH > 0) {
      textureCreateEmpty(&res->screenTexture, static_cast<uint32_t>(clientW), static_cast<uint32_t>(clientH), GL_RGBA,
                         GL_REPEAT, GL_RGBA);
      TextureRecord* t = &res->screenTexture;
      framebufferCreate(&res->screenFramebuffer, 1, &t, GL_DEPTH_COMPONENT);
    }
  }

  MachineScreenInputs frameIn = *in;
  frameIn.clientWidth = clientW;
  frameIn.clientHeight = clientH;
  float P = 0, Q = 0;
  crtPictureSize(clientW, clientH, &P, &Q);
  crtViewUpdate(v, &frameIn);
  const bool monitor = crtMonitorShown(in);

  // Nothing the machine screen shows changed: the window gets the kept image.
  MachineScreenKey key = viewKey(res, v, in, b);
  key.width = clientW;
  key.height = clientH;
  key.flags |= monitor ? 8u : 0u;
  if (!res->frameTexture || !res->frameTexture->id) key.frameGeneration = ~0ull - 1;
  if (toWindow && key == res->compositeKey && res->composite.id) {
    bindDefaultFramebuffer(ctx);
    showComposite(res, clientW, clientH);
    return;
  }
  const bool kept = toWindow && ensureWindowImage(&res->composite, &res->compositeFramebuffer, clientW, clientH);
  // A new frame whose changed rows are known redraws only the rows of the kept screen that can show them.
  const bool partial = kept && onlyTheFrameChanged(res, res->compositeKey, key);
  res->compositeKey = MachineScreenKey{};
  const FramebufferRecord* target = !toWindow ? res->renderTarget
                                   : res->composite.id && res->compositeFramebuffer.framebufferId
                                       ? &res->compositeFramebuffer
                                       : nullptr;
  auto bindTarget = [&]() {
    if (target) {
      framebufferBind(target);
    } else {
      bindDefaultFramebuffer(ctx);
    }
  };

  // The picture's place, and the monitor frame's around it.
  const float cx = clientW / 2.0f - v->offsetX * P * v->zoom;
  const float cy = clientH / 2.0f - v->offsetY * Q * v->zoom;
  const float fw = v->zoom * 1.125f * P;
  const float fh = fw * static_cast<float>(kMonitorTargetHeight) / static_cast<float>(kMonitorTargetWidth);
  const float fx = clientW / 2.0f - v->zoom * v->offsetX * P - 0.0025f * fw;
  const float fy = clientH / 2.0f - v->zoom * v->offsetY * Q + 0.03f * fh;
  const bool monitorDrawn = monitor && res->monitorFramebuffers[0].framebufferId;

  // The images the window's pass reads first: the screen as the monitor shows it, blurred for the bezel
  // reflection, and the glow and body.
  RowBand rows{0, clientH - 1};
  if (partial) {
    rows = crtPassRows(v, in->frameLineDoubled, static_cast<float>(res->frameTexture->width),
                       static_cast<float>(res->frameTexture->height), cx - v->zoom * P / 2, cy - v->zoom * Q / 2,
                       v->zoom * P, v->zoom * Q, false, clientH, res->changeFirstRow, res->changeLastRow);
  }
  if (monitorDrawn) {
    const RowBand screenRows = drawMonitorScreen(res, v, in, b);
    drawMonitorLayer(res, fx, fy, fw, fh, b, v->monitorOpacity, clientW, clientH);
    if (partial && !screenRows.empty()) {
      // The bezel reads the blurred screen (its texture rows count from the bottom) up to 0.05 of its
      // height away from its own point, filtered: the window rows that can reach the changed rows.
      constexpr float H = kMonitorTargetHeight;
      const float lowest = (H - 1 - static_cast<float>(screenRows.bottom) - 1.0f) / H - 0.05f;
      const float highest = (H - static_cast<float>(screenRows.top) + 1.0f) / H + 0.05f;
      const float top = fy - fh * 0.5f;
      const int32_t first = static_cast<int32_t>(std::floor(top + lowest * fh)) - 1;
      const int32_t last = static_cast<int32_t>(std::ceil(top + highest * fh)) + 1;
      rows = bandHull(rows, RowBand{std::max(0, first), std::min(clientH - 1, last)});
    }
  }

  bindTarget();
  if (!partial) rows = RowBand{0, clientH - 1};
  res->redrawnTop = rows.top;
  res->redrawnBottom = rows.bottom;
  {
    RowScissor cut(rows, clientW, clientH);
    if (!toWindow || kept) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The picture.
    if (!drawCrtPass(res, &res->windowMask, target, v, in, b, cx, cy, v->zoom * P, v->zoom * Q, false)) {
      shaderProgramUse(nullptr);
      drawFilledRect(cx, cy, v->zoom * P, v->zoom * Q, kBlack, kAlignCenterX | kAlignCenterY);
    }

    if (monitorDrawn) {
      // The monitor frame around the picture: glow and body in one premultiplied image, then the bezel.
      shaderProgramUse(nullptr);
      glEnable(GL_BLEND);
      if (res->monitorLayerKey.width == clientW) {
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        drawWindowImage(&res->monitorLayer, clientW, clientH);
      }
      if (res->bezelProgram.program) {
        glBlendFunc(GL_ONE, GL_ONE);
        const ShaderProgram* bezel = &res->bezelProgram;
        shaderProgramUse(bezel);
        shaderSetInt(bezel, "texFrame", 0);
        shaderSetInt(bezel, "texScreen", 1);
        shaderSetVec4(bezel, "color", b, b, b, b);
        textureBindUnit(&res->monitorTargets[4], 1);
        if (res->bezelRuns.empty()) {
          drawTexturedQuad(&res->bezelMap, fx, fy, fw, fh, kWhite, kAlignCenterX | kAlignCenterY, false, 0);
        } else {
          // Only where the map reflects: elsewhere the pass adds 0. Runs that meet share their edge's
          // coordinates exactly, so no pixel on it is drawn twice.
          const float left = fx - fw * 0.5f, top = fy - fh * 0.5f;
          PixelSpace space;
          textureBindUnit(&res->bezelMap, 0);
          glEnable(GL_TEXTURE_2D);
          glColor4fv(kWhite);
          glBegin(GL_QUADS);
          for (const BezelRun& r : res->bezelRuns) {
            const float x0 = left + r.left * fw, x1 = left + r.right * fw;
            const float y0 = top + r.top * fh, y1 = top + r.bottom * fh;
            glTexCoord2f(r.left, r.top);
            glVertex2f(x0, y0);
            glTexCoord2f(r.right, r.top);
            glVertex2f(x1, y0);
            glTexCoord2f(r.right, r.bottom);
            glVertex2f(x1, y1);
            glTexCoord2f(r.left, r.bottom);
            glVertex2f(x0, y1);
          }
          glEnd();
        }
        shaderProgramUse(nullptr);
      }
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glColor4f(1, 1, 1, 1);
    }
  }
  textureBindUnit(nullptr, 1);
  textureBindUnit(nullptr, 0);
  if (kept) {
    bindDefaultFramebuffer(ctx);
    showComposite(res, clientW, clientH);
    res->compositeKey = key;
  }
}
