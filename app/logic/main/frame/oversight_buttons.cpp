/*
 * Turns the agents' state into what the title bar shows and carries out what the operator picks.
 * The button functions reduce cards or traffic counts to a label, a colour and a tooltip. The
 * window functions share one clamp, and the place they store is carried from frame to frame by the
 * caller. A picked card is first mapped to a jump, which is then applied to the panel or left in
 * the board's focus slot.
 */
#include "main/frame/oversight_buttons.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <type_traits>

#include "agent_panel/restart_resume.hpp"
#include "main/app.hpp"

namespace mossvane {

bool card_asks_operator(AttentionKind kind) {
  return kind == AttentionKind::Ask || kind == AttentionKind::Dispatch ||
         kind == AttentionKind::CampaignStuck;
}

OversightButton review_queue_button(const std::vector<AttentionItem>& cards) {
  OversightButton b;
  b.count = cards.size();
  if (cards.empty()) {
    b.label = "Review";
    b.colour = kStatusGreen;
    b.tooltip = "Review Queue \xE2\x80\x94 nothing needs your attention";
    return b;
  }
  // One asking card is enough to colour the whole pill, while the number still counts all cards.
  const bool asks = std::any_of(cards.begin(), cards.end(),
                                [](const AttentionItem& c) { return card_asks_operator(c.kind); });
  b.label = fmt::format("{} Review", cards.size());
  b.colour = asks ? kNeedsInputAmber : kStatusCyan;
  b.tooltip = fmt::format(
      "Open Review Queue ({} item{})\nAsks, campaign stuck/review, merges, AI findings, paused automations",
      cards.size(), cards.size() == 1 ? "" : "s");
  return b;
}

namespace {

// Tests before adding, since an unsigned sum would wrap: the maximum plus 1 stays the maximum
// instead of becoming 0, which would read as nothing waiting.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

}  // namespace

// The needs-input count is the number of asking chats, but at least 1 while any ask is pending: 0
// asking chats with 2 pending asks still gives 1. Waiting sums four kinds of queued work.
OversightButton command_center_button(const AgentTraffic& t, bool swarm, std::size_t deferrals) {
  // Every chat of the workspace counts, not only the one in front: a chat
  // behind that waits on an approval needs the operator as much.
  const std::uint64_t needs = std::max(t.asking_sessions, t.pending_asks > 0 ? std::uint64_t{1} : 0);
  const std::uint64_t waiting = saturating_add(saturating_add(t.queued_prompts, t.pending_kickoffs),
                                               saturating_add(t.pending_dispatches, t.pending_merges));
  // A chat held on a question is not working by itself.
  const std::uint64_t working = t.working_sessions;
  OversightButton b;
  // Holds the needs-input count whichever label is chosen, so a pill reading "3 Waiting" carries a
  // count of 0.
  b.count = needs;
  // The state that needs the operator most leads and colours the pill;
  // chats still going on beside it are counted after it, so one chat that
  // waits never hides another that streams.
  const std::string working_too = working > 0 ? fmt::format(" \xC2\xB7 {} Working", working) : std::string();
  if (needs > 0) {
    b.label = fmt::format("{} Needs input{}", needs, working_too);
    b.colour = kNeedsInputAmber;
  } else if (waiting > 0) {
    b.label = fmt::format("{} Waiting{}", waiting, working_too);
    b.colour = kNeedsInputAmber;
  } else if (working > 0) {
    b.label = fmt::format("{} Working", working);
    b.colour = kStatusCyan;
  } else {
    b.label = "Idle";
    b.colour = kStatusGreen;
  }
  const std::string recent =
      deferrals == 0
          ? std::string()
          : fmt::format("\nRecent deferrals: {} (traffic log only; no current work waiting)", deferrals);
  b.tooltip = fmt::format(
      "Open Agent Command Center\nMode: {}\nMain-tree writers: {}/{}\nWorktree runs: {}/{}\nNeeds input: "
      "{}\nActionable waiting: {}{}",
      swarm ? "worktree swarm" : "main-tree serial", t.writers, t.writer_limit, t.worktrees, t.worktree_limit,
      needs, waiting, recent);
  return b;
}

// Leaves a margin of 32 by 48 until a bound is met. The lower bound wins over the screen: a width
// of 430 gives 398, raised to 420.
WindowSize review_queue_size(const Rect& s) {
  return WindowSize{std::clamp(s.width() - 32.0f, 420.0f, 560.0f),
                    std::clamp(s.height() - 48.0f, 360.0f, 560.0f)};
}

WindowSize command_center_size(const Rect& s) {
  return WindowSize{std::clamp(s.width() - 32.0f, 520.0f, 760.0f),
                    std::clamp(s.height() - 48.0f, 460.0f, 640.0f)};
}

namespace {

// The upper bound is never below the lower one, as std::clamp requires. A window larger than the
// screen is therefore pinned to the top left: 420 wide on a screen from 0 to 400 gives max(-20, 0)
// = 0.
WindowPos clamp_window_pos(WindowPos p, const Rect& s, WindowSize size) {
  return WindowPos{std::clamp(p[0], s.x0, std::max(s.x1 - size.width, s.x0)),
                   std::clamp(p[1], s.y0, std::max(s.y1 - size.height, s.y0))};
}

}  // namespace

WindowPos place_oversight_window(std::optional<WindowPos>& stored, const Rect& s, WindowSize size) {
  const WindowPos wanted =
      stored ? *stored
             : WindowPos{s.x0 + (s.width() - size.width) / 2, s.y0 + (s.height() - size.height) / 2};
  // The clamped place replaces the wanted one, so a window pushed in by a smaller screen does not
  // go back when the screen grows.
  stored = clamp_window_pos(wanted, s, size);
  return *stored;
}

void move_oversight_window(std::optional<WindowPos>& stored, const Rect& s, WindowSize size,
                           std::array<float, 2> delta) {
  // A drag needs a place already stored by `place_oversight_window`; without one there is nothing
  // to move from.
  if (!stored || (delta[0] == 0 && delta[1] == 0)) return;
  stored = clamp_window_pos(WindowPos{(*stored)[0] + delta[0], (*stored)[1] + delta[1]}, s, size);
}

std::optional<ReviewJump> review_jump_for(const AttentionItem& card) {
  // Tested before the target, so a finding leads to Source Control whatever target its card
  // carries.
  if (card.kind == AttentionKind::AiReview) return review_jump::SourceControl{};
  return std::visit(
      [](const auto& t) -> std::optional<ReviewJump> {
        using T = std::decay_t<decltype(t)>;
        // The branches are chosen at compile time because `seq`, `dispatch_id` and `id` exist only
        // on some target types. A target type not named here compiles into the last branch and
        // leads nowhere.
        if constexpr (std::is_same_v<T, attention_target::Current>) {
          return review_jump::Current{};
        } else if constexpr (std::is_same_v<T, attention_target::Conversation>) {
          return review_jump::Conversation{t.seq};
        } else if constexpr (std::is_same_v<T, attention_target::Dispatch>) {
          return review_jump::Run{t.dispatch_id};
        } else if constexpr (std::is_same_v<T, attention_target::Campaign>) {
          return review_jump::Campaign{t.id};
        } else if constexpr (std::is_same_v<T, attention_target::Mission>) {
          return review_jump::Mission{t.id};
        } else {
          return std::nullopt;
        }
      },
      card.target);
}

void apply_review_jump(AgentPanel& panel, PanelActionSlots& actions, const ReviewJump& jump) {
  bool done = true;
  // Only background chats are searched, so the chat already in front counts as gone.
  if (const auto* c = std::get_if<review_jump::Conversation>(&jump)) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < panel.background_sessions.size(); ++i) {
      if (panel.background_sessions[i].seq == c->seq) {
        index = i;
        break;
      }
    }
    if (index) {
      swap_in_background_session(panel, *index);
    } else {
      done = false;
    }
  } else if (const auto* r = std::get_if<review_jump::Run>(&jump)) {
    std::vector<std::uint64_t> runs;
    if (panel.session.dispatch_id) runs.push_back(*panel.session.dispatch_id);
    for (const LiveSession& s : panel.background_sessions) {
      if (s.dispatch_id) runs.push_back(*s.dispatch_id);
    }
    // The front chat's run passes this check too; `focus_session` then decides. An id that no chat
    // holds never reaches it.
    const bool known = std::find(runs.begin(), runs.end(), r->dispatch_id) != runs.end();
    done = known && focus_session(panel, r->dispatch_id);
  } else if (const auto* m = std::get_if<review_jump::Mission>(&jump)) {
    // The first value tells the board what the id names: true for a mission, false for a campaign.
    // Both use the one slot, so a later jump replaces an earlier one.
    actions.board_focus = std::make_pair(true, m->id);
  } else if (const auto* k = std::get_if<review_jump::Campaign>(&jump)) {
    actions.board_focus = std::make_pair(false, k->id);
  } else if (std::holds_alternative<review_jump::SourceControl>(jump)) {
    panel.review_changes_requested = true;
  }
  // A jump to the current chat matches no branch above and arrives here with `done` still true, so
  // it just closes the queue.
  if (done) {
    panel.review_queue_notice.reset();
    panel.review_queue_open = false;
    return;
  }
  // Empties the cached cards, which still list the item that is gone. The open flag is left alone,
  // so the notice can be read in the queue.
  panel.attention_cache = {};
  panel.review_queue_notice = std::string(kReviewJumpGoneNotice);
}

}  // namespace mossvane
