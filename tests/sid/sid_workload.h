// A random but reproducible register workload for one to three chips: control bytes covering every
// waveform combination with ring, sync, test and gate, pitches, pulse widths, envelopes, filter settings,
// OSC3/ENV3 and bus-value reads, at intervals from a few cycles to long silences. Every stereo sample, every
// voice level and every byte read is folded into a 64-bit hash, so any change of the engine's output shows.
#pragma once

#include <cstdint>

struct SidWorkload {
  int model;         // board byte 0 bits 0-2 for all chips
  int chips;         // 1..3 present
  uint32_t seed;
  uint64_t cycles;   // emulated cycles
  uint32_t maxGap;   // the longest pause between two accesses (cycles)
};

// Runs the workload from power-on through the harness (one owed cycle per processor cycle, catch-up and
// output step every 22 cycles) and returns the hash of everything the engine put out.
uint64_t sidRunWorkload(const SidWorkload& workload);
