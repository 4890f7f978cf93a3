// Rename, code actions, organize imports, formatting and the save sequence
// against a scripted worker (a peer thread on the real channels that logs
// every command and answers as the test says), real files in a temporary
// workspace, a fake prettier on a temporary PATH, and the test's clock.
#include "editor/editor_refactor.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "config_sandbox.hpp"
#include "editor/editor_files.hpp"
#include "editor/input.hpp"
#include "editor/scripted_lsp_worker_test_support.hpp"
#include "editor/selection.hpp"
#include "editor/workspace_edit.hpp"
#include "eventually.hpp"
#include "file_contents.hpp"
#include "file_mode.hpp"
#include "lsp/workspace_trust.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using lsp::LspCommand;
using lsp::LspEvent;
using testing::file_contents;
using testing::write_file_contents;

// Answers echo the command's own URI, id and version, because a reply counts only when all three
// match the remembered request. A test makes a stale reply by passing one altered value, such as
// `request_id - 1`.
lsp::ReplyHeader header_of(const std::string& uri, std::uint64_t id, std::int32_t version) {
  lsp::ReplyHeader h;
  h.uri = uri;
  h.request_id = id;
  h.version = version;
  return h;
}

// Builds a workspace edit with one replacement in one file. Lines and characters count from 0 and
// the end is exclusive: (0, 8, 0, 9, "x") turns "int x = y;" into "int x = x;". Equal start and
// end make it an insertion.
Json replace_edit(const std::string& uri, int l0, int c0, int l1, int c1, const std::string& to) {
  Json e{
      {"range", {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}}},
      {"newText", to}};
  Json changes = Json::object();
  // The protocol maps a URI to a list of edits, so even a single edit is wrapped in an array.
  changes[uri] = Json::array({e});
  return Json{{"changes", changes}};
}

// Makes the asynchronous parts step by step. Jobs run inline when spawned, their results wait in
// `results_` until `drain()`, and time moves only when a test changes `now_`. Only the scripted
// peer runs on a thread of its own, so waiting for it goes through `sent()` or `frames_until()`.
class Refactor : public ::testing::Test {
 protected:
  void SetUp() override {
    // `canonical` resolves symbolic links in the temporary directory's path, so the root and the
    // file paths built from it share one spelling. It needs an existing path, which is why "ws" is
    // appended afterwards and created on the next line.
    root_ = fs::canonical(dir_.path()) / "ws";
    fs::create_directories(root_ / ".git");
    tabs_ = std::make_unique<EditorTabs>();
    tabs_->workspace_root = root_;
    // The job runs to its end before `spawn` returns. Its effects on disk are then visible at
    // once, while changes to the tabs still wait for `drain()`.
    tabs_->jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    // Results are only queued here. Running them at once would change the tabs while the function
    // that spawned the job is still in the middle of its work.
    tabs_->jobs.post = [this](EditorTabJobs::Result r) { results_.push_back(std::move(r)); };
    tabs_->now = [this] { return now_; };
    tabs_->wall_now = [] { return std::chrono::system_clock::now(); };
    tabs_->lsp.start_worker = peer_.starter();
    tabs_->lsp_rows = std::make_shared<const std::vector<lsp::LspServerRow>>(
        std::vector<lsp::LspServerRow>{{"clangd", "C/C++", "cpp", "", true}});
    tabs_->lsp_probe_at = std::chrono::steady_clock::time_point{};
  }
  // Members are destroyed in reverse order, so `results_` would go before `tabs_`, whose `post`
  // hook pushes into it. Resetting here ends the tabs while everything their hooks refer to still
  // exists.
  void TearDown() override { tabs_.reset(); }

  // A result is moved out and popped before it runs, because running it may spawn another job that
  // posts to the same queue. The loop goes on until those later results have landed too.
  void drain() {
    while (!results_.empty()) {
      auto r = std::move(results_.front());
      results_.pop_front();
      r(*tabs_);
    }
  }
  // Draining comes before `active_tab()` is used, so that results queued by the opening have
  // landed. The returned reference must stay valid when another file is opened: the tab-switch
  // test keeps using its first tab after opening a second.
  EditorTab& open(const std::string& name, const std::string& text) {
    const fs::path p = root_ / name;
    fs::create_directories(p.parent_path());
    write_file_contents(p, text);
    open_file_in_editor(*tabs_, p);
    drain();
    tabs_->active_tab()->preview = false;
    return *tabs_->active_tab();
  }
  // One frame of the active tab: the view's exchange, then the replies.
  void frame() {
    EditorTab* tab = tabs_->active_tab();
    // A failed ASSERT leaves only this function, not the test that called it. It is here to keep
    // the lines below from dereferencing a null tab.
    ASSERT_TRUE(tab);
    LspFrame f;
    f.focused = true;
    f.settings = settings_;
    sync_view_with_language_server(*tabs_, *tab, f);
    drain();
    // Replies are handled after the exchange with the worker, so those it just delivered are seen
    // in the same frame. The drain that follows lands what the replies started, for example an
    // edit or the save ending a sequence, so a test can check the outcome right after `frame()`.
    apply_refactor_replies(*tabs_, settings_);
    drain();
  }
  template <class F>
  void frames_until(F done) {
    // The peer answers from another thread, so the number of frames until a reply arrives is not
    // fixed. Frames are repeated until the condition holds or the helper gives up, which fails the
    // test.
    ASSERT_TRUE(testing::eventually(done, [&] { frame(); }));
  }
  // The worker started and the document opened.
  void ready() {
    // Commands that need a server are refused before this point, so tests that expect a request to
    // go out call this first.
    frames_until([&] { return tabs_->lsp.running() && tabs_->active_tab()->view.lsp.opened; });
  }
  // Waits until the peer has logged as many commands as the tabs counted as sent. Reading the log
  // without waiting could miss a command still on its way through the channel.
  std::vector<LspCommand> sent() { return peer_.wait_for(tabs_->lsp.commands_sent); }
  // An absent notice reads as an empty string, so tests can compare the text without checking for
  // one first.
  std::string notice() const { return tabs_->notice ? tabs_->notice->text : ""; }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  fs::path root_;
  testing::ScriptedLspWorker peer_;
  std::unique_ptr<EditorTabs> tabs_;
  std::deque<EditorTabJobs::Result> results_;
  std::chrono::steady_clock::time_point now_{};
  EditorSettings settings_;
};

// ---- code actions

TEST(CodeActionCheck, CommandsThatLookLikeRunningAProgramAreRefused) {
  const Json edit{{"changes", Json::object()}};
  auto action = [&](std::optional<Json> command, bool with_edit = true) {
    lsp::CodeAction a;
    a.title = "t";
    if (with_edit) a.edit = edit;
    a.command = std::move(command);
    return a;
  };
  struct Case {
    const char* name;
    lsp::CodeAction action;
    bool accepted;
  };
  // The two format rows differ only in their arguments, which shows that arguments are examined as
  // well as the name. The upper-case rows show that case does not matter. A malformed command,
  // such as a number for a name or a bare string, is refused, and so is a command without an edit.
  const std::vector<Case> cases{
      {"no command", action(std::nullopt), true},
      {"runTests", action(Json{{"command", "runTests"}}), false},
      {"EXECUTE", action(Json{{"command", "EXECUTE"}}), false},
      {"format with rm", action(Json{{"command", "editor.action.format"}, {"arguments", {"rm -rf /"}}}),
       false},
      {"format alone", action(Json{{"command", "editor.action.format"}}), true},
      {"a non-string name", action(Json{{"command", 3}}), false},
      {"not an object", action(Json("editor.action.format")), false},
      {"a command without an edit", action(Json{{"command", "editor.action.format"}}, false), false},
      {"cmd.exe in upper case", action(Json{{"command", "fix"}, {"arguments", {"CMD.EXE /c"}}}), false},
  };
  for (const Case& c : cases) {
    const CodeActionVerdict v = check_code_action(c.action);
    EXPECT_EQ(v.accepted, c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(v.edit, edit) << c.name;
    }
  }
  lsp::CodeAction title_only;
  title_only.title = "Only a title";
  // Accepted does not mean there is something to apply: an action with neither command nor edit
  // passes the check with an empty `edit`. Callers have to test for the edit separately, as the
  // click on "Just a title" in the next test shows.
  EXPECT_TRUE(check_code_action(title_only).accepted);
  EXPECT_FALSE(check_code_action(title_only).edit);
  lsp::CodeAction kinded = title_only;
  kinded.kind = "quickfix";
  EXPECT_EQ(code_action_label(kinded), "Only a title (quickfix)");
  // An empty kind is treated like a missing one, otherwise the label would end in "()".
  kinded.kind = "";
  EXPECT_EQ(code_action_label(kinded), "Only a title");
}

TEST_F(Refactor, QuickFixSendsEveryDiagnosticAndAClickAppliesOnlyTheEdit) {
  EditorTab& tab = open("a.cpp", "int x = y;\nint z = w;\n");
  const std::string uri = lsp::path_to_uri(tab.path);
  ready();
  lsp::LspDiagnostic d1;
  d1.message = "unknown y";
  // The four numbers are start line, start character, end line and end character. Here they cover
  // the single "y" at column 8 of "int x = y;".
  d1.range = {0, 8, 0, 9};
  lsp::LspDiagnostic d2;
  d2.message = "unknown w";
  d2.range = {1, 8, 1, 9};
  d2.source = "clang";
  d2.code = "E1";
  tabs_->lsp.diagnostics_by_uri[uri] = StoredDiagnostics{std::nullopt, {d1, d2}};

  lsp::CodeAction fix;
  fix.title = "Use x";
  fix.kind = "quickfix";
  fix.edit = replace_edit(uri, 0, 8, 0, 9, "x");
  fix.command = Json{{"command", "editor.action.format"}};
  // Copies the good action, so both carry the same valid edit and differ in title and command
  // arguments. A refusal can therefore only come from the command.
  lsp::CodeAction risky = fix;
  risky.title = "Run it";
  risky.command = Json{{"command", "editor.action.format"}, {"arguments", {"rm -rf ~"}}};
  lsp::CodeAction bare;
  bare.title = "Just a title";
  // The answer is installed before the request is made, since the peer may reply as soon as it
  // receives the command. Returning an empty list for other commands leaves them unanswered.
  peer_.set_answer([&](const LspCommand& c) -> std::vector<LspEvent> {
    auto* a = std::get_if<LspCommand::CodeAction>(&c.value);
    if (!a) return {};
    return {
        LspEvent{LspEvent::CodeActions{header_of(a->uri, a->request_id, a->version), {fix, risky, bare}}}};
  });
  tab.view.cursors = {editor::Cursor{editor::caret_at(9), {}}};
  request_code_actions(*tabs_);
  EXPECT_EQ(notice(), "Looking for code actions...");
  const auto asked = peer_.of<LspCommand::CodeAction>(sent());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].position, (lsp::LspPosition{0, 9}));
  EXPECT_EQ(asked[0].only, (std::vector<std::string>{"quickfix", "refactor", "refactor.extract",
                                                     "refactor.inline", "source"}));
  ASSERT_EQ(asked[0].diagnostics.size(), 2u);
  // A missing source or code is written as null, not left out. The comparison is on the dumped
  // text, so it also fixes the order of the keys.
  EXPECT_EQ(dump_json(asked[0].diagnostics[0]),
            R"({"range":{"start":{"line":0,"character":8},"end":{"line":0,"character":9}},)"
            R"("message":"unknown y","source":null,"code":null})");
  EXPECT_EQ(asked[0].diagnostics[1]["source"], "clang");
  EXPECT_EQ(asked[0].diagnostics[1]["code"], "E1");

  frames_until([&] { return tabs_->code_actions.size() == 3; });
  EXPECT_EQ(notice(), "3 code actions are available below.");
  // Index 1 is the action with the "rm" argument. Its valid edit must not be applied either, which
  // the buffer check below confirms.
  run_code_action(*tabs_, 1);
  EXPECT_EQ(tabs_->edit_error.value_or(""), "server command is not executed");
  // Index 2 has no edit, so although the check accepts it, the click has nothing to apply and ends
  // in a message of its own.
  run_code_action(*tabs_, 2);
  EXPECT_EQ(tabs_->edit_error.value_or(""), "This action is a server command and will not be executed.");
  EXPECT_EQ(tab.buffer.text.to_string(), "int x = y;\nint z = w;\n");
  EXPECT_EQ(tabs_->code_actions.size(), 3u) << "a refused click leaves the list";
  // The action still carries a format command, but only its edit takes effect. Edits run as jobs,
  // so the buffer shows the change only after the drain.
  run_code_action(*tabs_, 0);
  drain();
  EXPECT_EQ(tab.buffer.text.to_string(), "int x = x;\nint z = w;\n");
  // The applied fix is no longer offered, and the panel says it landed.
  EXPECT_TRUE(tabs_->code_actions.empty());
  EXPECT_EQ(notice(), "Code action applied.");
}

// A request carries the document version, and its reply counts only for that version. Typing that
// the worker has not heard of must therefore be sent first, or the server would answer for older
// text.
TEST_F(Refactor, AnEditOfTheSameFrameReachesTheServerBeforeTheRequest) {
  EditorTab& tab = open("a.cpp", "int x;\n");
  ready();
  editor::type_text(tab.view, tab.buffer, "// ");
  request_code_actions(*tabs_);
  const auto log = sent();
  std::optional<std::size_t> change;
  std::optional<std::size_t> ask;
  for (std::size_t i = 0; i < log.size(); ++i) {
    // The change is recognised by its whole new text, so an unrelated notification cannot be taken
    // for it. Positions in the log stand for the order in which the worker received the commands.
    if (auto* c = std::get_if<LspCommand::DidChange>(&log[i].value);
        c && c->text.to_string() == "// int x;\n")
      change = i;
    if (std::holds_alternative<LspCommand::CodeAction>(log[i].value)) ask = i;
  }
  ASSERT_TRUE(change && ask);
  EXPECT_LT(*change, *ask);
  frame();
  // Sending the change early has to be remembered. Otherwise the ordinary exchange in the next
  // frame would send the same text again.
  EXPECT_EQ(peer_.of<LspCommand::DidChange>(sent()).size(), 1u) << "not sent twice";
}

TEST_F(Refactor, OneCodeActionReadsInTheSingularAndStaleRepliesChangeNothing) {
  EditorTab& tab = open("a.cpp", "int x;\n");
  const std::string uri = lsp::path_to_uri(tab.path);
  ready();
  lsp::CodeAction only;
  only.title = "Only";
  peer_.set_answer([&](const LspCommand& c) -> std::vector<LspEvent> {
    auto* a = std::get_if<LspCommand::CodeAction>(&c.value);
    if (!a) return {};
    // An older id first: dropped.
    return {LspEvent{LspEvent::CodeActions{header_of(a->uri, a->request_id - 1, a->version), {only, only}}},
            LspEvent{LspEvent::CodeActions{header_of(a->uri, a->request_id, a->version), {only}}}};
  });
  request_code_actions(*tabs_);
  // Waits for the pending request to be cleared, not for a list size. Had the older reply been
  // accepted, the list would hold its two actions instead of the one from the matching reply.
  frames_until([&] { return !tabs_->pending_code_actions; });
  EXPECT_EQ(tabs_->code_actions.size(), 1u);
  EXPECT_EQ(notice(), "1 code action is available below.");
}

TEST_F(Refactor, OrganizeImportsAsksAtTheStartAndAppliesTheFirstSourceEdit) {
  EditorTab& tab = open("a.cpp", "#include <b>\n#include <a>\n");
  const std::string uri = lsp::path_to_uri(tab.path);
  ready();
  lsp::CodeAction with_command;
  with_command.kind = "source.organizeImports";
  // This action comes first and has a complete edit, but it also carries a command, so it must be
  // passed over. If it were used, "WRONG" would appear at the start of the buffer.
  with_command.edit = replace_edit(uri, 0, 0, 0, 0, "WRONG");
  with_command.command = Json{{"command", "x"}};
  lsp::CodeAction good;
  good.kind = "source.organizeImports";
  // The range from {0, 0} to {2, 0} covers both include lines with their line breaks, so the
  // replacement has to end in a line break as well.
  good.edit = replace_edit(uri, 0, 0, 2, 0, "#include <a>\n#include <b>\n");
  peer_.set_answer([&](const LspCommand& c) -> std::vector<LspEvent> {
    auto* a = std::get_if<LspCommand::CodeAction>(&c.value);
    if (!a) return {};
    return {
        LspEvent{LspEvent::CodeActions{header_of(a->uri, a->request_id, a->version), {with_command, good}}}};
  });
  // The caret is moved away from the start so that the expected position {0, 0} proves the request
  // ignores it.
  tab.view.cursors = {editor::Cursor{editor::caret_at(5), {}}};
  organize_imports(*tabs_, false, settings_);
  EXPECT_EQ(notice(), "Organizing imports...");
  const auto asked = peer_.of<LspCommand::CodeAction>(sent());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].position, (lsp::LspPosition{0, 0}));
  EXPECT_TRUE(asked[0].diagnostics.empty());
  EXPECT_EQ(asked[0].only, std::vector<std::string>{"source.organizeImports"});
  frames_until([&] { return notice() == "Imports organized."; });
  EXPECT_EQ(tab.buffer.text.to_string(), "#include <a>\n#include <b>\n");
}

TEST_F(Refactor, OrganizeImportsReportsAFailedEditInsteadOfSuccess) {
  EditorTab& tab = open("a.cpp", "#include <b>\n");
  ready();
  lsp::CodeAction outside;
  outside.kind = "source.organizeImports";
  // The action has the right kind and no command, so it is chosen. Applying it then fails because
  // its target lies outside the workspace root, and the reason must replace the success notice.
  outside.edit = replace_edit("file:///etc/passwd", 0, 0, 0, 0, "x");
  peer_.set_answer([&](const LspCommand& c) -> std::vector<LspEvent> {
    auto* a = std::get_if<LspCommand::CodeAction>(&c.value);
    if (!a) return {};
    return {LspEvent{LspEvent::CodeActions{header_of(a->uri, a->request_id, a->version), {outside}}}};
  });
  organize_imports(*tabs_, false, settings_);
  frames_until([&] { return notice() == "uri outside workspace"; });
  EXPECT_EQ(tabs_->notice->kind, NoticeKind::Error);
  EXPECT_EQ(tab.buffer.text.to_string(), "#include <b>\n");
}

TEST_F(Refactor, WithoutAServerTheCommandsRefuseAndTheSaveGoesOnAtOnce) {
  // The same row as in `SetUp`, but with its last field false. It is swapped in before the tab
  // opens, so no server is available from the start.
  tabs_->lsp_rows = std::make_shared<const std::vector<lsp::LspServerRow>>(
      std::vector<lsp::LspServerRow>{{"clangd", "C/C++", "cpp", "", false}});
  EditorTab& tab = open("a.cpp", "int x;\n");
  request_code_actions(*tabs_);
  EXPECT_EQ(notice(), "Language server is not ready to provide code actions.");
  organize_imports(*tabs_, false, settings_);
  EXPECT_EQ(notice(), "Language server is not ready to organize imports.");
  format_document(*tabs_, std::nullopt, false, settings_);
  EXPECT_EQ(notice(), "Language server is not ready to format this document.");
  // Opening the rename box needs no server, since the word comes from the buffer. Only sending the
  // new name is refused, and the box keeps what was entered.
  begin_rename_symbol(*tabs_);
  start_symbol_rename(*tabs_);
  EXPECT_EQ(notice(), "Language server is not ready to rename this symbol.");
  EXPECT_TRUE(tabs_->rename_box) << "the box stays open";

  settings_.organize_imports_on_save = true;
  settings_.format_on_save = true;
  editor::type_text(tab.view, tab.buffer, "// ");
  // A known notice is set so that any message from a skipped step would show up as a change.
  set_editor_notice(*tabs_, NoticeKind::Information, "before");
  start_save_sequence(*tabs_, settings_);
  // Checked before `drain()`: with neither step waiting for a reply, the sequence has already
  // reached its save when the call returns.
  EXPECT_FALSE(tabs_->save_pipeline) << "both steps skipped";
  drain();
  EXPECT_EQ(file_contents(tab.path), "// int x;\n");
  EXPECT_EQ(notice(), "before") << "skipped steps say nothing";
}

TEST_F(Refactor, TheContainersKeysReachTheCommandsAndCtrlSSavesThroughTheSequence) {
  EditorTab& tab = open("a.cpp", "int foo;\n");
  ready();
  const EditorFeatureHooks hooks = refactor_feature_hooks(settings_);
  EditorShortcuts keys;
  keys.rename = true;
  apply_editor_shortcuts(*tabs_, keys, hooks);
  EXPECT_EQ(tabs_->rename_box.value_or(""), "int");
  // The flags are cleared before each further key, so one call triggers only the command being
  // tested.
  keys = {};
  keys.code_actions = true;
  apply_editor_shortcuts(*tabs_, keys, hooks);
  EXPECT_TRUE(tabs_->pending_code_actions);
  keys = {};
  keys.organize_imports = true;
  apply_editor_shortcuts(*tabs_, keys, hooks);
  EXPECT_TRUE(tabs_->pending_organize_imports);
  keys = {};
  keys.format = true;
  apply_editor_shortcuts(*tabs_, keys, hooks);
  ASSERT_TRUE(tabs_->pending_format);
  EXPECT_FALSE(tabs_->pending_format->from_pipeline);
  keys = {};
  keys.save = true;
  editor::type_text(tab.view, tab.buffer, "x");
  // No frame has run, so the format request from the previous key is still unanswered. It does not
  // hold up this save.
  apply_editor_shortcuts(*tabs_, keys, hooks);
  drain();
  EXPECT_EQ(file_contents(tab.path), "xint foo;\n");
}

// ---- rename

TEST_F(Refactor, RenameSendsTheBoxTextAndAReplyForOneOpenFileAppliesAtOnce) {
  EditorTab& tab = open("a.cpp", "int foo();\n  \n");
  const std::string uri = lsp::path_to_uri(tab.path);
  ready();
  tab.view.cursors = {editor::Cursor{editor::caret_at(12), {}}};
  begin_rename_symbol(*tabs_);
  EXPECT_EQ(notice(), "Place the caret on a symbol before renaming.");
  EXPECT_FALSE(tabs_->rename_box);

  // A leftover entry lets the test see that opening the rename box also clears the list of code
  // actions.
  tabs_->code_actions.push_back({"old", std::nullopt, std::nullopt, std::nullopt});
  // "foo" covers offsets 4 to 7, so the caret stands directly behind it. A word that ends at the
  // caret still counts as the symbol.
  tab.view.cursors = {editor::Cursor{editor::caret_at(7), {}}};
  begin_rename_symbol(*tabs_);
  EXPECT_EQ(tabs_->rename_box.value_or(""), "foo");
  EXPECT_TRUE(tabs_->code_actions.empty());
  EXPECT_EQ(notice(), "Enter a new name, then apply the validated rename.");

  peer_.set_answer([&](const LspCommand& c) -> std::vector<LspEvent> {
    auto* r = std::get_if<LspCommand::Rename>(&c.value);
    if (!r) return {};
    // The edit is built from the name in the command, so the buffer later shows what was really
    // sent: " bar" with its leading space gives "int  bar();" with two spaces.
    return {LspEvent{LspEvent::Rename{header_of(r->uri, r->request_id, r->version),
                                      replace_edit(r->uri, 0, 4, 0, 7, r->new_name)}}};
  });
  tabs_->rename_box = "";
  start_symbol_rename(*tabs_);
  EXPECT_EQ(notice(), "Enter a new name, then apply the validated rename.") << "an empty name does nothing";
  tabs_->rename_box = " bar";
  start_symbol_rename(*tabs_);
  EXPECT_EQ(notice(), "Renaming symbol...");
  const auto asked = peer_.of<LspCommand::Rename>(sent());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].new_name, " bar") << "sent unchanged";
  EXPECT_EQ(asked[0].position, (lsp::LspPosition{0, 7}));
  // One open file's edit lands at once: the panel says it is applied.
  frames_until([&] { return notice() == "Rename edits applied."; });
  EXPECT_EQ(tab.buffer.text.to_string(), "int  bar();\n  \n");
  EXPECT_FALSE(tabs_->rename_box);
  // An edit limited to the one open file is not kept waiting for confirmation; it is already in
  // the buffer.
  EXPECT_FALSE(tabs_->pending_workspace_edit);
}

TEST_F(Refactor, CancelThenALateRenameReplyChangesNothing) {
  EditorTab& tab = open("a.cpp", "int foo();\n");
  ready();
  // `held` is written on the peer's thread and read by the test, so both sides take the lock.
  std::mutex m;
  std::optional<LspEvent> held;
  peer_.set_answer([&](const LspCommand& c) -> std::vector<LspEvent> {
    if (auto* r = std::get_if<LspCommand::Rename>(&c.value)) {
      std::lock_guard lock(m);
      held = LspEvent{LspEvent::Rename{header_of(r->uri, r->request_id, r->version),
                                       replace_edit(r->uri, 0, 4, 0, 7, r->new_name)}};
    }
    // Nothing is sent back: the finished reply is kept in `held` so that the test can deliver it
    // after the cancel.
    return {};
  });
  tab.view.cursors = {editor::Cursor{editor::caret_at(5), {}}};
  begin_rename_symbol(*tabs_);
  tabs_->rename_box = "bar";
  start_symbol_rename(*tabs_);
  (void)sent();
  cancel_symbol_rename(*tabs_);
  EXPECT_EQ(notice(), "Rename cancelled.");
  {
    std::lock_guard lock(m);
    ASSERT_TRUE(held);
    // The reply has the right id, URI and version for the request that was made. Only the cancel,
    // which forgets that request, keeps it from being applied.
    tabs_->lsp.rename_replies.push_back(std::get<LspEvent::Rename>(held->value));
  }
  frame();
  EXPECT_EQ(tab.buffer.text.to_string(), "int foo();\n");
  EXPECT_EQ(notice(), "Rename cancelled.");
}

// ---- formatting

TEST_F(Refactor, FormattingOptionsAndTheReplyNotices) {
  EditorTab& tab = open("a.cpp", "int  x;\n");
  const std::string uri = lsp::path_to_uri(tab.path);
  ready();
  struct Case {
    std::uint8_t width;
    IndentStyle style;
    std::uint32_t tab_size;
    bool spaces;
  };
  // Width 0 becomes 1 and width 12 becomes 8, the two ends of the allowed range, while 4 passes
  // unchanged. Tabs only turn `insert_spaces` off; the tab size is still sent.
  for (const Case& c : {Case{0, IndentStyle::Spaces, 1, true}, Case{12, IndentStyle::Spaces, 8, true},
                        Case{4, IndentStyle::Tabs, 4, false}}) {
    settings_.indent_width = c.width;
    settings_.indent_style = c.style;
    format_document(*tabs_, std::nullopt, false, settings_);
    const auto asked = peer_.of<LspCommand::Format>(sent());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().tab_size, c.tab_size) << int(c.width);
    EXPECT_EQ(asked.back().insert_spaces, c.spaces) << int(c.width);
    EXPECT_FALSE(asked.back().range);
  }
  // A reply to the latest request applies; typing first discards it.
  ASSERT_TRUE(tabs_->pending_format);
  // Copied, because handling the reply clears the pending request this id and version come from.
  const PendingFormat p = *tabs_->pending_format;
  // The new text comes first, then the range: columns 3 to 5 of "int  x;" are the two spaces,
  // which become one.
  const std::vector<lsp::LspTextEdit> edits{{" ", {0, 3, 0, 5}}};
  tabs_->lsp.formatting_replies.push_back({header_of(uri, p.request_id, p.version), edits});
  frame();
  EXPECT_EQ(notice(), "Formatting complete.");
  EXPECT_EQ(tab.buffer.text.to_string(), "int x;\n");

  format_document(*tabs_, std::nullopt, false, settings_);
  const PendingFormat q = *tabs_->pending_format;
  // Typing raises the buffer's version above the one in the request. The reply still matches the
  // request, but its positions were made for the earlier text.
  editor::type_text(tab.view, tab.buffer, "/");
  tabs_->lsp.formatting_replies.push_back({header_of(uri, q.request_id, q.version), edits});
  frame();
  EXPECT_EQ(notice(), "Formatting result was discarded because the file changed.");

  format_document(*tabs_, std::pair<std::size_t, std::size_t>{0, 3}, false, settings_);
  const auto asked = peer_.of<LspCommand::Format>(sent());
  ASSERT_TRUE(asked.back().range);
  EXPECT_EQ(*asked.back().range, (lsp::LspRange{0, 0, 0, 3}));
  const PendingFormat r = *tabs_->pending_format;
  // An empty list of edits is a valid reply. It clears the request like any other but gets its own
  // notice, so the user can tell it from a completed formatting.
  tabs_->lsp.formatting_replies.push_back(
      {header_of(uri, r.request_id, r.version), std::vector<lsp::LspTextEdit>{}});
  frame();
  EXPECT_EQ(notice(), "Formatting did not return an edit; the document is unchanged.");
}

TEST_F(Refactor, FormattingAFileOpenReadOnlySaysWhyNothingChanged) {
  std::string big = "int  x;\n";
  // The filler alone is as long as the limit, so together with the first line the file is
  // certainly over it.
  big.append(kReadOnlyOpenBytes, '/');
  big += "\n";
  EditorTab& tab = open("src/big.cpp", big);
  ASSERT_TRUE(tab.buffer.read_only);
  frame();
  // The refusal has to come before the choice of formatter matters, so both must give the same
  // notice and leave no pending request.
  for (const FormatterChoice formatter : {FormatterChoice::LanguageServer, FormatterChoice::Prettier}) {
    settings_.formatter = formatter;
    set_editor_notice(*tabs_, NoticeKind::Information, "before");
    format_active_document(*tabs_, settings_);
    ASSERT_TRUE(tabs_->notice) << static_cast<int>(formatter);
    EXPECT_EQ(tabs_->notice->kind, NoticeKind::Error) << static_cast<int>(formatter);
    EXPECT_EQ(notice(), "Formatting not applied: src/big.cpp is open read-only because it is larger than 2 MiB.")
        << static_cast<int>(formatter);
    EXPECT_FALSE(tabs_->pending_format) << static_cast<int>(formatter);
    drain();
  }
  EXPECT_TRUE(peer_.of<LspCommand::Format>(sent()).empty()) << "nothing was asked of a server";
  EXPECT_EQ(tab.buffer.text.to_string(), big);
}

TEST_F(Refactor, PasteAndTypingTriggersAskForTheirFormattingOnlyWhenSwitchedOn) {
  EditorTab& tab = open("a.cpp", "int x;\nint y;\n");
  const std::string uri = lsp::path_to_uri(tab.path);
  ready();
  const auto formats = [&] { return peer_.of<LspCommand::Format>(sent()); };
  tab.view.pasted_range = std::pair<std::size_t, std::size_t>{0, 7};
  tab.view.typed_formatting_trigger = ";";
  frame();
  EXPECT_TRUE(formats().empty()) << "both settings are off";
  // The marks are cleared even with the settings off. If they stayed, switching a setting on later
  // would format an old paste.
  EXPECT_FALSE(tab.view.pasted_range) << "consumed all the same";
  EXPECT_FALSE(tab.view.typed_formatting_trigger);

  settings_.format_on_paste = true;
  settings_.format_on_type = true;
  settings_.indent_width = 0;
  tab.view.pasted_range = std::pair<std::size_t, std::size_t>{0, 7};
  frame();
  ASSERT_EQ(formats().size(), 1u);
  EXPECT_EQ(formats()[0].range, (lsp::LspRange{0, 0, 1, 0}));
  EXPECT_FALSE(formats()[0].trigger);
  EXPECT_EQ(tabs_->pending_format->selection, (std::pair<std::size_t, std::size_t>{0, 7}));

  tab.view.cursors = {editor::Cursor{editor::caret_at(13), {}}};
  tab.view.typed_formatting_trigger = ";";
  frame();
  ASSERT_EQ(formats().size(), 2u);
  ASSERT_TRUE(formats()[1].trigger);
  EXPECT_EQ(formats()[1].trigger->character, ";");
  EXPECT_EQ(formats()[1].trigger->position, (lsp::LspPosition{1, 6}));
  EXPECT_EQ(formats()[1].tab_size, 1u);
  EXPECT_FALSE(tabs_->pending_format->from_pipeline);

  // Its reply for a tab closed meanwhile is dropped with a word.
  const PendingFormat p = *tabs_->pending_format;
  close_tab(*tabs_, 0);
  drain();
  tabs_->lsp.formatting_replies.push_back(
      {header_of(uri, p.request_id, p.version), std::vector<lsp::LspTextEdit>{{"", {0, 0, 0, 1}}}});
  // Called directly because `frame()` requires an active tab, and the only one has just been
  // closed.
  apply_refactor_replies(*tabs_, settings_);
  EXPECT_EQ(notice(), "Formatting result was discarded because the file closed.");
}

// Both offered actions have an edit, so neither is passed over for lacking one: the first is ruled
// out by its command and the second by its kind.
TEST_F(Refactor, OrganizeImportsWithNothingToApplySaysSo) {
  open("a.cpp", "#include <a>\n");
  ready();
  lsp::CodeAction commanded;
  commanded.kind = "source.organizeImports";
  commanded.edit = Json{{"changes", Json::object()}};
  commanded.command = Json{{"command", "x"}};
  lsp::CodeAction other;
  other.kind = "quickfix";
  other.edit = Json{{"changes", Json::object()}};
  peer_.set_answer([&](const LspCommand& c) -> std::vector<LspEvent> {
    auto* a = std::get_if<LspCommand::CodeAction>(&c.value);
    if (!a) return {};
    return {
        LspEvent{LspEvent::CodeActions{header_of(a->uri, a->request_id, a->version), {commanded, other}}}};
  });
  organize_imports(*tabs_, false, settings_);
  frames_until([&] { return notice() == "Imports are already organized, or no edit was offered."; });
}

TEST_F(Refactor, WithoutAWorkspaceFolderAnEditIsRefused) {
  EditorTab& tab = open("a.cpp", "int x;\n");
  // The root is removed only after the file was opened, so the target is an open, valid file. The
  // refusal comes solely from having no folder to check the edit against.
  tabs_->workspace_root.reset();
  apply_workspace_edit(*tabs_, replace_edit(lsp::path_to_uri(tab.path), 0, 0, 0, 3, "long"));
  drain();
  EXPECT_EQ(tabs_->edit_error.value_or(""), "Open a workspace folder before applying edits.");
  EXPECT_EQ(tab.buffer.text.to_string(), "int x;\n");
}

class Prettier : public Refactor {
 protected:
  // Writes a shell script named "prettier" and makes it executable, so it can be found and started
  // like the real tool.
  fs::path fake(const fs::path& dir, const std::string& body) {
    fs::create_directories(dir);
    const fs::path p = dir / "prettier";
    write_file_contents(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  // The search path is passed as an argument, so these tests choose where prettier is looked up
  // without changing the environment. The script is rewritten on each call, which lets one test
  // try several bodies in turn.
  PrettierOutcome run(const std::string& body, const std::string& text = "x") {
    const fs::path bin = dir_.path() / "bin";
    fake(bin, body);
    return run_prettier(root_, false, root_ / "a.js", text, bin.string());
  }
};

TEST_F(Prettier, ItsFailuresAreReportedInItsOwnWords) {
  EXPECT_EQ(run("echo '   bad line   ' >&2\nexit 2\n").failure, "prettier exited 2: bad line");
  // Octal 377 is the byte 0xFF, which cannot occur in UTF-8. The script exits with 0, so the
  // output itself causes the failure.
  EXPECT_EQ(run("printf '\\377'\n").failure, "prettier emitted non-UTF-8");
  // A process ended by a signal has no exit code, and -1 is reported instead. Only the start of
  // the message is compared, because what follows the colon is left open.
  EXPECT_EQ(run("kill -9 $$\n").failure.rfind("prettier exited -1: ", 0), 0u);
  const auto missing = run_prettier(root_, false, root_ / "a.js", "x", (dir_.path() / "none").string());
  EXPECT_EQ(
      missing.failure,
      "Prettier is selected but not installed in this workspace. Mossvane will not install npm packages.");
}

TEST_F(Prettier, OutputBeyondAPipeBufferIsReadWhileTheInputIsWritten) {
  // 200 KiB is more than a pipe usually holds (64 KiB on Linux). `cat` writes while it reads, so
  // if all input were written before any output was read, both sides would block until the
  // time-out.
  const std::string big(200 * 1024, 'a');
  const auto out = run("cat\n", big);
  ASSERT_TRUE(out.formatted) << out.failure;
  EXPECT_EQ(out.formatted->size(), big.size());
}

TEST_F(Prettier, OneThatNeverEndsIsStoppedAfterTheLimit) {
  // `exec` replaces the shell, so the sleeping program is the started process itself.
  // `run_prettier` is given no clock, so `now_` has no effect and the test waits out the real
  // limit.
  EXPECT_EQ(run("exec sleep 30\n").failure, "prettier timed out");
}

TEST_F(Prettier, TheWorkspaceCopyRunsOnlyWithTheTrustRecordAndOtherwiseWithoutConfig) {
  const fs::path bin = dir_.path() / "bin";
  const fs::path args_seen = dir_.path() / "args.txt";
  fake(bin, "echo path \"$@\" > '" + args_seen.string() + "'\necho from-path\n");
  // Both scripts write their own label and arguments to the same file, so its content tells which
  // copy ran and with which options.
  fake(root_ / "node_modules" / ".bin",
       "echo workspace \"$@\" > '" + args_seen.string() + "'\necho from-workspace\n");
  auto untrusted = run_prettier(root_, false, root_ / "a.js", "x", bin.string());
  EXPECT_EQ(untrusted.formatted.value_or(""), "from-path\n");
  EXPECT_EQ(file_contents(args_seen),
            "path --stdin-filepath " + (root_ / "a.js").string() + " --no-config\n");
  // With trust, the copy under node_modules/.bin wins over the one on the search path, and
  // "--no-config" is no longer passed.
  auto trusted = run_prettier(root_, true, root_ / "a.js", "x", bin.string());
  EXPECT_EQ(trusted.formatted.value_or(""), "from-workspace\n");
  EXPECT_EQ(file_contents(args_seen), "workspace --stdin-filepath " + (root_ / "a.js").string() + "\n");
}

TEST_F(Prettier, TheDocumentIsReplacedAsOneStepAndASelectionGetsTheWholeFileNote) {
  const fs::path bin = dir_.path() / "bin";
  fake(bin, "tr a-z A-Z\n");
  // `format_document` takes no search path, so the environment variable is set here. The fake's
  // directory comes first, and the system directories stay in the list because the script needs
  // `tr`.
  testing::ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
  settings_.formatter = FormatterChoice::Prettier;
  EditorTab& tab = open("a.js", "let x\n");
  format_document(*tabs_, std::pair<std::size_t, std::size_t>{0, 3}, false, settings_);
  drain();
  EXPECT_EQ(tabs_->edit_error.value_or(""),
            "Prettier formats the whole file. Use the language server for selection format.");
  EXPECT_EQ(tab.buffer.text.to_string(), "let x\n");

  tabs_->edit_error.reset();
  format_active_document(*tabs_, settings_);
  drain();
  EXPECT_EQ(tab.buffer.text.to_string(), "LET X\n");
  EXPECT_FALSE(tabs_->edit_error);
  // The new text "LET X\n" is 6 characters long, so offset 6 is its end.
  EXPECT_EQ(tab.view.cursors.front().selection.head, 6u) << "the caret at the end";
  // One undo must bring back the whole earlier text, which shows that the replacement was recorded
  // as a single step.
  ASSERT_TRUE(editor::undo(tab.buffer));
  EXPECT_EQ(tab.buffer.text.to_string(), "let x\n");

  // Typing while prettier runs: its text is not applied.
  tabs_->jobs.spawn = [&tab](EditorTabJobs::Job job) {
    editor::type_text(tab.view, tab.buffer, "y");
    job();
    return true;
  };
  format_active_document(*tabs_, settings_);
  drain();
  EXPECT_EQ(tab.buffer.text.to_string(), "let x\ny");
}

TEST_F(Prettier, APastedRangeEndsInTheWholeFileNote) {
  const fs::path bin = dir_.path() / "bin";
  fake(bin, "cat\n");
  testing::ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
  settings_.formatter = FormatterChoice::Prettier;
  settings_.format_on_paste = true;
  EditorTab& tab = open("a.js", "let x\n");
  tab.view.pasted_range = std::pair<std::size_t, std::size_t>{0, 3};
  // The trigger step is called by itself, without the exchange with a language server, as prettier
  // needs none.
  apply_formatting_triggers(*tabs_, settings_);
  drain();
  EXPECT_FALSE(tab.view.pasted_range);
  EXPECT_EQ(tabs_->edit_error.value_or(""),
            "Prettier formats the whole file. Use the language server for selection format.");
}

// ---- the save sequence

TEST_F(Refactor, AFormatReplyThatNeverComesSavesAfterTheLimit) {
  settings_.format_on_save = true;
  EditorTab& tab = open("a.cpp", "int x;\n");
  ready();
  editor::type_text(tab.view, tab.buffer, "int y;\n");
  start_save_sequence(*tabs_, settings_);
  ASSERT_TRUE(tabs_->pending_format);
  EXPECT_TRUE(tabs_->pending_format->from_pipeline);
  // The age of the sequence is now exactly 8 s. The limit has to be exceeded, so the file still
  // has its old content until the extra millisecond below.
  now_ += kSavePipelineLimit;
  frame();
  EXPECT_EQ(file_contents(tab.path), "int x;\n") << "exactly the limit does not count";
  now_ += std::chrono::milliseconds(1);
  frame();
  EXPECT_FALSE(tabs_->save_pipeline);
  // The format request is forgotten together with the sequence, so a reply arriving after the save
  // no longer matches.
  EXPECT_FALSE(tabs_->pending_format);
  EXPECT_EQ(file_contents(tab.path), "int y;\nint x;\n");
}

TEST_F(Refactor, TheSequenceFormatsAndSavesItsOwnTabAfterATabSwitch) {
  settings_.format_on_save = true;
  EditorTab& a = open("a.cpp", "int  a;\n");
  ready();
  editor::type_text(a.view, a.buffer, " ");
  start_save_sequence(*tabs_, settings_);
  ASSERT_TRUE(tabs_->pending_format);
  // Copied before the second file opens, so the reply below is addressed to the first tab although
  // another one is active by then.
  const PendingFormat p = *tabs_->pending_format;
  EditorTab& b = open("b.cpp", "int b;\n");
  editor::type_text(b.view, b.buffer, "// ");
  ASSERT_EQ(tabs_->active_tab(), &b);
  // Both ranges refer to the text as it was sent, " int  a;": column 0 is the extra space in front
  // and columns 4 to 6 are the two in the middle. The result is "int a;".
  tabs_->lsp.formatting_replies.push_back(
      {header_of(p.uri, p.request_id, p.version),
       std::vector<lsp::LspTextEdit>{{"", {0, 0, 0, 1}}, {" ", {0, 4, 0, 6}}}});
  frame();
  EXPECT_FALSE(tabs_->save_pipeline);
  EXPECT_EQ(file_contents(a.path), "int a;\n");
  EXPECT_EQ(file_contents(b.path), "int b;\n") << "the active tab is not saved";
  // The second tab's typed text must remain unsaved: the sequence acts on the tab it began with.
  EXPECT_TRUE(b.dirty());
}

TEST_F(Refactor, OrganizeImportsThenFormatThenSave) {
  settings_.organize_imports_on_save = true;
  settings_.format_on_save = true;
  EditorTab& tab = open("a.cpp", "#include <b>\n#include <a>\nint  x;\n");
  const std::string uri = lsp::path_to_uri(tab.path);
  ready();
  lsp::CodeAction organize;
  organize.kind = "source.organizeImports";
  organize.edit = replace_edit(uri, 0, 0, 2, 0, "#include <a>\n#include <b>\n");
  // Answers with the version found in each command. The format request is sent after the imports
  // were changed, so it carries a newer version than the first request.
  peer_.set_answer([&](const LspCommand& c) -> std::vector<LspEvent> {
    if (auto* a = std::get_if<LspCommand::CodeAction>(&c.value))
      return {LspEvent{LspEvent::CodeActions{header_of(a->uri, a->request_id, a->version), {organize}}}};
    if (auto* f = std::get_if<LspCommand::Format>(&c.value))
      return {LspEvent{LspEvent::Formatting{header_of(f->uri, f->request_id, f->version),
                                            std::vector<lsp::LspTextEdit>{{" ", {2, 3, 2, 5}}}}}};
    return {};
  });
  set_editor_notice(*tabs_, NoticeKind::Information, "before");
  start_save_sequence(*tabs_, settings_);
  frames_until([&] { return !tabs_->save_pipeline; });
  drain();
  EXPECT_EQ(file_contents(tab.path), "#include <a>\n#include <b>\nint x;\n");
  EXPECT_NE(notice(), "Imports organized.") << "a save says nothing about imports";
}

}  // namespace
}  // namespace mossvane
