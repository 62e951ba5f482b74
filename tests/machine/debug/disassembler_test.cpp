// The one-line disassembler: hand-written lines from the 6502 data sheet and the undocumented-opcode
// tables, and every opcode against cc65's disassembler da65 (run here, when it is installed).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "machine/cpu/cpu6502.h"
#include "machine/debug/disassembler.h"
#include "foundation/temp_folder.h"

namespace {

// Runs disassembleInstruction into a 64-byte buffer and returns the text as a string; when length
// is given it also receives the byte count the call returns, so one call checks both the text and
// the size.
std::string line(uint16_t pc, uint8_t op, uint8_t a, uint8_t b, bool withAddress, uint32_t* length = nullptr) {
  char out[64];
  const uint32_t n = disassembleInstruction(out, sizeof(out), pc, op, a, b, withAddress);
  if (length) *length = n;
  return out;
}

// One table row: the opcode, both operand bytes (passed even when the opcode uses fewer), the
// expected text without address, and the expected length in bytes.
struct Case {
  uint8_t op, a, b;
  const char* text;
  uint32_t length;
};

}  // namespace

TEST(Disassembler, ExactLinesWithAddress) {
  uint32_t length = 0;
  // $FE is -2, and a branch is relative to the address after its two bytes, so $C000 + 2 - 2 =
  // $C000: a branch to itself.
  EXPECT_EQ(line(0xC000, 0xD0, 0xFE, 0x00, true, &length), "c000: d0 fe      BNE $c000");
  EXPECT_EQ(length, 2u);
  // Operand bytes are passed but a JAM is one byte long, so only "02" is printed and the '*' marks
  // it as undocumented.
  EXPECT_EQ(line(0xC000, 0x02, 0x34, 0x12, true, &length), "c000: 02        *JAM");
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(line(0x1234, 0x8D, 0x20, 0xD0, true, &length), "1234: 8d 20 d0   STA $d020");
  EXPECT_EQ(length, 3u);
  // Branch targets wrap in 16 bits, forwards and backwards.
  EXPECT_EQ(line(0xFFF0, 0xD0, 0x7F, 0x00, true), "fff0: d0 7f      BNE $0071");
  // $80 is -128, so $0010 + 2 - 128 = -$6E, which wraps to $FF92.
  EXPECT_EQ(line(0x0010, 0x10, 0x80, 0x00, true), "0010: 10 80      BPL $ff92");
  // $FFFE + 2 = $10000 wraps to $0000; without the address the line is only the marker character
  // and the instruction.
  EXPECT_EQ(line(0xFFFE, 0xF0, 0x00, 0x00, false), " BEQ $0000");
}

// Texts without address, from the data sheet's instruction list (documented) and the usual tables of
// the undocumented opcodes.
TEST(Disassembler, TextsOfATableOfOpcodes) {
  // The first character of each text is ' ' for a documented opcode and '*' for an undocumented
  // one; the loop below checks opcodeIsIllegal against it.
  const Case cases[] = {
      {0x00, 0, 0, " BRK", 1},          {0x01, 0x44, 0, " ORA ($44,X)", 2}, {0x05, 0x44, 0, " ORA $44", 2},
      {0x09, 0x44, 0, " ORA #$44", 2},  {0x0A, 0, 0, " ASL A", 1},          {0x0D, 0x00, 0x44, " ORA $4400", 3},
      {0x11, 0x44, 0, " ORA ($44),Y", 2}, {0x15, 0x44, 0, " ORA $44,X", 2},  {0x19, 0x00, 0x44, " ORA $4400,Y", 3},
      {0x1D, 0x00, 0x44, " ORA $4400,X", 3}, {0x20, 0xD2, 0xFF, " JSR $ffd2", 3}, {0x24, 0x01, 0, " BIT $01", 2},
      {0x40, 0, 0, " RTI", 1},          {0x4C, 0x00, 0xC0, " JMP $c000", 3},  {0x60, 0, 0, " RTS", 1},
      {0x6C, 0xFC, 0xFF, " JMP ($fffc)", 3}, {0x96, 0x10, 0, " STX $10,Y", 2}, {0xB6, 0x10, 0, " LDX $10,Y", 2},
      {0xBE, 0x00, 0x20, " LDX $2000,Y", 3}, {0xA2, 0xFF, 0, " LDX #$ff", 2}, {0x9A, 0, 0, " TXS", 1},
      {0xEA, 0, 0, " NOP", 1},          {0xE9, 0x01, 0, " SBC #$01", 2},
      // Undocumented.
      {0xEB, 0x01, 0, "*SBC #$01", 2},  {0x0B, 0x0F, 0, "*ANC #$0f", 2},    {0x2B, 0x0F, 0, "*ANC #$0f", 2},
      {0x8B, 0x0F, 0, "*ANE #$0f", 2},  {0x6B, 0x0F, 0, "*ARR #$0f", 2},    {0x4B, 0x0F, 0, "*ASR #$0f", 2},
      {0xC7, 0x10, 0, "*DCP $10", 2},   {0xE3, 0x10, 0, "*ISB ($10,X)", 2}, {0x12, 0, 0, "*JAM", 1},
      {0xF2, 0, 0, "*JAM", 1},          {0xBB, 0x00, 0x30, "*LAS $3000,Y", 3}, {0xA7, 0x10, 0, "*LAX $10", 2},
      {0xB7, 0x10, 0, "*LAX $10,Y", 2}, {0xBF, 0x00, 0x30, "*LAX $3000,Y", 3}, {0xAB, 0x00, 0, "*LXA #$00", 2},
      {0x80, 0x01, 0, "*NOP #$01", 2},  {0x04, 0x01, 0, "*NOP $01", 2},     {0x1A, 0, 0, "*NOP", 1},
      {0x0C, 0x00, 0x30, "*NOP $3000", 3}, {0xFC, 0x00, 0x30, "*NOP $3000,X", 3}, {0x27, 0x10, 0, "*RLA $10", 2},
      {0x73, 0x10, 0, "*RRA ($10),Y", 2}, {0x87, 0x10, 0, "*SAX $10", 2},    {0x97, 0x10, 0, "*SAX $10,Y", 2},
      {0xCB, 0x05, 0, "*SBX #$05", 2},  {0x93, 0x10, 0, "*SHA ($10),Y", 2}, {0x9F, 0x00, 0x30, "*SHA $3000,Y", 3},
      {0x9B, 0x00, 0x30, "*SHS $3000,Y", 3}, {0x9E, 0x00, 0x30, "*SHX $3000,Y", 3},
      {0x9C, 0x00, 0x30, "*SHY $3000,X", 3}, {0x03, 0x10, 0, "*SLO ($10,X)", 2}, {0x5F, 0x00, 0x30, "*SRE $3000,X", 3},
  };
  for (const Case& c : cases) {
    uint32_t length = 0;
    EXPECT_EQ(line(0x2000, c.op, c.a, c.b, false, &length), c.text) << "opcode $" << std::hex << int(c.op);
    EXPECT_EQ(length, c.length) << "opcode $" << std::hex << int(c.op);
    // Ties the illegal flag to the rendered marker, so the table and the disassembler cannot
    // disagree about which opcodes are documented.
    EXPECT_EQ(opcodeIsIllegal(c.op), c.text[0] == '*') << "opcode $" << std::hex << int(c.op);
  }
}

// The opcode is 16 bits wide so that 256, one past the last real opcode, can be asked for; it
// gives the "{INT}" form and a length of 1.
TEST(Disassembler, DisplayFormsAndTheInterruptEntry) {
  const struct {
    uint16_t op;
    const char* form;
  } cases[] = {{0xA9, " LDA #$nn"}, {0xA5, " LDA $nn"}, {0xAD, " LDA $nnnn"}, {0xBD, " LDA $nnnn,X"},
               {0xB1, " LDA ($nn),Y"}, {0xD0, " BNE *$nn"}, {0x6C, " JMP ($nnnn)"}, {0x9F, "*SHA $nnnn,Y"},
               {0xEA, " NOP"}, {256, "{INT}"}};
  // Forms use $nn and $nnnn as placeholders for the operand bytes; branches show "*$nn".
  for (const auto& c : cases) EXPECT_STREQ(opcodeDisplayForm(c.op), c.form) << c.op;
  EXPECT_EQ(opcodeLength(256), 1u);
  char out[64];
  EXPECT_EQ(disassembleInstruction(out, sizeof(out), 0x1000, 256, 0, 0, false), 1u);
  EXPECT_STREQ(out, "{INT}");
}

// At cycle state 0 the form comes from the byte in dataLatch, not from cpu.opcode, unless irqTaken
// or nmiTaken is set, which gives "{INT}".
TEST(Disassembler, CurrentInstructionFormByCycle) {
  Cpu6502 cpu{};
  // The opcode fetch: the byte on the bus, or an interrupt sequence taken instead.
  cpu.cycleState = 0;
  cpu.dataLatch = 0xA9;
  // Set to a different opcode to show that the form at the fetch ignores it.
  cpu.opcode = 0xEA;  // the previous instruction's
  EXPECT_STREQ(currentInstructionForm(&cpu), " LDA #$nn");
  cpu.irqTaken = 1;
  EXPECT_STREQ(currentInstructionForm(&cpu), "{INT}");
  cpu.irqTaken = 0;
  cpu.nmiTaken = 1;
  EXPECT_STREQ(currentInstructionForm(&cpu), "{INT}");
  cpu.nmiTaken = 0;
  // Later cycles: the opcode's form whatever is on the bus.
  cpu.cycleState = cpuStateOf(2, kClassAbsWrite);
  cpu.opcode = 0x8D;
  cpu.dataLatch = 0x00;
  EXPECT_STREQ(currentInstructionForm(&cpu), " STA $nnnn");
  cpu.cycleState = cpuStateOf(3, kClassBrk);
  // kInterruptOpcode in a BRK-class state gives "{INT}".
  cpu.opcode = kInterruptOpcode;
  EXPECT_STREQ(currentInstructionForm(&cpu), "{INT}");
}

namespace {

// One opcode as da65 shows it: mnemonic (the names of this disassembler), operand and length; legal
// when da65 knows it as a plain 6502 opcode.
struct Da65Line {
  // Mnemonic and operand in lower case, after the renames and label substitution in the test
  // below.
  std::string mnemonic, operand;
  // Bytes da65 used for the instruction, taken from the address of its next listed line.
  uint32_t length = 0;
  // True when the plain 6502 dialect lists the opcode as an instruction rather than as .byte.
  bool legal = false;
};

// Runs a shell command and collects its standard output; returns an empty string if popen fails.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
  pclose(pipe);
  return out;
}

// Splits at '\n' without keeping the separators; a trailing newline adds no empty last line, but
// inner empty lines stay, e.g. "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above $7F.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips spaces and tabs from both ends; an all-blank string gives "".
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The instruction lines of a listing: (mnemonic, operand, address from the comment).
struct Listed {
  // Upper-case mnemonic and operand text as da65 printed them; the mnemonic is lower-cased when
  // parsed.
  std::string mnemonic, operand;
  // The hex number that follows "; " in the line's comment.
  unsigned address;
};

// Lines starting with ';' are comments. Unindented lines are label definitions "NAME := $VALUE"
// and go into labels with a lower-cased value. Indented lines count only if they carry a ';'
// comment.
std::vector<Listed> parseListing(const std::string& text, std::map<std::string, std::string>* labels) {
  std::vector<Listed> out;
  for (const std::string& raw : splitLines(text)) {
    if (raw.empty() || raw[0] == ';') continue;
    if (raw[0] != ' ' && raw[0] != '\t') {
      // "LC036           := $C036"
      const size_t assign = raw.find(":=");
      if (assign != std::string::npos) (*labels)[trim(raw.substr(0, assign))] = lower(trim(raw.substr(assign + 2)));
      continue;
    }
    const size_t semicolon = raw.find(';');
    if (semicolon == std::string::npos) continue;
    const std::string code = trim(raw.substr(0, semicolon));
    // Directives are dropped except .byte, which is how the plain dialect lists an unknown opcode;
    // the test's legal check relies on that.
    if (code.empty() || (code[0] == '.' && code.rfind(".byte", 0) != 0)) continue;
    Listed l;
    const size_t space = code.find_first_of(" \t");
    l.mnemonic = lower(code.substr(0, space));
    l.operand = space == std::string::npos ? "" : trim(code.substr(space));
    // Skips the semicolon and the space after it and reads the hex address that starts the
    // comment.
    l.address = static_cast<unsigned>(std::strtoul(raw.c_str() + semicolon + 2, nullptr, 16));
    out.push_back(l);
  }
  return out;
}

// Replaces the first occurrence of each label name in the operand with its value, then lower-cases
// everything. For example, an operand "LC036,X" with LC036 := $C036 becomes "$c036,x".
std::string replaceLabels(std::string operand, const std::map<std::string, std::string>& labels) {
  for (const auto& [name, value] : labels) {
    const size_t at = operand.find(name);
    if (at != std::string::npos) operand.replace(at, name.size(), value);
  }
  return lower(operand);
}

}  // namespace

// Skipped unless MORVEX_DA65 names an executable file.
TEST(Disassembler, EveryOpcodeAgreesWithDa65) {
  const char* da65 = std::getenv("MORVEX_DA65");
  if (!da65 || !*da65 || access(da65, X_OK) != 0) GTEST_SKIP() << "SKIPPED: da65 (cc65) not installed";
  TempFolder folder;
  const std::string file = folder.file("op.bin");
  // da65's names of the undocumented opcodes, as this disassembler calls them.
  const std::map<std::string, std::string> names = {{"alr", "asr"}, {"xaa", "ane"}, {"ahx", "sha"},
                                                    {"tas", "shs"}, {"axs", "sbx"}, {"isc", "isb"}};
  // Every opcode is written with the operand bytes $34 $12, so one- and two-byte opcodes leave
  // bytes that da65 lists as a further line.
  for (unsigned op = 0; op < 256; ++op) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(op), 0x34, 0x12};
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes, 1, 3, f);
    fclose(f);
    std::map<std::string, std::string> labels;
    // --comments 4 makes da65 write the address comments parseListing reads; the start address
    // matches the pc given to the disassembler below.
    const std::string base = std::string(da65) + " --comments 4 --start-addr 0xc000 " + file + " 2>/dev/null";
    // The 6502x dialect names the undocumented opcodes; labels collects the names da65 gives to
    // addresses it refers to.
    const std::vector<Listed> x = parseListing(run(base + " --cpu 6502x"), &labels);
    std::map<std::string, std::string> unused;
    // The plain 6502 dialect is used only to decide legality.
    const std::vector<Listed> plain = parseListing(run(base + " --cpu 6502"), &unused);
    ASSERT_FALSE(x.empty()) << "no listing for $" << std::hex << op;
    ASSERT_FALSE(plain.empty());
    Da65Line expected;
    expected.mnemonic = x[0].mnemonic;
    expected.operand = replaceLabels(x[0].operand, labels);
    // The next line's address minus $C000 is the instruction length, e.g. a two-byte opcode puts
    // the next line at $C002, giving 2; with no next line all 3 bytes belong to the instruction.
    expected.length = x.size() > 1 ? x[1].address - 0xC000 : 3;
    expected.legal = plain[0].mnemonic != ".byte";
    if (names.count(expected.mnemonic)) expected.mnemonic = names.at(expected.mnemonic);
    if (op == 0xAB) expected.mnemonic = "lxa";  // da65 calls the immediate LAX what this one calls LXA

    char out[64];
    const uint32_t length = disassembleInstruction(out, sizeof(out), 0xC000, static_cast<uint16_t>(op), 0x34, 0x12, false);
    const std::string text = out;
    // Drops the leading ' ' or '*' marker before splitting mnemonic and operand.
    const std::string body = text.substr(1);
    const size_t space = body.find(' ');
    const std::string mnemonic = lower(body.substr(0, space));
    const std::string operand = space == std::string::npos ? "" : lower(body.substr(space + 1));
    EXPECT_EQ(mnemonic, expected.mnemonic) << "opcode $" << std::hex << op;
    EXPECT_EQ(operand, expected.operand) << "opcode $" << std::hex << op;
    EXPECT_EQ(length, expected.length) << "opcode $" << std::hex << op;
    // The marker must be '*' exactly for opcodes the plain dialect does not know, and ' ' exactly
    // for those it does.
    EXPECT_EQ(text[0] == '*', !expected.legal) << "opcode $" << std::hex << op;
    EXPECT_EQ(text[0] == ' ', expected.legal) << "opcode $" << std::hex << op;
  }
}
