// What the board's views derive from `BoardState`: the filter rule and the
// visible counts, the blueprint's visible missions (with the parents and
// prerequisites of every shown mission), the live set, the layout of the
// cards in campaign lanes and dependency layers, the group boxes around
// them, and the operations other panels use to point the board at a
// campaign or a mission.
//
// Interface thread (plain computation on the record; nothing touches the
// disk). Nothing fails.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_state.hpp"

namespace mossvane {

// Blueprint spacing (blueprint units).
inline constexpr float kBoardColumnPitch = 250.0f;
inline constexpr float kBoardRowPitch = 116.0f;
inline constexpr float kBoardLaneGap = 150.0f;
inline constexpr float kBoardCollapsedLaneWidth = 400.0f;
inline constexpr float kBoardCardHalfWidth = 98.0f;
inline constexpr float kBoardCardHalfHeight = 44.0f;

// The filter rule, first match wins: archived missions only with
// `show_archived`; a collapsed campaign's missions hidden; then the column
// switch; a done mission of a planning, running or paused campaign shows
// even with the done switch off.
bool mission_visible_under_filters(const BoardState& board, const Quest& mission);

// The board's trimmed, lower-cased search text.
std::string board_search_query(const BoardState& board);

// Missions passing the filter rule and the search.
std::size_t count_visible_missions(const BoardState& board);

// Indices into `missions`, ascending: the matching missions plus their
// parents and prerequisites (finished ones only when the filters pass them).
std::vector<std::size_t> blueprint_visible_missions(const BoardState& board);

// Ids of active or blocked missions that an agent drives right now.
std::set<std::string> live_open_mission_ids(const BoardState& board);

// The stored collapsed flag; false without an entry.
bool is_campaign_collapsed(const BoardState& board, std::string_view campaign_id);

// Some active or blocked mission of the campaign is driven right now.
bool campaign_has_live_mission(const BoardState& board, std::string_view campaign_id);

// Lane order: campaign lanes by their order key (byte-wise), the lane
// without campaign last.
struct BoardLaneKey {
  std::optional<std::string> campaign_id;
  std::string order_key;  // the smallest `createdAt` of the lane
};
bool compare_lane_keys(const BoardLaneKey& a, const BoardLaneKey& b);
// Inside a layer: `createdAt`, then id (byte-wise).
bool compare_layer_cards(const Quest& a, const Quest& b);

// Recomputes `card_positions` and `collapsed_campaign_positions` and marks
// the layout stale.
void rebuild_board_layout(BoardState& board);

// With `layout_stale` set: rebuilds `blueprint_groups` from the positions
// and clears it.
void compute_blueprint_geometry(BoardState& board, const std::vector<std::size_t>& visible);

// Points the board at a campaign: expanded, its first visible mission
// selected, the blueprint shown and centred on it.
void focus_board_campaign(BoardState& board, const std::string& campaign_id);
// Selects a mission and asks the blueprint to centre its card once.
void focus_board_mission(BoardState& board, const std::string& mission_id);

}  // namespace mossvane
