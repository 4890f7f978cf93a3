/*
 * Turns the row plan into heights, offsets and a window of rows to lay out, and holds the scroll,
 * reveal, highlight and link rules of the same view. Within a frame prepare_layout comes first and
 * fills row_heights and row_offsets, which visible_row_window then searches. record_row_height and
 * hold_row_height change single heights and leave the offsets stale, so finish_layout has to run
 * after them to rebuild the offsets. State lives in the records passed in (ConversationLayout,
 * TurnFollow, LiveSession), and the helpers in the unnamed namespace only produce guesses for rows
 * without a cached height.
 */
#include "agent_panel/transcript/conversation_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "agent_panel/transcript/activity_text.hpp"
#include "agent_panel/upkeep.hpp"
#include "base/utf8.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

float lines_f(std::string_view text, float width) { return static_cast<float>(estimated_lines(text, width)); }

// With no name kept, the summary's first word stands in: "Read src/a.cpp" gives "Read", and a
// summary without a space is taken whole. The view points into the item, so it must not outlive
// it.
std::string_view tool_name_of(const TranscriptItem& item) {
  if (!item.tool) return {};
  if (!item.tool->name.empty()) return item.tool->name;
  const std::string_view summary = item.tool->summary;
  return summary.substr(0, summary.find(' '));
}

// single_tool_card_open is false for an item without a tool, so testing it first keeps the result
// from being read through an empty optional.
float estimate_single_tool(const TranscriptItem& item, float width) {
  if (!single_tool_card_open(item) || item.tool->result.empty()) return 38;
  const std::string_view name = tool_name_of(item);
  const float lines = lines_f(item.tool->result, width);
  // The line cap bounds the guess for long results: 50 lines count as 12, giving 84 + 180 = 264.
  if (one_of(name, {"Edit", "Write", "MultiEdit", "ApplyPatch"}))
    return 38 + 22 + 24 + 15 * std::min(lines, 12.0f);
  // Of these names only Bash opens by itself; the read tools get this far only after a failed
  // call.
  if (one_of(name, {"Bash", "Read", "ReadSymbol", "ReadExternal"}))
    return 38 + 22 + 24 + 16 * std::min(lines, 18.0f);
  return 38 + 15 * std::min(lines, 40.0f);
}

float estimate_notice(const TranscriptItem& item, float width) {
  if (item.role == TurnRole::Note && !item.images.empty()) return 18 * lines_f(item.text, width) + 200;
  if (item.dispatch_card) {
    const DispatchCard& card = *item.dispatch_card;
    // A synthesis already on the card is ignored until the dispatch is neither queued nor running.
    if (card.queued || card.running) return 58;
    return 18 * lines_f(card.synthesis, width) + 78;
  }
  if (item.campaign_card) {
    const auto& card = *item.campaign_card;
    // The goal adds its lines to the same 48 points: "ship it" at width 400 is one line, so 62,
    // and a card of another kind than ready_for_review comes to 220.
    const float goal = card.goal.empty() ? 48 : 14 * lines_f(card.goal, width) + 48;
    return goal + (card.kind == "ready_for_review" ? 128 : 158);
  }
  return 28;
}

}  // namespace

// New items are scanned before the scroll is compared, so when a prompt and an upward scroll fall
// in one frame, the scroll wins. A view at the bottom gets true without `following` being set.
bool follow_turn(TurnFollow& follow, const std::vector<TranscriptItem>& items, float scroll, bool at_bottom) {
  if (items.size() < follow.seen_items) {
    // Another conversation, or a reset: its offset is no scroll of the operator's.
    follow.seen_items = 0;
    // Without this, going from offset 1600 to a new conversation at 0 would read as an upward
    // scroll and cancel the following that its own prompt has just switched on.
    follow.last_scroll = scroll;
  }
  for (std::size_t i = follow.seen_items; i < items.size(); ++i) {
    if (items[i].role == TurnRole::User) follow.following = true;
  }
  follow.seen_items = items.size();
  // The one point of slack absorbs rounding. At the bottom a smaller offset is no sign of
  // scrolling up, since the content may have become shorter.
  if (!at_bottom && scroll < follow.last_scroll - 1.0f) follow.following = false;
  follow.last_scroll = scroll;
  return at_bottom || follow.following;
}

// Setting held_at to the present count makes held_scroll decline at this count; once the count
// changes, a reply can be held again.
void follow_to_end(TurnFollow& follow, std::size_t items) {
  follow.following = true;
  follow.held_at = items;
}

// `follow` is const here, so the caller that applies the offset must store the item count in
// held_at, or the same offset comes back on the next call.
std::optional<float> held_scroll(const TurnFollow& follow, std::size_t items, bool running,
                                 std::optional<float> reply_bottom, float bottom, float viewport) {
  if (running || !reply_bottom || follow.held_at == items || viewport <= 0) return std::nullopt;
  // At the end the reply keeps a third of the view: nothing to hold.
  if (*reply_bottom - bottom >= viewport / 3.0f) return std::nullopt;
  // Else its end stands two thirds down, the cards after it below.
  return std::max(*reply_bottom - viewport * (2.0f / 3.0f), 0.0f);
}

ChatFontSizes chat_font_sizes(float setting) {
  // Finiteness is tested first because std::clamp hands NaN back unchanged and would turn infinity
  // into 18 instead of the default.
  const float size = std::isfinite(setting) ? std::clamp(setting, 10.0f, 18.0f) : 12.0f;
  return ChatFontSizes{std::max(size - 2, 8.0f), size, size, size, size + 5};
}

// The result points into `items` and is valid only until that vector changes. Rows other than
// groups ignore entry.end and cover exactly one item.
ResolvedRow resolve_row(const RowPlanEntry& entry, const std::vector<TranscriptItem>& items) {
  ResolvedRow row;
  row.kind = entry.kind;
  if (entry.kind == RowKind::ToolGroup) {
    // An empty range inside the transcript still resolves, with a null item; a range reaching past
    // the end does not.
    if (!(entry.start <= entry.end && entry.end <= items.size())) return row;
    row.resolved = true;
    row.start = entry.start;
    row.end = entry.end;
    row.item = entry.start < entry.end ? &items[entry.start] : nullptr;
    if (row.item && row.item->tool) row.activity = tool_activity_kind(*row.item);
    return row;
  }
  if (entry.start >= items.size()) return row;
  const TranscriptItem& item = items[entry.start];
  // Left unresolved, such a row is estimated at 24 points and not at the 38 of a closed card.
  if (entry.kind == RowKind::SingleTool && !item.tool) return row;
  row.resolved = true;
  row.item = &item;
  row.start = entry.start;
  row.end = entry.start + 1;
  return row;
}

std::uint64_t estimated_lines(std::string_view text, float width) {
  // Takes a character as 8 points wide. The floor of 30 also keeps the divisor positive at a zero
  // or negative width.
  const double per_line = std::max(static_cast<double>(width) / 8.0, 30.0);
  std::uint64_t total = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    const double chars = static_cast<double>(utf8_count(line));
    // A blank line has no characters, so ceil gives 0 and the minimum lifts it to one line.
    total += std::max<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(chars / per_line)), 1);
    if (end == std::string_view::npos) break;
    // After a trailing newline `start` equals the text's size; find and substr both accept that,
    // and the empty rest counts as one more line.
    start = end + 1;
  }
  return std::max<std::uint64_t>(total, 1);
}

bool single_tool_card_open(const TranscriptItem& item) {
  if (!item.tool) return false;
  const ToolStatus status = tool_status(*item.tool);
  const std::string_view name = tool_name_of(item);
  if (status == ToolStatus::Failed) return true;
  if (status == ToolStatus::Running && name == "Delegate") return true;
  return one_of(name, {"Edit", "Write", "Bash"});
}

float estimate_row_height(const ResolvedRow& row, const std::vector<TranscriptItem>& items, float width) {
  if (!row.resolved) return 24;
  if (row.kind == RowKind::ToolGroup) {
    std::size_t with_details = 0;
    bool running = false;
    for (std::size_t i = row.start; i < row.end && i < items.size(); ++i) {
      if (!items[i].tool) continue;
      ++with_details;
      // One running call opens the whole group, and finished calls then count for 30 points too:
      // three calls with one running give 128.
      running = running || tool_status(*items[i].tool) == ToolStatus::Running;
    }
    return running ? 38 + 30 * static_cast<float>(with_details) : 38;
  }
  // resolve_row sets the item for every resolved row that is not a group, so the pointer is not
  // null here.
  const TranscriptItem& item = *row.item;
  switch (row.kind) {
    case RowKind::UserPrompt:
      return 18 * lines_f(item.text, width) + 40;
    case RowKind::AssistantReply:
      return 18 * lines_f(item.text, width) + 20;
    case RowKind::Reasoning:
      return 30;
    case RowKind::Error:
      return item.auth_recovery ? 14 * lines_f(item.text, width) + 112 : 18 * lines_f(item.text, width) + 16;
    case RowKind::Notice:
      return estimate_notice(item, width);
    case RowKind::SingleTool:
      return estimate_single_tool(item, width);
    case RowKind::ToolGroup:
      break;
  }
  return 24;
}

std::vector<float> row_height_prefix_sums(const std::vector<float>& heights) {
  std::vector<float> offsets;
  offsets.reserve(heights.size() + 1);
  offsets.push_back(0);
  // Entry i is the top of row i and entry i + 1 its bottom. The minimum of 1 keeps the sums
  // rising, which the binary searches in visible_row_window depend on.
  for (float h : heights) offsets.push_back(offsets.back() + std::max(h, 1.0f));
  return offsets;
}

void prepare_layout(ConversationLayout& layout, const std::vector<RowPlanEntry>& plan,
                    std::uint64_t hidden_units, const std::vector<TranscriptItem>& items, float width,
                    std::uint64_t text_key) {
  // A cached width of 0 means no earlier call. The comparison is with the width of the previous
  // call, which is stored below every time.
  const bool resized = layout.cached_width > 0 && std::fabs(layout.cached_width - width) > 1.0f;
  // A new text_key alone leaves the layout key equal, so without this clearing the early return
  // below would keep heights of the old style.
  if (resized || layout.text_key != text_key) {
    layout.row_height_cache.clear();
    layout.row_heights.clear();
    layout.row_offsets.clear();
    layout.layout_key.reset();
  }
  layout.cached_width = width;
  layout.text_key = text_key;
  // The key holds counts and a whole-point width, not the rows' text: a row whose text grew keeps
  // its height here until it is drawn and measured.
  const LayoutKey key{hidden_units, plan.size(), static_cast<std::int64_t>(std::floor(width))};
  if (layout.layout_key == key && layout.row_heights.size() == plan.size() &&
      layout.row_offsets.size() == plan.size() + 1)
    return;
  layout.row_heights.clear();
  layout.row_heights.reserve(plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto cached = layout.row_height_cache.find(i + hidden_units);
    layout.row_heights.push_back(cached != layout.row_height_cache.end()
                                     ? cached->second
                                     : estimate_row_height(resolve_row(plan[i], items), items, width));
  }
  layout.row_offsets = row_height_prefix_sums(layout.row_heights);
  layout.layout_key = key;
}

std::optional<RowWindow> visible_row_window(const std::vector<float>& offsets, float top, float bottom,
                                            float overscan, std::optional<std::size_t> forced) {
  if (offsets.size() < 2) return std::nullopt;
  const std::size_t rows = offsets.size() - 1;
  const float from = std::max(top - overscan, 0.0f);
  const float to = bottom + overscan;
  // The offsets rise with every row (each at least a point high), so both
  // ends are found by halving, whatever the conversation's length.
  RowWindow window{0, rows - 1};
  // ends[i] is the bottom of row i, so a position found in this range is a row index.
  const auto ends = offsets.begin() + 1;
  // A row whose bottom lies exactly on the upper edge still counts as inside.
  const std::size_t first = static_cast<std::size_t>(std::lower_bound(ends, offsets.end(), from) - ends);
  if (first < rows) {
    window.first = first;
    // The first row ending beyond the lower edge is the last one needed. With rows of 100 points,
    // top 450, bottom 650 and overscan 80, the edges are 370 and 730, giving rows 3 to 7.
    const std::size_t past = static_cast<std::size_t>(std::upper_bound(ends + first, offsets.end(), to) - ends);
    window.last = past < rows ? past : rows - 1;
  }
  // The window stays one unbroken range, so the rows between it and the forced row are laid out as
  // well.
  if (forced && *forced < rows) {
    window.first = std::min(window.first, *forced);
    window.last = std::max(window.last, *forced);
  }
  return window;
}

bool record_row_height(ConversationLayout& layout, std::size_t row, std::uint64_t hidden_units,
                       float measured, bool above_view, float& correction) {
  if (row >= layout.row_heights.size()) return false;
  const float height = std::max(measured, 1.0f);
  const float before = layout.row_heights[row];
  // The old height may be an estimate; a measurement this close to it is not cached either.
  if (std::fabs(height - before) <= 0.5f) return false;
  layout.row_heights[row] = height;
  layout.row_height_cache[row + hidden_units] = height;
  // Adds to what earlier rows of the frame contributed, so the caller passes one running total
  // through all its calls.
  if (above_view) correction += height - before;
  return true;
}

bool hold_row_height(ConversationLayout& layout, std::size_t row, float measured, bool above_view,
                     float& correction) {
  if (row >= layout.row_heights.size()) return false;
  const float height = std::max(measured, 1.0f);
  const float before = layout.row_heights[row];
  if (std::fabs(height - before) <= 0.5f) return false;
  // Only this frame's heights change; a later rebuild in prepare_layout returns to the cached
  // height or the estimate.
  layout.row_heights[row] = height;
  if (above_view) correction += height - before;
  return true;
}

std::optional<float> finish_layout(ConversationLayout& layout, bool changed, float correction, float scroll) {
  if (!changed) return std::nullopt;
  layout.row_offsets = row_height_prefix_sums(layout.row_heights);
  trim_id_set(layout.row_height_cache);
  // The clamp keeps a large shrink from giving a negative offset: 250 - 400 becomes 0.
  if (std::fabs(correction) > 0.5f) return std::max(scroll + correction, 0.0f);
  return std::nullopt;
}

bool step_reveal(LiveSession& session, double now) {
  if (!session.streaming_item) return false;
  if (*session.streaming_item >= session.transcript.size()) {
    session.streaming_item.reset();
    return false;
  }
  const double count = static_cast<double>(utf8_count(session.transcript[*session.streaming_item].text));
  const double previous = session.reveal_clock;
  // The clock moves on even when all text is shown, so time spent waiting for more text is not
  // paid out as a burst when it arrives.
  session.reveal_clock = now;
  bool advanced = false;
  if (count > session.reveal_chars) {
    session.reveal_chars += std::max(now - previous, 0.0) * kRevealCharsPerSecond;
    // Set whenever characters remain, even if the clock gave no time to add.
    advanced = true;
  }
  if (session.reveal_chars >= count && !session.running) session.streaming_item.reset();
  return advanced;
}

std::size_t revealed_count(const LiveSession& session) {
  // Written as a negated test so that NaN gives 0 too.
  if (!(session.reveal_chars > 0)) return 0;
  // Converting a double beyond the range of size_t is undefined, so such values are capped first.
  if (session.reveal_chars >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(session.reveal_chars);
}

float highlight_fade(LiveSession& session, double now) {
  const bool target = session.highlight_index.has_value();
  const bool tool = session.highlight_key.has_value();
  const double deadline = session.highlight_deadline;
  // An infinite deadline means the target has not been drawn yet; it never expires and shows at
  // full strength.
  if (std::isfinite(deadline) && now > deadline) {
    session.highlight_key.reset();
    session.highlight_index.reset();
    return 0;
  }
  if (!target && !tool) return 0;
  if (!std::isfinite(deadline)) return 1;
  // These spans must equal those in highlight_deadline_after_draw, or the fade would not start at
  // 1.
  const double span = target ? 2.8 : 2.5;
  return static_cast<float>(std::clamp((deadline - now) / span, 0.0, 1.0));
}

double highlight_deadline_after_draw(const LiveSession& session, double now) {
  // A deadline once set is kept, so drawing the target again does not prolong the highlight.
  if (std::isfinite(session.highlight_deadline)) return session.highlight_deadline;
  return now + (session.highlight_index ? 2.8 : 2.5);
}

bool jump_button_shown(float content_height, float viewport_height, float scroll) {
  const float m = std::max(content_height - viewport_height, 0.0f);
  return m > 24 && m - 40 > scroll;
}

float jump_target_scroll(float content_height, float viewport_height) {
  return std::max(content_height - viewport_height, 0.0f) + 64;
}

LinkTarget transcript_link_target(const std::filesystem::path& root, std::string_view path) {
  const std::string_view trimmed = trim_unicode(path);
  if (trimmed.empty()) return {};
  const std::filesystem::path base = root.lexically_normal();
  // Joining an absolute path replaces the base, so "/etc/passwd" stays itself and the relative
  // check below refuses it.
  const std::filesystem::path joined =
      (base / std::filesystem::path(std::string(trimmed))).lexically_normal();
  const std::filesystem::path rel = joined.lexically_relative(base);
  // Comparing the first component and not a text prefix keeps a sibling such as "proj2" from
  // passing as inside "proj", while a file named "..notes" is still accepted.
  if (rel.empty() || *rel.begin() == "..") return LinkTarget{std::nullopt, true};
  return LinkTarget{joined, false};
}

}  // namespace mossvane
