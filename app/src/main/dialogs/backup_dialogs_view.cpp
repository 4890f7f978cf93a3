/*
 * Draws the export and restore dialogs and acts on their buttons. The two body functions edit the
 * dialog's choices in place and return what was pressed in this frame. `show_backup_dialogs` keeps
 * that result until the modal has ended and only then resets the dialog or starts the work,
 * because the bodies hold references into the dialog that a reset would leave dangling. The
 * dialogs live in the session as optionals, and a modal is shown as long as its optional holds a
 * value.
 */
#include "main/dialogs/backup_dialogs_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "extensions/backup_category.hpp"
#include "main/app.hpp"
#include "settings/settings_parts.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

// Text that the view tests can find by its words.
void noted(void (*draw)(std::string_view), const std::string& text) {
  draw(text);
  probe_last_item(text);
}

void noted_coloured(const std::string& text, Rgba colour) {
  coloured_text(text, colour);
  probe_last_item(text);
}

void dialog_heading(char32_t icon, const char* title) {
  ImGui::PushFont(ImGui::GetFont());
  // Brings the icon to 18 pixels times the global scale, given a window scale of 1 on entry.
  // GetFontSize already includes the global scale, so it is multiplied back in: a 14-pixel font at
  // global scale 2 reports 28, and 18 / 28 * 2 is about 1.29, which makes 36.
  ImGui::SetWindowFontScale(18.0f / ImGui::GetFontSize() * ImGui::GetIO().FontGlobalScale);
  ImGui::TextUnformatted(glyph_text(icon).c_str());
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  ImGui::SameLine();
  strong_text(title);
  probe_last_item(title);
}

// A centred modal that only its own buttons close: no Escape, no backdrop
// click, no close box.
template <class Body>
void backup_modal(const char* id, float width, Body body) {
  // Opens the popup whenever it is found closed, so it follows the caller's state and shows for as
  // long as this is called each frame.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The position is set every frame with a centre pivot, so the dialog stays centred when its
  // content changes its height.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Equal minimum and maximum widths fix the width; the height follows the content up to the
  // viewport's.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, vp->Size.y));
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
    // The body returns true to close. CloseCurrentPopup acts on the popup being drawn, so it has
    // to come before EndPopup.
    if (body()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

// A folder's path ending before screen x `limit`: when it is too long its
// start gives way to an ellipsis, so the folder's own name stays in view;
// the whole path shows on hover.
void folder_text_before(const std::string& path, float limit) {
  // Measured from the cursor in screen pixels, less one item gap, so the text does not touch what
  // stands at `limit`.
  const float room = limit - ImGui::GetStyle().ItemSpacing.x - ImGui::GetCursorScreenPos().x;
  if (ImGui::CalcTextSize(path.c_str()).x <= room) {
    ImGui::TextUnformatted(path.c_str());
    return;
  }
  constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  // Characters are dropped from the front until the ellipsis and the rest fit, so
  // "/home/op/project" may end as "…/project". If nothing fits, the loop runs to the end of the
  // path and leaves the ellipsis alone.
  std::size_t start = 0;
  std::string shown(kEllipsis);
  while (start < path.size()) {
    // Forward one whole character (never into a UTF-8 sequence).
    do ++start;
    while (start < path.size() && (static_cast<unsigned char>(path[start]) & 0xC0) == 0x80);
    shown = std::string(kEllipsis) + path.substr(start);
    if (ImGui::CalcTextSize(shown.c_str()).x <= room) break;
  }
  ImGui::TextUnformatted(shown.c_str());
  if (ImGui::IsItemHovered()) show_tooltip("%s", path.c_str());
}

}  // namespace

ExportDialogButtons show_export_dialog(ExportDialog& d, bool global_brain_available) {
  ExportDialogButtons out;
  dialog_heading(0xEAF0, "Create a backup");
  settings_space(2);
  weak_text("Tick what you want to include, then choose where to save.");
  settings_space(10);
  strong_text("Categories");
  settings_space(2);
  labelled_checkbox("Settings & preferences", d.include_settings);
  labelled_checkbox("Themes", d.include_themes);
  // The category's code is also its index in `categories`, so a label and its flag stay paired.
  for (std::uint8_t code = 0; code < d.categories.size(); ++code) {
    const std::string label(backup_category_label(code));
    labelled_checkbox(label.c_str(), d.categories[code]);
  }
  settings_space(10);
  strong_text("Include data from");
  settings_space(2);
  if (global_brain_available) labelled_checkbox("The global (cross-project) brain", d.include_global_brain);
  if (d.projects.empty()) {
    noted(small_weak_text, "No projects with saved data yet.");
  } else {
    for (std::size_t i = 0; i < d.projects.size(); ++i) {
      // The row number goes into the ImGui id, so two projects of the same name do not share one
      // checkbox state.
      ImGui::PushID(static_cast<int>(i));
      labelled_checkbox(d.projects[i].name.c_str(), d.projects[i].selected, d.projects[i].root.string());
      ImGui::PopID();
    }
  }
  settings_space(12);
  small_weak_text(glyph_text(0xE40C) + "  API keys are never included.");
  settings_space(10);
  // Export cannot be pressed again while a folder is being chosen; Cancel lies outside the
  // disabled part and still works.
  if (d.choosing_folder) ImGui::BeginDisabled();
  out.export_pressed = icon_button(0xE256, "Choose folder & export");
  if (d.choosing_folder) ImGui::EndDisabled();
  ImGui::SameLine();
  out.cancel = ImGui::Button("Cancel");
  probe_last_item("Cancel");
  return out;
}

RestoreDialogButtons show_restore_dialog(RestoreDialog& d) {
  RestoreDialogButtons out;
  const BackupManifest& m = d.manifest;
  const ChromeColours& colours = widget_colours();
  dialog_heading(0xE4C0, "Restore from a backup");
  settings_space(2);
  noted(small_weak_text,
        "Made " + m.created_display + " on " + m.machine + " \xC2\xB7 Mossvane " + m.app_version);
  settings_space(10);
  strong_text("Bring in");
  settings_space(2);
  // Puts the mark on the line of the item just drawn, so it has to be called right after that
  // row's checkbox. Callers combine the tick with the newer-data flag, so unticking a row also
  // takes its mark away.
  const auto mark = [&](bool changed) {
    if (!changed) return;
    ImGui::SameLine();
    noted_coloured(kNewerDataMark, colours.signals.notice);
  };
  // An empty value stands in when there is no result yet, which spares each row a null test. It is
  // a named local because `newer` may refer to it until the end of the function.
  const NewerData none;
  const NewerData& newer = d.newer ? *d.newer : none;
  if (m.has_settings) {
    labelled_checkbox("Settings & preferences", d.restore_settings);
    mark(d.restore_settings && newer.settings);
  }
  if (m.has_themes) {
    const std::string label = "Themes (" + std::to_string(m.theme_count) + ")";
    labelled_checkbox(label.c_str(), d.restore_themes);
    mark(d.restore_themes && newer.themes);
  }
  for (std::uint8_t code = 0; code < d.categories.size(); ++code) {
    // Skipped codes leave no gap in the numbering: `code` indexes `offered`, `categories` and
    // `newer.categories` alike.
    if (!d.offered[code]) continue;
    const std::string label(backup_category_label(code));
    labelled_checkbox(label.c_str(), d.categories[code]);
    mark(d.categories[code] && newer.categories[code]);
  }
  if (m.has_global_brain) {
    labelled_checkbox("Global (cross-project) brain", d.restore_global_brain);
    mark(d.restore_global_brain && newer.global_brain);
  }
  if (m.has_global_agents) {
    labelled_checkbox("Global agents (personas)", d.restore_global_agents);
    mark(d.restore_global_agents && newer.global_agents);
  }
  if (!d.projects.empty()) {
    settings_space(10);
    strong_text("Projects");
    settings_space(2);
    for (std::size_t i = 0; i < d.projects.size(); ++i) {
      RestoreProjectChoice& p = d.projects[i];
      ImGui::PushID(static_cast<int>(i));
      // The button keeps the row's right end and the texts give way to it,
      // however long the project's name or folder: a name cut with an
      // ellipsis still leaves the folder to be chosen.
      const char* choose = "Choose folder\xE2\x80\xA6";
      const float button_x = control_start_x(button_width(choose));
      const float row_x = ImGui::GetCursorScreenPos().x;
      ImGui::Checkbox("##selected", &p.selected);
      probe_last_item(p.name);
      const std::string origin = "Originally at " + p.original_path;
      if (ImGui::IsItemHovered()) show_tooltip("%s", origin.c_str());
      ImGui::SameLine();
      // The name gets at most half the space before the button. With the row at 0 and the button
      // at 360 the limit is 180; a name that needs only 90 stops there and leaves the rest to the
      // folder.
      const float name_limit = row_x + (button_x - row_x) * 0.5f;
      const float name_end = std::min(ImGui::GetCursorScreenPos().x + ImGui::CalcTextSize(p.name.c_str()).x +
                                          ImGui::GetStyle().ItemSpacing.x,
                                      name_limit);
      text_before(p.name, name_end);
      // The checkbox has a hidden label, so a click on the name is made to toggle it here, as a
      // visible label would.
      if (ImGui::IsItemClicked()) p.selected = !p.selected;
      ImGui::SameLine();
      if (p.target) {
        ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colours.weak_text));
        // There may be no mono font; push and pop hang on the same test so that the font stack
        // stays balanced.
        if (ImFont* mono = mono_font()) ImGui::PushFont(mono);
        folder_text_before(p.target->string(), button_x);
        if (mono_font()) ImGui::PopFont();
        ImGui::PopStyleColor();
      } else {
        // A row without a target has two causes, and a refused folder gets its own words instead
        // of "not found".
        const char* missing = p.refused ? kRefusedTargetText : "not found \xE2\x80\x94 choose a folder";
        ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colours.signals.notice));
        text_before(missing, button_x);
        ImGui::PopStyleColor();
        probe_last_item(missing);
      }
      same_line_at_screen_x(button_x);
      if (ImGui::SmallButton(choose)) out.folder_request = i;
      // The button reads the same in each row, so the probe's name carries the row number: the
      // first row's ends in "#0".
      probe_last_item("Choose folder\xE2\x80\xA6#" + std::to_string(i));
      // `newer.projects` may be shorter than the project list, and is empty when `none` stands in,
      // so the index is checked first.
      if (p.selected && i < newer.projects.size() && newer.projects[i]) {
        // Shifts the mark by a checkbox and a gap, to stand under the name. The same amount is
        // taken back, or the following rows would drift to the right.
        ImGui::Indent(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x);
        noted_coloured(kNewerDataMark, colours.signals.notice);
        ImGui::Unindent(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x);
      }
      ImGui::PopID();
    }
  }
  settings_space(12);
  if (d.unchecked) {
    noted_coloured(kUncheckedBackupText, colours.signals.notice);
    settings_space(4);
  }
  coloured_text(glyph_text(0xE4E0) + "  Importing replaces the selected data on this computer.",
                colours.signals.notice);
  settings_space(8);
  // The question takes the place of Import and Cancel. The early return leaves both of their flags
  // false, while the choices above can still be changed.
  if (d.confirming) {
    noted_coloured(kNewerDataQuestion, colours.signals.notice);
    out.replace_anyway = ImGui::Button("Replace anyway");
    probe_last_item("Replace anyway");
    ImGui::SameLine();
    out.back = ImGui::Button("Back");
    probe_last_item("Back");
    return out;
  }
  // No import can be pressed while the check runs, but the dialog can still be cancelled.
  if (d.checking) ImGui::BeginDisabled();
  out.import_pressed = icon_button(0xE4C0, "Import");
  if (d.checking) ImGui::EndDisabled();
  ImGui::SameLine();
  out.cancel = ImGui::Button("Cancel");
  probe_last_item("Cancel");
  return out;
}

void show_backup_dialogs(App& app) {
  WorkspaceSessionState& s = app.session;
  // 31. The export dialog.
  if (s.export_dialog) {
    ExportDialogButtons buttons;
    const bool global = global_brain_folder().has_value();
    // `buttons` is captured by reference so that the press outlives the body. Only Cancel closes
    // the popup from inside; after an export press the dialog stays as `press_export` leaves it.
    backup_modal("backup_export_modal", 470, [&] {
      buttons = show_export_dialog(*s.export_dialog, global);
      return buttons.cancel;
    });
    if (buttons.cancel) {
      s.export_dialog.reset();
    } else if (buttons.export_pressed) {
      press_export(app);
    }
  }
  // 32. The restore dialog.
  if (s.restore_dialog) {
    RestoreDialogButtons buttons;
    backup_modal("backup_import_modal", 490, [&] {
      buttons = show_restore_dialog(*s.restore_dialog);
      return buttons.cancel;
    });
    // At most one button is carried out in a frame, and Cancel comes first because it destroys the
    // dialog the other branches would use.
    if (buttons.cancel) {
      s.restore_dialog.reset();
    } else if (buttons.back) {
      // With the question gone, the next frame shows Import and Cancel again.
      s.restore_dialog->confirming = false;
    } else if (buttons.replace_anyway) {
      // The flag is true when the user has already answered the question about newer data, and
      // false for a first press of Import.
      press_import(app, true);
    } else if (buttons.import_pressed) {
      press_import(app, false);
    } else if (buttons.folder_request) {
      choose_restore_target(app, *buttons.folder_request);
    }
  }
}

}  // namespace mossvane
