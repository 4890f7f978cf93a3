#include "widgets/modal.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <optional>

#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {
namespace {

// The least height a modal keeps below its top before it is raised.
constexpr float kModalLeastRoom = 240.0f;

struct ModalBook {
  Point position;
  int last_frame = -1;
  // The operator moved it: where the drag left it stands (the drag keeps
  // a grip of it on screen), no longer fitted inside the window.
  bool dragged = false;
};

std::map<ImGuiID, ModalBook> g_modals;
ImGuiID g_top_previous = 0;
ImGuiID g_top_current = 0;
// The window of the first modal drawn last frame and this frame (the one
// furthest back).
ImGuiID g_first_window_previous = 0;
ImGuiID g_first_window_current = 0;
bool g_escape_taken = false;
// The toolkit context the books above were kept for: their frame numbers
// and window ids mean nothing in another (a new context starts counting
// frames again), so they are forgotten when it shuts down or another one
// draws them.
ImGuiContext* g_modals_context = nullptr;

void forget_modals() {
  g_modals.clear();
  g_top_previous = g_top_current = 0;
  g_first_window_previous = g_first_window_current = 0;
  g_escape_taken = false;
}

void follow_context() {
  ImGuiContext* now = ImGui::GetCurrentContext();
  if (now == g_modals_context) return;
  forget_modals();
  g_modals_context = now;
  if (now == nullptr) return;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = [](ImGuiContext* ctx, ImGuiContextHook*) {
    if (ctx != g_modals_context) return;
    forget_modals();
    g_modals_context = nullptr;
  };
  ImGui::AddContextHook(now, &hook);
}

ImGuiID modal_key(const char* id) { return ImHashStr("modal_pos", 0, ImHashStr(id)); }

Rect screen_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

ModalTitleResponse title_bar(
    const std::function<void(ImDrawList&, const Rect&, float max_width)>& paint_title, bool* open) {
  ModalTitleResponse out;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 120.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const Rect bar{origin.x, origin.y, origin.x + width, origin.y + 32.0f};
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& c = widget_colours();
  dl.AddRectFilled(im_min(bar), im_max(bar), im_colour(c.widget_weak_fill), 6.0f);

  const float handle_w = std::max(bar.width() - 40.0f, 0.0f);
  if (handle_w > 0.0f) {
    ImGui::SetCursorScreenPos(im_min(bar));
    ImGui::InvisibleButton("modal_titlebar_drag", ImVec2(handle_w, bar.height()));
    out.hovered = ImGui::IsItemHovered();
    out.dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f);
    if (out.dragging) {
      const ImVec2 d = ImGui::GetIO().MouseDelta;
      out.drag_delta = Point{d.x, d.y};
    }
    // 1.86 has no grab cursors: the hand stands in while hovered or dragged.
    if (out.hovered || out.dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (out.hovered && !out.dragging) show_tooltip("Drag to move");
  }

  paint_title(dl, bar, std::max(bar.width() - 72.0f, 24.0f));

  const float cx = bar.x1 - 18.0f;
  const float cy = (bar.y0 + bar.y1) * 0.5f;
  if (close_cross_in_rect(Rect{cx - 13.0f, cy - 13.0f, cx + 13.0f, cy + 13.0f}).clicked && open)
    *open = false;

  dl.AddLine(ImVec2(bar.x0, bar.y1), ImVec2(bar.x1, bar.y1), im_colour(c.separator), 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(bar.x0, bar.y1));
  ImGui::Dummy(ImVec2(width, 8.0f));
  return out;
}

// The height a modal's contents asked for in its last frame, its padding
// included (what the toolkit would fit it to).
float contents_height(const ImGuiWindow& w) {
  return std::max(w.DC.CursorMaxPos.y, w.DC.IdealMaxPos.y) - w.DC.CursorStartPos.y + w.WindowPadding.y * 2;
}

// Cuts `text` so it fits `max_width` at `size`.
std::string fit_text(ImFont* font, float size, std::string_view text, float max_width) {
  if (text_extent(font, size, text).x <= max_width) return std::string(text);
  std::string cut(text);
  while (!cut.empty() && text_extent(font, size, cut + "\xE2\x80\xA6").x > max_width) {
    cut.pop_back();
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
  }
  return cut.empty() ? std::string() : cut + "\xE2\x80\xA6";
}

}  // namespace

ModalTitleResponse draw_modal_title_bar_str(std::string_view title, bool* open) {
  return title_bar(
      [&](ImDrawList& dl, const Rect& bar, float max_width) {
        ImFont* font = widget_fonts().text;
        const std::string shown = fit_text(font, 15.0f, title, max_width);
        if (shown.empty()) return;
        paint_text_centred(dl, font, 15.0f, ImVec2((bar.x0 + bar.x1) * 0.5f, (bar.y0 + bar.y1) * 0.5f),
                           im_colour(widget_colours().text), shown);
      },
      open);
}

ModalTitleResponse draw_modal_title_bar(const std::vector<StyledSpan>& title, bool* open) {
  return title_bar(
      [&](ImDrawList& dl, const Rect& bar, float max_width) {
        ImFont* font = widget_fonts().text;
        if (font == nullptr) font = ImGui::GetFont();
        // Lay the spans out on one line, then cut from the end to fit.
        std::vector<std::pair<std::string, Rgba>> spans;
        float total = 0;
        for (const StyledSpan& s : title) {
          const float w = text_extent(font, 15.0f, s.text).x;
          if (total + w > max_width) {
            const std::string cut = fit_text(font, 15.0f, s.text, max_width - total);
            if (!cut.empty()) {
              spans.emplace_back(cut, s.colour);
              total += text_extent(font, 15.0f, cut).x;
            }
            break;
          }
          spans.emplace_back(s.text, s.colour);
          total += w;
        }
        if (total <= 0) return;
        float x = (bar.x0 + bar.x1 - total) * 0.5f;
        const float y = (bar.y0 + bar.y1 - 15.0f) * 0.5f;
        for (const auto& [text, colour] : spans) {
          dl.AddText(font, 15.0f, ImVec2(x, y), im_colour(colour), text.c_str());
          x += text_extent(font, 15.0f, text).x;
        }
      },
      open);
}

void begin_modal_frame() {
  follow_context();
  g_top_previous = g_top_current;
  g_top_current = 0;
  g_first_window_previous = g_first_window_current;
  g_first_window_current = 0;
  g_escape_taken = false;
}

bool escape_pending() {
  return !g_escape_taken && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

void consume_escape() { g_escape_taken = true; }

bool modal_shown_last_frame() { return g_top_previous != 0; }

void keep_behind_dialogs() {
  if (g_first_window_previous == 0) return;
  ImGuiWindow* dialog = ImGui::FindWindowByID(g_first_window_previous);
  ImGuiWindow* self = ImGui::GetCurrentWindow();
  if (dialog == nullptr || self == nullptr || dialog == self) return;
  ImGui::BringWindowToDisplayBehind(self, dialog);
}

std::optional<Point> modal_position(const char* id) {
  follow_context();
  auto it = g_modals.find(modal_key(id));
  if (it == g_modals.end()) return std::nullopt;
  return it->second.position;
}

bool show_modal_window(const char* id, const ModalSizeLimits& limits,
                       const std::function<ModalTitleResponse(bool* open)>& body, bool* open) {
  follow_context();
  const ImGuiID key = modal_key(id);
  if (open == nullptr || !*open) {
    if (!limits.keeps_position) g_modals.erase(key);
    return false;
  }
  const Rect screen = screen_rect();
  const int frame = ImGui::GetFrameCount();
  auto [it, fresh] = g_modals.try_emplace(key, ModalBook{modal_initial_position(screen), -1});
  ModalBook& book = it->second;
  const bool just_opened = fresh || book.last_frame < frame - 1;
  book.last_frame = frame;

  // Never larger than the window it stands in. It keeps the place it
  // opened at while that leaves it room; when the height it takes (its set
  // height, or what its contents asked for last frame) would reach past the
  // window's bottom it is moved up, never down, so its buttons stay in view
  // and it is squeezed only when the whole window is too short for it. The
  // width it takes is known, so it is moved left until its right edge is
  // inside. Below its top it is held to the room left, where what does not
  // fit scrolls.
  ModalSizeLimits fit = modal_limits_on_screen(limits, screen);
  const ImGuiWindow* last = ImGui::FindWindowByName(id);
  float width = std::max(fit.default_width, fit.min_width);
  if (last != nullptr && (!just_opened || width <= 0)) width = last->Size.x;
  bool grow_to = false;
  float wanted = fit.default_height;
  if (last != nullptr && !just_opened) {
    wanted = std::max(wanted, last->SizeFull.y);
    const float asked = contents_height(*last);
    if (fit.default_height <= 0) wanted = std::max(wanted, asked);
  }
  wanted = std::min(std::max(wanted, std::min(kModalLeastRoom, fit.max_height)), fit.max_height);
  // Held short by the room below it (not by the operator's own resize).
  if (last != nullptr && !just_opened && !book.dragged && fit.default_height <= 0) {
    const float room_below = std::min(screen.y1 - kModalEdgeMargin - book.position.y, fit.max_height);
    grow_to = wanted > last->SizeFull.y + 0.5f && last->SizeFull.y + 0.5f >= room_below;
  }
  if (!book.dragged) {
    book.position = modal_position_on_screen(book.position, std::min(width, fit.max_width), wanted, screen);
    fit.max_height = std::min(fit.max_height, screen.y1 - kModalEdgeMargin - book.position.y);
    fit.default_height = std::min(fit.default_height, fit.max_height);
  }
  ImGui::SetNextWindowPos(ImVec2(book.position.x, book.position.y), ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(ImVec2(fit.min_width, 0), ImVec2(fit.max_width, fit.max_height));
  if (fit.default_width > 0) {
    ImGui::SetNextWindowSize(ImVec2(fit.default_width, fit.default_height), ImGuiCond_Appearing);
  }
  // Sized to fit while it was lower (or before its contents grew), it now
  // takes the height they ask for in the room it was moved up to.
  if (grow_to && last != nullptr)
    ImGui::SetNextWindowSize(ImVec2(last->SizeFull.x, std::min(wanted, fit.max_height)), ImGuiCond_Always);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
  if (!limits.resizable) flags |= ImGuiWindowFlags_NoResize;
  if (just_opened) ImGui::SetNextWindowFocus();
  bool shown = true;
  ImGui::Begin(id, &shown, flags);
  if (g_first_window_current == 0) g_first_window_current = ImGui::GetCurrentWindow()->ID;
  const ModalTitleResponse title = body ? body(open) : ModalTitleResponse{};
  const bool hovered =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                             ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  ImGui::End();

  book.position = modal_dragged_position(book.position, title.drag_delta, screen);
  if (title.drag_delta.x != 0.0f || title.drag_delta.y != 0.0f) book.dragged = true;

  ModalCloseInput in;
  in.close_button = !*open || !shown;
  in.backdrop_clicked = !just_opened && !hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  in.escape_pressed = escape_pending();
  in.topmost = g_top_previous == 0 || g_top_previous == key;
  in.popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  const ModalCloseDecision decision = modal_close_decision(in);
  if (decision.consume_escape) g_escape_taken = true;
  g_top_current = key;
  if (decision.close) {
    *open = false;
    if (!limits.keeps_position) g_modals.erase(key);
    return false;
  }
  return true;
}

}  // namespace mossvane
