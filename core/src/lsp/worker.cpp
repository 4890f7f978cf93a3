/*
 * Routes editor commands and server messages to the right language server, and starts, restarts,
 * parks or gives up on servers as needed. A pool key made from the server key and root URI finds a
 * server in servers_, its saved state in parked_, or its refusal in failed_. run_lsp_worker
 * receives from one channel: a command goes to handle, and a receive timeout goes to tick, which
 * checks deadlines and parks idle servers. Each record keeps its documents' text, so a new process
 * can be given them again. The tables have no lock and must stay on the worker's thread.
 */
#include "lsp/worker.hpp"

#include <limits>
#include <thread>

#include "base/log.hpp"
#include "base/thread_name.hpp"
#include "lsp/protocol.hpp"

namespace mossvane::lsp {

namespace {

// Stops at the maximum instead of wrapping to 0, so a counter never returns to low values used
// earlier: 1 gives 2, the maximum gives itself.
std::uint64_t plus_one(std::uint64_t n) { return n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1; }

}  // namespace

void check_lsp_timeouts(LspServers& servers, std::set<std::string>& failed, Sender<LspEvent>& events,
                        LspInstant now) {
  for (auto it = servers.begin(); it != servers.end();) {
    LanguageServer& server = it->second;
    // The start-up deadline stops mattering once a server is initialized. For the others, reaching
    // it exactly is already too late: with a deadline at 10 s, 9.9 s is healthy and 10 s is not.
    const bool healthy = server.initialized || now < server.initialize_deadline;
    if (!healthy) {
      // Recorded before the erase, which destroys the key that the iterator refers to.
      failed.insert(it->first);
      // Dropping the record kills the process group; the reaper collects it.
      it = servers.erase(it);
      continue;
    }
    for (auto p = server.pending.begin(); p != server.pending.end();) {
      if (p->second.deadline > now) {
        ++p;
        continue;
      }
      // A reference into the map, valid until the erase below, so the reply has to be built first.
      const PendingRequest& entry = p->second;
      const ReplyHeader header{entry.uri, entry.request_id, entry.restart_count, entry.version};
      // These two kinds are answered at their deadline with an empty result. Other kinds lapse
      // without an event; either way the id leaves the pending table.
      if (entry.kind.tag == RequestKind::Tag::CodeAction) {
        events.send(LspEvent{LspEvent::CodeActions{header, {}}});
      } else if (entry.kind.tag == RequestKind::Tag::Formatting) {
        events.send(LspEvent{LspEvent::Formatting{header, std::nullopt}});
      }
      p = server.pending.erase(p);
    }
    ++it;
  }
}

// Starts a parked server again with the documents it held. Does nothing when the key is running or
// not parked, so handlers can call it before each lookup. Once a record is taken, the key ends up
// in `servers` or in `failed`.
void revive_parked_server(LspServers& servers, std::map<std::string, ParkedServer>& parked,
                          std::set<std::string>& failed, const std::string& pool_key,
                          const Sender<LspCommand>& commands, const LspWorkerOptions& options,
                          LspInstant now) {
  if (servers.count(pool_key) != 0) return;
  const auto it = parked.find(pool_key);
  if (it == parked.end()) return;
  ParkedServer record = std::move(it->second);
  parked.erase(it);
  // The next restart count tells the new process from the old one: parked at 1, it returns as 2,
  // and messages still tagged 1 no longer match.
  auto server = start_language_server(record.server_key, record.root_uri, record.root_path, options, commands,
                                      plus_one(record.restart_count), std::move(record.open_documents), now);
  if (!server) {
    failed.insert(pool_key);
    return;
  }
  servers.emplace(pool_key, std::move(*server));
}

LspWorker::LspWorker(Sender<LspCommand> commands, Sender<LspEvent> events, std::shared_ptr<Waker> waker,
                     LspTime time)
    : commands_(std::move(commands)),
      events_(std::move(events)),
      waker_(waker ? std::move(waker) : std::make_shared<NullWaker>()),
      time_(std::move(time)) {}

// The pointer refers to the entry inside servers_, so it must not be used after that entry is
// erased.
LanguageServer* LspWorker::find_server(const std::string& key) {
  const auto it = servers_.find(key);
  return it == servers_.end() ? nullptr : &it->second;
}

// Passes the options as they are now, so a parked server returns under the current permission, not
// the one it first started with.
void LspWorker::revive(const std::string& key) {
  revive_parked_server(servers_, parked_, failed_, key, commands_, options_, time_.now());
}

// Returns false after Shutdown alone, which ends the receive loop. Deadlines are checked here as
// well as in tick, because a steady stream of commands would keep the receive from timing out and
// tick from running.
bool LspWorker::handle(LspCommand command) {
  bool check = true;
  bool go_on = true;
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, LspCommand::Configure>) {
          // Servers that waited for the workspace's trust may start now.
          if (c.options.allow_workspace_binaries && !options_.allow_workspace_binaries) failed_.clear();
          // Assigned after the comparison above, which needs the old value. It affects later
          // starts and requests; running servers are not restarted.
          options_ = c.options;
        } else if constexpr (std::is_same_v<T, LspCommand::DidOpen>) {
          check = on_did_open(c);
        } else if constexpr (std::is_same_v<T, LspCommand::DidChange>) {
          on_did_change(c);
        } else if constexpr (std::is_same_v<T, LspCommand::DidClose>) {
          on_did_close(c);
        } else if constexpr (std::is_same_v<T, LspCommand::Shutdown>) {
          on_shutdown();
          go_on = false;
          check = false;
        } else if constexpr (std::is_same_v<T, LspCommand::ServerMessage>) {
          // The channel may still hold messages from a process that has since been replaced.
          // Comparing restart counts keeps them from being applied to its successor.
          if (LanguageServer* server = find_server(c.pool_key);
              server && server->restart_count == c.restart_count) {
            handle_server_message(*server, c.message, events_, *waker_);
          }
        } else if constexpr (std::is_same_v<T, LspCommand::ServerExited>) {
          on_server_exited(c);
        } else {
          // Every command type not named above lands here and must have these four fields, or this
          // line does not compile.
          check = on_request(c.root, c.uri, c.request_id, c.version, command.value);
        }
      },
      command.value);
  if (check) check_lsp_timeouts(servers_, failed_, events_, time_.now());
  return go_on;
}

void LspWorker::tick(LspInstant now) {
  // Runs before the sweep, so a server that missed its start-up deadline is marked failed rather
  // than parked.
  check_lsp_timeouts(servers_, failed_, events_, now);
  idle_sweep(now);
}

// Opens a document, starting the server when none runs. Returns false when the key has failed, in
// which case nothing is sent.
bool LspWorker::on_did_open(LspCommand::DidOpen& c) {
  const std::string key = lsp_pool_key(c.root.server_key, c.root.root_uri);
  revive(key);
  // Checked after the revival, which may itself have just put the key in failed_.
  if (failed_.count(key) != 0) return false;
  LanguageServer* server = find_server(key);
  if (server == nullptr) {
    // Started with no documents on purpose: passing this one would queue its didOpen and make it
    // count as known below.
    auto started = start_language_server(c.root.server_key, c.root.root_uri, c.root.root_path, options_,
                                         commands_, 1, {}, time_.now());
    if (!started) {
      failed_.insert(key);
      return false;
    }
    server = &servers_.emplace(key, std::move(*started)).first->second;
  }
  const std::string language_id = lsp_language_id(c.root.server_key, c.uri);
  // A revived server already has its old documents, and the protocol forbids a second didOpen
  // without a close. A file parked at version 3 and opened again at 4 is therefore sent as a
  // change.
  const bool known = server->open_documents.count(c.uri) != 0;
  Json message = known ? did_change_notification(c.uri, c.version, c.text)
                       : did_open_notification(c.uri, language_id, c.version, c.text);
  // The text is moved here, so the message above has to be built first.
  server->open_documents[c.uri] = OpenDocument{std::move(c.text), language_id, c.version};
  send_to_server(*server, std::move(message), time_.now());
  return true;
}

void LspWorker::on_did_change(LspCommand::DidChange& c) {
  std::string text = c.text.to_string();
  const std::string key = lsp_pool_key(c.root.server_key, c.root.root_uri);
  revive(key);
  LanguageServer* server = find_server(key);
  // A change may revive a parked server but never starts a fresh one; didOpen does that.
  if (server == nullptr) return;
  Json message = did_change_notification(c.uri, c.version, text);
  // Keeps the stored copy current, since it is what a restarted or revived server is given.
  if (auto doc = server->open_documents.find(c.uri); doc != server->open_documents.end()) {
    doc->second.text = std::move(text);
    doc->second.version = c.version;
  }
  send_to_server(*server, std::move(message), time_.now());
}

void LspWorker::on_did_close(LspCommand::DidClose& c) {
  const std::string key = lsp_pool_key(c.root.server_key, c.root.root_uri);
  // A close does not revive a parked server. The document is taken out of the record instead, so a
  // later revival does not open it again.
  if (auto p = parked_.find(key); p != parked_.end()) p->second.open_documents.erase(c.uri);
  if (LanguageServer* server = find_server(key)) {
    server->open_documents.erase(c.uri);
    send_to_server(*server, did_close_notification(c.uri), time_.now());
  }
  events_.send(LspEvent{LspEvent::DocumentClosed{c.uri}});
  waker_->request_repaint();
}

// Returns true once the request has been written or queued. Unlike didOpen, a request does not
// start a server that is neither running nor parked.
bool LspWorker::on_request(const LspRoot& root, const std::string& uri, std::uint64_t request_id,
                           std::int32_t version, const LspCommand::Value& command) {
  const std::string key = lsp_pool_key(root.server_key, root.root_uri);
  revive(key);
  LanguageServer* server = find_server(key);
  if (server == nullptr) return false;
  auto plan = plan_request(command);
  if (!plan) return false;
  if (plan->needs_open_document && server->open_documents.count(uri) == 0) return false;
  const LspInstant now = time_.now();
  // Must come before the new entry is stored, because it removes all pending requests of this kind
  // and would take the new one too.
  if (plan->cancels_older) cancel_pending_requests(*server, plan->kind, now);
  // This id is the one used with the server, counted per process; request_id is the editor's own.
  // The pending entry ties the two together for the reply.
  const std::uint64_t id = server->next_request_id;
  server->next_request_id = plus_one(server->next_request_id);
  // The timeout runs from now, even if the message waits in the outbox for the server to
  // initialize.
  server->pending[id] = PendingRequest{
      uri, now + options_.request_timeout, request_id, server->restart_count, version, plan->kind};
  send_to_server(*server, lsp_request(id, plan->method, std::move(plan->params)), now);
  return true;
}

void LspWorker::on_server_exited(const LspCommand::ServerExited& c) {
  const auto it = servers_.find(c.pool_key);
  // Ignores the exit of a process that was parked or already replaced, which would otherwise take
  // down its successor.
  if (it == servers_.end() || it->second.restart_count != c.restart_count) return;
  LanguageServer old = std::move(it->second);
  servers_.erase(it);
  // A server that ends before initializing goes straight to failed_, so a program that dies at
  // start is not launched over and over.
  if (!old.initialized) {
    failed_.insert(c.pool_key);
    return;
  }
  std::map<std::string, OpenDocument> documents = std::move(old.open_documents);
  std::vector<std::string> uris;
  uris.reserve(documents.size());
  for (const auto& [uri, doc] : documents) uris.push_back(uri);
  events_.send(LspEvent{LspEvent::ServerRestarted{std::move(uris)}});
  // Copied out because the old record is destroyed before the new server starts.
  const std::string server_key = old.server_key;
  const std::string root_uri = old.root_uri;
  const std::filesystem::path root_path = old.root_path;
  const std::uint64_t restart_count = old.restart_count;
  // Kills what is left of the process group; the reaper collects it.
  { LanguageServer dropped = std::move(old); }
  // With nothing open there is no need for a process. The exit is not counted, and the next
  // didOpen starts a server.
  if (documents.empty()) return;

  const LspInstant now = time_.now();
  auto& exits = recent_exits_[c.pool_key];
  // Added before old entries are trimmed, so the list holds at least this exit. If the limit were
  // 3, the first two exits within the window would restart the server and the third would mark it
  // failed.
  exits.push_back(now);
  while (!exits.empty() && now - exits.front() > kLspCrashWindow) exits.pop_front();
  if (exits.size() >= kLspCrashLimit) {
    logf(LogPrefix::Editor, "language server {} exited {} times within {} s; not restarting it", server_key,
         exits.size(), kLspCrashWindow.count());
    failed_.insert(c.pool_key);
    return;
  }
  auto started = start_language_server(server_key, root_uri, root_path, options_, commands_,
                                       plus_one(restart_count), std::move(documents), now);
  if (!started) {
    failed_.insert(c.pool_key);
    return;
  }
  servers_.emplace(c.pool_key, std::move(*started));
}

void LspWorker::on_shutdown() {
  auto servers = std::move(servers_);
  // A moved-from map has an unspecified content, so it is emptied explicitly.
  servers_.clear();
  // Servers are stopped one after another, each given up to 400 ms, so three that ignore the
  // request take about 1.2 s.
  for (auto& [key, server] : servers) shutdown_language_server(std::move(server), time_);
  parked_.clear();
}

void LspWorker::idle_sweep(LspInstant now) {
  for (auto it = servers_.begin(); it != servers_.end();) {
    // Idle time counts from the last message sent to the server. A server at exactly the limit
    // stays; it must be past it to be parked.
    if (now - it->second.last_activity <= kLspIdlePark) {
      ++it;
      continue;
    }
    LanguageServer server = std::move(it->second);
    const std::string key = it->first;
    it = servers_.erase(it);
    // The documents are moved into the record before the server is handed over for shutdown, and
    // the restart count is kept so that a revival can continue from it.
    parked_[key] = ParkedServer{server.server_key, server.root_uri, server.root_path,
                                std::move(server.open_documents), server.restart_count};
    shutdown_language_server(std::move(server), time_);
  }
}

void run_lsp_worker(Receiver<LspCommand> commands, Sender<LspCommand> command_sender, Sender<LspEvent> events,
                    std::shared_ptr<Waker> waker) {
  set_current_thread_name("editor-lsp");
  // An exception leaving a thread's function would terminate the whole program, so it is logged
  // here and only the worker ends.
  try {
    LspTime time = LspTime::real();
    LspWorker worker(std::move(command_sender), std::move(events), std::move(waker), time);
    for (;;) {
      auto got = commands.recv(kLspReceiveDeadline);
      if (got.has_message()) {
        if (!worker.handle(std::move(*got.value))) return;
      } else if (got.closed()) {
        worker.handle(LspCommand{LspCommand::Shutdown{}});
        return;
      } else {
        // The editor dropped its event receiver without a Shutdown.
        if (worker.editor_gone()) {
          // The worker keeps a sender for its own command channel, so the channel does not close
          // just because the editor has gone.
          worker.handle(LspCommand{LspCommand::Shutdown{}});
          return;
        }
        worker.tick(time.now());
      }
    }
  } catch (const std::exception& e) {
    logf(LogPrefix::Editor, "language-server worker stopped: {}", e.what());
  } catch (...) {
    log_line(LogPrefix::Editor, "language-server worker stopped");
  }
}

LspWorkerHandle start_lsp_worker_thread(std::shared_ptr<Waker> waker) {
  auto commands = make_channel<LspCommand>();
  auto events = make_channel<LspEvent>();
  // Copies the command sender for the editor before the original is moved into the thread below.
  LspWorkerHandle handle{commands.sender, std::move(events.receiver), {}};
  handle.thread = std::thread(run_lsp_worker, std::move(commands.receiver), std::move(commands.sender),
                              std::move(events.sender), std::move(waker));
  return handle;
}

}  // namespace mossvane::lsp
