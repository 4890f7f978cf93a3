// <utility> before any Boost header: g++ 12 in C++20 mode needs it.
#include <utility>

#include "mcp_server/local_mcp_server.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/thread_name.hpp"
#include "mcp_server/local_mcp.hpp"
#include "net/socket_owner.hpp"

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

// What the worker threads share with the loop. Workers outlive the loop
// when a stop gives up on them: once the loop is gone their answers are
// dropped here instead of being posted to it.
//
// The worker threads stand between calls (starting a thread per call cost
// more than a quick tool itself); they are started as calls need them, up
// to the loop's limit, and end once the line is closed.
struct CallLine : std::enable_shared_from_this<CallLine> {
  std::mutex mutex;
  std::condition_variable idle;
  std::condition_variable work;
  asio::io_context* io = nullptr;
  std::size_t running = 0;
  std::vector<SharedFlag> cancels;  // of the running calls
  std::deque<std::function<void()>> jobs;
  std::size_t threads = 0;       // standing workers
  std::size_t idle_threads = 0;  // of them, waiting for a job
  bool closed = false;

  // The loop bounds the calls it hands over, so a job never waits long for
  // a thread.
  void submit(std::function<void()> job) {
    std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
    // Each waiting thread takes one job, woken or still waking.
    if (jobs.size() <= idle_threads) {
      work.notify_one();
      return;
    }
    ++threads;
    std::thread([self = shared_from_this()] { self->serve(); }).detach();
  }

  void serve() {
    set_current_thread_name("mcp-call");
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle_threads;
      work.wait(lock, [this] { return closed || !jobs.empty(); });
      --idle_threads;
      if (jobs.empty()) break;
      std::function<void()> job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    --threads;
  }

  void cancel_all() {
    std::lock_guard lock(mutex);
    for (const SharedFlag& flag : cancels) flag->store(true);
  }
  // Waits at most `grace` for the running calls to end.
  void wait_idle(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex);
    idle.wait_for(lock, grace, [this] { return running == 0; });
  }
  void close() {
    std::lock_guard lock(mutex);
    io = nullptr;
    closed = true;
    work.notify_all();
  }
};

// A call's answer, handed from its worker to the waiting connection.
struct CallSlot {
  std::optional<McpHttpResponse> answer;
  asio::steady_timer* waiting = nullptr;  // the loop's side, while it waits
};

struct ServeState {
  std::shared_ptr<SharedWorkspacePath> workspace;
  std::uint16_t port = 0;
  std::function<SandboxMode()> sandbox;
  std::chrono::milliseconds request_timeout{0};
  std::size_t tool_workers = 1;
  std::size_t max_connections = 1;
  std::shared_ptr<CallLine> line = std::make_shared<CallLine>();
  // The rest belongs to the loop's thread.
  // Set once the loop stopped: the waits still pending are being torn down
  // with it, and nobody is to be woken any more.
  bool stopped = false;
  std::size_t open_connections = 0;
  asio::steady_timer* accept_waiting = nullptr;  // the accept loop, at the cap
  std::size_t busy_workers = 0;
  std::deque<asio::steady_timer*> worker_waiting;  // calls waiting for a worker
};

// Clears a pointer to a waiting timer when the wait ends, however it ends
// (a stop destroys waiting coroutines with the loop).
template <class Clear>
struct OnExit {
  Clear clear;
  ~OnExit() { clear(); }
};
template <class Clear>
OnExit(Clear) -> OnExit<Clear>;

asio::awaitable<void> wait_until_woken(asio::steady_timer& timer) {
  timer.expires_at(asio::steady_timer::time_point::max());
  beast::error_code ec;
  co_await timer.async_wait(with(ec));
}

// The call's answer from a worker thread: the tool may take minutes (a
// verification), and the loop keeps serving meanwhile.
asio::awaitable<McpHttpResponse> answer_on_worker(std::shared_ptr<ServeState> state,
                                                  std::optional<std::filesystem::path> root, Json request) {
  auto executor = co_await asio::this_coro::executor;
  while (state->busy_workers >= state->tool_workers) {
    asio::steady_timer turn(executor);
    state->worker_waiting.push_back(&turn);
    OnExit forget{[&] { std::erase(state->worker_waiting, &turn); }};
    co_await wait_until_woken(turn);
  }
  ++state->busy_workers;
  // Every waiter looks again (one wake-up could be lost when two calls end
  // before the first woken waiter runs); those that find no worker wait on.
  OnExit release{[&] {
    --state->busy_workers;
    if (state->stopped) return;
    for (asio::steady_timer* waiting : state->worker_waiting) waiting->cancel();
  }};

  LocalMcpCall call;
  call.cancel = make_shared_flag();
  auto slot = std::make_shared<CallSlot>();
  const std::shared_ptr<CallLine> line = state->line;
  {
    std::lock_guard lock(line->mutex);
    ++line->running;
    line->cancels.push_back(call.cancel);
  }
  line->submit([line, slot, call, sandbox = state->sandbox, root = std::move(root),
                request = std::move(request)]() mutable {
    // The setting may be a file to read: done here, off the loop.
    call.sandbox = sandbox ? sandbox() : SandboxMode::Advisory;
    McpHttpResponse answer = answer_mcp_request(root, request, call);
    std::lock_guard lock(line->mutex);
    if (line->io != nullptr) {
      asio::post(*line->io, [slot, answer = std::move(answer)]() mutable {
        slot->answer = std::move(answer);
        if (slot->waiting != nullptr) slot->waiting->cancel();
      });
    }
    std::erase(line->cancels, call.cancel);
    --line->running;
    line->idle.notify_all();
  });

  asio::steady_timer done(executor);
  slot->waiting = &done;
  OnExit unhook{[&] { slot->waiting = nullptr; }};
  while (!slot->answer) co_await wait_until_woken(done);
  co_return std::move(*slot->answer);
}

// The answer to a request whose body was read: parsed here, answered here
// unless it runs a tool.
asio::awaitable<McpHttpResponse> answer_body(std::shared_ptr<ServeState> state, const std::string& body) {
  McpParsedBody parsed = parse_mcp_body(body);
  if (!parsed.request) co_return std::move(parsed.refusal);
  std::optional<std::filesystem::path> root = state->workspace->get();
  if (!mcp_request_runs_a_tool(root, *parsed.request)) co_return answer_mcp_request(root, *parsed.request);
  co_return co_await answer_on_worker(state, std::move(root), std::move(*parsed.request));
}

// Counts a connection while it is served; its end lets the accept loop go
// on when it waits at the cap.
struct ConnectionSlot {
  explicit ConnectionSlot(std::shared_ptr<ServeState> s) : state(std::move(s)) { ++state->open_connections; }
  ~ConnectionSlot() {
    --state->open_connections;
    if (!state->stopped && state->accept_waiting != nullptr) state->accept_waiting->cancel();
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  std::shared_ptr<ServeState> state;
};

// Another user's connection: answered without reading a byte of it, then
// closed once the peer had a moment to take the answer.
asio::awaitable<void> refuse_stranger(beast::tcp_stream& stream) {
  const McpHttpResponse answer{
      403, "text/plain; charset=utf-8", {}, "Forbidden: the server answers its own user's programs only"};
  constexpr std::chrono::milliseconds kRefusalLimit{1000};
  co_await write_response(stream, answer, false, kRefusalLimit);
  co_await close_after_answer(stream, kRefusalLimit);
}

// Every read and write has a deadline: a peer that connects and stays
// silent, or stalls halfway through a request, is dropped when it passes.
asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<ServeState> state,
                                       std::unique_ptr<ConnectionSlot> counted) {
  // Held (and so counted) until the connection ends.
  const std::unique_ptr<ConnectionSlot> slot = std::move(counted);
  const bool own_user = peer_is_own_user(socket.native_handle());
  beast::tcp_stream stream(std::move(socket));
  if (!own_user) {
    co_await refuse_stranger(stream);
    co_return;
  }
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
        // No deadline while a tool works: the call has its own limits.
        stream.expires_never();
        answer = co_await answer_body(state, parser.get().body());
      }
    }
    if (!co_await write_response(stream, answer, keep_alive, limit)) {
      co_await close_after_answer(stream, limit);
      co_return;
    }
  }
}

// Accepts while fewer than the cap are open. An accept that fails for a
// reason other than the stop (no descriptors left, say) is retried after a
// pause that doubles up to a second, so the loop never spins.
asio::awaitable<void> accept_connections(tcp::acceptor& acceptor, std::shared_ptr<ServeState> state) {
  auto executor = co_await asio::this_coro::executor;
  constexpr std::chrono::milliseconds kFirstPause{20}, kLongestPause{1000};
  std::chrono::milliseconds pause = kFirstPause;
  while (true) {
    while (state->open_connections >= state->max_connections) {
      asio::steady_timer freed(executor);
      state->accept_waiting = &freed;
      OnExit unhook{[&] { state->accept_waiting = nullptr; }};
      co_await wait_until_woken(freed);
    }
    beast::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(with(ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      asio::steady_timer wait(executor, pause);
      co_await wait.async_wait(with(ec));
      pause = std::min(pause * 2, kLongestPause);
      continue;
    }
    pause = kFirstPause;
    // Counted from here: the connection's coroutine starts later.
    auto counted = std::make_unique<ConnectionSlot>(state);
    asio::co_spawn(executor, serve_connection(std::move(socket), state, std::move(counted)), asio::detached);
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
  // Started while the application is built, the thread would otherwise
  // carry the boot thread's name for as long as it listens.
  set_current_thread_name(kLocalMcpThreadName);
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
  state->sandbox = std::move(options.sandbox);
  state->request_timeout = options.request_timeout;
  state->tool_workers = std::max<std::size_t>(1, options.tool_workers);
  state->max_connections = std::max<std::size_t>(1, options.max_connections);
  const std::shared_ptr<CallLine> line = state->line;
  line->io = &*io;
  report.send(state->port);
  asio::co_spawn(*io, accept_connections(*acceptor, state), asio::detached);
  if (options.stop) {
    options.stop->attach([&io, line] {
      line->cancel_all();
      io->stop();
    });
  }
  io->run();
  if (options.stop) options.stop->detach();
  state->stopped = true;
  // Cancelled calls usually end at once (their commands are killed); one
  // that does not is left behind rather than holding the stop.
  line->wait_idle(options.stop_grace);
  line->close();
  acceptor.reset();
  io.reset();
}

}  // namespace mossvane
