// Declarations of what the stand-ins in this folder define, for subsystems whose own headers are not in
// the tree yet. Each block goes when its subsystem's header arrives (include that header instead).
#pragma once

#include <atomic>
#include <cstdint>

// Application globals (replaced by the start-up and shutdown code).
extern std::atomic<uint8_t> gAppRunning;

// The 6510 (replaced by the processor core).
struct Cpu6502;
extern Cpu6502 gC64Cpu;
uint64_t cpuGetCycleCount(const Cpu6502* cpu);
