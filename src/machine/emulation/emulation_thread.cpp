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
#include "machine/emulation/loop_hooks.h"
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

ThreadRecord gEmulationThread;

thread_local bool tEmulationLoopRunning = false;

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
  // Set while a state image is put in place before this cycle's SID step (program injection, step 14):
  // the step's count then still includes this cycle.
  bool loadBeforeAudioStep = false;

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

// An input event into the matrix, the joystick ports, the paddles (SID 1's POT registers) or RESTORE.
void applyEvent(const InputEvent& event) {
  const uint8_t potX = gPotX, potY = gPotY;
  applyInputEvent(event, &gPotX, &gPotY);
  if (gPotX != potX || gPotY != potY) applyPotValues();
}

// Step 19 of the machine cycle (machineCycle): at most one input event per cycle.
void takeInputEvent() {
  InputEvent event;
  if (!inputTakeEvent(&event, cpuGetCycleCount(&gC64Cpu))) return;
  if (gGameplayReplayActive) return;
  const bool frontEndOwnsKeys = gTextScreenOpen || gFileSelectorOpen || gMenuOpen || gTraceMode != 0 ||
                                gTuneLoaded || gMediaRequestPending || !typedTextIsEmpty() ||
                                gTextInputActive || gHostKeyState.down[kVkLMenu].load(std::memory_order_relaxed);
  if (frontEndOwnsKeys && !inputEventIsRelease(event)) return;
  if (!inputEventChangesState(event)) return;
  applyEvent(event);
  if (gGameplayRecording.load(std::memory_order_relaxed)) gameplayRecordEvent(event);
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
  // The recording resampler runs only while a recording or a rendering takes its samples (its events
  // would otherwise end the quiet stretches as often again as the SID step does). Both start with a new
  // rate, whose first sample comes a whole sample period after this cycle.
  Resampler<float>& record = gLoop.record;
  const bool phaseReset = gRecordingPhaseReset.exchange(0, std::memory_order_relaxed) != 0;
  const bool recording = gSoundRecordingOpen.load(std::memory_order_relaxed) ||
                         gVideoRenderingActive.load(std::memory_order_relaxed);
  if (!recording) {
    record.running = false;
    record.in = kResamplerNever;
  } else if (phaseReset || !record.running) {
    record.accumulator = 0.0f;
    record.running = true;
    resamplerPlan(&record, gCyclesPerSample);
  } else if (record.cyclesPerSample != gCyclesPerSample) {
    record.accumulator = resamplerNow(record);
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

}  // namespace

void emulationAfterStateLoad() {
  // The SID step falls on the cycles whose processor count is a multiple of 22, as it does from power-on;
  // a load in step 14 comes before this cycle's count of the step.
  audioSync();
  const uint64_t counted = cpuGetCycleCount(&gC64Cpu) - (gLoop.loadBeforeAudioStep ? 1 : 0);
  gLoop.sidStepIn = 22 - static_cast<uint32_t>(counted % 22);
  gLoop.previousSample[0] = gLoop.previousSample[1] = 0;
  gLoop.currentSample[0] = gLoop.currentSample[1] = 0;
  gSidStereoOut[0] = gSidStereoOut[1] = 0;
  audioPlan();
}

void emulationResetProcessor() {
  cpuSetReset(&gC64Cpu, 0);
  cpuStepCycle(&gC64Cpu);
  cpuSetReset(&gC64Cpu, 1);
  // The reset took the cycle count back to 0: the SID step keeps to the counts that are multiples of 22,
  // as a state load places it, so that a state saved from now on loads to the same sound.
  audioSync();
  gLoop.sidStepIn = 22 - static_cast<uint32_t>(cpuGetCycleCount(&gC64Cpu) % 22);
  audioPlan();
}

namespace {

// Step 14 of the machine cycle: the pending program is put in place when the processor reaches gInjectionPc.
void injectProgram() {
  gInjectionDone = 1;
  if (gTuneLoaded) tuneInjectIntoRam();
  if (gLoop.pendingImage.empty()) {
    stateSaveImage(&gLoop.pendingImage);
  } else {
    gLoop.loadBeforeAudioStep = true;
    stateLoadImage(gLoop.pendingImage);
    gLoop.loadBeforeAudioStep = false;
  }
  if (gTuneLoaded) tuneWriteSubtune();
  audioSync();
  gLoop.record.accumulator = 0.0f;
  if (gLoop.record.running) resamplerPlan(&gLoop.record, gCyclesPerSample);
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

// Step 20 of the machine cycle: host input at the frame end (mouse, joysticks, paddles, RESTORE).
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
    constexpr HostJoystickState kCentred{32767, 32767, 32767, 32767, 32767, 32767, 0};
    HostJoystickState state = kCentred;
    if (!gHostJoystickReader || !gHostJoystickReader(id, &state)) state = kCentred;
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
  if (gGameplayRecording.load(std::memory_order_relaxed)) gameplayRecordingFrameEnd();
  if (gTuneLoaded) tuneDriverRestartFrameEnd();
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

// Steps 15-17 of the machine cycle, in a cycle that has one of them (out of line: the loop only counts
// down to it).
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
  if (record.running && record.in == 0) {
    record.accumulator = record.reached - record.cyclesPerSample;
    resamplerPlan(&record, gCyclesPerSample);
    if ((gSoundRecordingOpen.load(std::memory_order_relaxed) && (gInjectionPc == 0 || gInjectionDone)) ||
        gVideoRenderingActive.load(std::memory_order_relaxed))
      recordSample();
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

// A replay's event falls on the next cycle (the quiet runs of a replay end before its events' cycles).
inline bool replayEventNext() {
  return gGameplayReplayActive != 0 && gGameplayNextEventCycle == gGameplayCycleCounter + 1;
}

// True while anything that the loop must look at every cycle is armed. Only the loop's full path does that
// work; a cycle with nothing armed takes the short path, which tests gEmulationAttention once.
template <bool kHeadless>
inline bool loopWorkArmed(const HeadlessChecks& checks, bool framesReached) {
  bool armed = gTraceMode != kTraceOff || gRestoreCountdown != 0 || gRestoreRequest != 0 || gRestoreNmiLine == 0 ||
               gCartridgeFreezeCountdown != 0 || cartridgeFreezeRequested() || gTapeRunning != 0 || tapeRequestsWaiting() ||
               gInjectionPc != 0 || replayEventNext() || gInputEventsWaiting.load(std::memory_order_relaxed) != 0;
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
  ciaRebuildCache(&gCia1);
  ciaRebuildCache(&gCia2);
  devices->idlePins = 256;
}

// Step 10 with devices present, in a cycle that is not an idle one.
__attribute__((noinline)) void serialDevicesClock(SerialDevices* devices) {
  serialDevicesCatchUp(devices);
  const uint8_t pins = gCia2.state.portAPins;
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

// Step 19's replay: the recorded event of this cycle, applied as a host event would be; the end event puts
// the machine from before the replay back within the pass (settled and resumed like a program injection).
__attribute__((noinline)) void replayStep(SerialDevices* devices) {
  InputEvent event{};
  const int due = gameplayReplayTake(&event.type, &event.value, &event.flags);
  if (due == 1) {
    applyEvent(event);
  } else if (due == 2) {
    loopSettleForStateImage(devices);
    gameplayReplayEnd();
    loopResumeAfterStateImage(devices);
  }
}

// True unless the frame-complete flag was raised before this cycle's first half: the flag goes up with the
// cycle counter's wrap to cycle 1 on the last line, and the next line only starts a line later.
[[maybe_unused]] inline bool frameCompleteOnlyNow() {
  return !gVic.frameComplete ||
         (gVic.cycle == 1 && gVic.rasterLine == gVicCache.timing->rasterLines - 1);
}

// One pass of the loop: what it was asked to do and what it has planned.
template <bool kHeadless>
struct Pass {
  bool budgetMode;                    // run gCyclesLeft cycles across frame ends (else: to the frame end)
  const EmulationRunLimits* limits;   // headless stops (null on the thread)
  uint64_t* framesRun;
  EmulationStop* headlessStop;
  SerialDevices devices;              // the devices on the serial bus, gathered once per pass
  bool freshStartArmed;               // the fresh-start cycle may come in this pass
  HeadlessChecks checks;
  bool framesReached;                 // the headless frame count has run out
  uint64_t cycles;                    // headless: cycles run
  uint64_t cycleLimit;
  // The quiet run: cycles from the next one on that may run without steps 1-4 and 20-21 (up to the cycle
  // after which the frame ends, the budget runs out, the headless cycle limit is reached or the processor's
  // cycle count reaches the fresh-start cycle), as planned and what is left of it.
  uint32_t quietPlanned;
  uint32_t quietRun;
};

// ---- The steps of the machine cycle (machineCycle), one function each --------------------------------

// 1. The pass stops when its budget is spent, a trigger halted the machine or a headless limit is reached.
template <bool kHeadless>
inline PassEnd passStopStep(Pass<kHeadless>& pass) {
  if (pass.budgetMode && gCyclesLeft < 1) return PassEnd::kBudget;
  if (gTraceMode == kTraceHalted) return PassEnd::kHalted;
  if constexpr (kHeadless) {
    if (pass.cycles >= pass.cycleLimit) {
      *pass.headlessStop = kEmulationStopCycles;
      return PassEnd::kHeadlessLimit;
    }
  }
  return PassEnd::kNone;
}

// 2. RESTORE countdown: the event lands at a random cycle of the frame after the key press.
inline void restoreCountdownStep() {
  if (gRestoreCountdown != 0) {
    if (--gRestoreCountdown == 0) queueEvent(kInputEventRestore, 0, true);
  }
}

// 3. RESTORE pulls NMI low for exactly one cycle.
inline void restoreLineStep() {
  if (gRestoreRequest) {
    gRestoreRequest = 0;
    gRestoreNmiLine = 0;
    cpuSetNmi(&gC64Cpu, 0);
  } else if (gRestoreNmiLine == 0) {
    gRestoreNmiLine = 1;
    cpuUpdateNmiInput();
  }
}

// 4. The buttons: the datasette's controls queued from other threads, the cartridge's freeze button counted
// down on write cycles, and a freeze pressed on another thread.
inline void buttonsStep() {
  if (tapeRequestsWaiting()) tapeTakeRequests();
  if (gCartridgeFreezeCountdown != 0 && gC64Cpu.readWrite == 0) {
    if (--gCartridgeFreezeCountdown == 0) cartridgeFreeze();
  }
  if (cartridgeFreezeRequested() && cartridgeTakeFreezeRequest()) cartridgeTriggerButton(&gCartridge);
}

// 8. The tape's pulse: CIA1's FLAG input for this cycle.
inline uint8_t tapeStep() { return gTapeRunning ? tapeClockCycle() : 0; }

// 9. CIA1 (with the tape's FLAG), then CIA2.
inline void ciaStep(uint8_t flag) {
  ciaClock(&gCia1, flag);
  ciaClock(&gCia2, 0);
}

// 10. The serial-bus devices: the C64's side of the bus from CIA2 port A. Without devices the lines they
// drive stay as they are, and CIA2 puts each new port A level on the bus itself (cia2ReadPortA). While
// every device waits idle on pins that do not change, the cycle is only counted.
template <bool kDevices>
inline void serialDevicesStep(SerialDevices* devices) {
  if constexpr (kDevices) {
    if (gCia2.state.portAPins == devices->idlePins) {
      ++devices->idleCycles;
    } else {
      serialDevicesClock(devices);
    }
  }
}

// 13. The SIDs are owed one more cycle (they catch up at the SID step or when looked at).
inline void sidStep() { ++gSidCyclesOwed; }

// 14. Program injection and the play-time counters.
inline void injectionStep(SerialDevices* devices) {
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

// 15-17. The SID step and the resamplers, in a cycle that has one of them (`cycles`: this one, or a whole
// stretch ending with it).
inline void audioStep(uint32_t cycles) {
  if ((gAudioIn -= cycles) == 0) audioEvent();
}

// 18. Trace and step triggers (only while the debugger has armed them; the CIA-timer trigger reads the
// counters from the records).
inline void triggerStep() {
  if (gTraceMode != kTraceOff) {
    ciaCatchUp(&gCia1);
    ciaCatchUp(&gCia2);
    emulationCheckStepTrigger();
  }
}

// 19. Gameplay counter, replay, and at most one input event.
inline void inputStep(SerialDevices* devices) {
  ++gGameplayCycleCounter;
  if (gGameplayReplayActive) replayStep(devices);
  if (gInputEventsWaiting.load(std::memory_order_relaxed)) takeWaitingInputEvent();
}

// 20. The frame end; in frame mode it ends the pass.
template <bool kHeadless>
inline PassEnd frameEndStep(Pass<kHeadless>& pass, bool* frameEnded) {
  *frameEnded = false;
  if (!gVic.frameComplete) return PassEnd::kNone;
  endFrame(!kHeadless || pass.limits->convertFrames);
  *frameEnded = true;
  if constexpr (kHeadless) {
    ++*pass.framesRun;
    pass.framesReached = *pass.framesRun >= pass.limits->frames;
  }
  return pass.budgetMode ? PassEnd::kNone : PassEnd::kFrame;
}

// 21. The fresh-start image, once per run (not in a frame-end cycle).
template <bool kHeadless>
inline void freshStartStep(Pass<kHeadless>& pass, bool frameEnded) {
  if (pass.freshStartArmed && !frameEnded && gC64Cpu.cycleCount == kFreshStartCycle) {
    gFreshStartTaken = 1;
    pass.freshStartArmed = false;
    loopSettleForStateImage(&pass.devices);
    if (gFreshStartState.empty() && stateSaveImage(&gFreshStartState))
      consoleEcho(&gConsoleLines, "Fresh start state saved for fast reset.\n");
  }
}

// After step 21, in a headless run: its own stops.
template <bool kHeadless>
inline PassEnd headlessStopStep(Pass<kHeadless>& pass) {
  if constexpr (kHeadless) {
    if (pass.checks.stopOnDebugCart && gDebugCartEvent.load(std::memory_order_relaxed)) {
      *pass.headlessStop = kEmulationStopDebugCart;
      return PassEnd::kHeadlessLimit;
    }
    if (pass.checks.stopPc >= 0 && gC64Cpu.cycleState == 0 && gC64Cpu.pc == pass.checks.stopPc) {
      *pass.headlessStop = kEmulationStopPc;
      return PassEnd::kHeadlessLimit;
    }
    if (pass.framesReached) {
      *pass.headlessStop = kEmulationStopFrames;
      return PassEnd::kHeadlessLimit;
    }
  }
  return PassEnd::kNone;
}

// Plans the quiet run from the next cycle on (the budget and the headless cycle count are taken down by the
// cycles run where alone they are looked at; a reset only takes the processor's cycle count back, so the
// fresh-start check comes early, never late).
template <bool kHeadless>
inline void planQuietRun(Pass<kHeadless>& pass) {
  uint64_t run = vicCyclesToFrameEnd();
  if (pass.budgetMode) run = std::min<uint64_t>(run, static_cast<uint64_t>(gCyclesLeft));
  if constexpr (kHeadless) run = std::min(run, pass.cycleLimit - pass.cycles);
  if (pass.freshStartArmed) {
    const uint64_t now = cpuGetCycleCount(&gC64Cpu);
    if (now < kFreshStartCycle) run = std::min(run, kFreshStartCycle - now);
  }
  // A replay runs quietly up to the cycle before its next event (one already missed never comes).
  if (gGameplayReplayActive != 0 && gGameplayNextEventCycle != 0 &&
      gGameplayNextEventCycle - gGameplayCycleCounter - 1u < 0x80000000u)
    run = std::min<uint64_t>(run, std::max<uint32_t>(1, gGameplayNextEventCycle - gGameplayCycleCounter - 1));
  pass.quietPlanned = pass.quietRun = static_cast<uint32_t>(run);
}

// Takes the cycles run since the quiet run was planned off the budget and the headless count.
template <bool kHeadless>
inline void countCyclesRun(Pass<kHeadless>& pass, uint32_t ran) {
  gCyclesLeft -= static_cast<int32_t>(ran);
  if constexpr (kHeadless) pass.cycles += ran;
}

// Steps 1-4 of the cycle that opens a quiet run, then the run's plan. They come before the run's first stretch
// is begun, so that whatever they arm (a RESTORE event, a button) makes that cycle a full one.
template <bool kHeadless>
inline PassEnd quietRunStart(Pass<kHeadless>& pass) {
  loopUpdateAttention<kHeadless>(pass.checks, pass.framesReached);
  if (const PassEnd end = passStopStep(pass); end != PassEnd::kNone) return end;  // 1
  restoreCountdownStep();                                                          // 2
  restoreLineStep();                                                               // 3
  buttonsStep();                                                                   // 4
  planQuietRun(pass);
  return PassEnd::kNone;
}

// What a call of machineCycle leaves to the loop.
enum class CycleEnd {
  kStretchGoesOn,  // a quiet cycle inside its stretch
  kStretchEnds,    // the last cycle of a stretch inside the quiet run: the next stretch follows at once
  kRunEnds,        // the last cycle of a quiet run: steps 20-21 ran, and the next run is planned
  kPassEnds,       // the pass ends (*passEnd says why)
};

// ---- The machine cycle -------------------------------------------------------------------------------

// The machine cycle. One call is one cycle of the C64, whose steps run in this order:
//   1. the pass stops when its budget is spent or a trigger halted the machine;
//   2. the RESTORE countdown;
//   3. the RESTORE line: NMI low for exactly one cycle;
//   4. the buttons: the datasette's controls and the cartridge's freeze button;
//   5-6. the VIC-II's first half-cycle, then its delayed register write;
//   7. the processor;
//   8. the tape's pulse;
//   9. CIA1 (the tape's pulse on its FLAG input), then CIA2;
//   10. the serial-bus devices, with the C64's side of the bus from CIA2's port A;
//   11-12. the VIC-II's second half-cycle and the pixel output;
//   13. the SIDs are owed one more cycle;
//   14. program injection and the play-time counters;
//   15-17. every 22 cycles the SID step, and the recording resampler (while a recording takes its samples)
//          and the live resampler at their rates;
//   18. the debugger's trace and step triggers;
//   19. the gameplay counter, replay, and at most one input event;
//   20. the frame end: host input, typed text, the frame handed over;
//   21. the fresh-start image, once per run.
//
// Most cycles are quiet ones (loop_clock.h): nothing is armed, so steps 2-4, 8, 14, 18 and 19 have nothing
// to do. Steps 1-4 and 20-21 are taken only where a quiet run starts and ends (Pass::quietRun: a full cycle
// is a run of its own); 1-4 of a run's first cycle come before its first stretch is begun (quietRunStart,
// called after 20-21 of the cycle before). A quiet cycle (kQuiet) inside a stretch defers 9, 13 and 15-17
// to the stretch's last cycle, which takes them for the whole stretch; when the processor's access raised
// the loop's attention (a breakpoint halt, a debug-cart write, the tape motor), that last cycle takes
// steps 8-19 in full instead.
template <bool kQuiet, bool kHeadless, bool kDevices>
__attribute__((always_inline)) inline CycleEnd machineCycle(Pass<kHeadless>& pass, PassEnd* passEnd) {
  // (1-4: quietRunStart, before the stretch began.)
  vicPhi1StepInline();                                                                 // 5-6
  c64CpuStepInline<kQuiet>();                                                          // 7
  if constexpr (kQuiet) {
    if (!loopClockLastCycle()) {
      serialDevicesStep<kDevices>(&pass.devices);                                      // 10
      vicPhi2StepInline();                                                             // 11-12
      return CycleEnd::kStretchGoesOn;
    }
  }
  // A full cycle, or the last of a stretch.
  uint32_t ran;  // cycles since the quiet run was planned, this one included
  if (kQuiet && !gEmulationAttention.load(std::memory_order_relaxed)) {
    const uint32_t stretch = loopClockEndStretch();                                    // 9 and 13, deferred
    serialDevicesStep<kDevices>(&pass.devices);                                        // 10
    vicPhi2StepInline();                                                               // 11-12
    pass.quietRun -= stretch;
    audioStep(stretch);                                                                // 15-17, deferred
    if (pass.quietRun != 0) {
      // A planned run ends no later than the frame end: inside it the frame-complete flag stays down
      // (the flag stays up once raised, so a look at the end of each stretch sees every early one).
      assert(!gVic.frameComplete);
      return CycleEnd::kStretchEnds;
    }
    assert(frameCompleteOnlyNow());
    ran = pass.quietPlanned;
    gGameplayCycleCounter += ran;
  } else {
    // The stretch's cycles before this one (none in a full cycle, which is a stretch of its own).
    const uint32_t done = loopClockLeaveStretch();
    pass.quietRun -= done;
    gAudioIn -= done;
    gGameplayCycleCounter += pass.quietPlanned - pass.quietRun;
    assert(frameCompleteOnlyNow());
    ciaStep(tapeStep());                                                               // 8-9
    serialDevicesStep<kDevices>(&pass.devices);                                        // 10
    vicPhi2StepInline();                                                               // 11-12
    sidStep();                                                                         // 13
    injectionStep(&pass.devices);                                                      // 14
    audioStep(1);                                                                      // 15-17
    triggerStep();                                                                     // 18
    inputStep(&pass.devices);                                                          // 19
    ran = pass.quietPlanned - pass.quietRun + 1;
  }
  countCyclesRun(pass, ran);
  bool frameEnded;
  if ((*passEnd = frameEndStep(pass, &frameEnded)) != PassEnd::kNone) return CycleEnd::kPassEnds;  // 20
  freshStartStep(pass, frameEnded);                                                    // 21
  if ((*passEnd = headlessStopStep(pass)) != PassEnd::kNone) return CycleEnd::kPassEnds;
  if ((*passEnd = quietRunStart(pass)) != PassEnd::kNone) return CycleEnd::kPassEnds;  // 1-4 of the next
  return CycleEnd::kRunEnds;
}

// The inner loop: machine cycles until the pass ends. `budgetMode` runs gCyclesLeft cycles across frame
// ends; otherwise the pass ends at the frame end. The headless caller adds its own stop conditions through
// `limits` (null on the thread). Between the quiet run's edges the cycles run in stretches (loop_clock.h);
// the attention (gEmulationAttention) is looked at once per stretch, and while it is raised each cycle is a
// full one. A pass with no device on the serial bus is built without step 10.
template <bool kHeadless, bool kDevices>
PassEnd runCycles(bool budgetMode, const EmulationRunLimits* limits, uint64_t* cyclesRun, uint64_t* framesRun,
                  EmulationStop* headlessStop) {
  Pass<kHeadless> pass{};
  pass.budgetMode = budgetMode;
  pass.limits = limits;
  pass.framesRun = framesRun;
  pass.headlessStop = headlessStop;
  // Drives come and go only while the loop is parked.
  for (DriveRecord& drive : gDriveRecords)
    if (drive.present) pass.devices.drives[pass.devices.count++] = &drive;
  // The fresh-start cycle lies millions of cycles after a reset: a pass (at most about a frame) that starts
  // past it cannot reach it.
  pass.freshStartArmed = gFreshStartWanted && !gFreshStartTaken && cpuGetCycleCount(&gC64Cpu) <= kFreshStartCycle;
  // The C64's side of the serial bus as it stands (devices may have come or gone while the loop was parked).
  gIecBus.lineByte = iecLineByte(gCia2.state.portAPins);
  if constexpr (kHeadless) {
    pass.checks.stopOnDebugCart = limits->stopOnDebugCart;
    pass.checks.stopPc = limits->stopPc;
    // The frame count changes only at frame ends; a pass that starts past its limit stops after one cycle.
    pass.framesReached = *framesRun >= limits->frames;
    pass.cycles = *cyclesRun;
    pass.cycleLimit = limits->cycles;
  }
  tEmulationLoopRunning = true;
  auto finish = [&](PassEnd end) {
    tEmulationLoopRunning = false;
    serialDevicesCatchUp(&pass.devices);
    if constexpr (kHeadless) *cyclesRun = pass.cycles;
    return end;
  };

  audioResume();
  PassEnd end = quietRunStart(pass);
  if (end != PassEnd::kNone) return finish(end);
  for (;;) {
    const bool armed = gEmulationAttention.load(std::memory_order_relaxed) != 0;
    loopClockBeginStretch(pass.quietRun, gAudioIn, armed);
    CycleEnd cycleEnd;
    if (armed) {
      cycleEnd = machineCycle<false, kHeadless, kDevices>(pass, &end);
    } else {
      while ((cycleEnd = machineCycle<true, kHeadless, kDevices>(pass, &end)) == CycleEnd::kStretchGoesOn) {
      }
    }
    if (cycleEnd == CycleEnd::kPassEnds) return finish(end);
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
  if (!gVsync || gWarpMode || gGameplayRenderActive || gSidVideoActive ||
      gWindowMinimized.load(std::memory_order_relaxed))
    return false;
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
  frameRgbaForget();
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
    const uint64_t cyclesBefore = cpuGetCycleCount(&gC64Cpu);
    runPass<false>(budgetModeNow(), nullptr, nullptr, nullptr, nullptr);
    // A reset within the pass starts the processor's count from 0 again.
    const uint64_t cyclesAfter = cpuGetCycleCount(&gC64Cpu);
    gEmulationCyclesRun.fetch_add(cyclesAfter >= cyclesBefore ? cyclesAfter - cyclesBefore : cyclesAfter,
                                  std::memory_order_relaxed);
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
  gAboutText.fullPage = 0;
  gIecConsoleLines.fullPage = 0;
}

void emulationRequestFrame() {
  if (gPaused.load(std::memory_order_relaxed)) return;
  gEmulationSync.store(kEmulationRequested, std::memory_order_release);
  gEmulationSync.notify_all();
}
