// `mossvane-headless run` as a real program against the scripted model
// server: one JSON event per line on standard output, the exit status says
// how the run ended.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace {

using mossvane::testing::ChatStream;
using mossvane::testing::ModelTurn;
using mossvane::testing::ScriptedModelServer;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun run_headless(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv_text = {MOSSVANE_HEADLESS_BIN, "run"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  env_text.push_back("PATH=/usr/bin:/bin");
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return {-1, "", "pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  std::string err;
  // Standard error is read on its own thread so neither pipe can fill up.
  std::thread err_reader([&] {
    std::array<char, 4096> buf{};
    ssize_t n;
    while ((n = ::read(err_pipe[0], buf.data(), buf.size())) > 0)
      err.append(buf.data(), static_cast<std::size_t>(n));
    ::close(err_pipe[0]);
  });
  std::string out;
  std::array<char, 4096> buf{};
  ssize_t n;
  while ((n = ::read(out_pipe[0], buf.data(), buf.size())) > 0)
    out.append(buf.data(), static_cast<std::size_t>(n));
  ::close(out_pipe[0]);
  err_reader.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

std::vector<mossvane::Json> json_lines(const std::string& text) {
  std::vector<mossvane::Json> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(mossvane::Json::parse(line));
  return out;
}

TEST(HeadlessRun, PrintsEventsAndExitsWithTheStop) {
  mossvane::testing::TempDir dir;
  ScriptedModelServer server;
  server.push(ChatStream().text("Hello ").text("there").finish("stop").done());
  const CliRun run =
      run_headless({"--workspace", dir.path().string(), "--base-url", server.chat_base_url(), "--api", "chat",
                    "--model", "scripted-model", "--prompt", "greet me", "--api-key-env", "MODEL_KEY"},
                   {"MODEL_KEY=sk-from-env"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = json_lines(run.out);
  ASSERT_GE(lines.size(), 3u);
  std::string text;
  for (const auto& l : lines) {
    if (l["type"] == "Text") text += l["data"].get<std::string>();
  }
  EXPECT_EQ(text, "Hello there");
  EXPECT_EQ(lines.back()["type"], "End");
  EXPECT_EQ(lines.back()["data"]["stop_reason"], "EndTurn") << lines.back().dump();
  EXPECT_EQ(lines[lines.size() - 2]["type"], "History");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-from-env");
}

TEST(HeadlessRun, HttpErrorsExitWithTheirStatus) {
  mossvane::testing::TempDir dir;
  ScriptedModelServer server;
  server.push(ModelTurn::error(401, R"({"error":"bad key"})"));
  const CliRun run = run_headless({"--workspace", dir.path().string(), "--base-url", server.chat_base_url(),
                                   "--model", "m", "--prompt", "hi"});
  EXPECT_EQ(run.status, 5) << run.err;
  const auto lines = json_lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 3]["type"], "Error");
  EXPECT_NE(run.err.find("stop: http-401"), std::string::npos);
}

TEST(HeadlessRun, UsageErrors) {
  EXPECT_EQ(run_headless({"--prompt", "hi"}).status, 2);
  mossvane::testing::TempDir dir;
  EXPECT_EQ(run_headless({"--workspace", dir.path().string(), "--prompt", "hi", "--base-url",
                          "http://127.0.0.1:9/v1", "--api", "grpc", "--model", "m"})
                .status,
            2);
}

}  // namespace
