/*
 * Lays out short rows of text at the ImGui cursor from values passed in. A row draws its left
 * piece first, then places the next one from the rectangle that label returned or from a fixed
 * offset on the same height. Rows with figures at the right edge hand their left part to
 * row_with_right_part as a callback. The copyable cell puts a fixed key column in front of
 * show_copy_row, which shares the width between a truncated value and its button. Widths come from
 * avail_width or the cell's own parameter, so a caller pins the width before drawing.
 */
#include "agent_panel/transcript/panel_rows.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

// ---- agent panel rows --------------------------------------------------------------------

void show_key_value_row(std::string_view key, std::string_view value) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  TextStyle ks = weak_style(true);
  ks.wrap = Wrap::None;
  const Rect r = label(std::string(key) + ":", ks);
  // label has already moved the cursor below the key, so the value goes back to the saved height,
  // one item spacing right of the key's end. The key may not wrap, or that end would be wrong.
  ImGui::SetCursorScreenPos(ImVec2(r.x1 + ImGui::GetStyle().ItemSpacing.x, origin.y));
  TextStyle vs = strong_style(true);
  vs.wrap = Wrap::Truncate;
  label(value, vs);
}

void show_skill_gain_row(const XpAward& award, Rgba accent) {
  const TranscriptTheme& th = tt();
  std::vector<std::pair<std::string, TextStyle>> right;
  TextStyle xp = small_style(accent);
  right.emplace_back("+" + std::to_string(award.gained) + " XP", xp);
  // A gain from level 3 to 4 reads "Lv 3 -> 4"; a gain within level 4 reads "Lv 4".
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

void show_copy_row(std::string_view value) {
  const float w = std::max(avail_width(), 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const std::string copy = icon(0xE1CA);
  // SmallButton drops only the vertical padding, so the width counts the horizontal padding twice.
  // That makes the button end exactly at the row's right edge.
  const float bw = ImGui::CalcTextSize(copy.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SetCursorScreenPos(ImVec2(origin.x + w - bw, origin.y));
  // Copies the full value, not the truncated text on screen; the std::string supplies the
  // terminating null a view may lack.
  if (ImGui::SmallButton(copy.c_str())) ImGui::SetClipboardText(std::string(value).c_str());
  probe_last_item("Copy value");
  if (ImGui::IsItemHovered()) show_tooltip("Copy");
  ImGui::SetCursorScreenPos(origin);
  {
    // A 200 point row with a 20 point button leaves 176 for the value; very narrow rows still keep
    // 32.
    PinWidth pin(std::max(w - bw - 4, 32.0f));
    TextStyle s = mono_style();
    s.wrap = Wrap::Truncate;
    s.copyable = true;
    label(value, s);
  }
  // Reserves the whole row from its start, so the next one begins at the same distance however
  // tall the button or text came out.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(w, 18));
}

void show_copyable_cell(float width, std::string_view key, std::string_view value) {
  PinWidth pin(width);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  {
    // The key column's width; the value's offset below repeats the 78, so the two change together.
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
