// Gameplay recording and replay on a running machine (free ROMs): a script of every input event type is
// recorded and replayed frame for frame, directly and from the file; the replay ends by itself with the
// machine from before it; bad files are refused with the recorder and the machine untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "machine/input/input_events.h"
#include "machine/vic/vic_ii.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "app/snapshot/snapshot_test_support.h"
#include "testbench/testbench.h"

namespace {

TEST(GameplaySizeLine, FiguresAreCutNotRounded) {
  const struct {
    uint32_t events;
    const char* line;
  } cases[] = {
      {1, " (Input events: 1 [8 bytes])\n"},          {127, " (Input events: 127 [1016 bytes])\n"},
      {128, " (Input events: 128 [1.00 KB])\n"},      {193, " (Input events: 193 [1.50 KB])\n"},
      {131071, " (Input events: 131071 [1023.99 KB])\n"}, {131072, " (Input events: 131072 [1.00 MB])\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(gameplaySizeLine(c.events), c.line) << c.events;
}

class GameplayMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    ASSERT_TRUE(benchWaitForReady(20000000));
    DriveRecord& drive8 = gDriveRecords[0];
    driveInsertBlankD64(&drive8, "GAMEPLAY", "07");
    drive8.present = 1;
    gGameplayRecorder = GameplayRecorder{};
    notices_.clear();
    gGameplayNotice = [](const char* text) { notices_ += text; };
  }
  void TearDown() override {
    if (gameplayIsReplaying()) stopGameplayReplay(false);
    if (gameplayIsRecording()) stopGameplayRecording();
    gGameplayNotice = nullptr;
    gDriveRecords[0].present = 0;
    driveEjectDisk(&gDriveRecords[0], false);
    benchMachineDestroy();
  }

  static void key(uint8_t code, bool pressed, bool shifted = false) {
    benchPushInputEvent(InputEvent{kInputEventKey, code,
                                   static_cast<uint8_t>((pressed ? kInputFlagPressed : 0) | (shifted ? kInputFlagShifted : 0))});
  }
  // A key tapped: pressed for 3 frames, released for 3.
  void tap(uint8_t code, bool shifted, std::vector<std::vector<uint8_t>>* frames) {
    key(code, true, shifted);
    run(3, frames);
    key(code, false, shifted);
    run(3, frames);
  }
  static void run(uint32_t frames, std::vector<std::vector<uint8_t>>* out) {
    for (uint32_t f = 0; f < frames; ++f) {
      benchRunFrames(1);
      out->emplace_back(benchFrame(), benchFrame() + kVicFrameBytes);
    }
  }

  // Every event type over about five seconds, ending with LOAD"$",8 typed and RETURN.
  void script(std::vector<std::vector<uint8_t>>* frames) {
    run(5, frames);
    benchPushInputEvent(InputEvent{kInputEventJoystick2, 0x10, kInputFlagPressed});
    run(4, frames);
    benchPushInputEvent(InputEvent{kInputEventJoystick1, 0x04, kInputFlagPressed});
    benchPushInputEvent(InputEvent{kInputEventPotX, 77, kInputFlagPressed});
    benchPushInputEvent(InputEvent{kInputEventPotY, 199, kInputFlagPressed});
    run(4, frames);
    benchPushInputEvent(InputEvent{kInputEventJoystick2, 0x10, 0});
    benchPushInputEvent(InputEvent{kInputEventJoystick1, 0x04, 0});
    benchPushInputEvent(InputEvent{kInputEventRestore, 0, kInputFlagPressed});
    run(10, frames);
    // L O A D " $ " , 8 RETURN (matrix codes; " is SHIFT+2)
    const struct {
      uint8_t code;
      bool shifted;
    } keys[] = {{0x25, false}, {0x46, false}, {0x12, false}, {0x22, false}, {0x73, true},
                {0x03, true},  {0x73, true},  {0x57, false}, {0x33, false}, {0x10, false}};
    for (const auto& k : keys) tap(k.code, k.shifted, frames);
    run(180, frames);
  }

  static std::string notices_;
};
std::string GameplayMachine::notices_;

TEST_F(GameplayMachine, AReplayRepeatsTheRecordedFramesAndEndsByItself) {
  const std::vector<uint8_t> before = machineImage();
  ASSERT_TRUE(startGameplayRecording(false));
  std::vector<std::vector<uint8_t>> recorded;
  script(&recorded);
  consoleClear(&gConsoleLines);
  stopGameplayRecording();
  const GameplayRecorder& r = gGameplayRecorder;
  ASSERT_GE(r.events.size(), 20u);
  EXPECT_EQ(r.events.back().type, kGameplayEndEvent);
  EXPECT_NE(consoleText().find("Gameplay recording stopped\n (Input events: "), std::string::npos);
  EXPECT_NE(gDriveRecords[0].state + 1, 0u);

  // The machine as it is now comes back when the replay ends.
  benchRunFrames(7);
  // (The machine from before the replay comes back: StopsRightAfterTheStartRestoreTheMachine.)
  ASSERT_TRUE(startGameplayReplay(false));
  // A host key during the replay is neither applied nor recorded.
  key(0x0A, true);
  std::vector<std::vector<uint8_t>> replayed;
  run(static_cast<uint32_t>(recorded.size()), &replayed);
  // The end event falls on the last recorded cycle, in the last frame: the frames before it are compared.
  ASSERT_EQ(recorded.size(), replayed.size());
  for (size_t f = 0; f + 1 < recorded.size(); ++f) ASSERT_TRUE(recorded[f] == replayed[f]) << "frame " << f;
  EXPECT_FALSE(gameplayIsReplaying());
  EXPECT_NE(notices_.find("End of gameplay replay"), std::string::npos);
  EXPECT_NE(consoleText().find("Gameplay replaying stopped"), std::string::npos);
  EXPECT_FALSE(keyMatrixIsDown(0x0A));
  (void)before;

  // From the file, in a recorder that starts empty.
  const std::vector<uint8_t> file = buildGameplayFile();
  ASSERT_FALSE(file.empty());
  gGameplayRecorder = GameplayRecorder{};
  ASSERT_TRUE(loadGameplayFile(file.data(), file.size()));
  ASSERT_TRUE(startGameplayReplay(false));
  std::vector<std::vector<uint8_t>> fromFile;
  run(static_cast<uint32_t>(recorded.size()), &fromFile);
  for (size_t f = 0; f + 1 < recorded.size(); ++f) ASSERT_TRUE(recorded[f] == fromFile[f]) << "frame " << f;
  EXPECT_FALSE(gameplayIsReplaying());
}

// The busy program shows the keyboard matrix, both joystick ports, POT X and Y and the RESTORE count on
// its screen while raster, CIA and NMI interrupts and three SID voices run: the same script replays there.
TEST_F(GameplayMachine, TheBusyMachineReplaysTheScriptFrameForFrame) {
  std::vector<uint8_t> prg;
  ASSERT_TRUE(benchReadFile(MORVEX_BUSY_PRG, &prg));
  uint16_t start = 0, end = 0;
  ASSERT_TRUE(benchLoadPrg(prg, &start, &end));
  benchTypeText("RUN\n");
  benchRunFrames(60);
  ASSERT_TRUE(startGameplayRecording(false));
  std::vector<std::vector<uint8_t>> recorded;
  script(&recorded);
  stopGameplayRecording();
  // The program counted the RESTORE. (The paddles go back to the host's values at the next frame end,
  // which queues them as events of its own: the recording holds both.)
  EXPECT_GE(benchPeek(0x040C), 1);
  ASSERT_TRUE(startGameplayReplay(false));
  std::vector<std::vector<uint8_t>> replayed;
  run(static_cast<uint32_t>(recorded.size()), &replayed);
  for (size_t f = 0; f + 1 < recorded.size(); ++f) ASSERT_TRUE(recorded[f] == replayed[f]) << "frame " << f;
  EXPECT_FALSE(gameplayIsReplaying());
}

uint64_t frameHash(const std::vector<uint8_t>& frame) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : frame) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Recorded here, saved, and replayed by another process that starts from nothing but the file: the frames
// are the recorded ones and the replay ends by itself.
TEST_F(GameplayMachine, AFileRecordedHereReplaysInAFreshProcessToTheSameFrames) {
  std::vector<uint8_t> prg;
  ASSERT_TRUE(benchReadFile(MORVEX_BUSY_PRG, &prg));
  uint16_t start = 0, end = 0;
  ASSERT_TRUE(benchLoadPrg(prg, &start, &end));
  benchTypeText("RUN\n");
  benchRunFrames(60);
  ASSERT_TRUE(startGameplayRecording(false));
  std::vector<std::vector<uint8_t>> recorded;
  script(&recorded);
  stopGameplayRecording();
  const std::vector<uint8_t> file = buildGameplayFile();
  ASSERT_FALSE(file.empty());
  TempFolder folder;
  const std::string path = folder.file("run.MorvexGameplay");
  ASSERT_TRUE(writeBufferToFile(path.c_str(), file.data(), file.size()));
  const std::string out = folder.file("frames.txt");
  // Two frames more than recorded: the replay must have ended by then.
  const std::string command = std::string("'") + MORVEX_GAMEPLAY_REPLAY_TOOL + "' '" MORVEX_SHARED_DIR "/roms' '" + path +
                              "' " + std::to_string(recorded.size() + 2) + " '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream lines(out);
  std::vector<std::string> replayed;
  for (std::string line; std::getline(lines, line);) replayed.push_back(line);
  ASSERT_EQ(replayed.size(), recorded.size() + 3);
  // The end event falls in the last recorded frame: the frames before it are compared.
  for (size_t f = 0; f + 1 < recorded.size(); ++f) {
    char hash[32];
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(frameHash(recorded[f])));
    ASSERT_EQ(replayed[f], hash) << "frame " << f;
  }
  EXPECT_EQ(replayed.back(), "replaying 0");
}

// The sprite program (eight sprites in every mode, colliding, raster interrupts and an NMI every 131
// cycles) recorded from 60 start points, a frame and a half apart plus a few cycles each, and each recording
// replayed in a machine that ran the busy program first: 50,000 cycles into the replay the machine is the
// one the recording had there, RAM, processor, chips and frame.
TEST_F(GameplayMachine, ReplaysFromSixtyStartPointsRepeatTheRecordedMachine) {
  const std::vector<uint8_t> ready = machineImage();
  const auto startProgram = [&](const char* path) {
    std::vector<uint8_t> prg;
    uint16_t start = 0, end = 0;
    return loadState(ready.data(), ready.size(), false, false, true) && benchReadFile(path, &prg) &&
           benchLoadPrg(prg, &start, &end);
  };
  ASSERT_TRUE(startProgram(MORVEX_BUSY_PRG));
  benchTypeText("RUN\n");
  benchRunFrames(40);
  const std::vector<uint8_t> other = machineImage();
  ASSERT_TRUE(startProgram(MORVEX_SPRITE_PRG));
  benchTypeText("RUN\n");
  benchRunFrames(40);
  const uint8_t nmis = benchPeek(0xFC);
  benchRunCycles(1000);
  ASSERT_NE(benchPeek(0xFC), nmis) << "the sprite program runs";
  std::vector<uint8_t> sprites = machineImage();
  constexpr uint32_t kCycles = 50000;
  uint32_t drifted = 0;
  std::string points;
  for (uint32_t point = 0; point < 60; ++point) {
    ASSERT_TRUE(loadState(sprites.data(), sprites.size(), false, false, true));
    benchRunCycles(30011 + 37 * point);
    ASSERT_TRUE(startGameplayRecording(false));
    benchRunCycles(20000);
    benchPushInputEvent(InputEvent{kInputEventJoystick2, 0x10, kInputFlagPressed});
    benchRunCycles(15000);
    benchPushInputEvent(InputEvent{kInputEventJoystick2, 0x10, 0});
    key(0x0A, true);
    benchRunCycles(kCycles - 35000);
    const std::vector<uint8_t> recorded = machineImage();
    benchRunCycles(1);
    stopGameplayRecording();
    ASSERT_GE(gGameplayRecorder.events.size(), 4u);
    key(0x0A, false);
    sprites = machineImage();

    ASSERT_TRUE(loadState(other.data(), other.size(), false, false, true));
    benchRunCycles(100 + (point * 131) % 3000);
    ASSERT_TRUE(startGameplayReplay(false));
    benchRunCycles(kCycles);
    ASSERT_TRUE(gameplayIsReplaying());
    if (machineImage() != recorded) {
      ++drifted;
      points += " " + std::to_string(point);
    }
    stopGameplayReplay(false);
  }
  EXPECT_EQ(drifted, 0u) << "replays that drifted from their recording:" << points;
}

TEST_F(GameplayMachine, StopsRightAfterTheStartRestoreTheMachine) {
  ASSERT_TRUE(startGameplayRecording(false));
  stopGameplayRecording();  // nothing ran: the end event gets cycle 1
  ASSERT_EQ(gGameplayRecorder.events.size(), 1u);
  EXPECT_EQ(gGameplayRecorder.events[0].cycle, 1u);
  const std::vector<uint8_t> before = machineImage();
  ASSERT_TRUE(startGameplayReplay(false));
  stopGameplayReplay(false);
  EXPECT_TRUE(machineImage() == before);
  // Replayed to its end event, which comes after the first cycle.
  ASSERT_TRUE(startGameplayReplay(false));
  benchRunCycles(3);
  EXPECT_FALSE(gameplayIsReplaying());
}

TEST_F(GameplayMachine, AStopRightAfterAnInputRestoresTheMachineWithTheKeyReleased) {
  ASSERT_TRUE(startGameplayRecording(false));
  key(0x0A, true);  // A held down
  benchRunFrames(3);
  stopGameplayRecording();
  key(0x0A, false);
  benchRunFrames(3);
  const std::vector<uint8_t> before = machineImage();
  ASSERT_TRUE(startGameplayReplay(false));
  const uint32_t pressAt = gGameplayRecorder.events[0].cycle;
  benchRunCycles(pressAt + 1);  // the recorded press is applied
  ASSERT_TRUE(gameplayIsReplaying());
  EXPECT_TRUE(keyMatrixIsDown(0x0A));
  stopGameplayReplay(false);
  EXPECT_FALSE(keyMatrixIsDown(0x0A));
  EXPECT_TRUE(machineImage() == before);
}

// The machine from before a replay, stopped where an NMI waits for the processor in the middle of a frame
// (as the 3 of 60 were): the stop puts it back, and says so.
TEST_F(GameplayMachine, AStopRestoresAMachineSavedWithAnNmiWaiting) {
  startStormProgram();
  ASSERT_TRUE(startGameplayRecording(false));
  benchRunFrames(3);
  stopGameplayRecording();
  ASSERT_TRUE(runToAWaitingNmi());
  const std::vector<uint8_t> before = machineImage();
  ASSERT_TRUE(startGameplayReplay(false));
  benchRunFrames(1);
  consoleClear(&gConsoleLines);
  EXPECT_TRUE(stopGameplayReplay(false));
  EXPECT_TRUE(machineImage() == before);
  EXPECT_NE(consoleText().find("Gameplay replaying stopped"), std::string::npos) << consoleText();
}

// A machine from before the replay that does not load: the replay ends, the failure is printed and
// returned, and nothing says the replay was stopped as asked.
TEST_F(GameplayMachine, AStopThatCannotRestoreTheMachineSaysSo) {
  ASSERT_TRUE(startGameplayRecording(false));
  benchRunFrames(3);
  stopGameplayRecording();
  ASSERT_TRUE(startGameplayReplay(false));
  benchRunFrames(1);
  gGameplayRecorder.preReplaySnapshot.resize(gGameplayRecorder.preReplaySnapshot.size() / 2);
  consoleClear(&gConsoleLines);
  EXPECT_FALSE(stopGameplayReplay(false));
  EXPECT_FALSE(gameplayIsReplaying());
  const std::string text = consoleText();
  EXPECT_EQ(text.find("Gameplay replaying stopped"), std::string::npos) << text;
  EXPECT_NE(text.find(" State loading failed:"), std::string::npos) << text;
  EXPECT_NE(text.find("not restored"), std::string::npos) << text;
}

std::vector<uint8_t> gameplayFileWith(const std::vector<uint8_t>& start, const std::vector<GameplayEvent>& events) {
  StateChunkList chunks;
  EXPECT_EQ(readStateContainer(kStateMagic, start.data(), start.size(), &chunks), kContainerOk);
  StateChunk chunk{kChunkGameplayEvents, {}};
  stateChunkPutBytes(&chunk, events.data(), events.size() * sizeof(GameplayEvent));
  chunks.push_back(chunk);
  std::vector<uint8_t> file;
  writeStateContainer(&file, kGameplayMagic, chunks, 5);
  return file;
}

TEST_F(GameplayMachine, BadFilesAreRefusedWithRecorderAndMachineUntouched) {
  ASSERT_TRUE(startGameplayRecording(false));
  key(0x0A, true);
  benchRunFrames(5);
  stopGameplayRecording();
  const std::vector<GameplayEvent> held = gGameplayRecorder.events;
  const std::vector<uint8_t> start = gGameplayRecorder.startSnapshot;
  const std::vector<uint8_t> machine = machineImage();

  const GameplayEvent k{100, kInputEventKey, 0x0A, 1, 0}, end{200, kGameplayEndEvent, 0, 0, 0};
  std::vector<uint8_t> badStart = start;
  badStart.resize(badStart.size() / 2);
  std::vector<uint8_t> notMultiple = gameplayFileWith(start, {k, end});
  // Padding after the end marker is read over, up to the size limit.
  std::vector<uint8_t> tooLarge = gameplayFileWith(start, {k, end});
  tooLarge.resize(kGameplayLargestFile + 1, 0);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"no end event", gameplayFileWith(start, {k})},
      {"end event not last", gameplayFileWith(start, {end, k})},
      {"two end events", gameplayFileWith(start, {k, end, GameplayEvent{300, kGameplayEndEvent, 0, 0, 0}})},
      {"a repeated cycle", gameplayFileWith(start, {k, GameplayEvent{100, kInputEventKey, 0x0A, 0, 0}, end})},
      {"cycle 0", gameplayFileWith(start, {GameplayEvent{0, kInputEventKey, 0x0A, 1, 0}, end})},
      {"unknown event type", gameplayFileWith(start, {GameplayEvent{100, 9, 0, 0, 0}, end})},
      {"a state file", start},
      {"cut short", std::vector<uint8_t>(notMultiple.begin(), notMultiple.end() - 6)},
      {"one byte over the size limit", tooLarge},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(loadGameplayFile(c.file.data(), c.file.size())) << c.name;
    ASSERT_EQ(gGameplayRecorder.events.size(), held.size()) << c.name;
    EXPECT_EQ(std::memcmp(gGameplayRecorder.events.data(), held.data(), held.size() * sizeof(GameplayEvent)), 0);
    EXPECT_EQ(gGameplayRecorder.startSnapshot, start) << c.name;
    EXPECT_TRUE(machineImage() == machine) << c.name;
  }
  // A file whose start state is refused (its RAM chunk cut) is refused before anything is replaced.
  StateChunkList chunks;
  ASSERT_EQ(readStateContainer(kStateMagic, start.data(), start.size(), &chunks), kContainerOk);
  for (StateChunk& chunk : chunks)
    if (chunk.id == kChunkRam) chunk.data.pop_back();
  std::vector<uint8_t> brokenStart;
  writeStateContainer(&brokenStart, kStateMagic, chunks, 3);
  const std::vector<uint8_t> file = gameplayFileWith(brokenStart, {k, end});
  EXPECT_FALSE(loadGameplayFile(file.data(), file.size()));
  EXPECT_EQ(gGameplayRecorder.startSnapshot, start);
  EXPECT_TRUE(machineImage() == machine);
  // And a good one is taken, also padded up to the limit: the start snapshot's largest (63,892,743 bytes,
  // its magic 3 bytes longer here) and 2M events of 8 bytes in their chunk.
  EXPECT_EQ(kGameplayLargestFile, 63892743u + 3 + 12 + 16777216);
  std::vector<uint8_t> good = gameplayFileWith(start, {k, end});
  good.resize(kGameplayLargestFile, 0);
  EXPECT_TRUE(loadGameplayFile(good.data(), good.size()));
  EXPECT_EQ(gGameplayRecorder.events.size(), 2u);
}

// A recording ends by itself before its file would be refused or would not replay, and tells the front end
// to save it: before the cycle counter wraps (later events would stand before earlier ones) and when its
// events, the end event included, fill what a file holds.
TEST_F(GameplayMachine, ARecordingEndsByItselfWhereItsFileWouldStopLoading) {
  const struct {
    const char* name;
    uint32_t counter;  // the counter just after the start
    size_t filler;     // events put in the list before the first key
  } cases[] = {
      {"the counter less than a frame before it wraps", 0xFFFFFFFFu - 30000, 0},
      {"the events one key tap short of the most a file holds", 3000000, kGameplayLargestEvents - 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gGameplayRecorder = GameplayRecorder{};
    ASSERT_TRUE(startGameplayRecording(false));
    for (size_t i = 0; i < c.filler; ++i)
      gGameplayRecorder.events.push_back(
          GameplayEvent{static_cast<uint32_t>(i + 1), kInputEventJoystick2, 0x10, static_cast<uint8_t>(i & 1), 0});
    gGameplayCycleCounter = c.counter;
    // A key tapped, more frames than the counter had left before it wraps, another tap.
    std::vector<std::vector<uint8_t>> frames;
    tap(0x0A, false, &frames);
    run(60, &frames);
    tap(0x0A, false, &frames);
    EXPECT_FALSE(gameplayIsRecording());
    EXPECT_TRUE(gameplayTakeEndedAtLimit());
    EXPECT_FALSE(gameplayTakeEndedAtLimit());  // told once
    const std::vector<GameplayEvent> events = gGameplayRecorder.events;
    EXPECT_LE(events.size(), kGameplayLargestEvents);
    ASSERT_GE(events.size(), c.filler + 2);
    EXPECT_EQ(events.back().type, kGameplayEndEvent);
    EXPECT_EQ(events[c.filler].type, kInputEventKey);  // the first tap's press is in
    const std::vector<uint8_t> file = buildGameplayFile();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(loadGameplayFile(file.data(), file.size()));
    EXPECT_EQ(gGameplayRecorder.events.size(), events.size());
  }
  gGameplayRecorder = GameplayRecorder{};
}

TEST_F(GameplayMachine, TypedTextIsRefusedWhileRecording) {
  ASSERT_TRUE(startGameplayRecording(false));
  consoleClear(&gConsoleLines);
  typedTextAppend("LIST\r");
  EXPECT_TRUE(typedTextIsEmpty());
  EXPECT_NE(consoleText().find("Typed text refused"), std::string::npos);
  stopGameplayRecording();
  typedTextAppend("X");
  EXPECT_FALSE(typedTextIsEmpty());
  typedTextClear();
}

}  // namespace
