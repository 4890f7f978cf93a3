// A reply of about 180 KB in the real window: read on screen at its start
// and its end while it streams and after, scrolling as a person does.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

// Sections as a model writes them (a heading, a paragraph, a list and a
// code block each), numbered from `from`, until the text reaches `bytes`.
std::vector<std::string> long_reply_sections(int from, std::size_t bytes) {
  std::vector<std::string> sections;
  std::size_t size = 0;
  for (int n = from; size < bytes; ++n) {
    const std::string k = std::to_string(n);
    sections.push_back("## Section " + k + "\n\nThis paragraph explains step " + k +
                       " of the plan in plain words so the operator can follow it.\n\n"
                       "- first point\n- second point\n\n```cpp\nint value_" +
                       k + " = compute(" + k + ");\n```\n\n");
    size += sections.back().size();
  }
  return sections;
}

TEST(LongReplyWindow, ALongReplyReadsAtItsStartAndEndWhileItStreamsAndAfter) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract", "convert", "python3");
  const std::string prompt = "Write the whole migration plan down";
  const std::string first = "Opening words of the long answer.";
  const std::string halfway = "Halfway mark of the long answer.";
  const std::string last = "Closing words of the long answer.";
  WindowFixture window;
  ScriptedModelServer& server = window.model();
  ChatStream stream;
  std::string reply = first + "\n\n";
  stream.text(first + "\n\n");
  // About 90 KB in pieces of four sections, then a pause long enough to
  // read the screen twice, then as much again.
  const auto send = [&](const std::vector<std::string>& sections) {
    std::string piece;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      piece += sections[i];
      if (i % 4 == 3 || i + 1 == sections.size()) {
        stream.delay(std::chrono::milliseconds(40)).text(piece);
        reply += piece;
        piece.clear();
      }
    }
  };
  const std::vector<std::string> before = long_reply_sections(1, 90000);
  send(before);
  stream.text(halfway + "\n\n");
  reply += halfway + "\n\n";
  stream.stall(std::chrono::seconds(25));
  send(long_reply_sections(static_cast<int>(before.size()) + 1, 90000));
  stream.text(last);
  reply += last;
  ASSERT_GT(reply.size(), 180000u);
  server.push(stream.finish("stop").usage(60, 45000).done());
  server.push(ChatStream().text("Nothing more to record.").finish("stop").done());

  window.connect_model();
  ASSERT_NO_FATAL_FAILURE(window.run("long_reply_script.sh", {prompt, first, halfway, last}));

  // The chat is saved with the whole reply as its one answer.
  for (const Json& chat : window.saved_chats()) ASSERT_TRUE(chat.is_object()) << window.log();
  const std::vector<std::string> answers = window.saved_texts("assistant");
  ASSERT_FALSE(answers.empty()) << window.log();
  EXPECT_EQ(answers.front(), reply) << window.log();
}

}  // namespace
