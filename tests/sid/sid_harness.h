// Drives the SID engine directly, without a machine: register writes at exact cycles, runs of cycles with
// one output step every 22 cycles (as the emulation loop does), and capture of the stereo samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sid/sid_chip.h"

constexpr double kPalClock = 985248.0;
constexpr double kSampleRate = kPalClock / 22.0;  // one output step every 22 cycles

struct SidRun {
  std::vector<int16_t> left;
  std::vector<int16_t> right;
  std::vector<int32_t> chip1;  // chip 1's own sample (with its DC level, before the board's output stage)
};

// Power-on state of all three chips with the given model (board byte 0 bits 0-2), chips 2 and 3 absent,
// the filter curves built, no owed cycles.
void harnessPowerOn(int model);
// A processor write through the bus entry (catch-up first, as the memory map does).
void harnessWrite(uint32_t chip, uint32_t reg, uint8_t value);
uint8_t harnessRead(uint32_t chip, uint32_t reg);
// Runs cycles one at a time as the emulation loop does: owed + 1, and every 22nd cycle catch-up and
// output step, appending the stereo sample to run (when not null).
void harnessRun(uint64_t cycles, SidRun* run = nullptr);
// Catches every chip up and brings the voice records up to date (resting voices, history entries held
// back), for tests that read SidVoice fields.
void harnessSync();
// Completes the filter curves of all chips at once (as loading a snapshot does).
void harnessBuildCurves();
// Writes 16-bit stereo PCM at 44784 Hz; returns false when the file cannot be written.
bool harnessWriteWav(const std::string& path, const SidRun& run);
// A fresh temporary folder for test output.
std::string harnessTempDir();

// RMS of the samples from `from` on with their mean taken off (the AC part).
double harnessAcRms(const std::vector<int16_t>& samples, size_t from = 0);

// Power spectrum by Welch's method (Hann window, segments of `size` samples, half overlap), bins 0..size/2.
std::vector<double> harnessPowerSpectrum(const std::vector<int16_t>& samples, size_t size);

// A register-write script (fixture file: "<cycle> <register> <value>" per line, '#' comments). Plays it
// into chip 0 from the current cycle on; returns false when the file cannot be read or a line is bad.
struct SidScriptWrite {
  uint64_t cycle;
  uint32_t reg;
  uint8_t value;
};
bool harnessLoadScript(const std::string& path, std::vector<SidScriptWrite>& writes);
void harnessPlayScript(const std::vector<SidScriptWrite>& writes, SidRun* run);
