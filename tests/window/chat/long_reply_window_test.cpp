// A reply of about 180 KB in the real window: read on screen at its start
// and its end while it streams and after, scrolling as a person does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::Json;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

// Sections as a model writes them (a heading, a paragraph, a list and a
// code block each), numbered from `from`, until the text reaches `bytes`.
std::vector<std::string> long_reply_sections(int from, std::size_t bytes) {
  std::vector<std::string> sections;
  std::size_t size = 0;
  for (int n = from; size < bytes; ++n) {
    const std::string k = std::to_string(n);
    sections.push_back("## Section " + k + "\n\nThis paragraph explains step " + k +
                       " of the plan in plain words so the operator can follow it.\n\n"
                       "- first point\n- second point\n\n```cpp\nint value_" + k + " = compute(" + k +
                       ");\n```\n\n");
    size += sections.back().size();
  }
  return sections;
}

TEST(LongReplyWindow, ALongReplyReadsAtItsStartAndEndWhileItStreamsAndAfter) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git", "tesseract", "convert", "python3"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  const std::string prompt = "Write the whole migration plan down";
  const std::string first = "Opening words of the long answer.";
  const std::string halfway = "Halfway mark of the long answer.";
  const std::string last = "Closing words of the long answer.";
  ScriptedModelServer server;
  server.set_models({"scripted"});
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

  mossvane::testing::GitTestRepo ws;
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  mossvane::testing::write_test_file(config / "mossvane" / "settings.json", R"({"onboarding_done": true})");
  const Json account = {{"id", "local-1"},
                        {"provider", "ollama"},
                        {"mode", "Local"},
                        {"label", "Local"},
                        {"base_url", server.chat_base_url()},
                        {"models", {"scripted"}},
                        {"default_model", "scripted"},
                        {"enabled", true}};
  mossvane::testing::write_test_file(config / "mossvane" / "accounts.json", Json{{"accounts", {account}}}.dump());
  mossvane::testing::write_test_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "long_reply_script.sh", {ws.path().string(), out.string(), prompt, first, halfway, last}, dir.path(), out,
      {}, run));

  // The chat is saved with the whole reply as its one answer.
  std::vector<std::string> answers;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() != ".json" || entry.path().filename() == "index.json") continue;
    const auto session = mossvane::parse_json(file_contents(entry.path()));
    ASSERT_TRUE(session.has_value()) << run.log;
    for (const Json& turn : (*session)["turns"]) {
      if (turn["role"] == "assistant") answers.push_back(turn["text"].get<std::string>());
    }
  }
  ASSERT_FALSE(answers.empty()) << run.log;
  EXPECT_EQ(answers.front(), reply) << run.log;
}

}  // namespace
