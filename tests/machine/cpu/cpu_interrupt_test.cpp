// Interrupt polling, the BRK/NMI race and RDY.
#include <gtest/gtest.h>

#include <memory>

#include "machine/cpu/flat_bus.h"

namespace {

constexpr uint16_t kIrqHandler = 0x3000;
constexpr uint16_t kNmiHandler = 0x4000;

std::unique_ptr<FlatMachine> machineWith(uint16_t at, std::initializer_list<uint8_t> program) {
  auto m = std::make_unique<FlatMachine>();
  std::memset(m->memory, 0xEA, sizeof(m->memory));  // NOPs everywhere
  m->memory[0xFFFE] = kIrqHandler & 0xFF;
  m->memory[0xFFFF] = kIrqHandler >> 8;
  m->memory[0xFFFA] = kNmiHandler & 0xFF;
  m->memory[0xFFFB] = kNmiHandler >> 8;
  m->memory[0xFFFC] = 0x00;
  m->memory[0xFFFD] = 0x02;
  flatStart(*m, at);
  std::copy(program.begin(), program.end(), &m->memory[at]);
  m->cpu.i = 0;
  m->cpu.s = 0xFF;
  return m;
}

// Steps until the interrupt sequence starts (the fetch that turns into opcode 256); returns the address
// it will return to, or -1.
int runToInterrupt(FlatMachine& m, int limit = 64) {
  for (int i = 0; i < limit; i++) {
    cpuStepCycle(&m.cpu);
    if (m.cpu.opcode == kInterruptOpcode && m.cpu.cycleState == cpuStateOf(1, kClassBrk)) return m.cpu.pc;
  }
  return -1;
}

TEST(CpuInterrupts, IrqNeedsOneCycleBeforeThePoll) {
  // NOPs from $0200: cycle 1 fetches the first NOP, cycle 2 is its last cycle (the poll).
  struct Case { int assertBeforeCycle; int returnAddress; };
  const Case cases[] = {{1, 0x0201}, {2, 0x0202}, {3, 0x0202}, {4, 0x0203}};
  for (const Case& c : cases) {
    auto m = machineWith(0x0200, {});
    for (int cycle = 1; cycle < c.assertBeforeCycle; cycle++) cpuStepCycle(&m->cpu);
    cpuSetIrq(&m->cpu, 0);
    EXPECT_EQ(runToInterrupt(*m), c.returnAddress) << "asserted before cycle " << c.assertBeforeCycle;
  }
}

TEST(CpuInterrupts, IrqSequencePushesBClearAndSetsI) {
  auto m = machineWith(0x0200, {});
  cpuSetIrq(&m->cpu, 0);
  ASSERT_EQ(runToInterrupt(*m), 0x0201);
  m->cpu.nSource = 0x80;
  int cycles = 1;
  while (m->cpu.cycleState != 0) {
    cpuStepCycle(&m->cpu);
    cycles++;
  }
  EXPECT_EQ(cycles, 7);
  EXPECT_EQ(m->cpu.pc, kIrqHandler);
  EXPECT_EQ(m->memory[0x01FD] & 0x10, 0);
  EXPECT_EQ(m->memory[0x01FD] & 0x80, 0x80);
  EXPECT_EQ(m->memory[0x01FF], 0x02);
  EXPECT_EQ(m->memory[0x01FE], 0x01);
  EXPECT_NE(m->cpu.i, 0);
  // The handler's first instruction runs before the still-low IRQ could be seen again (I is set).
  flatRunInstruction(*m);
  EXPECT_EQ(m->cpu.pc, kIrqHandler + 1);
}

TEST(CpuInterrupts, CliAndSeiLatency) {
  // IRQ pending while CLI executes: taken after the instruction that follows CLI.
  auto cli = machineWith(0x0200, {0x58});
  cli->cpu.i = 1;
  cpuSetIrq(&cli->cpu, 0);
  EXPECT_EQ(runToInterrupt(*cli), 0x0202);
  // IRQ arriving while SEI executes: taken right after SEI (the poll sees I still clear).
  auto sei = machineWith(0x0200, {0x78});
  cpuSetIrq(&sei->cpu, 0);
  EXPECT_EQ(runToInterrupt(*sei), 0x0201);
  // PLP clearing I behaves like CLI.
  auto plp = machineWith(0x0200, {0x28});
  plp->cpu.i = 1;
  plp->cpu.s = 0xFE;
  plp->memory[0x01FF] = 0x20;
  cpuSetIrq(&plp->cpu, 0);
  EXPECT_EQ(runToInterrupt(*plp), 0x0202);
}

// RDY holds the dummy read (the last cycle) of CLI or SEI at $0200: step 1 fetches the opcode, steps 2-4
// are held, step 5 finishes the instruction. I has already changed during the hold: after a held CLI an
// IRQ asserted by the last held step is taken right after CLI; after a held SEI only one asserted during
// its opcode fetch is.
TEST(CpuInterrupts, CliAndSeiHeldByRdyInTheirLastCycle) {
  struct Case {
    const char* name;
    uint8_t opcode;
    int assertBeforeStep;  // the IRQ goes low before this step
    int returnAddress;     // -1: no interrupt
  };
  const Case cases[] = {
      {"CLI, IRQ from the first held step", 0x58, 2, 0x0201},
      {"CLI, IRQ in the last held step", 0x58, 4, 0x0201},
      {"CLI, IRQ only as the hold ends", 0x58, 5, 0x0202},  // the usual delay: after the next NOP
      {"SEI, IRQ during its opcode fetch", 0x78, 1, 0x0201},
      {"SEI, IRQ from the first held step", 0x78, 2, -1},
      {"SEI, IRQ in the last held step", 0x78, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = machineWith(0x0200, {c.opcode});
    m->cpu.i = c.opcode == 0x58 ? 1 : 0;
    int returnAddress = -1;
    for (int step = 1; step <= 5; step++) {
      if (step == c.assertBeforeStep) cpuSetIrq(&m->cpu, 0);
      if (step == 2) cpuSetRdy(&m->cpu, 0);
      if (step == 5) cpuSetRdy(&m->cpu, 1);
      cpuStepCycle(&m->cpu);
      EXPECT_EQ(cpuIsHaltedByRdy(&m->cpu), step >= 2 && step <= 4 ? 1 : 0) << "step " << step;
    }
    EXPECT_EQ(m->cpu.cycleState, 0);
    EXPECT_EQ(m->cpu.pc, 0x0201);
    EXPECT_EQ(m->cpu.i, c.opcode == 0x58 ? 0 : 1);
    returnAddress = runToInterrupt(*m, 40);
    EXPECT_EQ(returnAddress, c.returnAddress);
  }
}

TEST(CpuInterrupts, TakenBranchWithoutCrossingDelaysTheIrq) {
  // BEQ +0 at $0200 (taken, no crossing): cycle 2 polls, cycle 3 does not.
  auto m = machineWith(0x0200, {0xF0, 0x00});
  m->cpu.zSource = 0;
  cpuStepCycle(&m->cpu);
  cpuSetIrq(&m->cpu, 0);  // before cycle 2: too late for cycle 2's poll
  EXPECT_EQ(runToInterrupt(*m), 0x0203);  // one more instruction (the NOP at $0202) runs first

  // With a page crossing, the fix-up cycle polls again.
  auto x = machineWith(0x02FD, {0xF0, 0x10});
  x->cpu.zSource = 0;
  cpuStepCycle(&x->cpu);
  cpuStepCycle(&x->cpu);
  cpuSetIrq(&x->cpu, 0);  // before cycle 3
  EXPECT_EQ(runToInterrupt(*x), 0x030F);

  // A branch not taken polls in its operand cycle like any two-cycle instruction.
  auto n = machineWith(0x0200, {0xD0, 0x00});
  n->cpu.zSource = 0;
  cpuSetIrq(&n->cpu, 0);
  EXPECT_EQ(runToInterrupt(*n), 0x0202);
}

TEST(CpuInterrupts, NmiEdgeHijacksBrkWhenOneCycleOldAtCycleFour) {
  // BRK at $0200: cycle 1 fetch, 2-4 dummy read and PC pushes, 5 P push (poll), 6-7 vector.
  struct Case { int edgeBeforeCycle; uint16_t handler; };
  const Case cases[] = {{2, kNmiHandler}, {4, kNmiHandler}, {5, kIrqHandler}, {6, kIrqHandler}};
  for (const Case& c : cases) {
    auto m = machineWith(0x0200, {0x00, 0x00});
    for (int cycle = 1; cycle < c.edgeBeforeCycle; cycle++) cpuStepCycle(&m->cpu);
    cpuSetNmi(&m->cpu, 0);
    while (m->cpu.cycleState != 0 || cpuGetCycleCount(&m->cpu) < 8) cpuStepCycle(&m->cpu);
    EXPECT_EQ(m->cpu.pc, c.handler) << "edge before cycle " << c.edgeBeforeCycle;
    EXPECT_EQ(m->memory[0x01FD] & 0x10, 0x10) << "the pushed P still shows BRK";
    if (c.handler == kIrqHandler) {
      // The late edge is served after the handler's first instruction.
      EXPECT_EQ(runToInterrupt(*m), kIrqHandler + 1);
      while (m->cpu.cycleState != 0) cpuStepCycle(&m->cpu);
      EXPECT_EQ(m->cpu.pc, kNmiHandler);
    }
  }
}

TEST(CpuInterrupts, NmiIsEdgeTriggered) {
  auto m = machineWith(0x0200, {});
  cpuSetNmi(&m->cpu, 0);
  EXPECT_EQ(runToInterrupt(*m), 0x0201);
  while (m->cpu.cycleState != 0) cpuStepCycle(&m->cpu);
  EXPECT_EQ(m->cpu.pc, kNmiHandler);
  // Held low: no second NMI.
  EXPECT_EQ(runToInterrupt(*m, 40), -1);
  cpuSetNmi(&m->cpu, 1);
  cpuSetNmi(&m->cpu, 0);
  EXPECT_NE(runToInterrupt(*m, 40), -1);
}

TEST(CpuRdy, HaltsReadCyclesOnlyAndResumesTheSameCycle) {
  // INC $30: fetch, operand, read, write back, write result; then the next opcode fetch.
  auto m = machineWith(0x0200, {0xE6, 0x30, 0xEA});
  m->memory[0x30] = 0x41;
  m->logging = true;
  for (int i = 0; i < 3; i++) cpuStepCycle(&m->cpu);  // fetch, operand, read
  cpuSetRdy(&m->cpu, 0);
  for (int i = 0; i < 6; i++) cpuStepCycle(&m->cpu);  // two writes go on, then the fetch waits
  ASSERT_EQ(m->log.size(), 5u);
  EXPECT_EQ(m->log[3], (BusCycle{0x0030, 0x41, 0}));
  EXPECT_EQ(m->log[4], (BusCycle{0x0030, 0x42, 0}));
  EXPECT_EQ(cpuIsHaltedByRdy(&m->cpu), 1);
  EXPECT_EQ(m->cpu.cycleState, 0);
  // The waiting fetch already shows its address on the bus.
  EXPECT_EQ(m->cpu.addressHigh, 0x02);
  EXPECT_EQ(m->cpu.addressLow, 0x02);
  cpuSetRdy(&m->cpu, 1);
  cpuStepCycle(&m->cpu);
  ASSERT_EQ(m->log.size(), 6u);
  EXPECT_EQ(m->log[5], (BusCycle{0x0202, 0xEA, 1}));
}

TEST(CpuRdy, AecLowStallsEveryCycle) {
  auto m = machineWith(0x0200, {0x85, 0x30});  // STA $30
  m->logging = true;
  cpuStepCycle(&m->cpu);
  cpuStepCycle(&m->cpu);
  cpuSetAec(&m->cpu, 0);
  for (int i = 0; i < 3; i++) cpuStepCycle(&m->cpu);
  EXPECT_EQ(m->log.size(), 2u);
  cpuSetAec(&m->cpu, 1);
  cpuStepCycle(&m->cpu);
  EXPECT_EQ(m->log.size(), 3u);
  EXPECT_EQ(m->log.back().readWrite, 0);
}

}  // namespace
