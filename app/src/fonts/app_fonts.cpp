#include "fonts/app_fonts.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/unicode.hpp"
#include "fonts/atlas_plan.hpp"
#include "fonts/glyph_growth.hpp"

namespace mossvane {

void AtlasDeleter::operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }

namespace {

using Runs = CodepointRuns;

// Phosphor's icons live in the private use area.
const Runs kIconRanges = {{0xE000, 0xF8FF}};
// Arrows, mathematical operators (the minus sign of "+4 −4"), technical and
// geometric symbols, box drawing, dingbats: Noto Sans Symbols fills in what
// the text font lacks.
const Runs kSymbolRanges = {{0x2190, 0x2BFF}};
// Latin with its extensions, Greek and Cyrillic, general punctuation (dashes,
// quotes, bullets, the ellipsis), super- and subscripts, currency and letter
// signs, and the symbol blocks above, which agent text and code use as
// written. The text font's own glyph wins where both fonts have one.
const Runs kTextRanges = {{0x0020, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x04FF},
                          {0x2000, 0x214F}, {0x2190, 0x2BFF}, {0xFFFD, 0xFFFD}};
const Runs kKatakanaRanges = {{0x30A0, 0x30FF}};
// What small text is written in: Latin with Latin-1 and Extended-A, general
// punctuation, arrows, mathematical operators, technical symbols, geometric
// shapes through the dingbats (bullets, triangles, warning signs, check
// marks). Glyphs outside these (the icons, box drawing, other scripts) are
// drawn from the scaled face.
const Runs kSmallTextRanges = {
    {0x0020, 0x017F}, {0x2000, 0x206F}, {0x2190, 0x23FF}, {0x25A0, 0x27BF}, {0xFFFD, 0xFFFD}};
// From 13 px the four plain arrows come from Noto Sans Symbols: DejaVu's
// arrow at 13 px, its head filled, is read as a "3" before a digit.
const Runs kSmallTextRangesNotoArrows = {
    {0x0020, 0x017F}, {0x2000, 0x206F}, {0x2194, 0x23FF}, {0x25A0, 0x27BF}, {0xFFFD, 0xFFFD}};
const Runs kSmallSymbolRanges = {{0x2190, 0x23FF}, {0x25A0, 0x27BF}};
// Everything: the faces that come last (CJK, emoji) draw what none before
// them holds.
const Runs kEverything = {{0x0020, 0x10FFFF}};

// What every font starts with: Latin with Latin-1 and Extended-A, general
// punctuation, the plain arrows, the replacement character, the other
// characters the window's own texts use, and the icons it names. The font
// tests hold this table to the program's texts, so a label never waits a
// frame for its glyphs.
const Runs& base_runs() {
  static const Runs runs =
      unite_runs({{0x0020, 0x007E}, {0x00A0, 0x017F}, {0x0192, 0x0192}, {0x2000, 0x206F}, {0x20AC, 0x20AC},
                  {0x2190, 0x21FF}, {0x2211, 0x2212}, {0x2248, 0x2248}, {0x2260, 0x2265}, {0x2502, 0x2502},
                  {0x25B8, 0x25B8}, {0x25BE, 0x25BE}, {0x25C8, 0x25C8}, {0x25CE, 0x25CF}, {0x25E6, 0x25E6},
                  {0x25EB, 0x25EB}, {0x2699, 0x2699}, {0x26A0, 0x26A0}, {0x270E, 0x270E}, {0x2713, 0x2717},
                  {0x27B3, 0x27B3}, {0x30A0, 0x30FF}, {0xFFFD, 0xFFFD}},
                 {{0xE01A, 0xE01A}, {0xE026, 0xE026}, {0xE03E, 0xE03E}, {0xE05C, 0xE05C}, {0xE066, 0xE066},
                  {0xE06C, 0xE06C}, {0xE06E, 0xE06E}, {0xE08A, 0xE08A}, {0xE08E, 0xE08E}, {0xE094, 0xE094},
                  {0xE0A2, 0xE0A2}, {0xE0E6, 0xE0E6}, {0xE0EA, 0xE0EA}, {0xE0F2, 0xE0F2}, {0xE0F8, 0xE0F8},
                  {0xE10E, 0xE10E}, {0xE136, 0xE136}, {0xE138, 0xE138}, {0xE13A, 0xE13A}, {0xE13C, 0xE13C},
                  {0xE150, 0xE150}, {0xE164, 0xE164}, {0xE168, 0xE168}, {0xE16C, 0xE16C}, {0xE16E, 0xE16E},
                  {0xE182, 0xE182}, {0xE184, 0xE184}, {0xE186, 0xE186}, {0xE18A, 0xE18A}, {0xE198, 0xE198},
                  {0xE19A, 0xE19A}, {0xE1A0, 0xE1A0}, {0xE1AE, 0xE1AE}, {0xE1BC, 0xE1BC}, {0xE1C8, 0xE1C8},
                  {0xE1CA, 0xE1CA}, {0xE1D2, 0xE1D2}, {0xE1DE, 0xE1DE}, {0xE1E0, 0xE1E0}, {0xE1FE, 0xE1FE},
                  {0xE20C, 0xE20C}, {0xE214, 0xE214}, {0xE21E, 0xE21E}, {0xE220, 0xE220}, {0xE230, 0xE230},
                  {0xE236, 0xE236}, {0xE23A, 0xE23A}, {0xE242, 0xE242}, {0xE244, 0xE244}, {0xE248, 0xE248},
                  {0xE24A, 0xE24A}, {0xE256, 0xE256}, {0xE258, 0xE258}, {0xE266, 0xE266}, {0xE272, 0xE272},
                  {0xE278, 0xE278}, {0xE27A, 0xE27A}, {0xE27C, 0xE27C}, {0xE27E, 0xE27E}, {0xE280, 0xE280},
                  {0xE282, 0xE282}, {0xE288, 0xE288}, {0xE2A0, 0xE2A0}, {0xE2AC, 0xE2AC}, {0xE2C2, 0xE2C2},
                  {0xE2C8, 0xE2C8}, {0xE2CA, 0xE2CA}, {0xE2CE, 0xE2CE}, {0xE2D6, 0xE2D6}, {0xE2DC, 0xE2DC},
                  {0xE2DE, 0xE2DE}, {0xE2F0, 0xE2F0}, {0xE2F2, 0xE2F2}, {0xE2FA, 0xE2FA}, {0xE308, 0xE308},
                  {0xE30A, 0xE30A}, {0xE30C, 0xE30C}, {0xE30E, 0xE30E}, {0xE310, 0xE310}, {0xE31A, 0xE31A},
                  {0xE320, 0xE320}, {0xE32A, 0xE32A}, {0xE34C, 0xE34C}, {0xE398, 0xE398}, {0xE39A, 0xE39A},
                  {0xE39C, 0xE39C}, {0xE39E, 0xE39E}, {0xE3AE, 0xE3AE}, {0xE3B4, 0xE3B4}, {0xE3D0, 0xE3D0},
                  {0xE3D4, 0xE3D4}, {0xE3DE, 0xE3DE}, {0xE3E2, 0xE3E2}, {0xE3E6, 0xE3E6}, {0xE3E8, 0xE3E8},
                  {0xE3FE, 0xE3FE}, {0xE40A, 0xE40A}, {0xE40C, 0xE40C}, {0xE412, 0xE412}, {0xE428, 0xE428},
                  {0xE42A, 0xE42A}, {0xE432, 0xE432}, {0xE434, 0xE434}, {0xE464, 0xE464}, {0xE466, 0xE466},
                  {0xE46A, 0xE46A}, {0xE46C, 0xE46C}, {0xE478, 0xE478}, {0xE47C, 0xE47C}, {0xE47E, 0xE47E},
                  {0xE492, 0xE492}, {0xE4A6, 0xE4A6}, {0xE4AA, 0xE4AA}, {0xE4AE, 0xE4AE}, {0xE4C0, 0xE4C0},
                  {0xE4C4, 0xE4C4}, {0xE4E0, 0xE4E0}, {0xE4E2, 0xE4E2}, {0xE4F6, 0xE4F6}, {0xE4F8, 0xE4F8},
                  {0xE52A, 0xE52A}, {0xE560, 0xE560}, {0xE576, 0xE576}, {0xE580, 0xE580}, {0xE582, 0xE582},
                  {0xE596, 0xE596}, {0xE5D4, 0xE5D4}, {0xE5DE, 0xE5DE}, {0xE5F4, 0xE5F4}, {0xE622, 0xE622},
                  {0xE624, 0xE624}, {0xE628, 0xE628}, {0xE67C, 0xE67C}, {0xE67E, 0xE67E}, {0xE68E, 0xE68E},
                  {0xE6A2, 0xE6A2}, {0xE6C8, 0xE6C8}, {0xE710, 0xE710}, {0xE712, 0xE712}, {0xE74E, 0xE74E},
                  {0xE762, 0xE762}, {0xE7C8, 0xE7C8}, {0xE860, 0xE860}, {0xE914, 0xE914}, {0xE946, 0xE946},
                  {0xEA38, 0xEA38}, {0xEA4E, 0xEA4E}, {0xEA64, 0xEA64}, {0xEAB6, 0xEAB6}, {0xEADC, 0xEADC},
                  {0xEAE8, 0xEAE8}, {0xEAF0, 0xEAF0}, {0xEB44, 0xEB44}, {0xEB56, 0xEB56}, {0xEB5A, 0xEB5A},
                  {0xEC24, 0xEC24}, {0xEC54, 0xEC54}});
  return runs;
}

// The smallest size given a copy of its own: the chat's small text at the
// smallest chat size.
constexpr float kSmallestNativeSize = 8.0f;

bool cells_fit(const AtlasSlot& slot, char32_t c) { return slot.cells == 0 || takes_cells(slot.cells, c); }

// Text drawn smaller than the atlas size (every small label is the atlas
// face scaled down) maps a texel to less than a pixel. A glyph whose ink is
// one texel tall (a hyphen, a dash, the minus sign) then gets a quad thinner
// than a pixel that can fall between two rows of pixel centres and leave no
// ink at all, while the same stroke inside a taller glyph is still sampled.
// Growing every quad by half a texel on each side, into the transparent
// padding around the glyph, lets the linear filter reach the edge texels as
// it reaches the inner ones; at the atlas size the added border samples only
// the padding, so text drawn unscaled is unchanged.
// Copies drawn at their own size (the small faces) are left as built.
void widen_glyph_quads(ImFontAtlas& atlas, const std::vector<const ImFont*>& own_size) {
  if (atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return;
  const float du = 0.5f / static_cast<float>(atlas.TexWidth);
  const float dv = 0.5f / static_cast<float>(atlas.TexHeight);
  for (ImFont* font : atlas.Fonts) {
    if (std::find(own_size.begin(), own_size.end(), font) != own_size.end()) continue;
    for (ImFontGlyph& glyph : font->Glyphs) {
      if (!glyph.Visible) continue;
      glyph.X0 -= 0.5f;
      glyph.X1 += 0.5f;
      glyph.Y0 -= 0.5f;
      glyph.Y1 += 0.5f;
      glyph.U0 -= du;
      glyph.U1 += du;
      glyph.V0 -= dv;
      glyph.V1 += dv;
    }
  }
}

// DejaVu Sans's hinted hyphen is inked across its whole advance at every
// size the window draws it, so a run of them ("ls --color", "a---b") reads
// as one long dash. In each proportional face drawn scaled (the text, the
// italic and the display face) the hyphen gets one pixel more advance, the
// bar where it was; in each copy drawn at its own size it loses its last
// column of ink, so the pen's wider slot (the scaled face's advance) shows
// a clear column between two hyphens. The copies keep their own advance:
// the pen moves by the scaled face's.
void space_hyphens(ImFontAtlas& atlas, const std::vector<ImFont*>& scaled,
                   const std::vector<const ImFont*>& own_size) {
  for (ImFont* font : scaled) {
    ImFontGlyph* glyph = const_cast<ImFontGlyph*>(font->FindGlyphNoFallback('-'));
    if (glyph == nullptr) continue;
    glyph->AdvanceX += 1.0f;
    if (font->IndexAdvanceX.Size > '-') font->IndexAdvanceX['-'] = glyph->AdvanceX;
  }
  if (atlas.TexWidth <= 0) return;
  for (const ImFont* font : own_size) {
    auto* glyph = const_cast<ImFontGlyph*>(font->FindGlyphNoFallback('-'));
    if (glyph == nullptr || !glyph->Visible || glyph->X1 - glyph->X0 < 3.0f) continue;
    glyph->X1 -= 1.0f;
    glyph->U1 -= 1.0f / static_cast<float>(atlas.TexWidth);
  }
}

// A font's lookup tables hold two entries of four bytes for every code point
// up to its highest glyph, and the small faces' copies hold the replacement
// character (U+FFFD) far above the rest of what they draw (nothing past the
// dingbats): 64 K entries, half a megabyte a copy, for one glyph. That glyph
// is the font's fallback, which the toolkit returns for every code point
// past the tables' end anyway, with its advance, so the tables can stop at
// the last other glyph; `held_glyph` still finds it.
void end_tables_at_last_glyph(ImFont& font) {
  int last = 0;
  for (const ImFontGlyph& glyph : font.Glyphs) {
    if (glyph.Codepoint != static_cast<unsigned>(font.FallbackChar))
      last = std::max(last, static_cast<int>(glyph.Codepoint));
  }
  const int size = last + 1;
  if (font.FallbackGlyph == nullptr || size >= font.IndexLookup.Size) return;
  // Copied into tables of exactly that size: shrinking in place keeps the
  // whole allocation.
  ImVector<float> advances;
  advances.reserve(size);
  advances.resize(size);
  std::memcpy(advances.Data, font.IndexAdvanceX.Data, sizeof(float) * static_cast<std::size_t>(size));
  ImVector<ImWchar> lookup;
  lookup.reserve(size);
  lookup.resize(size);
  std::memcpy(lookup.Data, font.IndexLookup.Data, sizeof(ImWchar) * static_cast<std::size_t>(size));
  font.IndexAdvanceX.swap(advances);
  font.IndexLookup.swap(lookup);
}

// The ImGui range list of a slot: its share of the base set and of the
// characters wanted in its font, restricted to what the slot may draw and
// its face holds.
std::vector<ImWchar> slot_ranges(const AtlasSlot& slot, const FontFace& face, const Runs& base,
                                 const std::vector<char32_t>& wanted) {
  Runs runs;
  for (const auto& r : intersect_runs(intersect_runs(slot.allowed, base), face.characters)) {
    if (slot.cells == 0) {
      runs.push_back(r);
      continue;
    }
    for (char32_t c = r.first; c <= r.second; ++c) {
      if (cells_fit(slot, c)) runs.emplace_back(c, c);
    }
  }
  Runs extra;
  for (char32_t c : wanted) {
    if (runs_hold(slot.allowed, c) && face.holds(c) && cells_fit(slot, c)) extra.emplace_back(c, c);
  }
  runs = unite_runs(runs, extra);
  std::vector<ImWchar> out;
  out.reserve(runs.size() * 2 + 1);
  for (const auto& [lo, hi] : runs) {
    if (lo > IM_UNICODE_CODEPOINT_MAX) break;
    out.push_back(static_cast<ImWchar>(std::max<char32_t>(lo, 1)));
    out.push_back(static_cast<ImWchar>(std::min<char32_t>(hi, IM_UNICODE_CODEPOINT_MAX)));
  }
  out.push_back(0);
  return out;
}

}  // namespace

const CodepointRuns& atlas_base_set() { return base_runs(); }

// A digit's advance: every glyph of the monospace face has it. Without the
// face, the toolkit's built-in font stands in, whose cells are 7 pixels.
float monospace_cell(const FontSources& sources, float size) {
  const float advance = sources.advance(FaceId::Mono, '0', size);
  return advance > 0 ? advance : 7.0f;
}

// A grid slot of one cell also takes the characters of no width of their
// own (combining marks), which a grid draws in the cell they join.
bool takes_cells(int cells, char32_t c) {
  const int width = unicode_cell_width(c);
  return cells == 2 ? width == 2 : width <= 1;
}

bool AtlasPlan::can_draw(int font, char32_t c) const {
  if (font < 0 || static_cast<std::size_t>(font) >= fonts.size() || !sources) return false;
  for (const AtlasSlot& slot : fonts[static_cast<std::size_t>(font)].slots) {
    if (runs_hold(slot.allowed, c) && sources->face(slot.face).holds(c) && cells_fit(slot, c)) return true;
  }
  return false;
}

std::shared_ptr<const AtlasPlan> make_atlas_plan(float text_size,
                                                 std::shared_ptr<const FontSources> sources) {
  auto plan = std::make_shared<AtlasPlan>();
  plan->sources = sources;
  plan->base = base_runs();
  const auto slot = [](FaceId face, float size, const Runs& allowed, unsigned flags = 0) {
    AtlasSlot s;
    s.face = face;
    s.size = size;
    s.allowed = allowed;
    s.builder_flags = flags;
    return s;
  };
  const auto add = [&](AtlasFont font) {
    plan->fonts.push_back(std::move(font));
    return static_cast<int>(plan->fonts.size()) - 1;
  };
  // A proportional family: its face, the icons right after it, the symbols,
  // then CJK and emoji for what no face before them holds.
  const auto proportional = [&](float size, unsigned flags) {
    AtlasFont font;
    font.slots.push_back(slot(FaceId::Sans, size, kTextRanges, flags));
    font.slots.push_back(slot(FaceId::Icons, size, kIconRanges, flags));
    font.slots.push_back(slot(FaceId::Symbols, size, kSymbolRanges, flags));
    font.slots.push_back(slot(FaceId::Cjk, size, kEverything, flags));
    font.slots.push_back(slot(FaceId::Emoji, size, kEverything, flags));
    return font;
  };
  plan->text = add(proportional(text_size, 0));
  {
    // The editor's completion kinds (the florin) and fold markers (small
    // triangles) come from the monospace face itself, inside these ranges.
    // Code an agent writes uses what prose does: what the monospace face
    // lacks (letterlike symbols, many maths signs, some Greek and Cyrillic)
    // comes from the text face, so a character the text face draws is never
    // a "?" in a code block or a monospace chat. Wide characters (CJK,
    // emoji) take exactly two of its cells and the rest of CJK one, so the
    // columns of code and of the editor's grid stay whole.
    const float size = text_size - 1.0f;
    const float cell = monospace_cell(*sources, size);
    AtlasFont font;
    font.slots.push_back(slot(FaceId::Mono, size, kTextRanges));
    font.slots.push_back(slot(FaceId::Symbols, size, kSymbolRanges));
    font.slots.push_back(slot(FaceId::Icons, size, kIconRanges));
    font.slots.push_back(slot(FaceId::Sans, size, kTextRanges));
    for (const FaceId face : {FaceId::Cjk, FaceId::Emoji}) {
      for (const int cells : {2, 1}) {
        AtlasSlot s = slot(face, size, kEverything);
        s.cells = cells;
        s.cell = cell;
        font.slots.push_back(s);
      }
    }
    plan->mono = add(std::move(font));
  }
  plan->display = add(proportional(36.0f, 0));
  // Slanted text carries the same symbols and icons as upright text.
  plan->italic = add(proportional(text_size, ImGuiFreeTypeBuilderFlags_Oblique));
  // Every whole size from the smallest up to a pixel under the face's own.
  // How the copies are hinted. From 10 px the proportional faces take light
  // (vertical only) hinting: bars and dashes land on one row each and the
  // letters and arrows keep their shapes (fully hinted, an arrow's head
  // closes into a wedge that reads as a digit). Under 10 px light hinting
  // leaves a bar at half a pixel's ink, and the face's own hints draw it
  // solid. The monospace digits need their stems on whole columns too (a
  // zero whose right stem is spread over two columns reads as a six), which
  // the auto-hinter's full hinting gives from 11 px; under that it widens
  // the glyphs past their cells, and the face's own hints draw them better.
  const auto sans_hinting = [](float size) -> unsigned {
    return size >= 10.0f ? ImGuiFreeTypeBuilderFlags_LightHinting : 0;
  };
  const auto copies = [&](int base, FaceId face, float base_size, auto hinting) {
    if (sources->face(face).empty()) return;
    std::vector<std::pair<float, int>> list;
    for (float size = kSmallestNativeSize; size <= base_size - 1.0f; size += 1.0f) {
      const unsigned flags = hinting(size);
      AtlasFont font;
      font.slots.push_back(
          slot(face, size, size >= 13.0f ? kSmallTextRangesNotoArrows : kSmallTextRanges, flags));
      font.slots.push_back(slot(FaceId::Symbols, size, kSmallSymbolRanges, flags));
      list.emplace_back(size, add(std::move(font)));
    }
    plan->small.emplace_back(base, std::move(list));
  };
  copies(plan->text, FaceId::Sans, text_size, sans_hinting);
  copies(plan->italic, FaceId::Sans, text_size,
         [&](float size) { return sans_hinting(size) | ImGuiFreeTypeBuilderFlags_Oblique; });
  copies(plan->mono, FaceId::Mono, text_size - 1.0f,
         [](float size) -> unsigned { return size >= 11.0f ? ImGuiFreeTypeBuilderFlags_ForceAutoHint : 0; });
  {
    AtlasFont font;
    font.name = "matrix";
    font.slots.push_back(slot(FaceId::Matrix, text_size, kKatakanaRanges));
    plan->matrix = add(std::move(font));
  }
  for (const AtlasSlot& s : plan->fonts[static_cast<std::size_t>(plan->text)].slots)
    plan->text_reach =
        unite_runs(plan->text_reach, intersect_runs(s.allowed, sources->face(s.face).characters));
  return plan;
}

AppFonts build_planned_fonts(std::shared_ptr<const AtlasPlan> plan, const GlyphWants& wants) {
  AppFonts fonts;
  fonts.plan = plan;
  fonts.atlas.reset(IM_NEW(ImFontAtlas)());
  ImFontAtlas& atlas = *fonts.atlas;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // The widened quads read half a texel into this padding.
  atlas.TexGlyphPadding = std::max(atlas.TexGlyphPadding, 1);
  // The texture as tall as its glyphs need, not the next power of two: the
  // small faces' copies would otherwise double it.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  const FontSources& sources = *plan->sources;
  static const std::vector<char32_t> kNone;
  // The ranges are read when the atlas is built (and again should the
  // toolkit ever build it anew), so they live as long as the atlas.
  auto ranges = std::make_shared<std::vector<std::vector<ImWchar>>>();
  ranges->reserve(64);
  std::vector<ImFont*> by_index(plan->fonts.size(), nullptr);
  for (std::size_t i = 0; i < plan->fonts.size(); ++i) {
    const AtlasFont& planned = plan->fonts[i];
    const std::vector<char32_t>& wanted = i < wants.size() ? wants[i] : kNone;
    ImFont* font = nullptr;
    for (const AtlasSlot& s : planned.slots) {
      const FontFace& face = sources.face(s.face);
      if (face.empty()) continue;
      ranges->push_back(slot_ranges(s, face, plan->base, wanted));
      if (ranges->back().size() < 2 && font != nullptr) continue;  // nothing for this face here
      ImFontConfig config;
      config.FontData = const_cast<char*>(face.bytes.data());
      config.FontDataSize = static_cast<int>(face.bytes.size());
      // Marked as the atlas's while it is added: the toolkit copies the
      // bytes of every font it does not own (the CJK face alone is 19 MB, in
      // five fonts). It never frees them: they are the sources' mapping.
      config.FontDataOwnedByAtlas = true;
      config.FontNo = face.index;
      config.SizePixels = s.size;
      config.GlyphRanges = ranges->back().data();
      config.FontBuilderFlags = s.builder_flags;
      config.MergeMode = font != nullptr;
      config.PixelSnapH = true;
      if (s.cells > 0) {
        config.GlyphMinAdvanceX = config.GlyphMaxAdvanceX = s.cell * static_cast<float>(s.cells);
      }
      if (!config.MergeMode && planned.name != nullptr)
        std::snprintf(config.Name, sizeof config.Name, "%s", planned.name);
      ImFont* added = atlas.AddFont(&config);
      atlas.ConfigData.back().FontDataOwnedByAtlas = false;
      if (font == nullptr) font = added;
    }
    if (font == nullptr && planned.name == nullptr && !planned.slots.empty() &&
        (static_cast<int>(i) == plan->text || static_cast<int>(i) == plan->mono ||
         static_cast<int>(i) == plan->display || static_cast<int>(i) == plan->italic)) {
      // The family's face did not load: the toolkit's built-in font stands in.
      font = atlas.AddFontDefault();
    }
    by_index[i] = font;
  }
  if (!atlas.Build()) {
    // A font that FreeType refuses: fall back to the built-in font alone.
    atlas.Clear();
    ImFont* stand_in = atlas.AddFontDefault();
    std::fill(by_index.begin(), by_index.end(), nullptr);
    for (int role : {plan->text, plan->mono, plan->display, plan->italic})
      if (role >= 0) by_index[static_cast<std::size_t>(role)] = stand_in;
    atlas.Build();
  }
  fonts.ranges = ranges;
  fonts.by_index = by_index;
  const auto at = [&](int i) { return i < 0 ? nullptr : by_index[static_cast<std::size_t>(i)]; };
  fonts.text = at(plan->text);
  fonts.mono = at(plan->mono) ? at(plan->mono) : fonts.text;
  fonts.display = at(plan->display) ? at(plan->display) : fonts.text;
  fonts.italic = at(plan->italic) ? at(plan->italic) : fonts.text;
  fonts.matrix = at(plan->matrix);
  fonts.icons = !sources.face(FaceId::Icons).empty();
  fonts.symbols = !sources.face(FaceId::Symbols).empty();

  std::vector<const ImFont*> own_size;
  for (const auto& [base, copies] : plan->small) {
    ImFont* base_font = at(base);
    if (base_font == nullptr) continue;
    std::vector<NativeFace> faces;
    for (const auto& [size, index] : copies) {
      ImFont* copy = at(index);
      // A copy whose face did not load holds no glyphs and draws nothing.
      if (copy == nullptr || copy->Glyphs.empty()) continue;
      faces.push_back(NativeFace{size, copy});
      own_size.push_back(copy);
    }
    if (!faces.empty()) fonts.small_faces.emplace_back(base_font, std::move(faces));
  }
  std::vector<const ImFont*> sans_copies;
  for (const auto& [base, copies] : fonts.small_faces) {
    if (base == fonts.mono) continue;
    for (const NativeFace& face : copies) sans_copies.push_back(face.font);
  }
  if (fonts.text != fonts.mono) {
    std::vector<ImFont*> sans_faces = {fonts.text, fonts.display};
    if (fonts.italic != fonts.text) sans_faces.push_back(fonts.italic);
    space_hyphens(atlas, sans_faces, sans_copies);
  }
  widen_glyph_quads(atlas, own_size);
  for (ImFont* font : atlas.Fonts) {
    if (std::find(own_size.begin(), own_size.end(), font) != own_size.end()) end_tables_at_last_glyph(*font);
  }
  // The texture data is made here, off the interface thread. The glyphs are
  // coverage only, so one byte a texel is all the texture needs.
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
  return fonts;
}

AppFonts build_app_fonts(float text_size) {
  return build_planned_fonts(make_atlas_plan(text_size, FontSources::shared()));
}

namespace {

// The installed atlas's texture when it is ours (one channel), else 0 and
// the GL back end holds an RGBA one.
GLuint g_coverage_texture = 0;

// Whether the context can show a one-channel texture as white with that
// channel as alpha (GL 3.3, or the swizzle extension before it).
bool texture_swizzle_available() {
  GLint major = 0;
  GLint minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return major > 3 || (major == 3 && minor >= 3) || SDL_GL_ExtensionSupported("GL_ARB_texture_swizzle");
}

// Uploads the atlas's coverage as a one-channel texture read as (1, 1, 1,
// coverage): a quarter of the memory the driver keeps for an RGBA copy.
// False, with nothing made, when the context cannot swizzle.
bool upload_coverage_texture(ImFontAtlas& atlas) {
  if (!texture_swizzle_available()) return false;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  GLint bound = 0;
  GLint alignment = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  if (g_coverage_texture == 0) glGenTextures(1, &g_coverage_texture);
  glBindTexture(GL_TEXTURE_2D, g_coverage_texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_coverage_texture)));
  return true;
}

// Puts the installed atlas's pixels on the GPU (again, after it grew) and
// frees them: a later upload takes the pixels of the next growth.
void upload_installed_atlas(ImFontAtlas& atlas) {
  if (!upload_coverage_texture(atlas)) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  atlas.ClearTexData();
}

}  // namespace

void install_app_fonts(AppFonts& fonts) {
  if (!fonts.atlas) return;
  ImGuiIO& io = ImGui::GetIO();
  stop_glyph_growth();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  release_app_fonts_texture();
  ImFontAtlas* old = io.Fonts;
  io.Fonts = fonts.atlas.release();  // the context frees the atlas it holds
  IM_DELETE(old);
  io.FontDefault = fonts.text;
  if (!upload_coverage_texture(*io.Fonts)) ImGui_ImplOpenGL3_CreateFontsTexture();
  use_small_faces(fonts);
  if (fonts.plan) start_glyph_growth(fonts, *io.Fonts, upload_installed_atlas);
}

void use_small_faces(const AppFonts& fonts) {
  clear_native_faces();
  for (const auto& [base, faces] : fonts.small_faces) set_native_faces(base, faces);
}

void release_app_fonts_texture() {
  stop_glyph_growth();
  clear_native_faces();
  if (g_coverage_texture == 0) return;
  glDeleteTextures(1, &g_coverage_texture);
  g_coverage_texture = 0;
  ImGui::GetIO().Fonts->SetTexID(nullptr);
}

}  // namespace mossvane
