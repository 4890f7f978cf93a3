// Run telemetry lines and the usage report.
#include "sessions/run_telemetry.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "base/record_reader.hpp"
#include "base/saturating.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "providers/model_catalog.hpp"
#include "providers/provider.hpp"
#include "sessions/private_store.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {
namespace {

// Stands in for a blank tool name and, in the report, for a blank model name as well.
constexpr std::string_view kUnknownTool = "<unknown>";

// The message goes no further than the reader: parse_run_telemetry_line turns any failure into an
// empty result.
Error invalid(std::string message) {
  return make_error(std::errc::illegal_byte_sequence, std::move(message));
}

// The zero padding matters: the report compares this text with the first ten characters of a
// timestamp to find the row of a run.
std::string day_text(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// The calendar date of an RFC 3339 time in its own offset, when it parses.
std::optional<std::string> local_date_of(const std::string& ts) {
  // Index 10 is read next, so anything shorter than a date and its separator is refused first.
  if (ts.size() < 11) return std::nullopt;
  std::string normal = ts;
  // A lower-case 't' or 'z', or a blank as separator, is brought to the one form handed to the
  // parser.
  if (normal[10] == 't' || normal[10] == ' ') normal[10] = 'T';
  if (!normal.empty() && normal.back() == 'z') normal.back() = 'Z';
  if (!parse_rfc3339(normal)) return std::nullopt;
  // The date is cut from the text, not converted to UTC: 2025-01-31T23:30:00-05:00 counts for
  // January 31, although it is already February 1 in UTC.
  return normal.substr(0, 10);
}

// Naming the type lets 32-bit counters be added to 64-bit totals. A sum that would overflow stays
// at the maximum instead of wrapping to a small number.
std::uint64_t add64(std::uint64_t a, std::uint64_t b) { return saturating_add<std::uint64_t>(a, b); }

}  // namespace

// Each counter is summed by itself and stops at its maximum. The total is not recomputed from the
// parts, so it keeps what the turns reported.
void RunUsage::add(const RunUsage& turn) {
  input_tokens = saturating_add(input_tokens, turn.input_tokens);
  output_tokens = saturating_add(output_tokens, turn.output_tokens);
  total_tokens = saturating_add(total_tokens, turn.total_tokens);
  cache_read_tokens = saturating_add(cache_read_tokens, turn.cache_read_tokens);
  cache_write_tokens = saturating_add(cache_write_tokens, turn.cache_write_tokens);
  reasoning_tokens = saturating_add(reasoning_tokens, turn.reasoning_tokens);
}

RunUsage run_usage_of(const StreamUsage& usage) {
  // The values are matched by position, so this order must follow the field order of RunUsage. A
  // missing reasoning count becomes 0.
  return RunUsage{usage.input_tokens,      usage.output_tokens,      usage.total_tokens,
                  usage.cache_read_tokens, usage.cache_write_tokens, usage.reasoning_tokens.value_or(0)};
}

std::uint32_t estimate_text_tokens(std::string_view text) {
  // A quarter of the count, rounded down: 3 gives 0 tokens and 11 gives 2. The value is clamped
  // before the cast, which would otherwise drop the high bits.
  const std::uint64_t estimate = utf8_count(text) / 4;
  return estimate > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(estimate);
}

// Merges the calls into one entry per tool name, in order of first appearance; ranking is left to
// sort_tool_result_producers.
std::vector<ToolResultProducer> collect_tool_result_producers(const std::vector<ToolCallResult>& calls) {
  std::vector<ToolResultProducer> out;
  for (const auto& call : calls) {
    // Calls without result text are not counted, so the sum of calls here can be lower than the
    // run's tool_calls.
    if (call.result.empty()) continue;
    // Trimming only decides whether the name is blank. Otherwise the name is kept as it is, so
    // names that differ in outer blanks stay separate entries.
    const std::string name = trim_unicode(call.name).empty() ? std::string(kUnknownTool) : call.name;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.tool == name; });
    if (it == out.end()) {
      out.push_back(ToolResultProducer{name, 0, 0});
      // push_back may move the elements and leaves the old end iterator invalid, so the iterator
      // is taken anew.
      it = out.end() - 1;
    }
    it->calls = saturating_add<std::uint32_t>(it->calls, 1);
    // Rounding happens per call: two results with a count of 3 each add 0 tokens, where 6 together
    // would give 1.
    it->tokens = saturating_add(it->tokens, estimate_text_tokens(call.result));
  }
  return out;
}

void sort_tool_result_producers(std::vector<ToolResultProducer>& producers) {
  // Most tokens first, then most calls, then the name. Names are unique in the lists built here,
  // so the order is fully determined even though std::sort is not stable.
  std::sort(producers.begin(), producers.end(), [](const auto& a, const auto& b) {
    if (a.tokens != b.tokens) return a.tokens > b.tokens;
    if (a.calls != b.calls) return a.calls > b.calls;
    return a.tool < b.tool;
  });
}

Json tool_result_producers_json(const std::vector<ToolResultProducer>& producers) {
  Json out = Json::array();
  for (const auto& p : producers) {
    Json entry = Json::object();
    // These three keys are the ones read_tool_result_producers requires, so both functions have to
    // change together.
    entry["tool"] = p.tool;
    entry["calls"] = p.calls;
    entry["tokens"] = p.tokens;
    out.push_back(std::move(entry));
  }
  return out;
}

// All or nothing: one malformed entry rejects the whole list, so a report never adds up part of
// one.
std::optional<std::vector<ToolResultProducer>> read_tool_result_producers(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<ToolResultProducer> out;
  for (const Json& item : value) {
    ToolResultProducer p;
    // The fields write into this round's p, which is why the array is built anew for each item.
    const std::array fields{record::json::required("tool", p.tool), record::json::required("calls", p.calls),
                            record::json::required("tokens", p.tokens)};
    if (!record::json::read_struct(item, "struct ToolResultProducer", fields)) return std::nullopt;
    out.push_back(std::move(p));
  }
  return out;
}

// Leaves the timestamp unset; append_run_telemetry fills it in when the record is written. Without
// usage or context the matching fields keep their defaults.
RunTelemetry build_run_telemetry(std::string stop_reason, std::string model, std::uint64_t duration_ms,
                                 std::uint32_t tool_calls, const std::optional<RunUsage>& usage,
                                 const std::optional<ContextBreakdown>& context,
                                 const std::vector<ToolCallResult>& run_tool_calls) {
  RunTelemetry t;
  t.stop_reason = std::move(stop_reason);
  t.model = std::move(model);
  t.duration_ms = duration_ms;
  t.tool_calls = tool_calls;
  if (usage) {
    t.tokens_total = usage->total_tokens;
    // Input here includes cached tokens: 100 fresh, 900 read from and 50 written to the cache give
    // 1050. The report relies on this when it subtracts cache_read for the cost and divides by
    // tokens_in for the hit rate.
    t.tokens_in = saturating_add(saturating_add(usage->input_tokens, usage->cache_read_tokens),
                                 usage->cache_write_tokens);
    t.tokens_out = usage->output_tokens;
    t.cache_read = usage->cache_read_tokens;
    t.reasoning = usage->reasoning_tokens;
  }
  if (context) {
    t.context_total = context->total_tokens;
    for (const auto& section : context->sections)
      t.context_sections.emplace_back(section.label, section.tokens);
  }
  auto producers = collect_tool_result_producers(run_tool_calls);
  // A run without tool results gets no key at all rather than an empty list.
  if (!producers.empty()) {
    sort_tool_result_producers(producers);
    t.extra["tool_result_producers"] = tool_result_producers_json(producers);
  }
  return t;
}

std::filesystem::path run_telemetry_path(const std::filesystem::path& root) {
  return brain_dir(root) / "run-telemetry.jsonl";
}

std::string telemetry_timestamp(std::chrono::system_clock::time_point tp) {
  const std::string millis = format_rfc3339_millis(tp);  // 2025-01-31T09:05:07.123Z
  // The first 19 characters reach to the seconds, so the fraction is cut off and not rounded.
  return millis.substr(0, 19) + "Z";
}

std::string render_run_telemetry_line(const RunTelemetry& r) {
  Json sections = Json::array();
  // Sections are written as [label, tokens] pairs, which keeps their order and allows a label to
  // occur twice. The parser accepts only this shape.
  for (const auto& [label, tokens] : r.context_sections) sections.push_back(Json::array({label, tokens}));
  Json out = Json::object();
  out["ts"] = r.ts;
  out["stop_reason"] = r.stop_reason;
  out["model"] = r.model;
  out["duration_ms"] = r.duration_ms;
  out["tool_calls"] = r.tool_calls;
  out["tokens_total"] = r.tokens_total;
  out["tokens_in"] = r.tokens_in;
  out["tokens_out"] = r.tokens_out;
  out["cache_read"] = r.cache_read;
  out["reasoning"] = r.reasoning;
  out["context_total"] = r.context_total;
  out["context_sections"] = std::move(sections);
  // Anything but an object is replaced by an empty one, because the parser would refuse the whole
  // line for it.
  out["extra"] = r.extra.is_object() ? r.extra : Json::object();
  return dump_json(out);
}

std::optional<RunTelemetry> parse_run_telemetry_line(std::string_view line) {
  // `extra` is an open map: a repeated key inside it is its own business.
  record::json::ParseOptions options;
  options.reject_duplicates_to_depth = 1;
  auto parsed = record::json::parse(line, options);
  if (!parsed) return std::nullopt;
  RunTelemetry r;
  // Appends to r directly, so a bad pair leaves some sections behind. That has no effect, since
  // the failure makes the function drop r altogether.
  auto sections = [&](const Json& v) -> Status {
    if (!v.is_array()) return invalid("expected a sequence");
    for (const Json& pair : v) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) return invalid("expected a pair");
      std::uint32_t tokens = 0;
      if (auto s = record::json::read_into(pair[1], tokens); !s) return s;
      r.context_sections.emplace_back(pair[0].get<std::string>(), tokens);
    }
    return ok();
  };
  auto extra = [&](const Json& v) -> Status {
    if (!v.is_object()) return invalid("expected a map");
    r.extra = v;
    return ok();
  };
  // Only "extra" may be absent. A line that lacks any other field yields no record.
  const std::array fields{record::json::required("ts", r.ts),
                          record::json::required("stop_reason", r.stop_reason),
                          record::json::required("model", r.model),
                          record::json::required("duration_ms", r.duration_ms),
                          record::json::required("tool_calls", r.tool_calls),
                          record::json::required("tokens_total", r.tokens_total),
                          record::json::required("tokens_in", r.tokens_in),
                          record::json::required("tokens_out", r.tokens_out),
                          record::json::required("cache_read", r.cache_read),
                          record::json::required("reasoning", r.reasoning),
                          record::json::required("context_total", r.context_total),
                          record::json::Field{"context_sections", true, sections},
                          record::json::Field{"extra", false, extra}};
  if (!record::json::read_struct(*parsed, "struct RunTelemetry", fields)) return std::nullopt;
  return r;
}

// Takes the record by value so that a blank timestamp can be filled in without touching the
// caller's copy; a timestamp already set is kept. The results of creating the directory and of
// appending are dropped, so the caller does not learn of a failure.
void append_run_telemetry(const std::filesystem::path& root, RunTelemetry record) {
  if (trim_unicode(record.ts).empty()) record.ts = telemetry_timestamp(std::chrono::system_clock::now());
  const auto path = run_telemetry_path(root);
  (void)private_store::ensure_dir(root, path.parent_path());
  (void)private_store::append_file(path, render_run_telemetry_line(record) + "\n");
}

RunTelemetryReport build_run_telemetry_report(const std::vector<RunTelemetry>& records,
                                              std::chrono::sys_days today) {
  RunTelemetryReport report;
  // Creates 14 rows, oldest first and today last, so days without runs appear as zeros. For a
  // today of 2025-01-31 the first row is 2025-01-18.
  for (int i = 13; i >= 0; --i) {
    TelemetryDayRow row;
    row.date = day_text(today - std::chrono::days(i));
    report.days.push_back(std::move(row));
  }
  std::map<std::string, TelemetryModelRow> models;
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> producers;
  for (const auto& r : records) {
    const auto prices = model_token_prices(r.model);
    double cost = 0;
    if (prices) {
      // tokens_in includes the cache reads, so they are taken out here. The comparison guards the
      // unsigned subtraction, which would wrap to a huge number if a record had more cache reads
      // than input.
      const double uncached =
          r.tokens_in > r.cache_read ? static_cast<double>(r.tokens_in - r.cache_read) : 0.0;
      // Prices are per million tokens, and cache reads cost a tenth of the input price. With
      // prices 3 and 15, 1,000,000 in, 600,000 of them cached, and 100,000 out, the cost is 1.2 +
      // 1.5 + 0.18 = 2.88. Cache writes remain in the uncached part at the full input price.
      cost = uncached / 1e6 * prices->input + static_cast<double>(r.tokens_out) / 1e6 * prices->output +
             static_cast<double>(r.cache_read) / 1e6 * prices->input * 0.1;
    }
    // These totals cover every record given, not just those of the 14 days.
    report.runs = add64(report.runs, 1);
    report.tokens_total = add64(report.tokens_total, r.tokens_total);
    report.tokens_in = add64(report.tokens_in, r.tokens_in);
    report.tokens_out = add64(report.tokens_out, r.tokens_out);
    report.cache_read = add64(report.cache_read, r.cache_read);
    report.tool_calls = add64(report.tool_calls, r.tool_calls);
    report.duration_ms = add64(report.duration_ms, r.duration_ms);
    // priced_runs tells how many runs the cost stands for; a model without known prices adds to
    // neither.
    if (prices) {
      report.cost_usd += cost;
      report.priced_runs = add64(report.priced_runs, 1);
    }
    // A run whose time does not parse or lies outside the 14 days is left out of the day rows
    // only. It still counts in the totals and for its model.
    if (const auto date = local_date_of(r.ts)) {
      for (auto& day : report.days) {
        if (day.date != *date) continue;
        day.runs = add64(day.runs, 1);
        day.tokens_total = add64(day.tokens_total, r.tokens_total);
        day.tool_calls = add64(day.tool_calls, r.tool_calls);
        day.duration_ms = add64(day.duration_ms, r.duration_ms);
        if (prices) day.cost_usd += cost;
      }
    }
    const std::string key = trim_unicode(r.model).empty() ? std::string(kUnknownTool) : r.model;
    TelemetryModelRow& row = models[key];
    row.model = key;
    row.runs = add64(row.runs, 1);
    row.tokens_total = add64(row.tokens_total, r.tokens_total);
    row.tokens_in = add64(row.tokens_in, r.tokens_in);
    row.tokens_out = add64(row.tokens_out, r.tokens_out);
    row.tool_calls = add64(row.tool_calls, r.tool_calls);
    row.duration_ms = add64(row.duration_ms, r.duration_ms);
    if (prices) {
      row.cost_usd += cost;
      row.priced_runs = add64(row.priced_runs, 1);
    }
    // A missing or unreadable producer list affects nothing else of the record, which has been
    // counted by now.
    if (const auto it = r.extra.find("tool_result_producers"); it != r.extra.end()) {
      if (auto list = read_tool_result_producers(*it)) {
        for (const auto& p : *list) {
          auto& pair = producers[p.tool];
          pair.first = saturating_add(pair.first, p.calls);
          pair.second = saturating_add(pair.second, p.tokens);
        }
      }
    }
  }
  for (auto& [tool, pair] : producers)
    report.producers.push_back(ToolResultProducer{tool, pair.first, pair.second});
  sort_tool_result_producers(report.producers);

  // Holds the index of the last row with runs, since the rows go from oldest to newest.
  std::optional<std::size_t> latest;
  for (std::size_t i = 0; i < report.days.size(); ++i) {
    if (report.days[i].runs == 0) continue;
    ++report.active_days;
    latest = i;
  }
  if (latest) {
    // Counts back from the latest active day, not from today, so a quiet today does not end the
    // streak. With runs on rows 5, 6, 9, 10 and 11 it counts 11, 10 and 9 and stops at 8: a streak
    // of 3 with 5 active days. The decrement inside the condition keeps the unsigned index from
    // passing below 0.
    for (std::size_t i = *latest + 1; i-- > 0;) {
      if (report.days[i].runs == 0) break;
      ++report.streak_days;
    }
  }
  // No input gives 0 instead of a division by zero. 900 cached of 1050 input tokens give about
  // 85.7.
  report.cache_hit_pct = report.tokens_in == 0 ? 0.0f
                                               : static_cast<float>(report.cache_read) * 100.0f /
                                                     static_cast<float>(report.tokens_in);

  for (auto& [key, row] : models) report.models.push_back(std::move(row));
  // Ranks by tool calls first, then runs, tokens and cost. The model name settles full ties, so
  // equal rows do not change places between reports.
  std::stable_sort(report.models.begin(), report.models.end(), [](const auto& a, const auto& b) {
    if (a.tool_calls != b.tool_calls) return a.tool_calls > b.tool_calls;
    if (a.runs != b.runs) return a.runs > b.runs;
    if (a.tokens_total != b.tokens_total) return a.tokens_total > b.tokens_total;
    if (a.cost_usd > b.cost_usd) return true;
    if (a.cost_usd < b.cost_usd) return false;
    return a.model < b.model;
  });
  return report;
}

RunTelemetryReport load_run_telemetry_report(const std::filesystem::path& root) {
  // The system clock counts from the Unix epoch, so this is the current day in UTC, whatever the
  // machine's time zone.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  std::vector<RunTelemetry> records;
  // A file that cannot be read leaves the list empty, and the report then still has its 14 rows,
  // all zero.
  if (auto text = read_text_with_retry(run_telemetry_path(root))) {
    for (const std::string_view line : record::json::split_lines(*text)) {
      if (trim_unicode(line).empty()) continue;
      // Lines are judged one by one, so a damaged line costs only its own run.
      if (auto record = parse_run_telemetry_line(line)) records.push_back(std::move(*record));
    }
  }
  return build_run_telemetry_report(records, today);
}

}  // namespace mossvane
