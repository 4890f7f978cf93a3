// The shells a terminal tab can run, how a profile is read from text (the
// default-shell setting, the sessions file), which shells this host offers,
// and the program and arguments a tab starts.
//
// Every function reads the environment through a `ShellEnv`, so tests give
// their own PATH and variables; `process_env` reads the real one.
//
// Pure functions apart from the file tests on the folders named by the
// environment; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

enum class ShellProfile : std::uint8_t { PowerShell = 0, Bash = 1, Cmd = 2, Zsh = 3, Sh = 4 };

// "powershell", "bash", "cmd", "zsh", "sh".
std::string_view shell_profile_text(ShellProfile profile);
// "PowerShell", "Bash", "Cmd", "Zsh", "Sh".
std::string_view shell_profile_name(ShellProfile profile);
// Trimmed, ASCII letters lower-cased: "pwsh"/"powershell", "bash",
// "cmd"/"command", "zsh", "sh"; anything else (the empty text too) is none.
std::optional<ShellProfile> parse_shell_profile(std::string_view text);

using ShellEnv = std::function<std::optional<std::string>(const std::string& name)>;
ShellEnv process_shell_env();

// The first folder of PATH holding a regular file `name`, joined with it.
std::optional<std::filesystem::path> find_on_path(std::string_view name, const ShellEnv& env);

// In order: PowerShell (pwsh.exe or powershell.exe on PATH), Bash (Git Bash),
// Cmd (COMSPEC set or cmd.exe on PATH), Zsh, Bash, Sh on PATH (Sh also when
// nothing at all was found), PowerShell (pwsh on PATH). Duplicates possible.
std::vector<ShellProfile> detect_shell_profiles(const ShellEnv& env);
// The first detected profile, Sh when there is none.
ShellProfile default_shell_profile(const std::vector<ShellProfile>& detected);

struct ShellCommand {
  std::string program;
  std::vector<std::string> args;
};
// `MOSSVANE_TERMINAL_SHELL` when set, valid UTF-8 and not blank (then
// unchanged, no arguments); otherwise the profile's program and arguments.
ShellCommand shell_command(ShellProfile profile, const ShellEnv& env);

}  // namespace mossvane
