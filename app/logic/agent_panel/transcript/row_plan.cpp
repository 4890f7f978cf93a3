/*
 * Turns a transcript into the rows the panel draws, and does so again only when a signature of the
 * input differs from the one kept in TranscriptPlan. update_row_plan compares the item count, the
 * last item's look, the start index and the show-all choice; update_recap_rows compares the
 * conversation key with the count and shape of both lists. Each stores the new signature beside
 * its new rows and then raises a generation counter. Row entries hold indices into the transcript,
 * not text, so they go with the items they were built from.
 */
#include "agent_panel/transcript/row_plan.hpp"

#include <algorithm>

#include "agent_panel/transcript/activity_text.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "providers/harness_texts.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace {

// Low byte first whatever the host's byte order, so the hashed bytes are the same on every
// machine.
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

template <class Items>
std::uint64_t fingerprint_of(const Items& items) {
  // Exact size, so the buffer never regrows: 8 bytes for the count, then per item its text plus
  // 25, which is 8 for the role, 1 for the 0xFF and 8 for each of the two attachment counts. One
  // item with the text "hi" takes 8 + 27 = 35.
  std::size_t bytes = 8;
  for (const TranscriptItem& item : items) bytes += item.text.size() + 25;
  std::string buffer;
  buffer.reserve(bytes);
  put_u64(buffer, items.size());
  for (const TranscriptItem& item : items) {
    put_u64(buffer, static_cast<std::uint64_t>(item.role));
    buffer += item.text;
    // 0xFF occurs nowhere in valid UTF-8, so it marks where the text ends and the counts begin.
    buffer.push_back(static_cast<char>(0xFF));
    put_u64(buffer, item.images.size());
    put_u64(buffer, item.documents.size());
  }
  return siphash13(buffer);
}

template <class Items>
std::uint64_t shape_of(const Items& items) {
  std::uint64_t key = 0x9E3779B97F4A7C15ull;
  // Each step folds in the key so far, which makes the result depend on the order of the items as
  // well as on their values.
  const auto mix = [&key](std::uint64_t v) { key ^= v + 0x9E3779B97F4A7C15ull + (key << 6) + (key >> 2); };
  for (const TranscriptItem& item : items) {
    mix(static_cast<std::uint64_t>(item.role));
    mix(item.text.size());
    mix(item.images.size());
    mix(item.documents.size());
  }
  return key;
}

// Nullopt for an empty transcript, which is a signature of its own and differs from that of any
// last item.
std::optional<LastItemSignature> last_item_signature(const std::vector<TranscriptItem>& items) {
  if (items.empty()) return std::nullopt;
  const TranscriptItem& last = items.back();
  LastItemSignature sig;
  sig.index = items.size() - 1;
  sig.kind = last.role;
  sig.visible = is_visible_transcript_item(last);
  // The + 1 keeps the first activity kind apart from the 0 that stands for items without one.
  if (last.role == TurnRole::Tool && last.tool)
    sig.activity = static_cast<std::uint8_t>(tool_activity_kind(last)) + 1;
  // A run's start notes are few; a longer run of notes is not looked past.
  constexpr std::size_t kNotesLookedPast = 8;
  std::size_t at = items.size() - 1;
  for (std::size_t seen = 0; seen < kNotesLookedPast && at > 0 && items[at].role == TurnRole::Note; ++seen) --at;
  // The first test requires that at least one note was stepped over. With a reply followed by two
  // notes, `at` goes from 2 to 0 and the reply is looked at; with nine notes behind it, the walk
  // ends on a note and the flag stays false.
  if (at + 1 < items.size() && items[at].role == TurnRole::Assistant)
    sig.reply_behind_notes = is_visible_transcript_item(items[at]);
  return sig;
}

// The index reached after stepping over the first `units` visible units.
std::size_t index_after_visible_units(const std::vector<TranscriptItem>& items, std::uint64_t units) {
  const std::size_t n = items.size();
  std::size_t at = 0;
  std::uint64_t stepped = 0;
  while (at < n && stepped < units) {
    if (is_visible_transcript_item(items[at])) ++stepped;
    // Moves by whole units, so the index returned never falls inside a tool group.
    at = activity_group_end(items, n, at);
  }
  return at;
}

// `open` says that the last row still takes replies. It is the caller's, so it carries over from
// one list to the next, while `index` starts again at 0 for each list.
template <class Items>
void walk_recap(const Items& items, std::uint8_t source, std::vector<RecapRow>& rows, bool& open) {
  std::uint64_t index = 0;
  for (const TranscriptItem& item : items) {
    if (item.role == TurnRole::User) {
      if (is_harness_user_text(item.text)) {
        // Replies to a harness text, or to a prompt with nothing to show, must not count towards
        // the operator prompt before it.
        open = false;
      } else {
        std::string line = prompt_preview_line(item, 112);
        if (line.empty()) {
          open = false;
        } else {
          rows.push_back(RecapRow{source, index, std::move(line), {}, 0});
          open = true;
        }
      }
    } else if (item.role == TurnRole::Assistant && open && !trim_unicode(item.text).empty()) {
      // `open` is set only right after a row is pushed, so there is a last row here.
      RecapRow& row = rows.back();
      ++row.reply_count;
      if (row.reply_line.empty()) row.reply_line = prompt_preview_line(item, 140);
    }
    ++index;
  }
}

}  // namespace

std::string prompt_preview_line(const TranscriptItem& item, std::size_t n) {
  std::string joined;
  std::size_t pos = 0;
  const std::string_view text = item.text;
  while (pos < text.size()) {
    std::size_t next = pos;
    const auto c = utf8_decode_next(text, next);
    // A decode that does not advance would loop forever.
    if (next == pos) break;
    const bool space = c && is_unicode_white_space(*c);
    if (space) {
      // Leading whitespace adds nothing and a run adds one space: "  fix \n the bug " becomes "fix
      // the bug" once the trailing space is popped below.
      if (!joined.empty() && joined.back() != ' ') joined.push_back(' ');
    } else {
      joined.append(text.substr(pos, next - pos));
    }
    pos = next;
  }
  if (!joined.empty() && joined.back() == ' ') joined.pop_back();
  if (!joined.empty()) return ellipsize_end(joined, n);
  if (!item.images.empty() || !item.documents.empty()) return "Attached material";
  return {};
}

std::uint64_t transcript_fingerprint(const std::vector<TranscriptItem>& items) {
  return fingerprint_of(items);
}
std::uint64_t transcript_fingerprint(const std::deque<TranscriptItem>& items) {
  return fingerprint_of(items);
}

std::uint64_t transcript_shape(const std::vector<TranscriptItem>& items) { return shape_of(items); }
std::uint64_t transcript_shape(const std::deque<TranscriptItem>& items) { return shape_of(items); }

std::uint64_t count_visible_units(const std::vector<TranscriptItem>& items, std::size_t count) {
  count = std::min(count, items.size());
  std::uint64_t units = 0;
  for (std::size_t at = 0; at < count;) {
    if (is_visible_transcript_item(items[at])) ++units;
    // `count` is also the limit given for the group's end, so items past it play no part in the
    // tally.
    at = activity_group_end(items, count, at);
  }
  return units;
}

void update_recap_rows(TranscriptPlan& plan, std::string_view conversation,
                       const std::deque<TranscriptItem>& archived, const std::vector<TranscriptItem>& live) {
  RecapSignature sig{std::string(conversation), live.size(), transcript_shape(live), archived.size(),
                     transcript_shape(archived)};
  // An empty optional equals no signature, so the first call builds even for empty lists.
  if (plan.recap_signature == sig) return;
  std::vector<RecapRow> rows;
  bool open = false;
  // Folded turns come first because they are older: a live reply whose prompt was folded is still
  // credited to that prompt's row. Reversing afterwards puts the latest prompt on top.
  walk_recap(archived, 1, rows, open);
  walk_recap(live, 0, rows, open);
  std::reverse(rows.begin(), rows.end());
  plan.recap_rows = std::move(rows);
  plan.recap_signature = std::move(sig);
  ++plan.recap_generation;
  if (plan.selected_recap_row && *plan.selected_recap_row >= plan.recap_rows.size())
    plan.selected_recap_row.reset();
}

void update_row_plan(TranscriptPlan& plan, const std::vector<TranscriptItem>& items, bool show_all) {
  const std::size_t n = items.size();
  const std::optional<LastItemSignature> last = last_item_signature(items);

  // Counting units walks the whole transcript, so the last count is reused while the item count
  // and the last item's look are unchanged.
  const bool units_known =
      plan.plan_signature && plan.plan_signature->last == last && n == plan.visible_units_count;
  if (!units_known) {
    plan.visible_units = count_visible_units(items, n);
    plan.visible_units_count = n;
    // With 80 visible units the plan starts after the first 20.
    plan.plan_start_index = plan.visible_units > kPlannedUnits
                                ? index_after_visible_units(items, plan.visible_units - kPlannedUnits)
                                : 0;
  }

  const PlanSignature sig{n, plan.plan_start_index, show_all, last};
  // Text streaming into the last item normally ends here: its row already points at it, and only a
  // change such as becoming visible alters the signature.
  if (plan.plan_signature == sig) return;

  std::size_t at = 0;
  plan.hidden_units = 0;
  // At 76 units the whole transcript is planned, though the start index is already past 0; at 77
  // the oldest 17 are hidden. The threshold must not drop below kPlannedUnits, or the subtraction
  // would wrap.
  if (!show_all && plan.visible_units >= kWholePlanBelow) {
    at = std::min<std::size_t>(n, plan.plan_start_index);
    plan.hidden_units = plan.visible_units - kPlannedUnits;
  }
  std::vector<RowPlanEntry> rows;
  while (at < n) {
    const TranscriptItem& item = items[at];
    std::size_t next = at + 1;
    switch (item.role) {
      case TurnRole::User:
        if (!is_harness_user_text(item.text)) rows.push_back({RowKind::UserPrompt, at, 0});
        break;
      case TurnRole::Assistant:
        if (!trim_unicode(item.text).empty()) rows.push_back({RowKind::AssistantReply, at, 0});
        break;
      case TurnRole::Reasoning:
        rows.push_back({RowKind::Reasoning, at, 0});
        break;
      case TurnRole::Tool: {
        // Set before the check for a missing tool record, so the walk passes the whole unit even
        // when it adds no row.
        next = activity_group_end(items, n, at);
        if (!item.tool) break;
        // A groupable call standing alone is drawn as a single tool; two or more in a row share
        // one entry, such as start 4 and end 7 for items 4 to 6.
        const bool group = is_groupable_activity(tool_activity_kind(item)) && next - at >= 2;
        rows.push_back(group ? RowPlanEntry{RowKind::ToolGroup, at, next}
                             : RowPlanEntry{RowKind::SingleTool, at, 0});
        break;
      }
      case TurnRole::Summary:
      case TurnRole::Note:
        if (!is_hidden_hook_note(item)) rows.push_back({RowKind::Notice, at, 0});
        break;
      case TurnRole::Error:
        rows.push_back({RowKind::Error, at, 0});
        break;
    }
    at = next;
  }
  plan.row_plan = std::move(rows);
  plan.plan_signature = sig;
  ++plan.plan_generation;
}

}  // namespace mossvane
