// What the state and gameplay tests share: the main console as one text, and the whole machine as a save
// with a fixed seed shows it (media included), so that two machines compare byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"
#include "machine/cpu/cpu6502.h"
#include "machine/vic/vic_ii.h"
#include "testbench/testbench.h"

inline std::string consoleText() {
  std::string text;
  for (int i = 0; i < logBufferCountLines(&gConsoleLines); ++i) text += logBufferGetLine(&gConsoleLines, i) + "\n";
  return text;
}

inline std::vector<uint8_t> machineImage() {
  stateSeedForTests(1);
  std::vector<uint8_t> image;
  saveState(&image, false, true, false, "", "", "");
  stateSeedForTests(-1);
  return image;
}

// A storm of interrupts at $C000: KERNAL banked out (the vectors at $FFFA and $FFFE are RAM), CIA 1 quiet,
// CIA 2 timer A continuous with latch 63 raising an NMI every 64 cycles (so that NMIs wait through bad
// lines and sprite fetches), a raster IRQ whose line the main loop keeps moving (compares in the middle of
// lines), sprite-sprite IRQs from eight sprites side by side with Y expansion changed in any cycle, ICR
// reads next to underflows, SEI/CLI, and the SID's three voices stepped through every control value (test
// bit, noise with the other waveforms, sync, ring) and ADSR. The NMI handler acknowledges CIA 2, the IRQ
// handler the VIC-II.
inline const uint8_t kStormProgram[] = {
    0x78,                    // C000 SEI
    0xA9, 0x35, 0x85, 0x01,  // LDA #$35 / STA $01
    0xA9, 0x7F, 0x8D, 0x0D, 0xDC, 0x8D, 0x0D, 0xDD,  // LDA #$7F / STA $DC0D / STA $DD0D
    0xAD, 0x0D, 0xDC, 0xAD, 0x0D, 0xDD,              // LDA $DC0D / LDA $DD0D
    0xA9, 0x3F, 0x8D, 0x04, 0xDD,                    // LDA #63 / STA $DD04
    0xA9, 0x00, 0x8D, 0x05, 0xDD,                    // LDA #0 / STA $DD05
    0xA9, 0x81, 0x8D, 0x0D, 0xDD,                    // LDA #$81 / STA $DD0D
    0xA9, 0x11, 0x8D, 0x0E, 0xDD,                    // LDA #$11 / STA $DD0E
    0xA9, 0x30, 0x8D, 0x12, 0xD0,                    // LDA #$30 / STA $D012
    0xA9, 0x1B, 0x8D, 0x11, 0xD0,                    // LDA #$1B / STA $D011
    0xA9, 0x05, 0x8D, 0x1A, 0xD0,                    // LDA #5 / STA $D01A (raster and sprite-sprite)
    0xA9, 0xFF, 0x8D, 0x15, 0xD0, 0x8D, 0x17, 0xD0,  // LDA #$FF / STA $D015 / STA $D017
    0xA2, 0x0E,                                      // LDX #14
    0xA9, 0x80, 0x9D, 0x01, 0xD0,                    // C040: LDA #$80 / STA $D001,X
    0x8A, 0x0A, 0x0A, 0x0A, 0x9D, 0x00, 0xD0,        // TXA / ASL / ASL / ASL / STA $D000,X
    0xCA, 0xCA, 0x10, 0xF0,                          // DEX / DEX / BPL $C040
    0x58,                                            // CLI
    0xE6, 0xFB,                                      // C051: INC $FB
    0xA5, 0xFB,                                      // LDA $FB
    0x8D, 0x00, 0xD4, 0x8D, 0x01, 0xD4,              // STA $D400 / STA $D401 (voice 1 frequency)
    0x8D, 0x04, 0xD4, 0x8D, 0x05, 0xD4, 0x8D, 0x06, 0xD4,  // STA $D404 / $D405 / $D406 (every control, ADSR)
    0x8D, 0x0B, 0xD4, 0x8D, 0x0F, 0xD4, 0x8D, 0x12, 0xD4,  // STA $D40B / $D40F / $D412 (voices 2 and 3)
    0x29, 0x7F, 0x8D, 0x12, 0xD0,                    // AND #$7F / STA $D012
    0x8D, 0x17, 0xD0,                                // STA $D017
    0x4A, 0x6A,                                      // LSR / ROR
    0xAD, 0x0D, 0xDD,                                // LDA $DD0D
    0x1E, 0x00, 0xC1,                                // ASL $C100,X
    0x78, 0x58,                                      // SEI / CLI
    0xE8,                                            // INX
    0x4C, 0x51, 0xC0,                                // JMP $C051
};
inline const uint8_t kStormNmiHandler[] = {0x48, 0xAD, 0x0D, 0xDD, 0x68, 0x40};  // C0A0: PHA/LDA $DD0D/PLA/RTI
// C0B0: PHA / LDA $D01E / LDA #$0F / STA $D019 / PLA / RTI
inline const uint8_t kStormIrqHandler[] = {0x48, 0xAD, 0x1E, 0xD0, 0xA9, 0x0F, 0x8D, 0x19, 0xD0, 0x68, 0x40};

// Pokes the storm into RAM and starts it with SYS (the machine at the READY prompt).
inline void startStormProgram() {
  for (size_t i = 0; i < sizeof kStormProgram; ++i) benchPoke(static_cast<uint16_t>(0xC000 + i), kStormProgram[i]);
  for (size_t i = 0; i < sizeof kStormNmiHandler; ++i) benchPoke(static_cast<uint16_t>(0xC0A0 + i), kStormNmiHandler[i]);
  for (size_t i = 0; i < sizeof kStormIrqHandler; ++i) benchPoke(static_cast<uint16_t>(0xC0B0 + i), kStormIrqHandler[i]);
  benchPoke(0xFFFA, 0xA0);
  benchPoke(0xFFFB, 0xC0);
  benchPoke(0xFFFE, 0xB0);
  benchPoke(0xFFFF, 0xC0);
  benchTypeText("SYS49152\n");
  benchRunFrames(60);
}

// Runs on, cycle by cycle, to a moment in the middle of a frame where an NMI edge waits for a processor
// that a bad line holds off the bus (the edge has filled the interrupt pipeline: $F8). False if none came.
inline bool runToAWaitingNmi(uint16_t firstLine = 100) {
  for (int guard = 0; guard < 200000; ++guard) {
    benchRunCycles(1);
    if (gVic.rasterLine >= firstLine && gVic.rasterLine < firstLine + 100 &&
        (gC64Cpu.interruptPipeline & 0xF8) == 0xF8 && gC64Cpu.halted)
      return true;
  }
  return false;
}
