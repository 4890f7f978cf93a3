/*
 * Converts between clock instants and RFC 3339 text and supplies the real sleep function.
 * Formatting splits the instant into whole seconds and milliseconds and lets gmtime_r find the
 * date. Parsing goes the other way with one index that moves left to right over the text, then
 * turns the date into a day count and adds time, offset and fraction. Any mismatch on the way
 * returns none.
 */
#include "base/time.hpp"

#include <cstdio>
#include <ctime>
#include <thread>

namespace mossvane {

std::string format_rfc3339_millis(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  const auto ms_total = duration_cast<milliseconds>(tp.time_since_epoch()).count();
  std::int64_t secs = ms_total / 1000;
  int ms = static_cast<int>(ms_total % 1000);
  // Integer division rounds toward zero, so an instant before 1970 leaves a negative remainder.
  // For -1 ms, 0 s and -1 ms become -1 s and 999 ms.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

std::string now_rfc3339() { return format_rfc3339_millis(std::chrono::system_clock::now()); }

std::int64_t unix_millis_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the very end: January and February
  // belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years too, so the year within the 400-year era stays between 0 and
  // 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For
  // 2026-03-05 the era is 5 and the day within it 9500, giving 730485 + 9500 - 719468 = 20517.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly `count` digits and moves the caller's index past them. On failure the index may
// have moved part of the way, so callers give up at once.
bool read_digits(const std::string& s, std::size_t& i, int count, int& out) {
  out = 0;
  for (int k = 0; k < count; ++k) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
    ++i;
  }
  return true;
}
}  // namespace

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(const std::string& s) {
  std::size_t i = 0;
  int year, mon, day, hh, mm, ss;
  if (!read_digits(s, i, 4, year) || i >= s.size() || s[i++] != '-') return std::nullopt;
  if (!read_digits(s, i, 2, mon) || i >= s.size() || s[i++] != '-') return std::nullopt;
  if (!read_digits(s, i, 2, day) || i >= s.size()) return std::nullopt;
  if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return std::nullopt;
  ++i;
  if (!read_digits(s, i, 2, hh) || i >= s.size() || s[i++] != ':') return std::nullopt;
  if (!read_digits(s, i, 2, mm) || i >= s.size() || s[i++] != ':') return std::nullopt;
  if (!read_digits(s, i, 2, ss)) return std::nullopt;
  if (mon < 1 || mon > 12 || day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 60) return std::nullopt;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the ninth are skipped, not rounded, which also keeps a long fraction from
      // overflowing.
      if (digits < 9) nanos = nanos * 10 + (s[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times.
    for (int k = digits; k < 9; ++k) nanos *= 10;
  }
  std::int64_t offset_secs = 0;
  if (i >= s.size()) return std::nullopt;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    const int sign = s[i] == '-' ? -1 : 1;
    ++i;
    int oh, om;
    if (!read_digits(s, i, 2, oh) || i >= s.size() || s[i++] != ':' || !read_digits(s, i, 2, om)) {
      return std::nullopt;
    }
    // The offset is how far local time is ahead of UTC, so it is subtracted below: 16:07 at +02:00
    // is 14:07 UTC.
    offset_secs = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(mon), static_cast<unsigned>(day));
  const std::int64_t secs = days * 86400 + hh * 3600 + mm * 60 + ss - offset_secs;
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(nanos)));
}

const Sleeper& real_sleeper() {
  // Built once on first use and kept until the program ends, so the returned reference stays
  // valid.
  static const Sleeper s = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return s;
}

}  // namespace mossvane
