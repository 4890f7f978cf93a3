// The work around the agent as phones show it: the workspace's background
// shell jobs, the campaign cards of the conversation in front, the items
// waiting for the operator, the brain's progress and the mission board.
// `mirror_work_board` publishes each of them when it changed (or when the
// mirror resyncs); the job list also backs the phone's job kill and the
// resync snapshot. The board and the brain's progress are read from the
// stores by a job at most every 4 s and published when it is done.
//
// Threads: the interface thread; the store reads on a worker. Nothing
// fails: an unreadable store gives empty lists.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "brain/campaign.hpp"
#include "brain/quest.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

inline constexpr std::size_t kPhoneJobCommandChars = 160;
inline constexpr std::size_t kPhoneBoardOpenLimit = 60;
inline constexpr double kPhoneBoardSeconds = 4.0;

// The background shell jobs of the open workspace, in table order (empty
// without a workspace).
std::vector<remote_event::BgJobEntry> phone_job_list(const AgentPanel& panel,
                                                     const std::optional<std::filesystem::path>& root);
// What decides whether a list is sent again: every field but the times, so
// time passing alone never re-sends it.
std::string phone_job_signature(const std::vector<remote_event::BgJobEntry>& jobs);
// Publishes the list and remembers its signature and whether a job runs.
void publish_phone_jobs(AgentPanel& panel, std::vector<remote_event::BgJobEntry> jobs);
// The frame's check: publishes a changed list; a first running job after
// none pushes a notification naming its command.
void check_phone_jobs(AgentPanel& panel, const std::optional<std::filesystem::path>& root);

bool campaign_is_running(std::string_view campaign_id, const std::optional<std::string>& active,
                         const std::vector<std::string>& live);
// The phone's card of a transcript campaign card.
remote_event::CampaignCard campaign_card_event(const remote_event::CampaignCard& card, std::string status,
                                               std::string placement, bool promote_is_merge);

// "Done" and "Aborted".
bool is_closed_column(std::string_view label);
// A mission as the board lists it; `campaign_titles` by campaign id.
remote_event::BoardEntry board_item(
    const Quest& quest, const std::map<std::string, std::string>& campaign_titles,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// Every unarchived mission of a campaign that still has an open mission,
// then the other open unarchived missions while fewer than 60 are listed,
// each group in store order.
std::vector<remote_event::BoardEntry> board_items(
    const std::vector<Quest>& quests, const std::vector<Campaign>& campaigns,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
std::uint64_t board_hash(const std::vector<remote_event::BoardEntry>& items);

// The phone's form of an attention list entry.
remote_event::AttentionItem phone_attention_item(const AttentionItem& item);

// The campaign cards, attention items, memory strength and board of this
// frame (after the panel state; only while a phone listens).
void mirror_work_board(AgentPanel& panel, const PanelGui& gui,
                       const std::optional<std::filesystem::path>& root, bool resync);

}  // namespace mossvane
