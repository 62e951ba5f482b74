// The render/UI thread: owns the GL context, paces the display, hands frame requests to the emulation
// thread, takes and uploads the finished picture and draws it with its overlays.
#include <GL/gl.h>
#include <pthread.h>
#include <signal.h>
#include <lodepng.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/audio/audio_output.h"
#include "app/audio/dca_codec.h"
#include "app/config/settings.h"
#include "app/media/music_player.h"
#include "platform/platform_time.h"
#include "app/startup/startup.h"
#include "app/window/main_thread_calls.h"
#include "app/window/text_input.h"
#include "app/window/window_state.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "machine/emulation/debug_cart.h"
#include "foundation/thread_record.h"
#include "app/recording/rendering.h"
#include "app/recording/screenshot.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/actions/screenshot_actions.h"
#include "frontend/frame_loop/frame_loop.h"
#include "frontend/frame_loop/tape_sounds.h"
#include "frontend/media/media_dispatch.h"
#include "frontend/render/gl_layer.h"
#include "host/render/machine_screen.h"
#include "host/render/picture_capture_gl.h"
#include "host/window/window.h"
#include "machine/vic/palette.h"
#include "frontend/ui/debugger.h"
#include "frontend/ui/osd_message.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/psid_player.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/overlay_draw.h"
#include "frontend/ui/prompts.h"
#include "frontend/ui/text_capture.h"
#include "frontend/ui/text_screens.h"
#include "frontend/ui/virtual_keyboard.h"
#include "frontend/visualizers/visualizers.h"
#include "host/ui/ui_screens.h"
#include "machine/bus/c64_bus.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_ii.h"
#include "media/iec/iec_bus.h"
#include "media/tape/tape_image.h"
#include "machine/emulation/front_end_flags.h"
#include "media/player/sid_tune.h"

namespace {

struct RenderResources {
  GlContext context;
  MachineScreenResources screen;
  TextureRecord frameTexture;
  TextureRecord fontTexture;
  BitmapFont font;
  TextureRecord images[15];
  TextureRecord chargen;
  CrtViewState view;
  double loadAverage = 0.0;
  std::vector<uint8_t> lastUpload;  // the frame texture's pixels
  uint64_t lastPicture = 0;         // frameRgbaPicture of the buffer they were taken from, 0 if unknown
  double lastPassTime = 0.0;  // clock pacing: the time the previous pass stood for
  double cycleCarry = 0.0;    // clock pacing: the budgets' rounding, carried over
  double owedSeconds = 0.0;   // swap pacing with blending: real time not yet asked of the C64
  double loadSum = 0.0;  // over the whole run, for the figures printed at the end
  uint64_t loadFrames = 0;
  TapeSoundsShown tapeSounds;
  RenderingTarget renderingTarget;  // a full-featured rendering draws the machine screen here
  bool debugCartSeen = false;       // a debug-cart screenshot is asked for, since debugCartCycle
  uint64_t debugCartCycle = 0;
  bool frameSlot = false;           // the delivered frame becomes rendering frame file frameNumber
  bool renderingShown = false;      // a rendering ran at the hand-off (the emulation thread may end it
                                    // while this frame is drawn: a replay's end)
  uint32_t frameNumber = 0;
  TextureRecord thumbnail;          // the last screenshot's picture, shown with its messages
  uint64_t thumbnailGeneration = 0;
};

// The screenshot messages' thumbnail: uploaded once per screenshot request.
void updateThumbnail(RenderResources* r) {
  const ScreenshotThumbnail& t = screenshotThumbnail();
  if (t.generation == r->thumbnailGeneration || t.pixels.empty()) return;
  r->thumbnailGeneration = t.generation;
  textureUpload(&r->thumbnail, t.width, t.height, t.width, t.pixels.data(), kMipmapNone, kGlRgba, kGlClamp, kGlRgba,
                kGlUnsignedByte);
}

// A read-back of the window for tests and bug reports: MORVEX_CAPTURE="<frame>:<file.png>" writes the
// window's picture after that many frames.
struct CaptureRequest {
  uint64_t frame = 0;
  std::string path;
};

CaptureRequest captureRequestFromEnvironment() {
  CaptureRequest request;
  const char* value = getenv("MORVEX_CAPTURE");
  if (!value) return request;
  const char* colon = strchr(value, ':');
  if (!colon) return request;
  request.frame = strtoull(value, nullptr, 10);
  request.path = colon + 1;
  return request;
}

void captureWindow(const std::string& path, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  std::vector<uint8_t> flipped(pixels.size());
  const size_t row = static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y) memcpy(&flipped[y * row], &pixels[(height - 1 - y) * row], row);
  for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  if (lodepng_encode32_file(path.c_str(), flipped.data(), width, height) == 0) {
    consoleEcho(&gConsoleLines, "Window captured: \"%s\"\n", path.c_str());
  }
}

PacingInputs pacingInputs(const GlContext& context) {
  PacingInputs in;
  in.vsyncSetting = gVsync != 0;
  in.vsyncTrusted = context.vsync != 0;
  in.warp = gWarpMode != 0;
  in.gameplayRendering = gGameplayRenderActive != 0;
  in.sidVideo = gSidVideoActive != 0;
  // Typed commands wait for a load over the bus: the machine runs free until the drive is idle again.
  // (seen by the media dispatch while the emulation thread was parked).
  in.typingWithBusyDrive = mediaTypingWaitsForDrive();
  in.minimized = gWindowMinimized.load(std::memory_order_relaxed) != 0;
  in.speedOverride = gSpeedOverride != 0;
  in.interpolation = gFramerateInterpolation != 0;
  return in;
}

// Pacing, by the first rule that applies: the swap (trusted VSync) or nothing (free-running) paces the
// loop; otherwise the loop waits on the clock and each request runs the C64 time of the real time that
// passed (framePacingDecide).
void paceFrame(RenderResources* r) {
  GlContext& context = r->context;
  const PacingInputs in = pacingInputs(context);
  gFramesPerSecondSmoothed = 0.9f * gFramesPerSecondSmoothed + 0.1f * gFramesPerSecond;
  const VideoStandardTiming& timing = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0];
  PacingRates rates;
  rates.nominal = nominalFrameRate();
  rates.smoothed = gFramesPerSecondSmoothed;
  rates.measured = displayFrameRate(&context, 0.0);
  rates.lastDisplayRate = gDisplayFrameRate;
  rates.cyclesPerFrame = static_cast<uint32_t>(timing.rasterLines) * timing.cyclesPerLine;
  rates.paused = gPaused.load(std::memory_order_relaxed) != 0;
  rates.sinceLastPass = pacingNow() - r->lastPassTime;
  rates.cycleCarry = r->cycleCarry;
  rates.frameSeconds = context.frameMeter.lastInterval;
  rates.owedSeconds = r->owedSeconds;
  const PacingDecision d = framePacingDecide(in, rates);
  if (d.effectiveVsync != (gAppliedVsync != 0)) {
    glSetSwapInterval(&context, d.effectiveVsync);
    gAppliedVsync = d.effectiveVsync ? 1 : 0;
  }
  gDisplayFrameRate = d.displayRate;
  if (!d.byClock) {
    gBudgetByClock.store(0, std::memory_order_relaxed);
    emulationSetCycleBudget(d.c64Rate, d.requestRate, d.interpolate ? 1 : 0);
    // The sound of a request lasts the real time it stands for: with blending the period it asks for,
    // else the loop's period.
    const double perSecond = d.interpolate ? d.requestRate : d.displayRate;
    gCyclesPerAudioSample.store(gCyclesPerFrame.load(std::memory_order_relaxed) * perSecond / 45454.0,
                                std::memory_order_relaxed);
    r->lastPassTime = pacingNow();
    r->cycleCarry = 0.0;
    r->owedSeconds = d.owedSeconds;
    return;
  }
  pacingWaitUntil(r->lastPassTime + rates.sinceLastPass + d.waitSeconds);
  r->lastPassTime += d.passSeconds;
  r->cycleCarry = d.cycleCarry;
  r->owedSeconds = 0.0;
  emulationSetCycleBudget(d.c64Rate, d.requestRate, 0);
  if (!rates.paused) {
    gCyclesPerFrame.store(d.budgetCycles, std::memory_order_relaxed);
    gBudgetByClock.store(1, std::memory_order_relaxed);
  }
  gCyclesPerAudioSample.store(d.cyclesPerAudioSample, std::memory_order_relaxed);
}

// The debug cartridge's screenshot (DEBUG_CART_SCREENSHOT): the test reported while a frame was being
// drawn, so the picture is the first frame finished a whole frame's cycles after the request was seen
// (a paused machine's at once). Served while the emulation thread is parked.
void serveDebugCartScreenshot(RenderResources* r) {
  if (!gDebugCartScreenshotRequest.load(std::memory_order_acquire)) {
    r->debugCartSeen = false;
    return;
  }
  const uint64_t now = cpuGetCycleCount(&gC64Cpu);
  if (!r->debugCartSeen) {
    r->debugCartSeen = true;
    r->debugCartCycle = now;
  }
  const VideoStandardTiming& timing = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0];
  const uint64_t frameCycles = static_cast<uint64_t>(timing.rasterLines) * timing.cyclesPerLine;
  const bool stopped = gPaused.load(std::memory_order_relaxed) != 0 || gTraceMode != kTraceOff;
  if (!stopped && now - r->debugCartCycle < 2 * frameCycles) return;
  r->debugCartSeen = false;
  screenshotServeDebugCart();
}

// The render side of the frame hand-off: wait for the parked emulation, request the next frame and take
// the finished one while the busy flag keeps the emulation thread from swapping its buffers.
void takeFrame(RenderResources* r) {
  hostKeysTick(&gHostKeyState);
  waitEmulationParked();
  visualizersTakeWhileParked(gVisualizerMode, gVideoStandard);
  musicPlayerParkedStep();
  // Media requests, program starts and the typed RUN change the machine: served here, while it is parked
  // and before the next frame is requested.
  mediaDispatchFrame();
  if (!gFrameRgbaBack || !gFrameRgbaDisplay) return;
  // While parked: what the emulation thread ended on its own is followed up, the finished frame is kept
  // for screenshots and renderings, and a rendering decides whether this frame becomes a file.
  renderingFollowUp();
  screenshotKeepShownFrame(gFrameIndexFinished, visibleLineCount());
  r->frameSlot = renderingTakeFrameSlot(&r->frameNumber);
  r->renderingShown = gRendering.active;
  serveDebugCartScreenshot(r);
  const VideoStandardTiming& timing = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0];
  const uint32_t raster = gVic.rasterLine;
  const uint32_t beamPosition = gVic.frameWriteOffset;
  gHandoffRasterLine.store(raster, std::memory_order_relaxed);
  gFrameCopyBusy.store(1, std::memory_order_release);

  const bool doubled = gFrameCrtBack != 0;
  const uint32_t rows = visibleLineCount() * (doubled ? 2 : 1);
  const uint32_t pixels = rows * 416;
  const bool trace = gTraceMode != kTraceOff;
  if (trace && gFrameIndexCurrent) {
    // The partial frame as far as the beam has drawn it, converted while the emulation is still parked:
    // once the next step is requested the VIC-II writes into this frame again.
    const bool blendFrames = gBorderTransparent || gSpritesTransparent;
    convertFrameToRgba(gFrameIndexCurrent, reinterpret_cast<uint32_t*>(gFrameRgbaBack), doubled,
                       blendFrames ? gFrameIndexPrevious : nullptr);
    frameRgbaForget();
  }
  const uint64_t picture = frameRgbaPicture(gFrameRgbaBack);
  // The screens show the machine as it stands now, before the next request lets it run on; a machine
  // halted by a trace trigger gets no pass until a key sets a step mode again.
  debuggerCapture();
  const bool paused = gPaused.load(std::memory_order_acquire) != 0;
  if (!paused && !debuggerHalted()) {
    gEmulationSync.store(kEmulationRequested, std::memory_order_release);
    gEmulationSync.notify_all();
  }

  const bool blend = gInterpolationActive.load(std::memory_order_relaxed) && !trace && !paused &&
                     gFrameCrtBack == gFrameCrtFront;
  // The picture taken last time, taken as it was (no blend, no beam marks), is in the display buffer and
  // the texture already: neither the copy nor the comparison is made.
  const size_t bytes = static_cast<size_t>(pixels) * 4;
  const bool unchanged = !blend && !trace && picture != 0 && picture == r->lastPicture &&
                         r->lastUpload.size() == bytes && r->frameTexture.id;
  if (!unchanged)
    frameTake(reinterpret_cast<uint32_t*>(gFrameRgbaDisplay), reinterpret_cast<const uint32_t*>(gFrameRgbaFront),
              reinterpret_cast<const uint32_t*>(gFrameRgbaBack), pixels, blend, raster, timing.rasterLines);
  gFrameCopyBusy.store(0, std::memory_order_release);
  gFrameCopyBusy.notify_all();
  if (trace) frameMarkBeam(reinterpret_cast<uint32_t*>(gFrameRgbaDisplay), rows, beamPosition, doubled);
  r->lastPicture = blend || trace ? 0 : picture;

  // An unchanged picture (a paused machine, a still screen) is not uploaded again, and the images drawn
  // from it are kept (the machine screen's frame generation stays). A changed one tells the machine screen
  // its changed rows, so that only what can show them is drawn again (the cursor's blink at READY).
  const bool sameSize = r->lastUpload.size() == bytes && r->frameTexture.id;
  const RowBand changed =
      sameSize && !unchanged ? frameChangedRows(r->lastUpload.data(), gFrameRgbaDisplay, rows, 416 * 4) : RowBand{};
  if (!sameSize || !changed.empty()) {
    if (sameSize) {
      r->screen.changeGeneration = r->screen.frameGeneration + 1;
      r->screen.changeFirstRow = changed.top;
      r->screen.changeLastRow = changed.bottom;
    }
    r->lastUpload.assign(gFrameRgbaDisplay, gFrameRgbaDisplay + bytes);
    textureUpload(&r->frameTexture, 416, rows, 416, gFrameRgbaDisplay, kMipmapNone, kGlRgba, kGlClamp, kGlRgba,
                  kGlUnsignedByte);
    ++r->screen.frameGeneration;
  }
  r->screen.frameTexture = &r->frameTexture;
}

// A read-back of the C64's text screen for tests and bug reports: MORVEX_SCREEN_TEXT="<file>" writes the
// 25 lines of the screen at $0400 (the KERNAL's) when the program ends, as ASCII (the cursor's reversed
// space as a space, other reversed or graphic characters as "."), and then whether a shift key is down
// on the keyboard matrix. The emulation thread is parked.
void writeScreenText() {
  const char* path = getenv("MORVEX_SCREEN_TEXT");
  if (!path || !*path) return;
  std::string text;
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int column = 0; column < 40; ++column) {
      uint8_t code = gRam[0x0400 + row * 40 + column];
      if (code == 160) code = 32;
      line += code < 32 ? static_cast<char>(code + 64) : code < 64 ? static_cast<char>(code) : '.';
    }
    text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  }
  text += std::string("SHIFT ") + (keyMatrixIsDown(kKeyLeftShift) || keyMatrixIsDown(kKeyRightShift) ? "down" : "up") +
          "\n";
  writeFileReplacing(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The speed and load line in the top-left corner.
void drawSpeedLine(RenderResources* r, int32_t width, int32_t height) {
  const double nominal = nominalFrameRate();
  const double rate = gDisplayFrameRate;
  const int speed = frameSpeedPercent(rate, nominal);
  const bool shown = speed < 75 || speed > 150 || gShowInfoScreen || gGameplayRenderActive || gAlwaysShowFps;
  if (!shown) return;
  // The bitmap font's scale is the text height in pixels.
  const float scale = std::min(width * 0.025f, height * 0.035f);
  char text[96];
  snprintf(text, sizeof(text), "%1.3f FPS, %d%%", rate, speed);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  drawText(&r->font, 8.0f, 8.0f, scale, white, text, 0);
  r->loadAverage = 0.05 * gEmulationLoadPercent.load(std::memory_order_relaxed) + 0.95 * r->loadAverage;
  float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  frameLoadColour(r->loadAverage, colour);
  snprintf(text, sizeof(text), "%d%% CPU core usage", static_cast<int>(r->loadAverage));
  drawText(&r->font, 8.0f, 8.0f + textLineHeight(&r->font, scale) * 1.2f, scale, colour, text, 0);
}

// The datasette's noises follow its play key and motor, at the emulation's speed.
void followTapeSounds(RenderResources* r) {
  const float speed = static_cast<float>(frameSpeedPercent(gDisplayFrameRate, nominalFrameRate())) / 100.0f;
  updateTapeSounds(&r->tapeSounds, tapeSoundFacts(), speed, &gSampleVoices[0], &gSampleVoices[1], gBuiltinSamples);
}

// Keys that act in any mode: left ALT + INSERT types the clipboard's text into the C64. The clipboard
// belongs to the main thread; the text is fetched from there.
void handleClipboardTypingKey() {
  if (!gHostKeyState.down[kVkLMenu].load(std::memory_order_relaxed)) return;
  if (!takeKeyPress(&gHostKeyState, kVkInsert)) return;
  consoleEcho(&gConsoleLines, "Auto typing clipboard text...\n");
  typedTextAppend(clipboardRequestText().c_str());
  postOsdMessage("Auto typing clipboard text...");
}

// The overlays' fonts and images, for a client (or rendering target) of width x height pixels.
UiDrawContext uiDrawContext(RenderResources* r, int32_t width, int32_t height) {
  UiDrawContext ui;
  ui.font = &r->font;
  ui.images = r->images;
  ui.chargen = &r->chargen;
  ui.width = static_cast<float>(width);
  ui.height = static_cast<float>(height);
  return ui;
}

void drawFrame(RenderResources* r) {
  const int32_t width = gClientWidth.load(std::memory_order_relaxed);
  const int32_t height = gClientHeight.load(std::memory_order_relaxed);
  setViewport(&r->context, 0, 0, width, height);
  presentPacedFrame(&r->context, true, true, 0.0);

  MachineScreenInputs in;
  in.clientWidth = width;
  in.clientHeight = height;
  in.showCrtMonitor = gShowCrtMonitor != 0;
  in.spriteTracking = gSpriteTracking != 0;
  in.spriteBoxValid = gSpriteTracker.resultValid != 0;
  in.spriteX0 = gSpriteTracker.resultX0;
  in.spriteX1 = gSpriteTracker.resultX1;
  in.spriteY0 = gSpriteTracker.resultY0;
  in.spriteY1 = gSpriteTracker.resultY1;
  in.zoom = &gZoom;
  in.fullVideoSize = gFullVideoSize != 0;
  in.monochromeCrt = gMonochromeCrt != 0;
  in.frameLineDoubled = gFrameCrtBack != 0;
  in.ntsc = gVideoStandard != 0;
  in.visibleLines = visibleLineCount();
  in.frameInterval = r->context.frameMeter.lastInterval;
  // While a rendering runs, the frame's scene (machine screen, visualizers, the player screen and the
  // SID-video scene) is drawn into the rendering's target, whose size stands for the client's; a
  // full-featured rendering's frame file is read back from it, and it is then shown in the window as the
  // largest centred 4:3 picture. The rest of the overlays are drawn into the window only.
  const bool toTarget = r->renderingShown && renderingTargetEnsure(&r->renderingTarget, gVideoRenderingHeight);
  const FramebufferRecord* target = toTarget ? &r->renderingTarget.framebuffer : nullptr;
  const int32_t sceneWidth = toTarget ? target->width : width;
  const int32_t sceneHeight = toTarget ? target->height : height;
  if (toTarget) r->screen.renderTarget = &r->renderingTarget.framebuffer;
  // The music player's screen: its fade dims the picture.
  PsidScreen psid;
  if (gPsidMode) psid = psidScreenBuild(psidScreenFacts());
  in.psidMode = gPsidMode != 0;
  in.psidFade = gPsidMode ? psid.fade : 0.0f;
  if (r->screen.frameTexture) machineScreenDraw(&r->screen, &r->view, &in);
  r->screen.renderTarget = nullptr;
  if (toTarget) {
    framebufferBind(target);
  } else {
    setViewport(&r->context, 0, 0, width, height);
  }

  // The visualizer of the mode over the machine screen (with the music player, its filter analyser over
  // the player's screen).
  VisualizerDrawInputs vis;
  if (gVisualizerMode > 0) {
    vis.mode = gVisualizerMode;
    vis.width = static_cast<float>(sceneWidth);
    vis.height = static_cast<float>(sceneHeight);
    vis.spectrum = gShowSpectrumAnalyzers != 0;
    vis.logarithmic = gLogarithmicSpectrumAnalyzers != 0;
    vis.paused = gPaused.load(std::memory_order_relaxed) != 0;
    const VideoStandardTiming& timing = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0];
    vis.rasterFraction = static_cast<float>(gHandoffRasterLine.load(std::memory_order_relaxed)) / (timing.rasterLines - 1);
    const int32_t mouseX = gMouseX.load(std::memory_order_relaxed);
    vis.cursorHidden = mouseX < 0 || !cursorCountdownRunning(platformTickMs());
    vis.font = &r->font;
    vis.filterPanelsLater = gPsidMode != 0;
    drawVisualizers(vis);
  }
  const UiDrawContext scene = uiDrawContext(r, sceneWidth, sceneHeight);
  if (gPsidMode) {
    drawPsidScreen(scene, psid);
    drawVisualizerFilterPanels(vis);
    drawSidVideoScene(scene, psid, gPsidElapsedSeconds, &r->context, target);
  }
  if (toTarget) {
    if (r->frameSlot && gRendering.fullFeatured) {
      r->frameSlot = false;
      std::vector<uint8_t> pixels;
      if (readFramebufferPixels(target, &pixels)) {
        renderingWriteFrame(r->frameNumber, pixels.data(), static_cast<uint32_t>(target->width),
                            static_cast<uint32_t>(target->height));
      } else {
        renderingWriteFrame(r->frameNumber, nullptr, 0, 0);
      }
    }
    glClearColor(0, 0, 0, 1);
    bindDefaultFramebuffer(&r->context);
    setViewport(&r->context, 0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderingTargetShow(&r->context, &r->renderingTarget, width, height);
  } else if (r->frameSlot && gRendering.fullFeatured) {
    // No target to read the frame from: the rendering ends, said so.
    r->frameSlot = false;
    renderingWriteFrame(r->frameNumber, nullptr, 0, 0);
  }

  // The overlays draw in window pixels from the top-left corner, in this order, with the frame's input
  // handling between them: keyboard, speed line, any-mode keys, debugger and information screens,
  // message, ESC, menu panel, the rest of the hotkeys, banners, file selector, text screens, debugger
  // keys, prompt. The message comes after the debugger's screens, so their shade never dims it.
  setViewport(&r->context, 0, 0, width, height);
  const UiDrawContext ui = uiDrawContext(r, width, height);
  // A left click is taken every frame; one made while the keyboard is hidden is dropped.
  const bool clicked = gMouseButtonRecords[0].released.exchange(0, std::memory_order_acq_rel) != 0;
  if (gVirtualKeyboardVisible) {
    const int32_t mouseX = gMouseX.load(std::memory_order_relaxed), mouseY = gMouseY.load(std::memory_order_relaxed);
    const bool hiddenForMouse = gFullscreenActive && gMouseEmulation;
    const bool cursorShown = mouseX >= 0 && !hiddenForMouse && cursorCountdownRunning(platformTickMs());
    drawVirtualKeyboard(ui, static_cast<float>(mouseX), static_cast<float>(mouseY), cursorShown);
  } else {
    gHoveredVirtualKey = -1;
  }
  virtualKeyboardServeClick(clicked, gVirtualKeyboardVisible != 0);
  drawSpeedLine(r, width, height);

  hostKeysBeginPass(&gHostKeyState);
  HotkeyFrame frame;
  frame.nowMs = platformTickMs();
  frame.frameSeconds = r->context.frameMeter.lastInterval;
  frame.displayRate = gDisplayFrameRate;
  frame.vsyncEffective = gAppliedVsync != 0;
  frame.blending = gInterpolationActive.load(std::memory_order_relaxed) != 0;
  handleClipboardTypingKey();
  hotkeysAnyModeKeys(&gHostKeyState, frame);
  if (gPsidMode) {
    if (!gTextScreenOpen) psidPlayerKeys(&gHostKeyState);
    psidPlayerAutoNext();
  }
  drawDebuggerScreens(ui);
  OsdMessageFrame message;
  osdMessageTakeFrame(platformTickMs(), &message);
  if (message.visible) {
    updateThumbnail(r);
    osdMessageDraw(&r->font, width, height, &r->thumbnail, visibleLineCount());
  }
  hotkeysEscape(&gHostKeyState);
  if (gMenuOpen) drawMenuPanel(ui, gBuildText.c_str());
  hotkeysAfterPanel(&gHostKeyState, frame);
  const PacingInputs pacing = pacingInputs(r->context);
  drawStatusBanners(ui, hotkeysStatusBanners(nominalFrameRate(), gFramesPerSecondSmoothed, pacing.typingWithBusyDrive));
  if (fileSelectorShown()) {
    drawFileSelector(ui);
    fileSelectorHandleKeys(&gHostKeyState);
  }
  if (gTextScreenOpen) textScreensHandleKeys(&gHostKeyState);
  drawTextScreens(ui);
  debuggerHandleKeys(&gHostKeyState);
  drawPrompt(ui, platformTickMs(), gWindowActive.load(std::memory_order_relaxed) != 0);
  char prompted[16];
  if (promptServe(prompted, sizeof(prompted)) == kPromptTargetAddress) debuggerGoToAddress(prompted);
  hostKeysEndPass(&gHostKeyState);
}

// A plain rendering's frame file: the kept frame through the palette, cropped as a plain screenshot.
void writePlainRenderingFrame(RenderResources* r) {
  if (!r->frameSlot || gRendering.fullFeatured) return;
  r->frameSlot = false;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  if (shownFramePixels(gFullVideoSize != 0, &pixels, &width, &height)) {
    renderingWriteFrame(r->frameNumber, pixels.data(), width, height);
  } else {
    renderingWriteFrame(r->frameNumber, nullptr, 0, 0);
  }
}

// The figures of the run (read by bench/program/cpu_load.sh and the pacing tests): frames shown, and C64
// time and the sound against the real time of the render loop, counted from the loop's start (the cycles
// the emulation thread ran, so a state loaded at start does not count as C64 time). Printed at exit and,
// on SIGUSR2, after the next frame.
std::atomic<int> gFiguresRequested{0};

void onFiguresSignal(int) { gFiguresRequested.store(1, std::memory_order_relaxed); }

void installFiguresSignal() {
  struct sigaction action = {};
  action.sa_handler = onFiguresSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR2, &action, nullptr);
}

struct LoopStart {
  double seconds = 0.0;
  uint64_t cycles = 0;
};

void printLoopFigures(const RenderResources* r, const LoopStart& start) {
  const double loopSeconds = pacingNow() - start.seconds;
  const double emulatedSeconds =
      static_cast<double>(gEmulationCyclesRun.load(std::memory_order_relaxed) - start.cycles) /
      kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].clockHz;
  consoleEcho(&gConsoleLines, "Frames shown: %llu, mean emulation load %.1f%%\n",
              static_cast<unsigned long long>(gFramesShown.load()), r->loadFrames ? r->loadSum / r->loadFrames : 0.0);
  consoleEcho(&gConsoleLines, "Render loop: %.3f s, %.2f frames/s, %.3f s of C64 time\n", loopSeconds,
              loopSeconds > 0.0 ? static_cast<double>(r->loadFrames) / loopSeconds : 0.0, emulatedSeconds);
}

void releaseResources(RenderResources* r) {
  visualizersReleaseTextures();
  pictureCaptureRelease();
  renderingTargetRelease(&r->renderingTarget);
  releaseSidVideoScene();
  releaseTexture(&r->thumbnail);
  machineScreenRelease(&r->screen);
  releaseFileSelector();
  releaseTexture(&r->frameTexture);
  overlayResourcesRelease(&r->fontTexture, &r->font, r->images, &r->chargen);
  releaseGlContext(&r->context);
}

}  // namespace

void renderThreadMain(void* argument) {
  (void)argument;
  pthread_setname_np(pthread_self(), "morvex-render");
  textCaptureInit();
  installFiguresSignal();
  RenderResources* r = new RenderResources();
  frameWriteAboutText();
  consoleEcho(&gConsoleLines, "Initializing renderer... ");
  resetPacingMeters(&r->context, 60.0);
  if (!glContextInit(&r->context, gMainWindow, gVsync != 0)) {
    consoleEcho(&gConsoleLines, "FAILED\n");
    // Nothing can be shown: the program ends and says why (the main thread shows the message).
    gDisplayFailureText = "Morvex cannot draw on the display (" + windowDisplayDescription() + ").\n" +
                          r->context.failureText;
    gDisplayFailed.store(1, std::memory_order_release);
    gAppRunning.store(0, std::memory_order_release);
    releaseResources(r);
    delete r;
    return;
  }
  gAppliedVsync = gVsync;
  setClearColor(&r->context, 0);
  overlayResourcesLoad(&r->fontTexture, &r->font, r->images, &r->chargen, gCharRom);

  r->screen.context = &r->context;
  std::string failures;
  if (!machineScreenBuildPrograms(&r->screen, &failures)) {
    consoleEcho(&gConsoleLines, "FAILED\n%s\n", failures.c_str());
    mainThreadPost(MainThreadCallKind::MessageBox, 0, failures.c_str());
  }
  consoleEcho(&gConsoleLines, "SUCCEEDED\nOpenGL Version: %s\n", r->context.glVersionText.c_str());
  consoleEcho(&gConsoleLines, "GLSL Version: %s\n", r->context.glslVersionText.c_str());
  machineScreenBuildMonitor(&r->screen);
  pictureCaptureInstall(&r->context, &r->screen);
  consoleEcho(&gConsoleLines, "Loading audio samples... ");
  consoleEcho(&gConsoleLines, loadBuiltinSamples() ? "SUCCEEDED\n" : "FAILED\n");
  initSampleVoice(&gSampleVoices[1], kAudioOutputRate, &gBuiltinSamples[2]);
  consoleEcho(&gConsoleLines, "Calculating CRT shadow masks... ");
  machineScreenBuildMasks(&r->screen, gCrtLegacyMipmapGeneration != 0);
  consoleEcho(&gConsoleLines, "DONE\n");
  crtViewInit(&r->view, gShowCrtMonitor != 0);
  resetPacingMeters(&r->context, 60.0);
  frameStartupServices();
  r->lastPassTime = pacingNow();
  gFramesPerSecond = gFramesPerSecondSmoothed = gDisplayFrameRate = nominalFrameRate();
  mainThreadPost(MainThreadCallKind::ShowWindow);
  mainThreadPost(MainThreadCallKind::RaiseWindow);

  const CaptureRequest capture = captureRequestFromEnvironment();
  waitEmulationParked();
  LoopStart loopStart;
  loopStart.cycles = gEmulationCyclesRun.load(std::memory_order_relaxed);
  loopStart.seconds = pacingNow();
  while (gAppRunning.load(std::memory_order_acquire) && threadRecordRunning(&gRenderThread)) {
    platformYield();
    paceFrame(r);
    takeFrame(r);
    writePlainRenderingFrame(r);
    followTapeSounds(r);
    const bool capturingText = textCaptureBeginFrame();
    drawFrame(r);
    glFlush();
    r->loadSum += gEmulationLoadPercent.load(std::memory_order_relaxed);
    ++r->loadFrames;
    const uint64_t shown = gFramesShown.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!capture.path.empty() && shown == capture.frame) {
      captureWindow(capture.path, gClientWidth.load(), gClientHeight.load());
    }
    if (capturingText) captureWindow(textCaptureEndFrame(), gClientWidth.load(), gClientHeight.load());
    glPresentFrame(&r->context);
    if (gFiguresRequested.exchange(0, std::memory_order_relaxed)) {
      printLoopFigures(r, loopStart);
      if (gLiveAudioOpen) consoleEcho(&gConsoleLines, "Audio output: %s\n", audioRingFiguresText(gAudioRing).c_str());
    }
  }
  waitEmulationParked();
  printLoopFigures(r, loopStart);
  // The emulation thread may still run the last requested frame; the shutdown services wait until it is
  // parked, and the program's shutdown stops it after us.
  frameShutdownServices();
  writeScreenText();
  freeMenuTree(&gMenuRoot);
  releaseResources(r);
  delete r;
}
