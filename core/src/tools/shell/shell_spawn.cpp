#include "tools/shell/shell_spawn.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/subreaper.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "git/filter_trust.hpp"
#include "store/paths.hpp"
#include "terminal/pty.hpp"
#include "tools/shell/shell_output.hpp"
#include "tools/shell/shell_support.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// ---- campaign worktrees and the Rust build environment

fs::path without_trailing_separator(fs::path p) {
  p = p.lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// The `.mossvane` folder when `w` is <S>/worktrees/<name> with S named
// ".mossvane".
std::optional<fs::path> campaign_state_dir(const fs::path& w) {
  const fs::path parent = w.parent_path();
  if (parent.filename() != "worktrees") return std::nullopt;
  const fs::path state = parent.parent_path();
  if (state.filename() != ".mossvane") return std::nullopt;
  return state;
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool holds_rust_project(const fs::path& w) {
  if (is_regular(w / "Cargo.toml")) return true;
  std::error_code ec;
  for (fs::directory_iterator it(w, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dec;
    if (!it->is_directory(dec)) continue;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || name == "node_modules" || name == "target") continue;
    if (is_regular(it->path() / "Cargo.toml")) return true;
  }
  return false;
}

bool file_sets_rustc_wrapper(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const auto t = trim_unicode(line);
    if (!t.empty() && t.front() != '#' && t.find("rustc-wrapper") != std::string_view::npos) return true;
  }
  return false;
}

std::optional<fs::path> home_folder() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return fs::path(h);
  struct passwd pw {};
  struct passwd* out = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &out) == 0 && out != nullptr && out->pw_dir != nullptr &&
      *out->pw_dir != '\0') {
    return fs::path(out->pw_dir);
  }
  return std::nullopt;
}

bool cargo_config_sets_wrapper(const fs::path& w) {
  for (fs::path dir = w;; dir = dir.parent_path()) {
    if (file_sets_rustc_wrapper(dir / ".cargo" / "config.toml") ||
        file_sets_rustc_wrapper(dir / ".cargo" / "config")) {
      return true;
    }
    if (dir == dir.parent_path() || dir.empty()) break;
  }
  if (auto home = home_folder()) {
    if (file_sets_rustc_wrapper(*home / ".cargo" / "config.toml") ||
        file_sets_rustc_wrapper(*home / ".cargo" / "config")) {
      return true;
    }
  }
  return false;
}

bool sccache_on_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && is_regular(fs::path(std::string(entry)) / "sccache")) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// Compares two paths component by component (no file system access).
bool same_components(const fs::path& a, const fs::path& b) {
  return without_trailing_separator(a) == without_trailing_separator(b);
}

// Where a campaign worktree's Rust command runs: the shared source link when
// this worktree holds it (making it when it is free), else the worktree.
fs::path claim_shared_source_link(const fs::path& state, const fs::path& w) {
  const fs::path link = state / "cargo-src";
  std::error_code ec;
  const auto st = fs::symlink_status(link, ec);
  const bool exists = !ec && fs::exists(st);
  const bool is_link = exists && fs::is_symlink(st);
  if (is_link) {
    const fs::path target = fs::read_symlink(link, ec);
    if (!ec && same_components(target, w)) return link;
    std::error_code ca, cb;
    const auto cl = fs::canonical(link, ca);
    const auto cw = fs::canonical(w, cb);
    if (!ca && !cb && cl == cw) return link;
    if (!ec && !target.empty()) {
      const fs::path resolved = target.is_absolute() ? target : link.parent_path() / target;
      // Held by another worktree: leave it alone.
      if (!same_components(resolved, w)) return w;
    }
    // A link to this worktree that failed the first test, or an unreadable
    // one: replace it. Removing a link never touches what it points at.
    fs::remove(link, ec);
  } else if (exists) {
    // A real folder or file of that name is never removed.
    return w;
  }
  fs::create_directories(state, ec);
  std::error_code lec;
  fs::create_directory_symlink(w, link, lec);
  return lec ? w : link;
}

// ---- reading pipes

// Reads what `fd` has now into `sink`. False at end of file or on an error
// other than "try again".
bool read_available(int fd, const std::function<void(std::string_view)>& sink) {
  char buf[kPipeReadSize];
  for (int rounds = 0; rounds < 64; ++rounds) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      sink(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
  return true;
}

struct PipePair {
  int fd[2] = {-1, -1};
  std::function<void(std::string_view)> sink[2];

  bool open() const { return fd[0] >= 0 || fd[1] >= 0; }

  // Waits up to `wait` for data and reads it.
  void pump(std::chrono::milliseconds wait) {
    pollfd p[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fd[i] >= 0) {
        which[n] = i;
        p[n++] = {fd[i], POLLIN, 0};
      }
    }
    if (n == 0) {
      std::this_thread::sleep_for(wait);
      return;
    }
    const int r = ::poll(p, n, static_cast<int>(wait.count()));
    if (r <= 0) return;
    for (nfds_t k = 0; k < n; ++k) {
      if (p[k].revents == 0) continue;
      const int i = which[k];
      if (!read_available(fd[i], sink[i])) fd[i] = -1;
    }
  }

  // Reads until both pipes are closed or `limit` passes.
  void drain_for(std::chrono::milliseconds limit, std::chrono::milliseconds step) {
    const auto until = Clock::now() + limit;
    while (open()) {
      const auto now = Clock::now();
      if (now >= until) {
        // One last look at what is already there.
        pump(std::chrono::milliseconds(0));
        return;
      }
      pump(std::min(step, std::chrono::duration_cast<std::chrono::milliseconds>(until - now)));
    }
  }
};

}  // namespace

ProcessLaunch build_shell_command(const fs::path& working_dir, std::string_view command) {
  ProcessLaunch launch;
  launch.program = "sh";
  launch.args = {"-c", std::string(command)};
  launch.stdin_mode = StdinMode::Null;
  launch.stdout_mode = OutputMode::Capture;
  launch.stderr_mode = OutputMode::Capture;
  launch.grouping = ProcessGrouping::NewGroup;
  launch.unset_env = withheld_env_names();

  const fs::path w = without_trailing_separator(working_dir);
  fs::path run_in = w;
  if (auto state = campaign_state_dir(w); state && holds_rust_project(w)) {
    launch.set_env.emplace_back("CARGO_TARGET_DIR", (*state / "swarm-target").string());
    launch.set_env.emplace_back("CARGO_INCREMENTAL", "0");
    if (std::getenv("RUSTC_WRAPPER") == nullptr && !cargo_config_sets_wrapper(w) && sccache_on_path()) {
      launch.set_env.emplace_back("RUSTC_WRAPPER", "sccache");
    }
    run_in = claim_shared_source_link(*state, w);
  }
  launch.working_dir = run_in;
  // The inherited PWD names the application's folder; the shell's own
  // folder is the one it starts in.
  if (run_in.is_absolute()) launch.set_env.emplace_back("PWD", run_in.string());
  return launch;
}

std::vector<pid_t> live_group_members(pid_t pgid) {
  std::vector<pid_t> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* ent = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(ent->d_name, &end, 10);
    if (end == ent->d_name || *end != '\0' || pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + ent->d_name + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z' && state != 'X') out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return out;
}

std::optional<ExitStatus> peek_exit_status(const ChildProcess& child, bool& failed) {
  failed = false;
  if (!child.valid()) {
    failed = true;
    return std::nullopt;
  }
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      failed = true;
      return std::nullopt;
    }
    if (info.si_pid == 0) return std::nullopt;
    ExitStatus s;
    if (info.si_code == CLD_EXITED) {
      s.exit_code = info.si_status & 0xFF;
    } else {
      s.signal = info.si_status;
    }
    return s;
  }
}

void end_process_group(ChildProcess& child, std::chrono::milliseconds grace) {
  if (!child.valid()) return;
  child.signal(SIGTERM);
  const auto until = Clock::now() + grace;
  while (Clock::now() < until) {
    bool failed = false;
    const bool leader_done = peek_exit_status(child, failed).has_value() || failed;
    if (leader_done && live_group_members(child.pid()).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Also reaches members that ignore TERM, and stopped ones.
  child.signal(SIGKILL);
}

// Marks every process of one foreground command (a fresh random value per
// command), so the clean-up finds those that left its process group.
constexpr const char* kCommandMarkEnv = "MOSSVANE_COMMAND_ID";

namespace {

bool lies_within(const fs::path& inner, const fs::path& outer) {
  const fs::path rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

std::optional<fs::path> existing_real(const fs::path& p) {
  std::error_code ec;
  if (p.empty() || !fs::exists(fs::symlink_status(p, ec)) || ec) return std::nullopt;
  fs::path real = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return real;
}

void push_unique(std::vector<fs::path>& list, fs::path p) {
  for (const fs::path& q : list) {
    if (q == p) return;
  }
  list.push_back(std::move(p));
}

// The repository's git folder of `folder` (the one git finds from there),
// and for a linked worktree its `.git` file and the common folder too. A
// folder inside a repository also shows the rest of its checkout
// (read-only, in `around`): git inside would otherwise see every file
// outside the folder as deleted.
void add_git_folders(const fs::path& folder, std::vector<fs::path>& read_only,
                     std::vector<fs::path>& around) {
  for (fs::path dir = folder;; dir = dir.parent_path()) {
    const fs::path dot_git = dir / ".git";
    std::error_code ec;
    const auto st = fs::symlink_status(dot_git, ec);
    if (!ec && fs::exists(st)) {
      if (dir != folder && dir != dir.root_path()) push_unique(around, dir);
      if (auto real = existing_real(dot_git)) push_unique(read_only, *real);
      if (!fs::is_directory(st)) {
        if (auto place = find_git_config_place(dir)) {
          if (auto g = existing_real(place->git_dir)) push_unique(read_only, *g);
          if (auto c = existing_real(place->common_dir)) push_unique(read_only, *c);
        }
      }
      return;
    }
    if (dir == dir.parent_path() || dir.empty()) return;
  }
}

// A socket path named by a bus address ("unix:path=/run/user/0/bus,guid=...").
std::optional<fs::path> bus_socket_path(const char* address) {
  if (address == nullptr) return std::nullopt;
  const std::string_view a(address);
  const auto at = a.find("unix:path=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = a.substr(at + 10);
  rest = rest.substr(0, rest.find_first_of(",;"));
  if (rest.empty()) return std::nullopt;
  return fs::path(std::string(rest));
}

// What one folder held when it was last read: its sockets and its
// folders (links not followed), known still right while the folder is the
// same one (device, inode) with the same change and modification times. A
// socket made, removed or moved in, and a folder made or moved in, change
// both times of the folder they land in.
struct ScannedFolder {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  struct timespec ctime {};
  // Changed so shortly before it was read that a change after the read
  // could carry the same times: read again next time.
  bool racy = false;
  std::vector<fs::path> sockets;
  std::vector<fs::path> folders;
};

// The folders the socket look has read, for the whole program: the look
// runs before every confined command, and reading every entry below /var
// each time cost more than the rest of the sandbox's start.
struct SocketScanCache {
  std::mutex mutex;
  std::unordered_map<std::string, ScannedFolder> folders;
};

SocketScanCache& socket_scan_cache() {
  static SocketScanCache cache;
  return cache;
}

// A change made within this long of a read is not trusted to have moved the
// folder's times past what the read saw (file times come from a clock that
// lags by up to a tick).
constexpr std::int64_t kRacyWindowNs = 1'000'000'000;

std::int64_t as_ns(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads `folder`'s entries into `entry` (stat taken before the read).
void read_scanned_folder(const fs::path& folder, const struct stat& st, std::int64_t now_ns,
                         ScannedFolder& entry) {
  entry = ScannedFolder{};
  entry.dev = st.st_dev;
  entry.ino = st.st_ino;
  entry.mtime = st.st_mtim;
  entry.ctime = st.st_ctim;
  entry.racy = std::max(as_ns(st.st_mtim), as_ns(st.st_ctim)) > now_ns - kRacyWindowNs;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    const auto type = it->symlink_status(sec);
    if (sec) continue;
    if (fs::is_socket(type)) {
      entry.sockets.push_back(it->path());
    } else if (fs::is_directory(type)) {
      entry.folders.push_back(it->path());
    }
  }
  // A folder that could not be read whole is read again next time.
  if (ec) entry.racy = true;
}

// Sockets below `folder`, `depth` levels deep, not following links; each
// folder is read only when it changed since the last look (the cache's
// mutex held).
void find_sockets(SocketScanCache& cache, const fs::path& folder, int depth, std::int64_t now_ns,
                  std::vector<fs::path>& out) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    cache.folders.erase(folder.string());
    return;
  }
  ScannedFolder& entry = cache.folders[folder.string()];
  const bool fresh = !entry.racy && entry.dev == st.st_dev && entry.ino == st.st_ino &&
                     same_time(entry.mtime, st.st_mtim) && same_time(entry.ctime, st.st_ctim);
  if (!fresh) read_scanned_folder(folder, st, now_ns, entry);
  out.insert(out.end(), entry.sockets.begin(), entry.sockets.end());
  if (depth <= 1) return;
  // Copied: reading a folder below may grow the map.
  const std::vector<fs::path> folders = entry.folders;
  for (const fs::path& sub : folders) {
    if (out.size() >= 512) break;
    find_sockets(cache, sub, depth - 1, now_ns, out);
  }
}

// The sockets below each (folder, depth).
std::vector<fs::path> find_sockets(const std::vector<std::pair<fs::path, int>>& roots) {
  SocketScanCache& cache = socket_scan_cache();
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::vector<fs::path> out;
  const std::lock_guard<std::mutex> lock(cache.mutex);
  // Folders gone or left by PATH are not kept for ever.
  if (cache.folders.size() > 50'000) cache.folders.clear();
  for (const auto& [folder, depth] : roots) find_sockets(cache, folder, depth, as_ns(now), out);
  return out;
}

}  // namespace

std::vector<std::string> os_sandbox_withheld_env_names() {
  return {"DBUS_SESSION_BUS_ADDRESS",
          "DBUS_SYSTEM_BUS_ADDRESS",
          "SSH_AUTH_SOCK",
          "SSH_AGENT_PID",
          "GPG_AGENT_INFO",
          "GNOME_KEYRING_CONTROL",
          "XDG_RUNTIME_DIR",
          "DISPLAY",
          "WAYLAND_DISPLAY",
          "XAUTHORITY",
          "PULSE_SERVER"};
}

std::vector<fs::path> os_sandbox_hidden_paths() {
  std::vector<fs::path> out;
  if (auto d = app_config_dir()) out.push_back(*d);
  if (auto d = app_data_dir()) out.push_back(*d);
  for (const fs::path& d : legacy_config_dirs()) out.push_back(d);
  for (const fs::path& d : legacy_data_dirs()) out.push_back(d);
  if (auto home = home_dir()) {
    for (const char* name : {".ssh",
                             ".gnupg",
                             ".aws",
                             ".azure",
                             ".kube",
                             ".docker",
                             ".config/gh",
                             ".config/hub",
                             ".config/gcloud",
                             ".config/git/credentials",
                             ".password-store",
                             ".local/share/keyrings",
                             ".local/share/python_keyring",
                             ".local/share/gem/credentials",
                             ".gem/credentials",
                             ".netrc",
                             ".git-credentials",
                             ".npmrc",
                             ".pypirc",
                             ".cargo/credentials",
                             ".cargo/credentials.toml",
                             ".Xauthority",
                             ".docker/config.json"}) {
      out.push_back(*home / name);
    }
  }
  // The same stores where the environment moves them.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    for (const char* name : {"gh", "hub", "gcloud", "git/credentials"}) out.push_back(fs::path(xdg) / name);
  }
  if (const char* cargo = std::getenv("CARGO_HOME"); cargo != nullptr && *cargo == '/') {
    for (const char* name : {"credentials", "credentials.toml"}) out.push_back(fs::path(cargo) / name);
  }
  return out;
}

namespace {

// A folder no tool folder may be: the root, or one that holds the home
// folder (binding it would show the whole home folder again).
bool too_wide_for_tools(const fs::path& p, const std::optional<fs::path>& home) {
  if (p == p.root_path()) return true;
  return home && (p == *home || lies_within(*home, p));
}

// The read-only folders PATH and the tool variables name (see
// `OsSandboxView::tool_folders`).
void add_tool_folders(const std::optional<fs::path>& home, std::vector<fs::path>& out) {
  auto add = [&](const fs::path& p) {
    auto real = existing_real(p);
    std::error_code ec;
    if (!real || !fs::is_directory(*real, ec) || too_wide_for_tools(*real, home)) return;
    push_unique(out, *real);
  };
  bool cargo_bin_on_path = false;
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const fs::path entry(std::string(rest.substr(0, colon)));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (!entry.is_absolute()) continue;
      const fs::path e = without_trailing_separator(entry);
      // A version manager's shims and a toolchain's bin folder run what
      // lies beside them (pyenv's libexec and versions, a Go or CUDA
      // root): the folder above comes with them.
      const std::string name = e.filename().string();
      const bool tool_bin = name == "bin" || name == "sbin" || name == "shims";
      if (tool_bin && !too_wide_for_tools(e.parent_path(), home)) {
        add(e.parent_path());
      } else {
        add(e);
      }
      if (home && e == *home / ".cargo" / "bin") cargo_bin_on_path = true;
    }
  }
  for (const char* name : {"CARGO_HOME", "RUSTUP_HOME", "PYENV_ROOT", "NVM_DIR", "GOROOT", "GOPATH"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v == '/') add(fs::path(v));
  }
  // Cargo on PATH is rustup's proxy, which runs the toolchains kept in
  // rustup's own home.
  if (cargo_bin_on_path && std::getenv("RUSTUP_HOME") == nullptr) add(*home / ".rustup");
  // Commits and diffs inside read the user's name and git settings (its
  // credentials file stays hidden).
  // The file is bound where git looks for it, also when it is a link into
  // a dotfiles folder.
  if (home) {
    if (auto f = existing_real(*home / ".gitconfig"); f && is_regular(*f))
      push_unique(out, *home / ".gitconfig");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    add((xdg != nullptr && *xdg == '/' ? fs::path(xdg) : *home / ".config") / "git");
  }
}

}  // namespace

OsSandboxView os_sandbox_view(const fs::path& working_dir, const std::vector<fs::path>& writable) {
  OsSandboxView view;
  auto bindable = [](const fs::path& folder) -> std::optional<fs::path> {
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(real, ec)) return std::nullopt;
    return real;
  };
  if (!working_dir.empty()) {
    if (auto real = bindable(working_dir)) push_unique(view.writable, *real);
  }
  for (const fs::path& folder : writable) {
    if (auto real = bindable(folder)) push_unique(view.writable, *real);
  }
  std::vector<fs::path> repositories;
  for (const fs::path& folder : view.writable) add_git_folders(folder, view.read_only, repositories);

  auto within_or_at = [](const fs::path& p, const fs::path& folder) {
    return p == folder || lies_within(p, folder);
  };
  auto within_any = [&](const fs::path& p, const std::vector<fs::path>& list) {
    for (const fs::path& f : list) {
      if (within_or_at(p, f)) return true;
    }
    return false;
  };

  // The system folders a command needs; nothing else of the root is shown.
  for (const char* name : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/opt",
                           "/var", "/nix", "/sys"}) {
    const fs::path p(name);
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st)) continue;
    if (fs::is_symlink(st)) {
      const fs::path target = fs::read_symlink(p, ec);
      if (!ec && !target.empty()) view.system_links.emplace_back(p, target);
    } else if (fs::is_directory(st)) {
      view.system_folders.push_back(p);
    }
  }
  // A link that leads out of the folders above takes its real folder along.
  for (const auto& [link, target] : view.system_links) {
    auto real = existing_real(link);
    std::error_code ec;
    if (real && fs::is_directory(*real, ec) && !within_any(*real, view.system_folders))
      push_unique(view.system_folders, *real);
  }

  // Folders that would keep what was written to them only for the command's
  // run, or that hold the system's sockets.
  const fs::path tmp("/tmp");
  std::vector<fs::path> masked = {tmp};
  if (within_any("/var", view.system_folders)) {
    for (const char* name : {"/var/tmp", "/var/run", "/var/lock"}) {
      std::error_code ec;
      if (fs::is_directory(fs::symlink_status(name, ec))) {
        view.empty_read_only.emplace_back(name);
        masked.emplace_back(name);
      }
    }
  }
  // Whether the system folders show `p` as it is (not in an emptied one).
  auto system_shows = [&](const fs::path& p) {
    return within_any(p, view.system_folders) && !within_any(p, masked);
  };

  const std::optional<fs::path> home = []() -> std::optional<fs::path> {
    auto h = home_dir();
    if (!h) return std::nullopt;
    return existing_real(*h);
  }();
  add_tool_folders(home, view.tool_folders);
  for (const fs::path& r : repositories) {
    if (!system_shows(r) && !too_wide_for_tools(r, home)) push_unique(view.tool_folders, r);
  }
  // A tool folder inside another is shown with it.
  {
    std::vector<fs::path> kept;
    for (const fs::path& t : view.tool_folders) {
      bool nested = system_shows(t);
      for (const fs::path& u : view.tool_folders) nested = nested || (u != t && lies_within(t, u));
      if (!nested) kept.push_back(t);
    }
    view.tool_folders = std::move(kept);
  }

  if (home && !within_any(*home, view.writable) && !system_shows(*home) &&
      !within_any(*home, view.tool_folders)) {
    view.home = *home;
    masked.push_back(*home);
  }
  // The user's git folder reached through a link (into a dotfiles
  // folder): git inside looks for it where the link lies, in the empty home
  // folder, so it is bound there too, as (where, real folder).
  std::optional<std::pair<fs::path, fs::path>> linked_git_config;
  if (view.home) {
    if (auto given_home = home_dir()) {
      const char* xdg = std::getenv("XDG_CONFIG_HOME");
      const fs::path given =
          ((xdg != nullptr && *xdg == '/') ? fs::path(xdg) : *given_home / ".config") / "git";
      const fs::path rel = given.lexically_normal().lexically_relative(given_home->lexically_normal());
      const fs::path where = (*view.home / rel).lexically_normal();
      auto real = existing_real(given);
      std::error_code ec;
      if (!rel.empty() && *rel.begin() != ".." && real && *real != where && fs::is_directory(*real, ec) &&
          !too_wide_for_tools(*real, home)) {
        linked_git_config = std::make_pair(where, *real);
        push_unique(view.tool_folders, where);
      }
    }
  }
  // What the sandbox shows of a real path.
  auto shown = [&](const fs::path& p) {
    if (within_any(p, view.writable) || within_any(p, view.read_only)) return true;
    if (within_any(p, view.tool_folders)) return true;
    if (within_any(p, masked)) return false;
    return within_any(p, view.system_folders);
  };
  // A working folder reached through a link the sandbox does not show (a
  // campaign worktree's shared source link): the same link inside, so the
  // command starts where it would.
  if (!working_dir.empty() && working_dir.is_absolute()) {
    const fs::path wd = without_trailing_separator(working_dir);
    std::error_code ec;
    auto real = existing_real(wd);
    auto parent = existing_real(wd.parent_path());
    if (fs::is_symlink(fs::symlink_status(wd, ec)) && real && parent && within_any(*real, view.writable)) {
      const fs::path at = *parent / wd.filename();
      if (!shown(at)) view.working_link = std::make_pair(at, *real);
    }
  }
  // Hiding a folder that holds the workspace or a granted folder would hide
  // those too: the operator chose them.
  auto holds_writable = [&](const fs::path& p) {
    for (const fs::path& w : view.writable) {
      if (w == p || lies_within(w, p)) return true;
    }
    return false;
  };
  auto hide = [&](const fs::path& at, const fs::path& real) {
    if (holds_writable(at)) return;
    std::error_code ec;
    if (fs::is_directory(real, ec)) {
      push_unique(view.hidden_folders, at);
    } else {
      push_unique(view.hidden_files, at);
    }
  };
  for (const fs::path& p : os_sandbox_hidden_paths()) {
    auto real = existing_real(p);
    if (!real) continue;
    // Inside the git folder bound where its link lies, it is hidden there.
    if (linked_git_config) {
      const auto& [where, folder] = *linked_git_config;
      if (*real == folder || lies_within(*real, folder))
        hide((where / real->lexically_relative(folder)).lexically_normal(), *real);
    }
    // Those in the empty home folder are hidden too, so that a command that
    // reaches for one is refused saying which rather than finding nothing.
    const bool in_home = view.home && lies_within(*real, *view.home);
    if (shown(*real) || in_home) hide(*real, *real);
  }
  // The per-user runtime folder holds the session bus, the agents' and the
  // display's sockets; the system bus has a folder of its own. (Shown only
  // when a writable or tool folder holds them.)
  std::vector<fs::path> socket_folders;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/')
    socket_folders.emplace_back(run);
  socket_folders.push_back(fs::path("/run/user") / std::to_string(::getuid()));
  socket_folders.emplace_back("/run/dbus");
  for (const fs::path& p : socket_folders) {
    auto real = existing_real(p);
    if (!real || !shown(*real) || holds_writable(*real)) continue;
    std::error_code ec;
    if (fs::is_directory(*real, ec)) push_unique(view.emptied_folders, *real);
  }
  // Sockets in the read-only folders that are shown, and those the
  // environment names.
  // (Daemons keep theirs below /var, a few below /etc or /opt; /usr, the
  // library folders and /sys hold none.)
  std::vector<std::pair<fs::path, int>> socket_roots;
  for (const auto& [folder, depth] : {std::pair<const char*, int>{"/var", 5}, {"/etc", 3}, {"/opt", 4}}) {
    if (std::find(view.system_folders.begin(), view.system_folders.end(), fs::path(folder)) !=
        view.system_folders.end())
      socket_roots.emplace_back(folder, depth);
  }
  for (const fs::path& t : view.tool_folders) socket_roots.emplace_back(t, 4);
  std::vector<fs::path> sockets = find_sockets(socket_roots);
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
    if (auto p = bus_socket_path(std::getenv(name))) sockets.push_back(*p);
  }
  if (const char* agent = std::getenv("SSH_AUTH_SOCK"); agent != nullptr && *agent == '/')
    sockets.emplace_back(agent);
  auto cover = [&](const fs::path& at, const fs::path& real) {
    const bool inside = within_any(at, view.writable) || within_any(at, view.emptied_folders) ||
                        within_any(at, view.hidden_folders);
    std::error_code ec;
    if (!inside && fs::is_socket(fs::status(real, ec))) push_unique(view.covered_sockets, at);
  };
  for (const fs::path& p : sockets) {
    auto real = existing_real(p);
    if (!real) continue;
    if (shown(*real)) cover(*real, *real);
    // One in the git folder is reached where its link lies as well.
    if (linked_git_config) {
      const auto& [where, folder] = *linked_git_config;
      if (lies_within(*real, folder))
        cover((where / real->lexically_relative(folder)).lexically_normal(), *real);
    }
  }
  for (const fs::path& w : view.writable) {
    if (lies_within(w, tmp)) view.tmp_read_only = true;
  }
  return view;
}

ProcessLaunch confine_with_bubblewrap(ProcessLaunch launch, const fs::path& bwrap, const OsSandboxView& view,
                                      int status_fd, int first_data_fd) {
  std::vector<std::string> args = {// The sandbox ends with the program, and its processes with the
                                   // shell. A session of its own: no terminal of ours to push input into.
                                   "--die-with-parent", "--new-session", "--unshare-pid", "--unshare-net",
                                   "--unshare-ipc", "--unshare-uts",
                                   // Run by root, bubblewrap would otherwise keep every capability, and
                                   // a command could remount / writable.
                                   "--cap-drop", "ALL"};
  // A root of its own holding only what a command needs: a socket anywhere
  // else does not exist inside, and read-only binds alone would not stop a
  // connect() to one.
  for (const fs::path& p : view.system_folders)
    args.insert(args.end(), {"--ro-bind", p.string(), p.string()});
  for (const auto& [link, target] : view.system_links)
    args.insert(args.end(), {"--symlink", target.string(), link.string()});
  // A scratch /tmp of its own, gone with the command.
  args.insert(args.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
  for (const fs::path& p : view.empty_read_only) args.insert(args.end(), {"--tmpfs", p.string()});
  if (view.home) args.insert(args.end(), {"--tmpfs", view.home->string()});
  for (const fs::path& p : view.tool_folders) args.insert(args.end(), {"--ro-bind", p.string(), p.string()});
  // Listed after the empty folders, so a workspace below one is the real
  // folder again.
  for (const fs::path& folder : view.writable)
    args.insert(args.end(), {"--bind", folder.string(), folder.string()});
  // Hooks and config a command could plant there would run outside the
  // sandbox with the next git of the operator.
  for (const fs::path& p : view.read_only) args.insert(args.end(), {"--ro-bind", p.string(), p.string()});
  for (const fs::path& p : view.emptied_folders) args.insert(args.end(), {"--tmpfs", p.string()});
  // Unreadable, so a command that reaches for one fails saying which.
  for (const fs::path& p : view.hidden_folders)
    args.insert(args.end(), {"--perms", "0000", "--tmpfs", p.string()});
  int fd = first_data_fd;
  for (const fs::path& p : view.hidden_files) {
    if (fd < 0) break;
    args.insert(args.end(), {"--perms", "0000", "--ro-bind-data", std::to_string(fd++), p.string()});
  }
  for (const fs::path& p : view.covered_sockets)
    args.insert(args.end(), {"--ro-bind", "/dev/null", p.string()});
  // Made before the folders it lies in turn read-only.
  if (view.working_link)
    args.insert(args.end(),
                {"--symlink", view.working_link->second.string(), view.working_link->first.string()});
  if (view.tmp_read_only) {
    // A workspace below /tmp: a write beside it must fail as it does for
    // any other workspace, not vanish into the scratch /tmp. The scratch
    // folder moves to a folder of its own.
    args.insert(args.end(), {"--tmpfs", std::string(kOsSandboxScratchDir), "--remount-ro", "/tmp"});
    launch.set_env.emplace_back("TMPDIR", std::string(kOsSandboxScratchDir));
  }
  // The same for every other folder made for the sandbox: a write there
  // fails with an error instead of landing nowhere.
  for (const fs::path& p : view.empty_read_only) args.insert(args.end(), {"--remount-ro", p.string()});
  if (view.home) args.insert(args.end(), {"--remount-ro", view.home->string()});
  args.insert(args.end(), {"--remount-ro", "/"});
  if (view.working_link) {
    args.insert(args.end(), {"--chdir", view.working_link->first.string()});
  } else if (!launch.working_dir.empty()) {
    args.insert(args.end(), {"--chdir", launch.working_dir.string()});
  }
  args.insert(args.end(), {"--json-status-fd", std::to_string(status_fd), "--", launch.program});
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  for (const std::string& name : os_sandbox_withheld_env_names()) launch.unset_env.push_back(name);
  launch.program = bwrap.string();
  launch.args = std::move(args);
  return launch;
}

ProcessLaunch confine_with_bubblewrap(ProcessLaunch launch, const fs::path& bwrap,
                                      const std::vector<fs::path>& writable, int status_fd) {
  const OsSandboxView view = os_sandbox_view(launch.working_dir, writable);
  return confine_with_bubblewrap(std::move(launch), bwrap, view, status_fd, -1);
}

bool is_os_sandbox_passed_env_name(std::string_view name) {
  static constexpr std::string_view kPassed[] = {"PATH",
                                                 "HOME",
                                                 "USER",
                                                 "LOGNAME",
                                                 "SHELL",
                                                 "PWD",
                                                 "HOSTNAME",
                                                 "LANG",
                                                 "LANGUAGE",
                                                 "TZ",
                                                 "TMPDIR",
                                                 "TERM",
                                                 "COLORTERM",
                                                 "NO_COLOR",
                                                 "FORCE_COLOR",
                                                 "CLICOLOR",
                                                 "COLUMNS",
                                                 "LINES",
                                                 "EDITOR",
                                                 "VISUAL",
                                                 "PAGER",
                                                 "XDG_CONFIG_HOME",
                                                 "XDG_DATA_HOME",
                                                 "XDG_CACHE_HOME",
                                                 "XDG_STATE_HOME",
                                                 "XDG_CONFIG_DIRS",
                                                 "XDG_DATA_DIRS",
                                                 "CARGO_HOME",
                                                 "RUSTUP_HOME",
                                                 "GOPATH",
                                                 "GOROOT",
                                                 "PYENV_ROOT",
                                                 "VIRTUAL_ENV",
                                                 "NVM_DIR",
                                                 "JAVA_HOME",
                                                 "CC",
                                                 "CXX",
                                                 "CFLAGS",
                                                 "CXXFLAGS",
                                                 "CPPFLAGS",
                                                 "LDFLAGS",
                                                 "PKG_CONFIG_PATH",
                                                 "MAKEFLAGS",
                                                 "LD_LIBRARY_PATH",
                                                 "SSL_CERT_FILE",
                                                 "SSL_CERT_DIR",
                                                 "SOURCE_DATE_EPOCH",
                                                 "CI"};
  if (name.starts_with("LC_")) return true;
  return std::find(std::begin(kPassed), std::end(kPassed), name) != std::end(kPassed);
}

std::vector<std::pair<std::string, std::string>> os_sandbox_environment(
    const std::vector<std::string>& granted) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::vector<std::string> buses = os_sandbox_withheld_env_names();
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view name = entry.substr(0, eq);
    // The run's own key stays out even when its name was granted.
    if (is_program_key_env_name(name)) continue;
    if (std::find(buses.begin(), buses.end(), name) != buses.end()) continue;
    const bool is_granted = std::find(granted.begin(), granted.end(), name) != granted.end();
    if (!is_granted && (!is_os_sandbox_passed_env_name(name) || is_withheld_env_name(name))) continue;
    out.emplace_back(std::string(name), std::string(entry.substr(eq + 1)));
  }
  return out;
}

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kSeccompArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kSeccompArch = AUDIT_ARCH_AARCH64;
#else
#error "the OS sandbox's seccomp program knows x86-64 and AArch64 only"
#endif
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the filter reads the low word of each argument");

constexpr std::uint32_t kArgLow(int i) {
  return static_cast<std::uint32_t>(offsetof(struct seccomp_data, args) + 8 * static_cast<std::size_t>(i));
}

}  // namespace

std::string os_sandbox_seccomp_program() {
  std::vector<sock_filter> f;
  auto load = [&](std::uint32_t offset) { f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); };
  auto ret = [&](std::uint32_t value) { f.push_back(BPF_STMT(BPF_RET | BPF_K, value)); };
  auto jump_eq = [&](std::uint32_t value, std::uint8_t if_true, std::uint8_t if_false) {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, if_true, if_false));
  };
  const std::uint32_t allow = SECCOMP_RET_ALLOW;
  const std::uint32_t no_such_call = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
  const std::uint32_t refused = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
  const auto nr = static_cast<std::uint32_t>(offsetof(struct seccomp_data, nr));

  load(static_cast<std::uint32_t>(offsetof(struct seccomp_data, arch)));
  jump_eq(kSeccompArch, 1, 0);
  ret(no_such_call);
  load(nr);
#if defined(__x86_64__)
  // The x32 table shares the architecture and sets this bit.
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
  ret(no_such_call);
#endif
  for (long call : {static_cast<long>(__NR_io_uring_setup), static_cast<long>(__NR_io_uring_enter),
                    static_cast<long>(__NR_io_uring_register)}) {
    jump_eq(static_cast<std::uint32_t>(call), 0, 1);
    ret(no_such_call);
  }
  // socket(AF_UNIX, ...)
  jump_eq(static_cast<std::uint32_t>(__NR_socket), 0, 3);
  load(kArgLow(0));
  jump_eq(AF_UNIX, 0, 1);
  ret(refused);
  // socketpair(AF_UNIX, SOCK_DGRAM, ...), whatever flags ride on the type.
  load(nr);
  jump_eq(static_cast<std::uint32_t>(__NR_socketpair), 0, 6);
  load(kArgLow(0));
  jump_eq(AF_UNIX, 0, 4);
  load(kArgLow(1));
  f.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0xf));
  jump_eq(SOCK_DGRAM, 0, 1);
  ret(refused);
  ret(allow);
  return std::string(reinterpret_cast<const char*>(f.data()), f.size() * sizeof(sock_filter));
}

std::string os_sandbox_limit_notes(const CommandOutcome& outcome) {
  const std::string output = outcome.stderr_text + "\n" + outcome.stdout_text;
  auto has = [&](std::string_view part) { return output.find(part) != std::string::npos; };
  std::string lower = output;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string notes;
  if (has("Cannot fork") || has("fork: retry") || has("Resource temporarily unavailable") ||
      has("BlockingIOError"))
    notes += std::string(kOsSandboxProcessLimitNote) + "\n";
  if ((outcome.exited_normally && outcome.exit_code == 128 + SIGXFSZ) || has("File size limit exceeded") ||
      has("File too large"))
    notes += std::string(kOsSandboxFileSizeLimitNote) + "\n";
  if (has("Permission denied") && lower.find("sock") != std::string::npos)
    notes += std::string(kOsSandboxSocketNote) + "\n";
  return notes;
}

std::string os_sandbox_notes(const OsSandboxView& view, std::string_view output) {
  std::string notes;
  auto mentioned = [&](const fs::path& p) { return output.find(p.string()) != std::string_view::npos; };
  for (const auto* list : {&view.hidden_folders, &view.hidden_files}) {
    for (const fs::path& p : *list) {
      bool named = mentioned(p);
      // "~/.ssh/id_ed25519" names it as well as "/root/.ssh/id_ed25519".
      if (auto home = home_dir(); !named && home && lies_within(p, *home)) {
        named = output.find("~/" + p.lexically_relative(*home).string()) != std::string_view::npos;
      }
      if (named) notes += std::string(kOsSandboxHiddenNote) + p.string() + "\n";
    }
  }
  if (output.find("Read-only file system") != std::string_view::npos) {
    notes += std::string(kOsSandboxReadOnlyNote) + "\n";
  }
  for (const fs::path& p : os_sandbox_unshown_paths(view, output))
    notes += std::string(kOsSandboxNotShownNote) + p.string() + "\n";
  return notes;
}

bool os_sandbox_shows(const OsSandboxView& view, const fs::path& real) {
  auto within_any = [&](const std::vector<fs::path>& list) {
    for (const fs::path& f : list) {
      if (real == f || lies_within(real, f)) return true;
    }
    return false;
  };
  if (within_any(view.writable) || within_any(view.read_only) || within_any(view.tool_folders)) return true;
  std::vector<fs::path> masked = view.empty_read_only;
  masked.emplace_back("/tmp");
  if (view.home) masked.push_back(*view.home);
  if (within_any(masked)) return false;
  return within_any(view.system_folders);
}

std::vector<fs::path> os_sandbox_unshown_paths(const OsSandboxView& view, std::string_view output) {
  std::vector<fs::path> out;
  bool missing = false;
  for (std::string_view phrase :
       {"No such file or directory", "nonexistent", "does not exist", "not found", "cannot access"}) {
    missing = missing || output.find(phrase) != std::string_view::npos;
  }
  if (!missing) return out;
  // The roots the sandbox shows, and their parents (made inside as empty
  // folders on the way to them).
  std::vector<fs::path> roots = view.writable;
  for (const auto* list : {&view.read_only, &view.tool_folders, &view.system_folders, &view.empty_read_only})
    roots.insert(roots.end(), list->begin(), list->end());
  roots.emplace_back("/tmp");
  if (view.home) roots.push_back(*view.home);
  auto on_the_way = [&](const fs::path& p) {
    for (const fs::path& r : roots) {
      if (p == r || lies_within(r, p)) return true;
    }
    return false;
  };
  auto hidden = [&](const fs::path& p) {
    for (const auto* list : {&view.hidden_folders, &view.hidden_files}) {
      for (const fs::path& h : *list) {
        if (p == h || lies_within(p, h)) return true;
      }
    }
    return false;
  };
  constexpr std::string_view kBefore = " \t\n'\"`=:(";
  constexpr std::string_view kAfter = " \t\n'\"`:),;";
  for (std::size_t at = output.find('/'); at != std::string_view::npos && out.size() < 4;
       at = output.find('/', at + 1)) {
    if (at > 0 && kBefore.find(output[at - 1]) == std::string_view::npos) continue;
    std::size_t end = output.find_first_of(kAfter, at);
    if (end == std::string_view::npos) end = output.size();
    std::string text(output.substr(at, end - at));
    while (!text.empty() && text.back() == '.') text.pop_back();
    if (text.size() < 2 || text.size() > 4096) continue;
    // The deepest part of it the real file system has.
    fs::path p = fs::path(text).lexically_normal();
    std::error_code ec;
    while (p.has_relative_path() && !fs::exists(fs::symlink_status(p, ec))) p = p.parent_path();
    auto real = existing_real(p);
    if (!real || !real->has_relative_path() || on_the_way(*real) || os_sandbox_shows(view, *real) ||
        hidden(*real))
      continue;
    push_unique(out, *real);
    at = end == output.size() ? end - 1 : end;
  }
  return out;
}

namespace {

// The descriptor number bubblewrap writes its status to in the child.
constexpr int kSandboxStatusFd = 3;

// The process limit of a confined command run by root, whom the kernel
// never holds to RLIMIT_NPROC: a pids cgroup of its own below the
// program's, made for the command and removed after it. None where no such
// group can be made (no pids controller this user may write).
class SandboxPidsGroup {
 public:
  static std::optional<SandboxPidsGroup> make(unsigned long limit) {
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line;
    std::optional<fs::path> v1_path, v2_path;
    while (std::getline(cgroups, line)) {
      const auto first = line.find(':');
      const auto second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      const fs::path path = line.substr(second + 1);
      if (controllers.empty()) v2_path = path;
      std::string_view rest(controllers);
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        if (rest.substr(0, comma) == "pids") v1_path = path;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    }
    // Mount points: "... <mount point> <options> ... - <type> <source> <super options>".
    std::optional<fs::path> v1_mount, v2_mount;
    std::ifstream mounts("/proc/self/mountinfo");
    while (std::getline(mounts, line)) {
      std::istringstream fields(line);
      std::string id, parent, dev, root, point, word;
      fields >> id >> parent >> dev >> root >> point;
      while (fields >> word && word != "-") {
      }
      std::string type, source, options;
      fields >> type >> source >> options;
      if (root != "/") continue;
      if (type == "cgroup2") v2_mount = point;
      if (type == "cgroup" && ("," + options + ",").find(",pids,") != std::string::npos) v1_mount = point;
    }
    std::vector<fs::path> parents;
    if (v1_mount && v1_path) parents.push_back(*v1_mount / v1_path->relative_path());
    if (v2_mount && v2_path) parents.push_back(*v2_mount / v2_path->relative_path());
    for (const fs::path& parent : parents) {
      const fs::path group = parent / ("mossvane-sandbox-" + new_uuid_v4().substr(0, 8));
      std::error_code ec;
      if (!fs::create_directory(group, ec) || ec) continue;
      std::ofstream max(group / "pids.max");
      max << limit << "\n";
      max.flush();
      if (max.good()) return SandboxPidsGroup(group);
      fs::remove(group, ec);
    }
    return std::nullopt;
  }
  SandboxPidsGroup(SandboxPidsGroup&& other) noexcept : group_(std::exchange(other.group_, fs::path())) {}
  SandboxPidsGroup& operator=(SandboxPidsGroup&&) = delete;
  SandboxPidsGroup(const SandboxPidsGroup&) = delete;
  ~SandboxPidsGroup() {
    if (group_.empty()) return;
    // Its last members may still be on their way out.
    for (int attempt = 0; attempt < 100 && ::rmdir(group_.c_str()) != 0 && errno == EBUSY; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Runs `launch` inside the group: a shell joins it and then becomes the
  // launch's program, so nothing of the launch starts outside.
  void enter(ProcessLaunch& launch) const {
    std::vector<std::string> args = {"-c", "echo 0 > \"$0\" && exec \"$@\"",
                                     (group_ / "cgroup.procs").string(), launch.program};
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    launch.program = "/bin/sh";
    launch.args = std::move(args);
  }

 private:
  explicit SandboxPidsGroup(fs::path group) : group_(std::move(group)) {}
  fs::path group_;
};

// The limits of the command's own, set by prlimit inside the sandbox right
// before the shell starts, soft and hard alike (so the command cannot raise
// them again).
void limit_sandboxed_launch(ProcessLaunch& launch, const fs::path& prlimit) {
  std::vector<std::string> args = {"--nproc=" + std::to_string(kOsSandboxProcessLimit),
                                   "--fsize=" + std::to_string(kOsSandboxFileSizeLimit), "--",
                                   launch.program};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  launch.program = prlimit.string();
  launch.args = std::move(args);
}

// A descriptor (kept above the numbers a child's descriptors get) whose
// content is the sandbox's seccomp program, read by bubblewrap.
UniqueFd seccomp_program_fd() {
  UniqueFd memory(static_cast<int>(::syscall(SYS_memfd_create, "mossvane-sandbox-seccomp", MFD_CLOEXEC)));
  if (!memory.valid()) return UniqueFd();
  const std::string program = os_sandbox_seccomp_program();
  if (::write(memory.get(), program.data(), program.size()) != static_cast<ssize_t>(program.size()) ||
      ::lseek(memory.get(), 0, SEEK_SET) != 0)
    return UniqueFd();
  return UniqueFd(::fcntl(memory.get(), F_DUPFD_CLOEXEC, 64));
}

// Whatever bubblewrap wrote to its status pipe, read once it has ended.
std::string drain_status(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  while (text.size() < 8192 && (n = ::read(fd, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

Result<CommandOutcome> spawn_sandboxed_command(const fs::path& working_dir, std::string_view command,
                                               std::chrono::milliseconds timeout, SandboxMode mode,
                                               const std::atomic<bool>* cancel, const ShellWaits& waits,
                                               const std::vector<fs::path>& grants,
                                               const std::vector<std::string>& granted_env) {
  std::optional<fs::path> bwrap;
  if (mode == SandboxMode::Os) {
    const char* path = std::getenv("PATH");
    bwrap = find_program("bwrap", path != nullptr ? path : "/usr/bin:/bin");
    if (!bwrap) return fail_text(std::string(kOsSandboxMissing) + std::string(kOsSandboxFailClosed));
  }
  // A stop that came before the start runs nothing: a quick command would
  // otherwise end before the loop below looks at the flag, and its result
  // would read as a run the operator let finish. Callers see it as a
  // command the stop ended.
  if (cancel != nullptr && cancel->load()) {
    CommandOutcome stopped;
    stopped.killed = true;
    stopped.cancelled = true;
    return stopped;
  }
  // Every process the command starts inherits this mark, including those
  // that leave its group (`setsid ... &`, a double fork): the program is
  // their subreaper, so the clean-up below still finds and ends them.
  ProcessLaunch launch = build_shell_command(working_dir, command);
  ChildProcess spawned_child;
  const std::string mark = new_uuid_v4();
  launch.set_env.emplace_back(kCommandMarkEnv, mark);
  // Our end of bubblewrap's status pipe: it names the child it started, and
  // says nothing when it could not set the sandbox up.
  UniqueFd status_read;
  std::optional<OsSandboxView> view;
  std::optional<SandboxPidsGroup> pids_group;
  if (bwrap) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      return fail_text(std::string(kOsSandboxNoStart) + ": " + std::strerror(errno) +
                       std::string(kOsSandboxFailClosed));
    }
    status_read = UniqueFd(fds[0]);
    UniqueFd status_write(fds[1]);
    // A system tool: looked for where the system keeps it too.
    const char* path = std::getenv("PATH");
    const std::optional<fs::path> prlimit = find_program(
        "prlimit", (path != nullptr ? std::string(path) + ":" : std::string()) + "/usr/bin:/bin");
    if (!prlimit) {
      return fail_text(std::string(kOsSandboxNoStart) +
                       ": prlimit (util-linux), which sets the sandbox's limits, was not found on PATH" +
                       std::string(kOsSandboxFailClosed));
    }
    limit_sandboxed_launch(launch, *prlimit);
    view = os_sandbox_view(launch.working_dir, grants);
    launch =
        confine_with_bubblewrap(std::move(launch), *bwrap, *view, kSandboxStatusFd, kSandboxStatusFd + 1);
    launch.extra_fds.emplace_back(status_write.get(), kSandboxStatusFd);
    // Only what the command needs of our environment goes in; what the
    // launch sets itself comes after, and so wins.
    std::vector<std::pair<std::string, std::string>> environment = os_sandbox_environment(granted_env);
    environment.insert(environment.end(), launch.set_env.begin(), launch.set_env.end());
    launch.clear_env = true;
    launch.unset_env.clear();
    launch.set_env = std::move(environment);
    const UniqueFd seccomp = seccomp_program_fd();
    if (!seccomp.valid()) {
      return fail_text(std::string(kOsSandboxNoStart) + ": " + std::strerror(errno) +
                       std::string(kOsSandboxFailClosed));
    }
    const int seccomp_at = kSandboxStatusFd + 1 + static_cast<int>(view->hidden_files.size());
    launch.args.insert(launch.args.begin(), {"--seccomp", std::to_string(seccomp_at)});
    launch.extra_fds.emplace_back(seccomp.get(), seccomp_at);
    if (::geteuid() == 0) {
      if (auto made = SandboxPidsGroup::make(kOsSandboxProcessLimit)) {
        pids_group.emplace(std::move(*made));
        pids_group->enter(launch);
      }
    }
    // The empty content of each hidden file, read by bubblewrap.
    std::vector<UniqueFd> empty_files;
    for (std::size_t i = 0; i < view->hidden_files.size(); ++i) {
      // Kept above the numbers the child's descriptors get, so handing
      // one over never overwrites another before it was handed over.
      UniqueFd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      empty_files.emplace_back(null_fd.valid() ? ::fcntl(null_fd.get(), F_DUPFD_CLOEXEC, 64) : -1);
      if (!empty_files.back().valid()) {
        return fail_text(std::string(kOsSandboxNoStart) + ": " + std::strerror(errno) +
                         std::string(kOsSandboxFailClosed));
      }
      launch.extra_fds.emplace_back(empty_files.back().get(), kSandboxStatusFd + 1 + static_cast<int>(i));
    }
    auto confined = ChildProcess::spawn(launch);
    if (!confined) {
      return fail_text(std::string(kOsSandboxNoStart) + ": " + confined.error().text() +
                       std::string(kOsSandboxFailClosed));
    }
    spawned_child = std::move(*confined);
  } else {
    auto spawned = ChildProcess::spawn(launch);
    if (!spawned) return fail_text("Failed to spawn: " + spawned.error().text());
    spawned_child = std::move(*spawned);
  }
  ChildProcess child = std::move(spawned_child);

  PipeCapture out_capture, err_capture;
  PipePair pipes;
  pipes.fd[0] = child.stdout_fd();
  pipes.fd[1] = child.stderr_fd();
  pipes.sink[0] = [&out_capture](std::string_view piece) { out_capture.add(piece); };
  pipes.sink[1] = [&err_capture](std::string_view piece) { err_capture.add(piece); };

  CommandOutcome outcome;
  const auto deadline = Clock::now() + timeout;
  bool status_failed = false;
  for (;;) {
    pipes.pump(waits.poll);
    bool failed = false;
    if (peek_exit_status(child, failed)) break;
    if (failed) {
      status_failed = true;
      break;
    }
    const bool cancel_set = cancel != nullptr && cancel->load();
    if (cancel_set || Clock::now() >= deadline) {
      outcome.killed = true;
      outcome.cancelled = cancel_set;
      end_process_group(child, waits.kill_grace);
      break;
    }
  }

  if (status_failed) {
    // Nothing to collect; the process is left as it is (the handle only
    // records that its status is gone, so it never signals a reused id).
    (void)child.try_wait();
    pipes.drain_for(std::chrono::milliseconds(0), waits.poll);
  } else {
    pipes.drain_for(outcome.killed ? waits.final_drain : waits.reader_wait, waits.poll);
    // Whatever the shell left running in its group (holding our pipes, a
    // port, or nothing) ends with the command.
    if (pipes.open() || !live_group_members(child.pid()).empty()) {
      end_process_group(child, waits.kill_grace);
      pipes.drain_for(waits.final_drain, waits.poll);
    }
    const ExitStatus status = child.wait();
    outcome.exited_normally = status.exited();
    outcome.exit_code = status.exited() ? (status.exit_code & 0xFF) : 0;
  }
  // Without the subreaper a descendant that left the group belongs to init
  // once the shell is reaped: there is nothing of ours to walk for.
  if (is_child_subreaper()) end_marked_descendants(kCommandMarkEnv, mark, waits.kill_grace);
  outcome.stdout_text = out_capture.text();
  outcome.stderr_text = err_capture.text();
  if (bwrap && !outcome.cancelled &&
      drain_status(status_read.get()).find("\"child-pid\"") == std::string::npos) {
    // Bubblewrap's own complaint is its last line of error output.
    std::string reason(trim_unicode(outcome.stderr_text));
    if (const auto line = reason.rfind('\n'); line != std::string::npos) reason.erase(0, line + 1);
    if (reason.empty()) reason = "bubblewrap ended before starting the command";
    return fail_text(std::string(kOsSandboxNoStart) + ": " + reason + std::string(kOsSandboxFailClosed));
  }
  if (view) {
    // Said where the model and the operator read the command's errors.
    const std::string notes =
        os_sandbox_notes(*view, outcome.stderr_text + outcome.stdout_text) + os_sandbox_limit_notes(outcome);
    if (!notes.empty()) {
      if (!outcome.stderr_text.empty() && outcome.stderr_text.back() != '\n') outcome.stderr_text += '\n';
      outcome.stderr_text += notes;
    }
  }
  return outcome;
}

}  // namespace mossvane
