// Product tool definitions: workbench extensions, skill installation and the
// workspace's MCP servers (ExtCreate .. McpRemove).
#include "catalog/defs_internal.hpp"
#include "catalog/schema_builders.hpp"

namespace mossvane {

using namespace tool_schema;

// Builds the argument schema that McpProbe and McpAdd both use, so an entry that was probed can be
// passed on to be saved unchanged. Only name is required: url and command are alternatives, and
// that choice is stated in the property texts, not in the required list. For example, name "fs"
// with command "npx" and no transport means stdio, and its tools are named mcp__fs__<tool>; the
// same name with a url instead means http. An object with neither still satisfies the required
// list, so the schema alone does not prove that an entry can be launched.
Json mcp_server_entry_schema() {
  return object_schema(
      {
          {"name", str("Short id for the server, used in the tool namespace mcp__<name>__<tool>.")},
          {"url", str("Remote Streamable-HTTP MCP endpoint, e.g. https://example.com/mcp. Authentication is "
                      "discovered from the server: do not invent tokens or OAuth scopes.")},
          {"command", str("For stdio: the launch command (e.g. \"npx\"). Omit when url is set.")},
          {"args", string_array("For stdio: the command's arguments, e.g. [\"-y\", "
                                "\"@modelcontextprotocol/server-filesystem\"].")},
          // Any object is accepted: no "properties", no further keyword.
          {"env",
           object_prop("Optional environment variables. Use ${secret:NAME} or ${env:VAR} values so that "
                       "secrets stay out of mcp.json.")},
          {"transport",
           str("\"stdio\" (the default when command is set) or \"http\" (the default when url is "
               "set).")},
      },
      {"name"});
}

namespace tool_defs {
namespace {

// Shared by ExtCreate and ExtInstall so that both state the same default. The two values exist
// only as description text, since str is given nothing else; a scope added here reaches both tools
// at once.
constexpr std::string_view kExtensionScope = "\"project\" (the default) or \"global\".";
constexpr std::string_view kServerName = "Name of the configured server.";

// Adjacent literals are joined with nothing between them, so each piece carries its own trailing
// space. Without the one after "installs" the model would read "installsit".
constexpr std::string_view kExtCreateDescription =
    "Create a starter Mossvane workbench extension (its extension.json). By default it is created in this "
    "project, in .mossvane/extensions/<slug>/, where the Write tool can edit it; scope \"global\" installs "
    "it "
    "into the extensions folder of the application's data folder instead. The extension is loaded at the "
    "next "
    "scan.";

constexpr std::string_view kExtInstallDescription =
    "Install an existing folder that holds an extension.json, or a trusted .zip share-pack. `source` is a "
    "path "
    "relative to the workspace (e.g. docs/extensions/sample-extension or packs/hello.zip). By default the "
    "extension is installed in this project (.mossvane/extensions/); scope \"global\" installs it into the "
    "application-wide extensions folder. Never fetches URLs: the operator picks a local path they already "
    "trust.";

constexpr std::string_view kSkillInstallDescription =
    "Install a skill into this project from a source: the https URL of a raw SKILL.md file, or a git "
    "repository. Validates the skill, writes it to .mossvane/skills/ and registers it; a new skill enters at "
    "level 1 and earns its level through use. Fetches over the network. Call it only after the operator has "
    "reviewed the skill (through SkillPreview) and approved it.";

// The review step depends on this text and on kMcpAddDescription together: probe, show the
// operator the result, then add. Nothing in the schemas imposes that order, so the wording has to
// keep carrying it.
constexpr std::string_view kMcpProbeDescription =
    "Start an MCP server (or perform the handshake with it) for the moment only and list the tools it "
    "offers, "
    "WITHOUT saving it — the review step. For stdio the server is a local command (e.g. \"npx\"); for http "
    "pass `url`. When the server advertises OAuth, that is reported instead of a failure; the operator "
    "connects and signs in after McpAdd. Do not invent tokens or scopes.";

constexpr std::string_view kMcpAddDescription =
    "Add an MCP server to this workspace's .mossvane/mcp.json so that its tools become available, named "
    "mcp__<name>__<tool>, from the next run on. Takes the same arguments as McpProbe. An HTTP server that "
    "requires OAuth is saved even when its handshake is answered with status 401; its tools load once the "
    "operator has connected and signed in. Call it only after the operator has reviewed the probe's result "
    "and approved.";

}  // namespace

// Appends the definitions to the caller's vector in source order and leaves existing elements
// alone. There is no check for duplicates, so a second call on the same vector would list each of
// these tools twice.
void add_product_extension_tools(std::vector<ToolDefinition>& out) {
  out.push_back(function_tool_definition(
      "ExtCreate", kExtCreateDescription,
      object_schema(
          {
              {"slug", str("Folder name: lowercase letters, digits and hyphens (e.g. \"ship-check\").")},
              {"name", str("Display name. Defaults to the slug.")},
              {"description", str("One-line description.")},
              {"scope", str(kExtensionScope)},
          },
          {"slug"})));

  out.push_back(function_tool_definition(
      "ExtInstall", kExtInstallDescription,
      object_schema(
          {
              {"source",
               str("Workspace-relative folder that contains extension.json, or a .zip share-pack.")},
              {"scope", str(kExtensionScope)},
          },
          {"source"})));

  // The source text is the same constant that SkillPreview uses, so a source accepted for the
  // preview is described in the same terms for the installation.
  out.push_back(function_tool_definition("SkillInstall", kSkillInstallDescription,
                                         object_schema({{"source", str(kSkillSourceText)}}, {"source"})));

  // Each call builds its own schema value from the one function. A property added to
  // mcp_server_entry_schema therefore appears in the probe and in the add together.
  out.push_back(function_tool_definition("McpProbe", kMcpProbeDescription, mcp_server_entry_schema()));
  out.push_back(function_tool_definition("McpAdd", kMcpAddDescription, mcp_server_entry_schema()));

  out.push_back(function_tool_definition(
      "McpList",
      "List the MCP servers configured for this workspace (from .mossvane/mcp.json), each with its enabled "
      "state and its command.",
      no_parameters()));

  out.push_back(function_tool_definition(
      "McpEnable", "Enable a configured MCP server, so that its tools load at the next run.",
      object_schema({{"name", str(kServerName)}}, {"name"})));

  // Differs from McpRemove in what is left behind: after a disable the entry can be switched on
  // again with McpEnable by name alone, whereas after a removal McpAdd needs the full arguments
  // again.
  out.push_back(function_tool_definition(
      "McpDisable",
      "Disable a configured MCP server without removing it: the entry stays in the configuration, and the "
      "server is not launched.",
      object_schema({{"name", str(kServerName)}}, {"name"})));

  out.push_back(function_tool_definition("McpRemove",
                                         "Remove an MCP server's entry from this workspace's "
                                         ".mossvane/mcp.json. Call it only after the operator "
                                         "approves.",
                                         object_schema({{"name", str(kServerName)}}, {"name"})));
}

}  // namespace tool_defs
}  // namespace mossvane
