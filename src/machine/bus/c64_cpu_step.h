// The C64's processor step with its bus compiled in, for callers that inline it into their cycle (the
// emulation loop). c64CpuStep (c64_bus.h) is the same step out of line.
#pragma once

#include "machine/bus/c64_bus.h"
#include "machine/cpu/cpu6502_step.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"

// The bus cycles the direct map does not serve: I/O, the cartridge, open bus, and every cycle while the
// debugger traces or watches the chunk (breakpoints, the bus trace, the step triggers).
__attribute__((noinline)) void c64BusAccessDecoded(Cpu6502* cpu);
// The same while the debugger does not trace: I/O goes straight to its chip.
__attribute__((noinline)) void c64BusAccessUnmapped(Cpu6502* cpu);

// An access to an I/O chunk of the direct map: straight to the chips, past the PLA's other cases (an I/O
// chunk holds no breakpoint: watched chunks are never flagged as I/O), and to the VIC-II, which programs
// poll most, past the chip dispatch too. False for any other chunk.
__attribute__((always_inline)) inline bool c64BusAccessIo(Cpu6502* cpu, uint16_t address, uint16_t ioChunks) {
  if (!((ioChunks >> (address >> 12)) & 1)) return false;
  if (gIoPageChips[(address >> 8) & 0x0F] == kRegionVic) {
    vicRegisterAccess(cpu->readWrite, address, &cpu->dataLatch);
  } else {
    cpuIoAccess(address, &cpu->dataLatch, cpu->readWrite);
  }
  return true;
}

// Every address but the port's $0000/$0001: RAM and ROM straight through the direct map of the current
// configuration; the rest through c64BusAccessUnmapped (c64BusAccessDecoded while the debugger traces).
// kUntraced: the caller knows the trace to be off (breakpoints still take their watched chunks' path).
template <bool kUntraced = false>
__attribute__((always_inline)) inline void c64BusAccessMapped(Cpu6502* cpu) {
  const unsigned address = (static_cast<unsigned>(cpu->addressHigh) << 8) | cpu->addressLow;
  if (!kUntraced && __builtin_expect(gTraceMode != kTraceOff, 0)) {
    c64BusAccessDecoded(cpu);
    return;
  }
  const CpuChunkMap* map = gCpuChunkMap;
  if (cpu->readWrite) {
    const uint8_t* chunk = map->read[address >> 12];
    if (__builtin_expect(chunk != nullptr, 1)) {
      cpu->dataLatch = chunk[address & 0xFFF];
      return;
    }
  } else {
    uint8_t* chunk = map->write[address >> 12];
    if (__builtin_expect(chunk != nullptr, 1)) {
      chunk[address & 0xFFF] = cpu->dataLatch;
      return;
    }
  }
  if (kUntraced) {
    // c64BusAccessUnmapped in line.
    if (!c64BusAccessIo(cpu, static_cast<uint16_t>(address), map->ioChunks)) c64BusAccessDecoded(cpu);
    return;
  }
  c64BusAccessUnmapped(cpu);
}

// One cycle of gC64Cpu: c64BusAccess for the port's cycles, the direct map for the others. kUntraced: as
// for c64BusAccessMapped (the emulation loop's quiet stretches, which never run while the trace is on).
template <bool kUntraced = false>
__attribute__((always_inline)) inline void c64CpuStepInline() {
  cpuStepCycleWith<c64BusAccess, c64BusAccessMapped<kUntraced>>(&gC64Cpu);
}
