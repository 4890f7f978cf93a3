#include "board/campaign_rows.hpp"

#include <algorithm>
#include <cmath>

#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "brain/missions.hpp"
#include "widgets/colour.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

bool live_status(CampaignState s) {
  return s == CampaignState::Planning || s == CampaignState::Running || s == CampaignState::Paused;
}

bool campaign_is_live(const MissionBoardState& board, const Campaign& c) {
  if (board.driven_campaign == c.id) return true;
  return std::any_of(board.missions.begin(), board.missions.end(), [&](const Quest& q) {
    return q.campaign_id == c.id && board.live_missions.count(q.id) > 0;
  });
}

}  // namespace

CampaignMissionCounts count_campaign_missions(const std::vector<Quest>& missions,
                                              std::string_view campaign_id) {
  CampaignMissionCounts n;
  for (const Quest& q : missions) {
    if (q.campaign_id != campaign_id) continue;
    ++n.total;
    const BoardColumn column = mission_board_column(q);
    if (q.status == QuestStatus::Completed || column == BoardColumn::Done) ++n.done;
    if (q.status == QuestStatus::Blocked || column == BoardColumn::Blocked) ++n.blocked;
  }
  return n;
}

std::string_view campaign_short_name(CampaignState status) {
  switch (status) {
    case CampaignState::Planning:
      return "planning";
    case CampaignState::Running:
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

std::string_view campaign_chip_label(CampaignState status, bool live) {
  return live && live_status(status) ? "running" : campaign_short_name(status);
}

Rgba campaign_chip_colour(CampaignState status, bool live) {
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
      break;
  }
  return rgb(0xd0, 0x57, 0x57);
}

std::pair<int, int> campaign_list_rank(const CampaignRow& row) {
  const CampaignState s = row.campaign.status;
  if (row.live && live_status(s)) return {0, 0};
  if (row.blocked > 0) return {1, 0};
  if (s == CampaignState::Paused) return {1, 1};
  switch (s) {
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
    case CampaignState::Paused:
      break;
  }
  return {5, 0};
}

std::optional<CampaignRow> next_campaign_row(const MissionBoardState& board, const Campaign& c,
                                             std::string_view q) {
  const auto status = static_cast<std::size_t>(c.status);
  if (status >= board.campaign_filters.size() || !board.campaign_filters[status]) return std::nullopt;
  CampaignRow row;
  row.campaign = c;
  const CampaignMissionCounts n = count_campaign_missions(board.missions, c.id);
  row.total = n.total;
  row.done = n.done;
  row.blocked = n.blocked;
  row.live = campaign_is_live(board, c);
  if (q.empty()) return row;
  auto in = [&](std::string_view hay) { return hay.find(q) != std::string_view::npos; };
  const std::string progress = std::to_string(row.done) + "/" + std::to_string(row.total);
  if (in(memory_text::to_lower_unicode(c.title)) || in(memory_text::to_lower_unicode(c.goal)) ||
      in(memory_text::to_lower_unicode(c.id)) || in(campaign_chip_label(c.status, row.live)) ||
      in(campaign_short_name(c.status)) || in(progress) || (row.blocked > 0 && in("blocked"))) {
    return row;
  }
  return std::nullopt;
}

std::vector<CampaignRow> campaign_rows(const MissionBoardState& board) {
  const std::string q = memory_text::to_lower_unicode(trim_unicode(board.campaign_query));
  std::vector<CampaignRow> rows;
  for (const Campaign& c : board.campaigns) {
    if (std::optional<CampaignRow> row = next_campaign_row(board, c, q)) rows.push_back(std::move(*row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const CampaignRow& a, const CampaignRow& b) {
    const auto ra = campaign_list_rank(a);
    const auto rb = campaign_list_rank(b);
    if (ra != rb) return ra < rb;
    if (a.campaign.created_at != b.campaign.created_at) return a.campaign.created_at > b.campaign.created_at;
    return a.campaign.title < b.campaign.title;
  });
  return rows;
}

std::vector<LiveRow> live_rows(const MissionBoardState& board) {
  std::vector<LiveRow> rows;
  if (board.live_missions.empty()) return rows;
  for (const Quest& q : board.missions) {
    if (!board.live_missions.count(q.id)) continue;
    LiveRow row;
    row.mission_id = q.id;
    row.title = fold_text_for_ui_font(q.name);
    row.status = q.status;
    const auto agent = q.assigned_agent ? board.agent_index.find(*q.assigned_agent) : board.agent_index.end();
    if (agent != board.agent_index.end()) {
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

std::uint32_t review_count(const MissionBoardState& board) {
  if (board.review_badge_off) return 0;
  return static_cast<std::uint32_t>(
      std::count_if(board.campaigns.begin(), board.campaigns.end(),
                    [](const Campaign& c) { return c.status == CampaignState::ReadyForReview; }));
}

std::uint32_t cleanup_count(const MissionBoardState& board) {
  return static_cast<std::uint32_t>(
      std::count_if(board.missions.begin(), board.missions.end(), [](const Quest& q) {
        if (q.archived) return false;
        const BoardColumn column = mission_board_column(q);
        return column == BoardColumn::Done || column == BoardColumn::Aborted;
      }));
}

float campaign_pulse(double now_seconds) {
  const double phase = now_seconds / 1.1 - std::floor(now_seconds / 1.1);
  return static_cast<float>(1.0 - std::abs(2.0 * phase - 1.0));
}

std::uint32_t campaign_repaint_ms(bool window_focused) { return window_focused ? 50 : 125; }

}  // namespace mossvane
