#include "tools/web/web_fetch.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/injection.hpp"
#include "base/redact.hpp"
#include "base/regex.hpp"
#include "base/utf8.hpp"
#include "catalog/names.hpp"
#include "net/http_client.hpp"
#include "tools/args.hpp"
#include "tools/budget.hpp"
#include "tools/shell/shell_support.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;

bool in_v4(const std::uint8_t* b, std::uint8_t a0, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3,
           int prefix) {
  const std::uint32_t addr =
      (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  const std::uint32_t net =
      (std::uint32_t{a0} << 24) | (std::uint32_t{a1} << 16) | (std::uint32_t{a2} << 8) | a3;
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (addr & mask) == (net & mask);
}

bool v4_disallowed(const std::uint8_t* b) {
  return in_v4(b, 0, 0, 0, 0, 8) || in_v4(b, 10, 0, 0, 0, 8) || in_v4(b, 100, 64, 0, 0, 10) ||
         in_v4(b, 127, 0, 0, 0, 8) || in_v4(b, 169, 254, 0, 0, 16) || in_v4(b, 172, 16, 0, 0, 12) ||
         in_v4(b, 192, 0, 0, 0, 24) || in_v4(b, 192, 0, 2, 0, 24) || in_v4(b, 192, 168, 0, 0, 16) ||
         in_v4(b, 198, 18, 0, 0, 15) || in_v4(b, 198, 51, 100, 0, 24) || in_v4(b, 203, 0, 113, 0, 24) ||
         in_v4(b, 224, 0, 0, 0, 4) ||  // multicast
         in_v4(b, 240, 0, 0, 0, 4);    // reserved, and the broadcast address
}

bool starts_with_bits(const std::array<std::uint8_t, 16>& b, std::initializer_list<std::uint8_t> prefix_bytes,
                      int bits) {
  int i = 0;
  for (const std::uint8_t p : prefix_bytes) {
    const int take = std::min(8, bits - i * 8);
    if (take <= 0) break;
    const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - take));
    if ((b[static_cast<std::size_t>(i)] & mask) != (p & mask)) return false;
    ++i;
  }
  return true;
}

}  // namespace

bool is_disallowed_address(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!address.is_v6) return v4_disallowed(b.data());
  // ::/96 and ::ffff:0:0/96 (any IPv4 inside, ::, ::1 included).
  bool first80_zero = true;
  for (int i = 0; i < 10; ++i) first80_zero = first80_zero && b[static_cast<std::size_t>(i)] == 0;
  if (first80_zero && ((b[10] == 0 && b[11] == 0) || (b[10] == 0xFF && b[11] == 0xFF))) return true;
  if (starts_with_bits(b, {0xFC}, 7)) return true;         // fc00::/7 unique local
  if (starts_with_bits(b, {0xFE, 0x80}, 10)) return true;  // fe80::/10 link local
  if (starts_with_bits(b, {0xFE, 0xC0}, 10)) return true;  // fec0::/10 site local
  if (b[0] == 0xFF) return true;                           // ff00::/8 multicast
  if (starts_with_bits(b, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0}, 96)) return true;  // NAT64
  // 6to4 (2002::/16) carries an IPv4 address in its next 32 bits.
  if (b[0] == 0x20 && b[1] == 0x02 && v4_disallowed(b.data() + 2)) return true;
  return false;
}

Result<CheckedUrl> check_public_https_url(std::string_view text, const WebFetchPolicy& policy) {
  auto url = parse_absolute_url(text);
  if (!url) return fail_text("WebFetch: invalid URL: " + url.error().text());
  if (url->scheme != "https") return fail_text("WebFetch refused: only HTTPS URLs are allowed");
  if (!url->user.empty() || url->has_password) {
    return fail_text("WebFetch refused: URLs with embedded credentials are not allowed");
  }
  if (url->host.empty()) return fail_text("WebFetch refused: URL has no host");
  const std::string host = ascii_lowered(url->host);
  const auto ends_with = [&host](std::string_view s) {
    return host.size() >= s.size() && host.compare(host.size() - s.size(), s.size(), s) == 0;
  };
  if (host == "localhost" || ends_with(".localhost") || ends_with(".local") || ends_with(".internal")) {
    return fail_text("WebFetch refused: local/internal hostnames are not allowed");
  }
  auto addresses = policy.resolver(url->host_for_lookup(), url->port_or_default());
  if (!addresses) return fail_text("WebFetch refused: could not resolve host: " + addresses.error().text());
  if (addresses->empty()) return fail_text("WebFetch refused: host did not resolve to an address");
  for (const auto& a : *addresses) {
    if (policy.disallowed(a)) {
      return fail_text(fmt::format("WebFetch refused: host resolves to a private or reserved address ({})",
                                   a.to_string()));
    }
  }
  return CheckedUrl{std::move(*url), std::move(*addresses)};
}

namespace {

struct Hop {
  long status = 0;
  std::string redirect_url;
  std::string body;
  bool truncated = false;
};

struct Transfer {
  std::string body;
  std::size_t cap = 0;
  bool truncated = false;
  const std::vector<IpAddress>* allowed = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  const std::size_t room = t->cap - std::min(t->cap, t->body.size());
  if (len > room) {
    t->body.append(data, room);
    t->truncated = true;
    return 0;  // stops the transfer: the rest is never downloaded
  }
  t->body.append(data, len);
  return len;
}

// Every connection goes to an address that passed the check, whatever
// libcurl's own resolution said.
curl_socket_t open_checked_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN || address == nullptr) return CURL_SOCKET_BAD;
  IpAddress ip;
  if (address->family == AF_INET) {
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr, 4);
  } else if (address->family == AF_INET6) {
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr, 16);
    ip.is_v6 = true;
  } else {
    return CURL_SOCKET_BAD;
  }
  if (std::find(t->allowed->begin(), t->allowed->end(), ip) == t->allowed->end()) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string client_error(const std::string& url, const std::string& message) {
  return fmt::format("error sending request for url ({}): {}", url_for_display(url), message);
}

Result<Hop> fetch_hop(const CheckedUrl& target, const WebFetchPolicy& policy, Clock::time_point deadline,
                      const std::atomic<bool>* cancel) {
  const std::string& url = target.url.serialized;
  // Everything the handles point at is declared first, so it outlives them.
  Transfer t;
  t.cap = policy.body_cap;
  t.allowed = &target.addresses;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, SlistDeleter> resolve;
  if (!parse_ip_address(target.url.host_for_lookup())) {
    std::string entry = fmt::format("{}:{}:", target.url.host_for_lookup(), target.url.port_or_default());
    for (std::size_t i = 0; i < target.addresses.size(); ++i) {
      const auto& a = target.addresses[i];
      entry += (i ? "," : "") + (a.is_v6 ? "[" + a.to_string() + "]" : a.to_string());
    }
    resolve.reset(curl_slist_append(nullptr, entry.c_str()));
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail_text(client_error(url, "could not create the HTTP client"));
  CURL* e = easy.get();

  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (remaining.count() <= 0) return fail_text(client_error(url, "operation timed out"));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min<long long>(remaining.count(), 10'000)));
  curl_easy_setopt(e, CURLOPT_USERAGENT, policy.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  if (resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.get());
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_blob ca{};
  if (!policy.ca_pem.empty()) {
    ca.data = const_cast<char*>(policy.ca_pem.data());
    ca.len = policy.ca_pem.size();
    ca.flags = CURL_BLOB_COPY;
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &ca);
  }

  curl_multi_add_handle(multi.get(), e);
  int running = 1;
  bool cancelled = false;
  while (running > 0) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) break;
    if (cancel != nullptr && cancel->load()) {
      cancelled = true;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  CURLcode code = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
    if (msg->msg == CURLMSG_DONE) code = msg->data.result;
  }
  Hop hop;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &hop.status);
  char* location = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    hop.redirect_url = location;
  }
  curl_multi_remove_handle(multi.get(), e);
  if (cancelled) return fail_text(client_error(url, "cancelled"));
  if (code == CURLE_WRITE_ERROR && t.truncated) code = CURLE_OK;
  if (code != CURLE_OK) {
    const std::string message =
        errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    return fail_text(client_error(url, message));
  }
  hop.body = std::move(t.body);
  hop.truncated = t.truncated;
  return hop;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<FetchedBody> fetch_url_body(const CheckedUrl& url, const WebFetchPolicy& policy,
                                   const std::atomic<bool>* cancel) {
  if (auto s = http_global_init(); !s) return fail_text(s.error().text());
  const auto deadline = Clock::now() + policy.timeout;
  CheckedUrl current = url;
  int requested = 0;
  for (;;) {
    auto hop = fetch_hop(current, policy, deadline, cancel);
    if (!hop) return std::move(hop).error();
    ++requested;
    if (is_redirect(hop->status) && !hop->redirect_url.empty() && requested < 5) {
      auto next = check_public_https_url(hop->redirect_url, policy);
      if (!next) {
        return fail_text(
            fmt::format("error following redirect for url ({}): redirect target is not an allowed "
                        "public HTTPS URL",
                        url_for_display(current.url.serialized)));
      }
      current = std::move(*next);
      continue;
    }
    return FetchedBody{hop->status, std::move(hop->body), hop->truncated};
  }
}

Result<FetchedPage> fetch_url_text(const CheckedUrl& url, const WebFetchPolicy& policy,
                                   const std::atomic<bool>* cancel) {
  auto body = fetch_url_body(url, policy, cancel);
  if (!body) return std::move(body).error();
  if (body->status < 200 || body->status > 299) {
    return fail_text(fmt::format("HTTP {} fetching {}", body->status, url.url.serialized));
  }
  return FetchedPage{utf8_sanitize(body->bytes), body->truncated};
}

std::string decode_html_entities(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&nbsp;", " "},        {"&lt;", "<"},         {"&gt;", ">"},         {"&quot;", "\""},
      {"&#39;", "'"},         {"&apos;", "'"},       {"&mdash;", "\u2014"}, {"&ndash;", "\u2013"},
      {"&hellip;", "\u2026"}, {"&rsquo;", "\u2019"}, {"&lsquo;", "\u2018"}, {"&ldquo;", "\u201C"},
      {"&rdquo;", "\u201D"},  {"&amp;", "&"},
  };
  std::string out(text);
  for (const auto& [from, to] : kNamed) {
    std::string next;
    next.reserve(out.size());
    std::size_t pos = 0;
    for (;;) {
      const auto at = out.find(from, pos);
      if (at == std::string::npos) break;
      next.append(out, pos, at - pos);
      next.append(to);
      pos = at + from.size();
    }
    next.append(out, pos, std::string::npos);
    out = std::move(next);
  }
  static const Pcre2Regex numeric = compile_fixed_regex(R"(&#(x?[0-9A-Fa-f]+);)");
  const std::string named = out;
  return numeric.replace_all(named, [&named](const RegexCaptures& m) {
    const std::string_view group = group_text(m, named, 1);
    const bool hex = !group.empty() && group.front() == 'x';
    const std::string_view digits = hex ? group.substr(1) : group;
    std::uint64_t value = 0;
    bool ok = !digits.empty();
    for (const char c : digits) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) {
        ok = false;
        break;
      }
      value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
      if (value > 0xFFFFFFFFull) {
        ok = false;
        break;
      }
    }
    if (!ok || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      return std::string(group_text(m, named, 0));
    std::string ch;
    utf8_append(ch, static_cast<char32_t>(value));
    return ch;
  });
}

bool looks_like_html(std::string_view body) {
  const std::string lower = ascii_lowered(body);
  for (const std::string_view marker :
       {"<!doctype html", "<html", "<body", "<div", "<p>", "<p ", "<span", "<a "}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string html_to_text(std::string_view html) {
  static const Pcre2Regex title_re = compile_fixed_regex(R"((?is)<title\b[^>]*>(.*?)</title>)");
  static const Pcre2Regex hidden_re = compile_fixed_regex(
      R"((?is)<script\b[^>]*>.*?</script>|<style\b[^>]*>.*?</style>|<head\b[^>]*>.*?</head>|<noscript\b[^>]*>.*?</noscript>|<svg\b[^>]*>.*?</svg>|<template\b[^>]*>.*?</template>|<!--.*?-->)");
  static const Pcre2Regex break_re = compile_fixed_regex(
      R"((?i)<\s*(?:br|/p|/div|/li|/h[1-6]|/tr|/section|/article|/header|/footer|/ul|/ol|/blockquote)\s*/?\s*>)");
  static const Pcre2Regex tag_re = compile_fixed_regex(R"((?s)<[^>]+>)");

  std::string title;
  if (auto m = title_re.captures(html)) {
    title = shell_detail::collapse_unicode_space(decode_html_entities(group_text(*m, html, 1)));
  }
  std::string text = hidden_re.replace_all(html, " ");
  text = break_re.replace_all(text, "\n");
  text = tag_re.replace_all(text, "");
  text = decode_html_entities(text);

  std::string out;
  bool pending_blank = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto lf = text.find('\n', start);
    std::string_view line = lf == std::string::npos ? std::string_view(text).substr(start)
                                                    : std::string_view(text).substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string collapsed = shell_detail::collapse_unicode_space(line);
    if (collapsed.empty()) {
      if (!out.empty()) pending_blank = true;
    } else {
      if (pending_blank) out.push_back('\n');
      pending_blank = false;
      out += collapsed;
      out.push_back('\n');
    }
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  std::string trimmed(trim_unicode(out));
  if (!title.empty() && trimmed.rfind(title, 0) != 0) return "# " + title + "\n\n" + trimmed;
  return trimmed;
}

ShellToolResult web_fetch_tool(const Json& arguments, const ShellToolContext& context,
                               const WebFetchPolicy& policy) {
  if (context.sandbox_mode == SandboxMode::Os) {
    return ShellToolResult::failure(
        "WebFetch refused: the OS sandbox is on, and web tools run in-process where the OS cannot confine "
        "them. "
        "Work offline, or the operator can switch the sandbox to Advisory/Off in Settings → Safety for steps "
        "that need the web.");
  }
  std::string url = arg_str_any(arguments, {"url", "uri", "link", "href", "address"});
  if (url.empty()) return ShellToolResult::failure("WebFetch: missing url");
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) url = "https://" + url;
  auto checked = check_public_https_url(url, policy);
  if (!checked) return ShellToolResult::failure(checked.error().text());
  const std::int64_t max_chars =
      std::clamp<std::int64_t>(arg_int(arguments, "max_chars", 20'000), 500, 200'000);

  Result<FetchedPage> fetched = fail_text("fetch thread panicked");
  std::thread worker([&] {
    try {
      fetched = fetch_url_text(*checked, policy, context.cancel.get());
    } catch (...) {
      fetched = fail_text("fetch thread panicked");
    }
  });
  worker.join();
  if (!fetched) return ShellToolResult::failure(fetched.error().text());

  const std::string_view body = trim_unicode(fetched->text);
  std::string text = looks_like_html(body) ? html_to_text(body) : std::string(body);
  if (fetched->truncated) {
    text += fmt::format("\n\n[… truncated: the page is larger than {} bytes; only its beginning was read]",
                        policy.body_cap);
  }
  std::string result = fmt::format("Fetched {}\n\n{}", url, text);
  result = wrap_untrusted_tool_output("WebFetch", redact_secrets(result));
  // The page's own budget is `max_chars`: a longer text is spilled to the
  // tool-results cache here, and the gate, told so, does not budget it again.
  // A text within `max_chars` is left to the gate's budget.
  auto budgeted =
      overflow_tool_result(context.workspace_root, "WebFetch", result, static_cast<std::size_t>(max_chars));
  ShellToolResult out = ShellToolResult::success(std::move(budgeted.text));
  out.budget_applied = budgeted.replaced;
  return out;
}

}  // namespace mossvane
