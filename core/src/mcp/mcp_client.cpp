/*
 * Carries MCP tool calls to their servers. A tool id is split into server and tool, the
 * workspace's configuration is read again, and the enabled and trust checks run before any
 * transport is touched. Local servers are long-lived processes shared through the process-wide
 * manager and used by one call at a time; one found dead after a call is dropped, so the next use
 * starts another. HTTP calls run on tracked worker threads which the caller may abandon on cancel
 * or time-out, and which are joined later. Clients are released outside the manager's locks,
 * because letting go of the last reference ends a process.
 */
#include "mcp/mcp_client.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <list>
#include <thread>

#include "base/log.hpp"
#include "mcp/http_transport.hpp"
#include "mcp/trust.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// HTTP workers: each runs to its own deadline; finished ones are joined
// when the next one starts, the rest at shutdown.
struct Workers {
  // Guards both the list and the stop source, which shutdown replaces.
  std::mutex mutex;
  struct Entry {
    std::thread thread;
    // Set as the worker's last step, so joining a thread whose flag is true waits only for it to
    // exit.
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Entry> entries;
  std::stop_source stop;
};

Workers& workers() {
  // Never destroyed: destroying a std::thread that is still joinable terminates the program, which
  // could happen here during static destruction.
  static Workers* value = new Workers();
  return *value;
}

}  // namespace

McpClientManager& mcp_client_manager() {
  // Never destroyed: clients may still be released by other threads at exit.
  static McpClientManager* manager = new McpClientManager();
  return *manager;
}

// Collects the finished workers first, then starts the new one with a token of the current stop
// source. Without that collection, ended threads would pile up until shutdown.
void start_mcp_worker(std::function<void(std::stop_token)> work) {
  Workers& w = workers();
  std::list<Workers::Entry> finished;
  std::lock_guard lock(w.mutex);
  for (auto it = w.entries.begin(); it != w.entries.end();) {
    // Taken before the splice, because afterwards the iterator belongs to `finished` and stepping
    // it would leave the worker list.
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), w.entries, it);
    it = next;
  }
  for (Workers::Entry& entry : finished) entry.thread.join();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::stop_token token = w.stop.get_token();
  // The thread gets its own copies of the flag and the token. An exception that left the thread
  // function would terminate the process, so both handlers log it and end the worker normally.
  w.entries.push_back({std::thread([work = std::move(work), done, token] {
                         try {
                           work(token);
                         } catch (const std::exception& e) {
                           logf(LogPrefix::Mossvane, "MCP worker failed: {}", e.what());
                         } catch (...) {
                           logf(LogPrefix::Mossvane, "MCP worker failed");
                         }
                         // Placed after the handlers so that a worker that threw is also marked
                         // and collected.
                         done->store(true);
                       }),
                       done});
}

// Empties the manager under its locks, ends the clients outside them, then signals and joins the
// workers. A call in progress holds its own reference, so its client lives until that call
// returns. Must not run on an MCP worker, which would then try to join itself.
void shutdown_mcp_clients() {
  McpClientManager& manager = mcp_client_manager();
  std::map<McpClientKey, std::shared_ptr<McpStdioClient>> clients;
  {
    std::lock_guard lock(manager.clients.mutex);
    clients.swap(manager.clients.entries);
  }
  {
    std::lock_guard lock(manager.process_ids.mutex);
    manager.process_ids.entries.clear();
  }
  clients.clear();  // kills every server no call is using right now
  Workers& w = workers();
  std::list<Workers::Entry> all;
  {
    std::lock_guard lock(w.mutex);
    // Signal, swap and new source form one locked step: a worker started at the same moment is
    // either in `all` with a fired token, or in the new list with a fresh one.
    w.stop.request_stop();
    all.swap(w.entries);
    // Later work (a test, a new session) starts with a fresh token.
    w.stop = std::stop_source();
  }
  // Joined without the lock, so other threads can start workers meanwhile. This takes as long as
  // the slowest worker needs to notice its token.
  for (Workers::Entry& entry : all) entry.thread.join();
}

// The load error is dropped here, so callers report an unreadable file as a server that "is not
// configured".
std::vector<McpServerConfig> load_mcp_servers_or_empty(const fs::path& root) {
  Result<std::vector<McpServerConfig>> servers = load_mcp_config(root);
  if (!servers) return {};
  return std::move(*servers);
}

// Returns a copy, which lets callers pass a temporary list and keep the entry afterwards.
std::optional<McpServerConfig> find_mcp_server_config(const std::vector<McpServerConfig>& servers,
                                                      std::string_view name) {
  for (const McpServerConfig& server : servers) {
    if (server.name == name) return server;
  }
  return std::nullopt;
}

// Looks in the manager first, and only on a miss reads the configuration, checks it and starts a
// process. A client found there is returned without checking enabled or trust again;
// `call_mcp_tool` does that before it comes here.
Result<std::shared_ptr<McpStdioClient>> mcp_client_for(const fs::path& root, const std::string& server_name) {
  McpClientManager& manager = mcp_client_manager();
  const McpClientKey key{root, server_name};
  {
    std::lock_guard lock(manager.clients.mutex);
    if (auto it = manager.clients.entries.find(key); it != manager.clients.entries.end()) return it->second;
  }
  const std::optional<McpServerConfig> entry =
      find_mcp_server_config(load_mcp_servers_or_empty(root), server_name);
  if (!entry) return fail_text(fmt::format("MCP server '{}' is not configured", server_name));
  if (!entry->enabled) return fail_text(fmt::format("MCP server '{}' is disabled", server_name));
  if (entry->transport == McpTransport::Http) {
    return fail_text("internal: client() is for stdio servers; HTTP is handled per-call");
  }
  if (!mcp_server_is_trusted(root, *entry)) return fail_text(mcp_untrusted_text(root, *entry));

  // Start and handshake run without any lock, since they may take long and would block callers of
  // other servers. Two callers can therefore both get this far for the same key.
  Result<std::unique_ptr<McpStdioClient>> started = spawn_mcp_stdio_client(*entry);
  if (!started) return started.error();
  if (Status ready = mcp_client_initialize(**started); !ready) return ready.error();
  const pid_t pid = (*started)->pid();
  std::shared_ptr<McpStdioClient> client(std::move(*started));

  std::shared_ptr<McpStdioClient> loser;  // torn down after the lock is let go
  {
    std::lock_guard lock(manager.clients.mutex);
    // The first to insert wins. If A and B both started a server and A inserted first, B's
    // try_emplace changes nothing, B returns A's client, and B's own process ends with `loser`.
    auto [it, inserted] = manager.clients.entries.try_emplace(key, client);
    if (!inserted) {
      loser = std::move(client);
      return it->second;
    }
  }
  {
    std::lock_guard lock(manager.process_ids.mutex);
    manager.process_ids.entries.insert_or_assign(key, static_cast<std::uint32_t>(pid));
  }
  return client;
}

void drop_mcp_client(const McpClientKey& key, const std::shared_ptr<McpStdioClient>& client) {
  McpClientManager& manager = mcp_client_manager();
  // Declared ahead of both locks so that it is destroyed after them.
  std::shared_ptr<McpStdioClient> removed;
  {
    std::lock_guard lock(manager.clients.mutex);
    auto it = manager.clients.entries.find(key);
    // Compares the client itself, not just the key: if a caller saw client 1 die while another
    // already put client 2 in its place, client 2 stays.
    if (it == manager.clients.entries.end() || it->second != client) return;
    removed = std::move(it->second);
    manager.clients.entries.erase(it);
  }
  std::lock_guard lock(manager.process_ids.mutex);
  auto it = manager.process_ids.entries.find(key);
  // The two maps are locked one after the other, so a new client may have recorded its id in
  // between; only the dropped client's own id is erased.
  if (it != manager.process_ids.entries.end() && static_cast<pid_t>(it->second) == client->pid()) {
    manager.process_ids.entries.erase(it);
  }
}

void stop_mcp_client(const fs::path& root, const std::string& server_name) {
  McpClientManager& manager = mcp_client_manager();
  const McpClientKey key{root, server_name};
  manager.clients.remove(key);
  manager.process_ids.remove(key);
}

// For example, "mcp__files__read__all" gives server "files" and tool "read__all", so a tool name
// may itself contain "__". Empty parts are let through: "mcp____x" gives an empty server name,
// which is left to the later configuration lookup.
std::optional<std::pair<std::string, std::string>> parse_mcp_tool_name(std::string_view tool_name) {
  constexpr std::string_view kPrefix = "mcp__";
  if (tool_name.size() < kPrefix.size() || tool_name.substr(0, kPrefix.size()) != kPrefix)
    return std::nullopt;
  const std::string_view rest = tool_name.substr(kPrefix.size());
  const std::size_t split = rest.find("__");
  if (split == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(rest.substr(0, split)), std::string(rest.substr(split + 2)));
}

McpOutcome mcp_stdio_call_tool(McpStdioClient& client, const std::string& tool, const Json& arguments,
                               McpCancelFlag cancel) {
  Json params = Json::object();
  params["name"] = tool;
  params["arguments"] = arguments;
  // A request that fails becomes a failed outcome with the error's text, while a reply is left to
  // `mcp_call_result_text` to interpret.
  Result<Json> result = mcp_stdio_request(client, "tools/call", params, cancel);
  if (!result) return McpOutcome::failure(result.error().text());
  return mcp_call_result_text(*result);
}

namespace {

McpOutcome call_stdio(const fs::path& root, const std::string& server, const std::string& tool,
                      const Json& arguments, McpCancelFlag cancel) {
  Result<std::shared_ptr<McpStdioClient>> client = mcp_client_for(root, server);
  if (!client) return McpOutcome::failure(client.error().text());
  const McpLimits limits = mcp_limits();
  // Lets one call at a time use the server's process. The mutex lives inside the client, so
  // `client` is declared first and outlives the lock.
  std::unique_lock lock((*client)->call_mutex, std::defer_lock);
  // Another call may hold the server for up to its whole deadline; a Stop
  // must still be seen within a tick.
  while (!lock.try_lock_for(limits.tick)) {
    if (cancel && cancel->load()) return McpOutcome::failure(std::string(kMcpCancelledText));
  }
  McpOutcome outcome = mcp_stdio_call_tool(**client, tool, arguments, cancel);
  // Read while the lock is still held, so it describes the state this call left behind and not
  // that of the next caller.
  const bool dead = (*client)->dead();
  lock.unlock();
  if (dead) drop_mcp_client({root, server}, *client);
  return outcome;
}

// Where an HTTP call's worker leaves its outcome; the caller may be gone.
struct CallSlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<McpOutcome> value;
  // Kept apart from `value`, because a worker that threw ends without one and the waiting caller
  // must still wake.
  bool ended = false;
};

// Hands the request to a worker and waits for its slot in steps of at most one tick, checking
// cancel and deadline between steps. On either of those the caller leaves at once and the worker
// finishes by itself.
McpOutcome call_http(const fs::path& root, const McpServerConfig& entry, const std::string& tool,
                     const Json& arguments, McpCancelFlag cancel) {
  McpClientManager& manager = mcp_client_manager();
  const McpClientKey key{root, entry.name};
  {
    std::lock_guard lock(manager.http_calls_in_flight.mutex);
    // A new key starts at zero, so the first call makes it 1. The block at the end undoes this,
    // and the loop is left only by `break` so that it is reached.
    ++manager.http_calls_in_flight.entries[key];
  }
  const McpLimits limits = mcp_limits();
  auto slot = std::make_shared<CallSlot>();
  // Everything is captured by value because the worker may outlive this call and the references
  // passed to it; the shared slot lives until both sides let go.
  start_mcp_worker([slot, entry, tool, arguments, root](std::stop_token stop) {
    std::optional<McpOutcome> value;
    try {
      value = call_http_mcp_tool(root, entry, tool, arguments, stop);
    } catch (...) {
      // Reported to the caller as a worker that ended without an outcome.
    }
    {
      std::lock_guard lock(slot->mutex);
      slot->value = std::move(value);
      slot->ended = true;
    }
    slot->ready.notify_all();
  });
  const auto deadline = Clock::now() + limits.request_timeout;
  McpOutcome outcome;
  for (;;) {
    if (cancel && cancel->load()) {
      outcome = McpOutcome::failure(std::string(kMcpCancelledText));
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      outcome = McpOutcome::failure("MCP 'tools/call' timed out");
      break;
    }
    // The cast drops fractions, so with 0.4 ms left the wait would be 0 and the loop would spin
    // until the deadline; the added millisecond makes it 1. The tick bounds how long a cancel can
    // go unseen.
    const auto wait = std::min(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1),
        limits.tick);
    std::unique_lock lock(slot->mutex);
    // False means this step ran out with no result. `continue` also releases the slot's lock,
    // which the worker needs to store its outcome.
    if (!slot->ready.wait_for(lock, wait, [&] { return slot->ended; })) continue;
    outcome = slot->value ? std::move(*slot->value)
                          : McpOutcome::failure("MCP 'tools/call' worker ended unexpectedly");
    break;
  }
  {
    std::lock_guard lock(manager.http_calls_in_flight.mutex);
    auto it = manager.http_calls_in_flight.entries.find(key);
    if (it != manager.http_calls_in_flight.entries.end()) {
      // A count of 2 becomes 1, and a count of 1 removes the entry, so only servers with a call
      // being awaited stay in the map. An abandoned worker is no longer counted.
      if (it->second <= 1) {
        manager.http_calls_in_flight.entries.erase(it);
      } else {
        --it->second;
      }
    }
  }
  return outcome;
}

}  // namespace

// Each refusal comes back as a failed outcome whose text names the reason. The configuration is
// read on every call, so disabling or removing a server takes effect even while its client is
// still running.
McpOutcome call_mcp_tool(const fs::path& root, std::string_view tool_name, const Json& arguments,
                         McpCancelFlag cancel) {
  const auto parts = parse_mcp_tool_name(tool_name);
  if (!parts) return McpOutcome::failure(fmt::format("not an MCP tool id: {}", tool_name));
  const auto& [server, tool] = *parts;
  const std::optional<McpServerConfig> entry =
      find_mcp_server_config(load_mcp_servers_or_empty(root), server);
  if (!entry) return McpOutcome::failure(fmt::format("MCP server '{}' is not configured", server));
  if (!entry->enabled) return McpOutcome::failure(fmt::format("MCP server '{}' is disabled", server));
  // Checked on every call, so a running server whose definition changed
  // since it was trusted is not used until the change is trusted too.
  if (!mcp_server_is_trusted(root, *entry)) return McpOutcome::failure(mcp_untrusted_text(root, *entry));
  if (entry->transport == McpTransport::Stdio) return call_stdio(root, server, tool, arguments, cancel);
  return call_http(root, *entry, tool, arguments, cancel);
}

// Only a text "name" is required. A description of another type is treated as absent, so one odd
// field does not hide the tool.
std::optional<McpServerTool> parse_mcp_tool_definition(const Json& tool, const std::string& server_name) {
  if (!tool.is_object()) return std::nullopt;
  const auto name = tool.find("name");
  if (name == tool.end() || !name->is_string()) return std::nullopt;
  McpServerTool out;
  out.server = server_name;
  out.name = name->get<std::string>();
  if (auto d = tool.find("description"); d != tool.end() && d->is_string())
    out.description = d->get<std::string>();
  // A schema that is present is kept whatever its type; only a missing one is replaced, by a
  // schema that accepts any object.
  if (auto s = tool.find("inputSchema"); s != tool.end()) {
    out.input_schema = *s;
  } else {
    out.input_schema = Json{{"type", "object"}};
  }
  return out;
}

// A reply of the wrong shape gives an empty list, not an error, and a malformed entry is skipped
// while the others are kept.
std::vector<McpServerTool> parse_mcp_tool_list(const Json& result, const std::string& server_name) {
  std::vector<McpServerTool> out;
  if (!result.is_object()) return out;
  const auto tools = result.find("tools");
  if (tools == result.end() || !tools->is_array()) return out;
  for (const Json& tool : *tools) {
    if (auto parsed = parse_mcp_tool_definition(tool, server_name)) out.push_back(std::move(*parsed));
  }
  return out;
}

Result<std::vector<McpServerTool>> mcp_stdio_list_tools(McpStdioClient& client,
                                                        const std::string& server_name) {
  // There is no cancel flag to pass, so only a reply or a failed request ends the wait.
  Result<Json> result = mcp_stdio_request(client, "tools/list", Json::object(), nullptr);
  if (!result) return result.error();
  return parse_mcp_tool_list(*result, server_name);
}

Result<std::vector<McpServerTool>> list_mcp_server_tools(const fs::path& root,
                                                         const McpServerConfig& config) {
  // Checked before the transport is chosen, so an untrusted server is neither started nor
  // contacted.
  if (!mcp_server_is_trusted(root, config)) return fail_text(mcp_untrusted_text(root, config));
  if (config.transport == McpTransport::Http) return list_http_mcp_tools(root, config);
  Result<std::unique_ptr<McpStdioClient>> client = spawn_mcp_stdio_client(config);
  if (!client) return client.error();
  if (Status ready = mcp_client_initialize(**client); !ready) return ready.error();
  return mcp_stdio_list_tools(**client, config.name);
  // The client's end kills the process; the reaper collects it.
}

}  // namespace mossvane
