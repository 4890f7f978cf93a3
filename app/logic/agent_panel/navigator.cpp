/*
 * Finds the operator's prompts in a session and moves the view to one of them. The list holds
 * positions in two sequences, and a jump first merges those sequences and then translates the
 * position. Merging makes listed positions outdated, so the list must be built again afterwards.
 */
#include "agent_panel/navigator.hpp"

#include <iterator>
#include <limits>
#include <optional>

#include "agent_panel/transcript/activity_units.hpp"
#include "base/utf8.hpp"
#include "providers/harness_texts.hpp"

namespace mossvane {

namespace {

// The User role alone is not enough, because harness texts carry it too. Blank text still counts
// when an image or document is attached.
bool is_operator_prompt(const TranscriptItem& item) {
  if (item.role != TurnRole::User || is_harness_user_text(item.text)) return false;
  return !trim_unicode(item.text).empty() || !item.images.empty() || !item.documents.empty();
}

// Past this many visible units the view shows only the newest ones.
constexpr std::size_t kShownUnits = 76;
// With 100 units the shown ones are ordinals 40 to 99, so a jump to 39 or below needs the whole
// transcript.
constexpr std::size_t kNewestUnits = 60;

}  // namespace

std::vector<PromptJump> list_prompt_jumps(const LiveSession& s) {
  std::vector<PromptJump> out;
  for (std::size_t i = s.transcript.size(); i-- > 0;) {
    if (is_operator_prompt(s.transcript[i])) out.push_back({PromptList::Transcript, i});
  }
  for (std::size_t i = s.folded_transcript.size(); i-- > 0;) {
    if (is_operator_prompt(s.folded_transcript[i])) out.push_back({PromptList::Folded, i});
  }
  return out;
}

void unfold_transcript(LiveSession& s) {
  if (s.folded_transcript.empty()) return;
  std::vector<TranscriptItem> items(std::make_move_iterator(s.folded_transcript.begin()),
                                    std::make_move_iterator(s.folded_transcript.end()));
  s.folded_transcript.clear();
  std::vector<TranscriptItem>& newer = s.transcript.edit_all();
  items.insert(items.end(), std::make_move_iterator(newer.begin()), std::make_move_iterator(newer.end()));
  s.transcript = std::move(items);
  s.show_all_transcript = true;
  // Every position moved: nothing the view remembers by index holds.
  s.streaming_item.reset();
  s.scroll_to_index.reset();
  s.highlight_index.reset();
}

void jump_to_prompt(LiveSession& s, PromptList list, std::size_t index) {
  const std::size_t folded = s.folded_transcript.size();
  if (folded != 0) {
    unfold_transcript(s);
    // Folded items go in front: with 10 folded, transcript position 3 becomes 13, while folded
    // positions stay as they are.
    if (list == PromptList::Transcript) index += folded;
  }
  const std::size_t count = s.transcript.size();
  std::size_t visible = 0;
  std::optional<std::size_t> ordinal;
  for (std::size_t at = 0; at < count;) {
    const bool shown = is_visible_transcript_item(s.transcript[at]);
    // The walk lands only on group starts, so a position inside a group leaves `ordinal` empty.
    if (at == index && shown && s.transcript[at].role == TurnRole::User) ordinal = visible;
    if (shown) ++visible;
    at = activity_group_end(s.transcript, count, at);
  }
  if (!ordinal) return;
  if (visible > kShownUnits && *ordinal + kNewestUnits < visible) s.show_all_transcript = true;
  s.scroll_to_key.reset();
  s.highlight_key.reset();
  s.scroll_to_index = index;
  s.highlight_index = index;
  s.highlight_deadline = std::numeric_limits<double>::infinity();
}

}  // namespace mossvane
