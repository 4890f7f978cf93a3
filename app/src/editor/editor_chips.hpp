// Small pieces the editor's strip, header and markdown previews share: the
// dot of a tab with unsaved changes, the width of a text chip, and the
// cutting of a markdown document into parts between diagram blocks.
//
// Interface thread, inside an ImGui frame (the part list is plain data).
// Nothing fails.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "widgets/markdown_view.hpp"

namespace mossvane {

inline constexpr std::uint32_t kUnsavedDotColour = IM_COL32(216, 162, 0, 255);

// A square of side 2r + 2 holding an amber dot of radius r, with the hover
// text "Unsaved changes". True while hovered.
bool unsaved_changes_dot(float radius);

// The chip's width: the text on one line in `font` at `size`, plus 18.
float text_chip_width(ImFont* font, float size, std::string_view text);

struct MarkdownPart {
  enum class Kind : std::uint8_t { Markdown, Diagram };
  Kind kind = Kind::Markdown;
  std::string text;
};
// Moves the pending text into a markdown part unless it is blank (then it
// is only emptied).
void flush_markdown_part(std::vector<MarkdownPart>& parts, std::string& pending);
// Draws the pending text (unless blank) in its own id scope
// ("commonmark_part", counter), raises the counter and empties the text.
void render_markdown_part(MarkdownState& state, std::string& pending, int& counter);

}  // namespace mossvane
