/*
 * Turns the raw output of git log into entries ready for display. `CommitLogRecords` hands out one
 * record at a time, `parse_commit_log_record` skips the empty ones and cuts a record into its
 * fields, and `parse_commit_records` repeats that until the records run out. Record and field are
 * views into the caller's output until they are copied into the entry. The author date takes two
 * paths from one parse: the instant gives the relative age, and the instant plus its offset gives
 * the date text.
 */
#include "git/commit_log.hpp"

#include <array>

#include "base/time.hpp"
#include "base/utf8.hpp"

namespace mossvane {
namespace {

// Has to stay the same character as the %x1f between the fields in `kCommitLogFormat`.
constexpr char kUnitSeparator = '\x1f';

// Splits at every `sep`, keeping empty parts.
std::vector<std::string_view> split_all(std::string_view text, char sep, std::size_t max_parts) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Stops one part early so that the remainder goes in whole as the last part. With a limit of 8
  // there are at most seven cuts, and a separator inside the eighth part stays in its text.
  while (out.size() + 1 < max_parts) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) break;
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Runs on every path, so the result has at least one part, even for empty text.
  out.push_back(text.substr(start));
  return out;
}

std::vector<std::string> split_parents(std::string_view field) {
  std::vector<std::string> out;
  for (auto part : split_all(field, ' ', SIZE_MAX)) {
    // A root commit has an empty parents field, which splits into one empty part; dropping it
    // leaves an empty list.
    if (!part.empty()) out.emplace_back(part);
  }
  return out;
}

std::vector<std::string> split_refs(std::string_view field) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    // Cuts at comma and space together, because a ref name may contain a comma but no space.
    std::size_t end = field.find(", ", start);
    std::string_view part = trim_unicode(
        field.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!part.empty()) out.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return out;
}

// The offset in seconds that a date-time accepted by `parse_rfc3339` ends
// with: "Z" or "+hh:mm" / "-hh:mm".
std::int64_t trailing_offset_seconds(std::string_view text) {
  // The digits below are read unchecked, which relies on `parse_rfc3339` having accepted the text.
  // "-08:00" gives -1 * (8 * 3600 + 0) = -28800.
  if (text.empty() || text.back() == 'Z' || text.back() == 'z' || text.size() < 6) return 0;
  std::string_view tail = text.substr(text.size() - 6);
  const int sign = tail[0] == '-' ? -1 : 1;
  const int hours = (tail[1] - '0') * 10 + (tail[2] - '0');
  const int minutes = (tail[4] - '0') * 10 + (tail[5] - '0');
  return sign * (hours * 3600 + minutes * 60);
}

// The calendar date of the text's own date part is real (no 30 February).
bool date_part_is_real(std::string_view text) {
  if (text.size() < 10) return false;
  auto number = [&](std::size_t pos, std::size_t len) {
    int value = 0;
    for (std::size_t i = pos; i < pos + len; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  const year_month_day ymd{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                           day{static_cast<unsigned>(number(8, 2))}};
  return ymd.ok();
}

// Keeps the offset beside the instant, since a time point cannot say which clock it was written
// on.
struct ParsedDate {
  std::chrono::system_clock::time_point instant;
  std::int64_t offset_seconds = 0;
};

std::optional<ParsedDate> parse_author_date(std::string_view text) {
  auto instant = parse_rfc3339(std::string(text));
  // The order matters: `date_part_is_real` takes the characters as digits without looking, so the
  // format has to be accepted first.
  if (!instant || !date_part_is_real(text)) return std::nullopt;
  return ParsedDate{*instant, trailing_offset_seconds(text)};
}

std::string format_local(const ParsedDate& date) {
  using namespace std::chrono;
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Adding the offset makes the UTC calendar show the author's wall clock: 07:30 UTC on March 6
  // with -28800 becomes 23:30 on March 5.
  const sys_seconds local = floor<seconds>(date.instant) + seconds(date.offset_seconds);
  // Rounds down rather than toward zero, so a time before 1970 falls on its own day and the time
  // of day below is never negative.
  const sys_days day_point = floor<days>(local);
  const year_month_day ymd{day_point};
  const hh_mm_ss<seconds> time{local - day_point};
  const int hour24 = static_cast<int>(time.hours().count());
  // Hours 0 and 12 both leave 0 and are shown as 12; hour 15 is shown as 3.
  int hour12 = hour24 % 12;
  if (hour12 == 0) hour12 = 12;
  const int minute = static_cast<int>(time.minutes().count());
  std::string out = kMonths[static_cast<unsigned>(ymd.month()) - 1];
  out += ' ' + std::to_string(static_cast<unsigned>(ymd.day())) + ", " +
         std::to_string(static_cast<int>(ymd.year())) + " at " + std::to_string(hour12) + ':';
  if (minute < 10) out += '0';
  out += std::to_string(minute);
  out += hour24 < 12 ? " AM" : " PM";
  return out;
}

}  // namespace

std::optional<std::string_view> CommitLogRecords::next() {
  if (done_) return std::nullopt;
  // "a\0" gives "a", then an empty record, then none. The flag is needed because an empty `rest_`
  // alone could mean either a last empty record or the end.
  std::size_t end = rest_.find('\0');
  if (end == std::string_view::npos) {
    done_ = true;
    return rest_;
  }
  std::string_view record = rest_.substr(0, end);
  rest_.remove_prefix(end + 1);
  return record;
}

std::string commit_relative_age(std::int64_t s) {
  // Also catches negative values, so a commit dated in the future reads "just now".
  if (s < 45) return "just now";
  std::int64_t n = 0;
  const char* unit = "";
  // Each step divides and drops the remainder, so 119 s is 1 minute. A month counts as 30 days and
  // a year as 365, so 364 days read "12 months ago".
  if (s < 3600) {
    n = s / 60;
    unit = "minute";
  } else if (s < 86'400) {
    n = s / 3600;
    unit = "hour";
  } else if (s < 2'592'000) {
    n = s / 86'400;
    unit = "day";
  } else if (s < 31'536'000) {
    n = s / 2'592'000;
    unit = "month";
  } else {
    n = s / 31'536'000;
    unit = "year";
  }
  std::string out = std::to_string(n) + ' ' + unit;
  if (n != 1) out += 's';
  out += " ago";
  return out;
}

std::optional<std::string> format_commit_date(std::string_view iso_date) {
  auto parsed = parse_author_date(iso_date);
  if (!parsed) return std::nullopt;
  return format_local(*parsed);
}

std::optional<CommitLogEntry> parse_commit_log_record(CommitLogRecords& records,
                                                      std::chrono::system_clock::time_point now) {
  std::string_view record;
  while (true) {
    // A NUL at the very end of the output, or two in a row, makes an empty record; these are
    // passed over and do not end the walk.
    auto next = records.next();
    if (!next) return std::nullopt;
    if (!next->empty()) {
      record = *next;
      break;
    }
  }
  while (!record.empty() && record.front() == '\n') record.remove_prefix(1);

  // The body is the last field and may itself hold any byte, so the split
  // stops at eight fields.
  const auto fields = split_all(record, kUnitSeparator, 8);
  // A field beyond the end of a short record reads as empty, so a cut record still gives an entry.
  auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };

  CommitLogEntry entry;
  entry.hash = std::string(field(0));
  entry.parents = split_parents(field(1));
  entry.refs = split_refs(field(2));
  entry.author_name = std::string(field(3));
  entry.author_email = std::string(field(4));
  const std::string_view date = field(5);
  if (auto parsed = parse_author_date(date)) {
    entry.date_text = format_local(*parsed);
    using namespace std::chrono;
    // Uses the instant without the offset, as an age is the same on every clock.
    const auto elapsed = duration_cast<seconds>(now - parsed->instant).count();
    entry.relative_age = commit_relative_age(elapsed);
  } else {
    entry.date_text = std::string(date);
  }
  entry.subject = std::string(field(6));
  entry.body = std::string(trim_unicode(field(7)));
  return entry;
}

std::vector<CommitLogEntry> parse_commit_records(std::string_view output,
                                                 std::chrono::system_clock::time_point now) {
  std::vector<CommitLogEntry> out;
  CommitLogRecords records(output);
  while (auto entry = parse_commit_log_record(records, now)) out.push_back(std::move(*entry));
  return out;
}

}  // namespace mossvane
