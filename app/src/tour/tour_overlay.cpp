/*
 * Draws one frame of the guided tour and applies the operator's answer to the tour state. The
 * current step's control gives a spotlight, from which the dim bands, the ring and the card's
 * place and buttons are worked out. The layers are ordinary ImGui windows brought to the front in
 * the order they are drawn, so bands, shadow and card must keep that order. Presses are gathered
 * while drawing and acted on only at the end, at most one of them per frame.
 */
#include "tour/tour_overlay.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "theme/colour.hpp"
#include "tour/tour_layout.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/text_rules.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

// Clicking a layer must not restack it, since the stacking comes from the explicit bring-to-front
// calls made each frame.
constexpr ImGuiWindowFlags kLayerFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
constexpr float kCardRounding = 8.0f;

// One dimmed band: an area that takes clicks and shows black at 170.
void dim_band(const Rect& band, int index) {
  ImGui::SetNextWindowPos(im_min(band));
  ImGui::SetNextWindowSize(ImVec2(band.width(), band.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  // The index gives each band a window of its own; a shared name would append every band to one
  // window.
  const std::string id = fmt::format("##mossvane_tour_dim{}", index);
  ImGui::Begin(id.c_str(), nullptr, kLayerFlags | ImGuiWindowFlags_NoBackground);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::GetWindowDrawList()->AddRectFilled(im_min(band), ImVec2(band.x1, band.y1), IM_COL32(0, 0, 0, 170));
  ImGui::SetCursorScreenPos(im_min(band));
  (void)ImGui::InvisibleButton("mossvane_tour_dim", ImVec2(band.width(), band.height()));
  probe_last_item(fmt::format("tour dim {}", index));
  ImGui::End();
  ImGui::PopStyleVar(3);
}

// A stroke of `width` lying wholly outside `r`.
void stroke_outside(ImDrawList& dl, const Rect& r, float width, float rounding, Rgba colour) {
  // ImGui centres a stroke on its path, so the path moves out by half the width. A stroke of 2
  // runs along a path 1 outside and covers 0 to 2 outside the rectangle.
  const float h = width * 0.5f;
  dl.AddRect(ImVec2(r.x0 - h, r.y0 - h), ImVec2(r.x1 + h, r.y1 + h), im_colour(colour), rounding + h, 0,
             width);
}

// Uses the foreground draw list, which ImGui renders above all windows, so no band can cover the
// ring. The inner stroke covers 0 to 2 outside the control and the faint outer one 3 to 4, leaving
// a gap of 1 between them.
void ring(const Rect& spot) {
  ImDrawList& dl = *ImGui::GetForegroundDrawList();
  const Rgba accent = widget_colours().selection_stroke;
  stroke_outside(dl, spot, 2.0f, 6.0f, accent);
  stroke_outside(dl, Rect{spot.x0 - 3, spot.y0 - 3, spot.x1 + 3, spot.y1 + 3}, 1.0f, 8.0f,
                 scale_color(accent, 0.45f));
}

// Falls back from the frame's font to the widgets' font and then to ImGui's current one, so
// callers always get a font to measure with.
ImFont* text_font(const TourOverlayFrame& frame) {
  if (frame.fonts && frame.fonts->text) return frame.fonts->text;
  return widget_fonts().text ? widget_fonts().text : ImGui::GetFont();
}

// Reaches a point size by scaling the window's font: a font loaded at 16 and asked for 12 is
// scaled by 0.75. The scale is set back to 1 afterwards because it belongs to the window and would
// carry over to later items. A `wrap_width` of 0 means no wrapping.
void sized_text(ImFont* font, float size, Rgba colour, const std::string& text, float wrap_width = 0) {
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(size / font->FontSize);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  if (wrap_width > 0) {
    // The wrap position is measured from the window's left side, so the cursor's offset is added
    // to the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
  } else {
    ImGui::TextUnformatted(text.c_str());
  }
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

struct CardTexts {
  std::string tour_title;
  std::string counter;
  std::string title;
  std::string body;
};

struct CardPresses {
  bool skip = false;
  bool next = false;
};

CardPresses card(const TourOverlayFrame& frame, const TourCardPlace& place, float w, const CardTexts& texts,
                 const TourCardButtons& buttons) {
  const ChromeColours& c = widget_colours();
  // The shadow is drawn before the card, whose height is known only after its texts are laid out.
  // The height of the previous drawing is used instead, so the shadow follows a change of step one
  // frame late.
  static float last_height = kTourCardHeight;
  // The popup shadow: 6 right, 10 down, softened over 8 points.
  {
    ImGui::SetNextWindowPos(ImVec2(place.x, place.y));
    // The widest shadow layer reaches 14 past the card's right edge (6 + 8) and 18 past its bottom
    // (10 + 8), so 24 more leaves room for both.
    ImGui::SetNextWindowSize(ImVec2(w + 24, last_height + 24));
    ImGui::Begin("##mossvane_tour_card_shadow", nullptr,
                 kLayerFlags | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // Four layers at a quarter of the shadow colour, grown by 8, 6, 4 and 2. They all overlap in
    // the middle and only the largest reaches the rim, which softens the edge.
    for (int i = 4; i >= 1; --i) {
      const float grow = 2.0f * static_cast<float>(i);
      dl.AddRectFilled(ImVec2(place.x + 6 - grow, place.y + 10 - grow),
                       ImVec2(place.x + 6 + w + grow, place.y + 10 + last_height + grow),
                       im_colour(scale_color(c.shadow, 0.25f)), kCardRounding + grow);
    }
    ImGui::End();
  }

  CardPresses out;
  ImGui::SetNextWindowPos(ImVec2(place.x, place.y));
  // Equal minimum and maximum widths pin the width, while the height stays free to follow the
  // texts.
  ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0), ImVec2(w, 10000));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kCardRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, im_colour(c.panel_fill));
  ImGui::PushStyleColor(ImGuiCol_Border, im_colour(scale_color(c.selection_stroke, 0.85f)));
  ImGui::Begin("##mossvane_tour_card", nullptr, kLayerFlags | ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // The window padding is 12 on each side.
  const float inner = w - 24.0f;
  ImFont* font = text_font(frame);
  ImFont* mono = frame.fonts && frame.fonts->mono ? frame.fonts->mono : font;

  // Header: the tour's title, the counter at the right.
  const float left_x = ImGui::GetCursorPosX();
  sized_text(font, 12.0f, c.weak_text, texts.tour_title);
  ImGui::SameLine();
  ImGui::PushFont(mono);
  ImGui::SetWindowFontScale(12.0f / mono->FontSize);
  // Measured only once the font and scale are set, since the right alignment below needs the width
  // as it will be drawn.
  const float counter_w = ImGui::CalcTextSize(texts.counter.c_str()).x;
  ImGui::SetCursorPosX(left_x + inner - counter_w);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(c.weak_text));
  ImGui::TextUnformatted(texts.counter.c_str());
  probe_last_item("tour step " + texts.counter);
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();

  ImGui::Dummy(ImVec2(inner, 4));
  sized_text(font, 15.0f, c.strong_text, texts.title, inner);
  ImGui::Dummy(ImVec2(inner, 4));
  sized_text(font, 13.0f, c.text, texts.body, inner);
  if (buttons.show_missing_note) {
    ImGui::Dummy(ImVec2(inner, 6));
    ImFont* italic = frame.fonts && frame.fonts->italic ? frame.fonts->italic : font;
    sized_text(italic, 12.0f, c.weak_text, std::string(kTourMissingNote), inner);
  }
  ImGui::Dummy(ImVec2(inner, 10));

  // Footer: "Skip tour" at the left, the primary button at the right.
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(12.0f / font->FontSize);
  out.skip = ImGui::SmallButton("Skip tour");
  probe_last_item("Skip tour");
  if (ImGui::IsItemHovered()) show_tooltip("Exit without marking complete");
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  const char* label = buttons.last_step ? "Finish" : "Next";
  ImGui::SameLine();
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(14.0f / font->FontSize);
  // A button is as wide as its text plus the frame padding on both sides, again measured at the
  // scale it is drawn with.
  const float button_w = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SetCursorPosX(left_x + inner - button_w);
  // A disabled button reports no press, so `next` stays false while the step is held.
  if (!buttons.primary_enabled) ImGui::BeginDisabled();
  out.next = ImGui::Button(label);
  if (!buttons.primary_enabled) ImGui::EndDisabled();
  probe_last_item(label);
  // The flag lets a held button still show its hover text, which is where the reason for holding
  // it appears.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    show_tooltip("%.*s", static_cast<int>(buttons.hover.size()), buttons.hover.data());
    probe_last_item(std::string("hover: ") + std::string(buttons.hover));
  }
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  // Must be read before `End`, while the card is still the current window.
  last_height = ImGui::GetWindowHeight();
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  return out;
}

// Enter (or the right arrow) is the card's primary button while nothing
// else takes keys: no field or editor holds them and no dialog or menu is
// open.
bool tour_next_key() {
  if (ImGui::GetActiveID() != 0 || modal_shown_last_frame()) return false;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
  // Key repeat is off, so holding a key down moves the tour by one step only.
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), false);
}

}  // namespace

bool show_tour_overlay(TourState& state, const TourOverlayFrame& frame) {
  if (!state.current) return false;
  const TourStep* step = current_tour_step(state);
  if (step == nullptr || frame.screen.empty()) {
    // Nothing to show; Escape still ends the walkthrough.
    if (frame.escape_pressed) {
      end_tour(state);
      return true;
    }
    return false;
  }
  const TourStep shown = *step;  // the state may move on below
  // The index counts from 0 and the counter from 1: index 0 of 3 steps reads "1 / 3".
  const std::size_t number = state.step_index + 1;
  const std::size_t total = std::max<std::size_t>(current_step_count(state), 1);
  CardTexts texts;
  texts.tour_title = fold_text_for_ui_font(state.title.empty() ? std::string("Tour") : state.title);
  texts.counter = fmt::format("{} / {}", number, total);
  texts.title = fold_text_for_ui_font(shown.title);
  texts.body = fold_text_for_ui_font(shown.body);

  // Until the profile menu or the account manager is drawn, their steps
  // point at the avatar that leads there.
  std::optional<Rect> control;
  if (shown.target != TourTarget::None) {
    control = tour_target_rect(state, shown.target);
    if (!control && (shown.target == TourTarget::ProfileAccountManager ||
                     shown.target == TourTarget::AccountManagerModal)) {
      control = tour_target_rect(state, TourTarget::ProfileButton);
    }
  }
  const TourSpotlight spot = tour_spotlight(control, frame.screen);

  const std::vector<Rect> bands = tour_dim_bands(frame.screen, spot);
  for (std::size_t i = 0; i < bands.size(); ++i) dim_band(bands[i], static_cast<int>(i));

  bool target_clicked = false;
  if (spot.visible) {
    ring(spot.rect);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Tested on release and by position, without an item of its own, so the control beneath still
    // gets the same click. A release that ends a drag does not count.
    target_clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                     !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left) && mouse.x >= spot.rect.x0 &&
                     mouse.x <= spot.rect.x1 && mouse.y >= spot.rect.y0 && mouse.y <= spot.rect.y1;
  }

  const float w = tour_card_width(frame.screen.width());
  const TourCardPlace place = tour_card_place(frame.screen, spot, w);
  const TourCardButtons buttons = tour_card_buttons(number, total, shown.target, shown.advance, spot);
  const CardPresses pressed = card(frame, place, w, texts, buttons);

  // Ending comes first, so Escape or "Skip tour" wins over anything else in the same frame.
  if (frame.escape_pressed || pressed.skip) {
    end_tour(state);
    return true;
  }
  if (target_clicked) {
    // On such a step the click belongs to the control alone and only the card's button or the keys
    // move the tour on.
    if (shown.advance == TourAdvance::Next) return false;
    advance_tour(state);
    return true;
  }
  // The keys bypass the disabled button, so the enabled state is checked here for them as well.
  if ((pressed.next || tour_next_key()) && buttons.primary_enabled) {
    advance_tour(state);
    return true;
  }
  return false;
}

}  // namespace mossvane
