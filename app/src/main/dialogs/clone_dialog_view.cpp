/*
 * Draws the clone dialog and two small notices, each a modal that depends on an optional in the
 * app's session. When the value is gone, the next call closes the popup by its id, so the draw
 * functions have to run every frame, even with nothing to show. The clone dialog's body edits the
 * dialog's fields and returns requests, which `draw_clone_dialog` carries out after the modal. The
 * notices reset their own value here, while leaving a clone goes through `cancel_clone`.
 */
#include "main/dialogs/clone_dialog_view.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "main/dialogs/clone_dialog.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/toolkit_modal.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

constexpr const char* kCloneModalId = "clone_dialog";
constexpr const char* kNestedModalId = "nested_project_notice";
constexpr const char* kMissingFolderModalId = "missing_folder_notice";
constexpr float kCloneWidth = 460;
constexpr float kNestedWidth = 420;

ImVec4 clone_vec(Rgba c) { return ImGui::ColorConvertU32ToFloat4(im_colour(c)); }

void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Text at `size` points in `colour`.
void sized_text(const std::string& text, float size, Rgba colour) {
  // The scale is relative to the font's own size: 18 on a 15-point font gives 1.2. It goes back to
  // 1 afterwards, so a scale set by the caller does not survive this call.
  ImGui::SetWindowFontScale(size / ImGui::GetFont()->FontSize);
  ImGui::PushStyleColor(ImGuiCol_Text, clone_vec(colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
}

void clone_wrapped_text(const std::string& text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, clone_vec(colour));
  // The text is passed as an argument and not as the format, so a percent sign in a message is
  // printed as it is.
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}

}  // namespace

void show_repo_picker(CloneDialog& dialog) {
  // An index past the end counts as no choice, so a list that has become shorter is not read out
  // of bounds.
  const bool picked = dialog.picked_repo && *dialog.picked_repo < dialog.account_repos.size();
  const std::string closed = picked ? dialog.account_repos[*dialog.picked_repo].name_with_owner
                                    : std::string("Select a repository…");
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  const bool open = ImGui::BeginCombo("##clone_repo_picker", closed.c_str());
  // The fixed name finds the box whatever it shows; the second entry tells what it shows.
  probe_last_item("clone_repo_picker");
  probe_last_item("Picker: " + closed);
  // EndCombo may be called only when BeginCombo returned true.
  if (!open) return;
  for (std::size_t i = 0; i < dialog.account_repos.size(); ++i) {
    const GhRepo& repo = dialog.account_repos[i];
    const std::string label =
        (repo.is_private ? glyph_text(glyph::kLockSimple) + "  " : std::string()) + repo.name_with_owner;
    // The row number keeps ImGui ids apart even if two labels are equal.
    ImGui::PushID(static_cast<int>(i));
    const bool chosen = ImGui::Selectable(label.c_str(), dialog.picked_repo == i);
    probe_last_item(label);
    if (ImGui::IsItemHovered() && repo.description && !repo.description->empty())
      show_tooltip("%s", repo.description->c_str());
    ImGui::PopID();
    if (chosen) {
      // The choice goes into the same field as a pasted address, so `repo_url` holds the address
      // either way. The index is kept beside it for the closed box's text, and an error from
      // before no longer applies.
      dialog.repo_url = repo.url;
      dialog.picked_repo = i;
      dialog.error.reset();
    }
  }
  ImGui::EndCombo();
}

CloneDialogRequests show_clone_dialog(CloneDialog& dialog, const ChromeColours& c) {
  CloneDialogRequests requests;
  // Wraps at a fixed distance from the cursor instead of at the window's edge: with a padding of
  // 8, 460 - 16 = 444 pixels.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kCloneWidth - ImGui::GetStyle().WindowPadding.x * 2);
  sized_text(glyph_text(glyph::kGitFork), 18, c.strong_text);
  ImGui::SameLine();
  sized_text("Clone a repository", 18, c.strong_text);
  probe_last_item("Clone a repository");
  space(4);
  clone_wrapped_text("Pull a git repository onto this machine and open it as your project.", c.weak_text);
  space(12);

  // Locks the picker, both boxes and Browse while a clone runs. The block ends before the bottom
  // row, so Cancel keeps working. It has to be closed by EndDisabled even when the flag is false.
  ImGui::BeginDisabled(dialog.cloning);
  // With neither a list on its way nor any repositories, this whole part is left out and the
  // dialog starts at the URL box.
  if (dialog.loading_repos) {
    show_spinner(c.accent);
    ImGui::SameLine();
    clone_wrapped_text("Loading your GitHub repositories…", c.weak_text);
    space(10);
  } else if (!dialog.account_repos.empty()) {
    sized_text(glyph_text(glyph::kGithubLogo), 15, c.strong_text);
    ImGui::SameLine();
    clone_wrapped_text("From your GitHub account", c.strong_text);
    space(2);
    show_repo_picker(dialog);
    space(6);
    clone_wrapped_text("or paste a URL", c.weak_text);
    space(4);
  }

  clone_wrapped_text("Repository URL", c.strong_text);
  space(2);
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  // An edit drops the picked repository, as the picker would otherwise go on naming one that the
  // typed address may no longer match.
  if (ImGui::InputTextWithHint("##clone_repo_url", "https://github.com/owner/repo.git", &dialog.repo_url))
    dialog.picked_repo.reset();
  probe_last_item("Repository URL box");
  probe_last_item("Repository URL: " + dialog.repo_url);

  space(8);
  clone_wrapped_text("Destination folder", c.strong_text);
  space(2);
  // Leaves 92 pixels for the gap and the Browse button: 444 available gives a box of 352. The
  // floor of 1 matters because ImGui takes a width of 0 as the default and a negative one as
  // measured from the right edge.
  ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - 92));
  ImGui::InputTextWithHint("##clone_dest_folder", "/home/you/src/repo", &dialog.dest_folder);
  probe_last_item("Destination folder box");
  probe_last_item("Destination folder: " + dialog.dest_folder);
  ImGui::SameLine();
  requests.browse = ImGui::Button("Browse…");
  probe_last_item("Browse…");
  ImGui::EndDisabled();

  space(2);
  clone_wrapped_text("A new folder is created here — it must not already exist.", c.weak_text);
  if (dialog.error) {
    space(8);
    clone_wrapped_text(glyph_text(glyph::kWarning) + "  " + *dialog.error, c.error_text);
  }
  space(14);
  // While a clone runs there is no Clone button, so `requests.clone` stays false and a second one
  // cannot be asked for from here.
  if (dialog.cloning) {
    show_spinner(c.accent);
    ImGui::SameLine();
    clone_wrapped_text("Cloning…", c.text);
    // A hung clone can still be left: Cancel stops its git.
    ImGui::SameLine();
    requests.cancel = ImGui::Button("Cancel");
    probe_last_item("Cancel");
  } else {
    requests.clone = ImGui::Button((glyph_text(glyph::kDownloadSimple) + "  Clone & open").c_str());
    probe_last_item("Clone & open");
    ImGui::SameLine();
    requests.cancel = ImGui::Button("Cancel");
    probe_last_item("Cancel");
  }
  ImGui::PopTextWrapPos();
  return requests;
}

bool show_nested_project_notice(const std::string& message, const ChromeColours& c) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kNestedWidth - ImGui::GetStyle().WindowPadding.x * 2);
  sized_text(glyph_text(glyph::kWarning) + "  Nested project", 15, c.strong_text);
  probe_last_item("Nested project");
  space(6);
  clone_wrapped_text(message, c.weak_text);
  // The same text is noted again under a fixed name, so it can be found without knowing the
  // message.
  probe_last_item("Nested project notice");
  space(12);
  const bool got = ImGui::Button("Got it");
  probe_last_item("Got it");
  ImGui::PopTextWrapPos();
  return got;
}

void draw_clone_dialog(App& app, const FrameContext& ctx) {
  if (!app.session.clone_dialog) {
    close_toolkit_modal(kCloneModalId);
    return;
  }
  CloneDialogRequests requests;
  toolkit_fixed_modal(kCloneModalId, kCloneWidth, [&] {
    requests = show_clone_dialog(*app.session.clone_dialog, ctx.colours);
    return requests.cancel;
  });
  // Carried out after the modal, because the body works on the dialog by reference and these calls
  // may change or drop it.
  if (requests.browse) browse_clone_destination(app);
  if (requests.clone) start_clone(app);
  if (requests.cancel) cancel_clone(app);
}

void draw_missing_folder_notice(App& app, const FrameContext& ctx) {
  // During the first run the notice is held back but not reset, so it appears once the first run
  // is over.
  if (!app.session.missing_folder_notice || app.show_first_run) {
    close_toolkit_modal(kMissingFolderModalId);
    return;
  }
  bool open = true;
  // The body draws from a copy, so it does not depend on the session's value staying in place.
  const std::string text = *app.session.missing_folder_notice;
  bool got = false;
  toolkit_modal(kMissingFolderModalId, &open, kNestedWidth, [&] {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kNestedWidth - ImGui::GetStyle().WindowPadding.x * 2);
    sized_text(glyph_text(glyph::kWarning) + "  Folder not found", 15, ctx.colours.strong_text);
    probe_last_item("Folder not found");
    space(6);
    clone_wrapped_text(text, ctx.colours.weak_text);
    probe_last_item("Folder not found notice");
    space(12);
    got = ImGui::Button("Got it");
    probe_last_item("Got it");
    ImGui::PopTextWrapPos();
    return got;
  });
  // Either way of leaving counts: the modal clearing `open`, or the button. Without the reset the
  // notice would come back in the next frame.
  if (!open || got) app.session.missing_folder_notice.reset();
}

void draw_nested_project_notice(App& app, const FrameContext& ctx) {
  if (!app.session.nested_project_notice) {
    close_toolkit_modal(kNestedModalId);
    return;
  }
  bool open = true;
  const std::string text = *app.session.nested_project_notice;
  toolkit_modal(kNestedModalId, &open, kNestedWidth,
                [&] { return show_nested_project_notice(text, ctx.colours); });
  if (!open) app.session.nested_project_notice.reset();
}

}  // namespace mossvane
