/*
 * Draws two kinds of passing notice over the frame: a stack of achievement cards and a single
 * screenshot line. The cards are painted straight onto the foreground draw list and take no input,
 * while the screenshot notice is a real ImGui window because its line can be clicked. Each
 * function first drops what has expired, draws the rest, and asks the waker for a later frame,
 * since notices age even when no input arrives. Once nothing is left they ask for no more frames.
 */
#include "main/frame/achievement_toasts_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "main/frame/frame_layout.hpp"
#include "main/frame/panel_actions.hpp"
#include "main/frame/screenshots.hpp"
#include "widgets/animation_pace.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

// Below the title bar (or the screen's top with the desktop's own title),
// never over its search pill or its buttons.
constexpr float kTop = 8.0f;
constexpr float kToastGap = 6.0f;
constexpr float kToastPadX = 14.0f;
constexpr float kToastPadY = 10.0f;
constexpr float kRadius = 10.0f;
constexpr float kGlyphSize = 24.0f;
constexpr float kSmallSize = 12.0f;
constexpr float kTextSize = 14.0f;
constexpr float kRowGap = 8.0f;
constexpr const char* kHeading = "Achievement unlocked";
constexpr float kNoticeTop = 48.0f;
constexpr char32_t kCameraGlyph = 0xE10E;

// A toast fades in over its first quarter second and out over its last
// 0.8 s; in between it stands still. Frames come only while one fades, and
// once more when the next fade-out starts.
std::uint32_t toast_repaint_ms(const std::vector<AchievementToast>& toasts, double now, bool focused) {
  constexpr double kFadeIn = 0.25;
  constexpr double kFadeOut = 0.8;
  const double fading_ms = focused ? 16.0 : kUnfocusedAnimationMs;
  // The full lifetime is the upper bound. The loop lowers it to whatever the most urgent toast
  // needs, so one fading toast sets the pace for all.
  double wait_ms = kToastLifetime * 1000.0;
  for (const AchievementToast& toast : toasts) {
    const double age = now - toast.shown_at;
    const double still_until = kToastLifetime - kFadeOut;
    // For example, with a lifetime of 5 s the fade-out starts at 4.2 s, so a toast aged 1 s allows
    // a wait of 3200 ms, while one aged 0.1 s or 4.5 s needs the fading pace.
    wait_ms = std::min(wait_ms, age < kFadeIn || age >= still_until ? fading_ms : (still_until - age) * 1000.0);
  }
  // Rounded up so the frame does not come just before the fade-out starts, and never zero.
  return static_cast<std::uint32_t>(std::ceil(std::max(wait_ms, 1.0)));
}

}  // namespace

std::vector<ToastCard> draw_achievement_toasts(App& app, const FrameContext& ctx) {
  std::vector<AchievementToast>& toasts = app.achievements.toasts;
  // Expired toasts go before the empty check, so the frame that removes the last one does not ask
  // for another.
  prune_toasts(toasts, ctx.now);
  std::vector<ToastCard> drawn;
  if (toasts.empty()) return drawn;
  if (app.waker) app.waker->request_repaint_after(toast_repaint_ms(toasts, ctx.now, ctx.focused));

  ImFont* font = ctx.fonts ? ctx.fonts->text : ImGui::GetFont();
  // The foreground list is painted above the windows and has no items, so a card never blocks a
  // click on what lies below it.
  ImDrawList& dl = *ImGui::GetForegroundDrawList();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float centre_x = vp->Pos.x + vp->Size.x * 0.5f;
  const Rect screen{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
  const Rect title = frame_bands(screen, ctx.native_chrome).title;
  // With the desktop's own title bar there is no drawn band to clear, so the stack starts at the
  // top of the screen area.
  float y = (ctx.native_chrome ? screen.y0 : title.y1) + kTop;
  for (const AchievementToast& toast : toasts) {
    const float alpha = toast_opacity(ctx.now - toast.shown_at);
    const Rgba gold = scale_color(ctx.colours.signals.gold, alpha);
    const std::string glyph = glyph_text(achievement_icon_glyph(toast.icon));
    const ImVec2 glyph_size = text_extent(font, kGlyphSize, glyph);
    const ImVec2 heading = text_extent(font, kSmallSize, kHeading);
    // From here to the end of the loop body, title is the size of the text and hides the title
    // band's rectangle.
    const ImVec2 title = text_extent(font, kTextSize, toast.title);
    const ImVec2 desc = text_extent(font, kSmallSize, toast.description);
    const float column_w = std::max({heading.x, title.x, desc.x});
    const float column_h = heading.y + title.y + desc.y;
    // The taller of the glyph and the text column sets the height. With a glyph 24 high and lines
    // of 12, 14 and 12, the column is 38, the card is 38 + 2 * 10 = 58, and the glyph is moved
    // down by 7 to sit in the middle.
    const float inner_h = std::max(glyph_size.y, column_h);
    const float w = kToastPadX * 2 + glyph_size.x + kRowGap + column_w;
    const float h = kToastPadY * 2 + inner_h;
    // Each card is as wide as its own longest line and centred by itself, so cards in a stack can
    // differ in width.
    const Rect card{centre_x - w * 0.5f, y, centre_x + w * 0.5f, y + h};

    // The shadow, the fill (never below 5 %) and the gold border.
    dl.AddRectFilled(ImVec2(card.x0 + 2, card.y0 + 4), ImVec2(card.x1 + 2, card.y1 + 4),
                     im_colour(scale_color(ctx.colours.shadow, alpha)), kRadius);
    dl.AddRectFilled(im_min(card), im_max(card),
                     im_colour(scale_color(ctx.colours.panel_fill, std::max(alpha, 0.05f))), kRadius);
    dl.AddRect(im_min(card), im_max(card), im_colour(gold), kRadius, 0, 1.5f);

    const float gx = card.x0 + kToastPadX;
    dl.AddText(font, kGlyphSize, ImVec2(gx, card.y0 + kToastPadY + (inner_h - glyph_size.y) * 0.5f),
               im_colour(gold), glyph.c_str());
    const float tx = gx + glyph_size.x + kRowGap;
    float ty = card.y0 + kToastPadY + (inner_h - column_h) * 0.5f;
    dl.AddText(font, kSmallSize, ImVec2(tx, ty), im_colour(gold), kHeading);
    ty += heading.y;
    dl.AddText(font, kTextSize, ImVec2(tx, ty), im_colour(scale_color(ctx.colours.strong_text, alpha)),
               toast.title.c_str());
    ty += title.y;
    dl.AddText(font, kSmallSize, ImVec2(tx, ty), im_colour(scale_color(ctx.colours.weak_text, alpha)),
               toast.description.c_str());

    probe_rect("Achievement toast: " + toast.title, card);
    // The caller gets each card's title, place and opacity as they were painted in this frame.
    drawn.push_back(ToastCard{toast.title, card, alpha});
    // The next card starts below this one, so the first toast in the list is at the top and the
    // others move up when it expires.
    y = card.y1 + kToastGap;
  }
  return drawn;
}

bool draw_screenshot_notice(App& app, const FrameContext& ctx) {
  ScreenshotState& shots = app.window_services.screenshots;
  // A true result must mean that shots.toast holds a value, because it is dereferenced below.
  if (!keep_screenshot_notice(shots, ctx.now)) return false;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot puts the window's top centre at this point, so it stays centred while it sizes
  // itself to its text.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + kNoticeTop), ImGuiCond_Always,
                          ImVec2(0.5f, 0.0f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("mossvane_screenshot_toast", nullptr, kFlags)) {
    // A failure is plain text to read; only a saved screenshot has a folder to open.
    if (shots.toast->error) {
      ImGui::TextUnformatted((glyph_text(kCameraGlyph) + "  " + *shots.toast->error).c_str());
      probe_last_item("Screenshot not saved");
    } else {
      const std::string line = glyph_text(kCameraGlyph) + "  Screenshot saved · click to open folder";
      if (ImGui::Selectable(line.c_str()))
        open_with_desktop_app(app, screenshot_notice_folder(shots.toast->path));
      probe_last_item("Screenshot saved");
    }
  }
  // End belongs to Begin even when Begin returns false, so it stays outside the condition.
  ImGui::End();
  // A frame every quarter second is enough to notice that the time is up when nothing else wakes
  // the window.
  if (app.waker) app.waker->request_repaint_after(250);
  return true;
}

}  // namespace mossvane
