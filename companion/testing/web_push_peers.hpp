// The Web Push test peers: Debian's python3 with python3-cryptography and
// python3-ecdsa, the pinned npm http_ece, and the pinned npm
// web-push-testing push service, each driven as a real program.
//
// Threads: any. A peer that cannot run fails the calling test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace mossvane::testing {

// Sends the JSON list of requests to companion/testing/web_push_peer.py
// (Debian's /usr/bin/python3) and returns its output lines, one per request.
std::vector<std::string> run_python_push_peer(const Json& requests);
// The same with companion/testing/web_push_peer.js under node.
std::vector<std::string> run_node_push_peer(const Json& requests);

// web-push-testing's server program, started as `node <path> <port>`.
std::filesystem::path web_push_testing_server_js();

}  // namespace mossvane::testing
