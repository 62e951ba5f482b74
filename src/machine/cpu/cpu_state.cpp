// The processor's block in a saved state, checked before it is loaded. A block passes when every field
// holds a value the step itself leaves between two cycles (cpu6502_step.h, cpu6502.cpp and the C64's reset
// in the emulation thread); each bound below names the code that gives it.
#include <cstring>
#include <initializer_list>

#include "machine/cpu/cpu6502.h"

namespace {

bool isLevel(uint8_t value) { return value <= 1; }

// The cycles of each class's sequence in the step (its `case stateKey(cycle, class)` labels): the first
// and the last cycle number a state of that class holds. A class-26 opcode never leaves the fetch (the JAM
// fetches itself again), class 45 names the interrupt only for the debugger, and a taken branch (44) goes
// on at cycle 2: those never stand in a state, or not at cycle 1. Cycle 2 of the implied class is the
// dummy read of a SEI that RDY held with an IRQ already decided (cpuImpliedHeld).
struct ClassCycles {
  uint8_t first, last;
};
constexpr ClassCycles kClassCycles[kClassInterrupt + 1] = {
    {1, 2}, {1, 1},                  // implied, immediate
    {1, 2}, {1, 2}, {1, 4},          // zero page read, write, read-modify-write
    {1, 3}, {1, 3}, {1, 5},          // zp,X
    {1, 3}, {1, 3},                  // zp,Y
    {1, 5}, {1, 5}, {1, 7},          // (zp,X)
    {1, 5}, {1, 5}, {1, 7},          // (zp),Y
    {1, 3}, {1, 3}, {1, 5},          // absolute
    {1, 4}, {1, 4}, {1, 6},          // abs,X
    {1, 4}, {1, 4}, {1, 6},          // abs,Y
    {1, 4}, {1, 0},                  // JMP (indirect), JAM
    {1, 6}, {1, 5}, {1, 5}, {1, 5},  // BRK and the interrupts, RTI, JSR, RTS
    {1, 2}, {1, 2}, {1, 3}, {1, 2}, {1, 3},  // JMP absolute, PHP, PLP, PHA, PLA
    {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1},  // the eight branches
    {2, 3}, {1, 0},                  // taken branch, the interrupt's display class
};

// A stored cycle state ((cycle << 8) | class): 0, the opcode fetch, or a cycle of its class's sequence.
bool storedStateValid(uint16_t stored) {
  if (stored == 0) return true;
  const unsigned cycle = stored >> 8, cls = stored & 0xFF;
  return cls <= kClassInterrupt && cycle >= kClassCycles[cls].first && cycle <= kClassCycles[cls].last;
}

// The opcode that leads to a state: the fetch stores the opcode and goes to its class's first state; an
// interrupt or reset sequence (class 27) runs under the pseudo-opcode 256 or for BRK ($00), a taken branch
// (44) under one of the eight branch opcodes, the held SEI's cycle 2 under $78. In the fetch (state 0) the
// field still holds the instruction that ended, so any opcode but 256, which the sequence's last cycle
// replaces by 0.
bool opcodeFitsState(uint16_t opcode, uint16_t stored) {
  if (stored == 0) return opcode < kInterruptOpcode;
  const unsigned cycle = stored >> 8, cls = stored & 0xFF;
  if (cls == kClassBrk) return opcode == kInterruptOpcode || opcode == 0x00;
  if (opcode >= kInterruptOpcode) return false;
  const unsigned opcodeClass = kOpcodeClassTable[opcode];
  if (cls == kClassBranchTaken) return opcodeClass >= kClassBcc && opcodeClass <= kClassBmi;
  if (cls == kClassImplied && cycle == 2) return opcode == 0x78;
  return opcodeClass == cls;
}

uint16_t wordAt(const uint8_t* block, size_t offset) {
  uint16_t word;
  std::memcpy(&word, block + offset, sizeof word);
  return word;
}

}  // namespace

bool cpuStateBlockCheck(const uint8_t* block, size_t size) {
  if (size != kCpuStateBlockSize && size != kCpuStateBlockOldSize) return false;
  CpuState s;
  std::memset(&s, 0, sizeof s);
  std::memcpy(&s, block, size);
  for (uint8_t pin : {s.rdy, s.irq, s.nmi, s.aec, s.readWrite, s.reset, s.sync, s.so})
    if (!isLevel(pin)) return false;
  // The C64's reset holds RESET low for one step and raises it again at once (emulationResetProcessor).
  if (s.reset != 1) return false;
  for (uint8_t flag : {s.halted, s.irqTaken, s.nmiTaken, s.resetPending})
    if (!isLevel(flag)) return false;
  // cpuSetRdy (1) ends the hold: a held read waits for RDY low.
  if (s.halted && s.rdy) return false;
  // The inputs: bit 0 follows the IRQ pin (cpuSetIrq), bit 2 is an NMI edge waiting for its vector.
  if (s.interruptInputs & ~0x05) return false;
  if (((s.interruptInputs & 1) != 0) != (s.irq == 0)) return false;
  // Every step ends with pipeline = (pipeline & ~2) << 1, so bit 0 (the IRQ now) and bit 2 (bit 1 cleared,
  // then shifted) are 0 between steps; bit 1 is the IRQ a cycle ago and bits 3-7 the NMI edge of the last
  // five cycles (a pending NMI waiting through a long stall fills them: $F8).
  if (s.interruptPipeline & 0x05) return false;
  // The unpacked flags hold what the operations and cpuUnpackFlags put there.
  if (s.v != 0 && s.v != 1 && s.v != 0x40) return false;
  if (s.b != 0 && s.b != 1 && s.b != 0x10) return false;
  if (s.d != 0 && s.d != 1 && s.d != 0x08) return false;
  if (s.i != 0 && s.i != 1 && s.i != 0x04) return false;
  if (!isLevel(s.c) || s.reserved != 0) return false;
  const uint16_t state = wordAt(block, offsetof(CpuState, cycleState));
  const uint16_t previous = wordAt(block, offsetof(CpuState, previousCycleState));
  if (!storedStateValid(state) || !storedStateValid(previous)) return false;
  return opcodeFitsState(s.opcode, state);
}

void cpuLoadCheckedBlock(Cpu6502* cpu, const uint8_t* block, size_t size) {
  uint8_t full[kCpuStateBlockSize] = {};
  std::memcpy(full, block, size < kCpuStateBlockSize ? size : kCpuStateBlockSize);
  cpuLoadStateBlock(cpu, full);
}
