/*
 * Turns memory records, recall hits and search hits into the text lines of the tools' answers.
 * Recall and list entries share one prefix builder, so both start with the kind in brackets. A
 * scorecard line is put together from the label, the tier name and the use status, looked up by
 * the digest's id in a record map and a use tally. The map only points into the caller's records,
 * so those must stay in place while it is used. An id without a record or tally entry still gets a
 * line.
 */
#include "tools/product/memory_texts.hpp"

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/utf8.hpp"

namespace mossvane {

// The values are addresses of elements of `records`: growing, moving or freeing that vector leaves
// them dangling. With duplicate ids try_emplace keeps the first record.
MemoryRecordMap memory_record_map(const std::vector<MemoryRecord>& records) {
  MemoryRecordMap map;
  for (const MemoryRecord& record : records) map.try_emplace(record.id, &record);
  return map;
}

std::string first_chars(std::string_view text, std::size_t n) { return std::string(utf8_cut(text, n)); }

// Adding 3 before dividing rounds up: 4 bytes give 1, 5 bytes give 2. Empty text would give 0, so
// it is set to 1 separately.
std::uint64_t recall_token_estimate(std::size_t text_bytes) {
  return text_bytes == 0 ? 1 : (text_bytes + 3) / 4;
}

std::string memory_line(const MemoryRecord& record, std::string_view shown) {
  return fmt::format("- [{}] {}", to_string(record.kind), shown);
}

std::vector<std::string> recall_result_lines(const std::vector<MemoryRecallHit>& hits) {
  std::vector<std::string> lines;
  for (const MemoryRecallHit& hit : hits) {
    const MemoryRecord& m = hit.record;
    std::string line = memory_line(m, m.text);
    if (!m.tags.empty()) line += fmt::format("  (tags: {})", join_strings(m.tags, ", "));
    // A first recall without an outcome stays unmarked; the counts appear from the second recall
    // or the first outcome.
    if (m.outcome_count > 0 || m.recall_count > 1)
      line += fmt::format("  (recalled {}x, helped {}x)", m.recall_count, m.outcome_count);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> memory_list_lines(const std::vector<MemoryRecord>& records, std::size_t limit,
                                           bool detailed) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < records.size() && i < limit; ++i) {
    const MemoryRecord& m = records[i];
    // `||` binds before `?:`, so either condition picks the text. Both arms are strings of the
    // record, so the reference copies nothing.
    const std::string& shown = detailed || m.summary.empty() ? m.text : m.summary;
    lines.push_back(memory_line(m, shown));
  }
  return lines;
}

std::vector<std::string> brain_search_lines(const std::vector<BrainSearchHit>& hits) {
  std::vector<std::string> lines;
  for (const BrainSearchHit& hit : hits)
    lines.push_back(fmt::format("- [{}/{}] {}", hit.kind, hit.title, hit.snippet));
  return lines;
}

std::string memory_scorecard_label(const MemoryRecordMap& records, const std::string& id) {
  auto it = records.find(id);
  if (it == records.end()) return id;
  const MemoryRecord& m = *it->second;
  // A summary of nothing but whitespace counts as missing here, while the list and review lines
  // test only for an empty one.
  const std::string_view shown = trim_unicode(m.summary).empty() ? std::string_view(m.text) : m.summary;
  return fmt::format("{} - \"{}\"", id, first_chars(shown, 60));
}

std::string memory_use_status_text(const MemoryUseTally& tally, const std::string& id) {
  // An id the tally lacks keeps default counters and is still worded.
  MemoryUseCounters counters;
  if (auto it = tally.find(id); it != tally.end()) counters = it->second;
  const char* status = "no use telemetry yet";
  // Active use is tested first and outranks passive use: surfaced 9 with explicit 1 reads
  // "active-use observed", surfaced 9 alone "passive-only so far".
  if (counters.explicit_recall > 0 || counters.evidence_linked > 0) {
    status = "active-use observed";
  } else if (counters.surfaced > 0 || counters.completion_credited > 0) {
    status = "passive-only so far";
  }
  return fmt::format("{}; surfaced {}, explicit {}, evidence {}, completion {}", status, counters.surfaced,
                     counters.explicit_recall, counters.evidence_linked, counters.completion_credited);
}

std::string_view lifecycle_tier_name(MemoryLifecycleTier tier) {
  // Without a default label, compilers can warn when a new tier is not handled; a value outside
  // the list falls through to "n/a".
  switch (tier) {
    case MemoryLifecycleTier::Working:
      return "working";
    case MemoryLifecycleTier::Durable:
      return "durable";
    case MemoryLifecycleTier::Episode:
      return "episode";
    case MemoryLifecycleTier::Dormant:
      return "dormant";
    case MemoryLifecycleTier::Archived:
      return "archived";
    case MemoryLifecycleTier::Superseded:
      return "superseded";
  }
  return "n/a";
}

std::string memory_scorecard_line(const MemoryDigest& entry, const MemoryRecordMap& records,
                                  const MemoryUseTally& tally) {
  // Tests whether an age is present, not its value, so an age of 0 prints "0d old".
  const std::string age =
      entry.age_days ? fmt::format("{}d old", *entry.age_days) : std::string("age unknown");
  return fmt::format("{} [{}; recalled {}; outcome {}; strength {:.2f}; ~{} tokens; {}; {}]",
                     memory_scorecard_label(records, entry.id), lifecycle_tier_name(entry.tier),
                     entry.recall_count, entry.outcome_count, entry.strength, entry.tokens,
                     memory_use_status_text(tally, entry.id), age);
}

// Scans the list on each call and takes the first record with the id, so no map is needed.
std::string memory_review_line(const std::vector<MemoryRecord>& records, const std::string& id) {
  for (const MemoryRecord& m : records) {
    if (m.id != id) continue;
    const std::string_view shown = m.summary.empty() ? std::string_view(m.text) : m.summary;
    return fmt::format("{} [recalled {} \u00b7 outcome {}] \u2014 \"{}\"", id, m.recall_count,
                       m.outcome_count, first_chars(shown, 60));
  }
  return id;
}

}  // namespace mossvane
