// `mossvane-headless run` as a real program against the scripted model
// server: one JSON event per line on standard output, the exit status says
// how the run ended.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "program_run.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace {

using mossvane::testing::ChatStream;
using mossvane::testing::ModelTurn;
using mossvane::testing::ProgramRun;
using mossvane::testing::ScriptedModelServer;

// Drives the driver's run command from the outside, with scripted replies in place of a real
// model. A test queues its reply first, then run_headless puts "run" ahead of the arguments, adds
// the environment and waits for the program to end. json_lines turns standard output into events,
// and the checks look at those closest to the end, the exit status and what the server received.
ProgramRun run_headless(std::vector<std::string> args,
                        std::vector<std::pair<std::string, std::string>> env = {}) {
  mossvane::ProcessLaunch launch;
  launch.program = MOSSVANE_HEADLESS_BIN;
  args.insert(args.begin(), "run");
  launch.args = std::move(args);
  launch.set_env = std::move(env);
  return mossvane::testing::run_program(launch);
}

// Nothing is skipped: a blank or stray line goes to the parser like the rest, so standard output
// must hold JSON alone.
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
  const ProgramRun run =
      run_headless({"--workspace", dir.path().string(), "--base-url", server.chat_base_url(), "--api", "chat",
                    "--model", "scripted-model", "--prompt", "greet me", "--api-key-env", "MODEL_KEY"},
                   {{"MODEL_KEY", "sk-from-env"}});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = json_lines(run.out);
  ASSERT_GE(lines.size(), 3u);
  std::string text;
  // The reply may come as one Text event or several, so the pieces are joined: "Hello " and
  // "there" give "Hello there".
  for (const auto& l : lines) {
    if (l["type"] == "Text") text += l["data"].get<std::string>();
  }
  EXPECT_EQ(text, "Hello there");
  EXPECT_EQ(lines.back()["type"], "End");
  EXPECT_EQ(lines.back()["data"]["stop_reason"], "EndTurn") << lines.back().dump();
  EXPECT_EQ(lines[lines.size() - 2]["type"], "History");
  ASSERT_EQ(server.requests().size(), 1u);
  // The command line named just the variable MODEL_KEY, so its value in this header shows that the
  // driver looked it up in its environment.
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-from-env");
}

TEST(HeadlessRun, HttpErrorsExitWithTheirStatus) {
  mossvane::testing::TempDir dir;
  ScriptedModelServer server;
  server.push(ModelTurn::error(401, R"({"error":"bad key"})"));
  const ProgramRun run = run_headless({"--workspace", dir.path().string(), "--base-url",
                                       server.chat_base_url(), "--model", "m", "--prompt", "hi"});
  // An exit status holds eight bits, too few for 401, so the HTTP code is looked for in the stop
  // line on standard error.
  EXPECT_EQ(run.status, 5) << run.err;
  const auto lines = json_lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 3]["type"], "Error");
  EXPECT_NE(run.err.find("stop: http-401"), std::string::npos);
}

TEST(HeadlessRun, UsageErrors) {
  EXPECT_EQ(run_headless({"--prompt", "hi"}).status, 2);
  mossvane::testing::TempDir dir;
  // Workspace, prompt, base URL and model are all given here, which leaves the api name grpc as
  // the odd argument.
  EXPECT_EQ(run_headless({"--workspace", dir.path().string(), "--prompt", "hi", "--base-url",
                          "http://127.0.0.1:9/v1", "--api", "grpc", "--model", "m"})
                .status,
            2);
}

}  // namespace
