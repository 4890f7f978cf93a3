// Sandboxed spawn of the agent's shell commands and the build environment.
//
// `build_shell_command` describes the child: `sh -c <command>` in the
// working folder, standard input from the null device, both outputs piped,
// in a process group of its own, with the application's environment minus
// its credentials (variables named *_API_KEY or *_TOKEN, and a run's own key
// variable; the OS-enforced mode passes only a short list), and, for a Rust
// project inside a campaign worktree, the shared Cargo target folder, the
// compiler cache and the shared source link.
//
// `spawn_sandboxed_command` applies the sandbox mode and runs one foreground
// command to its end: both pipes are read while it runs (first and last
// 25,000 bytes kept), the time-out and the cancel flag are looked at every
// 20 ms, and a command that is stopped, or whose shell exits while children
// of its group still run, has its whole group ended (TERM, a short grace,
// then KILL) so nothing it started outlives it holding pipes or ports.
//
// Threads: any worker thread (the call blocks for the command's run); never
// the interface thread. Failures are values: the refusal of the OS sandbox
// mode and "Failed to spawn: {error}" as the error's message.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/process.hpp"
#include "base/result.hpp"
#include "base/withheld_env.hpp"
#include "settings/settings.hpp"

namespace mossvane {

// The OS-enforced mode runs the shell under bubblewrap in a root built for
// it: the system folders and the tool folders PATH names read-only, the
// working folder and the granted folders writable (their repository's git
// folder read-only), the home folder empty, a private /tmp, /dev and /proc,
// nothing else (so no socket elsewhere can be reached), its own process
// namespace and session, no capability (even for root), no network (not
// even loopback), the program's profile and the credential folders hidden.
// When bubblewrap is missing or cannot set the sandbox up, nothing runs:
// the error names why and where the mode is set.
inline constexpr std::string_view kOsSandboxFailClosed =
    " (fail-closed: the command was NOT run unsandboxed). Install the bubblewrap package, or switch the "
    "sandbox to Advisory or Off in Settings → Safety.";
inline constexpr std::string_view kOsSandboxMissing =
    "OS sandbox unavailable: bubblewrap (bwrap) was not found on PATH";
inline constexpr std::string_view kOsSandboxNoStart = "OS sandbox could not start";

struct CommandOutcome {
  std::string stdout_text;
  std::string stderr_text;
  bool exited_normally = false;
  int exit_code = 0;  // 0-255, meaningful when `exited_normally`
  bool killed = false;
  bool cancelled = false;
};

// How long the waits of a foreground command and of a job's end last.
struct ShellWaits {
  std::chrono::milliseconds poll{20};
  // After the shell has exited, how long its pipes may stay open (held by
  // a child it left behind) before the rest of the group is ended.
  std::chrono::milliseconds reader_wait{3000};
  // Between TERM and KILL when a group is ended.
  std::chrono::milliseconds kill_grace{500};
  // After a group was ended, how long to wait for the last output.
  std::chrono::milliseconds final_drain{1000};
};

// The process description of one shell command (see the file comment).
ProcessLaunch build_shell_command(const std::filesystem::path& working_dir, std::string_view command);

// Runs one foreground command (see the file comment). `cancel` may be null.
// `grants`: the folders the OS-enforced mode lets the command write besides
// its working folder (unused by the other modes).
// `granted_env`: the environment variables the OS-enforced mode passes in
// besides those it passes by itself.
Result<CommandOutcome> spawn_sandboxed_command(const std::filesystem::path& working_dir,
                                               std::string_view command, std::chrono::milliseconds timeout,
                                               SandboxMode mode, const std::atomic<bool>* cancel,
                                               const ShellWaits& waits = {},
                                               const std::vector<std::filesystem::path>& grants = {},
                                               const std::vector<std::string>& granted_env = {});

// What the OS-enforced sandbox shows of the real file system.
struct OsSandboxView {
  // The root is empty but for these, bound read-only: the system folders
  // (/usr, /etc, /var, ...) that exist. A top-level link (/bin -> usr/bin)
  // is the same link inside, as (link, target).
  std::vector<std::filesystem::path> system_folders;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> system_links;
  // Read-only as well: the folders on PATH outside those (a version
  // manager's whole folder for its bin or shims entry), the tool homes the
  // environment names, the user's git configuration (a git folder reached
  // through a link also where the link lies, where git looks for it), and
  // the repository a working folder lies within.
  std::vector<std::filesystem::path> tool_folders;
  // Empty read-only folders in place of the real ones: /var/tmp and the
  // run and lock folders of /var when they are folders, not links.
  std::vector<std::filesystem::path> empty_read_only;
  // The home folder, shown empty and read-only (the tool folders and the
  // hidden paths inside it excepted); none when a writable folder or a
  // system folder shows it.
  std::optional<std::filesystem::path> home;
  // The working folder's link as (where, target), when it is reached
  // through a link in a folder the sandbox does not show.
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> working_link;
  // Bound writable: the working folder and the granted folders (canonical,
  // existing folders only).
  std::vector<std::filesystem::path> writable;
  // Read-only again inside a writable folder: the repository's git folder
  // (for a linked worktree its `.git` file and common folder too).
  std::vector<std::filesystem::path> read_only;
  // Replaced by an empty folder: the user's runtime folder, the system bus'
  // folder.
  std::vector<std::filesystem::path> emptied_folders;
  // Replaced by an unreadable empty folder or file: the program's profile
  // and the usual credential folders and files.
  std::vector<std::filesystem::path> hidden_folders;
  std::vector<std::filesystem::path> hidden_files;
  // Sockets inside the read-only folders (below /var, /etc and /opt, in the
  // tool folders, and those the bus and agent variables name) covered by the null
  // device, so nothing can connect to them. The folders are read once for
  // the program and again only where one changed since.
  std::vector<std::filesystem::path> covered_sockets;
  // A writable folder lies below /tmp: /tmp is then read-only and the
  // scratch folder is `kOsSandboxScratchDir` (TMPDIR).
  bool tmp_read_only = false;
};

inline constexpr std::string_view kOsSandboxScratchDir = "/tmp/.sandbox-tmp";
inline constexpr std::string_view kOsSandboxHiddenNote =
    "OS sandbox: hidden inside the sandbox (credentials or the program's profile): ";
inline constexpr std::string_view kOsSandboxReadOnlyNote =
    "OS sandbox: only the workspace and the granted folders can be written; the repository's git folder "
    "is read-only.";

inline constexpr std::string_view kOsSandboxNotShownNote =
    "OS sandbox: not shown inside the sandbox (it shows the workspace, the granted folders, the system "
    "folders and the tools on PATH): ";

// Whether the sandbox shows the real path `real` (canonical) as it is.
bool os_sandbox_shows(const OsSandboxView& view, const std::filesystem::path& real);

// The real folders and files outside what the sandbox shows that a
// command's output names while saying something was not found (at most
// four): they exist, only not inside.
std::vector<std::filesystem::path> os_sandbox_unshown_paths(const OsSandboxView& view,
                                                            std::string_view output);

// Environment variables the OS-enforced mode does not pass in: the buses,
// the key agents and the display, whose sockets it hides.
std::vector<std::string> os_sandbox_withheld_env_names();

// Whether the OS-enforced mode passes the variable `name` in by itself: the
// search path, the locale, the terminal, the user, home and temporary
// folders, the time zone, the toolchain homes and the compiler settings.
// Every other variable stays out unless the operator grants its name.
bool is_os_sandbox_passed_env_name(std::string_view name);

// The environment a confined command gets from this process's own: the
// names passed by themselves and those in `granted`, never one withheld
// from every child (the credentials, a run's model key) unless granted by
// name, and never the buses' and agents' (their sockets are hidden).
std::vector<std::pair<std::string, std::string>> os_sandbox_environment(
    const std::vector<std::string>& granted);

// The limits of a confined command of its own (the processes and threads it
// may have at once, the largest file it may write), and what the command's
// errors gain when it met one.
inline constexpr unsigned long kOsSandboxProcessLimit = 1024;
inline constexpr unsigned long long kOsSandboxFileSizeLimit = 4ULL << 30;
inline constexpr std::string_view kOsSandboxProcessLimitNote =
    "OS sandbox: the command met the sandbox's process limit (1024 processes and threads at once); "
    "start fewer at a time.";
inline constexpr std::string_view kOsSandboxFileSizeLimitNote =
    "OS sandbox: the command met the sandbox's file-size limit (4 GiB per file); the write was cut "
    "off.";
inline constexpr std::string_view kOsSandboxSocketNote =
    "OS sandbox: unix sockets cannot be made inside the sandbox, so none can be connected (a "
    "command's own processes may still talk through connected socket pairs and pipes).";

// The seccomp program (an array of `struct sock_filter`, as bytes) every
// confined command runs under. Connecting to a unix socket needs a socket of
// that family, and the filter cannot read the address connect() is given:
// so it refuses to make unix sockets at all (EACCES), and datagram socket
// pairs (they can be aimed at any path later); stream and packet pairs,
// which only ever talk to each other, and every other family stay allowed
// (the network namespace holds only its own loopback). io_uring, which
// would make and connect sockets past the filter, is refused (ENOSYS), and
// so is every call of another system-call table (32-bit or x32 programs),
// whose socket calls the filter would not see.
std::string os_sandbox_seccomp_program();

// The lines a confined command's errors gain when it met a limit of the
// sandbox or was refused a unix socket. Empty when none applies.
std::string os_sandbox_limit_notes(const CommandOutcome& outcome);

// The program's profile folders and the usual credential folders and files
// of the home folder (whether they exist or not).
std::vector<std::filesystem::path> os_sandbox_hidden_paths();

// The view for a command run in `working_dir` with `writable` granted.
// Paths that do not exist, that the scratch /tmp hides anyway, or that hold
// a writable folder, are left out.
OsSandboxView os_sandbox_view(const std::filesystem::path& working_dir,
                              const std::vector<std::filesystem::path>& writable);

// Lines added to a confined command's errors: which hidden path its output
// names, what a refused write means, and which of the paths it says are
// missing exist outside the sandbox. Empty when none applies.
std::string os_sandbox_notes(const OsSandboxView& view, std::string_view output);

// The bubblewrap launch that confines `launch` to `view`; each hidden file
// takes its empty content from descriptor `first_data_fd` + its index
// (none are hidden when `first_data_fd` is negative).
ProcessLaunch confine_with_bubblewrap(ProcessLaunch launch, const std::filesystem::path& bwrap,
                                      const OsSandboxView& view, int status_fd, int first_data_fd);

// The bubblewrap launch that confines `launch` (a shell command as
// `build_shell_command` makes it): `bwrap` is the program found, `status_fd`
// the descriptor number bubblewrap reports the started child on. Writable:
// the launch's working folder, `writable` and a private /tmp; folders in
// `writable` that do not exist are left out.
ProcessLaunch confine_with_bubblewrap(ProcessLaunch launch, const std::filesystem::path& bwrap,
                                      const std::vector<std::filesystem::path>& writable, int status_fd);

// ---- process groups (shared with the background jobs)

// Processes that are still alive (not zombies) in process group `pgid`, read
// from /proc.
std::vector<pid_t> live_group_members(pid_t pgid);

// The child's exit status without collecting it (its group id stays
// reserved), none while it runs; `failed` is set when the query fails.
std::optional<ExitStatus> peek_exit_status(const ChildProcess& child, bool& failed);

// TERM to the child's group, up to `grace` for every member to end, then
// KILL to the group. Does not collect the leader.
void end_process_group(ChildProcess& child, std::chrono::milliseconds grace);

}  // namespace mossvane
