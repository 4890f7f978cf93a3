// Memory records: the unit of knowledge a brain keeps, with its JSON forms.
// A record reads from one JSON object (every member matched exactly, unknown
// members kept in `extra`) and writes in three forms that carry the same
// members in the same order: compact (inside memories.json), pretty (one
// record per file) and an in-memory JSON value (to tell whether two records
// differ). Pure functions; any thread. Reading fails with an invalid-data
// error whose message names the problem and its line and column.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

namespace record {
struct Node;
}

enum class MemoryKind : std::uint8_t { Lesson, Fact, Handoff, Warning, Skill, OpenQuestion, Deferred, Event };
enum class MemoryStatus : std::uint8_t { Active, Archived, Superseded, Decided };
enum class MemoryUncertainty : std::uint8_t { Uncertain, Contested };
enum class MemorySensitivity : std::uint8_t { Internal, Sensitive };
// The store a liveness question is asked for (not a field of the record).
enum class MemoryStoreScope : std::uint8_t { Project, Global, Team };

std::string_view to_string(MemoryKind kind);
std::string_view to_string(MemoryStatus status);
std::string_view to_string(MemoryUncertainty uncertainty);
std::string_view to_string(MemorySensitivity sensitivity);
std::string_view to_string(MemoryStoreScope scope);
std::optional<MemoryKind> parse_memory_kind(std::string_view text);
std::optional<MemoryStatus> parse_memory_status(std::string_view text);
std::optional<MemoryUncertainty> parse_memory_uncertainty(std::string_view text);
std::optional<MemorySensitivity> parse_memory_sensitivity(std::string_view text);
std::optional<MemoryStoreScope> parse_memory_store_scope(std::string_view text);

struct MemorySource {
  std::string kind;
  std::string label;
  std::string slug;
  bool operator==(const MemorySource&) const = default;
};

struct MemoryProvenance {
  std::string actor;
  std::string source;
  std::vector<std::string> evidence;
  bool empty() const { return actor.empty() && source.empty() && evidence.empty(); }
  bool operator==(const MemoryProvenance&) const = default;
};

struct MemoryQualityReview {
  std::string verdict;
  std::string note;
  bool operator==(const MemoryQualityReview&) const = default;
};

struct MissionMemoryOwnership {
  std::string mission_id;
  bool retire_on_completion = false;
  std::optional<std::string> retired_at;
  bool operator==(const MissionMemoryOwnership&) const = default;
};

struct MemoryRecord {
  std::string id;
  MemoryKind kind = MemoryKind::Lesson;
  MemoryStatus status = MemoryStatus::Active;
  std::string summary;
  std::string text;
  std::vector<std::string> tags;
  std::vector<std::string> related_files;
  std::vector<std::string> related_pages;
  std::vector<MemorySource> sources;
  std::optional<Json> scope;  // only a string is meaningful; any other value is kept as read
  std::optional<std::uint8_t> salience;
  std::optional<bool> is_private;  // stored as "private"
  std::optional<std::string> trigger_text;
  std::string created_at;
  std::string updated_at;
  std::string last_recalled_at;
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  std::string valid_from;
  std::optional<std::string> invalidated_at;
  MemoryProvenance provenance;
  std::vector<std::string> supersedes;
  std::optional<std::string> superseded_by;
  std::optional<MemoryUncertainty> uncertainty;
  std::vector<std::string> conflicts_with;
  std::optional<MemorySensitivity> sensitivity;
  std::optional<std::string> retain_until;
  std::optional<MemoryQualityReview> quality_review;
  std::optional<MissionMemoryOwnership> mission_ownership;
  // Members this version does not know, kept so they survive a rewrite;
  // written after `missionOwnership` in ascending byte order of their names.
  std::map<std::string, Json> extra;

  bool operator==(const MemoryRecord&) const = default;
};

// Reads a whole text as one record; only white space may follow it.
Result<MemoryRecord> parse_memory_record(std::string_view text);

// Reads one record from a value inside a larger document (the store's list).
Result<MemoryRecord> read_memory_record(const record::Node& node);

// The pretty form (two-space indent), without a trailing newline.
std::string write_memory_record_pretty(const MemoryRecord& record);

// The compact form (no white space at all).
std::string write_memory_record_compact(const MemoryRecord& record);

// The record as a JSON object with the members and omissions of the files.
Json memory_record_to_json_value(const MemoryRecord& record);

}  // namespace mossvane
