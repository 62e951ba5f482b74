// The render/UI thread's shutdown on a running machine (free ROMs): a gameplay recording still running is
// saved with the messages of ALT+R, a replay still running ends first so that the exit state is the
// machine the replay replaced, and a last-exit state that has not been loaded yet is never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_container.h"
#include "app/snapshot/state_snapshot.h"
#include "app/window/media_request.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/frame_loop/frame_loop.h"
#include "frontend/ui/osd_message.h"
#include "machine/memory/memory_map.h"
#include "platform/platform_time.h"
#include "media/player/sid_tune.h"
#include "testbench/testbench.h"

namespace {

constexpr uint16_t kMarker = 0xC000;  // free RAM the machine at READY leaves alone

std::string consoleText() {
  std::string text;
  for (int i = 0; i < logBufferCountLines(&gConsoleLines); ++i) text += logBufferGetLine(&gConsoleLines, i) + "\n";
  return text;
}

// The RAM byte at kMarker of a state file, or -1 when the file is missing or does not load.
int markerInStateFile(const std::string& path) {
  FileBuffer file;
  if (!fileBufferLoad(&file, path.c_str())) return -1;
  if (!checkState(file.bytes.data(), file.bytes.size(), false, false, true)) return -1;
  StateChunkList chunks;
  if (readStateContainer(kStateMagic, file.bytes.data(), file.bytes.size(), &chunks) != kContainerOk) return -1;
  for (const StateChunk& chunk : chunks) {
    if (chunk.id == kChunkRam && chunk.data.size() == 65536) return chunk.data[kMarker];
  }
  return -1;
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) names.push_back(entry.path().string());
  return names;
}

class Shutdown : public ::testing::Test {
 protected:
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    ASSERT_TRUE(benchWaitForReady(20000000));
    ASSERT_FALSE(folder_.path.empty());
    fileSetBaseFolder(folder_.path);
    gMediaRequestPath.store(nullptr);
    gPsidMode = 0;
    gEnableOsdMessages = 1;
    osdMessageReset();
    consoleClear(&gConsoleLines);
    gGameplayRecorder = GameplayRecorder{};
  }
  void TearDown() override {
    if (gameplayIsReplaying()) stopGameplayReplay(false);
    if (gameplayIsRecording()) stopGameplayRecording();
    gMediaRequestPath.store(nullptr);
    benchMachineDestroy();
  }
  TempFolder folder_;
};

TEST_F(Shutdown, ARunningRecordingIsSavedWithItsMessages) {
  ASSERT_TRUE(startGameplayRecording(false));
  benchPushInputEvent(InputEvent{kInputEventJoystick2, 0x10, kInputFlagPressed});
  benchRunFrames(5);
  frameShutdownServices();
  EXPECT_FALSE(gameplayIsRecording());
  const std::vector<std::string> files = filesIn(dataSubfolderPath("Gameplays"));
  ASSERT_EQ(files.size(), 1u) << "no gameplay written at exit";
  FileBuffer file;
  ASSERT_TRUE(fileBufferLoad(&file, files[0].c_str()));
  EXPECT_TRUE(loadGameplayFile(file.bytes.data(), file.bytes.size())) << "the gameplay saved at exit does not load";
  EXPECT_GE(gGameplayRecorder.events.size(), 2u) << "the joystick event and the end";
  EXPECT_NE(consoleText().find("Morvex gameplay saved to file \"" + files[0] + "\"."), std::string::npos) << consoleText();
  OsdMessageFrame message;
  osdMessageTakeFrame(platformTickMs(), &message);
  EXPECT_TRUE(message.visible);
  EXPECT_STREQ(message.text, "Gameplay recording saved");
}

TEST_F(Shutdown, ARunningReplayEndsBeforeTheExitStateIsSaved) {
  gRam[kMarker] = 0x11;
  ASSERT_TRUE(startGameplayRecording(false));
  benchRunFrames(3);
  stopGameplayRecording();
  gRam[kMarker] = 0x22;  // the machine the user has before the replay
  ASSERT_TRUE(startGameplayReplay(false));
  ASSERT_EQ(gRam[kMarker], 0x11);
  gRam[kMarker] = 0x33;  // what the replay's machine holds at exit
  frameShutdownServices();
  EXPECT_FALSE(gameplayIsReplaying());
  EXPECT_EQ(gRam[kMarker], 0x22);
  EXPECT_EQ(markerInStateFile(lastExitStatePath()), 0x22) << "the exit state is not the machine from before the replay";
}

// A quit before the first frames served the request of the last-exit state: the old state stays, byte for
// byte, and the console says why nothing was written; once it has been served, the exit writes again.
TEST_F(Shutdown, TheLastExitStateIsNotReplacedBeforeItWasLoaded) {
  gRam[kMarker] = 0x44;
  ASSERT_TRUE(frameSaveLastExitState());
  FileBuffer before;
  ASSERT_TRUE(fileBufferLoad(&before, lastExitStatePath().c_str()));
  gRam[kMarker] = 0x55;  // the fresh machine of the next start
  ASSERT_TRUE(frameRequestLastExitState());
  frameShutdownServices();
  FileBuffer after;
  ASSERT_TRUE(fileBufferLoad(&after, lastExitStatePath().c_str()));
  EXPECT_TRUE(after.bytes == before.bytes) << "the last-exit state was replaced before it was loaded";
  EXPECT_NE(consoleText().find("The state saved at the last exit was not loaded yet: it is kept."), std::string::npos);
  // Served (here: taken without loading it): the next exit saves the machine.
  gMediaRequestPath.store(nullptr);
  frameShutdownServices();
  EXPECT_EQ(markerInStateFile(lastExitStatePath()), 0x55);
  EXPECT_NE(consoleText().find("State saved (no cartridge inserted)"), std::string::npos);
}

// A write that fails leaves the old state whole and says so; no "State saved" is printed for it.
TEST_F(Shutdown, AFailedExitStateWriteIsReportedAndKeepsTheOldFile) {
  gRam[kMarker] = 0x66;
  ASSERT_TRUE(frameSaveLastExitState());
  ASSERT_EQ(mkdir((lastExitStatePath() + ".tmp").c_str(), 0755), 0);  // the temporary file cannot be made
  consoleClear(&gConsoleLines);
  gRam[kMarker] = 0x77;
  EXPECT_FALSE(frameSaveLastExitState());
  EXPECT_EQ(markerInStateFile(lastExitStatePath()), 0x66);
  EXPECT_NE(consoleText().find("Cannot save state to file \"" + lastExitStatePath() + "\"."), std::string::npos);
  EXPECT_EQ(consoleText().find("State saved"), std::string::npos) << consoleText();
}

}  // namespace
