// The bus callback of the C64's processor, the breakpoint table, the bus trace and the step triggers of
// the debugger. The normal path forwards each bus cycle to cpuMemoryAccess; tracing, breakpoints and
// the step triggers only run when the debugger has armed them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct Cpu6502;

// gTraceMode: 0 off, 1-10 step modes, 255 halted (the emulation loop stops before the next cycle).
enum TraceMode : uint8_t {
  kTraceOff = 0,
  kStepCycle = 1,          // halt every cycle
  kStepInstruction = 2,    // halt at the next opcode fetch (RDY high)
  kStepRasterLine = 3,     // halt at cycle 1 of every raster line
  kStepRasterLine16 = 4,   // halt at cycle 1 of lines that are multiples of 16, and at the frame end
  kStepFrame = 5,          // halt at cycle 1 while the frame-complete flag is set
  kStepIrq = 6,            // halt while the processor's IRQ pin is low
  kStepNmi = 7,            // halt while the NMI pin is low
  kStepReturn = 8,         // halt at the opcode fetch of RTI or RTS
  kStepIoAccess = 9,       // halt on an access routed to I/O in $D000-$DFFF
  kStepCiaTimer = 10,      // halt when a CIA timer counter equals 1
  kTraceHalted = 255,
};
// Written by the emulation thread (a trigger or breakpoint halts) and by the front end while the emulation
// thread is parked; read by the render and audio threads at any time: an atomic byte.
extern std::atomic<uint8_t> gTraceMode;

enum BreakpointKind : uint32_t {
  kBreakDisabled = 0, kBreakAny = 1, kBreakPc = 2, kBreakRead = 3, kBreakWrite = 4, kBreakChange = 5,
  kBreakChangeTo = 6,
};
// The debugger's names of the kinds ("DISABLED.", "ANY......", ...).
extern const char* const kBreakpointKindNames[7];

struct BreakpointEntry {
  uint32_t kind;
  uint8_t mask;
  uint8_t value;
  uint8_t reserved[2];
};
static_assert(sizeof(BreakpointEntry) == 8);

// One entry per address (512 KiB). Change entries through breakpointSet so the fast path stays in step.
extern BreakpointEntry gBreakpointTable[65536];
extern uint32_t gBreakpointCount;  // enabled breakpoints
void breakpointSet(uint16_t address, uint32_t kind, uint8_t mask, uint8_t value);
void breakpointClearAll();
bool breakpointAt(uint16_t address);  // an enabled breakpoint at this address
// After gBreakpointTable was changed directly (e.g. restored whole): recounts the per-page index.
void breakpointRebuildIndex();

extern uint8_t gStepOverActive;
extern uint32_t gStepOverDepth;
// Values of the last traced/checked access, for the debugger.
extern uint8_t gBusValueBefore;
extern uint8_t gBusValueAfter;
extern uint16_t gLastRasterLine;
extern uint8_t gLastRasterCycle;

// The trace line of the current bus cycle (without its line end), as c64BusAccess appends it to
// gBusTraceLog; annotation is the text after control byte 4.
void busFormatTraceLine(const Cpu6502* cpu, const char* annotation, char* out, size_t size);

// The bus callback of gC64Cpu.
void c64BusAccess(Cpu6502* cpu);
// One cycle of gC64Cpu with c64BusAccess compiled into the step: the same as cpuStepCycle(&gC64Cpu),
// without the call through the callback pointer (the emulation loop's hot path).
void c64CpuStep();
// The raster and CIA timer triggers, once per cycle after the processor step.
void emulationCheckStepTrigger();
