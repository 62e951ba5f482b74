// Gameplay recording and replay: a start snapshot of the machine plus every input event applied after it,
// each stamped with the cycles counted since the start. A replay loads the start snapshot and applies each
// event on the same cycle again, so the run repeats cycle for cycle. A gameplay file is a container with the
// magic ".:MorvexGameplay:." holding the start snapshot's chunks and chunk 11, the events.
//
// Threads: the emulation loop counts the cycles, applies the replay's events and appends the recorded ones
// (gGameplayCycleCounter, gGameplayRecording, gGameplayReplayActive in emulation_thread.h). Starting,
// stopping, saving and loading run only while the loop is parked (the functions wait for it) or on the
// loop's own thread (onEmulationThread); the one stop the loop makes itself is a recording's end at its
// limit (kGameplayLastRecordedCycle), which the front end then saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/snapshot/state_snapshot.h"

// One event as chunk 11 stores it: u32 cycle, the InputEvent (type, value, flags), a zero byte.
struct GameplayEvent {
  uint32_t cycle;
  uint8_t type;   // InputEventType, or kGameplayEndEvent
  uint8_t value;
  uint8_t flags;
  uint8_t unused;  // written 0, ignored when read
};
static_assert(sizeof(GameplayEvent) == 8);
constexpr uint8_t kGameplayEndEvent = 0xFF;
// The most events a gameplay file holds: a recording's counter spans 2^32 cycles (73 minutes of a PAL
// machine), and 2M events are more than nine in every frame of that time.
constexpr uint64_t kGameplayLargestEvents = 2u << 20;
// The largest gameplay file: the start snapshot at its largest (its magic is 3 bytes shorter) and the
// events' chunk.
constexpr uint64_t kGameplayLargestFile = kStateLargestFile + 3 + 12 + kGameplayLargestEvents * 8;

// A recording ends by itself before its file would be refused: at the frame end from which the counter could
// wrap within the next frame (its events would no longer rise), or when its events, the end event included,
// fill kGameplayLargestEvents. The margin is more than the longest frame's cycles.
constexpr uint32_t kGameplayLastRecordedCycle = 0xFFFFFFFFu - (1u << 20);

struct GameplayRecorder {
  std::vector<uint8_t> startSnapshot;      // a complete state image
  std::vector<GameplayEvent> events;
  std::vector<uint8_t> preReplaySnapshot;  // replaying exactly while not empty
  uint64_t replayIndex = 0;                // the next event to apply
};
extern GameplayRecorder gGameplayRecorder;
// The last gameplay file built by a save.
extern std::vector<uint8_t> gLastGameplayImage;

bool gameplayIsRecording();
bool gameplayIsReplaying();

// False while recording or replaying. Otherwise: the counter to 0, the start snapshot, the events emptied,
// matrix, joysticks and typed text released, recording; prints "Gameplay recording started".
bool startGameplayRecording(bool onEmulationThread);
// Ends a recording with its end event (on the next cycle when the last input came on the counter's cycle,
// never on cycle 0) and prints the size line. Does nothing unless recording.
void stopGameplayRecording();
// The input events recorded so far by the running recording (any thread).
uint32_t gameplayRecordedEventCount();
// True once after a recording ended by itself at its limit (see kGameplayLastRecordedCycle); the front end
// then saves it as the user's stop would have.
bool gameplayTakeEndedAtLimit();
// The size line of a recording of n events (with the end event), "%f" figures cut after two decimals.
std::string gameplaySizeLine(uint32_t events);
// The file image: empty without a start snapshot or events.
std::vector<uint8_t> buildGameplayFile();
// Stops the recording, builds gLastGameplayImage and writes it into "Gameplays" under the prefix and the
// local time; the path written (or tried) in *path. True when written.
bool saveGameplayRecording(const char* namePrefix, std::string* path);
// Reads a gameplay file. Refused (recorder and machine untouched) when larger than kGameplayLargestFile
// (a line names its size) and unless it holds a chunk 11 of a non-zero
// multiple of 8 bytes whose events stand in rising cycle order, none on cycle 0, with the end event last
// and alone, and a start snapshot that loads. Otherwise ends a running replay and recording and takes the
// events and the start snapshot, ready to replay.
bool loadGameplayFile(const uint8_t* bytes, size_t size);
// False unless there is a start snapshot and an event and the recorder is idle. Keeps the machine as the
// pre-replay snapshot, loads the start snapshot, releases the inputs; prints "Gameplay replaying started".
bool startGameplayReplay(bool onEmulationThread);
// Puts the pre-replay machine back (when replaying; prints "Gameplay replaying stopped") and in every case
// releases every key and joystick bit and ends a rendering. False when the pre-replay machine did not load
// (the replay has ended all the same, the machine stays as the replay left it, and the failure is printed).
bool stopGameplayReplay(bool onEmulationThread);

// The loop's side (emulation thread): the replay event due on this cycle's counter, if any. Returns 0 for
// none, 1 with *event filled for an input event to apply, 2 for the end event (the caller then settles
// the loop and calls gameplayReplayEnd).
int gameplayReplayTake(uint8_t* type, uint8_t* value, uint8_t* flags);
// The end event: posts "End of gameplay replay" (or "... render") and stops the replay on the loop.
void gameplayReplayEnd();

// Where the recorder's on-screen notices go (the front end installs its message poster; null: nowhere).
extern void (*gGameplayNotice)(const char* text);
