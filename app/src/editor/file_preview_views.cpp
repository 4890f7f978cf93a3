/*
 * Draws the bodies of tabs that have no text editor, laying them out afresh from the tab and the
 * shared preview state on each call. An image tab runs header, separator, message, then either the
 * size notice or the body, which requests the decode, passes finished pixels to the texture
 * services and draws the resulting texture. The preview record, its pixels and its texture share
 * one uri as key, which lets Reload drop them together. Other file types get a path row and a page
 * with a button for the system's own app.
 */
#include "editor/file_preview_views.hpp"

#include <algorithm>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "editor/file_previews.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr ImU32 kMessageRed = IM_COL32(208, 87, 87, 255);
constexpr char32_t kFileGlyph = 0xE230;
constexpr char32_t kOpenAppGlyph = 0xE5DE;

void weak_text(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}

void message_line(const EditorTab& tab) {
  if (!tab.message) return;
  ImGui::PushStyleColor(ImGuiCol_Text, kMessageRed);
  // A wrap position of 0 wraps at the right edge of the window's content, so a long message grows
  // downwards instead of being clipped.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(tab.message->c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  probe_last_item("message:" + *tab.message);
}

// Matches by address, not by path, so `tab` must be the very object that `tabs` holds; a copy
// gives nullopt and the caller then opens nothing.
std::optional<std::size_t> index_of(const EditorTabs& tabs, const EditorTab& tab) {
  for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
    if (tabs.tabs[i].get() == &tab) return i;
  }
  return std::nullopt;
}

// A label cut with an ellipsis to `width`.
void truncated_weak_label(const std::string& text, float width) {
  std::string shown = text;
  if (ImGui::CalcTextSize(shown.c_str()).x > width) {
    const std::string dots = "\xE2\x80\xA6";
    std::size_t n = shown.size();
    // Drops one character at a time from the end until the text plus the ellipsis fits. Rounding
    // down to a UTF-8 boundary keeps a multi-byte character whole: in a three-byte "aé", n goes
    // from 3 to 1, not 2. If nothing fits, n reaches 0 and the ellipsis stands alone.
    while (n > 0) {
      n = utf8_floor_boundary(shown, n - 1);
      if (ImGui::CalcTextSize((shown.substr(0, n) + dots).c_str()).x <= width) break;
    }
    shown = shown.substr(0, n) + dots;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopStyleColor();
  // The probe gets the full text, not the cut one, so an item can be found by its path at whatever
  // width it was drawn.
  probe_last_item("path:" + text);
}

// Centred in the available width: `width` wide.
void centre_next(float width) {
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 900 available and a width of 300 the cursor moves right by 300. An item wider than the
  // space stays at the left, since a negative shift would push its start out of view.
  if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
}

void centred_text(const std::string& text, ImU32 colour, ImFont* font = nullptr, float size = 0) {
  if (font) ImGui::PushFont(font);
  // Read after PushFont, so the ratio is against the pushed font: a size of 28 over a 14 pixel
  // font gives 2. A size of 0 keeps the font's own size.
  const float scale = size > 0 ? size / ImGui::GetFontSize() : 1.0f;
  if (scale != 1.0f) ImGui::SetWindowFontScale(scale);
  // Measured after the scale is set; the unscaled width would put enlarged text off centre.
  centre_next(ImGui::CalcTextSize(text.c_str()).x);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
  // Goes back to 1 rather than to a saved value, so callers must be drawing at window scale 1.
  if (scale != 1.0f) ImGui::SetWindowFontScale(1.0f);
  if (font) ImGui::PopFont();
}

}  // namespace

void show_image_toolbar(EditorTabs& tabs, EditorTab& tab, const std::string& uri,
                        const PreviewTextures& textures) {
  // Right to left: Reload at the edge, then Open, then the size.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float right = ImGui::GetWindowContentRegionMax().x;
  // A button is as wide as its label plus the frame padding on both sides. The widths are needed
  // before drawing because the row is placed from the right.
  const float reload_w = ImGui::CalcTextSize("Reload").x + style.FramePadding.x * 2;
  const float open_w = ImGui::CalcTextSize("Open").x + style.FramePadding.x * 2;
  const std::string size = tab.file_size ? format_byte_size(*tab.file_size) : std::string();
  const float size_w = size.empty() ? 0 : ImGui::CalcTextSize(size.c_str()).x;
  const float y = ImGui::GetCursorPosY();
  // x holds the left edge of the item placed last. With a right edge of 892, a 60 wide Reload
  // starts at 832; a spacing of 8 and a 44 wide Open then give 780.
  float x = right - reload_w;
  ImGui::SetCursorPos(ImVec2(x, y));
  const bool reload = ImGui::Button("Reload");
  probe_last_item("Reload");
  if (ImGui::IsItemHovered()) show_tooltip("Re-read this image from disk");
  x -= style.ItemSpacing.x + open_w;
  ImGui::SetCursorPos(ImVec2(x, y));
  const bool open = ImGui::Button("Open");
  probe_last_item("Open");
  if (ImGui::IsItemHovered()) show_tooltip("Open in your default image app");
  if (!size.empty()) {
    x -= style.ItemSpacing.x + size_w;
    // Plain text has no frame, so it is lowered by the frame padding to line up with the button
    // labels.
    ImGui::SetCursorPos(ImVec2(x, y + style.FramePadding.y));
    weak_text(size);
  }
  // Clicks are acted on after the row is drawn. The body comes later in the same frame, so its
  // request already finds the old record forgotten.
  if (reload) {
    forget_image_preview(tabs, uri);
    if (textures.release) textures.release(uri);
  }
  if (open) {
    if (auto index = index_of(tabs, tab)) open_tab_with_system_app(tabs, *index);
  }
}

void show_image_preview_header(EditorTabs& tabs, EditorTab& tab, const std::string& uri,
                               const PreviewTextures& textures) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Must stay in step with show_image_toolbar: four paddings are two for each button, and three
  // spacings are the gaps between path, size, Open and Reload.
  float toolbar = ImGui::CalcTextSize("Reload").x + ImGui::CalcTextSize("Open").x + style.FramePadding.x * 4 +
                  style.ItemSpacing.x * 3;
  if (tab.file_size) toolbar += ImGui::CalcTextSize(format_byte_size(*tab.file_size).c_str()).x;
  const float start_y = ImGui::GetCursorPosY();
  const float path_w = std::max(ImGui::GetContentRegionAvail().x - toolbar, 24.0f);
  ImGui::SetCursorPosY(start_y + style.FramePadding.y);
  truncated_weak_label(utf8_sanitize(tab.path.string()), path_w);
  // The path moved the cursor to the next line; this puts it back because the toolbar takes its
  // row from the current y.
  ImGui::SetCursorPosY(start_y);
  show_image_toolbar(tabs, tab, uri, textures);
}

void show_image_too_large(std::uint64_t size) {
  ImGui::Dummy(ImVec2(0, 12));
  centred_text("This image is " + format_byte_size(size) + " \xE2\x80\x94 too large to preview.",
               im_colour(widget_colours().text));
  centred_text("Open it in an external viewer instead.", im_colour(widget_colours().weak_text));
}

void show_image_body(EditorTabs& tabs, const EditorTab& tab, const std::string& uri,
                     const PreviewTextures& textures) {
  // Asked for in each frame that draws the body; the stage in the record tells how far the work
  // has come.
  const ImagePreview& picture = request_image_preview(tabs, tab.path, textures.max_side);
  if (picture.stage == ImagePreview::Stage::Decoded) {
    if (auto pixels = take_image_upload(tabs, uri)) {
      // Stays empty both when there is no upload service and when the service refuses the pixels,
      // and both end in the Failed stage, whose text is drawn below in this same frame.
      std::optional<CachedTexture> up;
      if (textures.upload) up = textures.upload(uri, pixels->width, pixels->height, pixels->rgba);
      if (!up) {
        ImagePreview& p = tabs.previews.images[uri];
        p.stage = ImagePreview::Stage::Failed;
        p.error = "The image could not be handed to the display.";
      }
    }
  }
  // Looked up again by uri so that it reflects a stage changed just above. The index operator adds
  // a default record if none exists.
  const ImagePreview& shown = tabs.previews.images[uri];
  ImGui::BeginChild("image_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  ImGui::Dummy(ImVec2(0, 8));
  // An error wins, then a texture that can be found for a Shown image; whatever is left, including
  // a Shown image whose texture is gone, reads as loading.
  if (shown.stage == ImagePreview::Stage::Failed) {
    centred_text(shown.error, im_colour(widget_colours().weak_text));
  } else if (auto texture = shown.stage == ImagePreview::Stage::Shown && textures.find ? textures.find(uri)
                                                                                       : std::nullopt) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Holds back 8 for the spacer under the picture. The floor of 1 keeps the scale positive in a
    // very low window.
    const float room_h = std::max(avail.y - 8.0f, 1.0f);
    // The smaller ratio fits both sides and keeps the proportions: a 40 by 20 image in 800 by 500
    // has ratios 20 and 25, so it is drawn 800 by 400. Small images are therefore enlarged.
    const float scale =
        std::min(avail.x / static_cast<float>(texture->width), room_h / static_cast<float>(texture->height));
    const ImVec2 size(std::max(texture->width * scale, 1.0f), std::max(texture->height * scale, 1.0f));
    centre_next(size.x);
    // Taken before the Dummy, which moves the cursor on. The Dummy reserves the layout space and
    // gives the probe an item, as drawing through the draw list does neither.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    probe_last_item("image:" + uri);
    ImGui::GetWindowDrawList()->AddImageRounded(texture->id, at, ImVec2(at.x + size.x, at.y + size.y),
                                                ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
  } else {
    centred_text("Loading\xE2\x80\xA6", im_colour(widget_colours().weak_text));
  }
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::EndChild();
}

void show_image_tab(EditorTabs& tabs, EditorTab& tab, const PreviewTextures& textures) {
  const std::string uri = image_preview_uri(tab.path);
  ImGui::Dummy(ImVec2(0, 2));
  show_image_preview_header(tabs, tab, uri, textures);
  ImGui::Separator();
  message_line(tab);
  // Checked before the body, so a file over the limit is never requested from here. Reading the
  // size relies on image_too_large answering no for an unknown size.
  if (image_too_large(tab.file_size)) {
    show_image_too_large(*tab.file_size);
    return;
  }
  show_image_body(tabs, tab, uri, textures);
}

void show_no_preview(EditorTabs& tabs, EditorTab& tab) {
  const ChromeColours& colours = widget_colours();
  centred_text(glyph_text(kFileGlyph), im_colour(colours.text), widget_fonts().text, 28.0f);
  ImGui::Dummy(ImVec2(0, 8));
  std::string name;
  if (tab.path.has_filename()) {
    name = tab.path.filename().string();
    // A name that is not valid UTF-8 is dropped rather than repaired, and takes the same fallback
    // as a path without a file name.
    if (!utf8_is_valid(name)) name.clear();
  }
  if (name.empty()) name = "This file";
  centred_text(name, im_colour(colours.strong_text));
  centred_text("Mossvane doesn't preview this file type.", im_colour(colours.weak_text));
  ImGui::Dummy(ImVec2(0, 10));
  const std::string label = glyph_text(kOpenAppGlyph) + "  Open in default app";
  centre_next(ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2);
  const bool clicked = ImGui::Button(label.c_str());
  probe_last_item("Open in default app");
  if (ImGui::IsItemHovered()) show_tooltip("Open with the app your OS uses for this file");
  // The message line is drawn above this button, so a message set by this click is first seen in
  // the next frame.
  if (clicked) {
    if (auto index = index_of(tabs, tab)) open_tab_with_system_app(tabs, *index);
  }
}

void show_other_tab(EditorTabs& tabs, EditorTab& tab) {
  ImGui::Dummy(ImVec2(0, 2));
  float size_w = 0;
  std::string size;
  if (tab.file_size) {
    size = format_byte_size(*tab.file_size);
    // Includes the gap that SameLine puts before the size; without a size the path may use the
    // whole row.
    size_w = ImGui::CalcTextSize(size.c_str()).x + ImGui::GetStyle().ItemSpacing.x;
  }
  truncated_weak_label(utf8_sanitize(tab.path.string()),
                       std::max(ImGui::GetContentRegionAvail().x - size_w, 24.0f));
  if (!size.empty()) {
    ImGui::SameLine();
    weak_text(size);
  }
  ImGui::Separator();
  message_line(tab);
  ImGui::Dummy(ImVec2(0, 24));
  show_no_preview(tabs, tab);
}

}  // namespace mossvane
