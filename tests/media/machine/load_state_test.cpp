// The machine as a LOAD from drive 8 leaves it (the free ROMs, the KERNAL's own serial routines), held
// against what a real C64 shows: the light-pen latch of the VIC-II follows CIA 1's port-B line 4 (the
// joystick-1 fire line, also a row line of the keyboard), so only keys on that row set it during the
// KERNAL's keyboard scan; after the transfer the drive has let go of the bus and ATN is released; the
// KERNAL's timer keeps running and nothing else does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/cia/cia6526.h"
#include "machine/input/input_events.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/bench/bench_disk.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "testbench/testbench.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kLightPenFlag = 0x08;  // $D019 bit 3

// 10 POKE55295,0 : the debug cartridge's register reports success.
std::vector<uint8_t> pokeProgram() {
  return {0x01, 0x08, 0x0E, 0x08, 10, 0, 0x97, '5', '5', '2', '9', '5', ',', '0', 0, 0, 0};
}

void acknowledgeVicInterrupts() {
  uint8_t all = 0x0F;
  vicRegisterAccess(0, 0xD019, &all);
}

class MachineAtReady : public ::testing::Test {
 protected:
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    folder_ = fs::temp_directory_path() / ("morvex_load_state_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    benchHostFolderAttach(folder_.string() + "/");
    ASSERT_TRUE(benchWaitForReady(20000000));
  }
  void TearDown() override {
    benchDiskDetach();
    benchMachineDestroy();
    fs::remove_all(folder_);
  }
  fs::path folder_;
};

// A key held for a few frames at the READY prompt, where the KERNAL scans the keyboard every interrupt:
// the scan drives the column lines on port A low and reads the rows on port B, so a key on row line 4 pulls
// PB4 low, and the VIC-II latches the light pen on that falling edge. Keys on other rows leave it alone.
struct KeyCase {
  const char* name;
  uint8_t code;  // matrix code: port-A line << 4 | port-B line
  bool latches;
};

class LightPenFromTheKeyboard : public MachineAtReady, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(LightPenFromTheKeyboard, OnlyRowFourKeysLatchIt) {
  const KeyCase& key = GetParam();
  acknowledgeVicInterrupts();
  benchRunFrames(2);
  ASSERT_EQ(vicPeekRegister(0x19) & kLightPenFlag, 0) << "the flag was set without a key";
  keyMatrixSetKey(key.code, true);
  benchRunFrames(4);
  keyMatrixSetKey(key.code, false);
  benchRunFrames(2);
  EXPECT_EQ((vicPeekRegister(0x19) & kLightPenFlag) != 0, key.latches) << key.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, LightPenFromTheKeyboard,
                         ::testing::Values(KeyCase{"right shift", 0x64, true}, KeyCase{"space", 0x74, true},
                                           KeyCase{"Z", 0x14, true}, KeyCase{"M", 0x44, true},
                                           KeyCase{"left shift", 0x17, false}, KeyCase{"A", 0x12, false},
                                           KeyCase{"RETURN", 0x01, false}, KeyCase{"key 2", 0x73, false}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

// The bench's start of a disk entry: LOAD"NAME",8,1 and RUN. A user who types the quotes with the left
// shift key, or a start through the keyboard buffer, leaves the light-pen flag as the boot left it; the
// collection's recorded register values were taken so ($D019 = $71).
TEST_F(MachineAtReady, BenchDiskStartLeavesTheLightPenFlagAlone) {
  DriveRecord* drive = &gDriveRecords[0];
  driveInsertBlankD64(drive, "MORVEX", "00");
  const std::vector<uint8_t> prg = pokeProgram();
  ASSERT_TRUE(d64WriteFile(&drive->disk, prg.data(), prg.size(), "POKER"));
  ASSERT_EQ(vicPeekRegister(0x19) & kLightPenFlag, 0);
  std::vector<uint8_t> served;
  std::string error;
  ASSERT_TRUE(benchDiskLoadAndRun("POKER", 40000000, &served, &error)) << error;
  EmulationRunLimits limits;
  limits.cycles = 20000000;
  ASSERT_EQ(benchRun(limits), kEmulationStopDebugCart);
  EXPECT_EQ(benchDebugCartCode(), 0);
  EXPECT_EQ(vicPeekRegister(0x19) & kLightPenFlag, 0);
}

// After LOAD"NAME",8,1 from the host folder (two blocks): the bytes in RAM up to the file's last (the one the drive
// sends with EOI), the drive idle with both of its lines released, ATN released by the C64 and the DATA
// line high; CIA 1's timer A still runs continuously with the KERNAL's PAL latch ($4025) as the only
// interrupt source, CIA 1's timer B and both of CIA 2's timers stopped, no NMI source enabled.
TEST_F(MachineAtReady, StateAfterALoadFromDriveEight) {
  // Loaded to $C000, out of BASIC's reach (it relinks the program at $0801 after a LOAD); the last byte is
  // the one the drive sends with EOI.
  std::vector<uint8_t> prg = {0x00, 0xC0};
  for (int i = 0; i < 300; i++) prg.push_back(uint8_t(i * 7 + 3));
  prg.back() = 0xA5;
  {
    FILE* file = fopen((folder_ / "poker.prg").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(prg.data(), 1, prg.size(), file);
    fclose(file);
  }
  std::string error;
  ASSERT_TRUE(benchKeyboardBufferType("LOAD\"POKER\",8,1\r", 20000000));
  bool seenActive = false;
  int idleFrames = 0;
  for (int frame = 0; frame < 3000 && idleFrames < 25; frame++) {
    benchRunFrames(1);
    if (gDriveRecords[0].state != 0) {
      seenActive = true;
      idleFrames = 0;
    } else if (seenActive) {
      idleFrames++;
    }
  }
  ASSERT_TRUE(seenActive);
  ASSERT_EQ(idleFrames, 25);
  for (size_t i = 2; i < prg.size(); i++) ASSERT_EQ(benchPeek(uint16_t(0xC000 + i - 2)), prg[i]) << i;
  EXPECT_EQ(benchPeekWord(0xAE), 0xC000 + prg.size() - 2);

  // The bus.
  EXPECT_EQ(gDriveRecords[0].state, 0u);
  EXPECT_EQ(gIecLines[0], 0xFF) << "a device holds CLK";
  EXPECT_EQ(gIecLines[1], 0xFF) << "a device holds DATA";
  ciaUpdatePortA(&gCia2);
  const CiaState& cia2 = gCia2.state;
  EXPECT_EQ(cia2.ddra & 0x3F, 0x3F) << "VIC-II bank, RS-232 out, ATN, CLK and DATA out are outputs";
  EXPECT_EQ(cia2.ddra & 0xC0, 0x00) << "CLK and DATA in are inputs";
  EXPECT_EQ(cia2.pra & 0x08, 0) << "ATN left asserted";
  EXPECT_EQ(cia2.pra & 0x20, 0) << "DATA left pulled by the C64";
  EXPECT_EQ(cia2.portAPins & 0x80, 0x80) << "DATA line low";
  EXPECT_EQ(cia2.portAPins & 0x03, 0x03) << "VIC-II bank 0";

  // The timers.
  ciaCatchUp(&gCia1);
  ciaCatchUp(&gCia2);
  const CiaState& cia1 = gCia1.state;
  EXPECT_EQ(cia1.cra & 0x09, 0x01) << "timer A stopped or one-shot";
  EXPECT_EQ(cia1.latchA, 0x4025);
  EXPECT_EQ(cia1.icrMask, 0x01);
  EXPECT_EQ(cia1.crb & 0x01, 0) << "CIA 1 timer B left running";
  EXPECT_EQ(cia2.cra & 0x01, 0) << "CIA 2 timer A left running";
  EXPECT_EQ(cia2.crb & 0x01, 0) << "CIA 2 timer B left running";
  EXPECT_EQ(cia2.icrMask, 0x00);
  EXPECT_EQ(cia2.interruptLine, 1) << "NMI asserted";
  EXPECT_EQ(vicPeekRegister(0x19) & kLightPenFlag, 0);
}

}  // namespace
