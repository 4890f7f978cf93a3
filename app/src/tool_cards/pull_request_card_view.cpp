/*
 * Draws a pull request as a titled card with one row per parsed field. Each key takes its own text
 * width up to a limit, and its value wraps in what is left of the row. With no fields, only the
 * header is drawn.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "tool_cards/pull_request_card.hpp"
#include "tool_cards/tool_cards.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

void show_pull_request_card(std::string_view text) {
  const PullRequestFields pr = parse_pull_request(text);
  show_card_box([&] {
    const TranscriptTheme& th = tt();
    show_card_header_row(avail_width(), icon(0xE282), pr.title, std::nullopt, card_accent());
    probe_last_item("pull request card:" + std::string(pr.title));
    vspace(2);
    for (std::size_t i = 0; i < pr.fields.size(); ++i) {
      const PullRequestField& f = pr.fields[i];
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 origin = ImGui::GetCursorScreenPos();
      const float right = origin.x + std::max(avail_width(), 1.0f);
      // Not a shared column: a short key keeps its value close, while one wider than the limit is
      // truncated. An empty key still gets 1 point.
      const float key_w =
          std::clamp(text_extent(body_font(), small_size(), f.key).x, 1.0f, kPullRequestKeyWidth);
      {
        PinWidth cell(key_w);
        TextStyle ks = small_style(th.weak_text);
        ks.wrap = Wrap::Truncate;
        label(f.key, ks);
      }
      probe_last_item("pull request key:" + std::string(f.key));
      float bottom = ImGui::GetItemRectMax().y;
      const float x = origin.x + key_w + 6;
      ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
      ImGui::BeginGroup();
      {
        // Measured from the right edge saved before the key was drawn, and kept positive in a very
        // narrow card.
        PinWidth value_w(std::max(right - x, 1.0f));
        TextStyle vs = small_style(th.text);
        vs.copyable = true;
        label(f.value, vs);
      }
      ImGui::EndGroup();
      probe_last_item("pull request field:" + std::string(f.key) + "=" + std::string(f.value));
      bottom = std::max(bottom, ImGui::GetItemRectMax().y);
      // Key and value were placed by hand; one Dummy over both moves the cursor past the taller.
      ImGui::SetCursorScreenPos(origin);
      ImGui::Dummy(ImVec2(std::max(right - origin.x, 1.0f), std::max(bottom - origin.y, 1.0f)));
      ImGui::PopID();
    }
  });
}

}  // namespace mossvane
