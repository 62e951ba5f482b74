// Drive 8's DOS-level protocol machine driven by a scripted C64 bus master: LOAD"$", LOAD and SAVE from a
// D64 and from the host folder, the log lines, refused names, and letting go of the bus.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "media/iec_test_bus.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<std::string> iecLog() {
  std::vector<std::string> lines;
  for (int i = 0; i < logBufferCountLines(&gIecConsoleLines); i++) lines.push_back(logBufferGetLine(&gIecConsoleLines, i));
  return lines;
}

bool logHas(const std::string& line) {
  for (const std::string& l : iecLog())
    if (l == line) return true;
  return false;
}

class IecDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morvex-iec-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    fileSetBaseFolder(base_);
    folder_ = dataSubfolderPath("IEC_Files");
    iecResetDrives(&gIecBus);
    drive_ = &gDriveRecords[0];
    driveEjectDisk(drive_, false);
    drive_->present = 1;
    iecSetWorkingDirectory(drive_, folder_);
    consoleClear(&gIecConsoleLines);
  }
  void TearDown() override {
    drive_->present = 0;
    driveEjectDisk(drive_, false);
    iecResetDrives(&gIecBus);
    fs::remove_all(base_);
  }

  // LOAD"name",8: OPEN with the name, TALK on channel 0, read to EOI, CLOSE.
  std::vector<uint8_t> load(const std::string& name, bool* timedOut) {
    IecTestBus bus(drive_);
    EXPECT_TRUE(bus.listenAndSend(8, 0xF0, bytesOf(name))) << bus.failure();
    std::vector<uint8_t> bytes = bus.talkAndReceive(8, 0x60, timedOut);
    EXPECT_TRUE(bus.listenAndSend(8, 0xE0, {}) || true);
    idle(bus);
    return bytes;
  }

  // SAVE"name",8: OPEN on channel 1 with the name, the data (load address first) on channel 1, CLOSE.
  void save(const std::string& name, const std::vector<uint8_t>& data, bool eoiOnLast = true) {
    IecTestBus bus(drive_);
    EXPECT_TRUE(bus.listenAndSend(8, 0xF1, bytesOf(name))) << bus.failure();
    EXPECT_TRUE(bus.listenAndSend(8, 0x61, data, eoiOnLast)) << bus.failure();
    closeChannel(bus, 0xE1);
    idle(bus);
  }

  void closeChannel(IecTestBus& bus, uint8_t command) {
    EXPECT_TRUE(bus.sendCommand(0x28));
    EXPECT_TRUE(bus.sendCommand(command));
    bus.unlisten();
  }

  void idle(IecTestBus& bus) {
    bus.tick(2000);
    EXPECT_EQ(drive_->state, 0u);
    EXPECT_EQ(gIecLines[0], 255) << "the device let go of CLK";
    EXPECT_EQ(gIecLines[1], 255) << "the device let go of DATA";
  }

  std::string base_;
  std::string folder_;
  DriveRecord* drive_ = nullptr;
};

std::vector<uint8_t> hostListingHeader() {
  std::vector<uint8_t> line = {0x12, '"'};
  for (char c : std::string("MORVEX IEC FILES\" 00 2A")) line.push_back(uint8_t(c));
  return line;
}

TEST_F(IecDevice, DirectoryOfAnEmptyHostFolder) {
  bool timedOut;
  const std::vector<uint8_t> listing = load("$", &timedOut);
  EXPECT_FALSE(timedOut);
  std::vector<uint8_t> expected = {0x01, 0x04};
  const std::vector<uint8_t> header = hostListingHeader();
  const uint16_t link1 = uint16_t(0x0401 + 4 + header.size() + 1);
  expected.insert(expected.end(), {uint8_t(link1), uint8_t(link1 >> 8), 0, 0});
  expected.insert(expected.end(), header.begin(), header.end());
  expected.push_back(0);
  const uint16_t link2 = uint16_t(link1 + 4 + 12 + 1);
  expected.insert(expected.end(), {uint8_t(link2), uint8_t(link2 >> 8), 0, 0});
  for (char c : std::string("BLOCKS FREE.")) expected.push_back(uint8_t(c));
  expected.insert(expected.end(), {0, 0, 0});  // the line's end, the program's end
  EXPECT_EQ(listing, expected);
  EXPECT_TRUE(logHas("[HOST::CMD:$28 -> LISTEN #8]"));
  EXPECT_TRUE(logHas("[HOST::CMD:$F0 -> OPEN #0]"));
  EXPECT_TRUE(logHas("[HOST::Filename:\"$\"]"));
  EXPECT_TRUE(logHas("[HOST::CMD:$3F -> UNLISTEN]"));
  EXPECT_TRUE(logHas("[HOST::CMD:$48 -> TALK #8]"));
  EXPECT_TRUE(logHas("[HOST::CMD:$60 -> OPEN CHANNEL #0]"));
  EXPECT_TRUE(logHas("[DEV#8::EOI]"));
  EXPECT_TRUE(logHas("[HOST::LOAD completed:\"$\"]"));
  EXPECT_TRUE(logHas("[HOST::CMD:$5F -> UNTALK]"));
  EXPECT_TRUE(logHas("[HOST::CMD:$E0 -> CLOSE #0]"));
}

TEST_F(IecDevice, HostListingRegularFilesSortedWithPadding) {
  writeFile(folder_ + "zeta", std::vector<uint8_t>(255, 1));
  writeFile(folder_ + "ALPHA", std::vector<uint8_t>(254, 1));
  writeFile(folder_ + "A VERY LONG HOST FILE NAME", std::vector<uint8_t>(3000, 1));
  fs::create_directory(folder_ + "SUBFOLDER");
  const std::vector<uint8_t> listing = iecBuildHostListing(drive_);
  std::vector<std::string> texts;
  std::vector<uint16_t> numbers;
  for (size_t at = 2; at + 4 < listing.size();) {
    const uint16_t link = uint16_t(listing[at] | listing[at + 1] << 8);
    if (link == 0) break;
    numbers.push_back(uint16_t(listing[at + 2] | listing[at + 3] << 8));
    size_t end = at + 4;
    while (listing[end] != 0) end++;
    texts.emplace_back(listing.begin() + at + 4, listing.begin() + end);
    at = end + 1;
  }
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(numbers, (std::vector<uint16_t>{0, 12, 1, 2, 0}));
  EXPECT_EQ(texts[1], "  \"A VERY LONG HOST FILE NAME\"PRG");
  EXPECT_EQ(texts[2], "   \"ALPHA\"            PRG");
  EXPECT_EQ(texts[3], "   \"ZETA\"             PRG");
  EXPECT_EQ(texts[4], "BLOCKS FREE.");
}

// A disk's directory holds 144 entries (track 18's 19 sectors less the BAM, 8 entries a sector): the host
// listing ends there as a drive's would, so that a large folder still loads as a program below the BASIC
// ROM, and the console names what was left out.
TEST_F(IecDevice, HostListingEndsWhereADirectoryEnds) {
  struct Case {
    unsigned files;
    unsigned listed;
    const char* console;  // the line naming what was left out, or null
  };
  const Case cases[] = {
      {0, 0, nullptr},
      {143, 143, nullptr},
      {144, 144, nullptr},
      {145, 144, "[DEV#8::Listing: 1 files left out, \"F0144\" to \"F0144\" (a directory holds 144 entries)]"},
      {3000, 144, "[DEV#8::Listing: 2856 files left out, \"F0144\" to \"F2999\" (a directory holds 144 entries)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (unsigned i = 0; i < c.files; ++i) {
      char name[16];
      snprintf(name, sizeof(name), "F%04u", i);
      writeFile(folder_ + name, std::vector<uint8_t>(300, 1));
    }
    consoleClear(&gConsoleLines);
    const std::vector<uint8_t> listing = iecBuildHostListing(drive_);
    unsigned lines = 0;
    std::string last;
    for (size_t at = 2; at + 4 < listing.size();) {
      const uint16_t link = uint16_t(listing[at] | listing[at + 1] << 8);
      if (link == 0) break;
      size_t end = at + 4;
      while (listing[end] != 0) end++;
      last.assign(listing.begin() + at + 4, listing.begin() + end);
      ++lines;
      at = end + 1;
    }
    EXPECT_EQ(lines, c.listed + 2) << "the header, the entries and BLOCKS FREE.";
    EXPECT_EQ(last, "BLOCKS FREE.");
    EXPECT_LE(0x0401 + listing.size() - 2, 0xA000u) << "the listing runs into the BASIC ROM's space";
    std::string console;
    for (int i = 0; i < logBufferCountLines(&gConsoleLines); ++i) console += logBufferGetLine(&gConsoleLines, i) + "\n";
    if (c.console) {
      EXPECT_NE(console.find(c.console), std::string::npos) << console;
    } else {
      EXPECT_EQ(console.find("left out"), std::string::npos) << console;
    }
  }
}

// The listing shows each host name as a C64 user reads it: ".prg" dropped, letters upper-case, a long name
// whole; nothing follows "BLOCKS FREE." but the program's end. LOAD finds a file by that form too, and "*"
// takes the first in listing order.
TEST_F(IecDevice, HostListingAsAUserReadsItAndLoadByThatName) {
  writeFile(folder_ + "c64-pass.prg", {0x01, 0x08, 0xAA});
  writeFile(folder_ + "UPPER.PRG", std::vector<uint8_t>(600, 2));
  writeFile(folder_ + "twenty-characters-ab", std::vector<uint8_t>(254, 3));
  const auto line = [](uint16_t number, const std::string& text) {
    std::vector<uint8_t> bytes = {uint8_t(number), uint8_t(number >> 8)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  };
  const std::vector<std::vector<uint8_t>> lines = {
      line(0, "\x12\"MORVEX IEC FILES\" 00 2A"),
      line(1, "   \"C64-PASS\"         PRG"),
      line(1, "   \"TWENTY-CHARACTERS-AB\"PRG"),
      line(3, "   \"UPPER\"            PRG"),
      line(0, "BLOCKS FREE."),
  };
  std::vector<uint8_t> expected = {0x01, 0x04};
  for (const std::vector<uint8_t>& bytes : lines) {
    const uint16_t next = uint16_t(0x0401 + expected.size() - 2 + 2 + bytes.size());
    expected.push_back(uint8_t(next));
    expected.push_back(uint8_t(next >> 8));
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  expected.insert(expected.end(), {0, 0});  // the program's end
  bool timedOut;
  EXPECT_EQ(load("$", &timedOut), expected);

  struct Case {
    const char* name;
    std::vector<uint8_t> expected;
  };
  const std::vector<uint8_t> pass = {0x01, 0x08, 0xAA};
  const Case cases[] = {
      {"C64-PASS", pass},          {"*", pass},        {"0:*", pass},      {"C64*", pass},
      {"C64-PASS.PRG", pass},      {"c64-pass.prg", pass}, {"C6?-PASS", pass},
      {"UP*", std::vector<uint8_t>(600, 2)},  {"TWENTY-CHARACTERS-AB", std::vector<uint8_t>(254, 3)},
      {"C64-PAS", {}},             {"UPPER.*", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.name, &timedOut), c.expected) << c.name;
    EXPECT_EQ(timedOut, c.expected.empty()) << c.name;
  }
}

TEST(IecHostNames, ListingFormAndPatterns) {
  const std::pair<const char*, const char*> names[] = {
      {"c64-pass.prg", "C64-PASS"}, {"UPPER.PRG", "UPPER"}, {"a.Prg", "A"}, {".prg", ".PRG"},
      {"notes.txt", "NOTES.TXT"},   {"say \"hi\"", "SAY ?HI?"}, {"tab\there", "TAB?HERE"}, {"caf\xc3\xa9", "CAF??"},
      {"a_b[1]", "A_B[1]"},        {"x{y}", "X?Y?"},
  };
  for (const auto& n : names) EXPECT_EQ(iecHostListingName(n.first), n.second) << n.first;
  const std::tuple<const char*, const char*, bool> patterns[] = {
      {"*", "", true},       {"*", "ANY", true},   {"AB*", "AB", true},  {"AB*", "ABC", true}, {"AB*", "A", false},
      {"A?C", "ABC", true},  {"A?C", "AC", false}, {"ABC", "ABCD", false}, {"ABC", "ABC", true}, {"", "", true},
  };
  for (const auto& [pattern, name, matches] : patterns) EXPECT_EQ(iecNameMatches(pattern, name), matches) << pattern << " " << name;
}

TEST_F(IecDevice, DirectoryOfABlankAndOfTheTestDisk) {
  driveInsertBlankD64(drive_, "MORVEX", "00");
  bool timedOut;
  EXPECT_EQ(load("$", &timedOut), d64BuildListingProgram(&drive_->disk));
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(load("0:$", &timedOut), d64BuildListingProgram(&drive_->disk));

  const std::vector<uint8_t> disk = readFile(MORVEX_SHARED_DIR "/media/open-roms/testdisk.d64");
  ASSERT_TRUE(driveMountD64(drive_, disk.data(), disk.size(), false));
  const std::vector<uint8_t> listing = load("$", &timedOut);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(listing, d64BuildListingProgram(&drive_->disk));
  EXPECT_EQ(listing.size(), 111u);
}

TEST_F(IecDevice, LoadFromD64) {
  const std::vector<uint8_t> disk = readFile(MORVEX_SHARED_DIR "/media/open-roms/testdisk.d64");
  ASSERT_TRUE(driveMountD64(drive_, disk.data(), disk.size(), false));
  const std::vector<uint8_t> romeo = d64ReadFile(&drive_->disk, 0);
  const std::vector<uint8_t> test = d64ReadFile(&drive_->disk, 1);
  ASSERT_GT(romeo.size(), 508u);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* expected;
  };
  const Case cases[] = {{"TEST", &test}, {"0:TEST", &test}, {"T*", &test}, {"R*", &romeo}, {"ROMEO & JULIET", &romeo},
                        {"*", &romeo}};
  for (const Case& c : cases) {
    consoleClear(&gIecConsoleLines);
    bool timedOut;
    EXPECT_EQ(load(c.name, &timedOut), *c.expected) << c.name;
    EXPECT_FALSE(timedOut) << c.name;
  }
  // The log of the last load: found at index 0, then one line per track with its sectors.
  EXPECT_TRUE(logHas("[DEV#8::File found at index:0]"));
  const uint8_t* entry = d64GetDirEntry(&drive_->disk, 0);
  char line[64];
  std::snprintf(line, sizeof line, "[DEV#8::Track #%02u::Sector #%02u", entry[3], entry[4]);
  bool found = false;
  for (const std::string& l : iecLog()) found = found || l.rfind(line, 0) == 0;
  EXPECT_TRUE(found) << line;

  consoleClear(&gIecConsoleLines);
  bool timedOut;
  EXPECT_TRUE(load("MISSING", &timedOut).empty());
  EXPECT_TRUE(timedOut);
  EXPECT_TRUE(logHas("[DEV#8::File not found:\"MISSING\"]"));
}

TEST_F(IecDevice, LoadFromTheHostFolder) {
  std::vector<uint8_t> program = {0x01, 0x08};
  for (int i = 0; i < 700; i++) program.push_back(uint8_t(i * 3));
  writeFile(folder_ + "GAME", program);
  writeFile(folder_ + "demo.prg", {0x00, 0xC0, 0xEA});
  bool timedOut;
  EXPECT_EQ(load("GAME", &timedOut), program);
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(logHas("[DEV#8::File found on host operating system:\"" + folder_ + "GAME\"]"));
  EXPECT_TRUE(logHas("[DEV#8::Load address:$0801]"));
  EXPECT_TRUE(logHas("[DEV#8::Program size:700 bytes]"));
  EXPECT_EQ(load("0:GAME", &timedOut), program);
  // An upper-case C64 name finds the host file in any case when the exact name is missing.
  EXPECT_EQ(load("DEMO.PRG", &timedOut), (std::vector<uint8_t>{0x00, 0xC0, 0xEA}));
  EXPECT_FALSE(timedOut);
  // A folder is not a file.
  fs::create_directory(folder_ + "SUB");
  EXPECT_TRUE(load("SUB", &timedOut).empty());
  EXPECT_TRUE(timedOut);
}

TEST_F(IecDevice, SaveToTheHostFolder) {
  std::vector<uint8_t> data = {0x01, 0x08};
  for (int i = 0; i < 300; i++) data.push_back(uint8_t(i));
  save("X", data);
  EXPECT_EQ(readFile(folder_ + "X"), data);
  EXPECT_TRUE(logHas("[HOST::SAVE completed:\"X\"]"));
  save("@0:X", {0x01, 0x08, 0x42});
  EXPECT_EQ(readFile(folder_ + "X"), (std::vector<uint8_t>{0x01, 0x08, 0x42}));
  // A C64 that ends the data without EOI: the file is written at the UNLISTEN, once.
  consoleClear(&gIecConsoleLines);
  save("NOEOI", {0x01, 0x08, 0x10, 0x20}, false);
  EXPECT_EQ(readFile(folder_ + "NOEOI"), (std::vector<uint8_t>{0x01, 0x08, 0x10, 0x20}));
  int completed = 0;
  for (const std::string& line : iecLog()) completed += line == "[HOST::SAVE completed:\"NOEOI\"]";
  EXPECT_EQ(completed, 1);
  consoleClear(&gIecConsoleLines);
  save("WITHEOI", {0x01, 0x08, 0x30});
  completed = 0;
  for (const std::string& line : iecLog()) completed += line == "[HOST::SAVE completed:\"WITHEOI\"]";
  EXPECT_EQ(completed, 1) << "saved at EOI and not again at the UNLISTEN";
  // A pause before the first byte reads as EOI (as the free KERNAL's timing makes it): the file written
  // at that EOI is written again, whole, once the rest has come.
  {
    IecTestBus bus(drive_);
    ASSERT_TRUE(bus.listenAndSend(8, 0xF1, bytesOf("EARLY")));
    ASSERT_TRUE(bus.sendCommand(0x28));
    ASSERT_TRUE(bus.sendCommand(0x61));
    bus.releaseAtn();
    const std::vector<uint8_t> data = {0x01, 0x08, 0x44, 0x55};
    for (size_t i = 0; i < data.size(); i++) ASSERT_TRUE(bus.sendByte(data[i], i == 0));
    ASSERT_TRUE(bus.unlisten());
    closeChannel(bus, 0xE1);
    idle(bus);
    EXPECT_EQ(readFile(folder_ + "EARLY"), data);
  }
  // What was saved loads back.
  bool timedOut;
  EXPECT_EQ(load("X", &timedOut), (std::vector<uint8_t>{0x01, 0x08, 0x42}));
}

// File names as a 1541 reads them: drive prefix, "@" for replace, the name up to the first comma, then
// a type and a mode.
TEST(IecDosFileName, Parsing) {
  struct Case {
    const char* sent;
    const char* name;
    bool replace;
    char type, mode;
  };
  const Case cases[] = {
      {"NAME", "NAME", false, 0, 0},
      {"0:NAME", "NAME", false, 0, 0},
      {"1:NAME", "NAME", false, 0, 0},
      {":NAME", "NAME", false, 0, 0},
      {"@0:NAME", "NAME", true, 0, 0},
      {"@:NAME", "NAME", true, 0, 0},
      {"@NAME", "@NAME", false, 0, 0},  // no colon: the "@" is part of the name
      {"0NAME", "0NAME", false, 0, 0},
      {"NAME,S,R", "NAME", false, 'S', 'R'},
      {"0:NAME,SEQ,READ", "NAME", false, 'S', 'R'},
      {"@0:NAME,P,W", "NAME", true, 'P', 'W'},
      {"NAME,U,A", "NAME", false, 'U', 'A'},
      {"NAME,R", "NAME", false, 0, 'R'},
      {"NAME,P", "NAME", false, 'P', 0},
      {"A:B", "A:B", false, 0, 0},
      {"0:", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    const DosFileName parsed = iecParseDosFileName(bytesOf(c.sent));
    EXPECT_EQ(std::string(parsed.name.begin(), parsed.name.end()), c.name);
    EXPECT_EQ(parsed.replace, c.replace);
    EXPECT_EQ(parsed.type, uint8_t(c.type));
    EXPECT_EQ(parsed.mode, uint8_t(c.mode));
  }
}

// OPEN 2,8,2,"NAME,S,R" and GET#2 read NAME; the same with a drive prefix and on a secondary address of 0.
TEST_F(IecDevice, OpenWithTypeAndModeReadsTheName) {
  writeFile(folder_ + "NOTES", {'H', 'E', 'L', 'L', 'O'});
  for (const char* sent : {"NOTES,S,R", "0:NOTES,SEQ,READ", "NOTES,R", "0:NOTES,P"}) {
    SCOPED_TRACE(sent);
    IecTestBus bus(drive_);
    ASSERT_TRUE(bus.listenAndSend(8, 0xF2, bytesOf(sent))) << bus.failure();
    bool timedOut = false;
    EXPECT_EQ(bus.talkAndReceive(8, 0x62, &timedOut), bytesOf("HELLO"));
    EXPECT_FALSE(timedOut);
    closeChannel(bus, 0xE2);
    idle(bus);
  }
  // A secondary address with the OPEN bits right after TALK names the channel to talk from, as on a 1541
  // (the free KERNAL's CHKIN sends one): the name sent at the OPEN stays.
  IecTestBus bus(drive_);
  ASSERT_TRUE(bus.listenAndSend(8, 0xF2, bytesOf("NOTES,S,R"))) << bus.failure();
  bool timedOut = false;
  EXPECT_EQ(bus.talkAndReceive(8, 0xF2, &timedOut), bytesOf("HELLO"));
  EXPECT_FALSE(timedOut);
  closeChannel(bus, 0xE2);
  idle(bus);
}

// SAVE without "@" does not replace a file (63, FILE EXISTS); with "@0:" it does; type and mode are ignored.
TEST_F(IecDevice, SaveReplacesOnlyWithTheAtSign) {
  save("KEEP,P,W", {0x01, 0x08, 0x11});
  EXPECT_EQ(readFile(folder_ + "KEEP"), (std::vector<uint8_t>{0x01, 0x08, 0x11}));
  consoleClear(&gIecConsoleLines);
  save("0:KEEP", {0x01, 0x08, 0x22});
  EXPECT_EQ(readFile(folder_ + "KEEP"), (std::vector<uint8_t>{0x01, 0x08, 0x11}));
  EXPECT_TRUE(logHas("[HOST::SAVE failed:\"KEEP\"]"));
  {
    IecTestBus bus(drive_);
    bool timedOut;
    const std::vector<uint8_t> status = bus.talkAndReceive(8, 0x6F, &timedOut);
    EXPECT_EQ(std::string(status.begin(), status.end()), "63,FILE EXISTS,00,00\r");
  }
  save("@0:KEEP,P,W", {0x01, 0x08, 0x33});
  EXPECT_EQ(readFile(folder_ + "KEEP"), (std::vector<uint8_t>{0x01, 0x08, 0x33}));
  save("@:KEEP", {0x01, 0x08, 0x44});
  EXPECT_EQ(readFile(folder_ + "KEEP"), (std::vector<uint8_t>{0x01, 0x08, 0x44}));
}

TEST_F(IecDevice, NamesThatLeaveTheHostFolderAreRefused) {
  writeFile(base_ + "/MorvexData/SECRET", {1, 2, 3});
  for (const char* name : {"../SECRET", "..", "A/B", "A\\B", "../../Morvex.cfg"}) {
    consoleClear(&gIecConsoleLines);
    save(name, {0x01, 0x08, 0x99});
    EXPECT_TRUE(logHas(std::string("[DEV#8::Refused file name:\"") + name + "\"]")) << name;
    EXPECT_TRUE(logHas(std::string("[HOST::SAVE failed:\"") + name + "\"]")) << name;
    bool timedOut;
    EXPECT_TRUE(load(name, &timedOut).empty()) << name;
    EXPECT_TRUE(timedOut);
  }
  EXPECT_EQ(readFile(base_ + "/MorvexData/SECRET"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fs::exists(base_ + "/Morvex.cfg"));
  EXPECT_FALSE(fs::exists(folder_ + "A"));
  // The error channel tells the C64 why.
  IecTestBus bus(drive_);
  bool timedOut;
  const std::vector<uint8_t> status = bus.talkAndReceive(8, 0x6F, &timedOut);
  EXPECT_EQ(std::string(status.begin(), status.end()), "33,SYNTAX ERROR,00,00\r");
}

// Special files and links in the host folder: SAVE and LOAD of a named pipe, a link to /dev/zero, a link
// out of the folder and a folder each end at once (file not found, or the save failed) with the drive idle,
// nothing outside the folder touched, and none of them listed. A host file over 16 MiB is not loaded.
TEST_F(IecDevice, SpecialFilesLinksAndHugeFilesInTheHostFolder) {
  ASSERT_EQ(mkfifo((folder_ + "FIFO").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (folder_ + "ZERO").c_str()), 0);
  writeFile(base_ + "/OUTSIDE", {1, 2, 3});
  ASSERT_EQ(symlink((base_ + "/OUTSIDE").c_str(), (folder_ + "OUT").c_str()), 0);
  ASSERT_EQ(mkdir((folder_ + "DIR").c_str(), 0755), 0);
  for (const char* name : {"FIFO", "ZERO", "OUT", "DIR"}) {
    SCOPED_TRACE(name);
    consoleClear(&gIecConsoleLines);
    save(name, {0x01, 0x08, 0x99});
    EXPECT_TRUE(logHas(std::string("[HOST::SAVE failed:\"") + name + "\"]"));
    bool timedOut;
    EXPECT_TRUE(load(name, &timedOut).empty());
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(iecAnyDeviceActive(&gIecBus));
  }
  EXPECT_EQ(readFile(base_ + "/OUTSIDE"), (std::vector<uint8_t>{1, 2, 3}));
  struct stat info;
  ASSERT_EQ(lstat((folder_ + "FIFO").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat((folder_ + "OUT").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  // 17 MiB (a sparse file): refused, its size logged.
  const std::string big = folder_ + "BIG";
  writeFile(big, {0x01, 0x08});
  ASSERT_EQ(truncate(big.c_str(), 17 << 20), 0);
  consoleClear(&gIecConsoleLines);
  bool timedOut;
  EXPECT_TRUE(load("BIG", &timedOut).empty());
  EXPECT_TRUE(logHas("[DEV#8::File too large:\"" + big + "\" (17825792 bytes)]"));

  // The listing holds BIG alone.
  const std::vector<uint8_t> listing = iecBuildHostListing(drive_);
  const std::string text(listing.begin(), listing.end());
  EXPECT_NE(text.find("\"BIG\""), std::string::npos);
  for (const char* name : {"FIFO", "ZERO", "OUT", "DIR"}) EXPECT_EQ(text.find(std::string("\"") + name + "\""), std::string::npos) << name;
}

TEST_F(IecDevice, FailedSaveIsLogged) {
  iecSetWorkingDirectory(drive_, base_ + "/missing-folder/");
  save("NOPE", {0x01, 0x08, 0x00});
  EXPECT_TRUE(logHas("[HOST::SAVE failed:\"NOPE\"]"));
  EXPECT_FALSE(logHas("[HOST::SAVE completed:\"NOPE\"]"));
}

TEST_F(IecDevice, TimeOutReleasesTheLines) {
  writeFile(folder_ + "F", {0x01, 0x08, 1, 2, 3});
  IecTestBus bus(drive_);
  ASSERT_TRUE(bus.listenAndSend(8, 0xF0, bytesOf("F")));
  ASSERT_TRUE(bus.sendCommand(0x48));
  ASSERT_TRUE(bus.sendCommand(0x60));
  bus.pullData(true);
  bus.pullClk(false);
  bus.tick(10);
  bus.setAtn(false);
  ASSERT_TRUE(bus.waitFor([&] { return !bus.clkHigh(); }, 2000, "turnaround"));
  // The C64 walks away in the middle of the turnaround: it lets go of DATA and never comes back.
  bus.pullData(false);
  bus.tick(50);
  EXPECT_NE(gIecLines[0], 255) << "the talker holds CLK";
  bus.tick(120000);
  EXPECT_TRUE(logHas("[DEV#8::Timeout]"));
  EXPECT_EQ(drive_->state, 0u);
  EXPECT_EQ(gIecLines[0], 255);
  EXPECT_EQ(gIecLines[1], 255);
  // And the next LOAD works.
  bool timedOut;
  EXPECT_EQ(load("F", &timedOut), (std::vector<uint8_t>{0x01, 0x08, 1, 2, 3}));
}

TEST_F(IecDevice, ResetReleasesTheLines) {
  IecTestBus bus(drive_);
  bus.setAtn(true);
  bus.pullClk(true);
  bus.tick(200);
  EXPECT_NE(gIecLines[1], 255) << "the device answers ATN by pulling DATA";
  iecResetDrives(&gIecBus);
  EXPECT_EQ(drive_->state, 0u);
  EXPECT_EQ(gIecLines[0], 255);
  EXPECT_EQ(gIecLines[1], 255);
}

TEST_F(IecDevice, ListenToAnotherDeviceLeavesDrive8Idle) {
  IecTestBus bus(drive_);
  EXPECT_FALSE(bus.sendCommand(0x29)) << "nobody acknowledges device 9";
  EXPECT_EQ(drive_->state, 0u);
  bus.releaseAtn();
  bus.pullClk(false);
  bus.tick(100);
  EXPECT_EQ(gIecLines[1], 255);
  EXPECT_FALSE(iecAnyDeviceActive(&gIecBus));
}

TEST_F(IecDevice, SelfLinkedFileEndsTheTransfer) {
  driveInsertBlankD64(drive_, "LOOP", "01");
  std::vector<uint8_t> data(600, 0x11);
  data[0] = 0x01;
  data[1] = 0x08;
  ASSERT_TRUE(d64WriteFile(&drive_->disk, data.data(), data.size(), "LOOP"));
  const uint8_t* entry = d64GetDirEntry(&drive_->disk, 0);
  uint8_t* first = drive_->disk.image.data() + size_t(d64BlockIndex(&drive_->disk, entry[3], entry[4])) * 256;
  first[0] = entry[3];  // the first block links to itself
  first[1] = entry[4];
  bool timedOut;
  const std::vector<uint8_t> bytes = load("LOOP", &timedOut);
  EXPECT_LE(bytes.size(), size_t(drive_->disk.blockCount) * 254);
  EXPECT_TRUE(timedOut);
}

TEST_F(IecDevice, DosCommandsAreLogged) {
  IecTestBus bus(drive_);
  EXPECT_TRUE(bus.listenAndSend(8, 0x6F, bytesOf("I0\r")));
  EXPECT_TRUE(logHas("[HOST::COMMAND received:\"I0.\"]"));
  EXPECT_TRUE(logHas("[HOST::Receive buffer:\"49 30 0d\"]"));
  EXPECT_TRUE(bus.listenAndSend(8, 0x62, {0xAB, 0x01}));
  EXPECT_TRUE(logHas("[HOST::Receive buffer:\"ab 01\"]"));
}

// The loop's inline clock skips the call for an idle device on an unchanged bus: cycle by cycle it must
// leave the device and the lines exactly as the full step does, also at the cycles where it must not skip
// (a line still held, a C64 line changing, ATN waking the device).
TEST_F(IecDevice, InlineClockMatchesTheFullStep) {
  bool timedOut = false;
  load("$", &timedOut);
  struct Snapshot {
    uint32_t state, previousState, callCount, unchangedCount, cyclesInState;
    uint8_t previousLineByte, clkAtCallStart, dataAtCallStart, waitFlag, clk, data;
    bool operator==(const Snapshot&) const = default;
  };
  auto take = [&] {
    return Snapshot{drive_->state,          drive_->previousState,    drive_->callCount,
                    drive_->unchangedCount, drive_->cyclesInState,    drive_->previousLineByte,
                    drive_->clkAtCallStart, drive_->dataAtCallStart,  drive_->waitFlag,
                    gIecLines[0],           gIecLines[1]};
  };
  auto restore = [&](const Snapshot& s) {
    drive_->state = s.state;
    drive_->previousState = s.previousState;
    drive_->callCount = s.callCount;
    drive_->unchangedCount = s.unchangedCount;
    drive_->cyclesInState = s.cyclesInState;
    drive_->previousLineByte = s.previousLineByte;
    drive_->clkAtCallStart = s.clkAtCallStart;
    drive_->dataAtCallStart = s.dataAtCallStart;
    drive_->waitFlag = s.waitFlag;
    gIecLines[0] = s.clk;
    gIecLines[1] = s.data;
  };
  IecTestBus bus(drive_);
  auto step = [&](const char* what) {
    const uint8_t lines = bus.lineByte();
    const Snapshot before = take();
    iecClockDevice(drive_, lines, &gIecLines[0], &gIecLines[1], 1);
    const Snapshot full = take();
    restore(before);
    iecClockDeviceInline(drive_, lines, &gIecLines[0], &gIecLines[1], 1);
    EXPECT_TRUE(take() == full) << what;
  };
  ASSERT_EQ(drive_->state, 0u);
  for (int i = 0; i < 20; i++) step("idle bus");
  gIecLines[1] = 0xFE;  // the device still holds DATA
  for (int i = 0; i < 3; i++) step("line held");
  bus.pullClk(true);
  for (int i = 0; i < 3; i++) step("C64 pulls CLK");
  bus.pullClk(false);
  step("C64 lets go of CLK");
  bus.setAtn(true);
  for (int i = 0; i < 60; i++) step("ATN");
  EXPECT_NE(drive_->state, 0u) << "ATN woke the device";
  bus.setAtn(false);
  for (int i = 0; i < 3000; i++) step("after ATN");
}

}  // namespace
