// The board's list model: the file stamps by which it notices that the
// quest or campaign store changed, the mission text filter, and the
// campaign list (which campaigns a query and the status switches keep,
// their mission counts, whether each is live, its chip and its group:
// live, shipping, blocked, paused, planning, runnable, review, done,
// aborted; equal ranks newest first, then by title). Also the live strip's
// rows and the counts the tab strip shows.
//
// Pure functions; any thread, except the stamps, which read file metadata.
// Nothing fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_state.hpp"
#include "brain/campaign_display.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// The modification times of ".mossvane/brain/quests.json" and
// ".mossvane/brain/campaigns.json"; none when they cannot be read.
std::optional<FileStamp> quest_store_stamp(const std::filesystem::path& root);
std::optional<FileStamp> campaign_store_stamp(const std::filesystem::path& root);

// The query already trimmed and lower-cased: empty matches everything;
// else a substring of the lower-cased name, description or next action.
bool mission_matches_filter(const Quest& mission, std::string_view query);

struct CampaignRow {
  Campaign campaign;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t blocked = 0;
  // A run of it is in flight or the conductor's step for it is on its way
  // (`display` is then driving).
  bool live = false;
  // A question of its run waits for the operator.
  bool asking = false;
  CampaignDisplay display;
};

struct LiveRow {
  std::string mission_id;
  std::string title;
  std::string glyph;
  std::string agent_name;
  QuestStatus status = QuestStatus::Active;
  bool asking = false;  // its campaign's run waits on a question
};

// Some active or blocked mission of the campaign has a live run.
bool campaign_is_live(std::string_view campaign_id, const std::vector<Quest>& missions,
                      const std::set<std::string>& live_mission_ids);

// The word a search matches ("planning", "ready", "paused", "review",
// "shipping", "done", "aborted").
std::string_view campaign_short_name(CampaignState status);
// The chip: the short name, "running" for a live planning, running or
// paused campaign, with its colour.
std::pair<std::string_view, Rgba> campaign_status_chip(CampaignState status, bool live);
// The one word (and colour) every view gives a campaign's state: the list's
// chip, the board's box, the Live swarm's rows and the chat's card. A
// question waiting for the operator outranks a run in flight, as the
// derived display state has it; otherwise `campaign_status_chip`.
std::pair<std::string_view, Rgba> campaign_state_chip(CampaignState status, bool live, bool asking);
inline constexpr std::string_view kNeedsYourAnswer = "needs your answer";
std::string_view campaign_chip_label(CampaignState status, bool live);
Rgba campaign_chip_colour(CampaignState status, bool live);

// (group, order): lower first. Groups: 0 driving now, 1 needs attention,
// 2 ready to run, 3 ready for review, 4 completed history, 5 abandoned.
std::pair<unsigned, unsigned> campaign_list_rank(CampaignState status, std::uint64_t blocked, bool live);
std::pair<unsigned, unsigned> campaign_list_rank(const CampaignRow& row);

// Walks the campaigns in list order and yields the rows the status
// switches and the trimmed, lower-cased query keep.
struct CampaignRowIterator {
  const std::vector<Campaign>* campaigns = nullptr;
  std::size_t next = 0;
  std::array<bool, kCampaignStatusCount> status_filters{true, true, true, true, true, true, true};
  const std::vector<Quest>* missions = nullptr;
  const std::set<std::string>* live_mission_ids = nullptr;
  // The conductor's campaign, whether its step is on its way, the campaign
  // a question waits on and those being shipped.
  std::optional<std::string> always_live;
  bool conductor_working = false;
  const std::set<std::string>* asking = nullptr;
  const std::set<std::string>* shipping = nullptr;
  std::string query;
};
std::optional<CampaignRow> next_campaign_row(CampaignRowIterator& rows);

// The iterator over the board's campaigns with its switches and query.
CampaignRowIterator board_campaign_rows(const BoardState& board);
// Every kept row in priority order.
std::vector<CampaignRow> campaign_rows(const BoardState& board);

// The live strip: one row per board mission with a run in flight, by title.
std::vector<LiveRow> live_rows(const BoardState& board);

// A live row's status word and colour: "running", "done", "failed",
// "blocked".
std::pair<std::string_view, Rgba> live_swarm_status(QuestStatus status, bool asking = false);
// A live row's click: the mission is selected and the blueprint (not the
// Kanban) centres on it.
void focus_live_mission(BoardState& board, const std::string& mission_id);

// Campaigns waiting for review.
std::uint64_t ready_for_review_count(const BoardState& board);
// Campaigns waiting for review, or 0 with the badge off.
std::uint32_t review_count(const BoardState& board);
// Missions not archived whose column is done or aborted.
std::uint32_t cleanup_count(const BoardState& board);

// The live strip's pulse: a triangle wave from 0 to 1 and back every 1.1 s.
float campaign_pulse(double now_seconds);
// The repaint a live or shipping list asks for.
std::uint32_t campaign_repaint_ms(bool window_focused);

}  // namespace mossvane
