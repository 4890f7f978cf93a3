// Run performance captures, records, their files and the model's summary.
#include "sessions/run_perf.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/perf.hpp"
#include "base/record_reader.hpp"
#include "base/saturating.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"
#include "remote/remote_event.hpp"
#include "sessions/private_store.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {
namespace {

constexpr std::string_view kAdvice =
    "Judge the hottest *leaf* span, not debug FPS. If **hot** or the trend is worsening, consider an "
    "in-scope fix "
    "or MemoryRemember; if **nominal**, do not mention it unless asked.";

// A key whose integer order is the IEEE 754 total order of the floats.
std::int32_t total_order_key(float v) {
  // Positive floats already sort by their bits. Among negatives a larger magnitude has larger
  // bits, so the 31 bits below the sign are flipped to reverse them: -1.0f (0xBF800000) becomes
  // 0xC07FFFFF and -2.0f (0xC0000000) becomes 0xBFFFFFFF, which is the smaller integer. NaN gets a
  // fixed place too, which an ordinary float comparison cannot give it.
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

void push_capped(std::vector<float>& list, float ms) {
  // Makes room before adding, so the list ends at exactly kRunPerfMaxSamples: a full list loses
  // its one oldest sample.
  if (list.size() >= kRunPerfMaxSamples)
    list.erase(list.begin(),
               list.begin() + static_cast<std::ptrdiff_t>(list.size() - kRunPerfMaxSamples + 1));
  list.push_back(ms);
}

Json run_span_json(const RunSpan& span) {
  Json out = Json::object();
  out["name"] = span.name;
  out["count"] = span.count;
  out["p50_ms"] = json_f32(span.p50_ms);
  out["p95_ms"] = json_f32(span.p95_ms);
  out["max_ms"] = json_f32(span.max_ms);
  return out;
}

Result<RunSpan> read_run_span(const Json& value) {
  RunSpan out;
  const std::array fields{
      record::json::required("name", out.name), record::json::required("count", out.count),
      record::json::required("p50_ms", out.p50_ms), record::json::required("p95_ms", out.p95_ms),
      record::json::required("max_ms", out.max_ms)};
  if (auto s = record::json::read_struct(value, "struct RunSpan", fields); !s) return std::move(s).error();
  return out;
}

// A 32-bit float as a whole number, an exact half going to the even
// neighbour.
long long whole(float v) {
  // Converting NaN or an infinity to an integer is undefined, so both become 0. In the default
  // rounding mode nearbyint turns 2.5 into 2 and 3.5 into 4.
  if (!std::isfinite(v)) return 0;
  return static_cast<long long>(std::nearbyint(static_cast<double>(v)));
}

std::string format_duration(std::uint64_t ms) {
  // Fractions of a second are cut off, not rounded: 59999 ms gives "59s" and 125000 ms gives
  // "2m05s".
  if (ms < 60000) return fmt::format("{}s", ms / 1000);
  return fmt::format("{}m{:02}s", ms / 60000, (ms / 1000) % 60);
}

std::string last_component(const std::optional<std::string>& name) {
  if (!name) return "\u2014";
  // Shortens "app.ui" to "ui"; a name without a dot stays whole, and an absent one becomes a dash.
  const auto dot = name->rfind('.');
  return dot == std::string::npos ? *name : name->substr(dot + 1);
}

// Held by write_run_perf_record for its whole read, append and replace of runs.jsonl.
std::mutex& writer_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

void RunPerfCapture::add_span_sample(std::string_view name, float ms) {
  push_capped(spans[std::string(name)], ms);
  // An "app.ui" sample is also one frame, so it lands both in its span and in the frame list.
  if (name == "app.ui") {
    push_capped(frames, ms);
    // The two counters overlap: a 40 ms frame raises both and a 20 ms frame only the first. They
    // keep counting after the frame list is full, so over a long run slow_16 can exceed the
    // record's frame_count.
    if (ms > 16.6f) slow_16 = saturating_add<std::uint32_t>(slow_16, 1);
    if (ms > 33.3f) slow_33 = saturating_add<std::uint32_t>(slow_33, 1);
  }
}

std::string run_perf_outcome(std::string_view stop_reason) {
  // Trimming and lower-casing let variants such as " Done " match. A reason that matches nothing
  // below, the empty one included, counts as a failure.
  const std::string reason = ascii_lowered(trim_unicode(stop_reason));
  if (reason == "done" || reason == "end_turn" || reason == ascii_lowered(remote_event::kStopEndTurn) ||
      reason == "completed")
    return "success";
  if (reason == "stop" || reason == "canceled" || reason == remote_event::kStopCancelled ||
      reason == "stop-requested") {
    return "cancelled";
  }
  return "failure";
}

std::string run_perf_verdict(float hottest_p95_ms) {
  // The limits themselves belong to the milder verdict: exactly 33.3f is "watch" and exactly 16.6f
  // is "nominal". NaN fails both comparisons and also gives "nominal".
  if (hottest_p95_ms > 33.3f) return "hot";
  if (hottest_p95_ms > 16.6f) return "watch";
  return "nominal";
}

bool run_perf_keeps_capture(std::string_view stop_reason) {
  // Compared exactly, without the trimming and lower-casing of run_perf_outcome. For these reasons
  // finish leaves the capture in place, so that it goes on collecting samples.
  return stop_reason == remote_event::kStopIdle || stop_reason == remote_event::kStopHandedOff ||
         stop_reason == remote_event::kStopParkedOnBackground;
}

std::optional<RunPerfRecord> build_run_perf_record(RunPerfCapture capture, std::string_view stop_reason,
                                                   std::uint64_t ts_unix_ms,
                                                   std::chrono::steady_clock::time_point now) {
  if (capture.frames.empty() && capture.spans.empty()) return std::nullopt;
  std::vector<RunSpan> spans;
  spans.reserve(capture.spans.size());
  for (auto& [name, samples] : capture.spans) {
    RunSpan span;
    span.name = name;
    // Counts the samples kept, so it stops growing at kRunPerfMaxSamples.
    span.count = samples.size();
    for (const float s : samples) {
      if (s > span.max_ms) span.max_ms = s;
    }
    // The percentiles work on a copy, which leaves the capture's own list as it was.
    std::vector<float> copy = samples;
    span.p50_ms = sample_percentile(copy, 0.5f);
    span.p95_ms = sample_percentile(copy, 0.95f);
    spans.push_back(std::move(span));
  }
  // Slowest p95 first. The integer key keeps the order consistent even with a NaN among the
  // values, where a plain float comparison would break the sort's requirements; the stable sort
  // leaves spans with equal p95 in the order the capture listed them.
  std::stable_sort(spans.begin(), spans.end(), [](const RunSpan& a, const RunSpan& b) {
    return total_order_key(a.p95_ms) > total_order_key(b.p95_ms);
  });
  RunPerfRecord record;
  if (const RunSpan* hot = hottest_leaf_span(spans)) {
    record.hottest = hot->name;
    record.hottest_p95_ms = hot->p95_ms;
  }
  // Both pointers, like hot above, point into spans, so what they refer to is copied into the
  // record before the list is shortened and moved away.
  const RunSpan* prompt_leaf = nullptr;
  const RunSpan* prompt_first = nullptr;
  for (const auto& span : spans) {
    if (!span.name.starts_with("prompt.")) continue;
    if (!prompt_first) prompt_first = &span;
    if (is_umbrella_perf_span(span.name)) continue;
    // With the list sorted slowest first, >= can only replace the choice by a span of equal p95,
    // so the last one of a tie wins.
    if (!prompt_leaf || total_order_key(span.p95_ms) >= total_order_key(prompt_leaf->p95_ms))
      prompt_leaf = &span;
  }
  // An umbrella span is used only when no other "prompt." span was sampled; prompt_first is then
  // the slowest of them.
  if (const RunSpan* prompt = prompt_leaf ? prompt_leaf : prompt_first) {
    record.prompt_hottest = prompt->name;
    record.prompt_hottest_p95_ms = prompt->p95_ms;
  }
  record.ts_unix_ms = ts_unix_ms;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - capture.started).count();
  // A start time later than now would turn into a huge unsigned number, so it counts as 0.
  record.duration_ms = elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
  record.stop_reason = std::string(stop_reason);
  record.route = std::move(capture.route);
  record.task = std::move(capture.task);
  record.outcome = run_perf_outcome(stop_reason);
  record.frame_count = capture.frames.size();
  record.p50_ms = sample_percentile(capture.frames, 0.5f);
  record.p95_ms = sample_percentile(capture.frames, 0.95f);
  record.p99_ms = sample_percentile(capture.frames, 0.99f);
  record.slow_16 = capture.slow_16;
  record.slow_33 = capture.slow_33;
  // Cut only after the hottest spans are chosen; since the list is sorted, the spans with the
  // lowest p95 are dropped. The prompt span named in the record may be among them.
  if (spans.size() > kRunPerfMaxSpans) spans.resize(kRunPerfMaxSpans);
  record.spans = std::move(spans);
  // Judged by the hottest leaf span, not by the frame times, so a run with smooth frames can still
  // be "hot".
  record.verdict = run_perf_verdict(record.hottest_p95_ms);
  return record;
}

std::string render_run_perf_record(const RunPerfRecord& r, int indent) {
  Json out = Json::object();
  out["ts_unix_ms"] = r.ts_unix_ms;
  out["duration_ms"] = r.duration_ms;
  out["stop_reason"] = r.stop_reason;
  // These three keys are left out when unset, while hottest below is always written, as null when
  // there is none.
  if (r.route) out["route"] = *r.route;
  if (r.task) out["task"] = *r.task;
  if (r.outcome) out["outcome"] = *r.outcome;
  out["build"] = r.build;
  out["frame_count"] = r.frame_count;
  out["p50_ms"] = json_f32(r.p50_ms);
  out["p95_ms"] = json_f32(r.p95_ms);
  out["p99_ms"] = json_f32(r.p99_ms);
  out["slow_16"] = r.slow_16;
  out["slow_33"] = r.slow_33;
  out["hottest"] = json_text_or_null(r.hottest);
  out["hottest_p95_ms"] = json_f32(r.hottest_p95_ms);
  if (r.prompt_hottest) out["prompt_hottest"] = *r.prompt_hottest;
  out["prompt_hottest_p95_ms"] = json_f32(r.prompt_hottest_p95_ms);
  Json spans = Json::array();
  for (const auto& span : r.spans) spans.push_back(run_span_json(span));
  out["spans"] = std::move(spans);
  out["verdict"] = r.verdict;
  return dump_json(out, indent);
}

std::optional<RunPerfRecord> parse_run_perf_record(std::string_view text) {
  auto parsed = record::json::parse(text);
  if (!parsed) return std::nullopt;
  RunPerfRecord r;
  auto spans = [&](const Json& v) -> Status {
    if (!v.is_array()) return make_error(std::errc::illegal_byte_sequence, "expected a sequence");
    for (const Json& item : v) {
      auto span = read_run_span(item);
      if (!span) return std::move(span).error();
      r.spans.push_back(std::move(*span));
    }
    return ok();
  };
  // The names must stay equal to the keys in render_run_perf_record. A record that fails here is
  // skipped by parse_run_perf_records, so renaming a required key hides the runs already on disk
  // from the summary.
  const std::array fields{record::json::required("ts_unix_ms", r.ts_unix_ms),
                          record::json::required("duration_ms", r.duration_ms),
                          record::json::required("stop_reason", r.stop_reason),
                          record::json::optional("route", r.route),
                          record::json::optional("task", r.task),
                          record::json::optional("outcome", r.outcome),
                          record::json::required("build", r.build),
                          record::json::required("frame_count", r.frame_count),
                          record::json::required("p50_ms", r.p50_ms),
                          record::json::required("p95_ms", r.p95_ms),
                          record::json::required("p99_ms", r.p99_ms),
                          record::json::required("slow_16", r.slow_16),
                          record::json::required("slow_33", r.slow_33),
                          record::json::optional("hottest", r.hottest),
                          record::json::required("hottest_p95_ms", r.hottest_p95_ms),
                          record::json::optional("prompt_hottest", r.prompt_hottest),
                          record::json::optional("prompt_hottest_p95_ms", r.prompt_hottest_p95_ms),
                          record::json::Field{"spans", true, spans},
                          record::json::required("verdict", r.verdict)};
  if (!record::json::read_struct(*parsed, "struct RunPerfRecord", fields)) return std::nullopt;
  return r;
}

std::filesystem::path perf_dir(const std::filesystem::path& root) {
  return workspace_state_dir(root) / "perf";
}

std::vector<std::string> read_nonblank_lines(const std::filesystem::path& path) {
  auto text = read_text_with_retry(path);
  // A file that cannot be read looks the same as an empty one here, which is why
  // write_run_perf_record sets an unreadable file aside before calling this.
  if (!text) return {};
  std::vector<std::string> out;
  for (const std::string_view line : record::json::split_lines(*text)) {
    const std::string_view trimmed = trim_unicode(line);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::vector<RunPerfRecord> parse_run_perf_records(const std::vector<std::string>& lines) {
  std::vector<RunPerfRecord> out;
  for (const auto& line : lines) {
    // One damaged line costs only its own record; the others are still returned.
    if (auto record = parse_run_perf_record(line)) out.push_back(std::move(*record));
  }
  return out;
}

void write_run_perf_record(const std::filesystem::path& root, const RunPerfRecord& record) {
  // Records are written from detached threads. If two runs ended together without this lock, both
  // could read the same old lines and the later replacement would drop the other's record. It
  // covers this process only.
  const std::lock_guard lock(writer_mutex());
  const auto dir = perf_dir(root);
  if (!private_store::ensure_dir(root, dir)) return;
  // Records that could not be read (not UTF-8, access refused) are kept
  // aside, not replaced by a file holding only this run.
  if (!set_aside_if_unreadable(dir / "runs.jsonl", nullptr)) return;
  // Old lines are carried over as text without parsing, so a line that parse_run_perf_record
  // refuses survives until it ages out.
  std::vector<std::string> lines = read_nonblank_lines(dir / "runs.jsonl");
  lines.push_back(render_run_perf_record(record));
  // The oldest lines come first in the file, so cutting from the front keeps the newest
  // kRunPerfMaxRecords.
  if (lines.size() > kRunPerfMaxRecords) {
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - kRunPerfMaxRecords));
  }
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text.push_back('\n');
  }
  // latest.json is touched only after the log was replaced, so it does not show a run that
  // runs.jsonl lacks because of a failed write.
  if (!private_store::replace_file(dir / "runs.jsonl", text)) return;
  (void)private_store::replace_file(dir / "latest.json", render_run_perf_record(record, 2));
}

void RunPerfCaptures::begin(std::uint64_t run_id, std::optional<std::string> route,
                            std::optional<std::string> task) {
  // Without a capture, later samples for this run are dropped and finish returns nothing.
  if (!perf_tracing_on()) return;
  // Spans report to the process's captures from the first measured run on;
  // before that there is no capture that could take a sample.
  static std::once_flag observing;
  // Registered once per process. The callback captures nothing and reports to run_perf_captures(),
  // not to the object begin was called on. It is noexcept, so an exception leaving it would end
  // the program.
  std::call_once(observing, [] {
    set_perf_sample_observer([](std::string_view name, double ms) noexcept {
      try {
        run_perf_captures().add_span_sample(current_perf_run(), name, static_cast<float>(ms));
      } catch (...) {
        // Out of memory for a new span name: the sample is lost.
      }
    });
  });
  RunPerfCapture capture;
  capture.route = std::move(route);
  capture.task = std::move(task);
  capture.started = std::chrono::steady_clock::now();
  const std::lock_guard lock(mutex_);
  // Beginning again with the same id replaces a capture that finish had kept, and its samples are
  // lost.
  captures_.insert_or_assign(run_id, std::move(capture));
}

void RunPerfCaptures::set_task(std::uint64_t run_id, std::optional<std::string> task) {
  const std::lock_guard lock(mutex_);
  if (auto it = captures_.find(run_id); it != captures_.end()) it->second.task = std::move(task);
}

void RunPerfCaptures::add_span_sample(std::uint64_t run_id, std::string_view name, float ms) {
  const std::lock_guard lock(mutex_);
  // A sample with a nonzero id belongs to that run alone and is dropped when the run has no
  // capture. Id 0 names no run, so the sample goes to every open capture: with two runs active,
  // both record it.
  if (run_id != 0) {
    if (auto it = captures_.find(run_id); it != captures_.end()) it->second.add_span_sample(name, ms);
    return;
  }
  for (auto& [id, capture] : captures_) capture.add_span_sample(name, ms);
}

std::optional<RunPerfRecord> RunPerfCaptures::finish(std::uint64_t run_id, std::string_view stop_reason) {
  // In both cases the capture stays in the map; only a finish that gets past this line and finds
  // the run removes it.
  if (run_perf_keeps_capture(stop_reason) || !perf_tracing_on()) return std::nullopt;
  RunPerfCapture capture;
  {
    // The lock covers only taking the capture out. Sorting and percentiles run after it is
    // released, so threads reporting samples do not wait for them.
    const std::lock_guard lock(mutex_);
    auto it = captures_.find(run_id);
    if (it == captures_.end()) return std::nullopt;
    capture = std::move(it->second);
    captures_.erase(it);
  }
  const auto wall = unix_millis_now();
  return build_run_perf_record(std::move(capture), stop_reason,
                               wall < 0 ? 0 : static_cast<std::uint64_t>(wall),
                               std::chrono::steady_clock::now());
}

bool RunPerfCaptures::has(std::uint64_t run_id) const {
  const std::lock_guard lock(mutex_);
  return captures_.contains(run_id);
}

RunPerfCaptures& run_perf_captures() {
  static RunPerfCaptures captures;
  return captures;
}

void record_run_performance(const std::filesystem::path& root, std::uint64_t run_id,
                            std::string_view stop_reason) {
  // The record is built on the calling thread; only the file work moves to the new one.
  auto record = run_perf_captures().finish(run_id, stop_reason);
  if (!record) return;
  try {
    // The thread outlives this call, so it owns a copy of the path and the record itself instead
    // of references. The inner try is needed because an exception leaving a thread function ends
    // the program; the outer one catches a failure to start the thread.
    std::thread([root, record = std::move(*record)] {
      try {
        set_current_thread_name("mossvane-perf-log");
        write_run_perf_record(root, record);
      } catch (...) {
        // A record that cannot be written is dropped; nothing waits for it.
      }
    }).detach();
  } catch (const std::exception&) {
    // No thread: the record is dropped.
  }
}

std::string last_run_performance_section(const std::filesystem::path& root) {
  // Reads without the writer's lock; the file is replaced atomically, so this sees either the old
  // list or the new one.
  std::vector<RunPerfRecord> records =
      parse_run_perf_records(read_nonblank_lines(perf_dir(root) / "runs.jsonl"));
  if (records.empty()) return "";
  // Keeps the five newest, as the file runs from oldest to newest. This must come before last is
  // bound, because erasing moves the elements.
  if (records.size() > 5) records.erase(records.begin(), records.end() - 5);
  const RunPerfRecord& last = records.back();
  std::vector<std::string> lines;
  lines.push_back("## Last run performance");
  lines.push_back(fmt::format("- {} \u00b7 {} \u00b7 **{}** \u00b7 {} {}ms p95 (frame p95 {}ms, {} frames)",
                              format_duration(last.duration_ms), last.build, last.verdict,
                              last.hottest.value_or("\u2014"), whole(last.hottest_p95_ms), whole(last.p95_ms),
                              last.frame_count));
  std::vector<std::string> context;
  if (last.route) context.push_back("route " + *last.route);
  if (last.task) context.push_back("task " + *last.task);
  if (last.outcome) context.push_back("outcome " + *last.outcome);
  if (!context.empty())
    lines.push_back("- Run context: " + fmt::format("{}", fmt::join(context, " \u00b7 ")));
  if (last.prompt_hottest) {
    lines.push_back(
        fmt::format("- Prompt leaf: {} {}ms p95", *last.prompt_hottest, whole(last.prompt_hottest_p95_ms)));
  }
  // A trend needs two runs. It reads from oldest to newest: "app.ui" at 12 ms followed by
  // "app.sync" at 35 ms gives the items "ui 12" and "sync 35", with the stored verdicts in the
  // same order in brackets.
  if (records.size() >= 2) {
    std::vector<std::string> items;
    std::vector<std::string> verdicts;
    for (const auto& r : records) {
      items.push_back(fmt::format("{} {}", last_component(r.hottest), whole(r.hottest_p95_ms)));
      verdicts.push_back(r.verdict);
    }
    lines.push_back(fmt::format("- Trend (last {}): {}  [{}]", records.size(), fmt::join(items, " \u2192 "),
                                fmt::join(verdicts, ", ")));
  }
  lines.emplace_back(kAdvice);
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace mossvane
