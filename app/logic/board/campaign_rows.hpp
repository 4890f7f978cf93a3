// The campaign list's rows: which campaigns a query and the status
// switches keep, their mission counts and whether they are live, their
// chips, and the priority order (live, shipping, blocked, paused, planning,
// runnable, review, done, aborted; equal ranks newest first, then by
// title). Also the live strip's rows.
//
// Pure functions; any thread. Nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_state.hpp"
#include "theme/colour.hpp"

namespace mossvane {

struct CampaignMissionCounts {
  std::uint32_t total = 0;
  std::uint32_t done = 0;
  std::uint32_t blocked = 0;
};

struct CampaignRow {
  Campaign campaign;
  std::uint32_t total = 0;
  std::uint32_t done = 0;
  std::uint32_t blocked = 0;
  bool live = false;
};

struct LiveRow {
  std::string mission_id;
  std::string title;
  std::string glyph;
  std::string agent_name;
  QuestStatus status = QuestStatus::Active;
};

CampaignMissionCounts count_campaign_missions(const std::vector<Quest>& missions,
                                              std::string_view campaign_id);

// The word a search matches ("planning", "ready", "paused", "review",
// "shipping", "done", "aborted").
std::string_view campaign_short_name(CampaignState status);
// The chip: the short name, "running" for a live planning, running or
// paused campaign.
std::string_view campaign_chip_label(CampaignState status, bool live);
Rgba campaign_chip_colour(CampaignState status, bool live);

// (rank, sub): lower first.
std::pair<int, int> campaign_list_rank(const CampaignRow& row);

// The row of a campaign when the switches and the trimmed, lower-cased
// query keep it.
std::optional<CampaignRow> next_campaign_row(const MissionBoardState& board, const Campaign& campaign,
                                             std::string_view q);

// Every kept row in priority order.
std::vector<CampaignRow> campaign_rows(const MissionBoardState& board);

// The live strip: one row per board mission with a run in flight, by title.
std::vector<LiveRow> live_rows(const MissionBoardState& board);

// Campaigns waiting for review, or 0 with the badge off.
std::uint32_t review_count(const MissionBoardState& board);
// Missions not archived whose column is done or aborted.
std::uint32_t cleanup_count(const MissionBoardState& board);

// The live strip's pulse: a triangle wave from 0 to 1 and back every 1.1 s.
float campaign_pulse(double now_seconds);
// The repaint a live or shipping list asks for.
std::uint32_t campaign_repaint_ms(bool window_focused);

}  // namespace mossvane
