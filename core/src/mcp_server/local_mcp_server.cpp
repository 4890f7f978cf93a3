// <utility> before any Boost header: g++ 12 in C++20 mode needs it.
#include <utility>

#include "mcp_server/local_mcp_server.hpp"

#include <fmt/format.h>
#include <array>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace mossvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Failures come back as codes, not exceptions.
auto with(beast::error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

std::optional<std::string> header_value(const http::request<http::string_body>& request, http::field field) {
  auto it = request.find(field);
  if (it == request.end()) return std::nullopt;
  return std::string(it->value());
}

asio::awaitable<bool> write_response(beast::tcp_stream& stream, const McpHttpResponse& answer,
                                     bool keep_alive, std::chrono::milliseconds limit) {
  http::response<http::string_body> response{static_cast<http::status>(answer.status), 11};
  if (!answer.content_type.empty()) response.set(http::field::content_type, answer.content_type);
  if (!answer.allow.empty()) response.set(http::field::allow, answer.allow);
  response.body() = answer.body;
  response.keep_alive(keep_alive);
  response.prepare_payload();
  beast::error_code ec;
  stream.expires_after(limit);
  co_await http::async_write(stream, response, with(ec));
  co_return !ec && keep_alive;
}

// The peer may still be sending a body nobody will read: closing at once
// would reset the connection and lose the answer, so stop sending and drop
// whatever arrives until the peer closes its side (or the time is up).
asio::awaitable<void> close_after_answer(beast::tcp_stream& stream, std::chrono::milliseconds limit) {
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 16384> sink;
  stream.expires_after(limit);
  while (!ec) co_await stream.async_read_some(asio::buffer(sink), with(ec));
}

struct ServeState {
  std::shared_ptr<SharedWorkspacePath> workspace;
  std::uint16_t port = 0;
  SandboxMode sandbox = SandboxMode::Advisory;
  std::chrono::milliseconds request_timeout{0};
};

// Every read and write has a deadline: a peer that connects and stays
// silent, or stalls halfway through a request, is dropped when it passes.
asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const ServeState> state) {
  beast::tcp_stream stream(std::move(socket));
  const std::chrono::milliseconds limit = state->request_timeout;
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kLocalMcpBodyLimit);
    beast::error_code head_ec;
    stream.expires_after(limit);
    co_await http::async_read_header(stream, buffer, parser, with(head_ec));
    if (head_ec && head_ec != http::error::body_limit) co_return;
    const auto& request = parser.get();
    const McpHttpRequestHead head{std::string(request.method_string()), std::string(request.target()),
                                  header_value(request, http::field::host),
                                  header_value(request, http::field::origin),
                                  header_value(request, http::field::content_type)};
    std::optional<McpHttpResponse> early = check_mcp_request_head(head, state->port);
    // A refused peer's body is never read.
    if (early && early->status == 403) {
      co_await write_response(stream, *early, false, limit);
      co_await close_after_answer(stream, limit);
      co_return;
    }
    bool keep_alive = request.keep_alive();
    McpHttpResponse answer;
    if (head_ec) {
      answer = mcp_body_too_large();
      keep_alive = false;
    } else {
      if (beast::iequals(request[http::field::expect], "100-continue")) {
        http::response<http::empty_body> go_on{http::status::continue_, 11};
        beast::error_code ec;
        stream.expires_after(limit);
        co_await http::async_write(stream, go_on, with(ec));
        if (ec) co_return;
      }
      beast::error_code body_ec;
      stream.expires_after(limit);
      co_await http::async_read(stream, buffer, parser, with(body_ec));
      if (body_ec == http::error::body_limit) {
        answer = mcp_body_too_large();
        keep_alive = false;
      } else if (body_ec == http::error::end_of_stream || body_ec == asio::error::eof ||
                 body_ec == beast::error::timeout) {
        co_return;
      } else if (body_ec) {
        answer = mcp_body_unreadable(body_ec.message());
        keep_alive = false;
      } else if (early) {
        answer = std::move(*early);
      } else {
        answer = handle_mcp_post(*state->workspace, parser.get().body(), state->sandbox);
      }
    }
    if (!co_await write_response(stream, answer, keep_alive, limit)) {
      co_await close_after_answer(stream, limit);
      co_return;
    }
  }
}

asio::awaitable<void> accept_connections(tcp::acceptor& acceptor, std::shared_ptr<const ServeState> state) {
  while (true) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(with(ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), state), asio::detached);
  }
}

// The first port of the range a listener binds on 127.0.0.1.
std::optional<tcp::acceptor> bind_first_free(asio::io_context& io, LocalMcpPorts ports) {
  const auto loopback = asio::ip::make_address_v4("127.0.0.1");
  for (unsigned port = ports.first; port <= ports.last; ++port) {
    tcp::acceptor acceptor(io);
    beast::error_code ec;
    const tcp::endpoint endpoint(loopback, static_cast<std::uint16_t>(port));
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
  }
  return std::nullopt;
}

}  // namespace

std::string local_mcp_url(std::uint16_t port) { return fmt::format("http://127.0.0.1:{}/mcp", port); }

// The loop is ended under the lock, so it cannot detach (and its I/O context
// go away) halfway through.
void LocalMcpStop::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (end_) end_();
}

void LocalMcpStop::attach(std::function<void()> end) {
  std::lock_guard lock(mutex_);
  end_ = std::move(end);
  if (stopped_) end_();
}

void LocalMcpStop::detach() {
  std::lock_guard lock(mutex_);
  end_ = nullptr;
}

void run_mcp_server_thread(Sender<LocalMcpReport> report, std::shared_ptr<SharedWorkspacePath> workspace,
                           LocalMcpServeOptions options) {
  std::optional<asio::io_context> io;
  try {
    io.emplace(1);
  } catch (const std::exception& e) {
    report.send(fail_text(fmt::format("the local MCP server's I/O loop could not start: {}", e.what())));
    return;
  }
  std::optional<tcp::acceptor> acceptor = bind_first_free(*io, options.ports);
  if (!acceptor) {
    report.send(
        fail_text(fmt::format("no free port from {} to {}", options.ports.first, options.ports.last)));
    return;
  }
  auto state = std::make_shared<ServeState>();
  state->workspace = std::move(workspace);
  state->port = acceptor->local_endpoint().port();
  state->sandbox = options.sandbox;
  state->request_timeout = options.request_timeout;
  report.send(state->port);
  asio::co_spawn(*io, accept_connections(*acceptor, state), asio::detached);
  if (options.stop) options.stop->attach([&io] { io->stop(); });
  io->run();
  if (options.stop) options.stop->detach();
}

}  // namespace mossvane
