// D64 images: mounting, the directory chain and its guards, blank disks, writing and reading files, name
// search, the LOAD"$" listing and the selector bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/disk/d64_image.h"

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, and the
// size checks in the callers then catch it.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points into the mounted image at the 256-byte block that d64BlockIndex gives for the track and
// sector. Track 18 sector 0 is block 357, so it starts at byte 91392.
uint8_t* block(DiskImage* disk, uint32_t track, uint32_t sector) {
  return disk->image.data() + size_t(d64BlockIndex(disk, track, sector)) * 256;
}

// The BASIC lines of a listing program: (line number, text).
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> basicLines(const std::vector<uint8_t>& program) {
  // Walks a program saved at $0401. After the two address bytes, each line is a link word, a
  // line-number word and text up to a zero byte, and a zero link ends the program. A failed check
  // fails the calling test but parsing goes on.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> lines;
  EXPECT_GE(program.size(), 4u);
  EXPECT_EQ(program[0], 0x01);
  EXPECT_EQ(program[1], 0x04);
  size_t at = 2;
  while (at + 2 <= program.size()) {
    const uint16_t link = uint16_t(program[at] | program[at + 1] << 8);
    if (link == 0) break;
    const uint16_t number = uint16_t(program[at + 2] | program[at + 3] << 8);
    // For the blank disk's header line, at = 2 and the 25 text bytes run from 6 to 30. So end =
    // 30, the next line starts at 31, and its link must be $0401 + 29 = $041E.
    size_t end = at + 4;
    while (end < program.size() && program[end] != 0) end++;
    lines.emplace_back(number, std::vector<uint8_t>(program.begin() + at + 4, program.begin() + end));
    // The link is the $0401-based address of the next line.
    EXPECT_EQ(link, 0x0401 + (end + 1 - 2));
    at = end + 1;
  }
  // At this point, at is the zero link word, and being exactly two bytes short of the size means
  // nothing follows the end marker.
  EXPECT_EQ(at + 2, program.size());  // two zero bytes end the program
  return lines;
}

TEST(D64Image, MountSizesAndRefusals) {
  struct Case {
    size_t size;
    bool accepted;
    uint16_t blocks;
  };
  // 174848 and 196608 bytes are 683 and 768 blocks of 256, and 175531 and 197376 are those counts
  // times 257. Sizes from 174848 to 196607 mount as 683 blocks and from 196608 to 206114 as 768.
  // Anything else is refused.
  const Case cases[] = {
      {174847, false, 0}, {174848, true, 683}, {175531, true, 683}, {196607, true, 683},
      {196608, true, 768}, {197376, true, 768}, {206114, true, 768}, {206115, false, 0}, {4000000, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.size, 0);
    DiskImage disk;
    // A blank disk is built first, so a refused mount can be shown to keep both its image and its
    // mounted state.
    d64BuildBlank(&disk, "KEEP", "11");
    const std::vector<uint8_t> before = disk.image;
    EXPECT_EQ(mountD64Image(&disk, bytes.data(), bytes.size(), false), c.accepted) << c.size;
    if (c.accepted) {
      EXPECT_EQ(disk.blockCount, c.blocks) << c.size;
      // The whole buffer is kept, including any bytes past the last block.
      EXPECT_EQ(disk.image.size(), c.size);
    } else {
      EXPECT_EQ(disk.image, before) << "a refused image leaves the disk as it was";
      EXPECT_TRUE(disk.mounted);
    }
  }
}

TEST(D64Image, BlankDiskLayoutAndListing) {
  DiskImage disk;
  d64BuildBlank(&disk, "MORVEX", "00");
  ASSERT_TRUE(disk.mounted);
  EXPECT_EQ(disk.blockCount, 683);
  // Track 18 is left out of the count. Tracks 1-17 give 17 x 21 = 357, tracks 19-24 give 6 x 19 =
  // 114, tracks 25-30 give 6 x 18 = 108 and tracks 31-35 give 5 x 17 = 85, which is 664 in all.
  EXPECT_EQ(d64CountFreeBlocks(&disk), 664);
  EXPECT_EQ(d64CountDirEntries(&disk), 0u);
  const uint8_t* bam = block(&disk, 18, 0);
  // The BAM block links to 18/1, the first directory sector.
  EXPECT_EQ(bam[0], 18);
  EXPECT_EQ(bam[1], 1);
  EXPECT_EQ(bam[2], 'A');
  // Each track's BAM entry starts at byte 4 x track: a free count, then three bitmap bytes with
  // sector 0 in bit 0. Track 1's 21 sectors set 21 bits, giving FF FF 1F. On track 18, FC leaves
  // sectors 0 and 1 taken for the BAM and the first directory sector.
  const uint8_t track1[4] = {21, 0xFF, 0xFF, 0x1F};
  const uint8_t track18[4] = {17, 0xFC, 0xFF, 0x07};
  const uint8_t track20[4] = {19, 0xFF, 0xFF, 0x07};
  const uint8_t track30[4] = {18, 0xFF, 0xFF, 0x03};
  const uint8_t track35[4] = {17, 0xFF, 0xFF, 0x01};
  EXPECT_EQ(std::memcmp(bam + 4, track1, 4), 0);
  EXPECT_EQ(std::memcmp(bam + 4 * 18, track18, 4), 0);
  EXPECT_EQ(std::memcmp(bam + 4 * 20, track20, 4), 0);
  EXPECT_EQ(std::memcmp(bam + 4 * 30, track30, 4), 0);
  EXPECT_EQ(std::memcmp(bam + 4 * 35, track35, 4), 0);
  // The name padded with $A0 to 16 bytes, two $A0, the id, one $A0, then "2A" and four more $A0.
  const uint8_t nameArea[27] = {'M', 'O', 'R', 'V', 'E', 'X', 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0,
                                0xA0, 0xA0, 0xA0, 0xA0, '0', '0', 0xA0, '2', 'A', 0xA0, 0xA0, 0xA0, 0xA0};
  EXPECT_EQ(std::memcmp(bam + 144, nameArea, 27), 0);

  // LOAD"$" of the blank disk, byte for byte.
  std::vector<uint8_t> expected = {0x01, 0x04};
  // Inside the quotes the $A0 padding stays as stored, while the $A0 between the id and "2A"
  // becomes a space because bit 7 is cleared.
  const uint8_t header[] = {0x12, '"', 'M', 'O', 'R', 'V', 'E', 'X', 0xA0, 0xA0, 0xA0, 0xA0, 0xA0,
                            0xA0, 0xA0, 0xA0, 0xA0, 0xA0, '"', ' ', '0', '0', 0x20, '2', 'A'};
  // link1 = $0401 + 4 + 25 + 1 = $041F, the address of the second line. link2 adds 4 + 12 + 1 for
  // the BLOCKS FREE line, giving $0430.
  const uint16_t link1 = uint16_t(0x0401 + 4 + sizeof header + 1);
  expected.insert(expected.end(), {uint8_t(link1), uint8_t(link1 >> 8), 0, 0});
  expected.insert(expected.end(), header, header + sizeof header);
  expected.push_back(0);
  const uint16_t link2 = uint16_t(link1 + 4 + 12 + 1);
  expected.insert(expected.end(), {uint8_t(link2), uint8_t(link2 >> 8), uint8_t(664 & 0xFF), uint8_t(664 >> 8)});
  for (const char* s = "BLOCKS FREE."; *s; s++) expected.push_back(uint8_t(*s));
  // These are the BLOCKS FREE text's terminating zero, then the zero link that ends the program.
  expected.insert(expected.end(), {0, 0, 0});
  EXPECT_EQ(d64BuildListingProgram(&disk), expected);
}

TEST(D64Image, WriteAndReadFiles) {
  struct Case {
    size_t size;
    uint16_t blocks;
  };
  // Each block carries 254 data bytes after its two link bytes. So 255 bytes need 2 blocks, 509
  // need 3, and 40000 / 254 = 157.5 rounds up to 158. An empty file still takes one block.
  const Case cases[] = {{0, 1}, {1, 1}, {254, 1}, {255, 2}, {508, 2}, {509, 3}, {40000, 158}};
  DiskImage disk;
  d64BuildBlank(&disk, "FILES", "01");
  uint32_t freeBlocks = d64CountFreeBlocks(&disk);
  uint32_t index = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.size);
    // The contents depend on the size, so no two files are alike.
    for (size_t i = 0; i < c.size; i++) data[i] = uint8_t(i * 7 + c.size);
    const std::string name = "file" + std::to_string(c.size);
    ASSERT_TRUE(d64WriteFile(&disk, data.data(), data.size(), name.c_str())) << c.size;
    const uint8_t* entry = d64GetDirEntry(&disk, index);
    ASSERT_NE(entry, nullptr);
    // $82 is shown as PRG by the type test below. Bytes 30-31 hold the block count low byte first,
    // and the upper-cased name starts at byte 5.
    EXPECT_EQ(entry[2], 0x82);
    EXPECT_EQ(entry[30] | entry[31] << 8, c.blocks) << c.size;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 5), name.size()), "FILE" + std::to_string(c.size));
    EXPECT_EQ(d64ReadFile(&disk, index), data) << c.size;
    freeBlocks -= c.blocks;
    EXPECT_EQ(d64CountFreeBlocks(&disk), freeBlocks);
    index++;
  }
  // A 254-byte file: one block whose link bytes are 0 and 255.
  const uint8_t* entry = d64GetDirEntry(&disk, 2);
  // Entry bytes 3 and 4 give the file's first track and sector.
  const uint8_t* first = block(&disk, entry[3], entry[4]);
  // Track 0 marks the file's only block as its last, and 255 = 2 + 254 - 1 is the offset of that
  // block's final data byte.
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[1], 255);
  // The image reads back the same after a fresh mount.
  DiskImage again;
  ASSERT_TRUE(mountD64Image(&again, disk.image.data(), disk.image.size(), false));
  EXPECT_EQ(d64CountDirEntries(&again), index);
  // Index 6 is the 40000-byte file, the last case.
  EXPECT_EQ(d64ReadFile(&again, 6).size(), 40000u);
}

TEST(D64Image, DirectoryGrowsIntoNewSectorsWithoutReusingThem) {
  // 20 files need three directory sectors; each new sector must be taken in the BAM, or the third one
  // would be the second again and the chain would loop.
  DiskImage disk;
  d64BuildBlank(&disk, "MANY", "02");
  const uint8_t payload[3] = {0x01, 0x08, 0x60};
  for (int i = 0; i < 20; i++) {
    const std::string name = "F" + std::to_string(i);
    ASSERT_TRUE(d64WriteFile(&disk, payload, sizeof payload, name.c_str())) << i;
  }
  EXPECT_EQ(d64CountDirEntries(&disk), 20u);
  DiskImage again;
  ASSERT_TRUE(mountD64Image(&again, disk.image.data(), disk.image.size(), false));
  ASSERT_EQ(d64CountDirEntries(&again), 20u);
  for (int i = 0; i < 20; i++) {
    const std::string name = "F" + std::to_string(i);
    uint32_t found;
    // The lookups run on the freshly mounted copy, so every entry must be reached through the
    // directory chain as written to the image.
    ASSERT_TRUE(d64FindEntryByName(&again, reinterpret_cast<const uint8_t*>(name.data()), name.size(), &found));
    EXPECT_EQ(found, uint32_t(i));
    EXPECT_EQ(d64ReadFile(&again, found), std::vector<uint8_t>(payload, payload + 3));
  }
}

TEST(D64Image, WriteRefusedWhenTheDiskIsFull) {
  DiskImage disk;
  d64BuildBlank(&disk, "FULL", "03");
  // 664 x 254 = 168656 bytes fill every free block exactly, and one byte more would need a 665th
  // block.
  std::vector<uint8_t> big(664 * 254);
  EXPECT_FALSE(d64WriteFile(&disk, big.data(), big.size() + 1, "TOOBIG"));
  EXPECT_TRUE(d64WriteFile(&disk, big.data(), big.size(), "FITS"));
  EXPECT_EQ(d64CountFreeBlocks(&disk), 0);
  EXPECT_EQ(d64ReadFile(&disk, 0), big);
  const uint8_t one = 1;
  EXPECT_FALSE(d64WriteFile(&disk, &one, 1, "NOROOM"));
  // A DiskImage that was never mounted takes no writes.
  DiskImage none;
  EXPECT_FALSE(d64WriteFile(&none, &one, 1, "NODISK"));
}

TEST(D64Image, BrokenChainsEndWithoutHanging) {
  DiskImage disk;
  d64BuildBlank(&disk, "LOOPS", "04");
  // Each 600-byte file takes three blocks: 254 + 254 + 92 bytes.
  std::vector<uint8_t> data(600, 0x42);
  ASSERT_TRUE(d64WriteFile(&disk, data.data(), data.size(), "LOOP"));
  ASSERT_TRUE(d64WriteFile(&disk, data.data(), data.size(), "BAD"));
  std::vector<uint8_t> bytes = disk.image;
  // The directory sector links to itself; the first file's second block links back to its first; the
  // second file's first block links to track 41.
  bytes[358 * 256 + 0] = 18;
  bytes[358 * 256 + 1] = 1;
  // probe mounts the partly edited bytes only to locate the two files' chains. Its image is a
  // separate vector, so the edits below do not move what loop and bad point to.
  DiskImage probe;
  ASSERT_TRUE(mountD64Image(&probe, bytes.data(), bytes.size(), false));
  const uint8_t* loop = d64GetDirEntry(&probe, 0);
  const int32_t first = d64BlockIndex(&probe, loop[3], loop[4]);
  const uint8_t* firstBlock = bytes.data() + size_t(first) * 256;
  const size_t second = size_t(d64BlockIndex(&probe, firstBlock[0], firstBlock[1])) * 256;
  // The second block now links back to the first, so only a check for revisited blocks ends this
  // read, after 2 x 254 bytes.
  bytes[second] = loop[3];
  bytes[second + 1] = loop[4];
  const uint8_t* bad = d64GetDirEntry(&probe, 1);
  // Track 41 lies beyond the 35 tracks, so the second file reads only its first block.
  bytes[size_t(d64BlockIndex(&probe, bad[3], bad[4])) * 256] = 41;

  DiskImage broken;
  ASSERT_TRUE(mountD64Image(&broken, bytes.data(), bytes.size(), false));
  EXPECT_EQ(d64CountDirEntries(&broken), 2u) << "a self-linked directory sector yields its entries once";
  EXPECT_EQ(d64ReadFile(&broken, 0).size(), 2u * 254) << "the loop ends after the two blocks";
  EXPECT_EQ(d64ReadFile(&broken, 1).size(), 254u) << "the chain stops at the bad link";
  EXPECT_TRUE(d64ReadFile(&broken, 2).empty());

  // A directory link outside the image (track 40 of a 35-track disk) ends the directory silently.
  bytes[357 * 256] = 40;
  DiskImage outside;
  ASSERT_TRUE(mountD64Image(&outside, bytes.data(), bytes.size(), false));
  EXPECT_EQ(d64CountDirEntries(&outside), 0u);
}

TEST(D64Image, GarbageImagesMountSafely) {
  // Every byte pattern mounts (a D64 has no signature); the directory and files stay inside the image.
  for (uint32_t seed = 1; seed <= 8; seed++) {
    // Odd seeds use the smaller size and even seeds the 40-track size. A xorshift generator with
    // shifts 13, 17 and 5 fills every byte.
    std::vector<uint8_t> bytes(seed & 1 ? kD64MinSize : kD64Size40);
    uint32_t x = seed * 2654435761u;
    for (uint8_t& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = uint8_t(x);
    }
    // The directory link track is forced into 1-40, so some seeds point inside the image and some
    // point past a 35-track image's end.
    bytes[357 * 256] = uint8_t(1 + seed % 40);
    DiskImage disk;
    ASSERT_TRUE(mountD64Image(&disk, bytes.data(), bytes.size(), false));
    for (uint32_t i = 0; i < d64CountDirEntries(&disk); i++) {
      // A chain that visits each block at most once can carry at most 254 bytes per block.
      EXPECT_LE(d64ReadFile(&disk, i).size(), size_t(disk.blockCount) * 254);
      // The results are not checked; these calls only have to run to completion on garbage.
      d64FormatEntryType(&disk, i);
    }
    d64BuildListingProgram(&disk);
  }
}

TEST(D64Image, FindEntryByName) {
  DiskImage disk;
  d64BuildBlank(&disk, "NAMES", "05");
  const uint8_t p[3] = {1, 8, 0};
  for (const char* name : {"ALPHA", "BETA", "ALPINE", "A"}) ASSERT_TRUE(d64WriteFile(&disk, p, 3, name));
  struct Case {
    const char* request;
    int index;  // -1 = not found
  };
  const Case cases[] = {
      {"ALPHA", 0}, {"BETA", 1}, {"ALPINE", 2}, {"A", 3}, {"A*", 0}, {"B*", 1}, {"*", 0}, {"AL?INE", 2},
      {"ALP", -1}, {"ALPHAS", -1}, {"ALPHA*", 0}, {"????", 1}, {"GAMMA", -1}, {"", -1}, {"C*", -1},
  };
  for (const Case& c : cases) {
    // The index is preset to 99, so a hit that never set it shows as a mismatch.
    uint32_t index = 99;
    const bool found = d64FindEntryByName(&disk, reinterpret_cast<const uint8_t*>(c.request), std::strlen(c.request),
                                          &index);
    EXPECT_EQ(found, c.index >= 0) << c.request;
    if (found) {
      EXPECT_EQ(int(index), c.index) << c.request;
    }
  }
}

TEST(D64Image, PrgOnlyAndEntryTypes) {
  DiskImage disk;
  d64BuildBlank(&disk, "TYPES", "06");
  const uint8_t p[3] = {1, 8, 0};
  for (const char* name : {"DEL", "SEQ", "PRG", "USR", "REL", "ODD", "LOCKED", "OPEN"}) ASSERT_TRUE(d64WriteFile(&disk, p, 3, name));
  // Low values 0-4 name DEL, SEQ, PRG, USR and REL, and 7 has no name. $C2 adds bit 6, shown as
  // '<', and $02 lacks bit 7, shown as '*'.
  const uint8_t types[8] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x87, 0xC2, 0x02};
  // disk.directory[i] is entry i's byte offset in the image, so + 2 is its type byte. The patched
  // types are read through a fresh mount.
  for (int i = 0; i < 8; i++) disk.image[disk.directory[i] + 2] = types[i];
  DiskImage all;
  ASSERT_TRUE(mountD64Image(&all, disk.image.data(), disk.image.size(), false));
  const char* texts[8] = {"DEL", "SEQ", "PRG", "USR", "REL", "?", "PRG<", "PRG*"};
  ASSERT_EQ(d64CountDirEntries(&all), 8u);
  for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(d64FormatEntryType(&all, i), texts[i]);
  EXPECT_EQ(d64FormatEntryType(&all, 8), "");

  DiskImage prgs;
  // With the PRG-only flag, the three entries of type 2 stay whatever their flag bits, so SEQ is
  // hidden and LOCKED is still found.
  ASSERT_TRUE(mountD64Image(&prgs, disk.image.data(), disk.image.size(), true));
  ASSERT_EQ(d64CountDirEntries(&prgs), 3u);
  uint32_t index;
  EXPECT_FALSE(d64FindEntryByName(&prgs, reinterpret_cast<const uint8_t*>("SEQ"), 3, &index));
  EXPECT_TRUE(d64FindEntryByName(&prgs, reinterpret_cast<const uint8_t*>("LOCKED"), 6, &index));

  // Listing lines: numbered by blocks, padded, closing quote from the first $A0, type and flags.
  const auto lines = basicLines(d64BuildListingProgram(&all));
  // Ten lines: the header, eight entries and BLOCKS FREE. Each file's line number is its block
  // count.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1].first, 1);
  const std::string seq(lines[2].second.begin(), lines[2].second.end());
  // The quoted name and its padding take 19 columns before the type: "SEQ" with its quotes is 5,
  // plus 14 spaces.
  EXPECT_EQ(seq, "   \"SEQ\"              SEQ");
  const std::string odd(lines[6].second.begin(), lines[6].second.end());
  EXPECT_EQ(odd, "   \"ODD\"              ?");
  const std::string locked(lines[7].second.begin(), lines[7].second.end());
  EXPECT_EQ(locked, "   \"LOCKED\"           PRG<");
  const std::string open(lines[8].second.begin(), lines[8].second.end());
  EXPECT_EQ(open, "   \"OPEN\"             PRG*");
}

TEST(D64Image, ListingOfTheOpenRomsTestDisk) {
  const std::vector<uint8_t> bytes = readFile(MORVEX_SHARED_DIR "/media/open-roms/testdisk.d64");
  ASSERT_EQ(bytes.size(), 174848u);
  DiskImage disk;
  ASSERT_TRUE(mountD64Image(&disk, bytes.data(), bytes.size(), false));
  const std::vector<uint8_t> program = d64BuildListingProgram(&disk);
  const auto lines = basicLines(program);
  // One line per directory entry, plus the header and BLOCKS FREE lines.
  ASSERT_EQ(lines.size(), d64CountDirEntries(&disk) + 2);
  // Header: reverse on, the quoted 16-byte disk name as stored, the id area with bit 7 cleared.
  const std::vector<uint8_t>& header = lines.front().second;
  ASSERT_EQ(header.size(), 25u);
  EXPECT_EQ(lines.front().first, 0);
  EXPECT_EQ(header[0], 0x12);
  EXPECT_EQ(header[1], '"');
  EXPECT_EQ(std::memcmp(header.data() + 2, d64GetDiskName(&disk), 16), 0);
  for (int i = 0; i < 5; i++) EXPECT_EQ(header[20 + i], d64GetDiskId(&disk)[i] & 0x7F);
  // The whole program, byte for byte: two entries and 660 blocks free.
  std::vector<uint8_t> expected = {0x01, 0x04, 0x1F, 0x04, 0x00, 0x00, 0x12, '"'};
  for (const char* t = "TEST DISK"; *t; t++) expected.push_back(uint8_t(*t));
  // "TEST DISK" is 9 bytes, so 7 $A0 pad the stored 16-byte name inside the quotes.
  expected.insert(expected.end(), 7, 0xA0);
  for (const char* t = "\" 00 2A"; *t; t++) expected.push_back(uint8_t(*t));
  // The header's zero byte, then the second line's link and block count. That line starts at file
  // offset 32, its 25 text bytes end at 60 with the zero at 61, so its link is $0401 + 60 = $043D,
  // and it has 3 blocks.
  expected.insert(expected.end(), {0x00, 0x3D, 0x04, 0x03, 0x00});
  for (const char* t = "   \"ROMEO & JULIET\"   PRG"; *t; t++) expected.push_back(uint8_t(*t));
  expected.insert(expected.end(), {0x00, 0x5B, 0x04, 0x01, 0x00});
  for (const char* t = "   \"TEST\"             PRG"; *t; t++) expected.push_back(uint8_t(*t));
  // $0294 = 660 blocks free.
  expected.insert(expected.end(), {0x00, 0x6C, 0x04, 0x94, 0x02});
  for (const char* t = "BLOCKS FREE."; *t; t++) expected.push_back(uint8_t(*t));
  expected.insert(expected.end(), {0x00, 0x00, 0x00});
  EXPECT_EQ(program, expected);
  EXPECT_EQ(lines.back().first, d64CountFreeBlocks(&disk));
}

TEST(D64Image, PetsciiToScreenCode) {
  // The ranges map as follows: $00-$1F add $80, $20-$3F stay unchanged, $40-$5F subtract $40,
  // $60-$7F subtract $20, $80-$9F add $40, $A0-$BF subtract $40, $C0-$FE subtract $80, and $FF
  // gives $5E.
  const uint8_t in[] = {0x00, 0x1F, 0x20, 0x3F, 0x40, 0x41, 0x5F, 0x60, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xFE, 0xFF};
  const uint8_t out[] = {0x80, 0x9F, 0x20, 0x3F, 0x00, 0x01, 0x1F, 0x40, 0x5F, 0xC0, 0xDF, 0x60, 0x7F, 0x40, 0x41, 0x7E, 0x5E};
  for (size_t i = 0; i < sizeof in; i++) EXPECT_EQ(petsciiToScreenCode(in[i]), out[i]) << int(in[i]);
}

TEST(D64Image, CharTable) {
  EXPECT_EQ(d64CharTable[0x00], 0x40);
  EXPECT_EQ(d64CharTable[0x41], 0x41);
  EXPECT_EQ(d64CharTable[0x61], 0xC1);
  EXPECT_EQ(d64CharTable[0x81], 0xC1);
  EXPECT_EQ(d64CharTable[0xC1], 0xC1);
  EXPECT_EQ(d64CharTable[0xE1], 0xA1);
  for (int c : {0x7E, 0x9E, 0xDE, 0xFF}) EXPECT_EQ(d64CharTable[c], 0xFF);
}

TEST(D64Image, SelectorBitmap) {
  DiskImage disk;
  d64BuildBlank(&disk, "PIX", "07");
  // Only the first 256 x 8 bytes get filled below, one 8-byte glyph per code.
  std::vector<uint8_t> rom(4096, 0);
  uint32_t width = 0, height = 0;
  // A disk with no entries gives an empty bitmap before the ROM holds anything.
  EXPECT_TRUE(d64RenderListingBitmap(&disk, rom.data(), &width, &height, 255, 0).empty()) << "no entries";
  // A character ROM whose glyph for code c has row r = c (so each glyph shows its own code).
  for (int c = 0; c < 256; c++)
    for (int r = 0; r < 8; r++) rom[c * 8 + r] = uint8_t(c);
  std::vector<uint8_t> data(300, 1);
  ASSERT_TRUE(d64WriteFile(&disk, data.data(), data.size(), "AB"));
  // The last two arguments are the set and clear pixel values, as the expected pixels below show.
  const std::vector<uint8_t> pixels = d64RenderListingBitmap(&disk, rom.data(), &width, &height, 255, 7);
  // 220 = 27 characters x 8 pixels + 2 columns on each side.
  ASSERT_EQ(width, 220u);
  ASSERT_EQ(height, 12u);
  ASSERT_EQ(pixels.size(), 220u * 12u);
  // 300 bytes take two blocks. The count is right-aligned in three columns, and the quoted name
  // with its padding again spans 19 columns before the type.
  const char* line = "  2 \"AB\"               PRG ";
  ASSERT_EQ(std::strlen(line), 27u);
  for (int c = 0; c < 27; c++) {
    const uint8_t code = petsciiToScreenCode(uint8_t(line[c]));
    for (int bit = 0; bit < 8; bit++) {
      // Bit 7 of a glyph row is the leftmost pixel.
      const uint8_t expected = (code & (0x80 >> bit)) ? 255 : 7;
      // Row 5 lies inside the entry's glyphs, and since every glyph row equals its code, which row
      // of the glyph it is does not matter.
      EXPECT_EQ(pixels[(2 + 3) * 220 + 2 + 8 * c + bit], expected) << c;
    }
  }
  // The top row is margin, all background.
  for (uint32_t x = 0; x < 220; x++) EXPECT_EQ(pixels[x], 7);
  // Without a ROM no bitmap is drawn.
  EXPECT_TRUE(d64RenderListingBitmap(&disk, nullptr, &width, &height, 255, 0).empty());
}

}  // namespace
