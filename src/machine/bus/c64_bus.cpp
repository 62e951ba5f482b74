// The C64 processor's bus callback with breakpoints, the per-cycle bus trace and the step triggers.
//
// The fast path is one test of gTraceMode and one look at the direct map of the memory configuration
// (memory_map.h), whose chunks holding a breakpoint take the full path; there the per-page breakpoint
// index decides whether the 512 KiB breakpoint table is looked at.
#include "machine/bus/c64_bus.h"

#include <cstdio>
#include <cstring>

#include "foundation/console_lines.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/bus/c64_cpu_step.h"
#include "machine/debug/disassembler.h"
#include "machine/debug/memory_inspect.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/cartridge/cartridge.h"
#include "sid/sid_chip.h"

std::atomic<uint8_t> gTraceMode{kTraceOff};
// Indexed by the full 16-bit address; 65536 entries of 8 bytes.
BreakpointEntry gBreakpointTable[65536];
// Kept equal to the number of entries whose kind is not disabled, by breakpointSet and
// breakpointRebuildIndex.
uint32_t gBreakpointCount = 0;
uint8_t gStepOverActive = 0;
// The call depth at which stepping resumes while gStepOverActive is set; see stepOverBlocks.
uint32_t gStepOverDepth = 0;
uint8_t gBusValueBefore = 0;
uint8_t gBusValueAfter = 0;
// Written by emulationCheckStepTrigger on every cycle, whatever the trace mode.
uint16_t gLastRasterLine = 0;
uint8_t gLastRasterCycle = 0;

// Indexed by BreakpointKind; every name is padded to nine characters so the columns line up.
const char* const kBreakpointKindNames[7] = {"DISABLED.", "ANY......", "PC_T0....", "READ.....",
                                             "WRITE....", "CHANGE...", "CHANGE_TO"};

namespace {

// Enabled breakpoints per 256-byte page: the fast path's only look at breakpoints.
uint16_t gBreakpointPages[256];
// Instruction cycle of the last traced bus cycle: an opcode fetch after another cycle starts a new block.
uint8_t gLastTracedInstructionCycle = 0;

// Indexed by the low nibble of a colour register.
const char* const kColorNames[16] = {
    "0 (black)", "1 (white)", "2 (red)", "3 (cyan)", "4 (pink)", "5 (green)", "6 (blue)", "7 (yellow)",
    "8 (orange)", "9 (brown)", "10 (light red)", "11 (dark grey)", "12 (grey)", "13 (light green)",
    "14 (light blue)", "15 (light grey)"};

inline const char* hiLo(uint8_t level) { return level ? "HI" : "LO"; }

// True while step triggers must wait: step over is active and the call depth differs from
// gStepOverDepth. Breakpoints are checked before this and still halt.
bool stepOverBlocks(const Cpu6502* cpu) {
  return gStepOverActive && static_cast<uint32_t>(cpuGetCallDepth(cpu)) != gStepOverDepth;
}

void appendField(char* out, size_t size, size_t* used, const char* format, const char* name, unsigned before,
                 unsigned after) {
  // A truncated snprintf returns the length it would have written, which can push *used past size;
  // later calls then stop here.
  if (*used >= size) return;
  const int n = std::snprintf(out + *used, size - *used, format, name, before, after);
  if (n > 0) *used += static_cast<size_t>(n);
}

// " NAME: old -> new;" for every changed bit or field of the VIC-II control registers.
struct RegisterField {
  const char* name;
  uint8_t shift;
  uint8_t mask;
};

// reg is the VIC register number 0..63. Example: $D011 going from $1B to $3B gives " BMM: 0 ->
// 1;".
void describeVicWrite(uint8_t reg, uint8_t before, uint8_t after, char* out, size_t size, size_t* used) {
  static const RegisterField kD011[] = {{"RST8: ", 7, 1}, {"ECM: ", 6, 1}, {"BMM: ", 5, 1},
                                        {"DEN: ", 4, 1}, {"RSEL: ", 3, 1}, {"YSCROLL: ", 0, 7}};
  static const RegisterField kD016[] = {{"RES: ", 5, 1}, {"MCM: ", 4, 1}, {"CSEL: ", 3, 1}, {"XSCROLL: ", 0, 7}};
  static const RegisterField kD019[] = {{"IRQ: ", 7, 1}, {"ILP: ", 3, 1}, {"IMMC: ", 2, 1}, {"IMBC: ", 1, 1},
                                        {"IRST: ", 0, 1}};
  static const RegisterField kD01A[] = {{"ELP: ", 3, 1}, {"EMMC: ", 2, 1}, {"EMBC: ", 1, 1}, {"ERST: ", 0, 1}};
  const RegisterField* fields = nullptr;
  size_t count = 0;
  switch (reg) {
    case 0x11: fields = kD011; count = std::size(kD011); break;
    case 0x16: fields = kD016; count = std::size(kD016); break;
    case 0x19: fields = kD019; count = std::size(kD019); break;
    case 0x1A: fields = kD01A; count = std::size(kD01A); break;
    default: break;
  }
  if (fields) {
    for (size_t i = 0; i < count; i++) {
      // Each field is shifted down and masked; YSCROLL uses mask 7 for bits 0..2.
      const unsigned old = (before >> fields[i].shift) & fields[i].mask;
      const unsigned now = (after >> fields[i].shift) & fields[i].mask;
      if (old != now) appendField(out, size, used, " %s%u -> %u;", fields[i].name, old, now);
    }
    return;
  }
  // $D020-$D02E are colour registers: only a change in the low nibble is shown, as colour names,
  // with no trailing semicolon.
  if (reg >= 0x20 && reg <= 0x2E) {
    if (((before ^ after) & 0x0F) && *used < size) {
      const int n = std::snprintf(out + *used, size - *used, " %s -> %s", kColorNames[before & 15],
                                  kColorNames[after & 15]);
      if (n > 0) *used += static_cast<size_t>(n);
    }
    return;
  }
  // Other VIC registers show the raw byte change, with an empty name.
  if (before != after) appendField(out, size, used, " %s$%02x -> $%02x;", "", before, after);
}

// The annotation of an access: the address's label (with the bank when a cartridge is inserted) and, for
// a write, what it changed.
void describeAccess(uint8_t region, uint16_t address, bool read, uint8_t before, uint8_t after, char* out,
                    size_t size) {
  // The bank code depends on the page and on read or write, which picks ROM or the RAM under it
  // for the label.
  const uint8_t bankCode = plaBankCode(static_cast<uint8_t>(address >> 8), read ? 1 : 0);
  describeMemoryAddress(out, size, memoryRegionType(bankCode, address, false), address, read, false,
                        gCartridge.inserted != 0, gCartridge.state.bank);
  // The change text is appended after the label describeMemoryAddress wrote.
  size_t used = std::strlen(out);
  if (read) return;
  if (region == kRegionVic) {
    // The address is masked to the register number within the VIC's 64-byte window.
    describeVicWrite(address & 63, before, after, out, size, &used);
  } else if (before != after) {
    appendField(out, size, &used, " %s$%02x -> $%02x;", "", before, after);
  }
}

void haltTrace() {
  gTraceMode = kTraceHalted;
  emulationRaiseAttention();  // the loop stops before the next cycle
}

// The armed path: breakpoints, the trace line and the step triggers of this bus cycle.
__attribute__((noinline)) void c64BusAccessChecked(Cpu6502* cpu, uint16_t address) {
  const BreakpointEntry& breakpoint = gBreakpointTable[address];
  // This function is entered for any address in a watched page, so an address with no breakpoint,
  // with tracing off, just does the plain access.
  if (gTraceMode == kTraceOff && breakpoint.kind == kBreakDisabled) {
    cpuMemoryAccess(address, &cpu->dataLatch, cpu->readWrite);
    return;
  }
  const bool read = cpu->readWrite != 0;
  // $0000 and $0001 are the processor port and are excluded from the RAM case.
  const bool ramAccess = address >= 2 && plaBankCode(cpu->addressHigh, cpu->readWrite) == kPlaRam;
  uint8_t before;
  if (address == 0) {
    before = cpu->portDirection;
  } else if (address == 1) {
    before = cpu->portPins;
  } else if (ramAccess) {
    before = gRam[address];
  } else {
    // For ROM and I/O the value is read through peekMemory, not from gRam.
    before = peekMemory(address, true, 0, -1);
  }
  const uint8_t region = cpuMemoryAccess(address, &cpu->dataLatch, cpu->readWrite);
  // The core puts the port registers on reads of $0000/$0001 after this callback; the trace shows them now.
  if (read && address < 2) cpu->dataLatch = address ? cpu->portPins : cpu->portDirection;
  // RAM and the port take the value from the data latch; other regions are peeked again after the
  // access.
  const uint8_t after = (address < 2 || ramAccess) ? cpu->dataLatch : peekMemory(address, true, 0, -1);
  gBusValueBefore = before;
  gBusValueAfter = after;

  // cycleState 0 is the opcode fetch cycle.
  const bool opcodeFetch = cpu->cycleState == 0;
  bool halt = false;
  const uint8_t mask = breakpoint.mask;
  // Mask 0 matches any value. Example: mask $F0 with value $30 matches $3A but not $4A.
  const bool valueMatches = mask == 0 || (cpu->dataLatch & mask) == (breakpoint.value & mask);
  // With mask 0 no bit can change, so CHANGE and CHANGE_TO never fire.
  const bool maskedChange = ((before ^ after) & mask) != 0;
  switch (breakpoint.kind) {
    case kBreakAny: halt = true; break;
    case kBreakPc: halt = opcodeFetch; break;
    case kBreakRead: halt = read && valueMatches; break;
    case kBreakWrite: halt = !read && valueMatches; break;
    case kBreakChange: halt = !read && maskedChange; break;
    case kBreakChangeTo: halt = !read && maskedChange && (after & mask) == (breakpoint.value & mask); break;
    default: break;
  }
  // A halt sets kTraceHalted, so the halting cycle is still traced below but no step trigger runs.
  if (halt) haltTrace();
  const uint8_t mode = gTraceMode;
  if (mode == kTraceOff) return;

  const uint8_t instructionCycle = static_cast<uint8_t>(cpuStateCycle(cpu->cycleState));
  // A blank line separates the trace of consecutive instructions.
  if (instructionCycle == 0 && gLastTracedInstructionCycle != 0) consolePrintf(&gBusTraceLog, "\n");
  gLastTracedInstructionCycle = instructionCycle;
  char annotation[224];
  describeAccess(region, address, read, before, after, annotation, sizeof(annotation));
  char line[512];
  busFormatTraceLine(cpu, annotation, line, sizeof(line));
  consolePrintf(&gBusTraceLog, "%s\n", line);

  if (mode == kTraceHalted || stepOverBlocks(cpu)) return;
  switch (mode) {
    case kStepInstruction:
      if (opcodeFetch) haltTrace();
      break;
    case kStepIrq:
      // The IRQ and NMI pins are active low, so 0 means asserted.
      if (cpu->irq == 0) haltTrace();
      break;
    case kStepNmi:
      if (cpu->nmi == 0) haltTrace();
      break;
    case kStepReturn:
      // $40 is RTI and $60 is RTS.
      if (opcodeFetch && (cpu->dataLatch == 0x40 || cpu->dataLatch == 0x60)) haltTrace();
      break;
    case kStepIoAccess:
      // Halts only when the address is in $Dxxx and the access was routed to an I/O region.
      if ((address >> 12) == 0xD && region >= kRegionVic && region <= kRegionIo2) haltTrace();
      break;
    default:
      break;
  }
}

}  // namespace

void busFormatTraceLine(const Cpu6502* cpu, const char* annotation, char* out, size_t size) {
  // Rebuilds the status byte: N comes from bit 7 of nSource, and Z is set when zSource is 0.
  const uint8_t p = static_cast<uint8_t>((cpu->nSource & 0x80) | (cpu->v ? 0x40 : 0) | (cpu->b ? 0x10 : 0) |
                                         (cpu->d ? 0x08 : 0) | (cpu->i ? 0x04 : 0) |
                                         (cpu->zSource == 0 ? 0x02 : 0) | (cpu->c ? 0x01 : 0));
  // Set flags print in capitals, clear ones in lower case (letter + 32). Example: p = $03 prints
  // "nv1bdiZC"; the 1 is the fixed bit 5 in the format.
  auto flag = [p](uint8_t bit, char letter) { return (p & bit) ? letter : static_cast<char>(letter + 32); };
  // Operands not fetched yet cannot be shown: the instruction's display form.
  const char* disassembly = currentInstructionForm(cpu);
  // The last %c arguments put control byte 6 for a read or 5 for a write, and 4 before the
  // annotation.
  std::snprintf(out, size,
                "%3u($%03x) %2u($%02x)  %s %s   %s  %s  %s  %s   %s  %s  %s    %s %s    $%02x $%02x%02x $%02x "
                "$%02x $%02x $01%02x %c%c1%c%c%c%c%c $%02x  %s $%02x%02x $%02x T%u %s %c%s %c%s",
                gVic.rasterLine, gVic.rasterLine, gVic.cycle, gVic.cycle, hiLo(cpu->rdy), hiLo(cpu->aec),
                hiLo(gVic.irqOutput), hiLo(gCia1.state.interruptLine), hiLo(gCartridgeIrqLine), hiLo(cpu->irq),
                hiLo(gCia2.state.interruptLine), hiLo(gCartridgeNmiLine), hiLo(cpu->nmi), hiLo(gGameLine),
                hiLo(gExromLine), cpu->portPins, cpu->pc >> 8, cpu->pc & 0xFF, cpu->a, cpu->x, cpu->y, cpu->s,
                flag(0x80, 'N'), flag(0x40, 'V'), flag(0x10, 'B'), flag(0x08, 'D'), flag(0x04, 'I'),
                flag(0x02, 'Z'), flag(0x01, 'C'), vicLastBusValue(), hiLo(cpu->readWrite), cpu->addressHigh,
                cpu->addressLow, cpu->dataLatch, cpuStateCycle(cpu->cycleState), disassembly,
                cpu->readWrite ? 6 : 5, cpuDescribeCycle(cpu), 4, annotation);
}

// The bus cycles the direct map does not serve: the debugger's checks, or the full decoding.
void c64BusAccessDecoded(Cpu6502* cpu) {
  const uint16_t address = static_cast<uint16_t>((cpu->addressHigh << 8) | cpu->addressLow);
  // Any breakpoint in the page sends the whole page to the checked path: one at $D020 makes every
  // $D0xx access checked.
  if (__builtin_expect(gTraceMode == kTraceOff && gBreakpointPages[cpu->addressHigh] == 0, 1)) {
    cpuMemoryAccess(address, &cpu->dataLatch, cpu->readWrite);
    return;
  }
  c64BusAccessChecked(cpu, address);
}

void c64BusAccessUnmapped(Cpu6502* cpu) {
  const uint16_t address = static_cast<uint16_t>((cpu->addressHigh << 8) | cpu->addressLow);
  // The I/O chunks are tried first; when c64BusAccessIo does not serve the address, the full
  // decode runs.
  if (!c64BusAccessIo(cpu, address, gCpuChunkMap->ioChunks)) c64BusAccessDecoded(cpu);
}

namespace {

// Breakpoints per 4 KiB chunk, for the direct map.
void updateWatchedChunks() {
  // One bit per 16 pages. Example: a breakpoint at $D020 is in page $D0, chunk 13, which sets bit
  // $2000.
  uint16_t chunks = 0;
  for (unsigned page = 0; page < 256; page++)
    if (gBreakpointPages[page] != 0) chunks = static_cast<uint16_t>(chunks | (1u << (page >> 4)));
  memoryMapSetWatchedChunks(chunks);
}

}  // namespace

void c64BusAccess(Cpu6502* cpu) {
  // Only $0000 and $0001 pass this test, since the low address bit is masked off; those two take
  // the decoded path.
  if ((cpu->addressHigh | (cpu->addressLow & 0xFE)) == 0) {
    c64BusAccessDecoded(cpu);
  } else {
    c64BusAccessMapped<>(cpu);
  }
}

void c64CpuStep() { c64CpuStepInline<>(); }

void emulationCheckStepTrigger() {
  gLastRasterLine = gVic.rasterLine;
  gLastRasterCycle = gVic.cycle;
  const uint8_t mode = gTraceMode;
  if (mode == kTraceOff || mode == kTraceHalted || stepOverBlocks(&gC64Cpu)) return;
  const bool lineStart = gVic.cycle == 1;
  switch (mode) {
    case kStepCycle:
      haltTrace();
      break;
    case kStepRasterLine:
      if (lineStart) haltTrace();
      break;
    case kStepRasterLine16:
      if ((lineStart && (gVic.rasterLine & 15) == 0) || gVic.frameComplete) haltTrace();
      break;
    case kStepFrame:
      if (lineStart && gVic.frameComplete) haltTrace();
      break;
    case kStepCiaTimer:
      // Halts when any of the four timer counters equals 1.
      if (gCia1.state.timerA == 1 || gCia1.state.timerB == 1 || gCia2.state.timerA == 1 || gCia2.state.timerB == 1) haltTrace();
      break;
    default:
      break;
  }
}

void breakpointRebuildIndex() {
  std::memset(gBreakpointPages, 0, sizeof(gBreakpointPages));
  gBreakpointCount = 0;
  // Scans all 65536 entries, for use when the table was written directly.
  for (uint32_t a = 0; a < 65536; a++) {
    if (gBreakpointTable[a].kind != kBreakDisabled) {
      gBreakpointPages[a >> 8]++;
      gBreakpointCount++;
    }
  }
  updateWatchedChunks();
}

void breakpointSet(uint16_t address, uint32_t kind, uint8_t mask, uint8_t value) {
  BreakpointEntry& entry = gBreakpointTable[address];
  const bool wasOn = entry.kind != kBreakDisabled;
  const bool isOn = kind != kBreakDisabled;
  entry.kind = kind;
  entry.mask = mask;
  entry.value = value;
  // Changing only the mask or value of a breakpoint leaves the counts alone.
  if (wasOn == isOn) return;
  if (isOn) {
    gBreakpointPages[address >> 8]++;
    gBreakpointCount++;
  } else {
    gBreakpointPages[address >> 8]--;
    gBreakpointCount--;
  }
  updateWatchedChunks();
}

void breakpointClearAll() {
  // Zeroed entries have kind kBreakDisabled, so the rebuild leaves every count at 0.
  std::memset(gBreakpointTable, 0, sizeof(gBreakpointTable));
  breakpointRebuildIndex();
}

bool breakpointAt(uint16_t address) { return gBreakpointTable[address].kind != kBreakDisabled; }
