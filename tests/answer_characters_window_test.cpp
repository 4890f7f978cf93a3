// An agent's answer read off the real window: a returning user sends one
// prompt, the scripted model answers with curly quotes, comparison and
// implication signs and commands with runs of hyphens, and the script reads
// each line of the answer from the screen (OCR); the answer is saved as
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

const char* const kAnswer =
    "Quotes: \u201cbuild it\u201d and \u2018run\u2019.\n\n"
    "Maths: a \u2264 b, c \u2265 d, e \u2260 f, so p \u21d2 q.\n\n"
    "Run ls --color -la, or `ls --color -la`; a---b keeps three.\n\n"
    "## Check \u201cx \u2264 y\u201d \u21d2 done\n\n"
    "```sh\nls --color -la # \u201cq\u201d\n```\n";

TEST(AnswerCharactersWindow, QuotesSignsAndEveryHyphenOfAnAnswerAreDrawn) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git", "tesseract"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  // Streamed a paragraph at a time.
  const std::string answer = kAnswer;
  ChatStream stream;
  for (std::size_t at = 0; at < answer.size();) {
    const std::size_t end = std::min(answer.find("\n\n", at), answer.size());
    const std::size_t next = end == answer.size() ? end : end + 2;
    stream.text(answer.substr(at, next - at));
    at = next;
  }
  server.push(stream.finish("stop").usage(40, 60).done());

  mossvane::testing::GitTestRepo ws;
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  Json account = {{"id", "local-1"},
                  {"provider", "ollama"},
                  {"mode", "Local"},
                  {"label", "Local"},
                  {"base_url", server.chat_base_url()},
                  {"models", {"scripted"}},
                  {"default_model", "scripted"},
                  {"enabled", true}};
  mossvane::testing::write_test_file(config / "mossvane" / "accounts.json",
                                     Json{{"accounts", {account}}}.dump());
  mossvane::testing::write_test_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "answer_characters_window_script.sh",
      {ws.path().string(), out.string(), "Show me the signs", "a---b keeps three."}, dir.path(), out, {},
      run));
  const std::string& log = run.log;

  // Saved as the model wrote it: the signs and hyphens are the screen's
  // to keep, not the chat file's to lose.
  std::vector<std::string> answers;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() != ".json" || entry.path().filename() == "index.json") continue;
    const auto session = mossvane::parse_json(file_contents(entry.path()));
    ASSERT_TRUE(session.has_value()) << log;
    for (const Json& turn : (*session)["turns"]) {
      if (turn["role"] == "assistant") answers.push_back(turn["text"].get<std::string>());
    }
  }
  EXPECT_EQ(answers, std::vector<std::string>{answer}) << log;
}

}  // namespace
