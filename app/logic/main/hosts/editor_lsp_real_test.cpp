// The editor's language features against real servers on temporary
// projects: clangd (F12 opens the callee's definition, Shift+F12 fills the
// peek, the problems count its error, the agent's Definition tool answers
// from the same data) and pyright (diagnostics of a second open file).
// A server that is not installed skips its test with a message.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "checkout_paths.hpp"
#include "editor/selection.hpp"
#include "file_contents.hpp"
#include "main/hosts/editor_snapshot.hpp"
#include "main/hosts/editor_tabs_host.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using lsp::NavigationKind;

class RealEditorServers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* p = std::getenv("PATH")) saved_path_ = p;
    const fs::path bin = testing::source_dir() / "third_party" / "lsp-peers" / "node_modules" / ".bin";
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
    lsp::reset_lsp_installed_cache();
    root_ = dir_.path() / "project";
    fs::create_directories(root_ / ".git");
    app_.workspace_view.workspace_path = root_;
    app_.editor_intelligence = std::make_shared<EditorIntelligence>();
    install_editor_tabs_host(app_);
    EditorTabs& t = tabs();
    t.workspace_root = root_;
    t.jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    t.jobs.post = [this](EditorTabJobs::Result r) { results_.push_back(std::move(r)); };
    t.now = [] { return std::chrono::steady_clock::now(); };
    t.wall_now = [] { return std::chrono::system_clock::now(); };
  }
  void TearDown() override {
    app_.workspace_view.editor.lsp = EditorLspState{};
    ::setenv("PATH", saved_path_.c_str(), 1);
    lsp::reset_lsp_installed_cache();
  }
  EditorTabs& tabs() { return app_.workspace_view.editor; }
  bool missing(const char* ext) {
    const auto server = lsp::lsp_server_for_language(ext);
    return !server || !lsp::find_server_executable(server->command_names);
  }
  void drain() {
    while (!results_.empty()) {
      auto r = std::move(results_.front());
      results_.pop_front();
      r(tabs());
    }
  }
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = root_ / name;
    testing::write_file_contents(p, text);
    return p;
  }
  EditorTab& open(const fs::path& p) {
    open_file_in_editor(tabs(), p);
    drain();
    tabs().active_tab()->preview = false;
    return *tabs().active_tab();
  }
  // One frame of the shown tab as the window runs it.
  void frame() {
    EditorTabs& t = tabs();
    refresh_lsp_rows_if_due(t);
    drain();
    if (EditorTab* tab = t.active_tab()) {
      LspFrame f;
      f.focused = true;
      f.now = interface_clock().now_seconds();
      sync_view_with_language_server(t, *tab, f);
      apply_navigation_replies(t);
    }
    drain();
  }
  template <class F>
  bool frames_until(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done() && std::chrono::steady_clock::now() < end) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  std::string problems_header() {
    std::size_t e = 0;
    std::size_t w = 0;
    for (const auto& d : current_problems(tabs().lsp)) {
      e += d.severity == 0;
      w += d.severity == 1;
    }
    return std::to_string(e) + " errors, " + std::to_string(w) + " warnings";
  }

  std::string saved_path_;
  testing::TempDir dir_;
  fs::path root_;
  App app_;
  std::deque<EditorTabJobs::Result> results_;
};

TEST_F(RealEditorServers, ClangdDefinitionReferencesProblemsAndTheAgentsDefinitionTool) {
  if (missing("cpp")) GTEST_SKIP() << "clangd is not installed (scripts/install-deps)";
  const fs::path header = write("helper.h", "inline int helper() { return 1; }\n");
  const std::string main_text =
      "#include \"helper.h\"\nint value = \"text\";\nint main() { return helper() + helper(); }\n";
  const fs::path main = write("main.cpp", main_text);
  EditorTab& tab = open(main);
  ASSERT_TRUE(frames_until([&] { return !tabs().lsp.diagnostics_by_uri.empty(); }))
      << "clangd published no diagnostics";
  EXPECT_EQ(problems_header(), "1 errors, 0 warnings");

  // F12 on the first call of helper.
  const std::size_t call = main_text.find("helper()");
  editor::set_single_cursor(tab.view, call + 2, call + 2, false);
  FrameInputList keys;
  keys.key_down(InputKey::F12, {}, false, [] { return std::string(); });
  apply_editor_shortcuts(tabs(), read_editor_shortcuts(keys), {});
  EXPECT_EQ(tabs().notice->text, "Finding Definition...");
  ASSERT_TRUE(frames_until([&] { return tabs().active_tab()->path == header; }))
      << (tabs().notice ? tabs().notice->text : "no notice");
  EXPECT_EQ(tabs().notice->text, "Opened Definition.");
  frames_until([&] { return tabs().active_tab()->load_state != LoadState::Loading; });
  const auto sel = tabs().active_tab()->view.cursors.front().selection;
  EXPECT_EQ(editor::rope_to_string(tabs().active_tab()->buffer).substr(sel.start(), sel.end() - sel.start()),
            "helper");

  // The agent's Definition tool at the origin call, from the same reply.
  publish_editor_snapshot(app_);
  const auto line = 3u;
  const auto column = static_cast<std::uint64_t>(call - main_text.rfind('\n', call) - 1 + 1);
  const NavigationAnswer def = app_.editor_intelligence->definitions_at(root_, "main.cpp", line, column, 10);
  ASSERT_EQ(def.status, IntelligenceStatus::available) << def.reason.value_or("");
  ASSERT_FALSE(def.symbols.empty());
  EXPECT_EQ(def.symbols[0].file_path, "helper.h");
  const DiagnosticsAnswer diags = app_.editor_intelligence->diagnostics(root_, "main.cpp", 10);
  ASSERT_EQ(diags.diagnostics.size(), 1u);
  EXPECT_EQ(diags.diagnostics[0].severity, DiagnosticSeverity::error);

  // Alt+Left returns to the call.
  FrameInputList back;
  back.key_down(InputKey::Left, InputMods{.alt = true}, false, [] { return std::string(); });
  apply_editor_shortcuts(tabs(), read_editor_shortcuts(back), {});
  drain();
  ASSERT_EQ(tabs().active_tab()->path, main);
  EXPECT_EQ(tabs().active_tab()->view.cursors.front().selection.head, call + 2);

  // Shift+F12 lists the uses in the peek.
  FrameInputList refs;
  refs.key_down(InputKey::F12, InputMods{.shift = true}, false, [] { return std::string(); });
  apply_editor_shortcuts(tabs(), read_editor_shortcuts(refs), {});
  ASSERT_TRUE(frames_until([&] { return tabs().peek.has_value(); }))
      << (tabs().notice ? tabs().notice->text : "no notice");
  EXPECT_GE(tabs().peek->results.size(), 2u);
  EXPECT_EQ(tabs().peek->kind, NavigationKind::References);
}

TEST_F(RealEditorServers, PyrightPublishesTheDiagnosticsOfASecondFile) {
  if (missing("py")) GTEST_SKIP() << "pyright is not installed (scripts/install-deps)";
  write("pyproject.toml", "[project]\nname = \"p\"\n");
  open(write("a.py", "x: int = 1\n"));
  frames_until([&] { return tabs().lsp.running(); });
  const fs::path b = write("b.py", "y: int = \"text\"\n");
  open(b);
  const std::string uri = lsp::path_to_uri(b);
  ASSERT_TRUE(frames_until([&] {
    auto f = tabs().lsp.diagnostics_by_uri.find(uri);
    return f != tabs().lsp.diagnostics_by_uri.end() && !f->second.diagnostics.empty();
  })) << "pyright published nothing for b.py";
  EXPECT_EQ(problems_header(), "1 errors, 0 warnings");
  EXPECT_EQ(tabs().active_tab()->view.diagnostics.size(), 1u);
}

}  // namespace
}  // namespace mossvane
