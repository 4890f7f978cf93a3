/*
 * Turns contours and text into pixels. `paint_scene` allocates an opaque white buffer and walks
 * the scene's items in order, so a later item covers an earlier one; paths go through `fill_path`,
 * which gathers coverage one row at a time, and text through `FontFace::draw`, which takes glyph
 * bitmaps from FreeType. Both end in `blend`, the one place that writes a colour over what is
 * there. The shape builders pass every contour through `oriented`, on which the union of
 * overlapping contours depends. Measuring and drawing share the face's current size and its single
 * glyph slot, so each sets the size before loading glyphs.
 */
#include "editor/mermaid/mermaid_paint.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace mossvane::mermaid {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Sample lines per pixel row, which makes vertical coverage move in quarters: a shape from y = 0
// to y = 0.5 catches the lines at 0.125 and 0.375 and covers 2/4 of that row.
constexpr int kSubRows = 4;

// Shoelace sum, whose sign tells the direction the points run in: (0,0), (1,0), (1,1), (0,1) gives
// +1 and the reverse order -1. An empty contour gives 0, since the loop with its modulo never
// runs.
double signed_area(const Contour& c) {
  double a = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Pt& p = c[i];
    const Pt& q = c[(i + 1) % c.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a * 0.5;
}

// One orientation for every contour, so the non-zero rule unites them.
Contour oriented(Contour c) {
  // Two overlapping contours in opposite directions would add +1 and -1 to a winding of 0, leaving
  // a hole where they meet.
  if (signed_area(c) < 0) std::reverse(c.begin(), c.end());
  return c;
}

// Adds the stretch from xa to xb to a row of per-pixel coverage, the end pixels by the fraction
// covered. From 1.25 to 3.5 at weight 0.25, pixel 1 gains 0.1875, pixel 2 gains 0.25 and pixel 3
// gains 0.125.
void add_span(std::vector<float>& cov, double xa, double xb, float weight) {
  const double limit = static_cast<double>(cov.size());
  xa = std::clamp(xa, 0.0, limit);
  xb = std::clamp(xb, 0.0, limit);
  // A stretch wholly beside the row clamps to one point and ends here. Past this line xa is below
  // the limit, so `ia` is a valid index.
  if (xb <= xa) return;
  const auto ia = static_cast<std::size_t>(xa);
  const auto ib = static_cast<std::size_t>(xb);
  if (ia == ib) {
    cov[ia] += static_cast<float>(xb - xa) * weight;
    return;
  }
  cov[ia] += static_cast<float>(static_cast<double>(ia + 1) - xa) * weight;
  for (std::size_t i = ia + 1; i < ib; ++i) cov[i] += weight;
  // A stretch clamped to the row's end has `ib` equal to the size; it has nothing left to add and
  // must not be written.
  if (ib < cov.size()) cov[ib] += static_cast<float>(xb - static_cast<double>(ib)) * weight;
}

void blend(std::uint8_t* px, Colour c, float coverage) {
  // Float sums of coverage can pass 1 slightly, which would make 1 - a negative below.
  const float a = std::clamp(coverage, 0.0f, 1.0f) * (c.a / 255.0f);
  if (a <= 0) return;
  // Premultiplied "over".
  px[0] = static_cast<std::uint8_t>(std::lround(c.r * a + px[0] * (1 - a)));
  px[1] = static_cast<std::uint8_t>(std::lround(c.g * a + px[1] * (1 - a)));
  px[2] = static_cast<std::uint8_t>(std::lround(c.b * a + px[2] * (1 - a)));
  px[3] = static_cast<std::uint8_t>(std::lround(255 * a + px[3] * (1 - a)));
}

void fill_path(std::vector<std::uint8_t>& rgba, int w, int h, const std::vector<Contour>& contours,
               double scale, Colour colour) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double min_y = 1e300, max_y = -1e300, min_x = 1e300, max_x = -1e300;
  for (const Contour& raw : contours) {
    if (raw.size() < 3) continue;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      Pt p{raw[i].x * scale, raw[i].y * scale};
      Pt q{raw[(i + 1) % raw.size()].x * scale, raw[(i + 1) % raw.size()].y * scale};
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      // A level edge is never crossed by a sample line, and keeping it would divide by zero when t
      // is worked out.
      if (p.y == q.y) continue;
      if (p.y < q.y) {
        edges.push_back({p.x, p.y, q.x, q.y, 1});
      } else {
        // Edges are stored with y0 < y1; `dir` remembers which way the contour ran, and the
        // winding is counted from it.
        edges.push_back({q.x, q.y, p.x, p.y, -1});
      }
    }
  }
  // Past this point the bounds hold real coordinates; the 1e300 starting values must not reach the
  // casts to int.
  if (edges.empty()) return;
  const int row0 = std::max(0, static_cast<int>(std::floor(min_y)));
  const int row1 = std::min(h, static_cast<int>(std::ceil(max_y)));
  const int col0 = std::max(0, static_cast<int>(std::floor(min_x)));
  const int col1 = std::min(w, static_cast<int>(std::ceil(max_x)) + 1);
  if (col1 <= col0) return;
  std::vector<float> cov(static_cast<std::size_t>(w), 0.0f);
  std::vector<std::pair<double, int>> crossings;
  for (int row = row0; row < row1; ++row) {
    std::fill(cov.begin() + col0, cov.begin() + col1, 0.0f);
    for (int k = 0; k < kSubRows; ++k) {
      const double ys = row + (k + 0.5) / kSubRows;
      crossings.clear();
      for (const Edge& e : edges) {
        // Half open at the lower end, so a vertex shared by two edges of a side is counted once
        // and not twice.
        if (ys < e.y0 || ys >= e.y1) continue;
        const double t = (ys - e.y0) / (e.y1 - e.y0);
        crossings.emplace_back(e.x0 + t * (e.x1 - e.x0), e.dir);
      }
      std::sort(crossings.begin(), crossings.end());
      int winding = 0;
      for (std::size_t i = 0; i < crossings.size(); ++i) {
        const int before = winding;
        winding += crossings[i].second;
        // From the first crossing the scan runs on to where the winding is zero again, so overlaps
        // become one span. Rectangles over 0 to 2 and 1 to 3 give windings -1, -2, -1, 0 and a
        // single span from 0 to 3; two spans would count the overlap twice.
        if (before == 0 && winding != 0) {
          // Find where the winding returns to zero.
          std::size_t j = i + 1;
          int wn = winding;
          for (; j < crossings.size(); ++j) {
            wn += crossings[j].second;
            if (wn == 0) break;
          }
          if (j >= crossings.size()) break;
          add_span(cov, crossings[i].first, crossings[j].first, 1.0f / kSubRows);
          // The crossings up to j are used up, j being the one that closed the span, so the outer
          // loop resumes after it from zero.
          winding = 0;
          i = j;
        }
      }
    }
    std::uint8_t* line = rgba.data() + static_cast<std::size_t>(row) * w * 4;
    for (int x = col0; x < col1; ++x) {
      if (cov[static_cast<std::size_t>(x)] > 0)
        blend(line + static_cast<std::size_t>(x) * 4, colour, cov[static_cast<std::size_t>(x)]);
    }
  }
}

void decode_utf8(std::string_view s, std::vector<char32_t>& out) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: C3 A9 has lead C3, length 2, and yields (3 << 6) |
    // 0x29 = U+00E9. A byte that can't lead a sequence gets length 1 and becomes U+FFFD below.
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // A sequence cut off by the end of the text is not read past it: its lead byte turns into one
    // U+FFFD and decoding moves on by a byte.
    if (i + static_cast<std::size_t>(n) > s.size()) n = 1;
    for (int k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    out.push_back(n == 1 && c >= 0x80 ? U'\uFFFD' : cp);
    i += static_cast<std::size_t>(n);
  }
}

}  // namespace

Contour rect_contour(double x0, double y0, double x1, double y1, double radius) {
  // At most half the shorter side, where two neighbouring corner arcs just meet; a larger radius
  // would make them cross.
  radius = std::min({radius, (x1 - x0) / 2, (y1 - y0) / 2});
  if (radius <= 0) return oriented({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  Contour c;
  const Pt centres[] = {{x1 - radius, y0 + radius},
                        {x1 - radius, y1 - radius},
                        {x0 + radius, y1 - radius},
                        {x0 + radius, y0 + radius}};
  for (int corner = 0; corner < 4; ++corner) {
    // Corner 0 is the top right, its arc running from -90 to 0 degrees with y downwards; each next
    // corner starts 90 degrees on. The straight sides are the jumps between arcs.
    const double start = -kPi / 2 + corner * kPi / 2;
    for (int i = 0; i <= 8; ++i) {
      const double a = start + (kPi / 2) * i / 8;
      c.push_back({centres[corner].x + radius * std::cos(a), centres[corner].y + radius * std::sin(a)});
    }
  }
  return oriented(std::move(c));
}

Contour ellipse_contour(double cx, double cy, double rx, double ry, int steps) {
  Contour c;
  for (int i = 0; i < steps; ++i) {
    const double a = 2 * kPi * i / steps;
    c.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return oriented(std::move(c));
}

Contour diamond_contour(double cx, double cy, double w, double h) {
  return oriented({{cx, cy - h / 2}, {cx + w / 2, cy}, {cx, cy + h / 2}, {cx - w / 2, cy}});
}

Contour hexagon_contour(double cx, double cy, double w, double h) {
  const double inset = h / 2;
  return oriented({{cx - w / 2 + inset, cy - h / 2},
                   {cx + w / 2 - inset, cy - h / 2},
                   {cx + w / 2, cy},
                   {cx + w / 2 - inset, cy + h / 2},
                   {cx - w / 2 + inset, cy + h / 2},
                   {cx - w / 2, cy}});
}

Contour slice_contour(double cx, double cy, double r, double a0, double a1) {
  Contour c{{cx, cy}};
  // Steps of about 2 degrees, and at least two, so that even a thin slice has enough points to
  // enclose an area.
  const int steps = std::max(2, static_cast<int>(std::ceil((a1 - a0) / (kPi / 90))));
  for (int i = 0; i <= steps; ++i) {
    const double a = a0 + (a1 - a0) * i / steps;
    c.push_back({cx + r * std::sin(a), cy - r * std::cos(a)});
  }
  return oriented(std::move(c));
}

std::vector<Contour> stroke_contours(const std::vector<Pt>& points, double width, bool closed, double dash) {
  std::vector<Contour> out;
  if (points.size() < 2) return out;
  std::vector<Pt> pts = points;
  if (closed) pts.push_back(points.front());
  const double r = width / 2;
  auto segment = [&](Pt p, Pt q) {
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double len = std::hypot(dx, dy);
    // Coinciding points have no direction, and dividing by their distance would give no usable
    // normal.
    if (len <= 1e-9) return;
    const double nx = -dy / len * r, ny = dx / len * r;
    out.push_back(
        oriented({{p.x + nx, p.y + ny}, {q.x + nx, q.y + ny}, {q.x - nx, q.y - ny}, {p.x - nx, p.y - ny}}));
  };
  if (dash <= 0) {
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) segment(pts[i], pts[i + 1]);
    // A twelve-sided disc at each point fills the joins and rounds the ends. It overlaps the
    // segments, which is harmless only because `fill_path` unites the contours of one path.
    for (const Pt& p : pts) out.push_back(ellipse_contour(p.x, p.y, r, r, 12));
    return out;
  }
  // Dashes of `dash` with gaps of `dash`, carried across corners.
  bool on = true;
  double left = dash;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    Pt p = pts[i];
    const Pt q = pts[i + 1];
    double len = std::hypot(q.x - p.x, q.y - p.y);
    while (len > 1e-9) {
      // Each turn uses up either the rest of the dash or the rest of the segment. With dash 5 and
      // two sides of 8, the first side draws 0 to 5, and the gap takes its last 3 and the first 2
      // of the next side.
      const double step = std::min(left, len);
      const double t = step / len;
      const Pt m{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
      if (on) segment(p, m);
      p = m;
      len -= step;
      left -= step;
      if (left <= 1e-9) {
        on = !on;
        left = dash;
      }
    }
  }
  return out;
}

Contour arrowhead_contour(Pt from, Pt tip, double length, double width) {
  const double dx = tip.x - from.x, dy = tip.y - from.y;
  const double len = std::hypot(dx, dy);
  // Without a direction, when both points coincide, the head points down.
  const double ux = len > 0 ? dx / len : 0, uy = len > 0 ? dy / len : 1;
  const Pt base{tip.x - ux * length, tip.y - uy * length};
  return oriented({tip,
                   {base.x - uy * width / 2, base.y + ux * width / 2},
                   {base.x + uy * width / 2, base.y - ux * width / 2}});
}

struct FontFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  double size = 0;
  void set_size(double px) {
    if (px == size) return;
    // FreeType takes the size in 64ths of a point, and at 72 dpi a point is a pixel: 14 pixels go
    // in as 896.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(px * 64)), 72, 72);
    size = px;
  }
};

Result<std::unique_ptr<FontFace>> FontFace::open(const std::string& path) {
  std::unique_ptr<FontFace> f(new FontFace());
  f->impl_ = std::make_unique<Impl>();
  if (FT_Init_FreeType(&f->impl_->library) != 0) return fail_text("the font library could not start");
  if (FT_New_Face(f->impl_->library, path.c_str(), 0, &f->impl_->face) != 0)
    return fail_text("the font " + path + " could not be opened");
  return f;
}

FontFace::~FontFace() {
  if (!impl_) return;
  // The face goes before its library, because closing the library also discards the faces opened
  // from it.
  if (impl_->face) FT_Done_Face(impl_->face);
  if (impl_->library) FT_Done_FreeType(impl_->library);
}

double FontFace::width(std::string_view text, double size) {
  impl_->set_size(size);
  std::vector<char32_t> cps;
  decode_utf8(text, cps);
  double w = 0;
  for (char32_t cp : cps) {
    if (FT_Load_Char(impl_->face, cp, FT_LOAD_DEFAULT) != 0) continue;
    w += impl_->face->glyph->advance.x / 64.0;
  }
  return w;
}

void FontFace::draw(std::vector<std::uint8_t>& rgba, int w, int h, std::string_view text, double cx,
                    double cy, double size, Colour colour, bool left) {
  const double total = left ? 0 : width(text, size);
  impl_->set_size(size);
  const double asc = impl_->face->size->metrics.ascender / 64.0;
  const double desc = impl_->face->size->metrics.descender / 64.0;
  double pen = cx - total / 2;
  // The descender is negative, so this centres the line's full height on cy: ascender 12,
  // descender -4 and cy 100 put the baseline at 104, with the line from 92 to 108.
  const double baseline = cy + (asc + desc) / 2;
  std::vector<char32_t> cps;
  decode_utf8(text, cps);
  for (char32_t cp : cps) {
    if (FT_Load_Char(impl_->face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = impl_->face->glyph;
    // The pen stays fractional and is rounded per glyph only, so rounding errors don't add up
    // along the text.
    const int left = static_cast<int>(std::lround(pen)) + g->bitmap_left;
    const int top = static_cast<int>(std::lround(baseline)) - g->bitmap_top;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
      const int y = top + static_cast<int>(row);
      if (y < 0 || y >= h) continue;
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        const int x = left + static_cast<int>(col);
        if (x < 0 || x >= w) continue;
        const std::uint8_t c = g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col];
        if (c) blend(rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4, colour, c / 255.0f);
      }
    }
    pen += g->advance.x / 64.0;
  }
}

Result<Raster> paint_scene(const Scene& scene, double scale, FontFace* font) {
  // `raster_side` multiplies by `kRasterScale` itself, so that factor is divided out first: width
  // 6 at scale 1 passes 3 and gets 6 pixels.
  auto w = raster_side(scene.width * scale / kRasterScale);
  auto h = raster_side(scene.height * scale / kRasterScale);
  if (!w) return std::move(w).error();
  if (!h) return std::move(h).error();
  Raster out;
  out.width = *w;
  out.height = *h;
  out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 255);
  for (const auto& item : scene.items) {
    if (const auto* path = std::get_if<ScenePath>(&item)) {
      fill_path(out.rgba, out.width, out.height, path->contours, scale, path->fill);
    } else if (const auto* text = std::get_if<SceneText>(&item); text && font) {
      font->draw(out.rgba, out.width, out.height, text->text, text->x * scale, text->y * scale,
                 text->size * scale, text->colour, text->left);
    }
  }
  unpremultiply(out.rgba);
  return out;
}

}  // namespace mossvane::mermaid
