/*
 * Draws the shared pieces of the phone screens in ImGui's immediate mode: each call lays out and
 * paints at the current cursor, and the buttons and fields report a click or an edit through their
 * return value. Both kinds of card go through one routine that lays out the caller's body,
 * measures it and then paints the frame around it. While a body runs, its right edge sits on a
 * shared stack, which the right-aligning helpers read, so they must be called inside the body to
 * line up with the card. The QR functions keep a named texture in step with a link and look it up
 * again for drawing.
 */
#include "phone/phone_parts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// The right edge (screen x) of the cards being drawn, innermost last.
std::vector<float> g_card_right;

ImFont* text_font() { return widget_fonts().text != nullptr ? widget_fonts().text : ImGui::GetFont(); }

// Belongs to the item submitted just before it, so nothing that submits another item may come in
// between. Disabled items get their tip too, which lets it say why a button is off.
void tooltip(std::string_view hover) {
  if (!hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    show_tooltip("%.*s", static_cast<int>(hover.size()), hover.data());
    ImGui::PopTextWrapPos();
  }
}

// Called twice for a filled card, first for the fill beneath the body and then for the border over
// it; an unfilled card gets the border alone.
void card_frame(const ImVec2& min, const ImVec2& max, const CardLook& look, ImDrawList& dl, bool fill_pass) {
  if (fill_pass) {
    if (look.fill) dl.AddRectFilled(min, max, im_colour(*look.fill), look.radius);
    return;
  }
  dl.AddRect(min, max, im_colour(look.stroke.value_or(widget_colours().separator)), look.radius, 0,
             look.stroke_width);
}

// The body inside its margins, in a group that also holds the margins, so
// the card is one item of its full size; the frame is painted once the
// body is measured, the fill in a channel beneath the body.
Rect card_body(const std::function<void()>& body, const CardLook& look) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float outer = look.width > 0 ? look.width : ImGui::GetContentRegionAvail().x;
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  // With `width` 0, 300 left and `pad_x` 12, `outer` is 300 and `inner` 276. The floor of 1 keeps
  // the width positive when the margins eat up the space.
  const float inner = std::max(outer - 2 * look.pad_x, 1.0f);
  // The fill's height is unknown until the body has run, so the body goes into the upper channel
  // and the fill later into the lower one. ImDrawList can't nest splits, so a filled card must not
  // hold another filled card in the same window.
  if (look.fill) {
    dl.ChannelsSplit(2);
    dl.ChannelsSetCurrent(1);
  }
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(ImVec2(top_left.x + look.pad_x, top_left.y + look.pad_y));
  ImGui::BeginGroup();
  // ImGui takes the wrap position relative to the window's scrolled content, hence the conversion
  // from screen x.
  ImGui::PushTextWrapPos(top_left.x + look.pad_x + inner - ImGui::GetWindowPos().x + ImGui::GetScrollX());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  // A zero-height item of full inner width, so that a narrow body still measures as wide as the
  // card.
  ImGui::Dummy(ImVec2(inner, 0));
  // Pushed around the body alone, so a card nested in it aligns to its own edge and the outer edge
  // is back in force afterwards.
  g_card_right.push_back(top_left.x + look.pad_x + inner);
  if (body) body();
  g_card_right.pop_back();
  ImGui::PopStyleVar();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // The last item here is the inner group, so its bottom is the body's measured end. A body ending
  // 40 below the top with `pad_y` 8 gives 48, and a `min_height` of 88 then wins.
  const float bottom = std::max(ImGui::GetItemRectMax().y + look.pad_y, top_left.y + look.min_height);
  // Going back to the corner lets one Dummy stretch the outer group over the margins, which makes
  // the card a single item that SameLine can follow.
  ImGui::SetCursorScreenPos(top_left);
  ImGui::Dummy(ImVec2(outer, bottom - top_left.y));
  ImGui::EndGroup();
  const ImVec2 bottom_right(top_left.x + outer, bottom);
  if (look.fill) {
    dl.ChannelsSetCurrent(0);
    card_frame(top_left, bottom_right, look, dl, true);
    dl.ChannelsMerge();
  }
  card_frame(top_left, bottom_right, look, dl, false);
  return Rect{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
}

}  // namespace

// There is no default case, so a compiler that checks enum switches can point out a tone added
// later; until then it would get the weak colour.
Rgba tone_colour(PhoneTone tone) {
  switch (tone) {
    case PhoneTone::Amber:
      return kPhoneAmber;
    case PhoneTone::Green:
      return kPhoneGreen;
    case PhoneTone::Red:
      return kPhoneRed;
    case PhoneTone::Weak:
      break;
  }
  return widget_colours().weak_text;
}

// ImGui adds the item spacing after the Dummy, so it is taken off first: inside a card (spacing
// 8), 12 becomes a Dummy of 4 plus 8. A height below the spacing still moves down by one full
// spacing.
void phone_space(float h) { ImGui::Dummy(ImVec2(0, std::max(h - ImGui::GetStyle().ItemSpacing.y, 0.0f))); }

// A size is reached by scaling the window's font: 12 on a 16-point font is a scale of 0.75.
// Afterwards the scale goes back to 1, not to an earlier value, so a caller's own window scale
// would be lost.
void phone_text(std::string_view text, Rgba colour, float size) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  if (size > 0) {
    ImGui::PushFont(text_font());
    ImGui::SetWindowFontScale(size / text_font()->FontSize);
  }
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  if (size > 0) {
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
  }
  ImGui::PopStyleColor();
}

// The negative wrap position switches off the wrapping a card sets up, so a badge placed flush
// with the edge can't break in two.
void phone_label(std::string_view text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::PushTextWrapPos(-1.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void phone_weak(std::string_view text) { phone_text(text, widget_colours().weak_text); }
void phone_small_weak(std::string_view text) { phone_text(text, widget_colours().weak_text, 12.0f); }
void phone_strong(std::string_view text, std::optional<Rgba> colour, float size) {
  phone_text(text, colour.value_or(widget_colours().strong_text), size);
}

// Painted straight into the draw list, which doesn't move the cursor; the Dummy then reserves the
// space so the next item doesn't land on top.
void phone_glyph(char32_t glyph, float size, Rgba colour) {
  const std::string g = glyph_text(glyph);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 extent = text_extent(text_font(), size, g);
  ImGui::GetWindowDrawList()->AddText(text_font(), size, at, im_colour(colour), g.c_str());
  ImGui::Dummy(extent);
}

void draw_section_heading(std::string_view text) {
  phone_strong(text, std::nullopt, 15.0f);
  phone_space(8);
}

void phone_card(const std::function<void()>& body, const CardLook& look) { (void)card_body(body, look); }

// The click area is laid over the finished card. Widgets in the body were submitted earlier and
// take the mouse first, so a body of plain text and glyphs keeps the whole card clickable.
bool clickable_card(const char* id, const std::function<void()>& body, const CardLook& look) {
  const Rect r = card_body(body, look);
  const ImRect bb(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1));
  const ImGuiID gid = ImGui::GetID(id);
  if (!ImGui::ItemAdd(bb, gid)) return false;
  bool hovered = false;
  bool held = false;
  const bool clicked = ImGui::ButtonBehavior(bb, gid, &hovered, &held);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  probe_last_item(id);
  return clicked;
}

bool card_header(std::string_view title, bool strong_title, std::string_view hover, bool enabled) {
  const float y = ImGui::GetCursorPosY();
  if (strong_title) {
    phone_strong(title);
  } else {
    phone_small_weak(title);
  }
  ImGui::SameLine();
  const float right = g_card_right.empty() ? ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x
                                           : g_card_right.back();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A title that reaches too far right pushes the button along instead of lying under it.
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right - 24.0f), at.y));
  ImGui::SetCursorPosY(y - 4.0f);
  ImGui::BeginDisabled(!enabled);
  // The hover text doubles as the button's ImGui ID, so two headers in one ID scope need different
  // texts.
  const std::string label = glyph_text(0xE094) + "##" + std::string(hover);
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(24, 24));
  ImGui::EndDisabled();
  probe_last_item(hover);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    tooltip(hover);
  }
  return clicked && enabled;
}

// Must build the same string as glyph_button, since callers reserve this width before the button
// exists.
float glyph_button_width(char32_t glyph, std::string_view caption) {
  const std::string text = glyph_text(glyph) + "  " + std::string(caption);
  return ImGui::CalcTextSize(text.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

bool glyph_button(char32_t glyph, std::string_view caption, bool enabled, std::string_view hover) {
  const std::string text = glyph_text(glyph) + "  " + std::string(caption);
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(text.c_str());
  ImGui::EndDisabled();
  probe_last_item(caption);
  tooltip(hover);
  return clicked && enabled;
}

bool plain_button(std::string_view caption, bool enabled, std::string_view hover) {
  const std::string text(caption);
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(text.c_str());
  ImGui::EndDisabled();
  probe_last_item(caption);
  tooltip(hover);
  return clicked && enabled;
}

// Continues the row of the previous item. If the row already extends past the target, the item
// simply follows it.
void align_right(float width) {
  ImGui::SameLine();
  const float right = g_card_right.empty() ? ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x
                                           : g_card_right.back();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right - width), at.y));
}

void selectable_text(const char* id, const std::string& text, Rgba colour, bool mono) {
  ImFont* font = mono && widget_fonts().mono != nullptr ? widget_fonts().mono : text_font();
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  // Measured with the pushed font, because the field is sized to its text; the space left caps the
  // width.
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  std::string copy = text;  // the field never writes, but wants a buffer
  ImGui::InputTextMultiline(id, copy.data(), copy.size() + 1,
                            ImVec2(std::min(size.x + 8.0f, ImGui::GetContentRegionAvail().x), size.y + 2.0f),
                            ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll);
  if (item_probe_on()) probe_last_item("text: " + text);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  ImGui::PopFont();
}

// Edits `text` in place and passes its capacity as the buffer size; ImGui goes through
// resize_string when typing needs more.
bool phone_field(const char* id, std::string& text, const std::string& hint, float width) {
  ImGui::SetNextItemWidth(width);
  const std::string label = std::string("##") + id;
  const bool changed = ImGui::InputTextWithHint(label.c_str(), hint.c_str(), text.data(), text.capacity() + 1,
                                                ImGuiInputTextFlags_CallbackResize, resize_string, &text);
  probe_last_item(id);
  return changed;
}

// Cheap to call each frame, as an unchanged link returns at once. The text is recorded after a
// successful upload, so a failed encode or upload is tried again on the next call while the cache
// keeps its earlier text.
void update_cached_qr(CachedQr& cache, const std::string& link, const QrTextures& textures) {
  if (cache.text == link) return;
  const std::optional<QrImage> image = pairing_qr_image(link);
  if (!image || !textures.upload || !textures.upload(cache.texture, *image)) return;
  cache.text = link;
  cache.side = image->side;
}

std::optional<std::pair<ImTextureID, int>> cached_qr_texture(const CachedQr& cache, const QrTextures& textures) {
  if (!cache.holds() || !textures.find) return std::nullopt;
  return textures.find(cache.texture);
}

}  // namespace mossvane
