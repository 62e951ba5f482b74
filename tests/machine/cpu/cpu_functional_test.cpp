// Klaus Dormann's 6502 functional test on the bare core: every documented operation, the addressing
// modes, decimal mode and the flags. The program traps in a jump-to-self on failure; success is the
// jump-to-self at $3469.
#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
