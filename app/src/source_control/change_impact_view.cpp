/*
 * Paints the sidebar's body of changes once a frame from SourceControlState and writes clicks back
 * into it. show_changes_scroll_area drives the pass: the framed impact box and, while it is open,
 * the details window, then the sections. The box calls the hand-off directly, whereas the window's
 * contents get a report and an ImpactDetailsRequests and leave the acting to the caller. Box and
 * window share impact_report, which feeds both, and impact_details_open, which the box's buttons
 * and the window's closing set.
 */
#include "source_control/change_impact_view.hpp"

#include <imgui.h>

#include <algorithm>

#include "source_control/change_rows.hpp"
#include "source_control/impact_handoff.hpp"
#include "source_control/leftover_worktrees.hpp"
#include "source_control/scm_painters.hpp"
#include "source_control/scm_rules.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/count_chip.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

constexpr char32_t kImpactBolt = 0xE2DE;    // lightning
constexpr char32_t kImpactWrench = 0xE5D4;  // wrench
constexpr char32_t kImpactList = 0xE2F0;    // list
constexpr char32_t kImpactEye = 0xE220;     // eye
const Rgba kImpactGrey = rgb(0x88, 0x88, 0x88);

// The switch has no default, so a compiler can warn when a level is added. Noise breaks out to the
// grey below it, which also serves a value outside the enum.
Rgba impact_risk_colour(ImpactLevel level) {
  switch (level) {
    case ImpactLevel::High:
      return kScmRed;
    case ImpactLevel::Medium:
      return kScmAmber;
    case ImpactLevel::Low:
      return kScmGreen;
    case ImpactLevel::Noise:
      break;
  }
  return kImpactGrey;
}

// The text is passed by its two ends, so a string_view needs no closing zero and a percent sign is
// not read as a format. Push and pop test the same optional, which keeps ImGui's colour stack
// balanced.
void impact_label(std::string_view text, std::optional<Rgba> colour = std::nullopt) {
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, im_colour(*colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (colour) ImGui::PopStyleColor();
}

// High, Med and Low are drawn even at 0, so their places hold from report to report. The noise
// chip joins them only above 0.
void risk_chips(const ChangeImpactReport& report) {
  count_chip("High", report.high, kScmRed);
  ImGui::SameLine();
  count_chip("Med", report.medium, kScmAmber);
  ImGui::SameLine();
  count_chip("Low", report.low, kScmGreen);
  if (report.noise > 0) {
    ImGui::SameLine();
    count_chip("Noise", report.noise, widget_colours().weak_text);
  }
}

// A button that shows its hover text also while disabled.
bool impact_button(const char* id, const std::string& label, const char* hover, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = scm_text_button(id, label);
  ImGui::EndDisabled();
  // ImGui reports no hover for a disabled item unless this flag is given, and a greyed button
  // could then not explain itself.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip("%s", hover);
  return clicked && enabled;
}

// Takes what follows the last '/', and looks for a backslash only when there is no '/'. So
// src/lib.rs gives lib.rs, a bare name comes back whole, and a path ending in a separator gives an
// empty name.
std::string file_name_of(std::string_view path) {
  std::size_t at = path.rfind('/');
  if (at == std::string_view::npos) at = path.rfind('\\');
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

}  // namespace

// The invisible button comes first: it takes the row's space and settles hover and click, and the
// rest is painted over its rectangle through the draw list. Its id is a fixed string, so a caller
// drawing several rows must push an id around each, as show_impact_symbol_list does.
bool paint_impact_symbol_row(const ImpactItem& s) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // ImGui asserts on an invisible button of zero width, so a pane with no room left still gets a
  // row of 40.
  const float width = std::max(40.0f, ImGui::GetContentRegionAvail().x);
  const bool clicked = ImGui::InvisibleButton("##impact_row", ImVec2(width, 44.0f));
  const bool hovered = ImGui::IsItemHovered();
  if (item_probe_on()) probe_last_item("Impact row " + s.name);
  const ImVec2 max(min.x + width, min.y + 44.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& colours = widget_colours();
  if (hovered) dl.AddRectFilled(min, max, im_colour(scale_color(colours.selection_fill, 0.22f)), 4.0f);
  // Painted after the hover fill, so the level's colour stays visible on a hovered row.
  dl.AddRectFilled(min, ImVec2(min.x + 3, max.y), im_colour(impact_risk_colour(s.level)));
  const bool noise = s.level == ImpactLevel::Noise;
  // Both text lines are cut 6 points short of the right edge: a row 300 wide starting at x 0 has
  // its text between 10 and 294.
  const float limit = std::max(min.x + 10 + 20, max.x - 6);
  const std::string first = std::string(to_string(s.level)) + "  " + s.name;
  paint_clipped_text(dl, scm_text_font(), 12.5f, ImVec2(min.x + 10, min.y + 5),
                     noise ? colours.weak_text : colours.text, first, limit);
  const std::string second =
      file_name_of(s.path) + ":" + std::to_string(s.start_line) + "  \xC2\xB7  " + s.detail;
  paint_clipped_text(dl, scm_text_font(), 11.0f, ImVec2(min.x + 10, min.y + 22), colours.weak_text, second,
                     limit);
  if (hovered) {
    show_tooltip("%s\n%s\n\nClick to open diff", s.advice.c_str(), s.path.c_str());
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return clicked;
}

// Draws the ranked rows, then the line for those left out, then the toggle with the noisy rows
// behind it. A report with neither kind ends early with a message. show_noise belongs to the
// caller, so the choice can outlast the window.
void show_impact_symbol_list(const ChangeImpactReport& report, bool& show_noise, ImpactDetailsRequests& out) {
  const ImpactSymbolList list = impact_symbol_list(report);
  if (list.rows.empty() && list.noise.empty()) {
    impact_label("No touched source symbols in this diff.");
    probe_last_item("No touched source symbols in this diff.");
    return;
  }
  if (ImGui::BeginChild("scm_change_impact_modal_list", ImVec2(640, 420), false)) {
    // One counter runs through ranked and noisy rows alike: after 3 ranked rows the first noisy
    // one gets id 3. Two symbols with the same name and file therefore still click separately.
    int id = 0;
    const auto row = [&](const ImpactItem* s) {
      ImGui::PushID(id++);
      if (paint_impact_symbol_row(*s)) out.open_file = s->path;
      ImGui::PopID();
    };
    for (const ImpactItem* s : list.rows) row(s);
    if (list.more > 0) {
      const std::string more = impact_more_label(list.more);
      impact_label(more, widget_colours().weak_text);
      probe_text("Impact more", more);
    }
    if (!list.noise.empty()) {
      const std::string label =
          impact_noise_toggle_label(glyph_text(kImpactEye), list.noise.size(), show_noise);
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 1));
      const bool toggle = scm_text_button(
          "##noise_toggle", label,
          "Common identifiers like open/label/ui match everywhere and are not useful blast-radius "
          "signals.");
      ImGui::PopStyleVar();
      probe_text("Noise toggle", label);
      probe_last_item("Noise toggle");
      // The rows below test the flag after this flip and follow in the same frame, while the label
      // above was made with the old value and catches up in the next.
      if (toggle) show_noise = !show_noise;
      if (show_noise)
        for (const ImpactItem* s : list.noise) row(s);
    }
  }
  // Stands outside the if because ImGui wants EndChild whatever BeginChild returned.
  ImGui::EndChild();
}

// Starts nothing itself: a click fills `out`, so the contents can be drawn from a copy of the
// report and without the state.
void show_change_impact_details(const ChangeImpactReport& report, bool& show_noise,
                                ImpactDetailsRequests& out) {
  // The wrap position is measured from the window's left edge, so the cursor's x is added to get
  // 640 points of text from where it starts.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640.0f);
  impact_label("React to the summary \xE2\x80\x94 send it to the agent instead of re-analyzing yourself.",
               widget_colours().weak_text);
  impact_label(report.summary);
  risk_chips(report);
  impact_label("Scope: " + report.scope, widget_colours().weak_text);
  if (impact_button("##modal_verify", glyph_text(kImpactBolt) + " Ask agent to verify",
                    "Agent checks callers and returns SAFE TO COMMIT or NEEDS FIXES",
                    impact_can_verify(report)))
    out.handoff = std::make_pair(std::string(impact_verify_focus(report)), std::string(kImpactVerifyLabel));
  probe_last_item("Modal ask agent to verify");
  ImGui::SameLine();
  // Not tied to impact_can_verify as the button before it is, so it stays live for a report that
  // holds nothing but noise.
  if (impact_button("##modal_fix", glyph_text(kImpactWrench) + " Fix risks with agent",
                    "Agent inspects findings and fixes real breakages", true))
    out.handoff = std::make_pair(std::string(kImpactFixFocus), std::string(kImpactFixLabel));
  probe_last_item("Fix risks with agent");
  ImGui::Separator();
  impact_label("What to check (click opens diff)");
  show_impact_symbol_list(report, show_noise, out);
  impact_label(report.note, widget_colours().weak_text);
  ImGui::PopTextWrapPos();
  // An item without height that keeps the contents 640 wide when the texts and the list do not
  // fill them.
  ImGui::Dummy(ImVec2(640, 0));
}

// Has two heads: a dead button with a spinner while a job is pending, else the live button, joined
// by Details once there is a report. The summary, the chips and the three action buttons below
// need a report too.
void show_change_impact_frame(SourceControlState& state, ScmServices& services) {
  ImGui::AlignTextToFramePadding();
  // The title row stays one line in a narrow pane: cut with an ellipsis
  // (the whole text on hover) rather than wrapped a letter a line.
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  text_before("Change impact", row_end_x());
  ImGui::PopStyleColor();
  probe_last_item("Change impact title");
  // The subtitle needs more than 48 points to the right of the title; with less it is left out
  // rather than cut to a few letters.
  if (row_end_x() - ImGui::GetItemRectMax().x > 48.0f) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
    text_before("Decide risk \xE2\x80\x94 don't re-read the diff.", row_end_x());
    ImGui::PopStyleColor();
    probe_last_item("Change impact subtitle");
  }
  // The button keeps its id and place but is disabled, so no second analysis can be started from
  // here while one runs.
  if (state.impact_pending) {
    impact_button("##analyze", "Analyze change impact", "Change-impact analysis is already running.", false);
    probe_last_item("Analyze change impact disabled");
    ImGui::SameLine();
    show_spinner(kScmTeal);
    ImGui::SameLine();
    impact_label("Analyzing\xE2\x80\xA6");
    probe_last_item("Analyzing");
  } else {
    if (impact_button("##analyze", "Analyze change impact",
                      "Rank touched symbols by likely blast radius (runs off the UI thread).", true) &&
        state.workspace_root) {
      // Reached only with a workspace root; without one the button can still be pressed and the
      // click does nothing.
      start_change_impact(state, services);
    }
    probe_last_item("Analyze change impact");
    if (state.impact_report) {
      ImGui::SameLine();
      if (impact_button("##details", glyph_text(kImpactList) + " Details",
                        "Open the ranked findings and agent actions", true))
        state.impact_details_open = true;
      probe_last_item("Impact details");
    }
  }
  // Tested after the buttons, because a click on Analyze above drops the old report within this
  // same frame, and the reference below needs one.
  if (!state.impact_report) return;
  const ChangeImpactReport& report = *state.impact_report;
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushTextWrapPos(0.0f);
  impact_label(report.summary);
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 2));
  risk_chips(report);
  ImGui::Dummy(ImVec2(0, 6));
  if (impact_button(
          "##verify", glyph_text(kImpactBolt) + " Ask agent to verify",
          "Send the ranked high/medium symbols to the agent and get SAFE TO COMMIT or NEEDS FIXES back.",
          impact_can_verify(report))) {
    build_change_impact_handoff(state, impact_verify_focus(report), kImpactVerifyLabel);
  }
  probe_last_item(impact_can_verify(report) ? "Ask agent to verify" : "Ask agent to verify disabled");
  ImGui::SameLine();
  if (impact_button("##fix", glyph_text(kImpactWrench) + " Fix risks",
                    "Ask the agent to inspect the impact list and fix anything broken.", true))
    build_change_impact_handoff(state, kImpactFixFocus, kImpactFixLabel);
  probe_last_item("Fix risks");
  ImGui::SameLine();
  // Clears only the window's flag; the report stays, and with it the box's summary and counts.
  if (impact_button("##local", glyph_text(scm_icon::kCheck) + " Looks local",
                    "Dismiss details \xE2\x80\x94 blast radius looks local", true))
    state.impact_details_open = false;
  probe_last_item("Looks local");
}

// The impact box and its window are drawn only while the tree has changes. The four sections are
// called in either case, and the clean line closes a tree without changes.
void show_changes_scroll_area(SourceControlState& state, ScmServices& services,
                              const GitStatusSnapshot& snapshot) {
  show_pending_file_action(state, services);
  if (!state.leftover_worktrees.empty()) {
    ImGui::Dummy(ImVec2(0, 4));
    ScmFrameStyle style{8, 8, 6, 6, Rgba{}, Rgba{0x77, 0x59, 0x00, 0x8C}, ImGui::GetStyle().FrameRounding};
    framed_region(style, [&] { show_leftover_worktrees(state, services, kScmAmber); });
  }
  if (tree_has_changes(snapshot)) {
    const ChromeColours& colours = widget_colours();
    ScmFrameStyle style{10, 10, 8, 8, colours.card, colours.separator, 8};
    framed_region(style, [&] { show_change_impact_frame(state, services); });
    // Filled inside the window and acted on after it, so a hand-off or an opened file does not
    // change the state halfway through the drawing.
    ImpactDetailsRequests requests;
    // Both are needed: the flag may be set while no report is held, and then there is nothing to
    // show.
    if (state.impact_details_open && state.impact_report) {
      // The window reads a copy: a hand-off below may drop the report.
      const ChangeImpactReport report = *state.impact_report;
      bool open = true;
      show_modal_window(
          "scm_change_impact_modal", ModalSizeLimits{660, 0, 0, 680, 0, false},
          [&](bool* o) {
            const ModalTitleResponse title = draw_modal_title_bar_str("Change impact", o);
            show_change_impact_details(report, state.impact_show_noise, requests);
            return title;
          },
          &open);
      // `open` starts true in each frame and turns false when the window is closed, for instance
      // with Escape. Only then is the flag in the state touched.
      if (!open) state.impact_details_open = false;
    }
    if (requests.handoff)
      build_change_impact_handoff(state, requests.handoff->first, requests.handoff->second);
    // The side of the diff is chosen from the snapshot. The flag is left alone here, so the user
    // can go through the symbols one after another.
    if (requests.open_file)
      open_change_review_file(state, services, *requests.open_file,
                              impact_opens_staged(snapshot, *requests.open_file));
    ImGui::Dummy(ImVec2(0, 6));
  }
  // The order of this list is the order on screen, conflicts first. Each kind binds a reference to
  // its list in the snapshot, so no entries are copied.
  for (const ChangeSection kind :
       {ChangeSection::Conflicts, ChangeSection::Staged, ChangeSection::Changes, ChangeSection::Untracked}) {
    const std::vector<GitStatusEntry>& entries = kind == ChangeSection::Conflicts ? snapshot.conflicted
                                                 : kind == ChangeSection::Staged  ? snapshot.staged
                                                 : kind == ChangeSection::Changes ? snapshot.unstaged
                                                                                  : snapshot.untracked;
    show_change_section(state, services, section_title(kind), entries, kind);
  }
  if (!tree_has_changes(snapshot)) {
    ImGui::Dummy(ImVec2(0, 4));
    impact_label("Working tree clean.", widget_colours().weak_text);
    probe_last_item("Working tree clean.");
  }
}

}  // namespace mossvane
