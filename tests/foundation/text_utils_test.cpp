/*
 * Table-driven checks of the foundation text helpers, the Countdown timer and DateTime arithmetic.
 * Each row pairs inputs with the exact expected result, and each failure message names the row
 * that broke. Countdown is tested two ways: against the real tick, with sleeps and loose bounds,
 * and at chosen ticks, including ticks across the 32-bit counter's wrap. The DateTime test covers
 * parsing, normalising, comparing and adding seconds.
 */
#include "foundation/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_time.h"

namespace {

// One formatFloat call. Going by the rows, width pads only the part before the '.' (or the whole
// text when there is no '.'), minDecimals keeps trailing zeros, and extra digits are cut, not
// rounded.
struct FormatCase {
  double value;
  int minDecimals;
  int maxDecimals;
  int width;
  bool plus;
  const char* expected;
};

TEST(FormatFloat, TrimsCutsPadsAndSigns) {
  const FormatCase cases[] = {
      {0.45, 1, -1, 0, false, "0.45"},
      {60.0, 1, -1, 0, false, "60.0"},
      {2.0, 0, -1, 0, false, "2"},
      {1.23456, 0, 2, 0, false, "1.23"},
      {1.999999, 0, 2, 0, false, "1.99"},      // cut, never rounded
      {5.5, 1, -1, 4, false, "   5.5"},
      {5.0, 0, -1, 4, false, "   5"},          // no '.': the whole text is padded
      {123456.5, 1, -1, 3, false, "123456.5"},  // too wide for the field: no blanks
      {0.5, 1, -1, 0, true, "+0.5"},
      {-0.5, 1, -1, 0, true, "-0.5"},
      {0.0, 0, -1, 0, true, "+0"},
      {-2.25, 3, -1, 0, false, "-2.250"},       // the minimum keeps zeros
      {0.45f, 1, -1, 0, false, "0.45"},         // a float setting widened: six decimals hide the error
      {1.5, 1, 0, 0, false, "1.5"},             // the minimum wins over the maximum
      {180.0, 1, -1, 0, false, "180.0"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(formatFloat(c.value, c.minDecimals, c.maxDecimals, c.width, c.plus), c.expected)
        << "value " << c.value << " min " << c.minDecimals << " max " << c.maxDecimals;
  }
}

// The first row shows that scanning resumes after the inserted text. Each of the three 'a' becomes
// 'aa' exactly once, giving six letters and not a loop that keeps growing.
TEST(StringReplaceAll, ReplacesWithoutRescanningInsertedText) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  };
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},
      {"my game.d64", " ", "_", "my_game.d64"},
      {"abcabc", "bc", "", "aa"},
      {"abc", "x", "y", "abc"},
      {"abab", "abab", "b", "b"},
      {"", "a", "b", ""},
      {"text", "", "x", "text"},  // an empty pattern leaves the text alone (it used to loop for ever)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stringReplaceAll(c.text, c.from, c.to), c.expected) << c.text << " / " << c.from;
  }
}

// The third argument keeps only tokens containing it: of apple, banana and cherry, only banana
// holds "an". The last flag trims each kept token with the blank set.
TEST(StringSplit, DropsEmptyTokensFiltersAndTrims) {
  using List = std::vector<std::string>;
  EXPECT_EQ(stringSplit("a,,b", ',', "", false), (List{"a", "b"}));
  EXPECT_EQ(stringSplit(",a,", ',', "", false), (List{"a"}));
  EXPECT_EQ(stringSplit("", ',', "", false), List{});
  EXPECT_EQ(stringSplit(" x ,\ty\r\n", ',', "", true), (List{"x", "y"}));
  EXPECT_EQ(stringSplit(" x ,\ty\r\n", ',', "", false), (List{" x ", "\ty\r\n"}));
  EXPECT_EQ(stringSplit("apple;banana;cherry", ';', "an", false), (List{"banana"}));
  EXPECT_EQ(stringSplit("  ,b", ',', "", true), (List{"", "b"}));  // kept because not empty, then trimmed
}

// An empty set removes nothing. A text made only of set characters trims to the empty string.
TEST(StringTrim, RemovesSetFromBothEnds) {
  EXPECT_EQ(stringTrim("\t a b \r\n", kStringBlankSet), "a b");
  EXPECT_EQ(stringTrim(" \f\v ", kStringBlankSet), "");
  EXPECT_EQ(stringTrim("xxaxx", "x"), "a");
  EXPECT_EQ(stringTrim("abc", ""), "abc");
}

// The duration is read from the real tick, so the running case only bounds the remaining time. Up
// to 10000 ms of delay between restart and the read is allowed.
TEST(Countdown, IdleStaysZeroAndExpiryMakesItIdle) {
  Countdown c;
  countdownInit(&c);
  EXPECT_EQ(countdownRemaining(&c), 0u);
  EXPECT_EQ(countdownRemaining(&c), 0u);

  c.defaultDuration = 60000;
  countdownRestart(&c);
  uint32_t left = countdownRemaining(&c);
  EXPECT_GT(left, 50000u);
  EXPECT_LE(left, 60000u);

  // A 1 ms countdown has surely run out after a 3 ms sleep. Reading it then also zeroes
  // activeDuration, which makes the countdown idle.
  countdownStart(&c, 1);
  platformSleepMs(3);
  EXPECT_EQ(countdownRemaining(&c), 0u);
  EXPECT_EQ(c.activeDuration, 0u);
}

TEST(Countdown, AtAGivenTickAcrossTheCountersWrap) {
  struct Case {
    uint32_t start, duration, now;
    uint32_t remaining;  // 0: run out (the countdown is idle afterwards)
  };
  // The remaining time is duration minus (now - start) in unsigned 32-bit arithmetic. From
  // 0xFFFFFF00 to 200 is 256 ticks to the wrap plus 200, so 456 ms; 3000 - 456 = 2544.
  const Case cases[] = {
      {1000, 3000, 1000, 3000},
      {1000, 3000, 3500, 500},
      {1000, 3000, 3999, 1},
      {1000, 3000, 4000, 0},
      {1000, 3000, 90000, 0},
      {0xFFFFFF00u, 3000, 0xFFFFFF00u + 100, 2900},
      {0xFFFFFF00u, 3000, 200, 2544},          // the tick counter wrapped: 456 ms have passed
      {0xFFFFFF00u, 3000, 3000, 0},
      {5000, 0, 5000, 0},                      // idle
  };
  for (const Case& c : cases) {
    Countdown countdown;
    countdownStartAt(&countdown, c.duration, c.start);
    EXPECT_EQ(countdownRunningAt(countdown, c.now), c.remaining != 0) << c.start << " " << c.now;
    EXPECT_EQ(countdown.activeDuration, c.duration) << "a look changes nothing";
    // Unlike the running check, this read clears activeDuration once the time is up, as the next
    // assertion checks.
    EXPECT_EQ(countdownRemainingAt(&countdown, c.now), c.remaining) << c.start << " " << c.now;
    EXPECT_EQ(countdown.activeDuration, c.remaining ? c.duration : 0u) << c.start << " " << c.now;
  }
}

// 2024 is a leap year, so February 30 rolls over to March 1. Adding 366 days and 60 s then lands
// on 2025-03-02 one minute later, because no February 29 falls in that span.
TEST(DateTime, ParsesNormalisesComparesAndAdds) {
  DateTime t;
  ASSERT_TRUE(parseDateTime("2024-02-30 10:15:00", &t));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.weekday, 5);  // Friday
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 15);

  DateTime later = t;
  dateTimeAddSeconds(&later, 366 * 24 * 3600 + 60);
  EXPECT_EQ(later.year, 2025);
  EXPECT_EQ(later.month, 3);
  EXPECT_EQ(later.day, 2);
  EXPECT_EQ(later.minute, 16);
  EXPECT_EQ(compareDateTime(t, later), -1);
  EXPECT_EQ(compareDateTime(later, t), 1);
  EXPECT_EQ(compareDateTime(t, t), 0);

  EXPECT_FALSE(parseDateTime(nullptr, &t));
  // 3725 s is 1 h 2 min 5 s, so the minute of the hour is 2. The lerp gives 2 + 0.25 × (4 - 2) =
  // 2.5.
  EXPECT_EQ(minutesOfHour(3725), 2u);
  EXPECT_FLOAT_EQ(lerpFloat(2.0f, 4.0f, 0.25f), 2.5f);

  // The local clock is read live, so only loose bounds can be checked.
  DateTime now;
  localDateTimeNow(&now);
  EXPECT_GE(now.year, 2024);
  EXPECT_LT(now.milliseconds, 1000);
}

}  // namespace
