/*
 * Sends MCP JSON-RPC messages as HTTP posts and picks the reply out of a JSON body or an event
 * stream while it is still arriving. A client is opened from the server's config, then sends
 * initialize, the initialized notification and at last the tool call or listing. A session id
 * returned by the server is stored in the client and sent with its later posts. Response chunks
 * pass from send_mcp_http_post into McpReplyScanner, which keeps its place between chunks and ends
 * the transfer once the awaited reply is found.
 */
#include "mcp/http_transport.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;

// Accepts tabs and 0x20 to 0x7e, and an empty text. It filters header values from the server,
// since the session id is sent back in a request header, where control bytes have no place.
bool visible_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

std::string_view trim_ascii_start(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

HttpRequest post_request(const std::string& url, const HttpHeaders& headers,
                         const std::optional<std::string>& session_id, const Json& body) {
  HttpRequest request = HttpRequest::post(url);
  // The server may answer in either form; the response's Content-Type later decides whether lines
  // are read as events.
  request.header("Accept", "application/json, text/event-stream");
  request.header("Connection", "close");
  bool has_content_type = false;
  for (const HttpHeader& header : headers) {
    request.header(header.name, header.value);
    // The configured headers (values may come from the secret store) and
    // the session are for this server only: a redirect elsewhere drops them.
    if (ascii_iequal(header.name, "content-type")) {
      has_content_type = true;
    } else {
      request.origin_bound_headers.push_back(header.name);
    }
  }
  if (session_id) request.header("Mcp-Session-Id", *session_id);
  request.origin_bound_headers.emplace_back("Mcp-Session-Id");
  // With a configured Content-Type the body is set directly, so that the configured value stands.
  if (has_content_type) {
    request.body = dump_json(body);
  } else {
    request.json(body);
  }
  return request;
}

// Adds one stream line to the event's data; comments and other fields are ignored. Several data
// lines are joined by a newline, so "data: [1," and "data: 2]" become "[1,\n2]", which is still
// valid JSON.
void add_event_line(std::string& data, std::string_view line) {
  line = trim_ascii_start(line);
  if (line.empty() || line.front() == ':' || line.substr(0, 5) != "data:") return;
  if (!data.empty()) data += '\n';
  data += utf8_sanitize(trim_ascii_start(line.substr(5)));
}

std::string body_excerpt(const std::string& body) {
  // A body that is not valid UTF-8 gives an empty excerpt, so the error then carries the status
  // alone.
  if (!utf8_is_valid(body)) return {};
  return redact_secrets(utf8_cut(body, 400));
}

}  // namespace

McpReplyScanner::McpReplyScanner(std::uint64_t id, bool event_stream) : id_(id), event_stream_(event_stream) {}

std::optional<Json> McpReplyScanner::feed(std::string_view chunk) {
  // The buffer grows first because check_utf8 and scan read from it. The watch gets only the new
  // chunk, so it sees each byte once.
  buffer_.append(chunk);
  check_utf8();
  body_watch_.feed(chunk);
  return scan(false);
}

// Checks only bytes not checked before, so a long body is not validated again with each chunk;
// utf8_to_ marks the end of the valid part. If 10 bytes end in E2 82, the first two of a
// three-byte character, the check stops at 8, and goes on from there once AC arrives.
void McpReplyScanner::check_utf8() {
  // An event stream's lines are mended one by one as they are read.
  if (utf8_bad_ || event_stream_) return;
  // Up to the last character that is whole: a lead byte among the last four
  // whose sequence runs past the end waits for the next chunk.
  std::size_t upto = buffer_.size();
  for (std::size_t i = buffer_.size(); i > utf8_to_ && i + 4 > buffer_.size(); --i) {
    const auto b = static_cast<unsigned char>(buffer_[i - 1]);
    if (utf8_is_continuation(b)) continue;
    // Continuation bytes were skipped above, so a value below 0xC0 is plain ASCII here and needs
    // one byte.
    const std::size_t need = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i - 1 + need > buffer_.size()) upto = i - 1;
    break;
  }
  if (!utf8_is_valid(std::string_view(buffer_).substr(utf8_to_, upto - utf8_to_))) {
    // One bad sequence settles it for the whole body: later chunks are not checked, and scan mends
    // the text before parsing.
    utf8_bad_ = true;
    return;
  }
  utf8_to_ = upto;
}

bool McpReplyScanner::whole_is_utf8() const {
  if (utf8_bad_) return false;
  // Only the unchecked end is validated here. It is not empty when the body stops inside a
  // character, or for an event stream, where check_utf8 does nothing.
  return utf8_to_ == buffer_.size() || utf8_is_valid(std::string_view(buffer_).substr(utf8_to_));
}

std::optional<Json> McpReplyScanner::finish() { return scan(true); }

std::optional<Json> McpReplyScanner::scan(bool at_end) {
  // The whole body as one JSON value, for every content type.
  if (at_end || (body_watch_.closed() && !body_tried_)) {
    body_tried_ = true;
    const std::string_view whole = trim_unicode(buffer_);
    if (!whole.empty()) {
      // A valid body is read in place: copying megabytes only to find
      // nothing to mend doubles the memory the reading walks through. (The
      // trimmed body is valid exactly when the whole one is: white space is.)
      auto parsed = whole_is_utf8() ? parse_json(whole) : parse_json(utf8_sanitize(whole));
      if (parsed && is_matching_reply(*parsed, id_)) return std::move(*parsed);
      // A whole body that is neither a reply nor a notification is handed
      // on too, so the caller can say what it lacks.
      if (parsed && at_end && parsed->is_object() && !parsed->contains("result") &&
          !parsed->contains("error") && !parsed->contains("method")) {
        return std::move(*parsed);
      }
    }
  }
  if (!event_stream_) return std::nullopt;
  // Each pass takes one complete line and moves consumed_ behind it, so the next call goes on
  // where this one stopped. An empty line ends an event.
  for (;;) {
    const std::size_t newline = buffer_.find('\n', consumed_);
    if (newline == std::string::npos) break;
    std::string_view line(buffer_.data() + consumed_, newline - consumed_);
    // This must come before tail_fed_ is reset, as part of the line may have been fed while it was
    // still unfinished.
    feed_tail(line);
    consumed_ = newline + 1;
    tail_fed_ = 0;
    tail_kind_ = TailKind::Unknown;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (auto reply = reply_from_event_data(data_, id_)) return reply;
      // The event was a notification, another request's reply or unreadable, so its data and watch
      // are dropped before the next one.
      data_.clear();
      event_watch_ = JsonCloseWatch();
      event_tried_ = false;
      continue;
    }
    add_event_line(data_, line);
  }
  // The event still being received, with the unfinished line: parsed once
  // when its data has closed, or at the end of the body.
  std::string_view rest(buffer_.data() + consumed_, buffer_.size() - consumed_);
  feed_tail(rest);
  if (!at_end && (event_tried_ || !event_watch_.closed())) return std::nullopt;
  event_tried_ = true;
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  // Works on a copy because the unfinished line is added to data_ itself once its newline arrives;
  // otherwise it would be there twice.
  std::string pending = data_;
  if (!rest.empty()) add_event_line(pending, rest);
  return reply_from_event_data(pending, id_);
}

// Feeds the part of the current line not yet seen to the event's watch,
// once the line is known to be a data line.
void McpReplyScanner::feed_tail(std::string_view line) {
  if (tail_kind_ == TailKind::Unknown) {
    const std::string_view start = trim_ascii_start(line);
    if (start.size() < 5) return;  // not yet known
    tail_kind_ = start.substr(0, 5) == "data:" ? TailKind::Data : TailKind::Other;
    // Feeding starts just behind "data:". For " data:{" the line has 7 characters and start has 6,
    // so this gives 7 - 6 + 5 = 6, the position of the brace.
    tail_fed_ = line.size() - start.size() + 5;
  }
  if (tail_kind_ != TailKind::Data || tail_fed_ >= line.size()) return;
  event_watch_.feed(line.substr(tail_fed_));
  tail_fed_ = line.size();
}

// A numeric id must equal the request's, but a missing, null or string id is let through for the
// caller to judge. For request 7, an id of 8 is skipped while "x" is accepted. Requiring result or
// error keeps notifications out.
bool is_matching_reply(const Json& value, std::uint64_t id) {
  if (!value.is_object()) return false;
  if (!value.contains("result") && !value.contains("error")) return false;
  const auto it = value.find("id");
  if (it == value.end() || it->is_null() || it->is_string()) return true;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() == id;
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    // The sign is tested before the cast, since -1 would otherwise turn into the largest unsigned
    // value.
    return v >= 0 && static_cast<std::uint64_t>(v) == id;
  }
  return false;
}

// Empty data, bad JSON and foreign replies all give nothing, so the scan simply goes on to the
// next event.
std::optional<Json> reply_from_event_data(std::string_view data, std::uint64_t id) {
  const std::string_view trimmed = trim_unicode(data);
  if (trimmed.empty()) return std::nullopt;
  Result<Json> parsed = parse_json(trimmed);
  if (!parsed || !is_matching_reply(*parsed, id)) return std::nullopt;
  return std::move(*parsed);
}

// Runs a complete text through the same scanner as a live response, as a single chunk followed by
// the end.
std::optional<Json> find_jsonrpc_reply(std::string_view text, std::uint64_t id, bool event_stream) {
  McpReplyScanner scanner(id, event_stream);
  if (auto reply = scanner.feed(text)) return reply;
  return scanner.finish();
}

Result<McpHttpClient> open_mcp_http_client(const McpServerConfig& config, const HttpHeaders& extra_headers) {
  McpHttpClient client;
  client.server_name = config.name;
  client.url = std::string(trim_unicode(config.url.value_or("")));
  // A missing url and one of only white space both end here.
  if (client.url.empty()) return fail_text(fmt::format("MCP server '{}' has no url", config.name));
  for (const auto& [name, value] : config.headers) client.headers.push_back({name, resolve_mcp_value(value)});
  for (const HttpHeader& header : extra_headers) client.headers.push_back(header);
  // The limit is read once, at opening; changing the limits later does not affect this client's
  // requests.
  client.timeout = mcp_limits().request_timeout;
  HttpClientOptions options;
  options.timeout = client.timeout;
  options.connect_timeout = std::chrono::milliseconds(15000);
  options.user_agent = std::string(kMcpHttpUserAgent);
  Result<HttpClient> http = HttpClient::create(options);
  if (!http) return fail_text(fmt::format("MCP http client for '{}': {}", config.name, http.error().text()));
  // Shared so that the worker sending the initialized notification can keep the connection object
  // alive after the client is gone.
  client.http = std::make_shared<HttpClient>(std::move(*http));
  return client;
}

Result<McpHttpReply> send_mcp_http_post(const HttpClient& http, const std::string& url,
                                        const HttpHeaders& headers,
                                        const std::optional<std::string>& session_id, std::uint64_t id,
                                        const Json& body, Clock::time_point deadline, std::stop_token stop) {
  const McpLimits limits = mcp_limits();
  HttpRequest request = post_request(url, headers, session_id, body);
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The cast drops fractions, so less than one millisecond left also counts as timed out, and
  // nothing is sent.
  if (remaining.count() <= 0) return fail_text("MCP request timed out");
  request.timeout = remaining;

  McpHttpReply out;
  int status = 0;
  bool event_stream = false;
  bool head_seen = false;
  std::optional<McpReplyScanner> scanner;
  std::string error_body;
  std::optional<std::string> failure;
  std::optional<Json> reply;
  HttpStreamHandlers handlers;
  handlers.on_head = [&](const HttpResponseHead& head) {
    head_seen = true;
    status = head.status;
    if (auto sid = head.header("mcp-session-id"); sid && visible_ascii(*sid)) out.session_id = *sid;
    std::string content_type = head.header("content-type").value_or("");
    if (!visible_ascii(content_type)) content_type.clear();
    event_stream = content_type.find("text/event-stream") != std::string::npos;
    // The scanner is made here because its mode depends on the Content-Type; on_chunk relies on
    // the head having come first.
    scanner.emplace(id, event_stream);
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    if (status < 200 || status > 299) {
      // Keeps at most 64 KiB of an error body; the rest is still received but thrown away.
      if (error_body.size() < 64 * 1024) error_body.append(chunk.substr(0, 64 * 1024 - error_body.size()));
      return true;
    }
    // Tested before feeding, so the chunk that would pass the limit is never buffered.
    if (scanner->size() + chunk.size() > limits.max_http_body_bytes) {
      failure = "MCP response too large";
      return false;
    }
    if (auto found = scanner->feed(chunk)) {
      reply = std::move(found);
      // Stops the transfer, since a server may hold an event stream open long after the reply.
      return false;
    }
    return true;
  };
  Result<HttpResponseHead> sent = http.send_streaming(request, handlers, stop);
  // When on_chunk stopped the transfer, failure or reply holds the outcome, so both are looked at
  // before the state of the transfer itself.
  if (failure) return fail_text(*failure);
  // The time limit covers reading the reply, not only receiving it.
  if (reply && Clock::now() > deadline) return fail_text("MCP request timed out");
  if (reply) {
    out.reply = std::move(*reply);
    return out;
  }
  if (!sent) {
    if (!head_seen) return fail_text(fmt::format("MCP request failed: {}", sent.error().text()));
    if (sent.error().is(std::errc::timed_out)) return fail_text("MCP request timed out");
    return fail_text(fmt::format("MCP read body: {}", sent.error().text()));
  }
  if (status < 200 || status > 299) {
    return fail_text(fmt::format("MCP HTTP {}: {}", status, body_excerpt(error_body)));
  }
  // Reached when the body ended without a reply being recognised on the way, for instance a last
  // event with no empty line after it.
  if (auto found = scanner->finish()) {
    if (Clock::now() > deadline) return fail_text("MCP request timed out");
    out.reply = std::move(*found);
    return out;
  }
  return fail_text(event_stream ? "MCP: no matching JSON-RPC reply in SSE stream" : "MCP: bad JSON response");
}

Result<Json> mcp_http_request(McpHttpClient& client, std::string_view method, const Json& params,
                              std::stop_token stop) {
  // The id is used up even if the request fails, so a late numbered reply to an earlier request
  // cannot match a new one.
  const std::uint64_t id = client.next_id++;
  const Json body = mcp_jsonrpc_request(id, method, params);
  // Each request has its own full time limit, so initialize and the call after it do not share
  // one.
  const auto deadline = Clock::now() + client.timeout;
  Result<McpHttpReply> sent = send_mcp_http_post(*client.http, client.url, client.headers, client.session_id,
                                                 id, body, deadline, stop);
  if (!sent) return sent.error();
  if (sent->session_id) client.session_id = sent->session_id;
  // The scanner also lets through replies without a numeric id and, at the end, objects with
  // neither result nor error; these checks decide about them.
  if (auto problem = mcp_reply_id_problem(sent->reply, id, method)) return fail_text(*problem);
  return mcp_reply_result(sent->reply, method);
}

void send_mcp_http_initialized(const McpHttpClient& client, const Json& params) {
  HttpRequest request = post_request(client.url, client.headers, client.session_id,
                                     mcp_jsonrpc_notification("notifications/initialized", params));
  // A short limit, so that a server which never answers does not hold the worker for long.
  request.timeout = std::chrono::milliseconds(2000);
  // The lambda owns the request and a share of the HTTP client, because the caller's McpHttpClient
  // may be destroyed while the worker still runs.
  start_mcp_worker([http = client.http, request = std::move(request)](std::stop_token stop) {
    // Nobody waits for the answer; servers need not send one.
    (void)http->send(request, stop);
  });
}

// Opens a client for this one call and drops it afterwards, so no session is kept between calls.
// The first step that fails ends the call with its error text, and stop applies to both requests.
McpOutcome call_http_mcp_tool_once(const McpServerConfig& config, const std::string& tool,
                                   const Json& arguments, std::stop_token stop,
                                   const HttpHeaders& extra_headers) {
  Result<McpHttpClient> client = open_mcp_http_client(config, extra_headers);
  if (!client) return McpOutcome::failure(client.error().text());
  if (Result<Json> init = mcp_http_request(*client, "initialize", mcp_initialize_params(), stop); !init) {
    return McpOutcome::failure(init.error().text());
  }
  send_mcp_http_initialized(*client, Json::object());
  Json params = Json::object();
  params["name"] = tool;
  params["arguments"] = arguments;
  Result<Json> result = mcp_http_request(*client, "tools/call", params, stop);
  if (!result) return McpOutcome::failure(result.error().text());
  return mcp_call_result_text(*result);
}

Result<std::vector<McpServerTool>> list_http_mcp_tools_with(const McpServerConfig& config,
                                                            const HttpHeaders& extra_headers) {
  Result<McpHttpClient> client = open_mcp_http_client(config, extra_headers);
  if (!client) return client.error();
  // No stop token is given here, so a silent server is ended by the client's time limit.
  if (Result<Json> init = mcp_http_request(*client, "initialize", mcp_initialize_params()); !init) {
    return init.error();
  }
  send_mcp_http_initialized(*client, Json::object());
  Result<Json> result = mcp_http_request(*client, "tools/list", Json::object());
  if (!result) return result.error();
  return parse_mcp_tool_list(*result, config.name);
}

// The directory is left unnamed because listing over HTTP takes everything from the config.
Result<std::vector<McpServerTool>> list_http_mcp_tools(const std::filesystem::path&,
                                                       const McpServerConfig& config) {
  return list_http_mcp_tools_with(config, {});
}

}  // namespace mossvane
