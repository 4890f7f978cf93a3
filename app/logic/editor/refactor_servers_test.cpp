// Rename and organize imports through the editor container against real
// language servers on temporary projects: clangd (Debian) and the pinned
// npm peers in third_party/lsp-peers (typescript-language-server,
// pyright). The real worker thread runs; file work runs inline and lands
// when drained. A server that is not installed skips its test with a
// message.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "checkout_paths.hpp"
#include "config_sandbox.hpp"
#include "editor/editor_refactor.hpp"
#include "editor/workspace_edit.hpp"
#include "file_contents.hpp"
#include "lsp/catalog.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::file_contents;
using testing::write_file_contents;

// True when the extension has no server or none of its commands is found. The tests ask in their
// bodies, after `SetUp` has put the peers' folder on PATH.
bool refactor_server_missing(const char* extension) {
  const auto server = lsp::lsp_server_for_language(extension);
  return !server || !lsp::find_server_executable(server->command_names);
}

// Joins a real language server to hand-driven frames: replies are taken in only when a test calls
// `frame`, and file results only when it drains, so the tabs do not change between those calls.
class RealRefactor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the pointer from `getenv` may no longer hold after the
    // `setenv` below.
    if (const char* p = std::getenv("PATH")) saved_path_ = p;
    const fs::path bin = testing::source_dir() / "third_party" / "lsp-peers" / "node_modules" / ".bin";
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
    // Answers found under the former PATH must not count for the new one; `TearDown` resets them
    // again for the same reason.
    lsp::reset_lsp_installed_cache();
    // Resolved through symbolic links, so that paths coming back from a server compare equal to
    // those built from `root_`.
    root_ = fs::canonical(dir_.path()) / "project";
    fs::create_directories(root_ / ".git");
    tabs_ = std::make_unique<EditorTabs>();
    tabs_->workspace_root = root_;
    tabs_->jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    tabs_->jobs.post = [this](EditorTabJobs::Result r) { results_.push_back(std::move(r)); };
    tabs_->now = [] { return std::chrono::steady_clock::now(); };
    tabs_->wall_now = [] { return std::chrono::system_clock::now(); };
    tabs_->lsp_rows = std::make_shared<const std::vector<lsp::LspServerRow>>(lsp::lsp_server_table());
    tabs_->lsp_probe_at = std::chrono::steady_clock::now();
  }
  void TearDown() override {
    // The tabs go first, while the project folder and the PATH they worked with are still in
    // place.
    tabs_.reset();
    ::setenv("PATH", saved_path_.c_str(), 1);
    lsp::reset_lsp_installed_cache();
  }
  // Each result is taken off the queue before it runs, since it may start a job that posts
  // another. The loop goes on until those have landed too.
  void drain() {
    while (!results_.empty()) {
      auto r = std::move(results_.front());
      results_.pop_front();
      r(*tabs_);
    }
  }
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = root_ / name;
    fs::create_directories(p.parent_path());
    write_file_contents(p, text);
    return p;
  }
  EditorTab& open(const fs::path& p) {
    open_file_in_editor(*tabs_, p);
    drain();
    tabs_->active_tab()->preview = false;
    return *tabs_->active_tab();
  }
  // Every tab's exchange with the worker, then the replies.
  void frame() {
    // The order matters: the sync exchanges messages with the worker, the first drain lands file
    // results, the replies are applied, and the second drain lands the file work those replies
    // started.
    LspFrame f;
    f.focused = true;
    f.settings = settings_;
    for (auto& t : tabs_->tabs) sync_view_with_language_server(*tabs_, *t, f);
    drain();
    apply_refactor_replies(*tabs_, settings_);
    drain();
  }
  // Tests the condition before the first frame, so one that already holds costs nothing. False
  // means that the time ran out; the limit is checked between frames, so a slow frame can overrun
  // it.
  template <class F>
  bool frames_until(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // An entry with no diagnostics in it counts as well: it shows that the server has answered for
  // this file.
  bool has_diagnostics(const fs::path& p) {
    return tabs_->lsp.diagnostics_by_uri.count(lsp::path_to_uri(p)) > 0;
  }
  // Renames from the caret until the pending edit names `files` files (a
  // server indexes the other files in the background, so ask again).
  bool rename_until(const std::string& name, std::size_t files) {
    // Up to 40 tries with 250 ms between them, about 10 s of pauses besides the waiting for
    // replies. A rename that does not even start, or gets no reply in time, ends the loop at once.
    for (int attempt = 0; attempt < 40; ++attempt) {
      tabs_->rename_box = name;
      start_symbol_rename(*tabs_);
      if (!tabs_->pending_rename) return false;
      if (!frames_until([&] { return !tabs_->pending_rename; })) return false;
      // The edit's reading lands on the file line.
      frame();
      if (tabs_->pending_workspace_edit && tabs_->pending_workspace_edit->file_changes.size() >= files)
        return true;
      // An edit naming too few files is thrown away, so that the next try is judged by its own
      // answer.
      tabs_->pending_workspace_edit.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }

  std::string saved_path_;
  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  fs::path root_;
  std::unique_ptr<EditorTabs> tabs_;
  std::deque<EditorTabJobs::Result> results_;
  EditorSettings settings_;
};

// A compilation database, so clangd indexes the files that are not open.
void write_compile_commands(const fs::path& root, const std::vector<std::string>& files) {
  // One entry for each file given, with absolute paths. The caller lists only the .cpp files; the
  // header is reached through their includes.
  Json db = Json::array();
  for (const std::string& f : files)
    db.push_back(Json{{"directory", root.string()},
                      {"file", (root / f).string()},
                      {"arguments", {"c++", "-std=c++17", "-c", (root / f).string()}}});
  write_file_contents(root / "compile_commands.json", db.dump());
}

TEST_F(RealRefactor, ClangdRenamesAcrossTwoOpenFilesThroughTheModal) {
  if (refactor_server_missing("cpp")) GTEST_SKIP() << "clangd is not installed";
  write_compile_commands(root_, {"b.cpp", "main.cpp"});
  write("a.hpp", "int helper(int value);\n");
  const fs::path b = write("b.cpp", "#include \"a.hpp\"\nint helper(int value) { return value + 1; }\n");
  const fs::path main_cpp = write("main.cpp", "#include \"a.hpp\"\nint main() { return helper(2); }\n");
  EditorTab& tb = open(b);
  EditorTab& tm = open(main_cpp);
  // Diagnostics for both files show that clangd has parsed them, so a rename asked for now can
  // find the symbol.
  ASSERT_TRUE(frames_until([&] { return has_diagnostics(b) && has_diagnostics(main_cpp); }))
      << "clangd published nothing";
  // The caret inside `helper` of the call.
  tm.view.cursors = {editor::Cursor{editor::caret_at(17 + 22), {}}};
  // The first line takes 17 characters with its line feed and `helper` starts 20 into the second,
  // so the caret at 17 + 22 stands two letters into the name. The box must still be filled with
  // the whole word.
  begin_rename_symbol(*tabs_);
  ASSERT_EQ(tabs_->rename_box.value_or(""), "helper");
  ASSERT_TRUE(rename_until("assist", 2)) << tabs_->notice.value_or(EditorNotice{}).text;
  // The edit is sure to name two files, but whether the header is among them depends on the
  // server, so its text on disk is checked only if it was named.
  bool header_in_edit = false;
  for (const FileTextChange& c : tabs_->pending_workspace_edit->file_changes)
    header_in_edit = header_in_edit || c.path == root_ / "a.hpp";
  EXPECT_EQ(tabs_->notice.value_or(EditorNotice{}).text, "Rename edits are ready to apply.");
  confirm_workspace_edit(*tabs_);
  drain();
  EXPECT_FALSE(tabs_->edit_error) << *tabs_->edit_error;
  // Once confirmed, the panel no longer says the edits wait.
  EXPECT_EQ(tabs_->notice.value_or(EditorNotice{}).text, "Rename edits applied.");
  EXPECT_EQ(tm.buffer.text.to_string(), "#include \"a.hpp\"\nint main() { return assist(2); }\n");
  EXPECT_EQ(tb.buffer.text.to_string(), "#include \"a.hpp\"\nint assist(int value) { return value + 1; }\n");
  if (header_in_edit) {
    EXPECT_EQ(file_contents(root_ / "a.hpp"), "int assist(int value);\n");
  }
  EXPECT_EQ(file_contents(main_cpp), "#include \"a.hpp\"\nint main() { return helper(2); }\n")
      << "left unsaved";
  // One undo in each buffer takes the whole rename back there.
  ASSERT_TRUE(editor::undo(tm.buffer));
  ASSERT_TRUE(editor::undo(tb.buffer));
  EXPECT_EQ(tm.buffer.text.to_string(), "#include \"a.hpp\"\nint main() { return helper(2); }\n");
  EXPECT_EQ(tb.buffer.text.to_string(), "#include \"a.hpp\"\nint helper(int value) { return value + 1; }\n");
}

TEST_F(RealRefactor, TypescriptOrganizesImportsWhenSaving) {
  if (refactor_server_missing("ts"))
    GTEST_SKIP() << "typescript-language-server is not installed (scripts/install-deps)";
  write("package.json", R"({"name":"web","version":"1.0.0"})");
  write("tsconfig.json", R"({"compilerOptions":{"strict":true,"module":"commonjs","target":"es2020"}})");
  write("m.ts", "export const a = 1;\nexport const b = 2;\n");
  const fs::path main_ts = write("main.ts", "import { b, a } from \"./m\";\nexport const x = a + b;\n");
  EditorTab& tab = open(main_ts);
  ASSERT_TRUE(frames_until([&] { return tab.view.lsp.opened && tabs_->lsp.running(); }));
  ASSERT_TRUE(frames_until([&] { return has_diagnostics(main_ts); })) << "no diagnostics from the server";
  // One answered request first: the save sequence gives each step 8 s, and
  // a server still loading its project under a busy machine can take more.
  request_code_actions(*tabs_);
  ASSERT_TRUE(frames_until([&] { return !tabs_->pending_code_actions; }));
  settings_.organize_imports_on_save = true;
  // The typed line feed gives the tab something to save. It lands at the top, which is why the
  // expected file starts with an empty line before the sorted names.
  editor::type_text(tab.view, tab.buffer, "\n");
  start_save_sequence(*tabs_, settings_);
  ASSERT_TRUE(frames_until([&] { return !tabs_->save_pipeline; }));
  drain();
  EXPECT_EQ(file_contents(main_ts), "\nimport { a, b } from \"./m\";\nexport const x = a + b;\n");
}

TEST_F(RealRefactor, PyrightRenamesInAnOpenAndAClosedFile) {
  if (refactor_server_missing("py"))
    GTEST_SKIP() << "pyright-langserver is not installed (scripts/install-deps)";
  write("pyproject.toml", "[project]\nname = \"p\"\nversion = \"0\"\n");
  const fs::path lib = write("lib.py", "def compute():\n    return 1\n");
  const fs::path main_py = write("main.py", "from lib import compute\n\nprint(compute())\n");
  EditorTab& tab = open(main_py);
  ASSERT_TRUE(frames_until([&] { return tab.view.lsp.opened && tabs_->lsp.running(); }));
  ASSERT_TRUE(frames_until([&] { return has_diagnostics(main_py); })) << "no diagnostics from the server";
  // The import line takes 24 characters and the empty line one, so `compute` in the call starts at
  // 25 + 6 = 31 and the caret stands one letter into it.
  tab.view.cursors = {editor::Cursor{editor::caret_at(32), {}}};
  begin_rename_symbol(*tabs_);
  ASSERT_EQ(tabs_->rename_box.value_or(""), "compute");
  ASSERT_TRUE(rename_until("evaluate", 2)) << tabs_->notice.value_or(EditorNotice{}).text;
  confirm_workspace_edit(*tabs_);
  drain();
  EXPECT_FALSE(tabs_->edit_error) << *tabs_->edit_error;
  EXPECT_EQ(tab.buffer.text.to_string(), "from lib import evaluate\n\nprint(evaluate())\n");
  // `lib.py` has no tab, so its change goes straight to the disk, while that of `main.py` is
  // looked for in the buffer.
  EXPECT_EQ(file_contents(lib), "def evaluate():\n    return 1\n");
}

}  // namespace
}  // namespace mossvane
