// The load check against the states the machine itself saves: a program with a storm of CIA 2 timer NMIs
// (one every 64 cycles, so that NMIs wait through bad lines and sprite fetches), a raster IRQ and all eight
// sprites runs on each VIC-II model, and the state taken after every single cycle over more than a frame
// must pass the check; some of them are loaded and run on from. Damaged images the check must refuse are in
// state_snapshot_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/snapshot/snapshot_test_support.h"
#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/machine_settings.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "testbench/testbench.h"

namespace {

// At $C000: KERNAL banked out (the vectors at $FFFA and $FFFE are RAM), CIA 1 quiet, CIA 2 timer A
// continuous with latch 63 raising an NMI every 64 cycles, a raster IRQ on line $30, eight sprites over
// the middle of the screen (so that the processor is held by sprite DMA too), then a loop of instructions
// of several lengths. The NMI handler acknowledges CIA 2; the IRQ handler acknowledges the VIC-II.
const uint8_t kStormProgram[] = {
    0x78,                    // C000 SEI
    0xA9, 0x35, 0x85, 0x01,  // LDA #$35 / STA $01
    0xA9, 0x7F, 0x8D, 0x0D, 0xDC, 0x8D, 0x0D, 0xDD,  // LDA #$7F / STA $DC0D / STA $DD0D
    0xAD, 0x0D, 0xDC, 0xAD, 0x0D, 0xDD,              // LDA $DC0D / LDA $DD0D
    0xA9, 0x3F, 0x8D, 0x04, 0xDD,                    // LDA #63 / STA $DD04
    0xA9, 0x00, 0x8D, 0x05, 0xDD,                    // LDA #0 / STA $DD05
    0xA9, 0x81, 0x8D, 0x0D, 0xDD,                    // LDA #$81 / STA $DD0D
    0xA9, 0x11, 0x8D, 0x0E, 0xDD,                    // LDA #$11 / STA $DD0E
    0xA9, 0x30, 0x8D, 0x12, 0xD0,                    // LDA #$30 / STA $D012
    0xA9, 0x1B, 0x8D, 0x11, 0xD0,                    // LDA #$1B / STA $D011
    0xA9, 0x05, 0x8D, 0x1A, 0xD0,                    // LDA #5 / STA $D01A (raster and sprite-sprite)
    0xA9, 0xFF, 0x8D, 0x15, 0xD0, 0x8D, 0x17, 0xD0,  // LDA #$FF / STA $D015 / STA $D017
    0xA2, 0x0E,                                      // LDX #14
    0xA9, 0x80, 0x9D, 0x01, 0xD0,                    // C040: LDA #$80 / STA $D001,X
    0x8A, 0x0A, 0x0A, 0x0A, 0x9D, 0x00, 0xD0,        // TXA / ASL / ASL / ASL / STA $D000,X
    0xCA, 0xCA, 0x10, 0xF0,                          // DEX / DEX / BPL $C040
    0x58,                                            // CLI
    0xE6, 0xFB,                                      // C051: INC $FB
    0xA5, 0xFB, 0x29, 0x7F, 0x8D, 0x12, 0xD0,        // LDA $FB / AND #$7F / STA $D012 (compares mid-line)
    0x8D, 0x17, 0xD0,                                // STA $D017 (Y expansion in any cycle)
    0x4A, 0x6A,                                      // LSR / ROR
    0xAD, 0x0D, 0xDD,                                // LDA $DD0D (ICR reads next to underflows)
    0x1E, 0x00, 0xC1,                                // ASL $C100,X
    0x78, 0x58,                                      // SEI / CLI
    0xE8,                                            // INX
    0x4C, 0x51, 0xC0,                                // JMP $C051
};
const uint8_t kNmiHandler[] = {0x48, 0xAD, 0x0D, 0xDD, 0x68, 0x40};              // C080: PHA/LDA $DD0D/PLA/RTI
// C090: PHA / LDA $D01E / LDA #$0F / STA $D019 / PLA / RTI
const uint8_t kIrqHandler[] = {0x48, 0xAD, 0x1E, 0xD0, 0xA9, 0x0F, 0x8D, 0x19, 0xD0, 0x68, 0x40};

struct ModelCase {
  const char* name;
  int32_t model;
};

class StateCheckEveryCycle : public ::testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    options.vicModel = GetParam().model;
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    ASSERT_EQ(gVideoStandard, GetParam().model);
  }
  void TearDown() override {
    gVicIiModel = 0;
    benchMachineDestroy();
  }

  void startStorm() {
    ASSERT_TRUE(benchWaitForReady(20000000));
    for (size_t i = 0; i < sizeof kStormProgram; ++i) benchPoke(static_cast<uint16_t>(0xC000 + i), kStormProgram[i]);
    for (size_t i = 0; i < sizeof kNmiHandler; ++i) benchPoke(static_cast<uint16_t>(0xC080 + i), kNmiHandler[i]);
    for (size_t i = 0; i < sizeof kIrqHandler; ++i) benchPoke(static_cast<uint16_t>(0xC090 + i), kIrqHandler[i]);
    // The vectors in the RAM under the KERNAL.
    benchPoke(0xFFFA, 0x80);
    benchPoke(0xFFFB, 0xC0);
    benchPoke(0xFFFE, 0x90);
    benchPoke(0xFFFF, 0xC0);
    benchTypeText("SYS49152\n");
    benchRunFrames(60);
    ASSERT_EQ(benchPc() >> 8, 0xC0) << "the storm program runs";
    ASSERT_EQ(gCpuPortValue & 7, 5) << "the KERNAL is banked out";
  }

  struct Counts {
    uint32_t refused = 0, nmiWaiting = 0, held = 0, loads = 0;
  };

  // Saves after each of `cycles` cycles and checks every image; now and then loads one and runs on from it.
  // With the setup the state runs on its own model (the 6567R56A is stored as an NTSC machine, model 1);
  // on the 6567R56A it is also checked with the setup kept, on the chip that runs now.
  Counts saveEveryCycle(uint32_t cycles) {
    const bool keepSetupToo = GetParam().model == 2;
    Counts counts;
    std::string firstRefusal;
    StateChunkList chunks;
    for (uint32_t n = 0; n < cycles; ++n) {
      benchRunCycles(1);
      buildStateChunks(&chunks, false, true, false, "", "", "");
      if (gC64Cpu.interruptInputs & 4) ++counts.nmiWaiting;
      if (gC64Cpu.halted || gC64Cpu.aec != 1) ++counts.held;
      consoleClear(&gConsoleLines);
      bool accepted = checkStateChunks(chunks, false, false);
      if (keepSetupToo) accepted = checkStateChunks(chunks, true, false) && accepted;
      if (!accepted) {
        if (counts.refused++ == 0)
          firstRefusal = "cycle " + std::to_string(n) + " (line " + std::to_string(gVic.rasterLine) + ", cycle " +
                         std::to_string(gVic.cycle) + "):\n" + consoleText();
        continue;
      }
      // Now and then the state is loaded and the run goes on from it.
      if (n % 997 == 0) {
        EXPECT_TRUE(loadStateChunks(chunks, keepSetupToo, false, true)) << "cycle " << n;
        ++counts.loads;
      }
    }
    EXPECT_EQ(counts.refused, 0u) << "of " << cycles << "; the first at " << firstRefusal;
    return counts;
  }
};

constexpr uint32_t kCycles = 100000;  // five frames and more on every model

TEST_P(StateCheckEveryCycle, EveryStateTheMachineSavesPassesTheLoadCheck) {
  ASSERT_NO_FATAL_FAILURE(startStorm());
  const Counts counts = saveEveryCycle(kCycles);
  // The stretch saw what it is meant to: NMIs waiting, and the processor held off the bus.
  EXPECT_GT(counts.nmiWaiting, 1000u);
  EXPECT_GT(counts.held, 1000u);
  EXPECT_GT(counts.loads, 10u);
}

// From the power-up: the reset sequence, the X counter's walk from its reset value, the KERNAL's start.
TEST_P(StateCheckEveryCycle, EveryStateFromThePowerUpPassesTheLoadCheck) {
  const Counts counts = saveEveryCycle(kCycles);
  EXPECT_GT(counts.loads, 10u);
}

INSTANTIATE_TEST_SUITE_P(Models, StateCheckEveryCycle,
                         ::testing::Values(ModelCase{"pal6569", 0}, ModelCase{"ntsc6567R8", 1},
                                           ModelCase{"ntsc6567R56A", 2}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace
