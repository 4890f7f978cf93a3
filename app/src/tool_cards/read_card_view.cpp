/*
 * Draws the result of a file read as a card that is rebuilt each frame from the result text. The
 * text is parsed into parts first, and when these hold neither numbered lines nor an outline, a
 * single note box stands in for the card. Otherwise one box stacks the heading, the lines, the
 * trailers, the outline, the recalled entries and a link to the file. Short listings go through
 * the shared code block, long ones through a scroll area that places rows by index. A click on the
 * link reaches the caller through open_request.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/utf8.hpp"
#include "tool_cards/read_card.hpp"
#include "tool_cards/tool_cards.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace {

// Long reads lay out only the rows in view.
void show_numbered_scroll(const std::vector<NumberedLine>& lines) {
  // Every position below is a row index times this height, so a row must stay on one line.
  // show_code_line keeps to that by truncating its text, not wrapping it.
  const float h = 18;
  const float w = std::max(avail_width(), 1.0f);
  // Ten rows need 180 plus the padding and get an area of that height, while twenty need 360 and
  // scroll inside 240.
  const float content = static_cast<float>(lines.size()) * h + 2 * ImGui::GetStyle().WindowPadding.y;
  ImGui::BeginChild("read_lines", ImVec2(w, std::min(content, 240.0f)), false);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
  const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
  // The origin moves up as the area scrolls, so the clip edges minus the origin are offsets into
  // the content. Scrolled down by 180, the top edge falls on row 10.
  const RowRange range = visible_row_range(lines.size(), clip_min.y - origin.y, clip_max.y - origin.y, h);
  const float inner_w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // Takes up the height of all rows before any is drawn, so the scroll range also covers the rows
  // that are skipped.
  ImGui::Dummy(ImVec2(inner_w, static_cast<float>(lines.size()) * h));
  const ImVec2 after = ImGui::GetCursorScreenPos();
  for (std::uint64_t i = range.first; i < range.end; ++i) {
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(i) * h));
    PinWidth pin(inner_w);
    show_code_line(lines[i].number, lines[i].text, std::nullopt);
    ImGui::PopID();
  }
  // The last row drawn may lie anywhere in the list, so the cursor goes back to the end of the
  // reserved space.
  ImGui::SetCursorScreenPos(after);
  ImGui::EndChild();
}

}  // namespace

void show_read_card(std::uint64_t card_id, std::string_view tool, std::string_view text,
                    std::optional<std::string>& open_request) {
  const ReadResultParts parts = parse_read_result(text);
  const TranscriptTheme& th = tt();
  if (parts.numbered.empty() && parts.outline.empty()) {
    std::string note;
    for (std::string_view l : parts.preamble) {
      if (!note.empty()) note += '\n';
      note += l;
    }
    if (parts.preamble.empty()) note = std::string(trim_unicode(text));
    show_card_box([&] { show_icon_note(0xE2CE, note, th.weak_text); });
    probe_last_item("read note card");
    return;
  }
  // Pushed only after the note path has returned, so that the PopID at the end has its match.
  push_salt(card_id_with(card_id, "read"));
  show_card_box([&] {
    const ReadCardHeading heading = read_card_heading(parts, tool);
    show_card_header_row(avail_width(), icon(0xE914), heading.title,
                         heading.subtitle ? std::optional<std::string_view>(*heading.subtitle) : std::nullopt,
                         card_accent());
    probe_last_item("read card:" + heading.title + (heading.subtitle ? " / " + *heading.subtitle : ""));
    if (!parts.numbered.empty()) {
      vspace(2);
      if (parts.numbered.size() >= kReadScrollFrom) {
        show_numbered_scroll(parts.numbered);
        probe_last_item("read lines scroll");
      } else {
        std::vector<CodeLine> lines;
        lines.reserve(parts.numbered.size());
        for (const NumberedLine& l : parts.numbered)
          lines.push_back({l.number, std::nullopt, std::string(l.text)});
        show_code_lines(lines);
        probe_last_item("read lines:" + std::to_string(lines.size()));
      }
    }
    for (std::string_view t : parts.trailer) {
      vspace(2);
      TextStyle s = weak_style(true);
      label(read_trailer_shown(t), s);
    }
    if (!parts.outline.empty()) {
      vspace(4);
      show_section_heading(icon(0xE2F2), "Outline");
      const std::size_t shown = std::min(parts.outline.size(), kReadOutlineRows);
      for (std::size_t i = 0; i < shown; ++i) {
        const ImVec2 row = ImGui::GetCursorScreenPos();
        char number[16];
        // Five columns in a monospaced font line up the texts after numbers up to 99999. The
        // buffer also holds the ten digits of the largest 32-bit number.
        std::snprintf(number, sizeof number, "%5u", static_cast<unsigned>(parts.outline[i].number));
        TextStyle ns = mono_style(th.weak_text);
        ns.size = small_size();
        ns.wrap = Wrap::None;
        const Rect r = label(number, ns);
        ImGui::SetCursorScreenPos(ImVec2(r.x1 + 6, row.y));
        TextStyle ts = mono_style(th.text);
        ts.size = small_size();
        ts.wrap = Wrap::Truncate;
        label(ellipsize_end(parts.outline[i].text, 90), ts);
      }
      show_more_count(parts.outline.size() - shown, "entries");
    }
    if (!parts.recall.empty()) {
      vspace(4);
      show_section_heading(icon(0xE74E), "Recalled for this file");
      for (std::size_t i = 0; i < std::min(parts.recall.size(), kReadRecallRows); ++i)
        show_memory_line(parts.recall[i]);
    }
    if (const auto path = read_card_link_path(parts)) {
      vspace(3);
      show_file_link(*path, open_request);
    }
  });
  ImGui::PopID();
}

}  // namespace mossvane
