// The editor's language-server side against a scripted worker: real
// channels with a peer thread that records every command and answers as
// the test says, real files in a temporary workspace, and the test's clock.
#include "editor/editor_lsp.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "config_sandbox.hpp"
#include "editor/editor_tabs.hpp"
#include "editor/scripted_lsp_worker_test_support.hpp"
#include "editor/selection.hpp"
#include "eventually.hpp"
#include "file_contents.hpp"
#include "lsp/workspace_trust.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using lsp::LspCommand;
using lsp::LspEvent;
using lsp::NavigationKind;

// Runs the editor's language-server code against a real `EditorTabs`, a scripted peer in place of
// the worker thread, and a temporary workspace. A test usually calls `open` to load a file,
// `frame` to run one view step, and `sent` to read what reached the peer. Jobs run inline, but
// their results wait in `results_` until `drain`, so a worker requested by one frame is started at
// the end of that frame and the document is opened by a later one. Debounce and hover times come
// from `now_`, which moves only when a test changes it.
class EditorLsp : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "ws";
    fs::create_directories(root_ / ".git");
    tabs_ = std::make_unique<EditorTabs>();
    tabs_->workspace_root = root_;
    // The job finishes before `spawn` returns, yet its result still goes through `post`. Work is
    // therefore deterministic while keeping the two steps of a background job: compute first,
    // apply to the tabs later.
    tabs_->jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    tabs_->jobs.post = [this](EditorTabJobs::Result r) { results_.push_back(std::move(r)); };
    tabs_->now = [] { return std::chrono::steady_clock::time_point{}; };
    tabs_->wall_now = [] { return std::chrono::system_clock::now(); };
    tabs_->lsp.start_worker = peer_.starter();
    // clangd counts as installed for these tests.
    tabs_->lsp_rows = std::make_shared<const std::vector<lsp::LspServerRow>>(std::vector<lsp::LspServerRow>{
        {"clangd", "C/C++", "cpp", "", true}, {"rust", "Rust", "rs", "", false}});
    // This equals the frozen time that `tabs_->now` returns, so the probed rows have an age of
    // zero throughout a test.
    tabs_->lsp_probe_at = std::chrono::steady_clock::time_point{};
  }
  // Dropping the tabs here sends `Shutdown` and joins the worker while `peer_` and `results_` are
  // still alive. Left to member destruction, `results_` would go first, although the `post`
  // callback still refers to it.
  void TearDown() override { tabs_.reset(); }

  // Every command sent so far, once the peer has seen them all.
  std::vector<LspCommand> sent() { return peer_.wait_for(tabs_->lsp.commands_sent); }
  // Each result is moved out and popped before it runs, because applying one may spawn another
  // inline job that appends to the same queue. The loop then picks up that new result too.
  void drain() {
    while (!results_.empty()) {
      auto r = std::move(results_.front());
      results_.pop_front();
      r(*tabs_);
    }
  }
  // The drain applies the loaded text, so the returned tab is ready to edit. No frame has run yet,
  // so opening a file here does not by itself start the worker.
  EditorTab& open(const std::string& name, const std::string& text) {
    const fs::path p = root_ / name;
    testing::write_file_contents(p, text);
    open_file_in_editor(*tabs_, p);
    drain();
    return *tabs_->active_tab();
  }
  // The sync runs before the drain, so whatever a job hands back is first seen by the view in the
  // next frame. The waker stays null.
  void frame(EditorTab& tab, bool focused = true) {
    LspFrame f;
    f.focused = focused;
    f.now = now_;
    f.settings = settings_;
    sync_view_with_language_server(*tabs_, tab, f);
    drain();
  }
  // Frames until `done` holds (the peer answers on its own thread).
  template <class F>
  void frames_until(EditorTab& tab, F done) {
    // Polling repeats frames at the same `now_`, so waiting for the peer never lets a debounce
    // expire. On a timeout the assertion leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(testing::eventually(done, [&] { frame(tab); }));
  }
  static LspEvent::Diagnostics diags(const std::string& uri, std::optional<std::int32_t> version,
                                     std::vector<std::pair<std::uint8_t, std::uint32_t>> sev_line) {
    LspEvent::Diagnostics d;
    d.uri = uri;
    d.version = version;
    for (auto [sev, line] : sev_line) {
      lsp::LspDiagnostic x;
      x.uri = uri;
      x.severity = sev;
      x.message = "m" + std::to_string(line);
      x.range = {line, 0, line, 1};
      d.diagnostics.push_back(x);
    }
    return d;
  }

  testing::TempDir dir_;
  fs::path root_;
  testing::ScriptedLspWorker peer_;
  std::unique_ptr<EditorTabs> tabs_;
  std::deque<EditorTabJobs::Result> results_;
  // In seconds, the unit of `kCompletionDebounce` and `kHoverRest`.
  double now_ = 100.0;
  EditorSettings settings_;
};

TEST_F(EditorLsp, TheWorkerStartsWithTheTrustRecordAndTheFileIsOpenedThenChanged) {
  EditorTab& tab = open("a.cpp", "int main() {}\n");
  frame(tab);
  ASSERT_TRUE(tabs_->lsp.running());
  // The first frame ended with the worker starting; this one sends the opening text. It has to run
  // before the edit below, or the `DidOpen` would already carry the edited text and there would be
  // no change to observe.
  frame(tab);
  editor::EditorBuffer& b = tab.buffer;
  editor::insert_text(b, 0, "// x\n");
  frame(tab);
  auto log = sent();
  ASSERT_GE(log.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<LspCommand::Configure>(log[0].value));
  EXPECT_FALSE(std::get<LspCommand::Configure>(log[0].value).options.allow_workspace_binaries);
  auto opens = peer_.of<LspCommand::DidOpen>(log);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].uri, lsp::path_to_uri(tab.path));
  EXPECT_EQ(opens[0].text, "int main() {}\n");
  EXPECT_EQ(opens[0].root.root_path, root_);
  auto log2 = sent();
  auto changes = peer_.of<LspCommand::DidChange>(log2);
  ASSERT_EQ(changes.size(), 1u);
  // The change carries the whole new text, not just the inserted line.
  EXPECT_EQ(changes[0].text.to_string(), "// x\nint main() {}\n");
}

TEST_F(EditorLsp, AnOversizedFileIsNeverOpenedAndOnlyItsLaterChangesAreSent) {
  EditorTab& small = open("a.cpp", "int a;\n");
  frame(small);
  // One byte over `kLspMaxOpenBytes`.
  EditorTab& big = open("big.cpp", std::string(2'000'001, 'x'));
  big.preview = false;
  frame(big);
  // This leaves 1,999,991 bytes, under the limit, and the test still expects no `DidOpen` for the
  // file.
  editor::delete_range(big.buffer, 0, 10);
  frame(big);
  auto log = sent();
  std::size_t big_opens = 0;
  // Adds one for each match, since the comparison converts to 0 or 1. Filtering by URI keeps the
  // small file's opening out of the count.
  for (auto& o : peer_.of<LspCommand::DidOpen>(log)) big_opens += o.uri == lsp::path_to_uri(big.path);
  EXPECT_EQ(big_opens, 0u);
  EXPECT_EQ(peer_.of<LspCommand::DidChange>(log).size(), 1u);
}

TEST_F(EditorLsp, CompletionWaitsTheDebounceUnlessATriggerCharacterWasTyped) {
  EditorTab& tab = open("a.cpp", "int abc;\n");
  frame(tab);
  auto completions = [&] { return peer_.of<LspCommand::Completion>(sent()); };
  // A trigger character goes out in the same frame, with kind 2.
  tab.view.trigger_character = ".";
  frame(tab);
  peer_.wait_for(4);
  auto c = completions();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].trigger_kind, 2u);
  EXPECT_EQ(c[0].trigger_character, std::optional<std::string>("."));
  // The popup open after typing: nothing before 100 ms, one after, not again.
  tab.view.completion.open = true;
  editor::insert_text(tab.buffer, 0, "a");
  // The edit is noticed at 100.0, which starts the wait. The next frame comes 99 ms later and must
  // stay silent; the one after it, at 101 ms, is past the 100 ms debounce and sends the request
  // with trigger kind 1.
  frame(tab);
  now_ += 0.099;
  frame(tab);
  EXPECT_EQ(completions().size(), 1u);
  now_ += 0.002;
  frame(tab);
  // Half a second more with no new edit must not repeat the request, so the total stays at two.
  now_ += 0.5;
  frame(tab);
  EXPECT_EQ(completions().size(), 2u);
  EXPECT_EQ(completions()[1].trigger_kind, 1u);
  // Two cursors: nothing.
  editor::insert_text(tab.buffer, 0, "b");
  // The edit above would normally start a new wait, but a second cursor suppresses completion even
  // after a full second.
  tab.view.cursors.push_back(editor::Cursor{editor::Selection{3, 3}, {}});
  frame(tab);
  now_ += 1.0;
  frame(tab);
  EXPECT_EQ(completions().size(), 2u);
}

TEST_F(EditorLsp, HoverIsAskedOnceAfterTheRestAndRestartsOnANewPosition) {
  EditorTab& tab = open("a.cpp", "int abc;\nint d;\n");
  frame(tab);
  auto hovers = [&] { return peer_.of<LspCommand::Hover>(sent()); };
  note_hovered_position(tab.view, tab.buffer, 0, 5, now_);
  now_ += 0.349;
  // The view is unfocused in this test, so hover requests must not depend on keyboard focus.
  frame(tab, false);
  EXPECT_EQ(hovers().size(), 0u);
  now_ += 0.002;
  frame(tab, false);
  now_ += 1;
  // Reporting the same position again, long after the rest time, neither restarts the wait nor
  // asks a second time.
  note_hovered_position(tab.view, tab.buffer, 0, 5, now_);
  frame(tab, false);
  EXPECT_EQ(hovers().size(), 1u);
  // A different position starts a new 350 ms rest, so the second request goes out at 351 ms and
  // carries this zero-based line and column.
  note_hovered_position(tab.view, tab.buffer, 1, 4, now_);
  now_ += 0.351;
  frame(tab, false);
  sent();
  auto h = hovers();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[1].position, (lsp::LspPosition{1, 4}));
}

TEST_F(EditorLsp, RangeRequestsCoverTheVisibleRowsPlusEight) {
  settings_.semantic_highlight = true;
  // With 200 line breaks the document reaches well past row 48, so the expected range is not cut
  // short by the end of the text.
  EditorTab& tab = open("a.cpp", std::string(200, '\n'));
  tab.view.scroll_offset = 180;
  tab.view.visible_line_count = 30;
  frame(tab);
  // The caret stays put (the view clears the flag once it was served).
  tab.view.blink_reset = false;
  frame(tab);
  frame(tab);
  auto ranges = peer_.of<LspCommand::RangeQuery>(sent());
  // Three frames over an unchanged view yield a single query, so a range already asked for is not
  // requested again.
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].range.start_line, 10u);
  // From row 10 to row 48 is 38 rows: the 30 visible ones plus eight in total, not eight on each
  // side.
  EXPECT_EQ(ranges[0].range.end_line, 48u);
  EXPECT_EQ(ranges[0].kind, lsp::RangeQueryKind::SemanticTokens);
}

TEST_F(EditorLsp, DiagnosticsKeepTheNewerVersionAndTheFirst200) {
  EditorTab& tab = open("a.cpp", "int a;\n");
  frame(tab);
  const std::string uri = lsp::path_to_uri(tab.path);
  std::vector<std::pair<std::uint8_t, std::uint32_t>> many;
  for (std::uint32_t i = 0; i < 250; ++i) many.push_back({1, i});
  peer_.push(LspEvent{diags(uri, 5, many)});
  // This older version arrives second and must be dropped. Had it replaced version 5, the view
  // would hold one diagnostic instead of 200.
  peer_.push(LspEvent{diags(uri, 4, {{0, 1}})});
  frames_until(tab, [&] { return tab.view.diagnostics.size() == 200; });
  // One more frame gives the older event another chance to be applied, in case the wait above
  // ended before it was drained.
  frame(tab);
  EXPECT_EQ(tab.view.diagnostics.size(), 200u);
  // Without a version it always replaces.
  peer_.push(LspEvent{diags(uri, std::nullopt, {{0, 1}})});
  frames_until(tab, [&] { return tab.view.diagnostics.size() == 1; });
  // The cached problems list is rebuilt because replacing the diagnostics raised
  // `diagnostics_revision`.
  EXPECT_EQ(current_problems(tabs_->lsp).size(), 1u);
}

TEST_F(EditorLsp, ProblemsListErrorsFirstThenByFileAndCapAt200) {
  std::map<std::string, StoredDiagnostics> by;
  by["file:///a.rs"].diagnostics = diags("file:///a.rs", 1, {{1, 3}, {0, 9}}).diagnostics;
  by["file:///b.rs"].diagnostics = diags("file:///b.rs", 1, {{0, 2}}).diagnostics;
  auto p = collect_problems(by);
  ASSERT_EQ(p.size(), 3u);
  // Severity outranks file order: the error of a.rs, then the error of b.rs, and only then the
  // warning of a.rs, although that warning was stored first.
  EXPECT_EQ(p[0].uri, "file:///a.rs");
  EXPECT_EQ(p[0].severity, 0);
  EXPECT_EQ(p[1].uri, "file:///b.rs");
  EXPECT_EQ(p[2].severity, 1);
  EXPECT_EQ(problem_row_text(p[1]), "error  b.rs:3:1  m2");
  std::vector<std::pair<std::uint8_t, std::uint32_t>> many;
  for (std::uint32_t i = 0; i < 250; ++i) many.push_back({1, i});
  by["file:///c.rs"].diagnostics = diags("file:///c.rs", 1, many).diagnostics;
  // There are 253 stored diagnostics at this point, so the cap applies across files and not only
  // within one.
  EXPECT_EQ(collect_problems(by).size(), 200u);
}

TEST(SemanticTokens, DecodeGroupsOfFiveWithRelativeStarts) {
  editor::EditorBuffer b;
  editor::replace_buffer_text(b, "abcdef\nghijkl\n");
  // 7 integers: one token, the rest ignored.
  auto one = decode_semantic_tokens(b, Json::parse(R"({"data":[1,2,3,0,0,9,9]})"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].start, 9u);
  EXPECT_EQ(one[0].end, 12u);
  // Delta line 0 adds to the previous start.
  auto two = decode_semantic_tokens(b, Json::parse(R"({"data":[0,1,1,17,0, 0,2,2,0,0]})"));
  ASSERT_EQ(two.size(), 2u);
  // The second token is on the same line, so its start of 2 counts from the previous token's
  // start: 1 + 2 = 3. Counted from the line's beginning it would be 2.
  EXPECT_EQ(two[1].start, 3u);
  EXPECT_EQ(two[0].colour.r, 208);
  // A negative length produces no span, rather than wrapping round to a huge unsigned end.
  EXPECT_TRUE(decode_semantic_tokens(b, Json::parse(R"({"data":[0,1,-1,0,0]})")).empty());
}

TEST(InlayHints, PartsAreJoinedAndCut) {
  editor::EditorBuffer b;
  editor::replace_buffer_text(b, "let x = 1;\n");
  auto hints = decode_inlay_hints(
      b, Json::parse(R"([{"position":{"line":0,"character":5},"label":[{"value":"abc"},{"value":"def"}]},
                         {"position":{"line":0,"character":1},"label":""}])"));
  // The second hint has an empty label and is left out, so only the joined one remains.
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].label, "abcdef");
  EXPECT_EQ(hints[0].at, 5u);
}

TEST_F(EditorLsp, DefinitionWithOneResultOpensItAndBackReturns) {
  const fs::path callee = root_ / "b.cpp";
  testing::write_file_contents(callee, "int f() { return 1; }\n");
  peer_.set_answer([&](const LspCommand& c) {
    std::vector<LspEvent> out;
    // Other kinds of `Navigate` command get no answer here, so the only reply in play is the one
    // to the definition request.
    if (auto* n = std::get_if<LspCommand::Navigate>(&c.value); n && n->kind == NavigationKind::Definition) {
      LspEvent::Navigation r;
      // The reply repeats the URI, request id and version of the command; a reply that does not
      // match the pending request would be ignored and the jump would never happen.
      r.reply = {n->uri, n->request_id, 0, n->version};
      r.kind = n->kind;
      lsp::LspLocation l;
      l.uri = lsp::path_to_uri(callee);
      l.range = {0, 4, 0, 5};
      r.targets.push_back(l);
      out.push_back(LspEvent{r});
    }
    return out;
  });
  EditorTab& tab = open("a.cpp", "int f();\nint main() { return f(); }\n");
  tab.preview = false;
  frame(tab);
  // The first line takes nine characters with its break, and the call's `f` is at column 20 of the
  // second, so 9 + 20 = 29. The same column appears below as 21 in one-based form.
  editor::set_single_cursor(tab.view, 29, 29, false);  // on the call's f
  // An arbitrary scroll value that becomes part of the origin, so that going back can be seen to
  // restore it.
  tab.view.scroll_offset = 7;
  request_lsp_navigation(*tabs_, NavigationKind::Definition);
  // The progress notice is set by the request itself, before any reply has come in.
  EXPECT_EQ(tabs_->notice->text, "Finding Definition...");
  (void)testing::eventually([&] { return tabs_->active_tab()->path == callee; },
                            [&] {
                              // The active tab is looked up on every pass, because applying the
                              // reply switches to another tab.
                              frame(*tabs_->active_tab());
                              apply_navigation_replies(*tabs_);
                              drain();
                            });
  ASSERT_EQ(tabs_->active_tab()->path, callee);
  EXPECT_EQ(tabs_->notice->text, "Opened Definition.");
  // The target range covers offsets 4 to 5, and the caret lands at its end.
  EXPECT_EQ(tabs_->active_tab()->view.cursors.front().selection.head, 5u);
  // The agent's record: the origin identifier's span, 1-based inclusive.
  ASSERT_TRUE(tabs_->last_navigation);
  EXPECT_EQ(tabs_->last_navigation->file_path, "a.cpp");
  EXPECT_EQ(tabs_->last_navigation->name, "f");
  EXPECT_EQ(tabs_->last_navigation->range.start.line, 2u);
  EXPECT_EQ(tabs_->last_navigation->range.start.column, 21u);
  EXPECT_EQ(tabs_->last_navigation->range.end.column, 21u);
  ASSERT_EQ(tabs_->last_navigation->definitions.size(), 1u);
  EXPECT_EQ(tabs_->last_navigation->definitions[0].file_path, "b.cpp");
  go_nav_history(*tabs_, false);
  drain();
  EXPECT_EQ(tabs_->active_tab()->path, root_ / "a.cpp");
  EXPECT_EQ(tabs_->active_tab()->view.cursors.front().selection.head, 29u);
  // The old scroll position is left as a pending request for the view, not written straight to
  // `scroll_offset`.
  EXPECT_EQ(tabs_->active_tab()->view.pending_scroll, std::optional<float>(7.0f));
  // Going back put the place in b.cpp on the forward list, which is what makes this return
  // possible.
  go_nav_history(*tabs_, true);
  drain();
  EXPECT_EQ(tabs_->active_tab()->path, callee);
}

TEST_F(EditorLsp, NavigationNoticesAndStaleReplies) {
  struct Case {
    std::size_t results;
    NavigationKind kind;
    std::string notice;
    bool peek;
  };
  const Case cases[] = {
      {2, NavigationKind::Definition, "2 results. Choose a location below.", true},
      {0, NavigationKind::References, "No references found. Original position is unchanged.", true},
  };
  // The two spaces matter: `abc` covers offsets 5 to 8, so a caret at 6 is on it, while a caret at
  // 4 has a space on either side and touches no symbol.
  EditorTab& tab = open("a.cpp", "int  abc;\n");
  frame(tab);
  for (const Case& c : cases) {
    // Both cases expect a peek, so the first one must be cleared or the second would pass on
    // leftovers.
    tabs_->peek.reset();
    editor::set_single_cursor(tab.view, 6, 6, false);
    request_lsp_navigation(*tabs_, c.kind);
    ASSERT_TRUE(tabs_->pending_navigation);
    const PendingNavigation p = *tabs_->pending_navigation;
    // Replies are put straight on the queue, without the peer. This one differs only in its
    // request id, which is enough for it to be ignored while the real request stays pending.
    LspEvent::Navigation stale{{p.uri, p.request_id + 100, 0, p.version}, c.kind, {}, {}};
    tabs_->lsp.navigation_replies.push_back(stale);
    apply_navigation_replies(*tabs_);
    EXPECT_TRUE(tabs_->pending_navigation);
    LspEvent::Navigation r{{p.uri, p.request_id, 0, p.version}, c.kind, {}, {}};
    for (std::size_t i = 0; i < c.results; ++i) r.targets.push_back(lsp::LspLocation{p.uri, "abc", {}, {0, 4, 0, 7}});
    tabs_->lsp.navigation_replies.push_back(r);
    apply_navigation_replies(*tabs_);
    EXPECT_FALSE(tabs_->pending_navigation);
    EXPECT_EQ(tabs_->notice->text, c.notice);
    EXPECT_EQ(tabs_->peek.has_value(), c.peek);
    // The caret stays at 6 even with two results, because the user still has to choose one in the
    // peek.
    EXPECT_EQ(tab.view.cursors.front().selection.head, 6u);
  }
  // Refusals.
  editor::set_single_cursor(tab.view, 4, 4, false);
  request_lsp_navigation(*tabs_, NavigationKind::Definition);
  EXPECT_EQ(tabs_->notice->text, "Place the caret on a symbol first.");
  tabs_->workspace_symbol_query = "   ";
  const std::uint64_t before = tabs_->lsp.commands_sent;
  request_workspace_symbols(*tabs_);
  // A blank query sends nothing and leaves no notice of its own, so the refusal from the previous
  // step is still showing.
  EXPECT_EQ(tabs_->lsp.commands_sent, before);
  EXPECT_EQ(tabs_->notice->text, "Place the caret on a symbol first.");
}

TEST(NavHistoryRules, SameTwiceOnceLimit64AndPushEmptiesForward) {
  NavHistory h;
  push_nav_location(h, {"a", 1, 1, 0});
  // Same path and head as the entry before, with another anchor: it still counts as the same place
  // and adds nothing.
  push_nav_location(h, {"a", 1, 5, 0});
  EXPECT_EQ(h.back.size(), 1u);
  // These 68 pushes bring the total to 69 entries. The limit of 64 drops the five oldest, heads 1
  // to 5, which leaves 6 at the front.
  for (std::size_t i = 2; i < 70; ++i) push_nav_location(h, {"a", i, i, 0});
  EXPECT_EQ(h.back.size(), 64u);
  EXPECT_EQ(h.back.front().head, 6u);
  auto to = nav_back(h, {"b", 0, 0, 0});
  ASSERT_TRUE(to);
  // Going back returns the newest entry and moves the current place to the forward list. The push
  // below then empties that list, since a new jump starts a new branch.
  EXPECT_EQ(to->head, 69u);
  EXPECT_EQ(h.forward.size(), 1u);
  push_nav_location(h, {"c", 0, 0, 0});
  EXPECT_TRUE(h.forward.empty());
  NavHistory empty;
  EXPECT_FALSE(nav_back(empty, {"a", 0, 0, 0}));
}

TEST_F(EditorLsp, ClosingATabSendsDidCloseAndProblemsForgetIt) {
  EditorTab& tab = open("a.cpp", "int a;\n");
  tab.preview = false;
  frame(tab);
  const std::string uri = lsp::path_to_uri(tab.path);
  peer_.push(LspEvent{diags(uri, 1, {{0, 0}})});
  // The diagnostics must be stored before the tab closes; otherwise the empty problems list below
  // would prove nothing.
  frames_until(tab, [&] { return !tabs_->lsp.diagnostics_by_uri.empty(); });
  close_tab(*tabs_, 0);
  drain();
  EXPECT_TRUE(current_problems(tabs_->lsp).empty());
  auto closes = peer_.of<LspCommand::DidClose>(sent());
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].uri, uri);
}

TEST_F(EditorLsp, ReadinessTexts) {
  EXPECT_EQ(lsp_readiness_text(*tabs_, settings_), "Open a text file to use code navigation.");
  open("notes.md", "# x\n");
  EXPECT_EQ(lsp_readiness_text(*tabs_, settings_), "No language server is configured for md files.");
  EditorTab& tab = open("a.cpp", "int a;\n");
  // The file has a server, but no frame has run yet, so the worker has not started.
  EXPECT_EQ(lsp_readiness_text(*tabs_, settings_),
            "Language server is starting for this file. Try again in a moment.");
  frame(tab);
  // The text goes away as soon as the worker runs, at the end of its first frame, without waiting
  // for an answer from the server.
  EXPECT_EQ(lsp_readiness_text(*tabs_, settings_), std::nullopt);
  settings_.lsp.clangd = false;
  EXPECT_NE(lsp_readiness_text(*tabs_, settings_), std::nullopt);
}

TEST_F(EditorLsp, AWorkerThatCannotStartLeavesTheFeaturesOff) {
  // Throws what `std::thread` throws when the system cannot create another thread. The error must
  // stop inside the start step and turn into the readiness text below.
  tabs_->lsp.start_worker = [](std::shared_ptr<Waker>) -> lsp::LspWorkerHandle {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EditorTab& tab = open("a.cpp", "int a;\n");
  frame(tab);
  EXPECT_FALSE(tabs_->lsp.running());
  EXPECT_EQ(lsp_readiness_text(*tabs_, settings_),
            "Language features are off: their background thread could not start.");
}

TEST_F(EditorLsp, TheTrustRowAsksForAWorkspaceServerAndAllowWritesTheRecord) {
  testing::ConfigSandbox sandbox;
  const fs::path bin = root_ / "node_modules" / ".bin" / "typescript-language-server";
  // A copy of the file's server in `node_modules/.bin` is what makes the trust question relevant
  // to this workspace.
  testing::write_file_contents(bin, "#!/bin/sh\n");
  EditorTab& tab = open("a.ts", "let a = 1;\n");
  refresh_trust_question(*tabs_);
  drain();
  EXPECT_TRUE(trust_row_visible(*tabs_));
  tabs_->lsp.start_worker = peer_.starter();
  // Starts the worker directly with default options, skipping the job that reads the record. The
  // first `Configure` therefore does not allow workspace tools, and the second one must come from
  // `allow_workspace_tools`.
  start_lsp_worker_with(*tabs_, {}, nullptr);
  tab.view.lsp.opened = true;  // as after its first didOpen
  allow_workspace_tools(*tabs_);
  drain();
  EXPECT_FALSE(trust_row_visible(*tabs_));
  EXPECT_TRUE(lsp::lsp_workspace_binaries_trusted(root_));
  auto configs = peer_.of<LspCommand::Configure>(sent());
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_TRUE(configs[1].options.allow_workspace_binaries);
  // The open file is opened again under the answer, so a server that
  // waited for it starts.
  EXPECT_FALSE(tab.view.lsp.opened);
  // "Not now" on a fresh container hides it until the workspace reopens.
  EditorTabs other;
  other.workspace_root = dir_.path() / "other";
  fs::create_directories(*other.workspace_root);
  EXPECT_FALSE(workspace_tools_differ(*other.workspace_root, *other.workspace_root / "a.ts"));
  // Neither file exists on disk. The TypeScript path needs a local tool to make a difference,
  // while the Rust one differs at once because its server builds and runs workspace code.
  EXPECT_TRUE(workspace_tools_differ(*other.workspace_root, *other.workspace_root / "main.rs"));
}

// A revoke holds at once: the worker that may run the workspace's own
// programs stops, and the open file is opened again by a new worker that
// read the record without them.
TEST_F(EditorLsp, RevokingTheWorkspaceToolsStopsTheWorkerAndReopensWithoutThem) {
  testing::ConfigSandbox sandbox;
  // The record has to exist before the first frame, since the options job reads it when the worker
  // is started.
  ASSERT_TRUE(lsp::trust_lsp_workspace_binaries(root_));
  EditorTab& tab = open("a.cpp", "int a;\n");
  frame(tab);
  ASSERT_TRUE(tabs_->lsp.running());
  frame(tab);
  ASSERT_TRUE(tab.view.lsp.opened);
  EXPECT_TRUE(tabs_->lsp.options.allow_workspace_binaries);

  // The record is revoked before the worker is dropped. The next worker reads it afresh, so in the
  // opposite order it could start with the old permission.
  ASSERT_TRUE(lsp::revoke_lsp_workspace_binaries(root_));
  drop_workspace_tools(*tabs_);
  EXPECT_FALSE(tabs_->lsp.running());
  EXPECT_FALSE(tab.view.lsp.opened);
  // Two frames are needed again: the first starts the new worker and the second opens the document
  // with it.
  frame(tab);
  frame(tab);
  ASSERT_TRUE(tabs_->lsp.running());
  EXPECT_TRUE(tab.view.lsp.opened);
  // Everything sent to both workers, and the first one's shutdown.
  const auto log = peer_.wait_for(tabs_->lsp.commands_sent + 1);
  const auto configs = peer_.of<LspCommand::Configure>(log);
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_TRUE(configs[0].options.allow_workspace_binaries);
  EXPECT_FALSE(configs[1].options.allow_workspace_binaries);
  // This command comes from the destructor of the worker link and is not part of `commands_sent`,
  // hence the extra one in the wait above.
  EXPECT_EQ(peer_.of<LspCommand::Shutdown>(log).size(), 1u);
  EXPECT_EQ(peer_.of<LspCommand::DidOpen>(log).size(), 2u);
}

// An edit the view has not sent yet goes to the server ahead of a request
// made in the same frame, so the reply is computed on the text it names.
TEST_F(EditorLsp, ARequestRightAfterTypingSendsTheEditFirst) {
  EditorTab& tab = open("a.cpp", "int f();\nint main() { return f(); }\n");
  frame(tab);
  frame(tab);
  ASSERT_TRUE(tab.view.lsp.opened);
  editor::insert_text(tab.buffer, 0, "// x\n");
  // The inserted line is five characters long, so the call moves from offset 29 to 34. No frame
  // runs after the edit, so the request itself has to send it.
  editor::set_single_cursor(tab.view, 34, 34, false);  // on the call's f
  request_lsp_navigation(*tabs_, NavigationKind::Definition);
  tabs_->workspace_symbol_query = "main";
  request_workspace_symbols(*tabs_);
  const auto log = sent();
  std::vector<std::string> order;
  for (const LspCommand& c : log) {
    // Only changes and the two requests made here are recorded; navigation commands of other
    // kinds, sent by the view's own step, would disturb the order being checked.
    if (const auto* change = std::get_if<LspCommand::DidChange>(&c.value)) {
      order.push_back("change " + std::to_string(change->version));
    } else if (const auto* n = std::get_if<LspCommand::Navigate>(&c.value);
               n && (n->kind == NavigationKind::Definition || n->kind == NavigationKind::WorkspaceSymbol)) {
      order.push_back("ask " + std::to_string(n->version));
    }
  }
  const std::string v = std::to_string(tab.buffer.version);
  // The change appears once although two requests follow it: by the second request, the server has
  // already been sent the latest version.
  EXPECT_EQ(order, (std::vector<std::string>{"change " + v, "ask " + v, "ask " + v}));
}

TEST(SnapshotSeverity, StoredBytesMapToTheirProtocolNumbers) {
  EXPECT_EQ(lsp_severity_number(0), 1);
  EXPECT_EQ(lsp_severity_number(1), 2);
  EXPECT_EQ(lsp_severity_number(3), 4);
  // Real severities go up by one, but 4 means none and must become 0, not 5.
  EXPECT_EQ(lsp_severity_number(4), 0);
}

TEST_F(EditorLsp, TheSideColumnFollowsTheWidth) {
  tabs_->side_open = true;
  EXPECT_EQ(navigation_side_width(*tabs_, 800), 280.0f);
  EXPECT_EQ(navigation_side_width(*tabs_, 300), 28.0f);
  // The narrow width before this closed the column, and it stays a strip when the space returns
  // rather than opening again by itself.
  EXPECT_EQ(navigation_side_width(*tabs_, 800), 28.0f);
  // At this width even the 28-wide strip is given up.
  EXPECT_EQ(navigation_side_width(*tabs_, 100), 0.0f);
  tabs_->peek = PeekView{};
  // A peek forces the column open although the earlier narrow width had closed it.
  EXPECT_EQ(navigation_side_width(*tabs_, 800), 280.0f);
}

}  // namespace
}  // namespace mossvane
