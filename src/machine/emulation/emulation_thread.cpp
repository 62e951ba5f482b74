// The emulation thread and the cycle loop.
#include "machine/emulation/emulation_thread.h"

#include <pthread.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "platform/platform_time.h"
#include "foundation/console_lines.h"
#include "foundation/thread_record.h"
#include "machine/vic/palette.h"
#include "machine/bus/c64_bus.h"
#include "machine/bus/c64_cpu_step.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/debug_cart.h"
#include "machine/emulation/live_audio.h"
#include "machine/emulation/loop_clock.h"
#include "machine/emulation/resampler_clock.h"
#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "machine/machine_settings.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_ii.h"
#include "machine/vic/vic_steps.h"
#include "media/cartridge/cartridge.h"
#include "media/iec/iec_bus.h"
#include "media/tape/tape_image.h"
#include "sid/sid_chip.h"
#include "standins/standins.h"

ThreadRecord gEmulationThread;

thread_local bool tEmulationLoopRunning = false;

uint32_t gStretchLeft = 0;
uint32_t gStretchMark = 0;
uint32_t gStretchLength = 0;

void loopClockSyncCycles() {
  const uint32_t gone = gStretchMark - gStretchLeft;
  gStretchMark = gStretchLeft;
  gCia1.busyIn = static_cast<uint16_t>(gCia1.busyIn - gone);
  gCia2.busyIn = static_cast<uint16_t>(gCia2.busyIn - gone);
  gSidCyclesOwed += gone;
}

void loopClockCutStretch() {
  loopClockSync();
  gStretchLength -= gStretchLeft - 1;
  gStretchLeft = gStretchMark = 1;
}

namespace {

template <typename T>
void resamplerElapse(Resampler<T>* r, uint32_t cycles) {
  if (!r->running || r->in == kResamplerNever) return;
  r->in -= cycles;
  r->since += cycles;
}

// Loop state that lives for one run of the thread (or one headless machine).
struct LoopState {
  // The SID step every 22 cycles and the two resamplers share one per-cycle countdown to the next of
  // them (gAudioIn); the others count from the last such audio event.
  uint32_t audioPlanned = 22;      // gAudioIn as it was set at the last audio event
  uint32_t sidStepIn = 22;         // cycles to the next SID step (22..1)
  int32_t previousSample[2] = {};  // SID stereo samples of the last two steps
  int32_t currentSample[2] = {};
  Resampler<float> record;         // recording (always counting)
  Resampler<double> live;          // live audio (counting while it is open)
  std::vector<uint8_t> pendingImage;  // program injection: the state after the first injection

  // Host input polled at frame ends.
  bool mouseCaptured = false;
  uint8_t mouseButtons = 0;
  int8_t joystickX[2] = {};  // -1, 0, +1 per host joystick
  int8_t joystickY[2] = {};
  uint8_t joystickFire[2] = {};

  // Load measurement.
  uint64_t busyStart = 0;
  uint64_t busyCounts = 0;
  uint64_t lastFrameEnd = 0;
};

LoopState gLoop;
uint32_t gAudioIn = 22;  // kept apart from gLoop: the loop's one per-cycle count of it

const VideoStandardTiming& currentTiming() { return kVideoStandardTiming[gVideoStandard]; }

// Every queueing by the emulation thread goes through its own ring; a full ring is flagged and the
// consumer then releases every key and joystick bit.
void queueEvent(uint8_t type, uint8_t value, bool pressed) {
  pushInputEvent(&gEmulationInputRing, InputEvent{type, value, static_cast<uint8_t>(pressed ? 1 : 0)});
}

// The same test as inputEventsPending, written out for the three rings.
inline bool ringPending(const InputEventRing& ring) {
  return ((ring.writeIndex.load(std::memory_order_acquire) ^ ring.readIndex.load(std::memory_order_relaxed)) |
          ring.overrun.load(std::memory_order_relaxed)) != 0;
}
inline bool inputPending() {
  return ringPending(gEmulationInputRing) | ringPending(gHostInputRing) | ringPending(gHostReleaseRing);
}

// POT X and POT Y reach the program through SID 1's registers 25 and 26.
void applyPotValues() {
  SidChip& sid = sidChip(0);
  sid.registers[25] = (sid.registers[25] & ~0xFFu) | gPotX;
  sid.registers[26] = (sid.registers[26] & ~0xFFu) | gPotY;
}

// Step 19: at most one input event per cycle.
void takeInputEvent() {
  InputEvent event;
  if (!inputTakeEvent(&event, cpuGetCycleCount(&gC64Cpu))) return;
  if (gGameplayReplayActive) return;
  const bool frontEndOwnsKeys = gTextScreenOpen || gFileSelectorOpen || gMenuOpen || gTraceMode != 0 ||
                                gTuneLoaded || gMediaRequestPending || !typedTextIsEmpty() ||
                                gTextInputActive || gHostKeyState.down[kVkLMenu].load(std::memory_order_relaxed);
  if (frontEndOwnsKeys && !inputEventIsRelease(event)) return;
  if (!inputEventChangesState(event)) return;
  const uint8_t potX = gPotX, potY = gPotY;
  applyInputEvent(event, &gPotX, &gPotY);
  if (gPotX != potX || gPotY != potY) applyPotValues();
  if (gGameplayRecording) gameplayRecordEvent(event);
}

// Step 19's slow side, entered only while a push has raised gInputEventsWaiting. The flag is lowered
// before the rings are looked at (a push racing with this raises it again) and raised again while events
// remain, so no event waits unseen.
void takeWaitingInputEvent() {
  gInputEventsWaiting.exchange(0, std::memory_order_acq_rel);
  if (!inputPending()) return;
  takeInputEvent();
  if (inputPending()) gInputEventsWaiting.store(1, std::memory_order_relaxed);
}

// Brings the SID step and the resamplers up to the current cycle (before its own count).
void audioSync() {
  const uint32_t elapsed = gLoop.audioPlanned - gAudioIn;
  gLoop.audioPlanned = gAudioIn;
  gLoop.sidStepIn -= elapsed;
  resamplerElapse(&gLoop.record, elapsed);
  resamplerElapse(&gLoop.live, elapsed);
}

// Sets the countdown to the next audio event (after audioSync).
void audioPlan() {
  uint32_t in = gLoop.sidStepIn;
  if (gLoop.record.running) in = std::min(in, gLoop.record.in);
  if (gLoop.live.running) in = std::min(in, gLoop.live.in);
  gAudioIn = gLoop.audioPlanned = in;
}

// At the start of a pass: the recording rate and the live stream may have changed while the loop was
// parked (the live rate also changes while it runs; that is taken at its next sample).
void audioResume() {
  audioSync();
  Resampler<float>& record = gLoop.record;
  if (!record.running || record.cyclesPerSample != gCyclesPerSample) {
    record.accumulator = resamplerNow(record);
    record.running = true;
    resamplerPlan(&record, gCyclesPerSample);
  }
  Resampler<double>& live = gLoop.live;
  const bool liveOpen = gLiveAudioOpen != 0;
  const double liveRate = gCyclesPerAudioSample.load(std::memory_order_relaxed);
  if (liveOpen != live.running || (liveOpen && live.cyclesPerSample != liveRate)) {
    if (live.running) live.accumulator = resamplerNow(live);
    live.since = 0;
    live.running = liveOpen;
    if (liveOpen) resamplerPlan(&live, liveRate);
  }
  audioPlan();
}

// Step 14: the pending program is put in place when the processor reaches gInjectionPc.
void injectProgram() {
  gInjectionDone = 1;
  if (gTuneLoaded) tuneInjectIntoRam();
  if (gLoop.pendingImage.empty()) {
    stateSaveImage(&gLoop.pendingImage);
  } else {
    stateLoadImage(gLoop.pendingImage);
  }
  if (gTuneLoaded) tuneWriteSubtune();
  audioSync();
  gLoop.record.accumulator = 0.0f;
  resamplerPlan(&gLoop.record, gCyclesPerSample);
  gLoop.live.accumulator = 0.0;
  if (gLoop.live.running) resamplerPlan(&gLoop.live, gCyclesPerAudioSample.load(std::memory_order_relaxed));
  audioPlan();
  gPlayCycles = 0;
  gPlaySeconds = 0;
}

int8_t quantiseAxis(uint32_t value) {
  if (value < 30719) return -1;
  if (value > 34815) return 1;
  return 0;
}

// Step 20: host input at the frame end (mouse, joysticks, paddles, RESTORE).
void pollHostInput() {
  const bool mouse = gMouseEmulation && !gVirtualKeyboardVisible;
  uint8_t potX = 255, potY = 255;
  if (mouse) {
    if (!gLoop.mouseCaptured) {
      if (gHostMouseCapture) gHostMouseCapture(true);
      gLoop.mouseCaptured = true;
    }
    const int32_t dx = std::clamp(gRawMouseDeltaX.exchange(0, std::memory_order_acq_rel), -63, 63);
    const int32_t dy = std::clamp(gRawMouseDeltaY.exchange(0, std::memory_order_acq_rel), -63, 63);
    potX = static_cast<uint8_t>((gPotX + dx) & 127);
    potY = static_cast<uint8_t>((gPotY - dy) & 127);
    const uint8_t buttons = gRawMouseButtons.load(std::memory_order_acquire) & 3;
    const uint8_t changed = buttons ^ gLoop.mouseButtons;
    if (changed & 1) queueEvent(kInputEventJoystick2, kJoystickFire, buttons & 1);
    if (changed & 2) queueEvent(kInputEventJoystick2, kJoystickUp, buttons & 2);
    gLoop.mouseButtons = buttons;
  } else if (gLoop.mouseCaptured) {
    if (gHostMouseCapture) gHostMouseCapture(false);
    gLoop.mouseCaptured = false;
  }

  for (uint32_t id = 0; id < 2; ++id) {
    HostJoystickState state{32767, 32767, 32767, 32767, 0};
    if (!gHostJoystickReader || !gHostJoystickReader(id, &state)) state = {32767, 32767, 32767, 32767, 0};
    // Host joystick 0 is C64 port 2, joystick 1 port 1, unless swapped.
    const bool port2 = (id == 0) != (gJoystickSwap != 0);
    const uint8_t type = port2 ? kInputEventJoystick2 : kInputEventJoystick1;
    const int8_t x = quantiseAxis(state.x), y = quantiseAxis(state.y);
    const uint8_t fire = state.buttons ? 1 : 0;
    if (x != gLoop.joystickX[id]) {
      if (gLoop.joystickX[id] < 0) queueEvent(type, kJoystickLeft, false);
      if (gLoop.joystickX[id] > 0) queueEvent(type, kJoystickRight, false);
      if (x < 0) queueEvent(type, kJoystickLeft, true);
      if (x > 0) queueEvent(type, kJoystickRight, true);
      gLoop.joystickX[id] = x;
    }
    if (y != gLoop.joystickY[id]) {
      if (gLoop.joystickY[id] < 0) queueEvent(type, kJoystickUp, false);
      if (gLoop.joystickY[id] > 0) queueEvent(type, kJoystickDown, false);
      if (y < 0) queueEvent(type, kJoystickUp, true);
      if (y > 0) queueEvent(type, kJoystickDown, true);
      gLoop.joystickY[id] = y;
    }
    if (fire != gLoop.joystickFire[id]) {
      queueEvent(type, kJoystickFire, fire);
      gLoop.joystickFire[id] = fire;
    }
    if (mouse && id == 0) {
      const int32_t z = std::clamp((static_cast<int32_t>(state.z) - 32767) >> 11, -63, 63);
      const int32_t r = std::clamp((static_cast<int32_t>(state.r) - 32767) >> 11, -63, 63);
      potX = static_cast<uint8_t>(potX + z);
      potY = static_cast<uint8_t>(potY - r);
    }
  }
  if (potX != gPotX) queueEvent(kInputEventPotX, potX, true);
  if (potY != gPotY) queueEvent(kInputEventPotY, potY, true);

  gRestoreKeyDownPrevious = gRestoreKeyDown;
  gRestoreKeyDown = gTraceMode == 0 &&
                    ((gHostKeyState.down[kVkF12].load(std::memory_order_relaxed) && !gTuneLoaded) ||
                     gTypedRestoreDown.load(std::memory_order_relaxed));
  if (gRestoreKeyDown && !gRestoreKeyDownPrevious) {
    const uint32_t cyclesPerFrame = currentTiming().rasterLines * currentTiming().cyclesPerLine;
    gRestoreCountdown = std::max<uint32_t>(2, static_cast<uint32_t>(platformRand()) % cyclesPerFrame);
  }
}

void noteFrameLoad() {
  const uint64_t now = platformCounter();
  gLoop.busyCounts += now - gLoop.busyStart;
  const uint64_t wall = now - gLoop.lastFrameEnd;
  if (wall > 0) gEmulationLoadPercent.store(100.0 * static_cast<double>(gLoop.busyCounts) / static_cast<double>(wall),
                                            std::memory_order_relaxed);
  gLoop.busyCounts = 0;
  gLoop.busyStart = now;
  gLoop.lastFrameEnd = now;
}

// Step 20: the frame end. Returns after the frame has been handed over (headless runs that only look at
// the colour-index frame skip the RGBA conversion).
void endFrame(bool convertFrame) {
  gVic.frameComplete = 0;
  // The render thread copies the finished frame for a fraction of a millisecond, or longer on a loaded
  // host: block on the flag itself (it notifies when it clears it).
  for (uint8_t busy; (busy = gFrameCopyBusy.load(std::memory_order_acquire)) != 0;)
    gFrameCopyBusy.wait(busy, std::memory_order_acquire);
  noteFrameLoad();
  if (!gGameplayReplayActive) pollHostInput();
  if (gTraceMode != kTraceHalted) typedTextPump();
  if (convertFrame) finishEmulatedFrame();
}

// Steps 16 and 17: the recording and live resamplers interpolate between the last two SID samples.
inline int32_t interpolateSample(int side) {
  const int32_t n = 22 - static_cast<int32_t>(gLoop.sidStepIn);  // cycles since the last SID step
  return ((22 - n) * gLoop.previousSample[side] + n * gLoop.currentSample[side]) / 22;
}

void recordSample() {
  float fade = tuneFadeFactor();
  const int32_t left = static_cast<int32_t>(interpolateSample(0) * fade);
  const int32_t right = static_cast<int32_t>(interpolateSample(1) * fade);
  if (!recordingWriteSample(left, right)) recordingStopOnFailure();
}

void liveSample() {
  int32_t left = interpolateSample(0), right = interpolateSample(1);
  if (gTuneLoaded) {
    const float fade = tuneFadeFactor();
    left = static_cast<int32_t>(left * fade);
    right = static_cast<int32_t>(right * fade);
  }
  if (gGameplayRenderActive || gSidVideoActive) left = right = 0;
  audioRingPush(static_cast<int16_t>(std::clamp(left, -32768, 32767)),
                static_cast<int16_t>(std::clamp(right, -32768, 32767)));
}

// Steps 15-17 in a cycle that has one of them (out of line: the loop only counts down to it).
__attribute__((noinline)) void audioEvent() {
  audioSync();
  // 15. SID step every 22 cycles.
  if (gLoop.sidStepIn == 0) {
    gLoop.sidStepIn = 22;
    gLoop.previousSample[0] = gLoop.currentSample[0];
    gLoop.previousSample[1] = gLoop.currentSample[1];
    gLoop.currentSample[0] = gSidStereoOut[0];
    gLoop.currentSample[1] = gSidStereoOut[1];
    sidCatchUp();
    sidOutputStep();
    feedVisualizerScopes();
  }
  // 16. Recording resampler.
  Resampler<float>& record = gLoop.record;
  if (record.in == 0) {
    record.accumulator = record.reached - record.cyclesPerSample;
    resamplerPlan(&record, gCyclesPerSample);
    if ((gSoundRecordingOpen && (gInjectionPc == 0 || gInjectionDone)) || gVideoRenderingActive) recordSample();
  }
  // 17. Live resampler (the rate the render thread set last counts from this sample on).
  Resampler<double>& live = gLoop.live;
  if (live.running && live.in == 0) {
    live.accumulator = live.reached - live.cyclesPerSample;
    resamplerPlan(&live, gCyclesPerAudioSample.load(std::memory_order_relaxed));
    liveSample();
  }
  audioPlan();
}

enum class PassEnd { kNone, kBudget, kFrame, kHalted, kHeadlessLimit };

// The per-pass constants of a headless run (all off on the thread).
struct HeadlessChecks {
  bool stopOnDebugCart = false;
  int32_t stopPc = -1;
};

// True while anything that the loop must look at every cycle is armed. Only the loop's full path does that
// work; a cycle with nothing armed takes the short path, which tests gEmulationAttention once.
template <bool kHeadless>
inline bool loopWorkArmed(const HeadlessChecks& checks, bool framesReached) {
  bool armed = gTraceMode != kTraceOff || gRestoreCountdown != 0 || gRestoreRequest != 0 || gRestoreNmiLine == 0 ||
               gCartridgeFreezeCountdown != 0 || cartridgeFreezeRequested() || gTapeRunning != 0 || tapeRequestsWaiting() ||
               gInjectionPc != 0 || gGameplayReplayActive != 0 || gInputEventsWaiting.load(std::memory_order_relaxed) != 0;
  if constexpr (kHeadless)
    armed = armed || checks.stopPc >= 0 || framesReached ||
            (checks.stopOnDebugCart && gDebugCartEvent.load(std::memory_order_relaxed) != 0);
  return armed;
}

// Raises gEmulationAttention while something is armed and lowers it otherwise. The lowering is an exchange
// followed by a second look, so that a raise by another thread (an input push) racing with it is not lost:
// either the exchange takes that raise and its acquire shows what the pusher published, or the raise lands
// after it and stays.
template <bool kHeadless>
inline void loopUpdateAttention(const HeadlessChecks& checks, bool framesReached) {
  if (loopWorkArmed<kHeadless>(checks, framesReached)) {
    gEmulationAttention.store(1, std::memory_order_relaxed);
    return;
  }
  if (gEmulationAttention.load(std::memory_order_relaxed) == 0) return;
  gEmulationAttention.exchange(0, std::memory_order_acq_rel);
  if (loopWorkArmed<kHeadless>(checks, framesReached)) gEmulationAttention.store(1, std::memory_order_relaxed);
}

// The C64's side of the serial bus (the layout of CIA2 port A): its own outputs, and CLK and DATA read
// high only while neither the C64 nor a device pulls them.
inline uint8_t iecLineByte(uint8_t pins) {
  uint8_t lineByte = pins & 0x3F;
  if (!(pins & kIecClkOut) && gIecLines[0] == 255) lineByte |= kIecClkIn;
  if (!(pins & kIecDataOut) && gIecLines[1] == 255) lineByte |= kIecDataIn;
  return lineByte;
}

// The devices on the serial bus during a pass. While every device waits idle on a bus that does not change
// (iecDeviceWaitsIdle), each cycle of theirs only counts: the loop then counts those cycles here, and hands
// them to the devices (iecCountIdleCycles) when the C64 changes its side of the bus or the pass ends. The
// devices do not drive the lines while they wait, so the C64's port A pins alone tell a change.
struct SerialDevices {
  DriveRecord* drives[kIecDeviceCount];
  uint32_t count = 0;
  uint32_t idlePins = 256;  // CIA2 port A pins the devices wait idle on (256: they do not)
  uint8_t idleLineByte = 0;
  uint32_t idleCycles = 0;  // cycles counted and not yet handed to the devices
};

void serialDevicesCatchUp(SerialDevices* devices) {
  if (devices->idleCycles == 0) return;
  gIecBus.lineByte = devices->idleLineByte;
  for (uint32_t d = 0; d < devices->count; ++d)
    iecCountIdleCycles(devices->drives[d], gIecLines[0], gIecLines[1], devices->idleCycles);
  devices->idleCycles = 0;
}

// A state image taken or put in place during a pass sees the CIAs' and the idle devices' counts up to
// date; after it the chips and the devices are looked at afresh (a loaded state plans its own runs).
void loopSettleForStateImage(SerialDevices* devices) {
  ciaCatchUp(&gCia1);
  ciaCatchUp(&gCia2);
  serialDevicesCatchUp(devices);
}
void loopResumeAfterStateImage(SerialDevices* devices) {
  ciaDropQuietRun(&gCia1);
  ciaDropQuietRun(&gCia2);
  devices->idlePins = 256;
}

// Step 10 with devices present, in a cycle that is not an idle one.
__attribute__((noinline)) void serialDevicesStep(SerialDevices* devices) {
  serialDevicesCatchUp(devices);
  const uint8_t pins = gCia2.portAPins;
  const uint8_t lineByte = iecLineByte(pins);
  gIecBus.lineByte = lineByte;
  for (uint32_t d = 0; d < devices->count; ++d)
    iecClockDeviceInline(devices->drives[d], lineByte, &gIecLines[0], &gIecLines[1], d == 0 ? 1 : 0);
  // Will the next cycle be an idle one if the pins stay?
  const uint8_t next = iecLineByte(pins);
  devices->idlePins = 256;
  for (uint32_t d = 0; d < devices->count; ++d)
    if (!iecDeviceWaitsIdle(devices->drives[d], next, gIecLines[0], gIecLines[1])) return;
  devices->idlePins = pins;
  devices->idleLineByte = next;
}

// Steps 8-19 of a cycle: the chips after the processor, the SIDs and the resamplers, and (kFull) the rare
// work: tape, program injection, trace triggers, replay and input events. A quiet cycle (!kFull) leaves
// the CIAs' and the SIDs' count to its stretch (loop_clock.h), whose last cycle hands them over.
template <bool kFull, bool kDevices>
inline __attribute__((always_inline)) void cycleAfterProcessor(SerialDevices* devices) {
  // 8-9. Tape pulse, CIA1 (with the tape's FLAG), CIA2.
  uint8_t flag = 0;
  if constexpr (kFull) flag = gTapeRunning ? tapeClockCycle() : 0;
  if constexpr (kFull) {
    ciaClock(&gCia1, flag);
    ciaClock(&gCia2, 0);
  }

  // 10. IEC devices: the C64's side of the bus from CIA2 port A. Without devices the lines they drive
  // stay as they are, and CIA2 puts each new port A level on the bus itself (cia2ReadPortA).
  if constexpr (kDevices) {
    if (gCia2.portAPins == devices->idlePins) {
      ++devices->idleCycles;
    } else {
      serialDevicesStep(devices);
    }
  }

  // 11-12. VIC-II second half and the pixel steps.
  vicPhi2StepInline();

  // 13. The SIDs are owed one more cycle.
  if constexpr (kFull) ++gSidCyclesOwed;

  // 14. Program injection and the play-time counters.
  if constexpr (kFull) {
    if (gInjectionPc != 0) {
      if (!gInjectionDone) {
        if (gC64Cpu.pc == gInjectionPc) {
          loopSettleForStateImage(devices);
          injectProgram();
          loopResumeAfterStateImage(devices);
        }
      } else if (++gPlayCycles >= currentTiming().clockHz) {
        gPlayCycles = 0;
        ++gPlaySeconds;
      }
    }
  }

  // 15-17. The SID step and the resamplers (a quiet cycle leaves the count to the loop: runCycles).
  if constexpr (kFull) {
    if (--gAudioIn == 0) audioEvent();
  }

  // 18. Trace and step triggers (only while the debugger has armed them).
  // The CIA-timer trigger reads the counters from the records.
  if constexpr (kFull) {
    if (gTraceMode != kTraceOff) {
      ciaCatchUp(&gCia1);
      ciaCatchUp(&gCia2);
      emulationCheckStepTrigger();
    }
  }

  // 19. Gameplay counter, replay, and at most one input event. (The loop counts the quiet cycles of a
  // planned run in one go at its end, before any full cycle: the counter is only looked at in those.)
  if constexpr (kFull) {
    ++gGameplayCycleCounter;
    if (gGameplayReplayActive) gameplayReplayStep();
    if (gInputEventsWaiting.load(std::memory_order_relaxed)) takeWaitingInputEvent();
  }
}

// True unless the frame-complete flag was raised before this cycle's first half: the flag goes up with the
// cycle counter's wrap to cycle 1 on the last line, and the next line only starts a line later.
[[maybe_unused]] inline bool frameCompleteOnlyNow() {
  return !gVic.frameComplete ||
         (gVic.cycle == 1 && gVic.rasterLine == gVicTiming->rasterLines - 1);
}

// The inner loop: one pass per C64 cycle, in the machine's order. `budgetMode` runs gCyclesLeft cycles
// across frame ends; otherwise the pass ends at the frame end. The headless caller adds its own stop
// conditions through `limits` (null on the thread).
//
// A cycle has a start (steps 1-4: the budget and stop checks, RESTORE and the freeze button), the chips
// (5-13, 15-17) and an end (20-21 and the headless stops). Most of the start and end is rare work. A cycle
// with nothing armed runs only the chips and a countdown, in stretches (gEmulationAttention is looked at
// once per stretch; a raise on this thread, such as a breakpoint halt or a debug-cart write, cuts the
// stretch short after its cycle): the scheduled checks (frame end, budget,
// headless cycle limit, fresh-start cycle) are planned as a count of such quiet cycles. Otherwise the cycle
// runs the full steps, in the same order. A pass with no device on the serial bus is built without step 10.
template <bool kHeadless, bool kDevices>
PassEnd runCycles(bool budgetMode, const EmulationRunLimits* limits, uint64_t* cyclesRun, uint64_t* framesRun,
                  EmulationStop* headlessStop) {
  // The devices on the serial bus, gathered once per pass (drives come and go only while the loop is parked).
  SerialDevices devices;
  for (DriveRecord& drive : gDriveRecords)
    if (drive.present) devices.drives[devices.count++] = &drive;

  // What only changes outside the loop (or below, where it is taken), read once per pass.
  // The fresh-start cycle lies millions of cycles after a reset: a pass (at most about a frame) that starts
  // past it cannot reach it.
  bool freshStartArmed = gFreshStartWanted && !gFreshStartTaken && cpuGetCycleCount(&gC64Cpu) <= kFreshStartCycle;
  // The C64's side of the serial bus as it stands (devices may have come or gone while the loop was parked).
  gIecBus.lineByte = iecLineByte(gCia2.portAPins);
  HeadlessChecks checks;
  if constexpr (kHeadless) {
    checks.stopOnDebugCart = limits->stopOnDebugCart;
    checks.stopPc = limits->stopPc;
  }
  // The frame count changes only at frame ends; a pass that starts past its limit stops after one cycle.
  bool framesReached = kHeadless && *framesRun >= limits->frames;
  // The headless cycle count lives in a register during the pass.
  uint64_t cycles = kHeadless ? *cyclesRun : 0;
  const uint64_t cycleLimit = kHeadless ? limits->cycles : 0;
  tEmulationLoopRunning = true;
  auto finish = [&](PassEnd end) {
    tEmulationLoopRunning = false;
    serialDevicesCatchUp(&devices);
    if constexpr (kHeadless) *cyclesRun = cycles;
    return end;
  };

  // Steps 1-4, the start of a cycle.
  auto cycleStart = [&]() -> PassEnd {
    // 1. Budget exhausted or halted by a trigger.
    if (budgetMode && gCyclesLeft < 1) return PassEnd::kBudget;
    if (gTraceMode == kTraceHalted) return PassEnd::kHalted;
    if constexpr (kHeadless) {
      if (cycles >= cycleLimit) {
        *headlessStop = kEmulationStopCycles;
        return PassEnd::kHeadlessLimit;
      }
    }

    // 2. RESTORE countdown: the event lands at a random cycle of the frame after the key press.
    if (gRestoreCountdown != 0) {
      if (--gRestoreCountdown == 0) queueEvent(kInputEventRestore, 0, true);
    }
    // 3. RESTORE pulls NMI low for exactly one cycle.
    if (gRestoreRequest) {
      gRestoreRequest = 0;
      gRestoreNmiLine = 0;
      cpuSetNmi(&gC64Cpu, 0);
    } else if (gRestoreNmiLine == 0) {
      gRestoreNmiLine = 1;
      cpuUpdateNmiInput();
    }
    // The datasette's controls queued from other threads.
    if (tapeRequestsWaiting()) tapeTakeRequests();
    // 4. Cartridge freeze button, counted on write cycles.
    if (gCartridgeFreezeCountdown != 0 && gC64Cpu.readWrite == 0) {
      if (--gCartridgeFreezeCountdown == 0) cartridgeFreeze();
    }
    // The freeze button pressed on another thread, taken here at the start of a cycle.
    if (cartridgeFreezeRequested() && cartridgeTakeFreezeRequest()) cartridgeTriggerButton(&gCartridge);
    return PassEnd::kNone;
  };

  // Steps 20-21 and the headless stops, the end of a cycle.
  auto cycleEnd = [&]() -> PassEnd {
    // 20. Frame end.
    bool frameEnded = false;
    if (gVic.frameComplete) {
      endFrame(!kHeadless || limits->convertFrames);
      frameEnded = true;
      if constexpr (kHeadless) {
        ++*framesRun;
        framesReached = *framesRun >= limits->frames;
      }
      if (!budgetMode) return PassEnd::kFrame;
    }

    // 21. Fresh-start image, once per run.
    if (freshStartArmed && !frameEnded && gC64Cpu.cycleCount == kFreshStartCycle) {
      gFreshStartTaken = 1;
      freshStartArmed = false;
      loopSettleForStateImage(&devices);
      if (gFreshStartState.empty() && stateSaveImage(&gFreshStartState))
        consoleEcho(&gConsoleLines, "Fresh start state saved for fast reset.\n");
    }

    if constexpr (kHeadless) {
      if (checks.stopOnDebugCart && gDebugCartEvent.load(std::memory_order_relaxed)) {
        *headlessStop = kEmulationStopDebugCart;
        return PassEnd::kHeadlessLimit;
      }
      if (checks.stopPc >= 0 && gC64Cpu.cycleState == 0 && gC64Cpu.pc == checks.stopPc) {
        *headlessStop = kEmulationStopPc;
        return PassEnd::kHeadlessLimit;
      }
      if (framesReached) {
        *headlessStop = kEmulationStopFrames;
        return PassEnd::kHeadlessLimit;
      }
    }
    return PassEnd::kNone;
  };

  // How many cycles from the next one on may run without the start and end checks: up to the cycle after
  // which the frame ends, the budget runs out, the headless cycle limit is reached or the processor's cycle
  // count reaches the fresh-start cycle (a reset only takes that count back, so the check comes early, never
  // late).
  auto planQuietRun = [&]() -> uint32_t {
    uint64_t run = vicCyclesToFrameEnd();
    if (budgetMode) run = std::min<uint64_t>(run, static_cast<uint64_t>(gCyclesLeft));
    if constexpr (kHeadless) run = std::min(run, cycleLimit - cycles);
    if (freshStartArmed) {
      const uint64_t now = cpuGetCycleCount(&gC64Cpu);
      if (now < kFreshStartCycle) run = std::min(run, kFreshStartCycle - now);
    }
    return static_cast<uint32_t>(run);
  };

  audioResume();
  loopUpdateAttention<kHeadless>(checks, framesReached);
  if (const PassEnd end = cycleStart(); end != PassEnd::kNone) return finish(end);
  uint32_t quietPlanned = planQuietRun();
  uint32_t quietRun = quietPlanned;
  // A quiet run is counted down in stretches that end at its end, at the next audio event or at either CIA's
  // next busy cycle, whichever comes first: one count per quiet cycle serves them all (loop_clock.h: the
  // CIAs and the SIDs take the stretch's cycles when looked at, and in its last cycle). Nothing after step
  // 15 of a quiet cycle looks at the audio.
  // While the attention is raised every cycle is a stretch of its own, which the loop looks at in full;
  // returns whether it is.
  auto startStretch = [&]() {
    const uint32_t cias = std::min(gCia1.busyIn, gCia2.busyIn);
    const uint32_t stretch = std::min({quietRun, gAudioIn, cias});
    const bool armed = gEmulationAttention.load(std::memory_order_relaxed) != 0;
    gStretchLength = gStretchLeft = gStretchMark = armed ? 1 : stretch;
    return armed;
  };
  bool armed = startStretch();

  for (;;) {
    // 5-7. VIC-II first half, the delayed register write, the processor. (The budget and the headless
    // cycle count are taken down by the cycles run at the next check, where alone they are looked at.)
    if (!armed) {
      // A quiet stretch: nothing is armed, so the debugger's trace is off (a raise on this thread, such as
      // a breakpoint halt, cuts the stretch short; another thread's waits for its end).
      // (Only the processor's accesses look at the count: it may move on before the rest of the cycle.)
      for (;;) {
        vicPhi1StepInline();
        c64CpuStepInline<true>();
        if (__builtin_expect(--gStretchLeft == 0, 0)) break;
        cycleAfterProcessor<false, kDevices>(&devices);
      }
      gStretchLeft = 1;
    } else {
      vicPhi1StepInline();
      c64CpuStepInline();
    }

    // The stretch's last cycle.
    uint32_t ran;
    if (!gEmulationAttention.load(std::memory_order_relaxed)) {
      // The stretch's last cycle: the CIAs and the SIDs take its cycles not yet handed over, this one too
      // (the CIAs' clock of this cycle is the count's last step, as in ciaClock).
      const uint32_t owed = gStretchMark;
      const uint32_t stretch = gStretchLength;
      gStretchMark = 1;  // gStretchLeft is 1 too: nothing to hand over, nothing to cut
      if ((gCia1.busyIn = static_cast<uint16_t>(gCia1.busyIn - owed)) == 0) ciaClockBusy(&gCia1, 0);
      if ((gCia2.busyIn = static_cast<uint16_t>(gCia2.busyIn - owed)) == 0) ciaClockBusy(&gCia2, 0);
      gSidCyclesOwed += owed;
      cycleAfterProcessor<false, kDevices>(&devices);
      quietRun -= stretch;
      if ((gAudioIn -= stretch) == 0) audioEvent();
      if (quietRun != 0) {
        // A planned run ends no later than the frame end: inside it the frame-complete flag stays down
        // (the flag stays up once raised, so a look at the end of each stretch sees every early one).
        assert(!gVic.frameComplete);
        armed = startStretch();
        continue;
      }
      assert(frameCompleteOnlyNow());
      ran = quietPlanned;
      gGameplayCycleCounter += ran;
    } else {
      // The quiet cycles of the stretch so far first.
      loopClockSync();
      const uint32_t done = gStretchLength - gStretchLeft;
      gStretchLeft = gStretchMark = 1;
      quietRun -= done;
      gAudioIn -= done;
      gGameplayCycleCounter += quietPlanned - quietRun;
      assert(frameCompleteOnlyNow());
      cycleAfterProcessor<true, kDevices>(&devices);
      ran = quietPlanned - quietRun + 1;
    }
    gCyclesLeft -= static_cast<int32_t>(ran);
    if constexpr (kHeadless) cycles += ran;

    if (const PassEnd end = cycleEnd(); end != PassEnd::kNone) return finish(end);
    loopUpdateAttention<kHeadless>(checks, framesReached);
    if (const PassEnd end = cycleStart(); end != PassEnd::kNone) return finish(end);
    quietPlanned = quietRun = planQuietRun();
    armed = startStretch();
  }
}

// One pass of the loop, in the form for the devices present (they come and go only while the loop is parked).
template <bool kHeadless>
PassEnd runPass(bool budgetMode, const EmulationRunLimits* limits, uint64_t* cyclesRun, uint64_t* framesRun,
                EmulationStop* headlessStop) {
  for (const DriveRecord& drive : gDriveRecords)
    if (drive.present) return runCycles<kHeadless, true>(budgetMode, limits, cyclesRun, framesRun, headlessStop);
  return runCycles<kHeadless, false>(budgetMode, limits, cyclesRun, framesRun, headlessStop);
}

// Budget mode runs the owed cycles across frame ends; frame mode runs to the next frame end.
bool budgetModeNow() {
  if (gBudgetByClock.load(std::memory_order_relaxed)) return true;
  if (!gVsync || gWarpMode || gGameplayRenderActive || gSidVideoActive || gWindowMinimized) return false;
  if (gTypingPending && iecAnyDeviceActive(&gIecBus)) return false;
  const bool interpolation = gInterpolationActive.load(std::memory_order_relaxed) != 0;
  return gSpeedOverride ? (gFramerateInterpolation && interpolation) : interpolation;
}

void allocateFrames() {
  gFrameIndexPrevious = static_cast<uint8_t*>(calloc(kFrameIndexBytes, 1));
  gFrameIndexCurrent = static_cast<uint8_t*>(calloc(kFrameIndexBytes, 1));
  gFrameRgbaFront = static_cast<uint8_t*>(calloc(kFrameRgbaBytes, 1));
  gFrameRgbaBack = static_cast<uint8_t*>(calloc(kFrameRgbaBytes, 1));
  gFrameRgbaDisplay = static_cast<uint8_t*>(malloc(kFrameRgbaBytes));
  gVicOutputFrame = gFrameIndexCurrent;
  vicOutputRowUpdate();
}

void freeFrames() {
  gVicOutputFrame = nullptr;
  vicOutputRowUpdate();
  for (uint8_t** frame : {&gFrameIndexPrevious, &gFrameIndexCurrent, &gFrameRgbaFront, &gFrameRgbaBack,
                          &gFrameRgbaDisplay}) {
    free(*frame);
    *frame = nullptr;
  }
}

}  // namespace

void emulationPowerUp() {
  gLoop = LoopState{};
  gAudioIn = gLoop.audioPlanned;
  allocateFrames();
  // Memory map, RAM pattern, VIC-II and SIDs; then the chips the processor talks to, and the processor,
  // whose reset sequence starts with the first cycle.
  ramPowerUp();
  buildVicPalette();
  ciaPowerUp();
  cpuInit(&gC64Cpu, c64BusAccess, c64PortUpdate, nullptr);
  sidEmulationStart();
  gPotX = gPotY = 255;
  applyPotValues();
  gRestoreKeyDown = gRestoreKeyDownPrevious = 0;
  gRestoreCountdown = 0;
  gRestoreRequest = 0;
  gRestoreNmiLine = 1;
  gCyclesLeft = 0;
  gLoop.busyStart = gLoop.lastFrameEnd = platformCounter();
  // Between runs the machine is parked: other code may read or replace its state.
  gEmulationSync.store(kEmulationParked, std::memory_order_release);
}

void emulationShutDown() {
  if (gLoop.mouseCaptured && gHostMouseCapture) gHostMouseCapture(false);
  gLoop.mouseCaptured = false;
  freeFrames();
}

EmulationStop emulationRunHeadless(const EmulationRunLimits& limits, uint64_t* cyclesRun) {
  uint64_t cycles = 0, frames = 0;
  EmulationStop stop = kEmulationStopCycles;
  gLoop.busyStart = platformCounter();
  for (;;) {
    // Each pass stands for one request in frame mode: the budget counter is reloaded as the thread does,
    // so that it never runs down without bound.
    if (gCyclesLeft < 1) gCyclesLeft = static_cast<int32_t>(gCyclesPerFrame.load(std::memory_order_relaxed));
    const PassEnd end = runPass<true>(false, &limits, &cycles, &frames, &stop);
    if (end == PassEnd::kHalted) {
      stop = kEmulationStopHalted;
      break;
    }
    if (end == PassEnd::kHeadlessLimit) break;
    if (frames >= limits.frames) {
      stop = kEmulationStopFrames;
      break;
    }
  }
  if (cyclesRun) *cyclesRun = cycles;
  return stop;
}

void emulationThreadMain(void* argument) {
  (void)argument;
  pthread_setname_np(pthread_self(), "morvex-emu");
  emulationPowerUp();
  gEmulationSync.store(kEmulationParked, std::memory_order_release);

  gEmulationSync.notify_all();

  // Parked, the thread sleeps on the hand-off word itself until a request (2) or the stop (0) changes it.
  while (threadRecordRunning(&gEmulationThread)) {
    gEmulationSync.wait(kEmulationParked, std::memory_order_acquire);
    uint32_t expected = kEmulationRequested;
    if (!gEmulationSync.compare_exchange_strong(expected, kEmulationRunning, std::memory_order_acquire,
                                                std::memory_order_relaxed))
      continue;
    gLoop.busyStart = platformCounter();
    if (gCyclesLeft < 1) gCyclesLeft = static_cast<int32_t>(gCyclesPerFrame.load(std::memory_order_relaxed));
    runPass<false>(budgetModeNow(), nullptr, nullptr, nullptr, nullptr);
    gLoop.busyCounts += platformCounter() - gLoop.busyStart;
    gEmulationSync.store(kEmulationParked, std::memory_order_release);
    gEmulationSync.notify_all();
  }
  emulationShutDown();
  // No thread runs the machine any more: whoever waits for it to park may go on.
  gEmulationSync.store(kEmulationParked, std::memory_order_release);
  gEmulationSync.notify_all();
}

void restartEmulationThread() {
  stopEmulationThread();
  gEmulationSync.store(0, std::memory_order_release);
  if (!setThreadRecordFunction(&gEmulationThread, emulationThreadMain, nullptr)) return;
  if (!startThreadRecord(&gEmulationThread, false)) {
    consoleEcho(&gConsoleLines, "Cannot start the emulation thread.\n");
    return;
  }
  waitEmulationParked();
}

void stopEmulationThread() {
  if (!gEmulationThread.hasHandle) return;
  // A parked thread sleeps on the hand-off word: the stop takes it from 1 to 0 to wake it. A running
  // thread sees the cleared run flag when it parks.
  gEmulationThread.run.store(0, std::memory_order_release);
  uint32_t parked = kEmulationParked;
  gEmulationSync.compare_exchange_strong(parked, 0, std::memory_order_acq_rel);
  gEmulationSync.notify_all();
  stopThreadRecord(&gEmulationThread);
}

void waitEmulationParked() {
  for (;;) {
    const uint32_t sync = gEmulationSync.load(std::memory_order_acquire);
    if (sync == kEmulationParked) return;
    // Without a running thread nothing changes the machine: waiting for it would never end. (A thread
    // that ends stores 1 and notifies after its last change, so a wait below cannot miss it.)
    if (gEmulationThread.finished.load(std::memory_order_acquire)) return;
    gEmulationSync.wait(sync, std::memory_order_acquire);
  }
}

void emulationSetCycleBudget(double c64FramesPerSecond, double requestRate, uint8_t interpolation) {
  gInterpolationActive.store(interpolation, std::memory_order_relaxed);
  if (requestRate <= 0.0) return;
  const VideoStandardTiming& timing = currentTiming();
  const double cycles = static_cast<double>(timing.cyclesPerLine) * c64FramesPerSecond * timing.rasterLines / requestRate;
  gCyclesPerFrame.store(static_cast<uint32_t>(cycles), std::memory_order_relaxed);
}

void emulationClearPendingLoad() {
  waitEmulationParked();
  gLoop.pendingImage.clear();
  gInjectionPc = 0;
  gInjectionDone = 0;
  tuneClearLoaded();
  for (uint32_t chip = 0; chip < 3; ++chip) sidReset(sidChip(chip), 0);
}

void emulationClearDebugModes() {
  gTraceMode = kTraceOff;
  gTextScreenOpen = 0;
  gFileSelectorOpen = 0;
  gMenuOpen = 0;
  gPaused.store(0, std::memory_order_relaxed);
  gShowAboutText = 0;
}

void emulationRequestFrame() {
  if (gPaused.load(std::memory_order_relaxed)) return;
  gEmulationSync.store(kEmulationRequested, std::memory_order_release);
  gEmulationSync.notify_all();
}
