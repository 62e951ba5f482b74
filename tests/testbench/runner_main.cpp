// morvex-testbench: runs a list of self-checking C64 test programs, each on a fresh machine in its own
// process, and prints one line per entry:
//   PASS|FAIL|TIMEOUT|SKIP <folder>/<prg> <medium or -> <exit code, or the reason, or the PC at the limit>
// and a last line "N passed, N failed, N skipped".
//
//   morvex-testbench LIST [--root DIR] [--roms DIR] [--jobs N] [--only SUBSTRING] [--limit-scale F]
//                         [--seed S] [--expected FILE] [--png DIR] [--start-border N]
//
// A "screenshot" entry passes when the frame at the program's $D7FF write (or at the cycle limit) equals
// the picture recorded on a real C64, references/<prg>.png in the entry's folder (screenshot.h); else it
// fails with the number of differing pixels.
// With --png the final frame of every entry that ran is written to DIR as a PNG picture named after the
// entry (its folder, program and medium, with '/' and '.' turned into '_'), and for a screenshot entry
// the differences from the recorded picture beside it (the same name ending in "_diff").
// The recorded pictures were made with the original KERNAL, which leaves the border light blue (14); the
// free one leaves it blue (6). With --start-border N a screenshot entry's machine gets border colour N after
// the boot, before its program is loaded.
// A plain PRG entry starts as a user starts it: drive 8 serves the entry's folder, LOAD"NAME.PRG",8,1 and
// RUN go into the KERNAL's keyboard buffer ($0277, count $C6). With --prg-start copy the program is put
// into RAM directly (as the KERNAL's LOAD would place it) and RUN typed instead; when BASIC answers RUN with
// its prompt before the program's entry ran (a start line the free BASIC refuses), the SYS of the program's
// first line is typed at the prompt. An entry whose comment
// names the file to load it by ("... using "NAME" as filename") is loaded by that name either way, and a
// disk entry's LOAD and RUN go into the keyboard buffer too: nothing is typed on the key matrix, whose row
// line 4 (the right shift key of a typed quote) is the VIC-II's light-pen input.
// With --original-timing the free KERNAL gets a fixture for the things the recorded pictures follow
// besides the character set: its interrupt entry takes the original's 29 cycles from its first PHA to the
// handler at ($0314) (the free one saves the registers with a CLD and checks $0315 first: 36), and after the
// boot the VIC-II registers hold the original KERNAL's start values (colours $D020-$D02E), colour RAM and
// the cursor colour light blue as the original's boot screen leaves them (the free KERNAL's banner leaves
// other colours there, which a multicolour bitmap that never writes colour RAM shows).
// With --reference-glyphs a screenshot entry runs twice: after the first run the glyphs its text screen
// shows are read from the recorded picture (screenshotGlyphsFromPicture), and the second run, whose result
// counts, has them in its character ROM: what remains differs for other reasons than the character set.
// With --expected the outcome of every entry is compared with the expectations file (entries that do not
// pass yet, with their status and a reason); any difference in either direction makes the exit status 1.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "machine/memory/memory_map.h"
#include "testbench/frame_png.h"
#include "testbench/screenshot.h"
#include "testbench/test_list.h"
#include "media/bench/bench_disk.h"
#include "testbench/testbench.h"
#include "machine/input/input_events.h"
#include "machine/memory/memory_map.h"

namespace {

struct RunnerOptions {
  std::string list;
  std::string root;
  std::string roms = MORVEX_SHARED_DIR "/roms";
  int jobs = 1;
  std::string only;
  double limitScale = 1.0;
  uint32_t seed = 1;
  std::string expected;
  std::string pngDirectory;
  int startBorder = -1;  // screenshot entries: the border colour set after the boot (-1: as the ROM leaves it)
  bool prgByLoad = true;  // plain PRG entries: LOAD"name",8,1 and RUN in the keyboard buffer (else copied in)
  bool originalTiming = false;  // the free KERNAL's interrupt entry and VIC-II start values as the original's
  bool referenceGlyphs = false;  // screenshot entries: run again with the glyphs the recorded picture shows
};

// --reference-glyphs: the character ROM of the second run (the first run's glyphs taken from the picture).
std::vector<uint8_t> gFixtureCharRom;
int gFixtureGlyphs = 0;

// What a child reports back through its pipe.
struct ChildResult {
  int32_t kind;         // 0 debug-cart code, 1 cycle limit reached, 2 error before the start
  int32_t code;         // the result code (kind 0)
  uint16_t pc;          // the PC when the run ended
  uint8_t started;      // the program's first instruction ran
  int32_t differing;    // a screenshot entry: pixels that differ from the recorded picture (-1: none compared)
  char reason[240];     // kind 2
};

void usage() {
  fprintf(stderr,
          "usage: morvex-testbench LIST [--root DIR] [--roms DIR] [--jobs N] [--only SUBSTRING]\n"
          "                        [--limit-scale F] [--seed S] [--expected FILE] [--png DIR]\n"
          "                        [--start-border N] [--prg-start load|copy]\n"
          "                        [--original-timing] [--reference-glyphs]\n");
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Options and media whose machine parts are not built yet.
bool skipReason(const TestEntry& entry, std::string* reason) {
  if (!entry.unknownOptions.empty()) {
    *reason = "unknown option " + entry.unknownOptions.front();
    return true;
  }
  if (entry.ciaModel == "new") {
    *reason = "only the 6526 (cia-old) is emulated";
    return true;
  }
  if (entry.vicRevision == "new") {
    *reason = "8565 not emulated";
    return true;
  }
  if (entry.vicModel == "ntscold") {
    *reason = "the 6567R56A cannot be selected";
    return true;
  }
  if (!entry.vicModel.empty() && entry.vicModel != "pal" && entry.vicModel != "ntsc") {
    *reason = "unknown VIC-II model " + entry.vicModel;
    return true;
  }
  if (!entry.sidModel.empty() && entry.sidModel != "old" && entry.sidModel != "new") {
    *reason = "unknown SID model " + entry.sidModel;
    return true;
  }
  return false;
}

// A host file name as typed on the C64: letters upper-case (the drive finds the file in any case).
std::string petsciiName(const std::string& name) {
  std::string typed = name;
  for (char& c : typed) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return typed;
}

// Runs to the cycle limit (counted from power-on) or the program's report; the program has started once
// the processor reaches `entry` (-1: at once).
void runToResult(uint64_t limit, int32_t entry, ChildResult* result) {
  EmulationRunLimits limits;
  limits.cycles = limit > benchCycles() ? limit - benchCycles() : 0;
  limits.stopPc = entry;
  uint64_t ran = 0;
  EmulationStop stop = benchRun(limits, &ran);
  if (stop == kEmulationStopPc) {
    result->started = 1;
    limits.cycles -= ran;
    limits.stopPc = -1;
    stop = benchRun(limits, &ran);
  }
  result->pc = benchPc();
  if (stop == kEmulationStopDebugCart) {
    result->kind = 0;
    result->code = benchDebugCartCode();
  }
}

// Rows of the default screen that begin with "READY.".
int readyRows() {
  static const uint8_t kReady[] = {18, 5, 1, 4, 25, 46};  // screen codes
  int rows = 0;
  for (int row = 0; row < 25; ++row)
    if (memcmp(&gRam[0x0400 + row * 40], kReady, sizeof(kReady)) == 0) ++rows;
  return rows;
}

// After RUN was typed: runs until the program's entry is reached or BASIC is back at its prompt without
// having reached it (at most `maxCycles`). The free BASIC refuses some start lines the original runs, such as
// a SYS followed by statements it does not know ("2014 SYS(2080):PW.SOFT.", which the original never
// reaches past the SYS); such a program is then started as its line would: SYS with the entry typed at the
// prompt. A program that RUN starts is left as it is. True when the run stopped at the entry (the
// program has started).
bool runOrSys(const std::vector<uint8_t>& prg, uint64_t maxCycles) {
  const uint16_t entry = benchProgramEntry(prg);
  const uint16_t loadAddress = static_cast<uint16_t>(prg[0] | prg[1] << 8);
  if (entry == loadAddress) return false;  // no SYS in a BASIC line to fall back on
  const int readyBefore = readyRows();
  const uint64_t deadline = benchCycles() + maxCycles;
  while (benchCycles() < deadline) {
    EmulationRunLimits limits;
    limits.frames = 1;
    limits.cycles = deadline - benchCycles();
    limits.stopPc = entry;
    limits.stopOnDebugCart = false;
    if (benchRun(limits) == kEmulationStopPc) return true;
    if (readyRows() > readyBefore && typedTextIsEmpty()) {
      benchTypeText(("SYS" + std::to_string(entry) + "\n").c_str());
      return false;
    }
  }
  return false;
}

// A PSID/RSID tune instead of a program.
bool isTuneEntry(const TestEntry& entry) {
  const std::string& name = entry.prg;
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return extension == ".sid";
}

// The child: one entry on a fresh machine.
ChildResult runEntry(const TestEntry& entry, const RunnerOptions& options) {
  ChildResult result{};
  result.kind = 2;
  result.differing = -1;
  BenchMachineOptions machine;
  machine.romDirectory = options.roms;
  machine.seed = options.seed;
  machine.vicModel = entry.vicModel == "ntsc" ? 1 : 0;
  if (entry.sidModel == "old") machine.sidModel = 3;  // a 6581
  if (entry.sidModel == "new") machine.sidModel = 4;  // the 8580
  std::string error;
  std::vector<uint8_t> prg;
  const std::string folder = joinPath(options.root, entry.folder);
  const bool disk = !entry.mountD64.empty() || !entry.mountG64.empty();
  const std::string prgPath = joinPath(folder, entry.prg);
  // A cartridge without a program boots by itself from the first cycle on.
  const bool cartridgeBoots = !entry.mountCrt.empty() && entry.prg.empty();
  if (!disk && !cartridgeBoots && !isTuneEntry(entry) && (!benchReadFile(prgPath, &prg) || prg.size() < 3)) {
    snprintf(result.reason, sizeof(result.reason), "cannot read %s", prgPath.c_str());
    return result;
  }
  if (!benchMachineCreate(machine, &error)) {
    snprintf(result.reason, sizeof(result.reason), "%s", error.c_str());
    return result;
  }
  if (!gFixtureCharRom.empty()) memcpy(gCharRom, gFixtureCharRom.data(), sizeof(gCharRom));
  if (options.originalTiming && !screenshotPatchInterruptEntry(&error)) {
    snprintf(result.reason, sizeof(result.reason), "%s", error.c_str());
    return result;
  }
  // A disk entry: drive 8 holds the image and serves the entry's folder as its host folder.
  if (disk && !benchDiskAttach(joinPath(folder, entry.mountD64.empty() ? entry.mountG64 : entry.mountD64),
                               entry.mountD64.empty(), folder, &error)) {
    snprintf(result.reason, sizeof(result.reason), "%s", error.c_str());
    return result;
  }
  const uint64_t limit = static_cast<uint64_t>(std::llround(static_cast<double>(entry.cycleLimit) * options.limitScale));
  // A tune starts as the front end starts a dropped .sid file; it has started once its driver runs.
  if (isTuneEntry(entry)) {
    uint16_t driver = 0;
    result.kind = 1;
    if (!benchSidStart(prgPath, limit, &driver, &error)) {
      snprintf(result.reason, sizeof(result.reason), "%s", error.c_str());
      result.kind = 2;
      return result;
    }
    runToResult(limit, driver, &result);
    return result;
  }
  // A plain program: drive 8 serves the entry's folder, where the program lies.
  if (!disk && !cartridgeBoots) benchHostFolderAttach(folder);
  if (!entry.mountCrt.empty() && !benchCartridgeAttach(joinPath(folder, entry.mountCrt), &error)) {
    snprintf(result.reason, sizeof(result.reason), "%s", error.c_str());
    return result;
  }

  // Boot to BASIC's prompt, load the program as LOAD"x",8,1 would, and type RUN.
  result.kind = 1;
  if (cartridgeBoots) {
    result.started = 1;
  } else if (!benchWaitForReady(limit)) {
    result.pc = benchPc();
    snprintf(result.reason, sizeof(result.reason), "no READY prompt");
    return result;
  }
  if (entry.type == "screenshot" && options.startBorder >= 0) screenshotSetBorder(static_cast<uint8_t>(options.startBorder));
  if (options.originalTiming) screenshotSetOriginalStartColours();
  if (disk) {
    // Loaded from drive 8 over the bus as a user's LOAD"name",8,1 would, then RUN.
    const uint64_t left = limit > benchCycles() ? limit - benchCycles() : 0;
    if (!benchDiskLoadAndRun(benchDiskLoadName(entry), left, &prg, &error)) {
      result.pc = benchPc();
      snprintf(result.reason, sizeof(result.reason), "%s", error.c_str());
      return result;
    }
  } else if (!cartridgeBoots && (options.prgByLoad || !benchCommentLoadName(entry).empty())) {
    // As a user starts it: LOAD"name",8,1 and RUN, put into the KERNAL's keyboard buffer. An entry whose
    // comment names the file to load it by is always loaded so (the program reads what that LOAD leaves).
    const uint64_t left = limit > benchCycles() ? limit - benchCycles() : 0;
    const std::string named = benchCommentLoadName(entry);
    if (!benchBufferLoadAndRun(named.empty() ? petsciiName(entry.prg) : named, left, &error)) {
      result.pc = benchPc();
      snprintf(result.reason, sizeof(result.reason), "%s", error.c_str());
      return result;
    }
  } else if (!cartridgeBoots) {
    benchLoadPrg(prg, nullptr, nullptr);
    benchTypeText("RUN\n");
    const uint64_t left = limit > benchCycles() ? limit - benchCycles() : 0;
    if (runOrSys(prg, left)) result.started = 1;
  }

  runToResult(limit, cartridgeBoots || result.started ? -1 : benchProgramEntry(prg), &result);
  // A screenshot entry: the frame as it stands now against the recorded picture.
  std::vector<uint8_t> differences;
  ScreenshotPicture picture;
  if (entry.type == "screenshot") {
    const std::string reference = joinPath(joinPath(folder, "references"), entry.prg + ".png");
    if (!screenshotLoad(reference, &picture, &error)) {
      result.kind = 2;
      snprintf(result.reason, sizeof(result.reason), "%s", error.c_str());
    } else {
      result.differing = static_cast<int32_t>(screenshotCompareWithFrame(picture, &differences).differing);
      if (options.referenceGlyphs && gFixtureCharRom.empty()) {
        gFixtureCharRom.assign(gCharRom, gCharRom + sizeof(gCharRom));
        gFixtureGlyphs = screenshotGlyphsFromPicture(picture, gFixtureCharRom.data());
        if (gFixtureGlyphs > 0) {
          benchMachineDestroy();
          result = runEntry(entry, options);
          if (result.kind != 2 && result.reason[0] == 0)
            snprintf(result.reason, sizeof(result.reason), "with %d glyphs of the recorded picture", gFixtureGlyphs);
          return result;
        }
      }
    }
  }
  if (!options.pngDirectory.empty()) {
    std::string name = entry.folder + entry.prg;
    for (const std::string& medium : {entry.mountD64, entry.mountG64, entry.mountCrt})
      if (!medium.empty()) name += "_" + medium;
    for (char& c : name)
      if (c == '/' || c == '.') c = '_';
    while (!name.empty() && name.front() == '_') name.erase(name.begin());
    std::string pngError;
    if (!benchWriteFramePng(joinPath(options.pngDirectory, name + ".png"), &pngError))
      fprintf(stderr, "%s: %s\n", name.c_str(), pngError.c_str());
    if (!differences.empty() &&
        !screenshotWriteDifferences(joinPath(options.pngDirectory, name + "_diff.png"), picture, differences, &pngError))
      fprintf(stderr, "%s: %s\n", name.c_str(), pngError.c_str());
  }
  return result;
}

TestOutcome judge(const TestEntry& entry, const ChildResult& result, const RunnerOptions& options) {
  char text[300];
  const std::string seed = " (seed " + std::to_string(options.seed) + ")";
  if (result.kind == 2) return {"FAIL", std::string(result.reason) + seed};
  if (entry.type == "screenshot") {
    const std::string fixture = result.reason[0] ? std::string(" ") + result.reason : std::string();
    if (result.differing == 0) return {"PASS", "picture equal" + fixture};
    snprintf(text, sizeof(text), "%d pixels differ from the recorded picture", result.differing);
    return {"FAIL", text + fixture + seed};
  }
  if (result.kind == 0) {
    const bool pass = entry.expect == TestExpect::kPass    ? result.code == 0
                      : entry.expect == TestExpect::kError ? result.code != 0
                                                           : false;
    snprintf(text, sizeof(text), "%d", result.code);
    return pass ? TestOutcome{"PASS", text} : TestOutcome{"FAIL", text + seed};
  }
  snprintf(text, sizeof(text), "PC=$%04x", result.pc);
  std::string where = text;
  if (result.reason[0]) where += std::string(" ") + result.reason;
  if (entry.expect == TestExpect::kTimeout) {
    if (result.started) return {"PASS", where};
    return {"FAIL", "not started, " + where + seed};
  }
  return {"TIMEOUT", where};
}

struct Running {
  pid_t pid;
  int fd;
  size_t index;
  std::chrono::steady_clock::time_point start;
  std::string buffer;
};

bool parseArguments(int argc, char** argv, RunnerOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--root") {
      if (!value(&options->root)) return false;
    } else if (arg == "--roms") {
      if (!value(&options->roms)) return false;
    } else if (arg == "--jobs") {
      if (!value(&v)) return false;
      options->jobs = std::max(1, atoi(v.c_str()));
    } else if (arg == "--only") {
      if (!value(&options->only)) return false;
    } else if (arg == "--limit-scale") {
      if (!value(&v)) return false;
      options->limitScale = atof(v.c_str());
      if (!(options->limitScale > 0.0)) return false;
    } else if (arg == "--seed") {
      if (!value(&v)) return false;
      options->seed = static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 0));
    } else if (arg == "--expected") {
      if (!value(&options->expected)) return false;
    } else if (arg == "--png") {
      if (!value(&options->pngDirectory)) return false;
    } else if (arg == "--prg-start") {
      if (!value(&v) || (v != "load" && v != "copy")) return false;
      options->prgByLoad = v == "load";
    } else if (arg == "--reference-glyphs") {
      options->referenceGlyphs = true;
    } else if (arg == "--original-timing") {
      options->originalTiming = true;
    } else if (arg == "--start-border") {
      if (!value(&v)) return false;
      options->startBorder = atoi(v.c_str()) & 15;
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else if (options->list.empty()) {
      options->list = arg;
    } else {
      return false;
    }
  }
  if (options->list.empty()) return false;
  if (options->root.empty()) options->root = folderOf(options->list);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RunnerOptions options;
  if (!parseArguments(argc, argv, &options)) {
    usage();
    return 2;
  }
  std::vector<TestEntry> all;
  std::vector<std::string> errors;
  if (!testListLoad(options.list, &all, &errors)) {
    fprintf(stderr, "cannot read %s\n", options.list.c_str());
    return 2;
  }
  for (const std::string& e : errors) fprintf(stderr, "%s\n", e.c_str());
  std::vector<TestEntry> entries;
  for (const TestEntry& entry : all)
    if (options.only.empty() || entry.line.find(options.only) != std::string::npos) entries.push_back(entry);

  std::map<std::string, ExpectedOutcome> expected;
  if (!options.expected.empty()) {
    std::vector<std::string> expectedErrors;
    if (!expectedLoad(options.expected, &expected, &expectedErrors)) {
      fprintf(stderr, "cannot read %s\n", options.expected.c_str());
      return 2;
    }
    for (const std::string& e : expectedErrors) fprintf(stderr, "%s\n", e.c_str());
    if (!expectedErrors.empty()) return 2;
  }

  fflush(stdout);
  std::vector<TestOutcome> outcomes(entries.size());
  std::vector<bool> done(entries.size(), false);
  std::deque<size_t> queue;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string reason;
    if (skipReason(entries[i], &reason)) {
      outcomes[i] = {"SKIP", reason};
      done[i] = true;
    } else {
      queue.push_back(i);
    }
  }

  const auto kWallLimit = std::chrono::seconds(1200);
  std::vector<Running> running;
  size_t printed = 0;
  auto printReady = [&] {
    while (printed < entries.size() && done[printed]) {
      const TestEntry& e = entries[printed];
      printf("%s %s %s %s\n", outcomes[printed].status.c_str(), e.displayName().c_str(), e.displayMedium().c_str(),
             outcomes[printed].detail.c_str());
      fflush(stdout);
      ++printed;
    }
  };
  printReady();

  while (!queue.empty() || !running.empty()) {
    while (!queue.empty() && static_cast<int>(running.size()) < options.jobs) {
      const size_t index = queue.front();
      queue.pop_front();
      int fds[2];
      if (pipe(fds) != 0) {
        perror("pipe");
        return 2;
      }
      const pid_t pid = fork();
      if (pid < 0) {
        perror("fork");
        return 2;
      }
      if (pid == 0) {
        close(fds[0]);
        // The machine prints its debug lines to standard output; keep the report clean.
        if (FILE* null = freopen("/dev/null", "w", stdout)) (void)null;
        const ChildResult result = runEntry(entries[index], options);
        const char* bytes = reinterpret_cast<const char*>(&result);
        size_t left = sizeof(result);
        while (left > 0) {
          const ssize_t n = write(fds[1], bytes, left);
          if (n <= 0) break;
          bytes += n;
          left -= static_cast<size_t>(n);
        }
        _exit(0);
      }
      close(fds[1]);
      running.push_back({pid, fds[0], index, std::chrono::steady_clock::now(), {}});
    }

    std::vector<pollfd> polls;
    for (const Running& r : running) polls.push_back({r.fd, POLLIN, 0});
    poll(polls.data(), polls.size(), 200);
    const auto now = std::chrono::steady_clock::now();
    for (size_t k = 0; k < running.size();) {
      Running& r = running[k];
      bool finished = false;
      if (polls[k].revents & (POLLIN | POLLHUP | POLLERR)) {
        char chunk[512];
        const ssize_t n = read(r.fd, chunk, sizeof(chunk));
        if (n > 0) r.buffer.append(chunk, static_cast<size_t>(n));
        if (n <= 0) finished = true;
      }
      const bool overtime = now - r.start > kWallLimit;
      if (!finished && !overtime) {
        ++k;
        continue;
      }
      if (overtime) kill(r.pid, SIGKILL);
      int status = 0;
      waitpid(r.pid, &status, 0);
      close(r.fd);
      const TestEntry& entry = entries[r.index];
      if (r.buffer.size() == sizeof(ChildResult)) {
        ChildResult result;
        memcpy(&result, r.buffer.data(), sizeof(result));
        outcomes[r.index] = judge(entry, result, options);
      } else if (overtime) {
        outcomes[r.index] = {"TIMEOUT", "wall-clock limit"};
      } else {
        char text[120];
        snprintf(text, sizeof(text), "crashed (%s %d) (seed %u)", WIFSIGNALED(status) ? "signal" : "exit",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), options.seed);
        outcomes[r.index] = {"FAIL", text};
      }
      done[r.index] = true;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
      polls.erase(polls.begin() + static_cast<std::ptrdiff_t>(k));
    }
    printReady();
  }

  int passed = 0, failed = 0, skipped = 0;
  for (const TestOutcome& o : outcomes) {
    if (o.status == "PASS") ++passed;
    else if (o.status == "SKIP") ++skipped;
    else ++failed;
  }
  printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);

  if (options.expected.empty()) return failed == 0 ? 0 : 1;

  // Compare with the expectations: an entry absent from the file must pass; a listed one must end as
  // listed. Listed lines that are no longer in the list are stale.
  int differences = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto it = expected.find(entries[i].line);
    const std::string want = it == expected.end() ? "PASS" : it->second.status;
    if (outcomes[i].status != want) {
      printf("DIFFERS: %s: expected %s, got %s %s\n", entries[i].line.c_str(), want.c_str(),
             outcomes[i].status.c_str(), outcomes[i].detail.c_str());
      ++differences;
    }
  }
  if (options.only.empty()) {
    std::map<std::string, bool> inList;
    for (const TestEntry& e : entries) inList[e.line] = true;
    for (const auto& [line, outcome] : expected) {
      if (!inList.count(line)) {
        printf("DIFFERS: %s: listed as %s in the expectations but not in the list\n", line.c_str(),
               outcome.status.c_str());
        ++differences;
      }
    }
  }
  if (differences) printf("%d entries differ from %s\n", differences, options.expected.c_str());
  return differences == 0 ? 0 : 1;
}
