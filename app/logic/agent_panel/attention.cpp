/*
 * Gathers what waits for the operator into one sorted list: open questions, campaigns and
 * automations that stand still, merges, review findings and the items the panel already holds.
 * Everything but the campaign and automation items is taken from the panel on each call. Those
 * come from the store under the workspace, which a job reads into a cache on the panel while the
 * caller gets the previous answer. `attention_reading` keeps it to one such job at a time, and the
 * cached root keeps one workspace's items from showing in another.
 */
#include "agent_panel/attention.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "agent_panel/panel_updates.hpp"
#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "brain/automations.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_dispatch.hpp"
#include "git/worktree.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace at = attention_target;

namespace {

// These are plain C strings, so joining one to a literal needs the `std::string(...)` seen below;
// two pointers can't be added.
constexpr const char* kDot = " \xC2\xB7 ";
constexpr const char* kDash = " \xE2\x80\x94 ";

// The declaration order of `AttentionKind` is the display order, so reordering the enum reorders
// the list.
int rank_of(AttentionKind kind) { return static_cast<int>(kind); }

std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

// The question as a title: 96 characters at most, the middle elided.
std::string question_title(std::string_view question) {
  const std::string text = trimmed(question);
  if (text.empty()) return "Waiting for your answer";
  if (utf8_count(text) <= 96) return text;
  // 47 characters, the ellipsis and 48 characters make 96. A question of 120 characters loses the
  // 25 in the middle; one of exactly 96 is returned whole above.
  return std::string(utf8_cut(text, 47)) + "\xE2\x80\xA6" + std::string(utf8_cut_tail(text, 48));
}

// Adds one item for each conversation with a pending question, the foreground one first.
void add_questions(const AgentPanel& panel, std::vector<AttentionItem>& out) {
  auto card = [](const LiveSession& s, bool front) {
    std::string name = s.pinned_agent ? s.pinned_agent->display_name : s.console ? "Console" : "Chat";
    std::string state = front ? "focused" : s.dispatch_id ? "dispatch" : "background";
    std::string title = name + kDot + state;
    if (s.campaign_run) title += kDot + s.campaign_run->mission_id;
    return title;
  };
  auto ask = [&](const LiveSession& s, bool front) {
    if (!s.pending_ask) return;
    AttentionItem item;
    // A dispatched conversation that is in front counts as a plain question, aimed at the current
    // conversation, since the operator is already looking at it.
    const bool dispatched = !front && s.dispatch_id;
    item.kind = dispatched ? AttentionKind::Dispatch : AttentionKind::Ask;
    if (front) {
      item.target = at::Current{};
    } else if (dispatched) {
      item.target = at::Dispatch{*s.dispatch_id};
    } else {
      item.target = at::Conversation{s.seq};
    }
    // The id rests on the conversation's number and the kind, so a plain conversation keeps
    // "ask:7:Ask" when it moves between front and background, while a dispatched one changes from
    // "ask:7:Dispatch" to "ask:7:Ask".
    item.id = fmt::format("ask:{}:{}", s.seq, dispatched ? "Dispatch" : "Ask");
    item.title = question_title(s.pending_ask->question);
    item.source = card(s, front);
    if (s.campaign_run) item.mission = s.campaign_run->mission_id;
    out.push_back(std::move(item));
  };
  ask(panel.session, true);
  for (const LiveSession& s : panel.background_sessions) ask(s, false);
}

}  // namespace

// Works from the root and the flag alone and touches no panel, which lets a job run it. Campaigns
// come before automations here, but the caller's sort decides the final order.
std::vector<AttentionItem> read_store_attention_items(const fs::path& root, bool agent_handles_campaigns) {
  std::vector<AttentionItem> out;
  for (const Campaign& c : load_campaigns_newest_first(root)) {
    const std::string short_id = short_id_label(c.id);
    const std::string title = trimmed(c.title);
    // Filled in for the campaign as a whole; the cases below add kind, id and title, and may
    // narrow the target. In the switch, `break` leads to the `push_back`, while `continue` goes on
    // to the next campaign and drops this item.
    AttentionItem item;
    item.campaign = c.id;
    item.target = at::Campaign{c.id};
    item.source = "campaign" + std::string(kDot) + short_id;
    switch (c.status) {
      case CampaignState::Running: {
        const NextMission next = next_runnable_mission(root, c.id);
        // A blocked campaign names the mission in its way, so the item points there; a stuck one
        // has no single mission and keeps the campaign as its target. Any other answer means there
        // is nothing to ask of the operator.
        if (next.kind == NextMission::Kind::Blocked) {
          item.kind = AttentionKind::CampaignStuck;
          item.id = "campaign-blocked:" + c.id + ":" + next.mission_id;
          item.title = trimmed(next.text).empty() ? c.title + " blocked" : trimmed(next.text);
          item.source += std::string(kDot) + "mission " + short_id_label(next.mission_id);
          item.target = at::Mission{next.mission_id};
          item.mission = next.mission_id;
        } else if (next.kind == NextMission::Kind::Stuck) {
          item.kind = AttentionKind::CampaignStuck;
          item.id = "campaign-stuck:" + c.id;
          item.title = trimmed(next.text).empty() ? c.title + " stuck" : trimmed(next.text);
        } else {
          continue;
        }
        break;
      }
      case CampaignState::Paused: {
        std::string reason = c.paused_reason ? trimmed(*c.paused_reason) : std::string();
        if (reason.empty()) reason = "campaign paused";
        item.kind = AttentionKind::CampaignStuck;
        item.id = "campaign-paused:" + c.id;
        // With a title and no reason this reads "<title> — campaign paused"; with a blank title
        // the reason stands alone.
        item.title = title.empty() ? reason : c.title + kDash + reason;
        break;
      }
      case CampaignState::ReadyForReview: {
        // Only the review item is left out when the agent handles campaigns; blocked, stuck and
        // paused ones are still listed.
        if (agent_handles_campaigns) continue;
        const bool worktree = find_campaign_worktree(root, "campaign-" + c.id).has_value();
        // The campaign's recorded approach wins; only without one does an existing worktree count
        // as isolated.
        const bool isolated = c.approach ? *c.approach == CampaignApproach::Isolated : worktree;
        const CampaignShipLabels labels = campaign_ship_labels(
            c.id, isolated, worktree, worktree ? std::string() : checked_out_branch(root));
        item.kind = AttentionKind::CampaignReview;
        item.id = "campaign-review:" + c.id;
        item.title =
            (title.empty() ? std::string("Campaign ready for review") : c.title) + kDot + labels.action_label;
        item.source += kDot + labels.summary;
        break;
      }
      default:
        continue;
    }
    out.push_back(std::move(item));
  }
  for (const Automation& a : load_automations(root)) {
    const std::string reason = a.paused_reason ? trimmed(*a.paused_reason) : std::string();
    // A non-blank pause reason is the sole test, so an automation without one is not listed.
    if (reason.empty()) continue;
    AttentionItem item;
    item.kind = AttentionKind::AutomationPaused;
    item.id = "automation-paused:" + a.id;
    item.title = trimmed(a.title).empty() ? reason : a.title + kDash + reason;
    item.source = "automation" + std::string(kDot) + short_id_label(a.id);
    item.target = at::None{};
    out.push_back(std::move(item));
  }
  return out;
}

// Returns at once with what is known and may start a store read whose result shows in a later
// call. `now` must come from the same clock on every call, as it is compared with the stamp in the
// cache.
std::vector<AttentionItem> collect_attention_items(AgentPanel& panel, const PanelGui& gui,
                                                   const std::optional<fs::path>& workspace, double now) {
  std::vector<AttentionItem> out;
  add_questions(panel, out);

  // Store items: the cache while it is young and of this workspace; an
  // older one is read again by a job, and its last answer stands meanwhile.
  const bool same_root =
      workspace && panel.attention_cache_root && same_path(*panel.attention_cache_root, *workspace);
  if (!workspace) {
    // A job still running can fill the cache again after this, but it brings its own root along,
    // so `same_root` decides whether its items are shown.
    panel.attention_cache = {};
    panel.attention_cache_root.reset();
  } else {
    // A stamp of 0 means nothing has been read yet, and a negative age, from a clock that went
    // back, counts as old.
    const double age = now - panel.attention_cache.first;
    const bool young =
        same_root && panel.attention_cache.first > 0 && age >= 0 && age < kAttentionStoreSeconds;
    if (!young && !panel.attention_reading) {
      panel.attention_reading = true;
      // What the list shows now: a read that finds the same wakes nobody.
      std::optional<std::vector<AttentionItem>> shown;
      // Left empty on a first read or after a change of workspace, which makes `changes` true even
      // if the read finds nothing.
      if (same_root && panel.attention_cache.first > 0) shown = panel.attention_cache.second;
      // The job gets copies only; the panel is touched by the closure it returns. That closure is
      // returned even without changes, because it also renews the stamp and clears the flag.
      const bool posted = post_panel_refresh(
          panel, gui,
          [root = *workspace, handles = panel.agent_handles_campaigns, now, shown = std::move(shown)]() {
            std::vector<AttentionItem> items = read_store_attention_items(root, handles);
            const bool changes = !shown || *shown != items;
            return PanelRefresh{[root, items = std::move(items), now](AgentPanel& panel, const PanelGui&) mutable {
                                  panel.attention_reading = false;
                                  // The stamp is the time the read was asked for, not when it
                                  // finished, so a slow read uses up part of its own freshness.
                                  panel.attention_cache = {now, std::move(items)};
                                  panel.attention_cache_root = root;
                                },
                                changes};
          });
      // Without a job no closure will clear the flag, and leaving it set would block later reads.
      if (!posted) panel.attention_reading = false;
    }
    // Items past their age are still shown while the new read runs; those of another workspace are
    // not.
    if (same_root)
      out.insert(out.end(), panel.attention_cache.second.begin(), panel.attention_cache.second.end());
  }

  for (const PendingMerge& m : panel.merge_queue) {
    AttentionItem item;
    item.kind = AttentionKind::Merge;
    item.id = "merge:" + m.mission_id;
    item.title = trimmed(m.mission_title).empty() ? std::string("Mission ready to merge")
                                                  : "Merge \"" + m.mission_title + "\"";
    item.source = "worktree" + std::string(kDot) + "mission " + short_id_label(m.mission_id);
    item.target = at::Mission{m.mission_id};
    item.mission = m.mission_id;
    out.push_back(std::move(item));
  }
  // All findings share one item with a fixed id, so its title changes with the count ("1 AI review
  // finding", "3 AI review findings") but its identity does not.
  if (panel.review_findings && !panel.review_findings->empty()) {
    const std::size_t n = panel.review_findings->size();
    AttentionItem item;
    item.kind = AttentionKind::AiReview;
    item.id = "ai-review-findings";
    item.title = fmt::format("{} AI review finding{}", n, n == 1 ? "" : "s");
    item.source = "Source Control" + std::string(kDot) + "review cockpit";
    item.target = at::None{};
    out.push_back(std::move(item));
  }
  out.insert(out.end(), panel.attention.begin(), panel.attention.end());
  // Kind, then title, then id, with strings compared byte by byte, so capitals come before small
  // letters. The result therefore does not depend on the order of the sources, and only items
  // equal in all three keep the order they were added in.
  std::stable_sort(out.begin(), out.end(), [](const AttentionItem& a, const AttentionItem& b) {
    if (rank_of(a.kind) != rank_of(b.kind)) return rank_of(a.kind) < rank_of(b.kind);
    if (a.title != b.title) return a.title < b.title;
    return a.id < b.id;
  });
  return out;
}

}  // namespace mossvane
