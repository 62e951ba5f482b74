// State snapshots on a running machine (free ROMs): save, load and save again give the same image; a run
// from a loaded state repeats the run from the saved moment; damaged and hostile files are refused and
// leave the machine exactly as it was; the load rules for setup, versions and SID #2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/machine_settings.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/cartridge/cartridge.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "sid/sid_chip.h"
#include "app/snapshot/snapshot_test_support.h"
#include "testbench/testbench.h"

namespace {

StateChunkList chunksOf(const std::vector<uint8_t>& image) {
  StateChunkList chunks;
  EXPECT_EQ(readStateContainer(kStateMagic, image.data(), image.size(), &chunks), kContainerOk);
  return chunks;
}

std::vector<uint8_t> pack(const StateChunkList& chunks) {
  std::vector<uint8_t> image;
  writeStateContainer(&image, kStateMagic, chunks, 99);
  return image;
}

StateChunk* findChunk(StateChunkList* chunks, uint32_t id) {
  for (StateChunk& chunk : *chunks)
    if (chunk.id == id) return &chunk;
  return nullptr;
}

class StateMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    ASSERT_TRUE(benchWaitForReady(20000000));
    gLastStateImage.clear();
  }
  void TearDown() override {
    gSid2Enabled = gSid3Enabled = 0;
    gVicIiModel = 0;
    driveEjectDisk(&gDriveRecords[0], false);
    benchMachineDestroy();
  }

  // The busy program (or another) started with RUN and running for a while.
  void startBusyMachine(const char* path = MORVEX_BUSY_PRG) {
    std::vector<uint8_t> prg;
    ASSERT_TRUE(benchReadFile(path, &prg));
    uint16_t start = 0, end = 0;
    ASSERT_TRUE(benchLoadPrg(prg, &start, &end));
    benchTypeText("RUN\n");
    benchRunFrames(60);
    ASSERT_EQ(gCpuPortValue & 7, 5) << "the program banks the KERNAL out when it runs";
  }
};

TEST_F(StateMachine, SaveLoadSaveGivesTheSameImage) {
  startBusyMachine();
  const std::vector<uint8_t> first = machineImage();
  ASSERT_TRUE(loadState(first.data(), first.size(), false, false, true));
  EXPECT_EQ(machineImage(), first);
}

// At each of 800 cycles in a row of the busy program (three voices whose frequencies change every frame,
// their noise clocks running whatever the waveform): loaded and saved again, the state is the one saved.
TEST_F(StateMachine, SaveLoadSaveGivesTheSameImageAtEachCycle) {
  startBusyMachine();
  uint32_t differed = 0;
  for (uint32_t cycle = 0; cycle < 800; ++cycle) {
    benchRunCycles(1);
    const std::vector<uint8_t> saved = machineImage();
    ASSERT_TRUE(loadState(saved.data(), saved.size(), false, false, true));
    if (machineImage() != saved) ++differed;
  }
  EXPECT_EQ(differed, 0u);
}

// Colour-index frames and the SIDs' samples at each frame end, and the whole machine every 50 frames.
struct RunRecord {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int32_t> sid;
  std::vector<std::vector<uint8_t>> images;
};

RunRecord runAndRecord(uint32_t frames) {
  RunRecord record;
  for (uint32_t f = 0; f < frames; ++f) {
    benchRunFrames(1);
    record.frames.emplace_back(benchFrame(), benchFrame() + kVicFrameBytes);
    // The chips' samples (the board's output stage after them starts settled at a load, and its level
    // carried over from before the save is not part of a state).
    for (uint32_t chip = 0; chip < 3; ++chip) record.sid.push_back(sidChip(chip).sample);
    if (f % 50 == 49) record.images.push_back(machineImage());
  }
  return record;
}

void expectSameRuns(const RunRecord& a, const RunRecord& b) {
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (size_t f = 0; f < a.frames.size(); ++f) ASSERT_TRUE(a.frames[f] == b.frames[f]) << "frame " << f;
  EXPECT_EQ(a.sid, b.sid);
  for (size_t i = 0; i < a.images.size(); ++i) ASSERT_TRUE(a.images[i] == b.images[i]) << "image " << i;
}

TEST_F(StateMachine, RunFromALoadedStateRepeatsTheRunFromTheSave) {
  startBusyMachine();
  const std::vector<uint8_t> saved = machineImage();
  const RunRecord first = runAndRecord(500);  // 10 emulated seconds
  ASSERT_TRUE(loadState(saved.data(), saved.size(), false, false, true));
  const RunRecord second = runAndRecord(500);
  expectSameRuns(first, second);
}

// A soft reset takes the processor's cycle count back to 0 wherever the SID step stood: a state saved
// afterwards must still load to the same sound, sample for sample.
TEST_F(StateMachine, AStateSavedAfterASoftResetRepeatsTheRunFromTheSave) {
  startBusyMachine();
  for (uint32_t reset = 0; reset < 2; ++reset) {
    benchRunCycles(7);  // the reset comes between two SID steps
    emulationResetProcessor();
    ciaReset(&gCia1);
    ciaReset(&gCia2);
    for (uint32_t chip = 0; chip < 3; ++chip) sidHardReset(sidChip(chip));
    // The old READY. stays on the screen until the KERNAL clears it: boot first.
    benchRunFrames(100);
    ASSERT_TRUE(benchWaitForReady(20000000));
    startBusyMachine();
    const std::vector<uint8_t> saved = machineImage();
    const RunRecord first = runAndRecord(100);
    ASSERT_TRUE(loadState(saved.data(), saved.size(), false, false, true));
    const RunRecord second = runAndRecord(100);
    expectSameRuns(first, second);
  }
}

TEST_F(StateMachine, AnNtscStateRunsAlikeInAPalMachine) {
  gVicIiModel = 1;
  benchRunFrames(3);  // the chip follows the setting at a frame start
  startBusyMachine();
  const std::vector<uint8_t> saved = machineImage();
  const RunRecord first = runAndRecord(150);
  gVicIiModel = 0;
  benchRunFrames(3);
  ASSERT_EQ(gVideoStandard, 0);
  ASSERT_TRUE(loadState(saved.data(), saved.size(), false, false, true));
  EXPECT_EQ(gVicIiModel, 1);
  const RunRecord second = runAndRecord(150);
  expectSameRuns(first, second);
}

// ---- Refused files ---------------------------------------------------------------------------------

struct Mutation {
  const char* name;
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> make;
  const char* line;  // a line the refusal prints
};

std::vector<uint8_t> withChunks(const std::vector<uint8_t>& image, const std::function<void(StateChunkList*)>& edit) {
  StateChunkList chunks = chunksOf(image);
  edit(&chunks);
  return pack(chunks);
}

template <typename Field>
std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> setField(uint32_t id, size_t offset, Field value) {
  return [=](const std::vector<uint8_t>& image) {
    return withChunks(image, [&](StateChunkList* chunks) {
      StateChunk* chunk = findChunk(chunks, id);
      std::memcpy(chunk->data.data() + offset, &value, sizeof value);
    });
  };
}

std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> addChunk(uint32_t id, std::vector<uint8_t> data) {
  return [=](const std::vector<uint8_t>& image) {
    return withChunks(image, [&](StateChunkList* chunks) { chunks->push_back(StateChunk{id, data}); });
  };
}

// Where a field of sprite n's sequencer record lies in chunk 7.
size_t vicSpriteField(int n, size_t field) {
  return offsetof(VicState, sequencers) + offsetof(VicSequencers, sprites) + n * sizeof(VicSprite) + field;
}
// A change of one chunk's record, made on the record as the good image holds it.
template <typename Record>
std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> editRecord(uint32_t id, size_t offset,
                                                                             std::function<void(Record&)> edit) {
  return [=](const std::vector<uint8_t>& image) {
    return withChunks(image, [&](StateChunkList* chunks) {
      StateChunk* chunk = findChunk(chunks, id);
      Record record;
      std::memcpy(&record, chunk->data.data() + offset, sizeof record);
      edit(record);
      std::memcpy(chunk->data.data() + offset, &record, sizeof record);
    });
  };
}
auto editVic(std::function<void(VicState&)> edit) { return editRecord<VicState>(kChunkVic, 0, edit); }
auto editCpu(std::function<void(CpuState&)> edit) { return editRecord<CpuState>(kChunkCpu, 0, edit); }
auto editCia1(std::function<void(CiaState&)> edit) { return editRecord<CiaState>(kChunkCias, 0, edit); }

// Where the first voice's saved fields start in a version-3 SID chunk: index, base, 32 registers.
constexpr size_t kSidVoice1 = 3 + 32 - kSidVoiceSavedOffset;
auto editSidVoice1(std::function<void(SidVoice&)> edit) { return editRecord<SidVoice>(kChunkSid, kSidVoice1, edit); }

std::vector<uint8_t> u32Bytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

TEST_F(StateMachine, RefusedFilesLeaveTheMachineAndTheLastStateAsTheyWere) {
  startBusyMachine();
  // A disk in drive 8, so that a refused disk chunk must leave it.
  driveInsertBlankD64(&gDriveRecords[0], "KEPT", "01");
  const std::vector<uint8_t> good = machineImage();
  gLastStateImage = {1, 2, 3};
  const Mutation cases[] = {
      {"cut in half", [](const std::vector<uint8_t>& i) { return std::vector<uint8_t>(i.begin(), i.begin() + i.size() / 2); },
       "  - RAM snapshot not found"},
      {"cut before the end marker", [](const std::vector<uint8_t>& i) { return std::vector<uint8_t>(i.begin(), i.end() - 3); },
       "  - CIA snapshot not found"},
      {"an S word changed", [](const std::vector<uint8_t>& i) { std::vector<uint8_t> d = i; d[15 + 4 + 12 + 1] ^= 1; return d; },
       "  - Version information not found"},
      {"RAM chunk of 65535 bytes", [](const std::vector<uint8_t>& i) {
         return withChunks(i, [](StateChunkList* c) { findChunk(c, kChunkRam)->data.pop_back(); }); },
       "  - RAM snapshot not found"},
      {"no CPU chunk", [](const std::vector<uint8_t>& i) {
         return withChunks(i, [](StateChunkList* c) { findChunk(c, kChunkCpu)->id = 77; }); },
       "  - CPU snapshot not found"},
      {"version chunk of 3 bytes", [](const std::vector<uint8_t>& i) {
         return withChunks(i, [](StateChunkList* c) { findChunk(c, kChunkVersion)->data.pop_back(); }); },
       "  - Version information not found"},
      {"CPU cycle state of class 200", setField<uint16_t>(kChunkCpu, offsetof(CpuState, cycleState), 0x01C8),
       "  - CPU snapshot out of range"},
      {"CPU opcode 300", setField<uint16_t>(kChunkCpu, offsetof(CpuState, opcode), 300), "  - CPU snapshot out of range"},
      {"VIC-II raster line 312 on PAL", setField<uint16_t>(kChunkVic, offsetof(VicState, rasterLine), 312),
       "  - VIC-II snapshot out of range"},
      {"VIC-II cycle 0", setField<uint8_t>(kChunkVic, offsetof(VicState, cycle), 0), "  - VIC-II snapshot out of range"},
      {"VIC-II frame offset past the frame", setField<uint32_t>(kChunkVic, offsetof(VicState, frameWriteOffset), 0x7FFFFFF8u),
       "  - VIC-II snapshot out of range"},
      {"VIC-II bank base off its bank", setField<uint16_t>(kChunkVic, offsetof(VicState, bankBase), 0xF000),
       "  - VIC-II snapshot out of range"},
      {"VIC-II sprite 3 numbered 200 (its number picks its registers)",
       setField<uint8_t>(kChunkVic, vicSpriteField(3, offsetof(VicSprite, number)), 200),
       "  - VIC-II snapshot out of range"},
      {"VIC-II sprite 5 with bit $40", setField<uint8_t>(kChunkVic, vicSpriteField(5, offsetof(VicSprite, mask)), 0x40),
       "  - VIC-II snapshot out of range"},
      {"VIC-II sprite 0 at half pixel 200 of its data",
       setField<uint8_t>(kChunkVic, vicSpriteField(0, offsetof(VicSprite, counter)), 200),
       "  - VIC-II snapshot out of range"},
      {"VIC-II sprite 7 at X 1000", setField<uint16_t>(kChunkVic, vicSpriteField(7, offsetof(VicSprite, startX)), 1000),
       "  - VIC-II snapshot out of range"},
      {"VIC-II sprite 2 with colour index 16",
       setField<uint64_t>(kChunkVic, vicSpriteField(2, offsetof(VicSprite, colors)), 0x10),
       "  - VIC-II snapshot out of range"},
      {"VIC-II graphics mode 8",
       setField<uint8_t>(kChunkVic, offsetof(VicState, sequencers) + offsetof(VicSequencers, graphics), 8),
       "  - VIC-II snapshot out of range"},
      {"VIC-II last character loaded at pixel 9",
       setField<uint8_t>(kChunkVic,
                         offsetof(VicState, sequencers) + offsetof(VicSequencers, graphics) +
                             offsetof(VicGraphicsSequencer, finalLoadPixel),
                         9),
       "  - VIC-II snapshot out of range"},
      {"VIC-II pixels of colour index $F0",
       setField<uint64_t>(kChunkVic, offsetof(VicState, sequencers) + offsetof(VicSequencers, pixels), 0xF0ull << 56),
       "  - VIC-II snapshot out of range"},
      {"VIC-II record of version 3 in a version-4 file", [](const std::vector<uint8_t>& i) {
         return withChunks(i, [](StateChunkList* c) { findChunk(c, kChunkVic)->data.resize(1380); }); },
       "  - VIC-II snapshot not found"},
      {"CIA pipeline bit 40", setField<uint64_t>(kChunkCias, offsetof(CiaState, delay), 1ull << 40),
       "  - CIA snapshot out of range"},
      {"SID index 3", setField<uint8_t>(kChunkSid, 0, 3), "  - SID snapshot out of range"},
      {"SID #2 at $1234", addChunk(kChunkSid, [] {
         std::vector<uint8_t> d(sidStateSize(3));
         d[0] = 1; d[1] = 0x34; d[2] = 0x12;
         return d; }()), "  - SID snapshot out of range"},
      {"tape chunk with n = 2^32 - 16", addChunk(kChunkTape, [] {
         std::vector<uint8_t> d(16, 0);
         const std::vector<uint8_t> n = u32Bytes(0xFFFFFFF0u);
         d.insert(d.end(), n.begin(), n.end());
         return d; }()), "  - Tape image damaged"},
      {"disk chunk of 4 bytes with n = 2^32 - 16", addChunk(kChunkDiskD64, u32Bytes(0xFFFFFFF0u)), "  - Disk image damaged"},
      {"disk chunk with a short D64", addChunk(kChunkDiskD64, [] {
         std::vector<uint8_t> d = u32Bytes(1000);
         d.resize(1004, 0);
         return d; }()), "  - Disk image damaged"},
      {"G64 chunk that is not a G64", addChunk(kChunkDiskG64, [] {
         std::vector<uint8_t> d = u32Bytes(64);
         d.resize(68, 7);
         return d; }()), "  - Disk image damaged"},
      {"cartridge chunk without a CRT", addChunk(kChunkCartridge, [] {
         std::vector<uint8_t> d(kCartridgeStateSize, 0);
         d[512] = d[513] = d[514] = d[515] = 1;
         const std::vector<uint8_t> n = u32Bytes(64);
         d.insert(d.end(), n.begin(), n.end());
         d.resize(d.size() + 64, 0);
         return d; }()), "  - Cartridge image damaged"},
      // Values no cycle of the machine leaves behind.
      {"VIC-II frame-complete flag up", editVic([](VicState& v) { v.frameComplete = 1; }), "  - VIC-II snapshot out of range"},
      {"VIC-II compare value apart from $D012", editVic([](VicState& v) { v.rasterCompare ^= 1; }),
       "  - VIC-II snapshot out of range"},
      {"VIC-II line 0 pending in cycle 30", editVic([](VicState& v) { v.line0Pending = 1; v.cycle = 30; }),
       "  - VIC-II snapshot out of range"},
      {"VIC-II deferred compare IRQ 5 cycles ahead", editVic([](VicState& v) { v.cycle = 20; v.deferredIrqCycle = 25; }),
       "  - VIC-II snapshot out of range"},
      {"VIC-II X counter 520 on line 100", editVic([](VicState& v) { v.rasterLine = 100; v.cycle = 13; v.xCounter = 520; }),
       "  - VIC-II snapshot out of range"},
      {"VIC-II X counter 404", editVic([](VicState& v) { v.xCounter = 404; }), "  - VIC-II snapshot out of range"},
      {"VIC-II BA high after 2 cycles low", editVic([](VicState& v) { v.ba = 1; v.baCycles = 2; }),
       "  - VIC-II snapshot out of range"},
      {"VIC-II latch bit 5", editVic([](VicState& v) { v.regs[0x19] |= 0x20; }), "  - VIC-II snapshot out of range"},
      {"VIC-II IRQ output against IR", editVic([](VicState& v) { v.irqOutput ^= 1; }), "  - VIC-II snapshot out of range"},
      {"VIC-II IR without a source", editVic([](VicState& v) { v.regs[0x19] = 0x80; v.irqOutput = 0; v.deferredIrqCycle = 0; }),
       "  - VIC-II snapshot out of range"},
      {"VIC-II Y-expansion flip-flop clear without expansion",
       editVic([](VicState& v) { v.regs[0x17] = 0; v.yExpandFlipFlops = 0xFE; }), "  - VIC-II snapshot out of range"},
      {"VIC-II colour line nibble 31", editVic([](VicState& v) { v.colorLine[3] = 31; }), "  - VIC-II snapshot out of range"},
      {"VIC-II left border colour 16", editVic([](VicState& v) { v.leftBorderColor = 16; }), "  - VIC-II snapshot out of range"},
      {"CPU with RESET low", editCpu([](CpuState& c) { c.reset = 0; }), "  - CPU snapshot out of range"},
      {"CPU held with RDY high", editCpu([](CpuState& c) { c.halted = 1; c.rdy = 1; }), "  - CPU snapshot out of range"},
      {"CPU IRQ input without the pin", editCpu([](CpuState& c) { c.irq = 1; c.interruptInputs |= 1; }),
       "  - CPU snapshot out of range"},
      {"CPU pipeline bit 0", editCpu([](CpuState& c) { c.interruptPipeline |= 1; }), "  - CPU snapshot out of range"},
      {"CPU pipeline bit 2", editCpu([](CpuState& c) { c.interruptPipeline |= 4; }), "  - CPU snapshot out of range"},
      {"CPU V flag byte 2", editCpu([](CpuState& c) { c.v = 2; }), "  - CPU snapshot out of range"},
      {"CPU reserved byte", editCpu([](CpuState& c) { c.reserved = 1; }), "  - CPU snapshot out of range"},
      {"CPU cycle 7 of an implied opcode", editCpu([](CpuState& c) { c.cycleState = 0x0700; c.opcode = 0xEA; }),
       "  - CPU snapshot out of range"},
      {"CPU in a JAM's class", editCpu([](CpuState& c) { c.cycleState = 0x0100 | kClassJam; c.opcode = 0x02; }),
       "  - CPU snapshot out of range"},
      {"CPU in the interrupt's display class", editCpu([](CpuState& c) { c.cycleState = 0x0100 | kClassInterrupt; }),
       "  - CPU snapshot out of range"},
      {"CPU taken branch at cycle 1", editCpu([](CpuState& c) { c.cycleState = 0x0100 | kClassBranchTaken; c.opcode = 0xD0; }),
       "  - CPU snapshot out of range"},
      {"CPU NOP in an absolute read", editCpu([](CpuState& c) { c.cycleState = 0x0200 | kClassAbsRead; c.opcode = 0xEA; }),
       "  - CPU snapshot out of range"},
      {"CPU fetch after opcode 256", editCpu([](CpuState& c) { c.cycleState = 0; c.opcode = 256; }),
       "  - CPU snapshot out of range"},
      {"CIA CNT low", editCia1([](CiaState& c) { c.cnt = 0; }), "  - CIA snapshot out of range"},
      {"CIA ICR bit 5", editCia1([](CiaState& c) { c.icrFlags |= 0x20; }), "  - CIA snapshot out of range"},
      {"CIA mask bit 7", editCia1([](CiaState& c) { c.icrMask |= 0x80; }), "  - CIA snapshot out of range"},
      {"CIA late clear of timer A", editCia1([](CiaState& c) { c.icrToClear = 1; }), "  - CIA snapshot out of range"},
      {"CIA load stage fed", editCia1([](CiaState& c) { c.feed |= kCiaLoadA0; }), "  - CIA snapshot out of range"},
      {"CIA power line at 2^31 - 1", editCia1([](CiaState& c) { c.powerLineAccumulator = 0x7FFFFFFF; }),
       "  - CIA snapshot out of range"},
      {"CIA power line at -1000", editCia1([](CiaState& c) { c.powerLineAccumulator = -1000; }),
       "  - CIA snapshot out of range"},
      {"CIA jitter register 0", editCia1([](CiaState& c) { c.powerLineLfsr = 0; }), "  - CIA snapshot out of range"},
      {"CIA TOD divider 6", editCia1([](CiaState& c) { c.todDivider = 6; }), "  - CIA snapshot out of range"},
      {"SID voice 1 test countdown -5", setField<int32_t>(kChunkSid, kSidVoice1 + offsetof(SidVoice, testCountdown), -5),
       "  - SID snapshot out of range"},
      {"SID voice 1 phase with a low byte", setField<uint32_t>(kChunkSid, kSidVoice1 + offsetof(SidVoice, accumulator), 0x12345601u),
       "  - SID snapshot out of range"},
      {"SID voice 1 period 7", setField<uint16_t>(kChunkSid, kSidVoice1 + offsetof(SidVoice, env.currentPeriod), 7),
       "  - SID snapshot out of range"},
      {"SID voice 1 exponential period 3", setField<uint8_t>(kChunkSid, kSidVoice1 + offsetof(SidVoice, env.expPeriod), 3),
       "  - SID snapshot out of range"},
      {"SID voice 1 noise clock at -2", setField<int32_t>(kChunkSid, kSidVoice1 + offsetof(SidVoice, noiseCountdown), -2),
       "  - SID snapshot out of range"},
      {"SID voice 1 output 4096", setField<uint32_t>(kChunkSid, kSidVoice1 + offsetof(SidVoice, output), 4096),
       "  - SID snapshot out of range"},
      // The running sum left behind by an output of the last 22 in the ring: the output leaving the box later
      // takes more from the sum than it added.
      {"SID voice 1 newest output changed without the running sum",
       editSidVoice1([](SidVoice& v) { v.history[v.historyIndex] ^= 1; }), "  - SID snapshot out of range"},
      {"SID voice 1 oldest output of the box changed without the running sum",
       editSidVoice1([](SidVoice& v) { v.history[uint8_t(v.historyIndex - 21)] ^= 8; }), "  - SID snapshot out of range"},
      // Cycles since the last sample whose product with 22 passes 2^32 (the mix's divisor wraps to 18).
      {"SID voice 1 195225787 cycles since the last sample",
       editSidVoice1([](SidVoice& v) { v.sampleCycles = 195225787; v.sampleSum = 0; }), "  - SID snapshot out of range"},
  };
  for (const Mutation& m : cases) {
    consoleClear(&gConsoleLines);
    const std::vector<uint8_t> bad = m.make(good);
    EXPECT_FALSE(stateLoadUserImage(bad.data(), bad.size())) << m.name;
    EXPECT_TRUE(machineImage() == good) << m.name << ": the machine changed";
    EXPECT_EQ(gLastStateImage, (std::vector<uint8_t>{1, 2, 3})) << m.name;
    const std::string text = consoleText();
    EXPECT_NE(text.find(" State loading failed:"), std::string::npos) << m.name;
    EXPECT_NE(text.find(m.line), std::string::npos) << m.name << "\n" << text;
    // A refused part is named once, by its fault.
    const std::string line = m.line;
    const size_t outOfRange = line.find(" out of range");
    if (outOfRange != std::string::npos) {
      EXPECT_EQ(text.find(line.substr(0, outOfRange) + " not found"), std::string::npos) << m.name << "\n" << text;
    }
  }
  EXPECT_TRUE(gDriveRecords[0].disk.mounted);
  // The good file loads and becomes the last state.
  EXPECT_TRUE(stateLoadUserImage(good.data(), good.size()));
  EXPECT_EQ(gLastStateImage, good);
}

// States the running machine makes load again: an NMI that waits for the end of an instruction walks up the
// processor's interrupt pipeline, and on the NTSC chips the X counter reaches 512 before cycle 14 resets it.
TEST_F(StateMachine, StatesTheRunningMachineMakesAreAccepted) {
  const struct {
    const char* name;
    int32_t model;
    bool (*reached)();
  } cases[] = {
      {"an NMI waiting for two cycles and more (interrupt pipeline bits 4-7)", 0,
       [] { return (gC64Cpu.interruptPipeline & 0xF0) != 0; }},
      {"the 6567R8's X counter at 512", 1, [] { return gVic.xCounter == 512; }},
      {"the 6567R56A's X counter at 512", 2, [] { return gVic.xCounter == 512; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gVicIiModel = c.model;
    benchRunFrames(3);  // the chip follows the setting at a frame start
    ASSERT_EQ(gVideoStandard, c.model);
    startBusyMachine();
    // The busy program's NMI comes every 20,000 cycles.
    for (uint32_t cycle = 0; cycle < 45000 && !c.reached(); ++cycle) benchRunCycles(1);
    ASSERT_TRUE(c.reached());
    const std::vector<uint8_t> image = machineImage();
    consoleClear(&gConsoleLines);
    // (The setup chunk names the 6567R56A as the 6567R8: that state loads where the machine is set to it.)
    EXPECT_TRUE(loadState(image.data(), image.size(), c.model == 2, false, true)) << consoleText();
    EXPECT_TRUE(machineImage() == image);
  }
}

// RESTORE pulls the processor's NMI line low for one cycle, and the loop lets it go in the next. A state
// saved in between runs on as the machine did: the line is up again in the next cycle (else the next
// NMI, a CIA 2 timer's or another RESTORE, finds it low and is lost, unless a read of CIA 2's interrupt
// register happens to set it first). The busy program counts both kinds of NMI on its screen.
TEST_F(StateMachine, AStateSavedWhileRestoreHoldsTheNmiLineRunsOnAsTheMachineDid) {
  startBusyMachine();
  benchPushInputEvent(InputEvent{kInputEventRestore, 0, kInputFlagPressed});
  for (uint32_t cycle = 0; cycle < 100000 && gRestoreNmiLine; ++cycle) benchRunCycles(1);
  ASSERT_EQ(gRestoreNmiLine, 0);
  const std::vector<uint8_t> saved = machineImage();
  benchRunCycles(1);
  const std::vector<uint8_t> nextCycle = machineImage();
  const RunRecord first = runAndRecord(100);
  benchRunFrames(7);  // elsewhere, then the load
  ASSERT_TRUE(loadState(saved.data(), saved.size(), false, false, true));
  benchRunCycles(1);
  // The machine's records one cycle on (the SIDs are compared by their samples below).
  StateChunkList now = chunksOf(machineImage()), then = chunksOf(nextCycle);
  for (uint32_t id : {kChunkRam, kChunkCpu, kChunkVic, kChunkCias})
    EXPECT_TRUE(findChunk(&now, id)->data == findChunk(&then, id)->data) << "chunk " << id;
  EXPECT_EQ(cpuGetNmiPin(&gC64Cpu), 1);
  const RunRecord second = runAndRecord(100);
  expectSameRuns(first, second);
}

// The power-on state has no setup and is loaded with the setup kept, by a hard reset, also after the model
// was switched: its PAL record, taken at a frame end on the 6569's last line (311), runs on the 6569 until
// the configured NTSC chip takes over at the next frame's first visible line.
TEST_F(StateMachine, APowerOnStateSavedBeforeASwitchOfTheModelLoads) {
  benchRunFrames(1);
  ASSERT_EQ(gVic.rasterLine, 311);
  std::vector<uint8_t> powerOn;
  saveState(&powerOn, true, true, true, "", "", "");
  gVicIiModel = 1;
  benchRunFrames(3);
  ASSERT_EQ(gVideoStandard, 1);
  consoleClear(&gConsoleLines);
  ASSERT_TRUE(loadStateWithRollback(powerOn.data(), powerOn.size(), true, true)) << consoleText();
  EXPECT_EQ(gVideoStandard, 0);
  EXPECT_EQ(gVic.rasterLine, 311);
  benchRunFrames(2);
  EXPECT_EQ(gVicIiModel, 1);
  EXPECT_EQ(gVideoStandard, 1);
  EXPECT_LT(gVic.rasterLine, 263);
  // A record no chip can have left stays refused.
  const std::vector<uint8_t> bad = setField<uint16_t>(kChunkVic, offsetof(VicState, rasterLine), 400)(powerOn);
  EXPECT_FALSE(loadStateWithRollback(bad.data(), bad.size(), true, true));
}

TEST_F(StateMachine, UnknownChunksAreSkipped) {
  startBusyMachine();
  const std::vector<uint8_t> good = machineImage();
  const std::vector<uint8_t> extra = addChunk(99, {1, 2, 3})(good);
  benchRunFrames(5);
  ASSERT_TRUE(loadState(extra.data(), extra.size(), false, false, true));
  EXPECT_TRUE(machineImage() == good);
}

TEST_F(StateMachine, SetupModelTwoLoadsAsModelOneAndKeepSetupLeavesIt) {
  // Kept setup: a PAL state with model 2 leaves the PAL machine.
  const std::vector<uint8_t> pal = setField<uint8_t>(kChunkSetup, 1, 2)(machineImage());
  ASSERT_TRUE(loadState(pal.data(), pal.size(), true, false, true));
  EXPECT_EQ(gVicIiModel, 0);
  // An NTSC state with model 2 loaded into the PAL machine runs as model 1.
  gVicIiModel = 1;
  benchRunFrames(3);
  const std::vector<uint8_t> ntsc = setField<uint8_t>(kChunkSetup, 1, 2)(machineImage());
  gVicIiModel = 0;
  benchRunFrames(3);
  ASSERT_TRUE(loadState(ntsc.data(), ntsc.size(), false, false, true));
  EXPECT_EQ(gVicIiModel, 1);
  EXPECT_EQ(gVideoStandard, 1);
  // The PAL record under an NTSC setup names a line the NTSC chip does not have: refused.
  const std::vector<uint8_t> mixed = setField<uint16_t>(kChunkVic, offsetof(VicState, rasterLine), 300)(
      setField<uint8_t>(kChunkSetup, 1, 1)(pal));
  EXPECT_FALSE(loadState(mixed.data(), mixed.size(), false, false, true));
}

TEST_F(StateMachine, VersionTwoSidChunksKeepThePaddleRegisters) {
  StateChunkList chunks = chunksOf(machineImage());
  findChunk(&chunks, kChunkVersion)->data = u32Bytes(2);
  findChunk(&chunks, kChunkVic)->data.resize(1380);  // the VIC-II's record of that version
  StateChunk* sid = findChunk(&chunks, kChunkSid);
  sid->data.erase(sid->data.begin() + 3 + 25, sid->data.begin() + 3 + 32);  // 25 registers
  sid->data[3 + 24] = 0x1F;  // volume 15, a low-pass filter mode
  SidChip& chip = sidChip(0);
  chip.registers[25] = (chip.registers[25] & ~0xFFu) | 0x42;
  const std::vector<uint8_t> image = pack(chunks);
  ASSERT_TRUE(loadState(image.data(), image.size(), false, false, true));
  EXPECT_EQ(chip.registers[25] & 0xFF, 0x42u);
  EXPECT_EQ(chip.registers[24] & 0xFF, 0x1Fu);
  // The version-3 length under version 2 is not that version's layout: no SID #1, refused.
  StateChunkList wrong = chunksOf(machineImage());
  findChunk(&wrong, kChunkVersion)->data = u32Bytes(2);
  findChunk(&wrong, kChunkVic)->data.resize(1380);
  const std::vector<uint8_t> refused = pack(wrong);
  consoleClear(&gConsoleLines);
  EXPECT_FALSE(loadState(refused.data(), refused.size(), false, false, true));
  EXPECT_NE(consoleText().find("  - SID snapshot not found"), std::string::npos) << consoleText();
  EXPECT_EQ(consoleText().find("  - VIC-II snapshot"), std::string::npos) << consoleText();
}

// A file of version 3 holds the VIC-II's record without its sequencers. It loads, and the machine it makes
// does not depend on the one it was loaded into: the sequencers start as a reset leaves them. Its record
// under version 4 and the version-4 record under version 3 are not their versions' layouts.
TEST_F(StateMachine, AVersionThreeFileLoadsTheSameIntoAnyMachine) {
  startBusyMachine(MORVEX_SPRITE_PRG);
  // Saved while two sprites are being drawn (their sequencers mid-way through their data).
  for (uint32_t cycle = 0; cycle < 40000 && __builtin_popcount(gVicSequencers.spritesStarted) < 2; ++cycle)
    benchRunCycles(1);
  ASSERT_GE(__builtin_popcount(gVicSequencers.spritesStarted), 2);
  StateChunkList chunks = chunksOf(machineImage());
  findChunk(&chunks, kChunkVersion)->data = u32Bytes(3);
  findChunk(&chunks, kChunkVic)->data.resize(1380);
  const std::vector<uint8_t> versionThree = pack(chunks);
  // Loaded into the sprite program at ten other cycles (its sprites drawing elsewhere each time), and run
  // on for two frames and a bit: the same machine every time, with no sprite drawing at the start.
  std::vector<uint8_t> first;
  for (uint32_t landing = 0; landing < 10; ++landing) {
    benchRunCycles(1000 + 777 * landing);
    ASSERT_TRUE(loadState(versionThree.data(), versionThree.size(), false, false, true)) << landing;
    for (const VicSprite& s : gVicSprites) EXPECT_FALSE(s.started) << landing;
    benchRunCycles(40000);
    if (landing == 0) {
      first = machineImage();
    } else {
      EXPECT_TRUE(machineImage() == first) << "landing " << landing;
    }
  }
  // A version-3 record under version 4 is not found, nor a version-4 record under version 3.
  StateChunkList wrong = chunksOf(machineImage());
  findChunk(&wrong, kChunkVersion)->data = u32Bytes(3);
  const std::vector<uint8_t> refused = pack(wrong);
  consoleClear(&gConsoleLines);
  EXPECT_FALSE(loadState(refused.data(), refused.size(), false, false, true));
  EXPECT_NE(consoleText().find("  - VIC-II snapshot not found"), std::string::npos) << consoleText();
}

TEST_F(StateMachine, SidTwoAtD420IsEnabledUnlessTheSetupIsKept) {
  gSid2Enabled = 1;
  gSid2Address = 0xD420;
  const std::vector<uint8_t> image = machineImage();
  gSid2Enabled = 0;
  gSid2Address = 0xD500;
  ASSERT_TRUE(loadState(image.data(), image.size(), true, false, true));
  EXPECT_EQ(gSid2Enabled, 0);
  EXPECT_EQ(gSid2Address, 0xD500);
  ASSERT_TRUE(loadState(image.data(), image.size(), false, false, true));
  EXPECT_EQ(gSid2Enabled, 1);
  EXPECT_EQ(gSid2Address, 0xD420);
}

TEST_F(StateMachine, TextsAreCutToTheirLimitsAndPrintedWithoutControlBytes) {
  const std::string longTitle(300, 'T');
  const std::string author = std::string("A\x07") + "B";
  std::vector<uint8_t> image;
  saveState(&image, false, true, false, longTitle.c_str(), author.c_str(), "");
  StateChunkList chunks = chunksOf(image);
  const StateChunk* info = findChunk(&chunks, kChunkInfo);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->data.size(), 1u + 255 + 1 + 3 + 2);
  EXPECT_EQ(info->data[0], 255);
  consoleClear(&gConsoleLines);
  ASSERT_TRUE(loadState(image.data(), image.size(), false, false, false));
  const std::string text = consoleText();
  EXPECT_NE(text.find(" Title: " + std::string(255, 'T') + "\n"), std::string::npos);
  EXPECT_NE(text.find(" Author: A?B\n"), std::string::npos);
  EXPECT_EQ(text.find(" Comment:"), std::string::npos);
  EXPECT_NE(text.find("State loaded (no cartridge inserted)"), std::string::npos);
}

// The size limit: 1 MiB for the machine's own chunks, drive 8's record with a host file of 16 MiB in a
// channel, and the largest tape (20 + 16 MiB), disk (a G64 of 255 half-tracks, 20,891,907 bytes) and
// cartridge (8,396,864 bytes) with their chunks' framing: 1,048,576 + (12 + 312 + 16,777,216) +
// (12 + 16 + 4 + 16,777,236) + (12 + 4 + 20,891,907) + (12 + 556 + 4 + 8,396,864).
TEST_F(StateMachine, TheSizeLimitHoldsTheLargestMachineAndRefusesMore) {
  EXPECT_EQ(kStateLargestFile, 63892743u);
  // The machine at its largest: the longest texts and three SIDs, without media.
  gSid2Enabled = gSid3Enabled = 1;
  gSid2Address = 0xD420;
  gSid3Address = 0xD440;
  const std::string title(255, 'T'), author(255, 'A'), comment(65535, 'C');
  std::vector<uint8_t> largest;
  saveState(&largest, false, true, true, title.c_str(), author.c_str(), comment.c_str());
  EXPECT_LT(largest.size(), kStateMachineLargest);
  gSid2Enabled = gSid3Enabled = 0;
  // Padding after the end marker is read over: at the limit the image loads, one byte more is refused
  // with its size named and the machine unchanged.
  benchRunFrames(3);
  std::vector<uint8_t> image = machineImage();
  image.resize(kStateLargestFile, 0);
  benchRunFrames(3);
  const std::vector<uint8_t> before = machineImage();
  image.push_back(0);
  consoleClear(&gConsoleLines);
  EXPECT_FALSE(loadState(image.data(), image.size(), false, false, true));
  EXPECT_NE(consoleText().find("  - File too large (63892744 bytes, at most 63892743)"), std::string::npos)
      << consoleText();
  EXPECT_TRUE(machineImage() == before);
  image.pop_back();
  EXPECT_TRUE(loadState(image.data(), image.size(), false, false, true));
  EXPECT_FALSE(machineImage() == before);
}

TEST_F(StateMachine, StateWithoutMediaAndSetupKeepsTheDiskAndTheModel) {
  driveInsertBlankD64(&gDriveRecords[0], "STAYS", "02");
  std::vector<uint8_t> powerOn;
  saveState(&powerOn, true, true, true, "", "", "");
  EXPECT_EQ(chunksOf(powerOn).size(), 9u);  // 1 2 3 5 6 7 8 9 15
  ASSERT_TRUE(loadStateWithRollback(powerOn, true, false));
  EXPECT_TRUE(gDriveRecords[0].disk.mounted);
  // A state with the disk brings it back into an empty drive.
  const std::vector<uint8_t> withDisk = machineImage();
  driveEjectDisk(&gDriveRecords[0], false);
  ASSERT_TRUE(loadState(withDisk.data(), withDisk.size(), false, false, true));
  ASSERT_TRUE(gDriveRecords[0].disk.mounted);
  EXPECT_EQ(std::memcmp(d64GetDiskName(&gDriveRecords[0].disk), "STAYS", 5), 0);
}

TEST_F(StateMachine, UserSaveBecomesTheLastStateOnlyOnceWritten) {
  char pattern[] = "/tmp/morvex-states-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  fileSetBaseFolder(base);
  // "States" is a file: the save cannot be written, says so, and the last state stays.
  ASSERT_EQ(system(("mkdir -p '" + base + "/MorvexData' && touch '" + base + "/MorvexData/States'").c_str()), 0);
  gLastStateImage = {9};
  consoleClear(&gConsoleLines);
  std::string path;
  EXPECT_EQ(stateSaveUserFile("GAME", &path), StateSaveResult::kWriteFailed);
  EXPECT_EQ(gLastStateImage, std::vector<uint8_t>{9});
  EXPECT_NE(consoleText().find("Cannot save state to file"), std::string::npos);
  EXPECT_EQ(consoleText().find("Morvex state saved"), std::string::npos);
  // With the folder in place the file is written and becomes the last state.
  ASSERT_EQ(system(("rm '" + base + "/MorvexData/States'").c_str()), 0);
  EXPECT_EQ(stateSaveUserFile("GAME", &path), StateSaveResult::kSaved);
  std::vector<uint8_t> written;
  ASSERT_TRUE(benchReadFile(path, &written));
  EXPECT_EQ(written, gLastStateImage);
  EXPECT_NE(path.find("/States/GAME_"), std::string::npos);
  EXPECT_NE(path.find(".MorvexState"), std::string::npos);
  EXPECT_TRUE(stateLoadLast());
  ASSERT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
}

}  // namespace
