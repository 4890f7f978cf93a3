// The editor's three floating popups: the completion list, the hover text
// and the signature help. Each is an area at a fixed place that never takes
// the keyboard from the editor: rows are hit-tested by hand instead of
// through the toolkit's buttons, which would take the active item.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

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

// The completion list's window name.
inline constexpr const char* kCompletionPopupName = "mossvane_editor_completion_popup";

// The list at `pos` (screen); the item clicked this frame, if any.
std::optional<lsp::CompletionItem> show_completion_popup(ImVec2 pos, float line_height,
                                                         const std::vector<lsp::CompletionItem>& items,
                                                         std::size_t selected, bool scroll_to_selected,
                                                         const CompletionRowsStyle& style);
// The hover and signature popups stand at `pos` moved inside `bounds` (the
// editor's area), on a solid fill.
void show_hover_popup(ImVec2 pos, const std::string& text, Rgba text_colour, const ImRect& bounds);
void show_signature_popup(ImVec2 pos, const lsp::LspSignatureHelp& help, ImFont* font, Rgba text, Rgba strong,
                          Rgba weak, const ImRect& bounds);

}  // namespace mossvane
