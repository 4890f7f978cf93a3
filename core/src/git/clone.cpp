/*
 * Turns a URL and a target folder into one blocking git run. The URL and destination are checked
 * first, then the parent folder is made, since git starts inside it. The ssh command is built from
 * the process environment and travels in the request, and the finished run becomes success or a
 * single error text.
 */
#include "git/clone.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/shell_quote.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> getenv_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string batch_ssh_command(const std::function<std::optional<std::string>(const char*)>& env) {
  std::string command = "ssh";
  if (auto own = env("GIT_SSH_COMMAND"); own && !trim_unicode(*own).empty()) {
    command = std::string(trim_unicode(*own));
  } else if (auto program = env("GIT_SSH"); program && !program->empty()) {
    // GIT_SSH is a bare program path, while git hands GIT_SSH_COMMAND to a shell, so a path with
    // spaces must be quoted to stay one word.
    command = shell_single_quoted(*program);
  }
  // The first word names the client as git reads it: PuTTY's take their
  // own batch switch.
  const std::string first = command.substr(0, command.find(' '));
  // A quoted path keeps its closing quote here ("plink'"), so the name is searched and not
  // compared whole.
  const std::string name = ascii_lowered(fs::path(first).filename().string());
  if (name.find("plink") != std::string::npos) return command + " -batch";
  return command + " -o BatchMode=yes";
}

Status clone_repository(std::string_view url, const fs::path& destination, std::stop_token stop,
                        std::chrono::milliseconds time_limit, GitRunner& runner) {
  const std::string trimmed_url(trim_unicode(url));
  if (trimmed_url.empty()) return fail_text("Repository URL is empty.");
  if (trimmed_url.starts_with('-')) return fail_text("Repository URL must not start with \"-\".");
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as existing.
  if (const fs::file_status st = fs::symlink_status(destination, ec); !ec && fs::exists(st))
    return fail_text("Destination already exists: " + destination.string());
  const fs::path parent = destination.parent_path();
  // A bare name has an empty parent, and the root is its own parent.
  if (parent.empty() || parent == destination) return fail_text("Destination has no parent directory.");
  fs::create_directories(parent, ec);
  if (ec) return fail_text(fmt::format("Could not create {}: {}", parent.string(), ec.message()));

  GitRequest request;
  request.args = {"-c", "protocol.ext.allow=never", "clone", "--", trimmed_url, destination.string()};
  request.folder = parent;
  request.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_SSH_COMMAND", batch_ssh_command(getenv_text)}};
  request.timeout = time_limit;
  request.stop = stop;
  const GitOutput out = runner.run(request);
  if (out.spawn_error) return fail_text("failed to run git: " + out.spawn_error->text());
  // The exit code is read first: a clone that finished just as it was cancelled still counts as a
  // success.
  if (out.code == 0) return ok();
  if (out.timed_out)
    return fail_text(fmt::format("git clone stopped at its time limit ({} ms).", time_limit.count()));
  if (stop.stop_requested()) return fail_text("git clone was cancelled.");
  const std::string message(trim_unicode(out.stderr));
  if (!message.empty()) return fail_text(message);
  return fail_text(fmt::format("git clone exited {}", out.code));
}

}  // namespace mossvane
