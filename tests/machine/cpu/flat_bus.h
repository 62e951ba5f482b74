// A bare 6502 on 64 KiB of flat RAM with a log of every bus cycle, for the processor tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/cpu/cpu6502.h"

struct BusCycle {
  uint16_t address;
  uint8_t data;
  uint8_t readWrite;  // 1 = read
  bool operator==(const BusCycle&) const = default;
};

struct FlatMachine {
  Cpu6502 cpu{};
  uint8_t memory[65536]{};
  std::vector<BusCycle> log;
  bool logging = false;
};

inline void flatBusAccess(Cpu6502* cpu) {
  auto* m = static_cast<FlatMachine*>(cpu->context);
  const uint16_t address = static_cast<uint16_t>((cpu->addressHigh << 8) | cpu->addressLow);
  if (cpu->readWrite) {
    cpu->dataLatch = m->memory[address];
  } else {
    m->memory[address] = cpu->dataLatch;
  }
  if (m->logging) m->log.push_back({address, cpu->dataLatch, cpu->readWrite});
}

// Powers the core up, lets it run the reset sequence and puts it at an opcode fetch at pc.
inline void flatStart(FlatMachine& m, uint16_t pc) {
  cpuInit(&m.cpu, flatBusAccess, nullptr, &m);
  while (m.cpu.cycleState != 0) cpuStepCycle(&m.cpu);
  m.cpu.pc = pc;
  m.cpu.cycleState = 0;
}

// Runs one whole instruction (or interrupt sequence) from an opcode fetch; returns its cycles.
inline int flatRunInstruction(FlatMachine& m, int limit = 16) {
  int cycles = 0;
  do {
    cpuStepCycle(&m.cpu);
    cycles++;
  } while (m.cpu.cycleState != 0 && cycles < limit);
  return cycles;
}
