// Under ThreadSanitizer: the debugger's keys (step modes, breakpoint edits, subroutine skipping, leaving and
// entering) and its screens, taken and read by the render side while the emulation thread runs the passes
// the keys start: every write the loop reads happens while it is parked, every read of the machine
// between the wait and the next request.
#include <gtest/gtest.h>

#include <string>

#include "app/config/settings.h"
#include "frontend/ui/debugger.h"
#include "machine/bus/c64_bus.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "testbench/testbench.h"

namespace {

struct Press {
  uint8_t key;
  bool alt;
};

// Entering, stepping, editing breakpoints on the page the program runs in, leaving.
const Press kPresses[] = {
    {kVkEnd, true},   {kVkF1, false},     {kVkF1 + 1, false}, {kVkHome, false},  {kVkInsert, false},
    {kVkF1 + 2, false}, {kVkReturn, false}, {kVkRight, false}, {kVkRight, false}, {kVkRight, false},
    {kVkRight, false}, {kVkUp, false},     {kVkUp, false},     {kVkRight, false}, {kVkUp, false},
    {kVkReturn, false}, {kVkF1 + 10, false}, {kVkF1 + 3, false}, {kVkF1 + 9, false}, {kVkF1 + 5, false},
    {kVkF1 + 10, false}, {kVkDelete, false}, {kVkRight, false}, {kVkInsert, false}, {kVkF1 + 4, false},
    {kVkEnd, true},   {kVkEnd, true},     {kVkF1 + 7, false}, {kVkHome, false},  {kVkDelete, false},
    {kVkEnd, true},
};

}  // namespace

TEST(DebuggerThreads, KeysAndScreensWhileTheEmulationThreadRuns) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  std::string error;
  ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  benchMachineDestroy();
  settingsResetToDefaults();
  restartEmulationThread();
  static HostKeyState keys;
  keys.keyCallback = nullptr;
  hostKeysClear(&keys);
  for (int round = 0; round < 3; ++round) {
    for (const Press& p : kPresses) {
      // The render thread's frame: the screens copied while parked, then the request (none while halted),
      // then the key pass while the pass may run.
      for (int frame = 0; frame < 2; ++frame) {
        waitEmulationParked();
        debuggerCapture();
        if (!debuggerHalted()) emulationRequestFrame();
        hostKeysClear(&keys);
        if (frame == 0) {
          if (p.alt) keys.down[kVkMenu].store(1);
          keys.down[p.key].store(1);
          keys.pressed[p.key].store(1);
        }
        debuggerHandleKeys(&keys);
      }
    }
  }
  waitEmulationParked();
  EXPECT_EQ(gTraceMode, kTraceOff);
  stopEmulationThread();
  breakpointClearAll();
  gStepOverActive = 0;
  gTraceMode = kTraceOff;
  settingsResetToDefaults();
}
