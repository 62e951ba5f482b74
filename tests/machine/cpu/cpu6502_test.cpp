// Cycle counts and bus sequences of the 6510 core on flat RAM.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/cpu/flat_bus.h"

namespace {

// NMOS cycle counts without page crossing (0 = JAM, which never completes).
constexpr uint8_t kBaseCycles[256] = {
    7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // $00
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // $10
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // $20
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // $30
    6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // $40
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // $50
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // $60
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // $70
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // $80
    2, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // $90
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // $A0
    2, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // $B0
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // $C0
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // $D0
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // $E0
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // $F0
};

// Reads that take one more cycle when the index carries into the high byte.
bool hasPageCrossPenalty(uint8_t op) {
  // col keeps bit 4 and the low nibble, so the odd rows ($x1-$xF with bit 4 set) share one column
  // value per addressing mode. For example, $BD (LDA abs,X) gives $1D and pays the penalty, while
  // $DE (DEC abs,X) gives $1E and does not. Even rows have no indexed read that can cross, and the
  // $9x row is excluded because its stores always take the fixed count.
  const uint8_t col = op & 0x1F;
  if ((op & 0x10) == 0 || (op & 0xF0) == 0x90) return false;  // the $9x row holds the stores
  if (col == 0x11 || col == 0x13) return op == 0xB3 || (op & 0x03) == 0x01;  // (zp),Y reads, LAX (zp),Y
  if (col == 0x19 || col == 0x1B) return (op & 0x03) == 0x01 || op == 0xBB;  // abs,Y reads, LAS
  if (col == 0x1D || col == 0x1C) return true;                                // abs,X reads and NOPs, LDY
  if (col == 0x1E || col == 0x1F) return op == 0xBE || op == 0xBF;            // LDX/LAX abs,Y
  return false;
}

// All eight branches ($10, $30 … $F0) share the low five bits $10; their timing depends on the
// flags, so the table loop skips them.
bool isBranch(uint8_t op) { return (op & 0x1F) == 0x10; }

// One machine is reused for every opcode. Each call rewrites page 0 and the three instruction
// bytes, then restarts at $0200.
struct Fixture {
  std::unique_ptr<FlatMachine> m = std::make_unique<FlatMachine>();
  // The opcode at $0200 with operand bytes $10 $10; every zero-page byte is $10, so indirect pointers
  // point at $1010. An index of $FF carries every low byte of $10 into the high byte.
  int cyclesOf(uint8_t opcode, uint8_t index) {
    // With $10 in every zero-page byte, an index of $FF carries on abs,X/abs,Y ($1010 + $FF =
    // $110F) and on (zp),Y. Zero-page indexing wraps inside page 0 and never adds a cycle.
    std::memset(m->memory, 0x10, 256);
    m->memory[0x0200] = opcode;
    m->memory[0x0201] = 0x10;
    m->memory[0x0202] = 0x10;
    flatStart(*m, 0x0200);
    m->cpu.x = m->cpu.y = index;
    // S in mid-page keeps the pushes of BRK/JSR/PHA and the pulls of RTS/RTI/PLA inside the stack
    // page without wrapping.
    m->cpu.s = 0x80;
    return flatRunInstruction(*m);
  }
};

// Each opcode runs twice: index 0 must match the table, and index $FF must add one cycle only
// where hasPageCrossPenalty says so. For example, $BD goes from 4 to 5 cycles, while $9D stays at
// 5.
TEST(CpuCycles, AllOpcodesWithoutAndWithPageCrossing) {
  Fixture f;
  for (int op = 0; op < 256; op++) {
    // A JAM (table value 0) would never return from flatRunInstruction, so it has to be skipped.
    if (isBranch(op) || kBaseCycles[op] == 0) continue;
    EXPECT_EQ(f.cyclesOf(op, 0), kBaseCycles[op]) << "opcode $" << std::hex << op;
    const int crossed = kBaseCycles[op] + (hasPageCrossPenalty(op) ? 1 : 0);
    EXPECT_EQ(f.cyclesOf(op, 0xFF), crossed) << "opcode $" << std::hex << op << " crossing a page";
  }
}

TEST(CpuCycles, BranchesNotTakenTakenAndCrossing) {
  // flag setter, branch opcode that is then taken, branch opcode that is then not taken
  struct Case { uint8_t setFlags; uint8_t taken; uint8_t notTaken; };
  // LDA #$00 clears Z and N but is two bytes long, so its branch sits one byte later (see
  // branchAt).
  const Case cases[] = {
      {0x18, 0x90, 0xB0},  // CLC: BCC taken, BCS not
      {0x38, 0xB0, 0x90},  // SEC
      {0xB8, 0x50, 0x70},  // CLV: BVC taken, BVS not
      {0xA9, 0xF0, 0xD0},  // LDA #$00 (operand 0): BEQ taken, BNE not; also N clear: see below
  };
  for (const Case& c : cases) {
    for (int crossing = 0; crossing < 3; crossing++) {
      auto m = std::make_unique<FlatMachine>();
      // Flag setter at $02F0, branch at $02F1/$02F2 (+$02 offset stays in page 2, $7F crosses, $80 too).
      const uint8_t offsets[3] = {0x02, 0x7F, 0x80};
      m->memory[0x02F0] = c.setFlags;
      // This is the operand byte for LDA #$00; for one-byte flag setters the branch opcode written
      // next overwrites it.
      m->memory[0x02F1] = 0x00;
      const uint16_t branchAt = c.setFlags == 0xA9 ? 0x02F2 : 0x02F1;
      m->memory[branchAt] = c.taken;
      m->memory[branchAt + 1] = offsets[crossing];
      flatStart(*m, 0x02F0);
      // This runs only the flag setter, so the next call times the branch by itself.
      flatRunInstruction(*m);
      const uint16_t next = static_cast<uint16_t>(branchAt + 2);
      // The offset is signed and relative to the address after the two-byte branch.
      const uint16_t target = static_cast<uint16_t>(next + static_cast<int8_t>(offsets[crossing]));
      // A taken branch costs 3 cycles, plus 1 when the target's high byte differs from that of the
      // next address.
      const int expected = ((target ^ next) & 0xFF00) ? 4 : 3;
      EXPECT_EQ(flatRunInstruction(*m), expected) << std::hex << int(c.taken) << " offset " << int(offsets[crossing]);
      EXPECT_EQ(m->cpu.pc, target);
    }
    // For the not-taken branch, the $40 operand only proves the offset is ignored: 2 cycles, and
    // PC lands right after the operand.
    auto m = std::make_unique<FlatMachine>();
    m->memory[0x0300] = c.setFlags;
    const uint16_t branchAt = c.setFlags == 0xA9 ? 0x0302 : 0x0301;
    m->memory[branchAt] = c.notTaken;
    m->memory[branchAt + 1] = 0x40;
    flatStart(*m, 0x0300);
    flatRunInstruction(*m);
    EXPECT_EQ(flatRunInstruction(*m), 2) << std::hex << int(c.notTaken);
    EXPECT_EQ(m->cpu.pc, branchAt + 2);
  }
  // BPL/BMI on the N flag of LDA #$80.
  auto m = std::make_unique<FlatMachine>();
  // The program is LDA #$80 at $0400, BPL +$10 at $0402 and BMI +$10 at $0404. BMI's next address
  // is $0406, so the taken target is $0416.
  const uint8_t program[] = {0xA9, 0x80, 0x10, 0x10, 0x30, 0x10};
  std::memcpy(&m->memory[0x0400], program, sizeof(program));
  flatStart(*m, 0x0400);
  flatRunInstruction(*m);
  EXPECT_EQ(flatRunInstruction(*m), 2);  // BPL not taken
  EXPECT_EQ(flatRunInstruction(*m), 3);  // BMI taken
  EXPECT_EQ(m->cpu.pc, 0x0416);
}

// Each expected entry is {address, data, readWrite}, compared field by field against the logged
// BusCycle entries.
struct SequenceCase {
  const char* name;
  std::vector<uint8_t> program;  // at $0200
  uint8_t x, y;
  std::vector<std::pair<uint16_t, uint8_t>> memory;  // preset bytes
  std::vector<BusCycle> expected;                     // bus cycles after the opcode fetch
};

// One opcode per addressing class, the dummy reads and the read-modify-write double write among them.
TEST(CpuBusSequence, OneOpcodePerClass) {
  // These use the same encoding as BusCycle::readWrite: 1 for a read, 0 for a write.
  const uint8_t R = 1, W = 0;
  // Worked case for SHA abs,Y: A=$FF, X=$02, base $12F0 + Y $20 = $1310 crosses, so the stored
  // value is A & X & ($12+1) = $02. That value also replaces the high byte, giving the write to
  // $0210. For LDA (zp),Y, $12F0 + $20 first reads $1210 (low byte added without carry), then
  // reads $1310.
  const SequenceCase cases[] = {
      {"NOP implied reads the next byte", {0xEA, 0x55}, 0, 0, {}, {{0x0201, 0x55, R}}},
      {"LDA #", {0xA9, 0x42}, 0, 0, {}, {{0x0201, 0x42, R}}},
      {"LDA zp", {0xA5, 0x30}, 0, 0, {{0x30, 0x99}}, {{0x0201, 0x30, R}, {0x0030, 0x99, R}}},
      {"STA zp", {0x85, 0x30}, 0, 0, {}, {{0x0201, 0x30, R}, {0x0030, 0x00, W}}},
      {"INC zp writes twice", {0xE6, 0x30}, 0, 0, {{0x30, 0x41}},
       {{0x0201, 0x30, R}, {0x0030, 0x41, R}, {0x0030, 0x41, W}, {0x0030, 0x42, W}}},
      {"LDA zp,X reads the base, wraps in page 0", {0xB5, 0xF0}, 0x20, 0, {{0xF0, 0x01}, {0x10, 0x77}},
       {{0x0201, 0xF0, R}, {0x00F0, 0x01, R}, {0x0010, 0x77, R}}},
      {"ASL zp,X", {0x16, 0x30}, 0x01, 0, {{0x31, 0x81}},
       {{0x0201, 0x30, R}, {0x0030, 0x00, R}, {0x0031, 0x81, R}, {0x0031, 0x81, W}, {0x0031, 0x02, W}}},
      {"LDX zp,Y", {0xB6, 0x30}, 0, 0x02, {{0x32, 0x66}}, {{0x0201, 0x30, R}, {0x0030, 0x00, R}, {0x0032, 0x66, R}}},
      {"LDA (zp,X) pointer wraps in page 0", {0xA1, 0xFE}, 0x01, 0, {{0xFF, 0x34}, {0x00, 0x12}, {0x1234, 0x5A}},
       {{0x0201, 0xFE, R}, {0x00FE, 0x00, R}, {0x00FF, 0x34, R}, {0x0000, 0x12, R}, {0x1234, 0x5A, R}}},
      {"DCP (zp,X)", {0xC3, 0x40}, 0x00, 0, {{0x40, 0x00}, {0x41, 0x13}, {0x1300, 0x05}},
       {{0x0201, 0x40, R}, {0x0040, 0x00, R}, {0x0040, 0x00, R}, {0x0041, 0x13, R}, {0x1300, 0x05, R},
        {0x1300, 0x05, W}, {0x1300, 0x04, W}}},
      {"LDA (zp),Y crossing reads the uncorrected address", {0xB1, 0x40}, 0, 0x20,
       {{0x40, 0xF0}, {0x41, 0x12}, {0x12F0 + 0x20 - 0x100, 0x11}, {0x1310, 0x22}},
       {{0x0201, 0x40, R}, {0x0040, 0xF0, R}, {0x0041, 0x12, R}, {0x1210, 0x11, R}, {0x1310, 0x22, R}}},
      {"STA (zp),Y without crossing still reads first", {0x91, 0x40}, 0, 0x01, {{0x40, 0x10}, {0x41, 0x12}},
       {{0x0201, 0x40, R}, {0x0040, 0x10, R}, {0x0041, 0x12, R}, {0x1211, 0x00, R}, {0x1211, 0x00, W}}},
      {"LDA abs", {0xAD, 0x34, 0x12}, 0, 0, {{0x1234, 0x9C}},
       {{0x0201, 0x34, R}, {0x0202, 0x12, R}, {0x1234, 0x9C, R}}},
      {"LDA abs,X without crossing", {0xBD, 0x30, 0x12}, 0x05, 0, {{0x1235, 0x01}},
       {{0x0201, 0x30, R}, {0x0202, 0x12, R}, {0x1235, 0x01, R}}},
      {"LDA abs,X crossing", {0xBD, 0xF0, 0x12}, 0x20, 0, {{0x1210, 0x07}, {0x1310, 0x08}},
       {{0x0201, 0xF0, R}, {0x0202, 0x12, R}, {0x1210, 0x07, R}, {0x1310, 0x08, R}}},
      {"STA abs,Y dummy read", {0x99, 0xF0, 0x12}, 0, 0x20, {{0x1210, 0x07}},
       {{0x0201, 0xF0, R}, {0x0202, 0x12, R}, {0x1210, 0x07, R}, {0x1310, 0x00, W}}},
      {"INC abs,X", {0xFE, 0x00, 0x12}, 0x01, 0, {{0x1201, 0x7F}},
       {{0x0201, 0x00, R}, {0x0202, 0x12, R}, {0x1201, 0x7F, R}, {0x1201, 0x7F, R}, {0x1201, 0x7F, W},
        {0x1201, 0x80, W}}},
      {"JMP ($12FF) takes the high byte from $1200", {0x6C, 0xFF, 0x12}, 0, 0,
       {{0x12FF, 0x78}, {0x1200, 0x56}, {0x1300, 0x99}},
       {{0x0201, 0xFF, R}, {0x0202, 0x12, R}, {0x12FF, 0x78, R}, {0x1200, 0x56, R}}},
      {"JMP abs", {0x4C, 0x00, 0x30}, 0, 0, {}, {{0x0201, 0x00, R}, {0x0202, 0x30, R}}},
      {"JSR", {0x20, 0x00, 0x30}, 0, 0, {},
       {{0x0201, 0x00, R}, {0x0201, 0x00, R}, {0x01FF, 0x02, W}, {0x01FE, 0x02, W}, {0x0202, 0x30, R}}},
      {"RTS", {0x60, 0x11}, 0, 0, {{0x01FE, 0x05}, {0x01FF, 0x30}},
       {{0x0201, 0x11, R}, {0x0201, 0x11, R}, {0x01FE, 0x05, R}, {0x01FF, 0x30, R}, {0x01FF, 0x30, R}}},
      {"RTI", {0x40, 0x11}, 0, 0, {{0x01FD, 0xC3}, {0x01FE, 0x05}, {0x01FF, 0x30}},
       {{0x0201, 0x11, R}, {0x0201, 0x11, R}, {0x01FD, 0xC3, R}, {0x01FE, 0x05, R}, {0x01FF, 0x30, R}}},
      {"BRK", {0x00, 0x11}, 0, 0, {{0xFFFE, 0x00}, {0xFFFF, 0x40}},
       {{0x0201, 0x11, R}, {0x01FF, 0x02, W}, {0x01FE, 0x02, W}, {0x01FD, 0x34, W}, {0xFFFE, 0x00, R},
        {0xFFFF, 0x40, R}}},
      {"PHA", {0x48, 0x11}, 0, 0, {}, {{0x0201, 0x11, R}, {0x01FF, 0x00, W}}},
      {"PHP pushes B set", {0x08, 0x11}, 0, 0, {}, {{0x0201, 0x11, R}, {0x01FF, 0x34, W}}},
      {"PLA", {0x68, 0x11}, 0, 0, {{0x0100, 0x5A}},
       {{0x0201, 0x11, R}, {0x0201, 0x11, R}, {0x0100, 0x5A, R}}},
      {"PLP", {0x28, 0x11}, 0, 0, {{0x0100, 0xFF}},
       {{0x0201, 0x11, R}, {0x0201, 0x11, R}, {0x0100, 0xFF, R}}},
      {"BNE taken crossing", {0xD0, 0x80}, 0, 0, {},
       {{0x0201, 0x80, R}, {0x0201, 0x80, R}, {0x0201, 0x80, R}}},
      {"SHA abs,Y crossing: high byte ANDed", {0x9F, 0xF0, 0x12}, 0x02, 0x20, {},
       {{0x0201, 0xF0, R}, {0x0202, 0x12, R}, {0x1210, 0x00, R}, {0x0210, 0x02, W}}},
  };
  for (const SequenceCase& c : cases) {
    auto m = std::make_unique<FlatMachine>();
    flatStart(*m, 0x0200);  // the reset sequence writes the stack page: preset memory afterwards
    // The program is copied after flatStart so the reset's stack-page writes cannot overwrite it.
    std::memcpy(&m->memory[0x0200], c.program.data(), c.program.size());
    for (auto [address, value] : c.memory) m->memory[address] = value;
    // With S=$FF, pushes land at $01FF, $01FE and $01FD, matching the expected JSR/BRK/PHA cycles.
    m->cpu.s = 0xFF;
    m->cpu.x = c.x;
    m->cpu.y = c.y;
    // A=$FF is the default, so SHA's AND with A keeps X's bits.
    m->cpu.a = 0xFF;
    m->cpu.zSource = 1;  // Z clear
    if (c.program[0] == 0x08 || c.program[0] == 0x00) {  // known P for the pushes: only I and bit 5
      m->cpu.nSource = 0; m->cpu.v = 0; m->cpu.d = 0; m->cpu.c = 0; m->cpu.i = 1;
    }
    // STA zp, PHA, STA abs,Y and STA (zp),Y expect $00 to be written, so A is cleared for them.
    if (c.program[0] == 0x85 || c.program[0] == 0x48 || c.program[0] == 0x99 || c.program[0] == 0x91) m->cpu.a = 0;
    // From S=$FF, the pull increments S to $00 and reads $0100, where PLA/PLP find their preset
    // byte.
    if (c.program[0] == 0x28 || c.program[0] == 0x68) m->cpu.s = 0xFF;
    // With S=$FD, RTS pulls PCL from $01FE and PCH from $01FF.
    if (c.program[0] == 0x60) m->cpu.s = 0xFD;
    // With S=$FC, RTI pulls P from $01FD and then the return address from $01FE/$01FF.
    if (c.program[0] == 0x40) m->cpu.s = 0xFC;
    m->logging = true;
    flatRunInstruction(*m);
    ASSERT_FALSE(m->log.empty());
    // log[0] is the opcode fetch; only the cycles after it are compared, and the fetch address is
    // checked on its own below.
    const std::vector<BusCycle> afterFetch(m->log.begin() + 1, m->log.end());
    EXPECT_EQ(m->log[0].address, 0x0200) << c.name;
    // The size check is an ASSERT so the loop below never indexes past either vector.
    ASSERT_EQ(afterFetch.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < afterFetch.size(); i++) {
      EXPECT_EQ(afterFetch[i].address, c.expected[i].address) << c.name << " cycle " << i + 1;
      EXPECT_EQ(afterFetch[i].data, c.expected[i].data) << c.name << " cycle " << i + 1;
      EXPECT_EQ(afterFetch[i].readWrite, c.expected[i].readWrite) << c.name << " cycle " << i + 1;
    }
  }
}

TEST(CpuJam, KeepsFetchingItsOwnAddressWithSyncHigh) {
  auto m = std::make_unique<FlatMachine>();
  // $02 is one of the JAM opcodes (0 in kBaseCycles).
  m->memory[0x0200] = 0x02;
  flatStart(*m, 0x0200);
  m->logging = true;
  // A pending IRQ must not pull the halted CPU out of the jam.
  cpuSetIrq(&m->cpu, 0);
  for (int i = 0; i < 10; i++) {
    cpuStepCycle(&m->cpu);
    EXPECT_EQ(m->cpu.sync, 1);
    EXPECT_EQ(m->cpu.pc, 0x0200);
  }
  for (const BusCycle& b : m->log) EXPECT_EQ(b.address, 0x0200);
  EXPECT_STREQ(cpuDescribeCycle(&m->cpu), "CPU halted until reset");
  // Only RESET leaves it.
  m->memory[0xFFFC] = 0x00;
  m->memory[0xFFFD] = 0x30;
  // RESET is held low for one cycle and then released. The loop then steps until cycleState
  // returns to 0, the instruction boundary, where PC holds the vector $3000.
  cpuSetReset(&m->cpu, 0);
  cpuStepCycle(&m->cpu);
  cpuSetReset(&m->cpu, 1);
  while (m->cpu.cycleState != 0) cpuStepCycle(&m->cpu);
  EXPECT_EQ(m->cpu.pc, 0x3000);
}

TEST(CpuReset, ClearsCountersWritesThreeStackBytesAndFetchesFFFC) {
  auto m = std::make_unique<FlatMachine>();
  m->memory[0xFFFC] = 0x34;
  m->memory[0xFFFD] = 0x12;
  // The bytes JSR $0300 are here so that cpuGetCallDepth shows a nonzero value for the reset to
  // clear.
  m->memory[0x0200] = 0x20;  // JSR $0300: call depth 1
  m->memory[0x0201] = 0x00;
  m->memory[0x0202] = 0x03;
  flatStart(*m, 0x0200);
  const int32_t depth = cpuGetCallDepth(&m->cpu);
  flatRunInstruction(*m);
  EXPECT_EQ(cpuGetCallDepth(&m->cpu), depth + 1);
  // The CPU runs on past the call so that S and the counters hold arbitrary values before reset.
  for (int i = 0; i < 100; i++) cpuStepCycle(&m->cpu);
  const uint8_t s = m->cpu.s;
  cpuSetReset(&m->cpu, 0);
  cpuStepCycle(&m->cpu);
  cpuSetReset(&m->cpu, 1);
  // The counters read zero right after the cycle that sees RESET low, before the sequence
  // finishes.
  EXPECT_EQ(cpuGetCycleCount(&m->cpu), 0u);
  EXPECT_EQ(cpuGetCallDepth(&m->cpu), 0);
  m->logging = true;
  int cycles = 0;
  while (m->cpu.cycleState != 0) {
    cpuStepCycle(&m->cpu);
    cycles++;
  }
  // The six logged cycles of the sequence include three writes to the stack page, followed by the
  // vector fetch at $FFFC/$FFFD as the last two.
  EXPECT_EQ(cycles, 6);
  ASSERT_EQ(m->log.size(), 6u);
  int stackWrites = 0;
  for (const BusCycle& b : m->log) stackWrites += (b.readWrite == 0 && (b.address >> 8) == 1);
  EXPECT_EQ(stackWrites, 3);
  EXPECT_EQ(m->log[4].address, 0xFFFC);
  EXPECT_EQ(m->log[5].address, 0xFFFD);
  EXPECT_EQ(m->cpu.pc, 0x1234);
  // The three stack cycles move S down by 3 from its value before reset.
  EXPECT_EQ(m->cpu.s, static_cast<uint8_t>(s - 3));
  EXPECT_NE(m->cpu.i, 0);
}

TEST(CpuStateBlock, RoundTripResumesMidInstruction) {
  auto a = std::make_unique<FlatMachine>();
  auto b = std::make_unique<FlatMachine>();
  // The program is LDX #5, then INC $1200,X at $0202, DEX, and BNE -6 (from $0208 back to $0202),
  // then JMP $0208 looping on itself.
  const uint8_t program[] = {0xA2, 0x05, 0xFE, 0x00, 0x12, 0xCA, 0xD0, 0xFA, 0x4C, 0x08, 0x02};
  std::memcpy(&a->memory[0x0200], program, sizeof(program));
  flatStart(*a, 0x0200);
  for (int i = 0; i < 13; i++) cpuStepCycle(&a->cpu);  // in the middle of INC abs,X
  ASSERT_NE(a->cpu.cycleState, 0);
  // b gets its own bus and a copy of a's memory before the state block is loaded, so both machines
  // then run identical cycles.
  cpuInit(&b->cpu, flatBusAccess, nullptr, b.get());
  std::memcpy(b->memory, a->memory, sizeof(a->memory));
  cpuLoadStateBlock(&b->cpu, cpuGetStateBlock(&a->cpu));
  for (int i = 0; i < 200; i++) {
    cpuStepCycle(&a->cpu);
    cpuStepCycle(&b->cpu);
  }
  // After 200 lockstep cycles, both the CPU state blocks and all memory must match byte for byte.
  EXPECT_EQ(0, std::memcmp(cpuGetStateBlock(&a->cpu), cpuGetStateBlock(&b->cpu), kCpuStateBlockSize));
  EXPECT_EQ(0, std::memcmp(a->memory, b->memory, sizeof(a->memory)));
}

}  // namespace

namespace {

// The debugger's cycle texts follow the instruction as it runs, the vector names included.
TEST(CpuCycleTexts, BrkAndNmiSequenceTexts) {
  auto m = std::make_unique<FlatMachine>();
  m->memory[0x0200] = 0x00;
  flatStart(*m, 0x0200);
  std::vector<std::string> texts;
  for (int i = 0; i < 7; i++) {
    cpuStepCycle(&m->cpu);
    // The text names the cycle that just ran: look it up with the state it ran in.
    Cpu6502 shown = m->cpu;
    shown.cycleState = m->cpu.previousCycleState;
    texts.push_back(cpuDescribeCycle(&shown));
  }
  const std::vector<std::string> expected = {
      "[R] fetch opcode and increment PC",
      "[R] read next instruction byte (and throw it away), increment PC",
      "[W] push PCH on stack, decrement S",
      "[W] push PCL on stack, decrement S",
      "[W] push P on stack (BRK sets B flag), decrement S",
      "[R] fetch PCL (BRK)",
      "[R] fetch PCH (BRK)",
  };
  EXPECT_EQ(texts, expected);

  // A value-initialised CPU with a hand-set cycleState is enough to test the text lookup alone.
  // cpuStateOf pairs a cycle number with an instruction class.
  Cpu6502 c{};
  c.cycleState = cpuStateOf(5, kClassBrk);
  // In cycle 5 of the BRK class, addressLow $FA selects the NMI naming, and the b flag tells an
  // NMI that took over a BRK from a plain one.
  c.addressLow = 0xFA;
  c.b = 1;
  EXPECT_STREQ(cpuDescribeCycle(&c), "[R] fetch PCL (NMI on BRK)");
  c.b = 0;
  EXPECT_STREQ(cpuDescribeCycle(&c), "[R] fetch PCL (NMI)");
  c.cycleState = cpuStateOf(6, kClassBrk);
  c.addressLow = 0xFD;
  EXPECT_STREQ(cpuDescribeCycle(&c), "[R] fetch PCH (RES)");
  c.addressLow = 0x12;
  // "?\?\?" is escaped so the three question marks cannot form a trigraph.
  EXPECT_STREQ(cpuDescribeCycle(&c), "[R] fetch PCH (?\?\?)");
  c.cycleState = cpuStateOf(3, kClassBranchTaken);
  EXPECT_STREQ(cpuDescribeCycle(&c), "[R] fix PCH");
  // Cycle 6 of an implied instruction has no text and falls back to the unknown entry.
  c.cycleState = cpuStateOf(6, kClassImplied);
  EXPECT_STREQ(cpuDescribeCycle(&c), "<unknown cycle id>");
  c.cycleState = cpuStateOf(5, kClassIndYRmw);
  EXPECT_STREQ(cpuDescribeCycle(&c), "[R] read from effective address");
  c.cycleState = cpuStateOf(4, kClassIndYRmw);
  EXPECT_STREQ(cpuDescribeCycle(&c), "[R] Read from effective address, fix high byte of effective address");
}

}  // namespace
