/*
 * Ties an operator's approval of an MCP server to a digest of what was approved. Checking and
 * recording build the same kind, workspace root and digest, so an edited definition no longer
 * matches its record and has to be approved again. Stdio servers need approval in every case, HTTP
 * ones only when they refer to secrets or environment variables. The remaining functions word the
 * approval prompt and the refusal.
 */
#include "mcp/trust.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/hash.hpp"
#include "base/json.hpp"
#include "store/command_files.hpp"
#include "store/trust_store.hpp"

namespace mossvane {

namespace {

// The map iterates in key order, so the order of entries in the configuration file cannot change
// the digest. An empty map becomes `{}`, not null.
Json map_json(const std::map<std::string, std::string>& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

// Every "${secret:NAME}" / "${env:NAME}" in the text, as "secret:NAME".
void collect_references(std::string_view text, std::vector<std::string>& out) {
  std::size_t at = 0;
  while ((at = text.find("${", at)) != std::string_view::npos) {
    const std::size_t close = text.find('}', at + 2);
    // The search ran to the end of the text, so no later "${" can be closed either.
    if (close == std::string_view::npos) return;
    const std::string_view inner = text.substr(at + 2, close - at - 2);
    if (inner.rfind("secret:", 0) == 0 || inner.rfind("env:", 0) == 0) {
      std::string name(inner);
      // `out` is shared between calls, so a name used in several values is listed once.
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
    at = close + 1;
  }
}

}  // namespace

// The transport is part of the kind, so approving a stdio server does not approve an HTTP server
// of the same name.
std::string mcp_trust_kind(const McpServerConfig& server) {
  return (server.transport == McpTransport::Http ? "mcp-http-server:" : "mcp-stdio-server:") + server.name;
}

// References such as "${secret:NAME}" are hashed as written, so a new secret value keeps the
// approval while a different reference ends it. A missing URL or command is hashed as null, which
// differs from an empty string.
std::string mcp_server_definition_sha256(const McpServerConfig& server) {
  Json definition;
  if (server.transport == McpTransport::Http) {
    definition = {{"name", server.name},
                  {"transport", to_string(server.transport)},
                  {"url", server.url ? Json(*server.url) : Json()},
                  {"headers", map_json(server.headers)},
                  {"env", map_json(server.env)}};
  } else {
    // The stdio form predates the http one; its shape stays so existing
    // records keep matching.
    definition = {{"name", server.name},
                  {"transport", to_string(server.transport)},
                  {"command", server.command ? Json(*server.command) : Json()},
                  {"args", server.args},
                  {"env", map_json(server.env)}};
  }
  return sha256_hex(dump_json(definition));
}

std::vector<std::string> mcp_referenced_names(const McpServerConfig& server) {
  std::vector<std::string> out;
  for (const auto& [name, value] : server.headers) collect_references(value, out);
  for (const auto& [name, value] : server.env) collect_references(value, out);
  return out;
}

bool mcp_server_needs_trust(const McpServerConfig& server) {
  if (server.transport == McpTransport::Stdio) return true;
  return !mcp_referenced_names(server).empty();
}

std::string mcp_server_trust_sha256(const std::filesystem::path& root, const McpServerConfig& server) {
  const std::string definition = mcp_server_definition_sha256(server);
  if (server.transport != McpTransport::Stdio) return definition;
  // The server starts in the program's current folder; a relative word is
  // also taken from the workspace, where the operator read it.
  std::vector<std::string> words;
  if (server.command) words.push_back(*server.command);
  words.insert(words.end(), server.args.begin(), server.args.end());
  // The count is taken before the loop appends to the same vector, so only configured words are
  // joined to the root. With root /w, "python3 a.py /x" gains "/w/python3" and "/w/a.py".
  const std::size_t given = words.size();
  for (std::size_t i = 0; i < given; ++i) {
    if (!words[i].empty() && words[i][0] != '/') words.push_back((root / words[i]).string());
  }
  std::error_code ec;
  // The error-code form does not throw; if the current folder cannot be read, the workspace root
  // stands in.
  std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) here = root;
  return command_trust_sha256(definition, words, here, root);
}

bool mcp_server_is_trusted(const std::filesystem::path& root, const McpServerConfig& server) {
  if (!mcp_server_needs_trust(server)) return true;
  return is_trusted(mcp_trust_kind(server), root, mcp_server_trust_sha256(root, server));
}

Status trust_mcp_server(const std::filesystem::path& root, const McpServerConfig& server) {
  // A server with an unacceptable name is refused before anything is recorded.
  if (auto problem = mcp_server_name_problem(server.name)) return fail_text(*problem);
  return record_trust(mcp_trust_kind(server), root, mcp_server_trust_sha256(root, server));
}

std::string describe_mcp_server_for_trust(const McpServerConfig& server) {
  std::string out;
  if (server.transport == McpTransport::Http) {
    out += fmt::format("URL: {}\n", server.url.value_or(""));
  } else {
    std::string line = server.command.value_or("");
    for (const std::string& arg : server.args) line += " " + arg;
    out += fmt::format("Command: {}\n", line);
    if (!server.env.empty()) {
      std::string names;
      // Only names are shown, so a value typed straight into the configuration does not appear in
      // the prompt.
      for (const auto& [name, value] : server.env) names += (names.empty() ? "" : ", ") + name;
      out += fmt::format("Environment variables: {}\n", names);
    }
  }
  const std::vector<std::string> referenced = mcp_referenced_names(server);
  if (!referenced.empty()) {
    std::string names;
    for (const std::string& name : referenced) names += (names.empty() ? "" : ", ") + name;
    out += fmt::format("Refers to: {}\n", names);
  }
  // Each part above ends in a newline; the last one is dropped.
  if (!out.empty()) out.pop_back();
  return out;
}

// The command names the workspace as well as the server because trust is recorded per root.
std::string mcp_untrusted_text(const std::filesystem::path& root, const McpServerConfig& server) {
  return fmt::format(
      "MCP server '{}' is not trusted on this machine, and nobody is here to approve it. Trust it in the "
      "Capabilities tab, or run `mossvane-headless mcp-trust --workspace {} {}`.",
      server.name, root.string(), server.name);
}

}  // namespace mossvane
