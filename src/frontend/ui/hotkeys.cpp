/*
 * Runs the render thread's per-frame keyboard pass and turns key presses, or a menu item number,
 * into changes of the machine, its media, the SID chips and the display, with on-screen messages.
 * The pass runs in three steps that share gMenuActionId: the any-mode keys, then ESC, then the
 * menu's keys, F9-F11 and the ALT block, after which the item number is cleared. An item set
 * earlier in a pass, such as the pause that ESC requests through item 56, is carried out later in
 * the same pass. Any change the emulation thread reads first parks it through frontHoldMachine.
 * The pass ends with the screenshot saver's messages; the status banners are built separately from
 * the same global state.
 */
#include "frontend/ui/hotkeys.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "app/audio/audio_output.h"
#include "app/config/settings.h"
#include "app/recording/rendering.h"
#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_snapshot.h"
#include "app/window/main_thread_calls.h"
#include "foundation/console_lines.h"
#include "foundation/thread_record.h"
#include "app/recording/screenshot.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/actions/screenshot_actions.h"
#include "frontend/actions/snapshot_actions.h"
#include "frontend/media/media_dispatch.h"
#include "frontend/ui/debugger.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/osd_message.h"
#include "frontend/visualizers/visualizers.h"
#include "machine/bus/c64_bus.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/debug_cart.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/palette.h"
#include "machine/vic/vic_ii.h"
#include "media/autostart/prg_autostart.h"
#include "media/cartridge/cartridge.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "media/tape/tape_image.h"
#include "sid/sid_chip.h"
#include "media/player/sid_tune.h"

uint32_t gMenuActionId = 0;
uint8_t gAlwaysShowFps = 0;
uint8_t gIecConsoleShown = 0;

double nominalFrameRate();  // frame_loop.h (the frame loop includes this header)
extern double gFramesPerSecond;

void frontHoldMachine() { waitEmulationParked(); }

void frontToggleAudioSetting(uint8_t* setting) {
  // atomic_ref lets the audio thread's concurrent relaxed reads of this plain byte stay
  // well-defined; the flip is a load then a store, so any nonzero value becomes 0.
  std::atomic_ref<uint8_t> value(*setting);
  value.store(value.load(std::memory_order_relaxed) ? 0 : 1, std::memory_order_relaxed);
}

bool frontDiskInDrive8() { return gDriveRecords[0].disk.mounted != 0; }

void frontRedoShownFrame() {
  // Returns before any frame exists, when one of the three buffers is still null.
  if (!gFrameIndexCurrent || !gFrameRgbaFront || !gFrameRgbaBack) return;
  // The previous index frame is passed only while the border or sprites are transparent; otherwise
  // the conversion gets nullptr and uses the current frame alone.
  const bool blendFrames = gBorderTransparent || gSpritesTransparent;
  const uint8_t* previous = blendFrames ? gFrameIndexPrevious : nullptr;
  // Both front and back buffers are rebuilt from the same index frame, each with its own CRT flag.
  convertFrameToRgba(gFrameIndexCurrent, reinterpret_cast<uint32_t*>(gFrameRgbaFront), gFrameCrtFront, previous);
  convertFrameToRgba(gFrameIndexCurrent, reinterpret_cast<uint32_t*>(gFrameRgbaBack), gFrameCrtBack, previous);
  frameRgbaForget();
}
bool frontTapeMounted() { return !gTapeImage.data.empty(); }

namespace {

const char* stateWord(bool on) { return on ? "enabled" : "disabled"; }

void post(const std::string& text, OsdMessageKind kind = OsdMessageKind::Plain) {
  postOsdMessage(text.c_str(), kind);
}

// Key-state reads of one pass.
struct PassKeys {
  HostKeyState* keys;
  // Reads the held state without consuming a press, so a later test in the same pass still sees
  // it.
  bool down(uint8_t key) const { return keys->down[key].load(std::memory_order_relaxed) != 0; }
  // Consumes the pending press: a second take of the same key in one pass returns false.
  bool take(uint8_t key) const { return takeKeyPress(keys, key) != 0; }
};

// F11, ALT+F11, items 98 and 99.
void resetAction(bool hard, bool fromMenu, bool altCtrl) {
  // Parks the machine before the recording is saved, so the file and the reset see one consistent
  // machine state.
  frontHoldMachine();
  if (gameplayIsRecording()) {
    std::string path;
    // The saved file's path is filled but not used here.
    saveGameplayRecording(gOutputNamePrefix.c_str(), &path);
  }
  // The recording is saved and the replay stopped even when ALT+CTRL turns the reset into the
  // cartridge button below.
  stopGameplayReplay(false);
  if (fromMenu) gMenuOpen = 0;
  if (altCtrl) {
    // The cartridge's button instead of a reset.
    if (gCartridge.inserted) cartridgeTriggerButton(&gCartridge);
    return;
  }
  // Either kind of reset leaves the machine running.
  gPaused = 0;
  iecResetDrives(&gIecBus);
  // A soft reset restarts the processor, cartridge, both CIAs and all three SID chips in place, so
  // the loaded memory stays.
  if (!hard) {
    typedTextReplace("");
    cartridgeReset(&gCartridge);
    emulationResetProcessor();
    ciaReset(&gCia1);
    ciaReset(&gCia2);
    for (uint32_t chip = 0; chip < 3; ++chip) sidHardReset(sidChip(chip));
  } else {
    // A hard reset restores the power-on snapshot, and the D64 selector is refreshed to match the
    // drive state it brings back.
    loadStateWithRollback(gPowerOnSnapshot.data(), gPowerOnSnapshot.size(), true, true);
    refreshD64Selector();
    if (gCartridge.inserted) {
      cartridgeReset(&gCartridge);
    } else {
      // Without a cartridge, the fresh start is only flagged here and carried out elsewhere.
      gFreshStartWanted = 1;
    }
  }
  // Runs after both kinds of reset.
  emulationClearPendingLoad();
}

// ALT+CTRL+L, item 11.
void loadLastState() {
  // With no saved state the key does nothing and posts no message.
  if (gLastStateImage.empty()) return;
  if (gPsidMode) return post("State loader disabled in PSID mode");
  if (gameplayIsRecording()) return post("State loader disabled while gameplay recording");
  if (gameplayIsReplaying()) return post("State loader disabled while gameplay replaying");
  // The machine is parked only after the PSID, recording and replay checks pass, so a refused load
  // never stops it.
  frontHoldMachine();
  const bool loaded = stateLoadLast();
  refreshD64Selector();
  // Redraws from the loaded frame, so a paused machine shows the loaded state at once.
  frontRedoShownFrame();
  post(loaded ? "State loaded" : "Cannot load state");
}

// ALT+S, item 18: the saver's messages come when it ends (screenshotMessages).
void takeScreenshot() {
  // A press while a save is still running is ignored silently.
  if (gScreenshotSaving.load(std::memory_order_acquire)) return;
  // Only a refused request is reported here; a request that is accepted reports its outcome later
  // through screenshotMessages.
  if (!screenshotRequest()) {
    consoleEcho(&gConsoleLines, "Cannot save screenshot\n");
    post("Cannot save screenshot");
  }
}

// ALT+CTRL+G, ALT+SHIFT+G: the disk of drive 8 written out; the message only once it is written.
void exportDisk(bool asG64) {
  frontHoldMachine();
  std::string path;
  // The path is filled by the saver and also names the file in the failure message.
  if (driveSaveDiskImage(&gDriveRecords[0], gOutputNamePrefix, asG64, &path)) {
    post(asG64 ? "The mounted disk image saved as .G64" : "The mounted disk image saved as .D64");
  } else {
    consoleEcho(&gConsoleLines, "Cannot save the mounted disk image to file \"%s\"\n", path.c_str());
    post("Cannot save the mounted disk image");
  }
}

// ALT+M, item 42.
void stepSidModel() {
  frontHoldMachine();
  // Every chip steps its model; the message and the preference use only chip 0's result.
  for (uint32_t chip = 0; chip < 3; ++chip) sidStepModel(sidChip(chip), false);
  sidApplyOverrides();
  // The low three bits of chip 0's first board byte index kSidModelNames.
  const uint32_t model = sidChip(0).config.bytes[0] & 7;
  post(kSidModelNames[model]);
  // Only models below 4 are remembered as the preferred one.
  if (model < 4) gPreferred6581SidModel = static_cast<int32_t>(model);
}

// ALT+CTRL+V, item 31.
void switchVicModel() {
  if (gameplayIsRecording()) return post("VIC-II model selector disabled while gameplay recording");
  if (gameplayIsReplaying()) return post("VIC-II model selector disabled while gameplay replaying");
  frontHoldMachine();
  vicToggleModel();
  // Clamped so an out-of-range gVicIiModel cannot index past kVideoStandardTiming.
  const int32_t model = std::clamp<int32_t>(gVicIiModel, 0, kVideoStandardCount - 1);
  post(std::string("VIC-II ") + kVideoStandardTiming[model].name);
}

// The SID voice, filter and external-input switches: bits of each chip's first board byte.
bool toggleBoardBit(uint32_t chip, uint8_t bit) {
  SidChip& sid = sidChip(chip);
  // XOR flips just this bit. The mix is refreshed, and the function returns the bit's new state.
  sid.config.bytes[0] ^= bit;
  sidRefreshMix(sid);
  return (sid.config.bytes[0] & bit) != 0;
}

void toggleVoice(int index) {
  frontHoldMachine();
  // Indexes 0-8 cover three chips of three voices each: index 4 gives chip 1 and voice 1, bit 0x08
  // << 1 = 0x10, and the message "SID 2 OSC2 ...".
  const uint32_t chip = static_cast<uint32_t>(index) / 3;
  const int voice = index % 3;
  const bool on = toggleBoardBit(chip, static_cast<uint8_t>(0x08 << voice));
  char text[48];
  if (chip == 0) {
    snprintf(text, sizeof(text), "SID OSC%d %s", voice + 1, stateWord(on));
  } else {
    snprintf(text, sizeof(text), "SID %u OSC%d %s", chip + 1, voice + 1, stateWord(on));
  }
  post(text);
}

void toggleAllChipsBit(uint8_t bit, const char* prefix) {
  frontHoldMachine();
  // Each chip flips on its own, so chips whose bits differ before the toggle still differ after
  // it; the message reports chip 0.
  const bool first = toggleBoardBit(0, bit);
  toggleBoardBit(1, bit);
  toggleBoardBit(2, bit);
  post(std::string(prefix) + stateWord(first));
}

// A byte switch of the machine, toggled while it is parked; the message with its new state.
bool toggleMachineSwitch(uint8_t* flag) {
  frontHoldMachine();
  *flag = *flag ? 0 : 1;
  return *flag != 0;
}

void postShownHidden(const char* prefix, bool shown) { post(std::string(prefix) + (shown ? "shown" : "hidden")); }

// F5: VSYNC or FRAMERATE_INTERPOLATION, and the message of the pair's new state.
void vsyncAction(bool interpolation) {
  frontHoldMachine();
  if (interpolation) {
    // Toggles interpolation; the message then describes the resulting VSync pair, for example
    // VSync on with interpolation now off posts "Forced VSync" as the ForcedVsync kind.
    gFramerateInterpolation ^= 1;
    if (gVsync) {
      if (gFramerateInterpolation) {
        post("VSync with framerate interpolation");
      } else {
        post("Forced VSync", OsdMessageKind::ForcedVsync);
      }
    } else {
      post(std::string("Framerate interpolation on VSync is ") + stateWord(gFramerateInterpolation != 0));
    }
    return;
  }
  // Toggling VSync keeps the interpolation setting and only reports how the two combine.
  gVsync ^= 1;
  if (!gVsync) {
    post("VSync disabled");
  } else if (gFramerateInterpolation) {
    post("VSync with framerate interpolation");
  } else {
    post("Forced VSync", OsdMessageKind::ForcedVsync);
  }
}

// F1-F3, items 57-59.
void setSpeed(double factor, bool override) {
  frontHoldMachine();
  // Any speed key ends warp mode.
  gWarpMode = 0;
  // The override flag is what the status banner shows; F2 clears it, so normal speed shows no
  // banner.
  gSpeedOverride = override ? 1 : 0;
  // The rate is scaled from the nominal rate, not from the current one: with a nominal rate of 50,
  // F1 gives 25 and F3 gives 100, however often they are pressed.
  gFramesPerSecond = nominalFrameRate() * factor;
}

// Filter tuning of SID 1 (left ALT with the cursor keys and the numeric pad).
void filterTuning(const PassKeys& k, bool ctrl, const HotkeyFrame& frame) {
  SidFilter& f = sidChip(0).filter;
  // The filter's values are copied so that every key applies first and the change test below
  // compares against the untouched originals.
  float cutoffMin = f.cutoffMin, cutoffMax = f.cutoffMax, order = f.steepness, centre = f.centre;
  float resonanceMin = f.resonanceMin, resonanceMax = f.resonanceMax;
  int32_t distortion = static_cast<int32_t>(f.distortion);
  // The centre moves by 0.01 per press and stays within 0 to 5.
  if (k.take(kVkDown)) centre = std::max(0.0f, centre - 0.01f);
  if (k.take(kVkUp)) centre = std::min(5.0f, centre + 0.01f);
  if (k.take(kVkLeft)) {
    // The maximum is kept at or above the minimum.
    if (ctrl) {
      // The two cutoff bounds never cross: with a minimum of 10 and a maximum of 10.05, CTRL+left
      // leaves the maximum at 10, and right without CTRL moves the minimum only up to the maximum.
      cutoffMax = std::max(cutoffMin, cutoffMax - 100.0f);
    } else {
      cutoffMin = std::max(0.0f, cutoffMin - 1.0f);
    }
  }
  if (k.take(kVkRight)) {
    if (ctrl) {
      // The maximum's top bound is fixed at 45454.
      cutoffMax = std::min(45454.0f, cutoffMax + 100.0f);
    } else {
      cutoffMin = std::min(cutoffMax, cutoffMin + 1.0f);
    }
  }
  if (k.take(kVkNumpad0 + 2)) {
    if (ctrl) {
      // The resonance bounds follow the same pattern, 0.05 per press, with the minimum not below
      // -0.5 and the maximum not above 5.
      resonanceMax = std::max(resonanceMin, resonanceMax - 0.05f);
    } else {
      resonanceMin = std::max(-0.5f, resonanceMin - 0.05f);
    }
  }
  if (k.take(kVkNumpad0 + 8)) {
    if (ctrl) {
      resonanceMax = std::min(5.0f, resonanceMax + 0.05f);
    } else {
      resonanceMin = std::min(resonanceMax, resonanceMin + 0.05f);
    }
  }
  // Numeric 1 and 7 step the distortion within 0 to 255, and numeric 0 and 5 step the steepness by
  // 0.1 within 1 to 20.
  if (k.take(kVkNumpad0 + 1)) distortion = std::max(0, distortion - 1);
  if (k.take(kVkNumpad0 + 7)) distortion = std::min(255, distortion + 1);
  if (k.take(kVkNumpad0 + 0)) order = std::max(1.0f, order - 0.1f);
  if (k.take(kVkNumpad0 + 5)) order = std::min(20.0f, order + 0.1f);
  const bool changed = cutoffMin != f.cutoffMin || cutoffMax != f.cutoffMax || order != f.steepness ||
                       centre != f.centre || resonanceMin != f.resonanceMin || resonanceMax != f.resonanceMax;
  // The machine is parked only when something actually changed, so holding ALT alone never stops
  // the emulation.
  if (changed || distortion != static_cast<int32_t>(f.distortion)) frontHoldMachine();
  // The distortion amount is read by the filter directly.
  f.distortion = static_cast<uint32_t>(distortion);
  if (changed) {
    sidSetFilterParams(sidChip(0), cutoffMin, cutoffMax, order, centre, f.distortion, resonanceMin, resonanceMax);
  }
  // Scope signal scales: while numeric 9 or 3 is held (the audio side reads them).
  const bool grow = k.down(kVkNumpad0 + 9), shrink = k.down(kVkNumpad0 + 3);
  // Holding 9 and 3 together cancels out.
  if (grow != shrink) {
    std::atomic<double>& scale = ctrl ? gVisualizerOutputScale : gAudioInputScale;
    // The step is 0.1 per second held: at 50 frames per second it adds 0.002 per frame.
    const double step = 0.1 * frame.frameSeconds * (grow ? 1.0 : -1.0);
    scale.store(scale.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
  }
}

// The ALT block: left ALT held (outside trace mode) or an item number given.
void altBlock(const PassKeys& k, const HotkeyFrame& frame) {
  // The item number is read once; it is cleared only after this block, in hotkeysAfterPanel.
  const uint32_t id = gMenuActionId;
  const bool trace = gTraceMode != kTraceOff;
  // In trace mode left ALT is ignored, so only item numbers reach the block.
  const bool alt = k.down(kVkLMenu) && !trace;
  const bool ctrl = k.down(kVkControl), shift = k.down(kVkShift);
  if (!alt && id == 0 && !gDebugCartScreenshotRequest.load(std::memory_order_relaxed)) return;
  // A key of the block: left ALT and its press (never a plain key while an item number runs the block).
  auto key = [&](uint8_t vk) { return alt && k.take(vk); };

  if (key(kVkDelete)) {
    if (gIecConsoleShown) {
      consoleClear(&gIecConsoleLines);
      consolePrintf(&gIecConsoleLines, "IEC console cleared.\n");
    } else {
      consoleClear(&gConsoleLines);
      consoleEcho(&gConsoleLines, "Console cleared.\n");
    }
  }
  // The keys 1 to 9 and the items 75 to 83 map to voices 0 to 8.
  for (int i = 0; i < 9; ++i) {
    if (key(static_cast<uint8_t>('1' + i)) || id == static_cast<uint32_t>(75 + i)) toggleVoice(i);
  }
  {
    const bool f = key('F');
    // The CTRL variant is tested first because a plain ALT+F also matches the later branch.
    if ((f && ctrl) || id == 61) {
      gAlwaysShowFps ^= 1;
    } else if (f || id == 72) {
      toggleAllChipsBit(0x80, "SID FILTER ");
    }
  }
  if (key('E')) toggleAllChipsBit(0x40, "SID EXTIN ");
  {
    const bool f5 = key(kVkF1 + 4);
    if ((f5 && ctrl) || id == 34) {
      vsyncAction(true);
    } else if (f5 || id == 33) {
      vsyncAction(false);
    }
  }
  if (key(kVkF1 + 5) || id == 63) postShownHidden("VIC-II border ", toggleMachineSwitch(&gShowBorder));
  if (key(kVkF1 + 6) || id == 64) postShownHidden("VIC-II sprites ", toggleMachineSwitch(&gShowSprites));
  if (key(kVkF1 + 7) || id == 38) {
    gFullVideoSize ^= 1;
    post(std::string("VIC-II ") + (gFullVideoSize ? "full" : "normal") + " video size");
  }
  if (key('I') || id == 65) postShownHidden("VIC-II sprite indices ", toggleMachineSwitch(&gShowSpriteIndices));
  if (key('B') || id == 66) postShownHidden("VIC-II sprite bounding boxes ", toggleMachineSwitch(&gShowSpriteBoxes));
  {
    const bool l = key('L');
    if ((l && ctrl) || id == 11) {
      loadLastState();
    } else if (l || id == 67) {
      post(std::string("VIC-II sprite-sprite collision detection ") +
           stateWord(toggleMachineSwitch(&gSpriteSpriteCollisions)));
    }
  }
  {
    const bool g = key('G');
    // ALT+CTRL+SHIFT+G writes both formats. With no disk in drive 8 a modified G does nothing, and
    // it does not fall through to the collision switch.
    if (g && (ctrl || shift)) {
      if (frontDiskInDrive8()) {
        if (ctrl) exportDisk(true);
        if (shift) exportDisk(false);
      }
    } else if (g || id == 68) {
      post(std::string("VIC-II sprite-graphics collision detection ") +
           stateWord(toggleMachineSwitch(&gSpriteBackgroundCollisions)));
    }
  }
  {
    const bool m = key('M');
    // SHIFT+M mutes without any message and has no item number.
    if (m && shift) {
      gMuteSoundOutput.store(gMuteSoundOutput.load(std::memory_order_relaxed) ? 0 : 1, std::memory_order_relaxed);
    } else if ((m && ctrl) || id == 96) {
      gMouseEmulation = gMouseEmulation ? 0 : 1;
      post(gMouseEmulation ? "Mouse emulation enabled" : "Mouse emulation disabled");
    } else if (m || id == 42) {
      stepSidModel();
    }
  }
  {
    const bool c = key('C');
    if ((c && ctrl) || id == 36) {
      gMonochromeCrt ^= 1;
      post(gMonochromeCrt ? "Monochrome monitor" : "Color monitor");
    } else if (c || id == 35) {
      frontHoldMachine();
      gEnableCrtEmulation ^= 1;
      post(std::string("CRT emulation ") + stateWord(gEnableCrtEmulation != 0));
      // A paused machine produces no new frame, so the shown frame is converted again with the new
      // CRT setting.
      if (gPaused) {
        gFrameCrtFront = gFrameCrtBack = gEnableCrtEmulation;
        frontRedoShownFrame();
      }
    }
  }
  // The numeric pad's + and - step the VIC-II idle byte by one, with no message.
  if (key(kVkAdd)) {
    frontHoldMachine();
    vicAdjustIdleByte(1);
  }
  if (key(kVkSubtract)) {
    frontHoldMachine();
    vicAdjustIdleByte(-1);
  }
  {
    const bool s = key('S');
    // CTRL+SHIFT is tested before CTRL alone, since ALT+CTRL+SHIFT+S would also match the CTRL
    // branch.
    if ((s && ctrl && shift) || id == 22) {
      frontHoldMachine();
      soundRecordingToggle();
    } else if ((s && ctrl) || id == 10) {
      frontHoldMachine();
      actionSaveState();
    } else if (s || id == 18) {
      takeScreenshot();
    }
  }
  // The D switches have no item numbers and respond only to keys.
  if (key('D')) {
    if (ctrl && shift) {
      toggleMachineSwitch(&gDebugCartDontQuit);
      post(std::string(gDebugCartDontQuit ? "Don't quit" : "Quit") + " on DEBUG CART event");
    } else if (ctrl) {
      post(std::string("DEBUG CART ") + stateWord(toggleMachineSwitch(&gDebugCartEnabled)));
    } else if (shift) {
      post(std::string(toggleMachineSwitch(&gDebugCartScreenshot) ? "Take" : "Don't take") +
           " screenshot on DEBUG CART event");
    } else {
      gShowInfoScreen ^= 1;
    }
  }
  if (key('K') || id == 43) {
    frontToggleAudioSetting(&gEnableSurroundAudio);
    post(std::string("Surround audio ") + stateWord(gEnableSurroundAudio != 0));
  }
  if (key('J') || id == 94) post(std::string("Joy port swapping ") + stateWord(toggleMachineSwitch(&gJoystickSwap)));
  {
    const bool v = key('V');
    if ((v && ctrl) || id == 31) {
      switchVicModel();
    } else if (v || id == 95) {
      gVirtualKeyboardVisible = gVirtualKeyboardVisible ? 0 : 1;
    }
  }
  {
    const bool p = key('P');
    if ((p && ctrl) || id == 6) {
      // Without a mounted tape, the key and item 6 do nothing.
      if (frontTapeMounted()) {
        frontHoldMachine();
        const uint8_t playing = tapeTogglePlay(&gTapeImage);
        // The CPU's port pins are refreshed after the tape's play state changes.
        cpuRefreshPortPins(&gC64Cpu);
        post(playing ? "Playing tape..." : "Tape stopped");
      }
    } else if (p || id == 56) {
      frontTogglePause();
    }
  }
  if (key('W') || id == 60) {
    frontHoldMachine();
    gWarpMode = gWarpMode ? 0 : 1;
  }
  if (key(kVkF1) || id == 57) setSpeed(0.5, true);
  if (key(kVkF1 + 1) || id == 58) {
    setSpeed(1.0, false);
    post("Normal speed");
  }
  if (key(kVkF1 + 2) || id == 59) setSpeed(2.0, true);
  // Cycles the modes 0 to 5 and wraps from 5 back to 0.
  if (key('Z') || id == 49) gVisualizerMode = gVisualizerMode >= 5 ? 0 : gVisualizerMode + 1;
  {
    const bool a = key('A');
    if ((a && ctrl) || id == 51) {
      gLogarithmicSpectrumAnalyzers ^= 1;
    } else if (a || id == 50) {
      gShowSpectrumAnalyzers ^= 1;
    }
  }
  if (key('T') || id == 73) {
    frontHoldMachine();
    // Only chip 0's distortion flag flips.
    sidChip(0).modelFlags ^= kSidFlagDistortion;
    post(std::string("6581 filter distortion ") + stateWord((sidChip(0).modelFlags & kSidFlagDistortion) != 0));
  }
  {
    const bool r = key('R');
    if (r && ctrl && shift) {
      frontHoldMachine();
      // Resets the filter of all three chips.
      for (uint32_t chip = 0; chip < 3; ++chip) sidResetFilter(sidChip(chip));
      post("Resetting SID filter...");
    }
    if ((r && ctrl) || id == 20) {
      frontHoldMachine();
      actionToggleGameplayReplay();
    } else if (r || id == 19) {
      frontHoldMachine();
      actionToggleGameplayRecording();
    }
  }
  // ALT+F4 reaches the program where no window manager takes it: the same as "Exit" (item 102).
  if (key(kVkF1 + 3)) gAppRunning.store(0, std::memory_order_release);
  // Filter tuning has no item numbers and runs only while left ALT is held.
  if (alt) filterTuning(k, ctrl, frame);
}

}  // namespace

void screenshotMessages() {
  // Posted on every pass while the saver is busy.
  if (gScreenshotSaving.load(std::memory_order_acquire)) post("Saving screenshot...", OsdMessageKind::Screenshot);
  std::string path;
  bool saved = false;
  // Returns when no finished save is waiting to be reported.
  if (!screenshotTakeResult(&path, &saved)) return;
  if (saved) {
    consoleEcho(&gConsoleLines, "Screenshot saved to file \"%s\".\n", path.c_str());
    post("Screenshot saved", OsdMessageKind::Screenshot);
  } else {
    consoleEcho(&gConsoleLines, "Cannot save screenshot to file \"%s\"\n", path.c_str());
    post("Cannot save screenshot");
  }
}

void frontTogglePause() {
  frontHoldMachine();
  const bool paused = !gPaused;
  gPaused = paused ? 1 : 0;
  // Keeps the display awake only while running: pausing passes 0, resuming passes 1.
  mainThreadPost(MainThreadCallKind::KeepDisplayAwake, paused ? 0 : 1);
  if (paused) {
    gFrameCrtFront = gFrameCrtBack = gEnableCrtEmulation;
    frontRedoShownFrame();
  }
}

void hotkeysAnyModeKeys(HostKeyState* keys, const HotkeyFrame& frame) {
  const PassKeys k{keys};
  // Left ALT specifically; the zoom below accepts either ALT key.
  if (k.down(kVkLMenu) && gTraceMode == kTraceOff && k.take(kVk0)) {
    gTextScreenOpen = gTextScreenOpen ? 0 : 1;
    // Both consoles use the full page while the text screen is open.
    gIecConsoleLines.fullPage = gTextScreenOpen;
    gConsoleLines.fullPage = gTextScreenOpen;
  }
  if (k.down(kVkMenu) && gShowCrtMonitor && !gPsidMode) {
    const bool in = k.down(kVkPrior), out = k.down(kVkNext);
    // At 50 frames per second, frameSeconds is 0.02, so each frame scales the zoom by 1.01 or
    // 0.99.
    if (in != out) gZoom += static_cast<float>(gZoom * 0.5 * frame.frameSeconds * (in ? 1.0 : -1.0));
  }
}

void hotkeysEscape(HostKeyState* keys) {
  const PassKeys k{keys};
  // Each branch below consumes this single press, so one ESC has exactly one effect, taken in the
  // order written.
  if (!k.take(kVkEscape)) return;
  if (gTraceMode != kTraceOff) {
    // The first ESC leaves breakpoint editing when that is active; only a later one leaves trace
    // mode.
    if (!debuggerLeaveBreakpointEditing()) {
      frontHoldMachine();
      gTraceMode = kTraceOff;
    }
    return;
  }
  if (gTextScreenOpen) {
    gTextScreenOpen = 0;
    // Closing the About text brings the menu back.
    if (gShowAboutText) {
      gShowAboutText = 0;
      gMenuOpen = 1;
    }
    return;
  }
  if (gFileSelectorOpen) {
    gFileSelectorOpen = 0;
    return;
  }
  // SHIFT+ESC opens drive 8's file selector, and does nothing without a disk.
  if (k.down(kVkShift)) {
    if (frontDiskInDrive8()) {
      gMenuOpen = 0;
      fileSelectorOpenDrive8();
    }
    return;
  }
  gMenuOpen = gMenuOpen ? 0 : 1;
  // Queues item 56, the pause toggle, when the menu and pause states now differ. Opening the menu
  // on a running machine pauses it; opening it while already paused queues nothing, and closing it
  // later resumes.
  if (gAutoPauseOnMenu && (gMenuOpen != 0) != (gPaused != 0)) gMenuActionId = 56;
}

void hotkeysAfterPanel(HostKeyState* keys, const HotkeyFrame& frame) {
  const PassKeys k{keys};
  // Runs before the item number is read, so an item chosen with RETURN takes effect in this same
  // pass.
  if (gMenuOpen) menuHandleKeys(keys);
  osdMessageRefreshForcedVsync(frame.nowMs, frame.displayRate, frame.vsyncEffective, frame.blending);
  const bool trace = gTraceMode != kTraceOff;
  const uint32_t id = gMenuActionId;
  // Fullscreen is switched on the main thread, which receives the request through mainThreadPost.
  if ((!trace && k.take(kVkF1 + 8)) || id == 32) mainThreadPost(MainThreadCallKind::ToggleFullscreen, -1);
  if ((!trace && k.take(kVkF1 + 9)) || id == 37) gShowCrtMonitor ^= 1;
  {
    const bool f11 = !trace && k.take(kVkF1 + 10);
    const bool alt = k.down(kVkMenu);
    // ALT and CTRL held turn every reset trigger, keys or menu items, into the cartridge's button.
    const bool altCtrl = alt && k.down(kVkControl);
    // ALT+F11 or item 99 does a hard reset; a plain F11 does a soft reset only while the text
    // screen is closed.
    if ((f11 && alt) || id == 99) {
      resetAction(true, id == 99, altCtrl);
    } else if ((f11 && !gTextScreenOpen) || id == 98) {
      resetAction(false, id == 98, altCtrl);
    }
  }
  // A recording that ended by itself at the longest a gameplay file holds is saved before any key could
  // start a new one over it.
  if (gameplayTakeEndedAtLimit()) actionSaveGameplayRecording();
  altBlock(k, frame);
  // Cleared after every handler has seen it, so an item acts once.
  gMenuActionId = 0;
  screenshotMessages();
}

void hotkeysRunPass(HostKeyState* keys, const HotkeyFrame& frame) {
  // ESC runs before the after-panel step, so the pause request it may queue is carried out in the
  // same pass.
  hotkeysAnyModeKeys(keys, frame);
  hotkeysEscape(keys);
  hotkeysAfterPanel(keys, frame);
}

StatusBanners hotkeysStatusBanners(double nominal, double smoothed, bool typingWithBusyDrive) {
  StatusBanners b;
  // The banner's blue component is always 0; only red and green vary.
  auto set = [](StatusBanner* banner, const char* text, float r, float g) {
    snprintf(banner->text, sizeof(banner->text), "%s", text);
    banner->rgb[0] = r;
    banner->rgb[1] = g;
    banner->rgb[2] = 0.0f;
  };
  if (gameplayIsRecording()) {
    set(&b.topLeft, "Recording gameplay...", 0.5f, 0.0f);
    const uint32_t events = gameplayRecordedEventCount();
    // Each recorded event counts as 8 bytes: for example, 200 events make 1600 bytes, shown as
    // 1.56 KB.
    const uint64_t bytes = static_cast<uint64_t>(events) * 8;
    if (bytes < 1024) {
      snprintf(b.topLeft.detail, sizeof(b.topLeft.detail), "Input events: %u (%u bytes)", events,
               static_cast<uint32_t>(bytes));
    } else if (bytes < 1048576) {
      snprintf(b.topLeft.detail, sizeof(b.topLeft.detail), "Input events: %u (%.2f KB)", events, bytes / 1024.0);
    } else {
      snprintf(b.topLeft.detail, sizeof(b.topLeft.detail), "Input events: %u (%.2f MB)", events,
               bytes / 1048576.0);
    }
  } else if (gameplayIsReplaying()) {
    if (gGameplayRenderActive) {
      set(&b.topLeft, "Rendering gameplay...", 0.5f, 0.0f);
    } else {
      set(&b.topLeft, "Replaying gameplay...", 0.0f, 0.5f);
    }
  } else if (gSidVideoActive) {
    set(&b.topLeft, "Rendering SID video...", 0.5f, 0.0f);
  } else if (soundRecordingState() != 0) {
    set(&b.topLeft, soundRecordingStatusLine().c_str(), 0.5f, 0.0f);
  }
  // During a render the detail line is replaced by the encoder status, after the recording size
  // has been written.
  if (gGameplayRenderActive || gSidVideoActive) {
    // A rendering into the video encoder: its elapsed time below the banner (empty without the encoder).
    snprintf(b.topLeft.detail, sizeof(b.topLeft.detail), "%s", renderingEncoderStatusLine().c_str());
  }
  // Pause takes precedence over warp, and warp over a speed override.
  if (gPaused) {
    set(&b.topRight, "PAUSED", 0.5f, 0.0f);
  } else if (gWarpMode || gGameplayRenderActive || gSidVideoActive || typingWithBusyDrive) {
    set(&b.topRight, typingWithBusyDrive ? "TIME LAPSE MODE" : "WARP MODE", 0.5f, 0.0f);
  } else if (gSpeedOverride) {
    set(&b.topRight, smoothed < nominal ? "SLOW MOTION" : "FAST FORWARD", 0.5f, 0.0f);
  }
  return b;
}
