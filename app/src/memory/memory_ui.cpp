/*
 * Draws the memory tab once per frame from MemoryTabState and turns clicks into changes of that
 * state or into queued MemoryAction values. memory_ui first lets the results of finished jobs land
 * in the state, takes the frame's figures, and then draws the search row, filters, toolbar,
 * advanced panels and card list from top to bottom. The cards and the maintenance row receive the
 * shared actions vector and only append to it; apply_memory_actions gets that vector once, after
 * the last row is drawn. Filter changes touch flags only, so the list follows them in the next
 * frame.
 */
#include "memory/memory_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/perf.hpp"
#include "memory/lifecycle.hpp"
#include "memory/memory_blocks.hpp"
#include "memory/memory_centre.hpp"
#include "memory/memory_looks.hpp"
#include "project_init/project_init_card.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

using namespace memview;

// The strength bar's label, "strength 15%".
std::string strength_text(float value) {
  // Clamping comes before the conversion, so a value outside 0..1 cannot print an odd percentage:
  // 1.7 reads 100% and -0.2 reads 0%. lround rounds to the nearest whole number, so 0.154 gives
  // 15.
  return "strength " + std::to_string(static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 100))) +
         "%";
}

// The card of one memory; true when the card itself (not a button) was clicked.
bool memory_card(const MemoryTabState& state, MemoryScope scope, const MemoryRecord& record,
                 std::vector<MemoryAction>& actions) {
  const KindLook look = kind_look(record.kind);
  const bool selected = state.selected_memory_id && *state.selected_memory_id == record.id;
  // A missing salience and a salience of 0 both count as unpinned; any other value is pinned.
  const bool pinned = record.salience && *record.salience != 0;
  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x - 12.0f);
  // These heights are tied to the list's slots in memory_ui, which are 4 larger (112 and 92) for
  // the gap under each card. Change one without the other and the cards overlap or drift apart.
  const float height = state.advanced ? 108.0f : 88.0f;
  // The record's id scopes the widget ids below, so that "##card", "##pin" and "Archive" on one
  // card are not taken for those on another.
  ImGui::PushID(record.id.c_str());
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Everything goes to one draw list, so the order of calls is the order of painting: background,
  // selection frame, hover tint, then the labels and buttons on top.
  draw->AddRectFilled(top, ImVec2(top.x + width, top.y + height), ImGui::GetColorU32(ImGuiCol_FrameBg), 6.0f);
  if (selected) draw->AddRect(top, ImVec2(top.x + width, top.y + height), look.colour, 6.0f, 0, 1.5f);
  // The card's own area goes first so the buttons drawn over it take their
  // clicks; a click the buttons took does not select the card.
  const bool card_clicked = ImGui::InvisibleButton("##card", ImVec2(std::max(width, 1.0f), height));
  // Lets the buttons submitted later, inside the card's area, take the mouse from the card's own
  // button.
  ImGui::SetItemAllowOverlap();
  probe_last_item("card " + record.id);
  // The flag keeps the card counted as hovered even where something overlaps it, so the tint does
  // not go out while the mouse is on one of its buttons.
  const bool card_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
  // The context menu belongs to the last item, so this has to stay ahead of the next widget, while
  // that item is still the card's button. Only an active project memory gets the menu.
  if (scope == MemoryScope::Project && record.status == MemoryStatus::Active &&
      ImGui::BeginPopupContextItem("##card_menu")) {
    if (ImGui::Button((glyph(0xE68E) + "  Preview move to team").c_str())) {
      // The plan is asked for this one memory. A plain button does not close the popup it stands
      // in, hence the explicit close after it.
      actions.push_back(memory_action::PlanTeamPromotion{{record.id}});
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  if (card_hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImU32 overlay = scaled(ImGui::GetColorU32(ImGuiCol_TextSelectedBg), 0.25f);
    draw->AddRectFilled(top, ImVec2(top.x + width, top.y + height), overlay, 6.0f);
    draw->AddRect(top, ImVec2(top.x + width, top.y + height), scaled(overlay, 0.6f), 6.0f);
  }
  // The card's button has moved the cursor below the card, so it is set back to the inner corner,
  // 8 in from the top and the left.
  ImGui::SetCursorScreenPos(ImVec2(top.x + 8, top.y + 8));
  // The group makes each new line start at this inset x instead of at the window's left edge.
  ImGui::BeginGroup();
  // Nothing on a card wraps: its height is fixed, so every label is cut at
  // the card's inner edge instead of running out of it.
  const RowRightEdge edge(top.x + width - 8);
  // Set by Pin, Archive and Restore, and checked at the end so that a press on one of them never
  // counts as selecting the card.
  bool consumed = false;
  // The buttons stand at the row's right end; in a narrow sidebar the kind
  // is cut short, and the scope chip and the strength are left out, rather
  // than drawn under them (the drawer shows them all).
  const bool second_button =
      state.advanced && (record.status == MemoryStatus::Active || record.status == MemoryStatus::Archived ||
                         record.status == MemoryStatus::Superseded);
  // With a card 300 wide starting at x 0 this is 300 - 8 - 24 = 268, or 204 with a second button.
  // The steps of 24 and 64 taken further down to place the buttons must add up to the same figure.
  const float buttons_left = top.x + width - 8 - 24 - (second_button ? 64.0f : 0.0f);
  const std::string head = glyph(look.glyph) + " " + look.label;
  if (ImGui::GetCursorScreenPos().x < buttons_left - 4) {
    // The narrower edge lives only in this block, because the kind label alone shares its line
    // with the buttons; the summary and the tags may run to the card's inner edge.
    const RowRightEdge head_edge(buttons_left - 4);
    truncated_text(look.colour, head);
    probe_last_item("kind " + record.id);
  } else {
    // An empty item of one line's height keeps the row in place, so that the SameLine calls after
    // it have something to continue from.
    ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));
  }
  // SameLine comes first because the cursor then tells where the chip would start. If the chip
  // does not fit, nothing is drawn, and the next SameLine simply lands on the same spot.
  const auto scope_chip = [&](std::string_view text, ImU32 colour) {
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + chip_width(text) <= buttons_left - 4) tinted_chip(text, colour);
  };
  // A project memory gets no chip.
  if (scope == MemoryScope::Team) {
    scope_chip("TEAM", col(kMemoryTeal));
  } else if (scope == MemoryScope::Personal) {
    scope_chip("PERSONAL", col(kMemoryLavender));
  }
  ImGui::SameLine();
  const float strength = memory_strength(state, record.id);
  const std::string strength_label = strength_text(strength);
  // The width memory_strength_bar will take: its bar of 30, the spacing of its SameLine, and the
  // label. Both sides build the label with strength_text, so the measured and the drawn text
  // agree; a change to the bar's width has to be made here too.
  const float strength_width =
      30 + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(strength_label.c_str()).x;
  if (ImGui::GetCursorScreenPos().x + strength_width <= buttons_left - 4) {
    memory_strength_bar(strength);
    probe_last_item("strength " + record.id);
  }
  // The card's buttons, from the row's right end.
  float right = top.x + width - 8;
  right -= 24;
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(right, top.y + 6));
  // The state of `pinned` is fixed for the whole frame, so the colour, the tooltip and the queued
  // value agree even in the frame of the click.
  ImGui::PushStyleColor(ImGuiCol_Text, pinned ? look.colour : weak_colour());
  if (ImGui::Button((glyph(0xE3E2) + "##pin").c_str(), ImVec2(24, 22))) {
    // Pinning writes a salience of 2 and unpinning writes 0. The record itself is const here, so
    // the card keeps its old look until the changed record has been loaded.
    actions.push_back(memory_action::SetSalience{record.id, pinned ? 0u : 2u});
    consumed = true;
  }
  ImGui::PopStyleColor();
  probe_last_item(pinned ? "Unpin " + record.id : "Pin " + record.id);
  if (ImGui::IsItemHovered()) show_tooltip("%s", pinned ? "Unpin" : "Pin");
  if (state.advanced) {
    if (record.status == MemoryStatus::Active) {
      // Moves left by the width kept for the second button: for the card 300 wide, from 268 to
      // 204, which is buttons_left again.
      right -= 64;
      ImGui::SameLine();
      ImGui::SetCursorScreenPos(ImVec2(right, top.y + 6));
      if (ImGui::SmallButton("Archive")) {
        actions.push_back(memory_action::Archive{record.id});
        consumed = true;
      }
      probe_last_item("Archive " + record.id);
    } else if (record.status == MemoryStatus::Archived || record.status == MemoryStatus::Superseded) {
      right -= 64;
      ImGui::SameLine();
      ImGui::SetCursorScreenPos(ImVec2(right, top.y + 6));
      if (ImGui::SmallButton("Restore")) {
        actions.push_back(memory_action::Restore{record.id});
        consumed = true;
      }
      probe_last_item("Restore " + record.id);
    }
  }
  // The buttons were placed by screen position and left the cursor at the row's right end, so the
  // second line is placed by absolute position as well.
  ImGui::SetCursorScreenPos(ImVec2(top.x + 8, top.y + 8 + ImGui::GetTextLineHeightWithSpacing() + 4));
  const std::string& body = record.summary.empty() ? record.text : record.summary;
  // At most the first 240 bytes are copied, so a very long text is not measured whole in each
  // frame. Newlines then become spaces, because the card has room for just one line of it.
  std::string cut = body.substr(0, std::min<std::size_t>(body.size(), 240));
  std::replace(cut.begin(), cut.end(), '\n', ' ');
  truncated_text(ImGui::GetColorU32(ImGuiCol_Text), cut);
  probe_last_item("summary " + record.id);
  const TierLook tier = tier_look(memory_lifecycle_tier(record));
  colored_text(tier.colour, tier.label);
  if (ImGui::IsItemHovered()) show_tooltip("%s", tier.hover);
  // An active memory shows no status word, since that is the ordinary case.
  if (record.status == MemoryStatus::Archived || record.status == MemoryStatus::Superseded ||
      record.status == MemoryStatus::Decided) {
    ImGui::SameLine();
    colored_text(weak_colour(), record.status == MemoryStatus::Archived     ? "ARCHIVED"
                                : record.status == MemoryStatus::Superseded ? "SUPERSEDED"
                                                                            : "DECIDED");
  }
  if (pinned) {
    ImGui::SameLine();
    colored_text(col(216, 162, 0), glyph(0xE46A));
  }
  if (record.outcome_count != 0) {
    ImGui::SameLine();
    colored_text(col(57, 217, 138), glyph(0xE182) + " " + std::to_string(record.outcome_count));
    if (ImGui::IsItemHovered()) show_tooltip("rode this many clean successes (outcome credit)");
  }
  if (!record.tags.empty()) {
    std::string joined;
    for (const std::string& tag : record.tags) {
      if (!joined.empty()) joined += " / ";
      joined += tag;
    }
    ImGui::SameLine();
    truncated_text(weak_colour(), joined);
    probe_last_item("tags " + record.id);
  }
  // The id line appears only in advanced mode, where the card is 20 taller.
  if (state.advanced) truncated_text(weak_colour(), record.id);
  ImGui::EndGroup();
  // The cursor goes to the card's fixed bottom, however much the group held, and the 4 below it
  // completes the slot.
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + height));
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PopID();
  return card_clicked && !consumed;
}

// ImGui calls this when the search text changes its length. Resizing the string may move its
// storage while ImGui goes on writing through Buf, so the new address has to be handed back.
// BufTextLen leaves out the terminator, as the string's own size does.
int grow_search(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

// The style only borrows the waker, which jobs goes on owning, so a style must not be kept longer
// than jobs. Both callers pass it as a temporary.
ProjectInitCardStyle card_style(const MemoryTabJobs& jobs) {
  return ProjectInitCardStyle{widget_colours().selection_stroke, jobs.waker.get()};
}

// Called when no row is left to show. The messages run from the strongest reason to the weakest:
// nothing stored at all, a health filter, history or advanced already on, and last the hint to
// widen the view.
void empty_state(MemoryTabState& state, const MemoryTabJobs& jobs, const std::filesystem::path& workspace,
                 const MemoryUiHost& host) {
  ImGui::Dummy(ImVec2(0, 8));
  // The lists are tested rather than the rows, because the rows are already known to be empty;
  // only empty lists mean that no filter is to blame.
  if (state.project_memories.empty() && state.team_memories.empty() && state.personal_memories.empty()) {
    truncated_text(strong_colour(), "No memories in this workspace.");
    probe_last_item("No memories in this workspace.");
    // Drawn from what the set-up job last read: nothing until it first lands.
    const ProjectSetupFacts* setup = project_setup_of(state, workspace);
    if (!setup || setup->initialized) return;
    // Takes the style's own spacing off the wanted 6 and stops at 0: a spacing of 4 leaves 2, and
    // one of 8 leaves nothing to add.
    ImGui::Dummy(ImVec2(0, std::max(0.0f, 6 - ImGui::GetStyle().ItemSpacing.y)));
    const char* hint =
        setup->looks_new
            ? "This folder is new. Start by telling the agent what you want to build so it can "
              "file intent and a starter AGENTS.md."
            : "Seed how to run it first: install, launch, env, then layers, so agents don't guess.";
    // A wrap position of 0 means the right end of the window's content area, so the hint follows
    // the tab's width.
    ImGui::PushTextWrapPos(0.0f);
    colored_text(weak_colour(), hint);
    ImGui::PopTextWrapPos();
    probe_last_item(hint);
    ImGui::Dummy(ImVec2(0, std::max(0.0f, 8 - ImGui::GetStyle().ItemSpacing.y)));
    // The click only raises a request flag. The toolbar's offer raises the same one, so it does
    // not matter which of the two was used.
    if (project_init_card(setup->looks_new, host.still, card_style(jobs), ImGui::GetContentRegionAvail().x))
      state.project_start_requested = true;
    return;
  }
  if (state.unproven_filter || state.never_recalled_filter) {
    ImGui::TextUnformatted(
        "No memories in this health cohort. Clear the Brain health filters to see everything.");
  } else if (state.history || state.advanced) {
    ImGui::TextUnformatted("No matches for this filter.");
  } else {
    ImGui::TextUnformatted("No active knowledge matches. Try Memory Review, Show history, or Advanced.");
  }
}

}  // namespace

// Below 0.34 the bar has the first colour, below 0.67 the teal, and from there on the green. The
// filled part is a share of 30: a value of 0.5 fills 15, and at 0 only the pale track is left.
void memory_strength_bar(float value) {
  const float v = std::clamp(value, 0.0f, 1.0f);
  const ImU32 colour = v < 0.34f ? col(216, 162, 0) : v < 0.67f ? col(kMemoryTeal) : col(63, 174, 90);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetTextLineHeight();
  // Centres the bar, 6 high, in the text line: a line of 14 puts it 4 down.
  const ImVec2 bar(at.x, at.y + (line - 6) / 2);
  // Drawing on the draw list does not move the cursor, so the Dummy claims the bar's space and
  // SameLine can put the label beside it.
  ImGui::Dummy(ImVec2(30, line));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(bar, ImVec2(bar.x + 30, bar.y + 6), scaled(colour, 0.2f), 3.0f);
  if (v > 0) draw->AddRectFilled(bar, ImVec2(bar.x + 30 * v, bar.y + 6), colour, 3.0f);
  ImGui::SameLine();
  const std::string label = strength_text(v);
  colored_text(weak_colour(), label);
}

// The chip adds 12 to the text's width and 4 to its height. Callers ask chip_width for the room it
// needs, so the padding here and that helper have to agree. The end pointer is passed throughout
// because a string_view need not end in a null character.
void tinted_chip(std::string_view text, ImU32 colour) {
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 end(at.x + size.x + 12, at.y + size.y + 4);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, end, scaled(colour, 0.1f), 5.0f);
  draw->AddRect(at, end, scaled(colour, 0.35f), 5.0f);
  // The tint given here must be the one the chip was filled with, since the text colour is chosen
  // to be readable on it.
  draw->AddText(ImVec2(at.x + 6, at.y + 2), readable_on_tint_here(colour, scaled(colour, 0.1f)), text.data(),
                text.data() + text.size());
  ImGui::Dummy(ImVec2(size.x + 12, size.y + 4));
}

// Reports the click but changes nothing itself: the caller flips its flag, and the new look
// follows when the chip is next drawn with it.
bool filter_chip(std::string_view text, ImU32 colour, bool selected) {
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 end(at.x + size.x + 12, at.y + size.y + 4);
  // The id comes from the text, so two chips with the same text in one id scope would clash, and a
  // chip whose label changes becomes a new item to ImGui.
  const std::string id = "##chip" + std::string(text);
  const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(size.x + 12, size.y + 4));
  probe_last_item(text);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 text_colour =
      selected ? readable_on_tint_here(colour, scaled(colour, 0.16f)) : readable_here(weak_colour());
  if (selected) draw->AddRectFilled(at, end, scaled(colour, 0.16f), 4.0f);
  draw->AddRect(at, end, selected ? scaled(colour, 0.55f) : scaled(weak_colour(), 0.3f), 4.0f);
  draw->AddText(ImVec2(at.x + 6, at.y + 2), text_colour, text.data(), text.data() + text.size());
  return clicked;
}

// An empty error or summary counts as a missing one. A failed pass with the error "timeout" reads
// "tidy failed (timeout)"; without it the brackets go too.
std::string maintenance_job_text(const MaintenanceJob& job) {
  const std::string k = maintenance_kind_label(job.kind);
  const std::string error = job.error && !job.error->empty() ? " (" + *job.error + ")" : "";
  switch (job.status) {
    case MaintenanceJobStatus::Pending:
      return k + " queued";
    case MaintenanceJobStatus::Running:
      return k + " running";
    case MaintenanceJobStatus::Succeeded:
      // The job's own summary wins even when the pass was undone; the plain "undone" or "finished"
      // is used only without one.
      if (job.summary && !job.summary->empty()) return *job.summary;
      return k + (job.undone ? " undone" : " finished");
    case MaintenanceJobStatus::Failed:
      return k + " failed" + error;
    case MaintenanceJobStatus::BackedOff:
      return k + " retry later" + error;
  }
  // Reached only by a status outside the cases above; the switch has no default, so compilers that
  // check switches can point out a case left unhandled.
  return k;
}

void maintenance_job_row(const MaintenanceJob& job, std::vector<MemoryAction>& actions) {
  // The ordinary text colour stays for a pass that finished and was not undone.
  ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  switch (job.status) {
    case MaintenanceJobStatus::Pending:
      colour = weak_colour();
      break;
    case MaintenanceJobStatus::Running:
      colour = col(255, 180, 84);
      break;
    case MaintenanceJobStatus::Succeeded:
      if (job.undone) colour = weak_colour();
      break;
    case MaintenanceJobStatus::Failed:
      colour = col(208, 87, 87);
      break;
    case MaintenanceJobStatus::BackedOff:
      colour = col(216, 162, 0);
      break;
  }
  ImGui::PushID(job.id.c_str());
  // The line wraps inside its block; Undo follows it on its line when there
  // is room, else below it.
  const std::string text = maintenance_job_text(job);
  // The wrap position is measured from the window's left, while the row's edge is a screen
  // position. For a window at 300 and an edge at 592 the text wraps at 292.
  ImGui::PushTextWrapPos(row_right_edge() - ImGui::GetWindowPos().x);
  colored_text(colour, text);
  ImGui::PopTextWrapPos();
  probe_last_item(text);
  // Undo needs a finished pass that was not undone before and that recorded at least one
  // reversible id.
  if (job.status == MaintenanceJobStatus::Succeeded && !job.undone && !job.reversible_ids.empty()) {
    // These sizes belong to the last item, so they have to be read before another one is
    // submitted. The extra 0.5 allows for rounding; anything taller has wrapped, and Undo then
    // goes below it.
    const bool one_line = ImGui::GetItemRectSize().y <= ImGui::GetTextLineHeight() + 0.5f;
    if (one_line && ImGui::GetItemRectMax().x + 6 + button_width("Undo") <= row_right_edge()) ImGui::SameLine(0, 6);
    if (ImGui::SmallButton("Undo")) actions.push_back(memory_action::UndoMaintenance{job.id});
    probe_last_item("Undo");
    if (ImGui::IsItemHovered()) {
      show_tooltip("Reverse this automatic maintenance pass. Authored text is preserved.");
    }
  }
  ImGui::PopID();
}

void memory_ui(MemoryTabState& state, const MemoryTabJobs& jobs,
               const std::optional<std::filesystem::path>& workspace, const MemoryUiHost& host) {
  const PerfSpan span("memory.ui");
  // Without a folder the function ends before any load is started or any action queued.
  if (!workspace) {
    ImGui::TextUnformatted("No folder open.");
    return;
  }
  ensure_memories_loaded(state, jobs, *workspace);
  refresh_project_setup(state, jobs, *workspace, ImGui::GetTime());
  take_scan_results(state);
  // A pending scan ends without any input from the user, so another repaint is asked for;
  // otherwise its result could wait for the next mouse move.
  if (state.scan_pending) jobs.waker->request_repaint_after(100);
  take_tidy_results(state, *workspace);
  refresh_memory_scorecard(state, jobs, *workspace);
  take_share_results(state);
  // Taken after the results above have landed and before any control is drawn. The rows are used
  // until the list is finished, so the controls in between flip flags and leave the lists alone.
  const MemoryFrameFigures& figures = memory_frame_figures(state);

  std::vector<MemoryAction> actions;
  const std::size_t filters = active_filter_count(state);
  // Sets the alpha bits to full, because the theme's selection colour may be translucent and the
  // chip derives its own tints from this one.
  const ImU32 accent = ImGui::GetColorU32(ImGuiCol_TextSelectedBg) | IM_COL32(0, 0, 0, 255);
  const std::string filter_label =
      filters == 0 ? glyph(0xE266) + " Filter" : glyph(0xE266) + " " + std::to_string(filters);
  // The chip also looks selected while the panel is closed if a filter is active, so a shortened
  // list has a visible reason.
  if (filter_chip(filter_label, accent, filters != 0 || state.filter_panel_open)) {
    state.filter_panel_open = !state.filter_panel_open;
  }
  ImGui::SameLine(0, 6);
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  // The buffer size given to InputText counts the terminator, hence the + 1 below: a capacity of
  // 16 offers 17 bytes. Longer text goes through grow_search.
  if (state.search_text.capacity() < 16) state.search_text.reserve(16);
  ImGui::InputTextWithHint("##memory_search", "Search memories...", state.search_text.data(),
                           state.search_text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow_search,
                           &state.search_text);
  probe_last_item("memory search");

  if (state.filter_panel_open) {
    ImGui::Dummy(ImVec2(0, 4));
    // Each entry points at the flag in the state that it shows and flips, which lets one loop
    // serve the scopes and History.
    struct Scope {
      const char* label;
      ImU32 colour;
      bool* on;
    };
    std::vector<Scope> scopes = {{"Project", col(63, 174, 90), &state.project_on},
                                 {"Team", col(kMemoryTeal), &state.team_on}};
    if (!state.personal_memories.empty())
      scopes.push_back({"Personal", col(kMemoryLavender), &state.personal_on});
    scopes.push_back({"History", col(kMemoryArchiveGrey), &state.history});
    for (const Scope& scope : scopes) {
      if (filter_chip(scope.label, scope.colour, *scope.on)) *scope.on = !*scope.on;
      ImGui::SameLine(0, 6);
    }
    if (filters != 0) {
      if (ImGui::SmallButton("Reset")) {
        // Puts back only what its tooltip names; the search text and the two health filters stay
        // as they are.
        state.project_on = state.team_on = state.personal_on = true;
        state.history = false;
        state.kind_visible.fill(true);
      }
      probe_last_item("Reset");
      if (ImGui::IsItemHovered()) show_tooltip("Clear scope, history, and kind filters");
    } else {
      // Each chip above ends with SameLine, so the row has to be closed by hand when no Reset
      // button follows.
      ImGui::NewLine();
    }
    ImGui::Dummy(ImVec2(0, 2));
    for (std::size_t i = 0; i < kMemoryKindDisplayOrder.size(); ++i) {
      const KindLook look = kind_look(kMemoryKindDisplayOrder[i]);
      // The index is the kind's place in the display order, not its enum value, and kind_visible
      // is read the same way.
      if (filter_chip(look.label, look.colour, state.kind_visible[i]))
        state.kind_visible[i] = !state.kind_visible[i];
      if (i + 1 < kMemoryKindDisplayOrder.size()) ImGui::SameLine(0, 6);
    }
  }

  // Toolbar.
  const std::optional<ConsolidationHint> hint = consolidation_hint(state);
  // Passed to framed_block further down, so the left edge is read inside the lambda, where the
  // cursor already stands within the frame. Each item first gives row.next its width, and only
  // then is it drawn.
  const auto toolbar = [&] {
    const float row_left = ImGui::GetCursorScreenPos().x;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    WrapRow row;
    const std::string count = std::to_string(figures.knowledge_count) + " memories";
    row.next(text_width(count));
    ImGui::TextUnformatted(count.c_str());
    probe_last_item(count);
    hover_text(
        "Active memories in the selected Project / Team / Personal scopes (history hidden unless History is "
        "on).");
    if (hint) {
      const std::string review = std::to_string(hint->review_count()) + " to review";
      row.next(chip_width(review));
      tinted_chip(review, col(255, 180, 84));
      probe_last_item(review);
    }
    if (state.history) {
      // tier_counts follows kTierOrder, as the tier row in the advanced part shows; the third
      // entry holds the history count.
      const std::string history = std::to_string(figures.tier_counts[2]) + " history";
      row.next(chip_width(history));
      tinted_chip(history, weak_colour());
      probe_last_item(history);
    }
    if (const ProjectSetupFacts* setup = project_setup_of(state, *workspace); setup && !setup->initialized) {
      // The offer is measured and drawn with the same room, that of a whole row, because it may
      // move to a line of its own.
      const float room = row_right_edge() - row_left;
      row.next(project_init_card_width(setup->looks_new, room));
      if (project_init_card(setup->looks_new, host.still, card_style(jobs), room))
        state.project_start_requested = true;
    }
    const std::string review = glyph(0xE74E) + "  Review";
    row.next(button_width(review));
    if (ImGui::SmallButton(review.c_str())) state.review_requested = true;
    probe_last_item("Review");
    hover_text(
        "Have the agent walk you through consolidation: merge duplicates, retire stale notes, and keep "
        "useful "
        "knowledge active. It asks you what to do before changing anything.");
    row.next(button_width(glyph(0xE094)));
    if (ImGui::SmallButton((glyph(0xE094) + "##reload").c_str())) {
      // Nothing is loaded here. Clearing these keys makes the memories, the graph and the
      // scorecard count as not yet loaded, and ensure_memories_loaded sees that in the next frame
      // at the earliest.
      state.loaded_workspace.reset();
      state.centre.graph_key.reset();
      state.scorecard_workspace.reset();
    }
    probe_last_item("Reload memories");
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("Reload memories and rebuild the visible graph");
    }
    const std::string advanced = glyph(0xE434) + (state.advanced ? "  Advanced on" : "  Advanced");
    row.next(button_width(advanced));
    if (ImGui::SmallButton(advanced.c_str())) state.advanced = !state.advanced;
    probe_last_item("Advanced");
    hover_text("Show brain health, team share, knowledge stats, inactive records, and archive actions");
    ImGui::PopStyleVar();
    if (hint) {
      const std::string line = consolidation_hint_line(*hint);
      truncated_text(weak_colour(), line);
      probe_last_item(line);
    }
    if (!state.recent_jobs.empty()) maintenance_job_row(state.recent_jobs.front(), actions);
  };
  framed_block(scaled(ImGui::GetColorU32(ImGuiCol_FrameBg), 0.55f), ImGui::GetColorU32(ImGuiCol_Border), 7, 6,
               6, toolbar);
  ImGui::Dummy(ImVec2(0, 4));
  if (state.advanced) {
    if (state.scorecard) {
      framed_brain_health_panel(brain_health_inputs(*state.scorecard), state, jobs, *workspace);
    }
    const ImU32 violet = col(kMemoryLavender);
    if (state.kind_counts && (state.active_knowledge_count != 0 || !state.team_memories.empty() ||
                              state.personal_knowledge_count != 0)) {
      framed_knowledge_overview(violet, state, state.team_memories.size());
    }
    std::vector<std::pair<MemoryLifecycleTier, std::size_t>> tiers;
    for (std::size_t i = 0; i < 6; ++i) tiers.emplace_back(kTierOrder[i], figures.tier_counts[i]);
    lifecycle_tier_row(std::move(tiers), state.project_memories.size());
  }
  // Outside advanced mode the share row shows up only when there is something to tell: a waiting
  // outbox, a share in progress, its last message, or a preview.
  if (state.advanced || state.outbox_count != 0 || state.sharing || state.last_share_message ||
      state.team_promotion_preview) {
    team_share_row(state, actions, jobs, *workspace);
    if (state.team_promotion_preview) {
      // The panel draws from the preview itself, so it only reports the dismissal, and the preview
      // is dropped after the call has returned.
      bool dismiss = false;
      framed_team_promotion_preview(*state.team_promotion_preview, actions, dismiss);
      if (dismiss) state.team_promotion_preview.reset();
    }
  }
  if (state.status_text) {
    colored_text(col(208, 87, 87), *state.status_text);
    probe_last_item(*state.status_text);
  }
  ImGui::Separator();

  const std::vector<MemoryRow>& rows = figures.rows;
  std::optional<std::string> clicked;
  if (rows.empty()) {
    empty_state(state, jobs, *workspace, host);
  } else {
    const std::size_t listed = listed_row_count(state, rows.size());
    // Read after the toolbar may have switched advanced, just as memory_card does, so the slot and
    // the card's height agree in that frame too.
    const float slot = state.advanced ? 112.0f : 92.0f;
    // A scope's header takes a line, not a card's slot: a full slot left an
    // empty band the height of a card between the header and its first card.
    const float header_slot = ImGui::GetTextLineHeight() + 8.0f;
    ImGui::BeginChild("##memory_list", ImVec2(0, 0), false);
    // With no vertical spacing, a row's position depends on nothing but the sum of the slots
    // before it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    // Only the rows inside the visible band are built; the heights of the
    // others are summed so the scroll extent stays right.
    const float left = ImGui::GetCursorPosX();
    const float view_top = ImGui::GetScrollY();
    const float view_bottom = view_top + ImGui::GetWindowHeight();
    float y = ImGui::GetCursorPosY();
    for (std::size_t i = 0; i < listed; ++i) {
      const MemoryRow& row = rows[i];
      const float h = row.is_header() ? header_slot : slot;
      // Rows that are only partly in view count as visible. With the view starting at 200, a card
      // in a slot from 92 to 184 is skipped and the one from 184 to 276 is drawn.
      if (y + h >= view_top && y <= view_bottom) {
        if (row.is_header()) {
          ImGui::SetCursorPos(ImVec2(left + 4, y + 4));
          colored_text(weak_colour(), row.header);
          probe_last_item("header " + row.header);
        } else {
          ImGui::SetCursorPos(ImVec2(left, y));
          if (memory_card(state, row.scope, *row.record, actions)) clicked = row.record->id;
        }
      }
      y += h;
    }
    // Moving the cursor alone does not extend the scroll area; the empty item at the summed height
    // does, and the button below starts from there.
    ImGui::SetCursorPos(ImVec2(left, y));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopStyleVar();
    if (listed < rows.size()) {
      const std::string more = "Show " + std::to_string(rows.size() - listed) + " more";
      if (ImGui::Button(more.c_str())) state.show_all_rows = true;
      probe_last_item(more);
      if (ImGui::IsItemHovered()) show_tooltip("Show every matching memory");
    }
    ImGui::EndChild();
  }
  // Applied after the list so that all cards of one frame see the same selection. The change is
  // flagged even when the clicked card was already selected.
  if (clicked) {
    state.selected_memory_id = *clicked;
    state.centre.selection_changed = true;
    // The memory centre beside the tab shows the card in its drawer; the
    // floating detail window is for memories named elsewhere (a link in
    // the chat), and over the drawer it would only repeat it.
    state.centre.drawer_open = true;
  }
  // Comes last because the actions may change the records that the rows above were drawn from.
  apply_memory_actions(state, jobs, *workspace, actions);
}

}  // namespace mossvane
