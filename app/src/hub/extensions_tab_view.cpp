/*
 * Draws the extensions tab from the lists it is given and returns what the user asked for,
 * changing none of them. The action strip and the load errors come first and stay in place, while
 * the cards scroll in a child region below. One requests object passes through the strip and each
 * card, so the caller gets the whole frame's clicks together.
 */
#include "hub/extensions_tab_view.hpp"

#include <imgui.h>

#include <string_view>

#include "base/utf8.hpp"
#include "extensions/extension_manager_view.hpp"
#include "hub/extensions_tab.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

ExtensionManagerRequests show_extensions_tab(const std::vector<LoadedExtension>& extensions,
                                             const std::vector<ExtensionLoadError>& errors,
                                             const std::vector<std::string>& disabled) {
  ExtensionManagerRequests requests;
  const ChromeColours& c = widget_colours();
  ImGui::Dummy(ImVec2(0, 2));
  show_extension_manager_actions(requests);
  ImGui::Separator();

  // Errors are listed before the check for an empty list, so a folder whose only extension failed
  // to load still says why.
  for (const ExtensionLoadError& error : errors) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(c.signals.notice));
    const std::string line = glyph_text(glyph::kWarning) + "  " + error.label + ": " + error.message;
    ImGui::TextUnformatted(line.c_str());
    ImGui::PopStyleColor();
    probe_last_item("Extension error " + error.label);
  }
  ImGui::Dummy(ImVec2(0, 4));

  if (extensions.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    empty_state_block(glyph_text(glyph::kPuzzlePiece), kNoExtensionsTitle, kNoExtensionsText);
    probe_last_item(kNoExtensionsTitle);
    probe_last_item(kNoExtensionsText);
    // Returns the requests too, as the strip above may have been clicked, and leaves before the
    // child region is begun.
    return requests;
  }

  ImGui::BeginChild("##extension_cards", ImVec2(0, 0), false);
  for (const LoadedExtension& ext : extensions) {
    // The list names the disabled extensions, so an extension is judged by its id against it.
    const bool enabled = extension_enabled(ext.manifest.id, disabled);
    {
      // The braces end the frame object's life before the probe below, so the probe comes after
      // the frame is finished.
      FramedGroup frame(outlined_frame(c.separator, Rgba{}, 6, 6, ImGui::GetStyle().FrameRounding));
      show_extension_card(ext, enabled, requests);
    }
    probe_last_item("Extension card " + ext.manifest.id);
    ImGui::Dummy(ImVec2(0, 4));
  }
  ImGui::EndChild();
  return requests;
}

}  // namespace mossvane
