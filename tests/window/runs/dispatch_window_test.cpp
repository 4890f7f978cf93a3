// A dispatched specialist end to end in the real window: "/dispatch
// Engineer: add a line to README" typed in the composer puts a card in the
// chat; the specialist runs in its own worktree against the scripted model
// server, which edits the README there once the operator applied that
// first edit from the card's "Answer"; the card goes from queued to
// running to done with the specialist's answer, and the edit is merged
// into the workspace.
#include <gtest/gtest.h>

#include <string>

#include "run_requests.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(DispatchWindow, ADispatchedSpecialistEditsInItsWorktreeAndTheCardReportsTheMerge) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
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
  WindowFixture window;
  mossvane::testing::GitTestRepo& ws = window.project();
  ws.write(".gitignore", ".mossvane/\n");
  ws.commit_all("ignore product state");
  // The program commits the specialist's work as the operator would.
  mossvane::testing::write_test_file(window.home() / ".gitconfig",
                                     "[user]\n\tname = Dispatch Tester\n\temail = tester@example.invalid\n");
  window.connect_model(server, "scripted-model");

  window.run("dispatch_window_script.sh");
  ASSERT_FALSE(HasFatalFailure());
  const std::string& log = window.log();
  const std::string states = file_contents(window.out() / "states.txt");
  const std::string line = file_contents(window.out() / "line.txt");
  // Queued lasts until the next frame starts the dispatch, which the script
  // may not see; running and done it always sees, in that order.
  EXPECT_TRUE(states == "dispatch card:queued\ndispatch card:running\ndispatch card:done\n" ||
              states == "dispatch card:running\ndispatch card:done\n")
      << states << log;
  EXPECT_TRUE(line.starts_with("dispatch card line:Added the line to the README.")) << line;
  EXPECT_EQ(line.find("\xE2\x9A\xA0"), std::string::npos) << "no merge warning";
  EXPECT_EQ(ws.read("README.md"), "hello\nadded by the engineer\n") << log;
  const std::string subjects = ws.git({"log", "--format=%s"});
  EXPECT_NE(subjects.find("dispatch: merge #"), std::string::npos) << subjects;
  // The worktree went once its work was merged.
  EXPECT_EQ(ws.git({"worktree", "list", "--porcelain"}).find("dispatch-"), std::string::npos);
  // What the specialist's run told the model server, for why it went so.
  if (HasFailure()) ADD_FAILURE() << mossvane::testing::heard(server);
}

}  // namespace
