/*
 * Turns the panel's state into display rows and carries out a click on one.
 * `build_command_center_rows` passes each conversation through `build_session_row`, then adds rows
 * for the active campaign's quests, using the in-flight map, the merge queue and the board
 * columns. Rows own copies of their texts, while their targets refer back to the panel: a fleet
 * target is an index into `background_sessions`, so it holds only while that list keeps its order.
 * The builders take the panel as const; `apply_command_center_click` is the one function here that
 * changes it.
 */
#include "hub/command_center.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "brain/missions.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace {

// The pointer refers into `roster_cache` and is good only until that list changes; null means that
// no agent has this id.
const Agent* roster_agent(const AgentPanel& panel, const std::string& id) {
  for (const Agent& a : panel.roster_cache) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

std::optional<std::uint32_t> level_of(const AgentPanel& panel, const std::string& id) {
  const auto it = panel.agent_stats.find(id);
  if (it == panel.agent_stats.end()) return std::nullopt;
  return it->second.first;
}

// Trimming comes first so that outer spaces do not use up the character limit.
std::string activity_text(std::string_view text) {
  return ellipsize_middle(trim_unicode(text), kRowActivityChars);
}

std::optional<std::string> elapsed_text(const LiveSession& s, double now) {
  // Written as a negated comparison, the test also turns away a launch time that is not a number.
  if (!s.running || !(s.launched_at > 0)) return std::nullopt;
  const double ms = (now - s.launched_at) * 1000.0;
  std::uint64_t whole = 0;
  // Converting a double beyond the integer's range is undefined, so large values are clamped. The
  // limit itself rounds up to 2^64 as a double, which is why equality is clamped too.
  if (ms >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    whole = std::numeric_limits<std::uint64_t>::max();
  } else if (ms > 0) {
    // A clock behind the launch time leaves zero. Launched at 10 with now at 12.5 gives 2500 ms.
    whole = static_cast<std::uint64_t>(ms);
  }
  return format_elapsed_ms(whole);
}

}  // namespace

std::string_view row_category_heading(RowCategory category) {
  switch (category) {
    case RowCategory::NeedsInput:
      return "NEEDS INPUT";
    case RowCategory::Working:
      return "WORKING";
    case RowCategory::ReadyForReview:
      return "READY FOR REVIEW";
    case RowCategory::Idle:
      return "IDLE";
  }
  // Reached only by a value outside the enumeration. With no default case, a compiler can still
  // warn about an unhandled category.
  return "IDLE";
}

Rgba row_category_colour(RowCategory category) {
  switch (category) {
    case RowCategory::NeedsInput:
      return kNeedsInputAmber;
    case RowCategory::Working:
      return rgb(57, 217, 138);
    case RowCategory::ReadyForReview:
      return rgb(90, 209, 230);
    case RowCategory::Idle:
      return rgb(138, 143, 152);
  }
  return rgb(138, 143, 152);
}

bool last_run_edited_files(const LiveSession& session) {
  const std::vector<TranscriptItem>& items = session.transcript;
  std::size_t summary = items.size();
  // The test comes before the decrement, so the unsigned index visits the last item down to 0
  // without wrapping.
  for (std::size_t i = items.size(); i-- > 0;) {
    if (items[i].role == TurnRole::Summary) {
      summary = i;
      break;
    }
  }
  // `items.size()` stands for no summary found; a summary at index 0 has no run before it.
  if (summary == items.size() || summary == 0) return false;
  std::vector<EditTallyEntry> edited;
  for (std::size_t i = summary; i-- > 0;) {
    // Stopping at the user turn keeps older runs out. For user, edit, summary, user, read, summary
    // the scan sees only the read and returns false.
    if (items[i].role == TurnRole::User) break;
    tally_item_edits(edited, items[i]);
  }
  return !edited.empty();
}

std::optional<std::string> display_model_label(const LiveSession& session) {
  if (!session.model_label) return std::nullopt;
  std::string label = *session.model_label;
  // The separator is four bytes, a space, the two-byte middle dot and a space, hence the `sep + 4`
  // below.
  const std::size_t sep = label.find(" \xC2\xB7 ");
  if (sep != std::string::npos) {
    const std::string_view head(label.data(), sep);
    std::size_t pos = 0;
    bool glyph = false;
    while (pos < head.size()) {
      const std::optional<char32_t> c = utf8_decode_next(head, pos);
      // This range is Unicode's Private Use Area, where icon fonts keep their glyphs. A plain "a ·
      // b" has none before the dot and stays whole.
      if (c && *c >= 0xE000 && *c <= 0xF8FF) glyph = true;
    }
    if (glyph) label = label.substr(sep + 4);
  }
  if (label.empty()) return std::nullopt;
  return label;
}

SessionRow build_session_row(const AgentPanel& panel, std::string label, const LiveSession& s,
                             RowTarget target, double now) {
  SessionRow row;
  // The order sets the priority: a question outranks running, and running outranks an earlier
  // run's edits, which are still in the transcript.
  if (s.pending_ask) {
    row.category = RowCategory::NeedsInput;
  } else if (s.running) {
    row.category = RowCategory::Working;
  } else if (last_run_edited_files(s) || (s.mission_id && ascii_iequal(s.mission_status, "review"))) {
    row.category = RowCategory::ReadyForReview;
  } else {
    row.category = RowCategory::Idle;
  }
  if (s.pinned_agent) {
    row.title = s.pinned_agent->display_name;
    row.agent_id = s.pinned_agent->id;
    row.level = level_of(panel, s.pinned_agent->id);
    std::string role(to_string(s.pinned_agent->agent_class));
    // `toupper` is undefined for negative values, so the char is made unsigned first.
    if (!role.empty()) role[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(role[0])));
    row.tag = std::move(role);
  } else {
    row.title = label;
  }

  // The view points into the session until `activity_text` copies it. The optional separates no
  // prompt at all, which gets the fallback text, from a blank one, which gives an empty activity.
  std::optional<std::string_view> activity;
  if (s.pending_ask) {
    activity = s.pending_ask->question;
  } else if (s.pending_kickoff) {
    activity = s.pending_kickoff->prompt;
  } else if (!s.queue.empty()) {
    activity = s.queue.front().display;
  } else {
    for (std::size_t i = s.transcript.size(); i-- > 0;) {
      if (s.transcript[i].role == TurnRole::User) {
        activity = s.transcript[i].text;
        break;
      }
    }
  }
  row.activity = activity ? activity_text(*activity) : std::string("No active prompt yet");
  row.subtitle = s.mission_id ? s.mission_title : label;
  row.elapsed = elapsed_text(s, now);
  row.model = display_model_label(s);
  row.target = std::move(target);
  return row;
}

std::vector<SessionRow> build_command_center_rows(const AgentPanel& panel, const std::vector<Quest>* quests,
                                                  double now) {
  std::vector<SessionRow> rows;
  rows.push_back(build_session_row(panel, "Focused session", panel.session, RowTarget{}, now));
  for (std::size_t i = 0; i < panel.background_sessions.size(); ++i) {
    // Labels count from 1 while the target keeps the zero-based index.
    rows.push_back(build_session_row(panel, "Fleet session " + std::to_string(i + 1),
                                     panel.background_sessions[i], RowTarget{RowTarget::Kind::Fleet, i, {}},
                                     now));
  }
  if (!quests || !panel.active_campaign) return rows;

  std::unordered_set<std::string> merging;
  for (const PendingMerge& m : panel.merge_queue) merging.insert(m.mission_id);
  for (const Quest& q : *quests) {
    if (q.campaign_id != panel.active_campaign) continue;
    const bool in_flight = panel.inflight_missions.contains(q.id);
    const bool pending_merge = merging.contains(q.id);
    const BoardColumn column = mission_board_column(q);
    SessionRow row;
    // Being in flight or waiting to merge outranks the column, so such a quest shows as working
    // even in the review column.
    if (in_flight || pending_merge) {
      row.category = RowCategory::Working;
    } else if (column == BoardColumn::Review) {
      row.category = RowCategory::ReadyForReview;
    } else {
      continue;
    }
    const LiveSession* bound = nullptr;
    if (panel.session.mission_id == q.id) {
      bound = &panel.session;
    } else {
      for (const LiveSession& s : panel.background_sessions) {
        if (s.mission_id == q.id) {
          bound = &s;
          break;
        }
      }
    }
    // The agent pinned to the bound conversation wins over the quest's assignment. An assigned id
    // missing from the roster is shown as the title itself.
    const Agent* agent = bound && bound->pinned_agent ? &*bound->pinned_agent : nullptr;
    if (!agent && q.assigned_agent) agent = roster_agent(panel, *q.assigned_agent);
    if (agent) {
      row.title = agent->display_name;
      row.agent_id = agent->id;
      row.level = level_of(panel, agent->id);
    } else {
      row.title = q.assigned_agent ? *q.assigned_agent : std::string("Campaign worker");
    }
    row.subtitle =
        pending_merge ? std::string("pending merge-back") : std::string(board_column_label(column));
    const bool has_next = q.next_action && !trim_unicode(*q.next_action).empty();
    row.activity = activity_text(has_next ? *q.next_action : q.name);
    if (bound) {
      row.elapsed = elapsed_text(*bound, now);
      row.model = display_model_label(*bound);
    }
    if (!row.model && q.model_route) row.model = *q.model_route;
    row.target = RowTarget{RowTarget::Kind::Mission, 0, q.id};
    rows.push_back(std::move(row));
  }
  return rows;
}

void apply_command_center_click(AgentPanel& panel, const RowTarget& target) {
  switch (target.kind) {
    case RowTarget::Kind::Focused:
      return;
    case RowTarget::Kind::Fleet: {
      // An index past the end, as from a row built before the list shrank, is ignored.
      if (target.index >= panel.background_sessions.size()) return;
      // The flag is lowered before the swap and raised after it, so each store reaches the right
      // conversation and the two are never both marked foreground.
      panel.session.foreground->store(false);
      std::swap(panel.session, panel.background_sessions[target.index]);
      panel.session.foreground->store(true);
      panel.session.unseen_events = 0;
      return;
    }
    case RowTarget::Kind::Mission:
      panel.board_request = board_request::OpenMission{target.mission_id};
      panel.command_center_open = false;
      return;
  }
}

}  // namespace mossvane
