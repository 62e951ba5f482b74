// TAP tapes and the datasette: the tape record, mounting, the play key, rewinding and ejecting, the pulse
// countdown that the cycle loop runs while the tape plays (each pulse reaches CIA 1's FLAG input), the
// controls queued to the loop from other threads, the facts the tape sounds follow, and the tape's body in
// a saved state.
//
// TAP file (little-endian): "C64-TAPE-RAW", version (0 or 1), 3 reserved bytes, the data length (u32),
// then the pulse data. A byte b other than 0 is a pulse of 8b cycles; a 0 is 2048 cycles in version 0 and,
// in version 1, is followed by the pulse's length in cycles in three bytes (a length of 0 counts as 1).
//
// The tape moves while it holds data, PLAY is pressed and the cassette motor runs (processor port pin 5
// low); PLAY pressed is also the cassette sense (port bit 4 reads 0). Everything that changes the tape
// record or the machine through it runs on the emulation thread or while it is parked; another thread
// queues its controls (tapeQueueRequest).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kTapHeaderSize = 20;
// The longest pulse a TAP can give (a version-1 length of $FFFFFF cycles).
constexpr uint32_t kTapLongestPulse = 0xFFFFFF;

struct TapeImage {
  std::vector<uint8_t> data;  // the whole TAP file, header included (empty: no tape)
  uint32_t position = 0;      // index of the next pulse byte, from the start of the pulse data
  uint32_t cyclesLeft = 0;    // cycles still to run before the next pulse byte is read
  uint32_t cycleCount = 0;    // cycles the tape has moved so far
  uint8_t playFlag = 0;       // PLAY pressed (cassette sense)
  uint8_t muteFlag = 1;       // set while empty or mounting: pulses are not signalled
  // Taken from the header at mount time.
  uint32_t dataLength = 0;    // pulse bytes (never more than the file holds after its header)
  uint8_t version = 0;
};

extern TapeImage gTapeImage;

// Set while gTapeImage holds data, PLAY is pressed and the motor runs: the cycle loop then runs
// tapeClockCycle once per cycle on its full path (the flag arms the loop's attention). Recomputed wherever
// the motor pin, the play flag or the data change (tapeRecomputeRunning).
extern uint8_t gTapeRunning;

// Reads the next pulse byte: the out-of-line part of tapeClockCycle.
uint8_t tapeReadPulse(TapeImage* tape);

// One cycle of the running tape (only while gTapeRunning): 1 when a pulse ends in this cycle, which then
// reaches CIA 1's FLAG input in the same cycle. Pulses come exactly their lengths apart; the first comes in
// the first cycle the tape moves, and the last as the tape runs out (PLAY then comes up).
inline uint8_t tapeClockCycle() {
  TapeImage& tape = gTapeImage;
  ++tape.cycleCount;
  if (tape.cyclesLeft != 0) {
    --tape.cyclesLeft;
    return 0;
  }
  return tapeReadPulse(&tape);
}

// Recomputes gTapeRunning from gTapeImage and the processor port pins (gCpuPortValue), and the facts the
// tape sounds follow; raises the loop's attention when the tape starts moving. The memory map calls it
// with every new port pin level.
void tapeRecomputeRunning();

// The largest TAP file taken: the header and 16 MiB of pulse data. A side of a C90 cassette (45 minutes)
// holds fewer pulses even at one pulse every 160 cycles, faster than any loader's average.
constexpr uint64_t kTapLargestFile = 20 + (16u << 20);
// Mounts a TAP file. A file shorter than 20 bytes, of a version above 1 or whose data length passes its
// end is refused with "Incorrect file size.", one without the magic with "Incorrect file header.", one
// larger than kTapLargestFile with a line naming its size. A refused file leaves the tape as it was (the
// tape mounted before stays, playing or not); an accepted one replaces it, not playing. Messages go to
// standard output and the main console.
bool mountTapImage(TapeImage* tape, const uint8_t* bytes, size_t size);
// PLAY pressed or released: when playing, stop; otherwise start only when the tape holds data. Returns the
// new play flag.
uint8_t tapeTogglePlay(TapeImage* tape);
// The tape taken out: no data, not playing, muted, at the start.
void ejectTape(TapeImage* tape);
// Back to the start, PLAY up; the data stays.
void rewindTape(TapeImage* tape);

// ---- Controls from other threads ------------------------------------------------------------------------
enum TapeRequest : uint8_t {
  kTapeRequestTogglePlay = 1,
  kTapeRequestRewind = 2,
  kTapeRequestEject = 3,
};
constexpr uint32_t kTapeRequestQueueSize = 28;
// Queues a control for the emulation loop, which takes it at the start of a cycle, in the order queued;
// raises the loop's attention. False when kTapeRequestQueueSize controls are already waiting (nothing is
// queued). Any thread.
bool tapeQueueRequest(TapeRequest request);
// True while a queued control waits (the loop's attention stays raised for it).
inline bool tapeRequestsWaiting();
// Emulation thread (or while it is parked): applies every queued control to gTapeImage.
void tapeTakeRequests();
// How many controls of each kind (index = TapeRequest) were taken since start.
uint32_t tapeRequestsTaken(TapeRequest request);

// ---- The tape sounds ------------------------------------------------------------------------------------
enum TapeSoundFact : uint8_t {
  kTapeFactPlay = 1,    // the play flag
  kTapeFactMotor = 2,   // port pin 5 low and the mute flag clear
  kTapeFactHeld = 4,    // the tape holds data
};
// The facts of gTapeImage as last published, for the render thread (any thread may read them).
uint8_t tapeSoundFacts();

// ---- Saved state (chunk 12) -----------------------------------------------------------------------------
// The body: position, cycles left, cycle count (u32 each), the play and mute flags and two zero bytes, the
// TAP size (u32) and the TAP bytes. Empty when the tape holds no data.
void tapeStateWrite(const TapeImage* tape, std::vector<uint8_t>* body);
// True when a body can be applied: its size is 20 + the TAP size, the TAP mounts, the position is not
// past the data, the countdown is not longer than any pulse and both flags are 0 or 1. Changes nothing.
bool tapeStateCheck(const uint8_t* body, size_t size);
// Checks the body, then mounts its TAP and restores the position state (the processor port pins follow
// the play flag); false, with nothing changed, for a body the check refuses.
bool tapeStateApply(TapeImage* tape, const uint8_t* body, size_t size);

// ---- Inline definitions ---------------------------------------------------------------------------------
extern std::atomic<uint64_t> gTapeRequests;
inline bool tapeRequestsWaiting() { return gTapeRequests.load(std::memory_order_relaxed) != 0; }
