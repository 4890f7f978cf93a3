// The Web Push test peers: Debian's python3 with python3-cryptography and
// python3-ecdsa, the pinned npm http_ece, and the pinned npm
// web-push-testing push service, each driven as a real program.
//
// Threads: any. A peer that cannot run fails the calling test.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "mcp_peers.hpp"

namespace mossvane::testing {

// Sends the JSON list of requests to companion/testing/web_push_peer.py
// (Debian's /usr/bin/python3) and returns its output lines, one per request.
std::vector<std::string> run_python_push_peer(const Json& requests);
// The same with companion/testing/web_push_peer.js under node.
std::vector<std::string> run_node_push_peer(const Json& requests);

// The npm web-push-testing push service on a free loopback port, stopped
// with its process group when dropped. Its endpoints are
// "http://localhost:<port>/notify/<client hash>".
class WebPushTestingService {
 public:
  WebPushTestingService();
  bool ready() const { return server_ && server_->ready(); }
  int port() const { return port_; }

  struct Subscription {
    std::string endpoint;
    std::string p256dh;
    std::string auth;
    std::string client_hash;
  };
  // A browser's subscription made with this application server key.
  std::optional<Subscription> subscribe(const std::string& vapid_public) const;
  // From now on the service answers this subscription's pushes with 410.
  bool expire(const std::string& client_hash) const;
  // The payloads the service decrypted for this subscription, in order.
  std::vector<std::string> messages(const std::string& client_hash) const;

 private:
  Json post(const std::string& path, const Json& body) const;
  int port_ = 0;
  std::unique_ptr<NodeServer> server_;
};

}  // namespace mossvane::testing
