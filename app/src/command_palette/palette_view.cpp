/*
 * Draws the command palette for one frame and returns the action chosen in it, if there is one.
 * The controller's step runs first and may close the palette before anything is drawn. The query
 * line, the status line and a clipped list of rows follow, and the clicked row and presses outside
 * the box are gathered on the way. These go to the controller's closing step, which decides the
 * result. The palette state is shared with the controller, and the query box edits its string in
 * place.
 */
#include "command_palette/palette_view.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"

namespace mossvane {

namespace {

// ImGui calls this when the typed text outgrows the buffer. Resizing may move the string's
// storage, so Buf must be pointed at the new address or ImGui would go on writing to the old one.
int grow_query(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

// Rounds to the nearest 1/32 of a point: 10.02 becomes 321/32, which is 10.03125.
float snap(float v) { return std::round(v * 32.0f) / 32.0f; }

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
// Clamped before the cast, because converting a float outside the byte's range is undefined.
std::uint8_t byte_of(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
}

// One line of text cut to its rectangle, vertically centred.
void text_in(ImDrawList& dl, ImFont* font, float size, const Rect& r, Rgba colour, const std::string& text) {
  // A rectangle with no width left draws nothing, as can happen when the columns of a narrow row
  // use up its space.
  if (r.x1 <= r.x0) return;
  ImFont* f = font ? font : ImGui::GetFont();
  const ImVec4 clip(r.x0, r.y0, r.x1, r.y1);
  // Text 14 high in a rectangle 36 high starts 11 below its top. The wrap width of 0 keeps it on
  // one line, and the clip rectangle cuts the overflow without an ellipsis.
  dl.AddText(f, size, ImVec2(r.x0, r.y0 + (r.height() - size) * 0.5f), im_colour(colour), text.c_str(),
             text.c_str() + text.size(), 0.0f, &clip);
}

struct RowOutcome {
  bool clicked = false;
};

RowOutcome entry_row(const PaletteEntry& e, std::size_t index, bool selected, float width, bool file_row,
                     const PaletteViewContext& ctx) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float height = file_row ? kFileRowHeight : kCommandRowHeight;
  // Read before the button is placed, since the button moves the cursor on; the painting below
  // goes back to this corner.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushID(static_cast<int>(index));
  ImGui::InvisibleButton("##palette_row", ImVec2(width, height));
  ImGui::PopID();
  probe_last_item("palette row: " + e.label);
  const bool hovered = ImGui::IsItemHovered();
  RowOutcome out;
  // True on the press itself, not on the release.
  out.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  hand_cursor_when_hovered();
  const Rect row{at.x, at.y, at.x + width, at.y + height};
  paint_palette_row_background(dl, row, selected, hovered, ctx.colours.selection_fill);
  const Rgba text = selected ? ctx.colours.selection_stroke : ctx.colours.text;
  if (file_row) {
    const Rgba icon = scale_linear(ctx.colours.selection_fill, selected ? 1.25f : 0.9f);
    text_in(dl, ctx.text, 16.0f, Rect{row.x0 + 8, row.y0, row.x0 + 30, row.y1}, icon, e.icon);
    const Rect words{row.x0 + 34, row.y0, row.x1 - 8, row.y1};
    const std::string& name = e.file_name ? *e.file_name : e.label;
    // Without a directory the name is centred in the row; otherwise the name takes the upper line
    // and the directory the one below it.
    if (e.directory.empty()) {
      text_in(dl, ctx.text, 14.0f, words, text, name);
    } else {
      text_in(dl, ctx.text, 14.0f, Rect{words.x0, row.y0 + 1, words.x1, row.y0 + 17}, text, name);
      text_in(dl, ctx.text, 11.0f, Rect{words.x0, row.y0 + 17, words.x1, row.y1 - 1}, ctx.colours.weak_text,
              e.directory);
    }
  } else {
    float label_x1 = row.x1 - 8;
    if (!e.category.empty()) {
      // About a third of the row, capped at 150: a row 400 wide gives 136, and one 600 wide would
      // give 204 and is held at 150.
      const float column = std::min(width * 0.34f, 150.0f);
      const Rect cat{row.x1 - 8 - column, row.y0, row.x1 - 8, row.y1};
      text_in(dl, ctx.text, 12.0f, cat, ctx.colours.weak_text, e.category);
      label_x1 = cat.x0;
    }
    text_in(dl, ctx.text, 14.0f, Rect{row.x0 + 8, row.y0, label_x1, row.y1}, text, e.label);
    if (e.shortcut) {
      text_in(dl, ctx.mono, 12.0f, Rect{label_x1 - 8 - 82, row.y0, label_x1 - 8, row.y1},
              ctx.colours.weak_text, *e.shortcut);
    }
  }
  return out;
}

void section_row(const std::string& title, float width, const PaletteViewContext& ctx) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Takes a file row's height although the title band has its own, because the list counts on one
  // fixed pitch for all its rows.
  ImGui::Dummy(ImVec2(width, kFileRowHeight));
  const Rect band{at.x + 8, at.y + 4, at.x + width - 8, at.y + 4 + kSectionRowHeight};
  text_in(*ImGui::GetWindowDrawList(), ctx.mono, 12.0f, band, ctx.colours.weak_text, title);
  probe_rect("palette section: " + title, band);
}

}  // namespace

Rgba scale_linear(Rgba c, float k) {
  const auto channel = [k](std::uint8_t v) {
    // Capped at 1 in linear light, so brightening a channel that is already full leaves it at 255.
    // Alpha below is scaled directly, with no sRGB conversion.
    return byte_of(linear_to_srgb(std::min(srgb_to_linear(v / 255.0f) * k, 1.0f)));
  };
  return Rgba{channel(c.r), channel(c.g), channel(c.b), byte_of(std::min(c.a / 255.0f * k, 1.0f))};
}

void paint_palette_row_background(ImDrawList& dl, const Rect& row, bool selected, bool hovered,
                                  Rgba selection_fill) {
  if (!selected && !hovered) return;
  // Selection takes precedence, so a row that is both selected and hovered gets the full fill.
  const Rgba fill = selected ? selection_fill : scale_color(selection_fill, 0.28f);
  dl.AddRectFilled(ImVec2(row.x0 + 2, row.y0 + 1), ImVec2(row.x1 - 2, row.y1 - 1), im_colour(fill), 4.0f);
}

std::optional<PaletteAction> show_command_palette(PaletteState& state,
                                                  const std::vector<PaletteAction>& commands,
                                                  const PaletteViewContext& ctx) {
  if (!state.open) return std::nullopt;
  // Has to run before any drawing: it settles the visible rows and an Enter choice, and it may
  // close the palette, in which case no window is begun.
  PaletteStep step = begin_palette_frame(state, commands);
  if (step.closed) return std::nullopt;

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float left = snap(vp->Pos.x);
  const float top = snap(vp->Pos.y);
  const float right = snap(vp->Pos.x + vp->Size.x);
  const float w = std::max(std::min(kPaletteMaxWidth, right - left - kPaletteSideMargin), 1.0f);
  // Centres the content rather than the window. With a viewport 1000 wide, w of 600 and padding 8,
  // the window starts at 192 and its content at 200.
  ImGui::SetNextWindowPos(
      ImVec2((left + right) * 0.5f - w * 0.5f - ImGui::GetStyle().WindowPadding.x, top + kPaletteTopOffset));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Border, im_colour(scale_color(ctx.colours.text, 0.4f)));
  ImGui::Begin("##command_palette", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoNav);
  // Kept for the test for outside presses, which runs after End, when the window can no longer be
  // asked.
  const Rect frame =
      rect_of(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                            ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));

  // The query line; focused only when it was not active, so it keeps its
  // caret and selection from frame to frame.
  ImGui::SetNextItemWidth(w);
  if (!state.box_active) ImGui::SetKeyboardFocusHere();
  // Gives an empty query a buffer to type into. The size passed below is the capacity plus one for
  // the terminating zero; text beyond that goes through grow_query.
  if (state.query.capacity() < 16) state.query.reserve(16);
  ImGui::InputTextWithHint(
      "##palette_query",
      state.file_mode ? "Go to Git-tracked file\xE2\x80\xA6" : "Type a command\xE2\x80\xA6",
      state.query.data(), state.query.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow_query,
      &state.query);
  // Refers to the item just drawn, so it must directly follow the input. The next frame reads it
  // to decide whether to take the focus again.
  state.box_active = ImGui::IsItemActive();
  probe_last_item("palette query");

  const std::vector<PaletteRow> rows = palette_rows(*step.visible, state.file_mode);
  // A query that leaves nothing says so, rather than an empty list.
  std::optional<std::string> status = palette_status_line(state);
  // The controller's own status, such as indexing in progress, takes precedence over this text.
  if (!status && rows.empty()) status = "No matches";
  if (status) {
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(ctx.colours.weak_text));
    ImGui::TextUnformatted(status->c_str());
    ImGui::PopStyleColor();
    probe_last_item("palette status: " + *status);
  }

  std::optional<std::size_t> clicked;
  if (!rows.empty()) {
    ImGui::Dummy(ImVec2(0, 4));
    const float pitch = kFileRowHeight + ImGui::GetStyle().ItemSpacing.y;
    const float list_h = std::min(kPaletteListMaxHeight, pitch * static_cast<float>(rows.size()));
    // Without padding the first row starts at y 0, which the placement by index below relies on.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##palette_list", ImVec2(w, list_h), false);
    const float row_w = ImGui::GetContentRegionAvail().x;
    ImGuiListClipper clipper;
    // The clipper works out the rows in view from this pitch alone, so the rows must lie exactly
    // that far apart.
    clipper.Begin(static_cast<int>(rows.size()), pitch);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const PaletteRow& row = rows[static_cast<std::size_t>(i)];
        // Placed by position times pitch, whatever height the previous row took up, so differing
        // row heights cannot make the list drift.
        ImGui::SetCursorPosY(static_cast<float>(i) * pitch);
        if (row.kind == PaletteRow::Kind::Section) {
          section_row(row.title, row_w, ctx);
          continue;
        }
        // Uses the entry's own index and not i, because section titles also take up list positions
        // but cannot be selected.
        if (entry_row(*row.entry, row.index, row.index == state.selected, row_w, state.file_mode, ctx)
                .clicked)
          clicked = row.index;
      }
    }
    clipper.End();
    ImGui::EndChild();
    ImGui::PopStyleVar();
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();

  bool pressed_outside = false;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Covers all five mouse buttons ImGui tracks; a press inside the box does not count, even where
  // it hits no row.
  for (int b = 0; b < 5; ++b) {
    if (ImGui::IsMouseClicked(b) && !frame.contains(mouse.x, mouse.y)) pressed_outside = true;
  }
  // An Enter choice, a click and an outside press may fall in the same frame, so all three are
  // handed over together and settled in one place.
  return finish_palette_frame(state, step.chosen, clicked, pressed_outside);
}

}  // namespace mossvane
