// Crash dumps: a handler for the fatal signals, on its own stack, writes a text backtrace into
// "CrashDumps/Dump_YYYYMMDD_hhmmss_mmm.dmp" beside the program; then the signal takes its course.
#pragma once

#include <cstdint>
#include <string>

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The dump folder is
// programFolder + "CrashDumps" (programFolder with a trailing '/').
void installCrashHandler(const std::string& programFolder);
// The dump file's name for a local time: "Dump_%u%02u%02u_%02u%02u%02u_%03u.dmp".
std::string crashDumpFileName(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                              uint32_t second, uint32_t millisecond);
// Local civil time of a UTC time in milliseconds with the given UTC offset in seconds, without library
// calls (usable in a signal handler).
void crashLocalTime(int64_t utcMs, int64_t offsetSeconds, uint32_t fields[7]);
