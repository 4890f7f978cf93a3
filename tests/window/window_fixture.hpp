// One whole-window test's world, built the same way for every test: a fresh
// profile (a private home, configuration and data folder) of a returning
// user with no session bus, the git project the window opens, the model
// account it talks to (as the Account Manager writes it), and the run of
// the test's script under a virtual X server.
// The script receives the program, the project, the output folder and the
// test's own arguments; what the window saved is read back here.
//
// The test's thread. Steps that can fail are void and fail the test with
// gtest assertions; call them under ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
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
  void connect_model(const ScriptedModelServer& server, const std::string& model = "scripted") {
    connect_model(server, std::vector<std::string>{model});
  }
  // The same account at `base_url`; a null one leaves it at the model
  // server's own default address, as the Account Manager writes that.
  void connect_model_at(Json base_url, const std::vector<std::string>& models) {
    if (models.empty()) {
      ADD_FAILURE() << "a model account offers at least one model";
      return;
    }
    Json account = {{"id", "local-1"},
                    {"provider", "ollama"},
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

  // Runs the window script `script` with the program, the project, the output folder
  // and `args`, and checks that the script and the program ended well.
  void run(const std::string& script, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {project_.path().string(), out().string()});
    run_window_script(script, std::move(args), dir_.path(), out(), {}, run_);
  }
  // What the last run left: the script's and the program's log.
  const std::string& log() const { return run_.log; }

  // Every saved chat of the project, in file-name order (one that is not
  // JSON reads as null).
  std::vector<Json> saved_chats() const {
    std::vector<std::filesystem::path> files;
    const auto sessions = project_.path() / ".mossvane" / "sessions";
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
  std::optional<ScriptedModelServer> model_;
  WindowRun run_;
};

}  // namespace mossvane::testing

// The names a whole-window test is written in, for its file's one
// `using namespace mossvane::window_tests;`.
namespace mossvane::window_tests {
using mossvane::Json;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowFixture;
}  // namespace mossvane::window_tests
