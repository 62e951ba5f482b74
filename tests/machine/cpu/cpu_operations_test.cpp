// ALU results and flags: decimal mode and the undocumented operations, unstable ones included.
#include <gtest/gtest.h>

#include <memory>

#include "machine/cpu/flat_bus.h"

namespace {

struct Flags {
  bool n, v, z, c;
};

Flags flagsOf(Cpu6502* cpu) {
  const uint8_t p = cpuGetP(cpu);
  return {(p & 0x80) != 0, (p & 0x40) != 0, (p & 0x02) != 0, (p & 0x01) != 0};
}

struct ImmediateCase {
  uint8_t opcode;
  uint8_t a, x, operand;
  bool carry, decimal;
  uint8_t resultA, resultX;
  Flags flags;
};

void runImmediate(FlatMachine& m, const ImmediateCase& c) {
  m.memory[0x0200] = c.opcode;
  m.memory[0x0201] = c.operand;
  flatStart(m, 0x0200);
  m.cpu.a = c.a;
  m.cpu.x = c.x;
  m.cpu.c = c.carry;
  m.cpu.d = c.decimal;
  m.cpu.v = 0;
  flatRunInstruction(m);
}

TEST(CpuOperations, ImmediateResultsAndFlags) {
  const ImmediateCase cases[] = {
      // ADC decimal: $99 + $01 = $00 with C set; Z follows the binary sum $9A, N the high nibble $A.
      {0x69, 0x99, 0, 0x01, false, true, 0x00, 0, {true, false, false, true}},
      {0x69, 0x79, 0, 0x00, true, true, 0x80, 0, {true, true, false, false}},
      {0x69, 0x15, 0, 0x27, false, true, 0x42, 0, {false, false, false, false}},
      {0x69, 0x50, 0, 0x50, false, true, 0x00, 0, {true, true, false, true}},
      // Binary ADC overflow and carry.
      {0x69, 0x7F, 0, 0x01, false, false, 0x80, 0, {true, true, false, false}},
      {0x69, 0xFF, 0, 0x01, false, false, 0x00, 0, {false, false, true, true}},
      // SBC decimal: flags from the binary difference.
      {0xE9, 0x00, 0, 0x01, true, true, 0x99, 0, {true, false, false, false}},
      {0xE9, 0x10, 0, 0x01, true, true, 0x09, 0, {false, false, false, true}},
      {0xE9, 0x42, 0, 0x15, true, true, 0x27, 0, {false, false, false, true}},
      // $EB is SBC.
      {0xEB, 0x50, 0, 0xB0, true, false, 0xA0, 0, {true, true, false, false}},
      // ANC: C = bit 7 of the result.
      {0x0B, 0xF0, 0, 0x81, false, false, 0x80, 0, {true, false, false, true}},
      // ALR: AND then LSR.
      {0x4B, 0xFF, 0, 0x03, false, false, 0x01, 0, {false, false, false, true}},
      // ARR binary: C = bit 6, V = bit 6 xor bit 5.
      {0x6B, 0xFF, 0, 0xFF, true, false, 0xFF, 0, {true, false, false, true}},
      {0x6B, 0x40, 0, 0xFF, false, false, 0x20, 0, {false, true, false, false}},
      {0x6B, 0xC0, 0, 0xFF, false, false, 0x60, 0, {false, false, false, true}},
      // ARR decimal: N from the old carry, both nibble fix-ups.
      {0x6B, 0xFF, 0, 0xFF, false, true, 0xD5, 0, {false, false, false, true}},
      {0x6B, 0x11, 0, 0xFF, true, true, 0x88, 0, {true, false, false, false}},
      // SBX: X = (A & X) - M, C as in CMP.
      {0xCB, 0xF0, 0x3C, 0x10, false, false, 0xF0, 0x20, {false, false, false, true}},
      {0xCB, 0xF0, 0x3C, 0x40, true, false, 0xF0, 0xF0, {true, false, false, false}},
      // ANE with an operand read not held by RDY: A = (A | $EF) & X & M.
      {0x8B, 0x00, 0xFF, 0xFF, false, false, 0xEF, 0xFF, {true, false, false, false}},
      {0x8B, 0x10, 0x3F, 0xF7, false, false, 0x37, 0x3F, {false, false, false, false}},
      // LXA: A = X = (A | $EE) & M.
      {0xAB, 0x00, 0x12, 0xFF, false, false, 0xEE, 0xEE, {true, false, false, false}},
      {0xAB, 0x01, 0x00, 0x0F, false, false, 0x0F, 0x0F, {false, false, false, false}},
  };
  for (const ImmediateCase& c : cases) {
    auto m = std::make_unique<FlatMachine>();
    runImmediate(*m, c);
    const Flags f = flagsOf(&m->cpu);
    const std::string name = "opcode $" + std::to_string(c.opcode) + " A=" + std::to_string(c.a) +
                             " M=" + std::to_string(c.operand) + (c.decimal ? " decimal" : "");
    EXPECT_EQ(m->cpu.a, c.resultA) << name;
    EXPECT_EQ(m->cpu.x, c.resultX) << name;
    EXPECT_EQ(f.n, c.flags.n) << name;
    EXPECT_EQ(f.v, c.flags.v) << name;
    EXPECT_EQ(f.z, c.flags.z) << name;
    EXPECT_EQ(f.c, c.flags.c) << name;
  }
}

TEST(CpuOperations, AneUsesEeWhenItsOperandReadWasHeldByRdy) {
  auto m = std::make_unique<FlatMachine>();
  m->memory[0x0200] = 0x8B;
  m->memory[0x0201] = 0xFF;
  flatStart(*m, 0x0200);
  m->cpu.a = 0x00;
  m->cpu.x = 0xFF;
  cpuStepCycle(&m->cpu);  // fetch
  cpuSetRdy(&m->cpu, 0);
  cpuStepCycle(&m->cpu);  // operand read held
  EXPECT_EQ(m->cpu.halted, 1);
  cpuSetRdy(&m->cpu, 1);
  cpuStepCycle(&m->cpu);
  EXPECT_EQ(m->cpu.cycleState, 0);
  EXPECT_EQ(m->cpu.a, 0xEE);
}

// SHA/SHX/SHY/TAS: value AND (high byte + 1); on a page crossing the AND also becomes the high byte.
struct StoreHighCase {
  const char* name;
  std::vector<uint8_t> program;  // at $0200; zero page $40/$41 hold $F0/$12 for (zp),Y
  uint8_t a, x, y;
  uint16_t writeAddress;
  uint8_t written;
  uint8_t s;  // expected S (TAS), 0 = unchanged
};

TEST(CpuOperations, StoreHighAndFamily) {
  const StoreHighCase cases[] = {
      {"SHX abs,Y no crossing", {0x9E, 0x00, 0x12}, 0, 0xFF, 0x10, 0x1210, 0x13, 0},
      {"SHX abs,Y crossing", {0x9E, 0xF0, 0x12}, 0, 0xFF, 0x20, 0x1310, 0x13, 0},
      {"SHX abs,Y crossing, high byte ANDed", {0x9E, 0xF0, 0x12}, 0, 0x02, 0x20, 0x0210, 0x02, 0},
      {"SHY abs,X no crossing", {0x9C, 0x00, 0x12}, 0, 0x10, 0xF1, 0x1210, 0x11, 0},
      {"SHY abs,X crossing", {0x9C, 0xF0, 0x12}, 0, 0x20, 0x01, 0x0110, 0x01, 0},
      {"SHA abs,Y", {0x9F, 0x00, 0x12}, 0xF3, 0x3F, 0x10, 0x1210, 0x13, 0},
      {"SHA (zp),Y no crossing", {0x93, 0x40}, 0xFF, 0xFF, 0x01, 0x12F1, 0x13, 0},
      {"SHA (zp),Y crossing", {0x93, 0x40}, 0xFF, 0x0F, 0x20, 0x0310, 0x03, 0},
      {"TAS abs,Y", {0x9B, 0x00, 0x12}, 0xF7, 0x7E, 0x10, 0x1210, 0x12, 0x76},
  };
  for (const StoreHighCase& c : cases) {
    auto m = std::make_unique<FlatMachine>();
    std::memcpy(&m->memory[0x0200], c.program.data(), c.program.size());
    m->memory[0x40] = 0xF0;
    m->memory[0x41] = 0x12;
    flatStart(*m, 0x0200);
    m->cpu.a = c.a;
    m->cpu.x = c.x;
    m->cpu.y = c.y;
    m->logging = true;
    flatRunInstruction(*m);
    ASSERT_FALSE(m->log.empty());
    const BusCycle last = m->log.back();
    EXPECT_EQ(last.readWrite, 0) << c.name;
    EXPECT_EQ(last.address, c.writeAddress) << c.name;
    EXPECT_EQ(last.data, c.written) << c.name;
    if (c.s) {
      EXPECT_EQ(m->cpu.s, c.s) << c.name;
    }
  }
}

TEST(CpuOperations, StoreHighAndWritesTheValueUnchangedAfterARdyHold) {
  // SHX $1200,Y with Y = $10, X = $3C: normally ($12 + 1) & $3C = $10 is written; a RDY hold on the read
  // just before the write drops the AND.
  auto m = std::make_unique<FlatMachine>();
  const uint8_t program[] = {0x9E, 0x00, 0x12};
  std::memcpy(&m->memory[0x0200], program, sizeof(program));
  flatStart(*m, 0x0200);
  m->cpu.x = 0x3C;
  m->cpu.y = 0x10;
  m->logging = true;
  for (int i = 0; i < 3; i++) cpuStepCycle(&m->cpu);  // fetch, low, high
  cpuSetRdy(&m->cpu, 0);
  cpuStepCycle(&m->cpu);  // the read before the write is held
  cpuStepCycle(&m->cpu);
  cpuSetRdy(&m->cpu, 1);
  cpuStepCycle(&m->cpu);  // the read
  cpuStepCycle(&m->cpu);  // the write
  EXPECT_EQ(m->cpu.cycleState, 0);
  const BusCycle last = m->log.back();
  EXPECT_EQ(last.readWrite, 0);
  EXPECT_EQ(last.address, 0x1210);
  EXPECT_EQ(last.data, 0x3C);
}

TEST(CpuOperations, LasAndLax) {
  auto m = std::make_unique<FlatMachine>();
  const uint8_t program[] = {0xBB, 0x00, 0x12, 0xA7, 0x30};
  std::memcpy(&m->memory[0x0200], program, sizeof(program));
  m->memory[0x1205] = 0xF3;
  m->memory[0x30] = 0x81;
  flatStart(*m, 0x0200);
  m->cpu.y = 5;
  m->cpu.s = 0x3F;
  flatRunInstruction(*m);
  EXPECT_EQ(m->cpu.a, 0x33);
  EXPECT_EQ(m->cpu.x, 0x33);
  EXPECT_EQ(m->cpu.s, 0x33);
  flatRunInstruction(*m);
  EXPECT_EQ(m->cpu.a, 0x81);
  EXPECT_EQ(m->cpu.x, 0x81);
  EXPECT_TRUE(flagsOf(&m->cpu).n);
}

TEST(CpuOperations, ReadModifyWriteCombinations) {
  struct Case { uint8_t opcode, a, m, carry, resultA, resultM; bool c; };
  const Case cases[] = {
      {0x07, 0x01, 0x81, 0, 0x03, 0x02, true},   // SLO
      {0x27, 0xFF, 0x80, 1, 0x01, 0x01, true},   // RLA
      {0x47, 0xFF, 0x03, 0, 0xFE, 0x01, true},   // SRE
      {0x67, 0x10, 0x02, 1, 0x91, 0x81, false},  // RRA: ROR gives $81 with C = 0, then ADC
      {0xC7, 0x05, 0x06, 0, 0x05, 0x05, true},   // DCP
      {0xE7, 0x10, 0x0F, 1, 0x00, 0x10, true},   // ISC
  };
  for (const Case& c : cases) {
    auto m = std::make_unique<FlatMachine>();
    m->memory[0x0200] = c.opcode;
    m->memory[0x0201] = 0x30;
    m->memory[0x30] = c.m;
    flatStart(*m, 0x0200);
    m->cpu.a = c.a;
    m->cpu.c = c.carry;
    flatRunInstruction(*m);
    EXPECT_EQ(m->cpu.a, c.resultA) << std::hex << int(c.opcode);
    EXPECT_EQ(m->memory[0x30], c.resultM) << std::hex << int(c.opcode);
    EXPECT_EQ(flagsOf(&m->cpu).c, c.c) << std::hex << int(c.opcode);
  }
}

}  // namespace
