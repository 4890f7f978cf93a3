/*
 * Runs one frame of the editor's tab area, with show_editor_tabs as the entry: keyboard shortcuts,
 * the disk pass, the question dialogs, the tab strip and the active tab's content. The strip only
 * notes clicks and drags as tab indexes in a TabAction, which apply_tab_actions carries out once
 * the strip is drawn. Dialog bodies likewise only return a choice, applied after the modal call.
 * show_active_content then draws the tab by its kind; for text it hands the editor body a
 * language-server step and applies replies last. State that lasts between frames is kept in
 * EditorTabs, apart from one cached preview text.
 */
#include "editor/editor_tabs_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/perf.hpp"
#include "base/text_format.hpp"
#include "editor/code_navigation.hpp"
#include "editor/editor_chips.hpp"
#include "editor/find_bars.hpp"
#include "editor/refactor_panel.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/toolkit_modal.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr ImU32 kErrorRed = IM_COL32(208, 87, 87, 255);
constexpr ImU32 kPinOrange = IM_COL32(255, 180, 84, 255);
constexpr ImU32 kLspBlue = IM_COL32(90, 209, 230, 255);
constexpr ImU32 kLspAmber = IM_COL32(216, 162, 0, 255);
constexpr char32_t kPinGlyph = 0xE3E2;
constexpr char32_t kPreviewGlyph = 0xE220;
constexpr char32_t kBrowserGlyph = 0xE288;
constexpr char32_t kDefaultAppGlyph = 0xE5DE;

ImU32 tab_view_colour(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Compares the extension without regard to ASCII case: "INDEX.HTM" matches, "page.xhtml" and a
// name without an extension do not.
bool is_html_path(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".html" || ext == ".htm";
}

// A small glyph button in the layout; true on click.
bool tab_glyph_button(const char* id, char32_t glyph, ImU32 colour, const char* hover) {
  const std::string text = glyph_text(glyph);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton(id, ImVec2(16, 16));
  probe_last_item(hover);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (hovered)
    dl.AddRectFilled(at, ImVec2(at.x + 16, at.y + 16), tab_view_colour(widget_colours().hovered_fill), 3.0f);
  ImFont* font = widget_fonts().text ? widget_fonts().text : ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, text.c_str());
  dl.AddText(font, 12.0f, ImVec2(at.x + (16 - size.x) * 0.5f, at.y + (16 - size.y) * 0.5f), colour,
             text.c_str());
  if (hovered) show_tooltip("%s", hover);
  return ImGui::IsItemClicked(ImGuiMouseButton_Left);
}

void tab_error_line(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  probe_last_item("message:" + text);
}

void tab_weak_label(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, tab_view_colour(widget_colours().weak_text));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

bool tab_dialog_button(const char* label) {
  const bool clicked = ImGui::Button(label);
  probe_last_item(label);
  return clicked;
}

void tab_menu(EditorTab& tab, std::size_t index, TabAction& action) {
  // Attaches to the item submitted last, so the caller must call this right after the tab's
  // button.
  if (!ImGui::BeginPopupContextItem("tab_menu")) return;
  // The labels are both the text shown and the keys compared after a click, so a reworded entry
  // must be changed in both places. The first one carries a glyph and is matched as
  // labels.front().
  std::vector<std::string> labels{glyph_text(kDefaultAppGlyph) + "  Open in default app",
                                  tab.pinned ? "Unpin" : "Pin"};
  if (tab.preview) labels.push_back("Keep open");
  labels.push_back("Close");
  labels.push_back("Close others");
  ImGui::SetNextItemWidth(fit_menu_width(labels));
  apply_menu_style();
  ImGui::Dummy(ImVec2(fit_menu_width(labels), 0));
  for (const std::string& label : labels) {
    const bool clicked = ImGui::Selectable(label.c_str());
    probe_last_item("menu:" + label);
    if (!clicked) continue;
    if (label == labels.front()) action.open_with_system = index;
    if (label == "Pin" || label == "Unpin") action.toggle_pin = index;
    if (label == "Keep open") action.keep_open = index;
    if (label == "Close") action.close = index;
    if (label == "Close others") action.close_others = index;
  }
  pop_menu_style();
  ImGui::EndPopup();
}

// The dialog's "In editor" text, made again only when the tab or its text
// changed (not every frame the dialog shows).
const std::string& editor_text_preview(const EditorTab& tab) {
  // There is one entry for all tabs, so the text behind the returned reference is replaced by a
  // call with another tab or another buffer version.
  struct Cached {
    const EditorTab* tab = nullptr;
    std::uint64_t id = 0;
    std::uint64_t version = 0;
    bool set = false;
    std::string text;
  };
  static Cached cached;
  // The address alone could match a new tab allocated where a closed one stood; the id tells these
  // apart, and the version catches edits. The stored pointer is only compared, never dereferenced.
  if (!cached.set || cached.tab != &tab || cached.id != tab.id || cached.version != tab.buffer.version) {
    cached.text = disk_text_preview(editor::rope_to_string(tab.buffer));
    cached.tab = &tab;
    cached.id = tab.id;
    cached.version = tab.buffer.version;
    cached.set = true;
  }
  return cached.text;
}

// Needs at least one tab, since active_tab() is dereferenced unchecked. Image and other tabs go to
// their preview callback when one is set and end there; without a callback they get the plain view
// with path and button. Text goes on through header, messages and trust row to the editor column.
void show_active_content(EditorTabs& tabs, const EditorTabsContext& ctx) {
  EditorTab& tab = *tabs.active_tab();
  if (tab.kind == TabKind::Image && ctx.previews.show_image_tab) {
    ctx.previews.show_image_tab(tabs, tab);
    return;
  }
  if (tab.kind == TabKind::Other && ctx.previews.show_other_tab) {
    ctx.previews.show_other_tab(tabs, tab);
    return;
  }
  ImGui::Dummy(ImVec2(0, 2));
  if (tab.kind != TabKind::Text) {
    // Until the previews land: the path, the size and the desktop's
    // application.
    tab_weak_label(tab.path.string());
    if (tab.file_size) {
      ImGui::SameLine();
      tab_weak_label(format_byte_size(*tab.file_size));
    }
    ImGui::Separator();
    if (tab.message) tab_error_line(*tab.message);
    ImGui::Dummy(ImVec2(0, 24));
    // This frame's strip action has already been applied, so the click gets an action of its own,
    // applied at once with an empty pointer state.
    if (tab_dialog_button("Open in default app")) {
      TabAction action;
      action.open_with_system = tabs.active;
      (void)apply_tab_actions(tabs, action, {});
    }
    return;
  }
  show_editor_header(tabs, tab, ctx.view.settings);
  ImGui::Separator();
  if (tab.message) tab_error_line(*tab.message);
  if (tab.buffer.read_only) {
    // Wrapped: the editor column can be narrow beside the agent panel.
    ImGui::PushStyleColor(ImGuiCol_Text, tab_view_colour(widget_colours().weak_text));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(kReadOnlyNotice);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    probe_last_item(kReadOnlyNotice);
  }
  if (tab.load_state == LoadState::Loading) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const char* note = "Loading\xE2\x80\xA6";
    const ImVec2 size = ImGui::CalcTextSize(note);
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (avail.x - size.x) * 0.5f, at.y + avail.y * 0.4f),
                                        tab_view_colour(widget_colours().weak_text), note);
    // The note is drawn straight to the draw list, so a one-pixel item is added for the probe to
    // record.
    ImGui::Dummy(ImVec2(1, 1));
    probe_last_item("Loading\xE2\x80\xA6");
    return;
  }
  show_trust_row(tabs);
  // The editor column and, to its right, the code-navigation column.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float side = navigation_side_width(tabs, avail.x);
  // ctx is const, so the hook is set on a copy. It captures tabs, tab and ctx by reference and
  // must not be kept beyond this call.
  EditorViewContext view_ctx = ctx.view;
  view_ctx.language_step = [&tabs, &tab, &ctx](EditorView&, editor::EditorBuffer&, bool focused) {
    LspFrame frame;
    frame.focused = focused;
    frame.now = ctx.view.clock ? ctx.view.clock->now_seconds() : ImGui::GetTime();
    frame.waker = ctx.view.waker;
    frame.settings = ctx.view.settings;
    sync_view_with_language_server(tabs, tab, frame);
  };
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // BeginChild reads a width of 0 or less as the remaining space, so the column is held at 1 or
  // more. With 900 available and a side of 260 it is 640 wide.
  ImGui::BeginChild("editor_text_column", ImVec2(std::max(avail.x - side, 1.0f), avail.y), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  show_editor_tab_body(tab, view_ctx);
  ImGui::EndChild();
  settle_shown_tab(tab);
  if (side > 0) {
    ImGui::SetCursorScreenPos(ImVec2(top.x + avail.x - side, top.y));
    show_navigation_side_area(tabs, side, avail.y, ctx.view.settings);
  }
  // Replies are applied last, when neither the tab reference nor the layout values above are used
  // any more.
  apply_navigation_replies(tabs);
  if (ctx.features.apply_replies) ctx.features.apply_replies(tabs);
}

}  // namespace

// The widths of the dot and the status are worked out first, because the path is drawn before them
// and must leave them room.
void show_editor_header(const EditorTabs& tabs, const EditorTab& tab, const EditorSettings& settings) {
  // A long path gives way to the dot and the status label at the right:
  // its start is cut and marked with "…".
  float reserved = tab.dirty() ? 10.0f + ImGui::GetStyle().ItemSpacing.x : 0.0f;
  // The status text must be built as show_lsp_status_label builds it, or the reserved width is
  // wrong.
  if (const auto status = lsp_status_of(tabs, tab.path, settings.lsp))
    reserved += ImGui::CalcTextSize(("LSP \xC2\xB7 " + status->status).c_str()).x + 16.0f;
  const std::string full = tab.path.string();
  const float room = std::max(40.0f, ImGui::GetContentRegionAvail().x - reserved);
  std::string shown = full;
  if (ImGui::CalcTextSize(full.c_str()).x > room) {
    std::size_t cut = 0;
    // Drops whole characters from the front until the rest fits behind the ellipsis. After each
    // step the inner loop passes over UTF-8 continuation bytes: for "éa" (C3 A9 61) cut goes to 1,
    // then 2, leaving "…a". If nothing fits, only the ellipsis stays.
    while (cut < full.size()) {
      ++cut;
      while (cut < full.size() && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80) ++cut;
      shown = "\xE2\x80\xA6" + full.substr(cut);
      if (ImGui::CalcTextSize(shown.c_str()).x <= room) break;
    }
  }
  tab_weak_label(shown);
  if (shown != full && ImGui::IsItemHovered()) show_tooltip("%s", full.c_str());
  probe_last_item("header:" + full);
  if (tab.dirty()) {
    ImGui::SameLine();
    (void)unsaved_changes_dot(4.0f);
  }
  ImGui::SameLine();
  show_lsp_status_label(tabs, tab.path, settings);
  // When there is no status, the SameLine above is still pending and this ends the row.
  ImGui::NewLine();
}

void show_lsp_status_label(const EditorTabs& tabs, const std::filesystem::path& path,
                           const EditorSettings& settings) {
  const auto status = lsp_status_of(tabs, path, settings.lsp);
  if (!status) return;
  const std::string label = "LSP \xC2\xB7 " + status->status;
  // Disabled wins over installed: weak text when off, blue when enabled and installed, amber when
  // enabled but not installed.
  const ImU32 colour = !status->enabled    ? tab_view_colour(widget_colours().weak_text)
                       : status->installed ? kLspBlue
                                           : kLspAmber;
  // Right-aligned in what is left of the row.
  const float width = ImGui::CalcTextSize(label.c_str()).x;
  const float right = ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // With the right edge at 800 and a label 100 wide it starts at 696; if the row already reaches
  // past that point, the label follows on directly.
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right - width - 4.0f), at.y));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(label.c_str());
  ImGui::PopStyleColor();
  probe_last_item("lsp:" + label);
  if (ImGui::IsItemHovered()) show_tooltip("%s", status->help.c_str());
}

// Draws the tabs left to right and records what was clicked in action; the tab list is not changed
// here, so indexes stay valid through the loop. Each tab is a box whose parts are set at absolute
// positions, its width computed beforehand from the title and the number of buttons.
void show_tab_strip(EditorTabs& tabs, const EditorTabsContext& ctx, TabAction& action) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& colours = widget_colours();
  const Rgba hl = ctx.highlight;
  // Scales a channel to 45 percent, rounded: 200 gives 90, 255 gives 115. Alpha is scaled along
  // with the colours.
  auto scaled = [](std::uint8_t v) {
    return static_cast<int>(std::clamp(static_cast<int>(v * 0.45f + 0.5f), 0, 255));
  };
  const ImU32 active_fill = IM_COL32(scaled(hl.r), scaled(hl.g), scaled(hl.b), scaled(hl.a));
  ImFont* text_font = ctx.text_font ? ctx.text_font : ImGui::GetFont();
  ImFont* italic_font = ctx.italic_font ? ctx.italic_font : text_font;
  // Clamped, so an index past the end marks the last tab.
  const std::size_t active = tabs.tabs.empty() ? 0 : std::min(tabs.active, tabs.tabs.size() - 1);
  for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
    EditorTab& tab = *tabs.tabs[i];
    const bool is_active = i == active;
    const std::string title = file_name_string(tab.path);
    // Ids come from the tab, not from its index, so a pressed button stays the same widget when
    // tabs are moved or closed.
    ImGui::PushID(static_cast<int>(tab.id));
    if (i > 0) ImGui::SameLine(0, 2);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImFont* font = tab.preview ? italic_font : text_font;
    const float font_size = ImGui::GetFontSize();
    const ImVec2 title_size = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, title.c_str());
    const bool markdown = is_markdown_path(tab.path);
    const bool html = is_html_path(tab.path);
    const bool external = is_external_file_type(tab.path);
    // One slot 18 wide per button. An unpinned markdown tab that is neither HTML nor external has
    // 2, so 36; with a title 60 wide the whole tab is 10 + 9 + 4 + 60 + 4 + 36 + 10 = 133.
    const float buttons = 18.0f * (static_cast<float>(markdown) + static_cast<float>(html) +
                                   static_cast<float>(external) + static_cast<float>(!tab.pinned));
    const float mark = 9.0f;
    const float height = std::max(title_size.y, 16.0f) + 10.0f;
    const float width = 10.0f + mark + 4.0f + title_size.x + 4.0f + buttons + 10.0f;
    const ImVec2 end(start.x + width, start.y + height);
    if (is_active) dl.AddRectFilled(start, end, active_fill, 5.0f, ImDrawFlags_RoundCornersTop);

    // The tab button: mark and title.
    ImGui::SetCursorScreenPos(ImVec2(start.x + 10.0f, start.y + 5.0f));
    const float button_w = mark + 4.0f + title_size.x;
    ImGui::InvisibleButton("tab", ImVec2(button_w, height - 10.0f));
    probe_last_item("tab:" + title);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) action.activate = i;
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) action.keep_open = i;
    // A drag starts after 6 pixels of movement and is reported only while no tab is being dragged
    // yet.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 6.0f) && !tabs.dragging_tab)
      action.drag_start = i;
    tab_menu(tab, i, action);
    const float mid = start.y + height * 0.5f;
    // Pin and dot share the 9-wide mark column and the pin is tested first, so a pinned tab shows
    // no dot.
    if (tab.pinned) {
      const std::string pin = glyph_text(kPinGlyph);
      dl.AddText(text_font, 12.0f, ImVec2(start.x + 10.0f, mid - 6.0f), kPinOrange, pin.c_str());
      probe_rect("pin:" + title, Rect{start.x + 10.0f, mid - 6.0f, start.x + 19.0f, mid + 6.0f});
    } else if (tab.dirty()) {
      ImGui::SetCursorScreenPos(ImVec2(start.x + 10.0f, mid - 4.5f));
      ImGui::PushID("dot");
      dl.AddCircleFilled(ImVec2(start.x + 14.5f, mid), 3.5f, kUnsavedDotColour, 12);
      probe_rect("dot:" + title, Rect{start.x + 10.0f, mid - 4.5f, start.x + 19.0f, mid + 4.5f});
      if (ImGui::IsMouseHoveringRect(ImVec2(start.x + 10.0f, mid - 4.5f),
                                     ImVec2(start.x + 19.0f, mid + 4.5f)))
        show_tooltip("Unsaved changes");
      ImGui::PopID();
    }
    const ImU32 title_colour = tab_view_colour(is_active ? colours.strong_text : colours.weak_text);
    dl.AddText(font, font_size, ImVec2(start.x + 10.0f + mark + 4.0f, mid - title_size.y * 0.5f),
               title_colour, title.c_str());
    if (tab.preview) probe_rect("italic:" + title, Rect{start.x, start.y, end.x, end.y});
    if (is_active) probe_rect("active:" + title, Rect{start.x, start.y, end.x, end.y});

    // The small buttons.
    float bx = start.x + 10.0f + button_w + 4.0f;
    // Sets the cursor for the next small button, centred on the tab's height, and moves bx on by
    // one slot. The number of calls has to agree with the count in buttons above.
    auto place = [&] {
      ImGui::SetCursorScreenPos(ImVec2(bx, mid - 8.0f));
      bx += 18.0f;
    };
    if (markdown) {
      place();
      const bool open = std::find(tabs.preview_windows.begin(), tabs.preview_windows.end(), tab.path) !=
                        tabs.preview_windows.end();
      if (tab_glyph_button("preview", kPreviewGlyph,
                           tab_view_colour(open ? colours.accent : colours.weak_text),
                           open ? "Close preview" : "Open preview")) {
        action.activate = i;
        action.toggle_preview_window = i;
      }
    }
    if (html) {
      place();
      if (tab_glyph_button("browser", kBrowserGlyph, tab_view_colour(colours.weak_text), "Open in browser"))
        action.open_with_system = i;
    }
    if (external) {
      place();
      if (tab_glyph_button("default_app", kDefaultAppGlyph, tab_view_colour(colours.weak_text),
                           "Open in default app"))
        action.open_with_system = i;
    }
    if (!tab.pinned) {
      place();
      const WidgetResponse close = small_close_button();
      probe_last_item("close:" + title);
      if (close.hovered) show_tooltip("Close (Ctrl+W)");
      if (close.clicked) action.close = i;
    }
    // Every tab reports its index and horizontal extent, which reach apply_tab_actions together
    // with the pointer's x.
    action.targets.push_back({i, start.x, end.x});
    if (is_active)
      dl.AddLine(ImVec2(start.x, end.y - 1.0f), ImVec2(end.x, end.y - 1.0f), tab_view_colour(hl), 2.0f);
    // Placing the parts moved the cursor about, so it goes back to the start and one item of the
    // full size is laid down; the next tab's SameLine then begins 2 past this tab's right edge.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, height));
    ImGui::PopID();
  }
}

// Returns a choice only in the frame its button is clicked and nothing otherwise, so it is drawn
// again each frame until one comes.
std::optional<UnsavedCloseChoice> show_unsaved_close_body(const std::string& file_name,
                                                          const std::string& path,
                                                          const std::optional<std::string>& message) {
  std::optional<UnsavedCloseChoice> choice;
  ImGui::TextUnformatted("Unsaved changes");
  probe_last_item("Unsaved changes");
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushTextWrapPos(0.0f);
  const std::string ask = "Save changes to " + file_name + " before closing?";
  ImGui::TextUnformatted(ask.c_str());
  probe_last_item(ask);
  ImGui::TextUnformatted(path.c_str());
  ImGui::PopTextWrapPos();
  if (message) {
    ImGui::Dummy(ImVec2(0, 6));
    tab_error_line(*message);
  }
  ImGui::Dummy(ImVec2(0, 8));
  if (tab_dialog_button("Save")) choice = UnsavedCloseChoice::Save;
  ImGui::SameLine();
  if (tab_dialog_button("Don't Save")) choice = UnsavedCloseChoice::DontSave;
  ImGui::SameLine();
  if (tab_dialog_button("Cancel")) choice = UnsavedCloseChoice::Cancel;
  return choice;
}

std::optional<ConflictChoice> show_disk_conflict_body(const DiskConflict& conflict,
                                                      const std::string& file_name, const std::string& path,
                                                      const std::string& editor_preview, ImFont* mono) {
  std::optional<ConflictChoice> choice;
  if (conflict.none()) return choice;
  const bool deleted = conflict.kind == DiskConflict::Kind::Deleted;
  const char* heading = deleted ? "File deleted on disk" : "File changed on disk";
  ImGui::TextUnformatted(heading);
  probe_last_item(heading);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(
      (file_name + (deleted ? " was deleted. Unsaved editor text was not discarded."
                            : " was written by another process. Unsaved editor text was not overwritten."))
          .c_str());
  tab_weak_label(path);
  ImGui::PopTextWrapPos();
  if (deleted) {
    ImGui::Dummy(ImVec2(0, 8));
    if (tab_dialog_button("Keep local")) choice = ConflictChoice::KeepLocal;
    ImGui::SameLine();
    if (tab_dialog_button("Close tab")) choice = ConflictChoice::CloseTab;
    return choice;
  }
  ImGui::Dummy(ImVec2(0, 6));
  // A collapsible pane 140 high. The title is also the child's id, so the two titles must differ.
  // The current font is used when mono is null.
  auto pane = [&](const char* title, const std::string& text) {
    const bool open = ImGui::CollapsingHeader(title);
    probe_last_item(title);
    if (!open) return;
    ImGui::BeginChild(title, ImVec2(0, 140), true, ImGuiWindowFlags_HorizontalScrollbar);
    if (mono) ImGui::PushFont(mono);
    ImGui::TextUnformatted(text.c_str());
    probe_last_item(std::string(title) + " text");
    if (mono) ImGui::PopFont();
    ImGui::EndChild();
  };
  pane("On disk", conflict.disk_text.value_or("(binary or unreadable)"));
  pane("In editor", editor_preview);
  ImGui::Dummy(ImVec2(0, 8));
  if (tab_dialog_button("Reload")) choice = ConflictChoice::Reload;
  ImGui::SameLine();
  if (tab_dialog_button("Keep local")) choice = ConflictChoice::KeepLocal;
  ImGui::SameLine();
  if (tab_dialog_button("Overwrite disk")) choice = ConflictChoice::OverwriteDisk;
  return choice;
}

// The order of the steps matters. The dialogs come before the strip, so what a choice changes in
// the tab list shows in the same frame, and a pending close, a conflict and a workspace edit are
// looked at in that order of precedence.
void show_editor_tabs(EditorTabs& tabs, const EditorTabsContext& ctx) {
  // 1.
  PerfSpan span("editor.ui");
  // 2.
  if (!tabs.tabs.empty() && ctx.view.input)
    apply_editor_shortcuts(tabs, read_editor_shortcuts(*ctx.view.input), ctx.features);
  // 3. The disk pass. Between frames the disk watch reads the files and
  // wakes the window when one changed; a frame is asked for here only while
  // unsaved text still owes its recovery snapshot.
  bool any_text = false;
  for (const auto& t : tabs.tabs) any_text = any_text || t->kind == TabKind::Text;
  if (any_text) {
    if (disk_pass_due(tabs)) start_disk_pass(tabs);
    // The wait is raised to at least 1 before the cast, since a negative count would turn into a
    // huge unsigned delay.
    if (const auto wait = recovery_pass_wait(tabs); wait && ctx.view.waker)
      ctx.view.waker->request_repaint_after(
          static_cast<std::uint32_t>(std::max<std::int64_t>(wait->count(), 1)));
  }
  // The calls below are handed only tabs, so this frame's settings are put there first.
  tabs.lsp_settings = ctx.view.settings.lsp;
  if (const EditorTab* a = tabs.active_tab(); a && a->kind == TabKind::Text) {
    refresh_lsp_rows_if_due(tabs);
    refresh_trust_question(tabs);
  }

  // 4. Unsaved close. One question at a time: two modals at one level
  // would take turns closing each other, so a conflict waits for it.
  if (tabs.pending_close && *tabs.pending_close >= tabs.tabs.size()) tabs.pending_close.reset();
  // Taken before a choice is applied, so after an answer the conflict dialog still waits for the
  // next frame.
  const bool asking_close = tabs.pending_close.has_value();
  if (tabs.pending_close) {
    const std::size_t index = *tabs.pending_close;
    const EditorTab& tab = *tabs.tabs[index];
    bool open = true;
    std::optional<UnsavedCloseChoice> choice;
    // The body reports true once a button was clicked. If open turned false without a choice, the
    // dialog was dismissed, which counts as Cancel.
    toolkit_modal("editor_unsaved_close", &open, 360.0f, [&] {
      choice = show_unsaved_close_body(file_name_string(tab.path), tab.path.string(), tab.message);
      return choice.has_value();
    });
    // Applied after the modal has returned, as the choice may remove the tab that the body reads.
    if (choice) {
      apply_unsaved_close_choice(tabs, *choice);
    } else if (!open) {
      apply_unsaved_close_choice(tabs, UnsavedCloseChoice::Cancel);
    }
  }
  // 5. The first conflict.
  if (auto index = asking_close ? std::nullopt : first_conflict(tabs)) {
    EditorTab& tab = *tabs.tabs[*index];
    const std::string& editor_preview = editor_text_preview(tab);
    bool open = true;
    std::optional<ConflictChoice> choice;
    toolkit_modal("editor_disk_conflict", &open, 420.0f, [&] {
      choice = show_disk_conflict_body(tab.conflict, file_name_string(tab.path), tab.path.string(),
                                       editor_preview, ctx.mono_font);
      return choice.has_value();
    });
    if (choice) {
      apply_conflict_choice(tabs, *index, *choice);
    } else if (!open) {
      dismiss_conflict(tabs, *index);
    }
  }
  // 6. The workspace edit waiting for its confirmation.
  if (!asking_close && !first_conflict(tabs)) show_workspace_edit_modal(tabs, ctx.mono_font);
  // 7. The strip and the active tab, or the watermark.
  if (!tabs.tabs.empty()) {
    TabAction action;
    ImGui::BeginChild("editor_tab_strip", ImVec2(0, ImGui::GetFontSize() + 18.0f), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    show_tab_strip(tabs, ctx, action);
    ImGui::EndChild();
    PointerState pointer;
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMousePosValid()) pointer.x = io.MousePos.x;
    // Also true when the button is simply up, so a drag whose release event was missed still gets
    // its release.
    pointer.released =
        ImGui::IsMouseReleased(ImGuiMouseButton_Left) || !ImGui::IsMouseDown(ImGuiMouseButton_Left);
    // Indexes in action refer to the list as the strip drew it, so it is applied once, after the
    // loop.
    if (apply_tab_actions(tabs, action, pointer) && ctx.view.waker) ctx.view.waker->request_repaint();
    // The action may have closed the last tab, and show_active_content needs one; the watermark
    // then has its turn in the next frame.
    if (!tabs.tabs.empty()) show_active_content(tabs, ctx);
  } else if (ctx.previews.show_watermark) {
    ctx.previews.show_watermark(tabs);
  }
  // 8.
  if (ctx.previews.show_preview_windows) ctx.previews.show_preview_windows(tabs);
}

}  // namespace mossvane
