// The 6502/6510 cycle engine: reset, pins, interrupt polling and the per-class bus-cycle sequences.
#include "machine/cpu/cpu6502.h"

#include <cstddef>
#include <cstring>

#include "machine/cpu/cpu6502_step.h"

// Holds the C64 processor's out-of-line parts: packing the split flag fields into P and back,
// power-up, the pin setters, the state block's conversion to and from its stored form, and the
// getters. The step itself comes from cpuStepCycleWith, instantiated here with a bus function that
// calls the owner's pointer. Each pin setter except SO recomputes cache.stepMode, because a stale
// quiet mode would skip the pin and interrupt checks. N is bit 7 of nSource, and Z is set when
// zSource is 0; bit 5 is always packed as 1.
void cpuPackFlags(Cpu6502* c) {
  c->p = static_cast<uint8_t>((c->nSource & 0x80) | (c->v ? 0x40 : 0) | 0x20 | (c->b ? 0x10 : 0) |
                              (c->d ? 0x08 : 0) | (c->i ? 0x04 : 0) | (c->zSource == 0 ? 0x02 : 0) |
                              (c->c ? 0x01 : 0));
}

void cpuUnpackFlags(Cpu6502* c) {
  const uint8_t p = c->p;
  c->nSource = p;
  c->v = p & 0x40;
  c->b = p & 0x10;
  c->d = p & 0x08;
  c->i = p & 0x04;
  c->zSource = (p & 0x02) ? 0 : 1;
  c->c = p & 0x01;
}

namespace {

// Gives the template a bus function fixed at compile time that calls the owner's runtime pointer.
void cpuCallBusCallback(Cpu6502* c) { c->busCallback(c); }

}  // namespace

void cpuStepCycle(Cpu6502* c) { cpuStepCycleWith<cpuCallBusCallback>(c); }

void cpuRebuildCache(Cpu6502* c) { c->cache.stepMode = cpu_detail::cpuStepModeOf(c); }

// After memset the cache's stepMode is 0 (checked), so the single step with RESET low takes
// cpuStepNotQuiet's reset branch. That branch zeroes the port, the cycle count and the call depth,
// and enters the reset sequence; the cache is rebuilt once RESET is high again.
void cpuInit(Cpu6502* c, CpuBusCallback bus, CpuPortCallback port, void* context) {
  std::memset(c, 0, sizeof(*c));
  c->busCallback = bus;
  c->portCallback = port;
  c->context = context;
  c->rdy = c->irq = c->nmi = c->aec = c->readWrite = c->reset = c->sync = c->so = 1;
  c->resetPending = 1;
  if (port) c->portPins = port(0, 0);
  c->s = 0xFF;
  c->p = 0x22;
  c->rdyLowHistory = 0;  // RDY high so far
  c->reset = 0;
  cpuStepCycle(c);
  c->reset = 1;
  cpuRebuildCache(c);
}

// IRQ is level-sensitive: input bit 0 follows the pin for as long as it is low.
void cpuSetIrq(Cpu6502* c, uint8_t level) {
  c->irq = level;
  if (level == 0) {
    c->interruptInputs |= 1;
  } else {
    c->interruptInputs &= static_cast<uint8_t>(~1);
  }
  c->cache.stepMode = cpu_detail::cpuStepModeOf(c);
}

// NMI is edge-triggered: only a high-to-low change latches bit 2, and holding the pin low does not
// latch it again. The BRK class's vector-fetch cycle clears the bit.
void cpuSetNmi(Cpu6502* c, uint8_t level) {
  if (c->nmi && level == 0) c->interruptInputs |= 4;
  c->nmi = level;
  c->cache.stepMode = cpu_detail::cpuStepModeOf(c);
}

void cpuSetRdy(Cpu6502* c, uint8_t level) {
  c->rdy = level;
  // Clearing halted lets the held read cycle run again on the next step.
  if (level == 1) c->halted = 0;
  c->cache.stepMode = cpu_detail::cpuStepModeOf(c);
}

void cpuSetAec(Cpu6502* c, uint8_t level) {
  c->aec = level;
  c->cache.stepMode = cpu_detail::cpuStepModeOf(c);
}

void cpuSetReset(Cpu6502* c, uint8_t level) {
  c->reset = level;
  c->cache.stepMode = cpu_detail::cpuStepModeOf(c);
}

// A falling edge sets V in both p and v. The step mode does not depend on SO, so the cache is left
// alone.
void cpuSetSo(Cpu6502* c, uint8_t level) {
  if (c->so && level == 0) {
    c->p |= 0x40;
    c->v = 0x40;
  }
  c->so = level;
}

void cpuRefreshPortPins(Cpu6502* c) {
  if (c->portCallback) c->portPins = c->portCallback(c->portDirection, c->portData);
}

namespace {

uint16_t blockWord(const uint8_t* block, size_t offset) {
  uint16_t word;
  std::memcpy(&word, block + offset, sizeof word);
  return word;
}

void setBlockWord(uint8_t* block, size_t offset, uint16_t word) { std::memcpy(block + offset, &word, sizeof word); }

}  // namespace

// The memcpy also copies the stored forms, so the cycle states, the cycle count and the inverted
// RDY history are then redone from the block. Rebuild the cache only after that, because it is
// derived from the converted state.
void cpuLoadStateBlock(Cpu6502* c, const uint8_t* block) {
  CpuState& state = *c;
  std::memcpy(&state, block, sizeof state);
  c->cycleState = cpuStateFromStored(blockWord(block, offsetof(CpuState, cycleState)));
  c->previousCycleState = cpuStateFromStored(blockWord(block, offsetof(CpuState, previousCycleState)));
  c->cycleCount = (static_cast<uint64_t>(c->cycleCountHigh) << 32) | c->cycleCountLow;
  c->rdyLowHistory = static_cast<uint8_t>(~block[offsetof(CpuState, rdyLowHistory)]);
  cpuRebuildCache(c);
  cpuRefreshPortPins(c);
}

// The count's two words are filled in before the copy so that they travel with it. For example,
// cpuStateOf(2, 16) = 0x82 is stored as 0x0210.
const uint8_t* cpuGetStateBlock(Cpu6502* c) {
  c->cycleCountLow = static_cast<uint32_t>(c->cycleCount);
  c->cycleCountHigh = static_cast<uint32_t>(c->cycleCount >> 32);
  const CpuState& state = *c;
  std::memcpy(c->storedBlock, &state, sizeof state);
  setBlockWord(c->storedBlock, offsetof(CpuState, cycleState), cpuStateToStored(c->cycleState));
  setBlockWord(c->storedBlock, offsetof(CpuState, previousCycleState), cpuStateToStored(c->previousCycleState));
  c->storedBlock[offsetof(CpuState, rdyLowHistory)] = static_cast<uint8_t>(~c->rdyLowHistory);
  return c->storedBlock;
}

// In the fetch cycle no opcode has been chosen yet: the result is the last byte read, or 256 when
// an interrupt was taken.
uint16_t cpuGetCurrentOpcode(const Cpu6502* c) {
  if (c->cycleState != 0) return c->opcode;
  return (c->irqTaken || c->nmiTaken) ? kInterruptOpcode : c->dataLatch;
}

uint8_t cpuGetA(const Cpu6502* c) { return c->a; }
uint8_t cpuGetX(const Cpu6502* c) { return c->x; }
uint8_t cpuGetY(const Cpu6502* c) { return c->y; }
uint8_t cpuGetS(const Cpu6502* c) { return c->s; }
uint8_t cpuGetP(Cpu6502* c) {
  cpuPackFlags(c);
  return c->p;
}
uint8_t cpuGetPcHigh(const Cpu6502* c) { return static_cast<uint8_t>(c->pc >> 8); }
uint8_t cpuGetPcLow(const Cpu6502* c) { return static_cast<uint8_t>(c->pc); }
uint8_t cpuGetAddressHigh(const Cpu6502* c) { return c->addressHigh; }
uint8_t cpuGetAddressLow(const Cpu6502* c) { return c->addressLow; }
uint8_t* cpuDataLatch(Cpu6502* c) { return &c->dataLatch; }
uint8_t cpuGetPortDirection(const Cpu6502* c) { return c->portDirection; }
uint8_t cpuGetPortPins(const Cpu6502* c) { return c->portPins; }
uint8_t cpuGetAec(const Cpu6502* c) { return c->aec; }
uint8_t cpuGetRdy(const Cpu6502* c) { return c->rdy; }
uint8_t cpuGetIrqPin(const Cpu6502* c) { return c->irq; }
uint8_t cpuGetNmiPin(const Cpu6502* c) { return c->nmi; }
uint8_t cpuGetResetPin(const Cpu6502* c) { return c->reset; }
uint8_t cpuGetSoPin(const Cpu6502* c) { return c->so; }
uint8_t cpuGetSync(const Cpu6502* c) { return c->sync; }
uint8_t cpuGetReadWrite(const Cpu6502* c) { return c->readWrite; }
uint8_t cpuIsHaltedByRdy(const Cpu6502* c) { return c->halted; }
uint16_t cpuGetState(const Cpu6502* c) { return c->cycleState; }
uint8_t cpuGetStateClass(const Cpu6502* c) { return static_cast<uint8_t>(cpuStateClass(c->cycleState)); }
uint8_t cpuGetInstructionCycle(const Cpu6502* c) { return static_cast<uint8_t>(cpuStateCycle(c->cycleState)); }
uint16_t cpuGetPreviousCycle(const Cpu6502* c) { return c->previousCycleState; }
uint32_t cpuGetCycleCountLow(const Cpu6502* c) { return static_cast<uint32_t>(c->cycleCount); }
uint64_t cpuGetCycleCount(const Cpu6502* c) { return c->cycleCount; }
int32_t cpuGetCallDepth(const Cpu6502* c) { return c->callDepth; }
uint8_t cpuGetInstructionPcHigh(const Cpu6502* c) { return static_cast<uint8_t>(c->instructionAddress >> 8); }
uint8_t cpuGetInstructionPcLow(const Cpu6502* c) { return static_cast<uint8_t>(c->instructionAddress); }
uint8_t cpuGetLastJsrHigh(const Cpu6502* c) { return static_cast<uint8_t>(c->lastJsrAddress >> 8); }
uint8_t cpuGetLastJsrLow(const Cpu6502* c) { return static_cast<uint8_t>(c->lastJsrAddress); }
void* cpuGetContext(const Cpu6502* c) { return c->context; }

Cpu6502 gC64Cpu;
