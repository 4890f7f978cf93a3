#include "base/subreaper.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>

#include "base/thread_name.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;

struct ChildTable {
  std::mutex mu;
  std::unordered_set<pid_t> spawned;
  std::atomic<bool> subreaper{false};
  std::once_flag reaper_started;
};

ChildTable& table() {
  static ChildTable* t = new ChildTable();  // outlives static destruction
  return *t;
}

// A small /proc file read whole; empty when it cannot be read.
std::string read_proc_file(const std::string& path, std::size_t limit = 1u << 20) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() >= limit) break;
  }
  ::close(fd);
  return out;
}

std::vector<pid_t> parse_pids(std::string_view text) {
  std::vector<pid_t> out;
  pid_t value = 0;
  bool in_number = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      in_number = true;
    } else if (in_number) {
      out.push_back(value);
      value = 0;
      in_number = false;
    }
  }
  if (in_number) out.push_back(value);
  return out;
}

// The children of `pid`, from each of its threads' lists (an orphan is
// re-parented to any live thread of the subreaper).
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(task.c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    for (const pid_t child : parse_pids(read_proc_file(task + "/" + entry->d_name + "/children")))
      out.push_back(child);
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool holds_marker(pid_t pid, std::string_view entry) {
  const std::string env = read_proc_file("/proc/" + std::to_string(pid) + "/environ", 4u << 20);
  std::size_t pos = 0;
  while (pos < env.size()) {
    const std::size_t end = std::min(env.find('\0', pos), env.size());
    if (std::string_view(env).substr(pos, end - pos) == entry) return true;
    pos = end + 1;
  }
  return false;
}

// Still running (not gone, not a zombie waiting to be collected).
bool is_running(pid_t pid) {
  const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

void reaper_loop() {
  set_current_thread_name("orphan reaper");
  for (;;) {
    try {
      // Peek first, so an idle process doesn't walk /proc four times a
      // second: only an exited child that nobody has collected yet is worth
      // a look (the walk still leaves the spawner's own children alone).
      siginfo_t info{};
      if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        reap_adopted_orphans();
    } catch (...) {
      // Nothing to report to; the next round tries again.
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace

Status become_child_subreaper() {
  ChildTable& t = table();
  if (t.subreaper.load()) return {};
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    const int err = errno;
    return Error{std::error_code(err, std::generic_category()),
                 std::string("could not become a child subreaper: ") + std::strerror(err)};
  }
  t.subreaper = true;
  std::call_once(t.reaper_started, [] { std::thread(reaper_loop).detach(); });
  return {};
}

bool is_child_subreaper() { return table().subreaper.load(); }

std::vector<pid_t> descendant_processes() {
  std::vector<pid_t> out;
  std::vector<pid_t> next = children_of(::getpid());
  std::unordered_set<pid_t> seen;
  while (!next.empty()) {
    const pid_t pid = next.back();
    next.pop_back();
    if (!seen.insert(pid).second) continue;
    out.push_back(pid);
    for (const pid_t child : children_of(pid)) next.push_back(child);
  }
  return out;
}

std::vector<pid_t> marked_descendants(std::string_view name, std::string_view value) {
  std::string entry;
  entry.append(name).append("=").append(value);
  std::vector<pid_t> out;
  for (const pid_t pid : descendant_processes()) {
    if (holds_marker(pid, entry)) out.push_back(pid);
  }
  return out;
}

std::size_t end_marked_descendants(std::string_view name, std::string_view value,
                                   std::chrono::milliseconds grace) {
  std::vector<pid_t> marked = marked_descendants(name, value);
  if (marked.empty()) return 0;
  std::unordered_set<pid_t> signalled;
  for (const pid_t pid : marked) {
    if (::kill(pid, SIGTERM) == 0) signalled.insert(pid);
  }
  const auto until = Clock::now() + grace;
  while (Clock::now() < until) {
    reap_adopted_orphans();
    const bool any = std::any_of(signalled.begin(), signalled.end(), is_running);
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Also whatever they forked while ending, and those that ignore TERM.
  for (const pid_t pid : marked_descendants(name, value)) {
    if (::kill(pid, SIGKILL) == 0) signalled.insert(pid);
  }
  for (const pid_t pid : signalled) {
    if (is_running(pid)) ::kill(pid, SIGKILL);
  }
  const auto reap_until = Clock::now() + std::chrono::milliseconds(500);
  while (Clock::now() < reap_until) {
    reap_adopted_orphans();
    const bool any = std::any_of(signalled.begin(), signalled.end(),
                                 [](pid_t pid) { return ::kill(pid, 0) == 0 && is_running(pid); });
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reap_adopted_orphans();
  return signalled.size();
}

std::size_t reap_adopted_orphans() {
  std::size_t reaped = 0;
  const pid_t own_group = ::getpgrp();
  for (const pid_t pid : children_of(::getpid())) {
    // Only zombies from another process group: a child forked directly in
    // our own group (a test's fork, a library's helper) belongs to whoever
    // forked it, and its status is theirs to collect.
    const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z') continue;
    const std::vector<pid_t> fields = parse_pids(std::string_view(stat).substr(close + 3));
    if (fields.size() < 2 || fields[1] == own_group) continue;  // ppid, pgrp
    std::lock_guard lock(table().mu);
    if (table().spawned.count(pid) != 0) continue;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) ++reaped;
  }
  return reaped;
}

std::unique_lock<std::mutex> lock_spawned_children() { return std::unique_lock(table().mu); }

void note_spawned_child(pid_t pid) { table().spawned.insert(pid); }

void forget_spawned_child(pid_t pid) {
  std::lock_guard lock(table().mu);
  table().spawned.erase(pid);
}

}  // namespace mossvane
