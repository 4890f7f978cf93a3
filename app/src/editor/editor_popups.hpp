// The editor's three floating popups: the completion list, the hover text
// and the signature help. Each is an area at a fixed place that never takes
// the keyboard from the editor: rows are hit-tested by hand instead of
// through the toolkit's buttons, which would take the active item.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "lsp/records.hpp"
#include "theme/colour.hpp"

namespace mossvane {

struct CompletionRowsStyle {
  ImFont* font = nullptr;  // monospace
  Rgba text;
  Rgba weak_text;
  Rgba selection;
  bool dark = true;
};

// The list at `pos` (screen); the item clicked this frame, if any.
std::optional<lsp::CompletionItem> show_completion_popup(ImVec2 pos, float line_height,
                                                         const std::vector<lsp::CompletionItem>& items,
                                                         std::size_t selected, bool scroll_to_selected,
                                                         const CompletionRowsStyle& style);
void show_hover_popup(ImVec2 pos, const std::string& text, Rgba text_colour);
void show_signature_popup(ImVec2 pos, const lsp::LspSignatureHelp& help, ImFont* font, Rgba text, Rgba strong,
                          Rgba weak);

}  // namespace mossvane
