// Applying a downloaded update with a framework of the test's own over a
// real packages folder and a real updater script: the release is chosen,
// checked and handed to the updater once; every failure becomes `Failed`
// with its text and starts nothing.
#include "main/start/update_apply.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "eventually.hpp"
#include "main/frame/frame_logic.hpp"
#include "main/start/services_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Holds the answers of the fake framework. It lives in the fixture because each apply makes a new
// framework, so the arranged releases and the count of feed checks must outlast them.
struct Shelf {
  testing::TempDir dir;
  std::optional<FeedRelease> feed;
  std::optional<LocalPackage> local;
  std::optional<std::string> installed = "0.2.10";
  int checks = 0;
};

// Keeps a reference to the shelf, so a change a test makes between two applies shows in the next
// one. The shelf must outlive every framework made from it.
class ShelfFramework : public UpdateFramework {
 public:
  explicit ShelfFramework(Shelf& shelf) : shelf_(shelf) {}
  Result<std::optional<FeedRelease>> check_for_updates() override {
    ++shelf_.checks;
    return shelf_.feed;
  }
  std::optional<std::string> installed_version() override { return shelf_.installed; }
  Status download(const FeedRelease&) override { return ok(); }
  fs::path packages_dir() override { return shelf_.dir / "packages"; }
  fs::path root_dir() override { return shelf_.dir / "root"; }
  fs::path updater_path() override { return shelf_.dir / "updater.sh"; }
  std::optional<LocalPackage> newest_package() override { return shelf_.local; }

 private:
  Shelf& shelf_;
};

class UpdateApply : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(shelf_.dir / "packages");
    // The apply checks that the package file exists on disk, but neither it nor the script opens
    // the file, so any content will do.
    shelf_.dir.write("packages/mossvane-0.3.0-full.nupkg", "package");
    // The updater records its command line, one argument a line.
    shelf_.dir.write("updater.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"$0.args\"\n");
    ::chmod((shelf_.dir / "updater.sh").c_str(), 0755);
    shelf_.feed = FeedRelease{"0.3.0", "mossvane-0.3.0-full.nupkg"};
    // A fresh framework is built on each call. The lambda captures the fixture, so copies of the
    // services, such as the one given to an App, still use this shelf.
    services_.make_manager = [this]() -> Result<std::unique_ptr<UpdateFramework>> {
      return std::unique_ptr<UpdateFramework>(std::make_unique<ShelfFramework>(shelf_));
    };
  }

  // A log that doesn't exist reads as empty text, which is how a test sees that the updater never
  // ran.
  std::string updater_log() const {
    std::ifstream in(shelf_.dir / "updater.sh.args");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Waits for the updater (a detached child) to have written its log.
  bool updater_ran() const {
    return testing::eventually([this] { return updater_log().find("--packageDir") != std::string::npos; });
  }

  Shelf shelf_;
  UpdateApplyServices services_;
};

TEST_F(UpdateApply, StartsTheUpdaterWithItsCommandLine) {
  // The process number is arbitrary: the script only records it and waits for nothing.
  const UpdateApplyOutcome outcome = run_update_apply(services_, "0.2.10", 4242);
  ASSERT_TRUE(outcome.started) << outcome.error;
  ASSERT_TRUE(updater_ran());
  const fs::path packages = shelf_.dir / "packages";
  EXPECT_EQ(updater_log(), "apply\n--package\n" + (packages / "mossvane-0.3.0-full.nupkg").string() +
                               "\n--waitPid\n4242\n--root\n" + (shelf_.dir / "root").string() +
                               "\n--packageDir\n" + packages.string() + "\n");
}

TEST_F(UpdateApply, FailuresNameTheirCause) {
  struct Row {
    const char* name;
    std::function<void(Shelf&)> arrange;
    std::string error;
  };
  const std::vector<Row> rows{
      {"equal version",
       [](Shelf& s) {
         // The file name is that of the existing package, so the version test is the only one that
         // can refuse this row.
         s.feed = FeedRelease{"0.2.10", "mossvane-0.3.0-full.nupkg"};
       },
       "Pending package 0.2.10 is not newer than running 0.2.10."},
      {"empty feed", [](Shelf& s) { s.feed.reset(); }, kNoDownloadedUpdate},
      {"missing file",
       [](Shelf& s) {
         // The version is newer than 0.2.10, so this row passes the version test and stops at the
         // missing file.
         s.feed = FeedRelease{"0.4.0", "mossvane-0.4.0-full.nupkg"};
       },
       "File does not exist: "},
  };
  for (const Row& row : rows) {
    Shelf& s = shelf_;
    // Each row changes the feed, so it is saved and put back to let the next row start from the
    // working 0.3.0 release.
    const auto saved = s.feed;
    row.arrange(s);
    const UpdateApplyOutcome outcome = run_update_apply(services_, "0.2.10", 1);
    EXPECT_FALSE(outcome.started) << row.name;
    // Only the beginning is compared, because the missing-file text ends with a path in the
    // temporary folder.
    EXPECT_EQ(outcome.error.substr(0, row.error.size()), row.error) << row.name;
    s.feed = saved;
  }
  ::usleep(50000);
  // The pause above gives an updater started by mistake time to write its log, since it runs
  // detached.
  EXPECT_EQ(updater_log(), "");  // never started

  // When no framework can be made, its error text must arrive unchanged, with nothing added to it.
  services_.make_manager = [] { return Result<std::unique_ptr<UpdateFramework>>(fail_text("no framework")); };
  EXPECT_EQ(run_update_apply(services_, "0.2.10", 1).error, "no framework");
}

TEST_F(UpdateApply, ALocalPackageCountsOnlyWhenNewerThanTheInstalledOne) {
  // Equal to the installed version: the feed decides.
  shelf_.local = LocalPackage{"0.2.10", FeedRelease{"0.2.10", "old.nupkg"}};
  // 0.2.10 against the installed 0.2.10 orders as 0, so the local release is passed over and the
  // feed's 0.3.0 is used. Choosing old.nupkg would fail, as no such file exists.
  ASSERT_TRUE(run_update_apply(services_, "0.2.10", 1).started);
  EXPECT_EQ(shelf_.checks, 1);
  // Newer: its own release, without asking the feed.
  shelf_.local = LocalPackage{"0.3.0", FeedRelease{"0.3.0", "mossvane-0.3.0-full.nupkg"}};
  ASSERT_TRUE(run_update_apply(services_, "0.2.10", 1).started);
  // The count is still 1 from the first apply, which shows that the newer local package was taken
  // without a feed check.
  EXPECT_EQ(shelf_.checks, 1);
  // An unreadable version passes the version test.
  shelf_.local.reset();
  shelf_.feed = FeedRelease{"next", "mossvane-0.3.0-full.nupkg"};
  // "next" can't be ordered against 0.2.10 and is therefore not refused as too old. The named
  // package exists, so the updater starts.
  EXPECT_TRUE(run_update_apply(services_, "0.2.10", 1).started);
}

// The rows cover numeric parts compared by value, numbers ranked below words, a shorter list
// ranked first, ignored build metadata, and none for text that isn't a version.
TEST(SemverOrder, PreReleasesSortBelowTheirRelease) {
  EXPECT_EQ(compare_semver("1.2.0-rc.1", "1.2.0"), -1);
  EXPECT_EQ(compare_semver("1.2.0-rc.2", "1.2.0-rc.10"), -1);
  EXPECT_EQ(compare_semver("1.2.0-alpha", "1.2.0-1"), 1);
  EXPECT_EQ(compare_semver("1.2.0-rc", "1.2.0-rc.1"), -1);
  EXPECT_EQ(compare_semver("2.0.0+build", "2.0.0"), 0);
  // Release numbers go by value as well: 10 is above 9, although "10" sorts before "9" as text.
  EXPECT_EQ(compare_semver("0.10.0", "0.9.9"), 1);
  EXPECT_EQ(compare_semver("", "1.0.0"), std::nullopt);
}

TEST_F(UpdateApply, TheLogicPassAppliesOnceAndClosesTheWindow) {
  App app;
  app.window_services.update = services_;
  int watchdogs = 0;
  // The hook takes the place of the real watchdog, which would otherwise be started inside the
  // test process.
  app.window_services.update.start_exit_watchdog = [&] { ++watchdogs; };
  FrameLogicHooks hooks;
  hooks.start_update_check = [](App&) {};
  // Two statuses in one frame: the last counts, and applies at once.
  ASSERT_TRUE(app.update_tx.send({UpdateState::Downloading, {}}));
  ASSERT_TRUE(app.update_tx.send({UpdateState::Ready, {}}));
  app_logic(app, 1.0, hooks);
  // The flag is set during the logic pass itself, before the job's outcome has come back.
  EXPECT_TRUE(app.window_services.update_apply_started);
  ASSERT_TRUE(testing::drain_until(app, [&] { return app.window_services.close_requested; }));
  EXPECT_EQ(watchdogs, 1);
  // The status is still `Ready` after success, so from here on only the flag holds back a second
  // updater.
  EXPECT_EQ(app.update_status.state, UpdateState::Ready);
  ASSERT_TRUE(updater_ran());
  // Later frames still find `Ready`: the updater is not started again.
  for (int i = 0; i < 5; ++i) app_logic(app, 2.0 + i, hooks);
  ::usleep(100000);
  // Runs whatever an extra job might have queued, so that its effects would show before the log is
  // counted.
  for (auto got = app.message_rx.try_recv(); got.has_message(); got = app.message_rx.try_recv())
    (*got.value)(app);
  std::string log = updater_log();
  // One run writes nine lines: "apply" and four options with a value each. The script appends, so
  // a second run would bring the count to 18.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 9) << log;
  testing::stop_jobs(app);
}

TEST_F(UpdateApply, AFailedApplyKeepsTheProgramRunning) {
  App app;
  // The package "x" doesn't exist either, but the version is checked first, so the error is about
  // the version.
  shelf_.feed = FeedRelease{"0.2.10", "x"};
  app.window_services.update = services_;
  app.update_status = {UpdateState::Ready, {}};
  apply_ready_update(app);
  ASSERT_TRUE(testing::drain_until(app, [&] { return app.update_status.state == UpdateState::Failed; }));
  // This path compares with `kAppVersion` instead of a version passed by the test, so the text
  // expected here has to change along with that constant.
  EXPECT_EQ(app.update_status.error, "Pending package 0.2.10 is not newer than running 0.2.10.");
  EXPECT_FALSE(app.window_services.close_requested);
  // With the flag cleared, a later `Ready` can start a new attempt.
  EXPECT_FALSE(app.window_services.update_apply_started);
  testing::stop_jobs(app);
}

}  // namespace
}  // namespace mossvane
