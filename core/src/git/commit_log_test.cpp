/*
 * Checks the log parser from its smallest piece to the whole: the age text, the date text, single
 * records built by hand, and finally the output of a real git log. Times are passed in as fixed
 * instants wherever an age is checked, so those results do not depend on the clock. The record
 * tests walk one `CommitLogRecords` with repeated calls, and each call takes up where the one
 * before stopped, so the order of the calls is part of what they check.
 */
#include "git/commit_log.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "git_repo.hpp"

namespace mossvane {
namespace {

using namespace std::chrono;

system_clock::time_point at(const char* text) { return parse_rfc3339(text).value(); }

// Joins fields the way the log format does but adds no NUL, so each test decides itself where a
// record ends.
std::string record(std::initializer_list<std::string> fields) {
  std::string out;
  bool first = true;
  for (const auto& f : fields) {
    if (!first) out += '\x1f';
    out += f;
    first = false;
  }
  return out;
}

// Most rows sit on either side of a change of unit or of number, such as 3599 and 3600, so a limit
// moved by one second shows up here.
TEST(CommitRelativeAge, Boundaries) {
  const std::pair<std::int64_t, const char*> rows[] = {
      {-5000, "just now"},
      {0, "just now"},
      {44, "just now"},
      {45, "0 minutes ago"},
      {60, "1 minute ago"},
      {119, "1 minute ago"},
      {120, "2 minutes ago"},
      {3599, "59 minutes ago"},
      {3600, "1 hour ago"},
      {86'399, "23 hours ago"},
      {86'400, "1 day ago"},
      {29 * 86'400, "29 days ago"},
      {30 * 86'400, "1 month ago"},
      {364 * 86'400, "12 months ago"},
      {365 * 86'400, "1 year ago"},
      {3 * 365 * 86'400 + 5, "3 years ago"},
  };
  for (const auto& [s, text] : rows) EXPECT_EQ(commit_relative_age(s), text) << s;
}

// The text has to follow the clock in the date itself. Midnight and noon are both covered, as each
// is shown as 12, and 9:59:59.999 has to stay 9:59 and not round up.
TEST(FormatCommitDate, AuthorOffsetNotViewerZone) {
  const std::pair<const char*, const char*> rows[] = {
      {"2026-03-05T15:07:09+00:00", "Mar 5, 2026 at 3:07 PM"},
      {"2026-03-05T15:07:09Z", "Mar 5, 2026 at 3:07 PM"},
      {"2026-03-05T23:30:00-08:00", "Mar 5, 2026 at 11:30 PM"},  // next day in UTC
      {"2026-03-06T00:05:00+05:30", "Mar 6, 2026 at 12:05 AM"},  // previous day in UTC
      {"2026-12-31T12:00:00+01:00", "Dec 31, 2026 at 12:00 PM"},
      {"2024-02-29T09:59:59.999+02:00", "Feb 29, 2024 at 9:59 AM"},
  };
  for (const auto& [iso, text] : rows)
    EXPECT_EQ(format_commit_date(iso), std::optional<std::string>(text)) << iso;
  // Well formed but not a real day, so the calendar has to refuse it.
  EXPECT_EQ(format_commit_date("2025-02-30T10:00:00Z"), std::nullopt);
  EXPECT_EQ(format_commit_date("yesterday"), std::nullopt);
  EXPECT_EQ(format_commit_date(""), std::nullopt);
}

TEST(ParseCommitLogRecord, FullRecord) {
  // The line breaks in front, the doubled NUL and the NUL at the end are there to be skipped. The
  // NULs are added as counted strings because a literal "\0" would add nothing. Uneven spaces
  // around the refs and blank lines around the body test the trimming.
  const std::string output =
      "\n" +
      record({"abc123", "p1 p2", "HEAD -> main ,  tag: v1.0, origin/main", "Ada", "ada@example.com",
              "2026-03-05T15:07:09+01:00", "Fix the parser",
              "\n  Body line one.\n\nCo-authored-by: B <b@x>\n\n"}) +
      std::string(1, '\0') + std::string(1, '\0') + "\n\n" +
      record({"def456", "", "", "Bob", "bob@example.com", "not a date", "Second", ""}) + std::string(1, '\0');
  CommitLogRecords records(output);
  const auto now = at("2026-03-05T15:09:09Z");  // 62 minutes after the first commit

  auto first = parse_commit_log_record(records, now);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->hash, "abc123");
  EXPECT_EQ(first->parents, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(first->refs, (std::vector<std::string>{"HEAD -> main", "tag: v1.0", "origin/main"}));
  EXPECT_EQ(first->author_name, "Ada");
  EXPECT_EQ(first->author_email, "ada@example.com");
  EXPECT_EQ(first->date_text, "Mar 5, 2026 at 3:07 PM");
  // 15:07:09 at +01:00 is 14:07:09 UTC, so 3720 s have passed, and 3720 / 3600 gives 1. Reading
  // the time as UTC would leave only two minutes.
  EXPECT_EQ(first->relative_age, "1 hour ago");
  EXPECT_EQ(first->subject, "Fix the parser");
  EXPECT_EQ(first->body, "Body line one.\n\nCo-authored-by: B <b@x>");

  auto second = parse_commit_log_record(records, now);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->hash, "def456");
  EXPECT_TRUE(second->parents.empty());
  EXPECT_TRUE(second->refs.empty());
  // A date that does not parse is kept as text, and the rest of the record is still read.
  EXPECT_EQ(second->date_text, "not a date");
  EXPECT_EQ(second->relative_age, "");
  EXPECT_EQ(second->subject, "Second");

  // The first call meets only the empty record after the last NUL; the second shows that the end
  // stays the end.
  EXPECT_FALSE(parse_commit_log_record(records, now));
  EXPECT_FALSE(parse_commit_log_record(records, now));
}

TEST(ParseCommitLogRecord, ShortRecordsAndFutureDates) {
  // Held in a named string because the walker only views its text; a temporary would be gone
  // before the record is read.
  const std::string four_fields = record({"h", "p", "", "Name"});
  CommitLogRecords four(four_fields);
  auto entry = parse_commit_log_record(four, at("2026-01-01T00:00:00Z"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->author_name, "Name");
  EXPECT_EQ(entry->author_email, "");
  EXPECT_EQ(entry->date_text, "");
  EXPECT_EQ(entry->relative_age, "");
  EXPECT_EQ(entry->subject, "");
  EXPECT_EQ(entry->body, "");

  const std::string dated_later = record({"h", "", "", "N", "e", "2030-01-01T00:00:00Z", "s", ""});
  CommitLogRecords future(dated_later);
  // Four years ahead of `now` gives a negative number of seconds, which falls below the 45 s
  // limit.
  EXPECT_EQ(parse_commit_log_record(future, at("2026-01-01T00:00:00Z"))->relative_age, "just now");

  CommitLogRecords empty("");
  EXPECT_FALSE(parse_commit_log_record(empty));
}

TEST(ParseCommitLogRecord, RealGitLogInTheAuthorsOffset) {
  testing::GitTestRepo repo;
  repo.write("a.txt", "one\n");
  repo.git({"add", "-A"});
  // `--date` sets the author date and not the committer date, so the checks below hold only if the
  // author's field is the one being read.
  repo.git({"commit", "-q", "--date=2026-03-05T23:30:00-08:00", "-m",
            "Second commit\n\nDetails here.\n\nCo-authored-by: Pair <pair@example.com>"});
  repo.git({"tag", "v1"});
  const std::string output = repo.git(
      {"log", "--topo-order", "--decorate=short", "-z", "--no-color", std::string(kCommitLogFormat)});

  CommitLogRecords records(output);
  // 23:30 at -08:00 is 07:30 UTC on the next day, so 600 s have passed. A parser that ignored the
  // offset would be eight hours out.
  const auto now = at("2026-03-06T07:40:00Z");  // ten minutes after, in UTC
  auto newest = parse_commit_log_record(records, now);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->hash, repo.head());
  EXPECT_EQ(newest->parents.size(), 1u);
  EXPECT_EQ(newest->refs, (std::vector<std::string>{"HEAD -> main", "tag: v1"}));
  EXPECT_EQ(newest->date_text, "Mar 5, 2026 at 11:30 PM");
  EXPECT_EQ(newest->relative_age, "10 minutes ago");
  EXPECT_EQ(newest->subject, "Second commit");
  EXPECT_EQ(newest->body, "Details here.\n\nCo-authored-by: Pair <pair@example.com>");

  auto first = parse_commit_log_record(records, now);
  ASSERT_TRUE(first);
  // The newest commit's only parent has to be the next record, which ties the parents field to the
  // hash field.
  EXPECT_EQ(first->hash, newest->parents[0]);
  EXPECT_TRUE(first->parents.empty());
  EXPECT_FALSE(parse_commit_log_record(records, now));

  // Starts a new walk over the same output, and has to give the same two entries as the calls made
  // one by one.
  const auto all = parse_commit_records(output, now);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], *newest);
  EXPECT_EQ(all[1], *first);
}

}  // namespace
}  // namespace mossvane
