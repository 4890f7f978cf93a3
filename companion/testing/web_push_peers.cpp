/*
 * Runs the push peers as child processes and talks to a local push service over HTTP. The two
 * script peers share one path: all requests go to stdin as a single JSON document, and stdout
 * comes back split into lines. The service class starts a node server on a free port and posts
 * JSON to it; failed calls come back as null, nullopt, false or an empty list, not as test
 * failures.
 */
#include "web_push_peers.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/process.hpp"
#include "checkout_paths.hpp"
#include "mcp_peers.hpp"
#include "net/http_client.hpp"

namespace mossvane::testing {

namespace {

// Failures are recorded with EXPECT, so the calling test goes on and must cope with fewer lines
// than it asked for. A peer that could not be run gives an empty list.
std::vector<std::string> run_peer(ProcessLaunch launch, const Json& requests) {
  launch.stdin_mode = StdinMode::Bytes;
  launch.stdin_bytes = dump_json(requests);
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto result = run_process(launch, options);
  EXPECT_TRUE(result) << launch.program << ": " << (result ? "" : result.error().message);
  if (!result) return {};
  EXPECT_TRUE(result->status.success()) << launch.program << " failed: " << result->stderr_bytes;
  std::vector<std::string> lines;
  std::istringstream out(result->stdout_bytes);
  // A final newline adds no extra entry: "a\nb\n" gives two lines.
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  // Callers match answers to requests by position, so a differing count fails the test, with the
  // peer's stderr as the message.
  EXPECT_EQ(lines.size(), requests.size()) << result->stderr_bytes;
  return lines;
}

}  // namespace

std::vector<std::string> run_python_push_peer(const Json& requests) {
  ProcessLaunch launch;
  launch.program = "/usr/bin/python3";
  launch.args = {(source_dir() / "companion" / "testing" / "web_push_peer.py").string()};
  return run_peer(std::move(launch), requests);
}

std::vector<std::string> run_node_push_peer(const Json& requests) {
  ProcessLaunch launch;
  launch.program = node_program().string();
  launch.args = {(source_dir() / "companion" / "testing" / "web_push_peer.js").string()};
  launch.set_env = {{"TEST_PEERS_MODULES", test_peers_dir().string()}};
  return run_peer(std::move(launch), requests);
}

// The port is chosen first, as port_ is declared before server_. It is passed both as the
// program's argument and in the list of ports given to NodeServer.
WebPushTestingService::WebPushTestingService() : port_(free_loopback_port()) {
  const auto program = test_peers_dir() / "web-push-testing" / "src" / "bin" / "server.js";
  server_ = std::make_unique<NodeServer>(std::vector<std::string>{program.string(), std::to_string(port_)},
                                         std::vector<std::pair<std::string, std::string>>{},
                                         std::vector<int>{port_});
}

// A null result stands for any failure: no client, no response, a status that is not a success, or
// a body that is not JSON.
Json WebPushTestingService::post(const std::string& path, const Json& body) const {
  auto client = HttpClient::create();
  if (!client) return Json();
  auto response =
      client->send(HttpRequest::post("http://127.0.0.1:" + std::to_string(port_) + path).json(body));
  if (!response || !response->is_success()) return Json();
  return parse_json(response->body).value_or(Json());
}

std::optional<WebPushTestingService::Subscription> WebPushTestingService::subscribe(
    const std::string& vapid_public) const {
  // The service wants the flag as the text a form would send.
  const Json data =
      post("/subscribe", Json{{"userVisibleOnly", "true"}, {"applicationServerKey", vapid_public}});
  // A null from post is not an object, so a failed request also ends here.
  if (!data.is_object() || !data.contains("data") || !data["data"].is_object()) return std::nullopt;
  const Json& sub = data["data"];
  // Missing keys or fields become empty strings, so a returned subscription may still have blank
  // parts.
  const Json keys = sub.value("keys", Json::object());
  return Subscription{sub.value("endpoint", ""), keys.value("p256dh", ""), keys.value("auth", ""),
                      sub.value("clientHash", "")};
}

// Sends no JSON body and needs only the status, so it does not go through post. Only 200 counts as
// done.
bool WebPushTestingService::expire(const std::string& client_hash) const {
  auto client = HttpClient::create();
  if (!client) return false;
  auto response = client->send(
      HttpRequest::post("http://127.0.0.1:" + std::to_string(port_) + "/expire-subscription/" + client_hash));
  return response && response->status == 200;
}

// An empty list can mean that nothing arrived or that the request failed; the two cannot be told
// apart here.
std::vector<std::string> WebPushTestingService::messages(const std::string& client_hash) const {
  const Json data = post("/get-notifications", Json{{"clientHash", client_hash}});
  std::vector<std::string> out;
  if (!data.is_object() || !data.contains("data")) return out;
  if (!data["data"].is_object()) return out;
  for (const Json& message : data["data"].value("messages", Json::array())) {
    // Entries that are not strings are skipped, so positions may differ from the service's own
    // list.
    if (message.is_string()) out.push_back(message.get<std::string>());
  }
  return out;
}

}  // namespace mossvane::testing
