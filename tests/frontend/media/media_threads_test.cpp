// Under ThreadSanitizer: media requests, program starts, the typed RUN and the selector's keys served
// while the emulation thread runs frames change the machine only while it is parked (the render side
// requests the next frame first, as the frame loop of a busy display would, then serves).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/snapshot/state_snapshot.h"
#include "app/window/media_request.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/media/media_dispatch.h"
#include "machine/emulation/debug_cart.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "media/cartridge/cartridge.h"
#include "media/disk/d64_image.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "testbench/testbench.h"

namespace {

std::string ownProgram(const char* relative) { return std::string(MORVEX_OWN_PROGS) + "/" + relative; }

TEST(MediaDispatchThreads, RequestsAndStartsWaitForTheParkedEmulationThread) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  std::string error;
  ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  benchMachineDestroy();
  TempFolder folder;
  fileSetBaseFolder(folder.path);
  settingsResetToDefaults();
  gWarpMode = 1;
  gDebugCartEnabled = 1;
  gDebugCartDontQuit = 1;
  restartEmulationThread();
  ASSERT_TRUE(snapshotStateToBuffer(&gPowerOnSnapshot, true, false, true, "", "", ""));
  gFreshStartWanted = 1;
  gFreshStartTaken = 0;
  gFreshStartState.clear();
  mediaDispatchReset();
  DriveRecord& drive = gDriveRecords[0];
  waitEmulationParked();
  iecSetWorkingDirectory(&drive, folder.path);
  drive.present = 1;

  // A disk of two programs, written by the project's own writer.
  std::vector<uint8_t> program;
  ASSERT_TRUE(benchReadFile(ownProgram("media/exit42.prg"), &program));
  DiskImage disk;
  d64BuildBlank(&disk, "THREADS", "TT");
  d64WriteFile(&disk, program.data(), program.size(), "ONE");
  d64WriteFile(&disk, program.data(), program.size(), "TWO");
  const std::string diskPath = folder.file("two.d64");
  ASSERT_TRUE(writeBufferToFile(diskPath.c_str(), disk.image.data(), disk.image.size()));
  const std::vector<uint8_t> g64 = convertD64ToG64(disk.image.data(), disk.image.size());
  const std::string g64Path = folder.file("two.g64");
  ASSERT_TRUE(writeBufferToFile(g64Path.c_str(), g64.data(), g64.size()));
  std::vector<uint8_t> state;
  ASSERT_TRUE(snapshotStateToBuffer(&state, false, true, false, "", "", ""));
  const std::string statePath = folder.file("saved.MorvexState");
  ASSERT_TRUE(writeBufferToFile(statePath.c_str(), state.data(), state.size()));

  const std::string requests[] = {
      ownProgram("media/exit42.prg"), diskPath, g64Path, MORVEX_SHARED_DIR "/media/open-roms/testtape-c64-pal-normal.tap",
      ownProgram("cart/ultimax_exit42.crt"), statePath, diskPath,
  };
  static HostKeyState keys;
  keys.keyCallback = nullptr;
  hostKeysClear(&keys);
  // The render side: request a frame, then serve while it runs (the dispatch waits for the park itself).
  auto frame = [&] {
    waitEmulationParked();
    emulationRequestFrame();
    mediaDispatchFrame();
  };
  auto press = [&](uint8_t vk, bool shift) {
    waitEmulationParked();
    emulationRequestFrame();
    hostKeysClear(&keys);
    if (shift) keys.down[kVkShift].store(1);
    keys.down[vk].store(1);
    keys.pressed[vk].store(1);
    hostKeysBeginPass(&keys);
    fileSelectorHandleKeys(&keys);
    hostKeysEndPass(&keys);
  };
  for (const std::string& path : requests) {
    waitEmulationParked();
    emulationRequestFrame();
    ASSERT_TRUE(postMediaRequestIfIdle(path.c_str()));
    mediaDispatchFrame();
    EXPECT_EQ(gMediaRequestPath.load(), nullptr) << path;
    for (int i = 0; i < 20; ++i) frame();
  }
  // The selector is open on the last disk: SHIFT+RETURN injects into the running machine, RETURN starts
  // the typed LOAD once the fresh-start point has passed, and the typed RUN follows the load.
  waitEmulationParked();
  debugCartClearEvent();
  ASSERT_TRUE(fileSelectorOpenDrive8());
  press(kVkDown, false);
  press(kVkReturn, true);
  ASSERT_TRUE(fileSelectorOpenDrive8());
  press(kVkReturn, false);
  for (int i = 0; i < 3000 && !gDebugCartEvent.load(); ++i) frame();
  waitEmulationParked();
  EXPECT_TRUE(gDebugCartEvent.load());
  EXPECT_EQ(gDebugCartExitCode.load(), 42);
  stopEmulationThread();
  ejectCartridge(&gCartridge);
  driveEjectDisk(&drive, false);
  mediaDispatchReset();
  gWarpMode = 0;
  settingsResetToDefaults();
}

}  // namespace
