/*
 * Finds temporaries whose writer no longer runs and unlinks them. The tree walk hands the folders
 * it visits to the single-folder sweep, which parses a name into a target file and a process id,
 * takes the file's modification time and asks whether that process could still be the writer. The
 * answer compares that time with the process start computed from /proc. No state is kept between
 * calls, and a file whose writer cannot be ruled out stays.
 */
#include "store/stale_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace mossvane {

namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view s) {
  // Nineteen digits hold a present-day Unix time in nanoseconds, such as 1767000000000000000;
  // longer runs are refused.
  if (s.empty() || s.size() > 19) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool all_hex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // The loop alone would let an empty string through.
  return !s.empty();
}

std::optional<pid_t> pid_of(std::string_view digits) {
  if (!all_digits(digits)) return std::nullopt;
  const long long v = std::strtoll(std::string(digits).c_str(), nullptr, 10);
  // A 19-digit value too large for strtoll comes back as LLONG_MAX and is refused here. Zero must
  // not get through, because kill() reads it as the caller's process group.
  if (v <= 0 || v > 0x7fffffff) return std::nullopt;
  return static_cast<pid_t>(v);
}

// When the process started, in Unix nanoseconds; none when it is not
// running (or its record cannot be read).
std::optional<long long> process_start_ns(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return std::nullopt;
  // The command name may hold spaces and parentheses: fields count from
  // the last ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  // What follows the name begins with field 3, the state, so field 22 is the start time in clock
  // ticks since boot.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) start_ticks = std::strtoull(field.c_str(), nullptr, 10);
  }
  std::ifstream stat_all("/proc/stat");
  long long boot = -1;
  while (std::getline(stat_all, line)) {
    if (line.rfind("btime ", 0) == 0) boot = std::strtoll(line.c_str() + 6, nullptr, 10);
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (boot < 0 || ticks <= 0) return std::nullopt;
  // With a boot time of 1767000000 s and 250 ticks at 100 per second, the start is 1767000002.5 s.
  const long double seconds = static_cast<long double>(boot) + static_cast<long double>(start_ticks) / ticks;
  return static_cast<long long>(seconds * 1e9L);
}

}  // namespace

std::optional<TemporaryName> temporary_name(std::string_view name, TemporaryKind kind) {
  if (name.size() < 3 || name.front() != '.') return std::nullopt;
  if (kind == TemporaryKind::EditorSave) {
    constexpr std::string_view kTail = ".mossvane-tmp";
    if (!name.ends_with(kTail)) return std::nullopt;
    // For ".a.b.c.7.1.mossvane-tmp" this is "a.b.c.7.1"; cutting twice at the last dot leaves
    // "a.b.c", so a file name may itself hold dots.
    std::string_view rest = name.substr(1, name.size() - 1 - kTail.size());  // <name>.<pid>.<ns>
    const std::size_t ns_dot = rest.rfind('.');
    if (ns_dot == std::string_view::npos || !all_digits(rest.substr(ns_dot + 1))) return std::nullopt;
    rest = rest.substr(0, ns_dot);
    const std::size_t pid_dot = rest.rfind('.');
    if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
    const auto pid = pid_of(rest.substr(pid_dot + 1));
    if (!pid) return std::nullopt;
    return TemporaryName{std::string(rest.substr(0, pid_dot)), *pid};
  }
  // .<file>.restore-<pid>-<hex8> or .<file>.replaced-<pid>-<hex8>
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || name.size() - dash - 1 != 8 || !all_hex(name.substr(dash + 1)))
    return std::nullopt;
  const std::string_view before = name.substr(0, dash);  // .<file>.restore-<pid>
  const std::size_t pid_dash = before.rfind('-');
  if (pid_dash == std::string_view::npos) return std::nullopt;
  const std::string_view head = before.substr(0, pid_dash);  // .<file>.restore
  if (!(head.ends_with(".restore") || head.ends_with(".replaced"))) return std::nullopt;
  // In ".dusk.json.restore" the last dot is at index 10, so the file name is the 9 characters from
  // index 1.
  const std::size_t word = head.rfind('.');
  if (word <= 1) return std::nullopt;  // no file name
  const auto pid = pid_of(before.substr(pid_dash + 1));
  if (!pid) return std::nullopt;
  return TemporaryName{std::string(head.substr(1, word - 1)), *pid};
}

std::string restore_temporary_tag(std::string_view hex8) {
  return std::to_string(::getpid()) + "-" + std::string(hex8);
}

bool writer_gone(pid_t pid, long long written_ns) {
  if (pid == ::getpid()) return false;
  // Signal 0 only probes. A failure other than ESRCH, such as EPERM, means that the process
  // exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const auto started = process_start_ns(pid);
  // The process may have ended since the first probe, so ask again; if it still exists but its
  // start is unknown, it counts as the writer.
  if (!started) return ::kill(pid, 0) != 0 && errno == ESRCH;
  // A second's grace: the start time is known to a clock tick only.
  return *started > written_ns + 1'000'000'000LL;
}

std::size_t remove_stale_temporaries(const fs::path& folder, TemporaryKind kind, std::string_view for_name) {
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return 0;
  }
  // Names are copied because readdir may reuse its entry, and unlinking waits until the listing is
  // done so the folder does not change under it.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    const auto parsed = temporary_name(name, kind);
    if (!parsed || (!for_name.empty() && parsed->file != for_name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const long long written =
        static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
    if (writer_gone(parsed->pid, written)) stale.emplace_back(name);
  }
  std::size_t removed = 0;
  for (const std::string& name : stale) {
    // dir_fd belongs to dir since fdopendir, so this must come before closedir, which closes both.
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::size_t remove_stale_temporaries_below(const fs::path& root, TemporaryKind kind,
                                           std::size_t max_entries) {
  std::size_t removed = 0, visited = 0;
  std::vector<fs::path> folders{root};
  while (!folders.empty() && visited < max_entries) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    removed += remove_stale_temporaries(folder, kind);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && visited < max_entries;
         it.increment(ec)) {
      ++visited;
      const std::string name = it->path().filename().string();
      if (name == ".git" || name == "node_modules") continue;
      std::error_code kind_ec;
      // is_directory follows links, so the second test is what keeps linked folders, and loops
      // through them, out of the walk.
      if (it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) folders.push_back(it->path());
    }
  }
  return removed;
}

}  // namespace mossvane
