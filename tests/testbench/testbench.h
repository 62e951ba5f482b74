// The headless test bench: one C64 per process, built from ROM images and driven without a window.
//
// The machine's state lives in process-wide records, so a process holds one machine; the runner forks
// a fresh process per test entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/emulation/emulation_thread.h"
#include "machine/input/input_events.h"

struct BenchMachineOptions {
  std::string romDirectory;   // holds basic.bin, kernal.bin, chargen.bin
  uint32_t seed = 1;          // the random generator (RAM power-up errors, RESTORE timing)
  int32_t vicModel = 0;       // VIC_II_MODEL: 0 PAL, 1 NTSC
  int32_t sidModel = -1;      // SID_MODEL, or -1 for the configured default
  bool ramInitErrors = false; // the RAM power-up pattern with its random bit errors
};

// Loads the ROMs and powers the machine up (the processor is at its reset sequence). False with a reason
// when a ROM image is missing or has the wrong size.
bool benchMachineCreate(const BenchMachineOptions& options, std::string* error);
void benchMachineDestroy();

// Inserts a CRT cartridge before the first cycle (the machine then boots it). False with a reason when
// the file is not a cartridge the machine supports.
bool benchCartridgeAttach(const std::string& path, std::string* error);

// Starts a PSID/RSID tune as the front end does (the media dispatch's start): the clean restart, the run
// to the fresh-start state (at most maxCycles), the deferred start that installs the driver and types its
// SYS (or RUN). *driver gets the address the tune starts at (the injection address). False with a reason
// when the file is refused or the fresh-start state is not reached.
bool benchSidStart(const std::string& path, uint64_t maxCycles, uint16_t* driver, std::string* error);

// Runs until one of the limits; returns why it stopped. *cyclesRun (optional) counts the cycles run.
EmulationStop benchRun(const EmulationRunLimits& limits, uint64_t* cyclesRun = nullptr);
EmulationStop benchRunCycles(uint64_t cycles);
EmulationStop benchRunFrames(uint64_t frames);

// The processor's cycle counter since power-on, and its program counter.
uint64_t benchCycles();
uint16_t benchPc();

// RAM, without side effects.
uint8_t benchPeek(uint16_t address);
void benchPoke(uint16_t address, uint8_t value);
uint16_t benchPeekWord(uint16_t address);

// Runs until BASIC waits for input with "READY." on the screen (at most maxCycles). False on time-out.
bool benchWaitForReady(uint64_t maxCycles);
// Puts a PRG into RAM as LOAD"x",8,1 does (at its own load address) and sets BASIC's end-of-program
// pointers. *start and *end get the load range. False for a file shorter than 3 bytes.
bool benchLoadPrg(const std::vector<uint8_t>& prg, uint16_t* start, uint16_t* end);
// The address a loaded program starts at: the SYS target of a BASIC stub at $0801, else its load address.
uint16_t benchProgramEntry(const std::vector<uint8_t>& prg);
// Text put into the KERNAL's keyboard buffer ($0277, count at $C6), as PETSCII bytes, at most ten at a
// time: each part goes in once the editor has taken the one before. False when the editor does not take
// it within maxCycles.
bool benchKeyboardBufferType(const std::string& petscii, uint64_t maxCycles);
// Text typed on the C64 keyboard, one key every two frames (the typed-text queue).
void benchTypeText(const char* text);
// An input event as the window thread would queue it.
void benchPushInputEvent(InputEvent event);
// The colour-index frame (416 x 288) as far as the VIC-II has drawn it.
const uint8_t* benchFrame();

// The result code of the debug cartridge and whether one was written.
bool benchDebugCartWritten();
int32_t benchDebugCartCode();

// Whole file into bytes; false when it cannot be read.
bool benchReadFile(const std::string& path, std::vector<uint8_t>* bytes);
