// The "editor-lsp" worker: the one thread through which the editor talks to
// every language server. It owns the pool of running servers (one per
// server key and project root), parks servers idle for more than 600 s and
// revives them on next use, restarts a server that exits with documents
// open (at most three exits within 60 s, then the key counts as failed),
// turns the editor's commands into notifications and requests, and sends
// replies back as events, asking the window for a repaint.
//
// `LspWorker` is the state and its two steps: `handle(command)` and
// `tick(now)` (the periodic check: request expiry, initialize time-outs and
// the idle sweep). `run_lsp_worker` is the thread body: it only waits for a
// command with a 250 ms deadline and calls them. Tests drive `LspWorker`
// directly with a fake clock.
//
// Threads: an `LspWorker` belongs to one thread. Nothing fails: commands
// that cannot be served are dropped as the rules say, failed starts put the
// pool key into `failed` for the life of the worker.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "base/channel.hpp"
#include "base/waker.hpp"
#include "lsp/messages.hpp"
#include "lsp/server.hpp"

namespace mossvane::lsp {

inline constexpr std::chrono::milliseconds kLspReceiveDeadline{250};
inline constexpr std::chrono::seconds kLspIdlePark{600};
// A server that exits this often within the window while documents are
// open is not restarted again.
inline constexpr std::size_t kLspCrashLimit = 3;
inline constexpr std::chrono::seconds kLspCrashWindow{60};

struct ParkedServer {
  std::string server_key;
  std::string root_uri;
  std::filesystem::path root_path;
  std::map<std::string, OpenDocument> open_documents;
  std::uint64_t restart_count = 0;
};

using LspServers = std::map<std::string, LanguageServer>;

// Expires overdue requests of healthy servers (code actions and formatting
// with an empty reply event) and kills servers past their initialize
// deadline, putting their keys into `failed`.
void check_lsp_timeouts(LspServers& servers, std::set<std::string>& failed, Sender<LspEvent>& events,
                        LspInstant now);

// Starts the parked server of `pool_key` again (restart count + 1) unless a
// server runs for the key; a failed start puts the key into `failed`.
void revive_parked_server(LspServers& servers, std::map<std::string, ParkedServer>& parked,
                          std::set<std::string>& failed, const std::string& pool_key,
                          const Sender<LspCommand>& commands, const LspWorkerOptions& options,
                          LspInstant now);

class LspWorker {
 public:
  LspWorker(Sender<LspCommand> commands, Sender<LspEvent> events, std::shared_ptr<Waker> waker,
            LspTime time = LspTime::real());
  LspWorker(const LspWorker&) = delete;
  LspWorker& operator=(const LspWorker&) = delete;

  // Handles one command; false once `Shutdown` has been handled.
  bool handle(LspCommand command);
  // What a receive time-out runs: the periodic check and the idle sweep.
  void tick(LspInstant now);

  const LspServers& servers() const { return servers_; }
  const std::map<std::string, ParkedServer>& parked() const { return parked_; }
  const std::set<std::string>& failed() const { return failed_; }
  const LspWorkerOptions& options() const { return options_; }
  // True once nobody receives the events any more.
  bool editor_gone() const { return events_.is_closed(); }

 private:
  // Each returns false when the command was dropped.
  bool on_did_open(LspCommand::DidOpen& c);
  void on_did_change(LspCommand::DidChange& c);
  void on_did_close(LspCommand::DidClose& c);
  bool on_request(const LspRoot& root, const std::string& uri, std::uint64_t request_id, std::int32_t version,
                  const LspCommand::Value& command);
  void on_server_exited(const LspCommand::ServerExited& c);
  void on_shutdown();
  void idle_sweep(LspInstant now);
  void revive(const std::string& key);
  LanguageServer* find_server(const std::string& key);

  Sender<LspCommand> commands_;
  Sender<LspEvent> events_;
  std::shared_ptr<Waker> waker_;
  LspTime time_;
  LspWorkerOptions options_;
  LspServers servers_;
  std::map<std::string, ParkedServer> parked_;
  std::set<std::string> failed_;
  std::map<std::string, std::deque<LspInstant>> recent_exits_;
};

// The thread body of "editor-lsp"; returns after `Shutdown`.
void run_lsp_worker(Receiver<LspCommand> commands, Sender<LspCommand> command_sender, Sender<LspEvent> events,
                    std::shared_ptr<Waker> waker);

// The editor's side of starting the worker: both channels and the thread
// "editor-lsp". The owner sends `Shutdown` and then joins the thread (or
// drops the event receiver, which ends the worker within 250 ms).
struct LspWorkerHandle {
  Sender<LspCommand> commands;
  Receiver<LspEvent> events;
  std::thread thread;
};
LspWorkerHandle start_lsp_worker_thread(std::shared_ptr<Waker> waker);

}  // namespace mossvane::lsp
