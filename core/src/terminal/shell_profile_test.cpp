/*
 * Checks profile names, detection order and start commands against made-up hosts. A FakeHost
 * writes small files into a temporary folder and hands out its own variables, so the shells and
 * the environment of the machine running the tests do not change the results. The detection rows
 * build one host each; the command test changes one host step by step and asks again after each
 * change.
 */
#include "terminal/shell_profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::TempDir;

TEST(ShellProfile, ReadingText) {
  const std::pair<const char*, std::optional<ShellProfile>> cases[] = {
      {"  PowerShell ", ShellProfile::PowerShell},
      {"pwsh", ShellProfile::PowerShell},
      {"BASH", ShellProfile::Bash},
      {"COMMAND", ShellProfile::Cmd},
      {"cmd", ShellProfile::Cmd},
      {"zsh", ShellProfile::Zsh},
      {"\tsh\n", ShellProfile::Sh},
      {"fish", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_shell_profile(text), want) << text;
  // Whatever shell_profile_text writes must read back as the same profile.
  for (const ShellProfile p : {ShellProfile::PowerShell, ShellProfile::Bash, ShellProfile::Cmd,
                               ShellProfile::Zsh, ShellProfile::Sh}) {
    EXPECT_EQ(parse_shell_profile(shell_profile_text(p)), p);
  }
}

// A temporary host: fake executables in folders and a made-up environment.
struct FakeHost {
  TempDir dir;
  // A name that is not in the map counts as unset, so a host without entries has no PATH at all.
  std::map<std::string, std::string> vars;

  // Folders that already exist are accepted, so several programs can share one. Detection tests
  // only that a regular file is there; the script is never run.
  std::filesystem::path program(const std::string& folder, const std::string& name) {
    const auto path = dir.path() / folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string folder(const std::string& name) const { return (dir.path() / name).string(); }
  ShellEnv env() const {
    // The lambda owns a copy of the map, so a ShellEnv does not see variables set after it was
    // made.
    return [vars = vars](const std::string& name) -> std::optional<std::string> {
      const auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(ShellProfile, DetectionOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> programs;  // folder, name
    std::vector<std::pair<std::string, std::string>> vars;      // '@' stands for the host folder
    std::vector<ShellProfile> want;
  };
  using P = ShellProfile;
  // Each row follows the order of the checks. With pwsh.exe, sh and pwsh in one folder, the first
  // check finds PowerShell, then Sh is added, then pwsh adds PowerShell again. A named Git Bash
  // needs no git folder, and the plain bash on PATH adds a second Bash. Where Sh is missing from
  // the wanted list, another shell was found and no sh is on PATH.
  const Case cases[] = {
      {"nothing at all gives Sh", {}, {{"PATH", "@/empty"}}, {P::Sh}},
      {"no PATH gives Sh", {}, {}, {P::Sh}},
      {"a unix host",
       {{"bin", "bash"}, {"bin", "sh"}, {"bin", "zsh"}},
       {{"PATH", "@/bin"}},
       {P::Zsh, P::Bash, P::Sh}},
      {"PowerShell first and last",
       {{"bin", "pwsh.exe"}, {"bin", "pwsh"}, {"bin", "sh"}},
       {{"PATH", "@/bin"}},
       {P::PowerShell, P::Sh, P::PowerShell}},
      {"Cmd only with COMSPEC",
       {{"bin", "sh"}},
       {{"PATH", "@/bin"}, {"COMSPEC", "C:/cmd.exe"}},
       {P::Cmd, P::Sh}},
      {"Cmd with cmd.exe on PATH", {{"bin", "cmd.exe"}}, {{"PATH", "@/bin"}}, {P::Cmd}},
      {"Git Bash named anywhere",
       {{"tools", "mybash"}, {"bin", "bash"}},
       {{"PATH", "@/bin"}, {"MOSSVANE_GIT_BASH", "@/tools/mybash"}},
       {P::Bash, P::Bash}},
      {"a missing Git Bash falls back to the search",
       {{"pf/Git/bin", "bash.exe"}},
       {{"PATH", "@/none"}, {"MOSSVANE_GIT_BASH", "@/gone"}, {"ProgramFiles", "@/pf"}},
       {P::Bash}},
      {"bash.exe outside a git folder is not Git Bash", {{"bin", "bash.exe"}}, {{"PATH", "@/bin"}}, {P::Sh}},
      {"bash.exe in a git folder on PATH", {{"x/git/bin", "bash.exe"}}, {{"PATH", "@/x/git/bin"}}, {P::Bash}},
  };
  for (const Case& c : cases) {
    // A fresh host for each row keeps programs and variables from leaking into the next one.
    FakeHost host;
    for (const auto& [folder, name] : c.programs) host.program(folder, name);
    // Taken by value because the text is edited below. Only the first '@' is replaced, so a value
    // can name one host folder; "C:/cmd.exe" has none and stays as it is.
    for (auto [name, value] : c.vars) {
      if (const auto at = value.find('@'); at != std::string::npos)
        value.replace(at, 1, host.dir.path().string());
      host.vars[name] = value;
    }
    // Whole lists are compared, so order and duplicates count.
    EXPECT_EQ(detect_shell_profiles(host.env()), c.want) << c.what;
  }
  EXPECT_EQ(default_shell_profile({}), ShellProfile::Sh);
  EXPECT_EQ(default_shell_profile({ShellProfile::Zsh, ShellProfile::Sh}), ShellProfile::Zsh);
}

TEST(ShellProfile, CommandForAProfile) {
  FakeHost host;
  const auto bash = host.program("bin", "bash");
  host.vars["PATH"] = host.folder("bin");
  // Builds a new environment on each call, so the variables set further down take effect.
  const auto cmd = [&](ShellProfile p) { return shell_command(p, host.env()); };
  EXPECT_EQ(cmd(ShellProfile::Bash).program, bash.string());
  EXPECT_EQ(cmd(ShellProfile::Bash).args, (std::vector<std::string>{"--login", "-i"}));
  // No zsh was created, so the bare name comes back instead of a full path.
  EXPECT_EQ(cmd(ShellProfile::Zsh).program, "zsh");
  EXPECT_EQ(cmd(ShellProfile::Zsh).args, (std::vector<std::string>{"-l", "-i"}));
  EXPECT_EQ(cmd(ShellProfile::Sh).args, (std::vector<std::string>{"-i"}));
  EXPECT_EQ(cmd(ShellProfile::PowerShell).args, (std::vector<std::string>{"-NoLogo"}));
  EXPECT_EQ(cmd(ShellProfile::Cmd).program, "cmd.exe");
  EXPECT_EQ(cmd(ShellProfile::Cmd).args, (std::vector<std::string>{"/D", "/K"}));
  // COMSPEC is passed on as given, without a test that the file exists.
  host.vars["COMSPEC"] = "C:\\Windows\\cmd.exe";
  EXPECT_EQ(cmd(ShellProfile::Cmd).program, "C:\\Windows\\cmd.exe");

  // A blank override is ignored, and so is the next one, whose bytes can never occur in UTF-8;
  // both times the bash on PATH is used.
  host.vars["MOSSVANE_TERMINAL_SHELL"] = "   ";
  EXPECT_EQ(cmd(ShellProfile::Bash).program, bash.string());
  host.vars["MOSSVANE_TERMINAL_SHELL"] = "\xff\xfe";
  EXPECT_EQ(cmd(ShellProfile::Bash).program, bash.string());
  // The leading space and the inner space both survive, and the arguments of the profile are
  // dropped.
  host.vars["MOSSVANE_TERMINAL_SHELL"] = " /opt/my shell";
  EXPECT_EQ(cmd(ShellProfile::Bash).program, " /opt/my shell");
  EXPECT_TRUE(cmd(ShellProfile::Bash).args.empty());
}

}  // namespace
}  // namespace mossvane
