/*
 * Builds the board's campaign list and live strip from a BoardState, along with the words,
 * colours, counts and timing shown with them. board_campaign_rows sets up an iterator pointing
 * into the board, next_campaign_row filters and fills one row at a time, and campaign_rows
 * collects and sorts them. A row's live flag comes from its derived display state and then drives
 * its chip and its rank. The iterator's position is the only state that moves while rows are read.
 */
#include "board/campaign_rows.hpp"

#include <algorithm>
#include <cmath>

#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "widgets/colour.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

// The states in which the live and asking flags count. The chip and rank functions ignore those
// flags for the others, so a campaign in review stays "review" even with a run in flight.
bool live_status(CampaignState s) {
  return s == CampaignState::Planning || s == CampaignState::Running || s == CampaignState::Paused;
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

}  // namespace

std::optional<FileStamp> quest_store_stamp(const std::filesystem::path& root) {
  return read_file_stamp(quests_file_path(root));
}

std::optional<FileStamp> campaign_store_stamp(const std::filesystem::path& root) {
  return read_file_stamp(campaigns_file_path(root));
}

bool mission_matches_filter(const Quest& mission, std::string_view query) {
  if (query.empty()) return true;
  if (contains(memory_text::to_lower_unicode(mission.name), query)) return true;
  if (contains(memory_text::to_lower_unicode(mission.description), query)) return true;
  // The optional is tested before it is read; a mission without a next action simply does not
  // match here.
  return mission.next_action && contains(memory_text::to_lower_unicode(*mission.next_action), query);
}

bool campaign_is_live(std::string_view campaign_id, const std::vector<Quest>& missions,
                      const std::set<std::string>& live_mission_ids) {
  return std::any_of(missions.begin(), missions.end(), [&](const Quest& q) {
    // A mission without a campaign does not match, as an empty optional is unequal to any id. The
    // status test also leaves out completed or failed missions whose run is still listed.
    return q.campaign_id == campaign_id &&
           (q.status == QuestStatus::Active || q.status == QuestStatus::Blocked) &&
           live_mission_ids.count(q.id) > 0;
  });
}

std::string_view campaign_short_name(CampaignState status) {
  switch (status) {
    case CampaignState::Planning:
      return "planning";
    case CampaignState::Running:
      // The stored state alone reads "ready"; the word "running" comes from campaign_chip_label
      // once the campaign is live.
      return "ready";
    case CampaignState::Paused:
      return "paused";
    case CampaignState::ReadyForReview:
      return "review";
    case CampaignState::Promoting:
      return "shipping";
    case CampaignState::Done:
      return "done";
    case CampaignState::Aborted:
      return "aborted";
  }
  return "planning";
}

std::pair<std::string_view, Rgba> campaign_status_chip(CampaignState status, bool live) {
  return {campaign_chip_label(status, live), campaign_chip_colour(status, live)};
}

std::pair<std::string_view, Rgba> campaign_state_chip(CampaignState status, bool live, bool asking) {
  // Tested before the live flag, so a question hides "running"; a done campaign with a question
  // left over still says "done".
  if (asking && live_status(status)) return {kNeedsYourAnswer, rgb(255, 180, 84)};
  return campaign_status_chip(status, live);
}

std::string_view campaign_chip_label(CampaignState status, bool live) {
  return live && live_status(status) ? "running" : campaign_short_name(status);
}

Rgba campaign_chip_colour(CampaignState status, bool live) {
  // This is also the colour of Running below, so going live changes a Running campaign's word but
  // not its colour.
  if (live && live_status(status)) return rgb(0x5a, 0xd1, 0xe6);
  switch (status) {
    case CampaignState::Planning:
    case CampaignState::Promoting:
      return rgb(0xd8, 0xa2, 0x00);
    case CampaignState::Running:
      return rgb(0x5a, 0xd1, 0xe6);
    case CampaignState::Paused:
      return rgb(0xff, 0xb4, 0x54);
    case CampaignState::ReadyForReview:
      return rgb(0x9d, 0x8c, 0xff);
    case CampaignState::Done:
      return rgb(0x39, 0xd9, 0x8a);
    case CampaignState::Aborted:
      // Leaves the switch for the final return, which a value outside the enumerators reaches too.
      break;
  }
  return rgb(0xd0, 0x57, 0x57);
}

// The order of the tests is the priority. Live comes before blocked, and blocked before the state,
// so a done campaign with one blocked mission ranks {1, 0} rather than {4, 0}, and a shipping one
// drops from {0, 1} to {1, 0}. Pairs compare by group first, then by order within it.
std::pair<unsigned, unsigned> campaign_list_rank(CampaignState s, std::uint64_t blocked, bool live) {
  if (live && live_status(s)) return {0, 0};
  if (blocked > 0) return {1, 0};
  switch (s) {
    case CampaignState::Paused:
      return {1, 1};
    case CampaignState::Planning:
      return {2, 0};
    case CampaignState::Running:
      return {2, 1};
    case CampaignState::ReadyForReview:
      return {3, 0};
    case CampaignState::Promoting:
      return {0, 1};
    case CampaignState::Done:
      return {4, 0};
    case CampaignState::Aborted:
      break;
  }
  return {5, 0};
}

std::pair<unsigned, unsigned> campaign_list_rank(const CampaignRow& row) {
  return campaign_list_rank(row.campaign.status, row.blocked, row.live);
}

// Each call resumes where the last one stopped and returns the next kept row, or none once the
// campaigns run out. The row holds its own copy of the campaign.
std::optional<CampaignRow> next_campaign_row(CampaignRowIterator& it) {
  static const std::vector<Quest> kNoMissions;
  static const std::set<std::string> kNoLive;
  const std::vector<Quest>& missions = it.missions ? *it.missions : kNoMissions;
  const std::set<std::string>& live_ids = it.live_mission_ids ? *it.live_mission_ids : kNoLive;
  while (it.campaigns && it.next < it.campaigns->size()) {
    // Advances before any test, so a skipped campaign cannot stall the loop and a returned one is
    // not returned again.
    const Campaign& c = (*it.campaigns)[it.next++];
    const auto status = static_cast<std::size_t>(c.status);
    // The status serves as an index, so its range is checked first; a value outside the switches
    // drops the campaign.
    if (status >= it.status_filters.size() || !it.status_filters[status]) continue;
    CampaignRow row;
    row.campaign = c;
    // Counted before the query is looked at, because progress and "blocked" can be searched for.
    const CampaignDisplayCounts n = campaign_mission_counts(missions, c.id);
    row.total = n.total;
    row.done = n.done;
    row.blocked = n.blocked;
    CampaignActivity activity;
    activity.run_in_flight = campaign_is_live(c.id, missions, live_ids);
    activity.conducted = it.always_live && *it.always_live == c.id;
    // The conductor's flag is one for the whole board, so it is applied just to the campaign it is
    // driving.
    activity.conductor_working = activity.conducted && it.conductor_working;
    activity.shipping = it.shipping && it.shipping->count(c.id) > 0;
    activity.question = it.asking && it.asking->count(c.id) > 0;
    row.asking = activity.question;
    row.display = campaign_display_state(c, {n.done, n.total, n.blocked}, activity);
    // Taken from the display state and not from run_in_flight: a campaign whose run waits on a
    // question is in flight but not driving.
    row.live = row.display.phase == CampaignPhase::Driving;
    const std::string_view q = it.query;
    if (q.empty()) return row;
    // With 3 of 5 done the text is "3/5". Matching is by substring, so "3/" keeps each row whose
    // done count ends in 3.
    const std::string progress = std::to_string(row.done) + "/" + std::to_string(row.total);
    // Title, goal and id are lowered here, while the labels are already lower case. In the last
    // test the query is sought inside the word "blocked", so typing "block" is enough. The chip's
    // word and the short name are both tried, so a live campaign is found by "running" and by
    // "ready".
    if (contains(memory_text::to_lower_unicode(c.title), q) ||
        contains(memory_text::to_lower_unicode(c.goal), q) ||
        contains(memory_text::to_lower_unicode(c.id), q) ||
        contains(campaign_chip_label(c.status, row.live), q) || contains(campaign_short_name(c.status), q) ||
        contains(progress, q) || (row.blocked > 0 && contains("blocked", q))) {
      return row;
    }
  }
  return std::nullopt;
}

// The iterator borrows the board's lists and sets by pointer, so the board must outlive it and its
// campaigns must not be changed while rows are being read. The switches, the query and the
// conductor's fields are copied.
CampaignRowIterator board_campaign_rows(const BoardState& board) {
  CampaignRowIterator it;
  it.campaigns = &board.campaigns;
  it.status_filters = board.campaign_status_filters;
  it.missions = &board.missions;
  it.live_mission_ids = &board.live_mission_ids;
  it.always_live = board.driven_campaign;
  it.conductor_working = board.conductor_working;
  it.asking = &board.asking_campaigns;
  it.shipping = &board.ship_jobs;
  // Brings the query into the form next_campaign_row expects, so " READY " finds "ready".
  it.query = memory_text::to_lower_unicode(trim_unicode(board.campaign_query));
  return it;
}

std::vector<CampaignRow> campaign_rows(const BoardState& board) {
  CampaignRowIterator it = board_campaign_rows(board);
  std::vector<CampaignRow> rows;
  while (std::optional<CampaignRow> row = next_campaign_row(it)) rows.push_back(std::move(*row));
  // Campaigns equal in rank, creation time and title keep the order they have on the board.
  std::stable_sort(rows.begin(), rows.end(), [](const CampaignRow& a, const CampaignRow& b) {
    const auto ra = campaign_list_rank(a);
    const auto rb = campaign_list_rank(b);
    if (ra != rb) return ra < rb;
    // The times are compared as text, which gives newest first as long as they share a format that
    // sorts by date, such as "2024-02-01".
    if (a.campaign.created_at != b.campaign.created_at) return a.campaign.created_at > b.campaign.created_at;
    return a.campaign.title < b.campaign.title;
  });
  return rows;
}

std::vector<LiveRow> live_rows(const BoardState& board) {
  std::vector<LiveRow> rows;
  if (board.live_mission_ids.empty()) return rows;
  for (const Quest& q : board.missions) {
    if (!board.live_mission_ids.count(q.id)) continue;
    // A finished mission's run is winding down: it is no longer swarm work.
    if (q.status != QuestStatus::Active && q.status != QuestStatus::Blocked) continue;
    LiveRow row;
    row.mission_id = q.id;
    // The folded title is also the sort key below, so rows are ordered by the text they show.
    row.title = fold_text_for_ui_font(q.name);
    row.status = q.status;
    row.asking = q.campaign_id && board.asking_campaigns.count(*q.campaign_id) > 0;
    // A mission without an agent and one whose agent is not in the roster both end at end(), and
    // so both get the default glyph and name.
    const auto agent = q.assigned_agent ? board.roster.find(*q.assigned_agent) : board.roster.end();
    if (agent != board.roster.end()) {
      row.glyph = std::string(sigil_glyph(agent->second.sigil, agent->second.agent_class));
      row.agent_name = agent->second.display_name;
    } else {
      row.glyph = "\xEE\x9D\xA2";  // U+E762
      row.agent_name = "agent";
    }
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const LiveRow& a, const LiveRow& b) { return a.title < b.title; });
  return rows;
}

std::pair<std::string_view, Rgba> live_swarm_status(QuestStatus status, bool asking) {
  // Limited to active missions: a blocked one keeps "blocked" even while its campaign has a
  // question waiting.
  if (asking && status == QuestStatus::Active) return {kNeedsYourAnswer, rgb(255, 180, 84)};
  switch (status) {
    case QuestStatus::Completed:
      return {"done", rgb(57, 217, 138)};
    case QuestStatus::Failed:
      return {"failed", rgb(208, 87, 87)};
    case QuestStatus::Blocked:
      return {"blocked", rgb(255, 180, 84)};
    case QuestStatus::Active:
      break;
  }
  return {"running", rgb(90, 209, 230)};
}

void focus_live_mission(BoardState& board, const std::string& mission_id) {
  board.selected_mission = mission_id;
  board.pending_mission_focus = mission_id;
  board.kanban_mode = false;
}

std::uint64_t ready_for_review_count(const BoardState& board) {
  return static_cast<std::uint64_t>(
      std::count_if(board.campaigns.begin(), board.campaigns.end(),
                    [](const Campaign& c) { return c.status == CampaignState::ReadyForReview; }));
}

std::uint32_t review_count(const BoardState& board) {
  // The switch silences this count alone; ready_for_review_count still gives the real number.
  if (board.review_badge_off) return 0;
  return static_cast<std::uint32_t>(ready_for_review_count(board));
}

std::uint32_t cleanup_count(const BoardState& board) {
  return static_cast<std::uint32_t>(
      std::count_if(board.missions.begin(), board.missions.end(), [](const Quest& q) {
        if (q.archived) return false;
        const BoardColumn column = mission_board_column(q);
        return column == BoardColumn::Done || column == BoardColumn::Aborted;
      }));
}

float campaign_pulse(double now_seconds) {
  // The fraction of the current 1.1 s period, from 0 up to 1. At 1.375 s it is 0.25, which the
  // next line turns into 1 - |0.5 - 1| = 0.5. The arithmetic stays in double so that a large clock
  // value keeps its fraction.
  const double phase = now_seconds / 1.1 - std::floor(now_seconds / 1.1);
  return static_cast<float>(1.0 - std::abs(2.0 * phase - 1.0));
}

// About 20 repaints a second with focus and 8 without.
std::uint32_t campaign_repaint_ms(bool window_focused) { return window_focused ? 50 : 125; }

}  // namespace mossvane
