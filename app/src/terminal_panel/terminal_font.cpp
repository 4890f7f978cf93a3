#include "terminal_panel/terminal_font.hpp"

#include <imgui_freetype.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fonts/atlas_plan.hpp"
#include "fonts/font_files.hpp"
#include "fonts/font_sources.hpp"
#include "fonts/glyph_growth.hpp"

namespace mossvane {

namespace {

// What DejaVu Sans Mono draws that shells and their programs print: Latin,
// Greek, Cyrillic, punctuation, arrows, maths, box drawing, blocks, shapes
// and symbols, and the replacement character.
const ImWchar kTerminalRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000,
                                   0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x23FF,
                                   0x2500, 0x25FF, 0x2600, 0x27BF, 0xFFFD, 0xFFFD, 0};

// The atlas's texture when nothing uploads it.
const ImTextureID kStandInTexture = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0x7e57));

const std::vector<char>& mono_file() {
  static const std::vector<char> bytes = read_font_file(kDejaVuSansMonoPath);
  return bytes;
}

// The faces wide and other characters come from: the interface's own.
const FontSources& sources() {
  static const std::shared_ptr<const FontSources> loaded = FontSources::shared();
  return *loaded;
}

bool in_base(char32_t c) {
  for (const ImWchar* r = kTerminalRanges; r[0] != 0; r += 2) {
    if (c >= r[0] && c <= r[1]) return true;
  }
  return false;
}

// The ImGui range list of `chars` (sorted) that `keep` accepts.
template <typename Keep>
std::vector<ImWchar> ranges_of(const std::vector<char32_t>& chars, Keep keep) {
  std::vector<ImWchar> out;
  for (char32_t c : chars) {
    if (!keep(c)) continue;
    if (!out.empty() && out.back() + 1 == c) {
      out.back() = static_cast<ImWchar>(c);
    } else {
      out.push_back(static_cast<ImWchar>(c));
      out.push_back(static_cast<ImWchar>(c));
    }
  }
  out.push_back(0);
  return out;
}

}  // namespace

TerminalFont::TerminalFont(Upload upload, Release release)
    : upload_(std::move(upload)), release_(std::move(release)) {}

TerminalFont::~TerminalFont() {
  set_glyph_miss_listener(font_, nullptr);
  release_texture();
}

bool TerminalFont::missing(char32_t c) {
  if (in_base(c)) return false;  // the monospace face has no glyph for it
  const auto at = std::lower_bound(wanted_.begin(), wanted_.end(), c);
  if (at != wanted_.end() && *at == c) return false;
  const FontSources& faces = sources();
  if (!faces.face(FaceId::Mono).holds(c) && !faces.face(FaceId::Cjk).holds(c) &&
      !faces.face(FaceId::Emoji).holds(c))
    return false;
  wanted_.insert(at, c);
  rebuild_ = true;
  return true;
}

void TerminalFont::release_texture() {
  if (atlas_ && release_ && atlas_->TexID != nullptr && atlas_->TexID != kStandInTexture)
    release_(atlas_->TexID);
}

ImFont* TerminalFont::at_size(float size) {
  if (atlas_ && font_ != nullptr && size == size_ && !rebuild_) return font_;
  build(size);
  return font_;
}

void TerminalFont::build(float size) {
  set_glyph_miss_listener(font_, nullptr);
  release_texture();
  rebuild_ = false;
  atlas_ = std::make_unique<ImFontAtlas>();
  atlas_->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  ImFontConfig config;
  config.PixelSnapH = true;
  ranges_.clear();
  ranges_.reserve(5);
  ranges_.push_back(ranges_of(wanted_, [](char32_t) { return true; }));
  font_ = add_font_copy(*atlas_, mono_file(), size, &config, kTerminalRanges);
  if (font_ != nullptr && ranges_.back().size() > 1) {
    ImFontConfig more = config;
    more.MergeMode = true;
    (void)add_font_copy(*atlas_, mono_file(), size, &more, ranges_.back().data());
  }
  // Wide characters in two cells, the rest in one, from the faces that
  // hold what the monospace face lacks.
  const float cell = monospace_cell(sources(), size);
  for (const FaceId id : {FaceId::Cjk, FaceId::Emoji}) {
    const FontFace& face = sources().face(id);
    if (font_ == nullptr || face.empty()) continue;
    for (const int cells : {2, 1}) {
      ranges_.push_back(
          ranges_of(wanted_, [&](char32_t c) { return face.holds(c) && takes_cells(cells, c); }));
      if (ranges_.back().size() < 2) continue;
      ImFontConfig merged = config;
      merged.MergeMode = true;
      merged.FontData = const_cast<char*>(face.bytes.data());
      merged.FontDataSize = static_cast<int>(face.bytes.size());
      // The atlas's while it is added, so the toolkit does not copy the
      // face (19 MB for CJK); never freed by it: the sources' mapping.
      merged.FontDataOwnedByAtlas = true;
      merged.FontNo = face.index;
      merged.SizePixels = size;
      merged.GlyphRanges = ranges_.back().data();
      merged.GlyphMinAdvanceX = merged.GlyphMaxAdvanceX = cell * static_cast<float>(cells);
      atlas_->AddFont(&merged);
      atlas_->ConfigData.back().FontDataOwnedByAtlas = false;
    }
  }
  if (font_ == nullptr || !atlas_->Build()) {
    atlas_->Clear();
    ImFontConfig fallback;
    fallback.SizePixels = size;
    font_ = atlas_->AddFontDefault(&fallback);
    atlas_->Build();
  }
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  atlas_->GetTexDataAsRGBA32(&pixels, &w, &h);
  ImTextureID id = upload_ ? upload_(w, h, pixels) : kStandInTexture;
  atlas_->TexID = id != nullptr ? id : kStandInTexture;
  // The pixels live on in the texture.
  atlas_->ClearTexData();
  size_ = size;
  ++builds_;
  set_glyph_miss_listener(font_, [this](char32_t c) { return missing(c); });
}

ImTextureID TerminalFont::texture() const { return atlas_ ? atlas_->TexID : nullptr; }

ImVec2 TerminalFont::white_uv() const { return atlas_ ? atlas_->TexUvWhitePixel : ImVec2(0, 0); }

}  // namespace mossvane
