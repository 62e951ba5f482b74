// Replays a gameplay file in a headless machine of a process of its own (free ROMs, drive 8 present as the
// program has it) and writes one line per frame, the colour-index frame's FNV-1a hash in hex, then a last
// line "replaying 0" or "replaying 1" (whether the replay still runs):
//   gameplay_replay_frames <rom folder> <gameplay file> <frames> <out file>
// Exit code 1 when the file is refused or the replay does not start. The gameplay test runs it to show that
// a recording replays in a fresh process as it was recorded.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/snapshot/gameplay.h"
#include "machine/vic/vic_ii.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "testbench/testbench.h"

namespace {

uint64_t frameHash(const uint8_t* frame) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < kVicFrameBytes; ++i) h = (h ^ frame[i]) * 1099511628211ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: gameplay_replay_frames <rom folder> <gameplay file> <frames> <out file>\n");
    return 2;
  }
  BenchMachineOptions options;
  options.romDirectory = argv[1];
  std::string error;
  std::vector<uint8_t> file;
  if (!benchMachineCreate(options, &error) || !benchReadFile(argv[2], &file)) {
    fprintf(stderr, "%s\n", error.empty() ? "cannot read the gameplay file" : error.c_str());
    return 2;
  }
  gDriveRecords[0].present = 1;
  if (!loadGameplayFile(file.data(), file.size()) || !startGameplayReplay(false)) return 1;
  FILE* out = fopen(argv[4], "w");
  if (!out) return 2;
  const long frames = strtol(argv[3], nullptr, 10);
  for (long f = 0; f < frames; ++f) {
    benchRunFrames(1);
    fprintf(out, "%016llx\n", static_cast<unsigned long long>(frameHash(benchFrame())));
  }
  fprintf(out, "replaying %d\n", gameplayIsReplaying() ? 1 : 0);
  const bool written = fclose(out) == 0;
  benchMachineDestroy();
  return written ? 0 : 2;
}
