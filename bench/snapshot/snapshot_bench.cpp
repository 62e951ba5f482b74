// What a state snapshot costs with a D64 in drive 8: the save, the load, the rollback wrapper, and the
// speed of a gameplay replay against a plain run of the same cycles. `snapshot_bench [rounds]` prints the
// median and the slowest of each operation in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_snapshot.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "testbench/testbench.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

void report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  printf("%-26s median %7.3f ms, slowest %7.3f ms (%zu rounds)\n", what, times[times.size() / 2], times.back(),
         times.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 200;
  if (!benchFreeRomMachine(20000000)) return 1;
  driveInsertBlankD64(&gDriveRecords[0], "BENCH", "01");
  gDriveRecords[0].present = 1;

  std::vector<double> save, load, rollback;
  std::vector<uint8_t> image;
  for (int i = 0; i < rounds; ++i) {
    benchRunCycles(1000);
    Clock::time_point t = Clock::now();
    saveState(&image, false, true, false, "", "", "");
    save.push_back(msSince(t));
    t = Clock::now();
    loadState(image.data(), image.size(), false, false, true);
    load.push_back(msSince(t));
    t = Clock::now();
    loadStateWithRollback(image, false, false);
    rollback.push_back(msSince(t));
  }
  printf("state image: %zu bytes\n", image.size());
  report("save", save);
  report("load", load);
  report("load with rollback", rollback);

  // A replay of 10 emulated seconds with a joystick event every frame, against the plain run.
  startGameplayRecording(false);
  for (int f = 0; f < 500; ++f) {
    benchPushInputEvent(InputEvent{kInputEventJoystick2, 0x10, static_cast<uint8_t>(f & 1)});
    benchRunFrames(1);
  }
  stopGameplayRecording();
  Clock::time_point t = Clock::now();
  startGameplayReplay(false);
  while (gameplayIsReplaying()) benchRunFrames(1);
  const double replayMs = msSince(t);
  t = Clock::now();
  benchRunFrames(500);
  const double plainMs = msSince(t);
  printf("replay of 500 frames %.1f ms, plain run %.1f ms: replay at %.2f x the plain speed\n", replayMs, plainMs,
         plainMs / replayMs);
  benchMachineDestroy();
  return 0;
}
