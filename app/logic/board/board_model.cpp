/*
 * Decides which missions the board shows and where their cards and campaign frames lie. Filters
 * and the search text pick the visible missions, rebuild_board_layout places them in campaign
 * lanes and dependency layers, and compute_blueprint_geometry turns the positions into frames with
 * counts. The layout_stale flag links the last two: the rebuild sets it, and the geometry step
 * returns at once unless it is set and clears it when done. Visible missions travel as indices
 * into board.missions, so they hold only until that list changes.
 */
#include "board/board_model.hpp"

#include <algorithm>
#include <compare>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/perf.hpp"
#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "board/board_geometry.hpp"
#include "board/board_labels.hpp"
#include "board/campaign_rows.hpp"
#include "brain/missions.hpp"

namespace mossvane {

BoardState::BoardState() noexcept = default;
BoardState::~BoardState() = default;
BoardState::BoardState(const BoardState&) = default;
// If a member's move did throw, noexcept would end the program, so members added to BoardState
// need moves that do not throw.
BoardState::BoardState(BoardState&&) noexcept = default;
BoardState& BoardState::operator=(BoardState&&) noexcept = default;

namespace {

bool campaign_in_flight(CampaignState s) {
  return s == CampaignState::Planning || s == CampaignState::Running || s == CampaignState::Paused;
}

// ReadyForReview and Promoting are unfinished but not in flight: such a campaign keeps its
// collapsed lane, while its Done missions no longer show without the Done filter.
bool campaign_unfinished(CampaignState s) {
  return campaign_in_flight(s) || s == CampaignState::ReadyForReview || s == CampaignState::Promoting;
}

// The pointer leads into board.campaigns and is good only until that vector changes.
const Campaign* find_campaign(const BoardState& board, std::string_view id) {
  for (const Campaign& c : board.campaigns) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

bool finished_column(BoardColumn c) { return c == BoardColumn::Done || c == BoardColumn::Aborted; }

// The filter rule with its lookups taken once for a pass over every
// mission: the canvas runs it on the whole store in every frame. The
// collapsed campaigns are usually none and the campaigns few, so short
// scans beat a string-keyed lookup per mission.
struct FilterRule {
  // The rule borrows: this reference and the string views below point into the board, so a
  // FilterRule must not outlive a change to its campaigns or collapsed flags.
  const BoardState& board;
  // One time for the whole pass, so that all missions are sorted into columns as of the same
  // moment.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  std::vector<std::string_view> collapsed;
  std::vector<std::pair<std::string_view, bool>> in_flight;  // in campaign order; the first id wins

  explicit FilterRule(const BoardState& b) : board(b) {
    for (const auto& [id, on] : board.collapsed_campaigns)
      if (on) collapsed.push_back(id);
    in_flight.reserve(board.campaigns.size());
    for (const Campaign& c : board.campaigns) in_flight.emplace_back(c.id, campaign_in_flight(c.status));
  }
  // The order of the tests matters. Archived missions answer to show_archived alone, whatever
  // their column or campaign; a collapsed campaign then hides its missions even when their
  // column's filter is on.
  bool visible(const Quest& mission, BoardColumn column) const {
    if (mission.archived) return board.show_archived;
    if (mission.campaign_id &&
        std::find(collapsed.begin(), collapsed.end(), *mission.campaign_id) != collapsed.end())
      return false;
    const auto index = static_cast<std::size_t>(column);
    if (index < board.column_filters.size() && board.column_filters[index]) return true;
    // Finished work of a campaign still in flight stays in view with the Done filter off. A
    // campaign id not found in the list falls through to hidden.
    if (column == BoardColumn::Done && mission.campaign_id) {
      for (const auto& [id, flying] : in_flight)
        if (id == *mission.campaign_id) return flying;
    }
    return false;
  }
};

}  // namespace

// Makes the same decisions as FilterRule::visible for a single mission, without building the
// lookups. A change to one has to be made in the other, or single answers and whole passes would
// disagree.
bool mission_visible_under_filters(const BoardState& board, const Quest& mission) {
  if (mission.archived) return board.show_archived;
  if (mission.campaign_id && is_campaign_collapsed(board, *mission.campaign_id)) return false;
  const BoardColumn column = mission_board_column(mission);
  const auto index = static_cast<std::size_t>(column);
  if (index < board.column_filters.size() && board.column_filters[index]) return true;
  if (column == BoardColumn::Done && mission.campaign_id) {
    const Campaign* c = find_campaign(board, *mission.campaign_id);
    if (c && campaign_in_flight(c->status)) return true;
  }
  return false;
}

std::string board_search_query(const BoardState& board) {
  return memory_text::to_lower_unicode(trim_unicode(board.search));
}

// Counts direct matches only. blueprint_visible_missions can return more, since it adds the
// missions that matches refer to.
std::size_t count_visible_missions(const BoardState& board) {
  const std::string query = board_search_query(board);
  const FilterRule rule(board);
  return static_cast<std::size_t>(
      std::count_if(board.missions.begin(), board.missions.end(), [&](const Quest& q) {
        return rule.visible(q, mission_board_column(q, rule.now)) && mission_matches_filter(q, query);
      }));
}

std::vector<std::size_t> blueprint_visible_missions(const BoardState& board) {
  const std::string query = board_search_query(board);
  const FilterRule rule(board);
  const std::size_t n = board.missions.size();
  std::vector<BoardColumn> columns(n);
  std::vector<char> shown(n, 0);
  // Ids that shown missions name as parent or dependency. The views point into board.missions,
  // which must stay unchanged during both passes.
  std::unordered_set<std::string_view> context;
  for (std::size_t i = 0; i < n; ++i) {
    const Quest& q = board.missions[i];
    columns[i] = mission_board_column(q, rule.now);
    if (!rule.visible(q, columns[i]) || !mission_matches_filter(q, query)) continue;
    shown[i] = 1;
    if (q.parent_mission) context.insert(*q.parent_mission);
    for (const std::string& dep : q.depends_on) context.insert(dep);
  }
  std::vector<std::size_t> out;
  out.reserve(n);
  // A second pass is needed because a mission may be named by one stored after it. Context reaches
  // one step: if A depends on B, B on C, and only A matches, then A and B are returned but not C.
  // A finished context mission must also pass the filter rule, though not the search.
  for (std::size_t i = 0; i < n; ++i) {
    const Quest& q = board.missions[i];
    if (shown[i] || (!context.empty() && context.count(q.id) &&
                     (!finished_column(columns[i]) || rule.visible(q, columns[i])))) {
      out.push_back(i);
    }
  }
  return out;
}

// Being driven is not enough: an id in live_mission_ids whose mission is neither Active nor
// Blocked is left out.
std::set<std::string> live_open_mission_ids(const BoardState& board) {
  std::set<std::string> out;
  for (const Quest& q : board.missions) {
    if ((q.status == QuestStatus::Active || q.status == QuestStatus::Blocked) &&
        board.live_mission_ids.count(q.id))
      out.insert(q.id);
  }
  return out;
}

// A campaign without an entry counts as expanded.
bool is_campaign_collapsed(const BoardState& board, std::string_view campaign_id) {
  const auto found = board.collapsed_campaigns.find(std::string(campaign_id));
  return found != board.collapsed_campaigns.end() && found->second;
}

bool campaign_has_live_mission(const BoardState& board, std::string_view campaign_id) {
  return campaign_is_live(campaign_id, board.missions, board.live_mission_ids);
}

// Campaign lanes come before the lane of missions without a campaign. Two keys without a campaign
// compare as equal, as a sort's ordering requires. The order keys are creation times compared as
// text, which follows time as long as they share one format and zone.
bool compare_lane_keys(const BoardLaneKey& a, const BoardLaneKey& b) {
  if (a.campaign_id.has_value() != b.campaign_id.has_value()) return a.campaign_id.has_value();
  if (!a.campaign_id) return false;
  return a.order_key < b.order_key;
}

bool compare_layer_cards(const Quest& a, const Quest& b) {
  if (a.created_at != b.created_at) return a.created_at < b.created_at;
  // The id settles equal creation times, so cards do not swap places between rebuilds.
  return a.id < b.id;
}

void rebuild_board_layout(BoardState& board) {
  const std::vector<std::size_t> visible = blueprint_visible_missions(board);
  board.card_positions.clear();
  board.collapsed_campaign_positions.clear();
  board.layout_stale = true;
  ++board.layout_version;

  struct Lane {
    BoardLaneKey key;
    std::vector<const Quest*> missions;
  };
  std::vector<Lane> lanes;
  // An absent campaign id is a key too, so missions without a campaign share one lane.
  std::map<std::optional<std::string>, std::size_t> lane_of;
  for (std::size_t i : visible) {
    const Quest& q = board.missions[i];
    const auto [it, fresh] = lane_of.try_emplace(q.campaign_id, lanes.size());
    if (fresh) lanes.push_back(Lane{BoardLaneKey{q.campaign_id, q.created_at}, {}});
    // Taken only after the push_back, which may move the lanes to new memory.
    Lane& lane = lanes[it->second];
    // A lane is ordered by its oldest visible mission, so hiding that mission can move the lane.
    if (q.created_at < lane.key.order_key) lane.key.order_key = q.created_at;
    lane.missions.push_back(&q);
  }
  // A collapsed campaign's missions are filtered out and normally open no lane above, so
  // unfinished ones get an empty lane here to keep their place. Finished collapsed campaigns take
  // no room. A lane that context missions already opened is not added twice.
  for (const Campaign& c : board.campaigns) {
    if (!is_campaign_collapsed(board, c.id) || !campaign_unfinished(c.status)) continue;
    if (lane_of.count(std::optional<std::string>(c.id))) continue;
    lane_of.emplace(c.id, lanes.size());
    lanes.push_back(Lane{BoardLaneKey{c.id, c.created_at}, {}});
  }
  std::stable_sort(lanes.begin(), lanes.end(),
                   [](const Lane& a, const Lane& b) { return compare_lane_keys(a.key, b.key); });

  float x = 0;
  for (const Lane& lane : lanes) {
    // Context missions in a collapsed lane get no card position, and the geometry step then skips
    // them.
    if (lane.key.campaign_id && is_campaign_collapsed(board, *lane.key.campaign_id)) {
      board.collapsed_campaign_positions[*lane.key.campaign_id] = BoardPoint{x, 0};
      x += kBoardCollapsedLaneWidth;
      continue;
    }
    if (lane.missions.empty()) {
      x += kBoardCollapsedLaneWidth;
      continue;
    }
    // Depth by dependencies inside the lane; the bound on passes ends a cycle.
    std::unordered_map<std::string, std::size_t> depth;
    for (const Quest* q : lane.missions) depth[q->id] = 0;
    // Each pass sets a mission one layer below its deepest dependency in the lane. With C on B, B
    // on A and stored as C, B, A, the first pass gives 1, 1, 0, the second 2, 1, 0, and the third
    // changes nothing. Two missions depending on each other stop after two passes at depths 3 and
    // 4.
    for (std::size_t pass = 0; pass < lane.missions.size(); ++pass) {
      bool changed = false;
      for (const Quest* q : lane.missions) {
        std::size_t d = 0;
        for (const std::string& dep : q->depends_on) {
          // Dependencies in other lanes or not visible are not in the map and add no depth.
          const auto found = depth.find(dep);
          if (found != depth.end()) d = std::max(d, found->second + 1);
        }
        if (d != depth[q->id]) {
          depth[q->id] = d;
          changed = true;
        }
      }
      if (!changed) break;
    }
    std::map<std::size_t, std::vector<const Quest*>> layers;
    for (const Quest* q : lane.missions) layers[depth[q->id]].push_back(q);
    std::size_t widest = 1;
    for (auto& [d, layer] : layers) {
      std::stable_sort(layer.begin(), layer.end(),
                       [](const Quest* a, const Quest* b) { return compare_layer_cards(*a, *b); });
      widest = std::max(widest, layer.size());
      // Cards of one layer run to the right and layers run down: the second card at depth 2 lies
      // one column pitch right of x and two row pitches down.
      for (std::size_t k = 0; k < layer.size(); ++k) {
        board.card_positions[layer[k]->id] =
            BoardPoint{x + kBoardColumnPitch * static_cast<float>(k), kBoardRowPitch * static_cast<float>(d)};
      }
    }
    // The widest layer sets the lane's width: three cards advance x by three column pitches plus
    // the gap.
    x += kBoardColumnPitch * static_cast<float>(widest) + kBoardLaneGap;
  }
}

void compute_blueprint_geometry(BoardState& board, const std::vector<std::size_t>& visible) {
  if (!board.layout_stale) return;
  const PerfSpan span("board.blueprint.geometry");
  const std::set<std::string> live = live_open_mission_ids(board);
  std::map<std::string, const Campaign*> by_id;
  for (const Campaign& c : board.campaigns) by_id.emplace(c.id, &c);
  // Counted over all missions, not just visible ones, because a collapsed campaign's hidden
  // missions still have to appear in its frame's numbers.
  std::map<std::string, CardGroup> totals;
  for (const Quest& q : board.missions) {
    if (!q.campaign_id) continue;
    CardGroup& t = totals[*q.campaign_id];
    ++t.cards;
    if (mission_board_column(q) == BoardColumn::Done) {
      ++t.done;
    } else {
      ++t.open;
    }
  }
  std::map<std::string, CardGroup> groups;  // ordered by key, byte-wise
  for (std::size_t i : visible) {
    const Quest& q = board.missions[i];
    const auto pos = board.card_positions.find(q.id);
    if (pos == board.card_positions.end()) continue;
    // Card positions are centres, so the rectangle extends half a card to each side.
    const BoardRect card{pos->second.x - kBoardCardHalfWidth, pos->second.y - kBoardCardHalfHeight,
                         pos->second.x + kBoardCardHalfWidth, pos->second.y + kBoardCardHalfHeight};
    // Missions without a campaign gather under the empty key, which sorts before the others.
    const std::string key = q.campaign_id.value_or("");
    auto [it, fresh] = groups.try_emplace(key);
    CardGroup& g = it->second;
    if (fresh) {
      g.key = key;
      g.bounds = card;
    } else {
      g.bounds = BoardRect{std::min(g.bounds.x0, card.x0), std::min(g.bounds.y0, card.y0),
                           std::max(g.bounds.x1, card.x1), std::max(g.bounds.y1, card.y1)};
    }
    ++g.cards;
    if (mission_board_column(q) == BoardColumn::Done) {
      ++g.done;
    } else {
      ++g.open;
    }
  }
  std::vector<CardGroup> ordered;
  for (auto& [key, g] : groups) ordered.push_back(g);
  // The iterator holds addresses of these local containers, so they must stay alive and unchanged
  // until the loop below ends.
  CampaignLaneIterator lanes{&ordered, 0, &by_id, &board.missions, &live};
  std::vector<CampaignGroup> out;
  while (std::optional<CampaignLane> lane = next_campaign_lane(lanes)) out.push_back(std::move(*lane));
  for (const auto& [id, at] : board.collapsed_campaign_positions) {
    CampaignGroup g;
    const auto c = by_id.find(id);
    g.label = c != by_id.end() ? c->second->title : compact_id_label(id);
    g.status = c != by_id.end() ? c->second->status : CampaignState::Running;
    g.campaign_id = id;
    g.live = campaign_is_live(id, board.missions, live);
    const auto t = totals.find(id);
    if (t != totals.end()) {
      g.mission_count = t->second.cards;
      g.done_count = t->second.done;
      g.open_count = t->second.open;
    }
    // The stored point is the centre of a frame 264 wide and 200 high.
    g.frame = BoardRect{at.x - 132.0f, at.y - 100.0f, at.x + 132.0f, at.y + 100.0f};
    g.is_collapsed = true;
    out.push_back(std::move(g));
  }
  // std::strong_order gives a total order even for NaN, where a plain < could break the sort's
  // rules. Frames with the same left edge keep their order.
  std::stable_sort(out.begin(), out.end(), [](const CampaignGroup& a, const CampaignGroup& b) {
    return std::strong_order(a.frame.x0, b.frame.x0) < 0;
  });
  board.blueprint_groups = std::move(out);
  board.layout_stale = false;
}

void focus_board_campaign(BoardState& board, const std::string& campaign_id) {
  // Opened first, since the visibility pass below would otherwise hide the campaign's missions.
  board.collapsed_campaigns[campaign_id] = false;
  board.collapsed_campaign_positions.erase(campaign_id);
  // Selects the campaign's first visible mission in store order; if none is visible, the earlier
  // selection stays.
  for (std::size_t i : blueprint_visible_missions(board)) {
    if (board.missions[i].campaign_id == campaign_id) {
      board.selected_mission = board.missions[i].id;
      break;
    }
  }
  board.pending_mission_focus.reset();
  board.pending_campaign_focus = campaign_id;
  board.kanban_mode = false;
  // The cards of a campaign that was collapsed have no positions until this rebuild.
  rebuild_board_layout(board);
}

// Only records the wish: the id is not checked against board.missions, and neither filters nor
// layout change.
void focus_board_mission(BoardState& board, const std::string& mission_id) {
  board.selected_mission = mission_id;
  board.pending_mission_focus = mission_id;
}

}  // namespace mossvane
