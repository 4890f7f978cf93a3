#include "hub/missions_tab_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/perf.hpp"
#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "board/campaign_rows.hpp"
#include "brain/missions.hpp"
#include "hub/hub_fields.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDeleteModalId = "delete_campaign_modal";
constexpr const char* kColumnNames[] = {"Hailing", "Assigned", "In progress", "Review",
                                        "Done",    "Blocked",  "Aborted"};
constexpr CampaignState kStatuses[] = {
    CampaignState::Planning,  CampaignState::Running, CampaignState::Paused, CampaignState::ReadyForReview,
    CampaignState::Promoting, CampaignState::Done,    CampaignState::Aborted};

void header(BoardState& board) {
  const std::uint32_t reviews = review_count(board);
  const std::string campaigns = reviews > 0 ? fmt::format("Campaigns {}", reviews) : std::string("Campaigns");
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImVec2 selected_min, selected_max;
  if (ImGui::Selectable("Missions##mode", !board.campaigns_tab, 0, ImGui::CalcTextSize("Missions")))
    board.campaigns_tab = false;
  probe_last_item("Missions mode");
  if (!board.campaigns_tab) selected_min = ImGui::GetItemRectMin(), selected_max = ImGui::GetItemRectMax();
  ImGui::SameLine(0, 16.0f);
  if (ImGui::Selectable((campaigns + "##mode").c_str(), board.campaigns_tab, 0,
                        ImGui::CalcTextSize(campaigns.c_str()))) {
    board.campaigns_tab = true;
  }
  probe_last_item("Campaigns mode");
  probe_last_item(campaigns);
  if (board.campaigns_tab) selected_min = ImGui::GetItemRectMin(), selected_max = ImGui::GetItemRectMax();
  // The header's bottom edge on a physical pixel, and the selected mode's bar.
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float scale =
      ImGui::GetIO().DisplayFramebufferScale.y > 0 ? ImGui::GetIO().DisplayFramebufferScale.y : 1.0f;
  const float y = std::floor((selected_max.y + 3.0f) * scale) / scale + 0.5f / scale;
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  dl.AddLine(ImVec2(start.x, y), ImVec2(right, y), im_colour(widget_colours().weak_text), 1.0f);
  dl.AddRectFilled(ImVec2(selected_min.x + 1.0f, y - 2.0f), ImVec2(selected_max.x - 1.0f, y),
                   im_colour(rgb(0x5a, 0xd1, 0xe6)));
  ImGui::Dummy(ImVec2(0, 6));
}

bool mission_shown(const BoardState& board, const Quest& q, const std::string& query) {
  if (q.archived && !board.show_archived) return false;
  const auto column = static_cast<std::size_t>(mission_board_column(q));
  if (column < board.column_filters.size() && !board.column_filters[column] &&
      !(q.archived && board.show_archived)) {
    return false;
  }
  if (query.empty()) return true;
  return memory_text::to_lower_unicode(q.name).find(query) != std::string::npos ||
         memory_text::to_lower_unicode(q.id).find(query) != std::string::npos;
}

void mission_list(BoardState& board) {
  hub_weak_label(board.autonomy_paused ? "Autonomy: paused" : "Autonomy: on");
  ImGui::Separator();
  hub_text_field("##mission_query", "Search missions\xE2\x80\xA6", board.search);
  ImGui::TextUnformatted(fmt::format("{} missions", board.missions.size()).c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton("Reload##board")) forget_board_workspace(board);
  probe_last_item("Reload missions");
  hub_weak_label("Showing active work by default. Turn on Done/Aborted when you need the archive.");
  for (std::size_t c = 0; c < kBoardColumnCount; ++c) {
    if (c > 0 && ImGui::GetContentRegionAvail().x > 90.0f) ImGui::SameLine();
    if (hub_toggle_chip(fmt::format("{}##column", kColumnNames[c]), board.column_filters[c],
                        rgb(0x5a, 0xd1, 0xe6))) {
      board.column_filters[c] = !board.column_filters[c];
    }
    probe_last_item(fmt::format("Column chip {}", kColumnNames[c]));
  }
  if (hub_toggle_chip("Archived##column", board.show_archived, rgb(0x8a, 0x8f, 0x98)))
    board.show_archived = !board.show_archived;
  if (const std::uint32_t n = cleanup_count(board); n > 0) {
    const std::string label = fmt::format("Clean up {} completed", n);
    if (ImGui::Button(label.c_str())) board.pending_action = board_action::ArchiveFinished{};
    probe_last_item(label);
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip(
          "Archive all Done + Aborted missions off the board. They're kept and restorable from the "
          "Archived filter \xE2\x80\x94 never deleted.");
    }
  }
  if (board.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.42f, 0.42f, 1.0f));
    ImGui::TextUnformatted(board.error->c_str());
    ImGui::PopStyleColor();
  }
  ImGui::Separator();
  const std::string query = memory_text::to_lower_unicode(trim_unicode(board.search));
  ImGui::BeginChild("##mission_rows", ImVec2(0, 0), false);
  for (const Quest& q : board.missions) {
    if (!mission_shown(board, q, query)) continue;
    const std::string label = fmt::format("{}  \xC2\xB7 {}##{}", q.name,
                                          kColumnNames[static_cast<int>(mission_board_column(q))], q.id);
    if (ImGui::Selectable(label.c_str(), board.selected_mission == q.id,
                          ImGuiSelectableFlags_AllowDoubleClick)) {
      board.selected_mission = q.id;
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        board.detail_open = true;
      } else {
        board.pending_mission_focus = q.id;
      }
    }
    probe_last_item("Mission row " + q.name);
  }
  ImGui::EndChild();
}

void delete_confirmation(BoardState& board, const BoardJobs& jobs, const fs::path& root) {
  bool open = board.pending_campaign_delete.has_value();
  bool confirmed = false;
  ModalSizeLimits limits;
  limits.min_width = 420;
  limits.max_width = 420;
  limits.max_height = 162;
  limits.default_width = 420;
  limits.default_height = 162;
  limits.resizable = false;
  const std::string title = board.pending_campaign_delete ? board.pending_campaign_delete->second : std::string();
  show_modal_window(
      kDeleteModalId, limits,
      [&](bool* still_open) {
        ModalTitleResponse r = draw_modal_title_bar_str("Delete campaign", still_open);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(
            fmt::format("Delete \"{}\" and its missions? Its worktrees are tidied away.", title).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PushStyleColor(ImGuiCol_Button, im_colour(scale_color(rgb(0xff, 0x6b, 0x6b), 0.6f)));
        if (ImGui::Button("Delete##confirm_campaign")) {
          confirmed = true;
          *still_open = false;
        }
        ImGui::PopStyleColor();
        probe_last_item("Confirm delete campaign");
        ImGui::SameLine();
        if (ImGui::Button("Cancel##confirm_campaign")) *still_open = false;
        probe_last_item("Cancel delete campaign");
        return r;
      },
      &open);
  if (board.pending_campaign_delete && !open) finish_campaign_delete(board, jobs, root, confirmed);
}

void campaign_list(BoardState& board, const BoardJobs& jobs, const fs::path& root, const MissionsTabContext& ctx,
                   MissionsTabOutput& out) {
  const PerfSpan span("board.campaign_sidebar");
  const float pulse = campaign_pulse(ctx.now);
  const std::vector<LiveRow> live = live_rows(board);
  if (!live.empty()) {
    const float k = 0.4f + 0.6f * pulse;
    const Rgba border = Rgba{static_cast<std::uint8_t>(0x5a * k), static_cast<std::uint8_t>(0xd1 * k),
                             static_cast<std::uint8_t>(0xe6 * k), 255};
    ImGui::PushStyleColor(ImGuiCol_Border, im_colour(border));
    ImGui::BeginChild("##live_strip", ImVec2(0, 24.0f * static_cast<float>(live.size()) + 10.0f), true);
    for (const LiveRow& row : live) {
      const std::string label =
          fmt::format("{} {} \xC2\xB7 {}##live{}", row.glyph, row.title, row.agent_name, row.mission_id);
      if (ImGui::Selectable(label.c_str())) {
        board.selected_mission = row.mission_id;
        board.pending_mission_focus = row.mission_id;
      }
      probe_last_item("Live mission " + row.title);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    perf_count("campaign.live");
    request_repaint_after(campaign_repaint_ms(ctx.window_focused));
    ImGui::Dummy(ImVec2(0, 6));
  }
  if (ImGui::Button("Plan a campaign", ImVec2(-1.0f, 0))) out.plan_campaign = true;
  probe_last_item("Plan a campaign");
  if (board.campaigns.empty()) {
    empty_state_block("\xEE\x89\x84", "No campaigns yet", "Plan one to run a multi-mission goal end to end.");
    probe_last_item("No campaigns yet");
    delete_confirmation(board, jobs, root);
    return;
  }
  ImGui::Dummy(ImVec2(0, 3));
  hub_text_field("##campaign_query", "Search campaigns...", board.campaign_query);
  for (std::size_t i = 0; i < kCampaignStatusCount; ++i) {
    if (i > 0 && ImGui::GetContentRegionAvail().x > 80.0f) ImGui::SameLine();
    const std::string name(campaign_short_name(kStatuses[i]));
    if (hub_toggle_chip(name + "##status", board.campaign_status_filters[i],
                        campaign_chip_colour(kStatuses[i], false))) {
      board.campaign_status_filters[i] = !board.campaign_status_filters[i];
    }
    probe_last_item("Status chip " + name);
  }
  const std::vector<CampaignRow> rows = campaign_rows(board);
  const std::size_t hidden = board.campaigns.size() - rows.size();
  ImGui::TextUnformatted(hidden > 0
                             ? fmt::format("{} campaigns \xC2\xB7 {} hidden", rows.size(), hidden).c_str()
                             : fmt::format("{} campaigns", rows.size()).c_str());
  probe_last_item("Campaign list header");
  hub_weak_label("Prioritized by live, blocked, runnable, then review; history is opt-in.");
  if (!board.orphan_worktrees.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rgb(0xd8, 0xa2, 0x00)));
    for (const OrphanWorktree& w : board.orphan_worktrees)
      ImGui::TextUnformatted(("orphan worktree " + w.branch).c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 4));
  }
  bool any_live = false;
  ImGui::BeginChild("##campaign_rows", ImVec2(0, 0), false);
  for (const CampaignRow& row : rows) {
    const Campaign& c = row.campaign;
    any_live = any_live || row.live;
    ImGui::PushID(c.id.c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(campaign_chip_colour(c.status, row.live)));
    ImGui::TextUnformatted(std::string(campaign_chip_label(c.status, row.live)).c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (ImGui::Selectable(fmt::format("{}  {}/{}", c.title, row.done, row.total).c_str(), false)) {
      board.pending_mission_focus.reset();
      for (const Quest& q : board.missions) {
        if (q.campaign_id == c.id) {
          board.pending_mission_focus = q.id;
          board.selected_mission = q.id;
          break;
        }
      }
    }
    probe_last_item("Campaign row " + c.title);
    if (row.blocked > 0) hub_weak_label(fmt::format("{} blocked", row.blocked));
    if (ImGui::SmallButton("Delete")) board.pending_campaign_delete = std::make_pair(c.id, c.title);
    probe_last_item("Delete campaign " + c.title);
    ImGui::Separator();
    ImGui::PopID();
  }
  ImGui::EndChild();
  const bool shipping = std::any_of(board.campaigns.begin(), board.campaigns.end(),
                                    [](const Campaign& c) { return c.status == CampaignState::Promoting; });
  if (shipping || any_live || !board.ship_jobs.empty()) {
    perf_count("campaign.pulse");
    request_repaint_after(campaign_repaint_ms(ctx.window_focused));
  }
  delete_confirmation(board, jobs, root);
}

}  // namespace

MissionsTabOutput show_missions_tab(BoardState& board, const BoardJobs& jobs,
                                    const std::optional<fs::path>& root, const MissionsTabContext& ctx) {
  MissionsTabOutput out;
  if (!root) {
    ImGui::TextUnformatted("No folder open.");
    return out;
  }
  refresh_board_if_stale(board, jobs, *root);
  header(board);
  if (board.campaigns_tab) {
    campaign_list(board, jobs, *root, ctx, out);
  } else {
    mission_list(board);
  }
  return out;
}

}  // namespace mossvane
