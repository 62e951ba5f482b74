// Host keys and sticks on a whole machine with the free ROMs: the KERNAL's keyboard scan and a program
// reading the joystick port see what the host keyboard does, through the key table, the input rings, the
// matrix and CIA1.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "testbench/testbench.h"

namespace {

constexpr uint16_t kUsageH = 11;
constexpr uint16_t kUsageI = 12;
constexpr uint16_t kUsage2 = 31;
constexpr uint16_t kUsageSlash = 56;
constexpr uint16_t kUsageReturn = 40;
constexpr uint16_t kUsageLeftShift = 225;
constexpr uint16_t kUsageKeypad8 = 96;
constexpr uint16_t kUsageRightCtrl = 228;

struct KeyboardMachine : ::testing::Test {
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    hostKeysClear(&gHostKeyState);
    gHostKeyState.keyCallback = queueHostKeyEvent;
    ASSERT_TRUE(benchWaitForReady(10000000));
  }
  void TearDown() override {
    hostKeysClear(&gHostKeyState);
    benchMachineDestroy();
  }
  // One displayed frame: the render thread's tick, then the emulated frame.
  static void frame(int count = 1) {
    for (int i = 0; i < count; ++i) {
      hostKeysTick(&gHostKeyState);
      benchRunFrames(1);
    }
  }
  static void key(uint16_t usage, bool down) { hostKeysHandleUsage(&gHostKeyState, usage, down, false, 1); }
  static void tap(uint16_t usage) {
    key(usage, true);
    frame(3);
    key(usage, false);
    frame(4);
  }
  // The screen line holding the cursor's previous lines, as text.
  static std::string screenLine(int row) {
    std::string text;
    for (int c = 0; c < 40; ++c) {
      uint8_t s = benchPeek(static_cast<uint16_t>(0x0400 + row * 40 + c));
      if (s == 160) s = 32;  // the cursor, blinking on a space
      text += s == 32 ? ' ' : s < 32 ? static_cast<char>(s + 64) : s < 64 ? static_cast<char>(s) : '.';
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  static int findLine(const std::string& text) {
    for (int row = 0; row < 25; ++row) {
      if (screenLine(row) == text) return row;
    }
    return -1;
  }
};

TEST_F(KeyboardMachine, HostKeysTypeOnTheC64) {
  // ?"HI" and RETURN, the question mark and the quotes with the host's left shift: BASIC prints HI.
  auto shifted = [](uint16_t usage) {
    key(kUsageLeftShift, true);
    frame(2);
    tap(usage);
    key(kUsageLeftShift, false);
    frame(4);
  };
  shifted(kUsageSlash);
  shifted(kUsage2);
  tap(kUsageH);
  tap(kUsageI);
  shifted(kUsage2);
  tap(kUsageReturn);
  frame(10);
  const int row = findLine("?\"HI\"");
  ASSERT_GE(row, 0) << screenLine(11);
  EXPECT_EQ(screenLine(row + 1), "HI");
  EXPECT_EQ(screenLine(row + 3), "READY.");
}

TEST_F(KeyboardMachine, JoystickKeysReachCia1PortA) {
  // SEI; port A as input; copy $DC00 to the top-left screen cell forever.
  const uint8_t program[] = {0x78, 0xA9, 0x00, 0x8D, 0x02, 0xDC, 0xAD, 0x00, 0xDC, 0x8D, 0x00, 0x04, 0x4C, 0x06, 0xC0};
  for (size_t i = 0; i < sizeof program; ++i) benchPoke(static_cast<uint16_t>(0xC000 + i), program[i]);
  benchTypeText("SYS49152\n");
  frame(60);
  ASSERT_TRUE(typedTextIsEmpty());
  EXPECT_EQ(benchPeek(0x0400), 0xFF);
  key(kUsageKeypad8, true);  // keypad 8: port 2 up
  frame(1);
  EXPECT_EQ(benchPeek(0x0400), 0xFE);
  key(kUsageRightCtrl, true);  // right Ctrl: port 2 fire
  frame(1);
  EXPECT_EQ(benchPeek(0x0400), 0xEE);
  key(kUsageKeypad8, false);
  key(kUsageRightCtrl, false);
  frame(1);
  // Both were down for a whole scan's time: their releases apply within the frame, not frames later.
  EXPECT_EQ(benchPeek(0x0400), 0xFF);
}

// Keys tapped the way xdotool types "load"$",8" (each press and release a millisecond apart, SHIFT let go
// before the key it shifts, 60 ms from character to character): every key reaches the KERNAL's scan and
// the line is typed exactly, however often the displayed frames tick the key table (200 per second, or
// a late 12), and SHIFT is up afterwards.
TEST_F(KeyboardMachine, KeysTappedFasterThanTheScanTypeExactly) {
  constexpr uint16_t kUsageL = 15, kUsageO = 18, kUsageA = 4, kUsageD = 7, kUsage4 = 33, kUsage8 = 37;
  constexpr uint16_t kUsageApostrophe = 52, kUsageComma = 54;
  // Every phase against the keyboard scan (every 16421 cycles), with fast and slow displayed frames.
  for (uint64_t phase = 0; phase < 16421; phase += 1500)
  for (uint64_t gap : {1ull, 1000ull})
  for (uint64_t tickCycles : {5000ull, 80000ull}) {
    SCOPED_TRACE(testing::Message() << "phase " << phase << ", events " << gap << " cycles apart, tick every "
                                    << tickCycles);
    benchRunCycles(phase);
    uint64_t sinceTick = 0;
    auto run = [&](uint64_t cycles) {
      while (cycles > 0) {
        const uint64_t step = std::min(cycles, tickCycles - sinceTick);
        benchRunCycles(step);
        cycles -= step;
        sinceTick += step;
        if (sinceTick == tickCycles) {
          hostKeysTick(&gHostKeyState);
          sinceTick = 0;
        }
      }
    };
    auto typeKey = [&](uint16_t usage, bool shifted) {
      if (shifted) key(kUsageLeftShift, true), run(gap);
      key(usage, true);
      run(gap);
      if (shifted) key(kUsageLeftShift, false), run(gap);
      key(usage, false);
      run(59112 - (shifted ? 3 : 2) * gap);
    };
    typeKey(kUsageL, false);
    typeKey(kUsageO, false);
    typeKey(kUsageA, false);
    typeKey(kUsageD, false);
    typeKey(kUsageApostrophe, true);
    typeKey(kUsage4, true);
    typeKey(kUsageApostrophe, true);
    typeKey(kUsageComma, false);
    typeKey(kUsage8, false);
    run(200000);
    const int row = findLine("LOAD\"$\",8");
    std::string screen;
    for (int r = 0; r < 25; ++r) screen += screenLine(r) + "\n";
    ASSERT_GE(row, 0) << screen;
    EXPECT_FALSE(keyMatrixIsDown(kKeyLeftShift));
    EXPECT_FALSE(keyMatrixIsDown(kKeyRightShift));
    // A fresh line for the next round.
    benchPoke(static_cast<uint16_t>(0x0400 + row * 40), 0x20);
    typeKey(kUsageReturn, false);
    run(400000);
  }
}

}  // namespace
