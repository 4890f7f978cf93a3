/*
 * Connects a chat conversation with the missions and campaigns of the store. Run hooks turn the
 * agent's tool results and events into session state: the mission shown, the pinned agent, the
 * pending kickoff and the campaign card. Chat actions abort a campaign, open its draft pull
 * request or resume a mission. Where a store is at hand, its reads and writes go into posted jobs;
 * a job gets copies of what it needs and returns an update that is run later with the panel.
 * Because the session can change in between, many updates check its state again before they write
 * to it.
 */
#include "agent_panel/chat_missions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <utility>

#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/campaign_start.hpp"
#include "agent_panel/conversations.hpp"
#include "agent_panel/mission_card.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/mission_checks.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "git/mission_worktrees.hpp"
#include "git/pull_request.hpp"
#include "git/worktree.hpp"
#include "remote/publisher.hpp"
#include "roster/roster.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace re = remote_event;

namespace {

// The store a conversation's missions live in.
std::optional<fs::path> mission_root(const LiveSession& s) {
  // An explicit brain root wins; the root derived from the conversation is only the fallback, and
  // it can be empty too.
  if (s.brain_root) return s.brain_root;
  return conversation_root(s);
}

// Runs `apply` on the conversation with that key (the foreground one for an
// empty key) once the job's answer is in.
PanelUpdate on_conversation(std::string key, std::function<void(AgentPanel&, const PanelGui&)> apply) {
  // The update holds the key, not a reference to a session, because another conversation may be in
  // front by the time it runs. Callbacks passed as apply must therefore fetch panel.session
  // themselves when they run.
  return [key = std::move(key), apply = std::move(apply)](AgentPanel& panel, const PanelGui& gui) {
    if (key.empty()) {
      apply(panel, gui);
      return;
    }
    (void)with_conversation(panel, key, [&] { apply(panel, gui); });
  };
}

// Scans the whole quest list for the id and gives nullopt when none matches. The explicit move is
// needed because q is a reference into the temporary list and would otherwise be copied.
std::optional<Quest> quest_by_id(const fs::path& root, std::string_view id) {
  for (Quest& q : list_quests(root)) {
    if (q.id == id) return std::move(q);
  }
  return std::nullopt;
}

// Gives nullopt in three cases alike: the mission is not in the store, it has no assigned agent,
// or the roster does not hold that agent's id.
std::optional<Agent> assigned_agent_of(const fs::path& root, std::string_view mission_id) {
  const std::optional<Quest> quest = quest_by_id(root, mission_id);
  if (!quest || !quest->assigned_agent) return std::nullopt;
  return find_roster_agent(load_agent_roster(root), *quest->assigned_agent);
}

// Tests the session when the job's answer lands, not when the job was posted. A run that ended
// meanwhile gets no pin, and an agent pinned meanwhile, say by a handoff, is kept.
void pin_if_free(AgentPanel& panel, const std::optional<Agent>& agent) {
  LiveSession& s = panel.session;
  if (!agent || !s.running || s.pinned_agent) return;
  s.pinned_agent = agent;
  s.dirty = true;
}

// The campaign of a mission that just turned Done, when the campaign still
// runs and has open missions: the conductor goes on with it.
std::optional<std::string> campaign_to_continue(const fs::path& root, std::string_view mission_id) {
  const std::optional<Quest> quest = quest_by_id(root, mission_id);
  if (!quest || !quest->campaign_id) return std::nullopt;
  const std::optional<Campaign> campaign = find_campaign(root, *quest->campaign_id);
  // Only Running goes on. A campaign still planned, under review or finished is not picked up just
  // because one of its missions turned Done.
  if (!campaign || campaign->status != CampaignState::Running) return std::nullopt;
  if (!campaign_has_open_missions(*campaign, list_campaign_missions(root, campaign->id))) return std::nullopt;
  return campaign->id;
}

void append_summary_card(LiveSession& s, re::CampaignCard card) {
  TranscriptItem item;
  item.role = TurnRole::Summary;
  // The title must be copied before the next line moves the card away.
  item.text = card.title;
  item.campaign_card = std::move(card);
  s.transcript.push_back(std::move(item));
  s.dirty = true;
}

// Fills in what the offer alone can tell. Placement and the merge flag come from with_ship_state,
// and the status is set only when a stored campaign is up for review.
re::CampaignCard card_of_offer(const CampaignCardOffer& offer) {
  re::CampaignCard card;
  card.id = offer.campaign_id;
  card.title = offer.title;
  card.goal = offer.note;
  card.mission_count = offer.mission_count;
  card.kind = offer.started ? "ready_for_review" : "create";
  return card;
}

// The card with its ship state, for phones.
re::CampaignCard with_ship_state(re::CampaignCard card, const CampaignShipLabels& labels) {
  card.placement = labels.summary;
  card.promote_is_merge = labels.isolated;
  return card;
}

// A session without a foreground flag counts as being in the background, so its card goes into the
// transcript but is not published.
void publish_if_in_front(AgentPanel& panel, const re::CampaignCard& card) {
  if (panel.session.foreground && panel.session.foreground->load()) publish_campaign_card(panel, card);
}

}  // namespace

// Parses the text a CampaignPlan call returned and gives nullopt as soon as one part is missing.
// For example, Campaign "Tidy up" created with 3 missions (id c-7). yields the title Tidy up, the
// count 3 and the id c-7. Goal and started flag are not in the text and keep their defaults.
std::optional<CampaignCardOffer> read_campaign_plan_card(std::string_view result) {
  const std::size_t id_at = result.find("(id ");
  if (id_at == std::string_view::npos) return std::nullopt;
  // Four is the length of the marker just found, so rest starts at the id itself.
  std::string_view rest = result.substr(id_at + 4);
  const std::size_t id_end = rest.find_first_of(" \t\r\n).");
  // When no delimiter follows, id_end is npos and substr takes everything to the end. A closing
  // bracket or full stop is never part of the id.
  const std::string_view id = rest.substr(0, id_end);
  if (id.empty()) return std::nullopt;
  constexpr std::string_view kPrefix = "Campaign \"";
  if (!result.starts_with(kPrefix)) return std::nullopt;
  const std::size_t close = result.find('"', kPrefix.size());
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view title = result.substr(kPrefix.size(), close - kPrefix.size());
  constexpr std::string_view kCreated = "created with ";
  const std::size_t created = result.find(kCreated);
  if (created == std::string_view::npos) return std::nullopt;
  std::string_view count_text = result.substr(created + kCreated.size());
  const std::size_t word_start = count_text.find_first_not_of(" \t\r\n");
  if (word_start == std::string_view::npos) return std::nullopt;
  count_text.remove_prefix(word_start);
  // Cuts the count down to one word, so "3 missions" becomes "3" before it is parsed.
  count_text = count_text.substr(0, count_text.find_first_of(" \t\r\n"));
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
  // The whole word has to be a number: "3x" stops early and fails the end test, a value too large
  // for 64 bits sets ec, and a plan with 0 missions is not offered.
  if (ec != std::errc() || end != count_text.data() + count_text.size() || count == 0) return std::nullopt;
  CampaignCardOffer offer;
  offer.campaign_id = std::string(id);
  offer.title = std::string(title);
  // Clamps before narrowing, so 5000000000 becomes 4294967295 instead of wrapping round to a small
  // count.
  offer.mission_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
  return offer;
}

// The comparison is exact and case-sensitive; any other status text counts as a mission still
// open.
bool is_terminal_mission_status(std::string_view status) { return status == "Done" || status == "Aborted"; }

// ---- run hooks ---------------------------------------------------------------------

void on_tool_done(AgentPanel& panel, std::size_t index) {
  LiveSession& s = panel.session;
  if (index >= s.transcript.size()) return;
  const TranscriptItem& item = s.transcript[index];
  if (!item.tool || !item.tool->ok || item.tool->name != "CampaignPlan") return;
  if (std::optional<CampaignCardOffer> offer = read_campaign_plan_card(item.tool->result)) {
    // Only stored here; post_campaign_card takes it later. A second successful plan before then
    // replaces the first, so one card is posted for the latest plan.
    s.campaign_card = std::move(*offer);
  }
}

// The tests here only save a needless job. The same conditions on the run and the pin are tested
// again in pin_if_free, since both may change while the store is read.
void adopt_mission_agent(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root) {
  const LiveSession& s = panel.session;
  if (!root || !s.running || s.pinned_agent || !s.mission_id) return;
  (void)post_panel_job(
      panel, gui, [root = *root, mission = *s.mission_id, key = s.mission_session_id]() -> PanelUpdate {
        std::optional<Agent> agent = assigned_agent_of(root, mission);
        return on_conversation(key, [agent = std::move(agent)](AgentPanel& panel, const PanelGui&) {
          pin_if_free(panel, agent);
        });
      });
}

void on_mission_event(AgentPanel& panel, const PanelGui& gui, const re::Mission& event) {
  LiveSession& s = panel.session;
  const std::optional<fs::path> root = mission_root(s);
  const bool terminal = is_terminal_mission_status(event.status);
  mission_card_read_outdated(panel, gui, event.id);
  if (s.mission_id && *s.mission_id == event.id) {
    s.mission_title = event.title;
    s.mission_status = event.status;
    if (terminal) s.mission_changed = true;
  } else {
    // The first mission of a conversation is not a change; only replacing one that was already
    // shown is.
    if (s.mission_id) s.mission_changed = true;
    s.todos_active = false;
    s.mission_view_cache.reset();
    s.mission_id = event.id;
    s.mission_title = event.title;
    s.mission_status = event.status;
    s.mission_todos.clear();
    s.mission_verify_count = 0;
  }
  s.dirty = true;
  // What the event itself carries is already applied at this point, so a conversation without a
  // store still shows its mission; it only lacks the check count and the agent.
  if (!root) return;
  // The checks' count, the assigned agent and, for a mission just Done, its
  // campaign: one job, applied to this conversation while it still shows
  // the mission.
  const bool done = event.status == "Done";
  (void)post_panel_job(
      panel, gui, [root = *root, id = event.id, done, key = s.mission_session_id]() -> PanelUpdate {
        const std::uint64_t checks = mission_verify_commands(root, id).size();
        std::optional<Agent> agent = assigned_agent_of(root, id);
        std::optional<std::string> campaign = done ? campaign_to_continue(root, id) : std::nullopt;
        return on_conversation(key, [id, checks, agent = std::move(agent), campaign = std::move(campaign)](
                                        AgentPanel& panel, const PanelGui&) {
          LiveSession& s = panel.session;
          // The conversation may have moved on to another mission while the checks were counted,
          // and that mission must not get this count.
          if (s.mission_id == id) s.mission_verify_count = checks;
          pin_if_free(panel, agent);
          // Takes the panel over only when no campaign is active or this one already is. A
          // different active campaign is left alone, along with its foreground mission and
          // snapshot.
          if (campaign && (!panel.active_campaign || panel.active_campaign == campaign)) {
            panel.active_campaign = campaign;
            panel.foreground_mission.reset();
            panel.conductor_snapshot.reset();
          }
        });
      });
}

void on_todos_event(AgentPanel& panel, const PanelGui& gui, const re::Todos& event) {
  LiveSession& s = panel.session;
  const std::optional<fs::path> root = mission_root(s);
  // An empty list does not switch the flag off; it leaves it as it was.
  if (!event.items.empty()) s.todos_active = true;
  if (s.mission_id) {
    // Each event carries the full list, so it replaces the old one instead of being merged into
    // it.
    s.mission_todos = event.items;
    s.dirty = true;
    adopt_mission_agent(panel, gui, root);
    return;
  }
  if (!root) return;
  // A conversation whose session claimed a mission on its own adopts it.
  (void)post_panel_job(
      panel, gui, [root = *root, key = s.mission_session_id, items = event.items]() -> PanelUpdate {
        // Claims are looked up by session key. A conversation with an empty key skips the lookup
        // and ends up with nothing to adopt.
        std::optional<Quest> claimed = key.empty() ? std::nullopt : find_session_claimed_mission(root, key);
        std::uint64_t checks = 0;
        std::optional<Agent> agent;
        if (claimed) {
          checks = mission_verify_commands(root, claimed->id).size();
          agent = assigned_agent_of(root, claimed->id);
        }
        return on_conversation(key, [claimed = std::move(claimed), checks, agent = std::move(agent),
                                     items = std::move(items)](AgentPanel& panel, const PanelGui&) {
          LiveSession& s = panel.session;
          // A mission event may have set a mission while this job ran. That one wins over the
          // claim found in the store.
          if (!claimed || s.mission_id) return;
          s.mission_id = claimed->id;
          s.mission_title = claimed->name;
          // There is no event to take a status from here, so the text comes from the board column
          // the stored quest falls into.
          s.mission_status = std::string(board_column_label(mission_board_column(*claimed)));
          s.mission_todos = items;
          s.mission_verify_count = checks;
          s.mission_view_cache.reset();
          s.dirty = true;
          pin_if_free(panel, agent);
        });
      });
}

void on_handoff_event(AgentPanel& panel, const PanelGui& gui, const re::Handoff& event) {
  LiveSession& s = panel.session;
  // A handoff replaces an agent that is already pinned, unlike pin_if_free. A cached roster entry
  // is pinned at once; otherwise the roster is read in a job and the pin follows later.
  if (std::optional<Agent> cached = find_roster_agent(panel.roster_cache, event.agent_id)) {
    s.pinned_agent = std::move(cached);
  } else if (s.work_root) {
    (void)post_panel_job(
        panel, gui, [root = *s.work_root, id = event.agent_id, key = s.mission_session_id]() -> PanelUpdate {
          std::optional<Agent> agent = find_roster_agent(load_agent_roster(root), id);
          return on_conversation(key, [agent = std::move(agent)](AgentPanel& panel, const PanelGui&) {
            // An agent the roster does not know leaves the earlier pin in place. The note and the
            // kickoff are set either way, as they only need the name from the event.
            if (!agent) return;
            panel.session.pinned_agent = agent;
            panel.session.dirty = true;
          });
        });
  }
  TranscriptItem note;
  note.role = TurnRole::Note;
  note.text = fmt::format("\xE2\x86\x92 Handed off to {} \xE2\x80\x94 you're now working with them.",
                          event.agent_name);
  s.transcript.push_back(std::move(note));
  s.pending_kickoff =
      PendingKickoff{fmt::format("{} taking over", event.agent_name), std::string(kHandoffKickoffPrompt)};
  s.dirty = true;
}

void post_campaign_card(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root) {
  LiveSession& s = panel.session;
  // Taking the offer empties the slot, so a second call finds nothing and the card is not posted
  // twice.
  std::optional<CampaignCardOffer> taken = std::exchange(s.campaign_card, std::nullopt);
  if (!taken) return;
  CampaignCardOffer offer = std::move(*taken);
  // Without a store there is no campaign state to check, so the card is posted straight away as
  // the plan's text described it.
  if (!root) {
    const re::CampaignCard card =
        with_ship_state(card_of_offer(offer), campaign_ship_state(std::nullopt, offer.campaign_id));
    publish_if_in_front(panel, card);
    append_summary_card(s, card);
    return;
  }
  // What the job decides and the update carries out: post the plan's card, stay silent, report an
  // empty plan, or treat the campaign as finished and awaiting review.
  enum class Post { Offer, Nothing, NoMissions, Review };
  (void)post_panel_job(
      panel, gui, [root = *root, offer = std::move(offer), key = s.mission_session_id]() -> PanelUpdate {
        // Offer is the default. It also holds when the store has no such campaign, or has it in a
        // state not named below, such as Running.
        Post post = Post::Offer;
        re::CampaignCard card = card_of_offer(offer);
        std::string title = offer.title;
        if (std::optional<Campaign> campaign = find_campaign(root, offer.campaign_id)) {
          const std::size_t missions = list_campaign_missions(root, offer.campaign_id).size();
          if (missions == 0) {
            post = Post::NoMissions;
          } else {
            (void)mark_campaign_ready_for_review(root, offer.campaign_id);
            // The outcome of the marking is ignored; the state read back afterwards decides. If
            // the campaign is gone by then it is taken as Planning, which leaves the outcome at
            // Offer.
            campaign = find_campaign(root, offer.campaign_id);
            const CampaignState state = campaign ? campaign->status : CampaignState::Planning;
            if (state == CampaignState::Promoting || state == CampaignState::Done ||
                state == CampaignState::Aborted) {
              post = Post::Nothing;
            } else if (state == CampaignState::ReadyForReview) {
              // From here the stored title, goal and mission count replace those parsed from the
              // tool's text, which may be out of date by the end of the run.
              post = Post::Review;
              title = campaign->title;
              card.title = campaign->title;
              card.goal = campaign->goal;
              card.mission_count = missions;
              card.kind = "ready_for_review";
              card.status = std::string(to_string(campaign->status));
            }
          }
        }
        // Done only for outcomes that use a card, because campaign_ship_state looks at git and can
        // write the campaign's approach to the store.
        if (post == Post::Offer || post == Post::Review)
          card = with_ship_state(card, campaign_ship_state(root, offer.campaign_id));
        return on_conversation(key, [post, card = std::move(card), title = std::move(title)](
                                        AgentPanel& panel, const PanelGui&) {
          LiveSession& s = panel.session;
          switch (post) {
            case Post::Nothing:
              return;
            case Post::NoMissions:
              post_message(
                  panel, TurnRole::Error,
                  fmt::format("Campaign \"{}\" was saved without any missions, so it was not offered as a "
                              "runnable campaign. Open Campaigns to delete it, then create the plan again.",
                              title));
              return;
            case Post::Review:
              // When the agent handles campaigns itself, the campaign goes to the ship queue and
              // the user gets neither message nor card.
              if (panel.agent_handles_campaigns) {
                const bool queued = std::any_of(panel.ship_queue.begin(), panel.ship_queue.end(),
                                                [&](const auto& entry) { return entry.first == card.id; });
                // A campaign already waiting or being shipped is not queued again, so repeated
                // reviews of the same campaign lead to one entry.
                if (!queued && !panel.ships_in_flight.count(card.id))
                  panel.ship_queue.emplace_back(card.id, true);
                return;
              }
              post_message(
                  panel, TurnRole::Assistant,
                  fmt::format(
                      "Campaign \"{}\" finished in this run \xE2\x80\x94 every mission verified Done. "
                      "You opted into reviewing before ship. Promote (Commit to main if isolation was "
                      "off; Merge if a worktree exists) when you want.",
                      title));
              publish_if_in_front(panel, card);
              append_summary_card(s, card);
              return;
            case Post::Offer:
              publish_if_in_front(panel, card);
              append_summary_card(s, card);
              return;
          }
        });
      });
}

void install_chat_mission_hooks(AgentPanel& panel, std::shared_ptr<Waker> waker) {
  // Each hook that posts jobs keeps its own copy of this lambda and so shares ownership of the
  // waker, which lives at least as long as those hooks. Only the waker is set; the rest of
  // PanelGui keeps its defaults.
  auto gui_of = [waker] {
    PanelGui gui;
    gui.waker = waker;
    return gui;
  };
  // The one hook that needs no gui, since on_tool_done only parses text and posts no job.
  panel.run_hooks.tool_done = [](AgentPanel& p, std::size_t item) { on_tool_done(p, item); };
  panel.run_hooks.mission = [gui_of](AgentPanel& p, const re::Mission& m) {
    on_mission_event(p, gui_of(), m);
  };
  panel.run_hooks.todos = [gui_of](AgentPanel& p, const re::Todos& t) { on_todos_event(p, gui_of(), t); };
  panel.run_hooks.handoff = [gui_of](AgentPanel& p, const re::Handoff& h) {
    on_handoff_event(p, gui_of(), h);
  };
  panel.run_hooks.post_campaign_card = [gui_of](AgentPanel& p, const std::optional<fs::path>& root) {
    post_campaign_card(p, gui_of(), root);
  };
}

// ---- campaign actions -----------------------------------------------------------------

CampaignShipLabels campaign_ship_state(const std::optional<fs::path>& root, std::string_view campaign_id) {
  if (!root) return campaign_ship_labels(campaign_id, false, false, "");
  // The worktree is found by name: campaign c7 has "campaign-c7". open_campaign_draft_pr builds
  // the same name, so both must change together.
  const bool worktree = find_campaign_worktree(*root, "campaign-" + std::string(campaign_id)).has_value();
  // The checked-out branch matters only when the campaign works in the main checkout; with a
  // worktree it stays empty and git is not asked.
  const std::string branch = worktree ? std::string() : checked_out_branch(*root);
  const std::optional<Campaign> campaign = find_campaign(*root, campaign_id);
  if (!campaign) return campaign_ship_labels(campaign_id, worktree, worktree, branch);
  // A recorded approach outranks what is on disk: an Isolated campaign is labelled as isolated
  // even when its worktree is not there.
  if (campaign->approach) {
    return campaign_ship_labels(campaign_id, *campaign->approach == CampaignApproach::Isolated, worktree,
                                branch);
  }
  // Not started yet: its start fixes the approach (the card's tick or the
  // worktree switch), so nothing is written for it now.
  if (campaign->status == CampaignState::Planning)
    return campaign_ship_labels(campaign_id, worktree, worktree, branch);
  const CampaignApproach approach = worktree ? CampaignApproach::Isolated : CampaignApproach::Serial;
  // Past planning with no approach recorded, the one the worktree suggests is saved, so this call
  // can write to the store. The value handed back is used for the labels, and the suggested one
  // only if saving fails.
  const Result<CampaignApproach> kept = settle_campaign_approach(*root, campaign_id, approach);
  return campaign_ship_labels(campaign_id, (kept ? *kept : approach) == CampaignApproach::Isolated, worktree,
                              branch);
}

void abort_campaign_from_chat(AgentPanel& panel, const PanelGui& gui, const fs::path& root,
                              const std::string& campaign_id) {
  (void)post_panel_job(panel, gui, [root, campaign_id]() -> PanelUpdate {
    // The abort and its worktree tidying run in the job; the update gets only text, either a tidy
    // summary or the error.
    Result<CampaignAbortReport> report = abort_campaign(root, campaign_id);
    std::optional<std::string> line;
    std::optional<std::string> error;
    if (report) {
      line = worktree_cleanup_summary(report->tidy);
    } else {
      error = report.error().text();
    }
    return
        [campaign_id, line = std::move(line), error = std::move(error)](AgentPanel& panel, const PanelGui&) {
          if (error) {
            post_message(panel, TurnRole::Error, "Couldn't abort the campaign: " + *error);
          } else if (line) {
            post_message(panel, TurnRole::Note, "Campaign aborted. Worktree tidy: " + *line + ".");
          }
          // Another campaign may have become active while the job ran; its foreground and inflight
          // missions must stay.
          if (panel.active_campaign == campaign_id) {
            panel.active_campaign.reset();
            panel.foreground_mission.reset();
            panel.inflight_missions.clear();
          }
          // Both show data the abort may have changed, so they are marked for a fresh read.
          panel.board_dirty = true;
          panel.attention_cache = {};
        };
  });
}

void open_campaign_draft_pr(AgentPanel& panel, const PanelGui& gui, const fs::path& root,
                            const std::string& campaign_id) {
  DraftPrResult base;
  // Read now because the jobs below get no panel; base carries the name along to the final result.
  base.workspace_name = workspace_display_name(panel);
  (void)post_panel_job(
      panel, gui,
      [root, campaign_id, base, cli = panel.gh_cli, sender = panel.draft_pr_results.sender,
       waker = gui.waker]() -> PanelUpdate {
        const std::optional<CampaignWorktree> worktree =
            find_campaign_worktree(root, "campaign-" + campaign_id);
        // Without a worktree there is no separate branch to push, so the user is pointed to
        // committing on main and no second job starts.
        if (!worktree) {
          return [](AgentPanel& panel, const PanelGui&) {
            post_message(panel, TurnRole::Assistant,
                         "No campaign integration worktree/branch found to open a draft PR from. This "
                         "campaign edited local main (worktree isolation off) \xE2\x80\x94 commit on main "
                         "or use Commit to main on the finish card instead.");
          };
        }
        const std::optional<Campaign> campaign = find_campaign(root, campaign_id);
        // A worktree can outlast its campaign record; the id then stands in for the title.
        const std::string name = campaign ? campaign->title : campaign_id;
        return [root, worktree = *worktree, name, base, cli, sender, waker](AgentPanel& panel,
                                                                            const PanelGui& gui) {
          post_message(panel, TurnRole::Note,
                       fmt::format("Opening a draft PR from `{}`\xE2\x80\xA6", worktree.branch));
          DraftPrResult start = base;
          start.campaign = name;
          start.branch = worktree.branch;
          // The push and gh wait on the network: their own job.
          (void)post_panel_job(
              panel, gui, [worktree, name, start, cli, sender, waker]() mutable -> PanelUpdate {
                DraftPrResult result = start;
                // An exception becomes an error result like any other failure, so one result is
                // sent however the push ends.
                try {
                  Result<std::string> url = push_and_open_draft_pr(
                      worktree.path, worktree.branch, "Campaign: " + name, system_git_runner(), cli);
                  if (url) {
                    result.url = std::move(*url);
                  } else {
                    result.error = url.error().text();
                  }
                } catch (const std::exception& e) {
                  result.error = e.what();
                }
                (void)sender.send(std::move(result));
                // Sent first, then woken, so the frame this asks for can find the result. The
                // job's own update is empty because the answer travels through the channel.
                if (waker) waker->request_repaint();
                return {};
              });
        };
      });
}

void resume_mission_in_chat(AgentPanel& panel, const PanelGui& gui, const fs::path& root,
                            const std::string& mission_id) {
  // Tested here to avoid a useless job and again in the update, because resetting a conversation
  // in the middle of a run would lose it.
  if (panel.session.running) return;
  const std::string key = panel.session.mission_session_id;
  (void)post_panel_job(panel, gui, [root, mission_id, key]() -> PanelUpdate {
    std::optional<Quest> quest = quest_by_id(root, mission_id);
    if (!quest) return {};
    std::optional<Agent> agent;
    // Looks the agent up directly instead of through assigned_agent_of, which would read the quest
    // list a second time.
    if (quest->assigned_agent) agent = find_roster_agent(load_agent_roster(root), *quest->assigned_agent);
    return on_conversation(key, [root, quest = std::move(*quest), agent = std::move(agent)](
                                    AgentPanel& panel, const PanelGui& gui) {
      // The conversation may have started a run while the mission was read.
      if (panel.session.running) return;
      // Comes before the pin and the kickoff, which belong to the new conversation and would not
      // survive a later reset.
      reset_conversation(panel, false);
      LiveSession& s = panel.session;
      if (agent) s.pinned_agent = agent;
      // Shortened for display only; the prompt below gets the full mission name.
      const std::string display = "Resume: " + ellipsize_middle(quest.name, 40);
      // Trimming makes a next action of nothing but spaces count as none, so the prompt asks for a
      // look at the capsule instead of quoting a blank.
      const std::string next =
          quest.next_action ? std::string(trim_unicode(*quest.next_action)) : std::string();
      std::string prompt =
          next.empty()
              ? fmt::format(
                    "Resume the mission \"{}\" and carry it to completion \xE2\x80\x94 review its capsule "
                    "(goal, acceptance, recent events) first, then continue, checkpointing progress and "
                    "MissionComplete with evidence when done.",
                    quest.name)
              : fmt::format(
                    "Resume the mission \"{}\". Pick up from the recorded next action: {}. Keep "
                    "MissionTodos current, MissionCheckpoint as you go, and MissionComplete with evidence "
                    "when done.",
                    quest.name, next);
      s.pending_kickoff = PendingKickoff{display, std::move(prompt)};
      s.dirty = true;
      // The claim is the store's: after the reset, under the new key.
      (void)post_panel_job(
          panel, gui,
          [root, id = quest.id, session = s.mission_session_id, agent_id = agent ? agent->id : std::string(),
           agent_name = agent ? agent->display_name : std::string()]() -> PanelUpdate {
            (void)claim_mission(root, id, session, agent_id, agent_name, 3600, false);
            // The claim's outcome is not checked: the kickoff is already set, and the conversation
            // goes on even if claiming fails.
            return {};
          });
    });
  });
}

// Answers at once from the cache and, when that is stale or for other missions, starts a
// background read whose result a later call returns. The ids come out sorted and without
// duplicates.
std::vector<std::string> live_campaign_ids(AgentPanel& panel, const PanelGui& gui,
                                           const std::vector<std::string>& mission_ids,
                                           const std::optional<fs::path>& root) {
  AgentPanel::LiveCampaignsCache& cache = panel.live_campaigns_cache;
  if (mission_ids.empty() || !root) {
    cache = {};
    return {};
  }
  const double now = gui.now();
  const bool same = cache.mission_ids == mission_ids;
  // An answer is good for one second: read at 10.0 it is fresh at 10.4 and stale at 11.0. A clock
  // that reads earlier than the cached time counts as stale as well.
  const bool fresh = now >= cache.at && now - cache.at < 1.0;
  // One read at a time: until the running one reports back, further calls just return what is
  // cached.
  if ((!same || !fresh) && !cache.reading) {
    cache.reading = true;
    // The file stamp can only vouch for the missions it was cached with. For a different list it
    // is dropped, which forces a full read.
    const std::optional<fs::file_time_type> known = same ? cache.quests_stamp : std::nullopt;
    // A read that finds the same campaigns buys no frame of its own (see
    // the mission card's reads).
    const bool posted = post_panel_refresh(
        panel, gui,
        [root = *root, mission_ids, known, now, same, shown = cache.campaign_ids]() -> PanelRefresh {
          std::error_code ec;
          // The stamp is taken before the quests are read. If the file is written in between, the
          // older stamp is kept and the next read sees a difference; the other way round that
          // write could be missed.
          const fs::file_time_type stamp_read = fs::last_write_time(quests_file_path(root), ec);
          const std::optional<fs::file_time_type> stamp =
              ec ? std::nullopt : std::optional<fs::file_time_type>(stamp_read);
          std::optional<std::set<std::string>> ids;
          // ids stays empty when the file is unchanged, which tells the update to keep the cached
          // campaigns. With no known stamp, as after a failed stat, the quests are read every
          // time.
          if (!known || stamp != known) {
            // A set, so two missions of the same campaign give one id, and it can be compared
            // directly with the set already shown.
            ids.emplace();
            const std::vector<Quest> quests = list_quests(root);
            for (const std::string& id : mission_ids) {
              for (const Quest& q : quests) {
                if (q.id == id && q.campaign_id) ids->insert(*q.campaign_id);
              }
            }
          }
          // Even when nothing visible changes, the update still has to run to clear the reading
          // flag and renew stamp and time.
          const bool changes = !same || (ids && *ids != shown);
          return {[mission_ids, stamp, ids = std::move(ids), now](AgentPanel& panel, const PanelGui&) {
                    AgentPanel::LiveCampaignsCache& cache = panel.live_campaigns_cache;
                    cache.reading = false;
                    cache.mission_ids = mission_ids;
                    cache.quests_stamp = stamp;
                    cache.at = now;
                    if (ids) cache.campaign_ids = *ids;
                  },
                  changes};
        });
    // If the read was not posted, no update will ever clear the flag, and leaving it set would
    // block every later refresh.
    if (!posted) cache.reading = false;
  }
  // Before any read there is nothing to show. After one, the previous list's campaigns stay
  // visible until the read for the new missions lands.
  if (!same && cache.mission_ids.empty()) return {};
  return {cache.campaign_ids.begin(), cache.campaign_ids.end()};
}

}  // namespace mossvane
