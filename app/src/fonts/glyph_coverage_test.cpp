// Every character the window's own texts use (the string literals of the
// program's sources, the icons it names by code point) and the characters
// agent text and diffs bring most often are in every font of the first atlas
// the window builds (its base set), so no label waits a frame for a glyph
// or shows a "?" meanwhile. Other characters join the atlas when drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/utf8.hpp"
#include "checkout_paths.hpp"
#include "fonts/app_fonts.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of one C++ string literal's body (escapes decoded).
std::string literal_bytes(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 >= body.size()) {
      out += body[i];
      continue;
    }
    const char n = body[++i];
    if (n == 'x') {
      int v = 0;
      int digits = 0;
      while (i + 1 < body.size() && hex_value(body[i + 1]) >= 0 && digits < 2) {
        v = v * 16 + hex_value(body[++i]);
        ++digits;
      }
      out += static_cast<char>(v);
    } else if (n == 'u' || n == 'U') {
      const std::size_t len = n == 'u' ? 4 : 8;
      std::uint32_t v = 0;
      std::size_t k = 0;
      for (; k < len && i + 1 < body.size() && hex_value(body[i + 1]) >= 0; ++k)
        v = v * 16 + hex_value(body[++i]);
      if (k == len) utf8_append(out, static_cast<char32_t>(v));
    } else if (n == 'n' || n == 't' || n == 'r' || n == '0') {
      // control characters are not drawn
    } else {
      out += n;
    }
  }
  return out;
}

struct Use {
  std::string where;
};

// The characters above ASCII in the program's literals and the private-use
// code points it names as numbers (icons), with one place each is used.
std::map<char32_t, Use> program_characters() {
  std::map<char32_t, Use> out;
  const std::regex literal(R"re((^|[^A-Za-z0-9_'])"((?:[^"\\\n]|\\.)*)")re");
  const std::regex code_point(R"(0x([Ee][0-9A-Fa-f]{3}|[Ff][0-8][0-9A-Fa-f]{2})\b)");
  for (const char* folder : {"app/src", "app/logic", "core/src"}) {
    for (const auto& entry : fs::recursive_directory_iterator(testing::source_dir() / folder)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.ends_with("_test.cpp")) continue;
      if (!name.ends_with(".cpp") && !name.ends_with(".hpp")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream buffer;
      buffer << in.rdbuf();
      const std::string text = buffer.str();
      const std::string where = fs::relative(entry.path(), testing::source_dir()).string();
      for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
        const std::string bytes = literal_bytes((*it)[2].str());
        if (!utf8_is_valid(bytes)) continue;
        std::size_t pos = 0;
        while (pos < bytes.size()) {
          const std::optional<char32_t> c = utf8_decode_next(bytes, pos);
          if (c && *c >= 0x80) out.try_emplace(*c, Use{where});
        }
      }
      // Icons named by code point (only in the window's own code; the font
      // builder's range bounds are no icons).
      if (std::string_view(folder) == "core/src" || entry.path().parent_path().filename() == "fonts")
        continue;
      for (std::sregex_iterator it(text.begin(), text.end(), code_point), end; it != end; ++it) {
        const auto c = static_cast<char32_t>(std::stoul((*it)[1].str(), nullptr, 16));
        // The private use area's bounds name a range, not an icon.
        if (c != 0xE000 && c != 0xF8FF) out.try_emplace(c, Use{where});
      }
    }
  }
  return out;
}

// What the window never draws with these fonts: C1 controls and the line
// and paragraph separators (line breaks to the editor), the byte-order mark
// and other invisible format characters (text readers strip them), the katakana of the scramble effect (its
// own font), and anything beyond the 16-bit range (emoji: none of the window's own texts, made when drawn).
bool drawn_by_text_fonts(char32_t c) {
  if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) return false;
  if (c == 0xFEFF || c == 0x200B || c == 0x200D || (c >= 0x200E && c <= 0x200F)) return false;
  if (c >= 0x202A && c <= 0x202E) return false;  // bidirectional controls
  if (c >= 0x2066 && c <= 0x2069) return false;
  if (c >= 0x30A0 && c <= 0x30FF) return false;
  return c <= 0xFFFF;
}

TEST(GlyphCoverage, EveryFontFindsEveryCharacterTheWindowsTextsUse) {
  AppFonts fonts = build_app_fonts();
  ASSERT_TRUE(fonts.atlas && fonts.atlas->IsBuilt());
  const std::map<std::string, ImFont*> families = {
      {"text", fonts.text}, {"mono", fonts.mono}, {"italic", fonts.italic}, {"display", fonts.display}};
  std::map<char32_t, Use> wanted = program_characters();
  // Beyond the program's own texts: what agent replies, diffs and change
  // counts bring most often.
  for (std::string_view sample :
       {"return a - b", "$ rm -rf ./build_tmp", "Edited files +4 \u22124", "a \u2192 b \u2190 c",
        "one \u2014 two \u2013 three", "\u201cq\u201d \u2018s\u2019",
        "\u2026 \u2022 \u00b7 \u00d7 \u2713 \u2717 \u2264 \u2265 \u2260"}) {
    std::size_t pos = 0;
    while (pos < sample.size()) {
      if (const auto c = utf8_decode_next(sample, pos)) wanted.try_emplace(*c, Use{"sample text"});
    }
  }
  for (char32_t c = 0x20; c < 0x7F; ++c) wanted.try_emplace(c, Use{"ASCII"});
  ASSERT_GT(wanted.size(), 95u + 20u) << "the sources' texts were not found";
  std::set<std::string> missing;
  for (const auto& [c, use] : wanted) {
    if (!drawn_by_text_fonts(c)) continue;
    for (const auto& [family, font] : families) {
      ASSERT_NE(font, nullptr) << family;
      if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
      std::ostringstream line;
      line << family << " lacks U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c)
           << " (used in " << use.where << ")";
      missing.insert(line.str());
    }
  }
  std::string report;
  for (const std::string& line : missing) report += line + "\n";
  EXPECT_TRUE(missing.empty()) << report;
}

}  // namespace
}  // namespace mossvane
