/*
 * Recovers text from a rendered frame by walking the index buffer of each draw command and picking
 * out the quads shaped and textured like glyphs. One reader returns their clipped rectangles; the
 * other also looks up which character each shows in the atlas of the current ImGui context. The
 * counting functions work on the rectangles, and `text_clear_of_control` joins them with the items
 * a `ViewDriver` probed. The draw data must still be that of the frame in question.
 */
#include "drawn_glyphs.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace mossvane::testing {

namespace {

// Exact comparison works because ImGui copies the white pixel's coordinates unchanged into the
// vertices of solid shapes.
bool same_uv(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// A glyph is one textured quad, written as ImGui writes characters: four
// vertices round the rectangle and the two triangles (0 1 2) (0 2 3).
bool glyph_quad(const ImDrawList& list, int at, ImVec2 white, Rect& out) {
  // The caller makes sure that six indices are left from `at`.
  const ImDrawIdx* idx = list.IdxBuffer.Data + at;
  const unsigned a = idx[0];
  if (idx[1] != a + 1 || idx[2] != a + 2 || idx[3] != a || idx[4] != a + 2 || idx[5] != a + 3) return false;
  // The highest of the four indices, so this one check covers them all.
  if (static_cast<int>(a + 3) >= list.VtxBuffer.Size) return false;
  const ImDrawVert* v = list.VtxBuffer.Data + a;
  // A plain filled rectangle has the same index pattern; opposite corners both on the white pixel
  // tell it from a glyph.
  if (same_uv(v[0].uv, white) && same_uv(v[2].uv, white)) return false;
  // The sides must be exactly upright and level, which turns away slanted quads.
  if (v[0].pos.y != v[1].pos.y || v[1].pos.x != v[2].pos.x || v[2].pos.y != v[3].pos.y ||
      v[3].pos.x != v[0].pos.x)
    return false;
  out = Rect{v[0].pos.x, v[0].pos.y, v[2].pos.x, v[2].pos.y};
  // `out` is already written here, so it counts only when the result is true; quads without area
  // are refused.
  return out.x1 > out.x0 && out.y1 > out.y0;
}

}  // namespace

std::vector<Rect> drawn_glyphs(const ImDrawData& data) {
  std::vector<Rect> glyphs;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // A callback command carries no triangles to read.
      if (cmd.UserCallback != nullptr) continue;
      const int begin = static_cast<int>(cmd.IdxOffset);
      const int end = begin + static_cast<int>(cmd.ElemCount);
      // Every primitive is whole triangles, so a glyph starts on one.
      for (int i = begin; i + 3 <= end;) {
        Rect quad;
        // A match uses up two triangles, anything else one, so the walk finds the next glyph after
        // a shape of any number of triangles.
        if (i + 6 <= end && glyph_quad(list, i, white, quad)) {
          // The part inside the clip rectangle: a glyph from x 10 to 18 under a clip ending at 15
          // is kept as 10 to 15.
          const Rect seen{std::max(quad.x0, cmd.ClipRect.x), std::max(quad.y0, cmd.ClipRect.y),
                          std::min(quad.x1, cmd.ClipRect.z), std::min(quad.y1, cmd.ClipRect.w)};
          if (!seen.empty()) glyphs.push_back(seen);
          i += 6;
        } else {
          i += 3;
        }
      }
    }
  }
  return glyphs;
}

std::vector<DrawnCharacter> drawn_characters(const ImDrawData& data) {
  // Every glyph of the atlas by each corner of its texture rectangle (no
  // two glyphs share one: each has its own place in the texture). A glyph
  // cut by a fine clip rectangle (a button's label) keeps the corner
  // opposite the cut sides.
  using Corner = std::pair<float, float>;
  // Indexed like a quad's vertices: top left, top right, bottom right, bottom left.
  std::map<Corner, char32_t> corners[4];
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      // Glyphs such as the space draw no quad, so they have no corner to find.
      if (!glyph.Visible) continue;
      const auto c = static_cast<char32_t>(glyph.Codepoint);
      corners[0].try_emplace(Corner{glyph.U0, glyph.V0}, c);
      corners[1].try_emplace(Corner{glyph.U1, glyph.V0}, c);
      corners[2].try_emplace(Corner{glyph.U1, glyph.V1}, c);
      corners[3].try_emplace(Corner{glyph.U0, glyph.V1}, c);
    }
  }
  std::vector<DrawnCharacter> out;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      const int begin = static_cast<int>(cmd.IdxOffset);
      const int end = begin + static_cast<int>(cmd.ElemCount);
      for (int i = begin; i + 3 <= end;) {
        Rect quad;
        if (i + 6 <= end && glyph_quad(list, i, white, quad)) {
          const Rect seen{std::max(quad.x0, cmd.ClipRect.x), std::max(quad.y0, cmd.ClipRect.y),
                          std::min(quad.x1, cmd.ClipRect.z), std::min(quad.y1, cmd.ClipRect.w)};
          if (!seen.empty()) {
            // The quad's vertices go round its rectangle from the top left.
            const ImDrawVert* v = list.VtxBuffer.Data + list.IdxBuffer[i];
            char32_t c = 0;
            // A glyph cut on its right has lost corners 1 and 2 but is found by corner 0; one cut
            // on its left and top is found by corner 2. Cut on both left and right, no corner
            // matches and `c` stays 0.
            for (int k = 0; k < 4 && c == 0; ++k) {
              const auto it = corners[k].find(Corner{v[k].uv.x, v[k].uv.y});
              if (it != corners[k].end()) c = it->second;
            }
            // The rectangle is the quad's, not the clipped part, so `drawn_text_inside` judges by
            // the quad's own centre.
            out.push_back(DrawnCharacter{c, quad});
          }
          i += 6;
        } else {
          i += 3;
        }
      }
    }
  }
  return out;
}

// Spaces leave no quad, so a drawn "ab cd" reads back as "abcd"; expected texts must be written
// without them.
std::string drawn_text_inside(const std::vector<DrawnCharacter>& drawn, const Rect& area) {
  std::string out;
  for (const DrawnCharacter& d : drawn) {
    if (!area.contains((d.rect.x0 + d.rect.x1) / 2, (d.rect.y0 + d.rect.y1) / 2)) continue;
    utf8_append(out, d.c == 0 ? char32_t{0xFFFD} : d.c);
  }
  return out;
}

// ImGui has no draw data before a frame is rendered; that gives an empty list.
std::vector<Rect> drawn_glyphs() {
  const ImDrawData* data = ImGui::GetDrawData();
  return data ? drawn_glyphs(*data) : std::vector<Rect>{};
}

std::size_t glyphs_inside(const std::vector<Rect>& glyphs, const Rect& area) {
  return static_cast<std::size_t>(std::count_if(glyphs.begin(), glyphs.end(), [&](const Rect& g) {
    return area.contains((g.x0 + g.x1) / 2, (g.y0 + g.y1) / 2);
  }));
}

// For a control starting at x 100, a glyph from 90 to 104 counts (centre 97), while one from 98 to
// 108 has its centre at 103 and is left to `glyphs_inside`. The first line of the test also asks
// that the two overlap in height.
std::size_t glyphs_across_left_edge(const std::vector<Rect>& glyphs, const Rect& control) {
  return static_cast<std::size_t>(std::count_if(glyphs.begin(), glyphs.end(), [&](const Rect& g) {
    return g.y1 > control.y0 && g.y0 < control.y1 && g.x0 < control.x0 && g.x1 > control.x0 &&
           (g.x0 + g.x1) / 2 < control.x0;
  }));
}

std::size_t glyph_count(ImFont* font, std::string_view text) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Moves `pos` on; malformed input gives no character and is skipped, so the loop relies on
    // `pos` advancing then too.
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (!c) continue;
    // ImGui hands back the font's fallback glyph for a character it lacks, so that counts as well,
    // just as it is drawn.
    const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(*c));
    if (glyph != nullptr && glyph->Visible) ++n;
  }
  return n;
}

}  // namespace mossvane::testing

namespace mossvane::testing {

// The count must match exactly: with a label of 5 glyphs, 7 means foreign text and 3 means part of
// the label is hidden, and both are reported.
std::string drawn_over(const std::vector<Rect>& glyphs, const Rect& control, std::size_t own_glyphs) {
  const std::size_t inside = glyphs_inside(glyphs, control);
  const std::size_t across = glyphs_across_left_edge(glyphs, control);
  if (inside == own_glyphs && across == 0) return {};
  return fmt::format(
      "{} glyphs inside the control at ({}, {})-({}, {}) where its label draws {}; {} across its "
      "left edge",
      inside, control.x0, control.y0, control.x1, control.y1, own_glyphs, across);
}

std::string text_clear_of_control(const ViewDriver& driver, std::string_view text, std::string_view control,
                                  std::string_view control_label, bool may_go_under) {
  const std::optional<ProbedItem> row = driver.find(text);
  const std::optional<ProbedItem> button = driver.find(control);
  // When both are absent, the text is the one named.
  if (!row || !button) return fmt::format("not drawn: {}", row ? control : text);
  if (row->rect.width() <= 0.0f) return "the text is cut to nothing";
  // Touching is allowed: text ending at 200 beside a control starting at 200 passes.
  const bool left = row->rect.x1 <= button->rect.x0;
  const bool above = may_go_under && row->rect.y1 <= button->rect.y0;
  if (!left && !above)
    return fmt::format("the text ends at x {} past the control's left edge {}", row->rect.x1,
                       button->rect.x0);
  // Only the number of glyphs matters, so the label's drawn size need not be known.
  return drawn_over(drawn_glyphs(), button->rect, glyph_count(driver.fonts().text, control_label));
}

}  // namespace mossvane::testing
