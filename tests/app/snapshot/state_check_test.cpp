// The load check against the states the machine itself saves: a program with a storm of CIA 2 timer NMIs
// (one every 64 cycles, so that NMIs wait through bad lines and sprite fetches), raster and sprite IRQs and
// all eight sprites (snapshot_test_support.h) runs on each VIC-II model, and the state taken after every
// single cycle over five frames must pass the check, as must those from the power-up on; some of them are
// loaded and run on from. Damaged images the check must refuse are in state_snapshot_test.cpp.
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
    startStormProgram();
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
