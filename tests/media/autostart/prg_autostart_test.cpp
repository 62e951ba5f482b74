// PRG injection: wrapping at $FFFF, the BASIC pointers, relinking bounded by the loaded data, refusals;
// and the typed LOAD line's name in the typed-text table's encoding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/autostart/prg_autostart.h"
#include "media/disk/d64_image.h"

namespace {

uint16_t word(const std::vector<uint8_t>& ram, uint16_t at) { return uint16_t(ram[at] | ram[uint16_t(at + 1)] << 8); }

DiskImage diskWith(const std::vector<uint8_t>& file, const char* name = "PROG") {
  DiskImage disk;
  d64BuildBlank(&disk, "AUTO", "01");
  EXPECT_TRUE(d64WriteFile(&disk, file.data(), file.size(), name));
  return disk;
}

TEST(PrgAutostart, WrapsAtTheTopOfMemory) {
  const DiskImage disk = diskWith({0xFE, 0xFF, 1, 2, 3, 4});
  std::vector<uint8_t> ram(65536, 0xEE);
  ASSERT_TRUE(autostartLoadPrg(&disk, 0, ram.data(), true, 8));
  EXPECT_EQ(ram[0xFFFE], 1);
  EXPECT_EQ(ram[0xFFFF], 2);
  EXPECT_EQ(ram[0x0000], 3);
  EXPECT_EQ(ram[0x0001], 4);
  for (uint16_t pointer : {0x2D, 0x2F, 0x31, 0x33, 0xAE}) EXPECT_EQ(word(ram, pointer), 0x0002) << pointer;
  EXPECT_EQ(word(ram, 0x22), 0x0000);
  EXPECT_EQ(ram[0xBA], 8);
}

TEST(PrgAutostart, SetsPointersAndRelinksBasic) {
  // Two BASIC lines with wrong links, then the end marker.
  std::vector<uint8_t> prg = {0x01, 0x08};
  const uint8_t program[] = {0xAA, 0xAA, 10, 0, 0x99, '1', 0, 0xBB, 0xBB, 20, 0, 0x80, 0, 0, 0};
  prg.insert(prg.end(), program, program + sizeof program);
  const DiskImage disk = diskWith(prg);
  std::vector<uint8_t> ram(65536, 0);
  ASSERT_TRUE(autostartLoadPrg(&disk, 0, ram.data(), true, 9));
  EXPECT_EQ(word(ram, 0x0801), 0x0808);
  EXPECT_EQ(word(ram, 0x0808), 0x080E);
  EXPECT_EQ(word(ram, 0x080E), 0x0000);
  const uint16_t end = uint16_t(0x0801 + sizeof program);
  EXPECT_EQ(word(ram, 0x2D), end);
  EXPECT_EQ(word(ram, 0xAE), end);
  EXPECT_EQ(word(ram, 0x22), end - 2);
  EXPECT_EQ(ram[0xBA], 9);
  // Without the BASIC flag only the bytes are copied.
  std::vector<uint8_t> plain(65536, 0);
  ASSERT_TRUE(autostartLoadPrg(&disk, 0, plain.data(), false, 8));
  EXPECT_EQ(word(plain, 0x0801), 0xAAAA);
  EXPECT_EQ(word(plain, 0x2D), 0);
}

TEST(PrgAutostart, RelinkingStopsAtTheEndOfTheLoadedData) {
  // A program at $C000 still has whatever RAM holds at $0801 relinked, but never past its own end; RAM
  // without a zero byte up to the end is left alone.
  std::vector<uint8_t> ram(65536, 0x11);
  autostartRelinkBasic(ram.data(), 0xC010);
  for (uint32_t a = 0x0801; a < 0x10000; a++) ASSERT_EQ(ram[a], 0x11) << a;

  std::vector<uint8_t> prg = {0x00, 0xC0, 0xEA, 0xEA};
  const DiskImage disk = diskWith(prg);
  std::fill(ram.begin(), ram.end(), 0x00);
  const uint8_t line[] = {0x01, 0x01, 10, 0, 0x99, 0, 0x01, 0x01, 20, 0, 0x99, 0};
  std::memcpy(&ram[0x0801], line, sizeof line);
  ASSERT_TRUE(autostartLoadPrg(&disk, 0, ram.data(), true, 8));
  EXPECT_EQ(word(ram, 0x0801), 0x0807);
  EXPECT_EQ(word(ram, 0x0807), 0x080D);

  // A line whose end is beyond the loaded data keeps its link: RAM past the end is not scanned.
  std::vector<uint8_t> cut(65536, 0x22);
  const uint8_t open[] = {0x01, 0x01, 10, 0, 0x99, 0x99, 0x99};
  std::memcpy(&cut[0x0801], open, sizeof open);
  cut[0x0900] = 0;
  autostartRelinkBasic(cut.data(), 0x0801 + sizeof open);
  EXPECT_EQ(word(cut, 0x0801), 0x0101);
}

TEST(PrgAutostart, RefusesShortFilesAndMissingEntries) {
  std::vector<uint8_t> ram(65536, 0x5A);
  for (const std::vector<uint8_t>& file : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x01}, std::vector<uint8_t>{0x01, 0x08}}) {
    const DiskImage disk = diskWith(file);
    EXPECT_FALSE(autostartLoadPrg(&disk, 0, ram.data(), true, 8)) << file.size();
  }
  const DiskImage disk = diskWith({0x01, 0x08, 0x00});
  EXPECT_FALSE(autostartLoadPrg(&disk, 1, ram.data(), true, 8));
  DiskImage none;
  EXPECT_FALSE(autostartLoadPrg(&none, 0, ram.data(), true, 8));
  for (uint8_t b : ram) ASSERT_EQ(b, 0x5A);
}

TEST(PrgAutostart, LoadNameIsTypedAsScreenCodes) {
  // The typed-text table takes screen codes: PETSCII letters $41-$5A are screen codes 1-26, digits and
  // punctuation stay, shifted letters $C1-$DA are 65-90.
  DiskImage disk;
  d64BuildBlank(&disk, "AUTO", "01");
  const uint8_t file[3] = {1, 8, 0};
  ASSERT_TRUE(d64WriteFile(&disk, file, 3, "GAME-2.1"));
  uint8_t* entry = disk.image.data() + disk.directory[0];
  entry[5 + 8] = 0xC1;  // a shifted A after the name
  const std::vector<uint8_t> codes = autostartNameScreenCodes(&disk, 0);
  const std::vector<uint8_t> expected = {7, 1, 13, 5, '-', '2', '.', '1', 65};
  EXPECT_EQ(codes, expected);
  // 16 characters without padding.
  std::memcpy(entry + 5, "ABCDEFGHIJKLMNOP", 16);
  EXPECT_EQ(autostartNameScreenCodes(&disk, 0).size(), 16u);
  EXPECT_TRUE(autostartNameScreenCodes(&disk, 1).empty());
}

TEST(PrgAutostart, OutputNamePrefix) {
  setOutputNamePrefix("/home/user/games/my game.v2.d64");
  EXPECT_EQ(gOutputNamePrefix, "my_game.v2");
  setOutputNamePrefix("C:\\disks\\Turrican");
  EXPECT_EQ(gOutputNamePrefix, "Turrican");
}

}  // namespace
