/*
 * Decides whether a memory may be shared with a team, words the reason for a promotion, makes a
 * record's paths portable and finds records by text. The share check reads the record's own fields
 * and runs the secret scan last. Text lookups share one trimmed comparison, so they agree on what
 * counts as the same text.
 */
#include "memory/team_rules.hpp"

#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "memory/lifecycle.hpp"
#include "memory/ops.hpp"
#include "memory/portable.hpp"

namespace mossvane {

// Any change made by the redaction counts as a secret, so this check follows whatever the
// redaction covers.
bool text_holds_secret(std::string_view text) { return redact_secrets(text) != text; }

bool memory_holds_secret(const MemoryRecord& record) {
  if (text_holds_secret(record.text) || text_holds_secret(record.summary)) return true;
  for (const auto& file : record.related_files) {
    if (text_holds_secret(file)) return true;
  }
  return false;
}

std::optional<std::string> team_share_block_reason(const MemoryRecord& record) {
  // The order of the checks decides the reason shown: a private record that also holds a secret is
  // reported as private.
  if (record.status != MemoryStatus::Active) return kShareBlockInactive;
  switch (record.kind) {
    case MemoryKind::Lesson:
    case MemoryKind::Fact:
    case MemoryKind::Warning:
    case MemoryKind::Skill:
      break;
    // A kind not listed above is blocked, so a new one stays local until it is added.
    default:
      return kShareBlockKind;
  }
  if (memory_lifecycle_tier(record) == MemoryLifecycleTier::Episode) return kShareBlockEpisode;
  // An unset flag counts as not private.
  if (record.is_private.value_or(false)) return kShareBlockPrivate;
  if (record.sensitivity == MemorySensitivity::Sensitive) return kShareBlockSensitive;
  if (memory_holds_secret(record)) return kShareBlockSecret;
  return std::nullopt;
}

std::string promotion_reason_text(const TeamPromotionReason& reason) {
  switch (reason.kind) {
    case TeamPromotionReason::Kind::ExplicitlySelected:
      return "explicitly selected durable memory";
    case TeamPromotionReason::Kind::Pinned:
      return "pinned by the operator";
    case TeamPromotionReason::Kind::OutcomeCredited:
      break;
  }
  // One credit reads "1 outcome credit"; zero takes the plural.
  return std::to_string(reason.credits) + " outcome credit" + (reason.credits == 1 ? "" : "s") +
         " from actual completed work (usage telemetry, not AI review)";
}

void make_memory_record_portable(MemoryRecord& record, const std::filesystem::path& workspace) {
  std::string text = make_memory_text_portable(record.text, workspace);
  if (text != record.text) {
    record.text = std::move(text);
    // A changed text replaces the summary entirely, even one that was not derived from the text.
    record.summary = memory_summary_from_text(record.text);
  } else {
    std::string summary = make_memory_text_portable(record.summary, workspace);
    if (summary != record.summary) record.summary = std::move(summary);
  }
  for (auto& file : record.related_files) file = portable_path_text(file, workspace);
}

bool memory_texts_match(std::string_view a, std::string_view b) { return trim_unicode(a) == trim_unicode(b); }

bool inactive_copy_with_same_text(const std::vector<MemoryRecord>& records, std::string_view text) {
  for (const auto& r : records) {
    // An active match does not end the search; a later inactive copy still counts.
    if (r.status != MemoryStatus::Active && memory_texts_match(r.text, text)) return true;
  }
  return false;
}

std::optional<MemoryRecord> find_memory_by_text(const std::vector<MemoryRecord>& records,
                                                std::string_view text) {
  for (const auto& r : records) {
    if (memory_texts_match(r.text, text)) return r;
  }
  return std::nullopt;
}

std::optional<MemoryRecord> take_memory_by_text(std::vector<MemoryRecord>&& records, std::string_view text) {
  for (auto& r : records) {
    // Only the match is moved out; the other records stay in the caller's vector.
    if (memory_texts_match(r.text, text)) return std::move(r);
  }
  return std::nullopt;
}

}  // namespace mossvane
