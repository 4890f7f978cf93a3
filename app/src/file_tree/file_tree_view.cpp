/*
 * Draws the file tree tab in immediate mode and turns clicks, menu picks and the new-entry name
 * box into changes of FileTreeState. show_files_tab drives a frame: header, error line, rows in a
 * scrolling child, then the requests. Rows, toolbar and menus share one TreeRequests; selecting,
 * folding and committing a name act on the state at once, while starting a new entry and handing
 * back paths wait until the list is drawn. The rows come from file_tree_rows, and a change raises
 * `generation` at the end of the frame. The list is virtualised, so each row must take exactly
 * kTreeRowHeight.
 */
#include "file_tree/file_tree_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

constexpr Rgba kErrorLine = rgb(0xd0, 0x57, 0x57);
constexpr Rgba kFolderIcon = rgb(0xc9, 0xa2, 0x27);
// Replaces both the folder colour and the colour by extension when a row is ignored.
constexpr Rgba kIgnoredIcon = rgb(0x6f, 0x6f, 0x66);
constexpr float kIconW = 14.0f;
constexpr float kIconH = 16.0f;

// What the rows and menus asked for this frame, applied after the list.
struct TreeRequests {
  // One slot per kind of request, so a later one in the same frame replaces an earlier one. Here,
  // the folder to create in and what to create.
  std::optional<std::pair<fs::path, EntryKind>> create;
  std::optional<fs::path> open;
  std::optional<fs::path> preview;
  // Makes show_files_tab raise the state's `generation` once, however many rows set it.
  bool changed = false;
};

// Measuring and painting both go through this font, so computed widths match the drawn text.
// Without a text font, ImGui's current font is used.
ImFont* tree_font() { return widget_fonts().text ? widget_fonts().text : ImGui::GetFont(); }

// Letters listed together share a colour; one that is not listed still shows, in grey.
Rgba letter_colour(char letter) {
  switch (letter) {
    case '!':
    case 'D':
      return rgb(0xd0, 0x57, 0x57);
    case 'A':
    case 'U':
      return rgb(0x3f, 0xae, 0x5a);
    case 'C':
    case 'R':
      return rgb(0x4a, 0x9e, 0xd6);
    case 'I':
      return rgb(0x7a, 0x7a, 0x70);
    case 'M':
      return rgb(0xd8, 0xa2, 0x00);
    default:
      return rgb(0xa0, 0xa0, 0xa0);
  }
}

Rgba file_icon_colour(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // Takes what follows the last dot: "a.tar.json" gives "json". A leading dot does not start an
  // extension, so ".json" gets the default colour. The match is case-sensitive, so "README.MD"
  // does too.
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
  if (ext == "md" || ext == "markdown") return rgb(0x60, 0xd0, 0x78);
  if (ext == "rs" || ext == "ts" || ext == "js" || ext == "tsx" || ext == "json" || ext == "toml") {
    return rgb(0x4a, 0x9e, 0xd6);
  }
  return rgb(0x6a, 0x8a, 0x6a);
}

// `box` is the top left corner of a cell kIconW by kIconH. The shapes are drawn straight into the
// draw list and take no layout space, so the caller's cursor does not move.
void paint_tree_icon(ImDrawList& dl, ImVec2 box, bool is_folder, const std::string& name, bool ignored) {
  const float w = kIconW;
  const float h = kIconH;
  if (is_folder) {
    const ImU32 colour = im_colour(ignored ? kIgnoredIcon : kFolderIcon);
    // The folder's tab reaches down to y + 6 while the body starts at y + 5; the overlap leaves no
    // seam between them.
    dl.AddRectFilled(ImVec2(box.x + 1, box.y + 3), ImVec2(box.x + 7, box.y + 6), colour, 1.0f);
    dl.AddRectFilled(ImVec2(box.x + 1, box.y + 5), ImVec2(box.x + w - 1, box.y + h - 2), colour, 1.0f);
    return;
  }
  const ImU32 colour = im_colour(ignored ? kIgnoredIcon : file_icon_colour(name));
  const float l = box.x + 2.5f;
  const float r = box.x + w - 2.5f;
  const float t = box.y + 2.0f;
  const float b = box.y + h - 2.0f;
  const float fold = 3.5f;
  // A page with its top right corner cut off: for a box at 0,0 the edges are 2.5 and 11.5, and the
  // cut runs from (8, 2) to (11.5, 5.5). The closed flag draws the left side.
  const ImVec2 outline[] = {ImVec2(l, t), ImVec2(r - fold, t), ImVec2(r, t + fold), ImVec2(r, b),
                            ImVec2(l, b)};
  dl.AddPolyline(outline, 5, colour, ImDrawFlags_Closed, 1.0f);
}

// The two spaces between icon and words matter: show_tree_context_menu searches for them to strip
// the icon from the probe label.
std::string menu_label(TreeMenuItem item) {
  switch (item) {
    case TreeMenuItem::NewFile:
      return icon(0xE236) + "  New File";
    case TreeMenuItem::NewFolder:
      return icon(0xE258) + "  New Folder";
    case TreeMenuItem::OpenPreview:
      return icon(0xE220) + "  Open preview";
    case TreeMenuItem::OpenInBrowser:
      return icon(0xE288) + "  Open in browser";
    case TreeMenuItem::OpenInDefaultApp:
      return icon(0xE5DE) + "  Open in default app";
    case TreeMenuItem::Reveal:
      return icon(0xE256) + "  Reveal in File Explorer";
  }
  return {};
}

std::string menu_hover(TreeMenuItem item, const fs::path& path) {
  switch (item) {
    case TreeMenuItem::NewFile:
      return "Create a new file in this folder";
    case TreeMenuItem::NewFolder:
      return "Create a new folder in this folder";
    case TreeMenuItem::OpenPreview:
      return "Open rendered markdown in a floating window";
    case TreeMenuItem::OpenInBrowser:
      return path.string();
    case TreeMenuItem::OpenInDefaultApp:
      return "Open with the app your OS uses for this file";
    case TreeMenuItem::Reveal:
      return path.string();
  }
  return {};
}

// The menu's buttons; call between a successful Begin of the popup and its End.
void show_tree_context_menu(const fs::path& path, bool is_folder, TreeRequests& requests,
                            const PanelJobs<FileTreeState>& jobs, const std::string& opener) {
  const ChromeColours& c = widget_colours();
  // A transparent fill makes the buttons read as flat menu rows until hovered. The three colours
  // and one style variable pushed here must be popped in equal number at the end.
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                        ImGui::ColorConvertU32ToFloat4(im_colour(scale_color(c.selection_fill, 0.55f))));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive,
                        ImGui::ColorConvertU32ToFloat4(im_colour(scale_color(c.selection_fill, 0.85f))));
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
  for (const TreeMenuItem item : tree_menu_items(path, is_folder)) {
    const std::string text = menu_label(item);
    // The tiny negative width stretches the button to the right edge, so the whole menu row can be
    // clicked.
    const bool clicked = ImGui::Button(text.c_str(), ImVec2(-FLT_MIN, 0));
    // Skips the icon and both spaces, so the item is probed as plain "New File".
    probe_last_item(text.substr(text.find("  ") + 2));
    if (ImGui::IsItemHovered()) show_tooltip("%s", menu_hover(item, path).c_str());
    if (!clicked) continue;
    switch (item) {
      case TreeMenuItem::NewFile:
        // The entry is not created here: the folder and kind are kept, and show_files_tab starts
        // the name box after the list is drawn.
        requests.create = std::make_pair(menu_target_folder(path, is_folder), EntryKind::File);
        break;
      case TreeMenuItem::NewFolder:
        requests.create = std::make_pair(menu_target_folder(path, is_folder), EntryKind::Folder);
        break;
      case TreeMenuItem::OpenPreview:
        requests.preview = path;
        break;
      case TreeMenuItem::OpenInBrowser:
      case TreeMenuItem::OpenInDefaultApp:
        open_in_desktop_app(jobs, path, opener);
        break;
      case TreeMenuItem::Reveal:
        reveal_in_file_manager(jobs, path, opener);
        break;
    }
    // Reached for a clicked item alone, since the others continue above. A plain button does not
    // close its popup by itself.
    ImGui::CloseCurrentPopup();
  }
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
}

// Fixes the next popup's width to its widest label; true when it is open.
bool begin_tree_context_menu(const char* id, const fs::path& path, bool is_folder) {
  // Saves measuring the labels for each row on each frame: the menu matters when it is open or
  // when the pointer is on the item that could open it. Both this test and BeginPopupContextItem
  // refer to the last submitted item, so no other item may come between the row's button and this
  // call.
  if (!ImGui::IsPopupOpen(id) && !ImGui::IsItemHovered()) return false;
  float widest = 0;
  ImFont* font = tree_font();
  for (const TreeMenuItem item : tree_menu_items(path, is_folder)) {
    const std::string text = menu_label(item);
    widest = std::max(widest, font->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0, text.c_str()).x);
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  // Buttons that stretch to the window cannot give the popup its width, so it is set from the
  // labels: a widest label of 120 with window padding 8 and frame padding 4 gives 120 + 2 * 12 =
  // 144.
  const float width = widest + 2 * (style.WindowPadding.x + style.FramePadding.x);
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
  return ImGui::BeginPopupContextItem(id);
}

// Selection wins over hover. The fill reaches a little beyond the row, and the caller must paint
// it before the icon and name or it would cover them.
void row_background(ImDrawList& dl, const Rect& r, bool selected, bool hovered) {
  const ChromeColours& c = widget_colours();
  const ImVec2 min(r.x0 - 2, r.y0 - 1);
  const ImVec2 max(r.x1 + 2, r.y1 + 1);
  if (selected) {
    dl.AddRectFilled(min, max, im_colour(scale_color(c.selection_fill, 0.75f)), 4.0f);
    dl.AddRect(min, max, im_colour(c.selection_stroke), 4.0f, 0, 1.0f);
  } else if (hovered) {
    dl.AddRectFilled(min, max, im_colour(scale_color(c.selection_fill, 0.25f)), 4.0f);
  }
}

void show_entry_row(FileTreeState& state, const TreeRow& row, const StatusLetters& letters,
                    TreeRequests& requests, const PanelJobs<FileTreeState>& jobs, const std::string& opener) {
  const ChromeColours& c = widget_colours();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float indent = ImGui::GetStyle().IndentSpacing;
  // InvisibleButton asserts on a zero size, which a very narrow panel could otherwise give.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const Rect rect{min.x, min.y, min.x + width, min.y + kTreeRowHeight};
  const bool is_folder = row.kind == TreeRowKind::Folder;
  const fs::path& path = row.entry->path;
  // The path keeps "##entry" and "##tree_menu" distinct between rows. The id stays pushed until
  // the row's menu has been handled.
  ImGui::PushID(row.path().c_str());
  // One invisible button over the whole row takes clicks and hover; all that is visible is painted
  // on top through the draw list, so this stays the last item for the context menu.
  const bool clicked = ImGui::InvisibleButton("##entry", ImVec2(width, kTreeRowHeight));
  const bool hovered = ImGui::IsItemHovered();
  probe_last_item((is_folder ? "Tree folder " : "Tree file ") + row.display());
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const bool selected = state.selected && state.selected->native() == row.path();
  row_background(dl, rect, selected, hovered);

  const float triangle_x = rect.x0 + static_cast<float>(row.depth) * indent;
  // Files leave the triangle's column blank, so names at one depth line up. With an indent of 20,
  // a row at depth 1 has its triangle column at 20 and its icon at 40.
  const float icon_x = rect.x0 + static_cast<float>(row.depth + 1) * indent;
  const float mid = rect.y0 + kTreeRowHeight * 0.5f;
  if (is_folder) {
    const ImU32 tc = im_colour(c.weak_text);
    const float s = 4.0f;
    const float cx = triangle_x + indent * 0.5f;
    // Points down when expanded, right when collapsed.
    if (row.expanded) {
      dl.AddTriangleFilled(ImVec2(cx - s, mid - s * 0.5f), ImVec2(cx + s, mid - s * 0.5f),
                           ImVec2(cx, mid + s * 0.5f), tc);
    } else {
      dl.AddTriangleFilled(ImVec2(cx - s * 0.5f, mid - s), ImVec2(cx + s * 0.5f, mid),
                           ImVec2(cx - s * 0.5f, mid + s), tc);
    }
  }
  paint_tree_icon(dl, ImVec2(icon_x, mid - kIconH * 0.5f), is_folder, row.name(), row.ignored);

  // Selection comes first, so an ignored entry is readable while selected.
  const Rgba name_colour = selected ? c.strong_text : row.ignored ? scale_color(c.weak_text, 0.55f) : c.text;
  ImFont* font = tree_font();
  const float size = ImGui::GetFontSize();
  float name_right = rect.x1;
  if (!is_folder) {
    const auto letter = letters.find(row.display());
    if (letter != letters.end()) {
      // AddText needs a terminated string, so the single letter gets its own zero.
      const char text[2] = {letter->second, 0};
      const float lw = font->CalcTextSizeA(size, FLT_MAX, 0, text).x;
      dl.AddText(font, size, ImVec2(rect.x1 - lw - 4, mid - size * 0.5f),
                 im_colour(letter_colour(letter->second)), text);
      // Leaves 20 pixels between name and letter: with the right edge at 300 and a letter 8 wide,
      // the letter starts at 288 and the name is cut at 268.
      name_right = rect.x1 - lw - 4 - 20;
    }
  }
  const float name_x = icon_x + kIconW + 4;
  // A deep row in a narrow panel can have its name start past the right limit; the maximum then
  // gives an empty clip area instead of an inverted one.
  dl.PushClipRect(ImVec2(name_x, rect.y0), ImVec2(std::max(name_x, name_right), rect.y1), true);
  dl.AddText(font, size, ImVec2(name_x, mid - size * 0.5f), im_colour(name_colour), row.name().c_str());
  dl.PopClipRect();

  if (clicked) {
    state.selected = path;
    if (is_folder) {
      toggle_folder(state, path);
    } else {
      requests.open = path;
    }
    requests.changed = true;
  }
  if (begin_tree_context_menu("##tree_menu", path, is_folder)) {
    show_tree_context_menu(path, is_folder, requests, jobs, opener);
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

// Paints the row of an entry being named and puts a text box in it. The entry is settled in the
// frame in which the box loses focus: by Enter, Escape or a move elsewhere.
void show_new_entry_row(FileTreeState& state, const TreeRow& row, TreeRequests& requests) {
  const ChromeColours& c = widget_colours();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float indent = ImGui::GetStyle().IndentSpacing;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const Rect rect{min.x, min.y, min.x + width, min.y + kTreeRowHeight};
  dl.AddRectFilled(ImVec2(rect.x0 - 2, rect.y0 - 1), ImVec2(rect.x1 + 2, rect.y1 + 1),
                   im_colour(scale_color(c.selection_fill, 0.22f)), 3.0f);
  const bool folder = row.entry_kind == EntryKind::Folder;
  const float icon_x = rect.x0 + static_cast<float>(row.depth + 1) * indent;
  const float mid = rect.y0 + kTreeRowHeight * 0.5f;
  paint_tree_icon(dl, ImVec2(icon_x, mid - kIconH * 0.5f), folder, "untitled.txt", false);
  if (!state.pending) {
    // With no pending entry the row still takes its full height, as the clipper expects.
    ImGui::Dummy(ImVec2(width, kTreeRowHeight));
    return;
  }
  PendingEntry& pending = *state.pending;
  const float box_x = icon_x + kIconW + 4;
  ImGui::SetCursorScreenPos(ImVec2(box_x, rect.y0 + 1));
  // Pads the box to two pixels less than the row: for a 22-pixel row and a 14-pixel font, (20 -
  // 14) / 2 = 3 above and below.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x,
                             std::max(0.0f, (kTreeRowHeight - 2 - ImGui::GetFontSize()) * 0.5f)));
  ImGui::SetNextItemWidth(std::max(rect.x1 - 2 - box_x, 20.0f));
  // Reads and clears the request in one step, and must come before the box it focuses. Asking on
  // each frame would keep pulling the focus back.
  if (std::exchange(pending.focus_requested, false)) ImGui::SetKeyboardFocusHere();
  // ImGui writes into the string's own buffer; the resize callback lets the string grow when the
  // typed name outgrows its capacity.
  ImGui::InputTextWithHint("##new_entry_name", folder ? "folder-name" : "filename.rs", pending.name.data(),
                           pending.name.capacity() + 1, ImGuiInputTextFlags_CallbackResize, resize_string,
                           &pending.name);
  // Has to be read while the text box is still the last item, before the dummy below.
  const bool deactivated = ImGui::IsItemDeactivated();
  ImGui::PopStyleVar();
  probe_last_item("New entry name");
  // The box moved the cursor sideways and down, so it is set back to the start of the next row;
  // the empty dummy registers that position with the window.
  ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y1));
  ImGui::Dummy(ImVec2(0, 0));
  if (!deactivated) return;
  // Tested first, since leaving the box with Escape would otherwise reach the branch that commits
  // any name that is not blank.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    cancel_new_entry(state);
  } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
             ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)) {
    // No path back leaves `requests.open` as it was. The commit may have ended the pending entry,
    // so `state.pending` is tested again before it is used.
    if (std::optional<fs::path> created = commit_new_entry(state)) requests.open = std::move(created);
    // A refused name stays in the box, ready to be corrected.
    if (state.pending) state.pending->focus_requested = true;
  } else if (!trim_unicode(pending.name).empty()) {
    // Clicking elsewhere commits a typed name too, but unlike Enter it does not ask for the focus
    // again.
    if (std::optional<fs::path> created = commit_new_entry(state)) requests.open = std::move(created);
  } else {
    // A blank name, such as three spaces, is dropped instead of being committed.
    cancel_new_entry(state);
  }
  requests.changed = true;
}

void show_tree_rows(FileTreeState& state, const TreeRows& rows, std::size_t listed,
                    const StatusLetters& letters, TreeRequests& requests,
                    const PanelJobs<FileTreeState>& jobs, const std::string& opener) {
  ImGuiListClipper clipper;
  // Given a fixed height, the clipper finds the visible rows by division and skips the rest, which
  // depends on each case below advancing by exactly kTreeRowHeight.
  clipper.Begin(static_cast<int>(listed), kTreeRowHeight);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const TreeRow& row = rows[static_cast<std::size_t>(i)];
      switch (row.kind) {
        case TreeRowKind::Folder:
        case TreeRowKind::File:
          show_entry_row(state, row, letters, requests, jobs, opener);
          break;
        case TreeRowKind::NewEntry:
          show_new_entry_row(state, row, requests);
          break;
        case TreeRowKind::Unreadable: {
          const float indent = ImGui::GetStyle().IndentSpacing;
          const ImVec2 at = ImGui::GetCursorScreenPos();
          ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), kTreeRowHeight));
          const float size = ImGui::GetFontSize();
          ImGui::GetWindowDrawList()->AddText(
              tree_font(), size,
              ImVec2(at.x + static_cast<float>(row.depth) * indent, at.y + (kTreeRowHeight - size) * 0.5f),
              im_colour(widget_colours().weak_text), "(unreadable)");
          // The 100-pixel width is a nominal area for the probe, not the measured text.
          probe_rect("Tree unreadable", rect_of(at, ImVec2(at.x + 100, at.y + kTreeRowHeight)));
          break;
        }
        case TreeRowKind::MoreEntries: {
          const float indent = ImGui::GetStyle().IndentSpacing;
          const ImVec2 at = ImGui::GetCursorScreenPos();
          ImGui::SetCursorScreenPos(ImVec2(at.x + static_cast<float>(row.depth + 1) * indent, at.y));
          // Two folders may both read "Show 5 more"; the folder's path keeps their buttons apart.
          ImGui::PushID(row.folder.c_str());
          const std::string text = "Show " + std::to_string(row.hidden) + " more";
          const bool clicked = ImGui::Button(text.c_str(), ImVec2(0, kTreeRowHeight - 2));
          ImGui::PopID();
          probe_last_item("Tree more " + row.folder);
          if (ImGui::IsItemHovered()) show_tooltip("Show every cached entry in this directory");
          // The button is shorter than the row and indented, so the cursor is placed by hand at
          // the start of the next row.
          ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + kTreeRowHeight));
          ImGui::Dummy(ImVec2(0, 0));
          if (clicked) {
            // Lifts the limit for this one folder; the button under the list does so for the whole
            // tree.
            state.show_all_dirs.insert(fs::path(row.folder));
            requests.changed = true;
          }
          break;
        }
      }
    }
  }
}

void show_tree_toolbar(FileTreeState& state, TreeRequests& requests) {
  // Acts at once, before show_files_tab asks for the rows, unlike the two creation buttons, which
  // leave a request.
  if (frameless_icon_button(0xE094, "Refresh file tree")) refresh_file_tree(state);
  ImGui::SameLine();
  const bool new_folder = frameless_icon_button(0xE258, "New folder");
  ImGui::SameLine();
  const bool new_file = frameless_icon_button(0xE236, "New file");
  if (!new_folder && !new_file) return;
  bool selected_is_folder = false;
  if (state.selected) {
    std::error_code ec;
    // An expanded path is known to be a folder without asking the disk. The error_code overload
    // does not throw, so a selected path that has since vanished counts as no folder.
    selected_is_folder = state.expanded.count(*state.selected) != 0 || fs::is_directory(*state.selected, ec);
  }
  // `root` is set here, as show_files_tab returns early without one.
  requests.create = std::make_pair(new_entry_parent(state.selected, selected_is_folder, *state.root),
                                   new_folder ? EntryKind::Folder : EntryKind::File);
}

void show_files_header(FileTreeState& state, TreeRequests& requests) {
  const float left = ImGui::GetCursorPosX();
  (void)label("Files", strong_style());
  // The tools sit at the row's right end.
  const ImGuiStyle& style = ImGui::GetStyle();
  float tools = 2 * style.ItemSpacing.x;
  // These must be the glyphs show_tree_toolbar draws, or the measured width is off. With glyphs 16
  // wide, padding 4 and spacing 8, the tools need 3 * 24 + 16 = 88.
  for (const char32_t glyph : {char32_t{0xE094}, char32_t{0xE258}, char32_t{0xE236}}) {
    tools += ImGui::CalcTextSize(icon(glyph).c_str()).x + 2 * style.FramePadding.x;
  }
  // In a narrow panel the tools stop 48 pixels from the left edge and run out on the right instead
  // of covering the title.
  ImGui::SameLine(std::max(ImGui::GetContentRegionMax().x - tools, left + 48.0f));
  show_tree_toolbar(state, requests);
}

}  // namespace

FilesTabOutput show_files_tab(FileTreeState& state, const GitStatusSnapshot* snapshot,
                              const PanelJobs<FileTreeState>& jobs, const std::string& opener) {
  const PerfSpan span("file_tree.ui");
  FilesTabOutput out;
  if (!state.root) {
    ImGui::TextUnformatted("No folder open.");
    probe_last_item("No folder open.");
    return out;
  }
  const StatusLetters letters = build_status_letters(snapshot, *state.root);
  TreeRequests requests;
  show_files_header(state, requests);
  if (state.error) {
    const Rect shown = label(*state.error, body_style(kErrorLine));
    probe_rect("Tree error", shown);
  }

  const TreeFrame frame = file_tree_rows(state, letters);
  const std::optional<std::size_t> reveal = take_reveal(state, *frame.rows, frame.listed);
  // Room for the "Show more" button is set aside before the list takes the rest: of 400 pixels, a
  // button of 27 leaves 373.
  const float button_h = frame.hidden > 0 ? ImGui::GetFrameHeightWithSpacing() : 0.0f;
  const float list_h = std::max(ImGui::GetContentRegionAvail().y - button_h, kTreeRowHeight);
  ImGui::BeginChild("##tree_rows", ImVec2(0, list_h), false);
  // Must run inside the child, since it scrolls the current window. Equal row heights make the
  // offset a product: row 10 at 22 pixels is 220.
  if (reveal) ImGui::SetScrollY(static_cast<float>(*reveal) * kTreeRowHeight);
  // Vertical spacing would be added to each row and break the clipper's fixed height.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  show_tree_rows(state, *frame.rows, frame.listed, letters, requests, jobs, opener);
  ImGui::PopStyleVar();
  const float below = ImGui::GetContentRegionAvail().y;
  if (below > 8.0f) {
    // Fills what the rows leave free, so a right-click there opens the root's menu; a gap of 8
    // pixels or less gets none.
    ImGui::InvisibleButton("##tree_below", ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), below));
    probe_last_item("Tree space below");
    if (begin_tree_context_menu("##root_menu", *state.root, true)) {
      show_tree_context_menu(*state.root, true, requests, jobs, opener);
      ImGui::EndPopup();
    }
  }
  ImGui::EndChild();
  if (frame.hidden > 0) {
    const std::string more = "Show " + std::to_string(frame.hidden) + " more";
    const bool clicked = ImGui::Button(more.c_str());
    probe_last_item("Show more tree rows");
    if (ImGui::IsItemHovered()) show_tooltip("Show every visible file-tree row");
    if (clicked) {
      state.show_all_rows = true;
      requests.changed = true;
    }
  }

  // Also covers a name box that is scrolled out of view: the clipper does not draw its row, so the
  // row cannot see the key.
  if (state.pending && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    cancel_new_entry(state);
    requests.changed = true;
  }
  // Runs after the Escape check, so an entry asked for in this frame is not cancelled by it.
  if (requests.create) start_new_entry(state, requests.create->first, requests.create->second);
  if (requests.changed) ++state.generation;
  trim_dir_cache(state);
  out.open = std::move(requests.open);
  out.preview = std::move(requests.preview);
  return out;
}

}  // namespace mossvane
