#include "frontend/frame_loop/frame_loop.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "app/config/settings.h"
#include "app/media/music_player.h"
#include "app/recording/rendering.h"
#include "app/recording/video_encoder.h"
#include "app/snapshot/state_snapshot.h"
#include "app/window/media_request.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/thread_record.h"
#include "app/recording/screenshot.h"
#include "app/snapshot/gameplay.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/actions/snapshot_actions.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/osd_message.h"
#include "frontend/ui/text_screens.h"
#include "machine/emulation/emulation_thread.h"
#include "media/iec/iec_bus.h"
#include "sid/sid_chip.h"
#include "machine/vic/vic_ii.h"
#include "media/player/sid_tune.h"

ThreadRecord& gRenderThread = *new ThreadRecord();
uint8_t gAppliedVsync = 0;
double gFramesPerSecond = 50.0;
double gFramesPerSecondSmoothed = 50.0;
double gDisplayFrameRate = 50.0;
std::atomic<uint32_t> gHandoffRasterLine{0};
std::atomic<uint64_t> gFramesShown{0};

namespace {
const VideoStandardTiming& currentTiming() {
  return kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0];
}
}  // namespace

double nominalFrameRate() {
  const VideoStandardTiming& t = currentTiming();
  return static_cast<double>(t.clockHz) / (static_cast<double>(t.rasterLines) * t.cyclesPerLine);
}

uint32_t visibleLineCount() { return currentTiming().visibleRows; }

bool frameFreeRunning(const PacingInputs& in) {
  return in.warp || in.gameplayRendering || in.sidVideo || in.typingWithBusyDrive;
}

bool frameEffectiveVsync(const PacingInputs& in) {
  return in.vsyncSetting && !frameFreeRunning(in) && !in.minimized && (!in.speedOverride || in.interpolation);
}

bool frameSwapPaced(const PacingInputs& in) {
  if (frameFreeRunning(in)) return true;
  return frameEffectiveVsync(in) && in.vsyncTrusted;
}

PacingDecision framePacingDecide(const PacingInputs& in, const PacingRates& rates) {
  PacingDecision d;
  d.effectiveVsync = frameEffectiveVsync(in);
  d.cycleCarry = rates.cycleCarry;
  const bool freeRunning = frameFreeRunning(in);
  if (frameSwapPaced(in)) {
    // A measured rate of 12.5 Hz or below is noise (a stall, the first frames): keep the last one.
    const double rate = rates.measured > 12.5 ? rates.measured : rates.lastDisplayRate;
    d.displayRate = rate;
    d.interpolate = in.interpolation && !freeRunning;
    d.requestRate = d.interpolate ? rate : rates.nominal;
    d.c64Rate = (in.speedOverride && !freeRunning) ? rates.smoothed : rates.nominal;
    if (d.interpolate && !(rate > 0.0)) return d;
    if (d.interpolate && rates.paused) {
      d.owedSeconds = rates.owedSeconds;
    } else if (d.interpolate) {
      // Each pass asks for the smoothed period and half of what is owed; a pass later than four C64
      // frames (a stall) is owed four frames, as paced by the clock, and what is owed stays within a
      // quarter of a second either way. While the frames come regularly nothing is owed: each pass asks
      // for the period alone.
      const double period = 1.0 / rate;
      const double owed = rates.owedSeconds + std::clamp(rates.frameSeconds, 0.0, kPacingMaxFramesPerPass / rates.nominal);
      const double asked = std::clamp(period + 0.5 * owed, 0.25 * period, 4.0 * period);
      d.owedSeconds = std::clamp(owed - asked, -0.25, 0.25);
      d.requestRate = 1.0 / asked;
    }
    return d;
  }
  d.byClock = true;
  const double rate = in.speedOverride ? rates.smoothed : rates.nominal;
  d.displayRate = rate;
  d.c64Rate = rates.nominal;
  d.requestRate = rate;
  d.cyclesPerAudioSample = static_cast<double>(rates.cyclesPerFrame) * rate / 45454.0;
  if (!(rate > 0.0)) return d;
  const double period = 1.0 / rate;
  const double since = std::max(0.0, rates.sinceLastPass);
  d.waitSeconds = since < period ? period - since : 0.0;
  d.passSeconds = std::max(since, period);
  if (rates.paused) return d;
  const double frames = std::min(d.passSeconds / period, kPacingMaxFramesPerPass);
  const double exact = frames * rates.cyclesPerFrame + rates.cycleCarry;
  // A whole frame's period is a whole frame of cycles: a hair of rounding below it counts as the frame.
  const double whole = std::floor(exact + 1e-6);
  d.budgetCycles = static_cast<uint32_t>(std::max(1.0, whole));
  d.cycleCarry = exact - d.budgetCycles;
  return d;
}

void frameTake(uint32_t* display, const uint32_t* front, const uint32_t* back, uint32_t pixels, bool blend,
               uint32_t rasterLine, uint32_t linesPerFrame) {
  if (!blend || linesPerFrame < 2) {
    for (uint32_t i = 0; i < pixels; ++i) display[i] = back[i];
    return;
  }
  const uint32_t w = rasterLine * 255 / (linesPerFrame - 1);
  const uint32_t v = 255 - w;
  const uint8_t* f = reinterpret_cast<const uint8_t*>(front);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(back);
  uint8_t* d = reinterpret_cast<uint8_t*>(display);
  for (uint32_t i = 0; i < pixels * 4; i += 4) {
    d[i + 0] = static_cast<uint8_t>((f[i + 0] * v + b[i + 0] * w) >> 8);
    d[i + 1] = static_cast<uint8_t>((f[i + 1] * v + b[i + 1] * w) >> 8);
    d[i + 2] = static_cast<uint8_t>((f[i + 2] * v + b[i + 2] * w) >> 8);
    d[i + 3] = 255;
  }
}

namespace {
// Pixels are the bytes R, G, B, A in memory; as little-endian words blue is bits 16-23.
static_assert(std::endian::native == std::endian::little);
constexpr uint32_t kFrameWidth = 416;
inline void markDrawn(uint32_t* p, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) p[i] |= 0x00FF0000u;
}
inline void markPending(uint32_t* p, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) p[i] = (p[i] >> 1) & 0x7F7F7F7Fu;
}
}  // namespace

void frameMarkBeam(uint32_t* pixels, uint32_t rows, uint32_t writePosition, bool doubled) {
  const uint32_t total = rows * kFrameWidth;
  if (!doubled) {
    const uint32_t drawn = std::min(writePosition, total);
    markDrawn(pixels, drawn);
    markPending(pixels + drawn, total - drawn);
    return;
  }
  const uint32_t line = writePosition / kFrameWidth;
  const uint32_t column = writePosition % kFrameWidth;
  const uint32_t drawnRows = std::min(2 * line, rows);
  markDrawn(pixels, drawnRows * kFrameWidth);
  for (uint32_t row = drawnRows; row < rows; ++row) {
    uint32_t* p = pixels + row * kFrameWidth;
    // The beam's line pair: both rows are drawn up to the beam's column.
    const uint32_t drawn = row < 2 * line + 2 ? column : 0;
    markDrawn(p, drawn);
    markPending(p + drawn, kFrameWidth - drawn);
  }
}

int frameSpeedPercent(double frameRate, double nominalRate) {
  if (nominalRate <= 0.0) return 0;
  return static_cast<int>(std::floor(frameRate / nominalRate * 100.0 + 0.5));
}

void frameLoadColour(double load, float rgb[3]) {
  float red = 0.0f, green = 1.0f;
  if (load >= 75.0) {
    red = 1.0f;
    green = load >= 100.0 ? 0.0f : static_cast<float>((100.0 - load) / 25.0);
  } else if (load >= 50.0) {
    red = static_cast<float>((load - 50.0) / 25.0);
  }
  rgb[0] = red;
  rgb[1] = green;
  rgb[2] = 0.0f;
}

void frameWriteAboutText() {
  consoleClear(&gAboutText);
  consolePrintf(&gAboutText,
                "Morvex - a cycle-exact Commodore 64 emulator\n"
                "\n"
                "Morvex is provided as is, without any warranty. Use it at your own risk.\n"
                "Commodore 64, VIC-II, SID and CIA are names of their respective owners; the ROM images the\n"
                "emulated machine runs are not part of Morvex.\n"
                "\n"
                "Acknowledgments:\n"
                "  SDL2 - window, keyboard, mouse and joysticks\n"
                "  RtAudio - audio devices\n"
                "  LodePNG - PNG images\n"
                "  OpenGL and GLU - the picture\n"
                "  Everyone who measured and documented the C64's chips down to the cycle.\n");
}

std::string lastExitStatePath() { return dataFolderPath() + "Morvex.MorvexState"; }

bool frameRequestLastExitState() { return postMediaRequestIfIdle(lastExitStatePath().c_str()); }

void frameStartupServices() {
  sidLoadForbiddenAdsrList(gListOfForbiddenAdsrValues);
  consolePrintf(&gConsoleLines, "[1541] Emulation started.\n");
  // The first on-screen message: the model of SID #1.
  postOsdMessage(kSidModelNames[sidChip(0).config.bytes[0] & 7]);
  snapshotActionsInstall();
  // The video-file format of renderings is not available: PNG instead.
  gVideoEncoderAvailable = false;
  gVideoRenderingFileFormat = renderingAvailableFormat(gVideoRenderingFileFormat);
  if (snapshotStateToBuffer(&gPowerOnSnapshot, true, false, true, "", "", "")) {
    consoleEcho(&gConsoleLines, "Power on state saved for cold reset.\n");
  }
  musicPlayerLoadDatabase();
  buildMenuTree();
  frameRequestLastExitState();
  textScreensInit(currentTiming().cyclesPerLine);
  DriveRecord& drive8 = gDriveRecords[0];
  iecSetWorkingDirectory(&drive8, dataSubfolderPath("IEC_Files"));
  drive8.present = 1;
}

bool frameLastExitStateAwaited() {
  // Served on this thread: it is either still pending or done with.
  const char* pending = gMediaRequestPath.load(std::memory_order_acquire);
  return pending != nullptr && gMediaRequestKind.load(std::memory_order_relaxed) == kMediaByExtension &&
         lastExitStatePath() == pending;
}

bool frameSaveLastExitState() {
  if (gPsidMode) return false;
  // The machine has not yet been given the state saved at the last exit: it would be lost for a blank one.
  if (frameLastExitStateAwaited()) {
    consoleEcho(&gConsoleLines, "The state saved at the last exit was not loaded yet: it is kept.\n");
    return false;
  }
  waitEmulationParked();
  std::vector<uint8_t> image;
  if (!snapshotStateToBuffer(&image, false, true, false, "", "", "") || image.empty()) return false;
  const std::string path = lastExitStatePath();
  if (!writeFileReplacing(path.c_str(), image.data(), image.size())) {
    consoleEcho(&gConsoleLines, "Cannot save state to file \"%s\".\n", path.c_str());
    return false;
  }
  consoleEcho(&gConsoleLines, "%s", stateSavedLine().c_str());
  return true;
}

namespace {
// The services run on one thread at a time (the program's end after a lost display may call them from
// the main thread while the render/UI thread is stuck in the window system); completed counts the runs.
std::atomic<uint8_t> gShutdownServicesRunning{0};
std::atomic<uint32_t> gShutdownServicesCompleted{0};
}  // namespace

bool frameShutdownServicesDone() { return gShutdownServicesCompleted.load(std::memory_order_acquire) != 0; }

void frameShutdownServices() {
  if (gShutdownServicesRunning.exchange(1, std::memory_order_acq_rel)) return;
  struct Done {
    ~Done() {
      gShutdownServicesCompleted.fetch_add(1, std::memory_order_acq_rel);
      gShutdownServicesRunning.store(0, std::memory_order_release);
    }
  } done;
  waitEmulationParked();
  // A sound recording or a rendering still running is finished (a gameplay rendering ends its replay).
  recordingsFinishAtExit();
  // A gameplay recording is saved as ALT+R saves it; a replay ends, giving back the machine it replaced.
  if (gameplayIsRecording()) actionSaveGameplayRecording();
  if (gameplayIsReplaying()) stopGameplayReplay(false);
  // A screenshot still being written (the debug cartridge's last picture among them) is waited for and
  // its result said.
  screenshotWaitIdle();
  screenshotMessages();
  frameSaveLastExitState();
}
