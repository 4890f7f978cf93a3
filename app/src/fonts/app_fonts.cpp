#include "fonts/app_fonts.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "fonts/embedded_fonts.hpp"

namespace mossvane {

void AtlasDeleter::operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }

namespace {

std::span<const char> as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One face's file, added to the atlas at many sizes and as merged ranges.
// The toolkit copies the whole file for every font added whose data it is
// not to free (about 30 MB for the small sizes alone), so each font is
// added as if the atlas owned the bytes, from one copy per file read from
// disk (bytes built into the program are not copied at all), and
// `settle_shared_faces` then leaves the freeing of each copy to one font.
// The atlas only reads them (at build, and when it rasterises again for a
// later upload).
class SharedFace {
 public:
  static SharedFace copied(std::span<const char> data) { return SharedFace(data, false); }
  static SharedFace built_in(std::span<const char> data) { return SharedFace(data, true); }

  ImFont* add(ImFontAtlas& atlas, float size, ImFontConfig config, const ImWchar* ranges = nullptr) {
    if (data_.empty()) return nullptr;
    void* bytes = const_cast<char*>(data_.data());
    if (!built_in_) {
      if (copy_ == nullptr) {
        copy_ = IM_ALLOC(data_.size());
        std::memcpy(copy_, data_.data(), data_.size());
      }
      bytes = copy_;
    }
    config.FontDataOwnedByAtlas = true;
    return atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(data_.size()), size, &config, ranges);
  }
  bool empty() const { return data_.empty(); }
  bool built_in() const { return built_in_; }
  const void* bytes() const { return built_in_ ? static_cast<const void*>(data_.data()) : copy_; }

 private:
  SharedFace(std::span<const char> data, bool built_in) : data_(data), built_in_(built_in) {}
  std::span<const char> data_;
  bool built_in_;
  void* copy_ = nullptr;  // freed by the atlas once settled
};

// Before the atlas is built or cleared: of the fonts sharing a copy, the
// first frees it; bytes built into the program are freed by none.
void settle_shared_faces(ImFontAtlas& atlas, std::initializer_list<const SharedFace*> faces) {
  std::vector<const void*> freed;
  for (ImFontConfig& config : atlas.ConfigData) {
    for (const SharedFace* face : faces) {
      if (face->bytes() == nullptr || config.FontData != face->bytes()) continue;
      const bool first =
          !face->built_in() && std::find(freed.begin(), freed.end(), config.FontData) == freed.end();
      config.FontDataOwnedByAtlas = first;
      if (first) freed.push_back(config.FontData);
    }
  }
}

// Phosphor's icons live in the private use area.
const ImWchar kIconRanges[] = {0xE000, 0xF8FF, 0};
// Arrows, mathematical operators (the minus sign of "+4 −4"), technical and
// geometric symbols, box drawing, dingbats: Noto Sans Symbols fills in what
// the text font lacks.
const ImWchar kSymbolRanges[] = {0x2190, 0x2BFF, 0};
// Latin with its extensions, Greek and Cyrillic, general punctuation (dashes,
// quotes, bullets, the ellipsis), super- and subscripts, currency and letter
// signs, and the symbol blocks above, which agent text and code use as
// written. The text font's own glyph wins where both fonts have one.
const ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000,
                               0x214F, 0x2190, 0x2BFF, 0xFFFD, 0xFFFD, 0};
const ImWchar kKatakanaRanges[] = {0x30A0, 0x30FF, 0};
// What small text is written in: Latin with Latin-1 and Extended-A, general
// punctuation, arrows, mathematical operators, technical symbols, geometric
// shapes through the dingbats (bullets, triangles, warning signs, check
// marks). Glyphs outside these (the icons, box drawing, other scripts) are
// drawn from the scaled face.
const ImWchar kSmallTextRanges[] = {0x0020, 0x017F, 0x2000, 0x206F, 0x2190, 0x23FF,
                                    0x25A0, 0x27BF, 0xFFFD, 0xFFFD, 0};
// From 13 px the four plain arrows come from Noto Sans Symbols: DejaVu's
// arrow at 13 px, its head filled, is read as a "3" before a digit.
const ImWchar kSmallTextRangesNotoArrows[] = {0x0020, 0x017F, 0x2000, 0x206F, 0x2194, 0x23FF,
                                              0x25A0, 0x27BF, 0xFFFD, 0xFFFD, 0};
const ImWchar kSmallSymbolRanges[] = {0x2190, 0x23FF, 0x25A0, 0x27BF, 0};
// The smallest size given a copy of its own: the chat's small text at the
// smallest chat size.
constexpr float kSmallestNativeSize = 8.0f;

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

ImFontConfig merged() {
  ImFontConfig c;
  c.MergeMode = true;
  c.PixelSnapH = true;
  return c;
}

}  // namespace

AppFonts build_app_fonts(float text_size) {
  AppFonts fonts;
  fonts.atlas.reset(IM_NEW(ImFontAtlas)());
  ImFontAtlas& atlas = *fonts.atlas;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // The widened quads read half a texel into this padding.
  atlas.TexGlyphPadding = std::max(atlas.TexGlyphPadding, 1);
  // The texture as tall as its glyphs need, not the next power of two: the
  // small faces' copies would otherwise double it.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

  const std::vector<char> sans_file = read_font_file(kDejaVuSansPath);
  const std::vector<char> mono_file = read_font_file(kDejaVuSansMonoPath);
  const std::vector<char> symbols_file = read_font_file(kNotoSymbolsPath);
  SharedFace sans = SharedFace::copied(sans_file);
  SharedFace mono = SharedFace::copied(mono_file);
  SharedFace symbols = SharedFace::copied(symbols_file);
  SharedFace icons = SharedFace::built_in(as_chars(phosphor_font_bytes()));

  // `fallback`, merged last, fills in what the family's own face and the
  // symbols lack (the toolkit keeps the first glyph a code point gets).
  auto family = [&](SharedFace& base, float size, bool icons_first, SharedFace* fallback) -> ImFont* {
    ImFontConfig plain;
    ImFont* font = base.add(atlas, size, plain, kTextRanges);
    if (!font) font = atlas.AddFontDefault();
    const ImFontConfig merge = merged();
    if (icons_first && icons.add(atlas, size, merge, kIconRanges)) fonts.icons = true;
    if (symbols.add(atlas, size, merge, kSymbolRanges)) fonts.symbols = true;
    if (!icons_first && icons.add(atlas, size, merge, kIconRanges)) fonts.icons = true;
    if (fallback != nullptr) (void)fallback->add(atlas, size, merge, kTextRanges);
    return font;
  };
  // Icons right after the proportional font; at the end of the monospace one.
  fonts.text = family(sans, text_size, true, nullptr);
  // The editor's completion kinds (the florin) and fold markers (small
  // triangles) come from the monospace face itself, inside these ranges.
  // Code an agent writes uses what prose does: what the monospace face
  // lacks (letterlike symbols, many maths signs, some Greek and Cyrillic)
  // comes from the text face, so a character the text face draws is never
  // a "?" in a code block or a monospace chat.
  fonts.mono = family(mono, text_size - 1.0f, false, &sans);
  fonts.display = family(sans, 36.0f, true, nullptr);
  {
    // Slanted text carries the same symbols and icons as upright text.
    ImFontConfig slanted;
    slanted.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_Oblique;
    fonts.italic = sans.add(atlas, text_size, slanted, kTextRanges);
    if (fonts.italic) {
      const ImFontConfig merge = merged();
      (void)icons.add(atlas, text_size, merge, kIconRanges);
      (void)symbols.add(atlas, text_size, merge, kSymbolRanges);
    } else {
      fonts.italic = fonts.text;
    }
  }
  // Every whole size from the smallest up to a pixel under the face's own.
  std::vector<std::pair<ImFont*, std::vector<std::pair<float, ImFont*>>>> small;
  auto small_copies = [&](ImFont* base, SharedFace& face, float base_size, auto hinting) {
    if (base == nullptr || face.empty()) return;
    std::vector<std::pair<float, ImFont*>> copies;
    for (float size = kSmallestNativeSize; size <= base_size - 1.0f; size += 1.0f) {
      ImFontConfig own;
      own.FontBuilderFlags = static_cast<unsigned>(hinting(size));
      ImFont* copy =
          face.add(atlas, size, own, size >= 13.0f ? kSmallTextRangesNotoArrows : kSmallTextRanges);
      if (copy == nullptr) continue;
      ImFontConfig merge = merged();
      merge.FontBuilderFlags = own.FontBuilderFlags;
      (void)symbols.add(atlas, size, merge, kSmallSymbolRanges);
      copies.emplace_back(size, copy);
    }
    small.emplace_back(base, std::move(copies));
  };
  // How the copies are hinted. From 10 px the proportional faces take light
  // (vertical only) hinting: bars and dashes land on one row each and the
  // letters and arrows keep their shapes (fully hinted, an arrow's head
  // closes into a wedge that reads as a digit). Under 10 px light hinting
  // leaves a bar at half a pixel's ink, and the face's own hints draw it
  // solid. The monospace digits need their stems on whole columns too (a
  // zero whose right stem is spread over two columns reads as a six), which
  // the auto-hinter's full hinting gives from 11 px; under that it widens
  // the glyphs past their cells, and the face's own hints draw them better.
  const auto sans_hinting = [](float size) {
    return size >= 10.0f ? ImGuiFreeTypeBuilderFlags_LightHinting : 0;
  };
  small_copies(fonts.text, sans, text_size, sans_hinting);
  if (fonts.italic != fonts.text) {
    small_copies(fonts.italic, sans, text_size,
                 [&](float size) { return sans_hinting(size) | ImGuiFreeTypeBuilderFlags_Oblique; });
  }
  if (fonts.mono != fonts.text) {
    small_copies(fonts.mono, mono, text_size - 1.0f,
                 [](float size) { return size >= 11.0f ? ImGuiFreeTypeBuilderFlags_ForceAutoHint : 0; });
  }
  ImFontConfig matrix_config;
  std::snprintf(matrix_config.Name, sizeof matrix_config.Name, "matrix");
  SharedFace matrix = SharedFace::built_in(as_chars(matrix_font_bytes()));
  fonts.matrix = matrix.add(atlas, text_size, matrix_config, kKatakanaRanges);
  settle_shared_faces(atlas, {&sans, &mono, &symbols, &icons, &matrix});
  if (!atlas.Build()) {
    // A font that FreeType refuses: fall back to the built-in font alone.
    atlas.Clear();
    fonts.text = fonts.display = fonts.mono = fonts.italic = atlas.AddFontDefault();
    fonts.matrix = nullptr;
    fonts.icons = fonts.symbols = false;
    small.clear();
    atlas.Build();
  }
  std::vector<const ImFont*> own_size;
  for (auto& [base, copies] : small) {
    std::vector<NativeFace> faces;
    for (const auto& [size, copy] : copies) {
      // A copy whose face did not load holds no glyphs and draws nothing.
      if (copy->Glyphs.empty()) continue;
      faces.push_back(NativeFace{size, copy});
      own_size.push_back(copy);
    }
    if (!faces.empty()) fonts.small_faces.emplace_back(base, std::move(faces));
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
  // The texture data is made here, off the interface thread. The glyphs are
  // coverage only, so one byte a texel is all the texture needs.
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
  return fonts;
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
  glGenTextures(1, &g_coverage_texture);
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

}  // namespace

void install_app_fonts(AppFonts& fonts) {
  if (!fonts.atlas) return;
  ImGuiIO& io = ImGui::GetIO();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  release_app_fonts_texture();
  ImFontAtlas* old = io.Fonts;
  io.Fonts = fonts.atlas.release();  // the context frees the atlas it holds
  IM_DELETE(old);
  io.FontDefault = fonts.text;
  if (!upload_coverage_texture(*io.Fonts)) ImGui_ImplOpenGL3_CreateFontsTexture();
  use_small_faces(fonts);
}

void use_small_faces(const AppFonts& fonts) {
  clear_native_faces();
  for (const auto& [base, faces] : fonts.small_faces) set_native_faces(base, faces);
}

void release_app_fonts_texture() {
  clear_native_faces();
  if (g_coverage_texture == 0) return;
  glDeleteTextures(1, &g_coverage_texture);
  g_coverage_texture = 0;
  ImGui::GetIO().Fonts->SetTexID(nullptr);
}

}  // namespace mossvane
