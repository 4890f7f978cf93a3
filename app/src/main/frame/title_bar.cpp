// The drawn title bar: drag handle and double click, logo and wordmark,
// and from the right the close, maximise-or-restore and minimise controls,
// the agent panel's dock toggle, and the Review Queue and Agent Command
// Center buttons with the windows they open.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent_panel/traffic.hpp"
#include "hub/command_center_view.hpp"
#include "hub/shared_widgets.hpp"
#include "main/frame/frame_actions.hpp"
#include "main/frame/frame_parts.hpp"
#include "main/frame/oversight_buttons.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

constexpr float kPillTextSize = 12.0f;
constexpr float kPillMaxRow = 150.0f;

constexpr ImGuiWindowFlags kOversightWindowFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse;

// The plain pill the buttons hold until the board's own pills are set: a
// tinted rounded frame with the label in the button's colour.
void paint_oversight_pill(ImDrawList& dl, ImFont* font, const Rect& r, const OversightButton& b, bool dark) {
  const Rgba tint = scale_color(b.colour, dark ? 0.10f : 0.06f);
  dl.AddRectFilled(im_min(r), im_max(r), im_colour(tint), 6.0f);
  dl.AddRect(im_min(r), im_max(r), im_colour(scale_color(b.colour, 0.45f)), 6.0f, 0, 1.0f);
  const ImVec2 text = text_extent(font, kPillTextSize, b.label);
  dl.PushClipRect(ImVec2(r.x0 + 6, r.y0), ImVec2(r.x0 + 6 + kPillMaxRow, r.y1), true);
  dl.AddText(font ? font : ImGui::GetFont(), kPillTextSize, ImVec2(r.x0 + 6, (r.y0 + r.y1 - text.y) * 0.5f),
             im_colour(text_on_tint(widget_colours(), b.colour, tint)), b.label.c_str());
  dl.PopClipRect();
}

using PillHook = std::function<void(const std::string&, Rgba, std::uint64_t)>;

// One status button ending at `*right` (moved left past it): a click-sensing
// area holding the pill; true when clicked. While the window it opens is
// open (`window_open`) its tooltip stays away: the pointer that opened the
// window is still on the button, and the tip would stand over the window.
bool oversight_button(App& app, FrameContext& ctx, const char* id, const char* name, float* right,
                      const Rect& content, const OversightButton& b, bool window_open, const PillHook& pill,
                      const std::function<float(const std::string&, std::uint64_t)>& pill_width = {}) {
  ImFont* font = ctx.fonts ? ctx.fonts->text : nullptr;
  const float own = pill && pill_width
                        ? pill_width(b.label, b.count)
                        : std::min(text_extent(font, kPillTextSize, b.label).x, kPillMaxRow) + 12.0f;
  // The button keeps the widest width its label has had, the pill at its
  // right: a count or state that narrows as it is clicked never moves it,
  // nor the buttons to its left.
  float& kept = *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID(id), 0.0f);
  kept = std::max(kept, own);
  const ImVec2 size(kept, 20.0f);
  *right -= size.x;
  const float cy = (content.y0 + content.y1) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(*right, cy - size.y * 0.5f));
  const bool clicked = ImGui::InvisibleButton(id, size);
  const bool hovered = ImGui::IsItemHovered();
  const Rect cell = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (item_probe_on()) probe_last_item(std::string(name) + ": " + b.label);
  ctx.title_buttons.push_back(cell);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl.AddRectFilled(im_min(cell), im_max(cell), im_colour(scale_color(ctx.colours.selection_fill, 0.12f)),
                     6.0f);
  }
  if (hovered && !window_open) {
    show_tooltip("%s", b.tooltip.c_str());
    if (item_probe_on()) {
      // The probe is one item per line: the tooltip's lines joined.
      std::string joined = b.tooltip;
      for (std::size_t at = joined.find('\n'); at != std::string::npos; at = joined.find('\n', at))
        joined.replace(at, 1, " | ");
      probe_rect("Tooltip: " + joined, cell);
    }
  }
  const Rect pill_cell{cell.x1 - own, cell.y0, cell.x1, cell.y1};
  if (pill) {
    ImGui::SetCursorScreenPos(im_min(pill_cell));
    pill(b.label, b.colour, b.count);
  } else {
    paint_oversight_pill(dl, font, pill_cell, b, app.active_theme.dark);
  }
  return clicked;
}

// The windows' own title row while the board's contents are not set: the
// title, a drag handle over the row and a close cross.
void oversight_title_row(const char* title, float width, std::array<float, 2>* drag, bool* keep_open) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##drag", ImVec2(std::max(width - 30.0f, 1.0f), 26.0f));
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    *drag = {d.x, d.y};
  }
  ImGui::GetWindowDrawList()->AddText(ImVec2(start.x, start.y + 5), im_colour(widget_colours().strong_text),
                                      title);
  ImGui::SetCursorScreenPos(ImVec2(start.x + width - 26.0f, start.y));
  if (close_cross_button().clicked) *keep_open = false;
  if (item_probe_on()) probe_last_item(std::string("Close ") + title);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 30.0f));
}

void plain_review_queue(ReviewQueueWindow& io) {
  const float width = ImGui::GetContentRegionAvail().x;
  oversight_title_row("Review Queue", width, &io.drag, &io.keep_open);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextUnformatted(
      "Items that need human attention. Click a row to jump to the related chat, mission, or Source "
      "Control.");
  ImGui::PopStyleColor();
  if (io.notice && *io.notice) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kNeedsInputAmber));
    ImGui::TextUnformatted((*io.notice)->c_str());
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  ImGui::BeginChild("##review_rows", ImVec2(0, 0), false);
  if (!io.cards || io.cards->empty()) {
    review_queue_empty_body(width, "Inbox clear");
  } else {
    for (std::size_t i = 0; i < io.cards->size(); ++i) {
      const AttentionItem& card = (*io.cards)[i];
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(card.title.c_str())) io.jump = review_jump_for(card);
      if (item_probe_on()) probe_last_item("Review row: " + card.title);
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

void plain_command_center(App& app, CommandCenterWindow& io) {
  const float width = ImGui::GetContentRegionAvail().x;
  oversight_title_row("Agent Command Center", width, &io.drag, &io.keep_open);
  ImGui::BeginChild("##command_center_rows", ImVec2(0, 0), false);
  show_command_center_sessions(width - 8.0f, *io.panel, &app.board.missions,
                               snapshot_agent_traffic(*io.panel), kNeedsInputAmber, kStatusRed);
  ImGui::EndChild();
}

// Begins one of the two windows at its clamped place and fixed size, in a
// panel frame above the panels (which raise their own floating parts each
// frame, so the window does too). End with `end_oversight_window`.
void begin_oversight_window(const char* id, std::optional<WindowPos>& stored, const Rect& screen,
                            WindowSize size, bool* open) {
  const WindowPos pos = place_oversight_window(stored, screen, size);
  const ChromeColours& c = widget_colours();
  ImGui::SetNextWindowPos(ImVec2(pos[0], pos[1]));
  ImGui::SetNextWindowSize(ImVec2(size.width, size.height));
  ImGui::SetNextWindowSizeConstraints(ImVec2(size.width, size.height), ImVec2(size.width, size.height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, im_colour(c.panel_fill));
  ImGui::PushStyleColor(ImGuiCol_Border, im_colour(c.separator));
  ImGui::Begin(id, open, kOversightWindowFlags);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  if (item_probe_on())
    probe_rect(id, rect_of(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + size.width,
                                                         ImGui::GetWindowPos().y + size.height)));
}

void end_oversight_window() {
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

// Escape closes the floating window in front (the Command Center is drawn
// over the Review Queue) while no dialog, menu or popup takes it; it is
// taken, so it does not also stop the run. The dialogs are drawn after the
// title bar and take it there.
bool oversight_escape(const App& app, bool behind_another) {
  if (behind_another || !escape_pending()) return false;
  if (modal_shown_last_frame() || ImGui::GetTopMostPopupModal() != nullptr || app.settings_window.open ||
      app.account_manager.open)
    return false;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
  consume_escape();
  return true;
}

void review_queue_window(App& app, const Rect& screen, const std::vector<AttentionItem>& cards) {
  AgentPanel& panel = app.agent_panel;
  const WindowSize size = review_queue_size(screen);
  bool open = true;
  begin_oversight_window("unified_review_queue", panel.review_queue_pos, screen, size, &open);
  ReviewQueueWindow io;
  io.cards = &cards;
  io.command_center_open = &panel.command_center_open;
  io.review_queue_open = &panel.review_queue_open;
  io.notice = &panel.review_queue_notice;
  io.show_all = &panel.review_queue_show_all;
  io.size = size;
  if (app.oversight_hooks.review_queue_contents) {
    app.oversight_hooks.review_queue_contents(app, io);
  } else {
    plain_review_queue(io);
  }
  end_oversight_window();
  move_oversight_window(panel.review_queue_pos, screen, size, io.drag);
  if (!open || !io.keep_open || oversight_escape(app, panel.command_center_open))
    panel.review_queue_open = false;
  if (io.jump) apply_review_jump(app.agent_panel, app.hub.actions, *io.jump);
}

void command_center_window(App& app, const Rect& screen) {
  AgentPanel& panel = app.agent_panel;
  const WindowSize size = command_center_size(screen);
  bool open = true;
  begin_oversight_window("agent_traffic_cockpit", panel.command_center_pos, screen, size, &open);
  CommandCenterWindow io;
  io.panel = &panel;
  io.workspace = app.workspace_view.workspace_path;
  io.size = size;
  if (app.oversight_hooks.command_center_contents) {
    app.oversight_hooks.command_center_contents(app, io);
  } else {
    plain_command_center(app, io);
  }
  end_oversight_window();
  if (io.drag[0] != 0 || io.drag[1] != 0) {
    move_oversight_window(panel.command_center_pos, screen, size, io.drag);
    if (panel.command_center_pos && app.waker) app.waker->request_repaint();
  }
  if (!open || !io.keep_open || oversight_escape(app, false)) panel.command_center_open = false;
}

// Right to left after the dock toggle: the Review Queue (window and
// button), a gap, the Command Center (window and button). A click opens a
// window from the next frame on.
void draw_oversight_buttons(App& app, FrameContext& ctx, const Rect& content, float* right) {
  AgentPanel& panel = app.agent_panel;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const Rect screen{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
  const std::vector<AttentionItem> cards =
      app.oversight_hooks.collect_session_cards
          ? app.oversight_hooks.collect_session_cards(panel, app.workspace_view.workspace_path, ctx.now)
          : std::vector<AttentionItem>{};

  if (panel.review_queue_open) review_queue_window(app, screen, cards);
  if (oversight_button(app, ctx, "##review_queue_button", "Review Queue", right, content,
                       review_queue_button(cards), panel.review_queue_open,
                       app.oversight_hooks.review_queue_chip, app.oversight_hooks.review_queue_chip_width)) {
    panel.review_queue_open = true;
  }
  *right -= 6.0f + ImGui::GetStyle().ItemSpacing.x;

  if (panel.command_center_open) command_center_window(app, screen);
  const OversightButton center = command_center_button(snapshot_agent_traffic(panel),
                                                       panel.worktree_isolation, panel.traffic_notes.size());
  if (oversight_button(app, ctx, "##command_center_button", "Command Center", right, content, center,
                       panel.command_center_open, app.oversight_hooks.command_center_chip,
                       app.oversight_hooks.command_center_chip_width)) {
    panel.command_center_open = true;
  }
  *right -= 6.0f + ImGui::GetStyle().ItemSpacing.x;
}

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
    show_tooltip("%s", visible ? "Dock (hide) the AI agent panel  \xC2\xB7  Alt+A"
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
  draw_oversight_buttons(app, ctx, content, &right);

  // The agent panel's part of the bar sits left of the two buttons.
  if (app.draw_hooks.title_bar_agent_hook) {
    ImGui::SetCursorScreenPos(ImVec2(right, content.y0));
    app.draw_hooks.title_bar_agent_hook(app);
  }

  // The project switcher, centred in the strip between the brand and the
  // controls.
  // Centred on the whole bar while that keeps clear of the brand and the
  // controls; a narrow window gets the strip between them.
  const float brand_end = x + word.x + 12.0f;
  const float centred =
      content.x0 + std::max(0.0f, (content.width() - switcher_pair_width(content.width())) / 2);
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
