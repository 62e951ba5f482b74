/*
 * Copies the VIC-II's and a SID's inner state into the debugger's view records. vicDebugInfo reads
 * the global gVic record and decodes the mode bits from its registers. The SID functions read each
 * register through sidReadRegister with its third argument set to true, then take the envelope,
 * oscillator and noise state straight from the voice record.
 */
#include "machine/debug/debug_views.h"

#include <cstdio>

#include "machine/vic/vic_ii.h"
#include "sid/sid_chip.h"

void vicDebugInfo(VicDebugInfo* out) {
  const VicState& v = gVic;
  // In register $11, bit 4 is DEN, bit 5 BMM and bit 6 ECM; bit 4 of register $16 is MCM.
  out->den = (v.regs[0x11] >> 4) & 1;
  out->displaying = v.badLinesEnabled;
  out->badLine = v.badLine;
  out->lineLow = v.rasterLine & 7;
  out->yScroll = v.regs[0x11] & 7;
  out->vcBase = v.vcBase;
  out->vc = v.vc;
  out->rc = v.rc;
  out->vmli = v.vmli;
  out->idle = v.idle;
  out->bmm = (v.regs[0x11] >> 5) & 1;
  out->ecm = (v.regs[0x11] >> 6) & 1;
  out->mcm = (v.regs[0x16] >> 4) & 1;
  out->xCoordinate = v.xCounter;
  for (int i = 0; i < 3; ++i) {
    // Packs the colour nibble above the matrix byte, so colour 5 with byte $20 gives $520.
    out->c[i] = static_cast<uint32_t>(((v.colorPipe[i] & 15) << 8) | v.matrixPipe[i]);
    out->g[i] = v.graphicsPipe[i];
  }
}

uint8_t sidDebugRegister(uint32_t chip, uint32_t reg) { return sidReadRegister(sidChip(chip), reg & 31, true); }

void sidVoiceDebugInfo(uint32_t chip, uint32_t voice, SidVoiceDebugInfo* out) {
  SidChip& sid = sidChip(chip);
  // Each voice has seven registers, so voice 2 starts at register 14.
  const uint32_t base = voice * 7;
  out->frequencyLow = sidReadRegister(sid, base + 0, true);  // catches the chip up first
  out->frequencyHigh = sidReadRegister(sid, base + 1, true);
  out->pulseLow = sidReadRegister(sid, base + 2, true);
  out->pulseHigh = sidReadRegister(sid, base + 3, true);
  out->control = sidReadRegister(sid, base + 4, true);
  out->attackDecay = sidReadRegister(sid, base + 5, true);
  out->sustainRelease = sidReadRegister(sid, base + 6, true);
  const SidVoice& v = sid.voices[voice];
  const uint32_t flags = v.env.flags;
  // Flag bit 0 means attack. Otherwise bit 1 means decay, shown as sustain once the level equals
  // the sustain level. With neither bit set the voice is in release.
  if (flags & 1) {
    out->envelopeState = 'A';
  } else if (flags & 2) {
    out->envelopeState = v.env.envelope == v.env.sustainLevel ? 'S' : 'D';
  } else {
    out->envelopeState = 'R';
  }
  out->envelope = v.env.envelope;
  out->output = v.output & 0xFFF;
  out->accumulator = v.accumulator >> 8;
  out->lfsr = v.lfsr & 0x7FFFFF;
  // An out-of-range video standard falls back to entry 0, so the table is never indexed past its
  // end.
  const double clock = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].clockHz;
  // The 24-bit accumulator adds the frequency word once per clock, so Hz = word * clock / 2^24.
  // For example, a word of 8192 at a 1,000,000 Hz clock gives about 488 Hz.
  out->frequencyHz = ((out->frequencyHigh << 8) | out->frequencyLow) * clock / 16777216.0;
}

