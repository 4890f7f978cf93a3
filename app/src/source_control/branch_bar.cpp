/*
 * Draws the source control branch row (branch button, fetch, refresh and sync or publish) and the
 * pop-up for switching or creating a branch. Fetch, refresh, sync and the branch listing are
 * started from here through the services, whereas a branch switch or creation is only returned as
 * a BranchRequests value for the caller to carry out. The picker's filter text, new name and form
 * flag live in SourceControlState, so they last from frame to frame and are reset when the pop-up
 * is opened. A flag in ImGui's window storage remembers whether the pop-up was shown in the
 * previous frame.
 */
#include "source_control/branch_bar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "git/commands.hpp"
#include "source_control/scm_painters.hpp"
#include "source_control/scm_rules.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Width of the picker's content; the window itself is wider by the padding on both sides.
constexpr float kPickerWidth = 360.0f;
constexpr float kBranchRowHeight = 25.0f;
// With 6 pixels of spacing a row takes 31, so nine rows (279) fit whole and a tenth (310) makes
// the list scroll.
constexpr float kBranchListMax = 300.0f;
// The spinner's angle comes from the clock, so this interval sets how smooth the turning looks,
// not how fast it is.
constexpr std::uint32_t kSpinnerRepaintMs = 80;

// Clears what the user typed and folds the create form; the loaded branch list is left alone.
void reset_picker(SourceControlState& state) {
  state.branch_filter.clear();
  state.new_branch_name.clear();
  state.create_branch_open = false;
}

// A turning arc in `colour`, `size` across, centred on `centre`.
void paint_spinner(ImDrawList& dl, ImVec2 centre, float size, Rgba colour) {
  // One pixel less than half the size, because the 2 pixel stroke reaches one pixel beyond the
  // path: size 12 gives radius 5 and an outer edge at 6.
  const float radius = size / 2 - 1;
  // Six radians a second is a little over one second per turn.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  constexpr int kSegments = 16;
  dl.PathClear();
  for (int i = 0; i <= kSegments; ++i) {
    // The arc spans 4.5 radians, about 258 degrees, which leaves the gap that makes the rotation
    // visible.
    const float a = start + (static_cast<float>(i) / kSegments) * 4.5f;
    dl.PathLineTo(ImVec2(centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius));
  }
  dl.PathStroke(im_colour(colour), 0, 2.0f);
}

// The sync button's amber frame (syncing, or commits to move).
void paint_amber_frame() {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float r = ImGui::GetStyle().FrameRounding;
  // Reads the last item's rectangle, so it has to run straight after the button. The tint lands on
  // top of the label, and its low alpha keeps the text readable.
  dl.AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), im_colour(at_alpha(kScmAmber, 41)), r);
  dl.AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), im_colour(at_alpha(kScmAmber, 179)), r, 0,
             1.0f);
}

// A text button whose own fill is transparent, so a frame painted under
// it shows.
bool amber_button(const char* id, std::string_view label, const char* hover) {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  const bool clicked = scm_text_button(id, label, hover, kScmAmber);
  ImGui::PopStyleColor();
  paint_amber_frame();
  return clicked;
}

// Behind comes before ahead: two commits to pull and one to push read as down 2, up 1.
std::string sync_label(const GitStatusSnapshot& snapshot) {
  return glyph_text(scm_icon::kArrowDown) + std::to_string(snapshot.behind) + " " +
         glyph_text(scm_icon::kArrowUp) + std::to_string(snapshot.ahead);
}

// The width of the button `show_sync_button` draws.
float sync_button_width(const SourceControlState& state, const GitStatusSnapshot& snapshot) {
  // The cases must follow the same order and use the same texts as show_sync_button, or the row
  // would wrap at the wrong width. The leading spaces make room for the spinner.
  const char* fixed = state.sync_running ? "    Syncing" : !snapshot.upstream ? "Publish" : nullptr;
  const std::string label = fixed ? std::string(fixed) : sync_label(snapshot);
  return text_extent(scm_text_font(), ImGui::GetFontSize(), label).x + ImGui::GetStyle().FramePadding.x * 2;
}

// Picks one of three forms: a disabled button while a sync runs, Publish when the branch has no
// upstream, otherwise the counts.
void show_sync_button(SourceControlState& state, ScmServices& services, const GitStatusSnapshot& snapshot) {
  // Checked first and left early, so a second sync cannot be started from this button while one is
  // running.
  if (state.sync_running) {
    const std::string hover = sync_button_hover(state, services.now());
    ImGui::BeginDisabled();
    amber_button("##sync", "    Syncing", nullptr);
    ImGui::EndDisabled();
    probe_last_item("Syncing");
    // ImGui reports disabled items as not hovered unless this flag is given, so the tooltip is
    // handled here and the button gets no hover text.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip("%s", hover.c_str());
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // The centre lies 15.5 pixels in, so the 12 pixel spinner covers 9.5 to 21.5, over the label's
    // leading spaces.
    paint_spinner(*ImGui::GetWindowDrawList(), ImVec2(min.x + 9 + 6.5f, (min.y + max.y) / 2), 12.0f,
                  kScmAmber);
    // Asks for another frame, since the animation would otherwise stand still until some input
    // caused a repaint.
    if (services.jobs.waker) services.jobs.waker->request_repaint_after(kSpinnerRepaintMs);
    return;
  }
  if (!snapshot.upstream) {
    const bool publish = scm_text_button("##publish", "Publish", "Publish branch to origin");
    probe_last_item("Publish");
    if (publish) start_sync(state, services, false);
    return;
  }
  const std::string label = sync_label(snapshot);
  // Either count being non-zero turns the button amber; with both at zero it is plain but still
  // starts a sync.
  const bool moving = snapshot.ahead != 0 || snapshot.behind != 0;
  const bool clicked = moving ? amber_button("##sync", label, "Sync (pull, then push)")
                              : scm_text_button("##sync", label, "Sync (pull, then push)");
  probe_last_item(moving ? "Sync amber" : "Sync");
  if (clicked) start_sync(state, services, true);
}

}  // namespace

// Draws the row and, while it is open, the picker. The result is empty except on a frame in which
// the user picks another branch or submits a new name.
BranchRequests show_branch_bar(SourceControlState& state, ScmServices& services,
                               const GitStatusSnapshot& snapshot) {
  BranchRequests out;
  ImGui::PushID("scm_branch_bar");
  const std::string label = glyph_text(scm_icon::kBranch) + " " + snapshot.branch.value_or("detached") + " " +
                            glyph_text(scm_icon::kCaretDown);
  // Whether the pop-up was drawn last frame: a press outside it closes it
  // before this frame's widgets ask.
  ImGuiStorage& storage = *ImGui::GetStateStorage();
  const ImGuiID shown_key = ImGui::GetID("##picker_shown");
  const bool popup_open = storage.GetBool(shown_key, false);
  const bool clicked = scm_text_button("##branch", label, "Switch branch");
  probe_last_item("Branch button");
  probe_text("Branch", snapshot.branch.value_or("detached"));
  // Saved now because the buttons drawn next replace the last item; the pop-up is placed here
  // further down.
  const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 2);
  // While the pop-up is open the button takes no clicks: the press closes
  // the pop-up (at the end of this frame), and resets the picker here.
  if (popup_open && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
      ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), false)) {
    // A field of the picker still being edited would write its text back.
    ImGui::ClearActiveID();
    reset_picker(state);
  }
  if (clicked) {
    reset_picker(state);
    // OpenPopup and BeginPopup must run at the same ID stack level to mean the same pop-up, so
    // both sit directly under this function's PushID.
    ImGui::OpenPopup(kBranchPickerPopup);
    // The listing starts on each opening, so the picker does not rely on an earlier list.
    start_branch_list(state, services);
  }

  // In a narrow column the row's buttons wrap rather than run past it.
  same_line_if_fits(20.0f);
  // The button is drawn even without a workspace root, but a click then does nothing. A fetch that
  // does start first clears the previous error and notice.
  if (scm_icon_button("##fetch", scm_icon::kArrowsClockwise, "Fetch") && state.workspace_root) {
    state.error.reset();
    state.notice.reset();
    start_fetch(state, services);
  }
  probe_last_item("Fetch");
  same_line_if_fits(20.0f);
  if (scm_icon_button("##refresh", scm_icon::kClockCounterClockwise, "Refresh working tree status"))
    refresh_git_status(state, services);
  probe_last_item("Refresh");
  same_line_if_fits(sync_button_width(state, snapshot));
  show_sync_button(state, services, snapshot);

  ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
  // A height of 0 lets the window fit its content, which changes with the list and the create
  // form.
  ImGui::SetNextWindowSize(ImVec2(kPickerWidth + 2 * ImGui::GetStyle().WindowPadding.x, 0));
  const bool shown = ImGui::BeginPopup(kBranchPickerPopup);
  // Stored even when false, so a pop-up that ImGui closed by itself is known to be closed on the
  // next frame.
  storage.SetBool(shown_key, shown);
  if (shown) {
    out = show_branch_picker(state, snapshot.branch);
    // Has to be called between BeginPopup and EndPopup, where the picker is the current pop-up.
    if (out.switch_branch_request || out.create_branch_request) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return out;
}

// Draws the picker's content inside a window the caller has already begun. An empty current, as
// with a detached head, leaves no row marked.
BranchRequests show_branch_picker(SourceControlState& state, const std::optional<std::string>& current) {
  BranchRequests out;
  const ChromeColours& colours = widget_colours();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));

  // Header.
  ImGui::TextUnformatted(glyph_text(scm_icon::kBranch).c_str());
  ImGui::SameLine();
  const std::string count = branch_count_text(state.branches.size());
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colours.strong_text));
  // The count's width is passed along so that the title leaves room for it at the right.
  text_before_control("Switch branch", ImGui::CalcTextSize(count.c_str()).x);
  ImGui::PopStyleColor();
  ImGui::TextUnformatted(count.c_str());

  // Filter.
  ImGui::TextUnformatted(glyph_text(scm_icon::kMagnifyingGlass).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(324);
  // ImGui writes straight into the string's buffer. The size is the capacity plus the terminator,
  // and the resize callback grows the string once the text needs more.
  ImGui::InputTextWithHint("##scm_branch_search", "Filter branches...", state.branch_filter.data(),
                           state.branch_filter.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                           resize_string, &state.branch_filter);
  probe_last_item("Filter branches");
  ImGui::Separator();

  if (state.branches_loading) {
    ImGui::TextUnformatted("Loading branches...");
    probe_text("Picker", "Loading branches...");
  } else {
    // Holds indices into state.branches, not names, so each row looks its name up through both
    // lists.
    const std::vector<std::size_t> shown = filter_branches(state.branches, state.branch_filter);
    if (shown.empty()) {
      // A filter of blanks alone counts as no filter when choosing the message.
      const char* empty =
          trim_ascii(state.branch_filter).empty() ? "No branches found" : "No branches match this search";
      ImGui::TextUnformatted(empty);
      probe_text("Picker", empty);
    } else {
      const float step = kBranchRowHeight + ImGui::GetStyle().ItemSpacing.y;
      const float height = std::min(static_cast<float>(shown.size()) * step, kBranchListMax);
      if (ImGui::BeginChild("##branch_list", ImVec2(0, height), false)) {
        ImGuiListClipper clipper;
        // Only rows in view are submitted. The clipper multiplies this step to find them, so it
        // must equal the real row height plus spacing.
        clipper.Begin(static_cast<int>(shown.size()), step);
        while (clipper.Step()) {
          for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::string& name = state.branches[shown[static_cast<std::size_t>(i)]];
            const bool is_current = current && *current == name;
            ImGui::PushID(i);
            const ImVec2 min = ImGui::GetCursorScreenPos();
            const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
            const bool pressed = ImGui::InvisibleButton("##branch_row", ImVec2(width, kBranchRowHeight));
            const bool hovered = ImGui::IsItemHovered();
            probe_text(is_current ? "Current branch row" : "Branch row", name);
            ImDrawList& dl = *ImGui::GetWindowDrawList();
            const ImVec2 max(min.x + width, min.y + kBranchRowHeight);
            if (is_current || hovered) {
              dl.AddRectFilled(
                  min, max, ImGui::GetColorU32(is_current ? ImGuiCol_Header : ImGuiCol_HeaderHovered), 4.0f);
            }
            // Centres the text vertically: a 13 pixel font in a 25 pixel row starts 6 pixels down.
            const float y = min.y + (kBranchRowHeight - ImGui::GetFontSize()) / 2;
            if (is_current) {
              const std::string text = glyph_text(scm_icon::kCheck) + " " + name;
              paint_clipped_text(dl, scm_text_font(), ImGui::GetFontSize(), ImVec2(min.x + 6, y),
                                 colours.strong_text, text, max.x - 6);
            } else {
              paint_clipped_text(dl, scm_mono_font(), ImGui::GetFontSize(), ImVec2(min.x + 6, y),
                                 colours.text, name, max.x - 6);
              if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            }
            // Pressing the current branch is ignored, so the pop-up stays open and no switch is
            // requested.
            if (pressed && !is_current) out.switch_branch_request = name;
            ImGui::PopID();
          }
        }
        clipper.End();
      }
      // Outside the if because EndChild must be called even when BeginChild returns false.
      ImGui::EndChild();
    }
  }
  ImGui::Separator();

  if (!state.create_branch_open) {
    const std::string label = glyph_text(scm_icon::kPlus) + " Create new branch";
    if (scm_text_button("##create_open", label)) state.create_branch_open = true;
    probe_last_item("Create new branch");
  } else {
    ImGui::SetNextItemWidth(kPickerWidth);
    ImGui::InputTextWithHint("##new_branch_name", "new-branch-name", state.new_branch_name.data(),
                             state.new_branch_name.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                             resize_string, &state.new_branch_name);
    probe_last_item("New branch name");
    const bool create = scm_text_button("##create_branch", "Create branch");
    probe_last_item("Create branch");
    ImGui::SameLine();
    const bool cancel = scm_text_button("##create_cancel", "Cancel");
    probe_last_item("Cancel new branch");
    if (create) {
      // Surrounding blanks are trimmed, so " topic " asks for "topic". A blank name makes no
      // request and the form stays open.
      std::string name = trim_ascii(state.new_branch_name);
      if (!name.empty()) out.create_branch_request = std::move(name);
    }
    // Folds only the form; the pop-up and its filter stay as they are.
    if (cancel) {
      state.create_branch_open = false;
      state.new_branch_name.clear();
    }
  }
  ImGui::PopStyleVar();
  return out;
}

}  // namespace mossvane
