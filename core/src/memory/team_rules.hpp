// The rules of sharing memories beyond one workspace: which memories must
// stay local (and the reason shown for each), the text that explains why a
// memory is offered for promotion, the portable rewrite a memory gets before
// it leaves the workspace, and how a copy with the same text is recognised
// in another store. Pure apart from the file-system look-ups of the
// portable rewrite; any worker thread. Nothing here fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/record.hpp"

namespace mossvane {

inline constexpr const char* kShareBlockInactive = "inactive project memory";
inline constexpr const char* kShareBlockKind =
    "only lessons, facts, warnings, and skills can be shared with a team";
inline constexpr const char* kShareBlockEpisode = "episode/history memories stay local until distilled";
inline constexpr const char* kShareBlockPrivate = "private records stay local";
inline constexpr const char* kShareBlockSensitive =
    "sensitive records cannot be published; git history is not a delete";
// A credential in a shared file cannot be taken back: committed history
// keeps it even after the file is changed.
inline constexpr const char* kShareBlockSecret =
    "text looks like it holds a secret, which cannot be published; git history is not a delete";

// Why a shareable memory is offered for promotion.
struct TeamPromotionReason {
  enum class Kind : std::uint8_t { ExplicitlySelected = 0, Pinned = 1, OutcomeCredited = 2 };
  Kind kind = Kind::ExplicitlySelected;
  std::uint32_t credits = 0;  // OutcomeCredited only

  bool operator==(const TeamPromotionReason&) const = default;
};

// Whether the text holds something the secret redaction would remove.
bool text_holds_secret(std::string_view text);
// Whether the record's text, summary or any related file holds a secret.
bool memory_holds_secret(const MemoryRecord& record);

// None when the memory may be shared with a team, else the first reason:
// inactive, kind, episode, private, sensitive, secret-looking text.
std::optional<std::string> team_share_block_reason(const MemoryRecord& record);

// "explicitly selected durable memory", "pinned by the operator", or
// "{n} outcome credit{s} from actual completed work (usage telemetry, not AI review)".
std::string promotion_reason_text(const TeamPromotionReason& reason);

// Rewrites absolute paths in the text (rebuilding the summary when the text
// changed, else making the summary portable) and in every related file.
void make_memory_record_portable(MemoryRecord& record, const std::filesystem::path& workspace);

// Texts match when equal after trimming white space at both ends.
bool memory_texts_match(std::string_view a, std::string_view b);
// True when a record that is not active has a matching text.
bool inactive_copy_with_same_text(const std::vector<MemoryRecord>& records, std::string_view text);
// The first record (any status) with a matching text.
std::optional<MemoryRecord> find_memory_by_text(const std::vector<MemoryRecord>& records,
                                                std::string_view text);
// The same, consuming the list.
std::optional<MemoryRecord> take_memory_by_text(std::vector<MemoryRecord>&& records, std::string_view text);

}  // namespace mossvane
