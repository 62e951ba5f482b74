// The two MOS 6526 Complex Interface Adapters of the C64.
//
// CIA1 ($DC00) scans the keyboard and reads the joysticks and drives the processor's IRQ; CIA2 ($DD00)
// selects the VIC-II bank, drives the serial (IEC) bus and drives the processor's NMI. One record type
// serves both chips; the board wiring lives in the port callbacks.
//
// The timers are modelled as a delay pipeline: every pending effect of a register write or an underflow is a
// bit in a 64-bit word that moves one stage per cycle, so each effect lands with the chip's real latency.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/snapshot_kinds.h"
#include "machine/vic/vic_ii.h"

struct CiaRecord;

// Port callbacks return the pin levels the chip sees on its port; the interrupt callback is told when the
// chip's interrupt output changed (it reads `interruptLine`).
using CiaPortReadFunction = uint8_t (*)(CiaRecord* cia);
using CiaInterruptFunction = void (*)();

// Delay pipeline bits. A bit set in stage n is in stage n + 1 after the next clock.
enum CiaDelayBit : uint64_t {
  kCiaCountA0 = 1ull << 0,     // timer A counts (fed every cycle while it runs)
  kCiaCountA1 = 1ull << 1,
  kCiaCountA2 = 1ull << 2,     // with the counter at 0: timer A underflows
  kCiaCountA3 = 1ull << 3,     // timer A decrements
  kCiaCountB0 = 1ull << 4,
  kCiaCountB1 = 1ull << 5,
  kCiaCountB2 = 1ull << 6,
  kCiaCountB3 = 1ull << 7,
  kCiaLoadA0 = 1ull << 8,
  kCiaLoadA1 = 1ull << 9,      // reload timer A from its latch
  kCiaLoadA2 = 1ull << 10,     // a latch write in this cycle also reaches the counter
  kCiaLoadB0 = 1ull << 11,
  kCiaLoadB1 = 1ull << 12,
  kCiaLoadB2 = 1ull << 13,
  kCiaPb6Low0 = 1ull << 14,
  kCiaPb6Low1 = 1ull << 15,    // end of the one-cycle PB6 pulse
  kCiaPb7Low0 = 1ull << 16,
  kCiaPb7Low1 = 1ull << 17,
  kCiaInterrupt0 = 1ull << 18,
  kCiaInterrupt1 = 1ull << 19, // assert the interrupt output
  kCiaReadIcr0 = 1ull << 20,   // stages after an ICR read
  kCiaReadIcr1 = 1ull << 21,
  kCiaReadIcr2 = 1ull << 22,
  kCiaSetIcr0 = 1ull << 23,
  kCiaSetIcr1 = 1ull << 24,    // set ICR bit 7 (IR)
  kCiaOneShotA0 = 1ull << 25,  // timer A in one-shot mode (kept by the feed)
  kCiaOneShotB0 = 1ull << 26,  // timer B in one-shot mode (kept by the feed)
};

// The last stage of every pipeline, dropped before the shift so that it does not spill into the next one.
constexpr uint64_t kCiaDelayLastStages = 0x474AA488ull;

// TOD flag bits.
constexpr uint8_t kCiaTodLatched = 0x01;      // the read latch holds the time (hours were read)
constexpr uint8_t kCiaTodHalted = 0x02;       // hours were written; tenths restart the clock
constexpr uint8_t kCiaTodAlarmPending = 0x04; // TOD equals the alarm: raise ICR bit 2 at the next clock

// ICR flag bits.
constexpr uint8_t kCiaIcrTimerA = 0x01;
constexpr uint8_t kCiaIcrTimerB = 0x02;
constexpr uint8_t kCiaIcrAlarm = 0x04;
constexpr uint8_t kCiaIcrSerial = 0x08;
constexpr uint8_t kCiaIcrFlag = 0x10;
constexpr uint8_t kCiaIcrIr = 0x80;

// The power line (the TOD's 50 or 60 Hz input) follows the machine's mains: 50 pulses per second of the
// PAL clock on the PAL machine, 60 per second of the NTSC clock on the NTSC ones. The accumulator gains
// `step` every cycle; a pulse comes when it reaches period + step and takes period (plus the jitter) off.
struct CiaPowerLine {
  int32_t step;    // pulses per second
  int32_t period;  // processor cycles per second
  constexpr int32_t threshold() const { return period + step; }
};
constexpr CiaPowerLine kCiaPowerLinePal = {50, 985248};
constexpr CiaPowerLine kCiaPowerLineNtsc = {60, 1022727};
// The mains of the video standard in force (gVideoStandard: 0 PAL, else NTSC).
inline const CiaPowerLine& ciaPowerLine() { return gVideoStandard != 0 ? kCiaPowerLineNtsc : kCiaPowerLinePal; }

// The chip's state: what snapshots save and restore as it stands (72 bytes per chip).
struct CiaState {
  uint8_t interruptLine;          //  0: 1 = released, 0 = asserted
  uint8_t reserved1[7];           //  1
  uint64_t delay;                 //  8: the delay pipeline (CiaDelayBit)
  uint64_t feed;                  // 16: bits that re-enter the pipeline every cycle
  uint8_t portAPins;              // 24
  uint8_t portBPins;              // 25
  uint8_t timerOutputEnable;      // 26: bit 6 timer A drives PB6, bit 7 timer B drives PB7
  uint8_t timerOutputLevel;       // 27: PB6 (bit 6) and PB7 (bit 7) levels from the timers
  uint8_t toggleFlipFlops;        // 28: bit 6 timer A, bit 7 timer B
  uint8_t icrToClear;             // 29: flags the delayed part of an ICR read clears
  uint8_t pra;                    // 30
  uint8_t prb;                    // 31
  uint8_t ddra;                   // 32
  uint8_t ddrb;                   // 33
  uint16_t timerA;                // 34: counters
  uint16_t timerB;                // 36
  uint16_t latchA;                // 38: latches
  uint16_t latchB;                // 40
  uint8_t icrFlags;               // 42: bit 7 = IR
  uint8_t icrMask;                // 43
  uint8_t cra;                    // 44
  uint8_t crb;                    // 45
  uint8_t cnt;                    // 46: CNT pin level (always 1)
  uint8_t sdr;                    // 47
  int32_t powerLineAccumulator;   // 48: signed: the jitter subtraction may take it below zero
  uint8_t powerLineLfsr;          // 52: power-line jitter
  uint8_t todDivider;             // 53: power-line pulses since the last tenth
  uint8_t todFlags;               // 54: kCiaTodLatched | kCiaTodHalted | kCiaTodAlarmPending
  uint8_t tod[4];                 // 55: tenths, seconds, minutes, hours (BCD; hours bit 7 = PM)
  uint8_t alarm[4];               // 59: same layout
  uint8_t todLatch[4];            // 63: TOD read latch
  uint8_t reserved2[5];           // 67
};
static_assert(sizeof(CiaState) == 72 && SnapshotState<CiaState>);

// Derived from the state: the quiet run. A run of cycles known to change nothing but the counters and the
// power-line accumulator (see ciaClock). busyIn counts down to the first cycle after the run (1 = the next
// cycle is not a quiet one); the counters and the accumulator are brought up to date lazily (ciaCatchUp)
// for the busyPlanned - busyIn cycles of the run already gone, each of which takes quietStepA off timer A
// and quietStepB off timer B. Any register access and the full clock end the run; a dropped run
// (ciaRebuildCache) is planned afresh by the next clock.
struct CiaCache : DerivedCache {
  uint16_t busyIn;
  uint16_t busyPlanned;
  uint8_t quietStepA;
  uint8_t quietStepB;
};

struct CiaRecord {
  uint16_t id;                    // 1 for CIA1, 2 for CIA2
  CiaState state;
  CiaCache cache;
  CiaPortReadFunction readPortA;  // board wiring (may be null)
  CiaPortReadFunction readPortB;
  CiaInterruptFunction interruptCallback;
};

extern CiaRecord gCia1;  // $DC00
extern CiaRecord gCia2;  // $DD00

// Register access from the processor; rw 1 = read. The chip repeats every 16 bytes.
void ciaRegisterAccess(CiaRecord* cia, uint8_t rw, uint16_t address, uint8_t* data);
// A read without side effects (debugger, bus trace): TOD bytes from an active latch (kept), the ICR
// uncleared, CRA/CRB with bit 4; ports recomputed through the port callbacks.
uint8_t ciaPeekRegister(CiaRecord* cia, uint16_t address);
// Power-on/reset state; calls the interrupt callback.
void ciaReset(CiaRecord* cia);
// One processor cycle with every step taken. flagInput 1 = a FLAG pulse in this cycle (CIA1: the tape).
void ciaClockFull(CiaRecord* cia, uint8_t flagInput);
// Brings timer A, timer B and the power-line accumulator up to date with the quiet cycles already run.
// Everything that reads them from the record (register reads, the debugger, saved states, tests) does this
// first; the run itself goes on.
void ciaCatchUp(CiaRecord* cia);
// Rebuilds the cache from the state: the quiet run is dropped without applying the rest of it (for a
// record whose state was put in place after ciaCatchUp, or reset); the next clock plans one afresh.
void ciaRebuildCache(CiaRecord* cia);
// The clock of a cycle that is not a quiet one (out of line).
void ciaClockBusy(CiaRecord* cia, uint8_t flagInput);
// One processor cycle: a cycle of a quiet run only counts down the run (the counters follow in
// ciaCatchUp); every other cycle takes ciaClockBusy, which may plan the next run. (The emulation loop
// counts most quiet cycles for both chips at once: loop_clock.h.)
inline void ciaClock(CiaRecord* cia, uint8_t flagInput) {
  if (flagInput == 0 && --cia->cache.busyIn != 0) return;
  ciaClockBusy(cia, flagInput);
}
// One tenth of a second on four TOD bytes (tenths, seconds, minutes, hours).
void advanceTodClock(uint8_t* tod);
// Recompute and store the port pin levels.
void ciaUpdatePortA(CiaRecord* cia);
void ciaUpdatePortB(CiaRecord* cia);

// The chip's CiaState in a saved state (cia_state.cpp). The check refuses a body of another size, line
// levels other than 0 or 1, pipeline bits no stage has, timer output bits off PB6/PB7 and unknown TOD flags;
// the apply replaces the state with a checked body and rebuilds the cache. The write catches the counters
// up first.
bool ciaStateCheck(const uint8_t* body, size_t size);
void ciaStateWrite(CiaRecord* cia, uint8_t* body);
void ciaStateApply(CiaRecord* cia, const uint8_t* body);

// Board wiring of the C64.
uint8_t cia1ReadPortA(CiaRecord* cia);  // keyboard columns, joystick port 2
uint8_t cia1ReadPortB(CiaRecord* cia);  // keyboard rows, joystick port 1, light pen
uint8_t cia2ReadPortA(CiaRecord* cia);  // VIC-II bank, IEC bus
uint8_t cia2ReadPortB(CiaRecord* cia);  // user port (nothing connected)

// Installs the ids and the C64's port and interrupt callbacks into gCia1 and gCia2 (CIA1's interrupt goes to
// the processor's IRQ input, CIA2's to its NMI input). Call before the first ciaReset.
void ciaInstallBoardCallbacks();
// ciaInstallBoardCallbacks, then ciaReset on both chips: the machine's power-on.
void ciaPowerUp();
