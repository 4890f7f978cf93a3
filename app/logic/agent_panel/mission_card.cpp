#include "agent_panel/mission_card.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "agent_panel/chat_missions.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/run_events.hpp"
#include "base/ascii.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/mission_checks.hpp"
#include "brain/missions.hpp"
#include "brain/quest.hpp"
#include "brain/quest_store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace {

constexpr std::uint8_t kDoneState = 2;

CardChecklist binding_checklist(const LiveSession& s) {
  CardChecklist out;
  for (const remote_event::TodoItem& t : s.mission_todos)
    out.emplace_back(t.text, static_cast<std::uint8_t>(t.status));
  return out;
}

// Whether two reads of a mission show the same card.
bool same_card_read(const AgentPanel::ChecklistCache& a, const AgentPanel::ChecklistCache& b) {
  return a.mission_id == b.mission_id && a.found == b.found && a.items == b.items && a.gates == b.gates &&
         a.name == b.name && a.retro_artifact == b.retro_artifact && a.created_at == b.created_at &&
         a.evidence == b.evidence && a.campaign_counts.done == b.campaign_counts.done &&
         a.campaign_counts.total == b.campaign_counts.total &&
         a.campaign_counts.blocked == b.campaign_counts.blocked &&
         a.campaign_mission_ids == b.campaign_mission_ids && a.quest == b.quest && a.campaign == b.campaign;
}

void start_mission_read(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                        const std::string& mission_id, double now) {
  // A fresh read of the same mission keeps showing the last answer until
  // it arrives.
  if (!panel.checklist_cache || panel.checklist_cache->mission_id != mission_id)
    panel.checklist_cache.emplace();
  AgentPanel::ChecklistCache& cache = *panel.checklist_cache;
  cache.mission_id = mission_id;
  cache.at = now;
  cache.reading = true;
  cache.outdated = false;
  // A read that finds the card as it is buys no frame of its own (the next
  // frame drawn for another reason takes it): the card's reads follow the
  // frames, so a read that woke one would start the next, and a window
  // whose run waits on a question would never rest.
  const bool started = post_panel_refresh(panel, gui, [root, mission_id, shown = cache]() -> PanelRefresh {
    AgentPanel::ChecklistCache read = read_card_mission(root, mission_id);
    const bool changes = !same_card_read(read, shown);
    return {[read = std::move(read)](AgentPanel& p, const PanelGui& g) mutable {
              if (!p.checklist_cache || p.checklist_cache->mission_id != read.mission_id) return;
              const bool outdated = p.checklist_cache->outdated;
              read.at = outdated ? -1e9 : g.now();
              read.reading = false;
              p.checklist_cache = std::move(read);
              // Read before the store changed: the next frame reads again.
              if (outdated) g.request_repaint();
            },
            changes};
  });
  if (!started) cache.reading = false;
}

// The store's claim is read until it is seen once for this conversation
// and mission; a read answers for 0.75 s.
bool claim_confirmed(AgentPanel& panel, const PanelGui& gui, const std::optional<std::filesystem::path>& root,
                     const std::string& mission_id, double now) {
  const LiveSession& s = panel.session;
  const std::pair<std::string, std::string> want{s.mission_session_id, mission_id};
  if (panel.mission_claim_confirmed == want) return true;
  if (!root) return false;
  auto& check = panel.claim_check;
  const bool same = check && check->key == want.first && check->mission_id == mission_id;
  if (same && (check->reading || now - check->at < kChecklistCacheSeconds)) return false;
  check = AgentPanel::ClaimCheck{want.first, mission_id, now, true};
  const bool started = post_panel_job(panel, gui, [root = *root, want]() -> PanelUpdate {
    const std::optional<Quest> claimed = find_session_claimed_mission(root, want.first);
    const bool ours = claimed && claimed->id == want.second;
    return [want, ours](AgentPanel& p, const PanelGui& g) {
      if (p.claim_check && p.claim_check->key == want.first && p.claim_check->mission_id == want.second) {
        p.claim_check->reading = false;
        p.claim_check->at = g.now();
      }
      if (ours) p.mission_claim_confirmed = want;
    };
  });
  if (!started) check->reading = false;
  return false;
}

}  // namespace

CampaignActivity panel_campaign_activity(const AgentPanel& panel, const std::string& campaign_id,
                                         const std::vector<std::string>& campaign_mission_ids) {
  CampaignActivity a;
  const std::vector<std::string> in_flight = in_flight_mission_ids(panel);
  a.run_in_flight = std::any_of(in_flight.begin(), in_flight.end(), [&](const std::string& id) {
    return std::find(campaign_mission_ids.begin(), campaign_mission_ids.end(), id) !=
           campaign_mission_ids.end();
  });
  a.conducted = panel.active_campaign == campaign_id;
  a.conductor_working = a.conducted && conductor_stepping(panel);
  a.shipping = panel.ships_in_flight.count(campaign_id) > 0;
  a.question = campaigns_asking(panel).count(campaign_id) > 0;
  return a;
}

std::optional<std::string> campaign_waiting_word(const CampaignDisplay& shown) {
  if (shown.phase != CampaignPhase::Waiting) return std::nullopt;
  std::string word = shown.word;
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

std::uint64_t mission_card_signature(std::string_view status, const CardChecklist& items) {
  std::string bytes(status);
  bytes += '\xFF';
  for (const auto& [text, state] : items) {
    bytes += text;
    bytes += '\xFF';
    bytes += static_cast<char>(state);
  }
  return siphash13(bytes);
}

bool mission_status_done(std::string_view status) { return ascii_iequal(status, "done"); }

AgentPanel::ChecklistCache read_card_mission(const std::filesystem::path& root,
                                             const std::string& mission_id) {
  AgentPanel::ChecklistCache out;
  out.mission_id = mission_id;
  const std::vector<Quest> all = list_quests(root);
  for (const Quest& q : all) {
    if (q.id != mission_id) continue;
    out.found = true;
    for (const TodoItem& t : q.todos) out.items.emplace_back(t.text, static_cast<std::uint8_t>(t.status));
    out.gates = mission_verify_commands(q);
    out.name = q.name;
    out.retro_artifact = q.retro_artifact;
    out.created_at = q.created_at;
    out.quest = q;
    if (q.campaign_id) {
      out.campaign = find_campaign(root, *q.campaign_id);
      out.campaign_counts = campaign_mission_counts(all, *q.campaign_id);
      for (const Quest& m : all) {
        if (m.campaign_id == q.campaign_id) out.campaign_mission_ids.push_back(m.id);
      }
    }
    for (const MissionEvent& e : q.event_log) {
      std::vector<std::string> lines;
      for (const std::string& line : e.evidence) {
        if (!is_blank_text(line)) lines.emplace_back(trim_unicode(line));
      }
      if (!lines.empty()) out.evidence.emplace_back(std::string(trim_unicode(e.summary)), std::move(lines));
    }
    break;
  }
  return out;
}

std::optional<MissionCardView> prepare_mission_card(AgentPanel& panel, const PanelGui& gui,
                                                    const std::optional<std::filesystem::path>& root) {
  const LiveSession& s = panel.session;
  if (!s.mission_id) return std::nullopt;
  const std::string id = *s.mission_id;
  const double now = gui.now();
  MissionCardView view;
  view.mission_id = id;
  view.title = s.mission_title;
  view.status = s.mission_status;
  view.items = binding_checklist(s);
  // The store's copy answers for 0.75 s; a read of another mission (or a
  // stale one) starts a fresh read.
  const bool cache_ours = panel.checklist_cache && panel.checklist_cache->mission_id == id;
  if (root) {
    const bool fresh = cache_ours && (panel.checklist_cache->reading ||
                                      now - panel.checklist_cache->at < kChecklistCacheSeconds);
    if (!fresh) start_mission_read(panel, gui, *root, id, now);
  }
  const AgentPanel::ChecklistCache* read =
      panel.checklist_cache && panel.checklist_cache->mission_id == id ? &*panel.checklist_cache : nullptr;
  if (view.items.empty() && root && read) view.items = read->items;
  // The store's state, once read, is the mission's state: the conversation's
  // copy is only what its last event said, and a paused campaign or a run
  // stopped with a question open sends none. A "Done" the conversation
  // heard is newer than a read from before it.
  if (root && read && read->quest && !mission_status_done(view.status))
    view.status = std::string(board_column_label(mission_board_column(*read->quest)));
  // A mission the operator stopped the run of stays claimed "In progress"
  // in the store, but nothing works on it until the next prompt: the card
  // says it was stopped.
  if (!s.running && last_run_stopped(panel, s) && view.status == board_column_label(BoardColumn::InProgress))
    view.status = std::string(kStoppedMissionWord);
  // A campaign's mission that nothing drives shows what its campaign waits
  // for, as the Campaigns list and the campaign card do.
  bool campaign_waits = false;
  if (root && read && read->campaign && !mission_status_done(view.status)) {
    if (std::optional<std::string> waiting = campaign_waiting_word(campaign_display_state(
            *read->campaign, read->campaign_counts,
            panel_campaign_activity(panel, read->campaign->id, read->campaign_mission_ids)))) {
      view.status = std::move(*waiting);
      campaign_waits = true;
    }
  }
  // A mission the store holds with no steps yet is being planned: its card
  // shows and says so. One the store does not hold stays hidden, and so does
  // a finished one that never had steps (there is no plan to lay out, and the
  // card would only cover the conversation), or an aborted one: a run that
  // answered without changing files has its empty mission shell cleared
  // from the board, which is no failure of the run to show over it.
  if (view.items.empty() && (!(root && read && read->found) || is_terminal_mission_status(view.status)))
    return std::nullopt;
  if (!claim_confirmed(panel, gui, root, id, now)) return std::nullopt;
  view.done_count = static_cast<std::size_t>(std::count_if(
      view.items.begin(), view.items.end(), [](const auto& item) { return item.second == kDoneState; }));
  if (s.mission_verify_count != 0 && root && read) view.gates = read->gates;
  view.done = mission_status_done(view.status);
  view.planning = view.items.empty() && s.running && !campaign_waits && !view.done &&
                  !is_terminal_mission_status(view.status);
  if (view.done && root && read) {
    view.name = read->name;
    view.retro_artifact = read->retro_artifact;
    view.created_at = read->created_at;
    view.evidence = read->evidence;
    if (read->quest) view.outcome = mission_outcome_of(*read->quest);
  }
  const std::uint64_t signature = mission_card_signature(view.status, view.items);
  if (signature != panel.card_signature) {
    panel.card_signature = signature;
    panel.card_flash_until = now + kCardFlashSeconds;
  }
  if (panel.card_flash_until != 0 && now >= panel.card_flash_until) panel.card_flash_until = 0;
  view.changed = panel.card_flash_until != 0 && now < panel.card_flash_until;
  if (view.changed && gui.waker) gui.waker->request_repaint_after(250);
  return view;
}

void mission_card_read_outdated(AgentPanel& panel, const PanelGui& gui, const std::string& mission_id) {
  if (!panel.checklist_cache || panel.checklist_cache->mission_id != mission_id) return;
  panel.checklist_cache->at = -1e9;
  if (panel.checklist_cache->reading) panel.checklist_cache->outdated = true;
  gui.request_repaint();
}

GateRemoval remove_verification_gate(const std::filesystem::path& root, const std::string& mission_id,
                                     const std::string& command) {
  GateRemoval out;
  auto guard = brain_write_lock(root);
  if (!guard.ok()) {
    out.error = guard.error().text();
    return out;
  }
  Result<Quest> found = find_mission(root, mission_id);
  if (!found) {
    out.error = found.error().text();
    return out;
  }
  Quest quest = std::move(found).value();
  const std::string_view want = trim_unicode(command);
  auto& plan = quest.verification_plan;
  const std::size_t before = plan.size();
  plan.erase(std::remove_if(plan.begin(), plan.end(),
                            [&](const VerificationStep& step) {
                              return ascii_iequal(step.kind, "command") && trim_unicode(step.value) == want;
                            }),
             plan.end());
  if (plan.size() == before) return out;
  if (Status saved = upsert_mission(root, quest); !saved) {
    out.error = saved.error().text();
    return out;
  }
  out.removed = true;
  out.verify_count = mission_verify_commands(quest).size();
  return out;
}

void apply_mission_card_actions(AgentPanel& panel, const PanelGui& gui,
                                const std::optional<std::filesystem::path>& root,
                                const MissionCardActions& actions) {
  if (actions.changed_acknowledged) panel.card_flash_until = 0;
  if (!panel.session.mission_id) return;
  const std::string id = *panel.session.mission_id;
  if (actions.show_on_board) panel.board_request = board_request::FocusMission{id};
  if (!actions.remove_gate || !root || panel.gate_removal_running) return;
  panel.gate_removal_running = true;
  const std::string key = panel.session.mission_session_id;
  const std::string command = *actions.remove_gate;
  const bool started = post_panel_job(panel, gui, [root = *root, id, key, command]() -> PanelUpdate {
    GateRemoval result = remove_verification_gate(root, id, command);
    return [result = std::move(result), id, key, command](AgentPanel& p, const PanelGui&) {
      p.gate_removal_running = false;
      // The gates shown come from the store again.
      if (p.checklist_cache && p.checklist_cache->mission_id == id) p.checklist_cache->at = -1e9;
      (void)with_conversation(p, key, [&] {
        LiveSession& s = p.session;
        if (result.error) {
          add_notice(s, "Couldn't remove gate: " + *result.error);
        } else if (result.removed) {
          if (s.mission_id == id) s.mission_verify_count = result.verify_count;
          add_notice(s, fmt::format("Removed verification gate: $ {}", std::string(trim_unicode(command))));
        }
      });
    };
  });
  if (!started) panel.gate_removal_running = false;
}

}  // namespace mossvane
