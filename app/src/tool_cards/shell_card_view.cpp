/*
 * Draws a shell result as a frame with a clickable header over either the full output in a scroll
 * area or its last lines. The open state lives in ImGui's state storage under a key made from the
 * card id. Each frame reads it, draws the header, lets a click flip it, draws the body that fits
 * the new value and stores it at the end. The item spacing and the pushed id are put back before
 * the frame is closed.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "tool_cards/shell_card.hpp"
#include "tool_cards/tool_cards.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"

namespace mossvane {

namespace {

inline constexpr Rgba kShellGreen = rgb(96, 200, 120);
inline constexpr Rgba kShellRed = rgb(224, 112, 112);

void shell_note(std::string_view text) {
  TextStyle s = italic_style(tt().weak_text);
  s.size = small_size();
  s.wrap = Wrap::Truncate;
  label(text, s);
}

}  // namespace

void show_shell_card(std::uint64_t card_id, std::string_view text) {
  const TranscriptTheme& th = tt();
  const ShellResult r = parse_shell_result(text);
  const bool failed = shell_failed(r);
  const std::size_t n = r.lines.size();
  const std::uint64_t id = card_id_with(card_id, "bash");
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Folds the 64-bit id into 32 bits so that both halves count: 0x100000002 becomes 3.
  const ImGuiID key = static_cast<ImGuiID>(id ^ (id >> 32));
  // The parsed result decides only on the first draw. The state is stored at the end of every
  // draw, so from then on the stored value wins, even if the output grows.
  bool open = storage->GetBool(key, shell_card_starts_open(r));

  const float w = std::max(avail_width() - 4, 1.0f);
  FrameStyle fs = outlined_frame(scale_color(th.widget_stroke, 0.6f), th.extreme_bg, 8, 6, 5, w);
  FramedGroup frame(fs);
  ImGuiStyle& style = ImGui::GetStyle();
  const float old_spacing = style.ItemSpacing.y;
  style.ItemSpacing.y = 2;
  push_salt(id);
  {
    FramedGroup header(FrameStyle{}, "shell_header");
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float row_w = std::max(avail_width(), 1.0f);
    TextStyle right = weak_style(true);
    right.wrap = Wrap::None;
    const char* mode = open ? "full output" : "tail preview";
    // The mode text is measured and placed first, so the title side can be pinned to the width
    // left over, less a gap of 6.
    const float mode_w = text_extent(body_font(), small_size(), mode).x;
    ImGui::SetCursorScreenPos(ImVec2(row.x + row_w - mode_w, row.y));
    label(mode, right);
    ImGui::SetCursorScreenPos(row);
    PinWidth left(std::max(row_w - mode_w - 6, 1.0f));
    TextStyle title = strong_style(true);
    title.wrap = Wrap::None;
    float x = label(icon(open ? 0xE136 : 0xE13A) + " " + icon(0xE47E) + " Bash", title).x1 + 3;
    if (r.exit_status) {
      ImGui::SetCursorScreenPos(ImVec2(x, row.y));
      ImGui::BeginGroup();
      // The colour follows shell_failed, not the wording of the status.
      draw_status_pill(*r.exit_status, failed ? kShellRed : kShellGreen, th.dark);
      ImGui::EndGroup();
      probe_last_item(std::string("shell pill:") + std::string(*r.exit_status) +
                      (failed ? ":red" : ":green"));
      x = ImGui::GetItemRectMax().x + 6;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, row.y));
    const std::string count = std::to_string(n) + " lines";
    label(count, right);
    probe_last_item("shell lines:" + count);
    header.end();
    probe_last_item(std::string("shell header:") + mode);
    if (header.hovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The header was already drawn with the old state, so another frame is requested to bring its
    // caret and mode text in line. The body below uses the new state at once.
    if (header.clicked()) {
      open = !open;
      request_repaint_after(0);
    }
  }
  if (r.command) {
    vspace(5);
    show_output_block("$ " + std::string(*r.command), card_accent(), true);
    probe_last_item("shell command:" + std::string(*r.command));
  }
  vspace(5);
  const ShellVariant colours{failed, kShellRed, th.text};
  if (open) {
    if (n > 0) {
      // Rows are fetched by index through the callback, so the output is not joined into one
      // string. The callback reads r, which lives until the function ends.
      show_output_line_scroll(
          "full", 320, n, 18,
          [&](std::uint64_t i) {
            return OutputRow{r.lines[i].text, r.lines[i].from_stderr};
          },
          colours);
      probe_last_item("shell full output");
    } else {
      shell_note("(no output)");
    }
  } else {
    const std::vector<std::size_t> tail = shell_tail_lines(r);
    // The note appears only when lines were left out, so a short output is shown without it.
    if (n > kShellTailLines) {
      const std::string note =
          "... showing last " + std::to_string(tail.size()) + " of " + std::to_string(n) + " output lines";
      shell_note(note);
      probe_last_item("shell tail note:" + note);
    }
    for (std::size_t i : tail) {
      const ShellLine& l = r.lines[i];
      show_output_block(l.text, shell_line_colour(l.text, l.from_stderr, failed, kShellRed, th.text), false);
      probe_last_item("shell tail line:" + std::string(l.text));
    }
    if (tail.empty()) shell_note("(no output)");
  }
  ImGui::PopID();
  // The spacing belongs to the global style, and whatever is drawn next would inherit the 2 if it
  // were not put back.
  style.ItemSpacing.y = old_spacing;
  frame.end();
  probe_last_item(std::string("shell card:") + (open ? "open" : "closed"));
  storage->SetBool(key, open);
}

}  // namespace mossvane
