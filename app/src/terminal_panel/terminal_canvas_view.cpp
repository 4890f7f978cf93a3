/*
 * Draws the terminal area for one frame in immediate mode and routes that frame's input to the
 * active session. Early exits cover no workspace, a failed start and a session that is not
 * running. Otherwise the toolbar and notice take their rows, the rest sizes the grid, and canvas
 * and scrollbar are registered as items. Focus is settled next, because pointer, keyboard and
 * cursor handling depend on it, and input is applied before painting so the text shows its effect
 * at once. Flags that must outlast a frame, such as focus and a held button, live in the toolkit's
 * storage under an id per session.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "terminal_panel/console_view.hpp"
#include "terminal_panel/terminal_view.hpp"
#include "widgets/chrome_colours.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"

namespace mossvane {

namespace {

constexpr Rgba kTerminalErrorRed = rgb(0xFF, 0x6B, 0x6B);
// One wheel notch scrolls three lines.
constexpr float kWheelNotchLines = 3.0f;

// A filled rectangle under the terminal font's texture.
void fill(ImDrawList& dl, ImVec2 a, ImVec2 b, ImVec2 uv, ImU32 colour) {
  // Six indices and four vertices are exactly one rectangle, and the reservation must match what
  // is written. All corners share one uv, so the texture contributes a single texel and the shape
  // batches with the glyphs around it.
  dl.PrimReserve(6, 4);
  dl.PrimRectUV(a, b, uv, uv, colour);
}

// Top and bottom strips span the full width, while the sides are shortened by `t` at both ends.
// The corners are therefore covered once, which keeps a translucent colour even.
void outline(ImDrawList& dl, ImVec2 a, ImVec2 b, float t, ImVec2 uv, ImU32 colour) {
  fill(dl, a, ImVec2(b.x, a.y + t), uv, colour);
  fill(dl, ImVec2(a.x, b.y - t), b, uv, colour);
  fill(dl, ImVec2(a.x, a.y + t), ImVec2(a.x + t, b.y - t), uv, colour);
  fill(dl, ImVec2(b.x - t, a.y + t), ImVec2(b.x, b.y - t), uv, colour);
}

void centred_label(const char* text, Rgba colour) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size = ImGui::CalcTextSize(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The clamps pin a label larger than the area to its left or top edge instead of letting it
  // start outside.
  ImGui::GetWindowDrawList()->AddText(
      ImVec2(at.x + std::max((avail.x - size.x) / 2, 0.0f), at.y + std::max((avail.y - size.y) / 2, 0.0f)),
      im_colour(colour), text);
  // Drawing into the list does not move the layout, so the Dummy claims the area, at least one
  // point each way.
  ImGui::Dummy(ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)));
}

void spinner(Rgba colour) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 centre(at.x + std::max(avail.x, 24.0f) / 2, at.y + std::max(avail.y, 24.0f) / 2);
  // Six radians a second is about one turn per second. The arc spans 4.5 radians, leaving a gap
  // that makes the turning visible.
  const float start = static_cast<float>(ImGui::GetTime() * 6.0);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(centre, 9.0f, start, start + 4.5f, 24);
  dl->PathStroke(im_colour(colour), 0, 2.0f);
  ImGui::Dummy(ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)));
  // It turns only while frames come; an idle window draws none of its own.
  request_repaint_after(33);
}

bool probed_button(const char* label) {
  const bool clicked = ImGui::Button(label);
  probe_last_item(label);
  return clicked;
}

void separator_line(float y, float x0, float x1, bool attached, Rgba colour) {
  const float inset = attached ? 8.0f : 0.0f;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x0 + inset, y), ImVec2(x1 - inset, y + 1),
                                            im_colour(colour));
}

// The canvas's memory between frames, in the toolkit's storage.
struct CanvasMemory {
  ImGuiStorage* storage;
  ImGuiID id;
  // The canvas id seeds the hash, so the same key under two sessions names two separate entries. A
  // key that was never set reads as false, or 0 for integers.
  bool get(const char* key) const { return storage->GetBool(ImHashStr(key, 0, id), false); }
  void set(const char* key, bool v) const { storage->SetBool(ImHashStr(key, 0, id), v); }
  int get_int(const char* key) const { return storage->GetInt(ImHashStr(key, 0, id), 0); }
  void set_int(const char* key, int v) const { storage->SetInt(ImHashStr(key, 0, id), v); }
};

InputMods current_mods() {
  const ImGuiIO& io = ImGui::GetIO();
  InputMods m;
  m.ctrl = io.KeyCtrl;
  m.shift = io.KeyShift;
  m.alt = io.KeyAlt;
  m.super = io.KeySuper;
  return m;
}

}  // namespace

// Paints one run of equally styled cells: background, then glyphs, then the lines over them. The
// rectangle comes from grid position alone, so with cells 8 wide a run at column 3 of width 2
// covers 24 to 40 from the origin, whatever its glyphs measure.
void flush_text_run(const TextRun& run, const TerminalPainter& painter, const ImVec4& clip, Rgba default_bg,
                    ImVec2 origin, CellSize cell) {
  const ImVec2 a(origin.x + static_cast<float>(run.column) * cell.width,
                 origin.y + static_cast<float>(run.line) * cell.height);
  const ImVec2 b(a.x + static_cast<float>(run.width) * cell.width, a.y + cell.height);
  if (b.x < clip.x || a.x > clip.z || b.y < clip.y || a.y > clip.w) return;
  ImDrawList& dl = *painter.draw_list;
  // The caller has already filled the canvas with `default_bg`, so only differing backgrounds cost
  // a rectangle.
  if (run.bg != default_bg) fill(dl, a, b, painter.white_uv, im_colour(run.bg));
  const ImU32 fg = im_colour(run.fg);
  const bool single = run.text.size() == 1;
  // Blank or hidden runs skip only the glyphs; their background, underline and strike are still
  // drawn.
  const bool blank = single ? (run.text[0] == ' ' || run.text[0] == '\t') : run.blank();
  if (!run.hidden && !blank && painter.font != nullptr) {
    if (single) {
      // A single ASCII character (a screen of many colours has thousands):
      // its glyph alone, without laying out a text.
      painter.font->RenderChar(&dl, painter.font->FontSize, a, fg, static_cast<ImWchar>(run.text[0]));
    } else {
      dl.AddText(painter.font, painter.font->FontSize, a, fg, run.text.data(),
                 run.text.data() + run.text.size());
    }
  }
  if (run.underline) fill(dl, ImVec2(a.x, b.y - 3), ImVec2(b.x, b.y - 2), painter.white_uv, fg);
  if (run.strike) {
    // Rounded down to a whole point: a cell from 10 with height 17 has its middle at 18.5, so the
    // line covers 18 to 19.
    const float mid = std::floor(a.y + cell.height / 2);
    fill(dl, ImVec2(a.x, mid), ImVec2(b.x, mid + 1), painter.white_uv, fg);
  }
}

void show_terminal_canvas(TerminalPanel& panel, const TerminalViewContext& ctx) {
  const TerminalViewColours& c = ctx.colours;
  // 1.
  if (!ctx.workspace_root) {
    centred_label("Open a workspace to start a terminal.", c.weak_text);
    return;
  }
  // 2.
  TerminalSession* session = panel.active_session();
  // Tested before `running()`, since a session that failed to start and is not running would
  // otherwise show the spinner instead of its error.
  if (session != nullptr && session->start_error) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(kTerminalErrorRed)));
    ImGui::TextWrapped("%s", session->start_error->c_str());
    ImGui::PopStyleColor();
    if (probed_button("Retry")) {
      stop_terminal_session(*session);
      // The early exits leave this request untouched, so it waits until step 8 runs for a running
      // session.
      panel.focus_request = true;
    }
    return;
  }
  // 3.
  if (session == nullptr || !session->running()) {
    spinner(c.weak_text);
    return;
  }
  TerminalRuntime& rt = *session->runtime;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float full_x0 = ImGui::GetCursorScreenPos().x;
  const float full_x1 = full_x0 + ImGui::GetContentRegionAvail().x;

  // 4.
  (void)host_band(c.header_fill, ImVec2(6, 3), [&] { show_terminal_toolbar(panel); });
  separator_line(ImGui::GetCursorScreenPos().y, full_x0, full_x1, panel.attached, c.separator);
  ImGui::Dummy(ImVec2(0, 1));

  // 5.
  if (panel.system_terminal_notice) {
    // The notice is laid out before the remaining area is measured, so while it shows, the canvas
    // is shorter and the grid may have fewer rows.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(kTerminalErrorRed)));
    ImGui::TextUnformatted("System terminal:");
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextUnformatted(panel.system_terminal_notice->c_str());
    ImGui::SameLine();
    if (probed_button("Dismiss")) panel.system_terminal_notice.reset();
  }

  // 6. Cell metrics and the grid.
  ImFont* font = ctx.font != nullptr ? ctx.font->at_size(panel.font_size) : ImGui::GetFont();
  const float font_size = ctx.font != nullptr ? font->FontSize : ImGui::GetFontSize();
  const ImVec2 w = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, "W");
  const CellSize glyph_cell = cell_size_of_glyph(w.x, w.y);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Until the area settles the terminal keeps its old grid. Later code therefore takes columns and
  // rows from `rt.term`, not from the area.
  if (ctx.area_settled) apply_terminal_grid(panel, terminal_grid_of(avail.x, avail.y, glyph_cell));
  // For tests that check the grid against the area: a hundred cells' extent
  // keeps the cell's fraction in whole points.
  probe_rect("terminal_cell_x100", Rect{0, 0, glyph_cell.width * 100, glyph_cell.height * 100});

  // 7. The canvas and its scrollbar strip.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 area(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
  ImGui::Dummy(area);
  // In a very narrow area the canvas keeps its one point and the strip shrinks to nothing, which
  // turns the scrollbar off below.
  const float canvas_w = std::max(area.x - kTerminalScrollbarWidth, 1.0f);
  const ImRect canvas(origin, ImVec2(origin.x + canvas_w, origin.y + area.y));
  const ImRect strip(ImVec2(canvas.Max.x, origin.y), ImVec2(origin.x + area.x, origin.y + area.y));
  // The session's id is part of the name, so focus, drag and click memory do not carry over when
  // another session becomes active.
  const ImGuiID id = window->GetID(("terminal_canvas" + std::to_string(session->id)).c_str());
  const ImGuiID strip_id = window->GetID("terminal_scrollbar");
  ImGui::ItemAdd(canvas, id);
  // The toolkit drops an active id that no item keeps alive during a frame, and the canvas would
  // lose the keyboard with it.
  ImGui::KeepAliveID(id);
  probe_last_item("terminal_canvas");
  const bool hovered = ImGui::ItemHoverable(canvas, id);
  ImGui::ItemAdd(strip, strip_id);
  const bool strip_hovered = ImGui::ItemHoverable(strip, strip_id);
  probe_last_item("terminal_scrollbar");

  ImGuiIO& io = ImGui::GetIO();
  ImGuiContext& g = *GImGui;
  const CanvasMemory memory{ImGui::GetStateStorage(), id};
  const ImVec2 mouse = io.MousePos;

  // 8. Keyboard focus.
  bool press_outside = false;
  // A press on the scrollbar does not count as outside. A press on a popup lying over the canvas
  // is neither outside nor a canvas click, because `hovered` is false there.
  for (int b = 0; b < 3; ++b) {
    if (io.MouseClicked[b] && !canvas.Contains(mouse) && !strip.Contains(mouse)) press_outside = true;
  }
  const bool canvas_clicked = hovered && io.MouseClicked[0];
  // Read before the new value is stored: `take_keys` needs last frame's state to recognise the
  // moment focus is gained.
  const bool had_focus = memory.get("focus");
  const CanvasFocus focus =
      decide_canvas_focus(CanvasFocusInput{panel.focus_request, canvas_clicked, press_outside, had_focus});
  panel.focus_request = focus.request;
  memory.set("focus", focus.focused);
  // A menu or modal over the canvas takes the pointer and keys meanwhile.
  const bool modal_open = ImGui::GetTopMostPopupModal() != nullptr ||
                          ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  // A click in the body, or the panel's request as the canvas gains focus,
  // takes the keys from whatever held them (the editor keeps its id alive
  // while it has them); after that the canvas keeps them only while nothing
  // else has taken them.
  const bool take_keys = canvas_clicked || (focus.request && !had_focus);
  if (focus.focused && !modal_open && (g.ActiveId == 0 || g.ActiveId == id || take_keys)) {
    if (g.ActiveId != id) ImGui::SetActiveID(id, window);
    // Held like a text field: the pointer still hovers other items.
    g.ActiveIdAllowOverlap = !io.MouseDown[0];
    // These claims come after `SetActiveID`, which resets them. They keep Tab and the arrows from
    // moving the toolkit's own navigation away from the canvas.
    g.ActiveIdUsingNavDirMask |=
        (1u << ImGuiDir_Left) | (1u << ImGuiDir_Right) | (1u << ImGuiDir_Up) | (1u << ImGuiDir_Down);
    g.ActiveIdUsingKeyInputMask |= (ImU64{1} << ImGuiKey_Tab) | (ImU64{1} << ImGuiKey_LeftArrow) |
                                   (ImU64{1} << ImGuiKey_RightArrow) | (ImU64{1} << ImGuiKey_UpArrow) |
                                   (ImU64{1} << ImGuiKey_DownArrow);
  } else if ((!focus.focused || modal_open) && g.ActiveId == id) {
    // Reached only while the canvas owns the id, so another widget's hold is never cleared.
    ImGui::ClearActiveID();
  }
  // Narrower than `focus.focused`: the canvas can stay focused, with its ring and solid cursor,
  // while a menu or another widget has the keys.
  const bool has_keys = focus.focused && g.ActiveId == id && !modal_open;

  // The grid was counted with `glyph_cell`, but painting and pointer geometry share this size, so
  // a click lands on the cell that is drawn under it.
  const CellSize cell = paint_cell_size(glyph_cell);
  CanvasGeometry geometry;
  geometry.left = canvas.Min.x;
  geometry.top = canvas.Min.y;
  geometry.width = canvas.GetWidth();
  geometry.height = canvas.GetHeight();
  geometry.cell = cell;
  geometry.columns = rt.term.columns();
  geometry.rows = rt.term.rows();

  // Pointer and wheel.
  {
    CanvasPointer p;
    p.x = mouse.x;
    p.y = mouse.y;
    p.mods = current_mods();
    // Set before it is read, so the frame of the press already counts as held. It is cleared only
    // after the pointer is applied, so the frame of the release does too.
    if (hovered && io.MouseClicked[0]) memory.set("held", true);
    const bool held = memory.get("held");
    p.hovered = hovered;
    p.held = held;
    p.inside = canvas.Contains(mouse) && (hovered || held);
    for (int b = 0; b < 3; ++b) {
      p.pressed[static_cast<std::size_t>(b)] = hovered && io.MouseClicked[b];
      // A primary release is reported even off the canvas if its press began there, so a selection
      // dragged outside can end. Other buttons need the pointer over the canvas.
      p.released[static_cast<std::size_t>(b)] = io.MouseReleased[b] && (hovered || (b == 0 && held));
    }
    p.primary_down = io.MouseDown[0] && held;
    if (p.pressed[0]) {
      p.click_count = io.MouseClickedCount[0];
      // The toolkit's count is nonzero only in the frame of the press, so it is kept for the
      // release.
      memory.set_int("clicks", p.click_count);
    }
    const bool dragging = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    const bool was_dragging = memory.get("dragging");
    // The first frame past the drag threshold reports `drag_started` alone; the following ones
    // report `dragging`.
    p.drag_started = dragging && !was_dragging;
    p.dragging = dragging && was_dragging;
    p.press_at = {io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
    const float threshold = io.MouseDragThreshold;
    // The largest distance since the press counts, so dragging away and back is no click. With a
    // threshold of 6, a movement of 5 passes (25 < 36).
    p.single_click = held && io.MouseReleased[0] && memory.get_int("clicks") == 1 &&
                     io.MouseDragMaxDistanceSqr[0] < threshold * threshold;
    p.moved = ImGui::IsMousePosValid() && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0);
    // The wheel is the canvas's only while the pointer is over its window.
    if (io.MouseWheel != 0 && canvas.Contains(mouse) && ImGui::IsWindowHovered()) {
      // One notch with cells 16 high gives 1 * 3 * 16 = 48.
      p.wheel_px = io.MouseWheel * kWheelNotchLines * cell.height;
    }
    // A consumed wheel is zeroed so code later in the frame does not act on it again.
    if (apply_canvas_pointer(rt, p, geometry, focus.focused)) io.MouseWheel = 0;
    memory.set("dragging", dragging);
    if (io.MouseReleased[0] || !io.MouseDown[0]) memory.set("held", false);
  }

  // The scrollbar.
  const float strip_w = strip.GetWidth();
  const bool show_scrollbar = strip_w >= 2 && canvas.GetHeight() >= 8;
  // Read after the pointer was applied, so the thumb reflects a wheel scroll from this same frame.
  const std::size_t history = rt.term.history_size();
  const ScrollThumb thumb =
      scroll_thumb(history, rt.term.rows(), rt.term.display_offset(), strip.Min.y, strip.GetHeight());
  bool strip_active = false;
  if (show_scrollbar) {
    // The flag lasts until the button is up, so a drag goes on when the pointer slips off the
    // strip sideways.
    if (strip_hovered && io.MouseClicked[0]) memory.set("strip", true);
    if (!io.MouseDown[0]) memory.set("strip", false);
    strip_active = memory.get("strip");
    if (strip_active && history > 0) {
      const std::int64_t lines =
          scrollbar_drag_lines(history, rt.term.display_offset(), thumb, strip.Min.y, mouse.y);
      if (lines != 0) scroll_terminal(rt, lines);
    }
  }

  // Keyboard.
  if (has_keys && ctx.input != nullptr) apply_canvas_keys(panel, rt, *ctx.input);

  // The context menu, on a secondary click.
  if (hovered && io.MouseReleased[1]) ImGui::OpenPopup("terminal_context_menu");
  if (ImGui::BeginPopup("terminal_context_menu")) {
    show_terminal_context_menu(panel, *session, *ctx.workspace_root);
    ImGui::EndPopup();
  }

  // Painting.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ColorOverrides& overrides = rt.term.color_overrides();
  // A background set by the terminal's program wins over the panel's. The fill, the run builder
  // and `flush_text_run` must share this value, since runs that match it paint no background.
  const Rgba default_bg = overrides[kColorBackground]
                              ? rgb(overrides[kColorBackground]->r, overrides[kColorBackground]->g,
                                    overrides[kColorBackground]->b)
                              : c.background;
  const Rgba default_fg = focus.focused ? c.text : scale_color(c.text, 0.75f);
  dl->AddRectFilled(canvas.Min, canvas.Max, im_colour(default_bg));
  dl->PushClipRect(canvas.Min, canvas.Max, true);
  const ImVec2 white = ctx.font != nullptr ? ctx.font->white_uv() : g.DrawListSharedData.TexUvWhitePixel;
  const bool own_texture = ctx.font != nullptr;
  // Text needs its own atlas bound. Until the pop, shapes must go through `fill` with `white`,
  // because `AddRectFilled` samples the white pixel of the shared atlas at coordinates that need
  // not be white here.
  if (own_texture) dl->PushTextureID(ctx.font->texture());
  const TerminalPainter painter{dl, font, white};
  const ImVec4 clip(canvas.Min.x, canvas.Min.y, canvas.Max.x, canvas.Max.y);
  // Rounded up so a partly visible last row is drawn: 100 high with cells of 16 gives 7 lines, and
  // the clip rectangle cuts the excess.
  const auto visible_lines = static_cast<std::size_t>(std::ceil(canvas.GetHeight() / cell.height));
  const auto visible_cols = static_cast<std::size_t>(std::ceil(canvas.GetWidth() / cell.width));
  build_text_runs(
      rt.term, RunColors{default_fg, default_bg}, visible_lines, visible_cols,
      [&](const TextRun& run) { flush_text_run(run, painter, clip, default_bg, canvas.Min, cell); });
  if (const auto shape = painted_cursor(rt.term)) {
    const ImVec2 a(canvas.Min.x + static_cast<float>(rt.term.cursor_column()) * cell.width,
                   canvas.Min.y + static_cast<float>(rt.term.cursor_row()) * cell.height);
    const ImVec2 b(a.x + cell.width, a.y + cell.height);
    const ImU32 colour = im_colour(default_fg);
    switch (*shape) {
      case CursorShape::Block:
        if (focus.focused) {
          fill(*dl, ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), white, colour);
        } else {
          // Without focus a block cursor is only outlined, showing that typing goes elsewhere.
          outline(*dl, ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), 1.2f, white, colour);
        }
        break;
      case CursorShape::HollowBlock:
        outline(*dl, ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), 1.2f, white, colour);
        break;
      case CursorShape::Underline:
        fill(*dl, ImVec2(a.x, b.y - 3), b, white, colour);
        break;
      case CursorShape::Beam:
        fill(*dl, a, ImVec2(a.x + 2, b.y), white, colour);
        break;
      case CursorShape::Hidden:
        break;
    }
    // The input method's window follows the cursor.
    if (has_keys) g.PlatformImePos = ImVec2(a.x, b.y);
  }
  // Status line until the shell's first byte.
  if (rt.bytes_received == 0) {
    // One point below the panel's size but at least 10: 13 gives 12, and 8 gives 10.
    const float size = std::max(panel.font_size - 1.0f, 10.0f);
    const std::optional<long> pid =
        rt.child.valid() ? std::optional<long>(static_cast<long>(rt.child.pid())) : std::nullopt;
    const std::string line = startup_status_line(session->profile, pid, rt.exit_status, rt.bytes_received);
    dl->AddText(font, size, ImVec2(canvas.Min.x + 4, canvas.Min.y + 4), im_colour(c.weak_text), line.c_str());
  }
  // Popped before the scrollbar and focus ring, which use the toolkit's own shapes and so need the
  // window's texture back.
  if (own_texture) dl->PopTextureID();
  dl->PopClipRect();

  if (show_scrollbar) {
    dl->AddRectFilled(strip.Min, strip.Max, im_colour(c.header_fill));
    dl->AddRectFilled(ImVec2(canvas.Max.x, strip.Min.y), ImVec2(canvas.Max.x + 1, strip.Max.y),
                      im_colour(c.separator));
    const bool hot = strip_hovered || strip_active;
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float x0 = canvas.Max.x + 1.5f;
    // A strip 10 wide gets a thumb 7 wide with 1.5 free on either side; the minimum of 2 keeps it
    // visible in a very thin strip.
    dl->AddRectFilled(ImVec2(x0, thumb.top),
                      ImVec2(x0 + std::max(strip_w - 3, 2.0f), thumb.top + thumb.height),
                      im_colour(scale_color(c.widget, hot ? 0.85f : 0.45f)), 3.0f);
  }
  if (focus.focused && !ctx.hide_focus_ring) {
    dl->AddRect(ImVec2(canvas.Min.x + 1, canvas.Min.y + 1), ImVec2(canvas.Max.x - 1, canvas.Max.y - 1),
                im_colour(scale_color(c.focus_ring, 0.65f)), 0.0f, 0, 1.0f);
  }
}

}  // namespace mossvane
