// The route table of the phone companion server: exact paths, where a
// segment written "{name}" matches one non-empty segment, handed to the
// handler percent-decoded (a segment that is not UTF-8 once decoded is 400
// with a plain-text reason). A route answers its method only, and every GET
// route HEAD as well (the listener drops the body); a known path asked with
// another method is 405 with an Allow header, any other path 404. Both
// refusals have empty bodies.
//
// A handler either answers or accepts a websocket upgrade, naming the
// session that takes the socket over.
//
// Threads: built before the server starts, then read by its thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "http/phone_http.hpp"
#include "http/socket_link.hpp"

namespace mossvane::companion {

// The decoded "{name}" segments, in path order.
using RouteParams = std::vector<std::string>;

// The session of an accepted upgrade, started with its socket once the
// handshake is done.
using SocketSessionStart = std::function<void(std::shared_ptr<SocketLink>)>;

using RouteReply = std::variant<PhoneResponse, SocketSessionStart>;
using RouteHandler = std::function<RouteReply(const PhoneRequest&, const RouteParams&)>;

class Router {
 public:
  void add(std::string method, std::string pattern, RouteHandler handler);
  // The reply for a request; HEAD runs the GET handler (the caller sends no
  // body).
  RouteReply route(const PhoneRequest& request) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

// The path split at "/" (the leading one dropped).
std::vector<std::string_view> path_segments(std::string_view path);

}  // namespace mossvane::companion
