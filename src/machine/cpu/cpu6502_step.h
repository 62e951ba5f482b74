// The body of cpuStepCycle, for owners that compile their bus access into the step.
//
// cpuStepCycle (cpu6502.h) calls the owner's bus callback through its function pointer. An owner whose
// bus is known at compile time instantiates cpuStepCycleWith<itsBusFunction> instead and lets the
// compiler inline the access into every cycle; both run the very same cycle engine below.
//
// The common cycle (CpuCache::stepMode quiet: the pins let the processor run, no interrupt in sight) runs
// without any pin check or interrupt bookkeeping; the others take the out-of-line cpuStepNotQuiet, which
// runs the same engine with those parts compiled in.
#pragma once

#include "machine/cpu/cpu6502.h"

namespace cpu_detail {

// The switch runs on the cycle state as it stands (cpuStateOf: (class << 3) | cycle, one jump table).
constexpr unsigned stateKey(unsigned cycle, unsigned cls) { return cpuStateOf(cycle, cls); }
constexpr uint16_t stateOf(unsigned cycle, unsigned cls) { return cpuStateOf(cycle, cls); }

// The 6510's own I/O port at $0000/$0001: reads return DDR or pin levels (over whatever the bus callback
// stored), writes set DDR or port data and recompute the pins.
__attribute__((noinline)) inline void cpuPortAccess(Cpu6502* c) {
  if (c->readWrite) {
    c->dataLatch = c->addressLow ? c->portPins : c->portDirection;
    return;
  }
  if (c->addressLow) {
    c->portData = c->dataLatch;
  } else {
    c->portDirection = c->dataLatch;
  }
  c->portPins = c->portCallback(c->portDirection, c->portData);
}

// A cycle on $0000/$0001: the owner's full access, then the port (where the core has one).
template <void (*Bus)(Cpu6502*)>
__attribute__((noinline)) void cpuPortCycle(Cpu6502* c) {
  Bus(c);
  if (c->portCallback) cpuPortAccess(c);
}

// Addresses $0000/$0001 take the port cycle above, so FastBus never sees them.
template <void (*Bus)(Cpu6502*), void (*FastBus)(Cpu6502*)>
__attribute__((always_inline)) inline void cpuAccessBus(Cpu6502* c, unsigned address) {
  if (__builtin_expect((address & 0xFFFE) == 0, 0)) {
    cpuPortCycle<Bus>(c);
    return;
  }
  FastBus(c);
}

// The interrupt poll reads the pipeline as this cycle saw it (see cpuCycleBody).
__attribute__((always_inline)) inline void cpuPoll(Cpu6502* c, uint8_t pipeline) {
  c->irqTaken = (pipeline & 2) && !c->i;
  c->nmiTaken = (pipeline >> 3) & 1;
}

// RDY holds the dummy read, the last cycle, of an implied instruction. The I flag of CLI and SEI is already
// changed during the hold: after a held CLI an IRQ asserted in the cycle before the hold ends is taken at
// once (no one-instruction delay); after a held SEI only an IRQ already asserted during its opcode fetch
// is (decided now, with the old I, and kept by the state (2, implied) that finishes the instruction).
__attribute__((noinline, cold)) inline void cpuImpliedHeld(Cpu6502* c, uint8_t pipeline) {
  if (c->opcode == 0x58) {
    c->i = 0;
  } else if (c->opcode == 0x78) {
    if ((pipeline & 2) && !c->i) c->cycleState = cpuStateOf(2, kClassImplied);
    c->i = 1;
  }
}

// The step mode (CpuStepMode) the processor's pins and interrupt state allow.
inline uint8_t cpuStepModeOf(const Cpu6502* c) {
  if (!c->reset) return kCpuStepChecked;
  if ((c->aec != 1) | c->halted) return kCpuStepStalled;
  if (!c->rdy) return kCpuStepChecked;
  return (c->interruptInputs | c->interruptPipeline) ? kCpuStepInterrupts : kCpuStepQuiet;
}

// One bus cycle after the cycle counter, compiled for one step mode. Checked honours AEC and RDY (a read
// cycle with RDY low only marks the core halted; the same state runs again once RDY is back); in the
// other modes the caller has made sure the pins let the processor run, and RDY cannot fall inside a step
// (the VIC-II drives BA from its half-cycle steps), so those checks drop out. Quiet also knows the
// interrupt pipeline to be empty and to stay so for this cycle (inputs arriving during the access only
// enter it at the next step), so every poll finds nothing.
template <void (*Bus)(Cpu6502*), void (*FastBus)(Cpu6502*), CpuStepMode kMode>
__attribute__((always_inline)) inline void cpuCycleBody(Cpu6502* c) {
  constexpr bool kChecked = kMode == kCpuStepChecked;
  constexpr bool kQuiet = kMode == kCpuStepQuiet;
  // Only the step writes the pipeline: the value of this cycle stays in a register for the polls and
  // the shift at the end (the bus access may call cpuSetIrq, which changes only the inputs).
  uint8_t pipeline = 0;
  if (!kQuiet) {
    pipeline = static_cast<uint8_t>(c->interruptPipeline | c->interruptInputs);
    c->interruptPipeline = pipeline;
  }
  if (kChecked && ((c->aec != 1) | c->halted)) goto endOfCycle;

  {
  const unsigned state = c->cycleState;
  c->sync = (state == 0);

#define READ_AT(high, low)                                      \
  do {                                                          \
    c->readWrite = 1;                                           \
    if (kChecked && !c->rdy) {                                  \
      c->halted = 1;                                            \
      goto endOfCycle;                                          \
    }                                                           \
    const uint8_t readHigh_ = (high);                           \
    const uint8_t readLow_ = (low);                             \
    c->addressHigh = readHigh_;                                 \
    c->addressLow = readLow_;                                   \
    cpuAccessBus<Bus, FastBus>(c, (readHigh_ << 8) | readLow_); \
  } while (0)
#define READ_PC() READ_AT(c->pc >> 8, c->pc & 0xFF)
#define READ_AGAIN() READ_AT(c->addressHigh, c->addressLow)
// The access at the address already on the bus (the operation may have changed its high byte).
#define ACCESS_BUS() cpuAccessBus<Bus, FastBus>(c, (c->addressHigh << 8) | c->addressLow)
#define WRITE_AT(high, low, value)                \
  do {                                            \
    c->readWrite = 0;                             \
    c->addressHigh = (high);                      \
    c->addressLow = (low);                        \
    c->dataLatch = static_cast<uint8_t>(value);   \
    ACCESS_BUS();                                 \
  } while (0)
#define POLL() cpuPoll(c, pipeline)
// The instruction's operation, called straight through the opcode's entry.
#define OPERATE() kCpuOpcodeOperations.of[c->opcode & 0xFF](c)
#define NEXT() c->cycleState = static_cast<uint16_t>(c->cycleState + 1)
#define DONE() c->cycleState = 0
// Last cycle of a read: bus read, then the operation.
#define FINISH_READ(high, low) \
  READ_AT(high, low);          \
  POLL();                      \
  OPERATE();      \
  DONE();                      \
  break
// Last cycle of a write: the operation makes the byte (and may move the address high byte), then the write.
#define FINISH_WRITE(high, low) \
  POLL();                       \
  c->readWrite = 0;             \
  c->addressHigh = (high);      \
  c->addressLow = (low);        \
  OPERATE();       \
  ACCESS_BUS();                 \
  DONE();                       \
  break
// Read-modify-write: read, write back the unchanged byte while the ALU works, write the result.
#define RMW_READ(high, low) \
  READ_AT(high, low);       \
  NEXT();                   \
  break
#define RMW_WRITE_BACK()  \
  c->readWrite = 0;       \
  ACCESS_BUS();           \
  OPERATE(); \
  NEXT();                 \
  break
#define RMW_WRITE_RESULT() \
  POLL();                  \
  c->readWrite = 0;        \
  ACCESS_BUS();            \
  DONE();                  \
  break
#define FETCH_LOW()   \
  READ_PC();          \
  c->tempLow = c->dataLatch; \
  c->pc++;            \
  NEXT();             \
  break
#define FETCH_HIGH()  \
  READ_PC();          \
  c->tempHigh = c->dataLatch; \
  c->pc++;            \
  NEXT();             \
  break
// abs,X / abs,Y: the high byte arrives and the index is added to the low byte (carry handled later).
#define FETCH_HIGH_INDEXED(index) \
  READ_PC();                      \
  c->tempHigh = c->dataLatch;     \
  c->tempLow = static_cast<uint8_t>(c->tempLow + (index)); \
  c->pc++;                        \
  NEXT();                         \
  break
// First read of an indexed read: the operand when the index did not carry, else a dummy read.
#define INDEXED_READ(index)                       \
  if (c->tempLow >= (index)) {                    \
    FINISH_READ(c->tempHigh, c->tempLow);         \
  }                                               \
  READ_AT(c->tempHigh, c->tempLow);               \
  c->tempHigh++;                                  \
  NEXT();                                         \
  break
// Writes and read-modify-writes always read the uncorrected address first.
#define INDEXED_DUMMY_READ(index)                 \
  READ_AT(c->tempHigh, c->tempLow);               \
  if (c->tempLow < (index)) c->tempHigh++;        \
  NEXT();                                         \
  break

  bool taken;
  switch (state) {
    // ---- opcode fetch ----
    case stateKey(0, 0): {
      c->instructionAddress = c->pc;
      c->readWrite = 1;
      c->addressHigh = static_cast<uint8_t>(c->pc >> 8);
      c->addressLow = static_cast<uint8_t>(c->pc);
      if (kChecked && !c->rdy) {
        c->halted = 1;
        goto endOfCycle;
      }
      ACCESS_BUS();
      if (c->irqTaken | c->nmiTaken) {
        c->opcode = kInterruptOpcode;
        c->cycleState = stateOf(1, kClassBrk);
        break;
      }
      const uint8_t opcode = c->dataLatch;
      c->opcode = opcode;
      const uint16_t next = kCpuOpcodeFirstStates.of[opcode];
      if (__builtin_expect(next & kCpuFetchApart, 0)) {
        if (opcode != 0x20) break;  // JAM: fetched again every cycle until reset
        c->lastJsrAddress = c->pc;
        c->pc++;
        c->cycleState = stateOf(1, kClassJsr);
        break;
      }
      c->pc++;
      c->cycleState = next;
      break;
    }

    // ---- implied and immediate ----
    case stateKey(1, kClassImplied):
      // RDY holding the dummy read: CLI and SEI change I at once (cpuImpliedHeld).
      if (kChecked && !c->rdy) {
        c->readWrite = 1;
        c->halted = 1;
        cpuImpliedHeld(c, pipeline);
        goto endOfCycle;
      }
      READ_PC();
      POLL();
      OPERATE();
      DONE();
      break;
    case stateKey(2, kClassImplied):
      // The held SEI's dummy read, with the IRQ decided before the hold: it stays taken.
      READ_PC();
      POLL();
      c->irqTaken = 1;
      OPERATE();
      DONE();
      break;
    case stateKey(1, kClassImmediate):
      READ_PC();
      c->pc++;
      POLL();
      OPERATE();
      DONE();
      break;

    // ---- operand address fetches shared by the memory classes ----
    case stateKey(1, kClassZpRead): case stateKey(1, kClassZpWrite): case stateKey(1, kClassZpRmw):
    case stateKey(1, kClassZpXRead): case stateKey(1, kClassZpXWrite): case stateKey(1, kClassZpXRmw):
    case stateKey(1, kClassZpYRead): case stateKey(1, kClassZpYWrite):
    case stateKey(1, kClassIndXRead): case stateKey(1, kClassIndXWrite): case stateKey(1, kClassIndXRmw):
    case stateKey(1, kClassIndYRead): case stateKey(1, kClassIndYWrite): case stateKey(1, kClassIndYRmw):
    case stateKey(1, kClassAbsRead): case stateKey(1, kClassAbsWrite): case stateKey(1, kClassAbsRmw):
    case stateKey(1, kClassAbsXRead): case stateKey(1, kClassAbsXWrite): case stateKey(1, kClassAbsXRmw):
    case stateKey(1, kClassAbsYRead): case stateKey(1, kClassAbsYWrite): case stateKey(1, kClassAbsYRmw):
    case stateKey(1, kClassJmpIndirect): case stateKey(1, kClassJmpAbsolute):
      FETCH_LOW();

    // ---- zero page ----
    case stateKey(2, kClassZpRead): FINISH_READ(0, c->tempLow);
    case stateKey(2, kClassZpWrite): FINISH_WRITE(0, c->tempLow);
    case stateKey(2, kClassZpRmw): RMW_READ(0, c->tempLow);
    case stateKey(3, kClassZpRmw): RMW_WRITE_BACK();
    case stateKey(4, kClassZpRmw): RMW_WRITE_RESULT();

    // ---- zero page indexed: dummy read of the base, the index wraps inside page 0 ----
    case stateKey(2, kClassZpXRead): case stateKey(2, kClassZpXWrite): case stateKey(2, kClassZpXRmw):
      READ_AT(0, c->tempLow);
      c->tempLow = static_cast<uint8_t>(c->tempLow + c->x);
      NEXT();
      break;
    case stateKey(2, kClassZpYRead): case stateKey(2, kClassZpYWrite):
      READ_AT(0, c->tempLow);
      c->tempLow = static_cast<uint8_t>(c->tempLow + c->y);
      NEXT();
      break;
    case stateKey(3, kClassZpXRead): case stateKey(3, kClassZpYRead): FINISH_READ(0, c->tempLow);
    case stateKey(3, kClassZpXWrite): case stateKey(3, kClassZpYWrite): FINISH_WRITE(0, c->tempLow);
    case stateKey(3, kClassZpXRmw): RMW_READ(0, c->tempLow);
    case stateKey(4, kClassZpXRmw): RMW_WRITE_BACK();
    case stateKey(5, kClassZpXRmw): RMW_WRITE_RESULT();

    // ---- (zp,X) ----
    case stateKey(2, kClassIndXRead): case stateKey(2, kClassIndXWrite): case stateKey(2, kClassIndXRmw):
      READ_AT(0, c->tempLow);
      c->tempLow = static_cast<uint8_t>(c->tempLow + c->x);
      NEXT();
      break;
    case stateKey(3, kClassIndXRead): case stateKey(3, kClassIndXWrite): case stateKey(3, kClassIndXRmw):
      READ_AT(0, c->tempLow);
      c->tempHigh = c->dataLatch;  // effective address low, until the high byte arrives
      c->tempLow++;
      NEXT();
      break;
    case stateKey(4, kClassIndXRead): case stateKey(4, kClassIndXWrite): case stateKey(4, kClassIndXRmw): {
      READ_AT(0, c->tempLow);
      const uint8_t low = c->tempHigh;
      c->tempHigh = c->dataLatch;
      c->tempLow = low;
      NEXT();
      break;
    }
    case stateKey(5, kClassIndXRead): FINISH_READ(c->tempHigh, c->tempLow);
    case stateKey(5, kClassIndXWrite): FINISH_WRITE(c->tempHigh, c->tempLow);
    case stateKey(5, kClassIndXRmw): RMW_READ(c->tempHigh, c->tempLow);
    case stateKey(6, kClassIndXRmw): RMW_WRITE_BACK();
    case stateKey(7, kClassIndXRmw): RMW_WRITE_RESULT();

    // ---- (zp),Y ----
    case stateKey(2, kClassIndYRead): case stateKey(2, kClassIndYWrite): case stateKey(2, kClassIndYRmw):
      READ_AT(0, c->tempLow);
      c->tempHigh = c->dataLatch;
      c->tempLow++;
      NEXT();
      break;
    case stateKey(3, kClassIndYRead): case stateKey(3, kClassIndYWrite): case stateKey(3, kClassIndYRmw): {
      READ_AT(0, c->tempLow);
      const uint8_t low = static_cast<uint8_t>(c->tempHigh + c->y);
      c->tempHigh = c->dataLatch;
      c->tempLow = low;
      NEXT();
      break;
    }
    case stateKey(4, kClassIndYRead): INDEXED_READ(c->y);
    case stateKey(4, kClassIndYWrite): case stateKey(4, kClassIndYRmw): INDEXED_DUMMY_READ(c->y);
    case stateKey(5, kClassIndYRead): FINISH_READ(c->tempHigh, c->tempLow);
    case stateKey(5, kClassIndYWrite): FINISH_WRITE(c->tempHigh, c->tempLow);
    case stateKey(5, kClassIndYRmw): RMW_READ(c->tempHigh, c->tempLow);
    case stateKey(6, kClassIndYRmw): RMW_WRITE_BACK();
    case stateKey(7, kClassIndYRmw): RMW_WRITE_RESULT();

    // ---- absolute ----
    case stateKey(2, kClassAbsRead): case stateKey(2, kClassAbsWrite): case stateKey(2, kClassAbsRmw):
    case stateKey(2, kClassJmpIndirect):
      FETCH_HIGH();
    case stateKey(3, kClassAbsRead): FINISH_READ(c->tempHigh, c->tempLow);
    case stateKey(3, kClassAbsWrite): FINISH_WRITE(c->tempHigh, c->tempLow);
    case stateKey(3, kClassAbsRmw): RMW_READ(c->tempHigh, c->tempLow);
    case stateKey(4, kClassAbsRmw): RMW_WRITE_BACK();
    case stateKey(5, kClassAbsRmw): RMW_WRITE_RESULT();

    // ---- absolute indexed ----
    case stateKey(2, kClassAbsXRead): case stateKey(2, kClassAbsXWrite): case stateKey(2, kClassAbsXRmw):
      FETCH_HIGH_INDEXED(c->x);
    case stateKey(2, kClassAbsYRead): case stateKey(2, kClassAbsYWrite): case stateKey(2, kClassAbsYRmw):
      FETCH_HIGH_INDEXED(c->y);
    case stateKey(3, kClassAbsXRead): INDEXED_READ(c->x);
    case stateKey(3, kClassAbsYRead): INDEXED_READ(c->y);
    case stateKey(3, kClassAbsXWrite): case stateKey(3, kClassAbsXRmw): INDEXED_DUMMY_READ(c->x);
    case stateKey(3, kClassAbsYWrite): case stateKey(3, kClassAbsYRmw): INDEXED_DUMMY_READ(c->y);
    case stateKey(4, kClassAbsXRead): case stateKey(4, kClassAbsYRead): FINISH_READ(c->tempHigh, c->tempLow);
    case stateKey(4, kClassAbsXWrite): case stateKey(4, kClassAbsYWrite): FINISH_WRITE(c->tempHigh, c->tempLow);
    case stateKey(4, kClassAbsXRmw): case stateKey(4, kClassAbsYRmw): RMW_READ(c->tempHigh, c->tempLow);
    case stateKey(5, kClassAbsXRmw): case stateKey(5, kClassAbsYRmw): RMW_WRITE_BACK();
    case stateKey(6, kClassAbsXRmw): case stateKey(6, kClassAbsYRmw): RMW_WRITE_RESULT();

    // ---- jumps ----
    case stateKey(3, kClassJmpIndirect):
      READ_AT(c->tempHigh, c->tempLow);
      c->tempLow = c->dataLatch;
      NEXT();
      break;
    case stateKey(4, kClassJmpIndirect): {
      // The pointer's + 1 stays inside its page: JMP ($xxFF) takes the high byte from $xx00.
      const uint8_t pointerLow = static_cast<uint8_t>(c->addressLow + 1);
      READ_AT(c->tempHigh, pointerLow);
      POLL();
      c->pc = static_cast<uint16_t>((c->dataLatch << 8) | c->tempLow);
      DONE();
      break;
    }
    case stateKey(2, kClassJmpAbsolute):
      READ_PC();
      POLL();
      c->pc = static_cast<uint16_t>((c->dataLatch << 8) | c->tempLow);
      DONE();
      break;

    // ---- BRK, IRQ, NMI and reset ----
    case stateKey(1, kClassBrk):
      READ_PC();
      if (c->opcode != kInterruptOpcode) c->pc++;
      NEXT();
      break;
    case stateKey(2, kClassBrk):
      WRITE_AT(0x01, c->s, c->pc >> 8);
      c->s--;
      NEXT();
      break;
    case stateKey(3, kClassBrk):
      WRITE_AT(0x01, c->s, c->pc & 0xFF);
      c->s--;
      NEXT();
      break;
    case stateKey(4, kClassBrk):
      // An NMI edge that has arrived by now turns the sequence into an NMI.
      POLL();
      c->b = (c->opcode != kInterruptOpcode);
      cpuPackFlags(c);
      WRITE_AT(0x01, c->s, c->p);
      c->s--;
      c->i = 1;
      NEXT();
      break;
    case stateKey(5, kClassBrk): {
      c->readWrite = 1;
      if (kChecked && !c->rdy) {
        c->halted = 1;
        goto endOfCycle;
      }
      uint8_t vector = 0xFE;
      if (c->resetPending) {
        c->resetPending = 0;
        vector = 0xFC;
      } else if (c->nmiTaken) {
        c->interruptInputs &= static_cast<uint8_t>(~4);
        vector = 0xFA;
      }
      c->addressHigh = 0xFF;
      c->addressLow = vector;
      ACCESS_BUS();
      c->pc = static_cast<uint16_t>((c->pc & 0xFF00) | c->dataLatch);
      NEXT();
      break;
    }
    case stateKey(6, kClassBrk): {
      const uint8_t vectorHigh = static_cast<uint8_t>(c->addressLow + 1);
      READ_AT(0xFF, vectorHigh);
      POLL();
      c->nmiTaken = 0;
      c->pc = static_cast<uint16_t>((c->dataLatch << 8) | (c->pc & 0xFF));
      c->callDepth = static_cast<int32_t>(static_cast<uint32_t>(c->callDepth) + 1u);  // wraps, as a loaded depth may stand anywhere
      c->opcode = 0;
      DONE();
      break;
    }

    // ---- RTI ----
    case stateKey(1, kClassRti): case stateKey(1, kClassRts): case stateKey(1, kClassPlp):
    case stateKey(1, kClassPla): case stateKey(1, kClassPhp): case stateKey(1, kClassPha):
      READ_PC();
      NEXT();
      break;
    case stateKey(2, kClassRti): case stateKey(2, kClassRts): case stateKey(2, kClassPlp):
    case stateKey(2, kClassPla):
      READ_AGAIN();
      c->s++;
      NEXT();
      break;
    case stateKey(3, kClassRti):
      READ_AT(0x01, c->s);
      c->p = c->dataLatch;
      cpuUnpackFlags(c);
      c->s++;
      NEXT();
      break;
    case stateKey(4, kClassRti):
      READ_AT(0x01, c->s);
      c->pc = static_cast<uint16_t>((c->pc & 0xFF00) | c->dataLatch);
      c->s++;
      NEXT();
      break;
    case stateKey(5, kClassRti):
      READ_AT(0x01, c->s);
      POLL();
      c->pc = static_cast<uint16_t>((c->dataLatch << 8) | (c->pc & 0xFF));
      c->callDepth = static_cast<int32_t>(static_cast<uint32_t>(c->callDepth) - 1u);
      DONE();
      break;

    // ---- RTS ----
    case stateKey(3, kClassRts):
      READ_AT(0x01, c->s);
      c->pc = static_cast<uint16_t>((c->pc & 0xFF00) | c->dataLatch);
      c->s++;
      NEXT();
      break;
    case stateKey(4, kClassRts):
      READ_AT(0x01, c->s);
      c->pc = static_cast<uint16_t>((c->dataLatch << 8) | (c->pc & 0xFF));
      NEXT();
      break;
    case stateKey(5, kClassRts):
      READ_AGAIN();
      POLL();
      c->pc++;
      c->callDepth = static_cast<int32_t>(static_cast<uint32_t>(c->callDepth) - 1u);
      DONE();
      break;

    // ---- JSR ----
    case stateKey(1, kClassJsr):
      FETCH_LOW();
    case stateKey(2, kClassJsr):
      READ_AGAIN();
      NEXT();
      break;
    case stateKey(3, kClassJsr):
      WRITE_AT(0x01, c->s, c->pc >> 8);
      c->s--;
      NEXT();
      break;
    case stateKey(4, kClassJsr):
      WRITE_AT(0x01, c->s, c->pc & 0xFF);
      c->s--;
      NEXT();
      break;
    case stateKey(5, kClassJsr):
      READ_PC();
      POLL();
      c->pc = static_cast<uint16_t>((c->dataLatch << 8) | c->tempLow);
      c->callDepth = static_cast<int32_t>(static_cast<uint32_t>(c->callDepth) + 1u);  // wraps, as a loaded depth may stand anywhere
      DONE();
      break;

    // ---- stack pushes and pulls ----
    case stateKey(2, kClassPhp):
      POLL();
      cpuPackFlags(c);
      WRITE_AT(0x01, c->s, c->p | 0x10);
      c->s--;
      DONE();
      break;
    case stateKey(2, kClassPha):
      POLL();
      WRITE_AT(0x01, c->s, c->a);
      c->s--;
      DONE();
      break;
    case stateKey(3, kClassPlp):
      READ_AT(0x01, c->s);
      POLL();
      c->p = c->dataLatch;
      cpuUnpackFlags(c);
      DONE();
      break;
    case stateKey(3, kClassPla):
      READ_AT(0x01, c->s);
      POLL();
      c->a = c->dataLatch;
      c->nSource = c->zSource = c->a;
      DONE();
      break;

    // ---- branches: the operand cycle polls; a taken branch goes on as class 44 ----
    case stateKey(1, kClassBcc): taken = !c->c; goto branchOperand;
    case stateKey(1, kClassBcs): taken = c->c; goto branchOperand;
    case stateKey(1, kClassBeq): taken = c->zSource == 0; goto branchOperand;
    case stateKey(1, kClassBne): taken = c->zSource != 0; goto branchOperand;
    case stateKey(1, kClassBvc): taken = !c->v; goto branchOperand;
    case stateKey(1, kClassBvs): taken = c->v; goto branchOperand;
    case stateKey(1, kClassBpl): taken = !(c->nSource & 0x80); goto branchOperand;
    case stateKey(1, kClassBmi):
      taken = (c->nSource & 0x80) != 0;
    branchOperand:
      READ_PC();
      POLL();
      c->pc++;
      c->tempHigh = c->dataLatch;
      c->cycleState = taken ? stateOf(2, kClassBranchTaken) : 0;
      break;
    case stateKey(2, kClassBranchTaken): {
      READ_AGAIN();
      c->tempLow = static_cast<uint8_t>(c->pc);
      const uint16_t target = static_cast<uint16_t>(c->pc + static_cast<int8_t>(c->tempHigh));
      const bool crossed = (target ^ c->pc) & 0xFF00;
      c->pc = static_cast<uint16_t>((c->pc & 0xFF00) | (target & 0xFF));
      c->cycleState = crossed ? stateOf(3, kClassBranchTaken) : 0;  // no new poll without a crossing
      break;
    }
    case stateKey(3, kClassBranchTaken):
      READ_AGAIN();
      POLL();
      c->pc = static_cast<uint16_t>(((c->pc & 0xFF00) | c->tempLow) + static_cast<int8_t>(c->tempHigh));
      DONE();
      break;

    default:
      break;  // no such cycle: no bus access, the state stays
  }
#undef READ_AT
#undef READ_PC
#undef READ_AGAIN
#undef ACCESS_BUS
#undef WRITE_AT
#undef POLL
#undef OPERATE
#undef NEXT
#undef DONE
#undef FINISH_READ
#undef FINISH_WRITE
#undef RMW_READ
#undef RMW_WRITE_BACK
#undef RMW_WRITE_RESULT
#undef FETCH_LOW
#undef FETCH_HIGH
#undef FETCH_HIGH_INDEXED
#undef INDEXED_READ
#undef INDEXED_DUMMY_READ

  }

endOfCycle:
  if (!kQuiet) c->interruptPipeline = static_cast<uint8_t>((pipeline & ~2) << 1);
  c->rdyLowHistory = static_cast<uint8_t>((c->rdyLowHistory << 1) | (kChecked ? (c->rdy == 0) : 0));
}

// The steps that are not quiet (out of line: the rare case).
template <void (*Bus)(Cpu6502*), void (*FastBus)(Cpu6502*)>
__attribute__((noinline)) void cpuStepNotQuiet(Cpu6502* c) {
  if (c->cache.stepMode == kCpuStepInterrupts) {
    cpuCycleBody<Bus, FastBus, kCpuStepInterrupts>(c);
    c->cache.stepMode = cpuStepModeOf(c);
    return;
  }
  if (!c->reset) {
    c->portDirection = 0;
    c->portData = 0;
    c->resetPending = 1;
    if (c->portCallback) c->portPins = c->portCallback(0, 0);
    c->cycleCount = 0;
    c->callDepth = 0;
    c->cycleState = stateOf(1, kClassBrk);
    c->opcode = kInterruptOpcode;
    return;
  }
  cpuCycleBody<Bus, FastBus, kCpuStepChecked>(c);
  c->cache.stepMode = cpuStepModeOf(c);
}

}  // namespace cpu_detail

// One bus cycle. Bus is the owner's access for every address; FastBus, if given, serves every cycle
// except those on the 6510 port's $0000/$0001 (an owner with a cheaper path for ordinary memory).
template <void (*Bus)(Cpu6502*), void (*FastBus)(Cpu6502*) = Bus>
__attribute__((always_inline)) inline void cpuStepCycleWith(Cpu6502* c) {
  c->cycleCount++;
  c->previousCycleState = c->cycleState;
  const uint8_t mode = c->cache.stepMode;
  if (__builtin_expect(mode == kCpuStepQuiet, 1)) {
    cpu_detail::cpuCycleBody<Bus, FastBus, kCpuStepQuiet>(c);
    return;
  }
  // Off the bus (the VIC-II's bad lines and sprite fetches): what the checked step does in that case,
  // without its call. The pins are looked at again in case an owner set them without the setters.
  if (mode == kCpuStepStalled && ((c->aec != 1) | c->halted)) {
    const uint8_t pipeline = static_cast<uint8_t>(c->interruptPipeline | c->interruptInputs);
    if (pipeline) c->interruptPipeline = static_cast<uint8_t>((pipeline & ~2) << 1);  // else it stays empty
    c->rdyLowHistory = static_cast<uint8_t>((c->rdyLowHistory << 1) | (c->rdy == 0));
    return;
  }
  cpu_detail::cpuStepNotQuiet<Bus, FastBus>(c);
}
