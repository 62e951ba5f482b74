// The NMOS 6502/6510 processor, stepped one bus cycle at a time.
//
// The owner clocks the core with cpuStepCycle; every cycle performs at most one bus access through the
// owner's bus callback, so memory, I/O and DMA belong to the owner. The C64 uses gC64Cpu with
// c64BusAccess (machine/bus/c64_bus.h) and c64PortUpdate (machine/memory/memory_map.h); the 1541 core
// owns a second instance with its own bus callback and no port callback.
//
// Cpu6502 is its state (CpuState, the 60-byte state block that snapshots save, so its layout is a stored
// format, checked by the static_asserts below), the cycle count, a cache derived from the state (CpuCache)
// and the owner's wiring. Some fields differ in the stored form: the cycle states (see cpuStateOf), the
// cycle count and the RDY history; cpuGetStateBlock and cpuLoadStateBlock convert them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/snapshot_kinds.h"

struct Cpu6502;

// Reads cpu->addressLow/High and cpu->readWrite; on a read stores the byte into cpu->dataLatch, on a write
// takes it from there.
using CpuBusCallback = void (*)(Cpu6502* cpu);
// (DDR, port data) -> pin levels of the 6510's I/O port.
using CpuPortCallback = uint8_t (*)(uint8_t direction, uint8_t data);

// Instruction classes: the bus-cycle sequence an opcode runs (kOpcodeClassTable).
enum CpuClass : uint8_t {
  kClassImplied = 0, kClassImmediate = 1,
  kClassZpRead = 2, kClassZpWrite = 3, kClassZpRmw = 4,
  kClassZpXRead = 5, kClassZpXWrite = 6, kClassZpXRmw = 7,
  kClassZpYRead = 8, kClassZpYWrite = 9,
  kClassIndXRead = 10, kClassIndXWrite = 11, kClassIndXRmw = 12,
  kClassIndYRead = 13, kClassIndYWrite = 14, kClassIndYRmw = 15,
  kClassAbsRead = 16, kClassAbsWrite = 17, kClassAbsRmw = 18,
  kClassAbsXRead = 19, kClassAbsXWrite = 20, kClassAbsXRmw = 21,
  kClassAbsYRead = 22, kClassAbsYWrite = 23, kClassAbsYRmw = 24,
  kClassJmpIndirect = 25, kClassJam = 26, kClassBrk = 27, kClassRti = 28, kClassJsr = 29, kClassRts = 30,
  kClassJmpAbsolute = 31, kClassPhp = 32, kClassPlp = 33, kClassPha = 34, kClassPla = 35,
  kClassBcc = 36, kClassBcs = 37, kClassBeq = 38, kClassBne = 39,
  kClassBvc = 40, kClassBvs = 41, kClassBpl = 42, kClassBmi = 43,
  kClassBranchTaken = 44, kClassInterrupt = 45,
};

// The cycle state: the instruction's class and the number of its next bus cycle, packed as
// (class << 3) | cycle so that the step dispatches on it as it stands (46 classes, cycles < 8: one dense
// jump table). 0 is the opcode fetch. The state block stores the older form (cycle << 8) | class.
constexpr uint16_t cpuStateOf(unsigned cycle, unsigned cls) { return static_cast<uint16_t>((cls << 3) | cycle); }
constexpr unsigned cpuStateCycle(uint16_t state) { return state < 0x8000 ? state & 7 : state >> 8 & 0x7F; }
constexpr unsigned cpuStateClass(uint16_t state) { return state < 0x8000 ? state >> 3 : state & 0xFF; }
// The stored form and back. A stored state with a cycle number past 7 names no cycle; it is kept as
// 0x8000 | stored so that it survives a save (such a state runs no cycle, like every unknown one).
constexpr uint16_t cpuStateToStored(uint16_t state) {
  return state < 0x8000 ? static_cast<uint16_t>(((state & 7) << 8) | (state >> 3)) : static_cast<uint16_t>(state & 0x7FFF);
}
constexpr uint16_t cpuStateFromStored(uint16_t stored) {
  return (stored >> 8) < 8 ? cpuStateOf(stored >> 8, stored & 0xFF) : static_cast<uint16_t>(0x8000 | stored);
}
static_assert(cpuStateFromStored(cpuStateToStored(cpuStateOf(5, 27))) == cpuStateOf(5, 27) &&
              cpuStateToStored(cpuStateFromStored(0x0910)) == 0x0910 && cpuStateToStored(cpuStateOf(2, 16)) == 0x0210);

// What a step has to check (CpuCache::stepMode). Quiet: RESET, RDY and AEC high, no read waiting for RDY,
// no interrupt input and an empty interrupt pipeline, so the step needs none of those checks and every
// poll finds nothing. Interrupts: the pins as in quiet, but the pipeline is in motion. Stalled: RESET
// high, but AEC low or a read waiting for RDY, so the step only moves the interrupt pipeline and the RDY
// history. Checked: anything.
enum CpuStepMode : uint8_t { kCpuStepChecked = 0, kCpuStepInterrupts = 1, kCpuStepQuiet = 2, kCpuStepStalled = 3 };

// The opcode value that stands for an interrupt or reset sequence.
constexpr uint16_t kInterruptOpcode = 256;

// The processor's state: what a saved state holds, field for field (the state block, 60 bytes, a stored
// format). Three fields live in another form while the processor runs: the cycle states (cpuStateOf; the
// block holds cpuStateToStored), the RDY history (inverted) and the cycle count, which the step counts in
// Cpu6502::cycleCount and which cycleCountLow/High hold only once the block is written (cpuGetStateBlock).
struct CpuState {
  uint8_t rdy;                // 0  RDY pin, 1 = ready
  uint8_t irq;                // 1  IRQ pin, active low
  uint8_t nmi;                // 2  NMI pin, active low
  uint8_t aec;                // 3  1 = the processor owns the bus
  uint8_t readWrite;          // 4  R/W of the current cycle, 1 = read
  uint8_t reset;              // 5  RESET pin, active low
  uint8_t sync;               // 6  1 while the current cycle is an opcode fetch
  uint8_t so;                 // 7  set-overflow pin
  uint8_t addressLow;         // 8  address bus of the current cycle
  uint8_t addressHigh;        // 9
  uint8_t dataLatch;          // 10 byte read or to be written in the current cycle
  uint8_t portDirection;      // 11 6510 DDR ($0000)
  uint8_t portPins;           // 12 6510 port pin levels ($0001 read value)
  uint8_t portData;           // 13 6510 port output register ($0001 written value)
  uint16_t pc;                // 14
  uint8_t s;                  // 16 stack pointer (page $01)
  uint8_t p;                  // 17 packed status, valid only right after a pack
  uint8_t a;                  // 18
  uint8_t x;                  // 19
  uint8_t y;                  // 20
  // RDY of the steps gone, kept inverted so that a step with RDY high only shifts: bit 0 = RDY was low in
  // the previous step, bit 1 in the step before. The stored form is the uninverted byte.
  uint8_t rdyLowHistory;      // 21
  uint8_t halted;             // 22 1 while a read cycle waits for RDY
  uint8_t interruptPipeline;  // 23 bit 0 IRQ now, bit 1 IRQ a cycle ago, bit 2 NMI edge now, bit 3 a cycle ago
  uint8_t interruptInputs;    // 24 bit 0 IRQ pin low, bit 2 NMI edge latched
  uint8_t irqTaken;           // 25 decided at the last poll
  uint8_t nmiTaken;           // 26 decided at the last poll
  uint8_t resetPending;       // 27 selects the reset vector
  uint8_t nSource;            // 28 bit 7 is N
  uint8_t v;                  // 29 non-zero = V
  uint8_t b;                  // 30
  uint8_t d;                  // 31
  uint8_t i;                  // 32
  uint8_t zSource;            // 33 zero when Z is set
  uint8_t c;                  // 34
  uint8_t reserved;           // 35
  uint16_t cycleState;        // 36 cpuStateOf(cycle number, class); 0 = opcode fetch
  uint16_t previousCycleState;// 38 state at the start of the last step
  uint16_t opcode;            // 40 current opcode; 256 = interrupt sequence
  uint8_t tempLow;            // 42 address/pointer low, JMP () target low, PC low before a branch add
  uint8_t tempHigh;           // 43 address high, branch offset
  uint32_t cycleCountLow;     // 44 cycleCount's low word, written when the block is read
  uint16_t instructionAddress;// 48 address of the current opcode
  uint16_t lastJsrAddress;    // 50 address of the last JSR opcode fetched
  int32_t callDepth;          // 52 +1 per JSR/interrupt, -1 per RTS/RTI
  uint32_t cycleCountHigh;    // 56 cycleCount's high word, likewise
};

constexpr size_t kCpuStateBlockSize = 60;
static_assert(sizeof(CpuState) == kCpuStateBlockSize && SnapshotState<CpuState> && offsetof(CpuState, pc) == 14 &&
                  offsetof(CpuState, rdyLowHistory) == 21 && offsetof(CpuState, nSource) == 28 &&
                  offsetof(CpuState, cycleState) == 36 && offsetof(CpuState, tempLow) == 42 &&
                  offsetof(CpuState, cycleCountLow) == 44 && offsetof(CpuState, instructionAddress) == 48 &&
                  offsetof(CpuState, callDepth) == 52 && offsetof(CpuState, cycleCountHigh) == 56,
              "the processor's state block layout is a stored format");

// Derived from the state (never saved): how much the next step must look at (CpuStepMode). The pin
// setters keep it, every step that is not quiet recomputes it, and cpuRebuildCache forms it afresh from the
// state; kCpuStepChecked only costs the checks.
struct CpuCache : DerivedCache {
  uint8_t stepMode;
};

// The processor: its state (the fields of CpuState, reached as members), the running cycle count, the cache
// and the owner's wiring.
struct Cpu6502 : CpuState {
  // The cycle counter the step counts in one word; the block's two words are its stored form, filled in
  // by cpuGetStateBlock and read back by cpuLoadStateBlock.
  uint64_t cycleCount;
  CpuCache cache;
  // The stored form of the state block, made by cpuGetStateBlock.
  uint8_t storedBlock[kCpuStateBlockSize];
  // ---- owner's wiring (not saved) ----
  CpuBusCallback busCallback;
  CpuPortCallback portCallback;  // none for the 1541 core
  void* context;
};

// Class of every opcode; entry 256 is the interrupt pseudo-opcode (display only).
extern const uint8_t kOpcodeClassTable[257];
// The state every opcode's fetch leads to, cpuStateOf(1, class), with kCpuFetchApart set for the opcodes
// the fetch treats apart (JSR notes its address, a JAM opcode stays in the fetch).
constexpr uint16_t kCpuFetchApart = 0x8000;
struct CpuOpcodeFirstStates {
  uint16_t of[256];
};
extern const CpuOpcodeFirstStates kCpuOpcodeFirstStates;
// ALU operation of every opcode (0..61, see kCpuOpcodeOperations).
extern const uint8_t kOpcodeOperationTable[256];
// The operation of every opcode as a function (what the step calls).
using CpuOperationFunction = void (*)(Cpu6502* cpu);
struct CpuOpcodeOperations {
  CpuOperationFunction of[256];
};
extern const CpuOpcodeOperations kCpuOpcodeOperations;

// ---- Life cycle and clock ----
void cpuInit(Cpu6502* cpu, CpuBusCallback bus, CpuPortCallback port, void* context);
void cpuStepCycle(Cpu6502* cpu);
// Forms the cache afresh from the state (after the state was put in place, or to drop whatever it held).
void cpuRebuildCache(Cpu6502* cpu);

// ---- Pins ----
void cpuSetIrq(Cpu6502* cpu, uint8_t level);
void cpuSetNmi(Cpu6502* cpu, uint8_t level);
void cpuSetRdy(Cpu6502* cpu, uint8_t level);
void cpuSetAec(Cpu6502* cpu, uint8_t level);
void cpuSetReset(Cpu6502* cpu, uint8_t level);
void cpuSetSo(Cpu6502* cpu, uint8_t level);
void cpuRefreshPortPins(Cpu6502* cpu);

// ---- Flags ----
void cpuPackFlags(Cpu6502* cpu);
void cpuUnpackFlags(Cpu6502* cpu);

// ---- Snapshots ----
// Restore the block only through cpuLoadStateBlock: it also takes the cycle count from it, rebuilds the
// cache (cpuRebuildCache) and refreshes the port pins. cpuGetStateBlock writes the block in its stored form into
// storedBlock and returns that.
void cpuLoadStateBlock(Cpu6502* cpu, const uint8_t* block);
const uint8_t* cpuGetStateBlock(Cpu6502* cpu);
// A saved block as a state file holds it: kCpuStateBlockSize bytes, or the older kCpuStateBlockOldSize
// (its last word, the cycle count's high word, taken as 0). The check passes a block only when every field
// holds a value the step leaves between two cycles (pins, flags, the interrupt inputs and pipeline, a cycle
// of its class's sequence under an opcode that leads there); cpuLoadCheckedBlock loads a checked one
// (cpu_state.cpp).
constexpr size_t kCpuStateBlockOldSize = 56;
bool cpuStateBlockCheck(const uint8_t* block, size_t size);
void cpuLoadCheckedBlock(Cpu6502* cpu, const uint8_t* block, size_t size);

// ---- Operations and cycle texts ----
const char* cpuDescribeCycle(const Cpu6502* cpu);

// ---- Getters ----
uint16_t cpuGetCurrentOpcode(const Cpu6502* cpu);
uint8_t cpuGetA(const Cpu6502* cpu);
uint8_t cpuGetX(const Cpu6502* cpu);
uint8_t cpuGetY(const Cpu6502* cpu);
uint8_t cpuGetS(const Cpu6502* cpu);
uint8_t cpuGetP(Cpu6502* cpu);  // packs first
uint8_t cpuGetPcHigh(const Cpu6502* cpu);
uint8_t cpuGetPcLow(const Cpu6502* cpu);
uint8_t cpuGetAddressHigh(const Cpu6502* cpu);
uint8_t cpuGetAddressLow(const Cpu6502* cpu);
uint8_t* cpuDataLatch(Cpu6502* cpu);
uint8_t cpuGetPortDirection(const Cpu6502* cpu);
uint8_t cpuGetPortPins(const Cpu6502* cpu);
uint8_t cpuGetAec(const Cpu6502* cpu);
uint8_t cpuGetRdy(const Cpu6502* cpu);
uint8_t cpuGetIrqPin(const Cpu6502* cpu);
uint8_t cpuGetNmiPin(const Cpu6502* cpu);
uint8_t cpuGetResetPin(const Cpu6502* cpu);
uint8_t cpuGetSoPin(const Cpu6502* cpu);
uint8_t cpuGetSync(const Cpu6502* cpu);
uint8_t cpuGetReadWrite(const Cpu6502* cpu);
uint8_t cpuIsHaltedByRdy(const Cpu6502* cpu);
uint16_t cpuGetState(const Cpu6502* cpu);  // cpuStateOf form
uint8_t cpuGetStateClass(const Cpu6502* cpu);
uint8_t cpuGetInstructionCycle(const Cpu6502* cpu);
uint16_t cpuGetPreviousCycle(const Cpu6502* cpu);
uint32_t cpuGetCycleCountLow(const Cpu6502* cpu);
uint64_t cpuGetCycleCount(const Cpu6502* cpu);
int32_t cpuGetCallDepth(const Cpu6502* cpu);
uint8_t cpuGetInstructionPcHigh(const Cpu6502* cpu);
uint8_t cpuGetInstructionPcLow(const Cpu6502* cpu);
uint8_t cpuGetLastJsrHigh(const Cpu6502* cpu);
uint8_t cpuGetLastJsrLow(const Cpu6502* cpu);
void* cpuGetContext(const Cpu6502* cpu);

// The C64's processor (wired to c64BusAccess and c64PortUpdate by the emulation start-up).
extern Cpu6502 gC64Cpu;
