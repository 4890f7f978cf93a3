/*
 * Walks cargo target folders and frees disk space in up to three passes. The core, prune_target,
 * removes incremental state, deletes artifacts past the age cutoff, then measures again and evicts
 * the oldest until the total fits the cap; it adds to one outcome as it goes and touches the
 * marker last. Which folders may reach it is decided by prunable_targets, on canonical paths. The
 * job run_build_cache_prune first asks prune_target_due about the markers, while prune_build_cache
 * prunes without asking. Between calls the only memory is the marker's modification time on disk.
 */
#include "hub/build_cache_prune.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "base/text_format.hpp"
#include "store/paths.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProfiles[] = {"debug", "release"};
// Only files below these folders can be swept or evicted. Anything else in the target, such as
// CACHEDIR.TAG, still counts towards the cap.
constexpr const char* kArtifactFolders[] = {"deps", "build", ".fingerprint"};

// A regular file found by a walk: its path, size and modification time.
struct FoundFile {
  fs::path path;
  std::uint64_t size = 0;
  timespec mtime{};
};

// Uses lstat, so a link to a folder answers false, as does a path that cannot be read.
bool is_real_folder(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every regular file below `root` (an explicit stack, links not followed:
// a link is neither descended into nor listed).
std::vector<FoundFile> regular_files_below(const fs::path& root) {
  std::vector<FoundFile> out;
  if (!is_real_folder(root)) return out;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    // A folder that fails to open gives no entries, and a failed increment ends this folder only;
    // the folders still on the stack are walked all the same.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        stack.push_back(it->path());
      } else if (S_ISREG(st.st_mode)) {
        // The size is the file's length, not its allocated blocks, so a sparse file counts in
        // full.
        out.push_back({it->path(), static_cast<std::uint64_t>(st.st_size), st.st_mtim});
      }
    }
  }
  return out;
}

std::uint64_t total_size(const std::vector<FoundFile>& files) {
  std::uint64_t sum = 0;
  for (const FoundFile& f : files) sum += f.size;
  return sum;
}

// Strictly earlier: nanoseconds decide only when the seconds are equal, and equal times give
// false.
bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Deletes the file when it still is a regular file (never a link that took
// its place).
bool delete_regular_file(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlink(p.c_str()) == 0;
}

std::vector<FoundFile> artifact_files(const fs::path& target) {
  std::vector<FoundFile> all;
  for (const char* profile : kProfiles) {
    for (const char* folder : kArtifactFolders) {
      std::vector<FoundFile> found = regular_files_below(target / profile / folder);
      all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  }
  return all;
}

void write_marker(const fs::path& target) {
  // O_NOFOLLOW makes the open fail when the marker's name is a link, so the file behind it is
  // neither truncated nor given a new time.
  const int fd = ::open((target / kPruneMarkerName).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Truncating an empty file need not touch its time.
  (void)::futimens(fd, nullptr);
  ::close(fd);
}

// Compares whole path components, so "/w/.mossvane-old" is not inside "/w/.mossvane", which a
// string prefix test would accept. A path is not inside itself. Nothing is resolved here, so both
// paths must already be canonical.
bool inside(const fs::path& child, const fs::path& parent) {
  auto c = child.begin();
  for (auto p = parent.begin(); p != parent.end(); ++p, ++c) {
    if (c == child.end() || *c != *p) return false;
  }
  return c != child.end();
}

}  // namespace

timespec wall_clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

PruneOutcome prune_target(const fs::path& target, std::optional<timespec> now) {
  PruneOutcome out;
  out.target = target;
  struct stat tag {};
  if (!is_real_folder(target) || ::lstat((target / "CACHEDIR.TAG").c_str(), &tag) != 0) return out;

  // Incremental state only helps the next edit cycle of one worktree.
  for (const char* profile : kProfiles) {
    const fs::path incremental = target / profile / "incremental";
    // Measured before the removal, since afterwards there is nothing left to count. The walk
    // returns no files for a link, so the size check below also keeps remove_all away from an
    // "incremental" that is a link.
    const std::vector<FoundFile> files = regular_files_below(incremental);
    const std::uint64_t size = total_size(files);
    if (size == 0) continue;
    std::error_code ec;
    fs::remove_all(incremental, ec);
    if (ec) continue;  // nothing was reclaimed that the notice could count
    out.files += files.size();
    out.bytes += size;
    out.notes.push_back(
        fmt::format("dropped {}/incremental ({}) \xE2\x80\x94 edit-cycle state, no value across worktrees",
                    profile, format_byte_size(size)));
  }

  if (now) {
    // Keeps the nanoseconds so the edge is exact: a now of 1,800,000,000.5 s gives a cutoff of
    // 1,797,408,000.5 s, and a file at that very time stays.
    const timespec cutoff{now->tv_sec - kArtifactMaxAgeSeconds, now->tv_nsec};
    std::uint64_t swept = 0;
    for (const FoundFile& f : artifact_files(target)) {
      if (!earlier(f.mtime, cutoff) || !delete_regular_file(f.path)) continue;
      ++out.files;
      swept += f.size;
    }
    if (swept != 0) {
      out.bytes += swept;
      out.notes.push_back(fmt::format("swept artifacts older than {}d ({})", kArtifactMaxAgeSeconds / 86'400,
                                      format_byte_size(swept)));
    }
  }

  // Taken after the first two passes, so eviction only has to cover what they left over the cap.
  const std::uint64_t remaining = total_size(regular_files_below(target));
  if (remaining > kBuildCacheCap) {
    std::uint64_t excess = remaining - kBuildCacheCap;
    std::vector<FoundFile> files = artifact_files(target);
    // Files with equal times keep the order of artifact_files: debug before release, and within a
    // profile deps, build, .fingerprint.
    std::stable_sort(files.begin(), files.end(),
                     [](const FoundFile& a, const FoundFile& b) { return earlier(a.mtime, b.mtime); });
    std::uint64_t evicted = 0;
    std::uint64_t count = 0;
    for (const FoundFile& f : files) {
      if (excess == 0) break;
      // A file that cannot be deleted leaves the excess as it was, so the next oldest goes in its
      // place.
      if (!delete_regular_file(f.path)) continue;
      ++count;
      evicted += f.size;
      // Clamped at zero because the subtraction is unsigned. With 1024 MiB of excess, a 700 MiB
      // file leaves 324 MiB, and a following 500 MiB file ends the pass.
      excess = f.size >= excess ? 0 : excess - f.size;
    }
    if (evicted != 0) {
      out.files += count;
      out.bytes += evicted;
      out.notes.push_back(
          fmt::format("cache was over the {} cap \xE2\x80\x94 evicted the {} oldest artifacts ({})",
                      format_byte_size(kBuildCacheCap), count, format_byte_size(evicted)));
    }
  }

  // Written even when nothing was freed, so a target already within its limits also waits out the
  // interval.
  write_marker(target);
  return out;
}

std::vector<fs::path> prunable_targets(const fs::path& workspace_root) {
  std::vector<fs::path> out;
  const fs::path state = workspace_root / ".mossvane";
  if (!is_real_folder(state)) return out;
  std::error_code ec;
  // Resolves links in the workspace path too; otherwise the real target paths below could not be
  // matched against it.
  const fs::path real_state = fs::canonical(state, ec);
  if (ec) return out;
  for (const fs::path& target : list_swarm_targets(workspace_root)) {
    const fs::path real = fs::canonical(target, ec);
    if (ec || !inside(real, real_state)) continue;
    // Two listed names can resolve to one folder, which must be pruned and reported once.
    if (std::find(out.begin(), out.end(), real) == out.end()) out.push_back(real);
  }
  return out;
}

namespace {

// The targets' prunes that gave something back.
std::vector<PruneOutcome> prune_targets(const std::vector<fs::path>& targets) {
  std::vector<PruneOutcome> outcomes;
  for (const fs::path& target : targets) {
    PruneOutcome outcome = prune_target(target, wall_clock_now());
    if (outcome.files != 0 || outcome.bytes != 0) outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace

std::vector<PruneOutcome> prune_build_cache(const fs::path& workspace_root) {
  return prune_targets(prunable_targets(workspace_root));
}

void run_build_cache_prune(const fs::path& workspace_root,
                           const std::shared_ptr<ResultSlot<std::optional<std::vector<PruneOutcome>>>>& slot,
                           const std::shared_ptr<Waker>& waker) {
  const timespec wall = wall_clock_now();
  const std::vector<fs::path> targets = prunable_targets(workspace_root);
  std::optional<std::vector<PruneOutcome>> answer;
  // One due target is enough to prune them all, including those whose markers are fresh.
  if (std::any_of(targets.begin(), targets.end(),
                  [&](const fs::path& t) { return prune_target_due(t, wall); }))
    answer = prune_targets(targets);
  // Put before the repaint request, so the repaint can find the answer. Both pointers may be null.
  if (slot) slot->put(std::move(answer));
  if (waker) waker->request_repaint();
}

bool prune_target_due(const fs::path& target, timespec now) {
  struct stat st {};
  if (::lstat((target / kPruneMarkerName).c_str(), &st) != 0) return true;
  // A marker from the future counts as due; otherwise, after the clock is set back, the target
  // would go unpruned until time caught up with it.
  if (earlier(now, st.st_mtim)) return true;
  // Whole seconds only: a difference of 604,800 is not yet due, 604,801 is.
  return now.tv_sec - st.st_mtim.tv_sec > kPruneIntervalSeconds;
}

}  // namespace mossvane
