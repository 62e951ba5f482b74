// Drive 8 on a running C64 (the free ROMs): LOAD"$",8, LOAD"name",8,1 from a D64 and from the host folder,
// SAVE"name",8, and PRG autostart, all through the KERNAL's serial routines and the cycle loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "media/autostart/prg_autostart.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "machine/memory/memory_map.h"
#include "testbench/testbench.h"

namespace fs = std::filesystem;

namespace {

// 10 POKE55295,0 : the debug cartridge's register reports success.
std::vector<uint8_t> pokeProgram() {
  return {0x01, 0x08, 0x0E, 0x08, 10, 0, 0x97, '5', '5', '2', '9', '5', ',', '0', 0, 0, 0};
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DiskOnMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morvex-disk-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    fileSetBaseFolder(base_);
    folder_ = dataSubfolderPath("IEC_Files");
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    iecResetDrives(&gIecBus);
    drive_ = &gDriveRecords[0];
    driveEjectDisk(drive_, false);
    drive_->present = 1;
    iecSetWorkingDirectory(drive_, folder_);
    consoleClear(&gIecConsoleLines);
    ASSERT_TRUE(benchWaitForReady(20000000));
  }
  void TearDown() override {
    drive_->present = 0;
    driveEjectDisk(drive_, false);
    iecResetDrives(&gIecBus);
    benchMachineDestroy();
    fs::remove_all(base_);
  }

  // Types a command and runs until the drive has been busy and has then been idle for half a second.
  bool typeAndWaitForDrive(const char* text, uint64_t maxFrames = 3000) {
    benchTypeText(text);
    bool seenActive = false;
    int idleFrames = 0;
    for (uint64_t frame = 0; frame < maxFrames; frame++) {
      benchRunFrames(1);
      if (drive_->state != 0) {
        seenActive = true;
        idleFrames = 0;
      } else if (seenActive && ++idleFrames >= 25) {
        return true;
      }
    }
    return false;
  }

  bool runUntilDebugCart(uint64_t cycles) {
    EmulationRunLimits limits;
    limits.cycles = cycles;
    return benchRun(limits) == kEmulationStopDebugCart;
  }

  std::string log() const {
    std::string all;
    for (int i = 0; i < logBufferCountLines(&gIecConsoleLines); i++) all += logBufferGetLine(&gIecConsoleLines, i) + "\n";
    return all;
  }

  std::string base_;
  std::string folder_;
  DriveRecord* drive_ = nullptr;
};

// LOAD"$",8 with a blank disk (name "MORVEX", id "00") and with an empty host folder: the listing the
// drive builds arrives in RAM byte for byte.
class DirectoryOnMachine : public DiskOnMachine, public ::testing::WithParamInterface<bool> {};

TEST_P(DirectoryOnMachine, LoadsByteForByte) {
  const bool blankDisk = GetParam();
  if (blankDisk) driveInsertBlankD64(drive_, "MORVEX", "00");
  ASSERT_TRUE(typeAndWaitForDrive("LOAD\"$\",8\n")) << log();
  std::vector<uint8_t> listing = blankDisk ? d64BuildListingProgram(&drive_->disk) : iecBuildHostListing(drive_);
  ASSERT_EQ(listing.size(), 51u);
  // LOAD"$",8 puts the program at the start of BASIC, where BASIC relinks its lines: every link moves
  // from the $0401 base to $0801.
  for (size_t at = 2; listing[at] | listing[at + 1];) {
    const uint16_t link = uint16_t(listing[at] | listing[at + 1] << 8);
    const uint16_t moved = uint16_t(link + 0x0400);
    listing[at] = uint8_t(moved);
    listing[at + 1] = uint8_t(moved >> 8);
    at = link - 0x0401 + 2;
  }
  for (size_t i = 2; i < listing.size(); i++) ASSERT_EQ(benchPeek(uint16_t(0x0801 + i - 2)), listing[i]) << i << "\n" << log();
  EXPECT_EQ(benchPeekWord(0xAE), 0x0801 + listing.size() - 2);
}

INSTANTIATE_TEST_SUITE_P(BlankDiskAndEmptyFolder, DirectoryOnMachine, ::testing::Bool());

TEST_F(DiskOnMachine, LoadAndRunFromAD64) {
  driveInsertBlankD64(drive_, "MORVEX", "00");
  const std::vector<uint8_t> prg = pokeProgram();
  ASSERT_TRUE(d64WriteFile(&drive_->disk, prg.data(), prg.size(), "POKER"));
  ASSERT_TRUE(typeAndWaitForDrive("LOAD\"POKER\",8,1\n")) << log();
  for (size_t i = 2; i < prg.size(); i++) ASSERT_EQ(benchPeek(uint16_t(0x0801 + i - 2)), prg[i]) << i << "\n" << log();
  EXPECT_EQ(benchPeekWord(0xAE), 0x0801 + prg.size() - 2);
  // The file is opened once: the end of the transfer is not taken for another turnaround.
  size_t opened = 0;
  for (size_t at = log().find("File found at index"); at != std::string::npos; at = log().find("File found at index", at + 1)) opened++;
  EXPECT_EQ(opened, 1u) << log();
  benchTypeText("RUN\n");
  EXPECT_TRUE(runUntilDebugCart(20000000)) << log();
  EXPECT_EQ(benchDebugCartCode(), 0);
}

TEST_F(DiskOnMachine, LoadAndRunFromTheHostFolder) {
  const std::vector<uint8_t> prg = pokeProgram();
  std::ofstream(folder_ + "poker.prg", std::ios::binary).write(reinterpret_cast<const char*>(prg.data()), std::streamsize(prg.size()));
  ASSERT_TRUE(typeAndWaitForDrive("LOAD\"POKER.PRG\",8,1\n")) << log();
  benchTypeText("RUN\n");
  EXPECT_TRUE(runUntilDebugCart(20000000)) << log();
  EXPECT_EQ(benchDebugCartCode(), 0);
}

TEST_F(DiskOnMachine, SaveWritesTheHostFolder) {
  benchTypeText("10 PRINT\"HELLO\"\n");
  benchRunFrames(200);
  ASSERT_TRUE(typeAndWaitForDrive("SAVE\"X\",8\n")) << log();
  const std::vector<uint8_t> saved = readFile(folder_ + "X");
  ASSERT_GE(saved.size(), 4u) << log();
  EXPECT_EQ(saved[0], 0x01);
  EXPECT_EQ(saved[1], 0x08);
  const uint16_t end = benchPeekWord(0x2D);
  ASSERT_EQ(saved.size(), size_t(end - 0x0801 + 2));
  for (size_t i = 2; i < saved.size(); i++) EXPECT_EQ(saved[i], benchPeek(uint16_t(0x0801 + i - 2))) << i;
  EXPECT_NE(log().find("[HOST::SAVE completed:\"X\"]"), std::string::npos) << log();
}

TEST_F(DiskOnMachine, AutostartInjectsAndRuns) {
  driveInsertBlankD64(drive_, "MORVEX", "00");
  const std::vector<uint8_t> prg = pokeProgram();
  ASSERT_TRUE(d64WriteFile(&drive_->disk, prg.data(), prg.size(), "POKER"));
  iecResetDrives(&gIecBus);
  ASSERT_TRUE(autostartLoadPrg(&drive_->disk, 0, gRam, true, drive_->deviceNumber));
  benchTypeText("RUN:\n");
  EXPECT_TRUE(runUntilDebugCart(20000000));
  EXPECT_EQ(benchDebugCartCode(), 0);
}

TEST_F(DiskOnMachine, TypedLoadCommandFindsTheNameOnTheDisk) {
  driveInsertBlankD64(drive_, "MORVEX", "00");
  const std::vector<uint8_t> prg = pokeProgram();
  ASSERT_TRUE(d64WriteFile(&drive_->disk, prg.data(), prg.size(), "POKE-1.2"));
  ASSERT_TRUE(autostartTypeLoadCommand(&drive_->disk, 0));
  ASSERT_TRUE(typeAndWaitForDrive("")) << log();
  EXPECT_NE(log().find("[DEV#8::File found at index:0]"), std::string::npos) << log();
  benchTypeText("RUN:\n");
  EXPECT_TRUE(runUntilDebugCart(20000000)) << log();
  EXPECT_EQ(benchDebugCartCode(), 0);
}

// The C64's text screen, one line of 40 characters a row, screen codes shown as the characters they draw
// in the upper-case set (letters, digits, punctuation; others as '~').
std::string screenText() {
  std::string text;
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int col = 0; col < 40; ++col) {
      const uint8_t c = benchPeek(uint16_t(0x0400 + row * 40 + col)) & 0x7F;
      line += c < 32 ? char(c + 64) : c < 64 ? char(c) : '~';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

// LOAD"$",8 and LIST over a host folder: each name as a C64 user reads it, and after "BLOCKS FREE." only
// READY.; LOAD"C64-PASS",8 and LOAD"*",8 load c64-pass.prg (the first in listing order).
TEST_F(DiskOnMachine, HostFolderListedAndLoadedByItsListingNames) {
  std::vector<uint8_t> pass;
  ASSERT_TRUE(benchReadFile(MORVEX_SHARED_DIR "/testprogs/testbench/selftest/c64-pass.prg", &pass));
  std::ofstream(folder_ + "c64-pass.prg", std::ios::binary).write(reinterpret_cast<const char*>(pass.data()), std::streamsize(pass.size()));
  std::ofstream(folder_ + "UPPER.PRG", std::ios::binary) << "xyz";
  std::ofstream(folder_ + "twenty-characters-ab", std::ios::binary) << "xyz";
  ASSERT_TRUE(typeAndWaitForDrive("LOAD\"$\",8\n")) << log();
  benchTypeText("LIST\n");
  benchRunFrames(150);
  const std::string screen = screenText();
  const size_t list = screen.find("LIST\n");
  ASSERT_NE(list, std::string::npos) << screen;
  const size_t blocks = (pass.size() + 253) / 254;
  // The header's reverse-on code draws nothing; LIST leaves an empty line first.
  const std::string expected = "\n0 \"MORVEX IEC FILES\" 00 2A\n" + std::to_string(blocks) +
                               std::string(blocks < 10 ? 4 : 3, ' ') + "\"C64-PASS\"         PRG\n"
                               "1    \"TWENTY-CHARACTERS-AB\"PRG\n"
                               "1    \"UPPER\"            PRG\n"
                               "0 BLOCKS FREE.\n"
                               "READY.\n";
  EXPECT_EQ(screen.substr(list + 5, expected.size()), expected) << screen;

  for (const char* command : {"LOAD\"C64-PASS\",8\n", "LOAD\"*\",8\n"}) {
    SCOPED_TRACE(command);
    for (uint16_t a = 0x0801; a < 0x0900; ++a) benchPoke(a, 0);
    ASSERT_TRUE(typeAndWaitForDrive(command)) << log();
    for (size_t i = 2; i < pass.size(); i++)
      ASSERT_EQ(benchPeek(uint16_t(0x0801 + i - 2)), pass[i]) << i << "\n" << screenText() << log();
    EXPECT_EQ(benchPeekWord(0xAE), 0x0801 + pass.size() - 2);
  }
}

}  // namespace

namespace {

// LOAD"name",8,1 of a data file to $C000 (no BASIC relinking there): every byte arrives, the last one
// (sent with EOI) included, and the end address follows it. Lengths cover a file ending inside its first
// block, one filling a block exactly, and one ending one byte into the next block.
class DataFileOnMachine : public DiskOnMachine, public ::testing::WithParamInterface<std::tuple<bool, size_t>> {};

TEST_P(DataFileOnMachine, EveryByteArrivesUpToTheLast) {
  const bool fromDisk = std::get<0>(GetParam());
  const size_t length = std::get<1>(GetParam());
  std::vector<uint8_t> prg = {0x00, 0xC0};
  for (size_t i = 0; i < length; i++) prg.push_back(uint8_t(0x5A ^ (i * 7 + 3)));
  if (fromDisk) {
    driveInsertBlankD64(drive_, "MORVEX", "00");
    ASSERT_TRUE(d64WriteFile(&drive_->disk, prg.data(), prg.size(), "DATA"));
  } else {
    std::ofstream(folder_ + "data.prg", std::ios::binary).write(reinterpret_cast<const char*>(prg.data()), std::streamsize(prg.size()));
  }
  ASSERT_TRUE(typeAndWaitForDrive("LOAD\"DATA\",8,1\n")) << log();
  for (size_t i = 0; i < length; i++) ASSERT_EQ(benchPeek(uint16_t(0xC000 + i)), prg[i + 2]) << "byte " << i << " of " << length << "\n" << log();
  EXPECT_EQ(benchPeekWord(0xAE), 0xC000 + length);
}

INSTANTIATE_TEST_SUITE_P(DiskAndHostFolder, DataFileOnMachine,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(size_t(1), size_t(5), size_t(252), size_t(254), size_t(255))));

}  // namespace
