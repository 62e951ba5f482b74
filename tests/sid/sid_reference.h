// A reference model of the SID chips, written for plainness: every voice runs one cycle at a time, the
// envelope one pending cycle at a time, the filter and the mix as integer recurrences, with no resting,
// holding, owing, batching across samples or vector lanes. The engine (src/sid) must produce exactly what
// this model produces; sid_reference_test.cpp drives both with the same random workloads and names the
// first cycle and field where they part.
//
// The noise write-back: with noise combined with other waveforms every output is written back into the
// LFSR's taps as it plays, and a test-bit release latches the shift with the output lines of the waveforms
// selected both before and after the write.
//
// What the model follows besides the chip's documented behaviour, as the engine does it: the products of
// the filter are formed in 64 bits with the state kept within 32 bits, the master volume's product in 64
// bits; a waveform selection of 0 leaves the twelve DAC lines floating (they keep the last output, then
// drop bit by bit from bit 0); on the 6581 a combined sawtooth pulls the accumulator's top bit low where
// its output has bit 11 clear (noise + saw loses output bit 11).
//
// The chips are clocked as the emulation loop clocks them: the cycles are owed, and every register access
// and every 22nd cycle catch up all present chips by the cycles owed (a batch), in the batch order voices'
// oscillators 1-3, hard sync 1-3, envelopes 1-3, OSC3, bus decay. The constant tables (rates, sustain
// levels, exponential periods, combined waveforms, DACs, the 6581 cutoff DAC) and the board block are data
// and are taken as they are.
#pragma once

#include <cstdint>

struct RefVoice {
  // Envelope.
  bool attack, gate, frozen, msbRose;
  uint32_t rateCounter, currentPeriod;
  uint32_t expCounter, expPeriod;
  uint32_t envelope;
  uint32_t attackPeriod, decayPeriod, sustainLevel, releasePeriod;
  uint32_t pipeline;
  uint32_t pending;
  // Oscillator and waveform.
  uint32_t accumulator;
  uint32_t lfsr;
  int32_t testCountdown;
  uint32_t fillBit;
  uint32_t frequency;
  uint32_t pulseCompare;
  uint8_t control;
  uint32_t output;
  uint32_t noiseOutput;
  uint32_t outputMask;
  int32_t noiseCountdown;
  bool lfsrLatched;         // a test-bit release latched the LFSR's shift, which the next clock takes
  uint32_t floatingCycles;  // cycles with no waveform selected
  // The 22-cycle running sum and the sample sums.
  uint32_t runningSum;
  uint8_t historyIndex;
  uint32_t history[256];
  uint32_t sampleSum;
  uint32_t sampleCycles;
};

struct RefChip {
  uint8_t registers[32];
  bool readable[32];
  uint8_t busValue;
  uint32_t busHold;
  uint8_t board[256];
  uint8_t modelFlags;
  int32_t mixerBias, waveformBias;
  RefVoice voices[3];
  // Filter.
  float cutoffMin, cutoffMax, steepness, centre, resonanceMin, resonanceMax;
  uint32_t distortion;
  int32_t curveOffset;
  uint32_t cutoff, resonanceIndex, mode;
  int32_t lp, bp, hp;
  uint16_t cutoffCurve[4096];
  uint16_t resonanceTable[256];
  uint32_t testCounter;
  int32_t voiceLevel[3];
  // The last sample's mix and filter: its input, output, the quarters of the low-, band- and high-pass
  // sums (within 32 bits), and the isolated digi's term.
  int32_t filterInput, filterOutput;
  int32_t bandLp, bandBp, bandHp;
  int32_t digiLevel;
  int32_t sample;
};

struct RefMachine {
  RefChip chips[3];
  int present;        // 1..3
  uint32_t owed;      // cycles not yet given to the chips
  uint32_t stepIn;    // cycles to the next output step
  int16_t stereo[2];  // the last output step
  // The board's AC coupling of each channel: the last input and the level in 1/4096ths; settle: the next
  // step starts it at rest.
  int32_t acLast[2];
  int64_t acLevel[2];
  bool acSettle;
};

// Power-on of `present` chips with the board blocks given (model in byte 0 bits 0-2), the filter curves
// complete, no cycles owed.
void refPowerOn(RefMachine& m, int present, const uint8_t boards[3][256]);
// One processor cycle: owed + 1; every 22nd, catch-up and the output step. Returns true on an output step.
bool refCycle(RefMachine& m);
// The bus entry: catch-up, then the access.
void refWrite(RefMachine& m, int chip, uint32_t reg, uint8_t value);
uint8_t refRead(RefMachine& m, int chip, uint32_t reg);
// Catches every present chip up by the cycles owed.
void refCatchUp(RefMachine& m);
// OSC3 and ENV3 as register reads would give them, without side effects (after a catch-up).
inline uint8_t refSlot(const RefMachine& m, int chip, uint32_t reg) { return m.chips[chip].registers[reg]; }
