#include "machine/emulation/debug_cart.h"

#include <gtest/gtest.h>

#include "foundation/thread_record.h"
#include "machine/machine_settings.h"

namespace {

struct DebugCartFixture : ::testing::Test {
  void SetUp() override {
    debugCartClearEvent();
    gDebugCartExitCode = 0;
    gAppRunning = 1;
    gDebugCartEnabled = 1;
    gDebugCartDontQuit = 0;
    gDebugCartScreenshot = 0;
  }
  void TearDown() override {
    gDebugCartEnabled = 0;
    gAppRunning = 1;
    debugCartClearEvent();
  }
};

TEST_F(DebugCartFixture, OnlyTheFirstWriteToD7ffWhileEnabledIsTaken) {
  struct Case {
    uint8_t enabled;
    uint16_t address;
    bool taken;
  } cases[] = {
      {0, 0xD7FF, false},  // disabled: an ordinary SID write
      {1, 0xD7FE, false},  // a neighbour of the register
      {1, 0xD41F, false},  // register 31 of the first SID window
      {1, 0xD7FF, true},
  };
  for (const Case& c : cases) {
    SetUp();
    gDebugCartEnabled = c.enabled;
    EXPECT_EQ(debugCartWrite(c.address, 0x42), c.taken) << std::hex << c.address;
    EXPECT_EQ(gDebugCartEvent.load(), c.taken ? 1 : 0);
    EXPECT_EQ(gDebugCartExitCode.load(), c.taken ? 0x42 : 0);
  }
  // The second write is an ordinary write to the chip and leaves the code alone.
  EXPECT_FALSE(debugCartWrite(0xD7FF, 0xFF));
  EXPECT_EQ(gDebugCartExitCode.load(), 0x42);
  // After the event is cleared the register counts again.
  debugCartClearEvent();
  EXPECT_TRUE(debugCartWrite(0xD7FF, 0x00));
  EXPECT_EQ(gDebugCartExitCode.load(), 0);
}

TEST_F(DebugCartFixture, TheResultEndsTheProgramUnlessToldNotTo) {
  struct Case {
    uint8_t dontQuit, screenshot;
    uint8_t running, screenshotRequest;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 1}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    SetUp();
    gDebugCartDontQuit = c.dontQuit;
    gDebugCartScreenshot = c.screenshot;
    ASSERT_TRUE(debugCartWrite(0xD7FF, 0xFF));
    EXPECT_EQ(gAppRunning.load(), c.running);
    EXPECT_EQ(gDebugCartScreenshotRequest.load(), c.screenshotRequest);
    EXPECT_EQ(gDebugCartExitCode.load(), 255);
  }
}

}  // namespace
