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
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "git_repo.hpp"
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
  // Marks the project as set up already, so the window offers no project
  // start over the chat.
  void initialized_project() { project_.write(".mossvane/initialized.json", "{\"initialized\":true}\n"); }

  // A folder of the test's own beside the profile (a backup's destination,
  // a clone's parent), made when first asked for.
  std::filesystem::path folder(const std::string& name) const {
    std::filesystem::create_directories(dir_ / name);
    return dir_ / name;
  }

  // A first start: the profile is left exactly as the test wrote it, so
  // the first-run set-up shows.
  void first_start() { profile_kind_ = Profile::FirstStart; }
  // A desktop session bus of the run's own, whose secret service (the
  // keyring daemon, started on demand, with no keyring yet) could prompt.
  void private_bus() { bus_ = SessionBus::Private; }
  // A new user's first start: both of the above.
  void new_user() {
    first_start();
    private_bus();
  }
  // An environment variable the program and the script see.
  void env(const std::string& key, const std::string& value) { env_.emplace_back(key, value); }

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

  // A local model account on `server`, as the Account Manager writes it,
  // and chosen for new chats.
  void connect_model(const ScriptedModelServer& server, const std::string& model = "scripted") {
    Json account = {{"id", "local-1"},      {"provider", "ollama"},         {"mode", "Local"},
                    {"label", "Local"},     {"base_url", server.chat_base_url()}, {"models", {model}},
                    {"default_model", model}, {"enabled", true}};
    write_test_file(profile() / "accounts.json", dump_json(Json{{"accounts", {account}}}));
    write_test_file(profile() / "selected-account.txt", "local-1\t" + model);
  }

  // Runs the window script `script` with the program, the project, the output folder
  // and `args`, and checks that the script and the program ended well.
  void run(const std::string& script, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {project_.path().string(), out().string()});
    run_window_script(script, std::move(args), dir_.path(), out(), env_, run_, bus_, profile_kind_);
  }
  // What the script left in out()/`name`, without its last line ends.
  std::string out_text(const std::string& name) const {
    std::string text = file_contents(out() / name);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // What the last run left: the script's and the program's log.
  const std::string& log() const { return run_.log; }

  // The texts of every saved chat's turns of `role` ("user", "assistant"),
  // chat after chat in file-name order.
  std::vector<std::string> saved_texts(std::string_view role) const {
    std::vector<std::filesystem::path> files;
    const auto sessions = project_.path() / ".mossvane" / "sessions";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sessions, ec)) {
      if (entry.path().extension() == ".json" && entry.path().filename() != "index.json")
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> texts;
    for (const auto& file : files) {
      const Json chat = read_json_or(file, Json::object());
      if (!chat.contains("turns") || !chat["turns"].is_array()) continue;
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
  WindowRun run_;
  SessionBus bus_ = SessionBus::None;
  Profile profile_kind_ = Profile::Returning;
  std::vector<std::pair<std::string, std::string>> env_;
};

}  // namespace mossvane::testing
