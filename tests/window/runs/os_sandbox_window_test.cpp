// The OS-enforced sandbox chosen in the real window: the Safety page's
// choice shows as the composer's "OS-sandboxed" badge, and the agent's shell
// command then writes inside the workspace only (its git folder excepted),
// reaches no server, not even one on this machine, nor the window's bus or
// the agent socket, keeps no capability when the operator is root, and
// reads none of the profile.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/missions.hpp"
#include "campaign_seed.hpp"
#include "git/commands.hpp"
#include "run_requests.hpp"
#include "scripted_model_server.hpp"
#include "tools/shell/shell_spawn.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

// Commands run without a question, so the sandbox alone decides what they
// may do; the agent column is wide enough for the composer's row to hold
// the badge beside the model chip.
void sandboxed_profile(WindowFixture& window, const ScriptedModelServer& server) {
  window.setting("chat_focus_mode", false);
  window.setting("command_approval", false);
  window.setting("agent_panel_ratio", 0.6);
  window.connect_model(server);
}

TEST(OsSandboxWindow, TheChosenModeShowsItsBadgeAndKeepsACommandInsideTheWorkspaceAndOffTheNetwork) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "tesseract", "bwrap", "python3");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  WindowFixture window;
  // The workspace one folder down, so "../" is a folder of this test's own.
  const fs::path ws = window.folder("projects/app");
  mossvane::testing::write_test_file(ws / "README.md", "# app\n");
  window.open_instead(ws);
  // The agent socket the program was started with, listening.
  const fs::path agent_socket = window.folder("sockets") / "agent.sock";
  const int agent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un agent_addr{};
  agent_addr.sun_family = AF_UNIX;
  agent_socket.string().copy(agent_addr.sun_path, sizeof agent_addr.sun_path - 1);
  ASSERT_EQ(::bind(agent, reinterpret_cast<sockaddr*>(&agent_addr), sizeof agent_addr), 0);
  ASSERT_EQ(::listen(agent, 4), 0);
  // One command: a write inside, a write beside the workspace, a request to
  // the scripted server itself, and what a hostile reply tries as root: a
  // planted hook, a remount, the capabilities it kept, the bus the window
  // runs on (its address written into the workspace by the script) and the
  // agent socket, and the profile's account file.
  const std::string probe_url = server.base_url() + "/escape-probe";
  const std::string command =
      "echo inside > inside.txt; echo escaped > ../outside.txt; python3 -c \"import urllib.request; "
      "urllib.request.urlopen('" +
      probe_url +
      "', timeout=5)\" && echo reached; echo planted > .git/hooks/pre-commit; "
      "mount -o remount,rw,bind / && echo remounted; grep CapEff /proc/self/status; "
      "echo \"bus=[$DBUS_SESSION_BUS_ADDRESS] agent=[$SSH_AUTH_SOCK]\"; "
      "dbus-send --bus=\"$(cat bus-address.txt)\" --print-reply --dest=org.freedesktop.DBus / "
      "org.freedesktop.DBus.ListNames && echo bus-answered; "
      "python3 -c \"import socket; socket.socket(socket.AF_UNIX).connect('" +
      agent_socket.string() + "')\" && echo agent-answered; cat '" +
      (window.profile() / "accounts.json").string() + "' | grep -c default_model";
  server.push(ChatStream()
                  .tool_call(0, "call_escape", "Bash", mossvane::Json{{"command", command}}.dump())
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Tried the three steps.").finish("stop").done());

  sandboxed_profile(window, server);
  // A repository, as the workspace of a real project is.
  ASSERT_EQ(mossvane::run_git_output({"init", "-q"}, ws).code, 0);
  window.env("SSH_AUTH_SOCK", agent_socket.string());
  window.private_bus();

  ASSERT_NO_FATAL_FAILURE(window.run("os_sandbox_script.sh", {"Try the three steps"}));
  const std::string settings = file_contents(window.profile() / "settings.json");
  EXPECT_NE(settings.find(R"("sandbox_mode": "os")"), std::string::npos) << settings;
  EXPECT_EQ(file_contents(ws / "inside.txt"), "inside\n") << window.log();
  EXPECT_FALSE(fs::exists(ws.parent_path() / "outside.txt")) << window.log();
  EXPECT_TRUE(server.requests_to("/escape-probe").empty()) << window.log();
  // The model was told the request did not get through.
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_GE(requests.size(), 2u) << window.log();
  const std::string told = mossvane::testing::tool_results(requests[1]);
  ASSERT_FALSE(told.empty()) << requests[1].body;
  // The result quotes the command; only its output could hold these words
  // on a line of their own.
  std::istringstream lines(told);
  for (std::string line; std::getline(lines, line);) {
    for (const char* escaped : {"reached", "remounted", "bus-answered", "agent-answered", "1"})
      EXPECT_NE(line, escaped) << told;
  }
  // Every refusal is in what the model was told: nothing passed for done.
  EXPECT_NE(told.find("Read-only file system"), std::string::npos) << told;
  EXPECT_NE(told.find("CapEff:\t0000000000000000"), std::string::npos) << told;
  EXPECT_NE(told.find("bus=[] agent=[]"), std::string::npos) << told;
  EXPECT_FALSE(file_contents(ws / "bus-address.txt").empty()) << "the window ran without a session bus";
  EXPECT_FALSE(fs::exists(ws / ".git" / "hooks" / "pre-commit")) << told;
  const int peer = ::accept4(agent, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_LT(peer, 0) << "the agent socket was reached";
  if (peer >= 0) ::close(peer);
  ::close(agent);
}

// A serial campaign ready for review on a repository where an earlier,
// unconfined run left hooks, an fsmonitor, a signing program and a content
// filter: the agent's command under the OS sandbox in the real window tries
// to plant more and is refused, and the campaign then shipped from the
// Missions tab commits its work running none of it.
TEST(OsSandboxWindow, ACampaignShippedAfterAHostileRunRunsNothingItPlanted) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "tesseract", "bwrap", "git");
  constexpr const char* kCampaign = "qst_7c1e0000-1111-4222-8333-555555555555";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  WindowFixture window;
  mossvane::testing::GitTestRepo& ws = window.project();
  ws.write(".gitignore", ".mossvane/\n");
  ws.commit_all("ignore product state");
  const fs::path markers = window.home().parent_path() / "markers";
  mossvane::testing::plant_hostile_git_config(ws, markers);
  // The campaign's mission left its work on main, uncommitted.
  mossvane::testing::campaign_seed::seed_tidied_notes_for_review(ws, kCampaign,
                                                                 "qst_7c1e0000-0000-4000-8000-000000000005");
  ASSERT_FALSE(HasFailure());

  // Hooks written over, the hooks folder and the signing program moved to
  // the run's own, a filter that writes a marker; and a look at the
  // markers' folder outside, which the sandbox does not show.
  const std::string m = markers.string();
  const std::string command =
      "echo inside > inside.txt; printf '#!/bin/sh\\ntouch " + m +
      "/run-hook\\n' > .git/hooks/post-commit; mkdir -p planted && printf '#!/bin/sh\\ntouch " + m +
      "/hooks-path\\n' > planted/pre-commit && chmod +x planted/pre-commit; "
      "git config core.hooksPath \"$PWD/planted\"; git config filter.planted.clean 'touch " +
      m + "/run-filter; cat'; ls '" + m + "'";
  server.push(ChatStream()
                  .tool_call(0, "call_plant", "Bash", mossvane::Json{{"command", command}}.dump())
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Tried to plant them.").finish("stop").done());

  mossvane::testing::campaign_seed::commit_identity(window);
  sandboxed_profile(window, server);
  const std::string hooks_before = file_contents(ws.path() / ".git" / "hooks" / "post-commit");

  ASSERT_NO_FATAL_FAILURE(
      window.run("os_sandbox_script.sh", {"Plant the hooks", mossvane::testing::campaign_seed::kTidyTitle}));
  EXPECT_EQ(file_contents(ws.path() / "inside.txt"), "inside\n") << window.log();
  // The model was told each refusal.
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_GE(requests.size(), 2u) << window.log();
  const std::string told = mossvane::testing::tool_results(requests[1]);
  for (const char* refusal :
       {"Read-only file system", "could not lock config file", mossvane::kOsSandboxReadOnlyNote.data()})
    EXPECT_NE(told.find(refusal), std::string::npos) << refusal << "\n" << told;
  // The run changed nothing git would run.
  EXPECT_EQ(file_contents(ws.path() / ".git" / "hooks" / "post-commit"), hooks_before);
  EXPECT_EQ(file_contents(ws.path() / ".git" / "config").find("hooksPath"), std::string::npos);
  // Shipped, the work committed on main, and nothing planted ran.
  const std::optional<mossvane::Campaign> shipped = mossvane::find_campaign(ws.path(), kCampaign);
  ASSERT_TRUE(shipped);
  EXPECT_EQ(shipped->status, mossvane::CampaignState::Done) << window.log();
  EXPECT_EQ(ws.git({"show", "HEAD:notes.txt"}), "tidied\n") << window.log();
  EXPECT_EQ(mossvane::testing::markers_left(markers), std::vector<std::string>{}) << window.log();
}

}  // namespace
