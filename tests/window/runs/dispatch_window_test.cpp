// A dispatched specialist end to end in the real window: "/dispatch
// Engineer: add a line to README" typed in the composer puts a card in the
// chat; the specialist runs in its own worktree against the scripted model
// server, which edits the README there once the operator applied that
// first edit from the card's "Answer"; the card goes from queued to
// running to done with the specialist's answer, and the edit is merged
// into the workspace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

void put_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(DispatchWindow, ADispatchedSpecialistEditsInItsWorktreeAndTheCardReportsTheMerge) {
  for (const char* tool : {"xvfb-run", "xdotool", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server(mossvane::testing::LoopbackHttpServer::Options{});
  server.set_models({"scripted-model"});
  server.push(
      ChatStream()
          .tool_call(
              0, "call_edit", "Edit",
              R"({"file_path":"README.md","old_string":"hello\n","new_string":"hello\nadded by the engineer\n"})")
          .finish("tool_calls")
          .done());
  // The run may ask for a closing word once more after its edit.
  for (int i = 0; i < 8; ++i)
    server.push(ChatStream().text("Added the line to the README.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  ws.write(".gitignore", ".mossvane/\n");
  ws.commit_all("ignore product state");

  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  // The program commits the specialist's work as the operator would.
  put_text(dir / "home" / ".gitconfig",
           "[user]\n\tname = Dispatch Tester\n\temail = tester@example.invalid\n");
  put_text(config / "mossvane" / "settings.json", R"({"onboarding_done": true})");
  Json accounts = {{"accounts", Json::array({{{"id", "scripted-1"},
                                              {"provider", "ollama"},
                                              {"mode", "Local"},
                                              {"label", "Scripted"},
                                              {"base_url", server.chat_base_url()},
                                              {"models", Json::array({"scripted-model"})},
                                              {"default_model", "scripted-model"},
                                              {"enabled", true}}})}};
  put_text(config / "mossvane" / "accounts.json", mossvane::dump_json(accounts));
  put_text(config / "mossvane" / "selected-account.txt", "scripted-1\tscripted-model");

  WindowRun run;
  mossvane::testing::run_window_script("dispatch_window_script.sh", {ws.path().string(), out.string()},
                                       dir.path(), out, {}, run);
  ASSERT_FALSE(HasFatalFailure());
  const std::string& log = run.log;

  const std::string states = file_contents(out / "states.txt");
  // Queued lasts until the next frame starts the dispatch, which the script
  // may not see; running and done it always sees, in that order.
  EXPECT_TRUE(states == "dispatch card:queued\ndispatch card:running\ndispatch card:done\n" ||
              states == "dispatch card:running\ndispatch card:done\n")
      << states << log;
  EXPECT_TRUE(file_contents(out / "line.txt").starts_with("dispatch card line:Added the line to the README."))
      << file_contents(out / "line.txt");
  EXPECT_EQ(file_contents(out / "line.txt").find("\xE2\x9A\xA0"), std::string::npos) << "no merge warning";
  EXPECT_EQ(ws.read("README.md"), "hello\nadded by the engineer\n") << log;
  const std::string subjects = ws.git({"log", "--format=%s"});
  EXPECT_NE(subjects.find("dispatch: merge #"), std::string::npos) << subjects;
  // The worktree went once its work was merged.
  EXPECT_EQ(ws.git({"worktree", "list", "--porcelain"}).find("dispatch-"), std::string::npos);
  if (HasFailure()) {
    // What the specialist's run told the model server, for why it went so.
    std::string heard;
    for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
      heard += request.body.substr(request.body.size() > 1500 ? request.body.size() - 1500 : 0) + "\n----\n";
    ADD_FAILURE() << heard;
  }
}

}  // namespace
