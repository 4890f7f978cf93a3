// One running language server: its process, pipes, documents, pending
// requests and start-up state (`LanguageServer`), and the operations the
// "editor-lsp" worker applies to it: starting it (`start_language_server`),
// writing to it (`send_to_server`), acting on each message it sends
// (`handle_server_message`), cancelling superseded requests, and shutting
// it down.
//
// A server runs in its own process group with the application's credentials
// removed from its environment. While workspace binaries are not allowed it
// is also kept from running the repository's code: typescript-language-server
// is told to use the tsserver of its own installation and not to fetch
// typings, rust-analyzer gets build scripts and proc macros off, gopls runs
// with GOTOOLCHAIN=local. Dropping a `LanguageServer` kills its process
// group and leaves the reaping to the process reaper.
//
// Threads: the worker thread alone owns and mutates a `LanguageServer`.
// Each server's reader thread is owned by it and joined when it is dropped.
// `start_language_server` returns none on any failure; write failures are
// returned or dropped as each function says (a dead server shows up as
// `ServerExited` from its reader thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "base/waker.hpp"
#include "lsp/messages.hpp"

namespace mossvane::lsp {

using LspClock = std::chrono::steady_clock;
using LspInstant = LspClock::time_point;

// The worker's monotonic clock and sleeper, replaceable in tests.
struct LspTime {
  std::function<LspInstant()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  static LspTime real();
};

struct PendingRequest {
  std::string uri;
  LspInstant deadline;
  std::uint64_t request_id = 0;
  std::uint64_t restart_count = 0;
  std::int32_t version = 0;
  RequestKind kind;
};

// The thread reading a server's output: owned, woken through an eventfd and
// joined when dropped, so no reader outlives its server (a server whose
// output pipe stays open, held by a process it left behind, would keep a
// reader blocked for ever).
class ServerReader {
 public:
  ServerReader() = default;
  ~ServerReader();
  ServerReader(ServerReader&& other) noexcept;
  ServerReader& operator=(ServerReader&& other) noexcept;
  ServerReader(const ServerReader&) = delete;
  ServerReader& operator=(const ServerReader&) = delete;

  // Starts the reader over `read_fd`, which it takes over (closed on
  // failure too); false when no eventfd or thread could be made.
  bool start(int read_fd, std::string pool_key, std::uint64_t restart_count, std::string server_key,
             Sender<LspCommand> commands);
  bool running() const { return thread_.joinable(); }
  // Wakes the reader and waits for it to end.
  void stop();

 private:
  int stop_fd_ = -1;
  std::jthread thread_;
};

struct LanguageServer {
  std::string server_key;
  std::filesystem::path root_path;
  std::string root_uri;
  std::string pool_key;
  ChildProcess process;
  LspInstant initialize_deadline;
  LspInstant last_activity;
  std::vector<Json> outbox;
  std::map<std::string, OpenDocument> open_documents;
  std::map<std::uint64_t, PendingRequest> pending;
  std::uint64_t next_request_id = 2;
  std::uint64_t initialize_id = 1;
  std::uint64_t restart_count = 1;
  bool initialized = false;
  // The server announced only clangd's own inlay-hint request (clangd
  // before 15 answers the standard one with "method not found").
  bool inlay_hints_by_extension = false;
  std::optional<std::string> server_name;
  std::optional<std::string> server_version;
  // Last, so it is stopped and joined first when the server is dropped.
  ServerReader reader;
};

// The program and arguments a server key starts with, and why not when it
// cannot start (for the log). Every server starts in `working_dir`, a
// folder of no project (a toolchain proxy such as rustup's obeys a
// rust-toolchain.toml in its current folder and the folders above it).
// Until the operator trusts the workspace, the environment pins rustup's
// toolchain to the user's own default (RUSTUP_TOOLCHAIN), so nothing a
// server starts inside the workspace picks a toolchain the workspace
// names, and servers that build the project to answer (rust-analyzer runs
// `cargo metadata`, which obeys the workspace's .cargo/config.toml) do not
// start at all.
struct ServerLaunchPlan {
  std::filesystem::path working_dir = "/";
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> set_env;
  std::optional<Json> initialization_options;
};
Result<ServerLaunchPlan> plan_server_launch(std::string_view server_key,
                                            const std::filesystem::path& root_path,
                                            const LspWorkerOptions& options);

// The toolchain rustup would choose with no override: RUSTUP_TOOLCHAIN when
// set, else `default_toolchain` of the settings.toml in RUSTUP_HOME (or
// ~/.rustup), else "stable". Read from the files; rustup is not started.
std::string rustup_default_toolchain();

// Whether the server key's server builds or runs project code to answer,
// so that it waits for the operator's trust.
bool server_runs_project_code(std::string_view server_key);

// The tsserver.js of the typescript installation beside a
// typescript-language-server program (the "node_modules" folder that holds
// the program's package); none when there is none.
std::optional<std::filesystem::path> bundled_tsserver_for(const std::filesystem::path& program);

// Starts the server, its reader thread, writes "initialize" and queues a
// didOpen for each document. None on any failure.
std::optional<LanguageServer> start_language_server(std::string_view server_key, std::string_view root_uri,
                                                    const std::filesystem::path& root_path,
                                                    const LspWorkerOptions& options,
                                                    Sender<LspCommand> commands, std::uint64_t restart_count,
                                                    std::map<std::string, OpenDocument> documents,
                                                    LspInstant now);

// Writes at once to an initialized server, else queues in the outbox; moves
// `last_activity`. Write errors are dropped.
void send_to_server(LanguageServer& server, Json message, LspInstant now);

// Removes the pending requests of `kind` and sends "$/cancelRequest" for each.
void cancel_pending_requests(LanguageServer& server, const RequestKind& kind, LspInstant now);

// Acts on one message from the server (see the source for the rules).
void handle_server_message(LanguageServer& server, const Json& message, Sender<LspEvent>& events,
                           Waker& waker);

// "shutdown" and "exit", up to 400 ms for the process to end, then a kill of
// its group; returns once it has ended and been reaped.
void shutdown_language_server(LanguageServer server, const LspTime& time);

}  // namespace mossvane::lsp
