/*
 * Draws the campaign planner's modal from the draft's phase: a waiting line while the agent
 * drafts, the editable plan once it is ready, and otherwise the goal form. Text fields write
 * straight into the draft, while button presses only set flags in the outputs, so the draft
 * changes phase and loses rows after the drawing and not during it. An approval in progress
 * disables the form and Cancel, and also holds back the close report.
 */
#include "hub/campaign_planner_view.hpp"

#include <imgui.h>

#include <string>

#include <fmt/format.h>

#include "hub/hub_fields.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/toolkit_modal.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr const char* kPlannerId = "campaign_planner_modal";
constexpr const char* kApproveLabel = "\xEE\x87\x88  Approve & Run";  // U+E1C8, the planner's icon

// Turns zero-based mission indices into the one-based numbers shown beside the rows: dependencies
// 0 and 2 read "1, 3". An empty result means no dependencies, which `mission_rows` uses to leave
// out the line.
std::string depends_text(const CampaignDraftMission& m) {
  std::string out;
  for (std::size_t d : m.depends_on) {
    if (!out.empty()) out += ", ";
    out += std::to_string(d + 1);
  }
  return out;
}

bool button(const char* label) {
  const bool clicked = ImGui::Button(label);
  probe_last_item(label);
  return clicked;
}

void mission_rows(CampaignDraftState& draft, PlannerOutputs& out) {
  for (std::size_t i = 0; i < draft.missions.size(); ++i) {
    CampaignDraftMission& m = draft.missions[i];
    // Field ids such as "##name" repeat from row to row, so the index in the ID stack keeps them
    // apart.
    ImGui::PushID(static_cast<int>(i));
    ImGui::Separator();
    ImGui::Text("#%zu", i + 1);
    ImGui::SameLine();
    hub_text_field("##name", "Mission name", m.name, -40.0f);
    ImGui::SameLine();
    // The index is only recorded here: erasing the mission inside the loop would shift the rows
    // still to be drawn.
    if (ImGui::SmallButton("x")) out.delete_row = i;
    probe_last_item(fmt::format("Delete mission {}", i + 1));
    hub_text_field("##description", "Description", m.description);
    std::string verify = m.verify_command.value_or("");
    // The field edits a copy, written back only on a change, so a mission without a verify command
    // does not gain an empty one merely by being drawn.
    if (hub_text_field("##verify", "Verify command", verify)) m.verify_command = verify;
    std::string route = m.model_route.value_or("");
    if (!route.empty() || !depends_text(m).empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
      if (!route.empty()) ImGui::TextUnformatted(("model: " + route).c_str());
      if (!depends_text(m).empty()) ImGui::TextUnformatted(("after: " + depends_text(m)).c_str());
      ImGui::PopStyleColor();
    }
    ImGui::PopID();
  }
}

}  // namespace

void show_campaign_draft_modal(CampaignDraftState& draft, bool running, PlannerOutputs& out) {
  bool open = true;
  toolkit_modal(kPlannerId, &open, 560.0f, [&]() -> bool {
    ImGui::TextUnformatted("Plan a campaign");
    ImGui::Separator();
    // Read once for the frame, so both disabled blocks agree. The error text lies between them and
    // keeps its full colour.
    const bool busy = draft.approving;
    ImGui::BeginDisabled(busy);
    const bool review = draft.state == CampaignDraftPhase::Ready;
    if (draft.state == CampaignDraftPhase::Awaiting) {
      ImGui::TextUnformatted("Drafting your campaign plan\xE2\x80\xA6");
      probe_last_item("Drafting your campaign plan");
    } else if (!review) {
      ImGui::TextUnformatted("What do you want to build?");
      hub_text_box("##campaign_goal", draft.request, -1.0f, 90.0f);
      if (button("Draft plan")) out.draft = true;
      if (running) {
        ImGui::SameLine();
        ImGui::TextUnformatted("(agent is busy \xE2\x80\x94 wait for the current run)");
      }
    }
    if (review) {
      ImGui::Spacing();
      ImGui::TextUnformatted("Campaign title:");
      hub_text_field("##campaign_title", "Campaign title", draft.title);
      mission_rows(draft, out);
      ImGui::Separator();
      if (button("Re-draft")) out.back_to_form = true;
      ImGui::SameLine();
      if (button(kApproveLabel)) out.approve = true;
    }
    ImGui::EndDisabled();
    if (draft.error) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.42f, 0.42f, 1.0f));
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(draft.error->c_str());
      probe_last_item("Planner error");
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
    if (busy) ImGui::TextUnformatted("Creating the campaign\xE2\x80\xA6");
    ImGui::Separator();
    ImGui::BeginDisabled(busy);
    const bool cancel = button("Cancel");
    ImGui::EndDisabled();
    return cancel;
  });
  // A close during an approval is not reported, so the planner stays until the write has ended.
  if (!open && !draft.approving) out.close = true;
}

}  // namespace mossvane
