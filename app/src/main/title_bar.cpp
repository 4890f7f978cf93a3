// The drawn title bar: drag handle and double click, logo and wordmark,
// and from the right the close, maximise-or-restore and minimise controls
// and the agent panel's dock toggle.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "main/frame_actions.hpp"
#include "main/frame_parts.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace {

enum class ControlKind { Minimise = 0, Maximise = 1, Restore = 2, Close = 3 };

// One 34 × 28 window control at `min`; true when clicked.
bool window_control_button(FrameContext& ctx, ImVec2 min, ControlKind kind) {
  const char* ids[] = {"##win_min", "##win_max", "##win_restore", "##win_close"};
  ImGui::SetCursorScreenPos(min);
  const bool clicked = ImGui::InvisibleButton(ids[static_cast<int>(kind)], ImVec2(34, 28));
  static constexpr const char* kLabels[] = {"Minimise window", "Maximise window", "Restore window",
                                            "Close window"};
  probe_last_item(kLabels[static_cast<int>(kind)]);
  const bool hovered = ImGui::IsItemHovered();
  const Rect cell = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ctx.title_buttons.push_back(cell);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& c = ctx.colours;
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl.AddRectFilled(
        im_min(cell), im_max(cell),
        im_colour(kind == ControlKind::Close ? kStatusRed : fade_color_quarter(c.selection_fill)));
  }
  const ImU32 stroke = im_colour(hovered && kind == ControlKind::Close ? rgb(255, 255, 255) : c.text);
  const float cx = (cell.x0 + cell.x1) * 0.5f;
  const float cy = (cell.y0 + cell.y1) * 0.5f;
  const float h = 4.5f;
  switch (kind) {
    case ControlKind::Minimise:
      dl.AddLine(ImVec2(cx - h, cy + 4), ImVec2(cx + h, cy + 4), stroke, 1.3f);
      break;
    case ControlKind::Maximise:
      dl.AddRect(ImVec2(cx - h, cy - h), ImVec2(cx + h, cy + h), stroke, 0.0f, 0, 1.3f);
      break;
    case ControlKind::Restore:
      dl.AddRect(ImVec2(cx - 2.5f, cy - 6.5f), ImVec2(cx + 6.5f, cy + 2.5f), stroke, 0.0f, 0, 1.3f);
      dl.AddRectFilled(ImVec2(cx - 6.5f, cy - 2.5f), ImVec2(cx + 2.5f, cy + 6.5f),
                       im_colour(hovered ? fade_color_quarter(c.selection_fill) : c.panel_fill));
      dl.AddRect(ImVec2(cx - 6.5f, cy - 2.5f), ImVec2(cx + 2.5f, cy + 6.5f), stroke, 0.0f, 0, 1.3f);
      break;
    case ControlKind::Close:
      dl.AddLine(ImVec2(cx - h, cy - h), ImVec2(cx + h, cy + h), stroke, 1.3f);
      dl.AddLine(ImVec2(cx - h, cy + h), ImVec2(cx + h, cy - h), stroke, 1.3f);
      break;
  }
  return clicked;
}

// The 28 × 28 dock toggle at `min`; true when clicked.
bool dock_toggle(App& app, FrameContext& ctx, ImVec2 min) {
  ImGui::SetCursorScreenPos(min);
  const bool clicked = ImGui::InvisibleButton("##dock_toggle", ImVec2(28, 28));
  probe_last_item("Dock toggle");
  const bool hovered = ImGui::IsItemHovered();
  const Rect cell = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ctx.title_buttons.push_back(cell);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const bool visible = app.settings && app.settings->snapshot()->agent_panel_visible;
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl.AddRectFilled(im_min(cell), im_max(cell), im_colour(fade_color_quarter(ctx.colours.selection_fill)),
                     4.0f);
    ImGui::SetTooltip("%s", visible ? "Dock (hide) the AI agent panel  \xC2\xB7  Alt+A"
                                    : "Undock (show) the AI agent panel  \xC2\xB7  Alt+A");
  }
  paint_text_centred(dl, ctx.fonts ? ctx.fonts->text : nullptr, 16.0f,
                     ImVec2((cell.x0 + cell.x1) * 0.5f, (cell.y0 + cell.y1) * 0.5f),
                     im_colour(visible ? ctx.colours.accent : ctx.colours.weak_text),
                     glyph_text(glyph::kSidebarSimple));
  return clicked;
}

void paint_logo(FrameContext& ctx, ImDrawList& dl, ImVec2 min) {
  const ImVec2 max(min.x + 24, min.y + 24);
  if (ctx.textures) {
    if (auto logo = ctx.textures->find(kLogoTextureName)) {
      dl.AddImage(logo->id, min, max);
      return;
    }
  }
  // Fallback mark: the accent square with a monogram.
  dl.AddRectFilled(min, max, im_colour(ctx.colours.accent), 6.0f);
  const Rgba letter = luminance(ctx.colours.accent) > 145.0f ? rgb(29, 32, 33) : rgb(255, 255, 255);
  paint_text_centred(dl, ctx.fonts ? ctx.fonts->text : nullptr, 15.0f, ImVec2(min.x + 12, min.y + 12),
                     im_colour(letter), "M");
}

}  // namespace

void toggle_maximize_window(App& app, FrameContext& ctx) {
  if (ctx.shell) ctx.shell->set_maximized(!ctx.shell->maximized());
  app.frame.window_settle_until = ctx.now + 0.5;
}

void draw_title_bar(App& app, FrameContext& ctx, const Rect& bar) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const Rect content{bar.x0, bar.y0 + 4, bar.x1, bar.y1 - 4};
  const float spacing = ImGui::GetStyle().ItemSpacing.x;

  // The whole strip is one interactive area under everything else; only
  // its bare parts act as the handle.
  ImGui::SetCursorScreenPos(im_min(content));
  ImGui::InvisibleButton("##title_drag", ImVec2(std::max(content.width(), 1.0f), content.height()));
  ImGui::SetItemAllowOverlap();
  const bool drag_pressed = ImGui::IsItemActive();
  const bool drag_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);

  // Brand row.
  float x = content.x0 + 8.0f + spacing;
  const float cy = (content.y0 + content.y1) * 0.5f;
  paint_logo(ctx, dl, ImVec2(x, cy - 12));
  x += 24.0f + 6.0f + spacing;
  ImFont* font = ctx.fonts ? ctx.fonts->text : nullptr;
  const ImVec2 word = text_extent(font, 15.0f, "Mossvane");
  dl.AddText(font ? font : ImGui::GetFont(), 15.0f, ImVec2(x, cy - word.y * 0.5f),
             im_colour(ctx.colours.strong_text), "Mossvane");

  // Controls from the right edge leftwards.
  const bool maximized = ctx.shell && ctx.shell->maximized();
  float right = content.x1;
  right -= 34.0f;
  if (window_control_button(ctx, ImVec2(right, content.y0), ControlKind::Close) && ctx.shell)
    ctx.shell->close();
  right -= 34.0f + spacing;
  if (window_control_button(ctx, ImVec2(right, content.y0),
                            maximized ? ControlKind::Restore : ControlKind::Maximise)) {
    toggle_maximize_window(app, ctx);
  }
  right -= 34.0f + spacing;
  if (window_control_button(ctx, ImVec2(right, content.y0), ControlKind::Minimise) && ctx.shell)
    ctx.shell->minimize();
  right -= 8.0f + spacing + 28.0f;
  if (dock_toggle(app, ctx, ImVec2(right, content.y0))) toggle_agent_panel(app);
  right -= 6.0f + spacing;

  // The agent panel's part of the bar sits left of the toggle.
  if (app.draw_hooks.title_bar_agent_hook) {
    ImGui::SetCursorScreenPos(ImVec2(right, content.y0));
    app.draw_hooks.title_bar_agent_hook(app);
  }

  // The project switcher, centred in the strip between the brand and the
  // controls.
  // Centred on the whole bar while that keeps clear of the brand and the
  // controls; a narrow window gets the strip between them.
  const float brand_end = x + word.x + 12.0f;
  const float centred = content.x0 + std::max(0.0f, (content.width() - switcher_pair_width(content.width())) / 2);
  if (centred >= brand_end && centred + switcher_pair_width(content.width()) <= right) {
    draw_project_switcher(app, ctx, content.x0, content.x1, content.y0);
  } else {
    draw_project_switcher(app, ctx, brand_end, right, content.y0);
  }

  // Double click and drag on the bare bar.
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  bool over_button = false;
  for (const Rect& b : ctx.title_buttons) over_button = over_button || b.contains(mouse.x, mouse.y);
  const bool bare = drag_hovered && !over_button;
  bool toggle = ctx.shell && ctx.shell->take_title_double_click();
  if (bare && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) toggle = true;
  if (toggle) {
    toggle_maximize_window(app, ctx);
  } else if (drag_pressed && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && ctx.shell) {
    // A drag on a maximised window only restores it; the move starts with
    // the next press (the window manager's, through the hit test).
    if (ctx.shell->maximized()) {
      ctx.shell->set_maximized(false);
      app.frame.window_settle_until = ctx.now + 0.5;
    } else {
      ctx.shell->begin_move();
    }
    ImGui::ClearActiveID();
  }
}

}  // namespace mossvane
