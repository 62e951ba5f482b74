// Crash dumps: the file name, the signal-safe local time, and a real fault in a child process.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/crash/crash_dump.h"
#include "foundation/thread_record.h"

namespace {

TEST(CrashDump, FileNameAndLocalTime) {
  EXPECT_EQ(crashDumpFileName(2026, 3, 7, 9, 5, 2, 41), "Dump_20260307_090502_041.dmp");
  struct Case {
    int64_t utcMs, offset;
    uint32_t expect[7];
  };
  const Case cases[] = {
      {0, 0, {1970, 1, 1, 0, 0, 0, 0}},
      {951782400000ll + 86399999, 0, {2000, 2, 29, 23, 59, 59, 999}},  // a leap day's last millisecond
      {1798761600000ll, -3600, {2026, 12, 31, 23, 0, 0, 0}},           // 2027-01-01 00:00 UTC, one hour west
      {1798761600000ll - 1, 7200, {2027, 1, 1, 1, 59, 59, 999}},
  };
  for (const Case& c : cases) {
    uint32_t t[7];
    crashLocalTime(c.utcMs, c.offset, t);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(t[i], c.expect[i]) << c.utcMs << " field " << i;
  }
}

std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(dir);
  }
  return names;
}

// A fault writes the dump file with a backtrace, and the process still ends by the signal.
TEST(CrashDump, FaultWritesADumpAndEndsBySignal) {
  char pattern[] = "/tmp/morvex_crash_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/";
  for (int sig : {SIGSEGV, SIGABRT}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      installCrashHandler(folder);
      if (sig == SIGSEGV) {
        // A store into a read-only page: a real fault, which no sanitizer check stops before it happens.
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
      }
      abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    const std::vector<std::string> dumps = listFolder(folder + "CrashDumps");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].rfind("Dump_", 0), 0u);
    EXPECT_EQ(dumps[0].size(), std::string("Dump_20260307_090502_041.dmp").size());
    const std::string path = folder + "CrashDumps/" + dumps[0];
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[4096] = {};
    fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    EXPECT_NE(strstr(text, sig == SIGSEGV ? "SIGSEGV (signal 11)" : "SIGABRT (signal 6)"), nullptr) << text;
    EXPECT_NE(strstr(text, "Backtrace:\n"), nullptr);
    remove(path.c_str());
  }
  const std::string cleanup = "rm -rf '" + folder + "'";
  EXPECT_EQ(system(cleanup.c_str()), 0);
}

volatile int gKeepRecursing = 1;

int recurseForever(int depth) {
  volatile char pad[512];
  pad[depth % 512] = static_cast<char>(depth);
  if (gKeepRecursing) return recurseForever(depth + 1) + pad[depth % 512];
  return 0;
}

void overflowStack(void*) { recurseForever(0); }

// A stack overflow on a worker thread (the emulation or render/UI thread) still writes the dump: the
// handler runs on that thread's own alternate stack.
TEST(CrashDump, StackOverflowOnAWorkerThreadWritesADump) {
  char pattern[] = "/tmp/morvex_crash_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    installCrashHandler(folder);
    ThreadRecord worker;
    setThreadRecordFunction(&worker, overflowStack, nullptr);
    startThreadRecord(&worker, false);
    for (;;) pause();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::vector<std::string> dumps = listFolder(folder + "CrashDumps");
  ASSERT_EQ(dumps.size(), 1u);
  const std::string path = folder + "CrashDumps/" + dumps[0];
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[4096] = {};
  fread(text, 1, sizeof(text) - 1, f);
  fclose(f);
  EXPECT_NE(strstr(text, "SIGSEGV (signal 11)"), nullptr) << text;
  EXPECT_NE(strstr(text, "Backtrace:\n"), nullptr);
  const std::string cleanup = "rm -rf '" + folder + "'";
  EXPECT_EQ(system(cleanup.c_str()), 0);
}

}  // namespace
