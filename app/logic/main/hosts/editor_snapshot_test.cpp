// The editor snapshot from open tabs and language-server diagnostics:
// notes for the tools, the 200-symbol and 200-diagnostic caps filled tab by
// tab, one-based positions, relative paths, the per-file cache and the
// 150 ms wait of a file that keeps changing, and files too big to parse.
#include "main/hosts/editor_snapshot.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string python_functions(const std::string& prefix, int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "def " + prefix + std::to_string(i) + "():\n    return " + std::to_string(i) + "\n\n";
  return text;
}

class EditorSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.workspace_view.workspace_path = root_;
    app_.editor_intelligence = std::make_shared<EditorIntelligence>();
    EditorSources& s = app_.window_services.editor;
    s.tabs = [this](App&) {
      std::vector<EditorTabSource> out;
      for (const auto& [path, tab] : tabs_) {
        EditorTabSource source;
        source.path = root_ / path;
        source.revision = tab.second;
        source.length = tab.first.size();
        source.text = [this, path = path] {
          ++reads_[path];
          return tabs_.at(path).first;
        };
        out.push_back(std::move(source));
      }
      return out;
    };
    s.diagnostics = [this](App&) { return diagnostics_; };
  }

  EditorSnapshot build(std::chrono::milliseconds at) { return build_editor_snapshot(app_, t0_ + at); }

  fs::path root_ = "/home/dev/project";
  App app_;
  // Open tabs by path (the map keeps them in tab order here): text, revision.
  std::map<std::string, std::pair<std::string, std::uint64_t>> tabs_;
  std::map<std::string, int> reads_;
  std::optional<std::vector<LspDiagnosticEntry>> diagnostics_;
  std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::now();
};

TEST_F(EditorSnapshotTest, NotesTellTheToolsWhatIsMissing) {
  app_.workspace_view.workspace_path.reset();
  EditorSnapshot none = build(0ms);
  EXPECT_EQ(none.reason, kNoWorkspaceNote);
  EXPECT_FALSE(none.ready || none.symbols_ready || none.diagnostics_ready);

  app_.workspace_view.workspace_path = root_;
  EditorSnapshot no_tabs = build(0ms);
  EXPECT_EQ(no_tabs.reason, kNoTabsNote);
  EXPECT_TRUE(no_tabs.ready && no_tabs.symbols_ready);
  EXPECT_TRUE(no_tabs.symbols.empty());

  tabs_["notes.txt"] = {"plain words", 1};
  EditorSnapshot no_query = build(0ms);
  EXPECT_EQ(no_query.reason, kNoDiagnosticsNote);
  EXPECT_TRUE(no_query.symbols.empty());
  EXPECT_EQ(reads_["notes.txt"], 0);  // no tags query: the text is never copied
  ASSERT_TRUE(app_.workspace_view.symbol_cache.contains(root_ / "notes.txt"));

  diagnostics_ = std::vector<LspDiagnosticEntry>{};
  diagnostics_->push_back({"file:///home/dev/project/src/a.py", "unused", "pyright", "E1", 0, 0, 0, 4, 2});
  EditorSnapshot live = build(0ms);
  EXPECT_FALSE(live.reason);
  EXPECT_TRUE(live.diagnostics_ready);
  // Publishing swaps the record the tools read.
  publish_editor_snapshot(app_);
  const DiagnosticsAnswer answer = app_.editor_intelligence->diagnostics(root_, std::nullopt, 10);
  ASSERT_EQ(answer.status, IntelligenceStatus::available);
  ASSERT_EQ(answer.diagnostics.size(), 1u);
  const CodeDiagnostic& d = answer.diagnostics[0];
  EXPECT_EQ(d.file_path, "src/a.py");
  EXPECT_EQ(d.range.start.line, 1u);
  EXPECT_EQ(d.range.start.column, 1u);
  EXPECT_EQ(d.range.end.column, 5u);
  EXPECT_EQ(d.severity, DiagnosticSeverity::warning);
  EXPECT_EQ(d.source, "pyright");
}

TEST_F(EditorSnapshotTest, DiagnosticsAreCappedAndKeepTheirPaths) {
  tabs_["a.txt"] = {"x", 1};
  diagnostics_ = std::vector<LspDiagnosticEntry>{};
  for (int i = 0; i < 250; ++i) {
    diagnostics_->push_back({"file:///elsewhere/lib.py", "m" + std::to_string(i), {}, {}, 3, 1, 3, 2, 1});
  }
  diagnostics_->front().uri = "untitled:Untitled-1";
  const EditorSnapshot snap = build(0ms);
  ASSERT_EQ(snap.diagnostics.size(), kSnapshotDiagnostics);
  EXPECT_EQ(snap.diagnostics[0].file_path, "untitled:Untitled-1");
  EXPECT_EQ(snap.diagnostics[1].file_path, "/elsewhere/lib.py");
  EXPECT_EQ(snap.diagnostics[1].range.start.line, 4u);
  EXPECT_EQ(snap.diagnostics[199].message, "m199");
}

TEST_F(EditorSnapshotTest, SymbolsFillTabByTabUpTo200) {
  tabs_["a.py"] = {python_functions("alpha", 150), 1};
  tabs_["b.py"] = {python_functions("beta", 150), 1};
  tabs_["c.py"] = {python_functions("gamma", 150), 1};
  const EditorSnapshot snap = build(0ms);
  ASSERT_EQ(snap.symbols.size(), kSnapshotSymbols);
  EXPECT_EQ(std::count_if(snap.symbols.begin(), snap.symbols.end(),
                          [](const CodeSymbol& s) { return s.file_path == "a.py"; }),
            150);
  EXPECT_EQ(snap.symbols[150].file_path, "b.py");
  EXPECT_EQ(snap.symbols[0].name, "alpha0");
  EXPECT_EQ(snap.symbols[0].range.start.line, 1u);
  EXPECT_EQ(snap.symbols[0].range.start.column, 5u);
  EXPECT_EQ(reads_["c.py"], 0);  // never visited

  // Unchanged files cost nothing on the next pass.
  (void)build(10ms);
  EXPECT_EQ(reads_["a.py"], 1);
  // A closed tab leaves the cache.
  tabs_.erase("b.py");
  (void)build(20ms);
  EXPECT_FALSE(app_.workspace_view.symbol_cache.contains(root_ / "b.py"));
}

TEST_F(EditorSnapshotTest, AFileBeingEditedKeepsItsOlderSymbolsForAWhile) {
  tabs_["a.py"] = {python_functions("old", 2), 1};
  ASSERT_EQ(build(0ms).symbols.size(), 2u);
  // Typing: a new revision every pass, passes 60 ms apart. The pass at
  // 60 ms finds the change, so the passes before 210 ms serve the older
  // symbols and the one at 240 ms reads the file again.
  std::chrono::milliseconds at = 0ms;
  for (int rev = 2; rev <= 4; ++rev) {
    tabs_["a.py"] = {python_functions("new", 3), static_cast<std::uint64_t>(rev)};
    at += 60ms;
    const EditorSnapshot snap = build(at);
    ASSERT_EQ(snap.symbols.size(), 2u) << rev;
    EXPECT_EQ(snap.symbols[0].name, "old0");
  }
  EXPECT_EQ(reads_["a.py"], 1);
  tabs_["a.py"] = {python_functions("new", 3), 5};
  const EditorSnapshot read = build(at + 60ms);
  ASSERT_EQ(read.symbols.size(), 3u);
  EXPECT_EQ(read.symbols[0].name, "new0");
  EXPECT_EQ(reads_["a.py"], 2);
}

TEST_F(EditorSnapshotTest, AChangedFileIsReadAgainWhileTheWindowKeepsRedrawing) {
  tabs_["a.py"] = {python_functions("old", 2), 1};
  ASSERT_EQ(build(0ms).symbols.size(), 2u);
  tabs_["a.py"] = {python_functions("new", 3), 2};
  // One edit, then passes every 16 ms with no further change.
  std::chrono::milliseconds at = 0ms;
  std::vector<std::string> first_names;
  for (int pass = 0; pass < 20; ++pass) {
    at += 16ms;
    first_names.push_back(build(at).symbols.at(0).name);
  }
  EXPECT_EQ(first_names.front(), "old0");
  EXPECT_EQ(first_names.back(), "new0");
  EXPECT_EQ(reads_["a.py"], 2);
}

TEST_F(EditorSnapshotTest, SymbolsAreReadOnAJobAndTheOlderOnesServeMeanwhile) {
  std::vector<std::function<void()>> jobs;
  app_.window_services.editor.extract = [&](std::function<void()> job) {
    jobs.push_back(std::move(job));
    return true;
  };
  const auto apply_messages = [this] {
    for (auto got = app_.message_rx.try_recv(); got.has_message(); got = app_.message_rx.try_recv()) {
      if (*got.value) (*got.value)(app_);
    }
  };
  tabs_["a.py"] = {python_functions("old", 2), 1};
  EXPECT_TRUE(build(0ms).symbols.empty()) << "nothing read yet";
  EXPECT_EQ(reads_["a.py"], 0) << "the text is not read in the pass";
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(build(10ms).symbols.empty());
  EXPECT_EQ(jobs.size(), 1u) << "one job per revision";
  jobs[0]();
  apply_messages();
  ASSERT_EQ(build(20ms).symbols.size(), 2u);

  // A change: the older symbols serve while the new ones are read.
  tabs_["a.py"] = {python_functions("new", 3), 2};
  EXPECT_EQ(build(300ms).symbols.at(0).name, "old0");
  EXPECT_EQ(build(600ms).symbols.at(0).name, "old0");
  ASSERT_EQ(jobs.size(), 2u);
  jobs[1]();
  apply_messages();
  const EditorSnapshot snap = build(700ms);
  ASSERT_EQ(snap.symbols.size(), 3u);
  EXPECT_EQ(snap.symbols[0].name, "new0");
  EXPECT_EQ(reads_["a.py"], 2);
}

TEST_F(EditorSnapshotTest, AFileOverTheLimitIsNeverParsed) {
  std::string big = python_functions("f", 3);
  big.resize(3'000'000, '#');
  tabs_["big.py"] = {big, 1};
  EXPECT_TRUE(build(0ms).symbols.empty());
  EXPECT_EQ(reads_["big.py"], 0);
}

}  // namespace
}  // namespace mossvane
