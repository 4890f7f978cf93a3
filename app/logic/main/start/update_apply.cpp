/*
 * Picks the release to install, checks it and hands it to the framework's updater, then closes the
 * window so that this process can end. The interface thread starts a job that flushes the settings
 * and does the disk and network work, and the outcome returns as a message that runs on the app.
 * `update_apply_started` spans that round trip and keeps later passes from starting a second job.
 * The banner functions read the same `update_status`, and the download job reports through its own
 * channel. The version comparison decides whether a local package may stand in for the feed's
 * release.
 */
#include "main/start/update_apply.hpp"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/process.hpp"
#include "main/start/exit_watchdog.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Empty parts are kept: "rc..1" gives "rc", "" and "1", and an empty text gives one empty part.
// The result is therefore never empty. The views point into the caller's text.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t dot = text.find('.');
    out.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

// The whole part must be digits: "10a" stops early and gives none. A number too large for 64 bits
// also gives none, so it is ordered as text.
std::optional<std::uint64_t> numeric(std::string_view part) {
  if (part.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return n;
}

// Pre-release order: numeric parts by value and below alphanumeric ones,
// a shorter list first when all shared parts are equal.
int compare_pre_release(std::string_view a, std::string_view b) {
  const auto pa = split_dots(a);
  const auto pb = split_dots(b);
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    const auto na = numeric(pa[i]);
    const auto nb = numeric(pb[i]);
    // "rc.2" against "rc.10": "rc" ties as text, then 2 < 10 by value gives -1, where text order
    // would put "10" first.
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;
    } else if (const int c = pa[i].compare(pb[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  if (pa.size() == pb.size()) return 0;
  return pa.size() < pb.size() ? -1 : 1;
}

// Build metadata is cut first because it may hold a dash itself: "1.0.0+a-b" has no pre-release
// part. Only the first dash splits, so "1.0.0-rc-2" gives "rc-2".
std::string_view pre_release_of(std::string_view v) {
  v = v.substr(0, v.find('+'));
  const std::size_t dash = v.find('-');
  return dash == std::string_view::npos ? std::string_view{} : v.substr(dash + 1);
}

// Success means only that the program was spawned; its exit and its result are not awaited.
Status start_detached(const fs::path& program, const std::vector<std::string>& args) {
  ProcessLaunch launch;
  launch.program = program.string();
  launch.args = args;
  auto pid = spawn_detached(std::move(launch));
  if (!pid) return fail_text("IO error: " + pid.error().text());
  return {};
}

}  // namespace

std::optional<int> compare_semver(std::string_view a, std::string_view b) {
  const auto va = parse_release_version(a);
  const auto vb = parse_release_version(b);
  if (!va || !vb) return std::nullopt;
  if (*va != *vb) return *va < *vb ? -1 : 1;
  const std::string_view ra = pre_release_of(a);
  const std::string_view rb = pre_release_of(b);
  if (ra.empty() || rb.empty()) {
    if (ra.empty() && rb.empty()) return 0;
    return ra.empty() ? 1 : -1;  // a release is above its pre-releases
  }
  return compare_pre_release(ra, rb);
}

std::vector<std::string> updater_arguments(const fs::path& package, std::uint32_t pid, const fs::path& root,
                                           const fs::path& packages) {
  return {"apply",  "--package",   package.string(), "--waitPid",      std::to_string(pid),
          "--root", root.string(), "--packageDir",   packages.string()};
}

UpdateApplyOutcome run_update_apply(const UpdateApplyServices& services, std::string_view app_version,
                                    std::uint32_t pid) {
  const auto fail = [](std::string text) { return UpdateApplyOutcome{false, std::move(text)}; };
  // Exceptions from the framework or the file system become a failure outcome here, so the job can
  // still send its message and the started flag gets cleared.
  try {
    auto made = services.make_manager ? services.make_manager() : make_update_manager();
    if (!made) return fail(made.error().text());
    // `made` owns the framework, so this reference holds until the end of the try block.
    UpdateFramework& framework = **made;

    std::optional<FeedRelease> release;
    if (auto local = framework.newest_package()) {
      const auto installed = framework.installed_version();
      // With no installed version known, the order is taken as 1 and the local package counts as
      // newer. If either version can't be read, the order is none and the feed decides.
      const auto order = installed ? compare_semver(local->version, *installed) : std::optional<int>(1);
      if (order && *order > 0 && local->release) release = local->release;
    }
    // The feed is asked only when no local package qualified.
    if (!release) {
      auto checked = framework.check_for_updates();
      if (!checked) return fail(checked.error().text());
      if (!checked->has_value() || (*checked)->version.empty()) return fail(kNoDownloadedUpdate);
      release = **checked;
    }
    // An equal version is refused too, which keeps a package for the running version from being
    // applied again.
    if (version_at_least(app_version, release->version)) {
      return fail("Pending package " + release->version + " is not newer than running " +
                  std::string(app_version) + ".");
    }

    const fs::path packages = framework.packages_dir();
    const fs::path package = packages / release->file_name;
    std::error_code ec;
    (void)fs::status(package, ec);
    // The empty name needs its own test: joined to the folder it yields the folder's own path,
    // which exists.
    if (ec || release->file_name.empty() || !fs::exists(package, ec)) {
      return fail("File does not exist: " + package.string());
    }
    const std::vector<std::string> args = updater_arguments(package, pid, framework.root_dir(), packages);
    const Status started = services.start_updater ? services.start_updater(framework.updater_path(), args)
                                                  : start_detached(framework.updater_path(), args);
    if (!started) return fail(started.error().text());
    return {true, {}};
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

void apply_ready_update(App& app) {
  WindowServices& services = app.window_services;
  // Passes keep calling this while the status stays `Ready`, so the flag is what limits it to one
  // job at a time.
  if (app.update_status.state != UpdateState::Ready || services.update_apply_started) return;
  services.update_apply_started = true;
  // The job captures copies and handles instead of `app`. The app is touched only inside the
  // message, which receives it as an argument when the queue is drained.
  const bool spawned = spawn_app_job(
      app, [settings = app.settings, update = services.update, pid = static_cast<std::uint32_t>(::getpid()),
            tx = app.message_tx, waker = app.waker]() mutable {
        // Saved whatever happens next.
        if (settings) settings->flush();
        UpdateApplyOutcome outcome = run_update_apply(update, kAppVersion, pid);
        (void)tx.send([outcome = std::move(outcome)](App& a) {
          WindowServices& s = a.window_services;
          // A failure clears the flag, but the status is now `Failed`, so nothing runs again until
          // it returns to `Ready`. On success the flag stays set, because the status remains
          // `Ready` while the window closes.
          if (!outcome.started) {
            a.update_status = UpdateStatus::failed(outcome.error);
            s.update_apply_started = false;
            return;
          }
          // The updater waits for this process: close the window and let the
          // normal exit run.
          s.close_requested = true;
          if (s.update.start_exit_watchdog) {
            s.update.start_exit_watchdog();
          } else {
            start_exit_watchdog();
          }
        });
        // The repaint is requested after the send, so the frame it causes finds the message in the
        // queue.
        if (waker) waker->request_repaint();
      });
  // No job means no message will come back, so the flag and the status have to be settled here.
  if (!spawned) {
    services.update_apply_started = false;
    app.update_status = UpdateStatus::failed("The update could not be applied: the app is shutting down.");
  }
}

bool update_banner_shown(const App& app) {
  const UpdateState s = app.update_status.state;
  return !app.frame.update_banner_dismissed &&
         (s == UpdateState::Available || s == UpdateState::Downloading || s == UpdateState::Ready);
}

bool update_installing(const UpdateStatus& status) {
  return status.state == UpdateState::Downloading || status.state == UpdateState::Ready;
}

void start_update_install(App& app) {
  app.update_status = {UpdateState::Downloading, {}};
  // The factory is copied out so that the job needn't reach into the app's services from its own
  // thread.
  const UpdateManagerFactory make = app.window_services.update.make_manager;
  const bool started = spawn_app_job(app, [tx = app.update_tx, waker = app.waker, make] {
    if (waker) {
      run_update_download(tx, *waker, make ? make : UpdateManagerFactory(make_update_manager));
    }
  });
  if (!started) app.update_status = UpdateStatus::failed("The download could not be started.");
}

}  // namespace mossvane
