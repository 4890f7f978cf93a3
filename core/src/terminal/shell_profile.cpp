/*
 * Translates between shell profiles and their names, finds the shells a host offers by testing for
 * files in the folders its environment names, and builds the command a tab starts. Detection joins
 * the Git Bash search and the PATH search into one ordered list, and the default is simply the
 * front of that list, so the order of the checks is a decision. Building a command does not use
 * the detected list; it searches PATH again. No state is kept between calls.
 */
#include "terminal/shell_profile.hpp"

#include <cstdlib>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

// The error_code overload makes a missing or unreachable path count as "no" instead of throwing.
// Symbolic links are followed, so a link to a program counts too.
bool regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// A file named by MOSSVANE_GIT_BASH wins at once, whatever its folder is called. If it is not a
// regular file, the search goes on through the install folders and then PATH.
std::optional<std::filesystem::path> git_bash(const ShellEnv& env) {
  if (const auto given = env("MOSSVANE_GIT_BASH"); given && regular_file(*given))
    return std::filesystem::path(*given);
  std::vector<std::filesystem::path> candidates;
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)"}) {
    if (const auto folder = env(var)) {
      const std::filesystem::path base(*folder);
      candidates.push_back(base / "Git" / "bin" / "bash.exe");
      candidates.push_back(base / "Git" / "usr" / "bin" / "bash.exe");
    }
  }
  if (const auto local = env("LOCALAPPDATA")) {
    candidates.push_back(std::filesystem::path(*local) / "Programs" / "Git" / "bin" / "bash.exe");
  }
  if (const auto path = env("PATH")) {
    std::string_view rest = *path;
    for (;;) {
      const auto colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) candidates.push_back(std::filesystem::path(folder) / "bash.exe");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const auto& candidate : candidates) {
    if (!regular_file(candidate)) continue;
    // A bash.exe counts only below a folder named "git": "/x/git/bin/bash.exe" passes,
    // "/bin/bash.exe" does not. The lowered copy serves the comparison only; the path is returned
    // in its own spelling.
    const std::string lower = ascii_lowered(candidate.string());
    if (lower.find("\\git\\") != std::string::npos || lower.find("/git/") != std::string::npos)
      return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::string_view shell_profile_text(ShellProfile profile) {
  switch (profile) {
    case ShellProfile::PowerShell:
      return "powershell";
    case ShellProfile::Bash:
      return "bash";
    case ShellProfile::Cmd:
      return "cmd";
    case ShellProfile::Zsh:
      return "zsh";
    case ShellProfile::Sh:
      return "sh";
  }
  // Reached only by a value outside the enumerators.
  return "sh";
}

std::string_view shell_profile_name(ShellProfile profile) {
  switch (profile) {
    case ShellProfile::PowerShell:
      return "PowerShell";
    case ShellProfile::Bash:
      return "Bash";
    case ShellProfile::Cmd:
      return "Cmd";
    case ShellProfile::Zsh:
      return "Zsh";
    case ShellProfile::Sh:
      return "Sh";
  }
  return "Sh";
}

// The whole word must match. "pwsh" and "command" are read but never written: shell_profile_text
// gives "powershell" and "cmd" for them.
std::optional<ShellProfile> parse_shell_profile(std::string_view text) {
  const std::string word = ascii_lowered(trim_unicode(text));
  if (word == "pwsh" || word == "powershell") return ShellProfile::PowerShell;
  if (word == "bash") return ShellProfile::Bash;
  if (word == "cmd" || word == "command") return ShellProfile::Cmd;
  if (word == "zsh") return ShellProfile::Zsh;
  if (word == "sh") return ShellProfile::Sh;
  return std::nullopt;
}

// The variable is looked up at each call, so later changes are seen. One that is set but empty
// gives an empty string, not none.
ShellEnv process_shell_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
  };
}

std::optional<std::filesystem::path> find_on_path(std::string_view name, const ShellEnv& env) {
  const auto path = env("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  for (;;) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty entry, as in "/a::/b", would leave a bare relative name that is tested in the
    // current folder, so it is skipped.
    if (!folder.empty()) {
      const auto candidate = std::filesystem::path(folder) / name;
      if (regular_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::vector<ShellProfile> detect_shell_profiles(const ShellEnv& env) {
  std::vector<ShellProfile> out;
  if (find_on_path("pwsh.exe", env) || find_on_path("powershell.exe", env))
    out.push_back(ShellProfile::PowerShell);
  if (git_bash(env)) out.push_back(ShellProfile::Bash);
  // Cmd only where it can start: a host without it must not make it the default.
  if (env("COMSPEC") || find_on_path("cmd.exe", env)) out.push_back(ShellProfile::Cmd);
  if (find_on_path("zsh", env)) out.push_back(ShellProfile::Zsh);
  if (find_on_path("bash", env)) out.push_back(ShellProfile::Bash);
  // The empty check comes before the search for pwsh, so a PATH holding only pwsh gives Sh, then
  // PowerShell, and Sh is the default. It also means that the list is never empty.
  if (find_on_path("sh", env) || out.empty()) out.push_back(ShellProfile::Sh);
  if (find_on_path("pwsh", env)) out.push_back(ShellProfile::PowerShell);
  return out;
}

ShellProfile default_shell_profile(const std::vector<ShellProfile>& detected) {
  return detected.empty() ? ShellProfile::Sh : detected.front();
}

ShellCommand shell_command(ShellProfile profile, const ShellEnv& env) {
  // Trimming only tests for a blank value. The text is one program name, not a command line, so it
  // is not split at spaces.
  if (const auto forced = env("MOSSVANE_TERMINAL_SHELL");
      forced && utf8_is_valid(*forced) && !trim_unicode(*forced).empty()) {
    return ShellCommand{*forced, {}};
  }
  // A shell that is not on PATH is given by its bare name, so the command still names a program.
  const auto program = [&](std::string_view name) {
    if (const auto found = find_on_path(name, env)) return found->string();
    return std::string(name);
  };
  // Bash and Zsh start as interactive login shells. For cmd, /D skips the AutoRun commands and /K
  // keeps it open.
  switch (profile) {
    case ShellProfile::PowerShell:
      return {program("pwsh"), {"-NoLogo"}};
    case ShellProfile::Bash:
      return {program("bash"), {"--login", "-i"}};
    case ShellProfile::Cmd:
      return {env("COMSPEC").value_or("cmd.exe"), {"/D", "/K"}};
    case ShellProfile::Zsh:
      return {program("zsh"), {"-l", "-i"}};
    case ShellProfile::Sh:
      return {program("sh"), {"-i"}};
  }
  return {program("sh"), {"-i"}};
}

}  // namespace mossvane
