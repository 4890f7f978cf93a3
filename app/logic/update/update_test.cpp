/*
 * Checks version reading, changelog sections and the update operations against fixed inputs. A
 * fake framework with a preset feed answer is handed out by a factory, so the check and the
 * download run without a network. The last test uses the default factory instead and watches the
 * channel and a counting waker to see what the worker bodies send.
 */
#include "update/update.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace mossvane {
namespace {

TEST(ReleaseVersion, ParsesAndCompares) {
  struct Row {
    const char* text;
    std::optional<ReleaseVersion> want;
  };
  // The rows sit on the edges of the format: the largest 64-bit number is read and the next one
  // refused, a fourth part is dropped, and an empty part or a leading "+" leaves nothing to read.
  const Row rows[] = {
      {"0.2.10", ReleaseVersion{0, 2, 10}},
      {"1.2.3-beta.1", ReleaseVersion{1, 2, 3}},
      {"1.2.3+build.7", ReleaseVersion{1, 2, 3}},
      {"1.2.3.4", ReleaseVersion{1, 2, 3}},
      {"18446744073709551615.0.0", ReleaseVersion{UINT64_MAX, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.x", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_release_version(row.text), row.want);
  }
  // Parts compare as numbers; as text "0.10.0" would sort before "0.9.9".
  EXPECT_TRUE(version_at_least("0.10.0", "0.9.9"));
  EXPECT_FALSE(version_at_least("0.9.9", "0.10.0"));
  EXPECT_TRUE(version_at_least("0.2.10", "0.2.10"));
  // An unreadable text on either side makes the answer false, even against 0.0.0.
  EXPECT_FALSE(version_at_least("0.2.10", "nonsense"));
  EXPECT_FALSE(version_at_least("nonsense", "0.0.0"));
}

TEST(Changelog, FindsTheBodyOfASection) {
  // The first section ends at the next heading and the second at the end of the text, so both ways
  // of closing a body are covered; both also have blanks to trim.
  const std::string_view log =
      "# Changelog\n\n## [1.1.0] - 2026-02-01\n\n- newer\n\n## [1.0.0] - 2026-01-01\n- first\n  - detail \n";
  EXPECT_EQ(release_notes_for_version(log, "1.1.0"), "- newer");
  EXPECT_EQ(release_notes_for_version(log, "1.0.0"), "- first\n  - detail");  // runs to the end
  EXPECT_EQ(release_notes_for_version(log, "0.9.0"), std::nullopt);
  EXPECT_EQ(release_notes_for_version("## [2.0.0] - x", "2.0.0"), std::nullopt);  // heading is the last line
  // The body holds only blanks, which trim to nothing and count as no notes.
  EXPECT_EQ(release_notes_for_version("## [2.0.0]\n   \n## [1.0.0]\nx", "2.0.0"), std::nullopt);
  // The built-in changelog has the running version's notes.
  ASSERT_TRUE(release_notes_for_version().has_value());
  EXPECT_EQ(builtin_changelog().substr(0, 11), "# Changelog");
}

class FakeFramework : public UpdateFramework {
 public:
  // Each test presets these answers before the framework is handed over.
  Result<std::optional<FeedRelease>> feed;
  std::optional<std::string> installed;
  Status download_result = ok();
  int downloads = 0;

  Result<std::optional<FeedRelease>> check_for_updates() override { return feed; }
  std::optional<std::string> installed_version() override { return installed; }
  Status download(const FeedRelease&) override {
    ++downloads;
    return download_result;
  }
};

TEST(Updates, CheckAndDownloadFollowTheFeed) {
  struct Row {
    const char* name;
    Result<std::optional<FeedRelease>> feed;
    std::optional<std::string> installed;
    UpdateState check;
    UpdateState download;
  };
  // Check and download differ in one row: with 0.3.0 installed the check is `UpToDate`, while the
  // download compares only the application version and ends `Ready`. "latest" cannot be compared,
  // so it is offered as an update.
  const std::vector<Row> rows = {
      {"feed equal to the app", std::optional<FeedRelease>(FeedRelease{"0.2.10"}), std::nullopt,
       UpdateState::UpToDate, UpdateState::UpToDate},
      {"newer release", std::optional<FeedRelease>(FeedRelease{"0.10.0"}), std::nullopt,
       UpdateState::Available, UpdateState::Ready},
      {"newer but installed", std::optional<FeedRelease>(FeedRelease{"0.3.0"}), "0.3.0",
       UpdateState::UpToDate, UpdateState::Ready},
      {"unreadable release", std::optional<FeedRelease>(FeedRelease{"latest"}), std::nullopt,
       UpdateState::Available, UpdateState::Ready},
      {"empty feed", std::optional<FeedRelease>(), std::nullopt, UpdateState::UpToDate,
       UpdateState::UpToDate},
      {"feed error", Result<std::optional<FeedRelease>>(fail_text("feed down")), std::nullopt,
       UpdateState::Failed, UpdateState::Failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Runs twice per row, once for the check and once for the download; each call must build a new
    // fake because ownership passes to the caller.
    auto factory = [&]() -> Result<std::unique_ptr<UpdateFramework>> {
      auto f = std::make_unique<FakeFramework>();
      f->feed = row.feed;
      f->installed = row.installed;
      return std::unique_ptr<UpdateFramework>(std::move(f));
    };
    // The application version is given explicitly so that the rows do not depend on `kAppVersion`.
    EXPECT_EQ(check_for_update(factory, "0.2.10").state, row.check);
    EXPECT_EQ(download_update(factory, "0.2.10").state, row.download);
  }
}

class RepaintCountingWaker : public Waker {
 public:
  std::atomic<int> repaints{0};
  void request_repaint(std::source_location = {}) override { ++repaints; }
  void request_repaint_after(std::uint32_t, std::source_location = {}) override {}
};

TEST(Updates, WithoutAFrameworkEverythingFailsAndStartUpStaysSilent) {
  const UpdateStatus checked = check_for_update();
  EXPECT_EQ(checked, UpdateStatus::failed(kNoUpdateFramework));
  EXPECT_EQ(download_update(), UpdateStatus::failed(kNoUpdateFramework));

  auto [tx, rx] = make_channel<UpdateStatus>();
  RepaintCountingWaker waker;
  // The start-up check fails here too, but it sends only `Available`; the empty channel and the
  // zero count show that it neither sent nor woke the window.
  run_startup_update_check(tx, waker);
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
  EXPECT_EQ(waker.repaints, 0);

  // The same channel and waker serve again, so the single message and the count of 1 belong to
  // this call alone.
  run_update_check(tx, waker);
  auto got = rx.try_recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_EQ(got.value->state, UpdateState::Failed);
  EXPECT_EQ(waker.repaints, 1);
}

}  // namespace
}  // namespace mossvane
