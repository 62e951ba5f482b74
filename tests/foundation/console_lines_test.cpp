/*
 * Tests a line buffer that renders printf output as a terminal would. CR returns to the line start
 * and overwrites, a tab pads to the next multiple of eight, the oldest lines are dropped past a
 * cap, and overlong output is cut.
 */
#include "foundation/console_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConsoleLines, CarriageReturnOverwritesFromLineStart) {
  ConsoleLines c;
  consolePrintf(&c, "abc\rX");
  ASSERT_EQ(logBufferCountLines(&c), 1);
  EXPECT_EQ(logBufferGetLine(&c, 0), "Xbc");
}

TEST(ConsoleLines, TrailingNewlineLeavesUncountedEmptyLine) {
  ConsoleLines c;
  consolePrintf(&c, "one\ntwo\n");
  EXPECT_EQ(logBufferCountLines(&c), 2);
  EXPECT_EQ(logBufferGetLine(&c, 1), "two");
  // Indexes below zero or past the last counted line give an empty string rather than failing.
  EXPECT_EQ(logBufferGetLine(&c, 2), "");
  EXPECT_EQ(logBufferGetLine(&c, -1), "");
}

TEST(ConsoleLines, TabsAdvanceToNextMultipleOfEight) {
  ConsoleLines c;
  consolePrintf(&c, "a\tb\n\tc");
  EXPECT_EQ(logBufferGetLine(&c, 0), "a       b");
  EXPECT_EQ(logBufferGetLine(&c, 1), "        c");
}

TEST(ConsoleLines, KeepsAtMost1001LinesDroppingTheOldest) {
  ConsoleLines c;
  for (int i = 0; i < 1500; i++) consolePrintf(&c, "%d\n", i);
  consolePrintf(&c, "last");
  EXPECT_EQ(static_cast<int>(c.lines.size()), kConsoleMaxLines);
  EXPECT_EQ(logBufferCountLines(&c), 1001);
  EXPECT_EQ(logBufferGetLine(&c, 0), "500");
  EXPECT_EQ(logBufferGetLine(&c, 1000), "last");
  EXPECT_EQ(c.index, 1000);
}

TEST(ConsoleLines, LongOutputIsCutAt4095Characters) {
  ConsoleLines c;
  std::string big(5000, 'x');
  consolePrintf(&c, "%s", big.c_str());
  EXPECT_EQ(logBufferGetLine(&c, 0).size(), 4095u);
}

TEST(ConsoleLines, ClearLeavesOneEmptyLine) {
  ConsoleLines c;
  consolePrintf(&c, "a\nb\n");
  consoleClear(&c);
  EXPECT_EQ(logBufferCountLines(&c), 0);
  EXPECT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.index, 0);
}

}  // namespace
