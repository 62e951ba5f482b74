/*
 * Keeps console-like buffers of lines under a mutex. Appended text is written at a column cursor
 * in the last line, so '\r' overwrites from its start, tabs pad to multiples of 8 and '\n' opens a
 * new line, dropping the oldest once kConsoleMaxLines are held. Formatted printing, stdout echo,
 * line reads and a timestamped log-file writer build on it.
 */
#include "foundation/console_lines.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

ConsoleLines gConsoleLines;
ConsoleLines gIecConsoleLines;
ConsoleLines gBusTraceLog;
ConsoleLines gAboutText;

namespace {

void clearLocked(ConsoleLines* c) {
  c->lines.clear();
  // The buffer always holds at least one line, the one being written, so lines.back() is valid.
  c->lines.emplace_back();
  c->index = 0;
  c->column = 0;
}

void putByte(ConsoleLines* c, char ch) {
  std::string& line = c->lines.back();
  // After '\r' the column is behind the end, so bytes overwrite: "abc\rX" leaves "Xbc".
  if (c->column < line.size()) {
    line[c->column] = ch;
  } else {
    line.push_back(ch);
  }
  c->column++;
}

void appendLocked(ConsoleLines* c, const char* text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    char ch = text[i];
    switch (ch) {
      case '\n':
        c->lines.emplace_back();
        c->column = 0;
        // index follows the last line's number, size - 1, only until the cap; after that the
        // oldest line is erased and index stays.
        if (static_cast<int>(c->lines.size()) > kConsoleMaxLines) {
          c->lines.erase(c->lines.begin());
        } else {
          c->index++;
        }
        break;
      case '\r':
        c->column = 0;
        break;
      case '\t':
        // Always writes at least one space: column 3 gets 5 spaces to reach 8, column 8 gets 8
        // more.
        do {
          putByte(c, ' ');
        } while (c->column % 8 != 0);
        break;
      default:
        putByte(c, ch);
        break;
    }
  }
}

}  // namespace

ConsoleLines::ConsoleLines() { clearLocked(this); }

void consoleAppend(ConsoleLines* console, const char* text, size_t length) {
  std::lock_guard<std::mutex> lock(console->guard);
  appendLocked(console, text, length);
}

void consoleVprintf(ConsoleLines* console, const char* format, va_list args) {
  char buffer[kConsoleFormatBufferSize];
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return;
  // Output longer than the buffer is cut to its size minus one; an encoding error appends nothing.
  size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
  consoleAppend(console, buffer, length);
}

void consolePrintf(ConsoleLines* console, const char* format, ...) {
  va_list args;
  va_start(args, format);
  consoleVprintf(console, format, args);
  va_end(args);
}

void consoleEcho(ConsoleLines* console, const char* format, ...) {
  char buffer[kConsoleFormatBufferSize];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
  fwrite(buffer, 1, length, stdout);
  fflush(stdout);
  consoleAppend(console, buffer, length);
}

void consoleClear(ConsoleLines* console) {
  std::lock_guard<std::mutex> lock(console->guard);
  clearLocked(console);
}

int logBufferCountLines(const ConsoleLines* console) {
  std::lock_guard<std::mutex> lock(console->guard);
  int count = static_cast<int>(console->lines.size());
  // A final empty line, the one opened by a trailing '\n', is not counted: "a\nb\n" gives 2.
  if (count > 0 && console->lines.back().empty()) count--;
  return count;
}

std::string logBufferGetLine(const ConsoleLines* console, int n) {
  std::lock_guard<std::mutex> lock(console->guard);
  int count = static_cast<int>(console->lines.size());
  if (count > 0 && console->lines.back().empty()) count--;
  if (n < 0 || n >= count) return std::string();
  // Returns a copy, since the line may change once the lock is released.
  return console->lines[static_cast<size_t>(n)];
}

// Only reports whether stdout is a terminal; nothing is switched on.
bool hostConsoleEnableVt() { return isatty(STDOUT_FILENO) != 0; }

void hostConsoleClear() {
  fputs("\x1b[2J\x1b[H", stdout);
  fflush(stdout);
}

// Each call writes one line: an optional local-time YYYY-MM-DD hh:mm:ss prefix, the formatted text
// and a newline; a null file writes nothing.
void logFilePrintf(FILE* file, bool timeStamp, const char* format, ...) {
  if (file == nullptr) return;
  if (timeStamp) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    fprintf(file, "%04u-%02u-%02u %02u:%02u:%02u ", static_cast<unsigned>(local.tm_year + 1900),
            static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
            static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
            static_cast<unsigned>(local.tm_sec));
  }
  va_list args;
  va_start(args, format);
  vfprintf(file, format, args);
  va_end(args);
  fputc('\n', file);
}
