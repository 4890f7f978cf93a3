// The Extensions tab in the real window, on a temporary git workspace:
// Samples writes the Hello and Pulse manifests into the workspace's
// extensions folder, the rail shows the Hello view, and sharing Pulse with
// a chooser script on PATH (standing in for zenity) writes a zip that
// python3's zipfile reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/process.hpp"
#include "extensions/manifest.hpp"
#include "file_contents.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::run_window_script;
using mossvane::testing::WindowRun;

TEST(ExtensionsTabWindow, SamplesShowOnTheRailAndPulseIsSharedAsAZip) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git", "python3"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo repo;
  mossvane::testing::TempDir dir;
  const auto out = dir / "out";
  for (const char* d : {"home", "config/mossvane", "data", "out", "bin"})
    std::filesystem::create_directories(dir / d);
  std::ofstream(dir / "config/mossvane/settings.json") << R"({"onboarding_done": true})";
  const auto zip = dir / "shared/pulse-share.zip";
  const auto chooser = dir / "bin/zenity";
  std::ofstream(chooser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (out / "chooser-args.txt").string()
                         << "'\necho '" << zip.string() << "'\n";
  std::filesystem::permissions(chooser, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string search = (dir / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("extensions_tab_window_script.sh",
                                            {repo.path().string(), out.string(), zip.string()}, dir.path(),
                                            out, {{"PATH", search}}, run));

  const auto extensions = repo.path() / ".mossvane/extensions";
  auto hello = mossvane::deserialize_extension_manifest(file_contents(extensions / "sample/extension.json"));
  ASSERT_TRUE(hello) << hello.error().text();
  EXPECT_EQ(hello->id, "dev.mossvane.hello");
  ASSERT_EQ(hello->views.size(), 1u);
  EXPECT_EQ(hello->views[0].title, "Hello");
  const std::string pulse_text = file_contents(extensions / "pulse/extension.json");
  auto pulse = mossvane::deserialize_extension_manifest(pulse_text);
  ASSERT_TRUE(pulse) << pulse.error().text();
  EXPECT_EQ(pulse->id, "dev.mossvane.pulse");

  const std::string shown = file_contents(out / "shown.txt");
  EXPECT_NE(shown.find("dev.mossvane.hello/hello\n"), std::string::npos) << shown;
  const std::string asked = file_contents(out / "chooser-args.txt");
  EXPECT_NE(asked.find("--title=Save extension zip\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("--filename=pulse.zip\n"), std::string::npos) << asked;

  mossvane::ProcessLaunch python;
  python.program = "python3";
  python.args = {"-c",
                 "import sys, zipfile\n"
                 "z = zipfile.ZipFile(sys.argv[1])\n"
                 "print(z.namelist())\n"
                 "sys.stdout.write(z.read('extension.json').decode())",
                 zip.string()};
  auto read = mossvane::run_process(python);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->stdout_bytes, "['extension.json']\n" + pulse_text) << read->stderr_bytes << run.log;
}

}  // namespace
