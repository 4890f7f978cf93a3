/*
 * Draws the menu body from top to bottom on each frame: the route header, three items, then a note
 * and any sign-in message. An item opens nothing itself; a click sets one request flag on the
 * AgentPanel and closes the current popup, so the call belongs between the popup's begin and end.
 * The Account Manager item's screen rectangle is also stored in the panel on each frame.
 */
#include "agent_panel/account_menu.hpp"

#include "agent_panel/run_settings.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

void draw_menu_route_header(const AgentPanel& panel, const std::optional<MenuImage>& image,
                            const std::string& grok_model) {
  const RouteHeader header = menu_route_header(panel, grok_model);
  // Without an image or texture the text simply starts at the left edge.
  if (image && image->texture != nullptr) {
    const auto uv = centred_square_uv(image->width, image->height);
    ImGui::Image(image->texture, ImVec2(30, 30), ImVec2(uv[0], uv[1]), ImVec2(uv[2], uv[3]));
    ImGui::SameLine(0, 4);
  }
  ImGui::BeginGroup();
  ImFont* font = widget_fonts().text != nullptr ? widget_fonts().text : ImGui::GetFont();
  ImGui::PushFont(font);
  // Scales whatever font is in use to 14 points: a 20-point font gets 0.7. The scale belongs to
  // the window, so it is reset below or later text would keep it.
  ImGui::SetWindowFontScale(14.0f / font->FontSize);
  ImGui::TextUnformatted(header.title.c_str());
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextUnformatted(header.subtitle.c_str());
  ImGui::PopStyleColor();
  ImGui::EndGroup();
}

bool menu_item(char32_t icon, const char* label, const char* tooltip) {
  const std::string text = glyph_text(icon) + "  " + label;
  const bool clicked =
      ImGui::Button(text.c_str(), ImVec2(std::max(ImGui::GetContentRegionAvail().x, 220.0f), 34));
  probe_last_item(label);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip("%s", tooltip);
  }
  return clicked;
}

}  // namespace

void show_model_account_menu(AgentPanel& panel, const std::optional<MenuImage>& image,
                             const std::string& grok_model) {
  // An item of no height that holds the menu at least 220 points wide.
  ImGui::Dummy(ImVec2(220, 0));
  draw_menu_route_header(panel, image, grok_model);
  ImGui::Dummy(ImVec2(0, 10));
  bool* flag = nullptr;
  if (menu_item(0xE434, "Account Manager", "Manage all models: subscriptions, API keys, and local models")) {
    flag = &panel.account_manager_request;
  }
  // These calls describe the last item drawn, so they must come before the next menu_item.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  panel.account_manager_item_rect = std::array<float, 4>{min.x, min.y, max.x, max.y};
  if (menu_item(0xE150, "Activity",
                "Runs, tool moves, focus time, and streak \xE2\x80\x94 tokens/cost as secondary detail")) {
    flag = &panel.activity_request;
  }
  if (menu_item(0xE67E, "Progress & achievements",
                "What you've built \xE2\x80\x94 outcome stats and achievements")) {
    flag = &panel.progress_request;
  }
  // Still null when nothing was clicked, which leaves the popup open.
  if (flag != nullptr) {
    *flag = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextUnformatted("Subscriptions, API keys, and local models.");
  if (panel.signin_status) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextWrapped("%s", panel.signin_status->c_str());
  }
  ImGui::PopStyleColor();
}

}  // namespace mossvane
