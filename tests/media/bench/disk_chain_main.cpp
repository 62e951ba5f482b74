// morvex-diskchain: runs a chain of test programs from one disk image on drive 8 and counts the results
// they report. The first program is loaded as a user would (LOAD"name",8,1 and RUN); each test then writes
// its result to the debug cartridge ($D7FF) and loads the next one from the disk by itself. Every $00 is
// counted and cleared so that the next test's write counts again; the run ends at the first other code,
// when no result comes within the per-test cycle limit, or at the total limit.
//
//   morvex-diskchain IMAGE [--name NAME] [--roms DIR] [--test-cycles N] [--total-cycles N] [--inject 1]
//
// With --inject the first program is put into RAM directly and RUN typed (the autostart of a PRG), the
// others still come over the bus.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/console_lines.h"
#include "machine/emulation/debug_cart.h"
#include "machine/memory/memory_map.h"
#include "media/autostart/prg_autostart.h"
#include "media/bench/bench_disk.h"
#include "media/iec/iec_bus.h"
#include "testbench/testbench.h"

namespace {

// The last file name drive 8 was asked to open ("[HOST::Filename:"..."]").
std::string lastRequestedFile() {
  const std::string tag = "[HOST::Filename:\"";
  for (int i = logBufferCountLines(&gIecConsoleLines) - 1; i >= 0; i--) {
    const std::string line = logBufferGetLine(&gIecConsoleLines, i);
    if (line.rfind(tag, 0) == 0) return line.substr(tag.size(), line.size() - tag.size() - 2);
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: morvex-diskchain IMAGE [--name NAME] [--roms DIR] [--test-cycles N] [--total-cycles N]\n");
    return 2;
  }
  std::string image = argv[1];
  std::string name;
  std::string roms = MORVEX_SHARED_DIR "/roms";
  uint64_t testCycles = 60000000;
  uint64_t totalCycles = 20000000000ull;
  bool inject = false;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--name") {
      name = argv[i + 1];
    } else if (option == "--roms") {
      roms = argv[i + 1];
    } else if (option == "--test-cycles") {
      testCycles = strtoull(argv[i + 1], nullptr, 10);
    } else if (option == "--inject") {
      inject = atoi(argv[i + 1]) != 0;
    } else if (option == "--total-cycles") {
      totalCycles = strtoull(argv[i + 1], nullptr, 10);
    }
  }
  const bool g64 = image.size() > 4 && image.compare(image.size() - 4, 4, ".g64") == 0;
  const std::string folder = image.substr(0, image.rfind('/') + 1);

  BenchMachineOptions options;
  options.romDirectory = roms;
  std::string error;
  if (!benchMachineCreate(options, &error) || !benchDiskAttach(image, g64, folder.empty() ? "./" : folder, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (!benchWaitForReady(20000000)) {
    fprintf(stderr, "no READY prompt\n");
    return 2;
  }
  std::vector<uint8_t> program;
  if (inject) {
    uint32_t index = 0;
    if (!name.empty() && !d64FindEntryByName(&gDriveRecords[0].disk, reinterpret_cast<const uint8_t*>(name.data()),
                                             name.size(), &index)) {
      fprintf(stderr, "\"%s\" is not on the disk\n", name.c_str());
      return 2;
    }
    iecResetDrives(&gIecBus);
    if (!autostartLoadPrg(&gDriveRecords[0].disk, index, gRam, true, gDriveRecords[0].deviceNumber)) {
      fprintf(stderr, "the first program cannot be read\n");
      return 2;
    }
    benchTypeText("RUN:\n");
  } else if (!benchDiskLoadAndRun(name, 40000000, &program, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }

  uint32_t passed = 0;
  int status = 0;
  while (benchCycles() < totalCycles) {
    EmulationRunLimits limits;
    limits.cycles = testCycles;
    // A test writes its result before it loads the next one, so the last file asked for is the one that
    // reports.
    const EmulationStop stop = benchRun(limits);
    const std::string running = lastRequestedFile();
    if (stop != kEmulationStopDebugCart) {
      printf("TIMEOUT %s after %llu cycles without a result (PC=$%04x)\n", running.c_str(),
             static_cast<unsigned long long>(testCycles), benchPc());
      status = 1;
      break;
    }
    const int32_t code = benchDebugCartCode();
    if (code != 0) {
      printf("FAIL %s result $%02x at cycle %llu\n", running.c_str(), code,
             static_cast<unsigned long long>(benchCycles()));
      status = 1;
      break;
    }
    passed++;
    printf("PASS %3u %s at cycle %llu\n", passed, running.c_str(), static_cast<unsigned long long>(benchCycles()));
    fflush(stdout);
    debugCartClearEvent();
  }
  printf("%u results of $00 in a row\n", passed);
  if (getenv("MORVEX_DISKCHAIN_IEC_LOG")) {
    for (int i = 0; i < logBufferCountLines(&gIecConsoleLines); i++) printf("%s\n", logBufferGetLine(&gIecConsoleLines, i).c_str());
  }
  benchDiskDetach();
  benchMachineDestroy();
  return status;
}
