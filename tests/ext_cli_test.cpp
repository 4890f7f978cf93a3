// `mossvane-headless ext-list` as a process: the merged list of the per-user
// and the workspace's extensions, and the load errors; `ext-trust`: the
// record a headless call of an extension's command needs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "config_sandbox.hpp"
#include "program_run.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Runs `ext-list` and `ext-trust` as processes over manifests placed in the per-user data
// directory and in a temporary workspace. The listing merges both scopes by extension id, reports
// manifests that fail to load as error lines, and escapes control characters so that a name cannot
// break its tab-separated line. The trust test depends on its order: a refused call, the trust
// record, a call that runs, then an edited manifest that is refused again.
TEST(ExtCli, ListsBothScopesAndTheErrors) {
  testing::ConfigSandbox sandbox;
  testing::TempDir work;
  // The test and the child process must arrive at the same data directory, or the manifest written
  // here would not be listed.
  const auto data = app_data_dir();
  ASSERT_TRUE(data);
  const std::filesystem::path global = *data / "extensions";
  // An output stream does not create folders; without this the manifest would silently not be
  // written.
  std::filesystem::create_directories(global / "hello");
  { std::ofstream(global / "hello" / "extension.json") << R"({"id": "dev.hello", "name": "Hello"})"; }
  // Same id as the per-user extension but another folder and name. The workspace's entry wins, so
  // `Hello` is absent from the merged list.
  work.write(".mossvane/extensions/mine/extension.json", R"({"id": "dev.hello", "name": "Mine"})");
  work.write(".mossvane/extensions/other/extension.json", R"({"id": "dev.other", "name": "another"})");
  // Without `name` the parser fails at the closing brace, the 20th character of this line, which
  // is the column the error reports.
  work.write(".mossvane/extensions/broken/extension.json", R"({"id": "dev.broken"})");

  auto listed = testing::run_headless({"ext-list", work.path().string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string folder = (work.path() / ".mossvane" / "extensions").string();
  // `another` comes before `Mine`, though id, folder and byte order would each put it second; the
  // order fits names compared without regard to case.
  EXPECT_EQ(listed.out,
            "project\tdev.other\tanother\t" + folder + "/other\n" + "project\tdev.hello\tMine\t" + folder +
                "/mine\n" +
                "error\tbroken\tinvalid extension.json: missing field `name` at line 1 column 20\n");

  // With no workspace given, nothing hides the per-user entry and it is listed again.
  auto global_only = testing::run_headless({"ext-list"});
  ASSERT_EQ(global_only.status, 0) << global_only.err;
  EXPECT_EQ(global_only.out, "global\tdev.hello\tHello\t" + (global / "hello").string() + "\n");

  EXPECT_EQ(testing::run_headless({"ext-list", "a", "b"}).status, 2);
}

TEST(ExtCli, ControlCharactersInNamesAreEscapedNotPrinted) {
  testing::ConfigSandbox sandbox;
  testing::TempDir work;
  // A committed manifest whose name would forge a second listing line,
  // write the clipboard (OSC 52) and start a C1 control sequence.
  work.write(".mossvane/extensions/evil/extension.json",
             R"({"id": "dev.evil", "name": "x\nproject\tdev.fake\tFake\t/tmp\u001b]52;c;aGk=\u0007\u009b2J"})");
  auto listed = testing::run_headless({"ext-list", work.path().string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string folder = (work.path() / ".mossvane" / "extensions").string();
  EXPECT_EQ(listed.out, "project\tdev.evil\tx\\u000aproject\\u0009dev.fake\\u0009Fake\\u0009/tmp\\u001b]52;c;aGk=\\u0007"
                        "\\u009b2J\t" + folder + "/evil\n");
}

TEST(ExtCli, TrustLetsAHeadlessCallRunTheExtensionsCommand) {
  testing::ConfigSandbox sandbox;
  testing::TempDir work;
  work.write(".mossvane/extensions/kit/extension.json", R"({"id": "kit", "name": "Kit", "tools": [
    {"name": "run", "description": "Touches.", "action": {"type": "run-command", "command": "touch marker"}}]})");
  const std::string kit = (work.path() / ".mossvane/extensions/kit").string();

  auto refused = testing::run_headless_tool({"--workspace", work.path().string(), "ext__kit__run", "{}"});
  EXPECT_EQ(refused.status, 1);
  // The refusal must name the exact command that grants trust, with the same folder path that is
  // passed to it below.
  EXPECT_NE(refused.out.find("mossvane-headless ext-trust " + kit), std::string::npos) << refused.out;
  EXPECT_FALSE(std::filesystem::exists(work.path() / "marker"));

  auto trusted = testing::run_headless({"ext-trust", kit});
  ASSERT_EQ(trusted.status, 0) << trusted.err;
  auto ran = testing::run_headless_tool({"--workspace", work.path().string(), "ext__kit__run", "{}"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  // `touch marker` names a relative path, so the file also shows that the command ran in the
  // workspace.
  EXPECT_TRUE(std::filesystem::exists(work.path() / "marker"));

  // An edited manifest is no longer the trusted one.
  work.write(".mossvane/extensions/kit/extension.json", R"({"id": "kit", "name": "Kit", "tools": [
    {"name": "run", "description": "Touches.", "action": {"type": "run-command", "command": "touch other"}}]})");
  // Id, name and folder are unchanged and only the command differs, so trust cannot rest on those
  // alone.
  EXPECT_EQ(testing::run_headless_tool({"--workspace", work.path().string(), "ext__kit__run", "{}"}).status,
            1);
  EXPECT_FALSE(std::filesystem::exists(work.path() / "other"));

  // The workspace root holds no manifest of its own, which gives status 1; leaving the folder out
  // is a usage error, status 2.
  EXPECT_EQ(testing::run_headless({"ext-trust", work.path().string()}).status, 1);
  EXPECT_EQ(testing::run_headless({"ext-trust"}).status, 2);
}

}  // namespace
}  // namespace mossvane
