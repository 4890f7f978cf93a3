/*
 * Checks the maintenance queue rules and the two JSON files they are stored in, mostly with values
 * on either side of a limit. Most queue rules are rows of one table: a row builds a queue, runs an
 * operation on it, renders the outcome as text, and a single loop compares that text with the
 * expected one. Starting and finishing a job, the tidy cadence and the file formats have their own
 * tests, and those that touch the disk work in a temporary directory. Times are offsets from one
 * fixed instant that is passed in as the current time, so results don't depend on when the tests
 * run.
 */
#include "brain/scheduler.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "base/time.hpp"
#include "brain/selection_rules.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Offsets such as 3599 against 3600 seconds can only be tested exactly because this instant never
// moves.
const MaintenanceClock::time_point kNow = *parse_rfc3339("2026-03-01T12:00:00.000Z");

// A negative offset lies before `kNow`: at(-7200) is 10:00:00.000Z on the same day.
std::string at(std::int64_t offset_seconds) { return format_rfc3339_millis(kNow + seconds(offset_seconds)); }

// `updated` is an offset in seconds from `kNow`. Creation is fixed two hours earlier, and the
// fingerprint is derived from the id, so jobs with different ids never count as duplicates of each
// other unless a test overwrites it.
MaintenanceJob job(std::string id, MaintenanceJobKind kind, MaintenanceJobStatus status,
                   std::int64_t updated = 0) {
  MaintenanceJob j;
  j.id = std::move(id);
  j.kind = kind;
  j.fingerprint = "fp-" + j.id;
  j.created_at = at(-7200);
  j.updated_at = at(updated);
  j.status = status;
  return j;
}

// A queue holding one tidy job "old" with the tidy fingerprint.
MaintenanceQueue queue_with_old_tidy(MaintenanceJobStatus status) {
  MaintenanceQueue q;
  MaintenanceJob j = job("old", MaintenanceJobKind::AutoTidy, status);
  // Replaces "fp-old", since enqueueing finds a duplicate by fingerprint and the cases enqueue
  // with this constant.
  j.fingerprint = kTidyFingerprint;
  q.jobs.push_back(j);
  return q;
}

// Binary mode keeps the bytes as they are on disk, without newline translation. A file that can't
// be opened reads as an empty string, so comparing it with non-empty text fails the test.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Creates the parent directory first, because a test may write a file before any save has made it.
// The stream is a temporary, so the file is closed by the end of the statement and can be read
// straight away.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> ids(const MaintenanceQueue& q) {
  std::vector<std::string> out;
  for (const auto& j : q.jobs) out.push_back(j.id);
  return out;
}

using K = MaintenanceJobKind;
using S = MaintenanceJobStatus;

// One scheduling situation: the queue before, and what the scheduler must
// decide on it. `observe` renders the decision as text.
struct SchedulerCase {
  std::string name;
  // A function rather than a finished queue, so each row starts from its own fresh state.
  std::function<MaintenanceQueue()> queue;
  // Takes the queue by mutable reference because pruning, enqueueing, recovery and rolling the
  // window change it in place.
  std::function<std::string(MaintenanceQueue&)> observe;
  std::string expected;
};

// Turns the selected position into the job's id, so a row names the job it expects rather than an
// index.
std::string selected(const MaintenanceQueue& q, bool model) {
  auto pos = select_runnable_job(q, kNow, model);
  return pos ? q.jobs[*pos].id : std::string("none");
}

// Fails a fresh job `failures` times and renders each resulting state.
std::string back_off_trail(int failures) {
  MaintenanceQueue q;
  q.jobs.push_back(job("t", K::AutoTidy, S::Pending));
  std::string trail;
  for (int i = 0; i < failures; ++i) {
    // Starting the job raises `attempts`, from which the delay is worked out. The job is started
    // directly, without selection, so the loop needn't wait for `next_attempt_at` to pass.
    start_maintenance_job(q, 0, kNow, false);
    finish_maintenance_job(q.jobs[0], PassResult{false, "", {}, std::nullopt}, kNow);
    const MaintenanceJob& j = q.jobs[0];
    std::string step = std::string(to_string(j.status));
    // Only a backed-off job has a next attempt time to read; after the final failure the status
    // stands alone. The number is the delay in seconds from `kNow`, the time at which each attempt
    // also finishes.
    if (j.status == S::BackedOff)
      step +=
          "+" + std::to_string(
                    std::chrono::duration_cast<seconds>(*parse_rfc3339(*j.next_attempt_at) - kNow).count());
    trail += (trail.empty() ? "" : " ") + step;
  }
  return trail;
}

std::vector<SchedulerCase> scheduler_cases() {
  std::vector<SchedulerCase> cases;
  // Update times fall as the index rises: f0 has offset 100 and f12 has 88. The oldest job is
  // therefore last in the list, and pruning from the front by position would drop the wrong one.
  auto finished13 = [] {
    MaintenanceQueue q;
    for (int i = 0; i < 13; ++i)
      q.jobs.push_back(job("f" + std::to_string(i), K::AutoTidy, S::Succeeded, 100 - i));
    return q;
  };
  cases.push_back({"13 finished: the oldest goes", finished13,
                   [](MaintenanceQueue& q) {
                     prune_maintenance_jobs(q);
                     const auto left = ids(q);
                     const bool kept = std::find(left.begin(), left.end(), "f12") != left.end();
                     return std::to_string(q.jobs.size()) + (kept ? " with f12" : " without f12");
                   },
                   "12 without f12"});
  // The pending job makes 13 in total and is also the least recently updated, at -500. It must
  // neither count toward the limit of 12 finished jobs nor be dropped for its age.
  cases.push_back({"12 finished and 1 pending: nothing pruned",
                   [] {
                     MaintenanceQueue q;
                     for (int i = 0; i < 12; ++i)
                       q.jobs.push_back(job("f" + std::to_string(i), K::AutoTidy, S::Failed, i));
                     q.jobs.push_back(job("p", K::AutoTidy, S::Pending, -500));
                     return q;
                   },
                   [](MaintenanceQueue& q) {
                     prune_maintenance_jobs(q);
                     return std::to_string(q.jobs.size());
                   },
                   "13"});
  // Backed-off jobs are live, so the limit of 12 doesn't apply to them, however many there are.
  cases.push_back({"20 live jobs: nothing pruned",
                   [] {
                     MaintenanceQueue q;
                     for (int i = 0; i < 20; ++i)
                       q.jobs.push_back(job("l" + std::to_string(i), K::AutoTidy, S::BackedOff, i));
                     return q;
                   },
                   [](MaintenanceQueue& q) {
                     prune_maintenance_jobs(q);
                     return std::to_string(q.jobs.size());
                   },
                   "20"});
  // Puts the distillation ahead of the tidy, so the rows show whether selection passes over a job
  // that can't run instead of stopping at it. The returned builder captures `used` by value
  // because it runs after this call has returned.
  auto distill_then_tidy = [](std::uint32_t used) {
    return [used] {
      MaintenanceQueue q;
      q.cost_used = used;
      q.jobs.push_back(job("distill", K::Distill, S::Pending));
      q.jobs.push_back(job("tidy", K::AutoTidy, S::Pending));
      return q;
    };
  };
  // 7 used plus 2 for the distillation is 9, over the cap of 8. The tidy costs 0 and still fits.
  cases.push_back({"budget 7: the distill waits, the tidy runs", distill_then_tidy(7),
                   [](MaintenanceQueue& q) { return selected(q, true); }, "tidy"});
  // 6 + 2 = 8 reaches the cap exactly, which is allowed, so the first job in the queue wins.
  cases.push_back({"budget 6: the distill fits", distill_then_tidy(6),
                   [](MaintenanceQueue& q) { return selected(q, true); }, "distill"});
  // Nothing has been spent here, so only the missing model can hold the distillation back.
  cases.push_back({"no model: a distill never runs", distill_then_tidy(0),
                   [](MaintenanceQueue& q) { return selected(q, false); }, "tidy"});
  auto consolidate6 = [] {
    MaintenanceQueue q;
    q.cost_used = 6;
    q.jobs.push_back(job("c", K::Consolidate, S::Pending));
    return q;
  };
  cases.push_back({"budget 6, consolidate with a model: 9 > 8", consolidate6,
                   [](MaintenanceQueue& q) { return selected(q, true); }, "none"});
  // Unlike a distillation, a consolidation may run without a model, and it then charges nothing.
  cases.push_back({"budget 6, consolidate without a model costs 0", consolidate6,
                   [](MaintenanceQueue& q) { return selected(q, false); }, "c"});
  // `next` is the offset of the next attempt from `kNow`. The two rows below show that the limit
  // is inclusive: a job is runnable at the very second it names.
  auto backed_off = [](std::int64_t next) {
    return [next] {
      MaintenanceQueue q;
      MaintenanceJob j = job("b", K::AutoTidy, S::BackedOff);
      j.next_attempt_at = at(next);
      q.jobs.push_back(j);
      return q;
    };
  };
  cases.push_back({"backed off until now: runs", backed_off(0),
                   [](MaintenanceQueue& q) { return selected(q, false); }, "b"});
  cases.push_back({"backed off until a second later: waits", backed_off(1),
                   [](MaintenanceQueue& q) { return selected(q, false); }, "none"});
  auto window = [](std::int64_t started) {
    return [started] {
      MaintenanceQueue q;
      q.cost_window_start = at(-started);
      q.cost_used = 5;
      return q;
    };
  };
  // Shows the window start and the amount used together, because a restart must change both. The
  // start is read without a check, as rolling is expected to leave one set.
  auto roll = [](MaintenanceQueue& q) {
    roll_maintenance_cost_window(q, kNow);
    return *q.cost_window_start + " " + std::to_string(q.cost_used);
  };
  // The window lasts while less than 3600 seconds have passed. At 3599 the start and the 5 used
  // units stay; at exactly 3600 the start becomes `kNow` and the use drops to 0.
  cases.push_back({"window started 3599 s ago: kept", window(3599), roll, at(-3599) + " 5"});
  cases.push_back({"window started 3600 s ago: restarted", window(3600), roll, at(0) + " 0"});
  // The used amount is already at the cap. If a start that can't be parsed were kept, the window
  // would have no end to wait for and costly jobs would stay blocked.
  cases.push_back({"window start unreadable: restarted",
                   [] {
                     MaintenanceQueue q;
                     q.cost_window_start = "yesterday";
                     q.cost_used = 8;
                     return q;
                   },
                   roll, at(0) + " 0"});
  // The delay doubles from 60 seconds for four attempts, and the fifth failure is final. The
  // 1800-second cap isn't reached, as the longest delay here is 480. The row's own queue is
  // ignored because the trail builds one.
  cases.push_back({"five failures: 60, 120, 240, 480, then failed", [] { return MaintenanceQueue{}; },
                   [](MaintenanceQueue&) { return back_off_trail(5); },
                   "backedOff+60 backedOff+120 backedOff+240 backedOff+480 failed"});
  // A backed-off job is still live, so no second job is added and the caller gets the existing
  // job's id.
  cases.push_back({"enqueue beside a backed-off tidy: already queued",
                   [] { return queue_with_old_tidy(S::BackedOff); },
                   [](MaintenanceQueue& q) {
                     auto e = enqueue_maintenance_job(q, K::AutoTidy, kTidyFingerprint, kNow);
                     return std::string(e.kind == EnqueueOutcome::Kind::AlreadyQueued ? "already " : "new ") +
                            e.id + " " + std::to_string(q.jobs.size());
                   },
                   "already old 1"});
  // A finished job doesn't block its fingerprint, otherwise a tidy could run only once for as long
  // as its old entry stayed in the queue.
  cases.push_back(
      {"enqueue after the tidy succeeded: a new job", [] { return queue_with_old_tidy(S::Succeeded); },
       [](MaintenanceQueue& q) {
         // The new id is random, so only its form is checked: the prefix "mnt_" plus 36
         // characters, the length of a UUID in text form, makes 40. An id of another form would
         // appear in the output as it is.
         auto e = enqueue_maintenance_job(q, K::AutoTidy, kTidyFingerprint, kNow);
         const MaintenanceJob& j = q.jobs.back();
         return std::string(e.kind == EnqueueOutcome::Kind::Enqueued ? "new " : "already ") +
                std::to_string(q.jobs.size()) + " " + std::string(to_string(j.status)) + " " +
                (j.id.rfind("mnt_", 0) == 0 && j.id.size() == 40 ? "mnt_uuid" : j.id) + " " + j.created_at;
       },
       "new 2 pending mnt_uuid " + at(0)});
  // The interrupted attempt still counts: `attempts` and `cost_units` stay at 2. The succeeded job
  // is left alone, so the count is 1.
  cases.push_back({"recovery: running back to pending",
                   [] {
                     MaintenanceQueue q;
                     MaintenanceJob j = job("r", K::Distill, S::Running);
                     j.attempts = 2;
                     j.cost_units = 2;
                     q.jobs.push_back(j);
                     q.jobs.push_back(job("d", K::AutoTidy, S::Succeeded));
                     return q;
                   },
                   [](MaintenanceQueue& q) {
                     const std::size_t n = recover_interrupted_jobs(q, kNow);
                     const MaintenanceJob& j = q.jobs[0];
                     return std::to_string(n) + " " + std::string(to_string(j.status)) + " " + *j.error +
                            " " + std::to_string(j.attempts) + " " + std::to_string(j.cost_units);
                   },
                   "1 pending recovered after restart 2 2"});
  return cases;
}

TEST(MaintenanceScheduler, Cases) {
  for (const SchedulerCase& c : scheduler_cases()) {
    MaintenanceQueue q = c.queue();
    EXPECT_EQ(c.observe(q), c.expected) << c.name;
  }
}

TEST(MaintenanceScheduler, StartChargesTheCostAndFinishRecordsTheResult) {
  MaintenanceQueue q;
  q.cost_used = 1;
  q.jobs.push_back(job("c", K::Consolidate, S::Pending));
  // An old error is set so that the check after the start can show it is cleared.
  q.jobs[0].error = "recovered after restart";
  start_maintenance_job(q, 0, kNow, true);
  // 1 already used plus 3 for a consolidation with a model.
  EXPECT_EQ(q.cost_used, 4u);
  EXPECT_EQ(q.jobs[0].cost_units, 3u);
  EXPECT_EQ(q.jobs[0].attempts, 1u);
  EXPECT_EQ(q.jobs[0].status, S::Running);
  EXPECT_FALSE(q.jobs[0].error);
  finish_maintenance_job(q.jobs[0], PassResult{true, "done", {"mem_a"}, "a warning"}, kNow + seconds(5));
  EXPECT_EQ(q.jobs[0].status, S::Succeeded);
  // A successful pass may still carry a message. It is kept in `error`, so a filled `error`
  // doesn't by itself mean failure; `status` decides that.
  EXPECT_EQ(q.jobs[0].error, "a warning");
  EXPECT_EQ(q.jobs[0].summary, "done");
  EXPECT_EQ(q.jobs[0].reversible_ids, std::vector<std::string>{"mem_a"});
  EXPECT_EQ(q.jobs[0].updated_at, at(5));
  EXPECT_EQ(q.cost_used, 4u);  // never refunded
}

// The default kind, a lesson without an owning mission, counts toward the cadence. The text
// includes the id, so no two records share the same text.
MemoryRecord counted(std::string id, MemoryKind kind = MemoryKind::Lesson) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = "text of " + m.id;
  m.summary = m.text;
  m.created_at = m.updated_at = at(0);
  return m;
}

TEST(MaintenanceScheduler, TidyCadence) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  EXPECT_FALSE(maintenance_tidy_due(root, kNow)) << "no memory counts";

  // Events don't count unless they are tagged "episode", and memories owned by a mission don't
  // count either.
  std::vector<MemoryRecord> memories;
  MemoryRecord event = counted("mem_event", MemoryKind::Event);
  MemoryRecord episode_event = counted("mem_episode_event", MemoryKind::Event);
  episode_event.tags = {"episode"};
  MemoryRecord owned = counted("mem_owned");
  owned.mission_ownership = MissionMemoryOwnership{"m1", false, std::nullopt};
  EXPECT_FALSE(is_maintainable_memory(event));
  EXPECT_TRUE(is_maintainable_memory(episode_event));
  EXPECT_FALSE(is_maintainable_memory(owned));
  memories = {event, owned};
  ASSERT_TRUE(save_project_memories(root, memories));
  EXPECT_FALSE(maintenance_tidy_due(root, kNow)) << "only uncounted memories";

  for (int i = 0; i < 54; ++i) memories.push_back(counted("mem_" + std::to_string(i)));
  ASSERT_TRUE(save_project_memories(root, memories));
  EXPECT_TRUE(maintenance_tidy_due(root, kNow)) << "no state";
  // Growth is 54 - 30 = 24, one short of the limit, so only the missing date makes the tidy due.
  ASSERT_TRUE(save_maintenance_state(root, MaintenanceState{std::nullopt, 30}));
  EXPECT_TRUE(maintenance_tidy_due(root, kNow)) << "no lastTidiedAt";

  // The last tidy was a day ago, which rules out age and leaves growth to decide. 54 - 30 = 24
  // isn't enough; the episode event added next makes it 25. The uncounted event and owned memory
  // are also in the store and would tip the first check if they were counted.
  ASSERT_TRUE(save_maintenance_state(root, MaintenanceState{at(-86400), 30}));
  EXPECT_FALSE(maintenance_tidy_due(root, kNow)) << "54 counted, 30 at the last tidy";
  memories.push_back(episode_event);
  ASSERT_TRUE(save_project_memories(root, memories));
  EXPECT_TRUE(maintenance_tidy_due(root, kNow)) << "55 counted";

  // The recorded count now equals the current 55, so growth is 0 and only age can make the tidy
  // due.
  ASSERT_TRUE(save_maintenance_state(root, MaintenanceState{at(-7 * 86400 + 1), 55}));
  EXPECT_FALSE(maintenance_tidy_due(root, kNow)) << "a second short of 7 days";
  ASSERT_TRUE(save_maintenance_state(root, MaintenanceState{at(-7 * 86400), 55}));
  EXPECT_TRUE(maintenance_tidy_due(root, kNow)) << "7 days";
  // This differs from a missing date, which makes the tidy due at once.
  ASSERT_TRUE(save_maintenance_state(root, MaintenanceState{"not a time", 55}));
  EXPECT_FALSE(maintenance_tidy_due(root, kNow)) << "an unreadable time is not due by age";
}

// Pins the exact text of both files: key names, key order, indentation and the closing newline. A
// change to any of these breaks the test even if the reader would still accept the result.
TEST(MaintenanceFiles, GoldenBytes) {
  MaintenanceQueue q;
  MaintenanceJob full = job("mnt_1", K::Consolidate, S::BackedOff, 10);
  full.fingerprint = "consolidate:mem_a,mem_b";
  full.attempts = 2;
  // 130 is the update offset of 10 plus the 120-second delay that follows a second attempt.
  full.next_attempt_at = at(130);
  full.error = "maintenance failed";
  // Set but empty, so it must be written as "" and not as null, which stands for an unset value in
  // the second job.
  full.summary = "";
  full.reversible_ids = {"mem_a", "mem_b"};
  full.cost_units = 3;
  q.jobs.push_back(full);
  q.jobs.push_back(job("mnt_2", K::AutoTidy, S::Pending));
  q.jobs.back().fingerprint = "auto-tidy";
  EXPECT_EQ(write_maintenance_queue(q),
            "{\n"
            "  \"jobs\": [\n"
            "    {\n"
            "      \"id\": \"mnt_1\",\n"
            "      \"kind\": \"consolidate\",\n"
            "      \"fingerprint\": \"consolidate:mem_a,mem_b\",\n"
            "      \"createdAt\": \"2026-03-01T10:00:00.000Z\",\n"
            "      \"updatedAt\": \"2026-03-01T12:00:10.000Z\",\n"
            "      \"status\": \"backedOff\",\n"
            "      \"attempts\": 2,\n"
            "      \"nextAttemptAt\": \"2026-03-01T12:02:10.000Z\",\n"
            "      \"error\": \"maintenance failed\",\n"
            "      \"summary\": \"\",\n"
            "      \"reversibleIds\": [\n"
            "        \"mem_a\",\n"
            "        \"mem_b\"\n"
            "      ],\n"
            "      \"undone\": false,\n"
            "      \"costUnits\": 3\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"mnt_2\",\n"
            "      \"kind\": \"autoTidy\",\n"
            "      \"fingerprint\": \"auto-tidy\",\n"
            "      \"createdAt\": \"2026-03-01T10:00:00.000Z\",\n"
            "      \"updatedAt\": \"2026-03-01T12:00:00.000Z\",\n"
            "      \"status\": \"pending\",\n"
            "      \"attempts\": 0,\n"
            "      \"nextAttemptAt\": null,\n"
            "      \"error\": null,\n"
            "      \"summary\": null,\n"
            "      \"reversibleIds\": [],\n"
            "      \"undone\": false,\n"
            "      \"costUnits\": 0\n"
            "    }\n"
            "  ],\n"
            "  \"costWindowStart\": null,\n"
            "  \"costUsed\": 0\n"
            "}\n");
  EXPECT_EQ(write_maintenance_state(MaintenanceState{at(0), 42}),
            "{\n  \"lastTidiedAt\": \"2026-03-01T12:00:00.000Z\",\n  \"activeAtLastTidy\": 42\n}\n");
  // Reading the text back must give an equal queue, so unset and empty values have to stay
  // distinct in both directions.
  auto back = parse_maintenance_queue(write_maintenance_queue(q));
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, q);
}

TEST(MaintenanceFiles, StrictReading) {
  // The object is left open so that each row can add its own status and remaining fields. The
  // times are just "t", and a row using them still reads: the parser doesn't check that times are
  // valid.
  const std::string job_head =
      R"({"id":"j","kind":"autoTidy","fingerprint":"auto-tidy","createdAt":"t","updatedAt":"t",)";
  struct Row {
    std::string name;
    std::string text;
    bool reads;
  };
  // The out-of-range row uses 2^32, one more than a u32 can hold. Among the job fields, `undone`
  // and `costUnits` may be left out, but `reversibleIds` may not. The checks below use the second
  // row by its index, so it must keep its place.
  const std::vector<Row> rows = {
      {"only jobs", R"({"jobs": []})", true},
      {"defaults for undone and costUnits",
       R"({"jobs":[)" + job_head + R"("status":"pending","attempts":0,"reversibleIds":[]}]})", true},
      {"unknown status",
       R"({"jobs":[)" + job_head + R"("status":"cancelled","attempts":0,"reversibleIds":[]}]})", false},
      {"repeated key", R"({"jobs":[],"costUsed":1,"costUsed":2})", false},
      {"u32 out of range", R"({"jobs":[],"costUsed":4294967296})", false},
      {"u32 at its maximum", R"({"jobs":[],"costUsed":4294967295})", true},
      {"negative attempts",
       R"({"jobs":[)" + job_head + R"("status":"pending","attempts":-1,"reversibleIds":[]}]})", false},
      {"fractional cost",
       R"({"jobs":[)" + job_head + R"("status":"pending","attempts":0,"reversibleIds":[],"costUnits":1.5}]})",
       false},
      {"missing reversibleIds", R"({"jobs":[)" + job_head + R"("status":"pending","attempts":0}]})", false},
      {"text after the object", R"({"jobs":[]} x)", false},
      {"missing jobs", R"({"costUsed":0})", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_maintenance_queue(row.text).has_value(), row.reads) << row.name;
  }
  auto defaults = parse_maintenance_queue(rows[1].text);
  ASSERT_TRUE(defaults.has_value());
  EXPECT_FALSE(defaults->jobs[0].undone);
  EXPECT_EQ(defaults->jobs[0].cost_units, 0u);

  // `lastTidiedAt` may be null, but the count is required, and a repeated key is refused here as
  // well.
  EXPECT_TRUE(parse_maintenance_state(R"({"lastTidiedAt": null, "activeAtLastTidy": 3})").has_value());
  EXPECT_FALSE(parse_maintenance_state(R"({"lastTidiedAt": "t"})").has_value());
  EXPECT_FALSE(parse_maintenance_state(R"({"activeAtLastTidy": 3, "activeAtLastTidy": 4})").has_value());
}

TEST(MaintenanceFiles, AnUnreadableFileIsKeptAsideBeforeASave) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  EXPECT_EQ(load_maintenance_queue(root), MaintenanceQueue{});
  // One unknown status makes the whole file unreadable: the load below gives an empty queue, not
  // the remaining jobs.
  const std::string bad = R"({"jobs":[{"id":"j","status":"cancelled"}]})";
  write_file(maintenance_queue_path(root), bad);
  EXPECT_EQ(load_maintenance_queue(root), MaintenanceQueue{});
  MaintenanceQueue q;
  q.cost_used = 2;
  ASSERT_TRUE(save_maintenance_queue(root, q));
  // The old text must survive byte for byte, since the save has just replaced the file it was in.
  EXPECT_EQ(read_file(maintenance_queue_path(root).string() + ".bad"), bad);
  EXPECT_EQ(load_maintenance_queue(root), q);

  // A negative count can't be held in the unsigned field, so the state reads as absent and is set
  // aside in the same way.
  write_file(maintenance_state_path(root), "{\"activeAtLastTidy\": -1}");
  EXPECT_FALSE(load_maintenance_state(root));
  ASSERT_TRUE(save_maintenance_state(root, MaintenanceState{at(0), 7}));
  EXPECT_EQ(read_file(maintenance_state_path(root).string() + ".bad"), "{\"activeAtLastTidy\": -1}");
  EXPECT_EQ(load_maintenance_state(root), (MaintenanceState{at(0), 7}));
}

}  // namespace
}  // namespace mossvane
