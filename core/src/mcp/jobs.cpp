/*
 * Does the work behind signing in to a remote MCP server, refreshing a server's tool list and
 * making tool calls for the interface. Sign-in and tool calls produce an outcome that a shared
 * wrapper sends through a channel, while the start job leaves its result only in the cached tool
 * list. Sign-in depends on its order: the token is stored, the config is pointed at it, the
 * changed entry is trusted, and only then are the tools listed with it. An extension's call is
 * answered from a recorded file if one is named, otherwise by the configured server.
 */
#include "mcp/jobs.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/mcp_secrets.hpp"
#include "mcp/oauth.hpp"
#include "mcp/trust.hpp"
#include "mcp/workspace_servers.hpp"
#include "store/path_within.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

McpOutcome call_configured_tool(const McpCallRequest& call) {
  init_mcp_manager();
  // Server and tool are joined into one name, so server "files" and tool "read" give
  // "mcp__files__read". A null `cancel` means the call has no early stop.
  return call_mcp_tool(call.root, "mcp__" + call.server + "__" + call.tool, call.arguments, call.cancel.get());
}

// Runs a job's work and sends its outcome (a throw becomes a failure), then
// asks for a frame when there is a waker.
template <typename Call>
void send_job_outcome(Call call, Sender<McpOutcome>& result, const std::shared_ptr<Waker>& waker) {
  McpOutcome outcome;
  try {
    outcome = call();
  } catch (const std::exception& e) {
    outcome = McpOutcome::failure(e.what());
  }
  // Sent before the repaint is requested, so that the frame it causes can find the outcome in the
  // channel.
  result.send(std::move(outcome));
  if (waker) waker->request_repaint();
}

}  // namespace

McpOutcome mcp_sign_in_job(const fs::path& root, const std::string& server_name,
                           const std::atomic<bool>* cancel, const UrlOpener& open_url,
                           const McpSignInTimings& timings) {
  Result<std::vector<McpServerConfig>> servers = load_mcp_config(root);
  if (!servers) return McpOutcome::failure(servers.error().text());
  const std::optional<McpServerConfig> server = find_mcp_server_config(*servers, server_name);
  if (!server) return McpOutcome::failure(fmt::format("MCP server '{}' is not configured", server_name));
  if (!is_http_mcp_server(*server)) {
    return McpOutcome::failure(fmt::format(
        "'{}' is not a remote HTTP MCP server \u2014 Connect is for servers like Higgsfield.", server_name));
  }
  Result<McpSignInResult> signed_in = mcp_oauth_sign_in(server->url.value_or(""), cancel, open_url, timings);
  if (!signed_in) return McpOutcome::failure(signed_in.error().text());
  // The token goes into the secret store under the server's name and the config gets only a
  // reference to it. Storing comes first, so the reference has something to resolve to once it is
  // written.
  if (Status stored = store_secret(server_name, signed_in->access_token); !stored) {
    return McpOutcome::failure(stored.error().text());
  }
  // A failure here does not stop the sign-in, since the access token is already stored; it becomes
  // the warning in the final text.
  const Status kept = keep_mcp_oauth_bundle(server_name, *signed_in);

  McpServerConfig updated = *server;
  // The entry is looked up by name again in the list handed to the callback, and the job fails if
  // it is no longer there.
  Status saved = update_mcp_config(root, [&](std::vector<McpServerConfig>& list) -> Status {
    for (McpServerConfig& entry : list) {
      if (entry.name != server_name) continue;
      entry.headers["Authorization"] = "Bearer ${secret:" + server_name + "}";
      // Copied after the header is set: trusting and listing below both work on `updated` and need
      // the new Authorization reference.
      updated = entry;
      return ok();
    }
    return fail_text(fmt::format("MCP server '{}' is not configured", server_name));
  });
  if (!saved) return McpOutcome::failure(saved.error().text());
  // The operator wrote this entry by connecting: its secret reference is
  // theirs, so the entry is trusted as it now stands.
  (void)trust_mcp_server(root, updated);

  Result<std::vector<McpServerTool>> tools = list_mcp_server_tools(root, updated);
  if (!tools) {
    // Token and header are saved by now, so a failed listing is still reported as a successful
    // sign-in.
    return McpOutcome::success(
        fmt::format("Signed in to {}, but listing tools failed: {}", server_name, tools.error().text()));
  }
  (void)update_mcp_config(root, [&](std::vector<McpServerConfig>& list) -> Status {
    for (McpServerConfig& entry : list) {
      if (entry.name != server_name) continue;
      // Cleared first, so that tools the server no longer offers leave the cache and repeated
      // sign-ins add no duplicates.
      entry.tools.clear();
      for (const McpServerTool& tool : *tools) {
        entry.tools.push_back(CachedMcpTool{tool.name, tool.description, tool.input_schema});
      }
      return ok();
    }
    return fail_text("gone");
  });
  std::string note;
  if (!kept) {
    // Said before anything else: a stale bundle would read as stored.
    note = fmt::format(" WARNING: {}.", kept.error().text());
  } else if (load_mcp_oauth_bundle(server_name)) {
    note = " Refresh token stored.";
  } else if (signed_in->device_flow) {
    note = " Device session stored.";
  } else {
    note =
        " WARNING: no refresh token \u2014 Higgsfield access tokens die in about a minute; you will have to "
        "Connect again.";
  }
  return McpOutcome::success(fmt::format("Signed in to {}. {} tool{}{}", server_name, tools->size(),
                                         tools->size() == 1 ? "" : "s", note));
}

void run_mcp_sign_in(const fs::path& root, const std::string& server_name,
                     std::shared_ptr<std::atomic<bool>> cancel, Sender<McpOutcome> result) {
  // The work runs inside this call, so the shared flag held by the parameter outlives the raw
  // pointer passed on. No waker is given, so no frame is requested.
  send_job_outcome([&] { return mcp_sign_in_job(root, server_name, cancel.get()); }, result, nullptr);
}

void run_mcp_start(const std::string& server_name) {
  try {
    init_mcp_manager();
    const std::optional<fs::path> root = active_workspace();
    if (!root) return;
    const std::optional<McpServerConfig> server =
        find_mcp_server_config(load_mcp_servers_or_empty(*root), server_name);
    if (!server) return;
    if (server->transport == McpTransport::Http) {
      // A remote server has no lasting client in the manager; the listing opens its own and a
      // failed one leaves the cache as it was.
      if (auto tools = list_mcp_server_tools(*root, *server)) cache_mcp_server_tools(server_name, *tools);
      return;
    }
    Result<std::shared_ptr<McpStdioClient>> client = mcp_client_for(*root, server_name);
    if (!client) return;
    // A placeholder failure, replaced under the lock, so that the result can outlive the locked
    // block.
    Result<std::vector<McpServerTool>> tools = fail_text("");
    {
      // Keeps the listing from mixing with tool calls on the same client. The lock is released
      // before the client is dropped or the cache written.
      std::lock_guard lock((*client)->call_mutex);
      tools = mcp_stdio_list_tools(**client, server_name);
    }
    // The listing itself may have found the process gone, so this is checked afterwards. Tools
    // that did arrive are cached all the same.
    if ((*client)->dead()) drop_mcp_client({*root, server_name}, *client);
    if (tools) cache_mcp_server_tools(server_name, *tools);
  } catch (...) {
    // The start job reports nothing; the servers list shows what happened.
  }
}

McpOutcome extension_mcp_call(const McpCallRequest& call) {
  if (call.fixture) {
    // Joining with an absolute `fixture` discards the folder altogether, which is one reason the
    // resolved path is checked below.
    const fs::path path = call.extension_dir / *call.fixture;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      return McpOutcome::failure(fmt::format("{} is missing from the extension folder.", path.string()));
    }
    // A recorded result names a file of its own extension, never one
    // elsewhere (through "..", an absolute path or a link).
    const fs::path resolved = fs::weakly_canonical(path, ec);
    const fs::path folder = fs::weakly_canonical(call.extension_dir, ec);
    // Both paths are resolved first, so links and ".." no longer hide where the file is:
    // "../other/a.json" ends up outside and is refused. The folder itself, as from ".", is refused
    // too.
    if (ec || !path_is_within(folder, resolved) || resolved == folder) {
      return McpOutcome::failure(fmt::format("{}: outside the extension folder", path.string()));
    }
    // Bounded: the result is parsed and kept whole on the interface thread.
    Result<std::string> text = read_regular_file(resolved, kMcpFixtureMaxBytes);
    if (!text) {
      if (text.error().is(std::errc::file_too_large)) {
        return McpOutcome::failure(
            fmt::format("{}: larger than {} bytes", path.string(), kMcpFixtureMaxBytes));
      }
      return McpOutcome::failure(fmt::format("{}: {}", path.string(), text.error().text()));
    }
    // A recorded file may hold bytes that are not valid UTF-8, so they are mended before the text
    // is passed on.
    return McpOutcome::success(utf8_sanitize(*text));
  }
  return call_configured_tool(call);
}

void run_mcp_call_job(const McpCallRequest& call, Sender<McpOutcome> result, std::shared_ptr<Waker> waker) {
  // Goes straight to the configured server: a `fixture` in the request is not looked at here,
  // unlike in run_extension_mcp_call.
  send_job_outcome([&] { return call_configured_tool(call); }, result, waker);
}

void run_extension_mcp_call(const McpCallRequest& call, Sender<McpOutcome> result,
                            std::shared_ptr<Waker> waker) {
  send_job_outcome([&] { return extension_mcp_call(call); }, result, waker);
}

}  // namespace mossvane
