// Processor speed: Klaus Dormann's functional test on the bare core (flat 64 KiB RAM behind the bus
// callback), and the same program through the C64's bus callback and memory map. Prints emulated cycles
// per second of processor time (the thread's CPU clock, so a busy machine that takes the core away now
// and then does not count against it) for several runs and their median, beside the wall-clock rate.
//
//   cpu_bench [runs] [bare|c64]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "machine/bus/c64_bus.h"
#include "machine/cpu/cpu6502.h"
#include "machine/cpu/cpu6502_step.h"
#include "machine/memory/memory_map.h"

namespace {

uint8_t gFlatMemory[65536];
uint8_t gImage[65536];

void flatBus(Cpu6502* cpu) {
  const uint16_t address = static_cast<uint16_t>((cpu->addressHigh << 8) | cpu->addressLow);
  if (cpu->readWrite) {
    cpu->dataLatch = gFlatMemory[address];
  } else {
    gFlatMemory[address] = cpu->dataLatch;
  }
}

constexpr uint16_t kSuccessAddress = 0x3469;

using StepFunction = void (*)(Cpu6502*);

// The same core with the flat bus compiled into the step.
void stepFlatInlined(Cpu6502* cpu) { cpuStepCycleWith<flatBus>(cpu); }

// Runs the test to its success loop; returns the cycles taken and checks the end.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

uint64_t runOnce(Cpu6502* cpu, StepFunction step, double* seconds, double* wallSeconds) {
  cpu->pc = 0x0400;
  cpu->cycleState = 0;
  const uint64_t start = cpuGetCycleCount(cpu);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = threadSeconds();
  // The success loop is JMP $3469: stop once the processor fetches that opcode.
  for (;;) {
    for (int i = 0; i < 4096; i++) step(cpu);
    if (cpu->instructionAddress == kSuccessAddress || cpuGetCycleCount(cpu) - start > 200000000ull) break;
  }
  const auto t1 = std::chrono::steady_clock::now();
  *seconds = threadSeconds() - c0;
  *wallSeconds = std::chrono::duration<double>(t1 - t0).count();
  if (cpu->instructionAddress != kSuccessAddress) {
    std::printf("functional test did not reach $%04x (trapped at $%04x)\n", kSuccessAddress, cpu->instructionAddress);
    std::exit(1);
  }
  return cpuGetCycleCount(cpu) - start;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void bench(const char* name, Cpu6502* cpu, StepFunction step, uint8_t* memory, int runs) {
  std::vector<double> rates;
  for (int r = 0; r < runs; r++) {
    std::memcpy(memory, gImage, 65536);
    double seconds = 0, wallSeconds = 0;
    const uint64_t cycles = runOnce(cpu, step, &seconds, &wallSeconds);
    rates.push_back(cycles / seconds);
    std::printf("%-30s run %d: %llu cycles in %.3f s CPU = %.1f million cycles/s (wall %.3f s)\n", name, r + 1,
                static_cast<unsigned long long>(cycles), seconds, cycles / seconds / 1e6, wallSeconds);
  }
  std::printf("%-30s median: %.1f million cycles/s\n", name, median(rates) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  FILE* f = std::fopen(MORVEX_SHARED_DIR "/cpu/6502_functional_test.bin", "rb");
  if (!f || std::fread(gImage, 1, 65536, f) != 65536) {
    std::printf("cannot read 6502_functional_test.bin\n");
    return 1;
  }
  std::fclose(f);

  const char* only = argc > 2 ? argv[2] : "";
  Cpu6502 cpu;
  if (std::strcmp(only, "c64") != 0) {
  cpuInit(&cpu, flatBus, nullptr, nullptr);
  while (cpu.cycleState != 0) cpuStepCycle(&cpu);  // the reset sequence
  bench("bare core, flat RAM", &cpu, cpuStepCycle, gFlatMemory, runs);
  bench("bare core, bus compiled in", &cpu, stepFlatInlined, gFlatMemory, runs);
  }
  if (std::strcmp(only, "bare") == 0) return 0;

  // The same program through c64BusAccess and the PLA: all RAM (LORAM = HIRAM = 0), the port at $00/$01
  // left alone by the test program's zero-page use above $0001.
  plaBuildTable();
  cpuInit(&gC64Cpu, c64BusAccess, c64PortUpdate, nullptr);
  while (gC64Cpu.cycleState != 0) cpuStepCycle(&gC64Cpu);
  gC64Cpu.portDirection = 0x07;
  gC64Cpu.portData = 0x00;
  cpuRefreshPortPins(&gC64Cpu);
  bench("C64 bus callback and PLA", &gC64Cpu, cpuStepCycle, gRam, runs);
  bench("C64 bus compiled in", &gC64Cpu, [](Cpu6502*) { c64CpuStep(); }, gRam, runs);
  return 0;
}
