// One whole-window test's world, built the same way for every test: a fresh
// profile (a private home, configuration and data folder) of a returning
// user with no session bus (or a first start on a private one), stand-ins
// for the desktop's programs, the git project the window opens, the model
// account it talks to (as the Account Manager writes it), and the run of
// the test's script under a virtual X server.
// The script receives the program, the project, the output folder and the
// test's own arguments; what the window saved is read back here.
//
// The test's thread. Steps that can fail are void and fail the test with
// gtest assertions; call them under ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "git_repo.hpp"
#include "memory/store.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace mossvane::testing {

// The first of `tools` that is not on PATH, for a test to skip with.
inline std::optional<std::string> missing_tool(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) {
    if (!have(tool)) return std::string(tool);
  }
  return std::nullopt;
}

// Skips the test when one of the tools a whole-window test needs is not
// installed (scripts/install-deps installs them all).
#define MOSSVANE_WINDOW_TOOLS(...)                                                                  \
  do {                                                                                              \
    if (const auto missing = ::mossvane::testing::missing_tool({__VA_ARGS__}))                      \
      GTEST_SKIP() << *missing << " is not installed (scripts/install-deps); window not checked"; \
  } while (false)

// A memory of `kind` as the project's brain keeps it, recalled once.
inline MemoryRecord project_memory(std::string id, MemoryKind kind, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = m.summary = std::move(text);
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  m.recall_count = 1;
  return m;
}

// Scripts `server` for a run that starts `command` as a background job
// through the Bash tool; each later request (the run's reply, its
// wrap-ups) is answered with one line, `replies` of them.
inline void script_background_job(ScriptedModelServer& server, const std::string& command, int replies = 6) {
  const Json call = {{"command", command}, {"run_in_background", true}};
  server.push(ChatStream().tool_call(0, "call_bg", "Bash", dump_json(call)).finish("tool_calls").done());
  for (int i = 0; i < replies; ++i) server.push(ChatStream().text("It runs in the background.").finish("stop").done());
}

class WindowFixture {
 public:
  WindowFixture() {
    for (const auto& folder : {home(), profile(), data(), out()}) std::filesystem::create_directories(folder);
  }

  // The folders the program sees as HOME, XDG_CONFIG_HOME and XDG_DATA_HOME.
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path config() const { return dir_ / "config"; }
  std::filesystem::path data() const { return dir_ / "data"; }
  // The program's own configuration folder (accounts, settings).
  std::filesystem::path profile() const { return config() / "mossvane"; }
  // Where the script leaves its log, probe, screenshots and exit code.
  std::filesystem::path out() const { return dir_ / "out"; }

  // The project the window opens: a git repository with one commit.
  GitTestRepo& project() { return project_; }
  const std::filesystem::path& project_path() const { return project_.path(); }
  // A folder of the test's own beside the profile (a backup's destination,
  // a clone's parent), made if missing.
  std::filesystem::path folder(const std::string& relative) const {
    std::filesystem::create_directories(dir_ / relative);
    return dir_ / relative;
  }
  // The window opens `path` instead of the git project: a folder the test
  // made itself, or one that does not exist.
  void open_instead(std::filesystem::path path) { opened_ = std::move(path); }
  // The folder the window opens.
  std::filesystem::path opened() const { return opened_.empty() ? project_.path() : opened_; }
  // Marks the project as set up already, so the window offers no project
  // start over the chat.
  void initialized_project() { project_.write(".mossvane/initialized.json", "{\"initialized\":true}\n"); }

  // A new user's first start: the profile as the test wrote it, so the
  // first-run set-up shows, on a session bus of the run's own whose secret
  // service (the keyring daemon, started on demand, with no keyring yet)
  // could prompt.
  void new_user() {
    first_start();
    private_bus();
  }

  // A stand-in for the desktop's file chooser (zenity), first on PATH: it
  // writes the arguments it is asked with, one a line, to
  // out()/chooser-args.txt and answers `answer`, as a person picking it would.
  void chooser(const std::filesystem::path& answer) {
    const auto program = dir_ / "bin" / "zenity";
    write_test_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" + (out() / "chooser-args.txt").string() +
                                 "'\necho '" + answer.string() + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    env("PATH", (dir_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  }

  // One key of settings.json, kept with those written before.
  void setting(const std::string& key, Json value) {
    Json settings = read_json_or(profile() / "settings.json", Json::object());
    settings[key] = std::move(value);
    write_test_file(profile() / "settings.json", dump_json(settings));
  }

  // The scripted model server the window talks to, offering the one model
  // "scripted"; made on first use. The test scripts its turns on it and
  // reads what it was asked from it.
  ScriptedModelServer& model() {
    if (!model_) {
      model_.emplace();
      model_->set_models({"scripted"});
    }
    return *model_;
  }
  // A local model account on model(), chosen for new chats.
  void connect_model() { connect_model(model()); }

  // A local model account on `server`, as the Account Manager writes it,
  // offering `models` and with the first chosen for new chats.
  void connect_model(const ScriptedModelServer& server, const std::vector<std::string>& models) {
    connect_model_at(server.chat_base_url(), models);
  }
  // One model, on an account of `provider`'s kind (a local server's API).
  void connect_model(const ScriptedModelServer& server, const std::string& model = "scripted",
                     const std::string& provider = "ollama") {
    connect_model_at(server.chat_base_url(), {model}, provider);
  }
  // The same account at `base_url`; a null one leaves it at the model
  // server's own default address, as the Account Manager writes that.
  void connect_model_at(Json base_url, const std::vector<std::string>& models,
                        const std::string& provider = "ollama") {
    if (models.empty()) {
      ADD_FAILURE() << "a model account offers at least one model";
      return;
    }
    Json account = {{"id", "local-1"},
                    {"provider", provider},
                    {"mode", "Local"},
                    {"label", "Local"},
                    {"base_url", std::move(base_url)},
                    {"models", models},
                    {"default_model", models.front()},
                    {"enabled", true}};
    write_test_file(profile() / "accounts.json", dump_json(Json{{"accounts", {account}}}));
    write_test_file(profile() / "selected-account.txt", "local-1\t" + models.front());
  }

  // The transcript drawn in full, every card and tool row as it came,
  // rather than the condensed focus view a new profile starts with.
  void full_transcript() { setting("chat_focus_mode", false); }

  // A variable of the environment the script and the program run in.
  void env(std::string name, std::string value) { env_.emplace_back(std::move(name), std::move(value)); }
  // Starts on the profile exactly as the test wrote it: a first start,
  // whose set-up shows over the window.
  void first_start() { profile_kind_ = Profile::FirstStart; }
  // The window runs on a private session bus of its own (whose secret
  // service can prompt) instead of none.
  void private_bus() { bus_ = SessionBus::Private; }
  // How long the script may take (150 s unless set).
  void timeout(std::chrono::seconds limit) { timeout_ = limit; }

  // The program's own commits in the project under this author, and its
  // own files (.mcp.json, .mossvane/) kept out of git's status, so the
  // changes the project shows are the test's.
  void commit_in_project_as(const std::string& name, const std::string& email) {
    project_.write(".git/info/exclude", ".mcp.json\n.mossvane/\n");
    project_.git({"config", "user.name", name});
    project_.git({"config", "user.email", email});
  }

  // Runs the window script `script` with the program, the project, the output folder
  // and `args`, and checks that the script and the program ended well.
  void run(const std::string& script, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {opened().string(), out().string()});
    run_window_script(script, std::move(args), dir_.path(), out(), env_, run_, bus_, profile_kind_, timeout_);
  }

  // Runs the program itself with `args` (no script) under a virtual X
  // server of `screen` ("WxHxDEPTH"), in this profile and environment, and
  // checks that it ended on its own with status 0 within the timeout.
  void run_program(std::vector<std::string> args, const std::string& screen = "1280x1024x24") {
    if (profile_kind_ == Profile::Returning) {
      ASSERT_NO_FATAL_FAILURE(mark_onboarding_done(config()));
    }
    mossvane::ProcessLaunch launch;
    launch.program = "xvfb-run";
    launch.args = {"-n", free_display_number(), "-s", "-screen 0 " + screen, mossvane::testing::app_bin()};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.set_env = {{"HOME", home().string()},
                      {"XDG_CONFIG_HOME", config().string()},
                      {"XDG_DATA_HOME", data().string()},
                      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()}};
    launch.set_env.insert(launch.set_env.end(), env_.begin(), env_.end());
    mossvane::RunOptions options;
    options.timeout = timeout_;
    auto ran = mossvane::run_process(launch, options);
    ASSERT_TRUE(ran.has_value()) << ran.error().text();
    run_.log = ran->stdout_bytes + ran->stderr_bytes;
    ASSERT_FALSE(ran->timed_out) << run_.log;
    ASSERT_EQ(ran->status.exit_code, 0) << run_.log;
  }
  // What the script left in out()/`name`, without its last line ends.
  std::string out_text(const std::string& name) const {
    std::string text = file_contents(out() / name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // What the last run left: the script's and the program's log.
  const std::string& log() const { return run_.log; }
  // The window's place and size in the last run.
  const WindowRun& window() const { return run_; }

  // Every saved chat of the project, in file-name order (one that is not
  // JSON reads as null).
  std::vector<Json> saved_chats() const {
    std::vector<std::filesystem::path> files;
    const auto sessions = opened() / ".mossvane" / "sessions";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sessions, ec)) {
      if (entry.path().extension() == ".json" && entry.path().filename() != "index.json")
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<Json> chats;
    for (const auto& file : files) chats.push_back(read_json_or(file, Json()));
    return chats;
  }

  // The texts of every saved chat's turns of `role` ("user", "assistant"),
  // chat after chat in file-name order.
  std::vector<std::string> saved_texts(std::string_view role) const {
    std::vector<std::string> texts;
    for (const Json& chat : saved_chats()) {
      if (!chat.is_object() || !chat.contains("turns") || !chat["turns"].is_array()) continue;
      for (const Json& turn : chat["turns"]) {
        if (turn.value("role", "") == role && turn.contains("text") && turn["text"].is_string())
          texts.push_back(turn["text"].get<std::string>());
      }
    }
    return texts;
  }

 private:
  static Json read_json_or(const std::filesystem::path& path, Json fallback) {
    if (!std::filesystem::exists(path)) return fallback;
    auto read = parse_json(file_contents(path));
    return read ? *read : fallback;
  }

  GitTestRepo project_;
  TempDir dir_;
  std::filesystem::path opened_;
  std::optional<ScriptedModelServer> model_;
  WindowRun run_;
  std::vector<std::pair<std::string, std::string>> env_;
  SessionBus bus_ = SessionBus::None;
  Profile profile_kind_ = Profile::Returning;
  std::chrono::seconds timeout_{150};
};

}  // namespace mossvane::testing

// The names a whole-window test is written in, for its file's one
// `using namespace mossvane::window_tests;`.
namespace mossvane::window_tests {
using mossvane::Json;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::Ppm;
using mossvane::testing::probe_text_faults;
using mossvane::testing::ProbeBox;
using mossvane::testing::ProbeText;
using mossvane::testing::project_memory;
using mossvane::testing::read_ppm;
using mossvane::testing::read_probe_boxes;
using mossvane::testing::read_probe_texts;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowFixture;
}  // namespace mossvane::window_tests
