/*
 * Keeps a built font atlas on disk so that a later run of the same test program can read it
 * instead of building it. `cached_app_fonts` derives a key, turns it into a file name, and tries
 * `load_app_fonts`; if that gives nothing usable it builds the fonts and saves them. `serialise`
 * and `parse` must name the same fields in the same order, and pointers between atlas objects
 * travel as indexes that `parse` turns back into pointers. Any doubt about a file ends in a fresh
 * build, never in an error.
 */
#include "font_cache.hpp"

#include <imgui_freetype.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/hash.hpp"
#include "fonts/atlas_plan.hpp"

namespace mossvane::testing {

namespace fs = std::filesystem;

namespace {

// Bumped whenever what the file holds changes.
constexpr std::string_view kMagic = "mossvane view fonts 2\n";
// Far above what the application's atlas holds; a count past them is a
// malformed file, not a bigger atlas.
constexpr std::uint32_t kMaxTexSide = 1u << 14;
// Also bounds the lists of planned fonts, base fonts and small faces in `parse`.
constexpr std::uint32_t kMaxFonts = 1u << 12;
constexpr std::uint32_t kMaxConfigs = 1u << 14;
constexpr std::uint32_t kMaxGlyphs = 1u << 20;
constexpr std::uint32_t kMaxRects = 1u << 14;
// The lookup tables are indexed by code point from 0 up to the maximum, hence the one more.
constexpr std::uint32_t kMaxIndex = IM_UNICODE_CODEPOINT_MAX + 1;
// Stands in the file for a null pointer.
constexpr std::int32_t kNone = -1;

// The file's check sum, a word at a time (the file is mostly texels).
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  std::size_t pos = 0;
  // Whole eight-byte words first, single bytes for the rest: 20 bytes make two words and four
  // bytes.
  for (; pos + sizeof(std::uint64_t) <= bytes.size(); pos += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    // Copied out because the text need not be aligned for a 64-bit read.
    std::memcpy(&word, bytes.data() + pos, sizeof word);
    hash = (hash ^ word) * 0x100000001b3ull;
    // Multiplication carries changes only towards the high bits; this brings them back down.
    hash ^= hash >> 29;
  }
  for (; pos < bytes.size(); ++pos) hash = (hash ^ static_cast<unsigned char>(bytes[pos])) * 0x100000001b3ull;
  return hash;
}

// "<path> <size> <mtime ns>", or "<path> missing".
std::string file_stamp(const fs::path& path) {
  // The error-code forms keep a missing font from throwing. A file that cannot be examined counts
  // as missing, so the key changes once it can be.
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return path.string() + " missing";
  const auto time = fs::last_write_time(path, ec);
  if (ec) return path.string() + " missing";
  return path.string() + " " + std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
}

// Linux's link to the running executable; an empty path when it cannot be read, which turns the
// cache off in `app_fonts_cache_dir`.
fs::path program_path() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : path;
}

// Appends values as they lie in memory, with this build's layout and byte order. That suits a file
// meant only for the program that wrote it, which the key ensures.
class Writer {
 public:
  template <typename T>
  void put(const T& value) {
    // This lets raw pointers through, since they are trivially copyable too; callers must write an
    // index instead.
    static_assert(std::is_trivially_copyable_v<T>);
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void put_bytes(const void* data, std::size_t size) {
    if (size > 0) bytes_.append(static_cast<const char*>(data), size);
  }
  template <typename T>
  void put_vector(const ImVector<T>& v) {
    // Laid out as a 32-bit count followed by the elements, which `get_vector` expects.
    static_assert(std::is_trivially_copyable_v<T>);
    put(static_cast<std::uint32_t>(v.Size));
    put_bytes(v.Data, sizeof(T) * static_cast<std::size_t>(v.Size));
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Reads from the file's bytes; once a read runs past the end every later
// read fails too.
class Reader {
 public:
  // Holds only a view, so the bytes must outlive the reader.
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  bool get(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return get_bytes(&value, sizeof value);
  }
  bool get_bytes(void* out, std::size_t size) {
    // Compares with what is left rather than adding to `pos_`, so a huge size cannot wrap round.
    // Because a failure sticks, callers may make a run of reads and test only the last; a failed
    // read leaves its target as it was.
    if (!ok_ || bytes_.size() - pos_ < size) return ok_ = false;
    if (size > 0) std::memcpy(out, bytes_.data() + pos_, size);
    pos_ += size;
    return true;
  }
  template <typename T>
  bool get_vector(ImVector<T>& v, std::uint32_t max) {
    std::uint32_t n = 0;
    // The count is held against both the limit and the bytes left before anything is allocated, so
    // a false count cannot ask for a huge block.
    if (!get(n) || n > max || bytes_.size() - pos_ < sizeof(T) * std::size_t{n}) return ok_ = false;
    v.resize(static_cast<int>(n));
    return get_bytes(v.Data, sizeof(T) * std::size_t{n});
  }
  // Bytes left over mean the reader and the file disagree about the layout, so they count as a
  // failure as well.
  bool at_end() const { return ok_ && pos_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// An item that is not in the list gives the same result as null.
template <typename T>
std::int32_t index_of(const ImVector<T*>& items, const T* item) {
  if (item == nullptr) return kNone;
  for (int i = 0; i < items.Size; ++i) {
    if (items[i] == item) return i;
  }
  return kNone;
}

// `allow_none` is false where the entry must be a real font, as for the small faces.
bool valid_index(std::int32_t index, int size, bool allow_none = true) {
  return (allow_none && index == kNone) || (index >= 0 && index < size);
}

// Plain integers are widened to a fixed 32 bits. The source font's data and glyph ranges are left
// out, and the target font goes as its index. A field added here needs its twin at the same place
// in `get_config`.
void put_config(Writer& w, const ImFontConfig& c, const ImFontAtlas& atlas) {
  w.put(static_cast<std::int32_t>(c.FontNo));
  w.put(c.SizePixels);
  w.put(static_cast<std::int32_t>(c.OversampleH));
  w.put(static_cast<std::int32_t>(c.OversampleV));
  w.put(c.PixelSnapH);
  w.put(c.GlyphExtraSpacing);
  w.put(c.GlyphOffset);
  w.put(c.GlyphMinAdvanceX);
  w.put(c.GlyphMaxAdvanceX);
  w.put(c.MergeMode);
  w.put(c.FontBuilderFlags);
  w.put(c.RasterizerMultiply);
  w.put(c.EllipsisChar);
  w.put(c.Name);
  w.put(index_of(atlas.Fonts, c.DstFont));
}

// The configs come before the fonts in the file, so the target font's index is only collected in
// `dst_fonts`; `parse` links it once the fonts exist.
bool get_config(Reader& r, ImFontConfig& c, std::vector<std::int32_t>& dst_fonts) {
  std::int32_t font_no = 0;
  std::int32_t over_h = 0;
  std::int32_t over_v = 0;
  std::int32_t dst = kNone;
  r.get(font_no);
  r.get(c.SizePixels);
  r.get(over_h);
  r.get(over_v);
  r.get(c.PixelSnapH);
  r.get(c.GlyphExtraSpacing);
  r.get(c.GlyphOffset);
  r.get(c.GlyphMinAdvanceX);
  r.get(c.GlyphMaxAdvanceX);
  r.get(c.MergeMode);
  r.get(c.FontBuilderFlags);
  r.get(c.RasterizerMultiply);
  r.get(c.EllipsisChar);
  r.get(c.Name);
  // Covers all the reads above, since an earlier failure makes this one fail.
  if (!r.get(dst)) return false;
  // Ends the name inside its array whatever bytes were read.
  c.Name[sizeof c.Name - 1] = '\0';
  c.FontNo = font_no;
  c.OversampleH = over_h;
  c.OversampleV = over_v;
  // No font data: the atlas is used as built, never built again.
  c.FontData = nullptr;
  c.FontDataSize = 0;
  c.FontDataOwnedByAtlas = false;
  c.GlyphRanges = nullptr;
  c.DstFont = nullptr;
  dst_fonts.push_back(dst);
  return true;
}

void put_font(Writer& w, const ImFont& font, const ImFontAtlas& atlas) {
  w.put(font.FontSize);
  w.put(font.Scale);
  w.put(font.Ascent);
  w.put(font.Descent);
  w.put(static_cast<std::int32_t>(font.MetricsTotalSurface));
  w.put(font.FallbackChar);
  w.put(font.EllipsisChar);
  w.put(font.DotChar);
  w.put(font.FallbackAdvanceX);
  w.put(font.DirtyLookupTables);
  w.put(font.Used4kPagesMap);
  w.put_vector(font.IndexAdvanceX);
  w.put_vector(font.IndexLookup);
  w.put_vector(font.Glyphs);
  // The fallback points into the font's own glyph array, so the distance from its start is the
  // index; the config below is handled likewise within the atlas's array.
  const std::int32_t fallback = font.FallbackGlyph == nullptr
                                    ? kNone
                                    : static_cast<std::int32_t>(font.FallbackGlyph - font.Glyphs.Data);
  w.put(fallback);
  const std::int32_t config =
      font.ConfigData == nullptr ? kNone : static_cast<std::int32_t>(font.ConfigData - atlas.ConfigData.Data);
  w.put(config);
  w.put(static_cast<std::int32_t>(font.ConfigDataCount));
}

// Needs the atlas's configs already read, because the font's config index is checked against them
// and becomes a pointer into them. Returns false at the first value that does not fit; the caller
// then drops the whole atlas.
bool get_font(Reader& r, ImFont& font, ImFontAtlas& atlas) {
  std::int32_t surface = 0;
  r.get(font.FontSize);
  r.get(font.Scale);
  r.get(font.Ascent);
  r.get(font.Descent);
  r.get(surface);
  r.get(font.FallbackChar);
  r.get(font.EllipsisChar);
  r.get(font.DotChar);
  r.get(font.FallbackAdvanceX);
  r.get(font.DirtyLookupTables);
  r.get(font.Used4kPagesMap);
  font.MetricsTotalSurface = surface;
  if (!r.get_vector(font.IndexAdvanceX, kMaxIndex) || !r.get_vector(font.IndexLookup, kMaxIndex) ||
      !r.get_vector(font.Glyphs, kMaxGlyphs)) {
    return false;
  }
  // ImGui uses these slots as glyph indexes without a check of its own. The value -1 marks a
  // character without a glyph; otherwise, with 200 glyphs, 199 passes and 200 is refused.
  for (const ImWchar slot : font.IndexLookup) {
    if (slot != static_cast<ImWchar>(-1) && static_cast<int>(slot) >= font.Glyphs.Size) return false;
  }
  std::int32_t fallback = kNone;
  std::int32_t config = kNone;
  std::int32_t config_count = 0;
  r.get(fallback);
  r.get(config);
  if (!r.get(config_count)) return false;
  if (!valid_index(fallback, font.Glyphs.Size) || !valid_index(config, atlas.ConfigData.Size)) return false;
  // The font's configs must lie within the array: of 6 configs, first 4 with count 2 fits, count 3
  // does not. The bound 0x7fff keeps the cast to `short` below exact, and a font without a config
  // must claim none.
  if (config_count < 0 || config_count > 0x7fff ||
      (config != kNone && config + config_count > atlas.ConfigData.Size) ||
      (config == kNone && config_count != 0)) {
    return false;
  }
  font.FallbackGlyph = fallback == kNone ? nullptr : &font.Glyphs[fallback];
  font.ConfigData = config == kNone ? nullptr : &atlas.ConfigData[config];
  font.ConfigDataCount = static_cast<short>(config_count);
  font.ContainerAtlas = &atlas;
  return true;
}

// Needs an atlas that is built and holds its alpha texels, which `save_app_fonts` checks first.
// The order is header and key, texture, custom rectangles, configs, fonts, then the named fonts
// and lists; configs precede fonts because `get_font` depends on them.
std::string serialise(const AppFonts& fonts, std::string_view key) {
  const ImFontAtlas& atlas = *fonts.atlas;
  Writer w;
  w.put_bytes(kMagic.data(), kMagic.size());
  // The whole key goes in, as the file name carries only its hash.
  w.put(static_cast<std::uint32_t>(key.size()));
  w.put_bytes(key.data(), key.size());

  w.put(static_cast<std::int32_t>(atlas.Flags));
  w.put(static_cast<std::int32_t>(atlas.TexDesiredWidth));
  w.put(static_cast<std::int32_t>(atlas.TexGlyphPadding));
  w.put(atlas.FontBuilderFlags);
  w.put(atlas.TexPixelsUseColors);
  w.put(static_cast<std::uint32_t>(atlas.TexWidth));
  w.put(static_cast<std::uint32_t>(atlas.TexHeight));
  // One byte per texel.
  w.put_bytes(atlas.TexPixelsAlpha8, static_cast<std::size_t>(atlas.TexWidth) * atlas.TexHeight);
  w.put(atlas.TexUvScale);
  w.put(atlas.TexUvWhitePixel);
  w.put(atlas.TexUvLines);
  w.put(static_cast<std::int32_t>(atlas.PackIdMouseCursors));
  w.put(static_cast<std::int32_t>(atlas.PackIdLines));

  w.put(static_cast<std::uint32_t>(atlas.CustomRects.Size));
  for (const ImFontAtlasCustomRect& rect : atlas.CustomRects) {
    w.put(rect.Width);
    w.put(rect.Height);
    w.put(rect.X);
    w.put(rect.Y);
    w.put(rect.GlyphID);
    w.put(rect.GlyphAdvanceX);
    w.put(rect.GlyphOffset);
    w.put(index_of(atlas.Fonts, rect.Font));
  }
  w.put(static_cast<std::uint32_t>(atlas.ConfigData.Size));
  for (const ImFontConfig& config : atlas.ConfigData) put_config(w, config, atlas);
  w.put(static_cast<std::uint32_t>(atlas.Fonts.Size));
  for (const ImFont* font : atlas.Fonts) put_font(w, *font, atlas);

  // These five keep the order of `targets` in `parse`.
  w.put(index_of(atlas.Fonts, fonts.text));
  w.put(index_of(atlas.Fonts, fonts.display));
  w.put(index_of(atlas.Fonts, fonts.mono));
  w.put(index_of(atlas.Fonts, fonts.italic));
  w.put(index_of(atlas.Fonts, fonts.matrix));
  w.put(fonts.icons);
  w.put(fonts.symbols);
  w.put(static_cast<std::uint32_t>(fonts.by_index.size()));
  for (const ImFont* font : fonts.by_index) w.put(index_of(atlas.Fonts, font));
  w.put(static_cast<std::uint32_t>(fonts.small_faces.size()));
  for (const auto& [base, faces] : fonts.small_faces) {
    w.put(index_of(atlas.Fonts, base));
    w.put(static_cast<std::uint32_t>(faces.size()));
    for (const NativeFace& face : faces) {
      w.put(face.size);
      w.put(index_of(atlas.Fonts, face.font));
    }
  }
  // Computed before it is appended, so it covers everything ahead of it, the opening text and key
  // included.
  w.put(checksum(w.bytes()));
  // `bytes()` returns a reference, so without the move the whole buffer would be copied.
  return std::move(w.bytes());
}

// Rebuilds the fonts from a file's bytes, or gives nothing as soon as a value does not fit.
// Objects refer to each other in both directions, so it reads in file order, keeps font indexes
// aside and links them in a second pass. The plan is not in the file; `cached_app_fonts` adds it.
std::optional<AppFonts> parse(std::string_view bytes, std::string_view key) {
  // Without this, the subtraction on the next line would wrap round.
  if (bytes.size() < sizeof(std::uint64_t)) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - sizeof(std::uint64_t));
  std::uint64_t sum = 0;
  std::memcpy(&sum, bytes.data() + body.size(), sizeof sum);
  if (body.substr(0, kMagic.size()) != kMagic || checksum(body) != sum) return std::nullopt;

  Reader r(body.substr(kMagic.size()));
  std::uint32_t key_size = 0;
  // Comparing lengths first means no string is allocated at a size the file made up.
  if (!r.get(key_size) || key_size != key.size()) return std::nullopt;
  std::string saved_key(key_size, '\0');
  if (!r.get_bytes(saved_key.data(), key_size) || saved_key != key) return std::nullopt;

  AppFonts fonts;
  fonts.atlas.reset(IM_NEW(ImFontAtlas)());
  ImFontAtlas& atlas = *fonts.atlas;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  std::int32_t flags = 0;
  std::int32_t desired_width = 0;
  std::int32_t padding = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  r.get(flags);
  r.get(desired_width);
  r.get(padding);
  r.get(atlas.FontBuilderFlags);
  r.get(atlas.TexPixelsUseColors);
  r.get(width);
  // Both sides are checked before they are multiplied: at the limit of 16384 each, the texture
  // takes 268435456 bytes.
  if (!r.get(height) || width == 0 || height == 0 || width > kMaxTexSide || height > kMaxTexSide) {
    return std::nullopt;
  }
  atlas.Flags = flags;
  atlas.TexDesiredWidth = desired_width;
  atlas.TexGlyphPadding = padding;
  atlas.TexWidth = static_cast<int>(width);
  atlas.TexHeight = static_cast<int>(height);
  const std::size_t texels = std::size_t{width} * height;
  // The atlas frees its texels with ImGui's allocator, so they must come from it.
  atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(texels));
  if (!r.get_bytes(atlas.TexPixelsAlpha8, texels)) return std::nullopt;
  r.get(atlas.TexUvScale);
  r.get(atlas.TexUvWhitePixel);
  r.get(atlas.TexUvLines);
  std::int32_t pack_cursors = kNone;
  std::int32_t pack_lines = kNone;
  r.get(pack_cursors);
  r.get(pack_lines);

  std::uint32_t rect_count = 0;
  if (!r.get(rect_count) || rect_count > kMaxRects) return std::nullopt;
  // Font indexes in the order of the rectangles, kept until the fonts are read.
  std::vector<std::int32_t> rect_fonts;
  atlas.CustomRects.resize(static_cast<int>(rect_count));
  for (ImFontAtlasCustomRect& rect : atlas.CustomRects) {
    std::int32_t font = kNone;
    r.get(rect.Width);
    r.get(rect.Height);
    r.get(rect.X);
    r.get(rect.Y);
    r.get(rect.GlyphID);
    r.get(rect.GlyphAdvanceX);
    r.get(rect.GlyphOffset);
    if (!r.get(font)) return std::nullopt;
    // `ImVector::resize` does not run constructors, so the pointer would otherwise hold whatever
    // was in memory.
    rect.Font = nullptr;
    rect_fonts.push_back(font);
  }
  // The two ids are indexes into the custom rectangles, so they can be checked only once those are
  // counted.
  if (!valid_index(pack_cursors, atlas.CustomRects.Size) ||
      !valid_index(pack_lines, atlas.CustomRects.Size)) {
    return std::nullopt;
  }
  atlas.PackIdMouseCursors = pack_cursors;
  atlas.PackIdLines = pack_lines;

  std::uint32_t config_count = 0;
  if (!r.get(config_count) || config_count > kMaxConfigs) return std::nullopt;
  std::vector<std::int32_t> config_fonts;
  // Sized once: the fonts point into it.
  atlas.ConfigData.resize(static_cast<int>(config_count));
  for (ImFontConfig& config : atlas.ConfigData) {
    // Gives the element its defaults, since resizing the vector did not construct it and
    // `get_config` sets only some fields.
    config = ImFontConfig();
    if (!get_config(r, config, config_fonts)) return std::nullopt;
  }
  std::uint32_t font_count = 0;
  if (!r.get(font_count) || font_count == 0 || font_count > kMaxFonts) return std::nullopt;
  for (std::uint32_t i = 0; i < font_count; ++i) {
    // Handed to the atlas before it is filled, so a font that fails to read is freed with the
    // atlas.
    atlas.Fonts.push_back(IM_NEW(ImFont)());
    if (!get_font(r, *atlas.Fonts.back(), atlas)) return std::nullopt;
  }
  // The second pass: each index kept aside is checked against the fonts now present and becomes a
  // pointer.
  const int fonts_size = atlas.Fonts.Size;
  for (int i = 0; i < atlas.CustomRects.Size; ++i) {
    if (!valid_index(rect_fonts[i], fonts_size)) return std::nullopt;
    if (rect_fonts[i] != kNone) atlas.CustomRects[i].Font = atlas.Fonts[rect_fonts[i]];
  }
  for (int i = 0; i < atlas.ConfigData.Size; ++i) {
    if (!valid_index(config_fonts[i], fonts_size)) return std::nullopt;
    if (config_fonts[i] != kNone) atlas.ConfigData[i].DstFont = atlas.Fonts[config_fonts[i]];
  }

  // A failed read leaves these at none, which passes the check below; the read of `planned` then
  // fails and ends the parse.
  std::int32_t index[5] = {kNone, kNone, kNone, kNone, kNone};
  for (std::int32_t& i : index) r.get(i);
  r.get(fonts.icons);
  r.get(fonts.symbols);
  ImFont** targets[5] = {&fonts.text, &fonts.display, &fonts.mono, &fonts.italic, &fonts.matrix};
  for (int i = 0; i < 5; ++i) {
    if (!valid_index(index[i], fonts_size)) return std::nullopt;
    *targets[i] = index[i] == kNone ? nullptr : atlas.Fonts[index[i]];
  }
  std::uint32_t planned = 0;
  if (!r.get(planned) || planned > kMaxFonts) return std::nullopt;
  for (std::uint32_t i = 0; i < planned; ++i) {
    std::int32_t font = kNone;
    if (!r.get(font) || !valid_index(font, fonts_size)) return std::nullopt;
    // Null entries keep their place, as the position in this list carries meaning.
    fonts.by_index.push_back(font == kNone ? nullptr : atlas.Fonts[font]);
  }
  std::uint32_t bases = 0;
  if (!r.get(bases) || bases > kMaxFonts) return std::nullopt;
  for (std::uint32_t b = 0; b < bases; ++b) {
    std::int32_t base = kNone;
    std::uint32_t count = 0;
    r.get(base);
    if (!r.get(count) || count > kMaxFonts || !valid_index(base, fonts_size, false)) return std::nullopt;
    std::vector<NativeFace> faces;
    for (std::uint32_t f = 0; f < count; ++f) {
      NativeFace face;
      std::int32_t font = kNone;
      r.get(face.size);
      if (!r.get(font) || !valid_index(font, fonts_size, false)) return std::nullopt;
      face.font = atlas.Fonts[font];
      faces.push_back(face);
    }
    fonts.small_faces.emplace_back(atlas.Fonts[base], std::move(faces));
  }
  if (!r.at_end()) return std::nullopt;
  // ImGui takes an atlas with fonts and this flag as built, so it does not try to build it from
  // the absent font data.
  atlas.TexReady = true;
  // The atlas lives on the heap, so the pointers into it stay valid when `fonts` is moved.
  return fonts;
}

// Every rebuilt test program saves under a new key: the saves (about 15 MB
// each) older than the program that runs were made by an earlier build
// and no process of this one reads them, so they go.
void forget_older_saves(const fs::path& kept) {
  std::error_code ec;
  const auto program_time = fs::last_write_time(program_path(), ec);
  // Without the program's time there is nothing to compare with, so nothing is removed.
  if (ec) return;
  for (const auto& entry : fs::directory_iterator(kept.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // The prefix is the one `app_fonts_cache_file_name` writes and must change with it. Temporary
    // files share it, so ones left by an earlier build go too.
    if (entry.path() == kept || name.rfind("app-fonts-", 0) != 0) continue;
    std::error_code entry_ec;
    const auto time = fs::last_write_time(entry.path(), entry_ec);
    if (!entry_ec && time < program_time) fs::remove(entry.path(), entry_ec);
  }
}

}  // namespace

// Gathers what the atlas depends on: the ImGui version, the program itself, the font files and the
// text size. A change in any of them gives another key and so another file. A further font file
// used by the build would have to join the list.
std::string app_fonts_cache_key(float text_size) {
  std::string key = "imgui " IMGUI_VERSION "\n";
  key += "program " + file_stamp(program_path()) + "\n";
  for (const char* font :
       {kDejaVuSansPath, kDejaVuSansMonoPath, kNotoSymbolsPath, kNotoSansCjkPath, kSymbolaPath}) {
    key += "font " + file_stamp(font) + "\n";
  }
  char size[32];
  // Three decimals, so 14 and 14.0001 both read "14.000" and share a save.
  std::snprintf(size, sizeof size, "%.3f", static_cast<double>(text_size));
  key += "text size ";
  key += size;
  key += "\n";
  return key;
}

fs::path app_fonts_cache_dir() {
  const fs::path program = program_path();
  if (program.empty()) return {};
  return program.parent_path() / "view-fonts-cache";
}

// The hash is padded to 16 hex digits, so 0x2a gives "app-fonts-000000000000002a.atlas". Two keys
// with the same hash would share a name, and the key inside the file then tells them apart.
std::string app_fonts_cache_file_name(std::string_view key) {
  char name[64];
  std::snprintf(name, sizeof name, "app-fonts-%016llx.atlas",
                static_cast<unsigned long long>(siphash13(key)));
  return name;
}

// Writes the whole file under a temporary name and renames it into place, so a reader does not
// meet a half-written save. False means nothing new was put in place.
bool save_app_fonts(const AppFonts& fonts, const fs::path& file, std::string_view key) {
  if (!fonts.atlas || fonts.atlas->TexPixelsAlpha8 == nullptr || !fonts.atlas->IsBuilt()) return false;
  const std::string bytes = serialise(fonts, key);
  std::error_code ec;
  // The result is not looked at, since a missing directory makes opening the file fail just below.
  fs::create_directories(file.parent_path(), ec);
  // Unique per process: parallel tests each write their own and the last
  // rename wins with a whole file.
  fs::path temporary = file;
  temporary += ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed by hand so that an error in the final flush shows in the check that follows.
    out.close();
    if (!out) {
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return false;
  }
  // Only after the new save is in place, and never touching that one.
  forget_older_saves(file);
  return true;
}

// A missing, unreadable or rejected file all give the same empty result, which the caller answers
// with a build.
std::optional<AppFonts> load_app_fonts(const fs::path& file, std::string_view key) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file that grew or shrank while read is not the one measured.
  if (in.gcount() != static_cast<std::streamsize>(size) || in.peek() != std::char_traits<char>::eof()) {
    return std::nullopt;
  }
  return parse(bytes, key);
}

AppFonts cached_app_fonts(float text_size) {
  const fs::path dir = app_fonts_cache_dir();
  if (dir.empty()) return build_app_fonts(text_size);
  const std::string key = app_fonts_cache_key(text_size);
  const fs::path file = dir / app_fonts_cache_file_name(key);
  if (auto loaded = load_app_fonts(file, key)) {
    // The plan is made as the build makes it, so the atlas can grow.
    loaded->plan = make_atlas_plan(text_size, FontSources::shared());
    // A save whose font count differs from the plan's would pair indexes with the wrong fonts, so
    // it is dropped and the fonts are built.
    if (loaded->plan->fonts.size() == loaded->by_index.size()) return std::move(*loaded);
  }
  // A failed save is ignored: these fonts are complete, and the next run merely builds them again.
  AppFonts fonts = build_app_fonts(text_size);
  (void)save_app_fonts(fonts, file, key);
  return fonts;
}

}  // namespace mossvane::testing
