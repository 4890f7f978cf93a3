// A project extension in the real window: its status-bar chip on the
// missions summary shows; a click opens its sidebar view with the rows of
// its recorded result; its command row asks before anything runs,
// "Cancel" leaves no ran.txt and "Run once" makes it through the embedded
// terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "extension_kit.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

std::vector<std::string> view_lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(ExtensionViewsWindow, TheChipOpensTheViewAndItsCommandRunsOnlyAfterConsent) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  // The kit's view has a status chip on the missions summary and a row
  // that runs a command.
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::install_kit(
      window,
      mossvane::testing::kit_manifest(R"( "statusBar": {"source": "missions.summary", "icon": "flag"},)",
                                      R"("id": "main", "title": "Kit view", "icon": "bolt")",
                                      R"({"type": "list", "title": "Tasks",
                      "items": [{"title": "Touch it", "action": {"type": "run-command", "command": "touch ran.txt"}}]})")));

  ASSERT_NO_FATAL_FAILURE(window.run("extension_views_window_script.sh"));

  const auto out = window.out();
  EXPECT_EQ(view_lines(out / "chip.txt"),
            std::vector<std::string>{"ext chip label:\xEE\x89\x84 0 open \xC2\xB7 0 blocked"})
      << window.log();
  EXPECT_EQ(view_lines(out / "view.txt"),
            (std::vector<std::string>{"ext column:Name", "ext column:State",
                                      "ext heading:Builds  \xC2\xB7  2", "ext heading:Tasks  \xC2\xB7  1",
                                      "ext table row:nightly|passing", "ext table row:release|failing"}))
      << window.log();
  EXPECT_EQ(view_lines(out / "confirm.txt"),
            (std::vector<std::string>{
                "ext confirm command:touch ran.txt",
                "ext confirm folder:" + (window.project_path() / ".mossvane/extensions/kit").string()}))
      << window.log();
  EXPECT_TRUE(std::filesystem::exists(window.project_path() / "ran.txt")) << window.log();
}

// A view with nothing but its body, as the Hello sample is: the body holds
// the extension's instructions and wraps under the title, read whole.
TEST(ExtensionViewsWindow, ABodyOnlyViewWrapsItsInstructionsWhole) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract", "convert");
  WindowFixture window;
  const std::string body =
      "This panel is contributed by the Hello Mossvane extension. Open Extensions (puzzle piece) and "
      "uncheck it to hide this tab and the status-bar chip.";
  const std::string manifest = R"({"id": "dev.mossvane.hello", "name": "Hello Mossvane", "views": [
      {"id": "hello", "title": "Hello", "icon": "lightning", "body": ")" +
                               body + R"("}]})";
  ASSERT_TRUE(mossvane::deserialize_extension_manifest(manifest));
  window.project().write(".mossvane/extensions/sample/extension.json", manifest);
  window.env("MOSSVANE_TEST_PROBE_TEXTS", "1");

  ASSERT_NO_FATAL_FAILURE(window.run("hello_view_script.sh", {"dev.mossvane.hello/hello", body, "chip"}));

  for (const char* size : {"default", "least"}) {
    const auto kept =
        mossvane::testing::read_probe_boxes(window.out() / (std::string(size) + "-view.probe.txt"));
    const auto header = kept.find("ext view header:" + body);
    ASSERT_NE(header, kept.end()) << size << window.log();
    const auto title = kept.find("ext view title:Hello");
    ASSERT_NE(title, kept.end()) << size << window.log();
    const int line = title->second.y1 - title->second.y0;
    // More than one line.
    EXPECT_GT(header->second.y1 - header->second.y0, line) << size;
    const auto texts =
        mossvane::testing::read_probe_texts(window.out() / (std::string(size) + "-view.probe.txt"));
    // No line of the body is cut or drawn over another text.
    for (const std::string& fault : mossvane::testing::probe_text_faults(texts)) {
      const std::string words = fault.substr(1, fault.find('"', 1) - 1);
      EXPECT_EQ(body.find(words), std::string::npos) << size << ": " << fault;
    }
  }
}

}  // namespace
