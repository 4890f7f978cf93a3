#include "widgets/card_text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "agent_panel/panel_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"

namespace mossvane {

namespace {

float text_w(ImFont* font, float size, std::string_view text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// Draws `right` texts from the right edge leftwards, then `left` in what is
// left of the row.
void row_with_right_part(const std::function<void()>& left,
                         const std::vector<std::pair<std::string, TextStyle>>& right, float gap) {
  const float w = std::max(avail_width(), 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float right_w = 0;
  for (const auto& [text, style] : right) {
    right_w +=
        text_w(style.font ? style.font : body_font(), style.size > 0 ? style.size : body_size(), text) + gap;
  }
  ImGui::BeginGroup();
  {
    PinWidth pin(std::max(w - right_w, 1.0f));
    left();
  }
  ImGui::EndGroup();
  float bottom = ImGui::GetItemRectMax().y;
  float x = origin.x + w;
  for (const auto& [text, style] : right) {
    x -= text_w(style.font ? style.font : body_font(), style.size > 0 ? style.size : body_size(), text);
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
    TextStyle s = style;
    s.wrap = Wrap::None;
    label(text, s);
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    x -= gap;
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(w, std::max(bottom - origin.y, 1.0f)));
}

}  // namespace

std::vector<std::string_view> result_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    const bool last = nl == std::string_view::npos;
    if (last) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

// ---- output line lists ------------------------------------------------------------

void show_output_line(std::string_view text, Rgba colour) {
  TextStyle s = mono_style(colour);
  s.wrap = Wrap::Truncate;
  s.copyable = true;
  label(text, s);
}

RowRange show_output_line_list(Viewport viewport, std::uint64_t n, float h,
                               const std::function<OutputRow(std::uint64_t)>& row,
                               const OutputVariant& variant) {
  const float w = std::max(avail_width(), 1.0f);
  const RowRange range = visible_row_range(n, viewport.top, viewport.bottom, h);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float total = std::max(static_cast<float>(n) * h, h);
  ImGui::Dummy(ImVec2(w, total));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 after = ImGui::GetCursorScreenPos();
  const TranscriptTheme& th = tt();
  for (std::uint64_t i = range.first; i < range.end; ++i) {
    const OutputRow r = row(i);
    const float y = origin.y + static_cast<float>(i) * h;
    const Rect rect{origin.x, y, origin.x + w, y + h};
    Rgba colour = th.weak_text;
    if (const auto* diff = std::get_if<DiffVariant>(&variant)) {
      const DiffLineKind kind = diff_line_kind(r.text);
      if (kind == DiffLineKind::Added) {
        dl->AddRectFilled(im_min(rect), im_max(rect), im_colour(diff->added_tint));
        colour = kDiffAddedText;
      } else if (kind == DiffLineKind::Removed) {
        dl->AddRectFilled(im_min(rect), im_max(rect), im_colour(diff->removed_tint));
        colour = kDiffRemovedText;
      }
    } else if (const auto* plain = std::get_if<PlainVariant>(&variant)) {
      colour = plain->colour;
    } else if (const auto* shell = std::get_if<ShellVariant>(&variant)) {
      colour = shell_line_colour(r.text, r.from_stderr, shell->colour_stderr, shell->error, shell->normal);
    } else if (const auto* gate = std::get_if<GateVariant>(&variant)) {
      colour = gate_line_colour(r.text, gate->green, gate->amber, gate->red, gate->normal);
    }
    ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0 + std::max((h - mono_font()->FontSize) * 0.5f, 0.0f)));
    ImGui::PushClipRect(im_min(rect), im_max(rect), true);
    ImGui::PushID(static_cast<int>(i));
    {
      PinWidth pin(w);
      show_output_line(r.text, colour);
      probe_last_item(r.text);
    }
    ImGui::PopID();
    ImGui::PopClipRect();
  }
  ImGui::SetCursorScreenPos(after);
  return range;
}

RowRange show_output_line_scroll(const char* id, float max_height, std::uint64_t n, float h,
                                 const std::function<OutputRow(std::uint64_t)>& row,
                                 const OutputVariant& variant) {
  const float w = std::max(avail_width(), 1.0f);
  const float content = std::max(static_cast<float>(n) * h, h) + 2 * ImGui::GetStyle().WindowPadding.y;
  RowRange range;
  ImGui::BeginChild(id, ImVec2(w, std::min(content, max_height)), false);
  {
    const float top = ImGui::GetCursorScreenPos().y;
    const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
    const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
    range = show_output_line_list({clip_min.y - top, clip_max.y - top}, n, h, row, variant);
  }
  ImGui::EndChild();
  return range;
}

// ---- card text widgets ----------------------------------------------------------------

void show_more_count(std::uint64_t count, std::string_view noun) {
  if (count == 0) return;
  vspace(2);
  label(icon(0xE1FE) + "  +" + std::to_string(count) + " more " + std::string(noun), weak_style(true));
}

void show_icon_note(char32_t glyph, std::string_view text, Rgba colour) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  TextStyle is = small_style(colour);
  is.wrap = Wrap::None;
  const Rect r = label(icon(glyph), is);
  ImGui::SetCursorScreenPos(ImVec2(r.x1 + 6, origin.y));
  ImGui::BeginGroup();
  label(text, small_style(tt().text));
  ImGui::EndGroup();
}

void show_output_block(std::string_view text, Rgba colour, bool strong) {
  TextStyle s = small_style(strong ? colour : colour);
  s.copyable = true;
  if (strong) s.font = body_font();
  label(text, s);
}

void show_long_text_card(std::string_view text) {
  const TranscriptTheme& th = tt();
  const float w = std::max(avail_width() - 4, 1.0f);
  FrameStyle fs;
  fs.fill = scale_color(th.extreme_bg, 0.55f);
  fs.stroke = scale_color(th.widget_stroke, 0.55f);
  fs.stroke_width = 1;
  fs.margin_left = fs.margin_right = 8;
  fs.margin_top = fs.margin_bottom = 6;
  fs.radius = 4;
  fs.width = w;
  FramedGroup frame(fs);
  ImGuiStyle& style = ImGui::GetStyle();
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 2;
  const std::vector<std::string_view> lines = result_lines(text);
  const std::size_t shown = std::min<std::size_t>(lines.size(), 40);
  for (std::size_t i = 0; i < shown; ++i) {
    ImGui::PushID(static_cast<int>(i));
    TextStyle s = small_style();
    s.copyable = true;
    label(ellipsize_end(lines[i], 500), s);
    ImGui::PopID();
  }
  if (lines.size() > 40)
    label("\u2026 +" + std::to_string(lines.size() - 40) + " more lines", weak_style(true));
  style.ItemSpacing.y = old;
}

// ---- agent panel rows --------------------------------------------------------------------

void show_key_value_row(std::string_view key, std::string_view value) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  TextStyle ks = weak_style(true);
  ks.wrap = Wrap::None;
  const Rect r = label(std::string(key) + ":", ks);
  ImGui::SetCursorScreenPos(ImVec2(r.x1 + ImGui::GetStyle().ItemSpacing.x, origin.y));
  TextStyle vs = strong_style(true);
  vs.wrap = Wrap::Truncate;
  label(value, vs);
}

namespace {

// A table row's cells in equal columns; header cells strong.
void cell_columns(std::size_t columns, const std::vector<std::string>& cells, bool header) {
  if (columns == 0) return;
  const float w = std::max(avail_width(), 1.0f);
  const float col =
      std::max((w - 8.0f * static_cast<float>(columns - 1)) / static_cast<float>(columns), 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float bottom = origin.y;
  for (std::size_t j = 0; j < columns; ++j) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(j) * (col + 8), origin.y));
    ImGui::PushID(static_cast<int>(j));
    ImGui::BeginGroup();
    {
      PinWidth pin(col);
      show_inline_markdown_label(j < cells.size() ? std::string_view(cells[j]) : std::string_view(), header);
    }
    ImGui::EndGroup();
    ImGui::PopID();
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(w, std::max(bottom - origin.y, 1.0f)));
}

}  // namespace

void show_table_header_cells(const std::vector<std::string>& header) {
  cell_columns(header.size(), header, true);
}

void show_table_body_cells(std::size_t columns, const std::vector<std::string>& cells) {
  cell_columns(columns, cells, false);
}

void show_skill_gain_row(const XpAward& award, Rgba accent) {
  const TranscriptTheme& th = tt();
  std::vector<std::pair<std::string, TextStyle>> right;
  TextStyle xp = small_style(accent);
  right.emplace_back("+" + std::to_string(award.gained) + " XP", xp);
  const std::string levels =
      award.leveled_up ? "Lv " + std::to_string(award.old_level) + " -> " + std::to_string(award.new_level)
                       : "Lv " + std::to_string(award.new_level);
  right.emplace_back(levels, weak_style(true));
  row_with_right_part(
      [&] {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        TextStyle is = small_style(award.leveled_up ? accent : th.weak_text);
        is.wrap = Wrap::None;
        const Rect r = label(icon(award.leveled_up ? 0xE13C : 0xE6A2), is);
        ImGui::SetCursorScreenPos(ImVec2(r.x1 + 6, origin.y));
        TextStyle ns = strong_style(true);
        ns.wrap = Wrap::Truncate;
        label(ellipsize_middle(award.slug, 30), ns);
      },
      right, 6);
}

// ---- small shared bodies ---------------------------------------------------------------------

void show_pill_label(std::string_view text, Rgba colour) {
  TextStyle s = small_style(colour);
  s.wrap = Wrap::None;
  label(text, s);
}

void show_copy_row(std::string_view value) {
  const float w = std::max(avail_width(), 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const std::string copy = icon(0xE1CA);
  const float bw = ImGui::CalcTextSize(copy.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SetCursorScreenPos(ImVec2(origin.x + w - bw, origin.y));
  if (ImGui::SmallButton(copy.c_str())) ImGui::SetClipboardText(std::string(value).c_str());
  probe_last_item("Copy value");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy");
  ImGui::SetCursorScreenPos(origin);
  {
    PinWidth pin(std::max(w - bw - 4, 32.0f));
    TextStyle s = mono_style();
    s.wrap = Wrap::Truncate;
    s.copyable = true;
    label(value, s);
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(w, 18));
}

void show_copyable_cell(float width, std::string_view key, std::string_view value) {
  PinWidth pin(width);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  {
    PinWidth key_box(78);
    TextStyle ks = weak_style(true);
    ks.wrap = Wrap::Truncate;
    label(key, ks);
  }
  ImGui::SetCursorScreenPos(ImVec2(origin.x + 78, origin.y));
  ImGui::BeginGroup();
  show_copy_row(value);
  ImGui::EndGroup();
}

void show_outcome_tag(Rgba colour) {
  TextStyle s = small_style(colour);
  s.wrap = Wrap::None;
  label("+1 outcome", s);
}

void show_memory_credit_header(Rgba colour, const MemoryCreditView& credit) {
  TextStyle tag = small_style(colour);
  row_with_right_part(
      [&] {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        TextStyle is = small_style(colour);
        is.wrap = Wrap::None;
        const Rect r = label(icon(0xE6A2), is);
        ImGui::SetCursorScreenPos(ImVec2(r.x1 + 6, origin.y));
        TextStyle ts = strong_style(true);
        ts.wrap = Wrap::Truncate;
        label(ellipsize_middle(credit.text, 44), ts);
      },
      {{"+1 outcome", tag}}, 6);
}

void show_recall_counts(const MemoryCreditView& credit) {
  TextStyle s = weak_style(true);
  s.wrap = Wrap::None;
  label(std::to_string(credit.recalls) + " recalls \u00B7 " + std::to_string(credit.outcomes) + " outcomes",
        s);
}

void show_memory_credit_stats(const MemoryCreditView& credit) {
  const std::string counts =
      std::to_string(credit.recalls) + " recalls \u00B7 " + std::to_string(credit.outcomes) + " outcomes";
  row_with_right_part(
      [&] {
        TextStyle s = mono_style(tt().weak_text);
        s.wrap = Wrap::Truncate;
        label(credit.label + " \u00B7 " + short_memory_id(credit.id), s);
      },
      {{counts, weak_style(true)}}, 5);
}

}  // namespace mossvane
