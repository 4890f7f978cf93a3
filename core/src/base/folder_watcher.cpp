/*
 * Watches folders through inotify on one thread and hands the changed paths over in debounced
 * batches. create fills the State and starts run, which sleeps in ppoll on two descriptors: the
 * inotify queue and an eventfd that the destructor writes to ask for the end. add_folder and run
 * share the folders map under mu, while the pending batch belongs to run alone. The State has to
 * outlive the thread, so the destructor joins before state_ is released.
 */
#include "base/folder_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/thread_name.hpp"

namespace mossvane {

namespace fs = std::filesystem;

struct DebouncedFolderWatcher::State {
  // -1 marks a descriptor that is not open, so a State dropped halfway through create closes just
  // what it holds.
  int inotify_fd = -1;
  int stop_fd = -1;
  OnChange on_change;
  FolderWatcherOptions options;
  std::mutex mu;                    // folders
  std::map<int, fs::path> folders;  // watch descriptor -> folder
  std::thread thread;

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  void run();
};

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW |
                                IN_ONLYDIR;

}  // namespace

void DebouncedFolderWatcher::State::run() {
  set_current_thread_name(options.thread_name);
  using Clock = std::chrono::steady_clock;
  std::vector<fs::path> pending;
  std::set<fs::path> seen;
  Clock::time_point last_event{};
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    timespec timeout{};
    // The default tick of 62,500 microseconds becomes 0 s and 62,500,000 ns.
    timeout.tv_sec = static_cast<time_t>(options.tick.count() / 1'000'000);
    timeout.tv_nsec = static_cast<long>(options.tick.count() % 1'000'000) * 1000;
    // Idle (nothing pending) sleeps until an event; a pending batch is
    // checked every tick until the folders have been quiet long enough.
    const int ready = ::ppoll(fds, 2, pending.empty() ? nullptr : &timeout, nullptr);
    if (ready < 0 && errno != EINTR) return;
    // The eventfd is never read, so it stays ready once written. A batch still pending at this
    // point is not delivered.
    if (fds[1].revents != 0) return;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      for (;;) {
        // The descriptor is non-blocking, so the loop drains the queue and ends when read returns
        // -1.
        const ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard lock(mu);
        for (ssize_t off = 0; off < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + off);
          off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          // The kernel sends this when a watch is gone, for example after its folder was deleted,
          // so the map entry goes too.
          if (event->mask & IN_IGNORED) {
            folders.erase(event->wd);
            continue;
          }
          auto it = folders.find(event->wd);
          if (it == folders.end()) continue;
          // An event about the watched folder itself carries no name and reports the folder's own
          // path.
          fs::path path = event->len > 0 ? it->second / event->name : it->second;
          if (seen.insert(path).second) pending.push_back(std::move(path));
          // Updated for repeated paths as well, so steady writes to one file keep putting the
          // batch off.
          last_event = Clock::now();
        }
      }
    }
    if (!pending.empty() && Clock::now() - last_event >= options.quiet) {
      std::vector<fs::path> batch;
      batch.swap(pending);
      seen.clear();
      try {
        // mu is not held here, so the callback may call add_folder without a deadlock.
        if (on_change) on_change(batch);
      } catch (...) {
        // A failing consumer must not end the watch.
      }
    }
  }
}

Result<std::unique_ptr<DebouncedFolderWatcher>> DebouncedFolderWatcher::create(OnChange on_change,
                                                                               FolderWatcherOptions options) {
  auto state = std::make_shared<State>();
  state->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify_fd < 0) return errno_error(errno, "inotify_init1");
  state->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stop_fd < 0) return errno_error(errno, "eventfd");
  state->on_change = std::move(on_change);
  state->options = std::move(options);
  try {
    // The new thread reads the descriptors, options and callback at once, so they are all set
    // before this line.
    state->thread = std::thread([raw = state.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return errno_error(e.code().value(), "start folder watcher thread");
  }
  return std::unique_ptr<DebouncedFolderWatcher>(new DebouncedFolderWatcher(std::move(state)));
}

DebouncedFolderWatcher::DebouncedFolderWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}

DebouncedFolderWatcher::~DebouncedFolderWatcher() {
  const std::uint64_t one = 1;
  (void)!::write(state_->stop_fd, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

Status DebouncedFolderWatcher::add_folder(const fs::path& folder) {
  std::lock_guard lock(state_->mu);
  // The lock covers the call and the map entry together: run cannot look up an event of the new
  // watch before its folder is recorded.
  const int wd = ::inotify_add_watch(state_->inotify_fd, folder.c_str(), kMask);
  if (wd < 0) return errno_error(errno, "watch " + folder.string());
  state_->folders[wd] = folder;
  return ok();
}

}  // namespace mossvane
