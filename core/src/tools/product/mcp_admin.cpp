/*
 * Lists, probes, adds, switches and removes the MCP servers kept in the state root's mcp.json.
 * Probing and adding both build a config from the call's arguments and contact the server; only
 * adding saves it, and only if the server listed its tools or asked for a login. Edits go through
 * one helper that holds the file's lock, and the probe runs before that lock is taken, so a slow
 * server does not block other writers. Nothing is kept in memory between calls.
 */
#include "tools/product/mcp_admin.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/redact.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "mcp/oauth.hpp"
#include "tools/product/product_args.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Limit for the description or target in a listing line; the server or tool name is not counted in
// it.
constexpr std::size_t kLineFieldChars = 60;

// Returns a phrase that starts with a verb, because callers put it after a server's name or in
// brackets. It has no failure of its own: a client that cannot be built and a failed discovery
// both become the "without OAuth metadata" wording, with the reason inside.
std::string oauth_report(const McpServerConfig& config) {
  const auto without_metadata = [](const std::string& why) {
    return fmt::format(
        "returned 401 without OAuth metadata ({}); add a secret (Authorization header or env) "
        "\u2014 Mossvane will not guess a login flow",
        why);
  };
  auto client = build_mcp_auth_http_client();
  if (!client) return without_metadata(client.error().text());
  const std::string url = config.url.value_or("");
  auto endpoints = discover_mcp_auth_endpoints(url);
  if (!endpoints) return without_metadata(endpoints.error().text());
  // Finding no device-code server is not an error; it only leaves out the last note.
  const bool device = find_device_auth_server(*client, url).has_value();
  // For scope "read", a registration endpoint and no device flow this gives "scopes read; dynamic
  // registration".
  const std::string description = fmt::format(
      "{}; {}{}", endpoints->scope.empty() ? "no advertised scopes" : "scopes " + endpoints->scope,
      endpoints->registration_endpoint ? "dynamic registration" : "no registration endpoint",
      device ? "; device-code flow advertised" : "");
  return fmt::format(
      "requires browser OAuth advertised by the server ({}); Mossvane will not invent tokens or scopes",
      description);
}

// Runs `change` on the brain root's server list under the mcp.json lock.
// `change` answers whether the list changed; an unchanged list is not
// written. The load's or the save's error.
Result<bool> change_mcp_servers(const fs::path& root,
                                const std::function<bool(std::vector<McpServerConfig>&)>& change) {
  bool changed = false;
  // Together with `changed` this tells three outcomes apart. If `change` never ran, the status
  // holds the load's error; if it ran and declined, the answer is false; if it ran and edited the
  // list, the status says whether the save worked.
  bool ran = false;
  const Status status = update_mcp_config(root, [&](std::vector<McpServerConfig>& servers) -> Status {
    ran = true;
    changed = change(servers);
    // An error keeps the file as it is; the caller sees `changed` false.
    if (!changed) return fail_text("unchanged");
    return ok();
  });
  // Has to come before the status check, because a declined change also leaves a failed status,
  // the made-up "unchanged" one, which must not reach the caller.
  if (ran && !changed) return false;
  if (!status) return status.error();
  return true;
}

// Shared body of McpEnable and McpDisable. An unknown name is answered as a success with a plain
// message, and the file is not written. Setting the state a server already has still counts as a
// change and saves the list.
ToolResult set_enabled(const Json& arguments, const ToolContext& context, bool enabled) {
  const std::string_view tool = enabled ? "McpEnable" : "McpDisable";
  const std::string name = product_text(arguments, "name");
  if (name.empty()) return ToolResult::failure(fmt::format("{}: missing name", tool));
  auto changed = change_mcp_servers(state_root(context), [&](std::vector<McpServerConfig>& servers) {
    // The name must match exactly, case included, and only the first match is switched.
    auto it = std::find_if(servers.begin(), servers.end(),
                           [&](const McpServerConfig& s) { return s.name == name; });
    if (it == servers.end()) return false;
    it->enabled = enabled;
    return true;
  });
  if (!changed) return ToolResult::failure(changed.error().text());
  // The outer result is about loading and saving; the inner bool says whether a server was found.
  if (!*changed) return ToolResult::success(fmt::format("No MCP server named '{}'.", name));
  return ToolResult::success(fmt::format("MCP server '{}' {}.", name, enabled ? "enabled" : "disabled"));
}

}  // namespace

// A url decides the transport: if both `url` and `command` are given, the server is HTTP and the
// command merely stays in the config. Headers are not read from the arguments.
Result<McpServerConfig> build_mcp_server_config(const Json& arguments) {
  McpServerConfig config;
  config.name = product_text(arguments, "name");
  if (config.name.empty()) return fail_text("missing 'name'");
  if (std::string command = product_text(arguments, "command"); !command.empty())
    config.command = std::move(command);
  if (arguments.is_object()) {
    if (auto it = arguments.find("args"); it != arguments.end() && it->is_array()) {
      for (const Json& arg : *it) {
        // Entries that are not strings are skipped without an error, so `["-p", 80]` leaves only
        // "-p". A numeric port has to be passed as "80".
        if (arg.is_string()) config.args.push_back(arg.get<std::string>());
      }
    }
    if (auto it = arguments.find("env"); it != arguments.end() && it->is_object()) {
      for (const auto& [key, value] : it->items()) {
        // The same holds here: a variable with a number or boolean value is dropped.
        if (value.is_string()) config.env[key] = value.get<std::string>();
      }
    }
  }
  if (std::string url = product_text(arguments, "url"); !url.empty()) {
    config.url = std::move(url);
    config.transport = McpTransport::Http;
    return config;
  }
  // Reached only without a url, so asking for http here cannot work. Any other transport text is
  // ignored and falls through to the command check.
  if (ascii_lowered(product_text(arguments, "transport")) == "http") {
    return fail_text("http MCP server needs a 'url'");
  }
  if (!config.command) return fail_text("stdio MCP server needs a 'command'");
  return config;
}

// Folds each result into one of three kinds, so callers switch on the kind and have no separate
// error path.
McpProbeOutcome probe_mcp_server(const fs::path& root, const McpServerConfig& config) {
  auto tools = list_mcp_server_tools(root, config);
  if (tools) return McpProbeOutcome{McpProbeOutcome::Kind::Tools, std::move(*tools), {}};
  const std::string error = tools.error().text();
  // Only an HTTP server can lead to the login report. A stdio server whose error text looks like a
  // rejected login stays a plain failure.
  if (config.transport == McpTransport::Http && looks_like_auth_rejection(error)) {
    return McpProbeOutcome{McpProbeOutcome::Kind::NeedsOAuth, {}, oauth_report(config)};
  }
  // The error is passed on unredacted, so a caller must redact it before showing it, as both tools
  // below do.
  return McpProbeOutcome{McpProbeOutcome::Kind::Failed, {}, error};
}

std::vector<std::string> mcp_probe_tool_lines(const std::vector<McpServerTool>& tools) {
  std::vector<std::string> lines;
  for (const McpServerTool& tool : tools) {
    // Redaction runs on the finished line, so it covers the name as well as the description.
    lines.push_back(redact_secrets(
        fmt::format("- {} \u2014 {}", tool.name, utf8_cut(tool.description, kLineFieldChars))));
  }
  return lines;
}

std::vector<std::string> mcp_server_list_lines(const std::vector<McpServerConfig>& servers) {
  std::vector<std::string> lines;
  for (const McpServerConfig& server : servers) {
    // A url of blanks counts as none and gives way to the command; with neither, the target is
    // empty. The last arm is a temporary, so the whole expression yields a copy, which the
    // reference keeps alive.
    const std::string& target = server.url && !trim_unicode(*server.url).empty() ? *server.url
                                : server.command                                 ? *server.command
                                                                                 : std::string();
    lines.push_back(
        redact_secrets(fmt::format("- {} [{}] {}", server.name, server.enabled ? "enabled" : "disabled",
                                   utf8_cut(target, kLineFieldChars))));
  }
  return lines;
}

// Gives the names of environment variables and headers but never their values, since those may be
// secrets. The command line and the URL appear in full.
std::string describe_mcp_server_for_approval(const McpServerConfig& config) {
  const auto names = [](const std::map<std::string, std::string>& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return join_strings(keys, ", ");
  };
  std::vector<std::string> lines;
  if (config.command) {
    // Written as a JSON array so that argument boundaries stay visible: `["run","a b"]` and
    // `["run","a","b"]` would look alike if joined with spaces.
    Json argv = Json::array({*config.command});
    for (const std::string& arg : config.args) argv.push_back(arg);
    lines.push_back("Command line: " + dump_json(argv));
  }
  if (!config.env.empty()) lines.push_back("Environment variables: " + names(config.env));
  if (!config.headers.empty()) lines.push_back("Header names: " + names(config.headers));
  if (config.url) lines.push_back("URL: " + *config.url);
  return join_strings(lines, "\n");
}

// Removes every entry with the name, not just the first, and returns how many went; zero tells the
// caller that nothing changed.
std::size_t remove_mcp_servers_named(std::vector<McpServerConfig>& servers, std::string_view name) {
  return std::erase_if(servers, [&](const McpServerConfig& s) { return s.name == name; });
}

// Disabled servers are listed too, marked as such.
ToolResult mcp_list_tool(const Json&, const ToolContext& context) {
  auto servers = load_mcp_config(state_root(context));
  if (!servers) return ToolResult::failure(servers.error().text());
  if (servers->empty()) return ToolResult::success("No MCP servers configured for this workspace.");
  return ToolResult::success(join_strings(mcp_server_list_lines(*servers), "\n"));
}

// Contacts the server but saves nothing. A server that exposes no tools or asks for a login still
// answers with success, because it was reached and the agent can act on the reply.
ToolResult mcp_probe_tool(const Json& arguments, const ToolContext& context) {
  auto config = build_mcp_server_config(arguments);
  if (!config) return ToolResult::failure(config.error().text());
  const McpProbeOutcome probe = probe_mcp_server(state_root(context), *config);
  switch (probe.kind) {
    case McpProbeOutcome::Kind::Tools:
      if (probe.tools.empty()) {
        return ToolResult::success(fmt::format("Server '{}' started but exposed no tools.", config->name));
      }
      return ToolResult::success(fmt::format(
          "MCP server '{}' exposes {} tools (review with the operator, then call McpAdd to keep it):\n{}",
          config->name, probe.tools.size(), join_strings(mcp_probe_tool_lines(probe.tools), "\n")));
    case McpProbeOutcome::Kind::NeedsOAuth:
      return ToolResult::success(fmt::format(
          "MCP server '{}' {}. Call McpAdd to save the URL, then the operator Connect / Sign in in Skills.",
          config->name, probe.text));
    case McpProbeOutcome::Kind::Failed:
      // Leaves the switch for the failure below, which also gives the function a return on every
      // path.
      break;
  }
  return ToolResult::failure(redact_secrets(probe.text));
}

// Replaces any server of the same name. The order matters: arguments, then name, then probe, then
// save, so a bad name is refused before the server is contacted.
ToolResult mcp_add_tool(const Json& arguments, const ToolContext& context) {
  auto config = build_mcp_server_config(arguments);
  if (!config) return ToolResult::failure(config.error().text());
  // The name becomes part of each tool's name, `mcp__<name>__<tool>`, so it has to pass its own
  // check beyond not being empty.
  if (auto problem = mcp_server_name_problem(config->name)) return ToolResult::failure(*problem);
  const fs::path& root = state_root(context);
  McpProbeOutcome probe = probe_mcp_server(root, *config);
  std::string reply;
  switch (probe.kind) {
    case McpProbeOutcome::Kind::Tools:
      // The tool definitions are moved into the config and saved with it. `probe.tools` holds only
      // emptied entries afterwards, so the reply takes its count from the config.
      for (McpServerTool& tool : probe.tools) {
        config->tools.push_back(
            CachedMcpTool{std::move(tool.name), std::move(tool.description), std::move(tool.input_schema)});
      }
      reply = fmt::format(
          "Added MCP server '{0}' ({1} tools) to .mossvane/mcp.json; its tools load on the next run as "
          "mcp__{0}__<tool>.",
          config->name, config->tools.size());
      break;
    case McpProbeOutcome::Kind::NeedsOAuth:
      // The entry is saved without cached tools, since the server would not list them before a
      // login.
      reply = fmt::format(
          "Added MCP server '{}' to .mossvane/mcp.json ({}). "
          "Tools load after the operator Connect / Sign in.",
          config->name, probe.text);
      break;
    case McpProbeOutcome::Kind::Failed:
      // Returns before the save, so a failed probe leaves an existing server of that name
      // untouched.
      return ToolResult::failure(redact_secrets(probe.text));
  }
  auto saved = change_mcp_servers(root, [&](std::vector<McpServerConfig>& servers) {
    // Removing first keeps a single entry per name. Nothing carries over from the old entry, and
    // the new one goes to the end of the list.
    remove_mcp_servers_named(servers, config->name);
    servers.push_back(*config);
    return true;
  });
  if (!saved) return ToolResult::failure(saved.error().text());
  return ToolResult::success(std::move(reply));
}

ToolResult mcp_enable_tool(const Json& arguments, const ToolContext& context) {
  return set_enabled(arguments, context, true);
}

ToolResult mcp_disable_tool(const Json& arguments, const ToolContext& context) {
  return set_enabled(arguments, context, false);
}

ToolResult mcp_remove_tool(const Json& arguments, const ToolContext& context) {
  const std::string name = product_text(arguments, "name");
  if (name.empty()) return ToolResult::failure("McpRemove: missing name");
  auto removed = change_mcp_servers(state_root(context), [&](std::vector<McpServerConfig>& servers) {
    // Answering false when nothing matched keeps the file from being rewritten; the caller then
    // gets the "No MCP server" message as a success.
    return remove_mcp_servers_named(servers, name) > 0;
  });
  if (!removed) return ToolResult::failure(removed.error().text());
  if (!*removed) return ToolResult::success(fmt::format("No MCP server named '{}'.", name));
  return ToolResult::success(fmt::format("Removed MCP server '{}' from .mossvane/mcp.json.", name));
}

}  // namespace mossvane
