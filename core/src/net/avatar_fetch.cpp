// The avatar download: a streamed GET, so a refused or oversize answer is
// dropped at its head and a growing body is cut off at the limit instead of
// being read whole first.
#include <charconv>

#include "net/avatar_address.hpp"
#include "net/http_client.hpp"

namespace mossvane {

bool is_https_address(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kScheme[i]) return false;
  }
  return true;
}

std::optional<std::string> HttpClient::fetch_avatar_image(const std::string& url, std::size_t max_bytes,
                                                          std::stop_token stop) const {
  if (!is_https_address(url)) return std::nullopt;
  std::string body;
  bool refused = false;
  HttpStreamHandlers handlers;
  handlers.on_head = [&](const HttpResponseHead& head) {
    if (!head.is_success()) {
      refused = true;
      return false;
    }
    if (std::optional<std::string> length = head.header("Content-Length")) {
      std::uint64_t declared = 0;
      const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), declared);
      if (ec == std::errc() && end == length->data() + length->size() && declared > max_bytes) {
        refused = true;
        return false;
      }
    }
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > max_bytes) {
      refused = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  const Result<HttpResponseHead> head = send_streaming(HttpRequest::get(url), handlers, stop);
  if (!head || refused || !head->is_success()) return std::nullopt;
  return body;
}

}  // namespace mossvane
