// The Plan-mode approval bar in the real window: a run whose one call Plan
// mode refused, answering that it could not edit, offers no "Plan ready"
// bar; a run that answers with a plan does, with its "Approve & implement".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

// The two prompts given to the script become two runs. The first is meant to use up the tool call
// and the text after it, the second the plan. The checks after the script look at what was left
// behind: the workspace file and the saved card text.
TEST(PlanBarWindow, OnlyARunThatLeftAPlanOffersApproveAndImplement) {
  for (const char* tool : {"xvfb-run", "xdotool", "git", "import", "convert", "tesseract"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  // Carried out, this call would leave notes.txt holding "planned", so the file check at the end
  // can tell a refusal from an edit.
  server.push(ChatStream()
                  .tool_call(0, "call_write", "Write", R"({"file_path":"notes.txt","content":"planned\n"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Could not edit notes.txt.").finish("stop").done());
  server.push(ChatStream()
                  .text("Plan:\n1. Read notes.txt.\n2. Add the missing line.\n3. Run the checks.")
                  .finish("stop")
                  .done());
  // Spare replies, so that requests beyond the three scripted ones still find an answer.
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("Spare answer.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  ws.write("notes.txt", "first line\n");
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  // Written before the window starts, so the first prompt already runs in Plan mode.
  mossvane::testing::write_test_file(config / "mossvane" / "settings.json",
                                     R"({"onboarding_done": true, "permission_mode": "Plan"})");
  // The base URL comes from the scripted server, so the server has to exist before this account is
  // written. The id and the model must match the pair in selected-account.txt, "local-1" and
  // "scripted".
  const mossvane::Json account = {{"id", "local-1"},
                                  {"provider", "ollama"},
                                  {"mode", "Local"},
                                  {"label", "Local"},
                                  {"base_url", server.chat_base_url()},
                                  {"models", {"scripted"}},
                                  {"default_model", "scripted"},
                                  {"enabled", true}};
  mossvane::testing::write_test_file(config / "mossvane" / "accounts.json",
                                     mossvane::Json{{"accounts", {account}}}.dump());
  mossvane::testing::write_test_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  WindowRun run;
  // A fatal failure inside the helper returns from the helper alone; the macro ends the test too,
  // so the checks below do not run on output that was never written.
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "plan_bar_script.sh",
      {ws.path().string(), out.string(), "Add a line to notes.txt", "Plan the change first"}, dir.path(), out,
      {}, run));

  // Plan mode kept the file as it was, and the refused run did not read as
  // finished.
  EXPECT_EQ(file_contents(ws.path() / "notes.txt"), "first line\n");
  const std::string card = file_contents(out / "refused_card.txt");
  EXPECT_EQ(card.find("Prompt finished"), std::string::npos) << card;
}

}  // namespace
