// An agent's answer read off the real window: a returning user sends one
// prompt, the scripted model answers with curly quotes, comparison and
// implication signs and commands with runs of hyphens, and the script reads
// each line of the answer from the screen (OCR); the answer is saved as
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

const char* const kAnswer =
    "Quotes: \u201cbuild it\u201d and \u2018run\u2019.\n\n"
    "Maths: a \u2264 b, c \u2265 d, e \u2260 f, so p \u21d2 q.\n\n"
    "Run ls --color -la, or `ls --color -la`; a---b keeps three.\n\n"
    "## Check \u201cx \u2264 y\u201d \u21d2 done\n\n"
    "```sh\nls --color -la # \u201cq\u201d\n```\n";

TEST(AnswerCharactersWindow, QuotesSignsAndEveryHyphenOfAnAnswerAreDrawn) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract");
  WindowFixture window;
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
      window.run("answer_characters_window_script.sh", {"Show me the signs", "a---b keeps three."}));

  // Saved as the model wrote it: the signs and hyphens are the screen's
  // to keep, not the chat file's to lose.
  EXPECT_EQ(window.saved_texts("assistant"), std::vector<std::string>{answer}) << window.log();
}

}  // namespace
