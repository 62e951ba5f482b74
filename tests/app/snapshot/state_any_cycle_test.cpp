// A state saved at any cycle runs on exactly as the machine it was saved from: the sprite program
// (asm/sprite_storm.s: an NMI every 131 cycles, raster interrupts that switch sprite modes while sprites
// are drawn, eight moving sprites that collide with each other and with the text, bad lines) is saved at
// a dense sample of the cycles of two whole frames, on each VIC-II; each image is loaded into a machine
// that has just run another program (the busy program, on the same chip and on the other one; now and
// then a machine powered up afresh and booted to BASIC), and the frame three frame ends later, and the
// whole machine there, must equal the uninterrupted machine's.
//
// The sample: every 11th cycle of the two frames, about 3,600 saves for the 6569. The step is prime to
// every line length (63, 65 and 64 cycles), so every cycle of the line is saved on some 56 lines of the two
// frames. Every cycle would cost eleven times as long (about 3 ms of emulation per save).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "machine/machine_settings.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "testbench/testbench.h"

namespace {

uint64_t frameHash() {
  uint64_t h = 1469598103934665603ull;
  const uint8_t* frame = benchFrame();
  for (int i = 0; i < kVicFrameBytes; ++i) h = (h ^ frame[i]) * 1099511628211ull;
  return h;
}

StateChunkList chunksNow() {
  StateChunkList chunks;
  buildStateChunks(&chunks, false, true, false, "", "", "");
  return chunks;
}

// The whole machine as a state holds it: RAM, processor, VIC-II, SIDs, CIAs, the frame.
uint64_t machineHash() {
  uint64_t h = 1469598103934665603ull;
  for (const StateChunk& chunk : chunksNow()) {
    h = (h ^ chunk.id) * 1099511628211ull;
    for (uint8_t b : chunk.data) h = (h ^ b) * 1099511628211ull;
  }
  return h;
}

struct FrameEnd {
  uint64_t frame;
  uint64_t machine;
};

std::vector<uint8_t> imageNow() {
  std::vector<uint8_t> image;
  saveState(&image, false, true, false, "", "", "");
  return image;
}

bool startProgram(const char* path, bool keepSetup, const std::vector<uint8_t>& ready) {
  if (!loadState(ready.data(), ready.size(), keepSetup, false, true)) return false;
  std::vector<uint8_t> prg;
  if (!benchReadFile(path, &prg)) return false;
  uint16_t start = 0, end = 0;
  if (!benchLoadPrg(prg, &start, &end)) return false;
  benchTypeText("RUN\n");
  benchRunFrames(40);
  return (gCpuPortValue & 7) == 5;  // both programs bank the KERNAL out once they run
}

struct ChipCase {
  const char* name;
  int32_t model;
  // The setup chunk names two chips: the 6567R56A runs only where the machine is set to it.
  bool keepSetup;
};

void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.name; }

class StateAtAnyCycle : public ::testing::TestWithParam<ChipCase> {
 protected:
  void TearDown() override {
    gVicIiModel = 0;
    benchMachineDestroy();
  }
};

TEST_P(StateAtAnyCycle, RunsOnAsTheSavedMachine) {
  const ChipCase& chip = GetParam();
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  options.vicModel = chip.model;
  std::string error;
  ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  ASSERT_TRUE(benchWaitForReady(20000000));
  const std::vector<uint8_t> ready = imageNow();

  // The other programs: the busy one on this chip and, where the setup may switch it, on the other chip.
  std::vector<std::vector<uint8_t>> others;
  ASSERT_TRUE(startProgram(MORVEX_BUSY_PRG, chip.keepSetup, ready));
  others.push_back(imageNow());
  if (!chip.keepSetup) {
    gVicIiModel = 1 - chip.model;
    benchRunFrames(3);
    ASSERT_EQ(gVideoStandard, 1 - chip.model);
    ASSERT_TRUE(startProgram(MORVEX_BUSY_PRG, true, imageNow()));
    others.push_back(imageNow());
  }

  ASSERT_TRUE(startProgram(MORVEX_SPRITE_PRG, chip.keepSetup, ready));
  ASSERT_EQ(gVideoStandard, chip.model);
  const uint8_t nmis = benchPeek(0xFC);
  benchRunCycles(1000);
  ASSERT_NE(benchPeek(0xFC), nmis) << "the NMIs come";
  const std::vector<uint8_t> start = imageNow();

  // The uninterrupted machine: the frame and the whole machine at each frame end, by the processor's cycle
  // count there.
  std::map<uint64_t, FrameEnd> framesAt;
  ASSERT_TRUE(loadState(start.data(), start.size(), chip.keepSetup, false, true));
  const uint64_t startCycle = benchCycles();
  for (int f = 0; f < 6; ++f) {
    benchRunFrames(1);
    framesAt[benchCycles()] = FrameEnd{frameHash(), machineHash()};
  }
  const VideoStandardTiming& timing = kVideoStandardTiming[chip.model];
  const uint64_t span = 2ull * timing.rasterLines * timing.cyclesPerLine;
  ASSERT_GE(framesAt.rbegin()->first - startCycle, span + 3ull * timing.rasterLines * timing.cyclesPerLine);

  constexpr uint64_t kStep = 11;
  constexpr uint64_t kBatch = 64 * kStep;
  uint32_t checked = 0, mismatched = 0, freshMachines = 0;
  std::string firstMismatch;
  for (uint64_t batch = 0; batch < span; batch += kBatch) {
    // The saves of this batch, from one uninterrupted run from the start.
    ASSERT_TRUE(loadState(start.data(), start.size(), chip.keepSetup, false, true));
    if (batch) benchRunCycles(batch);
    std::vector<std::pair<uint64_t, StateChunkList>> saves;
    for (uint64_t at = batch; at < batch + kBatch && at < span; at += kStep) {
      if (at > batch) benchRunCycles(kStep);
      saves.emplace_back(at, chunksNow());
    }
    for (size_t i = 0; i < saves.size(); ++i) {
      if (i == 0 && (batch / kBatch) % 4 == 1) {
        // Now and then a machine powered up afresh (another seed: another RAM pattern), booted to BASIC.
        BenchMachineOptions fresh = options;
        fresh.seed = static_cast<uint32_t>(batch + 7);
        fresh.ramInitErrors = true;
        ASSERT_TRUE(benchMachineCreate(fresh, &error)) << error;
        ASSERT_TRUE(benchWaitForReady(20000000));
        ++freshMachines;
      } else {
        // Another program runs first, for a number of cycles that differs from save to save.
        const std::vector<uint8_t>& other = others[(checked + i) % others.size()];
        ASSERT_TRUE(loadState(other.data(), other.size(), chip.keepSetup, false, true));
        benchRunCycles(100 + (saves[i].first * 37) % 4000);
      }
      ASSERT_TRUE(loadStateChunks(saves[i].second, chip.keepSetup, false, true)) << "saved at cycle " << saves[i].first;
      benchRunFrames(3);
      const auto expected = framesAt.find(benchCycles());
      ASSERT_NE(expected, framesAt.end()) << "saved at cycle " << saves[i].first << ": the frame ends elsewhere";
      if (expected->second.frame != frameHash() || expected->second.machine != machineHash()) {
        if (!mismatched) firstMismatch = std::to_string(saves[i].first);
        ++mismatched;
      }
    }
    checked += static_cast<uint32_t>(saves.size());
  }
  EXPECT_EQ(mismatched, 0u) << "of " << checked << " saves; the first at cycle " << firstMismatch
                            << " after the start";
  EXPECT_GE(checked, span / kStep);
  EXPECT_GE(freshMachines, 3u);
}

INSTANTIATE_TEST_SUITE_P(Chips, StateAtAnyCycle,
                         ::testing::Values(ChipCase{"6569", 0, false}, ChipCase{"6567R8", 1, false},
                                           ChipCase{"6567R56A", 2, true}),
                         [](const ::testing::TestParamInfo<ChipCase>& info) { return std::string(info.param.name); });

}  // namespace
