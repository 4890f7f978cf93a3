#include "view_driver.hpp"

#include <imgui_internal.h>

#include "widgets/widgets.hpp"

namespace mossvane::testing {

ViewDriver::ViewDriver(ImVec2 display) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  // Keys map onto themselves, as a back end would map its key codes.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  fonts_ = build_app_fonts();
  if (fonts_.atlas) {
    ImFontAtlas* old = io.Fonts;
    io.Fonts = fonts_.atlas.release();
    IM_DELETE(old);
  }
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (fonts_.text) io.FontDefault = fonts_.text;
  io.MousePos = ImVec2(-1, -1);
  // Widgets drawn outside the frame pass paint with these until a pass
  // installs the active theme's.
  set_widget_theme(chrome_colours(builtin_themes().front()), WidgetFonts{fonts_.text, fonts_.mono});
}

ViewDriver::~ViewDriver() {
  set_item_probe(nullptr);
  set_widget_theme(chrome_colours(builtin_themes().front()), WidgetFonts{});
  ImGui::DestroyContext();
}

void ViewDriver::frame(const Draw& draw) {
  ImGuiIO& io = ImGui::GetIO();
  time_ += 1.0 / 60.0;
  recording_.clear();
  set_item_probe(&recording_);
  ImGui::NewFrame();
  if (draw) draw();
  ImGui::Render();
  set_item_probe(nullptr);
  items_ = recording_;
  for (bool& down : io.KeysDown) down = false;
  io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
}

void ViewDriver::frames(int n, const Draw& draw) {
  for (int i = 0; i < n; ++i) frame(draw);
}

std::optional<ProbedItem> ViewDriver::find(std::string_view label) const {
  for (const ProbedItem& item : items_) {
    if (item.label == label) return item;
  }
  return std::nullopt;
}

std::optional<ProbedItem> ViewDriver::find(ImGuiID id) const {
  for (const ProbedItem& item : items_) {
    if (item.id == id) return item;
  }
  return std::nullopt;
}

void ViewDriver::move_to(ImVec2 point) { ImGui::GetIO().MousePos = point; }

bool ViewDriver::click_at(ImVec2 point, const Draw& draw) {
  ImGuiIO& io = ImGui::GetIO();
  move_to(point);
  frame(draw);
  io.MouseDown[0] = true;
  frame(draw);
  io.MouseDown[0] = false;
  frame(draw);
  return true;
}

bool ViewDriver::click(std::string_view label, const Draw& draw) {
  const auto item = find(label);
  if (!item) return false;
  return click_at(ImVec2((item->rect.x0 + item->rect.x1) * 0.5f, (item->rect.y0 + item->rect.y1) * 0.5f),
                  draw);
}

bool ViewDriver::click(ImGuiID id, const Draw& draw) {
  const auto item = find(id);
  if (!item) return false;
  return click_at(ImVec2((item->rect.x0 + item->rect.x1) * 0.5f, (item->rect.y0 + item->rect.y1) * 0.5f),
                  draw);
}

void ViewDriver::type(std::string_view text, const Draw& draw) {
  ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
  frame(draw);
}

void ViewDriver::press(ImGuiKey key, const Draw& draw, bool ctrl, bool shift, bool alt) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
  io.KeyAlt = alt;
  io.KeysDown[io.KeyMap[key]] = true;
  frame(draw);
}

}  // namespace mossvane::testing
