// Cartridges on a record of their own (no machine): the windows and registers of each hardware type,
// bad images, the flash chips, the saved state, and the report lines of real images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/console_lines.h"
#include "media/cartridge/cartridge.h"
#include "media/cartridge/crt_builder.h"
#include "foundation/temp_folder.h"

namespace {

// The byte every handler receives as the open-bus value; a '1', '2' or 'p' step expecting kOpen
// compares against it, so those reads are checked for whether the cartridge passed the bus value
// through.
constexpr uint8_t kOpenBus = 0x5A;
constexpr int kOpen = -1;      // the read sees the open-bus value
constexpr int kNoAnswer = -2;  // ROML/ROMH: the cartridge does not drive the bus

// One bus step on a record. Ops:
//   r/h  ROML/ROMH read at `address`; R/H a write of `value`
//   1/2  I/O1/I/O2 read; A/B I/O1/I/O2 write of `value`
//   p    I/O2 peek (debugger) at the address's low byte
//   L    the lines: expect = GAME * 2 + EXROM
//   S    the file bytes have grown by `expect` bytes since the mount
//   N    NMI line expected `expect`
struct Step {
  char op;
  uint16_t address;
  uint8_t value;
  // Used by reads and by the 'L', 'N' and 'S' checks. Writes ignore it, so the table rows for
  // writes carry 0 there.
  int expect;
  // Passed only to ROML/ROMH accesses, where flash timing is measured against it. I/O steps always
  // run at cycle 0, and steps that leave it out default to 0.
  uint64_t cycle = 0;
};

// Ejects before replacing the bytes, so each mount through this helper starts from an emptied
// record. Tests that mount a second time without ejecting call mountCrtImage directly instead.
void mount(CartridgeRecord* c, std::vector<uint8_t> bytes) {
  ejectCartridge(c);
  c->fileBytes = std::move(bytes);
  mountCrtImage(c);
}

// Builds the failure label, for example "step 3: B $dfff value $41", so a failing expectation
// names the step that broke.
std::string describe(const Step& s, size_t index) {
  char text[96];
  snprintf(text, sizeof text, "step %zu: %c $%04x value $%02x", index, s.op, s.address, s.value);
  return text;
}

// The file size is captured on entry, so an 'S' step measures growth during this call. That equals
// growth since the mount only when the call follows the mount directly, as every test here does.
void runSteps(CartridgeRecord* c, const std::vector<Step>& steps, const std::string& name) {
  const size_t mountedSize = c->fileBytes.size();
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const std::string where = name + " " + describe(s, i);
    // Writes pass `value` through `data`; reads overwrite it before checking.
    uint8_t data = s.value;
    switch (s.op) {
      case 'r':
      case 'h': {
        // The preset makes a handler that reports an answer without storing a byte show up as $EE
        // instead of the expected value.
        data = 0xEE;
        // The second argument is 1 for a read and 0 for a write throughout this file. ROML also
        // receives the open-bus byte, ROMH does not.
        const bool answered = s.op == 'r' ? cartridgeRomlAccess(c, 1, s.address, &data, kOpenBus, s.cycle, 0)
                                          : cartridgeRomhAccess(c, 1, s.address, &data, s.cycle, 0);
        if (s.expect == kNoAnswer) {
          EXPECT_FALSE(answered) << where;
        } else {
          EXPECT_TRUE(answered) << where;
          EXPECT_EQ(data, s.expect) << where;
        }
        break;
      }
      case 'R':
        // The answer flag of a write is ignored; only its effect on later reads and lines is
        // checked.
        cartridgeRomlAccess(c, 0, s.address, &data, kOpenBus, s.cycle, 0);
        break;
      case 'H':
        cartridgeRomhAccess(c, 0, s.address, &data, s.cycle, 0);
        break;
      case '1':
      case '2':
        if (s.op == '1') {
          cartridgeIo1Handler(c, 1, s.address, &data, kOpenBus, 0);
        } else {
          cartridgeIo2Handler(c, 1, s.address, &data, kOpenBus, 0);
        }
        // A kOpen expectation becomes kOpenBus, so -1 never reaches the comparison against the
        // byte.
        EXPECT_EQ(data, s.expect == kOpen ? kOpenBus : s.expect) << where;
        break;
      case 'A':
        cartridgeIo1Handler(c, 0, s.address, &data, kOpenBus, 0);
        break;
      case 'B':
        cartridgeIo2Handler(c, 0, s.address, &data, kOpenBus, 0);
        break;
      case 'p':
        // The peek takes only the low byte, so $DF05 is passed as $05.
        EXPECT_EQ(cartridgePeekIo2(c, s.address & 0xFF, kOpenBus), s.expect == kOpen ? kOpenBus : s.expect) << where;
        break;
      case 'L':
        // With the constants below, 0 is 16K (both low), 1 Ultimax, 2 8K, and 3 off (both high).
        EXPECT_EQ(c->state.gameLine * 2 + c->state.exromLine, s.expect) << where;
        break;
      case 'N':
        EXPECT_EQ(c->state.nmiLine, s.expect) << where;
        break;
      case 'S':
        // The subtraction is unsigned, so an expectation of 0 also requires that the file did not
        // shrink.
        EXPECT_EQ(c->fileBytes.size() - mountedSize, static_cast<size_t>(s.expect)) << where;
        break;
      default:
        // FAIL returns from runSteps, so any steps after an unknown op are not run.
        FAIL() << "unknown op " << s.op;
    }
  }
}

// `exrom` and `game` are the header lines handed to buildCrt; the 'L' steps then check what the
// hardware makes of them and of its registers.
struct TypeCase {
  const char* name;
  uint16_t type;
  uint8_t exrom, game;
  std::vector<TestChip> chips;
  std::vector<Step> steps;
};

// Lines: GAME * 2 + EXROM.
constexpr int k16K = 0, kUltimax = 1, k8K = 2, kOff = 3;

// Gives bank b the fill firstFill + b * step, kept to eight bits. For example, banks(4, 0x4000,
// 0x00, 0x40) gives fills $00, $40, $80 and $C0. All chips share one size and load address.
std::vector<TestChip> banks(int count, uint16_t size, uint8_t firstFill, uint8_t step, uint16_t load = 0x8000) {
  std::vector<TestChip> chips;
  for (int b = 0; b < count; ++b) {
    TestChip chip;
    chip.bank = static_cast<uint16_t>(b);
    chip.size = size;
    chip.loadAddress = load;
    chip.fill = static_cast<uint8_t>(firstFill + b * step);
    chips.push_back(chip);
  }
  return chips;
}

const std::vector<TypeCase>& typeCases() {
  // The expected bytes fit chips whose byte at offset o is fill + (o >> 8). In "normal 8K", $9FFF
  // reads $10 + $1F = $2F, and a 4K chip repeats, so $9000 reads $10 again. Ocean's register at
  // $DE00 selects by its low six bits: $41 gives bank 1 ($20), $43 gives bank 3 ($40), and $3F
  // asks for bank 63, which has no chip and gets no answer. In "System 3", the I/O1 read at $DE01
  // switches to bank 1 while the later I/O2 peek leaves it there.
  static const std::vector<TypeCase> cases = {
      {"normal 8K", 0, 0, 1, banks(1, 0x2000, 0x10, 0),
       {{'L', 0, 0, k8K}, {'r', 0x8000, 0, 0x10}, {'r', 0x9FFF, 0, 0x2F}, {'h', 0xA000, 0, kNoAnswer},
        {'1', 0xDE00, 0, kOpen}, {'2', 0xDF00, 0, kOpen}, {'R', 0x8000, 0x00, 0}, {'r', 0x8000, 0, 0x10}}},
      {"normal 4K mirrored", 0, 0, 1, banks(1, 0x1000, 0x10, 0),
       {{'r', 0x8F00, 0, 0x1F}, {'r', 0x9000, 0, 0x10}, {'r', 0x9F00, 0, 0x1F}}},
      {"normal 16K", 0, 0, 0, banks(1, 0x4000, 0x20, 0),
       {{'L', 0, 0, k16K}, {'r', 0x8000, 0, 0x20}, {'h', 0xA000, 0, 0x40}, {'h', 0xBFFF, 0, 0x5F}}},
      {"normal Ultimax", 0, 1, 0, banks(1, 0x2000, 0x30, 0, 0xE000),
       {{'L', 0, 0, kUltimax}, {'h', 0xE000, 0, 0x30}, {'h', 0xFFFF, 0, 0x4F}, {'r', 0x8000, 0, kNoAnswer}}},
      {"Final Cartridge III", 3, 1, 1, banks(4, 0x4000, 0x00, 0x40),
       {{'L', 0, 0, k16K},
        {'1', 0xDE10, 0, 0x1E},  // ROML $1E10 of bank 0
        {'2', 0xDF05, 0, 0x1F},
        {'p', 0xDF05, 0, 0x1F},
        {'B', 0xDF00, 0x41, 0},  // only $DFFF is the register
        {'r', 0x8000, 0, 0x00},
        {'B', 0xDFFF, 0x41, 0},  // bank 1, NMI high, 16K
        {'r', 0x8000, 0, 0x40}, {'h', 0xA000, 0, 0x60}, {'N', 0, 0, 1}, {'L', 0, 0, k16K},
        {'B', 0xDFFF, 0x72, 0},  // bank 2, off (GAME and EXROM high)
        {'L', 0, 0, kOff}, {'r', 0x8000, 0, 0x80},
        {'B', 0xDFFF, 0xC3, 0},  // bank 3, hidden: bit 7 locks the register
        {'r', 0x8000, 0, 0xC0}, {'L', 0, 0, k16K},
        {'B', 0xDFFF, 0x40, 0},  // ignored
        {'r', 0x8000, 0, 0xC0}, {'2', 0xDF00, 0, static_cast<uint8_t>(0xC0 + 0x1F)}}},
      {"Final Cartridge III with a 4 KB chip", 3, 1, 1, banks(1, 0x1000, 0x00, 0),
       {{'1', 0xDE00, 0, 0x0E}, {'2', 0xDFFF, 0, 0x0F}, {'p', 0xDF80, 0, 0x0F}}},
      {"Ocean", 5, 0, 1, banks(4, 0x2000, 0x10, 0x10),
       {{'L', 0, 0, k8K}, {'r', 0x8000, 0, 0x10}, {'A', 0xDE00, 0x41, 0}, {'r', 0x8000, 0, 0x20},
        {'1', 0xDE00, 0, 0x41}, {'1', 0xDE01, 0, kOpen}, {'A', 0xDE01, 0x03, 0}, {'r', 0x8000, 0, 0x20},
        {'A', 0xDE00, 0x43, 0}, {'r', 0x8000, 0, 0x40}, {'A', 0xDE00, 0x3F, 0}, {'r', 0x8000, 0, kNoAnswer}}},
      {"Fun Play", 7, 0, 1, banks(4, 0x2000, 0x10, 0x10),
       {{'A', 0xDE00, 0x02, 0}, {'r', 0x8000, 0, 0x30}, {'1', 0xDE00, 0, 0x02}, {'L', 0, 0, k8K},
        {'A', 0xDE00, 0x86, 0}, {'L', 0, 0, kOff}, {'A', 0xDE00, 0x00, 0}, {'L', 0, 0, k8K}, {'r', 0x8000, 0, 0x10},
        {'A', 0xDE00, 0x41, 0}, {'r', 0x8000, 0, kNoAnswer}}},
      {"Super Games", 8, 0, 0, banks(4, 0x4000, 0x00, 0x40),
       {{'B', 0xDF00, 0x01, 0}, {'r', 0x8000, 0, 0x40}, {'h', 0xA000, 0, 0x60}, {'2', 0xDF00, 0, 0x01},
        {'2', 0xDF01, 0, kOpen}, {'p', 0xDF00, 0, 0x01}, {'B', 0xDF00, 0x04, 0}, {'L', 0, 0, kOff},
        {'B', 0xDF00, 0x0A, 0},  // bank 2, on, and the register locks
        {'L', 0, 0, k16K}, {'r', 0x8000, 0, 0x80}, {'B', 0xDF00, 0x01, 0}, {'r', 0x8000, 0, 0x80},
        {'B', 0xDF00, 0x04, 0}, {'L', 0, 0, k16K}, {'2', 0xDF00, 0, 0x0A}}},
      {"System 3", 15, 0, 1, banks(4, 0x2000, 0x10, 0x10),
       {{'A', 0xDE03, 0x00, 0}, {'r', 0x8000, 0, 0x40}, {'1', 0xDE01, 0, kOpen}, {'r', 0x8000, 0, 0x20},
        {'p', 0xDF02, 0, kOpen}, {'r', 0x8000, 0, 0x20}}},
      {"Dinamic", 17, 0, 1, banks(4, 0x2000, 0x10, 0x10),
       {{'1', 0xDE02, 0, kOpen}, {'r', 0x8000, 0, 0x30}, {'A', 0xDE03, 0x00, 0}, {'r', 0x8000, 0, 0x30}}},
      {"Zaxxon", 18, 0, 0,
       {{0, 0x8000, 0x1000, 0x10}, {0, 0xA000, 0x2000, 0x50}, {1, 0xA000, 0x2000, 0x70}},
       {{'r', 0x9000, 0, 0x10}, {'h', 0xA000, 0, 0x70}, {'r', 0x8F00, 0, 0x1F}, {'h', 0xA100, 0, 0x51},
        {'r', 0x9F00, 0, 0x1F}, {'h', 0xA000, 0, 0x70}}},
      {"Zaxxon without a ROML chip", 18, 0, 0, {{0, 0xA000, 0x2000, 0x50}, {1, 0xA000, 0x2000, 0x70}},
       {{'r', 0x9000, 0, kNoAnswer}, {'h', 0xA000, 0, 0x70}}},
      {"Magic Desk", 19, 0, 1, banks(4, 0x2000, 0x10, 0x10),
       {{'A', 0xDE00, 0x03, 0}, {'r', 0x8000, 0, 0x40}, {'1', 0xDE00, 0, 0x03}, {'A', 0xDE00, 0x80, 0},
        {'L', 0, 0, kOff}, {'A', 0xDE00, 0x01, 0}, {'L', 0, 0, k8K}, {'r', 0x8000, 0, 0x20}}},
      {"EasyFlash", 32, 1, 0,
       {{0, 0x8000, 0x2000, 0x10}, {0, 0xA000, 0x2000, 0x50}, {1, 0x8000, 0x2000, 0x20}, {1, 0xA000, 0x2000, 0x60}},
       {{'L', 0, 0, kUltimax}, {'r', 0x8000, 0, 0x10}, {'h', 0xE000, 0, 0x50}, {'A', 0xDE00, 0x41, 0},
        {'r', 0x8000, 0, 0x20}, {'h', 0xE100, 0, 0x61}, {'1', 0xDE00, 0, 0x00}, {'1', 0xDE02, 0, 0x00},
        {'A', 0xDE02, 0x07, 0}, {'L', 0, 0, k16K}, {'A', 0xDE02, 0x04, 0}, {'L', 0, 0, kOff},
        {'A', 0xDE02, 0x06, 0}, {'L', 0, 0, k8K}, {'A', 0xDE02, 0x05, 0}, {'L', 0, 0, kUltimax},
        {'A', 0xDE02, 0x02, 0}, {'L', 0, 0, k16K},  // GAME from the boot jumper: low
        {'B', 0xDF42, 0x77, 0}, {'2', 0xDF42, 0, 0x77}, {'p', 0xDF42, 0, 0x77}, {'2', 0xDF43, 0, 0x00},
        {'A', 0xDE00, 0x05, 0}, {'r', 0x8000, 0, 0xFF}, {'h', 0xA000, 0, 0xFF}}},
  };
  // The table is a function-local static, built on first use and shared by later calls.
  return cases;
}

// ASSERT_TRUE returns from the whole test, so a type that fails to mount skips every later case as
// well.
TEST(CartridgeTypes, WindowsRegistersAndLines) {
  for (const TypeCase& t : typeCases()) {
    CartridgeRecord c;
    mount(&c, buildCrt(t.type, t.exrom, t.game, t.chips));
    ASSERT_TRUE(c.inserted) << t.name;
    runSteps(&c, t.steps, t.name);
  }
}

// A reset selects bank 0 and the header's lines whatever the bank and lines were.
TEST(CartridgeTypes, ResetSelectsBankZeroOutright) {
  CartridgeRecord c;
  // Magic Desk (type 19) with four 8K banks filled $10, $20, $30, $40. The write of $82 selects
  // bank 2 and sets bit 7, which switches the lines off before the reset.
  mount(&c, buildCrt(19, 0, 1, banks(4, 0x2000, 0x10, 0x10)));
  runSteps(&c, {{'A', 0xDE00, 0x82, 0}, {'L', 0, 0, kOff}}, "before");
  cartridgeReset(&c);
  // After the reset the lines are 8K again from the header, bank 0 reads its fill $10, and the
  // register reads back 0.
  runSteps(&c, {{'L', 0, 0, k8K}, {'r', 0x8000, 0, 0x10}, {'1', 0xDE00, 0, 0x00}}, "after");
}

TEST(CartridgeTypes, NothingInsertedAnswersNothing) {
  // A default record with no mount: every window stays silent and the lines read as off.
  CartridgeRecord c;
  runSteps(&c, {{'r', 0x8000, 0, kNoAnswer}, {'h', 0xA000, 0, kNoAnswer}, {'1', 0xDE00, 0, kOpen},
                {'2', 0xDF00, 0, kOpen}, {'p', 0xDF00, 0, kOpen}, {'L', 0, 0, kOff}}, "empty");
  EXPECT_STREQ(cartridgeDisplayName(&c), "");
}

// ---- Bad images ------------------------------------------------------------------------------------

struct BadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool inserted;
  // The number of chip entries the parse keeps, including those the windows never map, as in the
  // bank 256/300 case.
  size_t chips;
  const char* message;  // expected in the console, or nullptr
  std::vector<Step> steps;
};

// The header is taken by value, so each call returns a fresh image with the packets appended in
// order.
std::vector<uint8_t> withChips(std::vector<uint8_t> header, const std::vector<TestChip>& chips) {
  for (const TestChip& chip : chips) appendChip(&header, chip);
  return header;
}

// Only used here to shorten; a larger size would pad with zero bytes.
std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// No bounds check is made: callers keep `at + with.size()` within the image.
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
  for (size_t i = 0; i < with.size(); ++i) bytes[at + i] = with[i];
  return bytes;
}

const char* kCorrupted = "[CRT] Corrupted CHIP data.";

TEST(CartridgeBadImages, RefusedOrReported) {
  const std::vector<uint8_t> good = buildCrt(0, 0, 1, banks(1, 0x2000, 0x10, 0));
  // An Ocean image with two banks, so a cut in the second packet still leaves bank 0 readable.
  std::vector<uint8_t> twoPackets = buildCrt(5, 0, 1, banks(2, 0x2000, 0x10, 0x10));
  // "packet cut short" keeps bank 0 ($10), and selecting bank 1 then finds nothing. In "ROM size
  // past its packet" the first packet is skipped, yet the next packet is found at the stated
  // length, so bank 1 reads $30. Chips with banks 256 and 300, a 1000-byte size, or load addresses
  // $C000 and $9000 are all kept as entries, but no window maps them.
  const std::vector<BadCase> cases = {
      {"63 bytes", truncated(good, 63), false, 0, nullptr, {}},
      {"wrong signature", patched(good, 0, {'c'}), false, 0, nullptr, {}},
      {"unsupported type", buildCrt(1, 0, 1, banks(1, 0x2000, 0x10, 0)), false, 1,
       "[CRT] Cartridge hardware type 1 not yet supported.", {{'r', 0x8000, 0, kNoAnswer}}},
      {"header only", crtHeader(0, 0, 1), true, 0, nullptr, {{'r', 0x8000, 0, kNoAnswer}}},
      {"header length past the end", patched(good, 16, {0xFF, 0xFF, 0xFF, 0xF0}), true, 0, nullptr,
       {{'r', 0x8000, 0, kNoAnswer}}},
      {"packet cut short", truncated(twoPackets, twoPackets.size() - 1), true, 1, kCorrupted,
       {{'r', 0x8000, 0, 0x10}, {'A', 0xDE00, 1, 0}, {'r', 0x8000, 0, kNoAnswer}}},
      {"packet length 0", withChips(crtHeader(0, 0, 1), {{0, 0x8000, 0x2000, 0x10, 0, 0}}), true, 0, kCorrupted, {}},
      {"packet length 15", withChips(crtHeader(0, 0, 1), {{0, 0x8000, 0x2000, 0x10, 0, 15}}), true, 0, kCorrupted, {}},
      {"packet length near 2^32", withChips(crtHeader(0, 0, 1), {{0, 0x8000, 0x2000, 0x10, 0, 0xFFFFFFF8ll}}), true,
       0, kCorrupted, {}},
      // The data runs past its packet: skipped; the next packet (at the stated length) still counts.
      {"ROM size past its packet",
       withChips(crtHeader(5, 0, 1), {{0, 0x8000, 0x2000, 0x10, 0, 16 + 0x1000, 0x1000}, {1, 0x8000, 0x1000, 0x30}}),
       true, 1, kCorrupted, {{'r', 0x8000, 0, kNoAnswer}, {'A', 0xDE00, 1, 0}, {'r', 0x8000, 0, 0x30}}},
      {"bank 256 and bank 300", withChips(crtHeader(5, 0, 1), {{256, 0x8000, 0x2000, 0x10}, {300, 0x8000, 0x2000, 0x20}}),
       true, 2, nullptr, {{'r', 0x8000, 0, kNoAnswer}}},
      {"odd size", withChips(crtHeader(0, 0, 1), {{0, 0x8000, 1000, 0x10}}), true, 1, nullptr,
       {{'r', 0x8000, 0, kNoAnswer}}},
      {"odd load address", withChips(crtHeader(0, 0, 0), {{0, 0xC000, 0x2000, 0x10}, {0, 0x9000, 0x2000, 0x10}}), true, 2,
       nullptr, {{'r', 0x8000, 0, kNoAnswer}, {'h', 0xA000, 0, kNoAnswer}}},
  };
  for (const BadCase& b : cases) {
    // The console is cleared per case, so a message can only match lines written by this mount.
    consoleClear(&gConsoleLines);
    CartridgeRecord c;
    mount(&c, b.bytes);
    EXPECT_EQ(c.inserted != 0, b.inserted) << b.name;
    EXPECT_EQ(c.chips.size(), b.chips) << b.name;
    bool found = false;
    // `found` becomes true when any console line equals the expected message; cases with no
    // message never set it.
    for (int i = 0; i < logBufferCountLines(&gConsoleLines); ++i)
      if (b.message && logBufferGetLine(&gConsoleLines, i) == b.message) found = true;
    if (b.message) {
      EXPECT_TRUE(found) << b.name;
    }
    // Steps only run on an inserted record; refused images have none to check.
    if (c.inserted) runSteps(&c, b.steps, b.name);
  }
}

// A bank of 16 KB at $A000 gets an 8 KB ROMH window; a text of 32 bytes without a NUL is taken whole.
TEST(CartridgeBadImages, SixteenKilobytesAtRomhAndNamesWithoutEnd) {
  CartridgeRecord c;
  // Header lines EXROM 1 and GAME 0 give Ultimax. The 32-character name fills the whole name field
  // with no terminating NUL.
  mount(&c, buildCrt(0, 1, 0, {{0, 0xE000, 0x4000, 0x40}}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
  EXPECT_STREQ(c.name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  // $FF00 reads $40 + $1F = $5F, so the 8 KB ROMH window shows the first half of the 16 KB chip.
  runSteps(&c, {{'h', 0xFF00, 0, 0x5F}, {'h', 0xE000, 0, 0x40}}, "16K at $E000");
}

// Every mount starts from an empty record: nothing of an earlier image survives a second mount.
TEST(CartridgeMount, SecondMountForgetsTheFirst) {
  CartridgeRecord c;
  // Eight Ocean banks, so bank 7 reads $10 + 7 * $10 = $80 in the first image.
  mount(&c, buildCrt(5, 0, 1, banks(8, 0x2000, 0x10, 0x10), "FIRST"));
  runSteps(&c, {{'A', 0xDE00, 7, 0}, {'r', 0x8000, 0, 0x80}}, "first");
  // Bytes are replaced without ejecting, so the clearing has to come from mountCrtImage itself.
  c.fileBytes = buildCrt(5, 0, 1, banks(1, 0x2000, 0x10, 0), "");
  ASSERT_TRUE(mountCrtImage(&c));
  EXPECT_EQ(c.chips.size(), 1u);
  EXPECT_STREQ(c.name, "");
  // The one-chip image has no bank 7, so the same register write now gives no answer, and bank 0
  // reads $10.
  runSteps(&c, {{'A', 0xDE00, 7, 0}, {'r', 0x8000, 0, kNoAnswer}, {'A', 0xDE00, 0, 0}, {'r', 0x8000, 0, 0x10}},
           "second");
}

TEST(CartridgeMount, LoadCrtFileIsTrueOnlyWhenInserted) {
  // The temporary folder holds the image files for this test only.
  TempFolder folder;
  const std::vector<uint8_t> good = buildCrt(0, 0, 1, banks(1, 0x2000, 0x10, 0));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool inserted;
  } cases[] = {
      {"good.crt", good, true},
      {"signature.crt", patched(good, 1, {'x'}), false},
      {"type.crt", buildCrt(2, 0, 1, banks(1, 0x2000, 0x10, 0)), false},
      {"short.crt", truncated(good, 40), false},
  };
  for (const auto& k : cases) {
    // The bytes are written through a std::string, which holds the zero bytes of the image intact.
    folder.write(k.name, std::string(k.bytes.begin(), k.bytes.end()));
    CartridgeRecord c;
    EXPECT_EQ(loadCrtFile(&c, folder.file(k.name).c_str()), k.inserted) << k.name;
    EXPECT_EQ(c.inserted != 0, k.inserted) << k.name;
    if (!k.inserted) {
      // A refused load leaves no file bytes behind in the record.
      EXPECT_TRUE(c.fileBytes.empty()) << k.name;
    }
  }
  CartridgeRecord c;
  // A file that does not exist returns false.
  EXPECT_FALSE(loadCrtFile(&c, folder.file("missing.crt").c_str()));
}

// ---- Flash ------------------------------------------------------------------------------------------

// An EasyFlash image: chip 0 banks 0, 8-15, 16; chip 1 banks 0 and 8. Each chip's bytes start at its
// fill value, $F0 for bank 0 of chip 0.
std::vector<uint8_t> flashImage() {
  // Chip 0 is at $8000 and chip 1 at $A000, shown at $E000 in Ultimax. Chip 1 has banks 0 ($50)
  // and 8 ($58). Chip 0 has bank 0 ($F0) and banks 8 to 16, each filled with its own bank number.
  std::vector<TestChip> chips = {{0, 0x8000, 0x2000, 0xF0}, {0, 0xA000, 0x2000, 0x50}, {8, 0xA000, 0x2000, 0x58}};
  for (uint16_t bank = 8; bank <= 16; ++bank) chips.push_back({bank, 0x8000, 0x2000, static_cast<uint8_t>(bank)});
  return buildCrt(32, 1, 0, chips);
}

// The two unlock writes alone. Sector-erase tests send them again after the $80 command, before
// the $30 that names the sector.
const std::vector<Step> kUnlock = {{'R', 0x8555, 0xAA, 0}, {'R', 0x82AA, 0x55, 0}};
const std::vector<Step> kUnlockRomh = {{'H', 0xE555, 0xAA, 0}, {'H', 0xE2AA, 0x55, 0}};

// The three-write command at base + $555, $2AA, $555. 'R' addresses the chip at $8000 and anything
// else the one at $E000. All three writes carry the same cycle.
std::vector<Step> command(char op, uint8_t value, uint64_t cycle = 0) {
  const uint16_t base = op == 'R' ? 0x8000 : 0xE000;
  return {{op, static_cast<uint16_t>(base + 0x555), 0xAA, 0, cycle},
          {op, static_cast<uint16_t>(base + 0x2AA), 0x55, 0, cycle},
          {op, static_cast<uint16_t>(base + 0x555), value, 0, cycle}};
}

// Concatenates step lists in order.
std::vector<Step> join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct FlashCase {
  const char* name;
  std::vector<Step> steps;
};

TEST(CartridgeFlash, CommandsOfBothChips) {
  constexpr uint64_t t0 = 5000;
  // Programming only clears bits: $F0 programmed with $0F reads $00. A sector-erase status read
  // alternates $40 and $00 until 1,000,000 cycles after the $30 write. Afterwards banks 8 to 15
  // read $FF while bank 16 keeps its fill, so one sector spans eight 8K banks. The wrap case
  // starts at $FFFFFF00, 256 cycles before 2^32, so it ends at 2^32 + 999,744. Programming the
  // absent bank 40 grows the file by 8208 = 8192 + 16 bytes.
  const std::vector<FlashCase> cases = {
      {"autoselect, then reset",
       join({command('R', 0x90), {{'r', 0x8000, 0, 0x01}, {'r', 0x8001, 0, 0xA4}, {'r', 0x8002, 0, 0x00},
                                  {'r', 0x9F00, 0, 0x01}, {'h', 0xE000, 0, 0x50}, {'R', 0x8000, 0xF0, 0},
                                  {'r', 0x8000, 0, 0xF0}},
             command('H', 0x90), {{'h', 0xE000, 0, 0x01}, {'h', 0xE001, 0, 0xA4}, {'r', 0x8000, 0, 0xF0},
                                  {'H', 0xE000, 0xF0, 0}, {'h', 0xE000, 0, 0x50}}})},
      {"program $0F over $F0",
       join({command('R', 0xA0), {{'R', 0x8000, 0x0F, 0}, {'r', 0x8000, 0, 0x00}, {'r', 0x8001, 0, 0xF0}},
             command('H', 0xA0), {{'H', 0xE100, 0x0F, 0}, {'h', 0xE100, 0, 0x01}, {'S', 0, 0, 0}}})},
      {"an unlock broken by another write does nothing",
       {{'R', 0x8555, 0xAA, 0}, {'R', 0x8000, 0x12, 0}, {'R', 0x8555, 0x90, 0}, {'r', 0x8000, 0, 0xF0}}},
      {"sector erase: status toggles for 1,000,000 cycles, then eight banks read $FF",
       join({{{'A', 0xDE00, 9, 0}}, command('R', 0x80, t0), kUnlock, {{'R', 0x8000, 0x30, 0, t0}},
             {{'r', 0x8000, 0, 0x40, t0 + 1}, {'r', 0x8000, 0, 0x00, t0 + 2}, {'r', 0x9234, 0, 0x40, t0 + 999999},
              {'h', 0xE000, 0, 0xFF},  // chip 1 has no bank 9
              {'r', 0x8000, 0, 0xFF, t0 + 1000000}, {'r', 0x8400, 0, 0xFF, t0 + 1000001},
              {'A', 0xDE00, 8, 0}, {'r', 0x9FFF, 0, 0xFF}, {'h', 0xE000, 0, 0x58},
              {'A', 0xDE00, 15, 0}, {'r', 0x8000, 0, 0xFF}, {'A', 0xDE00, 16, 0}, {'r', 0x8000, 0, 16},
              {'A', 0xDE00, 0, 0}, {'r', 0x8000, 0, 0xF0}}})},
      {"erase suspended: its sector answers with the status, others read",
       join({{{'A', 0xDE00, 12, 0}}, command('R', 0x80, t0), kUnlock, {{'R', 0x8000, 0x30, 0, t0}},
             {{'R', 0x8000, 0xB0, 0, t0 + 100}, {'r', 0x8000, 0, 0xC0, t0 + 200}, {'A', 0xDE00, 16, 0},
              {'r', 0x8000, 0, 16, t0 + 300}, {'A', 0xDE00, 12, 0}, {'R', 0x8000, 0x30, 0, t0 + 400},
              {'r', 0x8000, 0, 0x00, t0 + 500}, {'r', 0x8000, 0, 0x40, t0 + 1000399},
              {'r', 0x8000, 0, 0xFF, t0 + 1000400}}})},
      {"erase across the 32-bit wrap of the cycle counter",
       join({{{'A', 0xDE00, 8, 0}}, command('R', 0x80, 0xFFFFFF00ull), kUnlock,
             {{'R', 0x8000, 0x30, 0, 0xFFFFFF00ull}, {'r', 0x8000, 0, 0x40, 0x100000000ull + 999000},
              {'r', 0x8000, 0, 0xFF, 0x100000000ull + 999744}}})},
      {"chip erase (8,000,000 cycles) of chip 1",
       join({command('H', 0x80, t0), kUnlockRomh, {{'H', 0xE555, 0x10, 0, t0}}, {{'h', 0xE000, 0, 0x40, t0 + 1}}})},
      {"program into a bank the file lacks",
       join({{{'A', 0xDE00, 40, 0}, {'r', 0x8000, 0, 0xFF}}, command('R', 0xA0),
             {{'R', 0x8123, 0x42, 0}, {'S', 0, 0, 8208}, {'r', 0x8123, 0, 0x42}, {'r', 0x8122, 0, 0xFF},
              {'r', 0x9FFF, 0, 0xFF}, {'A', 0xDE00, 0, 0}, {'r', 0x8123, 0, 0xF1}, {'A', 0xDE00, 40, 0},
              {'r', 0x8123, 0, 0x42}}})},
  };
  // Each case mounts a fresh flash image, so no command state carries over between cases.
  for (const FlashCase& f : cases) {
    CartridgeRecord c;
    mount(&c, flashImage());
    runSteps(&c, f.steps, f.name);
  }
}

TEST(CartridgeFlash, ChipEraseFillsEveryBankOfTheChip) {
  CartridgeRecord c;
  mount(&c, flashImage());
  constexpr uint64_t t0 = 77;
  // Still busy ($40) one cycle before 8,000,000 cycles have passed and $FF at that point. Chip 1's
  // bank 8 is erased too, while chip 0's bank 8 keeps its fill of 8.
  runSteps(&c, join({command('H', 0x80, t0), kUnlockRomh, {{'H', 0xE555, 0x10, 0, t0}},
                     {{'h', 0xE000, 0, 0x40, t0 + 7999999}, {'h', 0xE000, 0, 0xFF, t0 + 8000000},
                      {'A', 0xDE00, 8, 0}, {'h', 0xE000, 0, 0xFF}, {'r', 0x8000, 0, 8}}}),
           "chip erase");
}

// The programmed bank lies in the file bytes: mounted afresh, they read what was programmed. Bytes after
// the chain (padding, a broken packet) are cut, so the appended packet is where a parse looks for it.
TEST(CartridgeFlash, ProgrammedBanksSurviveARemount) {
  for (const bool padded : {false, true}) {
    CartridgeRecord c;
    std::vector<uint8_t> image = flashImage();
    // The padding is 19 bytes after the last packet, which the parse does not take as a chip.
    if (padded) image.insert(image.end(), {'C', 'H', 'I', 'X', 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    mount(&c, image);
    runSteps(&c, join({{{'A', 0xDE00, 33, 0}}, command('H', 0xA0), {{'H', 0xE777, 0x24, 0}}}), "program");
    const std::vector<uint8_t> programmed = c.fileBytes;
    // The growth is one 8208-byte packet whether or not the image was padded, so the padding was
    // cut before the packet was appended.
    EXPECT_EQ(programmed.size(), flashImage().size() + 8208) << padded;
    CartridgeRecord again;
    mount(&again, programmed);
    // After remounting, bank 33 of chip 1 holds the programmed $24 at $E777 and $FF beside it.
    runSteps(&again, {{'A', 0xDE00, 33, 0}, {'h', 0xE777, 0, 0x24}, {'h', 0xE776, 0, 0xFF}}, "remounted");
  }
}

// A chain that ends inside the header cannot take a new packet: the program is dropped, nothing grows.
TEST(CartridgeFlash, NoPacketWhereTheChainCannotTakeOne) {
  CartridgeRecord c;
  std::vector<uint8_t> image = flashImage();
  // The header length is a big-endian 32-bit field at byte 16, patched here to 32.
  image = patched(image, 16, {0, 0, 0, 0x20});  // header length 32: the chain ends at once
  mount(&c, image);
  ASSERT_TRUE(c.inserted);
  // Bank 0 reads $FF rather than its fill, and the program adds nothing to the file.
  runSteps(&c, join({command('R', 0xA0), {{'R', 0x8000, 0x00, 0}, {'S', 0, 0, 0}, {'r', 0x8000, 0, 0xFF}}}), "header");
}

// ---- Saved state (chunk 10) -------------------------------------------------------------------------

std::vector<uint8_t> bodyOf(const CartridgeRecord& c) {
  std::vector<uint8_t> body;
  // The body is appended to an empty vector, so its size is exactly what one write produces.
  cartridgeStateWrite(&c, &body);
  return body;
}

TEST(CartridgeState, BodyOutEjectBodyInIsIdentical) {
  CartridgeRecord c;
  mount(&c, flashImage());
  // A programmed bank, a suspended erase, RAM, the bank register and the lines.
  runSteps(&c, join({{{'A', 0xDE00, 40, 0}}, command('R', 0xA0), {{'R', 0x8010, 0x3C, 0}},
                     {{'A', 0xDE00, 9, 0}}, command('R', 0x80, 100), kUnlock, {{'R', 0x8000, 0x30, 0, 100}},
                     {{'R', 0x8000, 0xB0, 0, 200}, {'B', 0xDF10, 0x99, 0}, {'A', 0xDE00, 40, 0}, {'A', 0xDE02, 0x07, 0}}}),
           "setup");
  const std::vector<uint8_t> body = bodyOf(c);
  // The body is the fixed state, four further bytes, then the whole file image, so programmed
  // banks travel with it.
  ASSERT_EQ(body.size(), kCartridgeStateSize + 4 + c.fileBytes.size());
  ejectCartridge(&c);
  // An ejected record writes an empty body.
  EXPECT_TRUE(bodyOf(c).empty());
  ASSERT_TRUE(cartridgeStateApply(&c, body.data(), body.size(), false));
  // Writing the restored record again gives the same bytes, so every field read on restore is also
  // written.
  EXPECT_EQ(bodyOf(c), body);
  // Checked after restore: the lines from $07 give 16K, bank 40 holds the programmed $3C, RAM
  // keeps $99, the bank register reads 0, and bank 9 still answers the suspended-erase status $C0.
  runSteps(&c, {{'L', 0, 0, k16K}, {'r', 0x8010, 0, 0x3C}, {'h', 0xA000, 0, 0xFF}, {'2', 0xDF10, 0, 0x99},
                {'1', 0xDE00, 0, 0}, {'A', 0xDE00, 9, 0}, {'r', 0x8000, 0, 0xC0}},
           "restored");
}

TEST(CartridgeState, KeepCartridgeTakesOnlyTheControlFields) {
  CartridgeRecord c;
  // EasyFlash with only banks 0 ($10) and 3 ($40) at $8000.
  mount(&c, buildCrt(32, 1, 0, {{0, 0x8000, 0x2000, 0x10}, {3, 0x8000, 0x2000, 0x40}}));
  runSteps(&c, {{'A', 0xDE00, 3, 0}, {'B', 0xDF00, 0x11, 0}}, "setup");
  const std::vector<uint8_t> body = bodyOf(c);
  runSteps(&c, {{'A', 0xDE00, 0, 0}, {'B', 0xDF00, 0x22, 0}}, "changed");
  ASSERT_TRUE(cartridgeStateApply(&c, body.data(), body.size(), true));
  // With keep set, bank 3 comes back from the body while RAM keeps the later $22.
  runSteps(&c, {{'r', 0x8000, 0, 0x40}, {'2', 0xDF00, 0, 0x22}}, "kept");
}

struct BadBody {
  const char* name;
  // The byte offset into the body that the case overwrites.
  size_t offset;  // byte of the body to change (or the size change for "size")
  uint8_t value;
};

TEST(CartridgeState, BadBodiesAreRefusedAndChangeNothing) {
  CartridgeRecord source;
  mount(&source, flashImage());
  const std::vector<uint8_t> good = bodyOf(source);
  // Byte offsets into the body: the two flash chip fields, and the start of the file image after
  // the fixed part and its four bytes.
  constexpr size_t kFlash0 = 524, kFlash1 = 540, kFile = kCartridgeStateSize + 4;
  const BadBody cases[] = {
      {"flash mode 5", kFlash0 + 0, 5},
      {"unlock step 3", kFlash1 + 1, 3},
      {"erase first bank 64", kFlash0 + 12, 64},
      {"erase last bank 64", kFlash1 + 13, 64},
      {"erase banks reversed", kFlash0 + 12, 9},  // last bank is 0
      {"EasyFlash bank 64", 518, 64},
      {"GAME line 2", 514, 2},
      {"freeze countdown 4", 517, 4},
      {"file without signature", kFile + 3, 'x'},
      {"unsupported type", kFile + 23, 2},
  };
  for (const BadBody& b : cases) {
    std::vector<uint8_t> body = good;
    body[b.offset] = b.value;
    CartridgeRecord c;
    // Each case starts from a mounted Ocean record on bank 1, so a refused apply has real state to
    // leave unchanged.
    mount(&c, buildCrt(5, 0, 1, banks(2, 0x2000, 0x10, 0x10)));
    runSteps(&c, {{'A', 0xDE00, 1, 0}}, b.name);
    const std::vector<uint8_t> before = bodyOf(c);
    // The check and the apply must both refuse, and the record's own body must stay byte for byte
    // as it was.
    EXPECT_FALSE(cartridgeStateCheck(&c, body.data(), body.size(), false)) << b.name;
    EXPECT_FALSE(cartridgeStateApply(&c, body.data(), body.size(), false)) << b.name;
    EXPECT_EQ(bodyOf(c), before) << b.name;
  }
  // One byte short, one byte extra, and a body cut to 10 bytes must each be refused on an empty
  // record, which stays uninserted.
  for (const long delta : {-1L, 1L, -static_cast<long>(good.size()) + 10}) {
    std::vector<uint8_t> body = good;
    body.resize(static_cast<size_t>(static_cast<long>(body.size()) + delta));
    CartridgeRecord c;
    EXPECT_FALSE(cartridgeStateApply(&c, body.data(), body.size(), false)) << delta;
    EXPECT_FALSE(c.inserted);
  }
  // Keeping a cartridge that is not there takes nothing.
  CartridgeRecord empty;
  EXPECT_FALSE(cartridgeStateApply(&empty, good.data(), good.size(), true));
}

// ---- Report lines and texts ---------------------------------------------------------------------------

std::vector<std::string> reportOf(const std::string& path) {
  // Clears the console first, so only the lines of this load are collected.
  consoleClear(&gConsoleLines);
  CartridgeRecord c;
  EXPECT_TRUE(loadCrtFile(&c, path.c_str())) << path;
  std::vector<std::string> lines;
  for (int i = 0; i < logBufferCountLines(&gConsoleLines); ++i) lines.push_back(logBufferGetLine(&gConsoleLines, i));
  return lines;
}

// Matches whole lines only: a line with trailing text does not count.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

TEST(CartridgeReport, LinesOfRealImages) {
  // The root comes from a string macro fixed at build time, joined with the test-program folder.
  const std::string root = MORVEX_SHARED_DIR "/testprogs/";
  const std::vector<std::string> pass = reportOf(root + "testbench/selftest/c64-pass.crt");
  for (const char* line : {"Cartridge inserted:", "  Version / Hardware type: V1.00 / Normal",
                           "  GAME, EXROM, Mode: 1, 0, 8K", "  Name: Generic C64 Cartridge", "ROML: 00", "ROMH:"})
    EXPECT_TRUE(hasLine(pass, line)) << line;
  const std::vector<std::string> eapi = reportOf(root + "C64/carts/ef-eapi/test-eapi.crt");
  for (const char* line : {"  Version / Hardware type: V1.00 / EasyFlash (with 2 pcs Am29F040 chip)",
                           "  GAME, EXROM, Mode: 0, 1, ULTIMAX", "  EasyAPI version: Am/M29F040 V1.4", "  EF-Name: "})
    EXPECT_TRUE(hasLine(eapi, line)) << line;
}

// The EasyFlash texts are PETSCII: shifted letters ($C1-$DA) become capitals, plain ones small letters.
TEST(CartridgeReport, EasyFlashTextsAndDisplayName) {
  std::vector<TestChip> chips = {{0, 0xA000, 0x2000, 0x00}};
  std::vector<uint8_t> image = buildCrt(32, 1, 0, chips, "HEADER NAME");
  // The 64-byte file header plus the 16-byte packet header: the first byte of the ROMH chip's data
  // in the image.
  const size_t romh = 64 + 16;
  const char eapi[] = "eapi\xC1M/\xCD" "29F040";
  // The text sits at $1800 within the chip. Its copy includes the terminating NUL, which ends the
  // text.
  memcpy(&image[romh + 0x1800], eapi, sizeof eapi);
  const char name[] = "ef-nAME:\xCDY gAME 1";
  memcpy(&image[romh + 0x1B00], name, sizeof name);
  CartridgeRecord c;
  mount(&c, image);
  // The four-byte prefix is dropped. $C1 gives 'A', plain 'M' gives 'm', $CD gives 'M', and plain
  // 'F' gives 'f'.
  EXPECT_STREQ(c.easyApiVersion, "Am/M29f040");
  EXPECT_STREQ(c.efName, "My Game 1");
  // The display name prefers the EasyFlash name over the header's name.
  EXPECT_STREQ(cartridgeDisplayName(&c), "My Game 1");
  mount(&c, buildCrt(0, 0, 1, banks(1, 0x2000, 0, 0), "PLAIN"));
  // Without an EasyFlash name, the header name is shown.
  EXPECT_STREQ(cartridgeDisplayName(&c), "PLAIN");
  char text[48];
  const struct {
    uint32_t type;
    const char* name;
  } names[] = {{0, "Normal"}, {19, "Magic Desk"}, {36, "Retro Replay"}, {28, "<Unknown> (28)"}, {70000, "<Unknown> (70000)"}};
  // The name is written into `text`, which is then returned. Types with no name come back as
  // "<Unknown> (n)", including values above 16 bits.
  for (const auto& n : names) EXPECT_STREQ(cartridgeTypeName(n.type, text, sizeof text), n.name);
}

}  // namespace
