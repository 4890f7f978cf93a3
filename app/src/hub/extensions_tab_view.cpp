#include "hub/extensions_tab_view.hpp"

#include <imgui.h>

#include <string_view>

#include "base/utf8.hpp"
#include "hub/extensions_tab.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kReloadGlyph = 0xE094;
constexpr char32_t kNewGlyph = 0xE3D4;
constexpr char32_t kCommandGlyph = 0xE23A;
constexpr char32_t kShareGlyph = 0xEAF0;

void card_weak_text(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

// A standard button with a hover text, probed under `probe`.
bool tool_button(const std::string& label, const char* hover, const std::string& probe) {
  const bool clicked = ImGui::Button(label.c_str());
  probe_last_item(probe);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
  return clicked;
}

// The header strip, five buttons in one row.
void manager_actions(ExtensionManagerRequests& requests) {
  struct Action {
    std::string label;
    const char* word;
    const char* hover;
    bool* flag;
  };
  const Action actions[] = {
      {glyph_text(kReloadGlyph) + " Reload", "Reload", "Rescan the extensions folders", &requests.reload},
      {glyph_text(glyph::kFolderOpen) + " Folder", "Folder", "Open the global extensions folder",
       &requests.open_folder},
      {glyph_text(kNewGlyph) + " New", "New",
       "Scaffold a starter extension.json (project folder when a workspace is open)",
       &requests.new_extension},
      {"Samples", "Samples", "Install the Hello and Pulse sample extensions", &requests.samples},
      {glyph_text(glyph::kDownloadSimple) + " Install zip", "Install zip",
       "Install a .zip share-pack you already trust (no marketplace)", &requests.install_zip},
  };
  // One row while the sidebar is wide enough; a narrow one wraps the rest
  // onto the next row rather than cutting Install zip off.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const Action& a : actions) {
    const float width = ImGui::CalcTextSize(a.label.c_str()).x + 2 * style.FramePadding.x;
    if (!first) {
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + width > right_edge) ImGui::NewLine();
    }
    first = false;
    if (tool_button(a.label, a.hover, a.word)) *a.flag = true;
  }
}

// One card: what the extension contributes and its requests.
void extension_card(const LoadedExtension& ext, bool enabled, const ExtensionIconGlyph& icon_glyph,
                    ExtensionManagerRequests& requests) {
  const Manifest& m = ext.manifest;
  const auto icon = [&](const std::string& name) {
    return glyph_text(icon_glyph ? icon_glyph(name) : glyph::kPuzzlePiece);
  };
  const ChromeColours& c = widget_colours();
  ImGui::PushID(m.id.c_str());
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(c.strong_text));
  ImGui::TextUnformatted(m.name.c_str());
  ImGui::PopStyleColor();
  if (!m.version.empty()) {
    ImGui::SameLine();
    card_weak_text("v" + m.version);
  }
  ImGui::SameLine();
  card_weak_text(ext.scope == ExtensionScope::Project ? "project" : "global");
  ImGui::SameLine();
  const float box = ImGui::GetFrameHeight();
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - box;
  if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
  bool shown = enabled;
  if (ImGui::Checkbox("##enabled", &shown)) requests.toggles.emplace_back(m.id, shown);
  probe_last_item("Enable " + m.id);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", enabled ? "Disable this extension" : "Enable this extension");

  if (!m.author.empty()) card_weak_text("by " + m.author);
  if (!m.description.empty()) ImGui::TextUnformatted(m.description.c_str());
  for (const ViewContribution& view : m.views) {
    const bool dockable = view.placement == ViewPlacement::Dockable;
    const std::string label =
        icon(view.icon) + "  " + (dockable ? "Dockable" : "View") + ": " + view.title + "##view:" + view.id;
    if (ImGui::Button(label.c_str(), ImVec2(-1.0f, std::max(18.0f, ImGui::GetFrameHeight()))))
      requests.open_view = std::make_pair(m.id, view.id);
    probe_last_item("Open " + m.id + "/" + view.id);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dockable ? "Open this Dockable" : "Open this view");
  }
  if (m.status_bar) {
    std::string shown_label(trim_unicode(m.status_bar->text));
    if (shown_label.empty()) shown_label = std::string(trim_unicode(m.status_bar->source));
    if (shown_label.empty()) shown_label = "chip";
    card_weak_text(icon(m.status_bar->icon) + "  Status bar: " + shown_label);
  }
  for (const CommandContribution& command : m.commands)
    card_weak_text(glyph_text(kCommandGlyph) + "  " + command.title);
  for (const ToolContribution& tool : m.tools) {
    card_weak_text(glyph_text(glyph::kRobot) + "  Tool: " + tool.name);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", (tool.description + " \u2014 agent tool (project extensions only)").c_str());
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (tool_button(glyph_text(kShareGlyph) + " Share", "Save this extension as a .zip others can Install",
                  "Share " + m.id))
    requests.share.push_back(m.id);
  ImGui::SameLine();
  if (tool_button(glyph_text(glyph::kTrash) + " Uninstall",
                  "Remove this folder from the extensions directory", "Uninstall " + m.id))
    requests.uninstall.push_back(m.id);
  ImGui::PopID();
}

}  // namespace

ExtensionManagerRequests show_extensions_tab(const std::vector<LoadedExtension>& extensions,
                                             const std::vector<ExtensionLoadError>& errors,
                                             const std::vector<std::string>& disabled,
                                             const ExtensionIconGlyph& icon_glyph) {
  ExtensionManagerRequests requests;
  const ChromeColours& c = widget_colours();
  ImGui::Dummy(ImVec2(0, 2));
  manager_actions(requests);

  for (const ExtensionLoadError& error : errors) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(c.signals.notice));
    const std::string line = glyph_text(glyph::kWarning) + "  " + error.label + ": " + error.message;
    ImGui::TextUnformatted(line.c_str());
    ImGui::PopStyleColor();
    probe_last_item("Extension error " + error.label);
  }
  if (!errors.empty()) ImGui::Dummy(ImVec2(0, 4));

  if (extensions.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    empty_state_block(glyph_text(glyph::kPuzzlePiece), kNoExtensionsTitle, kNoExtensionsText);
    probe_last_item(kNoExtensionsTitle);
    probe_last_item(kNoExtensionsText);
    return requests;
  }

  ImGui::BeginChild("##extension_cards", ImVec2(0, 0), false);
  for (const LoadedExtension& ext : extensions) {
    const bool enabled = extension_enabled(ext.manifest.id, disabled);
    {
      FramedGroup frame(outlined_frame(c.separator, Rgba{}, 6, 6, ImGui::GetStyle().FrameRounding));
      extension_card(ext, enabled, icon_glyph, requests);
    }
    probe_last_item("Extension card " + ext.manifest.id);
    ImGui::Dummy(ImVec2(0, 4));
  }
  ImGui::EndChild();
  return requests;
}

}  // namespace mossvane
