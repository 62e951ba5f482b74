// The processor's block in a saved state, checked before it is loaded.
#include <cstring>
#include <initializer_list>

#include "machine/cpu/cpu6502.h"

namespace {

bool isLevel(uint8_t value) { return value <= 1; }

// A stored cycle state names a cycle (0-7) of a class the step knows.
bool storedStateValid(uint16_t stored) { return (stored >> 8) < 8 && (stored & 0xFF) <= kClassInterrupt; }

}  // namespace

bool cpuStateBlockCheck(const uint8_t* block, size_t size) {
  if (size != kCpuStateBlockSize && size != kCpuStateBlockOldSize) return false;
  for (size_t pin = offsetof(CpuState, rdy); pin <= offsetof(CpuState, so); ++pin)
    if (!isLevel(block[pin])) return false;
  for (size_t flag : {offsetof(CpuState, halted), offsetof(CpuState, irqTaken), offsetof(CpuState, nmiTaken),
                      offsetof(CpuState, resetPending)})
    if (!isLevel(block[flag])) return false;
  // (The interrupt pipeline takes any byte: the step shifts it on by one bit a cycle, so an NMI edge that
  // waits, the processor held off the bus, walks up into bits 4-7; the polls look at bits 1 and 3 only.)
  if (block[offsetof(CpuState, interruptInputs)] & ~0x05) return false;
  uint16_t word;
  for (size_t field : {offsetof(CpuState, cycleState), offsetof(CpuState, previousCycleState)}) {
    std::memcpy(&word, block + field, sizeof word);
    if (!storedStateValid(word)) return false;
  }
  std::memcpy(&word, block + offsetof(CpuState, opcode), sizeof word);
  return word <= kInterruptOpcode;
}

void cpuLoadCheckedBlock(Cpu6502* cpu, const uint8_t* block, size_t size) {
  uint8_t full[kCpuStateBlockSize] = {};
  std::memcpy(full, block, size < kCpuStateBlockSize ? size : kCpuStateBlockSize);
  cpuLoadStateBlock(cpu, full);
}
