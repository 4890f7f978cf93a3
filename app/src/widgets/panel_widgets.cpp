#include "widgets/panel_widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

ImVec2 text_size(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size());
}

void text_at(ImDrawList* list, ImVec2 at, ImU32 color, std::string_view text) {
  list->AddText(at, color, text.data(), text.data() + text.size());
}

// A label at `size` points in `colour`, wrapped at the available width
// when `wrap` is set.
void sized_label(std::string_view text, float size, Rgba colour, bool wrap) {
  ImFont* font = widget_fonts().text ? widget_fonts().text : ImGui::GetFont();
  const float width = wrap ? std::max(ImGui::GetContentRegionAvail().x, 1.0f) : 0.0f;
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, width, text.data(), text.data() + text.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(extent);
  ImGui::GetWindowDrawList()->AddText(font, size, at, im_colour(colour), text.data(),
                                      text.data() + text.size(), width);
}

}  // namespace

void draw_status_pill(std::string_view label, Rgba color, bool dark_mode) {
  const ImVec2 size = text_size(label);
  const ImVec2 pad(5.0f, 1.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + size.x + 2 * pad.x, min.y + size.y + 2 * pad.y);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const Rgba tint = scale_color(color, dark_mode ? 0.16f : 0.10f);
  list->AddRectFilled(min, max, im_colour(tint), 4.0f);
  list->AddRect(min, max, im_colour(scale_color(color, 0.55f)), 4.0f, 0, 1.0f);
  text_at(list, ImVec2(min.x + pad.x, min.y + pad.y), im_colour(text_on_tint(widget_colours(), color, tint)),
          label);
  ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
}

Rgba traffic_lane_color(std::uint64_t used, std::uint64_t capacity) {
  return capacity >= 1 && used >= capacity ? kNeedsInputAmber : kWorkingGreen;
}

void draw_traffic_lane(std::string_view label, std::uint64_t used, std::uint64_t capacity,
                       std::string_view hint, float width) {
  const float inner = std::max(width - 16.0f, 1.0f);
  const Rgba accent = traffic_lane_color(used, capacity);
  const std::string reading = fmt::format("{}/{}", used, capacity);
  ImGui::BeginGroup();
  const float start_x = ImGui::GetCursorPosX();
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  const float pill_w = text_size(reading).x + 10.0f;
  ImGui::SameLine(start_x + std::max(inner - pill_w, 0.0f));
  draw_status_pill(reading, accent);
  const float fraction =
      capacity == 0 ? 0.0f : std::min(1.0f, static_cast<float>(used) / static_cast<float>(capacity));
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, im_colour(accent));
  ImGui::ProgressBar(fraction, ImVec2(inner, 4.0f), "");
  ImGui::PopStyleColor();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
  ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
}

void empty_state_body(std::string_view icon, std::string_view title, std::string_view hint) {
  const ChromeColours& c = widget_colours();
  ImGui::Dummy(ImVec2(0, 24));
  sized_label(icon, 22.0f, c.accent.a != 0 ? c.accent : c.selection_stroke, false);
  ImGui::Dummy(ImVec2(0, 8));
  sized_label(title, 15.0f, c.strong_text, false);
  ImGui::Dummy(ImVec2(0, 4));
  sized_label(hint, 11.5f, c.weak_text, true);
  ImGui::Dummy(ImVec2(0, 12));
}

void empty_state_block(std::string_view icon, std::string_view title, std::string_view hint) {
  ImGui::BeginGroup();
  empty_state_body(icon, title, hint);
  ImGui::EndGroup();
}

float chat_message_frame(const std::function<void()>& content, float width, Rgba fill, Rgba stroke) {
  const FrameStyle fs =
      outlined_frame(scale_color(stroke, 0.55f), scale_color(fill, 0.55f), 10, 8, 6, std::max(width, 1.0f));
  FramedGroup frame(fs);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() +
                         std::max(fs.width - fs.margin_left - fs.margin_right, 1.0f));
  if (content) content();
  ImGui::PopTextWrapPos();
  frame.end();
  return frame.rect().height();
}

}  // namespace mossvane
