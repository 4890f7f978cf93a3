/*
 * Records what a frame draws into lists the caller owns. Widgets report their items or painted
 * regions by name, while an observer on text drawing reports runs of text; each entry gets a
 * rectangle, and its clip and layer come from the window or draw list concerned. When a state list
 * is set too, each entry adds one state, so indexes match only if both lists start out level. The
 * globals are plain pointers, so a list must be removed here before it is destroyed.
 */
#include "widgets/item_probe.hpp"

#include <imgui_internal.h>

#include <cfloat>

#include "fonts/native_text.hpp"
#include "widgets/item_probe_state.hpp"

namespace mossvane {
namespace {

std::vector<ProbedItem>* g_probe = nullptr;
std::vector<ProbedItemState>* g_states = nullptr;

// The vector holds two corners, not a corner and a size.
Rect rect_of(const ImVec4& r) { return Rect{r.x, r.y, r.z, r.w}; }

// The window drawing into `dl`: mostly the current one; a view may draw
// into another window's list (a parent's, the overlay's).
const ImGuiWindow* window_drawing_into(const ImDrawList* dl) {
  const ImGuiContext& g = *GImGui;
  if (g.CurrentWindow != nullptr && g.CurrentWindow->DrawList == dl) return g.CurrentWindow;
  for (const ImGuiWindow* w : g.Windows)
    if (w->DrawList == dl) return w;
  return nullptr;
}

// A list no window owns, such as ImGui's foreground list, gets the fixed name. A child window
// reports its root's name, so text in a scrolling child is filed under the window around it.
std::string layer_of(const ImGuiWindow* window) {
  if (window == nullptr) return "#overlay";
  return window->RootWindow != nullptr ? window->RootWindow->Name : window->Name;
}

void note_text_run(ImDrawList* dl, const ImFont* font, float size, const ImVec2& pos, const char* text,
                   const char* text_end, float wrap_width, const ImVec4* fine_clip, bool control_label) {
  if (g_probe == nullptr) return;
  // Spaces at the end take room but draw nothing.
  const char* inked_end = text_end;
  while (inked_end != text && (inked_end[-1] == ' ' || inked_end[-1] == '\n')) --inked_end;
  if (inked_end == text) return;
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap_width, text, inked_end);
  ProbedItem item;
  item.text = true;
  // The label keeps the trailing spaces that the rectangle leaves out: for "Save " the rectangle
  // covers only "Save".
  item.label.reserve(static_cast<std::size_t>(text_end - text));
  for (const char* c = text; c != text_end; ++c)
    item.label += (*c == '\t' || *c == '\n' || *c == '\r') ? ' ' : *c;
  item.rect = Rect{pos.x, pos.y, pos.x + extent.x, pos.y + extent.y};
  // The run is visible only where the list's clip and the caller's overlap, hence the larger
  // minimum and the smaller maximum. For x, 0 to 300 cut by 20 to 400 gives 20 to 300.
  ImVec4 clip = dl->_CmdHeader.ClipRect;
  if (fine_clip != nullptr) {
    clip.x = ImMax(clip.x, fine_clip->x);
    clip.y = ImMax(clip.y, fine_clip->y);
    clip.z = ImMin(clip.z, fine_clip->z);
    clip.w = ImMin(clip.w, fine_clip->w);
  }
  item.clip = rect_of(clip);
  const ImGuiWindow* window = window_drawing_into(dl);
  item.layer = layer_of(window);
  item.scrolls_sideways = window != nullptr && window->ScrollbarX;
  // A fine clip sets exactly one of these two flags; without one, both stay false.
  item.label_in_frame = fine_clip != nullptr && control_label;
  item.clipped_by_caller = fine_clip != nullptr && !control_label;
  g_probe->push_back(std::move(item));
  // Text has no state of its own, but a default entry keeps the two lists in step.
  if (g_states != nullptr) g_states->push_back(ProbedItemState{});
}

}  // namespace

std::string probe_text_flags(const ProbedItem& item) {
  std::string flags;
  if (item.scrolls_sideways) flags += 's';
  if (item.clipped_by_caller) flags += 'c';
  if (item.label_in_frame) flags += 'f';
  return flags.empty() ? "-" : flags;
}

void set_item_probe(std::vector<ProbedItem>* items, bool texts) {
  g_probe = items;
  // Calling again without `texts`, or with null, also takes the observer off.
  set_text_run_observer(items != nullptr && texts ? &note_text_run : nullptr);
}

// Set and removed separately from the item list; it receives nothing while no item probe is
// installed.
void set_item_probe_states(std::vector<ProbedItemState>* states) { g_states = states; }

bool item_probe_on() { return g_probe != nullptr; }

// Must directly follow the widget it names, because ImGui remembers only the last item.
void probe_last_item(std::string_view label) {
  if (g_probe == nullptr) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ProbedItem item{std::string(label), ImGui::GetItemID(), Rect{min.x, min.y, max.x, max.y}};
  if (const ImGuiWindow* window = GImGui->CurrentWindow) {
    item.clip =
        Rect{window->ClipRect.Min.x, window->ClipRect.Min.y, window->ClipRect.Max.x, window->ClipRect.Max.y};
    item.layer = layer_of(window);
  }
  g_probe->push_back(std::move(item));
  if (g_states != nullptr) {
    const bool enabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    g_states->push_back(ProbedItemState{enabled, ImGui::IsItemFocused() || ImGui::IsItemActive()});
  }
}

void probe_rect(std::string_view label, const Rect& rect) {
  if (g_probe == nullptr) return;
  // The id is 0 because a painted region has no ImGui item behind it.
  ProbedItem item{std::string(label), 0, rect};
  if (const ImGuiWindow* window = GImGui->CurrentWindow) {
    item.clip =
        Rect{window->ClipRect.Min.x, window->ClipRect.Min.y, window->ClipRect.Max.x, window->ClipRect.Max.y};
    item.layer = layer_of(window);
  }
  g_probe->push_back(std::move(item));
  if (g_states != nullptr) g_states->push_back(ProbedItemState{});
}

}  // namespace mossvane
