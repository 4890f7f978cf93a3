// The MCP commands of mossvane-headless.
#include "mcp_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "command_output.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"

namespace mossvane::headless {

const char* const kMcpUsage =
    "  mcp-list    mcp-list --workspace DIR [SERVER]\n"
    "              without SERVER: the configured servers, one per line (name, transport,\n"
    "              enabled|disabled, trusted|untrusted); with SERVER: its tools, one per line\n"
    "  mcp-call    mcp-call --workspace DIR SERVER TOOL [JSON_ARGS]\n"
    "              calls one tool; prints \"ok\" or \"failed\", then its text\n"
    "  mcp-trust   mcp-trust --workspace DIR SERVER\n"
    "              trusts the server's current definition for this workspace on this machine\n";

namespace {

namespace fs = std::filesystem;

// Once parse_args has returned a value, workspace is set, which is why the handlers dereference it
// without a check.
struct McpArgs {
  std::optional<fs::path> workspace;
  std::vector<std::string> positional;
};

// Writes status only when it returns nothing. The folder option may stand anywhere and its last
// use wins; every other word is positional, even one that starts with dashes. For example, `files
// --workspace /p read` gives the positionals files and read.
std::optional<McpArgs> parse_args(std::string_view command, int argc, char** argv, int& status) {
  McpArgs out;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--workspace") {
      if (i + 1 >= argc) {
        status = usage_error(command, "--workspace needs a folder", kMcpUsage);
        return std::nullopt;
      }
      out.workspace = fs::path(argv[++i]);
    } else {
      out.positional.emplace_back(arg);
    }
  }
  if (!out.workspace) {
    status = usage_error(command, "--workspace is required", kMcpUsage);
    return std::nullopt;
  }
  // Makes the path absolute and folds dots by text alone, without resolving symbolic links:
  // /home/p/../q becomes /home/q. All three commands thus hand on the same form of a path. If the
  // conversion fails, the path stays as typed.
  std::error_code ec;
  const fs::path absolute = fs::absolute(*out.workspace, ec);
  if (!ec) out.workspace = absolute.lexically_normal();
  return out;
}

// The server named `name`; none, with the failure printed, when it is not
// configured.
std::optional<McpServerConfig> configured_server(const std::vector<McpServerConfig>& servers,
                                                 const std::string& name) {
  // A malformed name is refused before the lookup, so it gets its own message rather than "not
  // configured".
  if (auto problem = mcp_server_name_problem(name)) {
    print_line("failed");
    print_line(*problem);
    return std::nullopt;
  }
  std::optional<McpServerConfig> server = find_mcp_server_config(servers, name);
  if (!server) {
    print_line("failed");
    print_line("MCP server '" + escape_controls(name, false) + "' is not configured");
  }
  return server;
}

// Without a positional it prints the configuration and asks no server for its tools; with one it
// fetches the tools of that server.
int list(const McpArgs& args) {
  const std::vector<McpServerConfig> servers = load_mcp_servers_or_empty(*args.workspace);
  if (args.positional.empty()) {
    for (const McpServerConfig& server : servers) {
      // One bad name costs only its own row: an error row takes its place and the listing goes on,
      // still ending with 0.
      if (auto problem = mcp_server_name_problem(server.name)) {
        print_fields({"error", server.name, *problem});
        continue;
      }
      print_fields({server.name, to_string(server.transport), server.enabled ? "enabled" : "disabled",
                    mcp_server_is_trusted(*args.workspace, server) ? "trusted" : "untrusted"});
    }
    return 0;
  }
  const std::optional<McpServerConfig> server = configured_server(servers, args.positional[0]);
  // configured_server has already printed the reason, so only the exit code is left to give.
  if (!server) return 1;
  auto tools = list_mcp_server_tools(*args.workspace, *server);
  if (!tools) {
    print_line("failed");
    print_text(tools.error().text());
    return 1;
  }
  for (const McpServerTool& tool : *tools) print_fields({tool.name, tool.description});
  return 0;
}

// A wrong count of words or unreadable JSON returns 2 before the tool is called; a bad server name
// or a failed call prints "failed" and returns 1.
int call(const McpArgs& args) {
  if (args.positional.size() < 2 || args.positional.size() > 3) {
    return usage_error("mcp-call", "expected SERVER TOOL [JSON_ARGS]", kMcpUsage);
  }
  // Stands when JSON_ARGS is left out, so the tool receives an empty object rather than null.
  Json arguments = Json::object();
  if (args.positional.size() == 3) {
    auto parsed = parse_json(args.positional[2]);
    if (!parsed) return usage_error("mcp-call", "JSON_ARGS is not JSON: " + parsed.error().text(), kMcpUsage);
    arguments = std::move(*parsed);
  }
  // The name is checked before it becomes part of the joined tool name below. Unlike the other two
  // commands, this one does not look the server up here but leaves that name to call_mcp_tool.
  if (auto problem = mcp_server_name_problem(args.positional[0])) {
    print_line("failed");
    print_line(*problem);
    return 1;
  }
  // Server files and tool read give the name mcp__files__read.
  const McpOutcome outcome = call_mcp_tool(
      *args.workspace, "mcp__" + args.positional[0] + "__" + args.positional[1], arguments, nullptr);
  print_line(outcome.ok ? "ok" : "failed");
  print_line(outcome.text);
  return outcome.ok ? 0 : 1;
}

// The configuration is read once, and the same server value is both recorded and described, so the
// text printed at the end is about the definition that was just trusted.
int trust(const McpArgs& args) {
  if (args.positional.size() != 1) return usage_error("mcp-trust", "expected SERVER", kMcpUsage);
  const std::optional<McpServerConfig> server =
      configured_server(load_mcp_servers_or_empty(*args.workspace), args.positional[0]);
  if (!server) return 1;
  if (Status saved = trust_mcp_server(*args.workspace, *server); !saved) {
    print_line("failed");
    print_text(saved.error().text());
    return 1;
  }
  print_line("ok");
  print_line("trusted MCP server '" + escape_controls(server->name, false) + "'");
  print_line(describe_mcp_server_for_trust(*server));
  return 0;
}

}  // namespace

// The word is tested before the arguments are parsed, because main relies on -1 to report an
// unknown command and a usage error would hide it.
int run_mcp_command(std::string_view command, int argc, char** argv) {
  if (command != "mcp-list" && command != "mcp-call" && command != "mcp-trust") return -1;
  int status = 2;
  const std::optional<McpArgs> args = parse_args(command, argc, argv, status);
  if (!args) return status;
  // Comes after parsing, so a usage error found there never starts the manager, and before the
  // handlers. main shuts the clients down once the status is returned.
  init_mcp_manager();
  if (command == "mcp-list") status = list(*args);
  if (command == "mcp-call") status = call(*args);
  if (command == "mcp-trust") status = trust(*args);
  return status;
}

}  // namespace mossvane::headless
