// The emulation thread: it owns the whole C64 while it runs, clocks it cycle by cycle one frame (or one
// cycle budget) per request of the render thread, and parks between requests.
//
// Frame hand-off (gEmulationSync): 1 = parked at a frame boundary (the only state in which another
// thread may read or replace machine state), 2 = frame requested by the render thread, 3 = running.
// The render thread waits for 1 and stores 2 (release); the emulation thread sees 2 (acquire), stores 3,
// runs, and stores 1 (release) when it parks again.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "machine/emulation/loop_clock.h"

constexpr uint32_t kEmulationParked = 1;
constexpr uint32_t kEmulationRequested = 2;
constexpr uint32_t kEmulationRunning = 3;

extern std::atomic<uint32_t> gEmulationSync;

// Budget mode: cycles per request, and cycles still owed (carried over between requests; reloaded from
// gCyclesPerFrame only when below 1 at the start of a request).
extern std::atomic<uint32_t> gCyclesPerFrame;
extern int32_t gCyclesLeft;
extern std::atomic<uint8_t> gInterpolationActive;
// Set by the render thread while it paces by the clock: each request then runs gCyclesPerFrame cycles
// (the real time that passed since the previous request) across frame ends, like the budget mode.
extern std::atomic<uint8_t> gBudgetByClock;
// Busy time of the last frame as a percentage of the wall time between two frame ends.
extern std::atomic<double> gEmulationLoadPercent;
// C64 cycles the emulation thread has run on requests (the processor's cycle counter moves by them, and
// jumps when a state is loaded while the thread is parked: this does not). For the render loop's figures.
extern std::atomic<uint64_t> gEmulationCyclesRun;

// The render thread sets this while it copies or blends the RGBA frames; the emulation thread does not
// swap its RGBA buffers while it is set.
extern std::atomic<uint8_t> gFrameCopyBusy;

// Frame buffers, allocated at thread start and freed when the thread ends: two colour-index frames of
// 416 x 288 bytes and three RGBA buffers of 416 x 576 x 4 bytes.
constexpr uint32_t kFrameIndexBytes = 416 * 288;
constexpr uint32_t kFrameRgbaBytes = 416 * 576 * 4;
extern uint8_t* gFrameIndexPrevious;
extern uint8_t* gFrameIndexCurrent;
extern uint8_t* gFrameRgbaFront;
extern uint8_t* gFrameRgbaBack;
extern uint8_t* gFrameRgbaDisplay;
// The colour-index frame the VIC-II draws into (gFrameIndexCurrent).
extern uint8_t* gVicOutputFrame;

// RESTORE. gRestoreRequest is set when a RESTORE input event is applied; the loop then pulls the
// processor's NMI low for exactly one cycle through gRestoreNmiLine (active low, ANDed into NMI by the
// memory map's interrupt combiner).
extern uint8_t gRestoreKeyDown;
extern uint8_t gRestoreKeyDownPrevious;
extern uint32_t gRestoreCountdown;
extern uint8_t gRestoreRequest;
extern uint8_t gRestoreNmiLine;

// Fresh start: a state image taken once per run at processor cycle kFreshStartCycle, for fast resets.
constexpr uint64_t kFreshStartCycle = 2433600;
extern uint8_t gFreshStartWanted;
extern uint8_t gFreshStartTaken;
extern std::vector<uint8_t> gFreshStartState;

// State images of the whole machine, made and put in place by the snapshot code (app/snapshot): the loop
// takes them at the fresh-start cycle and at program injection, with the setup left out and kept.
bool stateSaveImage(std::vector<uint8_t>* image);
bool stateLoadImage(const std::vector<uint8_t>& image);
// After a state was put in place: the parts of the loop a state does not hold start from the loaded
// machine alone, not from the one it replaced (the SID step every 22 cycles placed by the processor's cycle
// count, the samples it resamples from, the RESTORE pulse).
void emulationAfterStateLoad();
// The processor's RESET line pulsed (a soft reset; the emulation thread parked or the caller is it): the
// processor starts its reset sequence with its cycle count at 0, and the SID step stays on the counts
// that are multiples of 22.
void emulationResetProcessor();

// Gameplay recording and replay (app/snapshot/gameplay.h): the cycles counted since the recording or replay
// began (the loop adds one per cycle), and the two modes.
extern uint32_t gGameplayCycleCounter;
extern uint8_t gGameplayReplayActive;
// Set and cleared while the loop is parked, and cleared by the loop when a recording ends at its limit.
extern std::atomic<uint8_t> gGameplayRecording;
// The counter value of the replay's next event (0: none); the loop plans its quiet runs to end before it.
extern uint32_t gGameplayNextEventCycle;
struct InputEvent;
// Appends an applied input event to the recording (emulation thread).
void gameplayRecordEvent(const InputEvent& event);
// At a frame end while recording: a recording that has run nearly as long as the counter counts ends there.
void gameplayRecordingFrameEnd();
// The replay's event due on this cycle: 0 none, 1 an input event, 2 the end (gameplay.h).
int gameplayReplayTake(uint8_t* type, uint8_t* value, uint8_t* flags);
void gameplayReplayEnd();

// Program injection (PRG autostart, tune player): when the processor's PC reaches gInjectionPc the
// pending program is put in place.
extern uint16_t gInjectionPc;
extern uint8_t gInjectionDone;
extern uint32_t gPlayCycles;
extern uint32_t gPlaySeconds;

// The loop's attention: the per-cycle loop does its rare work (RESTORE, the freeze button, the tape, program
// injection, trace triggers, replay, input events, the headless stops) only while this is raised, so that a
// cycle with nothing armed tests one byte. What is armed while the loop is parked is seen when the next pass
// starts; whoever arms something while it runs (a breakpoint halt, a debug-cart write, an input push from any
// thread, the tape motor) raises the flag with emulationRaiseAttention. The loop lowers it once nothing is
// armed any more. The loop looks at the flag at the end of each quiet stretch (loop_clock.h): a raise on
// the loop's own thread ends the stretch with the current cycle, one from another thread is seen at the
// stretch's end (a stretch ends at the next SID step, within 22 cycles).
extern std::atomic<uint8_t> gEmulationAttention;
// True on the thread that runs the loop while a pass runs.
extern thread_local bool tEmulationLoopRunning;
inline void emulationRaiseAttention() {
  gEmulationAttention.store(1, std::memory_order_release);
  if (tEmulationLoopRunning) loopClockCut();
}

// ---- Host input the loop polls at each frame end (the window layer installs the readers) ---------

struct HostJoystickState {
  uint32_t x, y, z, r, u, v;  // axes 0..65535, centre 32767
  uint32_t buttons;     // any bit = fire
};
// Reads host joystick `id` (0 or 1); false when it cannot be read (counts as centred and released).
using HostJoystickReader = bool (*)(uint32_t id, HostJoystickState* state);
extern HostJoystickReader gHostJoystickReader;
// Registers (true) or unregisters (false) raw mouse input for the main window.
using HostMouseCapture = void (*)(bool capture);
extern HostMouseCapture gHostMouseCapture;
// POT X and POT Y as the paddle and mouse emulation last set them.
extern uint8_t gPotX;
extern uint8_t gPotY;

struct ThreadRecord;
extern ThreadRecord gEmulationThread;

// Thread body (through gEmulationThread).
void emulationThreadMain(void* argument);
// Stops a running emulation thread, starts a new one and returns once it has parked.
void restartEmulationThread();
void stopEmulationThread();
// Blocks on gEmulationSync until it is 1 (returns at once when no emulation thread runs). The emulation
// thread notifies the word whenever it parks; whoever requests a frame notifies it too.
void waitEmulationParked();

// Budget of cycles per request: cycles per line x C64 frames per second x lines per frame / request rate.
void emulationSetCycleBudget(double c64FramesPerSecond, double requestRate, uint8_t interpolation);
// Waits for the parked thread, then drops the pending program injection and the loaded tune and resets
// the three SIDs.
void emulationClearPendingLoad();
// Trace mode off; the front end's text screen, file selector, menu, pause and about flags cleared.
void emulationClearDebugModes();
// Requests a frame unless the emulation is paused.
void emulationRequestFrame();

// Returns 1 and sets the flag when it was 0, else 0.
uint32_t flagTestAndSet(uint32_t* flag);
struct FlagPair {
  uint32_t flag;
  uint16_t value;
};
// Clears the value; returns -1 and clears the flag when it was set, else 0.
int32_t clearFlagPair(FlagPair* pair);

// ---- Headless running (test bench, benchmarks) ----------------------------------------------------

// Prepares the machine as the thread does at its start (frame buffers, power-up, SIDs), without a
// thread. The ROM images must be loaded.
void emulationPowerUp();
// Frees what emulationPowerUp allocated.
void emulationShutDown();

// Why a headless run ended.
enum EmulationStop : uint32_t {
  kEmulationStopCycles = 0,     // the cycle count ran out
  kEmulationStopDebugCart = 1,  // a result code was written to $D7FF
  kEmulationStopPc = 2,         // an opcode fetch at the watched address
  kEmulationStopHalted = 3,     // a trace trigger halted the machine
  kEmulationStopFrames = 4,     // the frame count ran out
};

struct EmulationRunLimits {
  uint64_t cycles = ~0ull;   // passes of the cycle loop at most
  uint64_t frames = ~0ull;   // frame ends at most
  int32_t stopPc = -1;       // stop before the instruction at this address runs (-1: none)
  bool stopOnDebugCart = true;
  bool convertFrames = false;  // convert each finished frame to RGBA, as the thread does
};

// Runs the cycle loop on the calling thread in frame mode (every frame end converts its frame and pumps
// typed text, as on the thread) until a limit is reached. Returns the reason; *cyclesRun is the number of
// cycles executed.
EmulationStop emulationRunHeadless(const EmulationRunLimits& limits, uint64_t* cyclesRun);
