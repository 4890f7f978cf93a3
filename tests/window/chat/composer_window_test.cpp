// The composer end to end in the real window, with a scripted model server
// on loopback and a temporary git workspace: a slash suggestion picked from
// the list completes its command and, sent, it runs; a scripted run edits a file; "+" ->
// "Rewind..." -> "Rewind conversation here" puts the file back, cuts the
// transcript and says so; a 6,000-character clipboard pasted with Ctrl+V
// becomes the document "pasted-text.txt" and goes out with the next
// prompt.
#include <gtest/gtest.h>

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

void put_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ComposerWindow, RewindUndoesARunsEditAndALongPasteBecomesADocument) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git", "xclip"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_write", "Write",
                             R"({"file_path":"notes.txt","content":"changed by the agent\n"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 8; ++i) server.push(ChatStream().text("Updated the notes.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  const std::string original = "original notes";
  put_file(ws.path() / "notes.txt", original + "\n");
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  put_file(config / "mossvane" / "settings.json", R"({"onboarding_done": true})");
  Json account = {{"id", "local-1"},
                  {"provider", "ollama"},
                  {"mode", "Local"},
                  {"label", "Local"},
                  {"base_url", server.chat_base_url()},
                  {"models", {"scripted"}},
                  {"default_model", "scripted"},
                  {"enabled", true}};
  put_file(config / "mossvane" / "accounts.json", Json{{"accounts", {account}}}.dump());
  put_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  const std::string prompt = "Update the notes file";
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "composer_window_script.sh", {ws.path().string(), out.string(), prompt, original}, dir.path(), out, {},
      run));
  const std::string& log = run.log;
  EXPECT_EQ(file_contents(out / "edited.txt"), "changed by the agent\n") << log;
  EXPECT_EQ(file_contents(ws.path() / "notes.txt"), original + "\n") << log;

  // The saved chat: the rewound prompt is gone, the note says what was
  // rewound, and the next prompt carries the pasted document.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() == ".json" && entry.path().filename() != "index.json")
      files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u) << log;
  const auto session = mossvane::parse_json(file_contents(files[0]));
  ASSERT_TRUE(session.has_value()) << log;
  std::vector<std::string> users;
  std::string rewound;
  std::vector<std::string> documents;
  for (const Json& turn : (*session)["turns"]) {
    const std::string text = turn.value("text", std::string());
    if (turn["role"] == "user") {
      users.push_back(text);
      if (turn.contains("documents")) {
        for (const Json& doc : turn["documents"]) documents.push_back(doc.value("name", std::string()));
      }
    }
    if (turn["role"] == "note" && text.starts_with("Conversation rewound to before: \"" + prompt + "\"."))
      rewound = text;
  }
  EXPECT_EQ(users.size(), 1u) << file_contents(files[0]);
  for (const std::string& u : users) EXPECT_NE(u, prompt) << file_contents(files[0]);
  EXPECT_NE(rewound.find("Rewound 1 file to conversation checkpoint #"), std::string::npos) << rewound;
  EXPECT_EQ(documents, std::vector<std::string>{"pasted-text.txt"}) << file_contents(files[0]);
}

}  // namespace
