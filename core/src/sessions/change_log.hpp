// The brain's change log ("changes.jsonl" in the workspace brain): one line
// per completed piece of work, appended when a mission completes and read
// back by the mission tools and the achievement metrics; and the keyword
// test that decides whether a task is code work.
//
// Threads: any; no lock (a line being appended while the file is read is
// either complete or skipped). Failures: the reader gives an empty list for
// a missing or unreadable file and skips damaged lines; the appender ignores
// every error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

enum class ChangeType { Feat, Fix, Chore, Refactor, Docs, Spike };
std::string_view to_string(ChangeType type);
std::optional<ChangeType> parse_change_type(std::string_view text);

// The outcome of a record whose work was committed (or merged): a shipped
// change.
inline constexpr std::string_view kChangeOutcomeCommitted = "committed";
inline constexpr std::string_view kChangeOutcomeMerged = "merged";

struct ChangeRecord {
  std::string id;
  ChangeType type = ChangeType::Chore;
  std::string summary;
  std::vector<std::string> files;
  std::string outcome;
  std::string agent;
  bool on_board = false;
  std::string at;
  bool operator==(const ChangeRecord&) const = default;
};

// root/.mossvane/brain/changes.jsonl
std::filesystem::path change_log_path(const std::filesystem::path& root);

// "qst_" and a fresh lower-case v4 UUID.
std::string new_change_record_id();

Json change_record_json(const ChangeRecord& record);
// One line; none when it is not a readable record.
std::optional<ChangeRecord> parse_change_record(std::string_view line);

// The readable records in file order.
std::vector<ChangeRecord> read_change_log(const std::filesystem::path& root);

// Makes sure the brain exists and appends the record as one line.
void append_change_record(const std::filesystem::path& root, const ChangeRecord& record);

// Whether the lower-cased (ASCII only) "<title> <description>" contains a
// code-work keyword.
bool mentions_code_work(std::string_view title, std::string_view description);

}  // namespace mossvane
