/*
 * Renders, appends and reads back the two JSON-lines logs of memory use. A recorded use is
 * normalised, turned into one line and appended under the brain write lock by rewriting the file.
 * Reading goes the other way: one read of the whole file, a split into lines, and a strict reader
 * per line whose rejects are dropped. The table of kind names links the stored text to the enum in
 * both directions.
 */
#include "brain/memory_use.hpp"

#include <string>

#include "base/json_escape.hpp"
#include "base/record_reader.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "memory/brain_file.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The order must match `MemoryUseKind`, since names are looked up by enum value and indexes are
// cast back to it: index 1 is both "explicit-recall" and `ExplicitRecall`. Changing one without
// the other mislabels events.
const std::vector<std::string_view> kUseKindNames = {"surfaced", "explicit-recall", "evidence-linked",
                                                     "completion-credited"};

std::string quoted_or_null(const std::optional<std::string>& value) {
  return value ? json_escape::quote(*value) : std::string("null");
}

std::string id_list(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += json_escape::quote(ids[i]);
  }
  out += ']';
  return out;
}

// The given text trimmed and cut to `max_chars` characters; none when blank.
std::optional<std::string> bounded(const std::optional<std::string>& value, std::size_t max_chars) {
  // Trimming comes before the cut, so surrounding blanks use up none of the character budget.
  if (!value) return std::nullopt;
  const std::string_view trimmed = trim_unicode(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(utf8_cut(trimmed, max_chars));
}

// One bad field rejects the whole line, while an unknown key leaves `st` at success and is passed
// over, so lines with extra fields still load.
std::optional<MemoryUseEvent> read_use_line(std::string_view line) {
  auto node = brain_file::parse(line);
  if (!node || !node->is_object()) return std::nullopt;
  MemoryUseEvent event;
  record::FieldSet seen(*node);
  for (const auto& [key, key_pos, value] : node->members) {
    Status st;
    if (key == "at") {
      if (st = seen.see(key, key_pos); st) st = record::read_value(value, event.at);
    } else if (key == "kind") {
      if (st = seen.see(key, key_pos); st) {
        auto index = record::read_variant_name(value, kUseKindNames);
        if (index) {
          // The cast holds because the index comes from `kUseKindNames`, which follows the enum's
          // order.
          event.kind = static_cast<MemoryUseKind>(*index);
        } else {
          st = index.error();
        }
      }
    } else if (key == "memoryIds") {
      if (st = seen.see(key, key_pos); st) st = record::read_value(value, event.memory_ids);
    } else if (key == "missionId") {
      if (st = seen.see(key, key_pos); st) st = record::read_value(value, event.mission_id);
    } else if (key == "query") {
      if (st = seen.see(key, key_pos); st) st = record::read_value(value, event.query);
    } else if (key == "source") {
      if (st = seen.see(key, key_pos); st) st = record::read_value(value, event.source);
    }
    if (!st) return std::nullopt;
  }
  // Only these two are required; a line without "memoryIds" gives an event with an empty id list.
  if (!seen.seen("at") || !seen.seen("kind")) return std::nullopt;
  return event;
}

std::optional<CreditEvent> read_credit_line(std::string_view line) {
  auto node = brain_file::parse(line);
  if (!node || !node->is_object()) return std::nullopt;
  CreditEvent event;
  record::FieldSet seen(*node);
  for (const auto& [key, key_pos, value] : node->members) {
    Status st;
    if (key == "at") {
      if (st = seen.see(key, key_pos); st) st = record::read_value(value, event.at);
    } else if (key == "query") {
      if (st = seen.see(key, key_pos); st) st = record::read_value(value, event.query);
    } else if (key == "memoryIds") {
      if (st = seen.see(key, key_pos); st) st = record::read_value(value, event.memory_ids);
    } else if (key == "missionId") {
      if (st = seen.see(key, key_pos); st) st = record::read_value(value, event.mission_id);
    }
    if (!st) return std::nullopt;
  }
  // A credit must also name its query and memories; only "missionId" may be absent.
  if (!seen.seen("at") || !seen.seen("query") || !seen.seen("memoryIds")) return std::nullopt;
  return event;
}

template <class T, class F>
std::vector<T> parse_lines(std::string_view text, F read_line) {
  std::vector<T> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed runs to the end of the text and is still read.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Dropping the carriage return first makes a blank CRLF line count as empty, so it never
    // reaches the reader.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
      if (auto item = read_line(line)) out.push_back(std::move(*item));
    }
    // Steps past the line feed. For "a\nb" the starts are 0 and 2, then 4, which is beyond the
    // size of 3 and ends the loop.
    start = end + 1;
  }
  return out;
}

// One plain read, no retry: the log's readers never wait.
std::string read_whole_or_empty(const fs::path& path) {
  ReadRetryOptions once;
  once.attempts = 1;
  auto text = read_text_with_retry(path, once);
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::string_view to_string(MemoryUseKind kind) { return kUseKindNames[static_cast<std::size_t>(kind)]; }

std::optional<MemoryUseKind> parse_memory_use_kind(std::string_view text) {
  for (std::size_t i = 0; i < kUseKindNames.size(); ++i) {
    if (kUseKindNames[i] == text) return static_cast<MemoryUseKind>(i);
  }
  return std::nullopt;
}

fs::path memory_use_events_path(const fs::path& root) { return brain_dir(root) / kMemoryUseEventsFileName; }
fs::path credit_events_path(const fs::path& root) { return brain_dir(root) / kCreditEventsFileName; }

std::string memory_use_event_line(const MemoryUseEvent& e) {
  return "{\"at\":" + json_escape::quote(e.at) + ",\"kind\":" + json_escape::quote(to_string(e.kind)) +
         ",\"memoryIds\":" + id_list(e.memory_ids) + ",\"missionId\":" + quoted_or_null(e.mission_id) +
         ",\"query\":" + quoted_or_null(e.query) + ",\"source\":" + quoted_or_null(e.source) + "}";
}

std::string credit_event_line(const CreditEvent& e) {
  return "{\"at\":" + json_escape::quote(e.at) + ",\"query\":" + json_escape::quote(e.query) +
         ",\"memoryIds\":" + id_list(e.memory_ids) + ",\"missionId\":" + quoted_or_null(e.mission_id) + "}";
}

std::vector<MemoryUseEvent> parse_memory_use_events(std::string_view text) {
  return parse_lines<MemoryUseEvent>(text, read_use_line);
}

std::vector<CreditEvent> parse_credit_events(std::string_view text) {
  return parse_lines<CreditEvent>(text, read_credit_line);
}

void record_memory_use(const fs::path& root, MemoryUseKind kind, const std::vector<std::string>& memory_ids,
                       const std::optional<std::string>& mission_id, const std::optional<std::string>& query,
                       const std::optional<std::string>& source) {
  try {
    // The guard is held until the function returns, covering the read and the rewrite inside
    // `append_jsonl_line`. Without it two writers could start from the same old content and the
    // later rename would drop the other's line.
    auto guard = brain_write_lock(root);
    if (!guard.ok()) return;
    MemoryUseEvent event;
    for (const std::string& id : memory_ids) {
      const std::string_view trimmed = trim_unicode(id);
      if (!trimmed.empty()) event.memory_ids.emplace_back(trimmed);
    }
    // Returning before the folder is ensured means a use with only blank ids creates no log.
    if (event.memory_ids.empty()) return;
    event.at = now_rfc3339();
    event.kind = kind;
    event.mission_id = bounded(mission_id, 120);
    event.query = bounded(query, 2000);
    event.source = bounded(source, 120);
    const std::string line = memory_use_event_line(event);
    if (!ensure_brain_dir(root)) return;
    (void)append_jsonl_line(memory_use_events_path(root), line);
  } catch (...) {
    // A lost use record never fails the tool that used the memories.
  }
}

// Reads the file, adds the line in memory and replaces the file, so the cost grows with the log.
// It takes no lock itself: the caller must hold the brain write lock across the call.
Status append_jsonl_line(const fs::path& path, std::string_view line) {
  std::string content;
  if (auto text = read_text_with_retry(path)) {
    content = std::move(*text);
  } else if (!is_not_found(text.error())) {
    return text.error();
  }
  // Without this the new object would join an unfinished last line, and the reader would then
  // reject both as one.
  if (!content.empty() && content.back() != '\n') content += '\n';
  content.append(line);
  content += '\n';
  // The rename swaps in the finished file, so readers, which take no lock, do not meet a
  // half-written one.
  return write_via_temp_rename(path, content);
}

std::vector<MemoryUseEvent> load_memory_use_events(const fs::path& root) {
  return parse_memory_use_events(read_whole_or_empty(memory_use_events_path(root)));
}

// Like the other loader, it cannot tell a missing log from an unreadable one: both give an empty
// list.
std::vector<CreditEvent> read_credit_events(const fs::path& root) {
  return parse_credit_events(read_whole_or_empty(credit_events_path(root)));
}

std::vector<std::string> memory_ids_in_evidence(const std::vector<std::string>& evidence) {
  std::vector<std::string> out;
  for (const std::string& entry : evidence) {
    const std::string_view trimmed = trim_unicode(entry);
    // The prefix must start the entry, so "src/mem_b" is left out, while a bare "mem_" has four
    // characters and passes.
    if (trimmed.size() > 3 && trimmed.substr(0, 4) == "mem_") out.emplace_back(trimmed);
  }
  return out;
}

}  // namespace mossvane
