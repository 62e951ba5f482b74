// Media controls from another thread while the emulation thread runs frames (also run under
// ThreadSanitizer): the Final Cartridge III freeze button and the datasette's keys are queued to the loop
// and each taken exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "machine/emulation/front_end_flags.h"
#include "machine/emulation/debug_cart.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/memory/memory_map.h"
#include "media/cartridge/cartridge.h"
#include "media/tape/tape_image.h"
#include "testbench/testbench.h"

namespace {

struct MediaThreads : ::testing::Test {
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    benchMachineDestroy();
    gWarpMode = 1;  // one C64 frame per request
  }
  void TearDown() override {
    stopEmulationThread();
    ejectCartridge(&gCartridge);
    ejectTape(&gTapeImage);
    gWarpMode = 0;
  }

  // The render thread's side of one frame: wait for the parked thread, request, wait until it parks again.
  static void runFrame() {
    waitEmulationParked();
    emulationRequestFrame();
    while (gEmulationSync.load(std::memory_order_acquire) == kEmulationRequested) std::this_thread::yield();
    waitEmulationParked();
  }

  // Runs frames until `done` holds (checked while the thread is parked); false after `limit` frames.
  template <typename Done>
  static bool runFramesUntil(Done done, int limit) {
    for (int frame = 0; frame < limit; ++frame) {
      if (done()) return true;
      runFrame();
    }
    return done();
  }
};

TEST_F(MediaThreads, FreezeButtonPressedWhileFramesRun) {
  const std::string path = MORVEX_OWN_PROGS_DIR "/cart/final_cartridge3.crt";
  ASSERT_TRUE(loadCrtFile(&gCartridge, path.c_str())) << path;
  cartridgeReset(&gCartridge);
  restartEmulationThread();  // powers up with the cartridge in: the KERNAL starts it
  // The cartridge's checks pass and it waits for the button ($5A at $03).
  ASSERT_TRUE(runFramesUntil([] { return gRam[3] == 0x5A; }, 300));
  ASSERT_EQ(gDebugCartExitCode.load(), 0);
  EXPECT_EQ(gRam[2], 0);

  std::atomic<bool> pressed{false};
  std::thread button([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cartridgePressFreezeButton();
    pressed.store(true, std::memory_order_release);
  });
  // Frames run while the other thread presses; then until the NMI handler reports.
  ASSERT_TRUE(runFramesUntil([&] { return pressed.load(std::memory_order_acquire) && gRam[4] == 0xA5; }, 1000));
  button.join();
  for (int frame = 0; frame < 10; ++frame) runFrame();
  EXPECT_EQ(gRam[2], 1);  // the handler ran once
  EXPECT_EQ(gDebugCartExitCode.load(), 0);
  // Ultimax mode, bank 0, the NMI line released by the handler.
  EXPECT_EQ(gCartridge.state.gameLine, 0);
  EXPECT_EQ(gCartridge.state.exromLine, 1);
  EXPECT_EQ(gCartridge.state.bank, 0);
  EXPECT_EQ(gCartridge.state.nmiLine, 1);
}

TEST_F(MediaThreads, TapeKeysFromAnotherThreadWhileATapePlays) {
  std::vector<uint8_t> tap;
  ASSERT_TRUE(benchReadFile(MORVEX_SHARED_DIR "/media/open-roms/testtape-c64-pal-normal.tap", &tap));
  restartEmulationThread();
  for (int frame = 0; frame < 150; ++frame) runFrame();  // to READY.
  ASSERT_TRUE(mountTapImage(&gTapeImage, tap.data(), tap.size()));
  benchTypeText("LOAD\"\",1\n");
  const uint32_t toggles = tapeRequestsTaken(kTapeRequestTogglePlay);
  const uint32_t rewinds = tapeRequestsTaken(kTapeRequestRewind);
  const uint32_t ejects = tapeRequestsTaken(kTapeRequestEject);
  ASSERT_TRUE(tapeQueueRequest(kTapeRequestTogglePlay));  // PLAY: the KERNAL starts the motor
  ASSERT_TRUE(runFramesUntil([] { return gTapeRunning != 0 && gTapeImage.position > 1000; }, 400));

  // While frames run: PLAY up and down three times, a rewind, PLAY again, and at last the eject.
  const std::vector<TapeRequest> keys = {kTapeRequestTogglePlay, kTapeRequestTogglePlay, kTapeRequestTogglePlay,
                                         kTapeRequestTogglePlay, kTapeRequestRewind,     kTapeRequestTogglePlay,
                                         kTapeRequestEject};
  std::atomic<bool> sent{false};
  std::thread deck([&] {
    for (TapeRequest key : keys) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      while (!tapeQueueRequest(key)) std::this_thread::yield();
    }
    sent.store(true, std::memory_order_release);
  });
  ASSERT_TRUE(runFramesUntil([&] { return sent.load(std::memory_order_acquire) && !tapeRequestsWaiting(); }, 2000));
  deck.join();
  EXPECT_EQ(tapeRequestsTaken(kTapeRequestTogglePlay), toggles + 6);
  EXPECT_EQ(tapeRequestsTaken(kTapeRequestRewind), rewinds + 1);
  EXPECT_EQ(tapeRequestsTaken(kTapeRequestEject), ejects + 1);
  EXPECT_TRUE(gTapeImage.data.empty());
  EXPECT_EQ(gTapeImage.playFlag, 0);
  EXPECT_EQ(gTapeRunning, 0);
}

}  // namespace
