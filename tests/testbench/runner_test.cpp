// The runner end to end on a small list: the report lines, the summary, expected time-outs, and the
// comparison with an expectations file in both directions.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct RunResult {
  std::string output;
  int status = -1;
};

RunResult runRunner(const std::string& arguments) {
  RunResult result;
  const std::string command = std::string(MORVEX_TESTBENCH_RUNNER) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

struct RunnerFixture : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("morvex_runner_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const char* name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
};

// The lines of the list, with the folder relative to --root (the shared test programs).
const std::string kList =
    "./testbench/selftest/,c64-pass.prg,exitcode,10000000\n"
    "./testbench/selftest/,c64-fail.prg,exitcode,10000000,expect:error\n"
    "./testbench/selftest/,c64-fail.prg,exitcode,10000000\n"
    "./CPU/cpujam/,cpujam02.prg,exitcode,5500000,expect:timeout\n"
    "./testbench/selftest/,c64-pass.prg,exitcode,100000\n"
    "./testbench/selftest/,,exitcode,10000000,mountcrt:c64-pass.crt\n"
    "./testbench/selftest/,c64-pass.prg,exitcode,10000000,tape-turbo\n"
    "./testbench/selftest/,c64-pass.prg,exitcode,10000000,vicii-pal,vicii-new\n"
    "./testbench/selftest/,c64-pass.prg,exitcode,10000000,vicii-old,vicii-pal\n";

TEST_F(RunnerFixture, ReportsEveryEntryAndTheSummary) {
  const std::string list = write("list.txt", kList);
  // The free ROMs' LOAD cannot start these programs (see tests/testbench/CMakeLists.txt): copied in.
  const RunResult run = runRunner(list + " --root " MORVEX_SHARED_DIR "/testprogs --jobs 3 --seed 7 --prg-start copy");
  EXPECT_EQ(run.status, 1) << run.output;  // one failure and one time-out
  const char* expectedLines[] = {
      "PASS ./testbench/selftest/c64-pass.prg - 0\n",
      "PASS ./testbench/selftest/c64-fail.prg - 255\n",
      "FAIL ./testbench/selftest/c64-fail.prg - 255 (seed 7)\n",
      "PASS ./CPU/cpujam/cpujam02.prg - PC=$",
      "TIMEOUT ./testbench/selftest/c64-pass.prg - PC=$",
      "PASS ./testbench/selftest/ c64-pass.crt 0\n",
      "SKIP ./testbench/selftest/c64-pass.prg - unknown option tape-turbo\n",
      "SKIP ./testbench/selftest/c64-pass.prg - 8565 not emulated\n",
      "PASS ./testbench/selftest/c64-pass.prg - 0\n",
      "5 passed, 2 failed, 2 skipped\n",
  };
  size_t position = 0;
  for (const char* line : expectedLines) {
    const size_t found = run.output.find(line, position);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << run.output;
    position = found + 1;
  }
}

TEST_F(RunnerFixture, ExpectationsMustMatchInBothDirections) {
  const std::string list = write("list.txt", kList);
  const std::string root = " --root " MORVEX_SHARED_DIR "/testprogs --jobs 3 --prg-start copy";
  const std::string truth =
      "./testbench/selftest/,c64-fail.prg,exitcode,10000000 # FAIL a self-test that must fail\n"
      "./testbench/selftest/,c64-pass.prg,exitcode,100000 # TIMEOUT the limit is below the boot time\n"
      "./testbench/selftest/,c64-pass.prg,exitcode,10000000,tape-turbo # SKIP an option the bench does not know\n"
      "./testbench/selftest/,c64-pass.prg,exitcode,10000000,vicii-pal,vicii-new # SKIP 8565 not emulated\n";
  EXPECT_EQ(runRunner(list + root + " --expected " + write("truth.txt", truth)).status, 0);

  // An entry that passes but is listed, and one that fails but is not listed, both count.
  const std::string wrong =
      "./testbench/selftest/,c64-pass.prg,exitcode,10000000 # FAIL claimed to fail\n"
      "./testbench/selftest/,c64-pass.prg,exitcode,100000 # TIMEOUT the limit is below the boot time\n"
      "./testbench/selftest/,c64-pass.prg,exitcode,10000000,tape-turbo # SKIP an option the bench does not know\n"
      "./testbench/selftest/,c64-pass.prg,exitcode,10000000,vicii-pal,vicii-new # SKIP 8565 not emulated\n";
  const RunResult run = runRunner(list + root + " --expected " + write("wrong.txt", wrong));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("DIFFERS: ./testbench/selftest/,c64-pass.prg,exitcode,10000000: expected FAIL, got PASS"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("DIFFERS: ./testbench/selftest/,c64-fail.prg,exitcode,10000000: expected PASS, got FAIL"),
            std::string::npos)
      << run.output;
}

// An entry whose comment names the file to load it by is loaded by that name from drive 8 (the program
// may read what that LOAD leaves), also when plain programs are copied into RAM.
TEST_F(RunnerFixture, CommentNameIsLoadedFromDriveEight) {
  const std::string list = write(
      "named.txt",
      "./testbench/selftest/,c64-pass.prg,exitcode,10000000,comment:load it using \"C64-PASS\" as filename\n"
      "./testbench/selftest/,c64-pass.prg,exitcode,10000000,comment:load it using \"NOSUCH\" as filename\n");
  const RunResult run = runRunner(list + " --root " MORVEX_SHARED_DIR "/testprogs --jobs 2 --prg-start copy");
  EXPECT_NE(run.output.find("PASS ./testbench/selftest/c64-pass.prg - 0\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("drive 8 did not find \"NOSUCH\""), std::string::npos) << run.output;
}

// A start line that the free BASIC refuses but the original runs: the original leaves the line at the SYS
// ("10 SYS(2072):PW.SOFT."), the free one answers RUN with ?SYNTAX ERROR. The copied program is then started
// by the SYS typed at the prompt, and reports 0 through the debug cartridge.
TEST_F(RunnerFixture, AStartLineTheFreeBasicRefusesIsStartedBySys) {
  const unsigned char prg[] = {
      0x01, 0x08,                                                  // load address $0801
      0x16, 0x08, 0x0A, 0x00, 0x9E, '(', '2', '0', '7', '2', ')',  // link $0816, line 10, SYS(2072)
      ':', 'P', 'W', '.', 'S', 'O', 'F', 'T', '.', 0x00,           // :PW.SOFT.
      0x00, 0x00,                                                  // end of the program
      0xA9, 0x00, 0x8D, 0xFF, 0xD7, 0x4C, 0x1D, 0x08,              // $0818: LDA #0, STA $D7FF, JMP *
  };
  std::ofstream(dir / "sysline.prg", std::ios::binary).write(reinterpret_cast<const char*>(prg), sizeof(prg));
  const std::string list = write("list.txt", "./,sysline.prg,exitcode,10000000\n");
  const RunResult run = runRunner(list + " --root " + dir.string() + " --prg-start copy");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("PASS ./sysline.prg - 0\n"), std::string::npos) << run.output;
}

}  // namespace
