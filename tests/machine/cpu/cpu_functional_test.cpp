// Klaus Dormann's 6502 functional test on the bare core: every documented operation, the addressing
// modes, decimal mode and the flags. The program traps in a jump-to-self on failure; success is the
// jump-to-self at $3469.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "machine/cpu/flat_bus.h"

namespace {

bool loadImage(const char* path, uint8_t* memory) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  const size_t n = std::fread(memory, 1, 65536, f);
  std::fclose(f);
  return n == 65536;
}

TEST(CpuFunctionalTest, DormannReachesSuccessLoop) {
  auto m = std::make_unique<FlatMachine>();
  ASSERT_TRUE(loadImage(MORVEX_SHARED_DIR "/cpu/6502_functional_test.bin", m->memory));
  flatStart(*m, 0x0400);
  uint16_t lastInstruction = 0xFFFF;
  int repeats = 0;
  uint64_t instructions = 0;
  while (repeats < 3 && instructions < 100000000) {
    flatRunInstruction(*m);
    instructions++;
    const uint16_t at = m->cpu.instructionAddress;
    repeats = (at == lastInstruction) ? repeats + 1 : 0;
    lastInstruction = at;
  }
  EXPECT_EQ(lastInstruction, 0x3469) << "trapped at $" << std::hex << lastInstruction
                                      << " (see 6502_functional_test.lst)";
  std::printf("functional test: %llu cycles, %llu instructions\n",
              static_cast<unsigned long long>(cpuGetCycleCount(&m->cpu)),
              static_cast<unsigned long long>(instructions));
}

TEST(CpuStepModes, PinsAndInterruptsMatchTheFullyCheckedStep) {
  // The step skips the pin checks and the interrupt bookkeeping while they cannot matter. Run the functional
  // test under a storm of IRQ and NMI changes and RDY/AEC windows (as the VIC-II makes them) twice: once as
  // is and once with every step forced through the fully checked path; a third time with the cache
  // scrambled and rebuilt from the state now and then (the step mode is derived data). Every cycle must agree.
  auto fast = std::make_unique<FlatMachine>();
  auto checked = std::make_unique<FlatMachine>();
  auto rebuilt = std::make_unique<FlatMachine>();
  ASSERT_TRUE(loadImage(MORVEX_SHARED_DIR "/cpu/6502_functional_test.bin", fast->memory));
  std::memcpy(checked->memory, fast->memory, sizeof(fast->memory));
  std::memcpy(rebuilt->memory, fast->memory, sizeof(fast->memory));
  flatStart(*fast, 0x0400);
  flatStart(*checked, 0x0400);
  flatStart(*rebuilt, 0x0400);
  uint32_t seed = 12345;
  auto random = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  int baLeft = 0, baCycles = 0, nmiLeft = 0;
  int quietSteps = 0, interruptSteps = 0, stalledSteps = 0, checkedSteps = 0;
  for (int cycle = 0; cycle < 400000; cycle++) {
    // The same pin changes for both machines.
    auto pins = [&](void (*set)(Cpu6502*, uint8_t), uint8_t level) {
      set(&fast->cpu, level);
      set(&checked->cpu, level);
      set(&rebuilt->cpu, level);
    };
    if (random(400) == 0) pins(cpuSetIrq, fast->cpu.irq ? 0 : 1);
    if (nmiLeft > 0 && --nmiLeft == 0) pins(cpuSetNmi, 1);
    if (nmiLeft == 0 && random(3000) == 0) {
      pins(cpuSetNmi, 0);
      nmiLeft = 1 + static_cast<int>(random(20));
    }
    if (baLeft == 0 && random(150) == 0) {
      baLeft = 1 + static_cast<int>(random(45));
      baCycles = 0;
      pins(cpuSetRdy, 0);
    } else if (baLeft > 0) {
      if (++baCycles == 3) pins(cpuSetAec, 0);
      if (--baLeft == 0) {
        pins(cpuSetRdy, 1);
        pins(cpuSetAec, 1);
      }
    }
    switch (fast->cpu.cache.stepMode) {
      case kCpuStepQuiet: quietSteps++; break;
      case kCpuStepInterrupts: interruptSteps++; break;
      case kCpuStepStalled: stalledSteps++; break;
      default: checkedSteps++; break;
    }
    cpuStepCycle(&fast->cpu);
    checked->cpu.cache.stepMode = kCpuStepChecked;
    cpuStepCycle(&checked->cpu);
    if (random(50) == 0) {
      rebuilt->cpu.cache.stepMode = static_cast<uint8_t>(random(256));
      cpuRebuildCache(&rebuilt->cpu);
    }
    cpuStepCycle(&rebuilt->cpu);
    ASSERT_EQ(0, std::memcmp(cpuGetStateBlock(&fast->cpu), cpuGetStateBlock(&checked->cpu), kCpuStateBlockSize))
        << "cycle " << cycle;
    ASSERT_EQ(0, std::memcmp(cpuGetStateBlock(&fast->cpu), cpuGetStateBlock(&rebuilt->cpu), kCpuStateBlockSize))
        << "cycle " << cycle;
  }
  EXPECT_EQ(0, std::memcmp(fast->memory, checked->memory, sizeof(fast->memory)));
  EXPECT_EQ(0, std::memcmp(fast->memory, rebuilt->memory, sizeof(fast->memory)));
  // Every mode had its share.
  EXPECT_GT(quietSteps, 50000);
  EXPECT_GT(interruptSteps, 5000);
  EXPECT_GT(stalledSteps, 5000);
  EXPECT_GT(checkedSteps, 500);
  std::printf("steps: quiet %d, interrupts %d, stalled %d, checked %d\n", quietSteps, interruptSteps, stalledSteps,
              checkedSteps);
}

}  // namespace
