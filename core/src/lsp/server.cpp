/*
 * Starts language server processes, exchanges messages with them and stops them. A start plans the
 * program and its environment, spawns it in its own process group, gives its output to a reader
 * thread and writes the initialize request. Until the server answers that request, outgoing
 * messages gather in an outbox; the answer releases them in order, adapted to the capabilities it
 * announced. Later replies are matched by id to pending requests and become editor events, while
 * diagnostics and the server's own requests take separate paths. Shutdown allows a short grace
 * period before the process is killed.
 */
#include "lsp/server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "base/withheld_env.hpp"
#include "lsp/catalog.hpp"
#include "lsp/framing.hpp"
#include "lsp/parsers.hpp"
#include "lsp/protocol.hpp"

namespace mossvane::lsp {

namespace fs = std::filesystem;

namespace {

// Limit on the diagnostics kept from one publishDiagnostics message; the rest of that message's
// list is dropped.
constexpr std::size_t kMaxDiagnostics = 200;

// Clears only O_NONBLOCK and keeps the other status flags. These flags belong to the open file
// description, so a descriptor duplicated from this one shares the change.
bool set_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The error_code overload makes a missing or unreadable path come back as false instead of
// throwing.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The id of a message: an integer number, or a string of decimal digits
// with an optional sign, fitting a signed 64-bit number.
std::optional<std::int64_t> message_id(const Json& message) {
  const auto it = message.find("id");
  if (it == message.end()) return std::nullopt;
  // Unsigned values are tested first because the JSON library counts them as integers too; one
  // above the signed maximum must be refused here, before the signed branch could wrap it.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) {
    std::string_view text = it->get_ref<const std::string&>();
    // from_chars takes a minus sign but not a plus, so a leading plus is removed by hand. "+12"
    // gives 12, while "+-3" is refused, since removing the plus would otherwise let it pass as -3.
    if (!text.empty() && text.front() == '+') {
      text.remove_prefix(1);
      if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole string has to be consumed: "12a" stops at the letter and yields no id, and a
    // number too large for 64 bits sets ec.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// Best-effort write: a closed stdin is skipped and a failed write is dropped, so callers never
// learn whether the message left. It does not touch last_activity.
void write_ignoring_errors(LanguageServer& server, const Json& message) {
  if (server.process.stdin_fd() < 0) return;
  (void)write_lsp_message(server.process.stdin_fd(), message);
}

Json answer(std::int64_t id) {
  Json o = Json::object();
  o["jsonrpc"] = "2.0";
  o["id"] = id;
  return o;
}

// Every request gets exactly one reply, carrying either a result or an error, so the server is not
// left waiting on a method the editor does not support.
void answer_server_request(LanguageServer& server, std::int64_t id, const std::string& method) {
  Json reply = answer(id);
  if (method == "workspace/applyEdit") {
    Json result = Json::object();
    // The edit is always declined here. Edits reach the editor through the replies to its own
    // rename and code action requests instead.
    result["applied"] = false;
    result["failureReason"] = "Mossvane applies rename/codeAction replies after validation only";
    reply["result"] = std::move(result);
  } else if (method == "workspace/configuration") {
    reply["result"] = Json::array();
  } else if (method == "client/registerCapability" || method == "client/unregisterCapability" ||
             method == "window/workDoneProgress/create") {
    // A null result acknowledges the request; nothing about the registration or progress token is
    // recorded.
    reply["result"] = nullptr;
  } else if (method == "workspace/workspaceFolders") {
    Json folder = Json::object();
    folder["uri"] = server.root_uri;
    folder["name"] = "root";
    reply["result"] = Json::array({std::move(folder)});
  } else {
    Json error = Json::object();
    error["code"] = -32601;
    error["message"] = "method not found: " + method;
    reply["error"] = std::move(error);
  }
  write_ignoring_errors(server, reply);
}

void handle_diagnostics(LanguageServer& server, const Json& message, Sender<LspEvent>& events, Waker& waker) {
  const Json* params = json_member(message, "params");
  if (params == nullptr || !params->is_object()) return;
  const Json* uri_value = json_member(*params, "uri");
  if (uri_value == nullptr || !uri_value->is_string()) return;
  // The URI is normalized before use because it is the lookup key into open_documents below and
  // also goes into each diagnostic.
  const std::string uri = normalize_server_uri(uri_value->get<std::string>());
  std::optional<std::int32_t> version;
  if (const Json* v = json_member(*params, "version")) {
    if (v->is_number_unsigned()) {
      version = static_cast<std::int32_t>(v->get<std::uint64_t>());
    } else if (v->is_number_integer()) {
      version = static_cast<std::int32_t>(v->get<std::int64_t>());
    }
  }
  std::vector<LspDiagnostic> list;
  if (const Json* diagnostics = json_member(*params, "diagnostics");
      diagnostics != nullptr && diagnostics->is_array()) {
    for (const auto& element : *diagnostics) {
      // The cap counts parsed entries, so elements that parse_diagnostic rejects use up none of
      // the 200.
      if (list.size() >= kMaxDiagnostics) break;
      if (auto d = parse_diagnostic(&element, uri)) list.push_back(std::move(*d));
    }
  }
  const auto doc = server.open_documents.find(uri);
  // Reports for documents that are not open in this server are dropped.
  if (doc == server.open_documents.end()) return;
  // A report computed for older text would put its marks in the wrong places. With the document at
  // version 7, a report for 6 is dropped, while one for 7, or one without a version, goes through.
  if (version && *version < doc->second.version) return;
  // An empty list is sent as well, so the receiver can tell that a document now has no
  // diagnostics.
  events.send(LspEvent{LspEvent::Diagnostics{uri, version, std::move(list)}});
  waker.request_repaint();
}

// Treats an absent result and a null one alike, and otherwise copies the JSON unparsed for the
// receiver to interpret.
std::optional<Json> raw_result(const Json* result) {
  if (result == nullptr || result->is_null()) return std::nullopt;
  return *result;
}

// Turns a reply into the event for its request kind. The header comes from the pending entry, not
// from the message, because a reply carries only an id; the receiver can compare its version and
// restart count with the current state. An error reply still produces an event, normally with an
// empty payload.
LspEvent reply_event(const PendingRequest& entry, const Json& message) {
  const ReplyHeader header{entry.uri, entry.request_id, entry.restart_count, entry.version};
  const Json* result = json_member(message, "result");
  using Tag = RequestKind::Tag;
  switch (entry.kind.tag) {
    case Tag::Completion: {
      auto list = parse_completion_list(result);
      return LspEvent{
          LspEvent::Completion{header, std::move(list.items), list.is_incomplete, false, std::nullopt}};
    }
    case Tag::CompletionResolve:
      // A resolve reply shares the Completion event with list replies: the item list stays empty,
      // the flag after the incomplete marker is true, and the single parsed item fills the last
      // field.
      return LspEvent{LspEvent::Completion{header, {}, false, true, parse_completion_item(result)}};
    case Tag::Hover:
      return LspEvent{LspEvent::Hover{header, parse_hover(result)}};
    case Tag::SignatureHelp:
      return LspEvent{LspEvent::SignatureHelp{header, parse_signature_help(result)}};
    case Tag::Navigation: {
      LspEvent::Navigation nav{header, entry.kind.navigation, {}, {}};
      switch (entry.kind.navigation) {
        case NavigationKind::DocumentSymbol:
          nav.targets = parse_symbols(result, entry.uri);
          break;
        case NavigationKind::WorkspaceSymbol:
          // Workspace symbols belong to no one document, so no fallback URI is given, unlike
          // document symbols, which take the URI of the request.
          nav.targets = parse_symbols(result, "");
          break;
        case NavigationKind::FoldingRange:
          nav.folding_ranges = parse_folding_ranges(result);
          break;
        default:
          nav.targets = parse_locations(result);
          break;
      }
      return LspEvent{std::move(nav)};
    }
    case Tag::Rename: {
      auto edit = raw_result(result);
      // The URIs are normalized here because the edit travels on as raw JSON, with no parser in
      // between to do it.
      if (edit) normalize_workspace_edit_uris(*edit);
      return LspEvent{LspEvent::Rename{header, std::move(edit)}};
    }
    case Tag::CodeAction:
      return LspEvent{LspEvent::CodeActions{header, parse_code_actions(result)}};
    case Tag::Formatting: {
      // Two outcomes are kept apart: an empty list means the server had nothing to change, while
      // no value means that it reported an error or sent edits that could not be parsed.
      std::optional<std::vector<LspTextEdit>> edits;
      if (json_member(message, "error") == nullptr) {
        if (result == nullptr || result->is_null()) {
          edits.emplace();
        } else if (auto parsed = parse_text_edits(*result)) {
          edits = std::move(parsed).value();
        }
      }
      return LspEvent{LspEvent::Formatting{header, std::move(edits)}};
    }
    case Tag::InlayHints:
      return LspEvent{LspEvent::InlayHints{header, raw_result(result)}};
    case Tag::SemanticTokens:
      return LspEvent{LspEvent::SemanticTokens{header, raw_result(result)}};
  }
  // Reached when the tag matches none of the cases above.
  return LspEvent{LspEvent::SemanticTokens{header, std::nullopt}};
}

}  // namespace

// The system clock and a real sleep as a pair of callables. shutdown_language_server tells time
// and waits only through such a pair, so a caller can supply its own.
LspTime LspTime::real() {
  return LspTime{[] { return LspClock::now(); },
                 [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

// Finds the TypeScript installed beside a server. Symlinks are resolved first, since a command on
// the search path is often a link into node_modules. For a program at
// /usr/lib/node_modules/x/lib/cli.js the walk up stops at /usr/lib/node_modules and tries
// typescript/lib/tsserver.js below it.
std::optional<fs::path> bundled_tsserver_for(const fs::path& program) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(program, ec);
  if (ec) return std::nullopt;
  for (fs::path folder = resolved.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
    if (folder.filename() == "node_modules") {
      const fs::path candidate = folder / "typescript" / "lib" / "tsserver.js";
      if (is_regular(candidate)) return candidate;
      // The nearest node_modules decides. The walk does not go on to outer ones, so a missing file
      // here means no result.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Picks the toolchain from the user's own setup, in order: a non-empty RUSTUP_TOOLCHAIN, the
// default in rustup's settings.toml, then "stable". The workspace is never consulted.
std::string rustup_default_toolchain() {
  if (const char* pinned = std::getenv("RUSTUP_TOOLCHAIN"); pinned != nullptr && *pinned != '\0')
    return pinned;
  fs::path home;
  // Only absolute paths count; a relative one would be resolved against the current directory,
  // which could be a project folder.
  if (const char* given = std::getenv("RUSTUP_HOME"); given != nullptr && *given == '/') {
    home = given;
  } else if (const char* user = std::getenv("HOME"); user != nullptr && *user == '/') {
    home = fs::path(user) / ".rustup";
  }
  if (!home.empty()) {
    // The read is limited to 1 MiB, and a file that cannot be read falls through to "stable".
    if (auto settings = read_regular_file(home / "settings.toml", 1 << 20)) {
      std::istringstream lines(*settings);
      std::string line;
      while (std::getline(lines, line)) {
        const std::string_view text = trim_unicode(line);
        if (!text.starts_with("default_toolchain")) continue;
        // Takes the text between the first two quotes. In default_toolchain = "nightly" the quotes
        // stand at 20 and 28, so 7 characters from 21 are returned. An empty pair of quotes fails
        // the test below and the scan goes on.
        const std::size_t open = text.find('"');
        const std::size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
        if (close != std::string_view::npos && close > open + 1)
          return std::string(text.substr(open + 1, close - open - 1));
      }
    }
  }
  return "stable";
}

bool server_runs_project_code(std::string_view server_key) { return server_key == "rust"; }

// Decides what to run without starting anything; every refusal comes back as an error text for the
// log. While allow_workspace_binaries is off, the plan also pins tools that the workspace could
// otherwise choose.
Result<ServerLaunchPlan> plan_server_launch(std::string_view server_key, const fs::path& root_path,
                                            const LspWorkerOptions& options) {
  ServerLaunchPlan plan;
  // Tested before the command override, so naming another program does not lift this restriction.
  if (!options.allow_workspace_binaries && server_runs_project_code(server_key))
    return fail_text(
        "the " + std::string(server_key) +
        " language server builds the project to answer, so it waits until this workspace's tools "
        "are trusted");
  if (options.command_override) {
    plan.program = options.command_override->program;
    plan.arguments = options.command_override->arguments;
  } else {
    const std::string_view extension = lsp_extension_for_server_key(server_key);
    const auto server = extension.empty() ? std::nullopt : lsp_server_for_language(extension);
    if (!server) return fail_text("no language server for \"" + std::string(server_key) + "\"");
    // The general lookup comes first; the workspace's node_modules/.bin is only a fallback, tried
    // in the order of command_names and only when workspace binaries are allowed.
    auto program = find_server_executable(server->command_names);
    if (!program && options.allow_workspace_binaries) {
      for (const auto& name : server->command_names) {
        const fs::path candidate = root_path / "node_modules" / ".bin" / name;
        if (is_regular(candidate)) {
          program = candidate;
          break;
        }
      }
    }
    if (!program) return fail_text(server->command_names.front() + " was not found");
    plan.program = *program;
    plan.arguments = server->arguments;
  }
  // Applied to whichever program was chosen, an override included.
  if (!server_executable_allowed(plan.program, root_path, options.allow_workspace_binaries)) {
    return fail_text(plan.program.string() + " lies inside the workspace");
  }
  if (!options.allow_workspace_binaries) {
    // In rustup this variable outranks a toolchain file in the project directory, so the user's
    // choice holds. GOTOOLCHAIN=local likewise keeps go on its installed toolchain instead of
    // switching to one named by go.mod.
    plan.set_env.emplace_back("RUSTUP_TOOLCHAIN", rustup_default_toolchain());
    if (server_key == "go") plan.set_env.emplace_back("GOTOOLCHAIN", "local");
    if (server_key == "typescript" && !options.command_override) {
      // Without a tsserver named here the server loads node_modules/typescript
      // from the workspace or any folder above it.
      const auto tsserver = bundled_tsserver_for(plan.program);
      if (!tsserver) return fail_text("no tsserver beside " + plan.program.string());
      Json tsserver_json = Json::object();
      tsserver_json["path"] = tsserver->string();
      Json options_json = Json::object();
      options_json["tsserver"] = std::move(tsserver_json);
      // Keeps tsserver from fetching type packages on its own for the files it opens.
      options_json["disableAutomaticTypingAcquisition"] = true;
      plan.initialization_options = std::move(options_json);
    }
  }
  return plan;
}

// Returns a running server whose initialize request is written but not yet answered, or no value
// if any step fails. On a restart, the documents passed in are reopened in the new process and
// restart_count tells its replies from those of the previous one.
std::optional<LanguageServer> start_language_server(std::string_view server_key, std::string_view root_uri,
                                                    const fs::path& root_path,
                                                    const LspWorkerOptions& options,
                                                    Sender<LspCommand> commands, std::uint64_t restart_count,
                                                    std::map<std::string, OpenDocument> documents,
                                                    LspInstant now) {
  auto plan = plan_server_launch(server_key, root_path, options);
  if (!plan) {
    logf(LogPrefix::Editor, "language server {} not started: {}", server_key, plan.error().message);
    return std::nullopt;
  }
  ProcessLaunch launch;
  launch.program = plan->program.string();
  launch.args = plan->arguments;
  // Names the variables to remove from the inherited environment; set_env then carries the plan's
  // own additions.
  launch.unset_env = withheld_env_names();
  launch.set_env = plan->set_env;
  launch.working_dir = plan->working_dir;
  launch.stdin_mode = StdinMode::Pipe;
  launch.stdout_mode = OutputMode::Capture;
  launch.stderr_mode = OutputMode::Null;
  // A group of its own lets shutdown reach the helper processes that the server starts, not just
  // the server.
  launch.grouping = ProcessGrouping::NewGroup;
  auto child = ChildProcess::spawn(launch);
  if (!child) {
    logf(LogPrefix::Editor, "language server {} failed to start: {}", server_key, child.error().message);
    return std::nullopt;
  }
  LanguageServer server;
  server.process = std::move(child).value();
  if (server.process.stdin_fd() < 0 || server.process.stdout_fd() < 0) return std::nullopt;
  server.server_key = std::string(server_key);
  server.root_uri = std::string(root_uri);
  server.root_path = root_path;
  server.pool_key = lsp_pool_key(server_key, root_uri);

  // The spawner's pipes are non-blocking for its own poll loop; the reader
  // thread blocks in reads and the worker writes whole messages.
  if (!set_blocking(server.process.stdin_fd()) || !set_blocking(server.process.stdout_fd()))
    return std::nullopt;
  // The reader gets its own descriptor: the process handle closes its copy
  // when the server is dropped, while the reader may still be in a read.
  const int read_fd = ::fcntl(server.process.stdout_fd(), F_DUPFD_CLOEXEC, 0);
  if (read_fd < 0) return std::nullopt;
  // start takes over read_fd whatever the outcome and closes it on failure, so it must not be
  // closed again here. The reader runs before the first write, so server output is already being
  // drained.
  if (!server.reader.start(read_fd, server.pool_key, restart_count, server.server_key, std::move(commands)))
    return std::nullopt;

  // Written directly, because send_to_server would put it in the outbox, which is released only by
  // the answer to this very request.
  if (!write_lsp_message(server.process.stdin_fd(),
                         lsp_initialize_request(root_uri, plan->initialization_options))) {
    server.process.close_stdin();
    return std::nullopt;
  }
  for (const auto& [uri, doc] : documents) {
    // Queued first, so that each document is open in the server before requests sent later refer
    // to it. The map is moved into the server only after this loop has read it.
    server.outbox.push_back(did_open_notification(uri, doc.language_id, doc.version, doc.text));
  }
  server.open_documents = std::move(documents);
  server.initialize_deadline = now + options.initialize_timeout;
  server.last_activity = now;
  server.restart_count = restart_count;
  return server;
}

ServerReader::~ServerReader() { stop(); }

// Moving is possible while the thread runs, because the thread holds its own copies of the
// descriptors and strings and never refers to this object. The source is left with -1, so its
// destructor neither signals nor closes the descriptor.
ServerReader::ServerReader(ServerReader&& other) noexcept
    : stop_fd_(std::exchange(other.stop_fd_, -1)), thread_(std::move(other.thread_)) {}

ServerReader& ServerReader::operator=(ServerReader&& other) noexcept {
  if (this != &other) {
    // The old thread has to be signalled through its eventfd before it is replaced: assigning over
    // a running jthread joins it, but its stop token is not what the reader listens to.
    stop();
    stop_fd_ = std::exchange(other.stop_fd_, -1);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

// Starts the reader thread and takes ownership of read_fd, closing it on both failure paths. The
// eventfd is passed to the thread so that stop can wake it out of a wait for server output.
bool ServerReader::start(int read_fd, std::string pool_key, std::uint64_t restart_count,
                         std::string server_key, Sender<LspCommand> commands) {
  stop();
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    ::close(read_fd);
    return false;
  }
  try {
    thread_ = std::jthread([read_fd, stop_fd, pool_key = std::move(pool_key), restart_count,
                            server_key = std::move(server_key), commands = std::move(commands)]() mutable {
      read_lsp_messages(read_fd, std::move(pool_key), restart_count, std::move(server_key),
                        std::move(commands), stop_fd);
    });
  } catch (const std::system_error&) {
    ::close(read_fd);
    ::close(stop_fd);
    return false;
  }
  // Stored only once the thread exists, so a failed start leaves nothing for stop to signal or
  // close.
  stop_fd_ = stop_fd;
  return true;
}

// The order matters: signal, join, then close. Closing the eventfd before the join could let its
// number be reused while the thread still uses it. A second call does nothing. It must not run on
// the reader thread, which cannot join itself.
void ServerReader::stop() {
  if (stop_fd_ >= 0) {
    const std::uint64_t one = 1;
    while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  if (thread_.joinable()) thread_.join();
  if (stop_fd_ >= 0) ::close(std::exchange(stop_fd_, -1));
}

namespace {

// A request spelt the way this server understands it.
void adapt_to_server(const LanguageServer& server, Json& message) {
  // The flag is known only after the initialize reply, so messages queued before it pass through
  // here when the outbox is flushed, not when they are queued.
  if (!server.inlay_hints_by_extension || !message.is_object()) return;
  const auto method = message.find("method");
  if (method != message.end() && method->is_string() && method->get<std::string>() == "textDocument/inlayHint")
    *method = "clangd/inlayHints";
}

}  // namespace

// Sends at once after initialization and queues before it, keeping the order of calls either way.
// Both paths count as activity.
void send_to_server(LanguageServer& server, Json message, LspInstant now) {
  server.last_activity = now;
  if (server.initialized) {
    adapt_to_server(server, message);
    write_ignoring_errors(server, message);
  } else {
    server.outbox.push_back(std::move(message));
  }
}

void cancel_pending_requests(LanguageServer& server, const RequestKind& kind, LspInstant now) {
  for (auto it = server.pending.begin(); it != server.pending.end();) {
    if (it->second.kind == kind) {
      const std::uint64_t id = it->first;
      // Erased before the cancel goes out, so a reply that still arrives finds no entry and is
      // dropped. send_to_server does not touch pending, which keeps the iterator valid.
      it = server.pending.erase(it);
      send_to_server(server, cancel_request_notification(id), now);
    } else {
      ++it;
    }
  }
}

// Sorts one message from the server. Diagnostics are tested first because they normally carry no
// id; after them, a message without a usable id is ignored.
void handle_server_message(LanguageServer& server, const Json& message, Sender<LspEvent>& events,
                           Waker& waker) {
  if (!message.is_object()) return;
  const auto id = message_id(message);
  const Json* method = json_member(message, "method");
  if (method != nullptr && method->is_string() &&
      method->get_ref<const std::string&>() == "textDocument/publishDiagnostics") {
    handle_diagnostics(server, message, events, waker);
    return;
  }
  if (!id) return;
  const bool has_result = json_member(message, "result") != nullptr;
  const bool has_error = json_member(message, "error") != nullptr;
  // The server numbers its own requests, so an id may equal one of the editor's. A method without
  // result or error marks a request, and it has to be recognized before the id is looked up.
  if (method != nullptr && method->is_string() && !has_result && !has_error) {
    answer_server_request(server, *id, method->get<std::string>());
    return;
  }
  if (*id == static_cast<std::int64_t>(server.initialize_id) && (has_error || has_result)) {
    if (has_error) {
      // A server that refuses initialization is killed, and its queued messages are never sent.
      server.process.signal(SIGKILL);
      return;
    }
    server.initialized = true;
    const Json& result = message["result"];
    if (result.is_object() && result.contains("serverInfo")) {
      const Json& info = result["serverInfo"];
      server.server_name.reset();
      server.server_version.reset();
      if (info.is_object()) {
        if (info.contains("name") && info["name"].is_string())
          server.server_name = info["name"].get<std::string>();
        if (info.contains("version") && info["version"].is_string()) {
          server.server_version = info["version"].get<std::string>();
        }
      }
    }
    if (result.is_object()) {
      const Json* caps = json_member(result, "capabilities");
      if (caps && caps->is_object()) {
        const Json* standard = json_member(*caps, "inlayHintProvider");
        const Json* own = json_member(*caps, "clangdInlayHintsProvider");
        // True only when the standard capability is missing, null or false and clangd's own one is
        // offered. With both set to true, the standard method is kept.
        server.inlay_hints_by_extension =
            (standard == nullptr || standard->is_null() || *standard == false) && own != nullptr &&
            !own->is_null() && *own != false;
      }
    }
    Json params = Json::object();
    // The protocol wants this notification before any other message from the client, so it goes
    // out ahead of the queued ones.
    write_ignoring_errors(server, lsp_notification("initialized", std::move(params)));
    auto outbox = std::move(server.outbox);
    server.outbox.clear();
    for (auto& queued : outbox) {
      adapt_to_server(server, queued);
      write_ignoring_errors(server, queued);
    }
    return;
  }
  // Pending keys are unsigned; without this test -1 would turn into the largest 64-bit key.
  if (*id < 0) return;
  const auto entry = server.pending.find(static_cast<std::uint64_t>(*id));
  if (entry == server.pending.end()) return;
  // Moved out before the erase, which destroys the map entry. Erasing it also means that a second
  // reply with the same id is ignored.
  const PendingRequest request = std::move(entry->second);
  server.pending.erase(entry);
  // A request made to an earlier process of this server gets no event, even if its id matches.
  if (request.restart_count != server.restart_count) return;
  events.send(reply_event(request, message));
  waker.request_repaint();
}

// Takes the server by value, so its reader and process handle are released when this returns. May
// block for about 400 ms, plus the time needed to reap the process.
void shutdown_language_server(LanguageServer server, const LspTime& time) {
  const std::uint64_t id = server.next_request_id++;
  Json shutdown = Json::object();
  shutdown["jsonrpc"] = "2.0";
  shutdown["id"] = id;
  shutdown["method"] = "shutdown";
  shutdown["params"] = nullptr;
  write_ignoring_errors(server, shutdown);
  write_ignoring_errors(server, lsp_notification("exit", nullptr));
  const LspInstant first = time.now();
  bool ended = false;
  // Checks for an exit about every 20 ms, roughly twenty times, and looks before the first sleep,
  // so a server that has already ended costs no wait.
  for (;;) {
    if (server.process.has_ended()) {
      ended = true;
      break;
    }
    if (time.now() - first >= std::chrono::milliseconds(400)) break;
    time.sleep(std::chrono::milliseconds(20));
  }
  if (ended) {
    // What the server started (tsserver) goes with it.
    server.process.signal(SIGKILL);
    server.process.wait();
  } else {
    // The grace period has already been spent in the loop above, so none is added here.
    server.process.terminate(std::chrono::milliseconds(0));
  }
}

}  // namespace mossvane::lsp
