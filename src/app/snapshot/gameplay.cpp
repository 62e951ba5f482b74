// Gameplay recording and replay.
#include "app/snapshot/gameplay.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/recording/rendering.h"
#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/text_utils.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/input/input_events.h"

GameplayRecorder gGameplayRecorder;
std::vector<uint8_t> gLastGameplayImage;
uint32_t gGameplayCycleCounter = 0;
uint8_t gGameplayReplayActive = 0;
std::atomic<uint8_t> gGameplayRecording{0};
uint32_t gGameplayNextEventCycle = 0;
void (*gGameplayNotice)(const char* text) = nullptr;

namespace {

std::atomic<uint8_t> gEndedAtLimit{0};
// The events recorded so far, for the banner on the render thread (the list grows on the emulation thread).
std::atomic<uint32_t> gRecordedEvents{0};

void notice(const char* text) {
  if (gGameplayNotice) gGameplayNotice(text);
}

void waitUnlessOnLoop(bool onEmulationThread) {
  if (!onEmulationThread) waitEmulationParked();
}

// Matrix and joysticks are not in a state: a recording and a replay start with them released, with no
// input queued and no text being typed (typed text is refused while either runs).
void releaseInputs() {
  typedTextClear();
  inputRingsClear();
  keyMatrixReleaseAll();
}

// The loop plans its quiet runs up to the next event (gGameplayNextEventCycle).
void noteNextEvent() {
  const GameplayRecorder& r = gGameplayRecorder;
  gGameplayNextEventCycle = r.replayIndex < r.events.size() ? r.events[r.replayIndex].cycle : 0;
}

void setInputsOwned(bool owned) { gTypedTextBlocked.store(owned ? 1 : 0, std::memory_order_release); }

// "%f" cut after the second decimal (truncated, not rounded).
std::string cutFigure(double value) {
  char text[64];
  snprintf(text, sizeof text, "%f", value);
  std::string figure = text;
  const size_t point = figure.find('.');
  if (point != std::string::npos && figure.size() > point + 3) figure.resize(point + 3);
  return figure;
}

// The events of a chunk 11, or false when the list breaks a rule.
bool readEvents(const StateChunk& chunk, std::vector<GameplayEvent>* events) {
  const size_t count = chunk.data.size() / sizeof(GameplayEvent);
  events->resize(count);
  std::memcpy(events->data(), chunk.data.data(), count * sizeof(GameplayEvent));
  uint32_t previous = 0;
  for (size_t i = 0; i < count; ++i) {
    GameplayEvent& e = (*events)[i];
    e.unused = 0;
    const bool last = i + 1 == count;
    if ((e.type == kGameplayEndEvent) != last) return false;  // the end event is last and alone
    if (!last && (e.type < kInputEventKey || e.type > kInputEventRestore)) return false;
    if (e.cycle == 0 || (i > 0 && e.cycle <= previous)) return false;  // rising, none on cycle 0
    previous = e.cycle;
  }
  return count > 0;
}

// The end event (after the last input's cycle, one event a cycle, and never on cycle 0, which the counter
// never shows), the recording flag down, the size line. On the emulation thread or while it is parked.
void endRecording() {
  GameplayRecorder& r = gGameplayRecorder;
  // The end event must be met by the replay: after the last input's cycle (one event a cycle) and never on
  // cycle 0, which the counter never shows.
  uint32_t end = gGameplayCycleCounter;
  if (!r.events.empty() && r.events.back().cycle >= end) end = r.events.back().cycle + 1;
  if (end == 0) end = 1;
  r.events.push_back(GameplayEvent{end, kGameplayEndEvent, 0, 0, 0});
  gGameplayRecording = 0;
  setInputsOwned(false);
  consoleEcho(&gConsoleLines, "Gameplay recording stopped\n");
  consoleEcho(&gConsoleLines, "%s", gameplaySizeLine(static_cast<uint32_t>(r.events.size())).c_str());
}

// The recording reached the longest a gameplay file holds: it ends here, on the emulation thread, and the
// front end is told to save it.
void endRecordingAtLimit() {
  consoleEcho(&gConsoleLines, "Gameplay recording reached the longest a gameplay file holds.\n");
  endRecording();
  gEndedAtLimit.store(1, std::memory_order_release);
}

}  // namespace

bool gameplayIsRecording() { return gGameplayRecording.load(std::memory_order_acquire) != 0; }
bool gameplayIsReplaying() { return !gGameplayRecorder.preReplaySnapshot.empty(); }

bool startGameplayRecording(bool onEmulationThread) {
  waitUnlessOnLoop(onEmulationThread);
  GameplayRecorder& r = gGameplayRecorder;
  if (gameplayIsRecording() || gameplayIsReplaying()) return false;
  releaseInputs();
  gGameplayCycleCounter = 0;
  if (onEmulationThread) {
    snapshotStateToBufferNoWait(&r.startSnapshot, false, false, false, "", "", "");
  } else {
    snapshotStateToBuffer(&r.startSnapshot, false, false, false, "", "", "");
  }
  r.events.clear();
  gRecordedEvents.store(0, std::memory_order_relaxed);
  r.replayIndex = 0;
  gGameplayRecording = 1;
  setInputsOwned(true);
  consoleEcho(&gConsoleLines, "Gameplay recording started\n");
  return true;
}

std::string gameplaySizeLine(uint32_t events) {
  const uint64_t bytes = static_cast<uint64_t>(events) * sizeof(GameplayEvent);
  char line[128];
  if (bytes < 1024) {
    snprintf(line, sizeof line, " (Input events: %u [%u bytes])\n", events, static_cast<uint32_t>(bytes));
  } else if (bytes < 0x100000) {
    snprintf(line, sizeof line, " (Input events: %u [%s KB])\n", events, cutFigure(bytes / 1024.0).c_str());
  } else {
    snprintf(line, sizeof line, " (Input events: %u [%s MB])\n", events, cutFigure(bytes / 1048576.0).c_str());
  }
  return line;
}

void stopGameplayRecording() {
  waitEmulationParked();
  if (gameplayIsRecording()) endRecording();
}

uint32_t gameplayRecordedEventCount() { return gRecordedEvents.load(std::memory_order_relaxed); }

bool gameplayTakeEndedAtLimit() { return gEndedAtLimit.exchange(0, std::memory_order_acq_rel) != 0; }

void gameplayRecordingFrameEnd() {
  if (gGameplayCycleCounter >= kGameplayLastRecordedCycle) endRecordingAtLimit();
}

std::vector<uint8_t> buildGameplayFile() {
  const GameplayRecorder& r = gGameplayRecorder;
  std::vector<uint8_t> image;
  if (r.startSnapshot.empty() || r.events.empty()) return image;
  StateChunkList chunks;
  if (readStateContainer(kStateMagic, r.startSnapshot.data(), r.startSnapshot.size(), &chunks) != kContainerOk)
    return image;
  StateChunk events{kChunkGameplayEvents, {}};
  stateChunkPutBytes(&events, r.events.data(), r.events.size() * sizeof(GameplayEvent));
  chunks.push_back(std::move(events));
  writeStateContainer(&image, kGameplayMagic, chunks, stateNextSeed());
  return image;
}

bool saveGameplayRecording(const char* namePrefix, std::string* path) {
  stopGameplayRecording();
  gLastGameplayImage = buildGameplayFile();
  DateTime now;
  localDateTimeNow(&now);
  char name[512];
  snprintf(name, sizeof name, "%s_%u-%02u-%02u_%02u-%02u-%02u_%03u.MorvexGameplay", namePrefix, now.year, now.month,
           now.day, now.hour, now.minute, now.second, now.milliseconds);
  *path = dataSubfolderPath("Gameplays") + name;
  if (gLastGameplayImage.empty()) return false;
  if (!writeFileReplacing(path->c_str(), gLastGameplayImage.data(), gLastGameplayImage.size())) {
    consoleEcho(&gConsoleLines, "Cannot save gameplay recording to file \"%s\".\n", path->c_str());
    return false;
  }
  return true;
}

bool loadGameplayFile(const uint8_t* bytes, size_t size) {
  waitEmulationParked();
  if (size > kGameplayLargestFile) {
    consoleEcho(&gConsoleLines, "Gameplay loading failed: the file is too large (%zu bytes, at most %llu).\n", size,
                static_cast<unsigned long long>(kGameplayLargestFile));
    return false;
  }
  StateChunkList chunks;
  const StateContainerError error = readStateContainer(kGameplayMagic, bytes, size, &chunks);
  if (error != kContainerOk) {
    consoleEcho(&gConsoleLines, "Gameplay loading failed: %s.\n", stateContainerErrorText(error));
    return false;
  }
  size_t eventsAt = chunks.size();
  for (size_t i = 0; i < chunks.size(); ++i) {
    const size_t n = chunks[i].data.size();
    if (chunks[i].id == kChunkGameplayEvents && n != 0 && n % sizeof(GameplayEvent) == 0) {
      eventsAt = i;
      break;
    }
  }
  if (eventsAt == chunks.size()) {
    consoleEcho(&gConsoleLines, "Gameplay loading failed: no input events.\n");
    return false;
  }
  std::vector<GameplayEvent> events;
  if (!readEvents(chunks[eventsAt], &events)) {
    consoleEcho(&gConsoleLines, "Gameplay loading failed: the input events are out of order or lack their end.\n");
    return false;
  }
  chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(eventsAt));
  std::vector<uint8_t> start;
  writeStateContainer(&start, kStateMagic, chunks, stateNextSeed());
  // The start snapshot is checked before anything is replaced, as the replay will load it.
  if (!checkState(start.data(), start.size(), false, false, false)) {
    consoleEcho(&gConsoleLines, "Gameplay loading failed: its start state is refused.\n");
    return false;
  }
  if (gameplayIsReplaying()) stopGameplayReplay(false);
  GameplayRecorder& r = gGameplayRecorder;
  gGameplayRecording = 0;
  setInputsOwned(false);
  gGameplayCycleCounter = 0;
  r.replayIndex = 0;
  r.events = std::move(events);
  r.startSnapshot = std::move(start);
  return true;
}

bool startGameplayReplay(bool onEmulationThread) {
  waitUnlessOnLoop(onEmulationThread);
  GameplayRecorder& r = gGameplayRecorder;
  if (r.startSnapshot.empty() || r.events.empty() || gameplayIsRecording() || gameplayIsReplaying()) return false;
  std::vector<uint8_t> before;
  if (onEmulationThread) {
    snapshotStateToBufferNoWait(&before, false, false, false, "", "", "");
  } else {
    snapshotStateToBuffer(&before, false, false, false, "", "", "");
  }
  const bool loaded = onEmulationThread ? loadStateWithRollbackNoWait(r.startSnapshot.data(), r.startSnapshot.size(), false, false)
                                        : loadStateWithRollback(r.startSnapshot.data(), r.startSnapshot.size(), false, false);
  if (!loaded) return false;
  r.preReplaySnapshot = std::move(before);
  releaseInputs();
  gGameplayCycleCounter = 0;
  r.replayIndex = 0;
  gGameplayReplayActive = 1;
  noteNextEvent();
  setInputsOwned(true);
  consoleEcho(&gConsoleLines, "Gameplay replaying started\n");
  return true;
}

bool stopGameplayReplay(bool onEmulationThread) {
  waitUnlessOnLoop(onEmulationThread);
  GameplayRecorder& r = gGameplayRecorder;
  bool restored = true;
  if (gameplayIsReplaying()) {
    gGameplayReplayActive = 0;
    if (onEmulationThread) {
      restored = loadStateWithRollbackNoWait(r.preReplaySnapshot.data(), r.preReplaySnapshot.size(), false, false);
    } else {
      restored = loadStateWithRollback(r.preReplaySnapshot, false, false);
    }
    r.preReplaySnapshot.clear();
    setInputsOwned(false);
    // The replay ends either way; only a machine put back is a replay stopped as asked.
    consoleEcho(&gConsoleLines, restored ? "Gameplay replaying stopped\n"
                                         : "Gameplay replay ended, but the machine from before it was not restored.\n");
  }
  keyMatrixReleaseAll();
  // The rendering of a replay ends with it: its sound file is finished.
  if (gGameplayRenderActive || gSidVideoActive) renderingFinish();
  gGameplayRenderActive = 0;
  gSidVideoActive = 0;
  return restored;
}

int gameplayReplayTake(uint8_t* type, uint8_t* value, uint8_t* flags) {
  GameplayRecorder& r = gGameplayRecorder;
  if (r.replayIndex >= r.events.size()) return 0;
  const GameplayEvent& e = r.events[r.replayIndex];
  if (e.cycle != gGameplayCycleCounter) return 0;
  ++r.replayIndex;
  noteNextEvent();
  if (e.type == kGameplayEndEvent) return 2;
  *type = e.type;
  *value = e.value;
  *flags = e.flags;
  return 1;
}

void gameplayReplayEnd() {
  notice(gGameplayRenderActive ? "End of gameplay render" : "End of gameplay replay");
  stopGameplayReplay(true);
}

void gameplayRecordEvent(const InputEvent& event) {
  gGameplayRecorder.events.push_back(GameplayEvent{gGameplayCycleCounter, event.type, event.value, event.flags, 0});
  gRecordedEvents.store(static_cast<uint32_t>(gGameplayRecorder.events.size()), std::memory_order_relaxed);
  if (gGameplayRecorder.events.size() + 1 >= kGameplayLargestEvents) endRecordingAtLimit();
}
