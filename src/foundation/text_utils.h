// Small shared helpers: string replacement, splitting and trimming, number formatting for settings and
// menu texts, millisecond countdowns and date/time records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Blank, TAB, LF, CR, form feed and vertical tab.
extern const char* const kStringBlankSet;

// Replaces every occurrence of from, searching on after each inserted replacement. An empty pattern
// leaves the text unchanged.
std::string stringReplaceAll(const std::string& text, const std::string& from, const std::string& to);
// Splits at the delimiter; keeps the non-empty tokens that contain filter (all when filter is empty),
// each trimmed of kStringBlankSet when trim is set.
std::vector<std::string> stringSplit(const std::string& text, char delimiter, const std::string& filter,
                                     bool trim);
// Removes characters of set from both ends.
std::string stringTrim(const std::string& text, const std::string& set);

// "%f" (six decimals, "+" in front of a non-negative value when plus is set), trailing digits removed
// while more than minDecimals remain and the last is '0' or beyond maxDecimals (maxDecimals < 0: no
// limit; digits are cut, never rounded), a bare '.' removed, then blanks in front so the integer part is
// width characters wide (0: no padding).
std::string formatFloat(double value, int minDecimals, int maxDecimals, int width, bool plus);

// A millisecond countdown on platformTickMs.
struct Countdown {
  uint32_t defaultDuration = 0;  // ms
  uint32_t activeDuration = 0;   // ms, 0 = idle
  uint32_t startTick = 0;
};
void countdownInit(Countdown* countdown);
// Starts with the given duration (0 makes it idle).
void countdownStart(Countdown* countdown, uint32_t durationMs);
// Starts with the default duration.
void countdownRestart(Countdown* countdown);
// Milliseconds left; an expired countdown becomes idle and gives 0. Survives the tick counter's wrap.
uint32_t countdownRemaining(Countdown* countdown);
// The same at a given tick (callers that take the time once for a frame, or hold it under a lock).
void countdownStartAt(Countdown* countdown, uint32_t durationMs, uint32_t nowMs);
uint32_t countdownRemainingAt(Countdown* countdown, uint32_t nowMs);
// Whether the countdown still has time at nowMs, without changing it (readers that must not write it).
bool countdownRunningAt(const Countdown& countdown, uint32_t nowMs);

// A calendar date and time (local time).
struct DateTime {
  uint16_t year = 0;
  uint16_t month = 0;    // 1-12
  uint16_t weekday = 0;  // 0 = Sunday
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;  // filled by localDateTimeNow, used by output file names
};
void localDateTimeNow(DateTime* out);
// Adds seconds through the C library's calendar normalisation; every field is written back.
void dateTimeAddSeconds(DateTime* dateTime, int64_t seconds);
// Reads "year-month-day hour:minute:second" (at most 19 characters; each field ends at NUL, blank, '-' or
// ':') and normalises it. False when the text is null.
bool parseDateTime(const char* text, DateTime* out);
// -1, 0 or 1 by year, month, day, hour, minute, second.
int compareDateTime(const DateTime& a, const DateTime& b);
uint32_t minutesOfHour(uint32_t seconds);
float lerpFloat(float a, float b, float t);
