// One commit of the source control panel's commit graph, read from the
// output of
//   git log --topo-order --decorate=short -z
//       --pretty=format:%H%x1f%P%x1f%D%x1f%an%x1f%ae%x1f%aI%x1f%s%x1f%b
// (`kCommitLogFormat`): records split at NUL bytes, fields at U+001F. The
// author date is shown on the author's own clock (the offset the field
// carries), with a relative age against the current time.
//
// Threads: any. Pure apart from the clock the caller passes. Nothing fails:
// a date that does not parse is shown as it stands, with no age.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

inline constexpr std::string_view kCommitLogFormat =
    "--format=%H%x1f%P%x1f%D%x1f%an%x1f%ae%x1f%aI%x1f%s%x1f%b";

struct CommitLogEntry {
  std::string hash;
  std::vector<std::string> parents;
  std::vector<std::string> refs;  // branch and tag decorations
  std::string author_name;
  std::string author_email;
  // "Mar 5, 2026 at 3:07 PM" in the author's offset, or the raw date field.
  std::string date_text;
  // "just now", "3 days ago", ...; empty when the date does not parse.
  std::string relative_age;
  std::string subject;
  std::string body;  // trimmed at both ends
  bool operator==(const CommitLogEntry&) const = default;
};

// The commit graph's history load knows the same record by this name.
using CommitRecord = CommitLogEntry;

// Walks the NUL-separated records of one git log output, in order. It views
// the output, which must outlive it.
class CommitLogRecords {
 public:
  explicit CommitLogRecords(std::string_view output) : rest_(output) {}
  // The next record (possibly empty), or none at the end.
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
  bool done_ = false;
};

// Takes the next record that is not empty and reads it; none when the
// records are used up.
std::optional<CommitLogEntry> parse_commit_log_record(
    CommitLogRecords& records, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Every record of one git log output, in git's order.
std::vector<CommitLogEntry> parse_commit_records(
    std::string_view output, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The age text for `seconds` elapsed (negative for a future date): "just
// now" below 45 s, else "N minute(s)/hour(s)/day(s)/month(s)/year(s) ago".
std::string commit_relative_age(std::int64_t seconds);

// The strict ISO 8601 author date in the offset it carries, formatted
// "%b %-d, %Y at %-I:%M %p"; none when it does not parse.
std::optional<std::string> format_commit_date(std::string_view iso_date);

}  // namespace mossvane
