/*
 * Turns a conversation transcript into the rows of a condensed view and supplies what drawing them
 * needs: labels, heights, glyphs, counts and glow shapes. Tool names are first sorted into phases
 * and recap kinds, and those choose the wording of grouped and single-call rows alike. Rows come
 * from one forward pass that folds stretches of tool calls into activity rows between prompts,
 * replies, delegations and notices. FocusRowsCache carries the state between frames: focus_rows
 * must refresh its rows before prepare_focus_layout fills heights and offsets, and after that
 * measured heights are fed back row by row. The remaining helpers model single calls, animate a
 * growing group, and describe hook outcomes and touched files.
 */
#include "agent_panel/transcript/focus_rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "agent_panel/transcript/activity_text.hpp"
#include "agent_panel/transcript/activity_units.hpp"
#include "agent_panel/transcript/conversation_layout.hpp"
#include "base/hash.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "providers/harness_texts.hpp"
#include "tool_cards/shell_card.hpp"

namespace mossvane {

namespace {

bool name_in(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// These name lists decide both the phase and the recap kind of a tool, so adding a name here
// changes group labels, row verbs and glyphs together. Matching is exact and case-sensitive.
bool is_edit_tool(std::string_view tool) {
  return name_in(tool, {"Edit", "Write", "MultiEdit", "ApplyPatch", "EditSymbol"});
}

bool is_read_tool(std::string_view tool) {
  return name_in(tool, {"Read", "Grep", "Glob", "RepoMap", "Callers", "Callees", "ReadSymbol", "CodeSearch",
                        "Definition", "References"});
}

bool is_check_tool(std::string_view tool) { return name_in(tool, {"Bash", "Verify", "CiWatch"}); }

}  // namespace

// ---- activity vocabulary ------------------------------------------------------------

ActivityPhase tool_activity_phase(std::string_view tool) {
  if (is_edit_tool(tool) || is_read_tool(tool)) return ActivityPhase::Files;
  if (name_in(tool, {"MemoryList", "SkillsList", "BrainSearch", "MemoryRecall", "ProjectEvents",
                     "MossvanePrepare", "FernvalePrepare"}))
    return ActivityPhase::Context;
  if (is_check_tool(tool)) return ActivityPhase::Checks;
  if (starts_with(tool, "Mission") || (tool.size() >= 8 && starts_with(tool, "Campaign")))
    return ActivityPhase::Plan;
  if (tool == "Delegate") return ActivityPhase::Specialist;
  return ActivityPhase::Action;
}

RecapKind tool_recap_kind(std::string_view tool) {
  if (is_edit_tool(tool)) return RecapKind::Edit;
  if (is_read_tool(tool)) return RecapKind::Read;
  if (is_check_tool(tool)) return RecapKind::Command;
  return RecapKind::Other;
}

// Sentence-style wording for work that happened. push_activity_row uses it when a stretch holds a
// single call that is neither edit, read nor command.
std::string_view tool_phase_done_label(std::string_view tool) {
  switch (tool_activity_phase(tool)) {
    case ActivityPhase::Files:
      return is_edit_tool(tool) ? "Updated project files" : "Reviewed project files";
    case ActivityPhase::Context:
      return "Reviewed project context";
    case ActivityPhase::Checks:
      return "Ran checks";
    case ActivityPhase::Plan:
      return tool == "CampaignPlan" || tool == "CampaignDraft" ? "Planned the work" : "Updated the work plan";
    case ActivityPhase::Specialist:
      return "Consulted a specialist";
    case ActivityPhase::Action:
      break;
  }
  return "Completed an action";
}

// Noun phrases that match the done labels phase by phase, for calls that did not succeed. A new
// phase needs wording in both functions.
std::string_view tool_phase_tried_label(std::string_view tool) {
  // Tested before the phase, because the "Mission" prefix would otherwise place this tool under
  // Plan and name it "work plan update".
  if (tool == "MissionComplete") return "mission completion";
  switch (tool_activity_phase(tool)) {
    case ActivityPhase::Files:
      return is_edit_tool(tool) ? "file update" : "file review";
    case ActivityPhase::Context:
      return "context review";
    case ActivityPhase::Checks:
      return "check";
    case ActivityPhase::Plan:
      return tool == "CampaignPlan" || tool == "CampaignDraft" ? "planning" : "work plan update";
    case ActivityPhase::Specialist:
      return "specialist consultation";
    case ActivityPhase::Action:
      break;
  }
  return "action";
}

// A Bash call can succeed as a call while its command fails, so its parsed result is examined as
// well. Other tools are judged by status alone, and an item without a tool never counts as failed.
bool call_failed(const TranscriptItem& item) {
  if (!item.tool) return false;
  const ToolStatus status = tool_status(*item.tool);
  if (status == ToolStatus::Failed) return true;
  return status == ToolStatus::Succeeded && item.tool->name == "Bash" &&
         shell_failed(parse_shell_result(item.tool->result));
}

// Running calls are left out until they finish, so a group's label does not claim work still under
// way. A finished Delegate gets its own row in append_focus_rows and must not be counted here too.
bool counts_as_activity(const TranscriptItem& item) {
  if (item.role != TurnRole::Tool || !item.tool) return false;
  if (tool_status(*item.tool) == ToolStatus::Running) return false;
  return item.tool->name != "Delegate" && item.tool->name != "LoadTools";
}

// Adds at most one row for items [start, end). The end is clamped to the transcript, and a stretch
// that is empty or holds no counted call adds nothing, so callers may pass any range.
void push_activity_row(std::vector<ActivityRow>& rows, const std::vector<TranscriptItem>& items,
                       std::size_t start, std::size_t end) {
  end = std::min(end, items.size());
  if (start >= end) return;
  std::size_t counted = 0;
  bool attention = false;
  std::size_t edits = 0, commands = 0, reads = 0, others = 0;
  // Read back only when others is 1, so overwriting it on each further call does no harm.
  const TranscriptItem* only_other = nullptr;
  for (std::size_t i = start; i < end; ++i) {
    const TranscriptItem& item = items[i];
    if (!counts_as_activity(item)) continue;
    ++counted;
    attention = attention || call_failed(item);
    switch (tool_recap_kind(item.tool->name)) {
      case RecapKind::Edit:
        ++edits;
        break;
      case RecapKind::Command:
        ++commands;
        break;
      case RecapKind::Read:
        ++reads;
        break;
      case RecapKind::Other:
        ++others;
        only_other = &item;
        break;
    }
  }
  if (counted == 0) return;
  // The row spans the whole stretch, including items that were not counted such as skipped notes
  // or running calls; counted holds the number of calls behind the label.
  ActivityRow row{{}, start, end, counted, attention};
  // One failed call replaces the whole recap, so a failure is not buried among the phrases for the
  // calls that worked.
  if (attention) {
    row.label = "An action needs attention";
    rows.push_back(std::move(row));
    return;
  }
  // Phrases go in the fixed order edits, commands, reads, and only the first is capitalised. Two
  // edits, one command and one read give "Edited 2 files, ran commands, read a file". Other calls
  // are mentioned only when none of these three kinds occurred.
  std::vector<std::string> phrases;
  if (edits == 1) phrases.emplace_back("Edited a file");
  if (edits > 1) phrases.push_back(fmt::format("Edited {} files", edits));
  if (commands > 0) {
    if (!phrases.empty())
      phrases.emplace_back("ran commands");
    else
      phrases.emplace_back(commands == 1 ? "Ran a command" : "Ran commands");
  }
  if (reads > 0) {
    const bool lower = !phrases.empty();
    if (reads == 1)
      phrases.emplace_back(lower ? "read a file" : "Read a file");
    else
      phrases.emplace_back(lower ? "read files" : "Read files");
  }
  if (phrases.empty()) {
    if (others == 1 && only_other)
      phrases.emplace_back(tool_phase_done_label(only_other->tool->name));
    else
      phrases.emplace_back("Worked on the task");
  }
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    if (i) row.label += ", ";
    row.label += phrases[i];
  }
  rows.push_back(std::move(row));
}

// ---- focus rows ------------------------------------------------------------------------

bool focus_skips_note(const TranscriptItem& item) {
  const std::string_view t = trim_unicode(item.text);
  // A note without text still gets a row when it carries images.
  if (t.empty() && item.images.empty()) return true;
  if (starts_with(t, "Mission card is stale")) return true;
  // The "→ Assigned to" note stays: it is where the operator reads which
  // agent the chat runs as.
  for (std::string_view lead : {"\u25CE recalled", "\u2211", "\u25EB context"}) {
    if (starts_with(t, lead)) return true;
  }
  if (t.find("finished \u00B7 EndTurn") != std::string_view::npos) return true;
  // End-of-run hooks are dropped when they simply ran. The structured hook fields are tried first,
  // then the same notice is recognised from its plain text. A failed or blocked outcome is not
  // dropped by the structured test.
  const bool end_hook =
      item.hook_event && (*item.hook_event == "PreMissionComplete" || *item.hook_event == "RunFinished");
  if (end_hook && item.hook_status == HookStatus::Ran &&
      starts_with(trim_unicode(item.hook_detail.value_or(std::string())), "Ran "))
    return true;
  return starts_with(t, "Ran ") && (t.find("PreMissionComplete hook") != std::string_view::npos ||
                                    t.find("RunFinished hook") != std::string_view::npos);
}

namespace {

// Appends the rows of items [from, end): `from` follows a row that is not an
// activity row (or is 0), so the stretch of calls before the next such row
// starts there.
void append_focus_rows(std::vector<FocusRow>& rows, const std::vector<TranscriptItem>& items, std::size_t from) {
  std::vector<ActivityRow> activity;
  std::size_t boundary = from;
  // Closes the stretch [boundary, end). An activity row takes the index of the stretch's first
  // item, even if that item is not itself a counted call.
  const auto flush = [&](std::size_t end) {
    activity.clear();
    push_activity_row(activity, items, boundary, end);
    for (ActivityRow& a : activity) {
      const std::size_t at = a.start;
      rows.push_back(FocusRow{FocusRowKind::Activity, at, std::move(a)});
    }
  };
  for (std::size_t d = from; d < items.size(); ++d) {
    const TranscriptItem& item = items[d];
    // A hidden note neither makes a row nor moves the boundary, so it cannot split a group of
    // calls.
    if (is_hidden_hook_note(item)) continue;
    // Staying empty means the item belongs to the current stretch. That covers ordinary tool
    // calls, reasoning, blank replies, user turns written by the harness and a Delegate that is
    // still running.
    std::optional<FocusRowKind> kind;
    switch (item.role) {
      case TurnRole::User:
        if (!is_harness_user_text(item.text)) kind = FocusRowKind::User;
        break;
      case TurnRole::Assistant:
        if (!trim_unicode(item.text).empty()) kind = FocusRowKind::Assistant;
        break;
      case TurnRole::Reasoning:
        break;
      case TurnRole::Tool:
        if (item.tool && item.tool->name == "Delegate" && tool_status(*item.tool) != ToolStatus::Running)
          kind = FocusRowKind::Delegate;
        break;
      case TurnRole::Summary:
      case TurnRole::Error:
        kind = FocusRowKind::Notice;
        break;
      case TurnRole::Note:
        if (!focus_skips_note(item)) kind = FocusRowKind::Notice;
        break;
    }
    if (!kind) continue;
    // The pending calls must be flushed before this item's own row is added, or the rows would
    // leave transcript order.
    flush(d);
    rows.push_back(FocusRow{*kind, d, {}});
    boundary = d + 1;
  }
  // Calls after the last settled row have no later row to close them, so they are flushed here.
  flush(items.size());
}

}  // namespace

std::vector<FocusRow> build_focus_rows(const std::vector<TranscriptItem>& items) {
  std::vector<FocusRow> rows;
  append_focus_rows(rows, items, 0);
  return rows;
}

namespace {

// Offsets kept for rows [0, from) and summed again from there.
void extend_focus_offsets(FocusRowsCache& cache, std::size_t from) {
  from = std::min(from, cache.heights.size());
  // offsets[r] is the top of row r and the last entry is the total height, so there is one more
  // offset than heights. Heights 42 and 62 give 0, 42, 104. The entry at from depends only on
  // earlier rows, so it is kept and summing resumes there.
  if (cache.offsets.size() > from + 1) cache.offsets.resize(from + 1);
  if (cache.offsets.empty()) cache.offsets.push_back(0);
  cache.offsets.reserve(cache.heights.size() + 1);
  for (std::size_t r = cache.offsets.size() - 1; r < cache.heights.size(); ++r)
    cache.offsets.push_back(cache.offsets.back() + std::max(cache.heights[r], 1.0f));
}

}  // namespace

// Returns a reference into the cache, whose contents the next rebuild changes. Heights are cut
// back here but not refilled, so prepare_focus_layout has to run before they are read for the new
// rows.
const std::vector<FocusRow>& focus_rows(FocusRowsCache& cache, const Transcript& items) {
  // The transcript says where it changed since the last build: the rows
  // before that item stay (a reply streaming at the end rebuilds only the
  // rows after the last settled one), and so do their heights and offsets.
  // Another conversation, or none seen yet, is built from its start.
  const std::optional<std::size_t> first_changed =
      cache.seen ? items.first_change_since(*cache.seen) : std::optional<std::size_t>(0);
  // No value means nothing changed since the stored stamp, which is different from a change at
  // item 0.
  if (!first_changed) return cache.rows;
  cache.seen = items.stamp();
  const std::size_t changed = std::min(*first_changed, items.size());
  // The last row before the first changed item that is not a stretch of
  // calls: everything up to it depends only on items before that change.
  std::size_t keep = 0;
  std::size_t from = 0;
  auto it = std::lower_bound(cache.rows.begin(), cache.rows.end(), changed,
                             [](const FocusRow& row, std::size_t at) { return row.index < at; });
  // Trailing activity rows are passed over because their stretch may reach into the changed items.
  // With rows User 0, Activity 1, Assistant 3, Activity 4 and a change at item 6, the walk stops
  // at Assistant: three rows are kept and building resumes at item 4.
  while (it != cache.rows.begin()) {
    --it;
    if (it->kind != FocusRowKind::Activity) {
      keep = static_cast<std::size_t>(it - cache.rows.begin()) + 1;
      from = it->index + 1;
      break;
    }
  }
  cache.rows.resize(keep);
  append_focus_rows(cache.rows, items, from);
  // prompt_rows runs parallel to rows and is cut at the same point, so that entry r keeps
  // describing row r.
  cache.prompt_rows.resize(keep);
  for (std::size_t r = keep; r < cache.rows.size(); ++r)
    cache.prompt_rows.push_back(cache.rows[r].kind == FocusRowKind::User);
  // Heights may be fewer than the kept rows if layout has not caught up, so they are only ever
  // shortened here. Offsets follow, to remain at most one longer than heights.
  if (cache.heights.size() > keep) cache.heights.resize(keep);
  if (cache.offsets.size() > cache.heights.size() + 1) cache.offsets.resize(cache.heights.size() + 1);
  ++cache.builds;
  return cache.rows;
}

// The kind takes the low three bits and the item index the rest, so kind values must stay below 8.
// The text is not part of the key: a reply that is still growing finds its last measured height
// until it is measured again.
std::uint64_t focus_row_key(const FocusRow& row) {
  return (static_cast<std::uint64_t>(row.index) << 3) | static_cast<std::uint64_t>(row.kind);
}

// A first guess for rows with no known height; a reply estimated at three lines gets 18 * 3 + 32 =
// 86. An index past the end of the transcript gets a small default instead of being read.
float estimate_focus_row_height(const FocusRow& row, const std::vector<TranscriptItem>& items, float width) {
  if (row.index >= items.size()) return 24;
  const TranscriptItem& item = items[row.index];
  switch (row.kind) {
    case FocusRowKind::User:
      return 18.0f * static_cast<float>(estimated_lines(item.text, width)) + 44;
    case FocusRowKind::Assistant:
      return 18.0f * static_cast<float>(estimated_lines(item.text, width)) + 32;
    case FocusRowKind::Activity:
    case FocusRowKind::Delegate:
      return 42;
    case FocusRowKind::Notice:
      return item.role == TurnRole::Summary ? 84 : 40;
  }
  return 24;
}

// Brings heights and offsets level with cache.rows, so focus_rows has to run first. A width change
// of more than 1, or a new text key, discards all known heights, since text would wrap or measure
// differently.
void prepare_focus_layout(FocusRowsCache& cache, const std::vector<TranscriptItem>& items, float width,
                          std::uint64_t text_key) {
  if ((cache.width > 0 && std::fabs(cache.width - width) > 1) || cache.text_key != text_key) {
    cache.measured.clear();
    cache.held.clear();
    cache.heights.clear();
  }
  cache.width = width;
  cache.text_key = text_key;
  // Both sizes are checked because an empty row list still needs its single offset of 0.
  if (cache.heights.size() == cache.rows.size() && cache.offsets.size() == cache.rows.size() + 1) return;
  // Rows whose heights are kept stay; the rest are looked up or estimated.
  if (cache.heights.size() > cache.rows.size()) cache.heights.resize(cache.rows.size());
  const std::size_t from = cache.heights.size();
  cache.heights.resize(cache.rows.size());
  for (std::size_t r = from; r < cache.rows.size(); ++r) {
    const std::uint64_t key = focus_row_key(cache.rows[r]);
    const auto it = cache.measured.find(key);
    const auto held = cache.held.find(key);
    // A recorded measurement wins over a held height, and the estimate is the last resort.
    cache.heights[r] = it != cache.measured.end() ? it->second
                       : held != cache.held.end() ? held->second
                                                  : estimate_focus_row_height(cache.rows[r], items, width);
  }
  extend_focus_offsets(cache, from);
}

// Stores the real height of a row and returns true when the layout moved. The measurement replaces
// any held height for that row, and it is remembered even when the change is too small to matter.
bool record_focus_row_height(FocusRowsCache& cache, std::size_t row, float measured) {
  if (row >= cache.heights.size()) return false;
  measured = std::max(measured, 1.0f);
  cache.measured[focus_row_key(cache.rows[row])] = measured;
  cache.held.erase(focus_row_key(cache.rows[row]));
  // Differences of up to half a unit are ignored, which avoids summing all later offsets again for
  // rounding noise.
  if (std::fabs(cache.heights[row] - measured) <= 0.5f) return false;
  cache.heights[row] = measured;
  extend_focus_offsets(cache, row);
  return true;
}

// Like record_focus_row_height, but the height goes into held rather than measured, so it does not
// pass for a final measurement. Only one row is held at a time: a new hold forgets the previous
// one.
bool hold_focus_row_height(FocusRowsCache& cache, std::size_t row, float measured) {
  if (row >= cache.heights.size()) return false;
  measured = std::max(measured, 1.0f);
  const std::uint64_t key = focus_row_key(cache.rows[row]);
  cache.held.clear();
  cache.held[key] = measured;
  if (std::fabs(cache.heights[row] - measured) <= 0.5f) return false;
  cache.heights[row] = measured;
  extend_focus_offsets(cache, row);
  return true;
}

// ---- compact tool rows ---------------------------------------------------------------------

ToolRowKind tool_row_kind(std::string_view tool) {
  switch (tool_recap_kind(tool)) {
    case RecapKind::Edit:
      return ToolRowKind::Edit;
    case RecapKind::Read:
      return ToolRowKind::Read;
    case RecapKind::Command:
      return ToolRowKind::Shell;
    case RecapKind::Other:
      break;
  }
  return ToolRowKind::Other;
}

// focus_group_glyph returns the same codes for the same kinds, so the two must be changed
// together.
std::uint8_t tool_row_glyph(ToolRowKind kind) {
  switch (kind) {
    case ToolRowKind::Edit:
      return 1;
    case ToolRowKind::Read:
      return 4;
    case ToolRowKind::Shell:
      return 2;
    case ToolRowKind::Other:
      break;
  }
  return 3;
}

// Takes the path from a call title: what follows the tool word, up to the first " (". After the
// word, " src/a.cpp (2 hunks)" leaves "src/a.cpp". Titles of other tools, or with nothing after
// the word, give no path.
std::optional<std::string> edit_title_path(std::string_view title) {
  const std::string_view word = summary_title(title);
  if (!name_in(word, {"Read", "Edit", "Write", "MultiEdit"})) return std::nullopt;
  std::string_view rest = trim_unicode(trim_unicode_start(title).substr(word.size()));
  rest = trim_unicode(rest.substr(0, rest.find(" (")));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// The raw arguments are asked first because they name the path directly; the title is the fallback
// when they are absent or yield none.
std::optional<std::string> tool_file_path(const TurnTool& tool) {
  if (name_in(tool.name, {"Read", "Edit", "Write", "MultiEdit"}) && tool.raw_arguments) {
    if (auto path = edit_arguments_path(*tool.raw_arguments)) return path;
  }
  // A title holding JSON arguments names no path by the title rule.
  if (tool.summary.find('{') != std::string::npos) return std::nullopt;
  return edit_title_path(tool.summary);
}

std::optional<std::string> edit_file_name(const TurnTool& tool) {
  std::optional<std::string> path = tool_file_path(tool);
  if (!path) return std::nullopt;
  const std::size_t cut = path->find_last_of("/\\");
  // A path without a separator, or ending in one, is returned whole, so the name shown is not
  // empty: "src/a.cpp" gives "a.cpp" but "src/" stays "src/".
  if (cut == std::string::npos || cut + 1 >= path->size()) return path;
  return path->substr(cut + 1);
}

// Without an id the key is a hash that includes the result, so such a call gets a different key
// once its result changes.
std::string focus_action_key(const TurnTool& tool) {
  if (!tool.id.empty()) return tool.id;
  return item_key_hash(tool.name, tool.summary, tool.result);
}

namespace {

// A call that did not do what its verb says never reads as done: a denied
// command did not run, a failed edit changed nothing. Its row says so, shows
// no line counts (a failure's text is no diff) and opens to the error.
void name_what_failed(CompactRowModel& row, const TurnTool& tool) {
  // Denied and refused calls are recognised by how the result text begins, whatever the status
  // says. Denied takes precedence, and both take precedence over a plain failure in the wording
  // below.
  const std::string_view result = trim_unicode_start(tool.result);
  const bool denied = starts_with(result, "[denied]");
  const bool refused = !denied && starts_with(result, "Refused");
  const bool failed = tool_status(tool) == ToolStatus::Failed;
  if (!denied && !refused && !failed) return;
  if (row.kind == ToolRowKind::Shell && !denied && !refused && parse_shell_result(tool.result).exit_status)
    return;  // it ran and exited with an error: "Ran", in red
  row.error_body = true;
  row.failed = true;
  row.added = row.removed = 0;
  switch (row.kind) {
    case ToolRowKind::Edit:
      row.verb = denied ? "Denied edit of" : refused ? "Refused edit of" : "Could not edit";
      break;
    case ToolRowKind::Read:
      row.verb = denied                                               ? "Denied reading"
                 : refused                                            ? "Refused reading"
                 : name_in(tool.name, {"Grep", "Glob", "CodeSearch"}) ? "Could not search"
                                                                      : "Could not read";
      break;
    case ToolRowKind::Shell:
      row.verb = denied ? "Denied" : refused ? "Refused" : "Could not run";
      break;
    case ToolRowKind::Other: {
      row.verb = denied ? "Denied" : refused ? "Refused" : "Failed";
      // The done phrase ("Updated the work plan") would say the work
      // happened: the row names what was tried instead.
      const std::string_view done = tool_activity_phrase(tool.name);
      if (starts_with(row.target, done))
        row.target = std::string(tool_phase_tried_label(tool.name)) + row.target.substr(done.size());
      break;
    }
  }
}

}  // namespace

// Builds the row for a single call. An item without a tool gives a default row. The open flag
// affects edit rows alone, which then show the plain word "file" with no counts or underline.
CompactRowModel compact_row_model(const TranscriptItem& item, bool open) {
  CompactRowModel row;
  if (!item.tool) return row;
  const TurnTool& tool = *item.tool;
  row.kind = tool_row_kind(tool.name);
  row.has_result = !trim_unicode(tool.result).empty();
  row.failed = call_failed(item);
  const std::string title = tool_title(item);
  switch (row.kind) {
    case ToolRowKind::Edit: {
      const DiffLineCounts counts = count_diff_lines(tool.result);
      row.added = counts.added;
      row.removed = counts.removed;
      row.target = edit_file_name(tool).value_or("file");
      row.verb = "Edited";
      row.underline = true;
      if (open) {
        row.target = "file";
        row.added = row.removed = 0;
        row.underline = false;
      }
      break;
    }
    case ToolRowKind::Read: {
      // The file name is preferred, then the activity label of the title, then the word "file", so
      // the target is not left blank.
      std::optional<std::string> name = edit_file_name(tool);
      if (!name) {
        std::string label = tool_activity_label(title);
        if (!label.empty()) name = std::move(label);
      }
      row.target = name.value_or("file");
      // A search names a pattern, not a file it read.
      const bool search = name_in(tool.name, {"Grep", "Glob", "CodeSearch"});
      row.verb = search ? "Searched" : "Read";
      row.underline = !search;
      break;
    }
    case ToolRowKind::Shell: {
      const ShellResult parsed = parse_shell_result(tool.result);
      // The command recorded in the result is preferred over the title. The title's label loses
      // its "$ " prompt, and a blank one becomes "command".
      if (parsed.command && !trim_unicode(*parsed.command).empty()) {
        row.target = std::string(trim_unicode(*parsed.command));
      } else {
        const std::string label = tool_activity_label(title);
        std::string_view rest = label;
        if (starts_with(rest, "$ ")) rest.remove_prefix(2);
        rest = trim_unicode(rest);
        row.target = rest.empty() ? std::string("command") : std::string(rest);
      }
      row.verb = "Ran";
      break;
    }
    case ToolRowKind::Other: {
      const std::string label = tool_activity_label(title);
      const std::string_view phrase = tool_activity_phrase(tool.name);
      row.target = label.empty() ? std::string(phrase) : fmt::format("{} \u00B7 {}", phrase, label);
      break;
    }
  }
  // Must come last: it overwrites the verb, counts and target chosen above when the call failed,
  // was denied or was refused.
  name_what_failed(row, tool);
  return row;
}

// Splits an edit result into display lines. A first line that does not start like a diff, such as
// a summary sentence, is dropped. At most 200 lines remain and hidden tells how many were cut, so
// 250 lines give 200 and a hidden count of 50.
EditBodyLines edit_body_lines(std::string_view result) {
  EditBodyLines out;
  out.lines = record::json::split_lines(result);
  if (!out.lines.empty()) {
    const std::string_view first = out.lines.front();
    if (first.empty() || !(starts_with(first, "+") || starts_with(first, "-") || starts_with(first, "@@")))
      out.lines.erase(out.lines.begin());
  }
  if (out.lines.size() > 200) {
    out.hidden = out.lines.size() - 200;
    out.lines.resize(200);
  }
  return out;
}

// ---- focus group growth --------------------------------------------------------------------

std::size_t focus_group_calls(const std::vector<TranscriptItem>& items, std::size_t start, std::size_t end) {
  end = std::min(end, items.size());
  std::size_t n = 0;
  for (std::size_t i = start; i < end; ++i) {
    const TranscriptItem& item = items[i];
    n += item.role == TurnRole::Tool && item.tool && tool_status(*item.tool) != ToolStatus::Running &&
         item.tool->name != "LoadTools";
  }
  return n;
}

// Advances the counter animation of one group, so the same memory must be passed each time. Growth
// from a nonzero count starts a bump; a group first seen, or one that had dropped to 0, shows its
// number without one. Growth during a bump restarts it with the newest delta.
FocusGroupLook step_focus_group(FocusGroupMemory& memory, std::uint64_t n, double now, bool static_counts) {
  const std::uint64_t prev = memory.count;
  if (prev != 0 && n > prev) {
    memory.bump_at = now;
    memory.delta = n - prev;
  }
  memory.count = n;
  FocusGroupLook look;
  look.shown = n;
  if (n == 0) return look;
  float t = 0;
  if (static_counts) {
    look.delta = memory.delta;
    look.progress = 1;
    t = 1;
  } else if (memory.bump_at) {
    // The bump lasts 0.62 in the units of now. The glow rises until t is 0.35, then fades to 0 at
    // t = 1, and the count is green while the glow is above 0.2, roughly from t = 0.07 to 0.87.
    t = static_cast<float>(std::clamp((now - *memory.bump_at) / 0.62, 0.0, 1.0));
    look.progress = t;
    look.animating = t < 0.99999997f;
    look.glow = t <= 0.35f ? t / 0.35f : std::clamp((1 - t) / 0.65f, 0.0f, 1.0f);
    look.delta = look.animating ? memory.delta : 0;
  }
  look.green_count = look.glow > 0.2f;
  if (look.delta != 0) {
    // The number rolls up quickly and then slows. Growing from 5 to 8, at t = 0.2 e is 0.488, so
    // 0.488 * 3 rounds to 1 and 6 is shown; at t = 0.5 it already reads 8.
    const double e = 1 - std::pow(1 - std::min<double>(t, 1.0), 3);
    const std::uint64_t base = n > look.delta ? n - look.delta : 0;
    const auto rolled = static_cast<std::uint64_t>(std::llround(e * static_cast<double>(look.delta)));
    // Never more than the group holds (a group that lost calls keeps an
    // older delta under static counts).
    look.shown = std::min(n, base + std::min(look.delta, rolled));
  }
  return look;
}

std::string focus_action_count(std::uint64_t shown) {
  return shown == 1 ? std::string("1 action") : fmt::format("{} actions", shown);
}

std::uint8_t focus_group_glyph(const std::vector<TranscriptItem>& items, std::size_t start, std::size_t end) {
  end = std::min(end, items.size());
  bool edit = false, shell = false, read = false;
  for (std::size_t i = start; i < end; ++i) {
    const TranscriptItem& item = items[i];
    if (item.role != TurnRole::Tool || !item.tool || tool_status(*item.tool) == ToolStatus::Running ||
        item.tool->name == "LoadTools")
      continue;
    const ToolRowKind kind = tool_row_kind(item.tool->name);
    edit = edit || kind == ToolRowKind::Edit;
    shell = shell || kind == ToolRowKind::Shell;
    read = read || kind == ToolRowKind::Read;
  }
  // Mixed groups take one glyph by precedence: edits, then shell commands, then reads, then
  // everything else.
  return edit ? 1 : shell ? 2 : read ? 4 : 3;
}

// ---- timeline rows -----------------------------------------------------------------------------

TimelineRowPosition timeline_row_position(const std::vector<bool>& prompt_rows, std::size_t i,
                                          bool live_row_follows) {
  TimelineRowPosition p;
  p.is_first = i == 0;
  // A row ends its segment when the next row is a prompt. The last row ends it unless a live row
  // is still to be drawn below.
  if (i + 1 < prompt_rows.size())
    p.ends_segment = prompt_rows[i + 1];
  else
    p.ends_segment = !live_row_follows;
  return p;
}

std::string timeline_collapse_text(std::uint64_t hidden, std::uint64_t total, bool show_all) {
  if (show_all) return fmt::format("showing all {} timeline steps", total);
  return fmt::format("older history collapsed: {} of {} timeline steps", hidden, total);
}

namespace {

Rect grown(const Rect& r, float by) { return Rect{r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

}  // namespace

// Builds the shapes of a fading glow around r, where x runs from 1 at full strength down to 0. The
// shapes are listed fill first, then the rings, then the border.
std::vector<GlowShape> focus_glow_shapes(const Rect& r, float x) {
  std::vector<GlowShape> shapes;
  // Written as a negated comparison so that a NaN strength also returns no shapes.
  if (!(x > 0.001f)) return shapes;
  const float c = std::clamp(1 - x, 0.0f, 1.0f);
  // The fill fades faster than the rest: it starts at 0.38 and is gone once x has dropped to 0.45.
  const float q = std::min(1.0f, c / 0.55f);
  const float d = std::min(0.42f, 0.38f * std::max(0.0f, 1 - q * q * q));
  if (d > 0.01f) shapes.push_back(GlowShape{grown(r, 1), 5, d, 0});
  struct Ring {
    float start, spread, width, alpha;
  };
  // Each ring moves outward and thins as it fades, starting 2 beyond r and heading for its spread
  // plus 2. The second is delayed: its start of 0.18 keeps it out until x falls below 0.82.
  for (const Ring ring : {Ring{0, 10, 3, 0.95f}, Ring{0.18f, 14, 2.2f, 0.55f}}) {
    const float t = std::clamp((c - ring.start) / std::max(1 - ring.start, 0.001f), 0.0f, 1.0f);
    if (ring.start > 0 && t <= 0) continue;
    const float v = std::max(0.0f, 1 - t * t * t);
    // The floor of 0.2 on x keeps a late ring from being dimmed twice; its own fade v still takes
    // it to 0.
    const float u = std::clamp(ring.alpha * v * std::max(x, 0.2f), 0.0f, 1.0f);
    if (u < 0.02f) continue;
    const float out = ring.spread * (1 - (1 - t) * (1 - t) * (1 - t)) + 2;
    shapes.push_back(GlowShape{grown(r, out), 6, u, std::max(ring.width * (0.45f * v + 0.55f), 1.0f)});
  }
  const float m = std::min(0.85f, 0.85f * x);
  if (m > 0.04f) shapes.push_back(GlowShape{grown(r, 1.5f), 5, m, 1.6f});
  return shapes;
}

// ---- hook outcomes ------------------------------------------------------------------------------

std::string_view hook_status_label(HookStatus status) {
  switch (status) {
    case HookStatus::Ran:
      return "ran";
    case HookStatus::Failed:
      return "failed";
    case HookStatus::Blocked:
      return "blocked";
    case HookStatus::Other:
      break;
  }
  return "skipped";
}

Rgba hook_status_colour(HookStatus status) {
  switch (status) {
    case HookStatus::Ran:
      return Rgba{63, 174, 90, 255};
    case HookStatus::Failed:
      return Rgba{255, 180, 84, 255};
    case HookStatus::Blocked:
      return Rgba{208, 87, 87, 255};
    case HookStatus::Other:
      break;
  }
  return Rgba{130, 134, 142, 255};
}

// Darkens each channel to 55 percent, so 174 becomes 96, and sets a fixed alpha of 140 whatever
// alpha the input had.
Rgba hook_frame_stroke(Rgba colour) {
  const auto part = [](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * 0.55), 0L, 255L));
  };
  return Rgba{part(colour.r), part(colour.g), part(colour.b), 140};
}

// ---- files touched -------------------------------------------------------------------------------

std::size_t files_touched_name_limit(float card_width) {
  // Allots 55 percent of the card width at 7.5 per character; a width of 300 gives 22. The small
  // addition keeps a quotient that lands just under a whole number from losing a character. The
  // result stays between 10 and 36.
  const float k = std::floor(0.55f * std::max(card_width, 0.0f) / 7.5f + 1e-4f);
  return static_cast<std::size_t>(std::clamp(k, 10.0f, 36.0f));
}

std::string files_touched_name(std::string_view path, std::size_t limit) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  return ellipsize_middle(name, limit);
}

// Tallies the edits of the run that leads up to items[index], which is itself excluded. The run
// begins after the nearest earlier prompt typed by the user, or at the start of the transcript if
// there is none.
std::vector<EditTallyEntry> run_touched_files(const std::vector<TranscriptItem>& items, std::size_t index) {
  std::vector<EditTallyEntry> tally;
  index = std::min(index, items.size());
  std::size_t from = index;
  while (from > 0) {
    const TranscriptItem& prev = items[from - 1];
    // User turns written by the harness do not begin a new run, so edits made before them still
    // count.
    if (prev.role == TurnRole::User && !is_harness_user_text(prev.text)) break;
    --from;
  }
  for (std::size_t i = from; i < index; ++i) {
    if (items[i].tool) tally_item_edits(tally, items[i]);
  }
  return tally;
}

}  // namespace mossvane
