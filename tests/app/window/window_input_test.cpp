// The window's keyboard routing: the prompts' text input field first, the host key table after it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/startup/startup.h"
#include "app/window/media_request.h"
#include "app/window/window_input.h"
#include "app/window/window_state.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/input/host_keys.h"
#include "machine/emulation/front_end_flags.h"

namespace {

constexpr uint16_t kUsageA = 4;       // HID usage of the A key
constexpr uint16_t kUsageReturn = 40;

// While a prompt is active, pressing a key does not change the host key table, but releasing one does
// (a key held when the prompt opened must not stay down).
TEST(WindowInput, ActivePromptKeepsPressesFromTheHostKeyTable) {
  hostKeysClear(&gHostKeyState);
  gHostKeyState.keyCallback = nullptr;  // no C64 events in this test
  gTextInputActive = 0;
  windowRouteKey(kUsageReturn, true, false);
  EXPECT_EQ(gHostKeyState.down[kVkReturn].load(), 1);

  gTextInputActive = 1;
  windowRouteKey(kUsageA, true, false);
  windowRouteKey(kUsageA, true, true);
  EXPECT_EQ(gHostKeyState.down[kVkA].load(), 0);
  EXPECT_EQ(gHostKeyState.pressed[kVkA].load(), 0);
  windowRouteKey(kUsageReturn, false, false);
  EXPECT_NE(gHostKeyState.releaseTimer[kVkReturn].load(), 0u);  // the release runs out over the next ticks
  for (int tick = 0; tick < 3; ++tick) hostKeysTick(&gHostKeyState);
  EXPECT_EQ(gHostKeyState.down[kVkReturn].load(), 0);
  EXPECT_EQ(gHostKeyState.down[kVkA].load(), 0);

  gTextInputActive = 0;
  windowRouteKey(kUsageA, true, false);
  EXPECT_EQ(gHostKeyState.down[kVkA].load(), 1);
  windowRouteKey(kUsageA, false, false);
  hostKeysClear(&gHostKeyState);
  gHostKeyState.keyCallback = queueHostKeyEvent;
}

TEST(WindowInput, TypedTextBecomesSingleByteCharacters) {
  struct Case {
    const char* utf8;
    std::string expect;
  };
  const Case cases[] = {
      {"", ""},
      {"load\"*\",8,1", "load\"*\",8,1"},
      {"\xC3\xA4\xC3\x9F", "\xE4\xDF"},        // a-umlaut, sharp s
      {"x\xE2\x82\xACy", "xy"},               // the euro sign has no single byte
      {"\xF0\x9F\x98\x80!", "!"},             // outside the basic plane
      {"\x80\xC3", ""},                       // a stray continuation byte, a cut sequence
      {"\xC3(", "("},                          // a lead byte without its continuation
  };
  for (const Case& c : cases) EXPECT_EQ(windowTextToCharacters(c.utf8), c.expect) << c.utf8;
}

// One dropped file becomes the media request; a drop of two files posts nothing.
TEST(WindowInput, OnlyADropOfOneFileIsRequested) {
  gAppRunning.store(1);
  gMediaRequestPath.store(nullptr);
  windowDropBegin();
  windowDropFile("/games/a.d64");
  windowDropFile("/games/b.d64");
  EXPECT_FALSE(windowDropComplete());
  EXPECT_EQ(gMediaRequestPath.load(), nullptr);

  windowDropBegin();
  windowDropFile("/games/one disk.d64");
  EXPECT_TRUE(windowDropComplete());
  ASSERT_NE(gMediaRequestPath.load(), nullptr);
  EXPECT_STREQ(gMediaRequestPath.load(), "/games/one disk.d64");
  EXPECT_EQ(gMediaRequestKind.load(), kMediaByExtension);
  gMediaRequestPath.store(nullptr);

  windowDropBegin();
  EXPECT_FALSE(windowDropComplete());  // an empty drop
  EXPECT_EQ(gMediaRequestPath.load(), nullptr);
}

// A right-button double click sets only the right double-click flag and position; a release stores its
// position and flag; every press holds the button.
TEST(WindowInput, MouseReleasesAndDoubleClicksPerButton) {
  for (MouseButtonRecord& r : gMouseButtonRecords) {
    r.released.store(0);
    r.doubleClicked.store(0);
  }
  windowMouseButton(1, true, 1, 10, 20);
  EXPECT_EQ(gMouseButtonRight.load(), 1);
  windowMouseButton(1, false, 1, 11, 21);
  windowMouseButton(1, true, 2, 12, 22);
  EXPECT_EQ(gMouseButtonRight.load(), 1);
  EXPECT_EQ(gRawMouseButtons.load(), 2);
  EXPECT_EQ(gMouseButtonRecords[1].doubleClicked.load(), 1);
  EXPECT_EQ(gMouseButtonRecords[1].doubleClickX.load(), 12);
  EXPECT_EQ(gMouseButtonRecords[1].doubleClickY.load(), 22);
  EXPECT_EQ(gMouseButtonRecords[1].released.load(), 1);
  EXPECT_EQ(gMouseButtonRecords[1].releaseX.load(), 11);
  EXPECT_EQ(gMouseButtonRecords[1].releaseY.load(), 21);
  EXPECT_EQ(gMouseButtonRecords[0].doubleClicked.load(), 0);
  EXPECT_EQ(gMouseButtonRecords[0].released.load(), 0);
  windowMouseButton(1, false, 2, 13, 23);
  EXPECT_EQ(gMouseButtonRight.load(), 0);
  EXPECT_EQ(gRawMouseButtons.load(), 0);
}

// The 1351 mouse: every motion the window reports between two frame ends moves the mouse (a mouse
// reports 125 to 1000 times a second, frames end 50 times). At the frame end the emulation takes the sum:
// POT X moves with the x movement, POT Y against the y movement, modulo 128, at most 63 a frame.
TEST(WindowInput, MouseMotionsBetweenFrameEndsAddUp) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> motions;
    bool captured;
    int32_t dx, dy;  // the movement the frame end takes
  };
  const Case cases[] = {
      {"one report", {{5, -3}}, true, 5, -3},
      {"eight reports of a 400 Hz mouse", {{2, 1}, {3, 1}, {2, 0}, {3, 1}, {2, 1}, {3, 0}, {2, 1}, {3, 1}}, true, 20, 6},
      {"back and forth", {{10, 0}, {-4, 2}, {-6, -2}}, true, 0, 0},
      {"a slow drift of single steps", {{1, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 0}}, true, 4, 2},
      {"not captured: the pointer alone moves", {{7, 7}, {7, 7}}, false, 0, 0},
      {"a fast swipe: at most 63 a frame", {{40, -40}, {40, -40}}, true, 63, -63},
  };
  emulationPowerUp();
  gMouseEmulation = 1;
  gVirtualKeyboardVisible = 0;
  gRawMouseDeltaX.store(0);
  gRawMouseDeltaY.store(0);
  // To a frame end and past the cycles that apply its input events.
  auto frameEnd = [] {
    emulationRunHeadless(EmulationRunLimits{.frames = 1, .stopOnDebugCart = false}, nullptr);
    emulationRunHeadless(EmulationRunLimits{.cycles = 200, .stopOnDebugCart = false}, nullptr);
  };
  frameEnd();
  for (const Case& c : cases) {
    const uint8_t x0 = gPotX, y0 = gPotY;
    for (const auto& [dx, dy] : c.motions) windowMouseMotion(100 + dx, 100 + dy, dx, dy, c.captured);
    EXPECT_EQ(gMouseX.load(), 100 + c.motions.back().first) << c.name;
    frameEnd();
    EXPECT_EQ(gPotX, (x0 + c.dx) & 127) << c.name;
    EXPECT_EQ(gPotY, (y0 - c.dy) & 127) << c.name;
    EXPECT_EQ(gRawMouseDeltaX.load(), 0) << c.name << ": taken at the frame end";
  }
  gMouseEmulation = 0;
  emulationShutDown();
}

}  // namespace
