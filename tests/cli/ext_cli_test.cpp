// `mossvane-headless ext-list` as a process: the merged list of the per-user
// and the workspace's extensions, and the load errors; `ext-trust`: the
// record a headless call of an extension's command needs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "base/process.hpp"
#include "config_sandbox.hpp"
#include "program_run.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(ExtCli, ListsBothScopesAndTheErrors) {
  testing::ConfigSandbox sandbox;
  testing::TempDir work;
  const auto data = app_data_dir();
  ASSERT_TRUE(data);
  const std::filesystem::path global = *data / "extensions";
  // The manifest below is written in a block of its own, so the stream is closed and its data
  // flushed before the child process reads it.
  std::filesystem::create_directories(global / "hello");
  { std::ofstream(global / "hello" / "extension.json") << R"({"id": "dev.hello", "name": "Hello"})"; }
  // Shares the id dev.hello with the per-user extension. The project's copy must win, leaving a
  // single line for that id.
  work.write(".mossvane/extensions/mine/extension.json", R"({"id": "dev.hello", "name": "Mine"})");
  work.write(".mossvane/extensions/other/extension.json", R"({"id": "dev.other", "name": "another"})");
  // Valid JSON without the required name. The error's column 20 is the closing brace, where the
  // field is found to be missing.
  work.write(".mossvane/extensions/broken/extension.json", R"({"id": "dev.broken"})");

  auto listed = testing::run_headless({"ext-list", work.path().string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string folder = (work.path() / ".mossvane" / "extensions").string();
  // "another" comes before "Mine", which fits neither byte order, where capitals sort first, nor
  // the order of folders or ids; it is the order of names with case ignored. Errors follow the
  // extensions and do not change the exit status.
  EXPECT_EQ(listed.out,
            "project\tdev.other\tanother\t" + folder + "/other\n" + "project\tdev.hello\tMine\t" + folder +
                "/mine\n" +
                "error\tbroken\tinvalid extension.json: missing field `name` at line 1 column 20\n");

  // With no workspace given, nothing overrides the per-user extension, so it shows up again.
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

// Four manifests that are not plain files: a FIFO, a link to standard input, a link out of the
// project and a link that stays inside it. Only the last may load, and none may block the listing.
TEST(ExtCli, ManifestsThatAreNotFilesOrLeadOutsideAreRefusedWithoutWaiting) {
  testing::ConfigSandbox sandbox;
  testing::TempDir work;
  testing::TempDir elsewhere;
  elsewhere.write("extension.json", R"({"id": "dev.far", "name": "Far"})");
  const std::filesystem::path root = work.path() / ".mossvane" / "extensions";
  for (const char* name : {"fifo", "stdin", "far", "near"}) std::filesystem::create_directories(root / name);
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo((root / "fifo" / "extension.json").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/stdin", root / "stdin" / "extension.json");
  std::filesystem::create_symlink(elsewhere / "extension.json", root / "far" / "extension.json");
  work.write("shared/near.json", R"({"id": "dev.near", "name": "Near"})");
  // Shows that links as such are allowed; what counts is where they lead.
  std::filesystem::create_symlink(work / "shared" / "near.json", root / "near" / "extension.json");

  // Standard input is a pipe nobody writes to: a reader that followed the
  // link and waited would never end.
  int fds[2];
  // This process keeps the write end open during the run, so a read from the pipe would get
  // neither data nor an end of file.
  ASSERT_EQ(::pipe(fds), 0);
  // Launched directly rather than through run_headless, because the case needs its own standard
  // input and time limit.
  ProcessLaunch launch;
  launch.program = testing::headless_bin();
  launch.args = {"ext-list", work.path().string()};
  launch.stdin_mode = StdinMode::Fd;
  launch.stdin_fd = fds[0];
  RunOptions options;
  // Turns a hang into a failed assertion on timed_out.
  options.timeout = std::chrono::seconds(60);
  // Both pipe ends are closed right after the run, ahead of the assertions, since a failed ASSERT
  // returns from the test at once.
  auto listed = run_process(launch, options);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_FALSE(listed->timed_out);
  EXPECT_EQ(listed->status.exit_code, 0) << listed->stderr_bytes;
  const std::string& out = listed->stdout_bytes;
  EXPECT_NE(out.find("project\tdev.near\tNear\t"), std::string::npos) << out;
  EXPECT_NE(out.find("error\tfar\textension.json is a link leading outside the project\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("error\tfifo\tcannot read extension.json: not a regular file\n"), std::string::npos) << out;
  EXPECT_NE(out.find("error\tstdin\t"), std::string::npos) << out;
  // The outside manifest's id must not turn up anywhere, not even in an error text.
  EXPECT_EQ(out.find("dev.far"), std::string::npos) << out;
}

// The tool is called as ext__kit__run, from the extension's id and the tool's name. Whether its
// command really ran is judged by the file it touches, not just by the exit status.
TEST(ExtCli, TrustLetsAHeadlessCallRunTheExtensionsCommand) {
  testing::ConfigSandbox sandbox;
  testing::TempDir work;
  work.write(".mossvane/extensions/kit/extension.json", R"({"id": "kit", "name": "Kit", "tools": [
    {"name": "run", "description": "Touches.", "action": {"type": "run-command", "command": "touch marker"}}]})");
  const std::string kit = (work.path() / ".mossvane/extensions/kit").string();

  auto refused = testing::run_headless_tool({"--workspace", work.path().string(), "ext__kit__run", "{}"});
  EXPECT_EQ(refused.status, 1);
  // The refusal spells out the exact command that grants trust, with the extension's full path.
  EXPECT_NE(refused.out.find("mossvane-headless ext-trust " + kit), std::string::npos) << refused.out;
  EXPECT_FALSE(std::filesystem::exists(work.path() / "marker"));

  auto trusted = testing::run_headless({"ext-trust", kit});
  ASSERT_EQ(trusted.status, 0) << trusted.err;
  // The same call as before. Only the record left by the ext-trust process makes the difference,
  // so trust must outlast the process that gave it.
  auto ran = testing::run_headless_tool({"--workspace", work.path().string(), "ext__kit__run", "{}"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_TRUE(std::filesystem::exists(work.path() / "marker"));

  // An edited manifest is no longer the trusted one.
  work.write(".mossvane/extensions/kit/extension.json", R"({"id": "kit", "name": "Kit", "tools": [
    {"name": "run", "description": "Touches.", "action": {"type": "run-command", "command": "touch other"}}]})");
  // Id, name and path are unchanged and only the command differs, so trust has to depend on the
  // manifest's content. The missing file below confirms that the new command did not run.
  EXPECT_EQ(testing::run_headless_tool({"--workspace", work.path().string(), "ext__kit__run", "{}"}).status,
            1);
  EXPECT_FALSE(std::filesystem::exists(work.path() / "other"));

  // An existing folder with no manifest at its top cannot be trusted and gives 1; leaving the
  // folder out is a usage error and gives 2.
  EXPECT_EQ(testing::run_headless({"ext-trust", work.path().string()}).status, 1);
  EXPECT_EQ(testing::run_headless({"ext-trust"}).status, 2);
}

}  // namespace
}  // namespace mossvane
