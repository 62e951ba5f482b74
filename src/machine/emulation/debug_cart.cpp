// The debug-cartridge register $D7FF.
#include "machine/emulation/debug_cart.h"

#include <cstdio>

#include "foundation/console_lines.h"
#include "foundation/thread_record.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/machine_settings.h"

std::atomic<int32_t> gDebugCartExitCode{0};
std::atomic<uint8_t> gDebugCartEvent{0};
std::atomic<uint8_t> gDebugCartScreenshotRequest{0};

bool debugCartWrite(uint16_t address, uint8_t value) {
  if (address != 0xD7FF || !gDebugCartEnabled || gDebugCartEvent.load(std::memory_order_acquire)) return false;

  gDebugCartExitCode.store(value, std::memory_order_relaxed);
  gDebugCartScreenshotRequest.store(gDebugCartScreenshot, std::memory_order_relaxed);
  // The pipe thread waits for the event and then reads the code: publish the code first.
  gDebugCartEvent.store(1, std::memory_order_release);
  emulationRaiseAttention();  // a headless run stops at the end of this cycle

  const unsigned long long cycle = cpuGetCycleCount(&gC64Cpu);
  // Test drivers scrape standard output, which some of them read in two streams; the line goes there
  // twice and once into the console.
  for (int i = 0; i < 2; ++i) printf("DEBUG CART result code: $%02x (%d) @ cycle #%llu\n", value, value, cycle);
  fflush(stdout);
  consolePrintf(&gConsoleLines, "DEBUG CART result code: $%02x (%d) @ cycle #%llu\n", value, value, cycle);

  if (!gDebugCartDontQuit && !gDebugCartScreenshot) gAppRunning.store(0, std::memory_order_release);
  return true;
}

void debugCartClearEvent() {
  gDebugCartScreenshotRequest.store(0, std::memory_order_relaxed);
  gDebugCartEvent.store(0, std::memory_order_release);
}
