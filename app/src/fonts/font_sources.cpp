/*
 * Gets each face's bytes, from a read-only mapping of a system file or from the program's own
 * data, and has FreeType list its character map as sorted runs. Lookups and advances then work
 * from those two. A face that fails on the way ends with no bytes, which is what empty() tests.
 * The mappings belong to the FontSources object, so spans into them hold only while it lives.
 */
#include "fonts/font_sources.hpp"

#include <fcntl.h>
#include <ft2build.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "fonts/embedded_fonts.hpp"
#include "fonts/font_files.hpp"

namespace mossvane {

namespace {

// The face's character map as runs; empty when FreeType cannot read it.
CodepointRuns character_runs(FT_Library library, std::span<const char> bytes, int index) {
  CodepointRuns runs;
  if (bytes.empty()) return runs;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), index, &face) != 0)
    return runs;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    FT_UInt glyph = 0;
    FT_ULong c = FT_Get_First_Char(face, &glyph);
    while (glyph != 0) {
      const auto cp = static_cast<char32_t>(c);
      // FreeType walks the map in ascending order, so a code either extends the last run or starts
      // a new one: 0x41, 0x42, 0x44 give (0x41, 0x42) and (0x44, 0x44).
      if (!runs.empty() && runs.back().second + 1 == cp) {
        runs.back().second = cp;
      } else {
        runs.emplace_back(cp, cp);
      }
      c = FT_Get_Next_Char(face, c, &glyph);
    }
  }
  FT_Done_Face(face);
  return runs;
}

std::span<const char> as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string FontSources::default_path(FaceId id) {
  switch (id) {
    case FaceId::Sans:
      return kDejaVuSansPath;
    case FaceId::Mono:
      return kDejaVuSansMonoPath;
    case FaceId::Symbols:
      return kNotoSymbolsPath;
    case FaceId::Cjk:
      return kNotoSansCjkPath;
    case FaceId::Emoji:
      return kSymbolaPath;
    case FaceId::Icons:
    case FaceId::Matrix:
      break;
  }
  return {};
}

float FontSources::advance(FaceId id, char32_t c, float size) const {
  const FontFace& f = face(id);
  if (f.empty() || !f.holds(c)) return 0;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 0;
  float advance = 0;
  FT_Face ft = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(f.bytes.data()),
                         static_cast<FT_Long>(f.bytes.size()), f.index, &ft) == 0) {
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    // FreeType takes 26.6 fixed point. The fraction of a pixel is dropped first, so 14.5 becomes
    // 14 and the request is 896.
    request.height = static_cast<FT_Long>(static_cast<std::uint32_t>(size)) * 64;
    if (FT_Request_Size(ft, &request) == 0 &&
        FT_Load_Char(ft, c, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) == 0) {
      // Rounds 64ths of a pixel up: 512 gives 8, 513 gives 9.
      advance = static_cast<float>((ft->glyph->advance.x + 63) / 64);
    }
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
  return advance;
}

FontSources::~FontSources() {
  for (const auto& [address, size] : mappings_) ::munmap(address, size);
}

std::shared_ptr<const FontSources> FontSources::load() {
  auto sources = std::make_shared<FontSources>();
  FT_Library library = nullptr;
  const bool freetype = FT_Init_FreeType(&library) == 0;
  for (std::size_t i = 0; i < kFaceCount; ++i) {
    const auto id = static_cast<FaceId>(i);
    FontFace& face = sources->faces_[i];
    if (id == FaceId::Icons) {
      face.bytes = as_chars(phosphor_font_bytes());
    } else if (id == FaceId::Matrix) {
      face.bytes = as_chars(matrix_font_bytes());
    } else {
      face.path = default_path(id);
      face.index = id == FaceId::Cjk ? kNotoSansCjkIndex : 0;
      const int fd = ::open(face.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        // The mapping stays valid after the descriptor is closed below; the destructor unmaps it.
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address != MAP_FAILED) {
          sources->mappings_.emplace_back(address, size);
          face.bytes = {static_cast<const char*>(address), size};
        }
      }
      ::close(fd);
    }
    // If FreeType did not start, the runs stay empty and the check below empties every face, the
    // built-in ones included.
    if (freetype) face.characters = character_runs(library, face.bytes, face.index);
    // Bytes FreeType cannot read as a font would fail the whole atlas.
    if (face.characters.empty()) face.bytes = {};
  }
  if (freetype) FT_Done_FreeType(library);
  return sources;
}

std::shared_ptr<const FontSources> FontSources::shared() {
  // Initialised once even when threads race here; the static's own reference keeps the mappings
  // alive after other holders let go.
  static const std::shared_ptr<const FontSources> loaded = load();
  return loaded;
}

}  // namespace mossvane
