// A scripted language server for tests: a python3 program on stdio that
// speaks "Content-Length" framed JSON-RPC, logs every message it receives
// (one JSON line each, flushed) and behaves as its JSON script says:
//   "initialize": "reply" (default), "none" (never answers) or "error";
//   "server_info": the serverInfo object of the initialize reply;
//   "after_initialized": messages it sends once "initialized" arrives
//     (requests from the server, diagnostics, ...);
//   "on_open": messages it sends after each didOpen, with "$URI" and
//     "$VERSION" replaced by the document's;
//   "replies": method → result it answers requests with ("$ID" is the
//     request's id); "errors": method → error object;
//     requests of other methods are never answered;
//   "exit_after_open": exit with status 3 after the first didOpen;
//   "ignore_exit": stay alive after "exit".
// For tests only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "temp_dir.hpp"

namespace mossvane::testing {

class ScriptedLspServer {
 public:
  explicit ScriptedLspServer(const nlohmann::ordered_json& script);

  // The program and arguments to run it (python3 and the script path).
  std::filesystem::path program() const;
  std::vector<std::string> arguments() const;

  // Every message received so far by every process of this script, in order.
  std::vector<nlohmann::ordered_json> received() const;
  // The methods of `received()`, in order.
  std::vector<std::string> received_methods() const;
  // How many processes of this script have started.
  int starts() const;

 private:
  TempDir dir_;
};

}  // namespace mossvane::testing
