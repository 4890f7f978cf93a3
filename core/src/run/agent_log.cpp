#include "run/agent_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/redact.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

fs::path agent_log_path(const fs::path& brain_root) {
  return brain_root / ".mossvane" / "logs" / "agent.log";
}

namespace {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

AgentLog open_agent_log(const fs::path& brain_root) {
  const fs::path path = agent_log_path(brain_root);
  AgentLog log = echo_only_agent_log(std::getenv("MOSSVANE_AGENT_LOG") != nullptr);
  // The log folder only ever holds our logs, so it is narrowed to 0700 even
  // when it already existed. A linked ".mossvane" or "logs" leaves the run
  // without a log file rather than writing conversation text elsewhere.
  if (!ensure_private_state_dir(brain_root, path.parent_path(), PrivateLeaf::Narrow)) return log;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > kAgentLogRotateBytes) {
    fs::path older = path;
    older += ".1";
    fs::rename(path, older, ec);
  }
  // A log left by an older build may be readable by others; a new one is
  // created 0600 by its first line.
  if (const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
    (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  log.path = path;
  return log;
}

AgentLog echo_only_agent_log(bool echo) {
  AgentLog log;
  log.run_id = new_uuid_v4().substr(0, 8);
  log.started = std::chrono::steady_clock::now();
  log.echo = echo;
  return log;
}

std::string format_agent_log_line(const AgentLog& log, std::string_view component, std::string_view event,
                                  std::string_view message) {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - log.started);
  return fmt::format("{} [run {}] +{}ms {} {} {}", format_rfc3339_millis(std::chrono::system_clock::now()),
                     log.run_id, elapsed.count(), component, event, redact_secrets(trim_unicode(message)));
}

void append_agent_log(const AgentLog& log, std::string_view component, std::string_view event,
                      std::string_view message) {
  try {
    std::string line = format_agent_log_line(log, component, event, message);
    line.push_back('\n');
    if (log.echo) {
      const std::string echoed = "[agent] " + line;
      std::fwrite(echoed.data(), 1, echoed.size(), stderr);
    }
    if (!log.path) return;
    const int fd = ::open(log.path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    write_all(fd, line);
    ::close(fd);
  } catch (...) {
    // A log line is never worth failing a run for.
  }
}

}  // namespace mossvane
