/*
 * Draws the first-run set-up as a fixed modal: a git warning when needed, a checklist, the
 * autonomy choice and a start button. The host decides on each frame whether the modal shows,
 * works out the checklist state and passes it to the body. The body keeps no state of its own; it
 * reads `App` and hands clicks to functions that change it. Drawn texts and buttons are also
 * reported to the item probe by label.
 */
#include "main/start/first_run_view.hpp"

#include <imgui.h>

#include <algorithm>

#include "main/hosts/account_manager_host.hpp"
#include "main/start/first_run.hpp"
#include "main/workspace/project_list.hpp"
#include "main/dialogs/welcome.hpp"
#include "theme/theme.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"
#include "widgets/toolkit_modal.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

constexpr const char* kFirstRunModalId = "first_run_setup";
constexpr float kFirstRunWidth = 470;

ImVec4 first_run_vec(Rgba c) { return ImGui::ColorConvertU32ToFloat4(im_colour(c)); }

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

void tinted(const std::string& text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, first_run_vec(colour));
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}


// A bordered box around what `body` draws.
template <class Body>
void boxed(float margin, Rgba border, Body body) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::Indent(margin);
  // ImGui adds the item spacing after the dummy, so it is taken off here: a margin of 10 with a
  // spacing of 4 gives a dummy of 6 and a gap of 10.
  gap(margin - ImGui::GetStyle().ItemSpacing.y);
  // The cursor is already indented by one margin, so two are taken off the width: at width 400 and
  // margin 10 the text wraps 390 from the box's left edge, leaving 10 on the right.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 2 * margin);
  body();
  ImGui::PopTextWrapPos();
  gap(margin - ImGui::GetStyle().ItemSpacing.y);
  ImGui::Unindent(margin);
  // The cursor already stands one item spacing below the last gap; without the subtraction the
  // border would sit too low.
  const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
  // The border comes last because the height is known only once the body has been drawn.
  ImGui::GetWindowDrawList()->AddRect(top, ImVec2(top.x + width, bottom), im_colour(border),
                                      ImGui::GetStyle().FrameRounding, 0, 1.0f);
}

}  // namespace

// A step of the checklist and its button at the row's right end: the
// step's text gives way to the button in a narrow window. True when the
// button was pressed.
bool checklist_step_row(bool done, const std::string& label, const ChromeColours& c, const char* button,
                        const char* hover) {
  // The icon and label form one string, which is also the name the probe gets, so that name
  // changes when the step is done.
  const std::string text = glyph_text(done ? glyph::kCheckCircle : glyph::kCircle) + "  " + label;
  ImGui::PushStyleColor(ImGuiCol_Text, first_run_vec(c.strong_text));
  text_before_control(text, button_width(button));
  ImGui::PopStyleColor();
  probe_last_item(text);
  const bool pressed = ImGui::Button(button);
  probe_last_item(button);
  if (ImGui::IsItemHovered()) show_tooltip("%s", hover);
  return pressed;
}

void show_first_run_setup(App& app, bool model_connected, bool folder_open, const ChromeColours& c) {
  // Wraps at the modal's inner width: with a window padding of 8, 470 leaves 454.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kFirstRunWidth - ImGui::GetStyle().WindowPadding.x * 2);
  // The scale is relative to the font, so the heading comes out 18 high whatever the loaded size:
  // a font of 15 gives 1.2. It is set back to 1 right after the heading.
  ImGui::SetWindowFontScale(18.0f / ImGui::GetFont()->FontSize);
  tinted("Welcome to Mossvane", c.strong_text);
  ImGui::SetWindowFontScale(1.0f);
  gap(4);
  tinted("A couple of quick steps to get going — you can change anything later in Settings.", c.weak_text);
  gap(8);

  // This runs on every frame, so the running flag keeps a second check from starting while the
  // first has no result yet.
  if (!app.git_found && !app.git_check_running) start_git_check(app, false);
  // The card needs a definite negative result; while the answer is unknown nothing is shown.
  if (app.git_found && !*app.git_found) {
    const Rgba warn = theme_visuals(app.active_theme).warn_text;
    boxed(10, warn, [&] {
      tinted(glyph_text(glyph::kWarning) + "  Git is not installed", warn);
      gap(4);
      tinted(
          "Mossvane uses git for source control and for the agent's version-control tools. Install git with "
          "your package manager — `sudo apt install git` on Debian/Ubuntu/Mint, `sudo dnf install git` on "
          "Fedora — then restart Mossvane so it picks up the new PATH.",
          c.weak_text);
      gap(8);
      if (ImGui::Button("Get Git")) (void)open_external_link(kGitDownloadPage);
      probe_last_item("Get Git");
      ImGui::SameLine();
      // Disabled during a check, so repeated clicks cannot start several at once.
      ImGui::BeginDisabled(app.git_check_running);
      if (ImGui::Button("Check again")) start_git_check(app, true);
      ImGui::EndDisabled();
      probe_last_item("Check again");
      // ImGui normally reports a disabled item as not hovered; the flag keeps the tooltip
      // available while a check runs.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        show_tooltip(
            "Re-check for git without restarting. If you installed it just now and this still fails, restart "
            "Mossvane — a new PATH doesn't reach an already-running program.");
    });
    gap(10);
  }

  if (checklist_step_row(model_connected, "Connect a model", c, model_connected ? "Manage" : "Connect",
                         "Sign in to a subscription (ChatGPT/Codex, Copilot, Grok), add your own API key, or "
                         "point at a local model"))
    open_account_manager(app);
  gap(6);
  if (checklist_step_row(folder_open, "Open a folder", c, folder_open ? "Change" : "Open",
                         "Choose a project folder for the agent to work in"))
    pick_and_open_project_folder(app);

  gap(12);
  tinted("Choose how much the agent does on its own:", c.strong_text);
  gap(8);
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  // No level is on for approval off with review on.
  const std::size_t current =
      settings ? current_autonomy_level(*settings).value_or(kAutonomyLevels.size()) : kAutonomyLevels.size();
  // The choice is noted in the loop and applied after it, so the settings are not changed halfway
  // through the rows.
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < kAutonomyLevels.size(); ++i) {
    const AutonomyLevel& level = kAutonomyLevels[i];
    // The index gives each row its own ID scope, so widgets in different rows cannot clash even
    // with equal labels.
    ImGui::PushID(static_cast<int>(i));
    boxed(6, c.separator, [&] {
      const std::string title =
          std::string(level.title) + (i == kRecommendedAutonomy ? " · recommended" : "");
      ImGui::PushStyleColor(ImGuiCol_Text, first_run_vec(c.strong_text));
      // When no level matches, or there are no settings, `current` equals the number of levels, an
      // index no row has, so no button is on.
      if (ImGui::RadioButton(title.c_str(), current == i)) chosen = i;
      ImGui::PopStyleColor();
      probe_last_item(std::string("Autonomy: ") + level.title + (current == i ? " (on)" : ""));
      tinted(level.description, c.weak_text);
    });
    ImGui::PopID();
    gap(6);
  }
  if (chosen) choose_autonomy_level(app, *chosen);

  gap(4);
  ImGui::Separator();
  gap(6);
  // Only a notice: the start button below stays enabled without a model.
  if (!model_connected) {
    tinted(
        "No model connected yet. You can start anyway and connect one later from the profile card at the top "
        "of the chat panel.",
        c.weak_text);
    gap(6);
  }
  ImGui::SetCursorScreenPos(ImVec2(control_start_x(button_width("Start working")), ImGui::GetCursorScreenPos().y));
  ImGui::PushStyleColor(ImGuiCol_Text, first_run_vec(c.strong_text));
  const bool start = ImGui::Button("Start working");
  ImGui::PopStyleColor();
  probe_last_item("Start working");
  ImGui::PopTextWrapPos();
  // Acted on only after the colour and wrap settings are popped, so ImGui's stacks are balanced
  // before the app's state changes.
  if (start) start_working(app);
}

void draw_first_run_setup(App& app, const FrameContext& ctx) {
  // The welcome steps aside while its "Connect" has the Account Manager
  // open: a modal over the manager would leave it unusable. It comes back,
  // with its check recomputed, once the manager closes.
  if (!app.show_first_run || app.account_manager.open) {
    // Reached on every frame the set-up is hidden, including those where the modal was not open.
    close_toolkit_modal(kFirstRunModalId);
    return;
  }
  const bool folder_open = app.workspace_view.workspace_path.has_value();
  // Worked out afresh on each frame, so the checklist follows a model or folder that changes while
  // the modal is up.
  const bool model = model_connected(app);
  // A sign-in's result and every connection check wake the window when
  // they land; only a sign-in finished outside (GitHub's in the terminal)
  // is looked for, and only while one is under way.
  const AgentPanel& panel = app.agent_panel;
  // Waiting for the GitHub login counts only until an account is known, which ends the polling
  // even if the waiting flag is still set.
  const bool signing_in = panel.signin_running || (panel.gh_login_waiting && !panel.gh_account);
  // Asks for one more frame a second from now; each such frame asks again, so the polling stops by
  // itself once a model is connected or the sign-in is over.
  if (!model && signing_in && app.waker) app.waker->request_repaint_after(1000);
  toolkit_fixed_modal(kFirstRunModalId, kFirstRunWidth, [&] {
    show_first_run_setup(app, model, folder_open, ctx.colours);
    // Read after the body has drawn, so a change that "Start working" makes to the flag is seen in
    // the same frame.
    return !app.show_first_run;
  });
}

}  // namespace mossvane
