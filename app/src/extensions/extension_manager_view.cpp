/*
 * Draws the extension manager's button strip and its cards with ImGui, and turns clicks into
 * entries in a requests object that the caller passes in. A card goes from header to view rows,
 * status, command and tool lines, and ends with its action row. Small helpers draw the single
 * lines and buttons, cut long text to the room left and report each item to the probe. Probes and
 * hover checks read ImGui's last item, so they must directly follow the widget they belong to.
 * Several widget ids repeat from card to card and are kept apart by the id pushed around each
 * card.
 */
#include "extensions/extension_manager_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "extension_views/extension_views.hpp"
#include "extensions/extension_card.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Icon code points from Unicode's private use area. glyph_text turns each into text that can stand
// in front of a label.
constexpr char32_t kReloadGlyph = 0xE094;
constexpr char32_t kFolderGlyph = 0xE256;
constexpr char32_t kNewGlyph = 0xE3D4;
constexpr char32_t kInstallGlyph = 0xE20C;
constexpr char32_t kCommandGlyph = 0xE23A;
constexpr char32_t kToolGlyph = 0xE762;
constexpr char32_t kShareGlyph = 0xEAF0;
constexpr char32_t kUninstallGlyph = 0xE4A6;

void manager_tooltip(std::string_view text) {
  // The copy gives the text a terminating zero, which a string_view does not promise. Passing it
  // through "%s" keeps a percent sign in an extension's text from being read as a format.
  const std::string shown(text);
  show_tooltip("%s", shown.c_str());
  if (item_probe_on()) probe_last_item("Tooltip: " + shown);
}

// A standard button with a hover text, probed under `probe`.
bool manager_button(const std::string& label, std::string_view hover, const std::string& probe) {
  const bool clicked = ImGui::Button(label.c_str());
  probe_last_item(probe);
  if (ImGui::IsItemHovered()) manager_tooltip(hover);
  return clicked;
}

// One line of text no wider than `max_width` (the rest of the row when
// none), cut with an ellipsis; probed with the card's id.
void card_text(const LoadedExtension& ext, std::string_view text, Rgba colour, float max_width = -1.0f) {
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // A limit of zero or less means no limit. With 200 points free, a limit of 120 gives 120 and the
  // default of -1 gives 200.
  const float room = max_width > 0 ? std::min(max_width, avail) : avail;
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float width = std::max(std::min(size.x, room), 1.0f);
  // The dummy takes up the text's space and becomes the last item, as text painted straight to the
  // draw list is no item. This lets SameLine continue after it and lets callers test it for hover.
  ImGui::Dummy(ImVec2(width, ImGui::GetTextLineHeight()));
  // RenderTextEllipsis takes no colour of its own and uses the current style's text colour.
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(colour)));
  const ImVec2 max(pos.x + width, pos.y + ImGui::GetTextLineHeight());
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, max, max.x, max.x, text.data(),
                            text.data() + text.size(), &size);
  ImGui::PopStyleColor();
  // The probe gets the full text, even when the drawn line was cut.
  if (item_probe_on()) probe_last_item("Card text " + ext.manifest.id + ": " + std::string(text));
}

float text_width(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// A row as wide as the card, at least 18 points high, whose label is cut
// with an ellipsis when the card is narrow.
bool view_row(const std::string& id, const std::string& label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The visible label is left empty because ImGui would not cut it with an ellipsis. The view's id
  // after "##" keeps the rows of a card apart.
  const bool clicked =
      ImGui::Button(("##view:" + id).c_str(), ImVec2(-1.0f, std::max(18.0f, ImGui::GetFrameHeight())));
  const ImVec2 lo = ImGui::GetItemRectMin();
  const ImVec2 hi = ImGui::GetItemRectMax();
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  const float inner = hi.x - lo.x - 2 * style.FramePadding.x;
  // A label that fits is placed as ImGui would place it, and a longer one starts at the left
  // padding. With a 100 point row, padding 4 and centred text, a 60 point label starts 20 points
  // in, while a 120 point one starts at 4 and is cut at 96.
  const float x =
      size.x <= inner ? lo.x + (hi.x - lo.x - size.x) * style.ButtonTextAlign.x : lo.x + style.FramePadding.x;
  const ImVec2 pos(x, lo.y + (hi.y - lo.y - size.y) * 0.5f);
  const float right = hi.x - style.FramePadding.x;
  // The label is painted over the finished button and adds no item, so the caller's probe and
  // hover checks still see the button.
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, ImVec2(right, pos.y + size.y), right, right,
                            label.c_str(), label.c_str() + label.size(), &size);
  return clicked;
}

}  // namespace

void show_extension_manager_actions(ExtensionManagerRequests& requests) {
  struct Action {
    std::string label;
    const char* word;
    const char* hover;
    // Points into the caller's requests, so the loop below can set the right flag without knowing
    // which button it draws.
    bool* flag;
  };
  const Action actions[] = {
      {glyph_text(kReloadGlyph) + " Reload", "Reload", "Rescan the extensions folders", &requests.reload},
      {glyph_text(kFolderGlyph) + " Folder", "Folder", "Open the global extensions folder",
       &requests.open_folder},
      {glyph_text(kNewGlyph) + " New", "New",
       "Scaffold a starter extension.json (project folder when a workspace is open)",
       &requests.new_extension},
      {"Samples", "Samples", "Install the Hello and Pulse sample extensions", &requests.samples},
      {glyph_text(kInstallGlyph) + " Install zip", "Install zip",
       "Install a .zip share-pack you already trust (no marketplace)", &requests.install_zip},
  };
  // One row while the sidebar is wide enough; a narrow one wraps the rest
  // onto the next row rather than cutting Install zip off.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Measured before the first button, as the cursor and the room left change with each one drawn.
  const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const Action& a : actions) {
    const float width = ImGui::CalcTextSize(a.label.c_str()).x + 2 * style.FramePadding.x;
    if (!first) {
      ImGui::SameLine();
      // SameLine has already moved the cursor behind the last button, so its position shows
      // whether the next one fits. At 250 with a right edge of 300, a 70 point button would end at
      // 320 and goes to the next row. The first button skips this, having nothing to its left.
      if (ImGui::GetCursorScreenPos().x + width > right_edge) ImGui::NewLine();
    }
    first = false;
    // The flag is only ever set here, so a request already made this frame is kept.
    if (manager_button(a.label, a.hover, a.word)) *a.flag = true;
  }
}

void extension_enable_toggle(const LoadedExtension& extension, bool enabled,
                             ExtensionManagerRequests& requests) {
  bool shown = enabled;
  // The id is the same on every card, so this must be called inside the card's pushed id. The
  // entry holds the wanted new state, not the old one.
  if (ImGui::Checkbox("##enabled", &shown)) requests.toggles.emplace_back(extension.manifest.id, shown);
  probe_last_item("Enable " + extension.manifest.id);
  if (ImGui::IsItemHovered()) manager_tooltip(extension_enable_hover(enabled));
}

void extension_card_header(const LoadedExtension& extension, bool enabled,
                           ExtensionManagerRequests& requests) {
  const Manifest& m = extension.manifest;
  const ChromeColours& c = widget_colours();
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string version = m.version.empty() ? std::string() : "v" + m.version;
  const std::string_view scope = extension_scope_word(extension);
  const float box = ImGui::GetFrameHeight();
  // The name gives way first: the version, scope word and box keep their
  // room.
  float others = text_width(scope) + box + 2 * style.ItemSpacing.x;
  if (!version.empty()) others += text_width(version) + style.ItemSpacing.x;
  const float row_left = ImGui::GetCursorPosX();
  const float row_width = ImGui::GetContentRegionAvail().x;
  // Lowers the text to the height of the checkbox's label, so the row shares one baseline.
  ImGui::AlignTextToFramePadding();
  // The floor of 24 also keeps the limit positive. On a very narrow card the difference could be
  // negative, which card_text would take as no limit, and the name would push out everything after
  // it.
  card_text(extension, m.name, c.strong_text, std::max(row_width - others, 24.0f));
  if (!version.empty()) {
    ImGui::SameLine();
    card_text(extension, version, c.weak_text);
  }
  ImGui::SameLine();
  card_text(extension, scope, c.weak_text);
  ImGui::SameLine();
  const float right = row_left + row_width - box;
  // The box only ever moves to the right. When the texts already reach past its place, it stays
  // behind them rather than covering them.
  if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
  extension_enable_toggle(extension, enabled, requests);
}

void extension_card_actions(const LoadedExtension& extension, ExtensionManagerRequests& requests) {
  const std::string& id = extension.manifest.id;
  if (manager_button(glyph_text(kShareGlyph) + " Share", "Save this extension as a .zip others can Install",
                     "Share " + id))
    requests.share.push_back(id);
  ImGui::SameLine();
  if (manager_button(glyph_text(kUninstallGlyph) + " Uninstall",
                     "Remove this folder from the extensions directory", "Uninstall " + id))
    requests.uninstall.push_back(id);
}

void show_extension_card(const LoadedExtension& extension, bool enabled, ExtensionManagerRequests& requests) {
  const Manifest& m = extension.manifest;
  const ChromeColours& c = widget_colours();
  // Every widget below is identified within this extension's id, which keeps equal labels such as
  // Share apart between cards. The matching PopID must be reached on every path.
  ImGui::PushID(m.id.c_str());
  extension_card_header(extension, enabled, requests);
  if (!m.author.empty()) card_text(extension, "by " + m.author, c.weak_text);
  if (!m.description.empty()) card_text(extension, m.description, c.text);
  for (const ViewContribution& view : m.views) {
    const std::string label = glyph_text(dockable_icon_glyph(view.icon)) + "  " +
                              std::string(extension_view_kind(view)) + ": " + view.title;
    // A switched-off extension has no view to show: its rows wait, saying
    // why, instead of opening an empty panel.
    ImGui::BeginDisabled(!enabled);
    // There is room for one view only, so a later click in the same frame would replace an earlier
    // one.
    if (view_row(view.id, label) && enabled) requests.open_view = std::make_pair(m.id, view.id);
    ImGui::EndDisabled();
    probe_last_item("Open " + m.id + "/" + view.id);
    if (item_probe_on()) probe_last_item("Card row " + m.id + ": " + label);
    // ImGui reports a disabled item as not hovered unless asked otherwise. Without the flag, the
    // hint for a switched-off extension would not appear.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      manager_tooltip(enabled ? extension_view_hover(view)
                              : std::string_view("Turn this extension on to open its view"));
  }
  // The lines below read status_bar without a test of their own, so this check may be true only
  // when it is set.
  if (extension_card_has_status_line(m)) {
    card_text(extension,
              glyph_text(dockable_icon_glyph(m.status_bar->icon)) +
                  "  Status bar: " + extension_status_label(*m.status_bar),
              c.weak_text);
  }
  for (const CommandContribution& command : m.commands)
    card_text(extension, glyph_text(kCommandGlyph) + "  " + command.title, c.weak_text);
  for (const ToolContribution& tool : m.tools) {
    card_text(extension, glyph_text(kToolGlyph) + "  Tool: " + tool.name, c.weak_text);
    // Tests the text line just drawn, which card_text has registered as an item.
    if (ImGui::IsItemHovered()) manager_tooltip(extension_tool_hover(tool));
  }
  // The action row stands 4 points below whatever row came last.
  const float bottom = ImGui::GetItemRectMax().y;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, bottom + 4.0f));
  extension_card_actions(extension, requests);
  ImGui::PopID();
}

}  // namespace mossvane
