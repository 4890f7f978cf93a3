// In-place updates: the update status the window shows, the version
// comparison, the current release's notes in the built-in changelog, and
// the check and download run by worker threads.
//
// Updates go through an `UpdateFramework`. No update framework exists for
// the Debian build: `make_update_manager` always fails, so every check and
// download ends `Failed` with its text and the start-up check stays silent.
// A packaged build plugs its framework in there.
//
// Threads: the pure functions anywhere; the `run_*` bodies on their own
// worker threads (they block on the framework). Failures are `Failed`
// statuses, never exceptions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"

namespace mossvane {

// The release number compiled into the program.
inline constexpr std::string_view kAppVersion = "0.2.10";

enum class UpdateState { Idle, Checking, UpToDate, Available, Downloading, Ready, Failed };

struct UpdateStatus {
  UpdateState state = UpdateState::Idle;
  std::string error;  // set for `Failed`

  static UpdateStatus failed(std::string text) { return {UpdateState::Failed, std::move(text)}; }
  bool operator==(const UpdateStatus&) const = default;
};

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  auto operator<=>(const ReleaseVersion&) const = default;
};

// The text up to the first "-" or "+", split at "."; the first three parts
// must be decimal numbers that fit in 64 bits; later parts are ignored.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// True when both read and a >= b.
bool version_at_least(std::string_view a, std::string_view b);

// The changelog compiled into the program ("# Changelog", then one
// "## [version] - date" section per release, newest first).
std::string_view builtin_changelog();

// The trimmed body of `version`'s section: from the line after its heading
// to the next "\n## " or the end; none without a section or with an empty
// body.
std::optional<std::string> release_notes_for_version(std::string_view changelog, std::string_view version);
// The application version's notes in the built-in changelog.
std::optional<std::string> release_notes_for_version();

// One release the feed offers: its version and the package's file name.
struct FeedRelease {
  std::string version;
  std::string file_name;
};

// The newest package already in the framework's packages folder: its
// version and, when the framework can describe it, its release.
struct LocalPackage {
  std::string version;
  std::optional<FeedRelease> release;
};

// What an update framework offers the window.
class UpdateFramework {
 public:
  virtual ~UpdateFramework() = default;
  // The newest release of the feed; none when the feed has none.
  virtual Result<std::optional<FeedRelease>> check_for_updates() = 0;
  // The framework's record of the installed package's version.
  virtual std::optional<std::string> installed_version() = 0;
  // Downloads the release as the framework's pending package.
  virtual Status download(const FeedRelease& release) = 0;
  // Where downloaded packages wait, the installation's root folder and the
  // updater program that applies a package.
  virtual std::filesystem::path packages_dir() { return {}; }
  virtual std::filesystem::path root_dir() { return {}; }
  virtual std::filesystem::path updater_path() { return {}; }
  virtual std::optional<LocalPackage> newest_package() { return std::nullopt; }
};

using UpdateManagerFactory = std::function<Result<std::unique_ptr<UpdateFramework>>()>;

// The text every check and download of this build ends with.
inline constexpr const char* kNoUpdateFramework =
    "In-place updates are not available in this build; update through your package manager.";

// The null framework: always the error above.
Result<std::unique_ptr<UpdateFramework>> make_update_manager();

// `UpToDate`, `Available` or `Failed` (the application version and the
// installed version both count as "at least" the feed's release).
UpdateStatus check_for_update(const UpdateManagerFactory& make = make_update_manager,
                              std::string_view app_version = kAppVersion);
// `UpToDate`, `Ready` or `Failed`.
UpdateStatus download_update(const UpdateManagerFactory& make = make_update_manager,
                             std::string_view app_version = kAppVersion);

// Worker bodies: each sends its result (a closed channel is ignored) and
// wakes the window; the start-up check sends only `Available`.
void run_update_check(Sender<UpdateStatus> status, Waker& waker,
                      const UpdateManagerFactory& make = make_update_manager);
void run_startup_update_check(Sender<UpdateStatus> status, Waker& waker,
                              const UpdateManagerFactory& make = make_update_manager);
void run_update_download(Sender<UpdateStatus> status, Waker& waker,
                         const UpdateManagerFactory& make = make_update_manager);

}  // namespace mossvane
