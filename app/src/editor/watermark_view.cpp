/*
 * Draws the placeholder of an empty editor: a centred, tinted image with rows of shortcut labels
 * and key chips below. The image comes from the texture services by name and is uploaded on first
 * need, while its space is reserved either way, so the grid keeps its place without a texture. The
 * grid measures all its rows before drawing any, because column widths, centring and the choice
 * between two layouts depend on the widest entries.
 */
#include "editor/watermark_view.hpp"

#include <algorithm>
#include <string>

#include "editor/watermark.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Looks the texture up by name on each call and uploads it at most once per thread. A failed
// upload is not tried again; the result is then empty and the caller draws no image.
std::optional<CachedTexture> watermark_texture(const PreviewTextures& textures,
                                               const WatermarkSource& source) {
  // Tried once per interface thread; the texture lives for the process.
  thread_local bool tried = false;
  // The lookup comes before the flag test because later frames get the texture through it: once
  // the flag is set, nothing below runs again.
  if (textures.find) {
    if (auto found = textures.find(kWatermarkTexture)) return found;
  }
  if (tried || !textures.upload) return std::nullopt;
  tried = true;
  std::vector<std::uint8_t> rgba = source.pixels ? source.pixels(source.side) : std::vector<std::uint8_t>{};
  int side = source.side;
  // Rejects a buffer that does not match the side, an empty one included: side 512 needs 512 × 512
  // × 4 = 1048576 bytes. The cast comes first so the product is computed as size_t.
  if (rgba.size() != static_cast<std::size_t>(side) * side * 4) {
    rgba = {255, 255, 255, 0};
    side = 1;
  }
  return textures.upload(kWatermarkTexture, side, side, whiten_pixels(rgba));
}

// Draws one key as a rounded box, with 6 points beside the text and 2 above and below.
void key_chip(std::string_view key) {
  const ChromeColours& colours = widget_colours();
  ImFont* font = widget_fonts().text ? widget_fonts().text : ImGui::GetFont();
  const std::string text(key);
  const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, text.c_str());
  // Read before the Dummy, which reserves the box in the layout and moves the cursor on.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 box(size.x + 12.0f, size.y + 4.0f);
  ImGui::Dummy(box);
  probe_last_item("key:" + text);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + box.x, at.y + box.y);
  dl.AddRectFilled(at, end, im_colour(colours.widget_weak_fill), 4.0f);
  dl.AddRect(at, end, im_colour(colours.separator), 4.0f);
  dl.AddText(font, 12.0f, ImVec2(at.x + 6.0f, at.y + 2.0f), im_colour(colours.weak_text), text.c_str());
}

}  // namespace

void show_shortcut_grid() {
  const ChromeColours& colours = widget_colours();
  const auto& rows = watermark_shortcuts();
  // Two columns: labels at least 128 wide, 16 apart; rows 10 apart.
  float label_w = 128.0f;
  for (const WatermarkShortcut& row : rows)
    label_w = std::max(label_w, ImGui::CalcTextSize(std::string(row.label).c_str()).x);
  float keys_w = 0;
  // Measures each key row as it will be drawn. With text widths of 24 and 8 and a plus sign of 7,
  // the row takes (24 + 12) + (8 + 12) + (7 + 10) = 73.
  for (const WatermarkShortcut& row : rows) {
    float w = 0;
    for (std::size_t i = 0; i < row.keys.size(); ++i) {
      ImFont* font = widget_fonts().text ? widget_fonts().text : ImGui::GetFont();
      // The 12 is the chip's side padding and the 10 below is two gaps of 5 around the plus sign;
      // keep them in step with key_chip and the item spacing pushed further down.
      w += font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, std::string(row.keys[i]).c_str()).x + 12.0f;
      if (i > 0) w += ImGui::CalcTextSize("+").x + 10.0f;
    }
    keys_w = std::max(keys_w, w);
  }
  // Where the two columns do not fit side by side, each row's keys stand
  // under its label.
  const bool stacked = label_w + 16.0f + keys_w > ImGui::GetContentRegionAvail().x;
  const float total = stacked ? std::max(label_w, keys_w) : label_w + 16.0f + keys_w;
  // When the grid is wider than the space, the offset stops at zero, so it starts at the cursor
  // and not left of it.
  const float left =
      ImGui::GetCursorPosX() + std::max((ImGui::GetContentRegionAvail().x - total) * 0.5f, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colours.weak_text));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) ImGui::Dummy(ImVec2(0, 10.0f - ImGui::GetStyle().ItemSpacing.y));
    ImGui::SetCursorPosX(left);
    const std::string label(rows[r].label);
    const float y = ImGui::GetCursorPosY();
    // Lowers the label by the chip's top padding, so label and key text start at the same height.
    ImGui::SetCursorPosY(y + 2.0f);
    ImGui::TextUnformatted(label.c_str());
    probe_last_item("shortcut:" + label);
    float keys_y = y;
    if (stacked) {
      keys_y = ImGui::GetCursorPosY();
      ImGui::SetCursorPosX(left);
    } else {
      // The offset counts from the window's left edge, as does the cursor position that left was
      // taken from.
      ImGui::SameLine(left + label_w + 16.0f);
    }
    ImGui::SetCursorPosY(keys_y);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5.0f, ImGui::GetStyle().ItemSpacing.y));
    for (std::size_t k = 0; k < rows[r].keys.size(); ++k) {
      if (k > 0) {
        ImGui::SameLine();
        // SameLine goes back to the previous item's line, so the height is set again: 2 lower for
        // the plus sign, then back up for the chip.
        ImGui::SetCursorPosY(keys_y + 2.0f);
        ImGui::TextUnformatted("+");
        ImGui::SameLine();
        ImGui::SetCursorPosY(keys_y);
      }
      key_chip(rows[r].keys[k]);
    }
    ImGui::PopStyleVar();
  }
  ImGui::PopStyleColor();
}

void show_editor_watermark(const PreviewTextures& textures, const WatermarkSource& source) {
  // Taken before any item is placed, since the mark's size, top space and centring all use the
  // full area.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float side = watermark_side(avail.x, avail.y);
  const Rgba tint = watermark_tint(widget_colours().text);
  ImGui::Dummy(ImVec2(0, watermark_top_space(avail.y, side)));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail.x - side) * 0.5f, 0.0f));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(side, side));
  probe_last_item("watermark");
  // AddImage multiplies the texels by the tint, so the colour follows the theme without another
  // upload.
  if (auto texture = watermark_texture(textures, source)) {
    ImGui::GetWindowDrawList()->AddImage(texture->id, at, ImVec2(at.x + side, at.y + side), ImVec2(0, 0),
                                         ImVec2(1, 1), im_colour(tint));
  }
  ImGui::Dummy(ImVec2(0, 24.0f - ImGui::GetStyle().ItemSpacing.y));
  show_shortcut_grid();
}

}  // namespace mossvane
