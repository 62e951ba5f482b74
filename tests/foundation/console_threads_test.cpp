/*
 * Four writers each append 2000 eight-character lines while a reader polls the count and the last
 * line. Each line kept afterwards must be whole, so appends and reads must not interleave
 * mid-line.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/console_lines.h"

namespace {

TEST(ConsoleLines, ConcurrentAppendsKeepWholeLines) {
  ConsoleLines console;
  const int threads = 4;
  const int linesPerThread = 2000;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; t++) {
    writers.emplace_back([&console, t] {
      for (int i = 0; i < linesPerThread; i++) consolePrintf(&console, "w%d-%05d\n", t, i);
    });
  }
  std::thread reader([&console] {
    for (int i = 0; i < 2000; i++) {
      int n = logBufferCountLines(&console);
      if (n > 0) (void)logBufferGetLine(&console, n - 1);
    }
  });
  for (std::thread& w : writers) w.join();
  reader.join();
  // 8000 lines exceed the cap, leaving 1000 full lines plus the empty line after the final
  // newline.
  EXPECT_EQ(logBufferCountLines(&console), 1000);  // 1001 lines, the last one empty
  for (int i = 0; i < logBufferCountLines(&console); i++) {
    const std::string line = logBufferGetLine(&console, i);
    ASSERT_EQ(line.size(), 8u) << line;
    ASSERT_EQ(line[0], 'w');
  }
}

}  // namespace
