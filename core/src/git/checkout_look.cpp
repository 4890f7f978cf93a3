#include "git/checkout_look.hpp"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include "base/text_format.hpp"
#include "git/commands.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace checkout_look_detail {

// Past this many paths touched under one command, one whole read costs less
// than naming each to git.
constexpr std::size_t kMostTouched = 2000;
// Checkouts watched at once; the one unused the longest is let go past this.
constexpr std::size_t kMostWatched = 4;
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// One command's stretch between its two looks: what was touched meanwhile.
struct LookWindow {
  std::string head;
  std::set<std::string> touched;
  // Lost track (too much touched, events dropped, the index rewritten): the
  // look after reads the whole status.
  bool whole = false;
};

std::string checked_out_commit(const fs::path& root) {
  const GitOutput head = run_git(git_query_args({"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}), root,
                                 system_git_runner());
  return head.code == 0 ? trim_ascii(head.stdout) : std::string();
}

// A checkout's folders under inotify, and its uncommitted files as read
// last (`listed`), kept current by reading again only what was touched.
struct WatchedCheckout {
  std::mutex mu;
  fs::path root;
  std::string key;
  int fd = -1;
  int git_wd = -1;
  // Set when the checkout cannot be watched whole (not the repository's
  // top, no watches left): every look then reads the whole status.
  bool unwatched = false;
  // The root itself removed or moved away: its watches are gone with it,
  // and a folder made again under its name needs watches of its own.
  std::atomic<bool> gone{false};
  std::unordered_map<int, std::string> folders;  // watch -> folder relative to the root ("" the root)
  // The user's inotify watches are shared with every other program (and the
  // Source Control panel's own watcher): a checkout takes at most a quarter.
  std::size_t watch_budget = 0;
  std::map<std::string, UncommittedFile> listed;
  // Touched since `listed` was read for them; all of it stale when set.
  std::set<std::string> stale;
  bool all_stale = false;
  std::vector<LookWindow*> open;

  WatchedCheckout() = default;
  WatchedCheckout(const WatchedCheckout&) = delete;
  WatchedCheckout& operator=(const WatchedCheckout&) = delete;
  ~WatchedCheckout() {
    if (fd >= 0) ::close(fd);
  }

  static std::string join(const std::string& folder, std::string_view name) {
    return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
  }

  void lose_track() {
    for (LookWindow* w : open) w->whole = true;
    all_stale = true;
    stale.clear();
  }

  void touch(const std::string& path) {
    for (LookWindow* w : open) {
      if (w->whole) continue;
      w->touched.insert(path);
      if (w->touched.size() > kMostTouched) w->whole = true;
    }
    if (all_stale) return;
    stale.insert(path);
    if (stale.size() > kMostTouched) lose_track();
  }

  // Watches the folder and every folder under it (git's own folder and the
  // product's left out); the files met are added to `found`. False when
  // the kernel refuses a watch.
  bool watch_tree(const std::string& rel, std::vector<std::string>* found) {
    if (folders.size() >= watch_budget) return false;
    const fs::path on_disk = rel.empty() ? root : root / rel;
    const int wd = ::inotify_add_watch(fd, on_disk.c_str(), kFolderEvents);
    // Gone again, or not a folder after all: nothing to watch.
    if (wd < 0) return errno == ENOENT || errno == ENOTDIR;
    folders[wd] = rel;
    DIR* dir = ::opendir(on_disk.c_str());
    if (dir == nullptr) return true;
    std::vector<std::string> below;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || name == ".git" || (rel.empty() && name == ".mossvane")) continue;
      bool is_folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        is_folder = ::lstat((on_disk / entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      if (is_folder) {
        below.push_back(join(rel, name));
      } else if (found != nullptr) {
        found->push_back(join(rel, name));
      }
    }
    ::closedir(dir);
    for (const std::string& folder : below) {
      if (!watch_tree(folder, found)) return false;
    }
    return true;
  }

  void forget_tree(const std::string& rel) {
    const std::string under = rel + "/";
    for (auto it = folders.begin(); it != folders.end();) {
      if (it->second == rel || it->second.starts_with(under)) {
        ::inotify_rm_watch(fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle(const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      lose_track();
      return;
    }
    const std::string_view name = event.len > 0 ? std::string_view(event.name) : std::string_view();
    if (event.wd == git_wd) {
      // The index rewritten (git add, rm --cached, commit, reset): what is
      // uncommitted can change for files nobody touched.
      if (name == "index") lose_track();
      return;
    }
    const auto found = folders.find(event.wd);
    if (found == folders.end()) return;
    if ((event.mask & IN_IGNORED) != 0) {
      folders.erase(found);
      return;
    }
    if (name.empty()) {
      // A folder's own removal is named by its parent's event; only the
      // root's own is news.
      if (found->second.empty() && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        gone = true;
        lose_track();
      }
      return;
    }
    if (name == ".git" || (found->second.empty() && name == ".mossvane")) return;
    const std::string path = join(found->second, name);
    if ((event.mask & IN_ISDIR) != 0) {
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        // Files can land in a new folder before its watch does: each one
        // found counts as touched.
        std::vector<std::string> files;
        if (!watch_tree(path, &files)) {
          unwatched = true;
          lose_track();
          return;
        }
        for (const std::string& file : files) touch(file);
      } else if ((event.mask & IN_MOVED_FROM) != 0) {
        forget_tree(path);
      }
    }
    // A folder touched stands for everything under it.
    touch(path);
  }

  void drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        handle(*event);
      }
    }
  }

  void erase_under(const std::string& path) {
    listed.erase(path);
    const std::string under = path + "/";
    for (auto it = listed.lower_bound(under); it != listed.end() && it->first.starts_with(under);)
      it = listed.erase(it);
  }

  std::vector<UncommittedFile> listed_under(const std::vector<std::string>& paths) const {
    std::vector<UncommittedFile> out;
    std::set<std::string_view> seen;
    for (const std::string& path : paths) {
      if (auto it = listed.find(path); it != listed.end() && seen.insert(it->first).second)
        out.push_back(it->second);
      const std::string under = path + "/";
      for (auto it = listed.lower_bound(under); it != listed.end() && it->first.starts_with(under); ++it) {
        if (seen.insert(it->first).second) out.push_back(it->second);
      }
    }
    return out;
  }

  void set_listed(std::vector<UncommittedFile> files) {
    listed.clear();
    for (UncommittedFile& file : files) {
      std::string path = file.path;
      listed.emplace(std::move(path), std::move(file));
    }
    all_stale = false;
    stale.clear();
  }

  // Brings `listed` up to date before a command; false when the status
  // cannot be read.
  bool refresh() {
    if (all_stale) {
      std::optional<std::vector<UncommittedFile>> files = uncommitted_files(root);
      if (!files) return false;
      set_listed(std::move(*files));
      return true;
    }
    if (stale.empty()) return true;
    const std::vector<std::string> paths(stale.begin(), stale.end());
    std::optional<std::vector<UncommittedFile>> files = uncommitted_files_under(root, paths);
    if (!files) return false;
    for (const std::string& path : paths) erase_under(path);
    for (UncommittedFile& file : *files) {
      std::string path = file.path;
      listed.insert_or_assign(std::move(path), std::move(file));
    }
    stale.clear();
    return true;
  }

  void close(LookWindow* window) { std::erase(open, window); }
};

namespace {

struct WatchRegistry {
  std::mutex mu;
  std::vector<std::shared_ptr<WatchedCheckout>> watched;  // the one used last at the back
};

WatchRegistry& registry() {
  // Left alive at exit: a look on another thread may still hold it.
  static auto* r = new WatchRegistry;
  return *r;
}

std::size_t watch_budget_of_user() {
  std::size_t most = 8192;  // the kernel's old default
  if (std::FILE* f = std::fopen("/proc/sys/fs/inotify/max_user_watches", "r")) {
    unsigned long value = 0;
    if (std::fscanf(f, "%lu", &value) == 1 && value > 0) most = value;
    std::fclose(f);
  }
  return most / 4;
}

std::shared_ptr<WatchedCheckout> start_watching(const fs::path& root, const std::string& key) {
  auto watch = std::make_shared<WatchedCheckout>();
  watch->root = root;
  watch->key = key;
  const GitOutput where = run_git(git_query_args({"rev-parse", "--show-toplevel", "--absolute-git-dir"}),
                                  root, system_git_runner());
  if (where.code != 0) return nullptr;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < where.stdout.size();) {
    std::size_t end = where.stdout.find('\n', start);
    if (end == std::string::npos) end = where.stdout.size();
    lines.push_back(where.stdout.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2 || fs::path(lines[0]) != root) {
    // A folder inside a repository: its status covers the whole repository,
    // more than the folder's watches would see.
    watch->unwatched = true;
    return watch;
  }
  watch->watch_budget = watch_budget_of_user();
  watch->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->fd < 0 || !watch->watch_tree("", nullptr)) {
    watch->unwatched = true;
    return watch;
  }
  watch->git_wd = ::inotify_add_watch(watch->fd, lines[1].c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR);
  if (watch->git_wd < 0) {
    watch->unwatched = true;
    return watch;
  }
  // Read after the watches are in place, so nothing written in between is
  // missed.
  std::optional<std::vector<UncommittedFile>> files = uncommitted_files(root);
  if (!files) return nullptr;
  watch->set_listed(std::move(*files));
  return watch;
}

std::shared_ptr<WatchedCheckout> watch_for(const fs::path& root) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(root, ec);
  if (ec) return nullptr;
  const std::string key = canonical.string();
  WatchRegistry& r = registry();
  {
    std::lock_guard lock(r.mu);
    std::erase_if(r.watched, [](const std::shared_ptr<WatchedCheckout>& w) { return w->gone.load(); });
    for (auto it = r.watched.begin(); it != r.watched.end(); ++it) {
      if ((*it)->key != key) continue;
      std::shared_ptr<WatchedCheckout> found = *it;
      r.watched.erase(it);
      r.watched.push_back(found);
      return found;
    }
  }
  std::shared_ptr<WatchedCheckout> made = start_watching(canonical, key);
  if (!made) return nullptr;
  std::lock_guard lock(r.mu);
  for (const std::shared_ptr<WatchedCheckout>& other : r.watched) {
    if (other->key == key) return other;  // another thread started one meanwhile
  }
  r.watched.push_back(made);
  for (auto it = r.watched.begin(); r.watched.size() > kMostWatched && it != r.watched.end();) {
    if (it->use_count() == 1) {
      it = r.watched.erase(it);
    } else {
      ++it;
    }
  }
  return made;
}

}  // namespace
}  // namespace checkout_look_detail

using checkout_look_detail::LookWindow;

std::optional<CheckoutLook> CheckoutLook::before(const fs::path& root) {
  CheckoutLook look;
  look.root_ = root;
  if (std::shared_ptr<checkout_look_detail::WatchedCheckout> watch = checkout_look_detail::watch_for(root)) {
    std::lock_guard lock(watch->mu);
    if (!watch->unwatched) {
      watch->drain();
      // While other commands are between their looks, `listed` stays as it
      // was when the first of them began; each compares only what was
      // touched under it.
      if (!watch->unwatched && !watch->gone && (!watch->open.empty() || watch->refresh())) {
        auto window = std::make_unique<LookWindow>();
        window->head = checkout_look_detail::checked_out_commit(watch->root);
        watch->open.push_back(window.get());
        look.watch_ = std::move(watch);
        look.window_ = std::move(window);
        return look;
      }
    }
  }
  std::optional<CheckoutState> state = checkout_state(root);
  if (!state) return std::nullopt;
  look.whole_before_ = std::move(state);
  return look;
}

CheckoutLook::CheckoutLook(CheckoutLook&&) noexcept = default;
CheckoutLook& CheckoutLook::operator=(CheckoutLook&&) noexcept = default;

CheckoutLook::~CheckoutLook() {
  if (watch_ && window_) {
    std::lock_guard lock(watch_->mu);
    watch_->close(window_.get());
  }
}

std::optional<std::vector<std::string>> CheckoutLook::changed_since() {
  if (!watch_) {
    if (!whole_before_) return std::nullopt;
    std::optional<CheckoutState> after = checkout_state(root_);
    if (!after) return std::nullopt;
    return files_changed_in_checkout(root_, *whole_before_, *after);
  }
  if (!window_) return std::nullopt;
  checkout_look_detail::WatchedCheckout& watch = *watch_;
  std::lock_guard lock(watch.mu);
  watch.drain();
  const std::unique_ptr<LookWindow> window = std::move(window_);
  // The last command between its looks may bring `listed` up to date.
  const bool alone = watch.open.size() == 1;
  watch.close(window.get());

  CheckoutState before{window->head, {}};
  CheckoutState after{checkout_look_detail::checked_out_commit(watch.root), {}};
  std::vector<std::string> changed;
  if (window->whole || watch.unwatched || watch.gone) {
    std::optional<std::vector<UncommittedFile>> files = uncommitted_files(watch.root);
    if (!files) return std::nullopt;
    before.files.reserve(watch.listed.size());
    for (const auto& [path, file] : watch.listed) before.files.push_back(file);
    after.files = *files;
    changed = files_changed_in_checkout(watch.root, before, after);
    if (alone) watch.set_listed(std::move(*files));
  } else {
    const std::vector<std::string> paths(window->touched.begin(), window->touched.end());
    std::optional<std::vector<UncommittedFile>> files = uncommitted_files_under(watch.root, paths);
    if (!files) return std::nullopt;
    before.files = watch.listed_under(paths);
    after.files = *files;
    changed = files_changed_in_checkout(watch.root, before, after);
    if (alone && !watch.all_stale) {
      for (const std::string& path : paths) {
        watch.erase_under(path);
        watch.stale.erase(path);
      }
      for (UncommittedFile& file : *files) {
        std::string path = file.path;
        watch.listed.insert_or_assign(std::move(path), std::move(file));
      }
    }
  }
  // A commit made or moved changes what is uncommitted for the files it
  // holds: they are read again before the next command.
  if (after.head != before.head && !watch.all_stale) {
    for (const std::string& path : changed) watch.stale.insert(path);
  }
  return changed;
}

}  // namespace mossvane
