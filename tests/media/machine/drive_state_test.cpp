// A state saved while the C64 talks to drive 8 runs on as the saved machine: LOAD"SPREAD",8,1 from a D64
// and from the host folder, and SAVE"OUT",8 into the host folder, are saved at cycles spread over the whole
// transfer (from just before the drive is addressed to after its last byte); each state is loaded into a
// machine that first ran something else (a BASIC loop, or a LOAD of another file from the other source, cut
// off in the middle), and at a fixed cycle after the transfer the machine (RAM, processor, VIC-II, SIDs,
// CIAs, drive 8's device) equals the uninterrupted machine's, and the SAVE wrote the same file.
// Besides: a state file of version 4 (without the drive's record) still loads, with drive 8 idle and the bus
// released, and a damaged drive record is refused with the machine left as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "machine/input/input_events.h"
#include "machine/memory/memory_map.h"
#include "media/bench/bench_disk.h"
#include "media/disk/d64_image.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "testbench/testbench.h"

namespace fs = std::filesystem;

namespace {

enum class Source { kDisk, kHostFolder };

// 400 bytes for $C000: two sectors on a disk (254 + 146 data bytes), the last one sent with EOI.
std::vector<uint8_t> spreadProgram(uint8_t salt) {
  std::vector<uint8_t> prg = {0x00, 0xC0};
  for (int i = 0; i < 400; i++) prg.push_back(uint8_t(i * 13 + salt));
  return prg;
}

// A BASIC program of REM lines at $0801 (about 500 bytes), for SAVE to take.
std::vector<uint8_t> basicProgram() {
  std::vector<uint8_t> prg = {0x01, 0x08};
  uint16_t address = 0x0801;
  for (int line = 0; line < 16; line++) {
    std::vector<uint8_t> body = {uint8_t(line * 10), 0, 0x8F};  // line number, REM
    for (int i = 0; i < 26; i++) body.push_back(uint8_t('A' + (line + i) % 26));
    body.push_back(0);
    address = uint16_t(address + 2 + body.size());
    prg.push_back(uint8_t(address & 0xFF));
    prg.push_back(uint8_t(address >> 8));
    prg.insert(prg.end(), body.begin(), body.end());
  }
  prg.push_back(0);
  prg.push_back(0);
  return prg;
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

StateChunkList chunksNow() {
  StateChunkList chunks;
  buildStateChunks(&chunks, false, true, false, "", "", "");
  return chunks;
}

std::vector<uint8_t> imageNow() {
  std::vector<uint8_t> image;
  saveState(&image, false, true, false, "", "", "");
  return image;
}

// The machine as a state holds it, without the picture and the media: version, setup, RAM, processor,
// VIC-II, SIDs, CIAs and drive 8's device, each chunk's bytes after its id.
std::vector<uint8_t> machineBytes(bool ramAndProcessorOnly = false) {
  std::vector<uint8_t> bytes;
  for (const StateChunk& chunk : chunksNow()) {
    if (ramAndProcessorOnly && chunk.id != kChunkRam && chunk.id != kChunkCpu) continue;
    switch (chunk.id) {
      case kChunkInfo:
      case kChunkThumbnail:
      case kChunkTape:
      case kChunkDiskD64:
      case kChunkDiskG64:
      case kChunkCartridge:
        continue;
      default:
        bytes.push_back(uint8_t(chunk.id));
        bytes.insert(bytes.end(), chunk.data.begin(), chunk.data.end());
    }
  }
  return bytes;
}

const StateChunk* findChunk(const StateChunkList& chunks, uint32_t id) {
  for (const StateChunk& chunk : chunks)
    if (chunk.id == id) return &chunk;
  return nullptr;
}

// Where the first difference lies, for the failure message.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(i);
}

class DriveStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    folder_ = fs::temp_directory_path() / ("morvex_drive_state_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    writeFile(folder_ / "spread.prg", spreadProgram(5));
    writeFile(folder_ / "other.prg", spreadProgram(77));
    benchHostFolderAttach(folder_.string() + "/");
    // The disk: the same two files, under the names the host folder lists them by.
    DriveRecord* drive = &gDriveRecords[0];
    driveInsertBlankD64(drive, "MORVEX", "00");
    const std::vector<uint8_t> spread = spreadProgram(5), other = spreadProgram(77);
    ASSERT_TRUE(d64WriteFile(&drive->disk, spread.data(), spread.size(), "SPREAD"));
    ASSERT_TRUE(d64WriteFile(&drive->disk, other.data(), other.size(), "OTHER"));
    disk_ = drive->disk.image;
    ASSERT_TRUE(benchWaitForReady(20000000));
  }
  void TearDown() override {
    benchDiskDetach();
    benchMachineDestroy();
    fs::remove_all(folder_);
  }

  // Drive 8 with the disk, or with none (a state without a disk chunk leaves the drive's disk as it finds
  // it, so the host folder's case takes it out before its start state is loaded).
  void useSource(Source source) {
    DriveRecord* drive = &gDriveRecords[0];
    if (source == Source::kDisk) {
      ASSERT_TRUE(driveMountD64(drive, disk_.data(), disk_.size(), false));
    } else {
      driveEjectDisk(drive, false);
    }
  }

  // The machine at READY with `command` in the keyboard buffer, from the source given: its image.
  std::vector<uint8_t> startOf(Source source, const std::string& command, const std::vector<uint8_t>& ready) {
    useSource(source);
    EXPECT_TRUE(loadState(ready.data(), ready.size(), false, false, true));
    EXPECT_TRUE(benchKeyboardBufferType(command, 2000000));
    return imageNow();
  }

  fs::path folder_;
  std::vector<uint8_t> disk_;
};

struct TransferCase {
  const char* name;
  Source source;
  const char* command;
  bool basicToSave;
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class TransferSavedAtAnyPoint : public DriveStateTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferSavedAtAnyPoint, RunsOnAsTheSavedMachine) {
  const TransferCase& transfer = GetParam();
  const std::vector<uint8_t> ready = imageNow();
  const fs::path saved = folder_ / "OUT";

  // The machines the states are loaded into: a BASIC loop that writes RAM, and a LOAD of another file from
  // the host folder cut off while the drive sends (a state without a disk leaves the drive's disk as it
  // finds it, so the machine taken in the middle of a LOAD holds none: the disk's saves bring theirs).
  std::vector<std::vector<uint8_t>> others;
  useSource(Source::kHostFolder);
  ASSERT_TRUE(loadState(ready.data(), ready.size(), false, false, true));
  ASSERT_TRUE(benchKeyboardBufferType("10 POKE49152+(TAND255),T:T=T+1:GOTO10\rRUN\r", 2000000));
  benchRunFrames(20);
  others.push_back(imageNow());
  std::vector<uint8_t> otherStart = startOf(Source::kHostFolder, "LOAD\"OTHER\",8,1\r", ready);
  ASSERT_TRUE(loadState(otherStart.data(), otherStart.size(), false, false, true));
  for (int frame = 0; frame < 200 && gDriveRecords[0].state == kIecIdle; frame++) benchRunFrames(1);
  ASSERT_NE(gDriveRecords[0].state, kIecIdle) << "the other LOAD did not start";
  benchRunCycles(150000);
  ASSERT_NE(gDriveRecords[0].state, kIecIdle) << "the other LOAD is over already";
  others.push_back(imageNow());

  // The uninterrupted machine: where the transfer starts and ends, and the machine at a fixed cycle after.
  std::vector<uint8_t> readyToSave = ready;
  if (transfer.basicToSave) {
    useSource(transfer.source);
    ASSERT_TRUE(loadState(ready.data(), ready.size(), false, false, true));
    ASSERT_TRUE(benchLoadPrg(basicProgram(), nullptr, nullptr));
    readyToSave = imageNow();
  }
  const std::vector<uint8_t> start = startOf(transfer.source, transfer.command, readyToSave);
  fs::remove(saved);
  useSource(transfer.source);
  ASSERT_TRUE(loadState(start.data(), start.size(), false, false, true));
  const uint64_t startCycle = benchCycles();
  while (gDriveRecords[0].state == kIecIdle && benchCycles() < startCycle + 5000000) benchRunCycles(100);
  ASSERT_NE(gDriveRecords[0].state, kIecIdle) << "drive 8 was never addressed";
  const uint64_t firstBusy = benchCycles();
  uint64_t lastBusy = firstBusy;
  while (benchCycles() < lastBusy + 200000) {
    benchRunCycles(100);
    if (gDriveRecords[0].state != kIecIdle) lastBusy = benchCycles();
  }
  // 200,000 cycles idle: the transfer is over. The machine is compared a little later.
  const uint64_t fixedCycle = benchCycles() + 1000;
  benchRunCycles(fixedCycle - benchCycles());
  const std::vector<uint8_t> expected = machineBytes();
  const std::vector<uint8_t> expectedRamAndProcessor = machineBytes(true);
  std::vector<uint8_t> expectedFile;
  if (transfer.basicToSave) {
    expectedFile = readFile(saved);
    const std::vector<uint8_t> program = basicProgram();
    ASSERT_EQ(expectedFile, program) << "the uninterrupted SAVE";
  } else {
    const std::vector<uint8_t> program = spreadProgram(5);
    for (size_t i = 2; i < program.size(); i++) ASSERT_EQ(benchPeek(uint16_t(0xC000 + i - 2)), program[i]) << i;
  }

  // The saves: from 3000 cycles before the drive is first busy to its end, 180 of them; the step is prime to
  // the device's bit time (140 cycles) and to the line lengths, so the saves fall on every phase of a bit.
  const uint64_t from = firstBusy - 3000;
  uint64_t step = (lastBusy - from) / 180;
  while (step % 2 == 0 || step % 5 == 0 || step % 7 == 0 || step % 3 == 0 || step % 13 == 0) step++;
  // A SAVE writes its file when the last byte comes: the saves taken after that have written it already.
  fs::remove(saved);
  useSource(transfer.source);
  ASSERT_TRUE(loadState(start.data(), start.size(), false, false, true));
  benchRunCycles(from - benchCycles());
  std::vector<std::pair<uint64_t, StateChunkList>> saves;
  std::vector<bool> fileWritten;
  for (uint64_t at = from; at <= lastBusy; at += step) {
    if (at > from) benchRunCycles(step);
    saves.emplace_back(at - from, chunksNow());
    fileWritten.push_back(fs::exists(saved));
  }
  ASSERT_GE(saves.size(), 180u);

  uint32_t mismatched = 0, ramOrProcessorMismatched = 0, busySaves = 0;
  std::string firstMismatch;
  for (size_t i = 0; i < saves.size(); i++) {
    const StateChunk* drive = findChunk(saves[i].second, kChunkDrive8);
    ASSERT_NE(drive, nullptr);
    if (drive->data[offsetof(IecDeviceSaved, state)] != kIecIdle) busySaves++;
    const std::vector<uint8_t>& other = others[i % others.size()];
    ASSERT_TRUE(loadState(other.data(), other.size(), false, false, true));
    benchRunCycles(100 + (i * 997) % 5000);
    fs::remove(saved);
    ASSERT_TRUE(loadStateChunks(saves[i].second, false, false, true)) << "saved at cycle " << saves[i].first;
    ASSERT_LT(benchCycles(), fixedCycle);
    benchRunCycles(fixedCycle - benchCycles());
    const std::vector<uint8_t> machine = machineBytes();
    if (machineBytes(true) != expectedRamAndProcessor) ++ramOrProcessorMismatched;
    const bool sameFile = !transfer.basicToSave || fileWritten[i] || readFile(saved) == expectedFile;
    if (machine != expected || !sameFile) {
      if (!mismatched) {
        firstMismatch = std::to_string(saves[i].first) + " (into machine " + std::to_string(i % others.size()) +
                        "): " + (sameFile ? firstDifference(machine, expected) : "the saved file differs");
      }
      ++mismatched;
    }
  }
  EXPECT_EQ(mismatched, 0u) << "of " << saves.size() << " saves (" << ramOrProcessorMismatched
                            << " with another RAM or processor state); the first saved " << firstMismatch
                            << " cycles after the start of the sample";
  EXPECT_GE(busySaves, saves.size() * 3 / 4) << "most saves fall while the drive is busy";
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, TransferSavedAtAnyPoint,
    ::testing::Values(TransferCase{"LoadFromDisk", Source::kDisk, "LOAD\"SPREAD\",8,1\r", false},
                      TransferCase{"LoadFromHostFolder", Source::kHostFolder, "LOAD\"SPREAD\",8,1\r", false},
                      TransferCase{"SaveToHostFolder", Source::kHostFolder, "SAVE\"OUT\",8\r", true}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

// A gameplay recording started during a LOAD from the disk replays in a machine that ran a BASIC loop: at
// the recording's end (300,000 cycles, past the end of the transfer for the later start points) the machine
// is the recorded one. Twelve start points spread over the transfer.
TEST_F(DriveStateTest, AGameplayRecordedDuringALoadReplays) {
  const std::vector<uint8_t> ready = imageNow();
  ASSERT_TRUE(benchKeyboardBufferType("10 POKE49152+(TAND255),T:T=T+1:GOTO10\rRUN\r", 2000000));
  benchRunFrames(20);
  const std::vector<uint8_t> other = imageNow();
  const std::vector<uint8_t> start = startOf(Source::kDisk, "LOAD\"SPREAD\",8,1\r", ready);
  constexpr uint64_t kCycles = 300000;
  uint32_t drifted = 0, busyStarts = 0;
  std::string points;
  for (uint32_t point = 0; point < 12; ++point) {
    ASSERT_TRUE(loadState(start.data(), start.size(), false, false, true));
    benchRunCycles(20011 + 47111 * point);
    if (gDriveRecords[0].state != kIecIdle) busyStarts++;
    ASSERT_TRUE(startGameplayRecording(false));
    benchRunCycles(20000);
    benchPushInputEvent(InputEvent{kInputEventJoystick2, 0x10, kInputFlagPressed});
    benchRunCycles(15000);
    benchPushInputEvent(InputEvent{kInputEventJoystick2, 0x10, 0});
    benchRunCycles(kCycles - 35000);
    const std::vector<uint8_t> recorded = machineBytes();
    benchRunCycles(1);
    stopGameplayRecording();

    ASSERT_TRUE(loadState(other.data(), other.size(), false, false, true));
    benchRunCycles(100 + (point * 131) % 3000);
    ASSERT_TRUE(startGameplayReplay(false));
    benchRunCycles(kCycles);
    ASSERT_TRUE(gameplayIsReplaying());
    if (machineBytes() != recorded) {
      ++drifted;
      points += " " + std::to_string(point);
    }
    stopGameplayReplay(false);
  }
  EXPECT_EQ(drifted, 0u) << "replays that drifted from their recording:" << points;
  EXPECT_GE(busyStarts, 8u) << "recordings started while the drive was busy";
}

// The machine in the middle of a LOAD from the disk, as chunks.
StateChunkList chunksInTheMiddleOfALoad(const std::vector<uint8_t>& ready) {
  EXPECT_TRUE(loadState(ready.data(), ready.size(), false, false, true));
  EXPECT_TRUE(benchKeyboardBufferType("LOAD\"SPREAD\",8,1\r", 2000000));
  for (int frame = 0; frame < 200 && gDriveRecords[0].state == kIecIdle; frame++) benchRunFrames(1);
  benchRunCycles(200000);
  EXPECT_NE(gDriveRecords[0].state, kIecIdle);
  return chunksNow();
}

// A file of version 4 holds no drive record: it loads, with drive 8 idle and the bus released, whatever the
// machine's drive was doing.
TEST_F(DriveStateTest, AnOlderVersionLoadsWithTheDriveIdle) {
  useSource(Source::kDisk);
  const std::vector<uint8_t> ready = imageNow();
  StateChunkList chunks = chunksInTheMiddleOfALoad(ready);
  for (StateChunk& chunk : chunks) {
    if (chunk.id == kChunkVersion) chunk.data = {4, 0, 0, 0};
  }
  // Without its record (as version 4 wrote it) and with one (a version-4 file does not hold that chunk, so it
  // is not taken).
  for (bool withRecord : {false, true}) {
    StateChunkList file;
    for (const StateChunk& chunk : chunks)
      if (withRecord || chunk.id != kChunkDrive8) file.push_back(chunk);
    // The machine's own drive busy in another LOAD.
    chunksInTheMiddleOfALoad(ready);
    ASSERT_NE(gDriveRecords[0].state, kIecIdle) << "the machine's own LOAD";
    ASSERT_TRUE(loadStateChunks(file, false, false, true)) << withRecord;
    EXPECT_EQ(gDriveRecords[0].state, kIecIdle) << withRecord;
    EXPECT_EQ(gDriveRecords[0].cyclesInState, 0u) << withRecord;
    EXPECT_EQ(gIecLines[0], 0xFF) << withRecord;
    EXPECT_EQ(gIecLines[1], 0xFF) << withRecord;
    for (uint32_t c = 0; c < kIecChannelCount; c++) EXPECT_TRUE(gDriveRecords[0].channelSend[c].empty()) << c;
  }
}

// A drive record with one field out of what the device reaches is refused, and the machine stays as it was.
struct Damage {
  const char* name;
  size_t offset;  // into IecDeviceSaved
  uint8_t value;
};

class DamagedDriveRecord : public DriveStateTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDriveRecord, IsRefusedAndTheMachineStays) {
  const Damage& damage = GetParam();
  useSource(Source::kDisk);
  const std::vector<uint8_t> ready = imageNow();
  StateChunkList chunks = chunksInTheMiddleOfALoad(ready);
  // The unchanged file loads; it was saved while the sector stream runs, with nothing in the channels.
  ASSERT_TRUE(loadStateChunks(chunks, false, false, true));
  ASSERT_NE(gDriveRecords[0].sectorStream.track, 0);
  for (StateChunk& chunk : chunks) {
    if (chunk.id != kChunkDrive8) continue;
    ASSERT_NE(chunk.data[damage.offset], damage.value) << damage.name;
    chunk.data[damage.offset] = damage.value;
  }
  // Another machine: the ready one two frames on, its own drive idle.
  ASSERT_TRUE(loadState(ready.data(), ready.size(), false, false, true));
  benchRunFrames(2);
  const std::vector<uint8_t> machine = machineBytes();
  EXPECT_FALSE(loadStateChunks(chunks, false, false, true)) << damage.name;
  EXPECT_EQ(machineBytes(), machine) << damage.name;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DamagedDriveRecord,
    ::testing::Values(Damage{"StateAfterTheLast", offsetof(IecDeviceSaved, state), 14},
                      Damage{"PreviousStateAfterTheLast", offsetof(IecDeviceSaved, previousState), 200},
                      Damage{"WaitFlagTwo", offsetof(IecDeviceSaved, waitFlag), 2},
                      Damage{"NineBits", offsetof(IecDeviceSaved, bitCount), 9},
                      Damage{"NotACommand", offsetof(IecDeviceSaved, lastCommand), 0x21},
                      Damage{"Channel16", offsetof(IecDeviceSaved, currentChannel), 16},
                      Damage{"UnknownDosStatus", offsetof(IecDeviceSaved, dosStatus), 6},
                      Damage{"ThirdLine", offsetof(IecDeviceSaved, linesHeld), 4},
                      Damage{"Track41", offsetof(IecDeviceSaved, track), 41},
                      Damage{"Sector21", offsetof(IecDeviceSaved, sector), 21},
                      Damage{"SendPositionPastTheData", offsetof(IecDeviceSaved, sendPosition) + 3, 1},
                      Damage{"PadByte", offsetof(IecDeviceSaved, pad), 1},
                      Damage{"ReceiveBufferLongerThanTheRecord", sizeof(IecDeviceSaved) + 2, 0x10}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
