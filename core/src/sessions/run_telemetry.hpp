// Run telemetry: every finished agent run leaves one line in the workspace
// brain's "run-telemetry.jsonl" (when it ended, why it stopped, its model,
// duration, tool calls, tokens, prompt context and which tools produced how
// much result text), and the usage report aggregates that file for the
// dashboard: totals, the last 14 days, one row per model, the tool-result
// producers, the day streak and an estimated spend.
//
// The one writer is `append_run_telemetry` (the agent panel calls it at run
// end with a record built by `build_run_telemetry`); the one reader is
// `parse_run_telemetry_line`. Context sections are written as
// [label, tokens] pairs, usage is accumulated over all turns of the run, and
// the producers count the tool calls of that run only.
//
// Threads: any; appends are single writes without a lock. Failures: nothing
// here reports an error; a line that does not parse is skipped.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "sessions/context_breakdown.hpp"

namespace mossvane {

struct StreamUsage;

struct RunTelemetry {
  std::string ts;
  std::string stop_reason;
  std::string model;
  std::uint64_t duration_ms = 0;
  std::uint32_t tool_calls = 0;
  std::uint32_t tokens_total = 0;
  std::uint32_t tokens_in = 0;
  std::uint32_t tokens_out = 0;
  std::uint32_t cache_read = 0;
  std::uint32_t reasoning = 0;
  std::uint32_t context_total = 0;
  std::vector<std::pair<std::string, std::uint32_t>> context_sections;
  Json extra = Json::object();
  bool operator==(const RunTelemetry&) const = default;
};

struct ToolResultProducer {
  std::string tool;
  std::uint32_t calls = 0;
  std::uint32_t tokens = 0;
  bool operator==(const ToolResultProducer&) const = default;
};

// Usage summed over the turns of one run.
struct RunUsage {
  std::uint32_t input_tokens = 0;  // plain input, without the cache counts
  std::uint32_t output_tokens = 0;
  std::uint32_t total_tokens = 0;
  std::uint32_t cache_read_tokens = 0;
  std::uint32_t cache_write_tokens = 0;
  std::uint32_t reasoning_tokens = 0;
  // Adds one turn's counts, saturating.
  void add(const RunUsage& turn);
};

// One reply's usage as a provider reported it.
RunUsage run_usage_of(const StreamUsage& usage);

// One tool call of the run with its result text.
struct ToolCallResult {
  std::string name;
  std::string result;
};

// The size of a text in tokens, as the run tallies estimate it and the
// panels show it: characters (Unicode scalar values) ÷ 4, rounded down, at
// most the largest 32-bit value.
std::uint32_t estimate_text_tokens(std::string_view text);
// One entry per tool name among the calls with a non-empty result ("<unknown>"
// for a blank name), unsorted.
std::vector<ToolResultProducer> collect_tool_result_producers(const std::vector<ToolCallResult>& calls);
// By tokens, then calls (highest first), then tool ascending.
void sort_tool_result_producers(std::vector<ToolResultProducer>& producers);
Json tool_result_producers_json(const std::vector<ToolResultProducer>& producers);
// The object or the [tool, calls, tokens] array form of each element; none
// when the value does not read as such a list.
std::optional<std::vector<ToolResultProducer>> read_tool_result_producers(const Json& value);

// The record of one run (`ts` left empty for the appender to fill).
RunTelemetry build_run_telemetry(std::string stop_reason, std::string model, std::uint64_t duration_ms,
                                 std::uint32_t tool_calls, const std::optional<RunUsage>& usage,
                                 const std::optional<ContextBreakdown>& context,
                                 const std::vector<ToolCallResult>& run_tool_calls);

// root/.mossvane/brain/run-telemetry.jsonl
std::filesystem::path run_telemetry_path(const std::filesystem::path& root);
// UTC now with whole seconds and "Z" (2025-01-31T09:05:07Z).
std::string telemetry_timestamp(std::chrono::system_clock::time_point tp);

std::string render_run_telemetry_line(const RunTelemetry& record);
std::optional<RunTelemetry> parse_run_telemetry_line(std::string_view line);

// Fills an empty `ts` and appends one line (folders 0700, file 0600).
void append_run_telemetry(const std::filesystem::path& root, RunTelemetry record);

// ---- report ----------------------------------------------------------------

struct TelemetryDayRow {
  std::string date;  // YYYY-MM-DD
  std::uint64_t runs = 0;
  std::uint64_t tokens_total = 0;
  double cost_usd = 0;
  std::uint64_t tool_calls = 0;
  std::uint64_t duration_ms = 0;
  bool operator==(const TelemetryDayRow&) const = default;
};

struct TelemetryModelRow {
  std::string model;
  std::uint64_t runs = 0;
  std::uint64_t tokens_total = 0;
  std::uint64_t tokens_in = 0;
  std::uint64_t tokens_out = 0;
  double cost_usd = 0;
  std::uint64_t priced_runs = 0;
  std::uint64_t tool_calls = 0;
  std::uint64_t duration_ms = 0;
  bool operator==(const TelemetryModelRow&) const = default;
};

struct RunTelemetryReport {
  std::vector<TelemetryDayRow> days;
  std::vector<TelemetryModelRow> models;
  std::vector<ToolResultProducer> producers;
  std::uint64_t runs = 0;
  std::uint64_t tokens_total = 0;
  std::uint64_t tokens_in = 0;
  std::uint64_t tokens_out = 0;
  std::uint64_t cache_read = 0;
  double cost_usd = 0;
  std::uint64_t priced_runs = 0;
  std::uint64_t tool_calls = 0;
  std::uint64_t duration_ms = 0;
  std::uint64_t streak_days = 0;
  std::uint64_t active_days = 0;
  float cache_hit_pct = 0;
};

RunTelemetryReport build_run_telemetry_report(const std::vector<RunTelemetry>& records,
                                              std::chrono::sys_days today);
// The records of root's file (unparsable lines skipped), for today in UTC.
RunTelemetryReport load_run_telemetry_report(const std::filesystem::path& root);

}  // namespace mossvane
