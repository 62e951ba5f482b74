// Under ThreadSanitizer: a tune started by the render side while the emulation thread runs frames (the
// clean restart, the wait for the fresh-start state, the deferred start), then the player's keys (PgDn,
// PgUp, R, SPACE) pressed frame after frame: they change the machine only while it is parked.
#include <gtest/gtest.h>

#include <string>

#include "app/config/settings.h"
#include "app/media/music_player.h"
#include "app/media/sid_start.h"
#include "app/snapshot/state_snapshot.h"
#include "frontend/ui/psid_player.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "media/player/sid_tune.h"
#include "platform/platform_time.h"
#include "testbench/testbench.h"

namespace {

TEST(PsidThreads, StartAndKeysWhileTheEmulationRuns) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  std::string error;
  ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  benchMachineDestroy();
  settingsResetToDefaults();
  gWarpMode = 1;
  restartEmulationThread();
  ASSERT_TRUE(snapshotStateToBuffer(&gPowerOnSnapshot, true, true, true, "", "", ""));
  const std::string path = MORVEX_SHARED_DIR "/media/psid/C64Music/TESTS/Synthetic/psid-v2-3songs-raster.sid";
  static HostKeyState keys;
  keys.keyCallback = nullptr;
  hostKeysClear(&keys);
  const uint8_t presses[] = {kVkNext, kVkPrior, 'R', kVkSpace, kVkSpace, kVkNext};
  bool started = sidStartServeRequest(path.c_str(), true);
  int pressed = 0;
  const uint32_t begin = platformTickMs();
  while (pressed < 60 && platformTickMs() - begin < 60000) {
    // The render thread's order: parked, the player's time taken, the next frame requested, the media
    // request served, then the keys.
    waitEmulationParked();
    musicPlayerParkedStep();
    if (!gPaused.load()) emulationRequestFrame();
    if (!started) started = sidStartServeRequest(path.c_str(), false);
    if (started && gPsidTuneStarted.load()) {
      hostKeysBeginPass(&keys);
      const uint8_t key = presses[pressed % 6];
      keys.down[key].store(1);
      keys.pressed[key].store(1);
      psidPlayerKeys(&keys);
      keys.down[key].store(0);
      hostKeysEndPass(&keys);
      ++pressed;
    }
    platformSleepMs(1);
  }
  waitEmulationParked();
  stopEmulationThread();
  EXPECT_TRUE(started);
  EXPECT_EQ(pressed, 60);
  EXPECT_EQ(gPsidMode, 1);
  gPaused = 0;
  gWarpMode = 0;
  tuneClearLoaded();
  settingsResetToDefaults();
}

}  // namespace
