// The window's keyboard routing: the prompts' text input field first, the host key table after it.
#include <gtest/gtest.h>

#include <string>

#include "app/window/window_input.h"
#include "machine/input/host_keys.h"
#include "standins/standins.h"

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

}  // namespace
