/*
 * Helpers that always return new strings and never modify their input, plus countdowns, date
 * records and small number helpers. A countdown keeps a start tick and a duration in unsigned
 * 32-bit milliseconds; the wrappers read platformTickMs once and pass it to the ...At variants,
 * which do the work. A date record goes to and from the C library's struct tm, and parseDateTime
 * normalises its fields by adding zero seconds.
 */
#include "foundation/text_utils.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "platform/platform_time.h"

const char* const kStringBlankSet = " \t\n\r\f\v";

std::string stringReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  // An empty pattern would match at every position without advancing pos, so the loop would never
  // end.
  if (from.empty()) return text;
  std::string result;
  result.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    result.append(text, pos, hit - pos);
    result += to;
    // The search resumes after the match, so inserted text is never searched again: "aaaa" with
    // "aa" replaced by "a" gives "aa".
    pos = hit + from.size();
  }
  result.append(text, pos, std::string::npos);
  return result;
}

std::string stringTrim(const std::string& text, const std::string& set) {
  size_t first = text.find_first_not_of(set);
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

std::vector<std::string> stringSplit(const std::string& text, char delimiter, const std::string& filter,
                                     bool trim) {
  std::vector<std::string> tokens;
  size_t start = 0;
  // The bound is inclusive so the text after the last delimiter is still read, and text without a
  // delimiter gives one token; "a,,b" gives "a" and "b" because the empty middle token is dropped.
  while (start <= text.size()) {
    size_t end = text.find(delimiter, start);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(start, end - start);
    if (!token.empty() && (filter.empty() || token.find(filter) != std::string::npos)) {
      tokens.push_back(trim ? stringTrim(token, kStringBlankSet) : token);
    }
    start = end + 1;
  }
  return tokens;
}

std::string formatFloat(double value, int minDecimals, int maxDecimals, int width, bool plus) {
  char buffer[512];
  // The sign bit is tested instead of value >= 0, so -0.0 prints as "-0.000000" with no '+' in
  // front.
  snprintf(buffer, sizeof buffer, "%s%f", (plus && !std::signbit(value)) ? "+" : "", value);
  std::string text = buffer;

  size_t dot = text.find('.');
  if (dot != std::string::npos) {
    for (;;) {
      size_t decimals = text.size() - dot - 1;
      // Digits are cut, never rounded: 1.239 with maxDecimals 2 becomes "1.23", and 1.5 with
      // minDecimals 1 stops at "1.5".
      if (decimals == 0 || static_cast<int>(decimals) <= minDecimals) break;
      bool beyondMax = maxDecimals >= 0 && static_cast<int>(decimals) > maxDecimals;
      if (text.back() != '0' && !beyondMax) break;
      text.pop_back();
    }
    // With minDecimals 0, 2.0 becomes "2." and then "2".
    if (text.size() == dot + 1) text.pop_back();
  }

  if (width > 0) {
    // The integer part includes any sign, so "-3.5" at width 4 has an integer part of 2 and gets 2
    // blanks.
    size_t integerPart = (dot != std::string::npos && dot < text.size()) ? dot : text.size();
    if (integerPart < static_cast<size_t>(width)) text.insert(0, static_cast<size_t>(width) - integerPart, ' ');
  }
  return text;
}

void countdownInit(Countdown* countdown) {
  countdown->defaultDuration = 0;
  countdown->activeDuration = 0;
  countdown->startTick = platformTickMs();
}

void countdownStart(Countdown* countdown, uint32_t durationMs) {
  countdownStartAt(countdown, durationMs, platformTickMs());
}

void countdownRestart(Countdown* countdown) { countdownStart(countdown, countdown->defaultDuration); }

uint32_t countdownRemaining(Countdown* countdown) { return countdownRemainingAt(countdown, platformTickMs()); }

void countdownStartAt(Countdown* countdown, uint32_t durationMs, uint32_t nowMs) {
  countdown->activeDuration = durationMs;
  countdown->startTick = nowMs;
}

uint32_t countdownRemainingAt(Countdown* countdown, uint32_t nowMs) {
  // An expired countdown is made idle here, so later calls find activeDuration 0 and skip the
  // subtraction.
  if (!countdownRunningAt(*countdown, nowMs)) {
    countdown->activeDuration = 0;
    return 0;
  }
  // The subtraction cannot go below zero because a running countdown has elapsed time less than
  // activeDuration.
  return countdown->activeDuration - (nowMs - countdown->startTick);
}

bool countdownRunningAt(const Countdown& countdown, uint32_t nowMs) {
  // Unsigned 32-bit ticks: the elapsed time is right across the counter's wrap.
  return countdown.activeDuration != 0 && nowMs - countdown.startTick < countdown.activeDuration;
}

namespace {

void dateTimeFromTm(const std::tm& tm, DateTime* out) {
  out->year = static_cast<uint16_t>(tm.tm_year + 1900);
  out->month = static_cast<uint16_t>(tm.tm_mon + 1);
  out->weekday = static_cast<uint16_t>(tm.tm_wday);
  out->day = static_cast<uint16_t>(tm.tm_mday);
  out->hour = static_cast<uint16_t>(tm.tm_hour);
  out->minute = static_cast<uint16_t>(tm.tm_min);
  out->second = static_cast<uint16_t>(tm.tm_sec);
}

// Reads one field of parseDateTime: digits up to NUL, blank, '-' or ':'; moves the cursor past the
// separator.
int readDateField(const char*& p, const char* end) {
  int value = 0;
  while (p < end && *p != '\0' && *p != ' ' && *p != '-' && *p != ':') {
    // Non-digits are skipped, and once value reaches 100000 further digits are ignored, so the int
    // cannot overflow.
    if (*p >= '0' && *p <= '9' && value < 100000) value = value * 10 + (*p - '0');
    p++;
  }
  // The cursor steps past a separator but stops at NUL, so every later field reads 0.
  if (p < end && *p != '\0') p++;
  return value;
}

}  // namespace

void localDateTimeNow(DateTime* out) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  time_t seconds = tv.tv_sec;
  std::tm tm{};
  localtime_r(&seconds, &tm);
  dateTimeFromTm(tm, out);
  out->milliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
}

void dateTimeAddSeconds(DateTime* dateTime, int64_t seconds) {
  std::tm tm{};
  tm.tm_year = dateTime->year - 1900;
  tm.tm_mon = dateTime->month - 1;
  tm.tm_mday = dateTime->day;
  tm.tm_hour = dateTime->hour;
  tm.tm_min = dateTime->minute;
  tm.tm_sec = dateTime->second;
  // A value of -1 lets mktime work out daylight saving itself, so the hour is not shifted by it.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  t += static_cast<time_t>(seconds);
  std::tm result{};
  localtime_r(&t, &result);
  dateTimeFromTm(result, dateTime);
}

bool parseDateTime(const char* text, DateTime* out) {
  if (text == nullptr) return false;
  const char* p = text;
  // At most 19 characters are read, so text without a terminator within that length is not read
  // further.
  const char* end = text + strnlen(text, 19);
  int fields[6];
  for (int& field : fields) field = readDateField(p, end);
  *out = DateTime{};
  out->year = static_cast<uint16_t>(fields[0]);
  out->month = static_cast<uint16_t>(fields[1]);
  out->day = static_cast<uint16_t>(fields[2]);
  out->hour = static_cast<uint16_t>(fields[3]);
  out->minute = static_cast<uint16_t>(fields[4]);
  out->second = static_cast<uint16_t>(fields[5]);
  // mktime normalises out-of-range fields, so a month of 13 rolls into the first month of the next
  // year. It also fills in weekday; milliseconds stay 0.
  dateTimeAddSeconds(out, 0);
  return true;
}

int compareDateTime(const DateTime& a, const DateTime& b) {
  // Weekday and milliseconds are ignored; they do not affect the ordering.
  const uint16_t left[6] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const uint16_t right[6] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  for (int i = 0; i < 6; i++) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

// 3725 seconds gives 125 % 3600 ... that is 3725 % 3600 = 125, and 125 / 60 = 2 minutes.
uint32_t minutesOfHour(uint32_t seconds) { return (seconds % 3600) / 60; }

float lerpFloat(float a, float b, float t) { return a + (b - a) * t; }
