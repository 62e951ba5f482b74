// The whole machine's speed with the VIC-II busy: boot with the free ROMs, then a program that shows a
// full text screen (bad lines) with all eight sprites moving (sprite_screen.s), the KERNAL interrupt
// running. Prints the emulated speed as a multiple of real time (PAL).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "machine/cpu/cpu6502.h"
#include "machine/vic/vic_ii.h"
#include "testbench/testbench.h"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 20.0;
  if (!benchFreeRomMachine(20000000)) return 1;
  std::vector<uint8_t> prg;
  if (!benchReadFile(VIC_BENCH_PRG, &prg)) {
    fprintf(stderr, "cannot read %s\n", VIC_BENCH_PRG);
    return 1;
  }
  benchLoadPrg(prg, nullptr, nullptr);
  // Enter the program at an instruction boundary, as SYS would.
  for (int guard = 0; guard < 100 && !(gC64Cpu.cycleState == 0 && !gC64Cpu.irqTaken && !gC64Cpu.nmiTaken); guard++)
    benchRunCycles(1);
  gC64Cpu.pc = benchProgramEntry(prg);
  benchRunFrames(10);

  const uint64_t frames = static_cast<uint64_t>(seconds * 50.0);
  const uint64_t before = benchCycles();
  const auto start = std::chrono::steady_clock::now();
  benchRunFrames(frames);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t cycles = benchCycles() - before;
  const double speed = cycles / static_cast<double>(kVideoStandardTiming[0].clockHz) / elapsed;
  printf("sprites + bad lines, whole machine (PAL): %llu frames, %llu cycles in %.3f s: %.1f x real time "
         "(%.1f ns/cycle); sprites enabled $%02x\n",
         static_cast<unsigned long long>(frames), static_cast<unsigned long long>(cycles), elapsed, speed,
         elapsed * 1e9 / cycles, gVic.regs[0x15]);
  return 0;
}
