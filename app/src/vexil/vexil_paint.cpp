/*
 * Draws the communicator panel's basic shapes straight into a draw list that the caller supplies.
 * Nothing here keeps state between calls: colours, hover and glow come in as arguments, and the
 * levels that drive brightness are held to a range of 0 to 1. The portrait frame relies on the
 * cover crop, which other callers can also use to line their own drawing up with the picture.
 */
#include "vexil/vexil_paint.hpp"

#include <algorithm>
#include <cstdint>

#include "widgets/paint.hpp"

namespace mossvane {

namespace {

ImVec2 pv(float x, float y) { return ImVec2(x, y); }

// Two strokes of length `arm` leave each corner and run inwards along the edges.
void corner_brackets(ImDrawList& dl, const Rect& r, float arm, ImU32 colour, float thickness) {
  dl.AddLine(pv(r.x0, r.y0), pv(r.x0 + arm, r.y0), colour, thickness);
  dl.AddLine(pv(r.x0, r.y0), pv(r.x0, r.y0 + arm), colour, thickness);
  dl.AddLine(pv(r.x1, r.y0), pv(r.x1 - arm, r.y0), colour, thickness);
  dl.AddLine(pv(r.x1, r.y0), pv(r.x1, r.y0 + arm), colour, thickness);
  dl.AddLine(pv(r.x0, r.y1), pv(r.x0 + arm, r.y1), colour, thickness);
  dl.AddLine(pv(r.x0, r.y1), pv(r.x0, r.y1 - arm), colour, thickness);
  dl.AddLine(pv(r.x1, r.y1), pv(r.x1 - arm, r.y1), colour, thickness);
  dl.AddLine(pv(r.x1, r.y1), pv(r.x1, r.y1 - arm), colour, thickness);
}

}  // namespace

// The id is first converted to an integer as wide as a pointer, then reinterpreted as ImGui's
// texture handle.
ImTextureID vexil_texture_id(const TextureRef& texture) {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id));
}

CoverUv cover_uv(const TextureRef& picture, float box_w, float box_h) {
  // A picture reporting a size of 0 counts as 1, which keeps the divisions below defined.
  const float pw = static_cast<float>(std::max(picture.width, 1));
  const float ph = static_cast<float>(std::max(picture.height, 1));
  // A box without area has no aspect, so the whole picture is returned uncropped.
  if (box_w <= 0 || box_h <= 0) return {pv(0, 0), pv(1, 1)};
  const float box_aspect = box_w / box_h;
  const float pic_aspect = pw / ph;
  if (pic_aspect > box_aspect) {
    // The picture is too wide, so its sides are cut: 200 by 100 in a square box keeps 0.5 of the
    // width, from 0.25 to 0.75.
    const float keep = box_aspect / pic_aspect;  // of the width
    return {pv((1 - keep) / 2, 0), pv((1 + keep) / 2, 1)};
  }
  // The picture is too tall, or fits exactly: 100 by 200 in a square keeps 0.25 to 0.75 of the
  // height, and equal aspects keep everything.
  const float keep = pic_aspect / box_aspect;  // of the height
  return {pv(0, (1 - keep) / 2), pv(1, (1 + keep) / 2)};
}

void draw_led(ImDrawList& dl, Rgba colour, ImVec2 centre, float level) {
  level = std::clamp(level, 0.0f, 1.0f);
  dl.AddCircleFilled(centre, 3, im_colour(scale_color(colour, 0.15f + 0.85f * level)), 12);
  if (level > 0.05f) dl.AddCircle(centre, 5, im_colour(scale_color(colour, level * 0.5f)), 16, 1.0f);
}

void draw_portrait_frame(ImDrawList& dl, const Rect& rect, std::string_view label,
                         const std::optional<TextureRef>& picture, const VexilPalette& palette, float glow,
                         ImFont* font) {
  glow = std::min(glow, 1.0f);
  // One value from 0 to 1 drives the background, the border colour, the border's thickness of 1 to
  // 2 and the picture's tint.
  const float g = std::max(glow, 0.0f);
  dl.AddRectFilled(pv(rect.x0, rect.y0), pv(rect.x1, rect.y1),
                   im_colour(colour_lerp(palette.deep, palette.panel, g)), 2);
  dl.AddRect(pv(rect.x0, rect.y0), pv(rect.x1, rect.y1),
             im_colour(colour_lerp(palette.dim, palette.bright, g)), 2, 0, g + 1);
  const Rect inner{rect.x0 + 4, rect.y0 + 4, rect.x1 - 4, rect.y1 - 4};
  if (picture && picture->id != 0) {
    const CoverUv uv = cover_uv(*picture, inner.width(), inner.height());
    // The tint multiplies the picture, so a dim frame turns it green and full glow shows its own
    // colours.
    const Rgba tint = colour_lerp(rgb(120, 255, 150), rgb(255, 255, 255), g);
    dl.AddImage(vexil_texture_id(*picture), pv(inner.x0, inner.y0), pv(inner.x1, inner.y1), uv.uv0, uv.uv1,
                im_colour(tint));
  } else {
    const float w = rect.width();
    // The sizes follow the width within limits: at 100 wide the arm would be 12 and is held to 11,
    // and the head's radius is 16.
    corner_brackets(dl, inner, std::min(0.12f * w, 11.0f), im_colour(palette.mid), 1.0f);
    const float cx = (rect.x0 + rect.x1) / 2;
    const float head_r = std::clamp(0.16f * w, 10.0f, 18.0f);
    const float head_y = rect.y0 + rect.height() / 3;
    dl.AddCircleFilled(pv(cx, head_y), head_r, im_colour(palette.dim), 24);
    dl.AddCircle(pv(cx, head_y), head_r, im_colour(palette.mid), 24, 1.0f);
    // Shoulders: a half ellipse under the head.
    const float sw = head_r * 2.1f;
    const float top = head_y + head_r * 1.35f;
    // Held to the inner edge so that the shoulders do not run over the border of a low frame.
    const float bottom = std::min(inner.y1, top + head_r * 1.6f);
    dl.PathClear();
    // The angle runs from pi to 2 pi. With y growing downwards the sine is negative there, so the
    // 17 points arch from the left shoulder over the top to the right one.
    for (int i = 0; i <= 16; ++i) {
      const float a = 3.14159265f * (1.0f + static_cast<float>(i) / 16.0f);
      dl.PathLineTo(pv(cx + std::cos(a) * sw, bottom + std::sin(a) * (bottom - top)));
    }
    dl.PathFillConvex(im_colour(palette.dim));
    dl.AddLine(pv(cx - sw, bottom), pv(cx + sw, bottom), im_colour(palette.mid), 1.0f);
  }
  if (!label.empty()) {
    paint_text_centred(dl, font, 11, pv((rect.x0 + rect.x1) / 2, rect.y1 + 12),
                       im_colour(colour_lerp(palette.dim, palette.bright, std::max(g, 0.45f))), label);
  }
}

void draw_chevron_tab(ImDrawList& dl, const Rect& rect, bool hovered, bool up, Rgba colour) {
  // Hover as a number, so each shade is a base plus a step: the fill goes from 0.08 to 0.42 and
  // the border from 0.3 to 1.
  const float h = hovered ? 1.0f : 0.0f;
  if (hovered) {
    dl.AddRect(pv(rect.x0 - 2, rect.y0 - 2), pv(rect.x1 + 2, rect.y1 + 2),
               im_colour(scale_color(colour, 0.22f)), 9);
  }
  dl.AddRectFilled(pv(rect.x0, rect.y0), pv(rect.x1, rect.y1),
                   im_colour(scale_color(colour, 0.08f + 0.34f * h)), 7);
  dl.AddRect(pv(rect.x0, rect.y0), pv(rect.x1, rect.y1), im_colour(scale_color(colour, 0.3f + 0.7f * h)), 7);
  const float cx = (rect.x0 + rect.x1) / 2;
  const float cy = (rect.y0 + rect.y1) / 2;
  // Smaller y is higher on screen, so an upward chevron has its tip above the centre.
  const float tip = up ? cy - 2.6f : cy + 2.6f;
  const float base = up ? cy + 2.6f : cy - 2.6f;
  const ImU32 stroke = im_colour(scale_color(colour, 0.65f + 0.35f * h));
  dl.AddLine(pv(cx - 5, base), pv(cx, tip), stroke, 1.5f);
  dl.AddLine(pv(cx, tip), pv(cx + 5, base), stroke, 1.5f);
}

void draw_corner_marker(ImDrawList& dl, const Rect& rect, bool hovered, const VexilPalette& palette,
                        float alpha) {
  const ImVec2 c((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
  const float r = rect.width() / 2;
  const Rgba fill = hovered ? lerp_color(palette.bright, palette.panel, 0.22f)
                            : scale_color(palette.bright, 0.5f + 0.35f * std::clamp(alpha, 0.0f, 1.0f));
  dl.AddCircleFilled(c, r, im_colour(fill), 20);
  dl.AddCircle(c, r, im_colour(palette.bright), 20, hovered ? 1.6f : 1.0f);
  // The speech bubble: a softened box with a tail at its lower left.
  const float bw = rect.width() * 0.52f;
  const float bh = rect.height() * 0.36f;
  // The box sits 1 above the centre to make room for the tail.
  const ImVec2 b0(c.x - bw / 2, c.y - bh / 2 - 1);
  const ImVec2 b1(c.x + bw / 2, c.y + bh / 2 - 1);
  const ImU32 deep = im_colour(palette.deep);
  dl.AddRectFilled(b0, b1, deep, bh * 0.3f);
  // The tail starts half a pixel inside the box, so no seam shows between them.
  dl.AddTriangleFilled(pv(b0.x + bw * 0.2f, b1.y - 0.5f), pv(b0.x + bw * 0.45f, b1.y - 0.5f),
                       pv(b0.x + bw * 0.12f, b1.y + bh * 0.45f), deep);
}

}  // namespace mossvane
