/*
 * Runs an MCP server as a child process and exchanges JSON-RPC messages with it, one per line,
 * over pipes. One thread turns standard output into a queue of lines, which a request drains until
 * it finds the reply with its own id; a second thread collects standard error for failure texts.
 * Both threads also watch a stop descriptor, through which the destructor ends them after killing
 * the process. A new client has to be initialized before tools are requested. The free functions
 * at the end build messages and turn replies into results or error texts.
 */
#include "mcp/stdio_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/log.hpp"
#include "base/redact.hpp"
#include "base/subreaper.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace mossvane {

namespace {

// How long a closed server's last standard-error lines are waited for. The
// pipe closes with the process, so this bound is only reached on a loaded
// machine or when a child of the server still holds the pipe.
constexpr std::chrono::milliseconds kStderrCloseWait{2000};
// spawn sets this variable to a fresh UUID for each client and end_descendants searches for it, so
// both must use the same name. Processes started by the server normally inherit it.
constexpr const char* kMcpServerMarkEnv = "MOSSVANE_MCP_SERVER_ID";

using Clock = std::chrono::steady_clock;

// A function-local static is built on first use, so the limits can be read or set even during
// static initialization. `limits_value` may only be touched while this mutex is held.
std::mutex& limits_mutex() {
  static std::mutex mutex;
  return mutex;
}
McpLimits& limits_value() {
  static McpLimits limits;
  return limits;
}

// A negative descriptor is passed over because spawn also hands in standard error, which may be
// absent. The flags are read first so that adding O_NONBLOCK keeps the others.
void set_nonblocking(int fd) {
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits until `fd` is ready or the stop descriptor fires. False on stop.
bool wait_readable(int fd, int stop_fd) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The stop is checked before the data, so a server that never pauses its output cannot hold up
    // the destructor. A hang-up or error on `fd` counts as ready too, and the read that follows
    // reports it.
    if (fds[1].revents != 0) return false;
    return true;
  }
}

// Reads `fd` until its end, a read error or the stop descriptor, handing each
// chunk to `take`; a false from `take` ends the reading early.
template <typename Take>
void read_chunks(int fd, int stop_fd, Take take) {
  char buffer[8192];
  while (wait_readable(fd, stop_fd)) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // The descriptors are non-blocking: a wake-up without data goes back to the poll instead of
      // ending the reader.
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    if (n == 0) return;
    // The view points into `buffer`, which the next read overwrites, so `take` must copy what it
    // wants to keep.
    if (!take(std::string_view(buffer, static_cast<std::size_t>(n)))) return;
  }
}

// Drops one carriage return, so a line ended by CRLF parses like any other, and repairs invalid
// UTF-8 before the text reaches the JSON parser or an error message.
std::string clean_line(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!utf8_is_valid(line)) return utf8_sanitize(line);
  return line;
}

std::string with_tail(std::string head, const std::string& tail) {
  if (tail.empty()) return head;
  return head + ". stderr:\n" + tail;
}

// Reads an optional sign and then digits only: `+7` gives 7, while `-` and `7a` give nothing.
std::optional<std::int64_t> read_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum fits.
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests for overflow before it happens. At -922337203685477580 a further digit 8 still fits
    // and gives exactly the minimum; for a 9 the bound is -922337203685477579, so the text is
    // refused.
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart in 64 bits, so 9223372036854775808 without a minus
    // sign is refused here instead of overflowing in the negation.
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace

// Returns a copy, so a caller keeps one consistent set of limits even if they are replaced while
// it works.
McpLimits mcp_limits() {
  std::lock_guard lock(limits_mutex());
  return limits_value();
}

void set_mcp_limits(const McpLimits& limits) {
  std::lock_guard lock(limits_mutex());
  limits_value() = limits;
}

// spawn clears the environment, so besides these names a server sees only what its config lists
// and the mark. Names that are not set in this process are skipped.
const std::vector<std::string_view>& mcp_inherited_env_names() {
  static const std::vector<std::string_view> names = {
      "PATH", "PATHEXT", "HOME",     "USERPROFILE", "HOMEDRIVE", "HOMEPATH",
      "TMP",  "TEMP",    "TMPDIR",   "SYSTEMROOT",  "WINDIR",    "COMSPEC",
      "LANG", "LC_ALL",  "LC_CTYPE", "TERM",        "APPDATA",   "LOCALAPPDATA"};
  return names;
}

Json mcp_initialize_params() {
  Json params = Json::object();
  params["protocolVersion"] = "2024-11-05";
  params["capabilities"] = Json::object();
  Json info = Json::object();
  info["name"] = "mossvane";
  info["version"] = "0.2.10";
  params["clientInfo"] = std::move(info);
  return params;
}

// Each resource is put into `client` as soon as it exists. Any early return after the launch
// therefore runs the destructor, which kills the process and stops a reader that has already
// started.
Result<std::unique_ptr<McpStdioClient>> McpStdioClient::spawn(const McpServerConfig& config) {
  if (!config.command || trim_unicode(*config.command).empty()) {
    return fail_text(fmt::format("MCP server '{}' has no command", config.name));
  }
  ProcessLaunch launch;
  launch.program = *config.command;
  launch.args = config.args;
  launch.clear_env = true;
  for (std::string_view name : mcp_inherited_env_names()) {
    if (const char* value = std::getenv(std::string(name).c_str())) launch.set_env.emplace_back(name, value);
  }
  for (const auto& [name, value] : config.env) launch.set_env.emplace_back(name, resolve_mcp_value(value));
  launch.stdin_mode = StdinMode::Pipe;
  launch.stdout_mode = OutputMode::Capture;
  launch.stderr_mode = OutputMode::Capture;
  launch.grouping = ProcessGrouping::NewGroup;

  std::unique_ptr<McpStdioClient> client(new McpStdioClient(config.name));
  // A process the server starts may leave its group (setsid) and keep its
  // standard output open: the mark finds it when the server is ended.
  client->mark_ = new_uuid_v4();
  launch.set_env.emplace_back(kMcpServerMarkEnv, client->mark_);
  Result<ChildProcess> child = ChildProcess::spawn(launch);
  if (!child) {
    return fail_text(fmt::format("failed to launch MCP server '{}': {}", config.name, child.error().text()));
  }
  client->child_ = std::move(*child);
  client->pid_ = client->child_.pid();
  if (client->child_.stdin_fd() < 0) return fail_text("no stdin pipe");
  if (client->child_.stdout_fd() < 0) return fail_text("no stdout pipe");
  set_nonblocking(client->child_.stdin_fd());
  set_nonblocking(client->child_.stdout_fd());
  set_nonblocking(client->child_.stderr_fd());
  // Must exist before the readers start, because they poll it from their first wait.
  client->stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (client->stop_fd_ < 0) return errno_error(errno, "failed to start the MCP server's readers");
  try {
    // The thread keeps a raw pointer. The client lives on the heap, so its address does not change
    // when the unique_ptr is returned, and the destructor joins the thread before the object goes.
    client->stdout_reader_ = std::thread([c = client.get(), fd = client->child_.stdout_fd()] {
      set_current_thread_name("mcp-stdout");
      c->read_stdout(fd);
    });
    if (client->child_.stderr_fd() >= 0) {
      client->stderr_reader_ = std::thread([c = client.get(), fd = client->child_.stderr_fd()] {
        set_current_thread_name("mcp-stderr");
        c->read_stderr(fd);
      });
    }
  } catch (const std::exception& e) {
    return fail_text(
        fmt::format("failed to start the readers of MCP server '{}': {}", config.name, e.what()));
  }
  return client;
}

// Kills the child first, then looks for marked processes that outlived it. The search needs the
// subreaper role, since only then are orphaned descendants handed to this process. It can run
// twice, from a request and again from the destructor.
void McpStdioClient::end_descendants() {
  if (child_.valid()) child_.signal(SIGKILL);
  if (is_child_subreaper() && !mark_.empty()) {
    end_marked_descendants(kMcpServerMarkEnv, mark_, std::chrono::milliseconds(500));
  }
}

McpStdioClient::~McpStdioClient() {
  end_descendants();
  if (stop_fd_ >= 0) {
    // Nobody reads this value back, so the descriptor stays readable and one write wakes both
    // readers.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_fd_, &one, sizeof one);
  }
  if (stdout_reader_.joinable()) stdout_reader_.join();
  if (stderr_reader_.joinable()) stderr_reader_.join();
  // Closed only after both joins: a reader still polling could otherwise end up watching a reused
  // descriptor number.
  if (stop_fd_ >= 0) ::close(stop_fd_);
  // `child_` goes last: its handle hands the killed process to the reaper.
}

// Marks the queue as finished and wakes the waiting requests; lines already queued stay readable.
// The first reason wins, so the reader's later call without one does not erase the reason a
// request has set.
void McpStdioClient::close_lines(std::optional<std::string> reason) {
  {
    std::lock_guard lock(lines_mutex_);
    lines_closed_ = true;
    if (reason && !close_reason_) close_reason_ = std::move(reason);
  }
  lines_ready_.notify_all();
}

// Cuts the stream into lines whatever the chunk borders are: a chunk `{"a":1}\n{"b"` queues the
// first object and keeps `{"b"` until the rest arrives.
void McpStdioClient::read_stdout(int fd) {
  std::string partial;
  bool overlong = false;
  try {
    read_chunks(fd, stop_fd_, [&](std::string_view chunk) {
      std::vector<std::string> complete;
      while (!chunk.empty()) {
        const std::size_t newline = chunk.find('\n');
        if (newline == std::string_view::npos) {
          partial.append(chunk);
          break;
        }
        partial.append(chunk.substr(0, newline));
        chunk.remove_prefix(newline + 1);
        // The newline is not counted, so a line of exactly `max_line_bytes` still passes.
        if (partial.size() > limits_.max_line_bytes) break;
        complete.push_back(clean_line(std::move(partial)));
        partial.clear();
      }
      // Also catches a line whose newline has not come yet, so `partial` never grows past the
      // limit by more than one chunk of 8192 bytes.
      if (partial.size() > limits_.max_line_bytes) {
        overlong = true;
        return false;
      }
      if (!complete.empty()) {
        {
          std::lock_guard lock(lines_mutex_);
          for (std::string& line : complete) lines_.push_back(std::move(line));
        }
        lines_ready_.notify_all();
      }
      return true;
    });
    if (overlong) {
      close_lines(
          fmt::format("MCP server '{}' wrote a line of more than {} bytes on its standard output; its "
                      "client was stopped",
                      name_, limits_.max_line_bytes));
      return;
    }
    // A last line without a newline still counts. It is queued before close_lines, so a waiting
    // request finds it before it sees the end.
    if (!partial.empty()) {
      std::lock_guard lock(lines_mutex_);
      lines_.push_back(clean_line(std::move(partial)));
    }
  } catch (const std::exception& e) {
    // An exception leaving a thread would terminate the whole program. After logging, control
    // still reaches close_lines, so requests do not wait for a reader that is gone.
    logf(LogPrefix::Mossvane, "MCP server '{}': standard output reader failed: {}", name_, e.what());
  }
  close_lines(std::nullopt);
}

// Goes on reading after the cap is reached and drops the surplus; if it stopped, the pipe would
// fill up and block the server.
void McpStdioClient::read_stderr(int fd) {
  std::string partial;
  bool overlong = false;
  const auto take_line = [&] {
    std::string line = clean_line(std::move(partial));
    partial.clear();
    overlong = false;
    // The size is tested before the line is added, so the text can pass the cap once: with a cap
    // of 100 and 90 bytes held, a line of 30 is added whole and makes 121.
    std::lock_guard lock(stderr_mutex_);
    // Keeps the beginning of the server's error output.
    if (stderr_text_.size() < limits_.stderr_cap) stderr_text_ += line + "\n";
  };
  try {
    read_chunks(fd, stop_fd_, [&](std::string_view chunk) {
      while (!chunk.empty()) {
        const std::size_t newline = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, newline);
        // Only what could still be kept is worth holding of a long line.
        if (!overlong) partial.append(piece);
        // The rest of an overlong line is skipped until its newline, where take_line resets the
        // flag.
        if (partial.size() > limits_.stderr_cap) {
          partial.resize(limits_.stderr_cap);
          overlong = true;
        }
        if (newline == std::string_view::npos) break;
        chunk.remove_prefix(newline + 1);
        take_line();
      }
      return true;
    });
    if (!partial.empty()) take_line();
  } catch (const std::exception& e) {
    logf(LogPrefix::Mossvane, "MCP server '{}': standard error reader failed: {}", name_, e.what());
  }
  {
    // Reached after an exception as well, so stderr_tail_after_close does not wait out its full
    // time for a reader that has ended.
    std::lock_guard lock(stderr_mutex_);
    stderr_closed_ = true;
  }
  stderr_closed_cv_.notify_all();
}

// Returns as soon as standard error is closed. If the time runs out first, it uses what has been
// collected so far.
std::string McpStdioClient::stderr_tail_after_close(std::chrono::milliseconds wait) const {
  {
    std::unique_lock lock(stderr_mutex_);
    stderr_closed_cv_.wait_for(lock, wait, [&] { return stderr_closed_; });
  }
  return stderr_tail();
}

std::string McpStdioClient::stderr_tail() const {
  std::string text;
  {
    std::lock_guard lock(stderr_mutex_);
    // Copied under the lock so that trimming and redacting do not hold up the reader. `trimmed` is
    // a view into this copy, which must live until the result is built. As only the beginning of
    // the output is kept, this is the tail of that part, not necessarily the server's latest
    // words.
    text = stderr_text_;
  }
  const std::string_view trimmed = trim_unicode(text);
  return redact_secrets(utf8_cut_tail(trimmed, 400));
}

// Tells that the output queue is closed, not that the process has exited. Lines may still be
// waiting in it.
bool McpStdioClient::dead() const {
  std::lock_guard lock(lines_mutex_);
  return lines_closed_;
}

// The pipe is non-blocking and may take only part of a message, so the loop drops what was written
// and goes on with the rest.
Status McpStdioClient::write_all(std::string_view bytes, Clock::time_point deadline, McpCancelFlag cancel) {
  const int fd = child_.stdin_fd();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      return fail_text(fmt::format("write to MCP server: {}", std::strerror(errno)));
    }
    // The server is not reading: wait for room, watching the stop and the
    // deadline like a reply would be.
    if (cancel && cancel->load()) return fail_text(std::string(kMcpCancelledText));
    const auto now = Clock::now();
    if (now >= deadline) return fail_text("write to MCP server: timed out");
    // Waiting for one tick at most lets a cancel be noticed soon. The lower bound of 1 ms below
    // matters when less than a millisecond is left: that rounds to 0 and would make the loop spin.
    const auto wait =
        std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), mcp_limits().tick);
    pollfd out = {fd, POLLOUT, 0};
    ::poll(&out, 1, static_cast<int>(std::max<std::int64_t>(1, wait.count())));
  }
  return ok();
}

// Sends one line and reads the queue until its own reply appears. Lines with another id are thrown
// away, not passed on, so requests on one client must not overlap.
Result<Json> McpStdioClient::request(std::string_view method, const Json& params, McpCancelFlag cancel) {
  const std::uint64_t id = next_id_++;
  const McpLimits limits = mcp_limits();
  // One deadline covers sending, waiting and parsing; a slow write leaves less time for the reply.
  const auto deadline = Clock::now() + limits.request_timeout;
  if (Status written = write_all(dump_json(mcp_jsonrpc_request(id, method, params)) + "\n", deadline, cancel);
      !written)
    return written.error();

  for (;;) {
    if (cancel && cancel->load()) return fail_text(std::string(kMcpCancelledText));
    const auto now = Clock::now();
    if (now >= deadline)
      return fail_text(with_tail(fmt::format("MCP '{}' timed out", method), stderr_tail()));
    // The cast rounds down, so with 0.4 ms left the wait would be 0 and the loop would spin. The
    // extra millisecond carries it past the deadline.
    const auto wait = std::min(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1),
        limits.tick);
    std::string line;
    {
      std::unique_lock lock(lines_mutex_);
      lines_ready_.wait_for(lock, wait, [&] { return !lines_.empty() || lines_closed_; });
      if (lines_.empty() && !lines_closed_) {
        // The server may have exited while something it started keeps its
        // standard output open: its end is the answer, not the time-out.
        lock.unlock();
        // Asked without the lock, so the reader can queue lines meanwhile. If the server still
        // runs, the loop starts over and checks the cancel flag and the deadline again.
        if (!child_.has_ended()) continue;
        lock.lock();
        // What it wrote just before it ended may still be on its way.
        lines_ready_.wait_for(lock, std::chrono::milliseconds(200),
                              [&] { return !lines_.empty() || lines_closed_; });
        // Its output closing as well is the usual end, told the usual way.
        if (lines_.empty() && !lines_closed_) {
          // close_lines locks the same mutex, so it must be free by then. Closing the queue with
          // this reason makes dead() true and lets later requests fail with the same text.
          lock.unlock();
          end_descendants();
          const std::string reason = fmt::format("MCP server '{}' exited during '{}'", name_, method);
          close_lines(reason);
          return fail_text(with_tail(reason, stderr_tail()));
        }
      }
      // An empty queue at this point means it is closed. Queued lines are used up first, so a
      // reply written just before the exit still counts.
      if (lines_.empty()) {
        if (close_reason_) return fail_text(*close_reason_);
        lock.unlock();
        // The two readers finish independently, and the last error lines may arrive after standard
        // output has closed, hence the wait.
        return fail_text(with_tail(fmt::format("MCP server closed during '{}'", method),
                                   stderr_tail_after_close(kStderrCloseWait)));
      }
      line = std::move(lines_.front());
      lines_.pop_front();
    }
    Result<Json> reply = parse_json(line);
    if (!reply) {
      // Banners may be printed on stdout, but a JSON-RPC message that does
      // not parse may well be the reply awaited: waiting on would only end
      // in a time-out.
      if (trim_unicode(line).starts_with('{') && line.find("\"jsonrpc\"") != std::string::npos) {
        return fail_text(fmt::format("MCP '{}': the server sent a message that is not JSON ({})", method,
                                     reply.error().text()));
      }
      continue;
    }
    if (reply->is_object() && (reply->contains("result") || reply->contains("error"))) {
      const auto rid = reply->find("id");
      // Such a reply can never be matched, so waiting on would only end in a time-out.
      // mcp_reply_id_problem returns a text in both of these cases, which makes the dereference
      // valid.
      if (rid == reply->end() || rid->is_null()) return fail_text(*mcp_reply_id_problem(*reply, id, method));
    }
    // Drops notifications and late replies: if request 3 timed out and its answer arrives while
    // request 4 waits, it is skipped here.
    if (!mcp_reply_id_matches(*reply, id)) continue;
    // The time limit covers reading the reply, not only receiving it.
    if (Clock::now() > deadline)
      return fail_text(with_tail(fmt::format("MCP '{}' timed out", method), stderr_tail()));
    return mcp_reply_result(*reply, method);
  }
}

// A notification carries no id and gets no reply, so success only means that the bytes went into
// the pipe.
Status McpStdioClient::notify(std::string_view method, const Json& params) {
  return write_all(dump_json(mcp_jsonrpc_notification(method, params)) + "\n",
                   Clock::now() + mcp_limits().request_timeout, nullptr);
}

Result<std::unique_ptr<McpStdioClient>> spawn_mcp_stdio_client(const McpServerConfig& config) {
  return McpStdioClient::spawn(config);
}

// Run this before any other request. A failed notification is ignored here; if the pipe is broken,
// the next request's write reports it.
Status mcp_client_initialize(McpStdioClient& client) {
  Result<Json> result = client.request("initialize", mcp_initialize_params(), nullptr);
  if (!result) return result.error();
  // The server's version and capabilities are not needed for tools.
  (void)client.notify("notifications/initialized", Json::object());
  return ok();
}

Result<Json> mcp_stdio_request(McpStdioClient& client, std::string_view method, const Json& params,
                               McpCancelFlag cancel) {
  return client.request(method, params, cancel);
}

std::string mcp_stderr_tail(const McpStdioClient& client) { return client.stderr_tail(); }

bool mcp_reply_id_matches(const Json& reply, std::uint64_t id) {
  if (!reply.is_object()) return false;
  const auto it = reply.find("id");
  if (it == reply.end()) return false;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() == id;
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    return value >= 0 && static_cast<std::uint64_t>(value) == id;
  }
  if (it->is_string()) {
    const auto value = read_decimal(it->get_ref<const std::string&>());
    return value && *value >= 0 && static_cast<std::uint64_t>(*value) == id;
  }
  return false;
}

std::string mcp_error_text(const Json& error) {
  if (error.is_object()) {
    const auto it = error.find("message");
    if (it != error.end() && it->is_string()) return it->get<std::string>();
  }
  return "error";
}

Json mcp_jsonrpc_request(std::uint64_t id, std::string_view method, const Json& params) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  message["method"] = method;
  message["params"] = params;
  return message;
}

Json mcp_jsonrpc_notification(std::string_view method, const Json& params) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = method;
  message["params"] = params;
  return message;
}

Result<Json> mcp_reply_result(const Json& reply, std::string_view method) {
  // Looked at before `result`, so a reply that carries both is a failure.
  if (auto it = reply.find("error"); it != reply.end()) {
    return fail_text(fmt::format("MCP '{}': {}", method, mcp_error_text(*it)));
  }
  if (auto it = reply.find("result"); it != reply.end()) return Json(*it);
  return fail_text(fmt::format("MCP '{}': the reply has neither `result` nor `error`", method));
}

std::optional<std::string> mcp_reply_id_problem(const Json& reply, std::uint64_t id, std::string_view method) {
  const auto it = reply.find("id");
  if (it == reply.end()) return fmt::format("MCP '{}': the reply has no `id`", method);
  // JSON-RPC uses a null id when the server could not read the request's id, so the error message
  // is the useful part and is included.
  if (it->is_null()) {
    const auto error = reply.find("error");
    if (error != reply.end()) return fmt::format("MCP '{}': reply with `id` null: {}", method, mcp_error_text(*error));
    return fmt::format("MCP '{}': the reply has `id` null", method);
  }
  if (it->is_number_unsigned() && it->get<std::uint64_t>() == id) return std::nullopt;
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(it->get<std::int64_t>()) == id) {
    return std::nullopt;
  }
  return fmt::format("MCP '{}': the reply's `id` {} does not answer request {}", method,
                     utf8_cut(dump_json(*it), 80), id);
}

// Joins the text items with newlines and skips content of other kinds. A result without any text
// is still a success, with empty text.
McpOutcome mcp_call_result_text(const Json& result) {
  std::string text;
  bool first = true;
  if (result.is_object()) {
    const auto content = result.find("content");
    if (content != result.end() && content->is_array()) {
      for (const Json& item : *content) {
        if (!item.is_object()) continue;
        const auto t = item.find("text");
        if (t == item.end() || !t->is_string()) continue;
        // `first` is used instead of testing `text`, so an empty first item still gets its line
        // break.
        if (!first) text += "\n";
        text += t->get_ref<const std::string&>();
        first = false;
      }
    }
    const auto is_error = result.find("isError");
    // Null counts as absent. Any other non-boolean, such as the string `"true"`, is reported as a
    // failure instead of being interpreted.
    if (is_error != result.end() && !is_error->is_boolean() && !is_error->is_null()) {
      return McpOutcome::failure("MCP tool result: `isError` is " + json_unexpected_text(*is_error) +
                                 ", expected a boolean");
    }
    if (is_error != result.end() && is_error->is_boolean() && is_error->get<bool>()) {
      return McpOutcome::failure(text.empty() ? "tool reported an error" : text);
    }
  }
  return McpOutcome::success(std::move(text));
}

}  // namespace mossvane
