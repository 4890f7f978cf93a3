/*
 * Draws the card for a claimed mission from a parsed summary. The header has the title on the left
 * and the optional tag and id on the right. Below it come the facts as key and value rows or, only
 * when there are none, the shortened notes. Row spacing and the id stack are changed for the whole
 * card and put back at its end.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "tool_cards/mission_card.hpp"
#include "tool_cards/tool_cards.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

void show_mission_claim_card(std::uint64_t card_id, std::string_view text) {
  const TranscriptTheme& th = tt();
  const MissionClaimSummary s = parse_mission_claim(text);
  const float w = std::max(avail_width() - 4, 1.0f);
  FramedGroup frame(outlined_frame(scale_color(kCardGreen, 0.5f), th.faint_bg, 8, 6, 5, w));
  ImGuiStyle& style = ImGui::GetStyle();
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 3;
  push_salt(card_id);
  // Filled only with the parts that were found, tag before id, so a missing one leaves no gap.
  std::vector<std::pair<std::string, TextStyle>> right;
  TextStyle tag = weak_style(true);
  tag.wrap = Wrap::Truncate;
  if (s.tag) right.emplace_back(*s.tag, tag);
  TextStyle id = mono_style(th.weak_text);
  id.wrap = Wrap::Truncate;
  if (s.mission_id) right.emplace_back(*s.mission_id, id);
  row_with_right_part(
      [&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        TextStyle is = small_style(kCardGreen);
        is.wrap = Wrap::None;
        const Rect r = label(icon(0xE244), is);
        ImGui::SetCursorScreenPos(ImVec2(r.x1 + 5, at.y));
        TextStyle ts = strong_style(true);
        ts.colour = kCardGreen;
        ts.wrap = Wrap::Truncate;
        label(s.title, ts);
      },
      right, 5);
  probe_last_item("mission card:" + s.title);
  if (!s.facts.empty()) {
    vspace(4);
    for (const auto& [key, value] : s.facts) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      {
        // The key is cut at 72 points and the value starts at 80, which leaves 8 between them and
        // lines up the values of all rows.
        PinWidth key_w(72);
        TextStyle ks = small_style(card_accent());
        ks.wrap = Wrap::Truncate;
        label(key, ks);
      }
      // Taken before the value is drawn, as a long value wraps and a short one may end above the
      // key.
      const float key_bottom = ImGui::GetItemRectMax().y;
      ImGui::SetCursorScreenPos(ImVec2(at.x + 80, at.y));
      ImGui::BeginGroup();
      {
        PinWidth value_w(std::max(avail_width(), 1.0f));
        label(value, small_style(th.text));
      }
      ImGui::EndGroup();
      const float bottom = std::max(key_bottom, ImGui::GetItemRectMax().y);
      ImGui::SetCursorScreenPos(at);
      // Reserves the height of the taller cell, so the next fact starts below both.
      ImGui::Dummy(ImVec2(1, std::max(bottom - at.y, 1.0f)));
    }
  } else if (!trim_unicode(s.notes).empty()) {
    vspace(3);
    label(ellipsize_end(s.notes, 480), small_style(th.weak_text));
  }
  ImGui::PopID();
  style.ItemSpacing.y = old;
}

}  // namespace mossvane
