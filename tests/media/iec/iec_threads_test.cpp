// The render thread polls iecAnyDeviceActive while the emulation thread runs the device: the poll sees
// the transfer and then the idle bus, without a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/file_buffer.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "media/iec_test_bus.h"

namespace {

TEST(IecThreads, ActivityPolledFromAnotherThread) {
  iecResetDrives(&gIecBus);
  DriveRecord* drive = &gDriveRecords[0];
  driveInsertBlankD64(drive, "THREADS", "01");
  std::vector<uint8_t> data(2000, 0x33);
  ASSERT_TRUE(d64WriteFile(&drive->disk, data.data(), data.size(), "DATA"));
  drive->present = 1;

  std::atomic<bool> done{false};
  std::atomic<uint32_t> activePolls{0};
  std::thread poller([&] {
    while (!done.load(std::memory_order_acquire)) {
      if (iecAnyDeviceActive(&gIecBus)) activePolls.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::yield();
    }
  });
  IecTestBus bus(drive);
  // On a loaded host the poller may not run at all during one transfer: repeat the transfer until it has
  // seen the device busy (each round must still read the file whole).
  for (int round = 0; round < 200 && activePolls.load(std::memory_order_relaxed) == 0; ++round) {
    bool timedOut = false;
    ASSERT_TRUE(bus.listenAndSend(8, 0xF0, {'D', 'A', 'T', 'A'}));
    const std::vector<uint8_t> bytes = bus.talkAndReceive(8, 0x60, &timedOut);
    bus.tick(2000);
    ASSERT_EQ(bytes, data) << "round " << round;
  }
  done.store(true, std::memory_order_release);
  poller.join();
  EXPECT_GT(activePolls.load(), 0u);
  EXPECT_FALSE(iecAnyDeviceActive(&gIecBus));
  drive->present = 0;
  driveEjectDisk(drive, false);
}

}  // namespace
