// Campaigns started from the chat: the campaign a "/run-campaign" names,
// or else the newest that still has work, and its hand-over to the
// campaign conductor under the run admission rules.
//
// Threads: `choose_campaign` and `pick_campaign_to_run` read the campaign
// and mission stores (two small files, no lock) on the calling thread, the
// interface thread for the slash commands; `start_campaign` and
// `chat_campaign_services` on the interface thread, with the steps under
// the brain write lock on a panel job. Nothing
// fails: a campaign that cannot start says why in the transcript.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/slash_commands.hpp"
#include "brain/campaign.hpp"

namespace mossvane {

// A campaign's id and title.
using CampaignChoice = std::pair<std::string, std::string>;

// Planning, running or paused, with at least one mission not completed.
bool campaign_has_open_missions(const Campaign& campaign, const std::vector<Quest>& quests);

// The newest campaign that still has work.
std::optional<CampaignChoice> pick_campaign_to_run(const std::filesystem::path& root);
// The campaign whose id is the trimmed reference when it still has work,
// else `pick_campaign_to_run`.
std::optional<CampaignChoice> choose_campaign(const std::filesystem::path& root, std::string_view reference);

// Hands the campaign to the conductor once run admission lets it: its
// approach fixed (isolated or serial, as worktree isolation says, unless
// it has one), with `reopen` its failed and blocked missions active again,
// then it becomes the panel's active campaign. A campaign without missions
// gets an error entry instead; a deferral a traffic note labelled `label`.
// True when admitted (the hand-over lands with the job).
bool start_campaign(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                    const std::string& campaign_id, bool reopen, std::string_view label);

// The way the panel knows the campaign's missions will run (true: in
// worktrees): the card's tick not yet started, else the campaign's record
// as its start read it, else none (then the worktree switch decides).
std::optional<bool> campaign_isolation_choice(const AgentPanel& panel, const std::string& campaign_id);
// The choice, else the worktree switch: what the campaign's card ticks.
bool campaign_isolation_shown(const AgentPanel& panel, const std::string& campaign_id);
// Every campaign the panel has a choice for (the Campaigns list's rows).
std::map<std::string, bool> campaign_isolation_choices(const AgentPanel& panel);
// The card's tick: this campaign's missions run in worktrees (or in the
// checkout), written to its record on a job; the start writes it again,
// so a start pressed at once keeps it too.
void set_campaign_isolation(AgentPanel& panel, const PanelGui& gui,
                            const std::optional<std::filesystem::path>& root, const std::string& campaign_id,
                            bool isolated);

// The slash commands' campaign services over the functions above.
SlashCommandServices chat_campaign_services(const PanelGui& gui);

}  // namespace mossvane
