/*
 * Runs the command-line agent as a child process and talks JSON-RPC to it over its standard input
 * and output. A client exists only after the agent has answered a ping; a session is then created,
 * and prompts are sent under its id. Meanwhile a thread gathers the end of the error output, which
 * failure_text joins with the exit status when the connection breaks. stop ends the connection,
 * the process and the thread in that order, and the destructor calls it too.
 */
#include "run/copilot/client.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include <fmt/format.h>

#include "base/redact.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kStderrTailBytes = 4096;
constexpr std::size_t kShownStderrChars = 400;

std::string describe_exit(const ExitStatus& status) {
  if (status.exited()) return fmt::format("the agent exited with status {}", status.exit_code);
  if (status.signal != 0) return fmt::format("the agent was ended by signal {}", status.signal);
  return "the agent ended";
}

// The last non-blank line of a text, trimmed and capped.
std::string last_line(std::string_view text) {
  // Walks backwards one line at a time. "a\nb\n \n" is first cut to "a\nb", then "b" is returned.
  // A line that only trim_unicode finds blank is skipped and the search goes on above it.
  while (!text.empty()) {
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) return {};
    text = text.substr(0, end + 1);
    const std::size_t start = text.find_last_of('\n');
    std::string_view line = trim_unicode(start == std::string_view::npos ? text : text.substr(start + 1));
    if (!line.empty()) {
      // Keeps the end of an overlong line, at most 400 bytes.
      if (line.size() > kShownStderrChars) line = line.substr(line.size() - kShownStderrChars);
      return std::string(line);
    }
    text = start == std::string_view::npos ? std::string_view{} : text.substr(0, start);
  }
  return {};
}

}  // namespace

CopilotClientOptions copilot_client_options(const Settings& settings) {
  CopilotClientOptions options;
  const std::string_view path = trim_unicode(settings.copilot_cli_path);
  // A blank setting keeps the default program of the options.
  if (!path.empty()) options.program = std::string(path);
  return options;
}

Json session_create_params(const CopilotSessionConfig& config) {
  Json params = {{"model", config.model},
                 {"workingDirectory", config.working_directory.string()},
                 {"systemMessage", Json{{"content", config.system_message}}}};
  if (!config.mcp_servers.empty()) {
    Json servers = Json::object();
    for (const auto& [name, server] : config.mcp_servers) {
      // Starts as an object so that a server without variables sends {} and not null.
      Json env = Json::object();
      for (const auto& [key, value] : server.env) env[key] = value;
      servers[name] = Json{{"type", "local"},
                           {"command", server.command},
                           {"args", server.args},
                           {"env", std::move(env)},
                           {"tools", Json::array({"*"})}};
    }
    params["mcpServers"] = std::move(servers);
  }
  params["requestPermission"] = true;
  return params;
}

Result<std::unique_ptr<CopilotClient>> CopilotClient::start(const CopilotClientOptions& options,
                                                            const std::atomic<bool>* cancel) {
  ProcessLaunch launch;
  launch.program = options.program;
  launch.args = options.args;
  launch.working_dir = options.working_dir;
  launch.set_env = options.set_env;
  launch.stdin_mode = StdinMode::Pipe;
  launch.stdout_mode = OutputMode::Capture;
  launch.stderr_mode = OutputMode::Capture;
  launch.grouping = ProcessGrouping::NewGroup;

  Result<ChildProcess> child = ChildProcess::spawn(launch);
  if (!child) {
    if (is_program_not_found(child.error())) {
      return fail_text(fmt::format(
          "the Copilot command-line agent \"{}\" was not found (install it, or set its path in the settings)",
          options.program));
    }
    return fail_text(fmt::format("could not start \"{}\": {}", options.program, child.error().text()));
  }

  std::unique_ptr<CopilotClient> client(new CopilotClient());
  // Kept in the client because request and stop read their time limits from it later.
  client->options_ = options;
  client->child_ = std::move(*child);
  client->connection_ =
      std::make_unique<JsonRpcConnection>(client->child_.stdout_fd(), client->child_.stdin_fd(), options.rpc);
  // The thread uses the client through a plain pointer. That holds because the client lives on the
  // heap and does not move when its owner does, and stop joins the thread before the members go
  // away. Reading all the time also keeps the agent from blocking on a full error pipe.
  client->stderr_thread_ = std::thread([c = client.get()] { c->stderr_loop(); });

  Result<Json> hello = client->connection_->call("ping", Json::object(), options.start_timeout, cancel);
  if (!hello) {
    // Built before stop, because failure_text no longer waits for the exit status once stopped_ is
    // set.
    std::string text = client->connection_->closed() ? client->failure_text() : hello.error().text();
    client->stop();
    return fail_text(std::move(text));
  }
  return client;
}

CopilotClient::~CopilotClient() { stop(); }

void CopilotClient::stderr_loop() {
  // Sets the flag on every way out of the loop, early returns and exceptions included;
  // failure_text waits for it.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(true); }
  } done{stderr_done_};
  try {
    const int fd = child_.stderr_fd();
    if (fd < 0) return;
    char chunk[4096];
    while (!stderr_stop_.load()) {
      pollfd p{fd, POLLIN, 0};
      // The 50 ms limit lets the loop notice stderr_stop_ even when the agent writes nothing or
      // something else holds the pipe open.
      const int ready = ::poll(&p, 1, 50);
      if (ready < 0 && errno != EINTR) return;
      if (ready <= 0) continue;
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
      // Taken only after the read, so stderr_tail is not held up while the loop waits for output.
      std::lock_guard lock(stderr_mutex_);
      stderr_tail_.append(chunk, static_cast<std::size_t>(n));
      // Drops the oldest bytes: 4,000 kept plus 1,000 new make 5,000, so the first 904 go.
      if (stderr_tail_.size() > kStderrTailBytes)
        stderr_tail_.erase(0, stderr_tail_.size() - kStderrTailBytes);
    }
  } catch (...) {
    // Losing the error output only loses detail in a message.
  }
}

std::string CopilotClient::stderr_tail() const {
  std::lock_guard lock(stderr_mutex_);
  return stderr_tail_;
}

Result<Json> CopilotClient::request(std::string_view method, Json params, const std::atomic<bool>* cancel) {
  Result<Json> answer = connection_->call(method, std::move(params), options_.request_timeout, cancel);
  // Only a closed connection gets the longer text with exit status and error output. Other errors,
  // such as a timeout while the agent still runs, are passed on as they are.
  if (!answer && connection_->closed()) return fail_text(failure_text());
  return answer;
}

Result<std::string> CopilotClient::create_session(const CopilotSessionConfig& config,
                                                  const std::atomic<bool>* cancel) {
  Result<Json> answer = request("session.create", session_create_params(config), cancel);
  if (!answer) return answer.error();
  if (answer->is_object()) {
    const auto id = answer->find("sessionId");
    // An empty id counts as none, since later sends need it to name the session.
    if (id != answer->end() && id->is_string() && !id->get_ref<const std::string&>().empty()) {
      return id->get<std::string>();
    }
  }
  return fail_text("the agent created no session id");
}

Result<std::uint64_t> CopilotClient::start_send(const std::string& session_id, const std::string& prompt) {
  // Returns the id of the request without waiting for its answer.
  Result<std::uint64_t> id = connection_->start_request(
      "session.send", Json{{"sessionId", session_id}, {"prompt", prompt}, {"attachments", Json::array()}});
  if (!id && connection_->closed()) return fail_text(failure_text());
  return id;
}

std::string CopilotClient::failure_text() {
  std::string text = connection_->failure().value_or("the connection to the agent failed");
  // The agent's end usually follows its output's end closely; give the
  // status a moment to be known so the text can say how it ended.
  std::optional<ExitStatus> status = child_.try_wait();
  // Waits only if the agent closed its side and stop has not begun, at most 100 × 10 ms, about a
  // second. With the similar wait below, this method can block its caller for about two seconds.
  for (int i = 0; !status && !stopped_ && connection_->peer_closed() && i < 100; ++i) {
    ::usleep(10'000);
    status = child_.try_wait();
  }
  if (status) {
    text += " (" + describe_exit(*status) + ")";
    // Let the error output's last bytes arrive before quoting it (a child of
    // the agent may keep the pipe open, so the wait is bounded).
    for (int i = 0; !stderr_done_.load() && i < 100; ++i) ::usleep(10'000);
  }
  // The line comes from the agent and may contain secrets, so it is redacted before it enters an
  // error text.
  if (std::string line = last_line(stderr_tail()); !line.empty()) text += ": " + redact_secrets(line);
  return text;
}

void CopilotClient::stop() {
  // Makes a second call harmless: start calls stop after a failed ping, and the destructor then
  // calls it again.
  if (stopped_) return;
  stopped_ = true;
  // The connection goes first because it uses the pipe that is closed next. Closing standard input
  // tells the agent that no more requests will come and gives it stop_grace to leave by itself;
  // terminate is for one that is still running after that.
  if (connection_) connection_->shutdown();
  if (child_.valid()) {
    child_.close_stdin();
    const auto deadline = Clock::now() + options_.stop_grace;
    while (!child_.try_wait() && Clock::now() < deadline) ::usleep(10'000);
    if (!child_.try_wait()) child_.terminate(milliseconds(1000));
  }
  // Comes after the process has been dealt with, so the thread can still collect what the agent
  // writes while it ends.
  stderr_stop_.store(true);
  if (stderr_thread_.joinable()) stderr_thread_.join();
}

}  // namespace mossvane
