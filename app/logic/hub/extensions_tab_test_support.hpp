// For the Extensions tab's tests: a small window around the tab's logic on
// temporary folders (a per-user data folder, optionally a workspace), with
// the real extension list, a disabled list, the sidebar's selection, the
// status line and the opened dockables; and a chooser script standing in
// for zenity that records its arguments and answers what the test says.
//
// Test thread only; the tab's jobs run on threads of their own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "extensions/extension_list.hpp"
#include "hub/extensions_tab.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane::testing {

// A chooser program: each run appends its arguments (one a line, then a
// line "--") to args.txt and prints answer.txt; without answer.txt it
// exits 1, as a cancelled chooser does.
class FakeChooser {
 public:
  explicit FakeChooser(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    std::ofstream(program()) << "#!/bin/sh\n"
                             << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                             << (dir_ / "args.txt").string() << "'; done\n"
                             << "echo -- >> '" << (dir_ / "args.txt").string() << "'\n"
                             << "[ -f '" << (dir_ / "answer.txt").string() << "' ] || exit 1\n"
                             << "cat '" << (dir_ / "answer.txt").string() << "'\n";
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
  }
  std::filesystem::path program() const { return dir_ / "zenity"; }
  void answer(const std::filesystem::path& chosen) const {
    std::ofstream(dir_ / "answer.txt") << chosen.string() << "\n";
  }
  void cancel() const { std::filesystem::remove(dir_ / "answer.txt"); }
  // The arguments of the last run.
  std::vector<std::string> last_args() const {
    std::vector<std::string> runs, current;
    std::ifstream in(dir_ / "args.txt");
    for (std::string line; std::getline(in, line);) {
      if (line == "--") {
        runs = current;
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    return runs;
  }

 private:
  std::filesystem::path dir_;
};

class ExtensionsTabWorld {
 public:
  explicit ExtensionsTabWorld(bool with_workspace) : chooser_(dir_ / "bin") {
    list.global_dir = dir_ / "data" / "extensions";
    std::filesystem::create_directories(*list.global_dir);
    if (with_workspace) {
      workspace = dir_ / "ws";
      std::filesystem::create_directories(*workspace);
    }
    state.chooser = chooser_.program().string();
    state.desktop_opener = "true";
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  const FakeChooser& chooser() const { return chooser_; }
  ExtensionPlaces places() const { return ExtensionPlaces{list.global_dir, workspace}; }

  void reload() { load_extension_list(list, workspace); }

  // One frame: the requests carried out and their effects applied.
  void frame(ExtensionManagerRequests requests = {}) {
    apply_extensions_tab_effects(carry_out_extension_requests(state, jobs_.jobs(), places(), list.extensions,
                                                              disabled, std::move(requests)),
                                 host());
  }

  // Frames until every job of the tab has answered, then one more to take
  // the answers.
  void settle() {
    for (int i = 0; i < 6000 && state.jobs_running > 0; ++i) {
      jobs_.drain(state);
      if (state.jobs_running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(state.jobs_running, 0u) << "the tab's jobs never answered";
    frame();
  }

  // Requests, then the frames until their jobs have answered.
  void act(ExtensionManagerRequests requests) {
    frame(std::move(requests));
    settle();
  }

  const LoadedExtension* find(const std::string& id) const {
    for (const LoadedExtension& e : list.extensions) {
      if (e.manifest.id == id) return &e;
    }
    return nullptr;
  }

  ExtensionsTabHost host() {
    ExtensionsTabHost h;
    h.reload_extensions = [this] { reload(); };
    h.extensions = [this]() -> const std::vector<LoadedExtension>& { return list.extensions; };
    h.edit_disabled = [this](const std::function<void(std::vector<std::string>&)>& edit) {
      edit(disabled);
      ++settings_saves;
    };
    h.collect_views = [this] { ++view_collections; };
    h.open_dockable = [this](const ExtensionView& v) { opened_dockables.push_back(v); };
    h.show_view = [this](const ExtensionView& v) {
      selected_view = v;
      sidebar_visible = true;
    };
    h.set_status = [this](std::string text) { status = std::move(text); };
    return h;
  }

  ExtensionListState list;
  std::optional<std::filesystem::path> workspace;
  std::vector<std::string> disabled;
  std::optional<ExtensionView> selected_view;
  bool sidebar_visible = false;
  std::optional<std::string> status;
  std::vector<ExtensionView> opened_dockables;
  int settings_saves = 0;
  int view_collections = 0;
  ExtensionsTabState state;

 private:
  TempDir dir_;
  FakeChooser chooser_;
  PanelTestJobs<ExtensionsTabState> jobs_;
};

}  // namespace mossvane::testing
