/*
 * Turns environment variables, Unix times, counts and colours into the texts and colours that
 * panels show. Each function works from its arguments or the environment alone and keeps no state
 * between calls. Input that cannot be shown gives a fallback text instead of an error.
 */
#include "widgets/app_helpers.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

// A variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !utf8_is_valid(value)) return std::nullopt;
  return std::string(value);
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // The shift counts days from 1 March of year 0, so a leap day falls at the end of its year. Day
  // 0 becomes 719468, which lies in era 4 and comes back as 1970-01-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // From March on, each five months hold 153 days, which gives the month without a table.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the shifted year, so they belong to the next civil one.
  y += m <= 2 ? 1 : 0;
}

}  // namespace

std::string machine_display_name() {
  if (auto name = env_text("COMPUTERNAME")) return *name;
  if (auto name = env_text("HOSTNAME")) return *name;
  return "this computer";
}

std::string format_date_ymd(std::int64_t unix_seconds) {
  std::int64_t days = unix_seconds / 86400;
  // Division truncates towards zero, so -1 would land on day 0; stepping back gives day -1.
  if (unix_seconds % 86400 != 0 && unix_seconds < 0) --days;
  // Years beyond four digits (either way) are outside the calendar shown.
  constexpr std::int64_t kMaxDays = 2932896;  // 9999-12-31
  constexpr std::int64_t kMinDays = -719528;  // 0000-01-01
  if (days > kMaxDays || days < kMinDays) return "\xE2\x80\x94";
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string chunk_breakdown_label(std::uint64_t summary, std::uint64_t sections, std::uint64_t code) {
  std::string out;
  auto add = [&](std::string part) {
    if (!out.empty()) out += " \xC2\xB7 ";
    out += part;
  };
  if (summary > 0) add(fmt::format("{} summary", summary));
  if (sections > 0) add(fmt::format("{} section{}", sections, sections == 1 ? "" : "s"));
  if (code > 0) add(fmt::format("{} code", code));
  return out;
}

Rgba activity_badge_text_colour(Rgba accent) {
  const Rgba straight = to_straight(accent);
  // The luma is taken from the straight colour, so transparency does not darken the accent.
  return luminance(straight) > 145.0f ? rgb(29, 32, 33) : rgb(255, 255, 255);
}

Rgba activity_glyph_colour(Rgba text, bool hovered, bool selected) {
  if (hovered || selected) return text;
  auto dim = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(c * 0.45f)); };
  return Rgba{dim(text.r), dim(text.g), dim(text.b), dim(text.a)};
}

}  // namespace mossvane
