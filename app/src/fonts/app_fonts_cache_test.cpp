// The view tests' saved atlas against a fresh build: every field a view
// reads comes back the same, text measures and draws into the same
// vertices, and a file that is short, of another key or not one at all is
// refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font_cache.hpp"
#include "fonts/app_fonts.hpp"
#include "fonts/native_text.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::load_app_fonts;
using testing::save_app_fonts;

// The key the fixture's tests save under. Loading must be given the same bytes, and the refusal
// test passes a different string to see the file turned down.
constexpr const char* kKey = "a test's key\n";

// Fonts of two atlases live at different addresses, so they are compared by their place in the
// atlas's list. A null font, or one of another atlas, gives -1, which makes "absent on both sides"
// count as equal.
int font_index(const ImFontAtlas& atlas, const ImFont* font) {
  for (int i = 0; i < atlas.Fonts.Size; ++i) {
    if (atlas.Fonts[i] == font) return i;
  }
  return -1;
}

template <typename T>
std::vector<T> as_vector(const ImVector<T>& v) {
  return std::vector<T>(v.begin(), v.end());
}

// The glyphs must match in order as well as in content, because the lookup tables refer to them by
// position. Floats are compared exactly, since a save has to give back the same bits. The size
// check comes first and returns on a mismatch, so `b.Glyphs[g]` stays in range.
void expect_same_glyphs(const ImFont& a, const ImFont& b, int font) {
  ASSERT_EQ(a.Glyphs.Size, b.Glyphs.Size) << "font " << font;
  for (int g = 0; g < a.Glyphs.Size; ++g) {
    const ImFontGlyph& x = a.Glyphs[g];
    const ImFontGlyph& y = b.Glyphs[g];
    ASSERT_TRUE(x.Codepoint == y.Codepoint && x.Visible == y.Visible && x.Colored == y.Colored &&
                x.AdvanceX == y.AdvanceX && x.X0 == y.X0 && x.Y0 == y.Y0 && x.X1 == y.X1 && x.Y1 == y.Y1 &&
                x.U0 == y.U0 && x.V0 == y.V0 && x.U1 == y.U1 && x.V1 == y.V1)
        << "font " << font << " glyph " << g << " U+" << std::hex << x.Codepoint;
  }
}

// Plain values are compared directly. Pointers into an atlas's own buffers are turned into offsets
// first, as the two atlases never share addresses. A failed ASSERT leaves only this function, so
// the caller goes on to the next font.
void expect_same_font(const ImFontAtlas& built, const ImFont& a, const ImFontAtlas& loaded, const ImFont& b,
                      int font) {
  SCOPED_TRACE("font " + std::to_string(font));
  EXPECT_EQ(a.FontSize, b.FontSize);
  EXPECT_EQ(a.Scale, b.Scale);
  EXPECT_EQ(a.Ascent, b.Ascent);
  EXPECT_EQ(a.Descent, b.Descent);
  EXPECT_EQ(a.MetricsTotalSurface, b.MetricsTotalSurface);
  EXPECT_EQ(a.FallbackChar, b.FallbackChar);
  EXPECT_EQ(a.EllipsisChar, b.EllipsisChar);
  EXPECT_EQ(a.DotChar, b.DotChar);
  EXPECT_EQ(a.FallbackAdvanceX, b.FallbackAdvanceX);
  EXPECT_EQ(a.DirtyLookupTables, b.DirtyLookupTables);
  EXPECT_EQ(0, std::memcmp(a.Used4kPagesMap, b.Used4kPagesMap, sizeof a.Used4kPagesMap));
  EXPECT_EQ(as_vector(a.IndexAdvanceX), as_vector(b.IndexAdvanceX));
  EXPECT_EQ(as_vector(a.IndexLookup), as_vector(b.IndexLookup));
  expect_same_glyphs(a, b, font);
  // Both must be null or both set before the offsets below can be taken.
  ASSERT_EQ(a.FallbackGlyph == nullptr, b.FallbackGlyph == nullptr);
  if (a.FallbackGlyph != nullptr) {
    // The fallback points into the font's own glyph buffer: a pointer to the sixth glyph gives 5
    // in either atlas, whatever the addresses are.
    EXPECT_EQ(a.FallbackGlyph - a.Glyphs.Data, b.FallbackGlyph - b.Glyphs.Data);
  }
  // The loaded font has to point back at the loaded atlas. A pointer carried over from the built
  // one would dangle once that atlas is freed.
  EXPECT_EQ(b.ContainerAtlas, &loaded);
  EXPECT_TRUE(b.IsLoaded());
  EXPECT_EQ(a.ConfigDataCount, b.ConfigDataCount);
  ASSERT_NE(b.ConfigData, nullptr);
  EXPECT_EQ(a.ConfigData - built.ConfigData.Data, b.ConfigData - loaded.ConfigData.Data);
  EXPECT_STREQ(a.GetDebugName(), b.GetDebugName());
}

// Compares two whole sets, the second of which must come from a load: the checks for absent font
// data apply to it alone. Sizes and counts are asserted before the loops and memory comparisons
// that depend on them.
void expect_same_fonts(const AppFonts& built, const AppFonts& loaded) {
  const ImFontAtlas& a = *built.atlas;
  const ImFontAtlas& b = *loaded.atlas;
  EXPECT_TRUE(b.IsBuilt());
  EXPECT_TRUE(b.TexReady);
  EXPECT_EQ(a.Flags, b.Flags);
  EXPECT_EQ(a.TexGlyphPadding, b.TexGlyphPadding);
  // A pointer compared by address, which works because both atlases live in one process and should
  // name the same builder.
  EXPECT_EQ(a.FontBuilderIO, b.FontBuilderIO);
  ASSERT_EQ(a.TexWidth, b.TexWidth);
  ASSERT_EQ(a.TexHeight, b.TexHeight);
  ASSERT_NE(b.TexPixelsAlpha8, nullptr);
  // The alpha texture holds one byte per pixel, so its length is width times height: 2048 by 1024
  // would be 2097152 bytes. The cast makes the product a size_t rather than an int.
  EXPECT_EQ(0, std::memcmp(a.TexPixelsAlpha8, b.TexPixelsAlpha8, static_cast<std::size_t>(a.TexWidth) * a.TexHeight));
  EXPECT_EQ(a.TexUvScale.x, b.TexUvScale.x);
  EXPECT_EQ(a.TexUvScale.y, b.TexUvScale.y);
  EXPECT_EQ(a.TexUvWhitePixel.x, b.TexUvWhitePixel.x);
  EXPECT_EQ(a.TexUvWhitePixel.y, b.TexUvWhitePixel.y);
  EXPECT_EQ(0, std::memcmp(a.TexUvLines, b.TexUvLines, sizeof a.TexUvLines));
  EXPECT_EQ(a.PackIdMouseCursors, b.PackIdMouseCursors);
  EXPECT_EQ(a.PackIdLines, b.PackIdLines);
  ASSERT_EQ(a.CustomRects.Size, b.CustomRects.Size);
  for (int i = 0; i < a.CustomRects.Size; ++i) {
    const ImFontAtlasCustomRect& x = a.CustomRects[i];
    const ImFontAtlasCustomRect& y = b.CustomRects[i];
    // A rectangle's font is compared by index, so rectangles that belong to no font match as -1 on
    // both sides.
    EXPECT_TRUE(x.Width == y.Width && x.Height == y.Height && x.X == y.X && x.Y == y.Y && x.GlyphID == y.GlyphID &&
                x.GlyphAdvanceX == y.GlyphAdvanceX && x.GlyphOffset.x == y.GlyphOffset.x &&
                x.GlyphOffset.y == y.GlyphOffset.y && font_index(a, x.Font) == font_index(b, y.Font))
        << "custom rect " << i;
  }
  ASSERT_EQ(a.ConfigData.Size, b.ConfigData.Size);
  for (int i = 0; i < a.ConfigData.Size; ++i) {
    const ImFontConfig& x = a.ConfigData[i];
    const ImFontConfig& y = b.ConfigData[i];
    EXPECT_STREQ(x.Name, y.Name);
    EXPECT_EQ(x.SizePixels, y.SizePixels);
    EXPECT_EQ(x.MergeMode, y.MergeMode);
    EXPECT_EQ(x.FontBuilderFlags, y.FontBuilderFlags);
    EXPECT_EQ(font_index(a, x.DstFont), font_index(b, y.DstFont));
    // A loaded configuration carries no font file bytes, so the atlas cannot be rasterised again
    // from it, and the cleared ownership flag tells the atlas it has nothing to free.
    EXPECT_EQ(y.FontData, nullptr);
    EXPECT_FALSE(y.FontDataOwnedByAtlas);
  }
  ASSERT_EQ(a.Fonts.Size, b.Fonts.Size);
  for (int i = 0; i < a.Fonts.Size; ++i) expect_same_font(a, *a.Fonts[i], b, *b.Fonts[i], i);

  EXPECT_EQ(font_index(a, built.text), font_index(b, loaded.text));
  EXPECT_EQ(font_index(a, built.display), font_index(b, loaded.display));
  EXPECT_EQ(font_index(a, built.mono), font_index(b, loaded.mono));
  EXPECT_EQ(font_index(a, built.italic), font_index(b, loaded.italic));
  EXPECT_EQ(font_index(a, built.matrix), font_index(b, loaded.matrix));
  // Equal indices above would also pass with -1 on both sides, so the katakana font is required to
  // be there. The test therefore needs that subset to load on the machine.
  ASSERT_NE(loaded.matrix, nullptr);
  EXPECT_STREQ(loaded.matrix->GetDebugName(), "matrix");
  EXPECT_EQ(built.icons, loaded.icons);
  EXPECT_EQ(built.symbols, loaded.symbols);
  ASSERT_EQ(built.small_faces.size(), loaded.small_faces.size());
  for (std::size_t i = 0; i < built.small_faces.size(); ++i) {
    const auto& [base_a, faces_a] = built.small_faces[i];
    const auto& [base_b, faces_b] = loaded.small_faces[i];
    EXPECT_EQ(font_index(a, base_a), font_index(b, base_b));
    ASSERT_EQ(faces_a.size(), faces_b.size());
    for (std::size_t f = 0; f < faces_a.size(); ++f) {
      // Faces are compared position by position, so their order by size has to survive the save
      // too.
      EXPECT_EQ(faces_a[f].size, faces_b[f].size);
      EXPECT_EQ(font_index(a, faces_a[f].font), font_index(b, faces_b[f].font));
    }
  }
}

// Output of one run. The text of case i has its width at `sizes[2 * i]` and its height right
// after. Vertices and indices of all draw lists are joined end to end, and indices still count
// from the start of their own list, so they serve for comparing runs, not for drawing.
struct Drawn {
  std::vector<float> sizes;  // CalcTextSize's width and height per text
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;
};

// Lays out and draws the same texts as the view driver sets the atlas up:
// symbols, an icon, small text from the copies at their own size, the
// monospace, italic and display faces.
Drawn draw_texts(AppFonts& fonts) {
  ImGui::CreateContext(fonts.atlas.get());  // the atlas stays the test's
  ImGuiIO& io = ImGui::GetIO();
  // Without a settings file no window state passes from one run to the next, which could move the
  // vertices.
  io.IniFilename = nullptr;
  // No platform back end runs here, so the values NewFrame reads are set by hand, the same for
  // both runs.
  io.DisplaySize = ImVec2(800, 600);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  // NewFrame needs an atlas with its texture ready, and there is no renderer to ask for it. ImGui
  // builds the atlas at this call if it has no pixels, which is what the drawing test later rules
  // out for the loaded one.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.FontDefault = fonts.text;
  // Has to follow CreateContext, as the small faces must belong to the atlas the context draws
  // with.
  use_small_faces(fonts);

  struct Case {
    ImFont* font;
    float size;
    const char* text;
  };
  // The second text is split after \x92 because a hex escape swallows every hex digit that
  // follows: joined, \x924 would be read as one escape.
  const Case cases[] = {
      {fonts.text, 14.0f, "Hello, world \xe2\x80\x94 \xe2\x80\x9cquoted\xe2\x80\x9d\xe2\x80\xa6 a---b"},
      {fonts.text, 14.0f, "+4 \xe2\x88\x92" "4 \xe2\x86\x92 \xe2\x9c\x93 \xe2\x9a\xa0 \xe2\x94\x80\xe2\x94\x82"},
      {fonts.text, 14.0f, "icon \xee\x86\xa8 here"},
      {fonts.text, 10.0f, "small text 0123 \xe2\x88\x92 \xe2\x86\x92 -"},
      {fonts.text, 12.5f, "between sizes \xe2\x80\xa2 \xc3\xa9"},
      {fonts.mono, 9.0f, "mono 0O0 {x} \xe2\x86\x90"},
      {fonts.mono, 13.0f, "int main() { return 0; }"},
      {fonts.italic, 11.0f, "slanted \xe2\x80\x93 words"},
      {fonts.display, 36.0f, "Display"},
      {fonts.matrix, 14.0f, "\xe3\x82\xa2\xe3\x82\xa4\xe3\x82\xa6"},
  };
  Drawn drawn;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("texts");
  float y = 20.0f;
  for (const Case& c : cases) {
    ImGui::PushFont(c.font);
    // The huge width limit and zero wrap width measure the text as one unbroken line. The font is
    // dereferenced, so each face in the table must have loaded.
    const ImVec2 size = c.font->CalcTextSizeA(c.size, 1e9f, 0.0f, c.text);
    drawn.sizes.push_back(size.x);
    drawn.sizes.push_back(size.y);
    // Each text is drawn twice: here at the case's size and a fractional x, which brings rounding
    // into the comparison, and below through the window's layout at the pushed font's own size.
    ImGui::GetWindowDrawList()->AddText(c.font, c.size, ImVec2(10.3f, y), IM_COL32_WHITE, c.text);
    ImGui::TextUnformatted(c.text);
    ImGui::PopFont();
    // Ten texts put y at 20 to 380, inside the 600 high window. ImGui skips text outside the clip
    // rectangle, and skipped text would compare nothing.
    y += 40.0f;
  }
  ImGui::End();
  ImGui::Render();
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    // Copied out because the draw lists go away with the context.
    drawn.vertices.insert(drawn.vertices.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
    drawn.indices.insert(drawn.indices.end(), list->IdxBuffer.begin(), list->IdxBuffer.end());
  }
  // Undoes `use_small_faces`, so the next run does not start with faces of this run's atlas.
  clear_native_faces();
  ImGui::DestroyContext();
  return drawn;
}

// A file that cannot be opened reads as an empty string, which the caller's size check catches.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncating matters because the refusal test writes cases of different lengths to one path, and a
// short one must not keep the tail of the one before.
void write_all(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fonts are built once and shared by the suite's tests, since rasterising them is the slow
// part, while each test has its own directory. A test must leave the shared atlas fit for the
// others to compare against.
class AppFontsCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { built_ = new AppFonts(build_app_fonts()); }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }

  // Saves the shared fonts into this test's directory. EXPECT is used because ASSERT cannot return
  // from a function with a result, so after a failed save the path still comes back and the
  // caller's load reports it as well.
  std::filesystem::path saved() {
    const auto file = dir_ / "fonts.atlas";
    EXPECT_TRUE(save_app_fonts(*built_, file, kKey));
    return file;
  }

  static AppFonts* built_;
  testing::TempDir dir_;
};

AppFonts* AppFontsCache::built_ = nullptr;

TEST_F(AppFontsCache, LoadedAtlasHoldsWhatTheBuildMade) {
  ASSERT_TRUE(built_->atlas && built_->atlas->IsBuilt());
  const auto loaded = load_app_fonts(saved(), kKey);
  ASSERT_TRUE(loaded);
  expect_same_fonts(*built_, *loaded);
  // Only the renamed file is left: no temporary beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(AppFontsCache, LoadedAtlasMeasuresAndDrawsAsTheBuiltOne) {
  auto loaded = load_app_fonts(saved(), kKey);
  ASSERT_TRUE(loaded);
  const Drawn a = draw_texts(*built_);
  const Drawn b = draw_texts(*loaded);
  // Two runs that drew nothing would compare equal, so an empty result fails first.
  ASSERT_FALSE(a.vertices.empty());
  EXPECT_EQ(a.sizes, b.sizes);
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  for (std::size_t i = 0; i < a.vertices.size(); ++i) {
    const ImDrawVert& x = a.vertices[i];
    const ImDrawVert& y = b.vertices[i];
    ASSERT_TRUE(x.pos.x == y.pos.x && x.pos.y == y.pos.y && x.uv.x == y.uv.x && x.uv.y == y.uv.y && x.col == y.col)
        << "vertex " << i;
  }
  EXPECT_EQ(a.indices, b.indices);
  // The loaded atlas was not built again by the toolkit on the way.
  EXPECT_EQ(loaded->atlas->ConfigData[0].FontData, nullptr);
}

TEST_F(AppFontsCache, RefusesFilesThatAreNotAWholeSaveOfTheKey) {
  const auto file = saved();
  const std::string good = read_all(file);
  ASSERT_GT(good.size(), 1000u);
  // Shows that the untouched file loads, so the refusals below come from the changed key, path or
  // bytes.
  ASSERT_TRUE(load_app_fonts(file, kKey));
  EXPECT_FALSE(load_app_fonts(file, "another key\n"));
  EXPECT_FALSE(load_app_fonts(dir_ / "missing.atlas", kKey));

  std::string flipped = good;
  // Flips the lowest bit of the middle byte. The length stays right, so the size alone cannot give
  // the change away.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
  std::string garbage(good.size(), '\0');
  // Repeatable noise taken from bits 13 to 20 of a product: the first three bytes are 0, 187 and
  // 119, so a failure can be reproduced.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The first five cases have a wrong length, from nothing at all to one byte too many. The last
  // three keep the full length and can be told apart only by their content.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"the header only", good.substr(0, 40)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte more", good + "x"},
      {"a byte changed", flipped},
      {"garbage", garbage},
      {"garbage after the header", good.substr(0, 60) + garbage.substr(60)},
  };
  for (const auto& c : cases) {
    write_all(file, c.bytes);
    EXPECT_FALSE(load_app_fonts(file, kKey)) << c.what;
  }
}

TEST_F(AppFontsCache, ASaveRemovesTheSavesOfEarlierBuildsOnly) {
  namespace fs = std::filesystem;
  // The running program's modification time divides earlier builds' saves from this build's. The
  // link under /proc exists on Linux only.
  const auto program_time = fs::last_write_time(fs::read_symlink("/proc/self/exe"));
  dir_.write("app-fonts-earlier.atlas", "an earlier build's");
  // A file just written carries the current time, so it is set back an hour before the program to
  // pass for an older save.
  fs::last_write_time(dir_ / "app-fonts-earlier.atlas", program_time - std::chrono::hours(1));
  dir_.write("app-fonts-other-size.atlas", "this build's, another size");
  dir_.write("notes.txt", "not a save");
  // Just as old as the save that must go, which shows that age alone does not get a file removed.
  fs::last_write_time(dir_ / "notes.txt", program_time - std::chrono::hours(1));
  const auto file = saved();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir_ / "app-fonts-earlier.atlas"));
  EXPECT_TRUE(fs::exists(dir_ / "app-fonts-other-size.atlas"));
  EXPECT_TRUE(fs::exists(dir_ / "notes.txt"));
}

TEST(AppFontsCacheKey, NamesTheProgramTheFontFilesAndTheSize) {
  const std::string key = testing::app_fonts_cache_key(14.0f);
  EXPECT_EQ(key, testing::app_fonts_cache_key(14.0f));
  EXPECT_NE(key, testing::app_fonts_cache_key(13.0f));
  // File names differ by size too, so saves of two sizes can lie side by side in one directory.
  EXPECT_NE(testing::app_fonts_cache_file_name(key),
            testing::app_fonts_cache_file_name(testing::app_fonts_cache_key(13.0f)));
  EXPECT_NE(key.find(std::filesystem::read_symlink("/proc/self/exe").string()), std::string::npos);
  for (const char* font : {kDejaVuSansPath, kDejaVuSansMonoPath, kNotoSymbolsPath}) {
    EXPECT_NE(key.find(font), std::string::npos) << font;
  }
  EXPECT_EQ(testing::app_fonts_cache_dir(),
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "view-fonts-cache");
}

TEST(AppFontsCacheKey, TheViewTestsFontsAreLeftWhereTheNextTestFindsThem) {
  // Uses the real cache directory beside the program, not a temporary one. The size in the key
  // below must be the one these fonts were made at, or the direct load would look for another
  // file.
  const AppFonts fonts = testing::cached_app_fonts();
  ASSERT_TRUE(fonts.atlas && fonts.atlas->IsBuilt());
  const std::string key = testing::app_fonts_cache_key(14.0f);
  const auto again = load_app_fonts(testing::app_fonts_cache_dir() / testing::app_fonts_cache_file_name(key), key);
  ASSERT_TRUE(again);
  expect_same_fonts(fonts, *again);
}

}  // namespace
}  // namespace mossvane
