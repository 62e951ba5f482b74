// The whole machine's speed: boot with the free ROMs to BASIC's prompt, then a busy program (the 6502
// functional test, which keeps the processor busy with every instruction while the VIC-II, the CIAs and
// the SID run alongside). Prints the emulated speed as a multiple of real time. `machine_bench [cycles]
// [--drive] [--traced-frames N]`: --drive puts the DOS-level drive 8 on the serial bus, as the program has it
// from start-up; --traced-frames times N runs of the debugger's "next frame" (every cycle traced) after the
// busy program.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "foundation/console_lines.h"
#include "machine/bus/c64_bus.h"
#include "media/iec/iec_bus.h"
#include "testbench/testbench.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr double kPalClockHz = 985248.0;

void report(const char* phase, uint64_t cycles, double seconds) {
  printf("%-28s %12llu cycles in %7.3f s: %7.2f x real time (%.1f M cycles/s)\n", phase,
         static_cast<unsigned long long>(cycles), seconds, cycles / kPalClockHz / seconds, cycles / seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t busyCycles = 50000000ull;
  bool drive = false;
  int tracedFrames = 0;
  for (int i = 1; i < argc; i++) {
    if (std::string(argv[i]) == "--traced-frames" && i + 1 < argc) {
      tracedFrames = std::stoi(argv[++i]);
    } else if (std::string(argv[i]) == "--drive") {
      drive = true;
    } else {
      busyCycles = std::stoull(argv[i]);
    }
  }
  if (!benchFreeRomMachine(0)) return 1;

  if (drive) {
    iecSetWorkingDirectory(&gDriveRecords[0], "/tmp");
    gDriveRecords[0].present = 1;
  }

  auto start = std::chrono::steady_clock::now();
  if (!benchWaitForReady(20000000)) {
    fprintf(stderr, "the machine did not reach BASIC's prompt\n");
    return 1;
  }
  report("boot to READY.", benchCycles(), secondsSince(start));

  std::vector<uint8_t> prg;
  const std::string path = MORVEX_SHARED_DIR "/testprogs/CPU/kdormann/6502_functional_test.prg";
  if (!benchReadFile(path, &prg)) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  benchLoadPrg(prg, nullptr, nullptr);
  benchTypeText("RUN\n");
  EmulationRunLimits limits;
  limits.cycles = busyCycles;
  limits.stopOnDebugCart = false;
  limits.convertFrames = true;  // what the program does at every frame end
  start = std::chrono::steady_clock::now();
  uint64_t ran = 0;
  benchRun(limits, &ran);
  report(drive ? "busy program, drive 8" : "busy program (6502 test)", ran, secondsSince(start));
  if (tracedFrames > 0) {
    // The debugger's F5: trace mode 5 runs with every bus cycle traced to the next frame and halts.
    EmulationRunLimits frame;
    frame.convertFrames = true;
    frame.stopOnDebugCart = false;
    uint64_t traced = 0;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < tracedFrames; ++i) {
      gTraceMode = kStepFrame;
      uint64_t cycles = 0;
      benchRun(frame, &cycles);
      traced += cycles;
    }
    const double seconds = secondsSince(start);
    gTraceMode = kTraceOff;
    report("traced frames", traced, seconds);
    printf("one traced frame: %.1f ms\n", seconds * 1000.0 / tracedFrames);
  }
  benchMachineDestroy();
  return 0;
}
