/*
 * Splits a request path at its slashes and compares the pieces with the stored patterns in the
 * order the routes were added. The first route that fits both path and method runs its handler,
 * while routes that fit only the path feed the Allow list of a 405. Decoding comes after
 * splitting, so an encoded slash stays inside its parameter.
 */
#include "http/router.hpp"

#include <optional>

#include "base/percent_decode.hpp"
#include "base/utf8.hpp"

namespace mossvane::companion {

namespace {

bool is_param(std::string_view segment) {
  // The length check makes "{}" a literal segment, as a parameter needs something between its
  // braces.
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// The decoded parameters when `segments` matches the pattern.
std::optional<RouteParams> match(const std::vector<std::string>& pattern,
                                 const std::vector<std::string_view>& segments) {
  if (pattern.size() != segments.size()) return std::nullopt;
  RouteParams params;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (is_param(pattern[i])) {
      if (segments[i].empty()) return std::nullopt;
      params.push_back(percent_decode(segments[i]));
    } else if (pattern[i] != segments[i]) {
      return std::nullopt;
    }
  }
  return params;
}

}  // namespace

// The views point into the caller's text, which must outlive them. There is at least one piece:
// "/" gives one empty segment, and "/avatar/" gives "avatar" and "", so a trailing slash counts.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

void Router::add(std::string method, std::string pattern, RouteHandler handler) {
  std::vector<std::string> segments;
  for (auto segment : path_segments(pattern)) segments.emplace_back(segment);
  routes_.push_back(Route{std::move(method), std::move(segments), std::move(handler)});
}

RouteReply Router::route(const PhoneRequest& request) const {
  const auto segments = path_segments(request.path);
  const std::string_view method = request.method == "HEAD" ? std::string_view("GET") : request.method;
  std::string allow;
  for (const auto& route : routes_) {
    auto params = match(route.segments, segments);
    if (!params) continue;
    if (route.method == method) {
      // Checked only once path and method both fit, and before the handler runs, so a handler gets
      // valid UTF-8 parameters only.
      for (const auto& param : *params) {
        if (!utf8_is_valid(param))
          return text_response(400, "Invalid URL: a path segment is not valid UTF-8");
      }
      return route.handler(request, *params);
    }
    const auto add_allowed = [&allow](std::string_view m) {
      if (allow.find(m) != std::string::npos) return;
      if (!allow.empty()) allow += ",";
      allow += m;
    };
    add_allowed(route.method);
    if (route.method == "GET") add_allowed("HEAD");
  }
  if (allow.empty()) return PhoneResponse{404, {}, {}};
  return PhoneResponse{405, {{"Allow", allow}}, {}};
}

}  // namespace mossvane::companion
