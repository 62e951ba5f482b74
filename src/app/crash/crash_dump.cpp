/*
 * Catches fatal signals and leaves a text dump of the crash in a timestamped file.
 * installCrashHandler must run first: it fixes the dump folder and the UTC offset in globals,
 * warms up backtrace and installs crashHandler on an alternate stack. When a signal arrives, the
 * handler builds the file name from crashLocalTime into fixed Line buffers without allocating,
 * writes a header and the backtrace, and then lets the signal end the process.
 */
#include "app/crash/crash_dump.h"

#include <cerrno>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Set once by installCrashHandler and only read by the handler; snprintf cuts a longer folder path
// to 4095 bytes.
char gCrashFolder[4096];
// Taken once at install, so the handler keeps using it even if the local offset changes later, for
// example at a daylight-saving switch.
int64_t gUtcOffsetSeconds = 0;
// The handler runs on this stack, so it can still run after a stack overflow has used up the
// normal stack.
alignas(16) uint8_t gCrashStack[64 * 1024];

// Appends text to a fixed buffer (no allocation: this runs inside the signal handler).
struct Line {
  // Output stops at 511 characters and always stays NUL-terminated; longer input is cut without
  // notice.
  char text[512];
  size_t length = 0;
  void add(const char* s) {
    while (*s && length + 1 < sizeof(text)) text[length++] = *s++;
    text[length] = '\0';
  }
  // Digits come out least significant first and are written in reverse; width pads with leading
  // zeros, so value 7 with width 2 gives "07". Hex digits are lowercase and have no prefix.
  void addNumber(uint64_t value, int width = 0, bool hex = false) {
    char digits[24];
    int n = 0;
    const unsigned base = hex ? 16 : 10;
    do {
      digits[n++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value && n < 24);
    while (n < width && n < 24) digits[n++] = '0';
    while (n > 0 && length + 1 < sizeof(text)) text[length++] = digits[--n];
    text[length] = '\0';
  }
};

// Any signal not listed gets the generic word "signal"; the number is printed beside it anyway.
const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Retries after EINTR and after partial writes; any other error or a zero-byte write ends it
// quietly.
void writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void crashHandler(int sig, siginfo_t* info, void*) {
  mkdir(gCrashFolder, 0755);  // an existing folder is fine
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint32_t t[7];
  // Milliseconds since the epoch; tv_nsec / 1000000 supplies the _mmm part of the name.
  crashLocalTime(static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000, gUtcOffsetSeconds, t);
  Line path;
  path.add(gCrashFolder);
  path.add("/Dump_");
  path.addNumber(t[0]);
  path.addNumber(t[1], 2);
  path.addNumber(t[2], 2);
  path.add("_");
  path.addNumber(t[3], 2);
  path.addNumber(t[4], 2);
  path.addNumber(t[5], 2);
  path.add("_");
  path.addNumber(t[6], 3);
  path.add(".dmp");
  // Never through a link, never waiting on a named pipe that stands in the dump's place.
  const int fd = open(path.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  // When the file cannot be opened, no dump is written, but the signal is still handled as below.
  if (fd >= 0) {
    Line head;
    head.add("Morvex crash: ");
    head.add(signalName(sig));
    head.add(" (signal ");
    head.addNumber(static_cast<uint64_t>(sig));
    head.add(") at address 0x");
    // Printed in hex without leading zeros; 0 when no siginfo was passed.
    head.addNumber(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 0, true);
    head.add("\nBacktrace:\n");
    writeAll(fd, head.text, head.length);
    void* frames[64];
    // At most 64 frames; backtrace_symbols_fd writes the symbols straight to the descriptor, with
    // no string array returned to free.
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
  }
  // The handler was installed with SA_RESETHAND: the default action now ends the process as the signal
  // would have (a fault re-executes and ends; an abort is raised again).
  if (sig == SIGABRT || (info && info->si_code <= 0)) raise(sig);
}

}  // namespace

// Same layout as the name the handler builds by hand, e.g. 2024, 3, 5, 9, 7, 2, 45 gives
// "Dump_20240305_090702_045.dmp".
std::string crashDumpFileName(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                              uint32_t second, uint32_t millisecond) {
  char text[64];
  snprintf(text, sizeof(text), "Dump_%u%02u%02u_%02u%02u%02u_%03u.dmp", year, month, day, hour, minute, second,
           millisecond);
  return text;
}

void crashLocalTime(int64_t utcMs, int64_t offsetSeconds, uint32_t fields[7]) {
  int64_t ms = utcMs + offsetSeconds * 1000;
  int64_t days = ms / 86400000;
  // Division truncates toward zero, so a negative remainder is moved into the previous day: ms -1
  // gives days -1 and rest 86399999, which is 23:59:59.999 the day before.
  int64_t rest = ms % 86400000;
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  days += 719468;
  // Days are shifted so that day 0 is 0000-03-01 and split into 400-year eras. UTC 0 traces as
  // days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1, month 1, year 1970.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March, so January and February belong to the following year.
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  fields[0] = static_cast<uint32_t>(year);
  fields[1] = static_cast<uint32_t>(month);
  fields[2] = static_cast<uint32_t>(day);
  // Hour, minute, second and millisecond come from the non-negative remainder of the day.
  fields[3] = static_cast<uint32_t>(rest / 3600000);
  fields[4] = static_cast<uint32_t>(rest / 60000 % 60);
  fields[5] = static_cast<uint32_t>(rest / 1000 % 60);
  fields[6] = static_cast<uint32_t>(rest % 1000);
}

void installCrashHandler(const std::string& programFolder) {
  snprintf(gCrashFolder, sizeof(gCrashFolder), "%sCrashDumps", programFolder.c_str());
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  gUtcOffsetSeconds = local.tm_gmtoff;
  // backtrace loads its unwinder on first use: do that now, not inside the handler.
  void* warmUp[4];
  backtrace(warmUp, 4);

  stack_t stack = {};
  stack.ss_sp = gCrashStack;
  stack.ss_size = sizeof(gCrashStack);
  sigaltstack(&stack, nullptr);
  struct sigaction action = {};
  action.sa_sigaction = crashHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &action, nullptr);
}
