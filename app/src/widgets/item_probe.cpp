#include "widgets/item_probe.hpp"

#include <imgui_internal.h>

#include "widgets/item_probe_state.hpp"

namespace mossvane {
namespace {

std::vector<ProbedItem>* g_probe = nullptr;
std::vector<ProbedItemState>* g_states = nullptr;

}  // namespace

void set_item_probe(std::vector<ProbedItem>* items) { g_probe = items; }

void set_item_probe_states(std::vector<ProbedItemState>* states) { g_states = states; }

bool item_probe_on() { return g_probe != nullptr; }

void probe_last_item(std::string_view label) {
  if (g_probe == nullptr) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  g_probe->push_back(ProbedItem{std::string(label), ImGui::GetItemID(), Rect{min.x, min.y, max.x, max.y}});
  if (g_states != nullptr) {
    const bool enabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    g_states->push_back(ProbedItemState{enabled, ImGui::IsItemFocused() || ImGui::IsItemActive()});
  }
}

void probe_rect(std::string_view label, const Rect& rect) {
  if (g_probe == nullptr) return;
  g_probe->push_back(ProbedItem{std::string(label), 0, rect});
  if (g_states != nullptr) g_states->push_back(ProbedItemState{});
}

}  // namespace mossvane
