// An agent's answer read off the real window: a returning user types a
// prompt with Japanese, Korean and an emoji in it and pastes Chinese and
// another emoji after them from another program's clipboard; the scripted
// model receives the prompt byte for byte. It answers with curly quotes,
// comparison and implication signs, commands with runs of hyphens, and
// Chinese, Japanese, Korean, emoji and symbols in a code block; the script
// reads each line of the prose from the screen (OCR), and the test finds
// each wide character's own glyph in the picture: the code line is as wide
// as its characters' cells (two for a wide one, where a missing glyph's
// mark would take one) and no two of the characters are drawn alike. The
// answer is saved as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

const char* const kTyped =
    "Show me the signs and read them back now: \u65e5\u672c\u8a9e \U0001F680 \ud55c\uad6d\uc5b4";
const char* const kPasted = " \u4e2d\u6587 \u2728 caf\u00e9";

// The code block's reference line (its width is ten cells) and the line of
// wide and narrow characters whose glyphs are looked for.
const char* const kCells = "abcdefghij";
const char* const kWide = "\u65e5 \u672c \u4e2d \ud55c \U0001F680 \u2764 \u2264 \u201c \u2211";

const std::string kAnswer =
    std::string(
        "Quotes: \u201cbuild it\u201d and \u2018run\u2019.\n\n"
        "Maths: a \u2264 b, c \u2265 d, e \u2260 f, so p \u21d2 q.\n\n"
        "Run ls --color -la, or `ls --color -la`; a---b keeps three.\n\n"
        "## Check \u201cx \u2264 y\u201d \u21d2 done\n\n"
        "```sh\nls --color -la # \u201cq\u201d\n```\n\n"
        "Scripts: \u65e5\u672c\u8a9e, \u4e2d\u6587, \ud55c\uad6d\uc5b4 and \U0001F680.\n\n"
        "```\n") +
    kCells + "\n```\n\n```\n" + kWide + "\n```\n";

// Whether some string in `json` holds `text`.
bool holds_string(const Json& json, const std::string& text) {
  if (json.is_string()) return json.get<std::string>().find(text) != std::string::npos;
  if (json.is_array() || json.is_object()) {
    for (const Json& item : json) {
      if (holds_string(item, text)) return true;
    }
  }
  return false;
}

// The pixels of `box` that differ from its commonest colour (the code
// block's background), as a mask.
std::vector<bool> ink_mask(const Ppm& shot, const ProbeBox& box) {
  std::map<std::array<int, 3>, int> counts;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) ++counts[shot.at(x, y)];
  std::array<int, 3> background{};
  int most = -1;
  for (const auto& [c, n] : counts) {
    if (n > most) {
      most = n;
      background = c;
    }
  }
  std::vector<bool> mask;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      const auto p = shot.at(x, y);
      mask.push_back(std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) +
                         std::abs(p[2] - background[2]) >
                     60);
    }
  }
  return mask;
}

TEST(AnswerCharactersWindow, QuotesSignsHyphensAndEveryScriptOfAnExchangeSurvive) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract", "xclip");
  WindowFixture window;
  window.env("MOSSVANE_TEST_PROBE_TEXTS", "1");
  ScriptedModelServer& server = window.model();
  // Streamed a paragraph at a time.
  const std::string answer = kAnswer;
  ChatStream stream;
  for (std::size_t at = 0; at < answer.size();) {
    const std::size_t end = std::min(answer.find("\n\n", at), answer.size());
    const std::size_t next = end == answer.size() ? end : end + 2;
    stream.text(answer.substr(at, next - at));
    at = next;
  }
  server.push(stream.finish("stop").usage(40, 60).done());
  window.connect_model();

  ASSERT_NO_FATAL_FAILURE(
      window.run("answer_characters_window_script.sh", {kTyped, kPasted, "a---b keeps three."}));

  // What the operator typed and pasted reached the model as written, and
  // was saved so.
  const std::string prompt = std::string(kTyped) + kPasted;
  bool sent = false;
  for (const auto& request : server.requests()) sent = sent || holds_string(request.json(), prompt);
  EXPECT_TRUE(sent) << "no request held the prompt as typed and pasted\n" << window.log();
  EXPECT_EQ(window.saved_texts("user"), std::vector<std::string>{prompt}) << window.log();
  // Saved as the model wrote it: the signs and hyphens are the screen's
  // to keep, not the chat file's to lose.
  EXPECT_EQ(window.saved_texts("assistant"), std::vector<std::string>{answer}) << window.log();

  // The wide characters' glyphs in the picture.
  Ppm shot;
  ASSERT_TRUE(read_ppm(window.out() / "answer.ppm", shot)) << window.log();
  const std::vector<ProbeText> texts = read_probe_texts(window.out() / "answer.probe.txt");
  const auto run_of = [&](const std::string& words) -> const ProbeText* {
    for (const ProbeText& t : texts) {
      if (t.words == words) return &t;
    }
    return nullptr;
  };
  const ProbeText* cells = run_of(kCells);
  const ProbeText* wide = run_of(kWide);
  ASSERT_NE(cells, nullptr) << "the code line \"" << kCells << "\" was not drawn";
  ASSERT_NE(wide, nullptr) << "the code line of wide characters was not drawn";
  const double cell = (cells->box.x1 - cells->box.x0) / 10.0;
  ASSERT_GT(cell, 4.0);
  std::vector<std::pair<char32_t, int>> chars;  // each character with its first cell
  int total = 0;
  for (std::size_t pos = 0; pos < std::string_view(kWide).size();) {
    const char32_t c = *mossvane::utf8_decode_next(kWide, pos);
    chars.emplace_back(c, total);
    total += mossvane::unicode_cell_width(c);
  }
  const double width = wide->box.x1 - wide->box.x0;
  EXPECT_NEAR(width, total * cell, 2.0) << "the wide line is not " << total << " cells of " << cell << " px";
  std::vector<std::pair<char32_t, std::vector<bool>>> masks;
  for (const auto& [c, first] : chars) {
    if (c == ' ') continue;
    const int w = mossvane::unicode_cell_width(c);
    const ProbeBox box{wide->box.x0 + static_cast<int>(first * cell), wide->box.y0,
                       wide->box.x0 + static_cast<int>((first + w) * cell), wide->box.y1};
    ASSERT_GT(box.x1, box.x0);
    masks.emplace_back(c, ink_mask(shot, box));
    const auto ink = std::count(masks.back().second.begin(), masks.back().second.end(), true);
    EXPECT_GT(ink, 6) << "U+" << std::hex << static_cast<std::uint32_t>(c) << " left no ink";
  }
  for (std::size_t i = 0; i < masks.size(); ++i) {
    for (std::size_t j = i + 1; j < masks.size(); ++j) {
      if (masks[i].second.size() != masks[j].second.size()) continue;  // of other widths: other glyphs
      EXPECT_NE(masks[i].second, masks[j].second)
          << "U+" << std::hex << static_cast<std::uint32_t>(masks[i].first) << " and U+"
          << static_cast<std::uint32_t>(masks[j].first) << " are drawn alike (a missing glyph's mark?)";
    }
  }
}

}  // namespace
