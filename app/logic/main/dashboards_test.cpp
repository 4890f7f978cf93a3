// The usage dashboard's summary follows the telemetry file's time: opened
// twice without a new run it is read once, a new line rebuilds it, and a
// workspace without the file still gets an (empty) summary.
#include "main/dashboards.hpp"

#include <gtest/gtest.h>

#include "main/services_test_support.hpp"
#include "sessions/run_telemetry.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class UsageDashboard : public ::testing::Test {
 protected:
  void SetUp() override { app_.workspace_view.workspace_path = dir_.path(); }
  void TearDown() override { testing::stop_jobs(app_); }

  void open_and_wait() {
    DashboardHosts& d = app_.window_services.dashboards;
    d.open_usage_request = true;
    apply_dashboard_requests(app_);
    ASSERT_TRUE(d.usage_open);
    EXPECT_FALSE(d.open_usage_request);
    refresh_usage_summary(app_);
    ASSERT_TRUE(testing::drain_until(app_, [&] { return !d.usage_loading; }));
  }

  void append_run(const std::string& model) {
    RunTelemetry record;
    record.model = model;
    append_run_telemetry(dir_.path(), record);
  }

  testing::TempDir dir_;
  App app_;
};

TEST_F(UsageDashboard, ReadsTheFileOnlyWhenItsTimeChanged) {
  DashboardHosts& d = app_.window_services.dashboards;
  // No telemetry file: an empty summary all the same.
  open_and_wait();
  ASSERT_TRUE(d.usage.summary);
  EXPECT_EQ(d.usage.summary->runs, 0u);
  EXPECT_EQ(d.usage_reads, 1u);

  append_run("grok-4");
  d.usage_open = false;
  open_and_wait();
  EXPECT_EQ(d.usage_reads, 2u);
  EXPECT_EQ(d.usage.summary->runs, 1u);

  // Closed and opened again without a new run: the cache answers.
  d.usage_open = false;
  open_and_wait();
  refresh_usage_summary(app_);
  EXPECT_FALSE(d.usage_loading);
  EXPECT_EQ(d.usage_reads, 2u);
}

TEST(UsageSummaryStale, ComparesBothTimes) {
  UsageSummaryCache cache;
  EXPECT_TRUE(usage_summary_stale(cache, std::nullopt));
  cache.built = true;
  EXPECT_FALSE(usage_summary_stale(cache, std::nullopt));
  EXPECT_TRUE(usage_summary_stale(cache, FileStamp{1, 2}));
  cache.stamp = FileStamp{1, 2};
  EXPECT_FALSE(usage_summary_stale(cache, FileStamp{1, 2}));
  EXPECT_TRUE(usage_summary_stale(cache, FileStamp{1, 3}));
  EXPECT_TRUE(usage_summary_stale(cache, std::nullopt));
}

}  // namespace
}  // namespace mossvane
