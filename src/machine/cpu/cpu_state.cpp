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
  for (size_t pin = offsetof(Cpu6502, rdy); pin <= offsetof(Cpu6502, so); ++pin)
    if (!isLevel(block[pin])) return false;
  for (size_t flag : {offsetof(Cpu6502, halted), offsetof(Cpu6502, irqTaken), offsetof(Cpu6502, nmiTaken),
                      offsetof(Cpu6502, resetPending)})
    if (!isLevel(block[flag])) return false;
  if (block[offsetof(Cpu6502, interruptPipeline)] & ~0x0F) return false;
  if (block[offsetof(Cpu6502, interruptInputs)] & ~0x05) return false;
  uint16_t word;
  for (size_t field : {offsetof(Cpu6502, cycleState), offsetof(Cpu6502, previousCycleState)}) {
    std::memcpy(&word, block + field, sizeof word);
    if (!storedStateValid(word)) return false;
  }
  std::memcpy(&word, block + offsetof(Cpu6502, opcode), sizeof word);
  return word <= kInterruptOpcode;
}

void cpuLoadCheckedBlock(Cpu6502* cpu, const uint8_t* block, size_t size) {
  uint8_t full[kCpuStateBlockSize] = {};
  std::memcpy(full, block, size < kCpuStateBlockSize ? size : kCpuStateBlockSize);
  cpuLoadStateBlock(cpu, full);
}
