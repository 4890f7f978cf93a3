// The Extensions tab in the real window: Samples writes the Hello and
// Pulse manifests into the project's extensions folder, the rail shows the
// Hello view, and sharing Pulse through the file chooser writes a zip that
// python3's zipfile reads back.
#include <gtest/gtest.h>

#include <string>

#include "base/process.hpp"
#include "extensions/manifest.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(ExtensionsTabWindow, SamplesShowOnTheRailAndPulseIsSharedAsAZip) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "python3");
  WindowFixture window;
  const auto zip = window.folder("shared") / "pulse-share.zip";
  // The chosen name differs from the suggested pulse.zip checked below, so the zip is found here
  // only if the chooser's answer decides the path.
  window.chooser(zip);

  ASSERT_NO_FATAL_FAILURE(window.run("extensions_tab_window_script.sh", {zip.string()}));

  const auto extensions = window.project_path() / ".mossvane/extensions";
  auto hello = mossvane::deserialize_extension_manifest(file_contents(extensions / "sample/extension.json"));
  // Stops the test here on a failed parse, since the lines below dereference the result.
  ASSERT_TRUE(hello) << hello.error().text();
  EXPECT_EQ(hello->id, "dev.mossvane.hello");
  ASSERT_EQ(hello->views.size(), 1u);
  EXPECT_EQ(hello->views[0].title, "Hello");
  // The raw text is kept beside the parsed manifest because the zip's entry is compared with it at
  // the end.
  const std::string pulse_text = file_contents(extensions / "pulse/extension.json");
  auto pulse = mossvane::deserialize_extension_manifest(pulse_text);
  ASSERT_TRUE(pulse) << pulse.error().text();
  EXPECT_EQ(pulse->id, "dev.mossvane.pulse");

  const std::string shown = file_contents(window.out() / "shown.txt");
  // The newline ends the match at the line's end, so a longer id that starts the same does not
  // count.
  EXPECT_NE(shown.find("dev.mossvane.hello/hello\n"), std::string::npos) << shown;
  const std::string asked = file_contents(window.out() / "chooser-args.txt");
  EXPECT_NE(asked.find("--title=Save extension zip\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("--filename=pulse.zip\n"), std::string::npos) << asked;

  mossvane::ProcessLaunch python;
  python.program = "python3";
  // print ends the name list with a newline and write adds none, so stdout is
  // "['extension.json']", a newline, then the manifest's text.
  python.args = {"-c",
                 "import sys, zipfile\n"
                 "z = zipfile.ZipFile(sys.argv[1])\n"
                 "print(z.namelist())\n"
                 "sys.stdout.write(z.read('extension.json').decode())",
                 zip.string()};
  auto read = mossvane::run_process(python);
  ASSERT_TRUE(read) << read.error().text();
  // One comparison covers both the zip's only entry and its unchanged content; if python3 cannot
  // read the zip, stdout falls short and stderr tells why.
  EXPECT_EQ(read->stdout_bytes, "['extension.json']\n" + pulse_text) << read->stderr_bytes << window.log();
}

}  // namespace
