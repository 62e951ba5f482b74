// What the debugger's register views show of the chips' inner state, gathered in one place so that the
// views do not depend on the records' layout. Call while the emulation thread is parked.
#pragma once

#include <cstdint>

struct VicDebugInfo {
  uint32_t den, displaying;                // DEN of $D011; bad lines enabled in this frame
  uint32_t badLine, lineLow, yScroll;      // the bad line condition and its inputs
  uint32_t vcBase, vc, rc, vmli, idle;
  uint32_t bmm, ecm, mcm;
  uint32_t xCoordinate;
  uint32_t c[3];                           // colour nibble << 8 | matrix byte, oldest stage first
  uint32_t g[3];                           // graphics bytes, oldest stage first
};
void vicDebugInfo(VicDebugInfo* out);

struct SidVoiceDebugInfo {
  uint8_t frequencyHigh, frequencyLow, pulseHigh, pulseLow, control, attackDecay, sustainRelease;
  char envelopeState;   // 'A' attack, 'D' decay, 'S' sustain, 'R' release
  uint8_t envelope;
  uint32_t output;      // 12-bit waveform output
  uint32_t accumulator; // 24 bits
  uint32_t lfsr;        // 23 bits
  double frequencyHz;
};
// Voice 0-2 of chip 0-2 (the chip is caught up first).
void sidVoiceDebugInfo(uint32_t chip, uint32_t voice, SidVoiceDebugInfo* out);
// A SID register as last written or read (no side effect).
uint8_t sidDebugRegister(uint32_t chip, uint32_t reg);
