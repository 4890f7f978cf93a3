// The end of a long conversation in the real window, at its default and
// its least size: a reply whose sections (headings, lists, code blocks)
// the view can only estimate until it draws them stands at its end when
// it is in, stays at its end when another theme is chosen (the new theme
// measures every row anew), and a jump to the latest message from its
// start lands at the true end: the jump button gone and the last
// words on the screen.
#include <gtest/gtest.h>

#include <string>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(ChatEndWindow, TheViewKeepsToTheEndThroughAThemeChangeAndAJumpLandsThere) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract", "convert");
  const std::string prompt = "Lay out the release checklist";
  // Read from the screen without its full stop (the reading drops it).
  const std::string last = "Closing words of the checklist";
  WindowFixture window;
  std::string reply = "Opening words of the checklist.\n\n";
  for (int n = 1; n <= 40; ++n) {
    const std::string k = std::to_string(n);
    reply += "## Step " + k + "\n\nCheck item " + k +
             " before the release goes out, and note what you saw.\n\n" +
             "- look at the logs\n- look at the numbers\n\n```sh\nmake check-" + k + "\n```\n\n";
  }
  reply += last + ".";
  window.model().push(ChatStream().text(reply).finish("stop").usage(60, 9000).done());
  window.model().push(ChatStream().text("Nothing more to record.").finish("stop").done());
  window.connect_model();
  const auto settings = window.profile() / "settings.json";

  ASSERT_NO_FATAL_FAILURE(window.run("chat_end_script.sh", {prompt, last, settings.string()}));

  for (const char* size : {"default", "least"}) {
    for (const char* stage : {"end", "theme", "jump"}) {
      const std::string kept = file_contents(window.out() / (std::string(size) + "-" + stage + ".probe.txt"));
      EXPECT_NE(kept.find("transcript area"), std::string::npos) << size << " " << stage << window.log();
      EXPECT_EQ(kept.find("Jump to the latest message\t"), std::string::npos)
          << size << " " << stage << ": the view stopped short of the end" << window.log();
    }
  }
  EXPECT_NE(file_contents(settings).find("\"win95\""), std::string::npos) << window.log();
}

}  // namespace
