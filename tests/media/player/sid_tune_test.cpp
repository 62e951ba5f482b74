// PSID/RSID headers, crafted bad files, the driver's place and its installation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/player/psid_fixture.h"
#include "media/player/sid_tune.h"

namespace {

// The directory of real test tunes, with a trailing slash so that subpaths can be appended
// directly.
const std::string kTests = std::string(MORVEX_SHARED_DIR) + "/media/psid/C64Music/TESTS/";

// Runs only the header parser on bytes built in memory, with no file I/O, and returns the tune
// even when the parser marks it invalid, so callers check tune.valid themselves.
SidTune parsed(const std::vector<uint8_t>& bytes) {
  SidTune tune;
  tune.bytes = bytes;
  sidTuneParseHeader(&tune);
  return tune;
}

// Filler data of n identical bytes; the tests here depend on its length, not its content.
std::vector<uint8_t> dataOf(size_t n) { return std::vector<uint8_t>(n, 0x60); }

// One SidTune is loaded from three files in turn, so each expectation also checks that a later
// load replaces what the earlier file set.
TEST(SidTune, RealFilesHeaders) {
  SidTune tune;
  ASSERT_TRUE(loadSidFile(&tune, (kTests + "Synthetic/psid-v2-3songs-raster.sid").c_str()));
  EXPECT_EQ(tune.magic, "PSID");
  EXPECT_EQ(tune.version, 2u);
  EXPECT_EQ(tune.loadAddress, 0x1000u);
  EXPECT_EQ(tune.initAddress, 0x1000u);
  EXPECT_EQ(tune.playAddress, 0x1003u);
  EXPECT_EQ(tune.songs, 3u);
  EXPECT_EQ(tune.startSong, 2u);
  // After a load, the current song starts at the header's start song.
  EXPECT_EQ(tune.currentSong, 2u);
  EXPECT_EQ(tune.name, "D7FF subtune echo (raster)");
  EXPECT_EQ(tune.author, "synthetic test (public domain)");
  EXPECT_EQ(tune.md5, "4758444757fa8c74fba60c5100d4670c");
  EXPECT_EQ(sidTuneIsNtsc(&tune), 0);
  EXPECT_FALSE(sidTuneWants8580(&tune, 0));
  EXPECT_EQ(sidTuneGetChipAddress(&tune, 1), 0);  // version 2: no second SID

  // The header's load address is 0, so the parser takes the real one little-endian from the first
  // two data bytes ($00,$C0 gives $C000) and moves the data start two bytes further on.
  ASSERT_TRUE(loadSidFile(&tune, (kTests + "Synthetic/psid-v3-load0-cia-ntsc-2sid.sid").c_str()));
  EXPECT_EQ(tune.loadAddress, 0xC000u);        // from the data's first two bytes
  EXPECT_EQ(tune.dataOffset, 0x7Eu);            // past them
  // The invariant that every valid tune keeps: dataOffset + dataSize == size.
  EXPECT_EQ(tune.dataSize, tune.size - 0x7Eu);  // without them
  EXPECT_EQ(tune.initAddress, 0xC000u);
  EXPECT_EQ(sidTuneIsNtsc(&tune), 1);
  EXPECT_TRUE(sidTuneWants8580(&tune, 0));
  EXPECT_TRUE(sidTuneWants8580(&tune, 1));
  // Version 3 reads only the second-SID byte, so index 2 still answers 0.
  EXPECT_EQ(sidTuneGetChipAddress(&tune, 1), 0xD420);
  EXPECT_EQ(sidTuneGetChipAddress(&tune, 2), 0);

  ASSERT_TRUE(loadSidFile(&tune, (kTests + "Synthetic/rsid-v2-basic-2songs.sid").c_str()));
  EXPECT_TRUE(sidTuneIsRsid(&tune));
  // A BASIC RSID is expected to sit at $0801, the address checked next.
  EXPECT_TRUE(sidTuneIsBasicRsid(&tune));
  EXPECT_EQ(tune.loadAddress, 0x0801u);
  EXPECT_EQ(tune.initAddress, 0x0801u);  // 0 becomes the load address
}

// Each case is parsed from raw bytes; every tune that parses as valid must also satisfy the
// offset-plus-size invariant.
TEST(SidTune, CraftedFilesAreRefusedOrPlayed) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool valid;
  };
  // Each PsidFields starts from the fixture defaults, which parse as valid (the "plain" case), and
  // changes only the field under test.
  PsidFields load0;
  load0.load = 0;
  PsidFields pastEnd;
  pastEnd.dataOffset = 0x200;
  PsidFields mus;
  mus.flags = 0x0001;
  PsidFields noSongs;
  noSongs.songs = 0;
  // Keeps the MUS flag but drops to version 1 with its shorter $76-byte header; the flags are not
  // read there, so this tune parses as valid.
  PsidFields musV1 = mus;
  musV1.version = 1;
  musV1.dataOffset = 0x76;
  PsidFields overlapHeader;
  // A data offset of $10 would make the data overlap the header itself.
  overlapHeader.dataOffset = 0x10;
  PsidFields relocNone;
  // Start page $FF is accepted by the parser; it matters only later, when a free page is sought.
  relocNone.startPage = 0xFF;
  PsidFields high;
  // Loading $400 bytes at $FF00 runs past $FFFF, yet the parser still accepts the tune.
  high.load = 0xFF00;
  PsidFields rsid;
  rsid.magic = "RSID";
  std::vector<uint8_t> wrongMagic = psidFile(PsidFields(), dataOf(16));
  // Corrupts only the first magic byte, leaving the rest of the header intact.
  wrongMagic[0] = 'X';
  std::vector<uint8_t> shortHeader = psidFile(PsidFields(), dataOf(16));
  // Cut to 100 bytes, which is shorter than the header the parser expects.
  shortHeader.resize(100);
  // The load-address-0 rows trace the minimum: the two address bytes must be followed by at least
  // one data byte, so 1 byte is refused, 2 bytes are refused, and 3 bytes are accepted.
  const Case cases[] = {
      {"plain", psidFile(PsidFields(), dataOf(16)), true},
      {"wrong magic", wrongMagic, false},
      {"magic only", {'P', 'S', 'I', 'D'}, false},
      {"short header", shortHeader, false},
      {"data offset inside the header", psidFile(overlapHeader, {}), false},
      {"data offset past the end", psidFile(pastEnd, {}), false},
      {"no data bytes", psidFile(PsidFields(), {}), false},
      {"load address 0, one data byte", psidFile(load0, {0x00}), false},
      {"load address 0, only the address", psidFile(load0, {0x00, 0x10}), false},
      {"load address 0, one byte of data", psidFile(load0, {0x00, 0x10, 0x60}), true},
      {"MUS data", psidFile(mus, dataOf(16)), false},
      {"MUS bit in version 1 is not read", psidFile(musV1, dataOf(16)), true},
      {"0 songs", psidFile(noSongs, dataOf(16)), false},
      {"relocation $FF", psidFile(relocNone, dataOf(16)), true},
      {"data past $FFFF", psidFile(high, dataOf(0x400)), true},
      {"RSID", psidFile(rsid, dataOf(16)), true},
  };
  for (const Case& c : cases) {
    const SidTune tune = parsed(c.bytes);
    EXPECT_EQ(tune.valid != 0, c.valid) << c.what;
    if (tune.valid) {
      // Widened to 64 bits so that the sum cannot wrap before it is compared.
      EXPECT_EQ(uint64_t(tune.dataOffset) + tune.dataSize, tune.size) << c.what;
    }
  }
}

// An accepted byte b becomes the address $D000 + b*16 ($42 gives $D420, $E0 gives $DE00, $FE gives
// $DFE0); a refused byte, or a version that does not read the field, gives 0.
TEST(SidTune, ChipAddresses) {
  const struct {
    uint16_t version;
    uint8_t sid2, sid3;
    uint16_t want2, want3;
  } cases[] = {
      {3, 0x42, 0x44, 0xD420, 0},       // version 3 has no third SID
      {4, 0x42, 0x44, 0xD420, 0xD440},
      {3, 0x43, 0, 0, 0},               // odd
      {3, 0x80, 0, 0, 0},               // $D800: colour RAM
      {3, 0x40, 0, 0, 0},               // $D400: SID 1 itself
      {3, 0x7E, 0, 0xD7E0, 0},
      {3, 0xE0, 0, 0xDE00, 0},
      {3, 0xFE, 0, 0xDFE0, 0},
      {2, 0x42, 0x44, 0, 0},            // version 2 leaves both absent
  };
  for (const auto& c : cases) {
    PsidFields f;
    f.version = c.version;
    f.sid2 = c.sid2;
    f.sid3 = c.sid3;
    const SidTune tune = parsed(psidFile(f, dataOf(16)));
    // SID 1 is at $D400 in every row, whatever the extra-SID fields say.
    EXPECT_EQ(sidTuneGetChipAddress(&tune, 0), 0xD400);
    EXPECT_EQ(sidTuneGetChipAddress(&tune, 1), c.want2) << "v" << c.version << " $" << std::hex << int(c.sid2);
    EXPECT_EQ(sidTuneGetChipAddress(&tune, 2), c.want3) << "v" << c.version << " $" << std::hex << int(c.sid3);
  }
}

// Flags bits 2-3 select the clock and bits 4-5, 6-7 and 8-9 select the model of SIDs 1, 2 and 3.
// For $006C: clock 11 (both, so not NTSC), SID 1 10 (8580), SID 2 01 (6581), SID 3 00 (follows SID
// 1, 8580).
TEST(SidTune, ModelsAndClock) {
  const struct {
    uint16_t flags;
    bool want8580[3];
    uint8_t ntsc;
  } cases[] = {
      {0x0014, {false, false, false}, 0},  // PAL, 6581
      {0x0028, {true, true, true}, 1},     // NTSC, 8580; SIDs 2 and 3 follow SID 1
      {0x0030, {false, false, false}, 0},  // both models: not only the 8580
      {0x006C, {true, false, true}, 0},    // clock bits 3 (both): not NTSC; SID 2 a 6581
      {0x020C, {false, false, true}, 0},
  };
  for (const auto& c : cases) {
    PsidFields f;
    // Version 4 makes the parser read the third SID's model bits as well.
    f.version = 4;
    f.flags = c.flags;
    const SidTune tune = parsed(psidFile(f, dataOf(16)));
    for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(sidTuneWants8580(&tune, n), c.want8580[n]) << std::hex << c.flags << " SID " << n;
    EXPECT_EQ(sidTuneIsNtsc(&tune), c.ntsc) << std::hex << c.flags;
  }
}

// With 3 songs and start 3, next wraps 3 to 1, and prev wraps 1 back to 3 and then steps to 2.
TEST(SidTune, SubtuneSelectionWraps) {
  PsidFields f;
  f.songs = 3;
  f.start = 3;
  SidTune tune = parsed(psidFile(f, dataOf(16)));
  EXPECT_EQ(sidTuneSelectNext(&tune), 1u);
  EXPECT_EQ(sidTuneSelectPrev(&tune), 3u);
  EXPECT_EQ(sidTuneSelectPrev(&tune), 2u);
  std::vector<uint8_t> ram(65536, 0);
  // Selecting song 2 stores the zero-based number 1 at $030C in the given RAM.
  sidTuneSetSubtune(&tune, ram.data(), 2);
  EXPECT_EQ(ram[0x030C], 1);
  sidTuneSetSubtune(&tune, ram.data(), 9);  // outside 1..3: song 1
  EXPECT_EQ(tune.currentSong, 1u);
  // Song 1 stored zero-based is 0.
  EXPECT_EQ(ram[0x030C], 0);
}

// The fixture writes the name "crafted" at offset 22; reads that would cross the end of the file
// yield an empty string, not a truncated one.
TEST(SidTune, ReadsNoStringOutsideTheFile) {
  SidTune tune = parsed(psidFile(PsidFields(), dataOf(4)));
  EXPECT_EQ(bufferReadString(&tune, 22, 32), "crafted");
  EXPECT_EQ(bufferReadString(&tune, tune.size - 2, 3), "");
  // An offset near 2^32, whose sum with the length overflows 32 bits, still reads as empty.
  EXPECT_EQ(bufferReadString(&tune, 0xFFFFFFF0u, 32), "");
}

// The free page is the highest page of the usable range. With no range given, $CF00 is used unless
// the data reaches it, then $9F00, then lower; a size of $F01 at $C000 ends at $CF00 exactly and
// already forces $9F00. When no range fits, $033C is returned.
TEST(PsidDriver, FreePage) {
  const struct {
    const char* what;
    uint16_t load;
    size_t size;
    uint8_t startPage, pageLength;
    uint16_t want;
  } cases[] = {
      {"tune at $1000", 0x1000, 0x800, 0, 0, 0xCF00},
      {"tune over $C000-$CFFF", 0xC000, 0x1000, 0, 0, 0x9F00},
      {"tune over $0800-$F100", 0x0800, 0xE900, 0, 0, 0x0700},
      {"tune ending at $CEFF", 0xC000, 0x0F00, 0, 0, 0xCF00},
      {"tune ending at $CF00", 0xC000, 0x0F01, 0, 0, 0x9F00},
      {"start page $FF: none", 0x1000, 0x100, 0xFF, 0, 0x033C},
      {"range $20-$2F", 0x1000, 0x100, 0x20, 0x10, 0x2F00},
      {"range of no pages", 0x1000, 0x100, 0x40, 0x00, 0x033C},
      {"range of one page", 0x1000, 0x100, 0x40, 0x01, 0x4000},
      {"range under the data", 0x1000, 0x100, 0x10, 0x01, 0x033C},
      {"no room at all", 0x0400, 0xFC00, 0, 0, 0x033C},
  };
  for (const auto& c : cases) {
    PsidFields f;
    f.load = c.load;
    f.init = c.load;
    f.startPage = c.startPage;
    f.pageLength = c.pageLength;
    const SidTune tune = parsed(psidFile(f, dataOf(c.size)));
    ASSERT_TRUE(tune.valid) << c.what;
    EXPECT_EQ(psidFindFreePage(&tune), c.want) << c.what;
  }
}

// The expected $01 values: below $A000 gives $37, $A000-$CFFF gives $36, $D000-$DFFF gives $34,
// and $E000 and above gives $35; each boundary is checked on both sides.
TEST(PsidDriver, MemoryConfigurationByAddress) {
  const struct {
    uint32_t address;
    uint8_t config;
  } cases[] = {{0x0000, 0x37}, {0x1000, 0x37}, {0x9FFF, 0x37}, {0xA000, 0x36}, {0xBFFF, 0x36}, {0xC000, 0x36},
               {0xCFFF, 0x36}, {0xD000, 0x34}, {0xDFFF, 0x34}, {0xE000, 0x35}, {0xFFFF, 0x35}};
  for (const auto& c : cases) EXPECT_EQ(psidMemoryConfigFor(c.address), c.config) << std::hex << c.address;
}

// Finds a byte pattern in RAM from `from` to `to`; -1 when absent.
int32_t find(const std::vector<uint8_t>& ram, uint32_t from, uint32_t to, const std::vector<uint8_t>& pattern) {
  // `to` is exclusive: the whole pattern must fit before it, and the first match is returned.
  for (uint32_t at = from; at + pattern.size() <= to; ++at)
    if (memcmp(&ram[at], pattern.data(), pattern.size()) == 0) return static_cast<int32_t>(at);
  return -1;
}

// Speed bit n-1 picks the CIA timer for song n, and songs past 32 reuse the bits (34 like 2, 33
// like 1). CIA drivers are 199 bytes and raster drivers 212, with their copy bytes at offsets 150
// and 163.
TEST(PsidDriver, InstallsTheRoutineForTheSongsSpeed) {
  PsidFields f;
  f.songs = 40;
  f.speed = 2;  // song 2 (and 34) on the CIA timer
  const struct {
    uint32_t song;
    uint32_t size;
    bool cia;
  } cases[] = {{1, 212, false}, {2, 199, true}, {3, 212, false}, {34, 199, true}, {33, 212, false}};
  for (const auto& c : cases) {
    // A fresh tune for each case, because installing a driver records addresses in the tune.
    SidTune tune = parsed(psidFile(f, dataOf(0x200)));
    std::vector<uint8_t> ram(65536, 0);
    uint16_t instruction, handler;
    const uint16_t start = psidInstallDriver(&tune, ram.data(), c.song, &instruction, &handler);
    // The default load address $1000 with $200 bytes leaves $CF00 free, as in FreePage.
    ASSERT_EQ(start, 0xCF00) << c.song;
    EXPECT_EQ(psidDriverSize(&tune, c.song), c.size) << c.song;
    const uint32_t copyByte = c.size == 199 ? 150 : 163;
    EXPECT_EQ(tune.copyByteAddress, start + copyByte) << c.song;
    EXPECT_EQ(ram[tune.copyByteAddress], 0x0A) << c.song;
    EXPECT_EQ(handler, start + copyByte + 1) << c.song;
    // The instruction address points at an LDA immediate whose operand is the subtune byte, the
    // zero-based song number.
    EXPECT_EQ(instruction, tune.subtuneByteAddress - 1);
    EXPECT_EQ(ram[instruction], 0xA9);  // LDA #
    EXPECT_EQ(ram[tune.subtuneByteAddress], c.song - 1);
    // Init with $01 for $1000 (all ROMs in), play from the handler with its configuration.
    EXPECT_GE(find(ram, start, start + c.size, {0xA9, 0x37, 0x85, 0x01, 0xA9, uint8_t(c.song - 1)}), 0);
    EXPECT_GE(find(ram, handler, handler + 48, {0xA9, 0x37, 0x85, 0x01, 0x20, 0x03, 0x10}), 0);
    // The handler acknowledges its own interrupt.
    const std::vector<uint8_t> ack = c.cia ? std::vector<uint8_t>{0xAD, 0x0D, 0xDC} : std::vector<uint8_t>{0xEE, 0x19, 0xD0};
    EXPECT_GE(find(ram, handler, handler + 48, ack), 0) << c.song;
    EXPECT_EQ(ram[handler + 47], 0x40);  // RTI
    EXPECT_EQ(ram[start + c.size], 0);   // nothing beyond the driver
  }
}

// The memory configuration is chosen separately for the init and play addresses, so $D000 and
// $E003 get $34 and $35 respectively.
TEST(PsidDriver, ConfigurationFollowsInitAndPlay) {
  const struct {
    uint16_t init, play;
    uint8_t initConfig, playConfig;
  } cases[] = {{0x1000, 0x1003, 0x37, 0x37}, {0xA000, 0xB000, 0x36, 0x36}, {0xD000, 0xE003, 0x34, 0x35}};
  for (const auto& c : cases) {
    PsidFields f;
    f.load = 0x1000;
    f.init = c.init;
    f.play = c.play;
    SidTune tune = parsed(psidFile(f, dataOf(0x100)));
    std::vector<uint8_t> ram(65536, 0);
    uint16_t instruction, handler;
    const uint16_t start = psidInstallDriver(&tune, ram.data(), 1, &instruction, &handler);
    ASSERT_NE(start, 0);
    EXPECT_GE(find(ram, start, handler, {0xA9, c.initConfig, 0x85, 0x01, 0xA9, 0x00}), 0) << std::hex << c.init;
    // The JSR operand is the init address, low byte first.
    EXPECT_GE(find(ram, start, handler, {0x20, uint8_t(c.init), uint8_t(c.init >> 8)}), 0) << std::hex << c.init;
    EXPECT_GE(find(ram, handler, handler + 48, {0xA9, c.playConfig, 0x85, 0x01, 0x20, uint8_t(c.play), uint8_t(c.play >> 8)}), 0)
        << std::hex << c.play;
  }
}

TEST(PsidDriver, TwoAddressesDifferOnlyByTheShift) {
  // Drivers go to whole pages: between $4000 and $9F00 every address inside the driver moves by $5F pages,
  // so exactly the high bytes of those addresses differ, each by $5F; everything else is the same.
  for (uint32_t kind = 0; kind < 3; ++kind) {
    uint8_t a[256] = {}, b[256] = {};
    // Both bases are whole pages, and 256-byte buffers hold any of the sizes seen above.
    const uint32_t size = psidDriverImage(kind, 0x4000, 0x1000, 0x1003, 2, a);
    ASSERT_EQ(psidDriverImage(kind, 0x9F00, 0x1000, 0x1003, 2, b), size);
    uint32_t moved = 0;
    for (uint32_t i = 0; i < size; ++i) {
      if (a[i] == b[i]) continue;
      // $40 and $9F are the high bytes of the two base addresses, $4000 and $9F00.
      EXPECT_EQ(a[i], 0x40) << "kind " << kind << " offset " << i;
      EXPECT_EQ(b[i], 0x9F) << "kind " << kind << " offset " << i;
      ++moved;
    }
    // At least the subtune operand's and the copy byte's addresses in the idle loop and the restart jump.
    EXPECT_GE(moved, 3u) << kind;
  }
}

TEST(PsidDriver, NoDriverOverTheTunesData) {
  // The fallback at $033C: an init routine (169 bytes) ends before $0400, a player does not.
  PsidFields psid;
  psid.load = 0x0400;
  psid.init = 0x0400;
  psid.play = 0x0403;
  PsidFields rsid = psid;
  rsid.magic = "RSID";
  PsidFields cia = psid;
  cia.speed = 1;
  const struct {
    const char* what;
    PsidFields fields;
    uint16_t want;
  } cases[] = {{"raster player", psid, 0}, {"CIA player", cia, 0}, {"init routine", rsid, 0x033C}};
  for (const auto& c : cases) {
    // $FC00 bytes from $0400 fill RAM to $FFFF, leaving only $033C. The 169-byte init routine ends
    // at $03E4, but a CIA driver would reach $0402 and a raster driver $040F, into the data.
    SidTune tune = parsed(psidFile(c.fields, dataOf(0xFC00)));
    ASSERT_TRUE(tune.valid) << c.what;
    std::vector<uint8_t> ram(65536, 0);
    // Nonzero starting values show that a refusal writes 0 to both outputs.
    uint16_t instruction = 1, handler = 1;
    EXPECT_EQ(psidInstallDriver(&tune, ram.data(), 1, &instruction, &handler), c.want) << c.what;
    if (c.want == 0) {
      EXPECT_EQ(instruction, 0);
      EXPECT_EQ(handler, 0);
      // On refusal, nothing from $033C up to $04FF has been written.
      EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x033C, ram.begin() + 0x0500), std::vector<uint8_t>(0x01C4, 0)) << c.what;
    }
  }
}

// With play address 0, the installer uses the 169-byte init routine, whose copy byte is its last
// byte, at offset 168.
TEST(PsidDriver, PlayAddressZeroGetsTheInitRoutine) {
  PsidFields f;
  f.play = 0;
  SidTune tune = parsed(psidFile(f, dataOf(0x100)));
  std::vector<uint8_t> ram(65536, 0);
  uint16_t instruction, handler;
  const uint16_t start = psidInstallDriver(&tune, ram.data(), 1, &instruction, &handler);
  EXPECT_EQ(start, 0xCF00);
  EXPECT_EQ(handler, 0);  // no handler of ours: the tune's init installs its interrupt
  EXPECT_EQ(tune.copyByteAddress, 0xCF00 + 168);
  EXPECT_EQ(psidDriverSize(&tune, 1), 169u);
  EXPECT_GE(find(ram, start, start + 169, {0xA9, 0x31, 0x8D, 0x14, 0x03}), 0);  // IRQ vector := $EA31
}

// Null RAM is refused, as is a default tune that was never parsed and is therefore invalid.
TEST(PsidDriver, RefusesWithoutTuneOrRam) {
  SidTune tune = parsed(psidFile(PsidFields(), dataOf(16)));
  uint16_t instruction = 1, handler = 1;
  EXPECT_EQ(psidInstallDriver(&tune, nullptr, 1, &instruction, &handler), 0);
  EXPECT_EQ(instruction, 0);
  EXPECT_EQ(handler, 0);
  std::vector<uint8_t> ram(65536, 0);
  SidTune invalid;
  EXPECT_EQ(psidInstallDriver(&invalid, ram.data(), 1, &instruction, &handler), 0);
}

// Clearing resets the driver addresses recorded at install as well as the parsed state and the
// file bytes.
TEST(PsidDriver, ClearForgetsTheDriversAddresses) {
  SidTune tune = parsed(psidFile(PsidFields(), dataOf(16)));
  std::vector<uint8_t> ram(65536, 0);
  uint16_t instruction, handler;
  ASSERT_NE(psidInstallDriver(&tune, ram.data(), 1, &instruction, &handler), 0);
  ASSERT_NE(tune.subtuneByteAddress, 0);
  sidTuneClear(&tune);
  EXPECT_EQ(tune.subtuneByteAddress, 0);
  EXPECT_EQ(tune.copyByteAddress, 0);
  EXPECT_EQ(tune.valid, 0);
  EXPECT_TRUE(tune.bytes.empty());
}

}  // namespace
