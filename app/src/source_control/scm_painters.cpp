/*
 * Small painters shared by the source control views: badges, chips, cards, buttons, avatars, rules
 * and clipped text. Most follow one pattern: measure the text, submit an ImGui item of that size
 * to claim the space, then paint over its rectangle with the window's draw list and answer with
 * hover, click and rectangle. That order matters, because responses and probes read the last
 * submitted item. Nothing is kept between frames, and they must be called on the interface thread
 * inside an ImGui window.
 */
#include "source_control/scm_painters.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "source_control/scm_rules.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

struct Margins {
  float left, right, top, bottom;
};

// One piece of a badge's line: a text in a font and colour.
struct BadgePart {
  // A view only: the string behind it must live until framed_badge returns, which is why callers
  // keep icon texts in named locals.
  std::string_view text;
  ImFont* font;
};

// Falls back to ImGui's current font when no text font is set, so callers need no null check.
ImFont* text_font() {
  ImFont* f = widget_fonts().text;
  return f ? f : ImGui::GetFont();
}

// Falls back twice: first to the text font, then to ImGui's current one.
ImFont* mono_font() {
  ImFont* f = widget_fonts().mono;
  return f ? f : text_font();
}

// Must come directly after the item it describes, since any item in between would be read instead.
// A click counts on the press of the left button, not on its release.
WidgetResponse respond_to_last_item() {
  WidgetResponse r;
  r.hovered = ImGui::IsItemHovered();
  r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  r.rect = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return r;
}

// A one-line framed badge of the parts laid side by side, allocated at the
// cursor; never wraps.
WidgetResponse framed_badge(std::initializer_list<BadgePart> parts, float size, Rgba text_colour, Rgba fill,
                            Rgba stroke, Margins m, float rounding = 4.0f) {
  // The whole width is needed before painting, because the Dummy claims the space first. Parts 14
  // and 40 wide with margins of 5 at each side give a box 64 wide; size 12 with 1 above and below
  // gives 14 high.
  float width = 0;
  for (const BadgePart& p : parts) width += text_extent(p.font, size, p.text).x;
  const ImVec2 box(width + m.left + m.right, size + m.top + m.bottom);
  ImGui::Dummy(box);
  WidgetResponse r = respond_to_last_item();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 min = im_min(r.rect);
  const ImVec2 max = im_max(r.rect);
  dl.AddRectFilled(min, max, im_colour(fill), rounding);
  dl.AddRect(min, max, im_colour(stroke), rounding, 0, 1.0f);
  float x = min.x + m.left;
  const Rgba label = text_on_tint(widget_colours(), text_colour, fill);
  for (const BadgePart& p : parts) {
    dl.AddText(p.font, size, ImVec2(x, min.y + m.top), im_colour(label), p.text.data(),
               p.text.data() + p.text.size());
    x += text_extent(p.font, size, p.text).x;
  }
  return r;
}

// Takes the end pointer along, so the text need not be null-terminated.
void strong_line(std::string_view text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

}  // namespace

WidgetResponse paint_git_status_badge(char letter) {
  const Rgba c = git_status_color(letter);
  const std::string_view word = git_status_word(letter);
  return framed_badge({{word, text_font()}}, ImGui::GetFontSize(), c, at_alpha(c, 41), at_alpha(c, 140),
                      {5, 5, 1, 1});
}

// The unframed form: the bare letter in the given colour. It fills in hover and rectangle but does
// not read clicks.
WidgetResponse paint_git_status_badge(char letter, Rgba colour) {
  // The terminator bounds the text, so a zero letter draws an empty line.
  const char text[2] = {letter, '\0'};
  strong_line(text, colour);
  WidgetResponse r;
  r.hovered = ImGui::IsItemHovered();
  r.rect = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return r;
}

namespace {

// Shared by the measuring and the painting of a ref badge, so the two cannot drift apart. `name`
// is a view, so the look must not outlive the ref text it was made from.
struct RefBadgeLook {
  RefKind kind;
  std::string icon;
  std::string_view name;
  float size;
  Margins m;
};

RefBadgeLook ref_badge_look(std::string_view ref, bool compact) {
  const RefKind kind = ref_kind(ref);
  return RefBadgeLook{kind, glyph_text(kind == RefKind::Tag ? scm_icon::kTag : scm_icon::kBranch) + " ",
                      ref_display_name(ref), compact ? 11.0f : 12.0f,
                      compact ? Margins{5, 5, 1, 1} : Margins{6, 6, 1, 1}};
}

}  // namespace

// Gives the width ref_badge will take, without drawing, for callers that fit badges into a row. A
// compact badge with an icon 13 wide and a name 50 wide measures 13 + 50 + 5 + 5 = 73.
float ref_badge_width(std::string_view ref, bool compact) {
  const RefBadgeLook look = ref_badge_look(ref, compact);
  return text_extent(text_font(), look.size, look.icon).x + text_extent(text_font(), look.size, look.name).x +
         look.m.left + look.m.right;
}

WidgetResponse ref_badge(std::string_view ref, bool compact) {
  const RefBadgeLook look = ref_badge_look(ref, compact);
  const RefKind kind = look.kind;
  const Rgba c = ref_color(kind);
  const std::string& icon = look.icon;
  const std::string_view name = look.name;
  const float size = look.size;
  const Margins m = look.m;
  // The current branch stands out through white text, a stronger fill (115 against 51) and a
  // stroke in the full ref colour.
  if (kind == RefKind::CurrentBranch)
    return framed_badge({{icon, text_font()}, {name, text_font()}}, size, rgb(255, 255, 255),
                        at_alpha(c, 115), c, m);
  return framed_badge({{icon, text_font()}, {name, text_font()}}, size, c, at_alpha(c, 51), at_alpha(c, 140),
                      m);
}

WidgetResponse linked_id_chip(std::string_view id) {
  // Kept in a local because the badge part only views it.
  const std::string icon = glyph_text(scm_icon::kCommit) + " ";
  return framed_badge({{icon, text_font()}, {linked_chip_text(id), mono_font()}}, ImGui::GetFontSize(),
                      kScmTeal, at_alpha(kScmTeal, 36), at_alpha(kScmTeal, 128), {5, 5, 1, 1});
}

// Runs the content first and paints the frame afterwards, yet below it, by using two draw
// channels. The content is called exactly once, before this returns.
WidgetResponse framed_region(const ScmFrameStyle& style, const std::function<void()>& content) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // The frame is painted under the content once its height is known.
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + style.left, start.y + style.top));
  ImGui::BeginGroup();
  push_text_wrap_at_screen_x(start.x + width - style.right);
  ImGui::PushItemWidth(std::max(1.0f, width - style.left - style.right));
  content();
  ImGui::PopItemWidth();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so its lower edge is the content's. Starting
  // at y 100 with top and bottom margins of 8 and content 40 high, the frame ends at 156.
  const ImVec2 max(start.x + width, ImGui::GetItemRectMax().y + style.bottom);
  dl.ChannelsSetCurrent(0);
  // Zero alpha means "no fill", and likewise "no stroke" on the next step.
  if (style.fill.a != 0) dl.AddRectFilled(start, max, im_colour(style.fill), style.rounding);
  if (style.stroke.a != 0) dl.AddRect(start, max, im_colour(style.stroke), style.rounding, 0, 1.0f);
  dl.ChannelsMerge();
  // The frame as one item, so the layout continues below it.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, max.y - start.y));
  return respond_to_last_item();
}

// The title goes on the icon's line, the body below it, and the hint, if given, last in a weaker
// colour.
WidgetResponse notice_card(Rgba colour, char32_t icon, std::string_view title, std::string_view body,
                           std::optional<std::string_view> hint) {
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_FrameBg];
  // Turns a 0 to 1 float into a byte with rounding: 0.5 gives 128 and 1.0 gives 255. The clamp
  // keeps out-of-range style values from overflowing the byte.
  const auto byte = [](float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  const Rgba extreme = premultiply(Rgba{byte(bg.x), byte(bg.y), byte(bg.z), byte(bg.w)});
  ScmFrameStyle style{10, 10, 8, 8, scale_color(extreme, 0.18f), at_alpha(colour, 128), 8};
  // Capturing by reference holds because framed_region calls the lambda before it returns.
  WidgetResponse r = framed_region(style, [&] {
    strong_line(glyph_text(icon), colour);
    ImGui::SameLine();
    strong_line(title, widget_colours().strong_text);
    ImGui::TextUnformatted(body.data(), body.data() + body.size());
    if (hint) {
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
      ImGui::TextUnformatted(hint->data(), hint->data() + hint->size());
      ImGui::PopStyleColor();
    }
  });
  // The last item is now the frame's Dummy, so the probe gets the card's full rectangle.
  probe_text("Card", title);
  return r;
}

// The square is an invisible item and the glyph is painted on top, so the click area is `side` by
// `side` whatever the glyph's size.
bool scm_icon_button(const char* id, char32_t glyph, const char* hover, float side) {
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(side, side));
  const bool hovered = ImGui::IsItemHovered();
  const Rect rect = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& c = widget_colours();
  if (hovered) dl.AddRectFilled(im_min(rect), im_max(rect), im_colour(c.widget_weak_fill), 3.0f);
  paint_text_centred(dl, text_font(), ImGui::GetFontSize(),
                     ImVec2((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2),
                     im_colour(hovered ? c.strong_text : c.text), glyph_text(glyph));
  if (hovered) {
    // Passed through "%s" so that a percent sign in the text is not taken as a format.
    show_tooltip("%s", hover);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return pressed;
}

// Returns true on the frame the button is pressed. `id` separates buttons with the same label, and
// `hover` may be null for no tooltip.
bool scm_text_button(const char* id, std::string_view label, const char* hover,
                     std::optional<Rgba> text_colour) {
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // A label wider than what is left of the row gives way with an ellipsis,
  // whole in the tooltip.
  const float room = ImGui::GetContentRegionAvail().x - pad.x * 2;
  const std::string whole(label);
  std::string shown = whole;
  // With no room at all the label is kept whole, since there is no positive width to cut it to.
  if (text_extent(text_font(), ImGui::GetFontSize(), whole).x > room && room > 0)
    shown = text_cut_to(text_font(), ImGui::GetFontSize(), whole, room);
  const bool cut = shown != whole;
  // From here on `label` views `shown`, so `shown` must stay alive and unchanged until the text is
  // drawn.
  label = shown;
  const ImVec2 extent = text_extent(text_font(), ImGui::GetFontSize(), label);
  // The button's own ID is the fixed "##button", so the pushed `id` makes it unique.
  ImGui::PushID(id);
  const bool pressed = ImGui::InvisibleButton("##button", ImVec2(extent.x + pad.x * 2, extent.y + pad.y * 2));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImGuiCol fill = held ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button;
  const bool disabled = ImGui::GetItemFlags() & ImGuiItemFlags_Disabled;
  dl.AddRectFilled(min, max, ImGui::GetColorU32(fill), ImGui::GetStyle().FrameRounding);
  const ImU32 colour = text_colour ? im_colour(*text_colour) : ImGui::GetColorU32(ImGuiCol_Text);
  dl.AddText(text_font(), ImGui::GetFontSize(), ImVec2(min.x + pad.x, min.y + pad.y), colour, label.data(),
             label.data() + label.size());
  if (hovered && !disabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Disabled items normally report no hover; the flag lets a greyed button still show its tooltip.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    if (cut) {
      // A cut label comes first in full, followed by the hover text on a new line if there is one.
      show_tooltip("%s%s%s", whole.c_str(), hover ? "\n" : "", hover ? hover : "");
    } else if (hover) {
      show_tooltip("%s", hover);
    }
  }
  return pressed;
}

// Returns the x where the drawn text ends, so callers can go on from there; with nothing drawn
// that is pos.x.
float paint_clipped_text(ImDrawList& dl, ImFont* font, float size, ImVec2 pos, Rgba colour,
                         std::string_view text, float max_x) {
  if (text.empty() || pos.x >= max_x) return pos.x;
  const ImVec2 extent = text_extent(font, size, text);
  if (pos.x + extent.x <= max_x) {
    dl.AddText(font, size, pos, im_colour(colour), text.data(), text.data() + text.size());
    return pos.x + extent.x;
  }
  // Cut at a character boundary so the ellipsis fits.
  const std::string_view dots = "\xE2\x80\xA6";
  // The ellipsis is taken off the room first. From x 40 to max_x 100 with dots 8 wide, 52 remain:
  // of characters 20 wide two fit, the third would reach 60, and the result is 40 + 40 + 8 = 88.
  const float room = max_x - pos.x - text_extent(font, size, dots).x;
  const char* end = text.data();
  const char* stop = text.data() + text.size();
  float width = 0;
  while (end < stop) {
    unsigned int c = 0;
    // Steps by whole UTF-8 characters. The fallback to one byte makes sure each pass moves
    // forward, so the loop ends on malformed text too.
    const int n = ImTextCharFromUtf8(&c, end, stop);
    const float w = text_extent(font, size, std::string_view(end, static_cast<std::size_t>(n > 0 ? n : 1))).x;
    if (width + w > room) break;
    width += w;
    end += n > 0 ? n : 1;
  }
  std::string cut(text.data(), end);
  cut += dots;
  dl.AddText(font, size, pos, im_colour(colour), cut.data(), cut.data() + cut.size());
  return pos.x + width + text_extent(font, size, dots).x;
}

ImFont* scm_text_font() { return text_font(); }
ImFont* scm_mono_font() { return mono_font(); }

void probe_text(std::string_view kind, std::string_view text) {
  // Leaves before building the label, which saves the string work on every frame while the probe
  // is off.
  if (!item_probe_on()) return;
  std::string label(kind);
  label += ' ';
  label += text;
  probe_last_item(label);
}

// Takes a square of `size` at the cursor. Without an image or texture it paints a coloured disc
// with the name's initials instead.
WidgetResponse paint_avatar(const AvatarImage* image, std::string_view name, float size) {
  ImGui::Dummy(ImVec2(size, size));
  WidgetResponse r = respond_to_last_item();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 min = im_min(r.rect);
  const ImVec2 max(min.x + size, min.y + size);
  if (image && image->texture) {
    // The crop depends on the image's own proportions, while the target is always square.
    const UvRect uv = avatar_crop(image->width, image->height);
    dl.AddImageRounded(image->texture, min, max, ImVec2(uv.u0, uv.v0), ImVec2(uv.u1, uv.v1), IM_COL32_WHITE,
                       size / 2);
    return r;
  }
  const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
  // The colour index comes from the name alone, so one name keeps its colour wherever it is drawn.
  dl.AddCircleFilled(centre, size / 2, im_colour(lane_color(avatar_color_index(name))), 24);
  const std::string initials = avatar_initials(name);
  // The initials scale with the disc: at size 20 the text is 8.4 high.
  if (!initials.empty()) paint_text_centred(dl, text_font(), 0.42f * size, centre, IM_COL32_WHITE, initials);
  return r;
}

void paint_full_width_rule(ImDrawList& dl, float width, Rgba colour, float left, float right, float y) {
  if (width <= 0) return;
  // The widening crosses the window's padding, never its edges: a panel
  // without padding has its neighbour right behind them.
  const float window_left = ImGui::GetWindowPos().x;
  const float window_right = window_left + ImGui::GetWindowSize().x;
  const ImVec2 clip_min = dl.GetClipRectMin();
  const ImVec2 clip_max = dl.GetClipRectMax();
  // The false replaces the current clip rectangle instead of intersecting with it; otherwise the 8
  // points of widening would be cut away again. In a window from 0 to 240 clipped to 8 to 232, the
  // rule may span 0 to 240.
  dl.PushClipRect(ImVec2(std::max(clip_min.x - 8, window_left), clip_min.y - width - 1),
                  ImVec2(std::min(clip_max.x + 8, window_right), clip_max.y + width + 1), false);
  dl.AddLine(ImVec2(std::max(left - 8, window_left), y), ImVec2(std::min(right + 8, window_right), y),
             im_colour(colour), width);
  // Restores the clip rectangle, so that only this line reaches into the padding.
  dl.PopClipRect();
}

// The count follows the title on the same line as a pill in the group's colour, and a zero is
// shown like any other number.
void show_change_group_header(char32_t icon, std::string_view title, Rgba colour, std::size_t count,
                              bool dark_mode) {
  const std::string text = glyph_text(icon) + "  " + std::string(title);
  strong_line(text, colour);
  ImGui::SameLine();
  draw_status_pill(std::to_string(count), colour, dark_mode);
}

void show_colored_glyph(char32_t icon, Rgba colour) { strong_line(glyph_text(icon), colour); }

}  // namespace mossvane
