#include "terminal_panel/terminal_font.hpp"

#include <imgui_freetype.h>

#include <cstdint>
#include <vector>

#include "fonts/font_files.hpp"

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

}  // namespace

TerminalFont::TerminalFont(Upload upload, Release release)
    : upload_(std::move(upload)), release_(std::move(release)) {}

TerminalFont::~TerminalFont() { release_texture(); }

void TerminalFont::release_texture() {
  if (atlas_ && release_ && atlas_->TexID != nullptr && atlas_->TexID != kStandInTexture)
    release_(atlas_->TexID);
}

ImFont* TerminalFont::at_size(float size) {
  if (atlas_ && font_ != nullptr && size == size_) return font_;
  release_texture();
  atlas_ = std::make_unique<ImFontAtlas>();
  atlas_->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  ImFontConfig config;
  config.PixelSnapH = true;
  font_ = add_font_copy(*atlas_, mono_file(), size, &config, kTerminalRanges);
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
  return font_;
}

ImTextureID TerminalFont::texture() const { return atlas_ ? atlas_->TexID : nullptr; }

ImVec2 TerminalFont::white_uv() const { return atlas_ ? atlas_->TexUvWhitePixel : ImVec2(0, 0); }

}  // namespace mossvane
