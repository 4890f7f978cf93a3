/*
 * Draws Plan Mode anew each frame: the heading, an error if there is one, then whichever of three
 * phase bodies `draft.state` picks. Text fields write straight into the draft, while buttons only
 * set a flag or a row index in the outputs, so nothing here changes the phase or takes a mission
 * out of the list. The outputs are set but not cleared, so the caller hands in fresh ones each
 * frame. All three phases share the button helper, and the draft's approving flag reaches them as
 * `locked`.
 */
#include "board/campaign_draft_modal.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Used twice by the modal body: as the width it reserves and as the distance to its wrap position.
constexpr float kDraftBodyWidth = 580.0f;
constexpr Rgba kDraftErrorRed = rgb(255, 107, 107);
// The icon font's glyphs as UTF-8 (the board's views name a helper of
// their own `glyph_text`): U+E1C8 and U+E3D0.
constexpr const char* kPlanGlyph = "\xEE\x87\x88";
constexpr const char* kApproveGlyph = "\xEE\x8F\x90";

bool draft_field(const char* id, const char* hint, std::string& text, float width) {
  ImGui::SetNextItemWidth(width);
  // ImGui counts the terminator in the buffer size, hence capacity + 1. When typed text needs more
  // room, the resize callback reaches the string through `&text`.
  const bool changed = ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                                ImGuiInputTextFlags_CallbackResize, resize_string, &text);
  return changed;
}

void draft_weak_text(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  // A view need not end in a null, so its length goes in through `%.*s`. A percent sign in the
  // text is shown as it stands.
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
}

// A button that can be greyed out; true when clicked while enabled.
bool draft_button(const std::string& label, bool enabled, std::string_view probe) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::EndDisabled();
  // A greyed-out button is noted under a different name, "Draft plan" becoming "Draft plan
  // (disabled)", so a test can tell both states apart by name.
  if (item_probe_on()) probe_last_item(enabled ? std::string(probe) : std::string(probe) + " (disabled)");
  return clicked && enabled;
}

void describe_phase(CampaignDraftState& draft, bool busy, bool locked, PlannerOutputs& out) {
  ImGui::TextUnformatted("What do you want to build?");
  // Three text lines plus the frame's top and bottom padding; the negative width stretches the
  // field towards the window's right edge.
  ImGui::InputTextMultiline(
      "##campaign_goal", draft.request.data(), draft.request.capacity() + 1,
      ImVec2(-1.0f, ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2),
      ImGuiInputTextFlags_CallbackResize, resize_string, &draft.request);
  if (item_probe_on()) probe_last_item("Campaign goal");
  // The toolkit's multi-line field has no hint of its own: paint it over
  // the empty field.
  if (draft.request.empty() && !ImGui::IsItemActive()) {
    // `IsItemActive` asks about the last item, so this check has to stay right behind the goal
    // field. The hint goes away as soon as the field has the focus, even before a letter is typed.
    field_hint("e.g. Add a dark-mode toggle to Settings, persisted and applied across the whole app",
               im_colour(widget_colours().weak_text));
  }
  ImGui::Dummy(ImVec2(0, 8));
  if (draft_button("Draft plan", !locked && draft_plan_enabled(draft.request, busy), "Draft plan"))
    out.draft = true;
  ImGui::SameLine();
  if (draft_button("Cancel", !locked, "Cancel")) out.close = true;
  if (busy) {
    ImGui::SameLine();
    draft_weak_text("(agent is busy \xE2\x80\x94 wait for the current run)");
    if (item_probe_on()) probe_last_item("Agent busy hint");
  }
}

void drafting_phase(const CampaignDraftState& draft, bool locked, PlannerOutputs& out) {
  show_spinner(widget_colours().accent);
  ImGui::SameLine();
  ImGui::TextUnformatted("Drafting your campaign plan\xE2\x80\xA6");
  if (item_probe_on()) probe_last_item("Drafting your campaign plan");
  ImGui::Dummy(ImVec2(0, 6));
  // Trimmed for display only; the request itself keeps its spaces, as this phase takes the draft
  // as const.
  draft_weak_text(trim_unicode(draft.request));
  ImGui::Dummy(ImVec2(0, 8));
  if (draft_button("Cancel", !locked, "Cancel")) out.close = true;
}

void review_phase(CampaignDraftState& draft, bool busy, bool locked, PlannerOutputs& out) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Campaign title:");
  ImGui::SameLine();
  draft_field("##campaign_title", "", draft.title, 380.0f);
  if (item_probe_on()) probe_last_item("Campaign title");
  ImGui::Dummy(ImVec2(0, 4));
  draft_weak_text(draft_review_summary(draft.missions.size()));
  ImGui::Dummy(ImVec2(0, 4));

  // The rows' own height, capped at 340 points.
  const float row_height = ImGui::GetFrameHeightWithSpacing() * 3 + 16.0f;
  const float rows_height =
      std::min(340.0f, row_height * static_cast<float>(std::max<std::size_t>(draft.missions.size(), 1)));
  ImGui::BeginChild("##plan_rows", ImVec2(0, rows_height), false);
  // Only the index comes back through `out.delete_row`; the list keeps its length while it is
  // being drawn.
  show_campaign_plan_rows(draft.missions, out.delete_row);
  ImGui::EndChild();

  if (!draft.notes.empty()) {
    ImGui::Dummy(ImVec2(0, 4));
    draft_weak_text("Planner notes:");
    for (const std::string& note : draft.notes) draft_weak_text("- " + note);
  }
  ImGui::Dummy(ImVec2(0, 8));
  if (draft_button(std::string(kApproveGlyph) + "  Approve & Run",
                   !locked && draft_approve_enabled(draft, busy), "Approve & Run"))
    out.approve = true;
  ImGui::SameLine();
  if (draft_button("Re-draft", !locked && draft_redraft_enabled(busy), "Re-draft")) out.back_to_form = true;
  ImGui::SameLine();
  if (draft_button("Cancel", !locked, "Cancel")) out.close = true;
}

}  // namespace

// The caller pushes an id for each row, since "##name", "##description", "##verify" and "Remove"
// are the same in all of them. It also sets the item width, from which the row takes its right
// edge, and `index` must lie within `missions`.
void campaign_plan_row(std::size_t index, std::vector<CampaignDraftMission>& missions,
                       const std::string& dependency_text, std::optional<std::size_t>& remove) {
  CampaignDraftMission& m = missions[index];
  const std::string number = "#" + std::to_string(index + 1);
  // Every field ends where the row's item width does, inside its frame.
  const float row_right = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  ImGui::TextUnformatted(number.c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  draft_field("##name", "mission name", m.name, 300.0f);
  if (item_probe_on()) probe_last_item("Mission name " + number);
  if (!dependency_text.empty()) {
    ImGui::SameLine();
    ImGui::TextUnformatted(dependency_text.c_str());
    if (item_probe_on()) probe_last_item(number + " " + dependency_text);
  }
  ImGui::SameLine();
  // Zero-based, unlike the number on screen: "Remove" on row #2 stores 1. Erasing here instead
  // would leave `m` dangling for the fields below. Without a click `remove` keeps its value.
  if (ImGui::Button("Remove")) remove = index;
  if (item_probe_on()) probe_last_item("Remove mission " + std::to_string(index + 1));
  if (ImGui::IsItemHovered()) show_tooltip("Drop this mission from the plan");

  draft_field("##description", "one-line description", m.description, ImGui::CalcItemWidth());
  if (item_probe_on()) probe_last_item("Mission description " + number);

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("verify");
  ImGui::SameLine();
  // Edited through a copy because the command is optional and a text field needs a string to work
  // on.
  std::string verify = m.verify_command.value_or("");
  const std::string hint(kDraftVerifyHint);
  if (draft_field("##verify", hint.c_str(), verify,
                  std::max(row_right - ImGui::GetCursorScreenPos().x, 1.0f))) {
    // Clearing the field goes back to "no command" rather than storing an empty one. This runs
    // only on an edit, so merely drawing a mission without a command leaves it without one.
    if (verify.empty()) {
      m.verify_command.reset();
    } else {
      m.verify_command = verify;
    }
  }
  if (item_probe_on()) probe_last_item("Mission verify " + number);
}

void show_campaign_plan_rows(std::vector<CampaignDraftMission>& missions, std::optional<std::size_t>& remove) {
  const ChromeColours& colours = widget_colours();
  for (std::size_t i = 0; i < missions.size(); ++i) {
    const std::string deps = draft_dependency_text(missions[i]);
    // The position serves as the id, so two missions with the same name still have separate
    // fields.
    ImGui::PushID(static_cast<int>(i));
    {
      FramedGroup frame(outlined_frame(colours.separator, Rgba{}, 6, 6, ImGui::GetStyle().FrameRounding));
      // The row reads this back through `CalcItemWidth` to end its fields inside the frame; the
      // floor of 1 matters because ImGui gives zero and negative widths meanings of their own.
      ImGui::PushItemWidth(std::max(avail_width(), 1.0f));
      campaign_plan_row(i, missions, deps, remove);
      ImGui::PopItemWidth();
      // Closed before its rectangle is read and before the gap below is added, so the 4 points
      // fall between frames and not inside one.
      frame.end();
      if (item_probe_on()) probe_rect("Plan row #" + std::to_string(i + 1), frame.rect());
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PopID();
  }
}

void show_campaign_draft_modal(CampaignDraftState& draft, bool busy, PlannerOutputs& out) {
  ImGui::PushID("campaign_draft_body");
  // An item without height that holds the full width, so a phase with little content does not make
  // the body narrower.
  ImGui::Dummy(ImVec2(kDraftBodyWidth, 0));
  // Wrap positions count from the window's left edge, not the screen's: with the cursor at x = 8
  // the text wraps at 588.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kDraftBodyWidth);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  ImGui::TextUnformatted((std::string(kPlanGlyph) + "  Plan Mode").c_str());
  ImGui::PopStyleColor();
  if (item_probe_on()) probe_last_item("Plan Mode");
  draft_weak_text(
      "Describe what you want built. The agent drafts a campaign of missions; review it, then Approve & Run "
      "to "
      "swarm it to completion.");
  ImGui::Dummy(ImVec2(0, 8));
  // Stands above whichever phase is drawn and does not replace it, so the phase's buttons stay
  // within reach after a failure.
  if (draft.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kDraftErrorRed));
    ImGui::TextWrapped("%s", draft.error->c_str());
    ImGui::PopStyleColor();
    if (item_probe_on()) probe_last_item("Planner error: " + *draft.error);
    ImGui::Dummy(ImVec2(0, 6));
  }
  // An approval being written keeps the rows as they were sent.
  const bool locked = draft.approving;
  switch (draft.state) {
    case CampaignDraftPhase::None:
      describe_phase(draft, busy, locked, out);
      break;
    case CampaignDraftPhase::Awaiting:
      drafting_phase(draft, locked, out);
      break;
    case CampaignDraftPhase::Ready:
      review_phase(draft, busy, locked, out);
      break;
  }
  if (locked) draft_weak_text("Creating the campaign\xE2\x80\xA6");
  ImGui::PopTextWrapPos();
  ImGui::PopID();
}

}  // namespace mossvane
