// The in-program console: a bounded list of text lines with a printf-style append.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

constexpr int kConsoleMaxLines = 1001;
constexpr int kConsoleFormatBufferSize = 4096;

struct ConsoleLines {
  std::vector<std::string> lines;
  int32_t index = 0;    // the current (last) line
  uint64_t column = 0;  // write position in the current line
  uint8_t fullPage = 0; // text screens: show all rows (1) or the last 20 lines (0)
  // Appends come from several threads (emulation, render, workers); readers take copies.
  mutable std::mutex guard;

  ConsoleLines();
};

// Formats (output beyond 4095 characters is cut) and appends to the console.
void consolePrintf(ConsoleLines* console, const char* format, ...) __attribute__((format(printf, 2, 3)));
void consoleVprintf(ConsoleLines* console, const char* format, va_list args);
// Appends an already formatted text.
void consoleAppend(ConsoleLines* console, const char* text, size_t length);
// Prints to standard output and appends the same text: the usual way messages are logged.
void consoleEcho(ConsoleLines* console, const char* format, ...) __attribute__((format(printf, 2, 3)));

void consoleClear(ConsoleLines* console);
// Number of lines, not counting a last line that is empty.
int logBufferCountLines(const ConsoleLines* console);
// Line n, or an empty text when n is out of range.
std::string logBufferGetLine(const ConsoleLines* console, int n);

// Host terminal helpers. Linux terminals already interpret escape sequences, so enabling them only checks
// that standard output is a terminal; clearing writes the clear-screen and cursor-home sequences.
bool hostConsoleEnableVt();
void hostConsoleClear();
// Writes an optional local time stamp "YYYY-MM-DD hh:mm:ss ", the formatted text and a newline.
void logFilePrintf(FILE* file, bool timeStamp, const char* format, ...) __attribute__((format(printf, 3, 4)));

extern ConsoleLines gConsoleLines;     // the main log
extern ConsoleLines gIecConsoleLines;  // the IEC device log
extern ConsoleLines gBusTraceLog;      // the per-cycle bus trace
extern ConsoleLines gAboutText;        // the about screen's text
