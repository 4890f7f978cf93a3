/*
 * Turns the text of a tool unlock into a card of pills. The text is parsed into groups first, and
 * without groups the trimmed text is shown as one note. Otherwise a header gives the total over
 * all groups, and each group lays its pills out by hand before handing the used area back to
 * ImGui.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "tool_cards/tool_cards.hpp"
#include "tool_cards/unlock_card.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"

namespace mossvane {

void show_tool_unlock_card(std::string_view text) {
  const std::vector<UnlockedToolGroup> groups = parse_unlocked_tools(text);
  const Rgba accent = card_accent();
  if (groups.empty()) {
    show_card_box([&] { show_icon_note(0xEB56, trim_unicode(text), accent); });
    probe_last_item("unlock note");
    return;
  }
  show_card_box([&] {
    std::size_t total = 0;
    for (const UnlockedToolGroup& g : groups) total += g.tools.size();
    const std::string summary = std::to_string(total) + " tools";
    show_card_header_row(avail_width(), icon(0xEB5A), "Tools unlocked", summary, accent);
    probe_last_item("unlock card:" + summary);
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      const UnlockedToolGroup& g = groups[gi];
      // Keeps ids apart between groups, even when two share a name or tool.
      ImGui::PushID(static_cast<int>(gi));
      vspace(4);
      TextStyle ns = strong_style(true);
      ns.wrap = Wrap::Truncate;
      label(g.name, ns);
      // Pills side by side, wrapping at the card's edge.
      const ImVec2 origin = ImGui::GetCursorScreenPos();
      const float right = origin.x + std::max(avail_width(), 1.0f);
      float x = origin.x, y = origin.y, bottom = origin.y;
      for (std::string_view tool : g.tools) {
        const float w = text_extent(body_font(), small_size(), tool).x + 16;
        // With a left edge of 0, a right edge of 200, x at 150 and a width of 60, 210 passes 200
        // and the pill wraps. The first test keeps an overwide pill on its row.
        if (x > origin.x && x + w > right) {
          x = origin.x;
          y = bottom + 3;
        }
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        ImGui::BeginGroup();
        draw_status_pill(tool, scale_color(accent, 0.9f), tt().dark);
        ImGui::EndGroup();
        probe_last_item("unlock pill:" + std::string(tool));
        x = ImGui::GetItemRectMax().x + 4;
        bottom = std::max(bottom, ImGui::GetItemRectMax().y);
      }
      // One item spanning all rows makes the next group start below them.
      ImGui::SetCursorScreenPos(origin);
      ImGui::Dummy(ImVec2(std::max(right - origin.x, 1.0f), std::max(bottom - origin.y, 1.0f)));
      ImGui::PopID();
    }
  });
}

}  // namespace mossvane
