// The pieces the phone pages and the connect-phone dialog are drawn from:
// texts in the fixed and theme colours, glyphs at a size, the card (a
// group with its frame drawn after it), a clickable card, the card header
// with its refresh button, text a person can select and copy, and the QR
// pictures uploaded into the window's texture cache.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "phone/connect_phone_state.hpp"
#include "phone/pairing_qr.hpp"
#include "phone/phone_page_rules.hpp"
#include "theme/colour.hpp"

namespace mossvane {

inline constexpr Rgba kPhoneGreen = rgb(57, 217, 138);
inline constexpr Rgba kPhoneAmber = rgb(255, 180, 84);
inline constexpr Rgba kCloudAmber = rgb(216, 162, 0);
inline constexpr Rgba kPhoneRed = rgb(208, 87, 87);
inline constexpr Rgba kDialogRed = rgb(255, 107, 107);

Rgba tone_colour(PhoneTone tone);

void phone_space(float h);
// Wrapped text in a colour (0 size: the current one).
void phone_text(std::string_view text, Rgba colour, float size = 0);
// One line that never wraps (badges at the end of a row).
void phone_label(std::string_view text, Rgba colour);
void phone_weak(std::string_view text);
void phone_small_weak(std::string_view text);
void phone_strong(std::string_view text, std::optional<Rgba> colour = std::nullopt, float size = 0);
// A glyph of the icon font at `size`, on the current line.
void phone_glyph(char32_t glyph, float size, Rgba colour);
// The page heading: 15-point strong text, then 8 points.
void draw_section_heading(std::string_view text);

// A frame with the theme's card border around `body` (12 × 8 inside,
// radius 6, rows 8 apart), as wide as the space left. `fill`: a fill drawn
// behind the body; `stroke`: its own border colour and width.
struct CardLook {
  std::optional<Rgba> fill;
  std::optional<Rgba> stroke;
  float stroke_width = 1.0f;
  float pad_x = 12.0f;
  float pad_y = 8.0f;
  float radius = 6.0f;
  float width = 0;       // 0: the space left
  float min_height = 0;  // the body is at least this high
};
void phone_card(const std::function<void()>& body, const CardLook& look = {});
// The same, clickable as a whole (`id`, probed under it); true on click.
bool clickable_card(const char* id, const std::function<void()>& body, const CardLook& look);

// The header row of a card: its title, then a 24 × 24 refresh button at the
// right end; true when the enabled button is clicked.
bool card_header(std::string_view title, bool strong_title, std::string_view hover, bool enabled);

// A button with a glyph, two spaces and a caption; probed by its caption.
bool glyph_button(char32_t glyph, std::string_view caption, bool enabled = true, std::string_view hover = {});
bool plain_button(std::string_view caption, bool enabled = true, std::string_view hover = {});
// Right-aligns the next item of `width` on the current row.
void align_right(float width);
float glyph_button_width(char32_t glyph, std::string_view caption);

// Text that can be selected and copied (a read-only field without a frame).
void selectable_text(const char* id, const std::string& text, Rgba colour, bool mono);

// A single-line text field, probed by `id`; true when the text changed.
bool phone_field(const char* id, std::string& text, const std::string& hint, float width = -1);

// The window's texture cache as the QR pictures need it.
struct QrTextures {
  std::function<bool(const std::string& name, const QrImage& image)> upload;  // nearest sampling
  std::function<std::optional<std::pair<ImTextureID, int>>(const std::string& name)> find;
};
// Encodes and uploads when the cache is empty or holds another text; a
// text that cannot be encoded leaves the cache as it was.
void update_cached_qr(CachedQr& cache, const std::string& link, const QrTextures& textures);
// The picture when the cache holds one.
std::optional<std::pair<ImTextureID, int>> cached_qr_texture(const CachedQr& cache, const QrTextures& textures);

}  // namespace mossvane
