/*
 * Carries a console task's request to the transcript item of the tool call behind it. One step
 * moves the request from the terminal's slot to the hub's, and a later one takes it from there,
 * searches the foreground session before the background ones and marks the first match. Each step
 * empties the slot it reads, so a request is applied once. A found index must be used at once,
 * because unfolding older history shifts the items.
 */
#include "main/frame/focus.hpp"

#include <iterator>
#include <limits>
#include <utility>

#include "agent_panel/transcript/activity_units.hpp"
#include "base/utf8.hpp"
#include "main/app.hpp"

namespace mossvane {

namespace {

// Keeps the hint search to shell and CI-watch calls, under either spelling, so another tool whose
// text merely quotes the command is not picked.
bool is_task_tool(const std::string& name) {
  return name == "Bash" || name == "bash" || name == "CiWatch" || name == "ci_watch";
}

}  // namespace

std::optional<std::size_t> find_focus_target(const LiveSession& session, const FocusItemRequest& request) {
  const std::vector<TranscriptItem>& items = session.transcript;
  if (request.item_id && !request.item_id->empty() && !items.empty()) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].tool && items[i].tool->id == *request.item_id) return i;
    }
  }
  // Trimming comes before the cut, so leading blanks do not use up the 80 characters.
  const std::string_view hint = utf8_cut(trim_unicode(request.hint), kFocusHintChars);
  // An empty string is found in any text, so without this return the newest task call would match.
  if (hint.empty()) return std::nullopt;
  // Runs from the end, so when a command was run several times its latest call wins.
  for (std::size_t i = items.size(); i-- > 0;) {
    const auto& tool = items[i].tool;
    if (!tool || !is_task_tool(tool->name)) continue;
    if (tool->summary.find(hint) != std::string::npos || tool->result.find(hint) != std::string::npos)
      return i;
  }
  return std::nullopt;
}

void focus_transcript_item(LiveSession& session, std::size_t target) {
  const std::vector<TranscriptItem>& items = session.transcript;
  // `target` must be a valid index. The id is copied now because unfolding below moves the items.
  const std::string key = items[target].tool ? items[target].tool->id : std::string();
  std::size_t groups = 0;
  std::size_t target_group = 0;
  for (std::size_t start = 0; start < items.size();) {
    const std::size_t end = activity_group_end(items, items.size(), start);
    const bool counted = is_visible_transcript_item(items[start]);
    if (target >= start && target < end) target_group = groups;
    // Groups that are not drawn take no number; a target inside one gets the number of the next
    // drawn group.
    if (counted) ++groups;
    start = end;
  }
  // With exactly 77 groups, group 16 unfolds (16 + 60 = 76) and group 17 does not (77 is not below
  // 77).
  if (groups >= kFocusUnfoldMinGroups && target_group + kFocusRecentGroups < groups) {
    if (!session.folded_transcript.empty()) {
      std::vector<TranscriptItem> all(std::make_move_iterator(session.folded_transcript.begin()),
                                      std::make_move_iterator(session.folded_transcript.end()));
      // The folded items are older, so they go in front of the current ones.
      session.folded_transcript.clear();
      std::vector<TranscriptItem>& items = session.transcript.edit_all();
      all.insert(all.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
      session.transcript = std::move(all);
    }
    session.show_all_transcript = true;
  }
  session.scroll_to_key = key;
  session.highlight_key = key;
  // An infinite deadline means the highlight does not run out by time.
  session.highlight_deadline = std::numeric_limits<double>::infinity();
}

void forward_open_in_chat(App& app) {
  std::optional<OpenInChatRequest> request = std::exchange(app.terminal.open_in_chat, std::nullopt);
  if (!request) return;
  app.hub.focus_item_request =
      FocusItemRequest{std::move(request->tool_call_id), std::move(request->command)};
  if (app.waker) app.waker->request_repaint();
}

void apply_focus_request(App& app) {
  if (!app.hub.focus_item_request) return;
  const FocusItemRequest request = std::move(*app.hub.focus_item_request);
  app.hub.focus_item_request.reset();
  // Checked first, so an already visible panel causes no settings update.
  if (app.settings && !app.settings->snapshot()->agent_panel_visible) {
    app.settings->update([](Settings& s) { s.agent_panel_visible = true; });
  }
  AgentPanel& panel = app.agent_panel;
  if (std::optional<std::size_t> i = find_focus_target(panel.session, request)) {
    focus_transcript_item(panel.session, *i);
  } else {
    for (LiveSession& s : panel.background_sessions) {
      if (std::optional<std::size_t> j = find_focus_target(s, request)) {
        focus_transcript_item(s, *j);
        break;
      }
    }
  }
  if (app.waker) app.waker->request_repaint();
}

}  // namespace mossvane
