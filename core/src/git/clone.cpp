#include "git/clone.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

Status clone_repository(std::string_view url, const fs::path& destination, std::stop_token stop,
                        std::chrono::milliseconds time_limit, GitRunner& runner) {
  const std::string trimmed_url(trim_unicode(url));
  if (trimmed_url.empty()) return fail_text("Repository URL is empty.");
  if (trimmed_url.starts_with('-')) return fail_text("Repository URL must not start with \"-\".");
  std::error_code ec;
  if (const fs::file_status st = fs::symlink_status(destination, ec); !ec && fs::exists(st))
    return fail_text("Destination already exists: " + destination.string());
  const fs::path parent = destination.parent_path();
  if (parent.empty() || parent == destination) return fail_text("Destination has no parent directory.");
  fs::create_directories(parent, ec);
  if (ec) return fail_text(fmt::format("Could not create {}: {}", parent.string(), ec.message()));

  GitRequest request;
  request.args = {"-c", "protocol.ext.allow=never", "clone", "--", trimmed_url, destination.string()};
  request.folder = parent;
  request.env = {{"GIT_TERMINAL_PROMPT", "0"}};
  // Batch mode keeps ssh from asking for a password or a host key answer;
  // an operator's own ssh command is left alone.
  if (std::getenv("GIT_SSH_COMMAND") == nullptr)
    request.env.emplace_back("GIT_SSH_COMMAND", "ssh -o BatchMode=yes");
  request.timeout = time_limit;
  request.stop = stop;
  const GitOutput out = runner.run(request);
  if (out.spawn_error) return fail_text("failed to run git: " + out.spawn_error->text());
  if (out.code == 0) return ok();
  if (out.timed_out)
    return fail_text(fmt::format("git clone stopped at its time limit ({} ms).", time_limit.count()));
  if (stop.stop_requested()) return fail_text("git clone was cancelled.");
  const std::string message(trim_unicode(out.stderr));
  if (!message.empty()) return fail_text(message);
  return fail_text(fmt::format("git clone exited {}", out.code));
}

}  // namespace mossvane
