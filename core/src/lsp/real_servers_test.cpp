// The client against real language servers on temporary projects: clangd
// (Debian) and the pinned npm peers in third_party/lsp-peers
// (typescript-language-server with typescript, pyright). A server that is
// not installed skips its tests with a message.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "checkout_paths.hpp"
#include "file_contents.hpp"
#include "lsp/catalog.hpp"
#include "lsp/edits.hpp"
#include "lsp/worker.hpp"
#include "temp_dir.hpp"

namespace mossvane::lsp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Real time, applied to each wait separately and not to a test as a whole. A wait returns as soon
// as its event arrives, so the full minute passes only on failure.
constexpr auto kServerWait = 60s;

// PATH gains the pinned npm peers' bin folder for the test.
class PeersOnPath {
 public:
  // The old PATH is stored before it is changed. The peers' folder goes in front, so its programs
  // are found ahead of others with the same name, and the reset comes last so that lookups start
  // over with the new PATH.
  PeersOnPath() {
    if (const char* p = std::getenv("PATH")) saved_ = p;
    const fs::path bin = testing::source_dir() / "third_party" / "lsp-peers" / "node_modules" / ".bin";
    ::setenv("PATH", (bin.string() + ":" + saved_).c_str(), 1);
    reset_lsp_installed_cache();
  }
  // The environment belongs to the whole process. The tests create this object before their
  // worker, so the worker is destroyed first and PATH changes back only afterwards.
  ~PeersOnPath() {
    ::setenv("PATH", saved_.c_str(), 1);
    reset_lsp_installed_cache();
  }

 private:
  std::string saved_;
};

// Takes the extension without a dot, such as "cpp". An extension with no server in the catalog
// counts as missing too.
bool server_missing(const char* extension) {
  const auto server = lsp_server_for_language(extension);
  // The first test guards the dereference in the second.
  return !server || !find_server_executable(server->command_names);
}

// The worker thread "editor-lsp" and the editor's two channel ends.
class RealWorker {
 public:
  // The waker does nothing, because the tests wait on the event channel directly.
  RealWorker() : handle_(start_lsp_worker_thread(std::make_shared<NullWaker>())) {}
  // Shutdown has to be sent before the join, which blocks until the thread has ended.
  ~RealWorker() {
    handle_.commands.send(LspCommand{LspCommand::Shutdown{}});
    handle_.thread.join();
  }
  void send(LspCommand::Value command) { handle_.commands.send(LspCommand{std::move(command)}); }

  // The first event (new or already seen) of type T that `accept` takes.
  template <class T, class F>
  std::optional<T> wait_for(F accept, std::chrono::milliseconds limit = kServerWait) {
    // The limit becomes a fixed end point, so a stream of unrelated events cannot prolong the
    // wait.
    const auto until = std::chrono::steady_clock::now() + limit;
    // Starts at zero on each call, so an event that arrived during an earlier wait for something
    // else is still found. It also means that old replies match again, which is why the requests
    // in one test use different ids.
    std::size_t checked = 0;
    for (;;) {
      for (; checked < seen_.size(); ++checked) {
        // Returns a copy, as seen_ may move its elements when a later wait adds to it.
        if (const T* t = std::get_if<T>(&seen_[checked].value); t && accept(*t)) return *t;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      // Checked only after the stored events were searched, so an event already received is
      // returned even if no time is left.
      if (left.count() <= 0) return std::nullopt;
      // May come back without a message. The loop then simply goes round and tests the time again.
      auto got = handle_.events.recv(left);
      // Stored whatever its type, for this search or a later one.
      if (got.has_message()) seen_.push_back(std::move(*got.value));
    }
  }

 private:
  LspWorkerHandle handle_;
  // Events in order of arrival. They are never removed, so positions stay valid while wait_for
  // walks through them.
  std::vector<LspEvent> seen_;
};

// Processes of group `pgid` that are alive (not zombies), from /proc.
int live_group_members(pid_t pgid) {
  int live = 0;
  std::error_code ec;
  // Uses the error_code forms so that a failure while listing ends the loop instead of throwing.
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testing::file_contents(it->path() / "stat");
    // The process name stands in parentheses and may itself contain spaces or a ")", so the last
    // one marks its end. For "42 (a) b) S 1 42" the text kept is "S 1 42": state, parent, group.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long ppid = 0;
    long group = 0;
    // An entry whose fields cannot be read is skipped and not counted.
    if (!(rest >> state >> ppid >> group)) continue;
    // Zombies and dead entries still appear in /proc although they no longer run.
    if (group == pgid && state != 'Z' && state != 'X') ++live;
  }
  return live;
}

// In these events severity 0 is an error, whereas the protocol's own numbers start at 1. An empty
// list gives false, so a publication that clears a document counts as free of errors.
bool has_error(const LspEvent::Diagnostics& d) {
  for (const auto& x : d.diagnostics) {
    if (x.severity == 0) return true;
  }
  return false;
}

// A folder and file set for one project; the root is found as the editor finds it.
struct Project {
  // Must be declared before dir, whose initializer reads tmp.path(): members are initialized in
  // order of declaration.
  TempDir tmp;
  fs::path dir;
  explicit Project(const std::string& name) : dir(tmp.path() / name) { fs::create_directories(dir); }
  std::string write(const std::string& relative, const std::string& text) {
    // TempDir::write is given a path relative to the temporary folder, so "helper.ts" in project
    // "web" becomes "web/helper.ts".
    tmp.write((dir / relative).lexically_relative(tmp.path()).string(), text);
    // The returned URI is what the tests put in commands and compare with the URIs in events.
    return path_to_uri(dir / relative);
  }
  // Call it once the project's files are written, and only where a root can be found, since the
  // result is dereferenced directly.
  LspRoot root(const char* language, const std::string& file) const {
    return *find_lsp_root(language, dir / file);
  }
};

// A workspace edit comes in one of two forms. "changes" is an object keyed by URI, so its size is
// the number of files; "documentChanges" is an array whose entries are counted. An edit with
// neither gives 0.
std::size_t files_in(const Json& edit) {
  if (edit.contains("changes")) return edit["changes"].size();
  if (edit.contains("documentChanges")) return edit["documentChanges"].size();
  return 0;
}

// Uses three files in which a.cpp calls a function declared in b.hpp and defined in b.cpp, so that
// navigation and rename have to cross files.
TEST(RealClangd, DiagnosticsNavigationRenameAndFormatting) {
  if (server_missing("cpp")) GTEST_SKIP() << "clangd is not installed";
  // The plus signs, space, at sign and accented letter test the URI encoding: the waits below
  // compare URIs exactly, so clangd's form must equal the one path_to_uri made.
  Project p("c++ @é");
  // clangd reads its compile flags from this file, so no build system is needed.
  p.write("compile_flags.txt", "-std=c++17\n");
  const std::string header = "int helper(int value);\n";
  const std::string source = "#include \"b.hpp\"\nint helper(int value) { return value + 1; }\n";
  const std::string main_text =
      "#include \"b.hpp\"\nint main() {\n  int x = \"text\";\n  return helper(x);\n}\n";
  const std::string b_hpp = p.write("b.hpp", header);
  const std::string b_cpp = p.write("b.cpp", source);
  const std::string a_cpp = p.write("a.cpp", main_text);
  // Written before the root is looked up, so the search sees the complete project.
  p.write(".git/HEAD", "ref: refs/heads/main\n");
  const LspRoot root = p.root("cpp", "a.cpp");
  EXPECT_EQ(root.root_path, p.dir);

  RealWorker worker;
  worker.send(LspCommand::DidOpen{root, a_cpp, main_text, 1});
  worker.send(LspCommand::DidOpen{root, b_hpp, header, 1});
  worker.send(LspCommand::DidOpen{root, b_cpp, source, 1});
  const auto diagnostics =
      worker.wait_for<LspEvent::Diagnostics>([&](const auto& d) { return d.uri == a_cpp && has_error(d); });
  ASSERT_TRUE(diagnostics) << "no type error published for a.cpp";
  EXPECT_EQ(diagnostics->diagnostics[0].range.start_line, 2u);

  // Definition of `helper` from its call in a.cpp lands in another file.
  worker.send(LspCommand::Navigate{root, a_cpp, NavigationKind::Definition, {3, 10}, "", 1, 1});
  // Matching on the request id ties the reply to this request.
  const auto nav =
      worker.wait_for<LspEvent::Navigation>([](const auto& n) { return n.reply.request_id == 1; });
  ASSERT_TRUE(nav);
  ASSERT_FALSE(nav->targets.empty());
  // Either the declaration or the definition is a correct target, depending on what clangd has
  // indexed so far.
  EXPECT_TRUE(nav->targets[0].uri == b_cpp || nav->targets[0].uri == b_hpp) << nav->targets[0].uri;

  // Rename across the open files. clangd indexes the other open files in
  // the background: until it has, a rename covers a.cpp alone, so ask again.
  std::optional<LspEvent::Rename> rename;
  // Up to 40 attempts, each with a new id. With a fixed id, wait_for would return the first
  // attempt's reply again from its stored events.
  for (std::uint64_t id = 100; id < 140; ++id) {
    worker.send(LspCommand::Rename{root, a_cpp, {3, 10}, "assist", 1, id});
    rename = worker.wait_for<LspEvent::Rename>([id](const auto& r) { return r.reply.request_id == id; });
    // Ends on a timeout or a reply without an edit as well; the assertions after the loop then
    // report it.
    if (!rename || !rename->edit || files_in(*rename->edit) >= 2u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(rename && rename->edit);
  EXPECT_GE(files_in(*rename->edit), 2u) << rename->edit->dump();
  // Only the "changes" form has URIs as keys, so this check is skipped for the other form.
  if (rename->edit->contains("changes")) {
    for (const auto& [uri, edits] : (*rename->edit)["changes"].items()) {
      EXPECT_TRUE(uri == a_cpp || uri == b_hpp || uri == b_cpp) << uri;
    }
  }

  // Formatting a badly laid out document gives edits.
  const std::string ugly = "int   ugly( ){return    0;}\n";
  const std::string c_cpp = p.write("c.cpp", ugly);
  worker.send(LspCommand::DidOpen{root, c_cpp, ugly, 1});
  // Neither a range nor a trigger is given, which makes this a request for the whole document,
  // with a tab size of 2 and spaces.
  worker.send(LspCommand::Format{root, c_cpp, 2, true, std::nullopt, std::nullopt, 1, 3});
  const auto format =
      worker.wait_for<LspEvent::Formatting>([](const auto& f) { return f.reply.request_id == 3; });
  ASSERT_TRUE(format && format->edits);
  EXPECT_FALSE(format->edits->empty());
  // The edits refer to positions in the text the server was given, so they are prepared against
  // that same string.
  auto prepared = prepare_text_edits(ugly, *format->edits);
  ASSERT_TRUE(prepared);
}

// Started, kept in step, parked, revived, restarted and shut down, with the
// clock under the test's control, for each of the three servers.
struct LifecycleCase {
  // Also becomes the end of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* extension;
  const char* file;
  // Contains one type error, which the next text corrects. Both have a single function f that
  // returns a value.
  const char* bad;
  const char* good;
  // Position of the name f on the first line, for example character 16 after "export function ".
  // It is the same in both texts.
  LspPosition hover;
};

class RealLifecycle : public ::testing::TestWithParam<LifecycleCase> {};

// Drives the worker from the test's own thread, so its maps of servers can be read between steps
// without locking. Nothing moves unless the test calls handle or tick, or runs pump_until.
TEST_P(RealLifecycle, StartedKeptInStepParkedRevivedRestartedAndShutDown) {
  const LifecycleCase& c = GetParam();
  PeersOnPath peers;
  if (server_missing(c.extension)) GTEST_SKIP() << c.name << " is not installed (scripts/install-deps)";
  Project p("life");
  const std::string uri = p.write(c.file, c.bad);
  const LspRoot root = p.root(c.extension, c.file);
  // The worker's maps of running and parked servers are looked up with this key.
  const std::string key = lsp_pool_key(root.server_key, root.root_uri);

  // The worker gets the sending ends of both channels. The test holds the receiving ends and must
  // pass commands arriving there back to the worker.
  auto commands = make_channel<LspCommand>();
  auto events = make_channel<LspEvent>();
  // The worker's clock reads this variable through the lambdas below. It advances when the test
  // adds to it or the worker sleeps, and a sleep also really waits so that the servers get time to
  // act.
  LspInstant now = LspClock::now();
  LspTime time{[&] { return now; },
               [&](std::chrono::milliseconds d) {
                 now += d;
                 std::this_thread::sleep_for(d);
               }};
  LspWorker worker(commands.sender, events.sender, nullptr, time);
  std::vector<LspEvent> seen;
  // Index of the first event that belongs to the current step. It is moved forward before each new
  // command so that an older event cannot satisfy the next wait.
  std::size_t mark = 0;
  const auto pump_until = [&](auto done) {
    // The deadline uses the real clock, because the test's own clock stands still while it waits.
    const auto until = std::chrono::steady_clock::now() + kServerWait;
    while (std::chrono::steady_clock::now() < until) {
      // Collects the waiting events before the condition is tested, so it sees the latest state.
      for (auto e = events.receiver.try_recv(); e.has_message(); e = events.receiver.try_recv()) {
        seen.push_back(std::move(*e.value));
      }
      if (done()) return true;
      // Waits briefly for one command and hands it to the worker, then looks at the events again.
      auto got = commands.receiver.recv(50ms);
      if (got.has_message()) worker.handle(std::move(*got.value));
    }
    return false;
  };
  // Diagnostics for the document since the last command, at its version
  // when the server names one.
  const auto diagnostics = [&](std::int32_t version, bool error) {
    // The version and the flag are copied, as the parameters are gone by the time the returned
    // function runs. The mark is read by reference, at its value at that moment.
    return [&, version, error] {
      for (std::size_t i = mark; i < seen.size(); ++i) {
        const auto* d = std::get_if<LspEvent::Diagnostics>(&seen[i].value);
        // Diagnostics without a version are accepted for any version. If one is named it must
        // match, so a late result for version 1 does not pass as version 2.
        if (d && d->uri == uri && d->version.value_or(version) == version && has_error(*d) == error)
          return true;
      }
      return false;
    };
  };

  worker.handle(LspCommand{LspCommand::DidOpen{root, uri, c.bad, 1}});
  ASSERT_TRUE(pump_until(diagnostics(1, true))) << "no error for the first text";
  mark = seen.size();
  worker.handle(LspCommand{LspCommand::DidChange{root, uri, Rope(c.good), 2}});
  ASSERT_TRUE(pump_until(diagnostics(2, false))) << "the fixed text still has errors";

  // Only the test's clock jumps, so the idle time costs no real waiting. The tick then makes the
  // worker act on it, and the server moves from the running map to the parked one.
  now += 601s;
  worker.tick(now);
  ASSERT_EQ(worker.parked().count(key), 1u);
  EXPECT_EQ(worker.servers().count(key), 0u);

  mark = seen.size();
  // A change to a document of a parked server has to bring the server back. The text with the
  // error is sent so that the new diagnostics prove the change arrived.
  worker.handle(LspCommand{LspCommand::DidChange{root, uri, Rope(c.bad), 3}});
  ASSERT_EQ(worker.servers().count(key), 1u);
  // The first start counts as 1, so the revival makes 2 and the restart after the kill makes 3.
  EXPECT_EQ(worker.servers().at(key).restart_count, 2u);
  ASSERT_TRUE(pump_until(diagnostics(3, true))) << "the revived server did not see the change";

  mark = seen.size();
  ::kill(worker.servers().at(key).process.pid(), SIGKILL);
  // The entry's presence is tested first, because at() throws if the server is absent for a
  // moment. Waiting for "initialized" as well ensures the new process has finished its handshake
  // before the hover is sent.
  ASSERT_TRUE(pump_until([&] {
    return worker.servers().count(key) == 1 && worker.servers().at(key).restart_count == 3 &&
           worker.servers().at(key).initialized;
  }));
  bool restarted = false;
  for (std::size_t i = mark; i < seen.size(); ++i) {
    if (const auto* r = std::get_if<LspEvent::ServerRestarted>(&seen[i].value)) {
      // The event must name exactly the one open document. If several arrived, the last one
      // decides.
      restarted = r->uris == std::vector<std::string>{uri};
    }
  }
  EXPECT_TRUE(restarted);
  worker.handle(LspCommand{LspCommand::Hover{root, uri, c.hover, 3, 9}});
  ASSERT_TRUE(pump_until([&] {
    for (const auto& e : seen) {
      const auto* h = std::get_if<LspEvent::Hover>(&e.value);
      // Id 9 is used once in this test, so the search may start from the first event. The reply
      // must come from the third start and hold a hover, otherwise the wait runs out.
      if (h && h->reply.request_id == 9) return h->reply.restart_count == 3 && h->hover.has_value();
    }
    return false;
  })) << "no hover from the restarted server";
  // Read before the shutdown, which empties the map. The same number is used as the process group
  // id in the checks below.
  const pid_t pid = worker.servers().at(key).process.pid();
  // A false result is how handle reports that the worker is to stop.
  EXPECT_FALSE(worker.handle(LspCommand{LspCommand::Shutdown{}}));
  EXPECT_TRUE(worker.servers().empty());
  // Killed members may linger as zombies for a moment until they are reaped.
  for (int i = 0; i < 200 && live_group_members(pid) > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(live_group_members(pid), 0) << "something of the server's group is still running";
}

// One run per server. The last argument names each run after its case, so a failure shows the
// server instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Servers, RealLifecycle,
    ::testing::Values(
        LifecycleCase{
            "clangd", "cpp", "a.cpp", "int f() { return \"s\"; }\n", "int f() { return 1; }\n", {0, 4}},
        LifecycleCase{"typescript",
                      "ts",
                      "a.ts",
                      "export function f(): number { return \"s\"; }\n",
                      "export function f(): number { return 1; }\n",
                      {0, 16}},
        LifecycleCase{"pyright",
                      "py",
                      "a.py",
                      "def f() -> int:\n    return \"s\"\n",
                      "def f() -> int:\n    return 1\n",
                      {0, 4}}),
    [](const ::testing::TestParamInfo<LifecycleCase>& info) { return std::string(info.param.name); });

// Checks the usual features and, at the same time, that a typescript found inside the opened
// project is not run.
TEST(RealTypescript, DiagnosticsOrganizeImportsAndNoWorkspaceTsserver) {
  PeersOnPath peers;
  if (server_missing("ts"))
    GTEST_SKIP() << "typescript-language-server is not installed (scripts/install-deps)";
  Project p("web");
  p.write("package.json", R"({"name":"web","version":"1.0.0"})");
  p.write("tsconfig.json", R"({"compilerOptions":{"strict":true,"module":"commonjs","target":"es2020"}})");
  // A workspace typescript that would run the repository's code.
  const fs::path marker = p.tmp.path() / "planted-tsserver-ran";
  p.write("node_modules/typescript/package.json", R"({"name":"typescript","version":"5.9.3"})");
  // Dumping the path as JSON quotes and escapes it, which also makes it a valid JavaScript string.
  p.write("node_modules/typescript/lib/tsserver.js",
          "require('fs').writeFileSync(" + Json(marker.string()).dump() + ", 'ran');\n");
  // Both files get the script, so loading either one leaves the marker.
  p.write("node_modules/typescript/lib/typescript.js",
          "require('fs').writeFileSync(" + Json(marker.string()).dump() + ", 'ran');\n");
  const std::string helper_text = "export function helper(): number { return 1; }\n";
  const std::string text =
      "import { helper } from './helper';\nimport * as path from 'path';\nconst x: number = \"s\";\n"
      "export const y = helper() + x;\n";
  p.write("helper.ts", helper_text);
  const std::string uri = p.write("main.ts", text);
  const LspRoot root = p.root("ts", "main.ts");
  EXPECT_EQ(root.root_path, p.dir);

  RealWorker worker;
  worker.send(LspCommand::DidOpen{root, uri, text, 1});
  const auto diagnostics =
      worker.wait_for<LspEvent::Diagnostics>([&](const auto& d) { return d.uri == uri && has_error(d); });
  ASSERT_TRUE(diagnostics) << "no type error published for main.ts";

  // Asks at the start of the second import and limits the answer to organizing imports.
  worker.send(LspCommand::CodeAction{root, uri, {1, 0}, {}, {"source.organizeImports"}, 1, 1});
  const auto actions =
      worker.wait_for<LspEvent::CodeActions>([](const auto& a) { return a.reply.request_id == 1; });
  ASSERT_TRUE(actions);
  bool organize = false;
  // The server answers with a more specific kind, ending in ".ts", than the one requested.
  for (const auto& a : actions->actions) organize = organize || a.kind == "source.organizeImports.ts";
  EXPECT_TRUE(organize);
  // Checked last, after diagnostics and code actions have arrived: by then the server has had to
  // load a typescript, so a missing marker means it was not the project's.
  EXPECT_FALSE(fs::exists(marker)) << "the workspace's tsserver ran";
}

// The same project with workspace binaries allowed does load the workspace's
// typescript: the marker shows the test above can see it happen.
TEST(RealTypescript, AllowedWorkspaceBinariesLoadTheWorkspaceTypescript) {
  PeersOnPath peers;
  if (server_missing("ts"))
    GTEST_SKIP() << "typescript-language-server is not installed (scripts/install-deps)";
  Project p("web");
  p.write("package.json", R"({"name":"web","version":"1.0.0"})");
  p.write("tsconfig.json", R"({"compilerOptions":{"strict":true}})");
  const fs::path marker = p.tmp.path() / "planted-tsserver-ran";
  p.write("node_modules/typescript/package.json", R"({"name":"typescript","version":"5.9.3"})");
  p.write("node_modules/typescript/lib/tsserver.js",
          "require('fs').writeFileSync(" + Json(marker.string()).dump() + ", 'ran');\n");
  const std::string uri = p.write("main.ts", "export const x = 1;\n");
  RealWorker worker;
  LspWorkerOptions options;
  options.allow_workspace_binaries = true;
  // Sent ahead of DidOpen, so that the option is in place when the document causes the server to
  // start.
  worker.send(LspCommand::Configure{options});
  worker.send(LspCommand::DidOpen{p.root("ts", "main.ts"), uri, "export const x = 1;\n", 1});
  // Polls for the marker for up to 30 seconds instead of waiting for an event, since the planted
  // script only writes the file and answers nothing.
  for (int i = 0; i < 300 && !fs::exists(marker); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(fs::exists(marker));
}

// Both files are opened, as the rename starts in a.py and has to reach the use in b.py.
TEST(RealPyright, DiagnosticsRenameAndUnsupportedFormatting) {
  PeersOnPath peers;
  if (server_missing("py")) GTEST_SKIP() << "pyright is not installed (scripts/install-deps)";
  Project p("py");
  p.write("pyproject.toml", "[project]\nname = \"demo\"\n");
  const std::string a_text = "def helper(value: int) -> int:\n    return value + 1\n";
  const std::string b_text = "from a import helper\n\nx: int = \"s\"\nprint(helper(2))\n";
  const std::string a_uri = p.write("a.py", a_text);
  const std::string b_uri = p.write("b.py", b_text);
  const LspRoot root = p.root("py", "b.py");

  RealWorker worker;
  worker.send(LspCommand::DidOpen{root, a_uri, a_text, 1});
  worker.send(LspCommand::DidOpen{root, b_uri, b_text, 1});
  const auto diagnostics =
      worker.wait_for<LspEvent::Diagnostics>([&](const auto& d) { return d.uri == b_uri && has_error(d); });
  ASSERT_TRUE(diagnostics) << "no type error published for b.py";

  // "helper" starts at character 4 of "def helper", so position 0:5 is inside the name.
  worker.send(LspCommand::Rename{root, a_uri, {0, 5}, "assist", 1, 1});
  const auto rename =
      worker.wait_for<LspEvent::Rename>([](const auto& r) { return r.reply.request_id == 1; });
  ASSERT_TRUE(rename && rename->edit);
  // Exactly two files: the definition in a.py, and the import and call in b.py.
  EXPECT_EQ(files_in(*rename->edit), 2u) << rename->edit->dump();

  worker.send(LspCommand::Format{root, a_uri, 4, true, std::nullopt, std::nullopt, 1, 2});
  const auto format =
      worker.wait_for<LspEvent::Formatting>([](const auto& f) { return f.reply.request_id == 2; });
  // An event must arrive even though there are no edits, so whoever asked for formatting is not
  // left waiting for an answer.
  ASSERT_TRUE(format);
  EXPECT_FALSE(format->edits);
}

}  // namespace
}  // namespace mossvane::lsp
