// The hotkey pass against a key state of the test's own: keys with their modifiers, or a menu item's
// number, to the message posted and the effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/audio/audio_output.h"
#include "app/config/settings.h"
#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/osd_message.h"
#include "machine/bus/c64_bus.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "machine/vic/vic_ii.h"
#include "media/player/sid_tune.h"
#include "platform/platform_time.h"
#include "sid/sid_chip.h"
#include "testbench/testbench.h"

namespace {

// Runs the hotkey pass in-process on a bench machine built once for the suite. Each case fills the
// shared key state gKeys with held keys, newly pressed keys and optionally a pending menu item id,
// then runs one pass. It then reads the visible on-screen message and the globals the key should
// have flipped. SetUp resets every flag the cases touch, and the table-driven tests call it by
// hand at the top of each row so rows cannot leak into one another. The zoom test instead feeds
// hotkeysAnyModeKeys a frame interval directly, so timing can be controlled.
HostKeyState gKeys;

struct Fixture : ::testing::Test {
  // The machine is created once per suite, not per test, so the per-test reset below has to undo
  // every flag a case changes.
  static void SetUpTestSuite() {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  }
  static void TearDownTestSuite() { benchMachineDestroy(); }
  void SetUp() override {
    // The callback is cleared before the key state, so no callback stays attached to the test's
    // key state.
    gKeys.keyCallback = nullptr;
    hostKeysClear(&gKeys);
    settingsResetToDefaults();
    // Messages are enabled and the queue emptied, so message() sees only what this case's pass
    // posts.
    gEnableOsdMessages = 1;
    osdMessageReset();
    // Zero means no menu item is pending; every table row checks that the pass leaves it at 0
    // again.
    gMenuActionId = 0;
    gMenuOpen = 0;
    gTextScreenOpen = 0;
    gShowAboutText = 0;
    gFileSelectorOpen = 0;
    gPaused = 0;
    gWarpMode = 0;
    gSpeedOverride = 0;
    gTraceMode = kTraceOff;
    gPsidMode = 0;
    gGameplayRecording = 0;
    gGameplayReplayActive = 0;
    gGameplayRecorder.preReplaySnapshot.clear();
    gLastStateImage.clear();
    gShowBorder = 1;
    gShowSprites = 1;
    gShowSpriteIndices = 0;
    gShowSpriteBoxes = 0;
    gSpriteSpriteCollisions = 1;
    gSpriteBackgroundCollisions = 1;
    gJoystickSwap = 0;
    gMouseEmulation = 0;
    gVirtualKeyboardVisible = 0;
    for (uint32_t chip = 0; chip < 3; ++chip) {
      // 0xF8 | 4 = 0xFC sets bits 0x08 to 0x80, which the table reads as OSC1 (0x08), OSC3 (0x20),
      // EXTIN (0x40) and FILTER (0x80). Each case therefore starts with all of them on, and its
      // key turns one off.
      sidChip(chip).config.bytes[0] = 0xF8 | 4;  // voices, external input and filter on; 8580R5
      sidChip(chip).modelFlags = kSidFlag8580;
    }
    // Built after every flag above is reset, so a case's menu item runs against that ground state.
    buildMenuTree();
  }
  // Marks a key held only. Modifiers go through here, and a held letter alone must not act (see
  // LetterTypedBeforeAltDoesNotActLater). press() also marks the key as newly pressed in this
  // pass.
  static void down(uint8_t vk) { gKeys.down[vk].store(1); }
  static void press(uint8_t vk) {
    gKeys.down[vk].store(1);
    gKeys.pressed[vk].store(1);
  }
  // Takes the frame at the current tick; an invisible frame gives "", so a row expecting ""
  // asserts that nothing is shown.
  static std::string message() {
    OsdMessageFrame frame;
    osdMessageTakeFrame(platformTickMs(), &frame);
    return frame.visible ? frame.text : "";
  }
  // One render frame's key handling, with a default HotkeyFrame, between the begin and end of the
  // key state's pass.
  static void pass() {
    hostKeysBeginPass(&gKeys);
    hotkeysRunPass(&gKeys, HotkeyFrame());
    hostKeysEndPass(&gKeys);
  }
};

// Bits combined with |. ALT is simulated by holding both kVkMenu and kVkLMenu.
enum Mods : uint32_t { kAlt = 1, kCtrl = 2, kShift = 4 };

// One row: optional arrange step, modifiers, key and/or menu item, then the exact message and an
// optional check of the effect. A null effect means only the message is checked.
struct Case {
  const char* name;
  uint32_t mods;
  int key;          // 0: none
  uint32_t item;    // 0: none
  std::function<void()> before;
  const char* message;
  std::function<bool()> effect;
};

// Each row starts from the reset ground, arranges, holds modifiers, presses at most one key, sets
// at most one item and runs exactly one pass.
TEST_F(Fixture, HotkeyTable) {
  const std::vector<Case> cases = {
      {"ALT+1", kAlt, '1', 0, nullptr, "SID OSC1 disabled", [] { return !(sidChip(0).config.bytes[0] & 0x08); }},
      {"ALT+6", kAlt, '6', 0, nullptr, "SID 2 OSC3 disabled", [] { return !(sidChip(1).config.bytes[0] & 0x20); }},
      {"ALT+9", kAlt, '9', 0, nullptr, "SID 3 OSC3 disabled", [] { return !(sidChip(2).config.bytes[0] & 0x20); }},
      {"item 75 without ALT", 0, 0, 75, nullptr, "SID OSC1 disabled", [] { return !(sidChip(0).config.bytes[0] & 0x08); }},
      {"ALT+F", kAlt, 'F', 0, nullptr, "SID FILTER disabled",
       [] { return !(sidChip(0).config.bytes[0] & 0x80) && !(sidChip(2).config.bytes[0] & 0x80); }},
      {"ALT+CTRL+F", kAlt | kCtrl, 'F', 0, nullptr, "", [] { return gAlwaysShowFps == 1 && (sidChip(0).config.bytes[0] & 0x80); }},
      {"ALT+E", kAlt, 'E', 0, nullptr, "SID EXTIN disabled", [] { return !(sidChip(1).config.bytes[0] & 0x40); }},
      {"ALT+F5, VSync on with blending", kAlt, kVkF1 + 4, 0, [] { gVsync = 1; gFramerateInterpolation = 1; },
       "VSync disabled", [] { return gVsync == 0; }},
      {"ALT+F5, VSync off with blending", kAlt, kVkF1 + 4, 0, [] { gVsync = 0; gFramerateInterpolation = 1; },
       "VSync with framerate interpolation", [] { return gVsync == 1; }},
      {"ALT+F5, VSync off without blending", kAlt, kVkF1 + 4, 0, [] { gVsync = 0; gFramerateInterpolation = 0; },
       "Forced VSync", [] { return gVsync == 1; }},
      {"ALT+CTRL+F5, VSync on", kAlt | kCtrl, kVkF1 + 4, 0, [] { gVsync = 1; gFramerateInterpolation = 1; },
       "Forced VSync", [] { return gFramerateInterpolation == 0; }},
      {"ALT+CTRL+F5, VSync off", kAlt | kCtrl, kVkF1 + 4, 0, [] { gVsync = 0; gFramerateInterpolation = 0; },
       "Framerate interpolation on VSync is enabled", [] { return gFramerateInterpolation == 1; }},
      {"ALT+F6", kAlt, kVkF1 + 5, 0, nullptr, "VIC-II border hidden", [] { return gShowBorder == 0; }},
      {"ALT+F7", kAlt, kVkF1 + 6, 0, nullptr, "VIC-II sprites hidden", [] { return gShowSprites == 0; }},
      {"ALT+F8", kAlt, kVkF1 + 7, 0, nullptr, "VIC-II full video size", [] { return gFullVideoSize == 1; }},
      {"ALT+I", kAlt, 'I', 0, nullptr, "VIC-II sprite indices shown", [] { return gShowSpriteIndices == 1; }},
      {"ALT+B", kAlt, 'B', 0, nullptr, "VIC-II sprite bounding boxes shown", [] { return gShowSpriteBoxes == 1; }},
      {"ALT+L", kAlt, 'L', 0, nullptr, "VIC-II sprite-sprite collision detection disabled",
       [] { return gSpriteSpriteCollisions == 0; }},
      {"ALT+G", kAlt, 'G', 0, nullptr, "VIC-II sprite-graphics collision detection disabled",
       [] { return gSpriteBackgroundCollisions == 0; }},
      {"ALT+CTRL+G without a disk", kAlt | kCtrl, 'G', 0, nullptr, "", [] { return gSpriteBackgroundCollisions == 1; }},
      {"ALT+CTRL+M", kAlt | kCtrl, 'M', 0, nullptr, "Mouse emulation enabled", [] { return gMouseEmulation == 1; }},
      {"ALT+SHIFT+M", kAlt | kShift, 'M', 0, nullptr, "", [] { return gMuteSoundOutput.exchange(0) == 1; }},
      {"ALT+C", kAlt, 'C', 0, nullptr, "CRT emulation disabled", [] { return gEnableCrtEmulation == 0; }},
      {"ALT+CTRL+C", kAlt | kCtrl, 'C', 0, nullptr, "Monochrome monitor", [] { return gMonochromeCrt == 1; }},
      {"ALT+CTRL+D", kAlt | kCtrl, 'D', 0, nullptr, "DEBUG CART enabled", [] { return gDebugCartEnabled == 1; }},
      {"ALT+CTRL+SHIFT+D", kAlt | kCtrl | kShift, 'D', 0, nullptr, "Don't quit on DEBUG CART event",
       [] { return gDebugCartDontQuit == 1; }},
      {"ALT+SHIFT+D", kAlt | kShift, 'D', 0, nullptr, "Take screenshot on DEBUG CART event",
       [] { return gDebugCartScreenshot == 1; }},
      {"ALT+K", kAlt, 'K', 0, nullptr, "Surround audio enabled", [] { return gEnableSurroundAudio == 1; }},
      {"ALT+J", kAlt, 'J', 0, nullptr, "Joy port swapping enabled", [] { return gJoystickSwap == 1; }},
      {"ALT+V", kAlt, 'V', 0, nullptr, "", [] { return gVirtualKeyboardVisible == 1; }},
      {"ALT+CTRL+V while recording", kAlt | kCtrl, 'V', 0, [] { gGameplayRecording = 1; },
       "VIC-II model selector disabled while gameplay recording", [] { return gVicIiModel == 0; }},
      {"ALT+CTRL+V while replaying", kAlt | kCtrl, 'V', 0, [] { gGameplayRecorder.preReplaySnapshot = {1}; },
       "VIC-II model selector disabled while gameplay replaying", [] { return gVicIiModel == 0; }},
      {"ALT+CTRL+P without a tape", kAlt | kCtrl, 'P', 0, nullptr, "", [] { return gPaused == 0; }},
      {"ALT+P", kAlt, 'P', 0, nullptr, "", [] { return gPaused == 1; }},
      {"item 56 without ALT", 0, 0, 56, nullptr, "", [] { return gPaused == 1; }},
      {"a plain key is idle while an item runs the block", 0, 'W', 56, nullptr, "",
       [] { return gPaused == 1 && gWarpMode == 0; }},
      {"ALT+W", kAlt, 'W', 0, nullptr, "", [] { return gWarpMode == 1; }},
      {"ALT+F1", kAlt, kVkF1, 0, nullptr, "", [] { return gSpeedOverride == 1; }},
      {"ALT+F2", kAlt, kVkF1 + 1, 0, [] { gSpeedOverride = 1; }, "Normal speed", [] { return gSpeedOverride == 0; }},
      {"ALT+Z from 5", kAlt, 'Z', 0, [] { gVisualizerMode = 5; }, "", [] { return gVisualizerMode == 0; }},
      {"ALT+T", kAlt, 'T', 0, nullptr, "6581 filter distortion enabled",
       [] { return (sidChip(0).modelFlags & kSidFlagDistortion) != 0; }},
      {"ALT+CTRL+SHIFT+R", kAlt | kCtrl | kShift, 'R', 0, nullptr, "Resetting SID filter...", nullptr},
      {"ALT+CTRL+L without a last state", kAlt | kCtrl, 'L', 0, nullptr, "", [] { return gSpriteSpriteCollisions == 1; }},
      {"ALT+CTRL+L in PSID mode", kAlt | kCtrl, 'L', 0, [] { gLastStateImage = {1}; gPsidMode = 1; },
       "State loader disabled in PSID mode", nullptr},
      {"ALT+CTRL+L while recording", kAlt | kCtrl, 'L', 0, [] { gLastStateImage = {1}; gGameplayRecording = 1; },
       "State loader disabled while gameplay recording", nullptr},
      {"ALT+CTRL+L while replaying", kAlt | kCtrl, 'L', 0, [] { gLastStateImage = {1}; gGameplayRecorder.preReplaySnapshot = {1}; },
       "State loader disabled while gameplay replaying", nullptr},
      {"ALT+CTRL+L refused", kAlt | kCtrl, 'L', 0, [] { gLastStateImage = {1}; }, "Cannot load state", nullptr},
      {"ALT+CTRL+S in PSID mode", kAlt | kCtrl, 'S', 0, [] { gPsidMode = 1; }, "State saver disabled in PSID mode", nullptr},
      {"ALT+S: no frame to take yet", kAlt, 'S', 0, nullptr, "Cannot create screenshot.", nullptr},
      {"a letter without ALT", 0, 'W', 0, nullptr, "", [] { return gWarpMode == 0; }},
      {"ALT held in trace mode", kAlt, 'W', 0, [] { gTraceMode = 5; }, "", [] { return gWarpMode == 0; }},
      {"F10", 0, kVkF1 + 9, 0, nullptr, "", [] { return gShowCrtMonitor == 0; }},
      {"F11 releases the pause (soft reset)", 0, kVkF1 + 10, 0, [] { gPaused = 1; }, "", [] { return gPaused == 0; }},
      {"F11 with a text screen open", 0, kVkF1 + 10, 0, [] { gPaused = 1; gTextScreenOpen = 1; }, "",
       [] { return gPaused == 1; }},
      {"ALT+F11 with a text screen open", kAlt, kVkF1 + 10, 0, [] { gPaused = 1; gTextScreenOpen = 1; }, "",
       [] { return gPaused == 0; }},
      {"ALT+CTRL+F11 never resets", kAlt | kCtrl, kVkF1 + 10, 0, [] { gPaused = 1; }, "", [] { return gPaused == 1; }},
      {"item 98 closes the menu", 0, 0, 98, [] { gMenuOpen = 1; gPaused = 1; }, "",
       [] { return gMenuOpen == 0 && gPaused == 0; }},
      {"item 99 closes the menu and resets", 0, 0, 99, [] { gMenuOpen = 1; gPaused = 1; }, "",
       [] { return gMenuOpen == 0 && gPaused == 0; }},
      {"item 99 with ALT+CTRL held never resets", kAlt | kCtrl, 0, 99, [] { gMenuOpen = 1; gPaused = 1; }, "",
       [] { return gMenuOpen == 0 && gPaused == 1; }},
      {"item 98 with ALT+CTRL held never resets", kAlt | kCtrl, 0, 98, [] { gMenuOpen = 1; gPaused = 1; }, "",
       [] { return gMenuOpen == 0 && gPaused == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand because all rows share one test; without it, a flag flipped by one row, such
    // as gPaused, would be the starting state of the next.
    SetUp();
    // Runs after the reset, so it overrides defaults such as gVsync and gFramerateInterpolation
    // for the ALT+F5 rows.
    if (c.before) c.before();
    if (c.mods & kAlt) {
      down(kVkMenu);
      down(kVkLMenu);
    }
    if (c.mods & kCtrl) down(kVkControl);
    if (c.mods & kShift) down(kVkShift);
    // Letters are given by their uppercase character code, cast to the 8-bit key index.
    if (c.key) press(static_cast<uint8_t>(c.key));
    // Set as if the menu had chosen it. A row may set both a key and an item, as in the plain W
    // key that stays idle while item 56 runs.
    gMenuActionId = c.item;
    pass();
    // Compared exactly, so a row with "" also fails if any message at all is shown.
    EXPECT_EQ(message(), c.message);
    if (c.effect) {
      EXPECT_TRUE(c.effect());
    }
    // The pass must consume the pending item, and this holds for rows with no item too.
    EXPECT_EQ(gMenuActionId, 0u);
  }
  // Not among SetUp's resets, so it is set back after the table for the tests that follow.
  gVicIiModel = 0;
}

// The distortion amount is an integer from 0 to 255.
TEST_F(Fixture, DistortionKeysStopAtTheirLimits) {
  // Ten passes push the value past either end if it is not clamped. From 250 with numpad 7 it must
  // stop at 255 rather than go further, and from 0 with numpad 1 it must stay at 0.
  struct Limit {
    int key;
    uint32_t start, expected;
  } limits[] = {{kVkNumpad0 + 7, 250, 255}, {kVkNumpad0 + 1, 0, 0}};
  for (const Limit& l : limits) {
    sidChip(0).filter.distortion = l.start;
    // ALT is held and the key pressed anew before each of the ten passes, so each pass sees a
    // fresh press.
    for (int i = 0; i < 10; ++i) {
      down(kVkMenu);
      down(kVkLMenu);
      press(static_cast<uint8_t>(l.key));
      pass();
    }
    EXPECT_EQ(sidChip(0).filter.distortion, l.expected);
  }
}

// ESC, in this order of cases: trace mode, a text screen (the about page brings the menu back), the file
// selector, SHIFT (the selector needs a disk), the menu (with auto pause, the pause follows it).
TEST_F(Fixture, EscapeChain) {
  // One ESC press, with an arrange step, an optional SHIFT, and the state expected afterwards.
  struct Step {
    const char* name;
    std::function<void()> before;
    bool shift;
    std::function<bool()> after;
  } steps[] = {
      {"trace mode first", [] { gTraceMode = 5; gTextScreenOpen = 1; }, false,
       [] { return gTraceMode == kTraceOff && gTextScreenOpen == 1 && gMenuOpen == 0; }},
      {"then the about page", [] { gTextScreenOpen = 1; gShowAboutText = 1; gFileSelectorOpen = 1; }, false,
       [] { return gTextScreenOpen == 0 && gShowAboutText == 0 && gMenuOpen == 1 && gFileSelectorOpen == 1; }},
      {"then the file selector", [] { gFileSelectorOpen = 1; }, false,
       [] { return gFileSelectorOpen == 0 && gMenuOpen == 0; }},
      {"SHIFT without a disk", nullptr, true, [] { return gMenuOpen == 0 && gFileSelectorOpen == 0; }},
      {"the menu", nullptr, false, [] { return gMenuOpen == 1 && gPaused == 0; }},
      {"the menu with auto pause", [] { gAutoPauseOnMenu = 1; }, false, [] { return gMenuOpen == 1 && gPaused == 1; }},
      {"closing it with auto pause", [] { gAutoPauseOnMenu = 1; gMenuOpen = 1; gPaused = 1; }, false,
       [] { return gMenuOpen == 0 && gPaused == 0; }},
  };
  // Each step starts from the reset ground; the list order only mirrors the priority order the
  // steps probe.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    SetUp();
    if (s.before) s.before();
    // SHIFT with ESC and no disk inserted must open neither the menu nor the file selector.
    if (s.shift) down(kVkShift);
    press(kVkEscape);
    pass();
    EXPECT_TRUE(s.after());
  }
}

// A letter pressed without ALT in one pass does not act in the next pass once ALT is down.
TEST_F(Fixture, LetterTypedBeforeAltDoesNotActLater) {
  // W is newly pressed without ALT; gKeys is not cleared between the two passes, so W is still
  // marked down in the second.
  press('W');
  pass();
  // Only ALT is added for the second pass, so warp must not come from a letter already held.
  down(kVkMenu);
  down(kVkLMenu);
  pass();
  EXPECT_EQ(gWarpMode, 0);
}

// The top-right text follows the flags in the order checked here. Warp reads as TIME LAPSE MODE
// when the third argument is true. With gSpeedOverride on, a second rate of 30 against 50 reads as
// SLOW MOTION and 80 against 50 as FAST FORWARD.
TEST_F(Fixture, BannersFollowTheState) {
  EXPECT_STREQ(hotkeysStatusBanners(50.0, 50.0, false).topRight.text, "");
  gPaused = 1;
  EXPECT_STREQ(hotkeysStatusBanners(50.0, 50.0, false).topRight.text, "PAUSED");
  gPaused = 0;
  gWarpMode = 1;
  EXPECT_STREQ(hotkeysStatusBanners(50.0, 50.0, false).topRight.text, "WARP MODE");
  EXPECT_STREQ(hotkeysStatusBanners(50.0, 50.0, true).topRight.text, "TIME LAPSE MODE");
  gWarpMode = 0;
  gSpeedOverride = 1;
  EXPECT_STREQ(hotkeysStatusBanners(50.0, 30.0, false).topRight.text, "SLOW MOTION");
  EXPECT_STREQ(hotkeysStatusBanners(50.0, 80.0, false).topRight.text, "FAST FORWARD");
  // A non-empty pre-replay snapshot marks a replay, as in the table's "while replaying" rows.
  gGameplayRecorder.preReplaySnapshot = {1};
  const StatusBanners b = hotkeysStatusBanners(50.0, 50.0, false);
  EXPECT_STREQ(b.topLeft.text, "Replaying gameplay...");
  // The banner's green component is checked as exactly 0.5.
  EXPECT_EQ(b.topLeft.rgb[1], 0.5f);
  gGameplayRecorder.preReplaySnapshot.clear();
}

// ALT held with PgUp or PgDn zooms the CRT monitor at a rate of its own: ZOOM x 0.5 per second, so 3 s
// held grow it by about e^1.5 and shrink it by as much, whatever the frame rate, and when it changes
// under the key (each frame of a zoom draws the monitor anew: the rate drops from the display's to a few
// frames a second at once, long before a smoothed interval follows).
TEST_F(Fixture, ZoomKeysZoomByTheTimeHeld) {
  struct Case {
    const char* name;
    double hz, laterHz;  // frame rate as the key goes down, and after the first 0.2 s
    uint8_t key1, key2;  // held with ALT (0: none)
    bool alt, monitor, psid;
    double factor;       // ZOOM after 3 s / before
  };
  // A rate of ZOOM x 0.5 per second gives ZOOM(t) = ZOOM(0) x e^(0.5t), so 3 s held gives e^1.5,
  // about 4.48.
  const double grow = std::exp(1.5);
  const Case cases[] = {
      {"PgUp at 50 Hz", 50.0, 50.0, kVkPrior, 0, true, true, false, grow},
      {"PgUp at 144 Hz", 144.0, 144.0, kVkPrior, 0, true, true, false, grow},
      {"PgUp, 60 Hz falling to 8", 60.0, 8.0, kVkPrior, 0, true, true, false, grow},
      {"PgDn, 50 Hz falling to 12", 50.0, 12.0, kVkNext, 0, true, true, false, 1.0 / grow},
      {"PgUp and PgDn", 50.0, 50.0, kVkPrior, kVkNext, true, true, false, 1.0},
      {"PgUp without ALT", 50.0, 50.0, kVkPrior, 0, false, true, false, 1.0},
      {"PgUp, monitor hidden", 50.0, 50.0, kVkPrior, 0, true, false, false, 1.0},
      {"PgUp, music player", 50.0, 50.0, kVkPrior, 0, true, true, true, 1.0},
  };
  // No SetUp here, so each case clears the keys and sets the zoom, monitor and music-player flags
  // itself.
  for (const Case& c : cases) {
    hostKeysClear(&gKeys);
    // Starting from 2.0, gZoom / 2.0 is the factor compared at the end.
    gZoom = 2.0f;
    gShowCrtMonitor = c.monitor ? 1 : 0;
    gPsidMode = c.psid ? 1 : 0;
    // ALT is held as kVkMenu only, and every key is held, never marked pressed: the zoom depends
    // on holding alone.
    if (c.alt) down(kVkMenu);
    down(c.key1);
    if (c.key2) down(c.key2);
    HotkeyFrame frame;
    // The 1e-9 slack stops rounding from adding a vanishing extra frame. For example, 60 Hz
    // falling to 8 gives twelve frames of 1/60 s (0.2 s), then 22 frames of 0.125 s (2.75 s), then
    // a last frame of 0.05 s.
    for (double held = 0.0; held < 3.0 - 1e-9;) {
      // min() trims the last frame, so the frames always sum to exactly 3 s whatever the rate.
      frame.frameSeconds = std::min(1.0 / (held < 0.2 ? c.hz : c.laterHz), 3.0 - held);
      held += frame.frameSeconds;
      // Calls the any-mode key handler directly, not pass(), so the frame's own interval drives
      // the zoom.
      hotkeysAnyModeKeys(&gKeys, frame);
    }
    // Within 6 %: steps of a frame each compound a little short of the continuous rate (4 % at 8 frames
    // a second).
    EXPECT_NEAR(gZoom / 2.0, c.factor, c.factor * 0.06) << c.name;
  }
  // Puts the music-player flag back and resets settings after the last case, which leaves the
  // zoom, monitor and music-player flag changed.
  gPsidMode = 0;
  settingsResetToDefaults();
}

}  // namespace
