/*
 * Reads release numbers, cuts one version's notes out of the changelog, and runs the update check
 * and download. Both operations start in `ask_feed`, which builds a framework and leaves either a
 * release or a finished status; the caller returns that status at once or goes on to compare
 * versions. Exceptions derived from `std::exception` become `Failed` statuses on the way. The
 * `run_*` bodies send an outcome through the channel first and ask for the repaint second.
 */
#include "update/update.hpp"

#include <charconv>
#include <vector>

#include "base/utf8.hpp"

namespace mossvane {

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  // The cut comes before the split so that dots in a suffix do not count: "1.2.3-beta.1" reads as
  // 1.2.3 and compares equal to the plain release.
  const std::size_t cut = text.find_first_of("-+");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  std::uint64_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty()) return std::nullopt;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    // A number past 64 bits comes back as an error instead of wrapping, so
    // "18446744073709551616.0.0" has no reading.
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    if (dot == std::string_view::npos) {
      // Running out of dots is allowed only at the third part; "1.2" ends at i = 1 and is refused.
      if (i < 2) return std::nullopt;
      text = {};
    } else {
      text = text.substr(dot + 1);
    }
  }
  return ReleaseVersion{parts[0], parts[1], parts[2]};
}

bool version_at_least(std::string_view a, std::string_view b) {
  const auto va = parse_release_version(a);
  const auto vb = parse_release_version(b);
  // False also when either text cannot be read, so it does not prove that a is older than b.
  return va && vb && *va >= *vb;
}

std::optional<std::string> release_notes_for_version(std::string_view changelog, std::string_view version) {
  // The closing bracket is part of the search, so "1.1" does not match the heading of "1.1.0".
  const std::string heading = "## [" + std::string(version) + "]";
  const std::size_t at = changelog.find(heading);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t line_end = changelog.find('\n', at);
  if (line_end == std::string_view::npos) return std::nullopt;  // the heading is the last line
  const std::string_view rest = changelog.substr(line_end + 1);
  // A "### " subheading does not match and stays in the body; without a match the body runs to the
  // end of the text.
  const std::size_t next = rest.find("\n## ");
  const std::string_view body = trim_unicode(rest.substr(0, next));
  if (body.empty()) return std::nullopt;
  return std::string(body);
}

std::optional<std::string> release_notes_for_version() {
  return release_notes_for_version(builtin_changelog(), kAppVersion);
}

Result<std::unique_ptr<UpdateFramework>> make_update_manager() { return fail_text(kNoUpdateFramework); }

namespace {

// The framework's newest release, or the status that ends the operation.
struct Asked {
  std::unique_ptr<UpdateFramework> framework;
  // Set, like `framework`, when `done` is empty; callers must test `done` before they read it.
  std::optional<FeedRelease> release;
  std::optional<UpdateStatus> done;
};

Asked ask_feed(const UpdateManagerFactory& make) {
  Asked out;
  try {
    // Calling an empty `std::function` would throw, so an empty factory falls back to the default
    // one.
    auto manager = make ? make() : make_update_manager();
    if (!manager) {
      out.done = UpdateStatus::failed(manager.error().text());
      return out;
    }
    out.framework = std::move(*manager);
    auto release = out.framework->check_for_updates();
    if (!release) {
      out.done = UpdateStatus::failed(release.error().text());
    } else if (!release->has_value() || (*release)->version.empty()) {
      out.done = UpdateStatus{UpdateState::UpToDate, {}};
    } else {
      out.release = **release;
    }
  } catch (const std::exception& e) {
    out.done = UpdateStatus::failed(e.what());
  }
  return out;
}

}  // namespace

UpdateStatus check_for_update(const UpdateManagerFactory& make, std::string_view app_version) {
  Asked asked = ask_feed(make);
  if (asked.done) return *asked.done;
  const std::string& target = asked.release->version;
  // An unreadable feed version such as "latest" fails this comparison and the next one, and so
  // ends as `Available`.
  if (version_at_least(app_version, target)) return {UpdateState::UpToDate, {}};
  try {
    if (auto installed = asked.framework->installed_version();
        installed && version_at_least(*installed, target)) {
      return {UpdateState::UpToDate, {}};
    }
  } catch (const std::exception& e) {
    return UpdateStatus::failed(e.what());
  }
  return {UpdateState::Available, {}};
}

UpdateStatus download_update(const UpdateManagerFactory& make, std::string_view app_version) {
  Asked asked = ask_feed(make);
  if (asked.done) return *asked.done;
  // Only the application version is compared here; the framework's installed version does not stop
  // a download.
  if (version_at_least(app_version, asked.release->version)) return {UpdateState::UpToDate, {}};
  try {
    if (auto s = asked.framework->download(*asked.release); !s) return UpdateStatus::failed(s.error().text());
  } catch (const std::exception& e) {
    return UpdateStatus::failed(e.what());
  }
  return {UpdateState::Ready, {}};
}

void run_update_check(Sender<UpdateStatus> status, Waker& waker, const UpdateManagerFactory& make) {
  (void)status.send(check_for_update(make));
  // The status is already in the channel when the window wakes, so that repaint can pick it up.
  waker.request_repaint();
}

void run_startup_update_check(Sender<UpdateStatus> status, Waker& waker, const UpdateManagerFactory& make) {
  UpdateStatus result = check_for_update(make);
  if (result.state != UpdateState::Available) return;
  (void)status.send(std::move(result));
  waker.request_repaint();
}

void run_update_download(Sender<UpdateStatus> status, Waker& waker, const UpdateManagerFactory& make) {
  (void)status.send(download_update(make));
  waker.request_repaint();
}

}  // namespace mossvane
