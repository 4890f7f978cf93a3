// The worker against a scripted python3 language server (see
// core/testing/scripted_lsp_server.hpp), driven step by step on a fake
// clock: each command the reader threads post is handed to the worker by
// the test, so time-outs, parking and expiry happen exactly when the test
// moves the clock.
#include "lsp/worker.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "lsp/edits.hpp"
#include "scripted_lsp_server.hpp"
#include "temp_dir.hpp"

namespace mossvane::lsp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScriptedLspServer;
using testing::TempDir;

// Adds both forms of repaint request to one counter, so a test can compare the count before and
// after a step. The counter is atomic, so calls from another thread would be counted without a
// data race.
class CountingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override { ++repaints; }
  void request_repaint_after(std::uint32_t, std::source_location = {}) override { ++repaints; }
  std::atomic<int> repaints{0};
};

// Gives a pointer into the event itself, or null when it holds another kind. The pointer lasts as
// long as the event stays where it is.
template <class T>
const T* as(const LspEvent& e) {
  return std::get_if<T>(&e.value);
}

// The test thread takes the place of the worker thread here: it calls `handle` and `tick` itself,
// and the commands posted for the worker wait in `commands_` until `pump_until` hands them over. A
// started server therefore makes no progress inside the worker between pumps, which is what lets
// the tests check intermediate states.
class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest() {
    commands_ = std::make_unique<Channel<LspCommand>>(make_channel<LspCommand>());
    events_ = std::make_unique<Channel<LspEvent>>(make_channel<LspEvent>());
    // The clock callback returns `now_`. The sleep callback moves `now_` by the full duration but
    // really sleeps 5 ms, so a loop that polls a real process still gives it time to act, while
    // its deadline on the fake clock is reached quickly. Both capture `this`, so the fixture has
    // to outlive the worker.
    LspTime time{[this] { return now_; },
                 [this](std::chrono::milliseconds d) {
                   now_ += d;
                   std::this_thread::sleep_for(5ms);
                 }};
    worker_ = std::make_unique<LspWorker>(commands_->sender, events_->sender, waker_, time);
    project_ = tmp_.path() / "proj";
    fs::create_directories(project_);
    root_ = LspRoot{"clangd", path_to_uri(project_), project_};
    // `server()` and the checks on `failed()` and `parked()` look servers up by this key. A test
    // that replaces `root_` must compute `key_` again, or it would look at the wrong pool entry.
    key_ = lsp_pool_key(root_.server_key, root_.root_uri);
  }
  ~WorkerTest() override {
    // Runs in the destructor body, before the members are destroyed, so the worker can still use
    // the channels, the waker and the fake clock while it shuts down.
    if (worker_) worker_->handle(LspCommand{LspCommand::Shutdown{}});
  }

  // Has to run before `open`, since the command override is what makes the worker start the
  // scripted server in place of the one the server key stands for. All other options keep their
  // defaults.
  void configure(const ScriptedLspServer& server, std::chrono::milliseconds request_timeout = 8000ms) {
    LspWorkerOptions options;
    options.command_override = LspCommandOverride{server.program(), server.arguments()};
    options.request_timeout = request_timeout;
    worker_->handle(LspCommand{LspCommand::Configure{options}});
  }

  std::string uri(const std::string& name) const { return path_to_uri(project_ / name); }

  // Handled synchronously: when this returns, a new server is already in `servers()`, but its
  // handshake is not finished until `pump_until` has passed on the reply. Calling it again for an
  // open document produces a change.
  void open(const std::string& name, const std::string& text = "int x;\n", std::int32_t version = 1) {
    worker_->handle(LspCommand{LspCommand::DidOpen{root_, uri(name), text, version}});
  }

  // Hands the reader threads' commands to the worker until `done` holds.
  template <class F>
  bool pump_until(F done, std::chrono::milliseconds limit = 60000ms) {
    // The limit is measured on the real clock, because the child processes run in real time and
    // `now_` does not advance while this loop waits.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      // Drained before the predicate is called, so that a predicate reading `seen_` also sees the
      // events of the command handled in the previous round.
      drain_events();
      if (done()) return true;
      // The short wait matters for predicates about the scripted server's log: that log can grow
      // without a command being posted, so the loop must come round and ask again.
      auto got = commands_->receiver.recv(20ms);
      if (got.has_message()) worker_->handle(std::move(*got.value));
    }
    drain_events();
    // The last command may have been handled just as the limit ran out, so the condition gets one
    // final check. With a predicate that is always false, the function simply pumps for the whole
    // limit.
    return done();
  }

  // Moves the waiting events to the end of `seen_`. Nothing is removed from there during a test,
  // so the counts taken from it are totals since the test began.
  void drain_events() {
    for (;;) {
      auto got = events_->receiver.try_recv();
      if (!got.has_message()) return;
      seen_.push_back(std::move(*got.value));
    }
  }

  // The pointers refer to elements of `seen_`. A later drain, including the one in the next
  // `events_of` or `pump_until`, may reallocate the vector, so use the result before calling
  // either again.
  template <class T>
  std::vector<const T*> events_of() {
    drain_events();
    std::vector<const T*> out;
    for (const auto& e : seen_) {
      if (const T* t = as<T>(e)) out.push_back(t);
    }
    return out;
  }

  // Looks the server up afresh each time, because a restart, parking or failure removes the old
  // map entry. Null means no server is running for `key_`; it does not tell a parked key from a
  // failed one.
  const LanguageServer* server() const {
    const auto it = worker_->servers().find(key_);
    return it == worker_->servers().end() ? nullptr : &it->second;
  }

  bool initialized() const { return server() != nullptr && server()->initialized; }

  static bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }

  // Declared first and so destroyed last: the project directory exists until the worker and its
  // servers are gone.
  TempDir tmp_;
  fs::path project_;
  LspRoot root_;
  std::string key_;
  // Takes the real time once as a starting point. From then on it changes when a test adds to it
  // or the worker sleeps through the injected callback.
  LspInstant now_ = LspClock::now();
  std::shared_ptr<CountingWaker> waker_ = std::make_shared<CountingWaker>();
  std::unique_ptr<Channel<LspCommand>> commands_;
  std::unique_ptr<Channel<LspEvent>> events_;
  std::unique_ptr<LspWorker> worker_;
  std::vector<LspEvent> seen_;
};

TEST_F(WorkerTest, HandshakeFlushesTheOutboxAfterInitialize) {
  Json script = Json::object();
  script["server_info"] = Json::parse(R"({"name":"scripted","version":"9.1"})");
  ScriptedLspServer scripted(script);
  configure(scripted);
  open("a.c");
  ASSERT_NE(server(), nullptr);
  // Certain however fast the process answers, since no posted command has been handed to the
  // worker yet. The one message in the outbox is the didOpen; initialize bypasses the outbox.
  EXPECT_FALSE(server()->initialized);
  EXPECT_EQ(server()->outbox.size(), 1u);
  // The 77 is the editor's request id and stays inside the worker. On the wire the hover gets id
  // 2, because initialize took id 1.
  worker_->handle(LspCommand{LspCommand::Hover{root_, uri("a.c"), {0, 4}, 1, 77}});
  EXPECT_EQ(server()->outbox.size(), 2u);
  ASSERT_TRUE(pump_until([&] { return scripted.received().size() >= 4; }));
  const auto received = scripted.received();
  EXPECT_EQ(
      scripted.received_methods(),
      (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen", "textDocument/hover"}));
  EXPECT_EQ(received[0]["id"], 1);
  EXPECT_EQ(received[2]["params"]["textDocument"]["languageId"], "c");
  EXPECT_EQ(received[3]["id"], 2);
  EXPECT_EQ(server()->server_name, "scripted");
  EXPECT_EQ(server()->server_version, "9.1");
  EXPECT_TRUE(server()->outbox.empty());
  EXPECT_EQ(scripted.starts(), 1);

  // A second document of the same root shares the server; the same
  // document again is a change, not a second open.
  open("b.h");
  open("a.c", "int y;\n", 2);
  // Six is the four messages so far, plus the didOpen for b.h and the didChange for a.c.
  ASSERT_TRUE(pump_until([&] { return scripted.received().size() >= 6; }));
  const auto later = scripted.received();
  EXPECT_EQ(later[4]["method"], "textDocument/didOpen");
  EXPECT_EQ(later[4]["params"]["textDocument"]["languageId"], "c");
  EXPECT_EQ(later[5]["method"], "textDocument/didChange");
  EXPECT_EQ(later[5]["params"]["textDocument"]["version"], 2);
  EXPECT_EQ(later[5]["params"]["contentChanges"][0]["text"], "int y;\n");
  EXPECT_EQ(worker_->servers().size(), 1u);

  // The same language under another root runs a second server.
  const fs::path other = tmp_.path() / "other";
  fs::create_directories(other);
  worker_->handle(LspCommand{LspCommand::DidOpen{LspRoot{"clangd", path_to_uri(other), other},
                                                 path_to_uri(other / "z.cpp"), "", 1}});
  EXPECT_EQ(worker_->servers().size(), 2u);
  ASSERT_TRUE(pump_until([&] { return scripted.starts() == 2; }));
}

// A server that builds the project to answer waits for the workspace's
// trust: nothing starts before it, and the next open after it starts one.
TEST_F(WorkerTest, ARustServerWaitsForTheWorkspacesTrust) {
  ScriptedLspServer scripted(Json::object());
  // The server key decides whether trust is needed, so the fixture's clangd root is replaced, and
  // the pool key with it.
  root_ = LspRoot{"rust", path_to_uri(project_), project_};
  key_ = lsp_pool_key(root_.server_key, root_.root_uri);
  LspWorkerOptions options;
  options.command_override = LspCommandOverride{scripted.program(), scripted.arguments()};
  worker_->handle(LspCommand{LspCommand::Configure{options}});
  open("main.rs", "fn main() {}\n");
  // The refused open leaves the key in `failed()` although no process was started.
  EXPECT_EQ(server(), nullptr);
  EXPECT_EQ(worker_->failed().count(key_), 1u);
  EXPECT_EQ(scripted.starts(), 0);

  options.allow_workspace_binaries = true;
  // This is the only command between the two opens, so the new permission has to lift the earlier
  // refusal. A key that failed through an initialize time-out, by contrast, drops later opens.
  worker_->handle(LspCommand{LspCommand::Configure{options}});
  open("main.rs", "fn main() {}\n");
  ASSERT_NE(server(), nullptr);
  ASSERT_TRUE(pump_until([&] { return has(scripted.received_methods(), "textDocument/didOpen"); }));
  EXPECT_EQ(scripted.starts(), 1);
}

TEST_F(WorkerTest, ServerRequestsAreAnsweredAndApplyEditRefused) {
  Json script = Json::object();
  // Seven of these eleven messages get a reply. Integer ids and strings that hold an integer
  // count, and the reply carries the number: "7" comes back as 7 and "-12" as -12. The ids "abc"
  // and 2.5, the request without an id and the log message are left unanswered.
  script["after_initialized"] = Json::parse(R"([
    {"jsonrpc":"2.0","id":5,"method":"workspace/configuration","params":{"items":[{},{},{}]}},
    {"jsonrpc":"2.0","id":"7","method":"workspace/applyEdit","params":{"edit":{}}},
    {"jsonrpc":"2.0","id":"abc","method":"workspace/configuration","params":{}},
    {"jsonrpc":"2.0","id":2.5,"method":"workspace/configuration","params":{}},
    {"jsonrpc":"2.0","method":"workspace/configuration","params":{}},
    {"jsonrpc":"2.0","id":8,"method":"window/showMessageRequest","params":{}},
    {"jsonrpc":"2.0","id":9,"method":"workspace/workspaceFolders"},
    {"jsonrpc":"2.0","id":10,"method":"client/registerCapability","params":{}},
    {"jsonrpc":"2.0","id":11,"method":"window/workDoneProgress/create","params":{}},
    {"jsonrpc":"2.0","id":"-12","method":"client/unregisterCapability","params":{}},
    {"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"hi"}}
  ])");
  ScriptedLspServer scripted(script);
  configure(scripted);
  open("a.c");
  // The replies carry no method, so the scripted server logs them as "".
  ASSERT_TRUE(pump_until([&] {
    const auto m = scripted.received_methods();
    return std::count(m.begin(), m.end(), "") >= 7;
  }));
  // Keyed by the id as dumped JSON, so a reply that echoed the string "7" would land under a
  // quoted key and the lookups below would miss it.
  std::map<std::string, Json> replies;
  for (const auto& m : scripted.received()) {
    if (!m.contains("method")) replies[m["id"].dump()] = m;
  }
  // Checked before the lookups, because `operator[]` inserts an empty entry for a missing key and
  // would change the size.
  EXPECT_EQ(replies.size(), 7u);
  // The request listed three items, yet the result is one empty array and not an entry for each
  // item.
  EXPECT_EQ(replies["5"].dump(), R"({"jsonrpc":"2.0","id":5,"result":[]})");
  EXPECT_EQ(replies["7"].dump(),
            R"({"jsonrpc":"2.0","id":7,"result":{"applied":false,)"
            R"("failureReason":"Mossvane applies rename/codeAction replies after validation only"}})");
  EXPECT_EQ(
      replies["8"].dump(),
      R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"method not found: window/showMessageRequest"}})");
  EXPECT_EQ(replies["9"]["result"].dump(), R"([{"uri":")" + root_.root_uri + R"(","name":"root"}])");
  EXPECT_TRUE(replies["10"]["result"].is_null());
  EXPECT_TRUE(replies["11"]["result"].is_null());
  EXPECT_TRUE(replies["-12"]["result"].is_null());
  EXPECT_TRUE(seen_.empty());
}

TEST_F(WorkerTest, DiagnosticsReachOpenDocumentsOnly) {
  // The server names the document with escapes the client does not write.
  const std::string folder = "c++ @é";
  project_ = tmp_.path() / folder;
  fs::create_directories(project_);
  root_ = LspRoot{"clangd", path_to_uri(project_), project_};
  key_ = lsp_pool_key(root_.server_key, root_.root_uri);
  // Spells the folder with "++" as %2B%2B, the space as %20, "@" as %40 and "é" as %C3%A9. The
  // event must carry the client's own spelling all the same, or the editor could not match it to
  // its document.
  const std::string encoded = "file://" + (tmp_.path()).string() + "/c%2B%2B%20%40%C3%A9/a.c";
  Json many = Json::array();
  for (int i = 0; i < 250; ++i) many.push_back(Json::parse(R"({"message":"m","severity":1})"));
  Json script = Json::object();
  // Of the five messages, three become events. The one for a document that is not open is dropped,
  // and so is the one with version 0, as the document is open at version 3. The message with an id
  // still counts as diagnostics.
  script["on_open"] = Json::array({
      Json::parse(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":)"
                  R"({"uri":")" +
                  encoded + R"(","version":"$VERSION","diagnostics":[{"message":"bad","severity":1}]}})"),
      Json::parse(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":)"
                  R"({"uri":"file:///elsewhere/x.c","diagnostics":[{"message":"x"}]}})"),
      Json::parse(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":)"
                  R"({"uri":"$URI","version":0,"diagnostics":[{"message":"stale"}]}})"),
      Json::parse(R"({"jsonrpc":"2.0","id":4,"method":"textDocument/publishDiagnostics","params":)"
                  R"({"uri":"$URI","diagnostics":[]}})"),
  });
  script["on_open"].push_back(Json::object());
  // Index 4 is the fifth entry, appended after the four above. It carries 250 diagnostics, of
  // which the event keeps 200.
  script["on_open"][4]["jsonrpc"] = "2.0";
  script["on_open"][4]["method"] = "textDocument/publishDiagnostics";
  script["on_open"][4]["params"]["uri"] = "$URI";
  script["on_open"][4]["params"]["diagnostics"] = many;
  ScriptedLspServer scripted(script);
  configure(scripted);
  open("a.c", "int x;\n", 3);
  ASSERT_TRUE(pump_until([&] { return events_of<LspEvent::Diagnostics>().size() >= 3; }));
  const auto diagnostics = events_of<LspEvent::Diagnostics>();
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[0]->uri, uri("a.c"));
  EXPECT_EQ(diagnostics[0]->version, 3);
  ASSERT_EQ(diagnostics[0]->diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0]->diagnostics[0].message, "bad");
  EXPECT_EQ(diagnostics[0]->diagnostics[0].uri, uri("a.c"));
  // The server gave no version here, and the event leaves it empty instead of filling in the open
  // document's 3.
  EXPECT_FALSE(diagnostics[1]->version);
  EXPECT_TRUE(diagnostics[1]->diagnostics.empty());
  EXPECT_EQ(diagnostics[2]->diagnostics.size(), 200u);
  EXPECT_GE(waker_->repaints.load(), 3);
}

TEST_F(WorkerTest, NewerRequestsCancelOlderOnesOfTheirKind) {
  Json script = Json::object();
  // With initialize unanswered the server stays uninitialized, so everything sent to it collects
  // in the outbox, where the test can read it in order.
  script["initialize"] = "none";
  ScriptedLspServer scripted(script);
  configure(scripted);
  open("a.c");
  using C = LspCommand;
  const std::string a = uri("a.c");
  worker_->handle(C{C::Hover{root_, a, {0, 1}, 1, 1}});
  worker_->handle(C{C::Hover{root_, a, {0, 2}, 1, 2}});
  // Navigation requests compete per navigation kind. The second References cancels the first, wire
  // id 4, while the Definition between them, wire id 5, stays pending. Semantic tokens and inlay
  // hints are likewise separate kinds.
  worker_->handle(C{C::Navigate{root_, a, NavigationKind::References, {0, 1}, "", 1, 3}});
  worker_->handle(C{C::Navigate{root_, a, NavigationKind::Definition, {0, 1}, "", 1, 4}});
  worker_->handle(C{C::Navigate{root_, a, NavigationKind::References, {0, 1}, "", 1, 5}});
  worker_->handle(C{C::RangeQuery{root_, a, RangeQueryKind::SemanticTokens, {0, 0, 5, 0}, 1, 6}});
  worker_->handle(C{C::RangeQuery{root_, a, RangeQueryKind::InlayHints, {0, 0, 5, 0}, 1, 7}});
  // Completion is the exception: the second request sends no cancel for the first, and both stay
  // pending.
  worker_->handle(C{C::Completion{root_, a, {0, 1}, 1, std::nullopt, 1, 8}});
  worker_->handle(C{C::Completion{root_, a, {0, 2}, 1, std::nullopt, 1, 9}});
  // Not open in the server: dropped. Workspace symbols need no document.
  worker_->handle(C{C::Hover{root_, uri("never.c"), {0, 1}, 1, 10}});
  worker_->handle(C{C::Navigate{root_, uri("never.c"), NavigationKind::WorkspaceSymbol, {}, "X", 1, 11}});
  // No server for the key: dropped.
  worker_->handle(C{C::Hover{LspRoot{"go", "file:///nowhere", "/nowhere"}, a, {0, 1}, 1, 12}});

  ASSERT_NE(server(), nullptr);
  std::vector<std::string> wire;
  // Each message is written as method#id, and a cancel as the id it cancels. So
  // "$/cancelRequest#2" directly before "textDocument/hover#3" shows that the old hover is
  // cancelled before the new one is queued.
  for (const auto& m : server()->outbox) {
    wire.push_back(m["method"].get<std::string>() + (m.contains("id") ? "#" + m["id"].dump() : "") +
                   (m["method"] == "$/cancelRequest" ? "#" + m["params"]["id"].dump() : ""));
  }
  EXPECT_EQ(wire, (std::vector<std::string>{
                      "textDocument/didOpen", "textDocument/hover#2", "$/cancelRequest#2",
                      "textDocument/hover#3", "textDocument/references#4", "textDocument/definition#5",
                      "$/cancelRequest#4", "textDocument/references#6", "textDocument/semanticTokens/range#7",
                      "textDocument/inlayHint#8", "textDocument/completion#9", "textDocument/completion#10",
                      "workspace/symbol#11"}));
  // Back to the editor's request ids. Numbers 1 and 3 were cancelled and leave `pending` at once,
  // without waiting for the server; 10 and 12 were dropped before being sent.
  std::vector<std::uint64_t> pending_ids;
  for (const auto& [id, p] : server()->pending) pending_ids.push_back(p.request_id);
  EXPECT_EQ(pending_ids, (std::vector<std::uint64_t>{2, 4, 5, 6, 7, 8, 9, 11}));
  EXPECT_EQ(worker_->servers().size(), 1u);
}

TEST_F(WorkerTest, RepliesBecomeEventsAndExpiryEndsCodeActionsAndFormatting) {
  Json script = Json::object();
  script["replies"] = Json::parse(R"({
    "textDocument/hover": {"contents": {"kind": "plaintext", "value": "int x"}},
    "textDocument/rename": {"changes": {"file:///p/c%2B%2B/a.c": []}},
    "textDocument/definition": [{"uri": "file:///p/b.c", "range": {"start": {"line": 1, "character": 2},
                                  "end": {"line": 1, "character": 3}}}],
    "textDocument/formatting": null
  })");
  script["errors"] = Json::parse(R"({"textDocument/rangeFormatting": {"code": -32601, "message": "nope"}})");
  ScriptedLspServer scripted(script);
  configure(scripted, 8000ms);
  open("a.c", "int x;\n", 4);
  ASSERT_TRUE(pump_until([&] { return initialized(); }));
  using C = LspCommand;
  const std::string a = uri("a.c");
  worker_->handle(C{C::Hover{root_, a, {0, 4}, 4, 21}});
  worker_->handle(C{C::Rename{root_, a, {0, 4}, "y", 4, 22}});
  worker_->handle(C{C::Navigate{root_, a, NavigationKind::Definition, {0, 4}, "", 4, 23}});
  // Replaced by the range format that follows, as both count as formatting. The script has an
  // answer for it, but the request is no longer pending, so no event may come of it.
  worker_->handle(C{C::Format{root_, a, 4, true, std::nullopt, std::nullopt, 4, 24}});
  worker_->handle(C{C::Format{root_, a, 4, true, LspRange{0, 0, 1, 0}, std::nullopt, 4, 25}});
  // Four events for five requests: hover, rename, navigation and one formatting.
  ASSERT_TRUE(pump_until([&] { return events_of<LspEvent::Formatting>().size() >= 1 && seen_.size() >= 4; }));
  const auto hovers = events_of<LspEvent::Hover>();
  ASSERT_EQ(hovers.size(), 1u);
  EXPECT_EQ(hovers[0]->reply.request_id, 21u);
  EXPECT_EQ(hovers[0]->reply.version, 4);
  // The count starts at 1 for the first start, not at 0.
  EXPECT_EQ(hovers[0]->reply.restart_count, 1u);
  EXPECT_EQ(hovers[0]->reply.uri, a);
  EXPECT_EQ(hovers[0]->hover->text, "int x");
  const auto renames = events_of<LspEvent::Rename>();
  ASSERT_EQ(renames.size(), 1u);
  // The server wrote the key as c%2B%2B; the worker rewrites URIs inside the edit to the client's
  // spelling too.
  EXPECT_TRUE((*renames[0]->edit)["changes"].contains("file:///p/c++/a.c"));
  const auto navs = events_of<LspEvent::Navigation>();
  ASSERT_EQ(navs.size(), 1u);
  EXPECT_EQ(navs[0]->kind, NavigationKind::Definition);
  ASSERT_EQ(navs[0]->targets.size(), 1u);
  EXPECT_EQ(navs[0]->targets[0].uri, "file:///p/b.c");
  // The second formatting request cancelled the first (the same kind), and
  // its error reply carries no edits.
  ASSERT_TRUE(pump_until([&] { return events_of<LspEvent::Formatting>().size() >= 1; }));
  const auto formats = events_of<LspEvent::Formatting>();
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0]->reply.request_id, 25u);
  EXPECT_FALSE(formats[0]->edits);

  // A whole-document format answered with null gives an empty edit list.
  worker_->handle(C{C::Format{root_, a, 4, true, std::nullopt, std::nullopt, 4, 26}});
  ASSERT_TRUE(pump_until([&] { return events_of<LspEvent::Formatting>().size() >= 2; }));
  const auto null_format = events_of<LspEvent::Formatting>()[1];
  // An empty list and no list are different results: a null reply means there is nothing to
  // change, while an error reply or a time-out leaves `edits` unset.
  ASSERT_TRUE(null_format->edits);
  EXPECT_TRUE(null_format->edits->empty());

  // Unanswered: code actions and formatting end with empty events at their
  // deadline, hover (the server answers only the scripted methods: use
  // signature help) ends silently.
  worker_->handle(C{C::CodeAction{root_, a, {0, 1}, {}, {}, 4, 31}});
  worker_->handle(C{C::SignatureHelp{root_, a, {0, 1}, 1, std::nullopt, 4, 32}});
  // The trigger makes this a request the script has no answer for. A plain format would be
  // answered with null, as above, and would not reach its deadline.
  worker_->handle(C{C::Format{root_, a, 4, true, std::nullopt, C::FormatTrigger{";", {0, 6}}, 4, 33}});
  const std::size_t before = seen_.size();
  // The requests were sent at the current fake time with a time-out of 8000 ms. At 7999 ms nothing
  // may expire; one more millisecond reaches the deadline, which is inclusive.
  now_ += 7999ms;
  worker_->tick(now_);
  drain_events();
  EXPECT_EQ(seen_.size(), before);
  const int repaints = waker_->repaints.load();
  now_ += 1ms;
  worker_->tick(now_);
  const auto actions = events_of<LspEvent::CodeActions>();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0]->reply.request_id, 31u);
  EXPECT_TRUE(actions[0]->actions.empty());
  const auto expired_format = events_of<LspEvent::Formatting>();
  ASSERT_EQ(expired_format.size(), 3u);
  EXPECT_EQ(expired_format[2]->reply.request_id, 33u);
  EXPECT_FALSE(expired_format[2]->edits);
  // Signature help produces no event on expiry, but it must still leave `pending`, which the next
  // check covers.
  EXPECT_TRUE(events_of<LspEvent::SignatureHelp>().empty());
  EXPECT_TRUE(server()->pending.empty());
  // Expiry events are queued without a repaint request, unlike the events made from server
  // messages.
  EXPECT_EQ(waker_->repaints.load(), repaints);
}

TEST_F(WorkerTest, InitializeTimeoutFailsTheKeyForGood) {
  Json script = Json::object();
  script["initialize"] = "none";
  ScriptedLspServer scripted(script);
  configure(scripted);
  open("a.c");
  ASSERT_NE(server(), nullptr);
  // Makes sure the process is really running before the clock moves, so that the start count at
  // the end is 1 and not 0.
  ASSERT_TRUE(pump_until([&] { return !scripted.received().empty(); }));
  // The initialize deadline is 15 s after the start and inclusive: the server survives the check
  // at 14999 ms and is killed at 15000 ms.
  now_ += 14999ms;
  worker_->tick(now_);
  EXPECT_NE(server(), nullptr);
  now_ += 1ms;
  worker_->tick(now_);
  EXPECT_EQ(server(), nullptr);
  EXPECT_EQ(worker_->failed().count(key_), 1u);
  // A different document of the same root is dropped as well, since the failure belongs to the
  // pool key and not to the document.
  open("b.c");
  EXPECT_EQ(server(), nullptr);
  EXPECT_EQ(scripted.starts(), 1);
  // The killed server's exit is reported and changes nothing.
  pump_until([] { return false; }, 500ms);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(WorkerTest, AnAnswerJustBeforeTheDeadlineKeepsTheServer) {
  ScriptedLspServer scripted(Json::object());
  configure(scripted);
  open("a.c");
  now_ += 14999ms;
  ASSERT_TRUE(pump_until([&] { return initialized(); }));
  // Now 24.999 s after the start, well past the initialize deadline, which no longer applies once
  // the reply has been handled.
  now_ += 10s;
  worker_->tick(now_);
  EXPECT_TRUE(initialized());
}

TEST_F(WorkerTest, InitializeErrorKillsTheServerWithoutARestart) {
  Json script = Json::object();
  script["initialize"] = "error";
  ScriptedLspServer scripted(script);
  configure(scripted);
  open("a.c");
  ASSERT_TRUE(pump_until([&] { return worker_->failed().count(key_) == 1; }));
  EXPECT_EQ(server(), nullptr);
  EXPECT_TRUE(events_of<LspEvent::ServerRestarted>().empty());
  // The client must not confirm a handshake that the server refused.
  EXPECT_FALSE(has(scripted.received_methods(), "initialized"));
  EXPECT_EQ(scripted.starts(), 1);
}

TEST_F(WorkerTest, ACrashWithTwoDocumentsOpenRestartsWithBoth) {
  ScriptedLspServer scripted(Json::object());
  configure(scripted);
  open("a.c");
  open("b.c");
  ASSERT_TRUE(pump_until([&] { return initialized() && scripted.received().size() >= 4; }));
  // The script has no hover reply, so this request is still pending when the process is killed.
  worker_->handle(LspCommand{LspCommand::Hover{root_, uri("a.c"), {0, 1}, 1, 5}});
  ASSERT_TRUE(pump_until([&] { return scripted.received().size() >= 5; }));
  ::kill(server()->process.pid(), SIGKILL);
  ASSERT_TRUE(pump_until([&] { return !events_of<LspEvent::ServerRestarted>().empty(); }));
  const auto restarted = events_of<LspEvent::ServerRestarted>();
  EXPECT_EQ(restarted[0]->uris, (std::vector<std::string>{uri("a.c"), uri("b.c")}));
  ASSERT_NE(server(), nullptr);
  EXPECT_EQ(server()->restart_count, 2u);
  // The hover is forgotten with the old process. The restarted server gets both documents again
  // but not the request, as the message list below shows.
  EXPECT_TRUE(server()->pending.empty());
  // The log runs on across restarts: five messages from the first process and four from the
  // second.
  ASSERT_TRUE(pump_until([&] { return scripted.received().size() >= 9; }));
  const auto methods = scripted.received_methods();
  EXPECT_EQ(std::vector<std::string>(methods.begin() + 5, methods.end()),
            (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen",
                                      "textDocument/didOpen"}));
  EXPECT_EQ(scripted.starts(), 2);

  // Closed documents: an exit is reported with no URIs and nothing restarts.
  worker_->handle(LspCommand{LspCommand::DidClose{root_, uri("a.c")}});
  worker_->handle(LspCommand{LspCommand::DidClose{root_, uri("b.c")}});
  EXPECT_EQ(events_of<LspEvent::DocumentClosed>().size(), 2u);
  ::kill(server()->process.pid(), SIGKILL);
  ASSERT_TRUE(pump_until([&] { return events_of<LspEvent::ServerRestarted>().size() == 2; }));
  EXPECT_TRUE(events_of<LspEvent::ServerRestarted>()[1]->uris.empty());
  EXPECT_EQ(server(), nullptr);
  // An exit without open documents does not fail the key.
  EXPECT_EQ(worker_->failed().count(key_), 0u);
  EXPECT_EQ(scripted.starts(), 2);
}

TEST_F(WorkerTest, ACrashLoopStopsAtTheCap) {
  Json script = Json::object();
  script["exit_after_open"] = true;
  ScriptedLspServer scripted(script);
  configure(scripted);
  open("a.c");
  ASSERT_TRUE(pump_until([&] { return worker_->failed().count(key_) == 1; }));
  // The first two exits each lead to a restart, and the third reaches the limit: three starts in
  // all. The test does not advance the clock, so the exits fall within the 60 s window.
  EXPECT_EQ(scripted.starts(), 3);
  // The exit that fails the key is reported like the others, so there is one event more than there
  // were restarts.
  EXPECT_EQ(events_of<LspEvent::ServerRestarted>().size(), 3u);
  EXPECT_EQ(server(), nullptr);
}

TEST_F(WorkerTest, IdleServersParkAndReviveWithTheirOpenDocuments) {
  ScriptedLspServer scripted(Json::object());
  configure(scripted);
  open("a.c");
  open("b.c");
  ASSERT_TRUE(pump_until([&] { return initialized() && scripted.received().size() >= 4; }));
  // Parking needs more than 600 s without use. Exactly 600 s keeps the server, 601 s parks it.
  now_ += 600s;
  worker_->tick(now_);
  EXPECT_NE(server(), nullptr);
  now_ += 1s;
  worker_->tick(now_);
  EXPECT_EQ(server(), nullptr);
  ASSERT_EQ(worker_->parked().count(key_), 1u);
  // The count is kept with the parked entry, so that the revival can continue with 2.
  EXPECT_EQ(worker_->parked().at(key_).restart_count, 1u);
  // Read without pumping, so parking has to deliver both messages before `tick` returns.
  auto methods = scripted.received_methods();
  EXPECT_TRUE(has(methods, "shutdown"));
  EXPECT_TRUE(has(methods, "exit"));

  // Closing a document while parked keeps it out of the revival; the closed
  // parked server is not revived by the close.
  worker_->handle(LspCommand{LspCommand::DidClose{root_, uri("b.c")}});
  EXPECT_EQ(server(), nullptr);
  // A request is enough to revive a parked server. The hover waits in the new server's outbox and
  // goes out after the didOpen it depends on.
  worker_->handle(LspCommand{LspCommand::Hover{root_, uri("a.c"), {0, 1}, 1, 40}});
  ASSERT_NE(server(), nullptr);
  EXPECT_EQ(server()->restart_count, 2u);
  EXPECT_EQ(worker_->parked().count(key_), 0u);
  // Ten is the first four messages, shutdown and exit, and then four from the revived process.
  // That puts the new didOpen at index 8.
  ASSERT_TRUE(pump_until([&] { return scripted.received().size() >= 10; }));
  methods = scripted.received_methods();
  EXPECT_EQ(
      std::vector<std::string>(methods.begin() + 6, methods.end()),
      (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen", "textDocument/hover"}));
  EXPECT_EQ(scripted.received()[8]["params"]["textDocument"]["uri"], uri("a.c"));
  EXPECT_EQ(scripted.starts(), 2);
  // The parked process's late exit does not touch its successor.
  pump_until([] { return false; }, 300ms);
  EXPECT_NE(server(), nullptr);
  // Neither parking nor revival may look like a crash to the editor.
  EXPECT_TRUE(events_of<LspEvent::ServerRestarted>().empty());
}

// Nothing is configured or opened first. The close has no server to notify, but the editor still
// gets its event and one repaint request.
TEST_F(WorkerTest, DidCloseWithoutAServerStillReportsTheClose) {
  const int before = waker_->repaints.load();
  worker_->handle(LspCommand{LspCommand::DidClose{root_, uri("a.c")}});
  const auto closed = events_of<LspEvent::DocumentClosed>();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]->uri, uri("a.c"));
  EXPECT_EQ(waker_->repaints.load(), before + 1);
}

// Tests the shutdown function without a worker. It uses the real clock, because the difference
// between the two cases is how long the call waits for the process.
TEST(LspShutdown, ExitingServersAreNotKilledStubbornOnesAre) {
  for (const bool stubborn : {false, true}) {
    Json script = Json::object();
    script["ignore_exit"] = stubborn;
    ScriptedLspServer scripted(script);
    auto commands = make_channel<LspCommand>();
    TempDir tmp;
    LspWorkerOptions options;
    options.command_override = LspCommandOverride{scripted.program(), scripted.arguments()};
    auto server = start_language_server("clangd", path_to_uri(tmp.path()), tmp.path(), options,
                                        commands.sender, 1, {}, LspClock::now());
    ASSERT_TRUE(server);
    // Let python start before timing the shutdown.
    while (scripted.received().empty()) std::this_thread::sleep_for(10ms);
    const auto start = std::chrono::steady_clock::now();
    shutdown_language_server(std::move(*server), LspTime::real());
    const auto took = std::chrono::steady_clock::now() - start;
    if (stubborn) {
      // A process that ignores exit is given at least 400 ms before the call gives up waiting. One
      // that obeys must end the wait early.
      EXPECT_GE(took, 400ms);
    } else {
      EXPECT_LT(took, 400ms);
    }
    const auto methods = scripted.received_methods();
    ASSERT_GE(methods.size(), 3u) << stubborn;
    // Nobody reads the command channel here, so the initialize reply is never handled. Shutdown
    // and exit must therefore be written directly and not be held back until the server is
    // initialized.
    EXPECT_EQ(methods[methods.size() - 2], "shutdown");
    EXPECT_EQ(methods.back(), "exit");
    // Id 1 went to initialize, so shutdown takes the next one from the same counter.
    EXPECT_EQ(scripted.received()[methods.size() - 2]["id"], 2);
  }
}

}  // namespace
}  // namespace mossvane::lsp
