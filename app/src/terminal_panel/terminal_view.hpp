// The terminal's views: the console body (`show_terminal_host`: header,
// the TASKS list or the TERMINAL tab strip and canvas), the canvas that
// paints the active tab's screen and takes its keyboard, mouse and wheel
// (`show_terminal_canvas`), one run of cells painted (`flush_text_run`), and
// the TERMINAL / TASKS tab label (`terminal_tab_label`).
//
// While the canvas has keyboard focus it reads the keys, text and clipboard
// commands from the frame's input list (window shortcuts never reach it),
// holds the toolkit's active id so that Tab and the arrows stay out of
// focus navigation, and moves the input method's window to the cursor.
//
// Interface thread, inside an ImGui window (the region drawn into). Never
// fails: the session's failures are shown in place of the canvas.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/frame_input.hpp"
#include "terminal_panel/terminal_canvas.hpp"
#include "terminal_panel/terminal_font.hpp"
#include "terminal_panel/terminal_panel.hpp"
#include "theme/theme.hpp"
#include "widgets/paint.hpp"

namespace mossvane {

// The theme's colours in the terminal's roles.
struct TerminalViewColours {
  Rgba header_fill;
  Rgba toolbar_fill;
  Rgba separator;
  Rgba accent;
  Rgba background;  // the screen's default background
  Rgba text;
  Rgba weak_text;
  Rgba strong_text;
  Rgba widget;
  Rgba focus_ring;
};
TerminalViewColours terminal_view_colours(const ThemeSpec& theme);

struct TerminalViewContext {
  std::optional<std::filesystem::path> workspace_root;
  bool hide_focus_ring = false;
  const FrameInputList* input = nullptr;  // this frame's keys and text
  TerminalFont* font = nullptr;
  TerminalViewColours colours;
  // False while the console grows or shrinks: the grid keeps its size then,
  // since the area's passing sizes (down to nothing as it hides) are not
  // the operator's.
  bool area_settled = true;
};

void show_terminal_host(TerminalPanel& panel, const TerminalViewContext& ctx,
                        const std::vector<BackgroundJobSummary>& jobs);
void show_terminal_canvas(TerminalPanel& panel, const TerminalViewContext& ctx);

// Where one run's cells are painted: the draw list (with the terminal font's
// texture current), the font and its atlas's white pixel.
struct TerminalPainter {
  ImDrawList* draw_list = nullptr;
  ImFont* font = nullptr;
  ImVec2 white_uv;
};
void flush_text_run(const TextRun& run, const TerminalPainter& painter, const ImVec4& clip, Rgba default_bg,
                    ImVec2 origin, CellSize cell);

// A 12-point label that is underlined in the accent while selected; true on
// its click.
bool terminal_tab_label(const char* text, bool selected, const TerminalViewColours& colours);

// A band of `fill` across the available width holding `body`, its inner
// margins `margin`; the band's bottom edge. The fill goes below the body
// (drawn first into an upper channel), so the band fits what the body drew.
template <typename Body>
float host_band(Rgba fill, ImVec2 margin, Body&& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(top_left.x + margin.x, top_left.y + margin.y));
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + margin.y;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(top_left, ImVec2(top_left.x + width, bottom), im_colour(fill));
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(top_left.x, bottom));
  ImGui::Dummy(ImVec2(width, 0));
  return bottom;
}

}  // namespace mossvane
