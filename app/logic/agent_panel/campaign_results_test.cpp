// Draft pull request and automation results through the panel's real
// drain, with the automations file of a temporary workspace read and
// rewritten by the real jobs.
#include "agent_panel/campaign_results.hpp"

#include <gtest/gtest.h>

#include "agent_panel/panel_test_support.hpp"
#include "base/time.hpp"
#include "brain/automations.hpp"
#include "config_sandbox.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TestGui;
using namespace std::chrono_literals;

// Fixture with a foreground conversation that receives the notes and a workspace whose automations
// file the real jobs rewrite. Tests queue finished runs or results, then let frames pass until the
// expected notes are there.
class AutomationResults : public ::testing::Test {
 protected:
  AutomationResults() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    panel.session.brain_root = root();
  }
  // Jobs use the temporary folder, so the runtime is shut down before the members are destroyed.
  ~AutomationResults() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  fs::path root() const { return tmp.path(); }
  // Fills both the interval and the point in time, so one helper serves the repeating and the
  // once-scheduled kind.
  static Automation automation(std::string id, std::string title, Schedule::Kind kind) {
    Automation a;
    a.id = std::move(id);
    a.title = std::move(title);
    a.prompt = "do it";
    a.schedule.kind = kind;
    a.schedule.secs = 3600;
    a.schedule.at = "2030-01-01T00:00:00Z";
    a.created_at = now_rfc3339();
    return a;
  }
  // A finished background conversation of the automation.
  void finished_run(const std::string& id, std::optional<std::string> reply,
                    std::optional<std::string> error = {}) {
    LiveSession s = new_live_session(next_conversation_seq(panel));
    s.automation_key = id;
    s.last_error = std::move(error);
    if (reply) {
      TranscriptItem item;
      item.role = TurnRole::Assistant;
      item.text = *reply;
      s.transcript.push_back(item);
    }
    panel.background_sessions.push_back(std::move(s));
    // Entered as a fire under way, so a test can see that the report removes it again.
    panel.automation_fires.insert(id);
  }
  // Drains as frames do, with the panel's real hooks, until `done` holds. The test clock moves 16
  // ms a frame, while the limit of 15 s is real time, because the jobs run on real threads. False
  // when the limit passed.
  bool frames_until(const std::function<bool()>& done) {
    AgentDrainHooks hooks = panel_result_hooks(gui.gui());
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      agent_drain(panel, gui.gui(), root(), hooks);
      if (done()) return true;
      gui.clock.advance(0.016);
      std::this_thread::sleep_for(3ms);
    }
    return false;
  }
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const TranscriptItem& i : panel.session.transcript) {
      if (i.role == TurnRole::Note) out.push_back(i.text);
    }
    return out;
  }
  // The pointer goes into `kept`, which the next call replaces, so a test must finish with one
  // automation before it asks for another. Null when the file does not hold the id.
  const Automation* stored(const std::string& id) {
    kept = load_automations(root());
    for (const Automation& a : kept) {
      if (a.id == id) return &a;
    }
    return nullptr;
  }

  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  AgentPanel panel;
  TestGui gui;
  std::vector<Automation> kept;
};

// Four finished runs take the different paths: a once-scheduled one with a reply, a repeating one
// without, a failed one and one whose automation is not in the file. Each gives a note; only the
// first two raise an attention item.
TEST_F(AutomationResults, EachFinishedRunIsMarkedReportedAndRaised) {
  ASSERT_TRUE(save_automations(root(), {automation("aut_once", "Nightly tidy", Schedule::Kind::Once),
                                        automation("aut_daily", "Daily digest", Schedule::Kind::Every),
                                        automation("aut_fail", "Flaky job", Schedule::Kind::Every)}));
  // An ordinary conversation without an automation key, to show that the report leaves it in
  // place.
  LiveSession other = new_live_session(40);
  panel.background_sessions.push_back(std::move(other));
  finished_run("aut_once", "All clean.");
  finished_run("aut_daily", std::nullopt);
  // It has a reply as well as an error, and the error decides: the note says failed and the reply
  // is not shown.
  finished_run("aut_fail", "partial", "provider said no");
  // Not in the file, so the note falls back to the title "Automation" and tells that marking it
  // fired failed.
  finished_run("aut_gone", "hello");
  // The notes come from separate jobs, so the test waits for their number and sorts them before
  // comparing instead of relying on an order.
  ASSERT_TRUE(frames_until([&] { return notes().size() == 4; }));

  ASSERT_EQ(panel.background_sessions.size(), 1u) << "only the automations' conversations go";
  EXPECT_EQ(panel.background_sessions[0].seq, 40u);
  EXPECT_TRUE(panel.automation_fires.empty());
  std::vector<std::string> said = notes();
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, (std::vector<std::string>{
                      "Automation \"Automation\" finished but mark_fired failed: Automation not found.",
                      "Automation \"Daily digest\" finished: completed",
                      "Automation \"Flaky job\" failed and was paused: provider said no",
                      "Automation \"Nightly tidy\" finished: All clean.",
                  }));
  const Automation* once = stored("aut_once");
  ASSERT_TRUE(once);
  EXPECT_FALSE(once->enabled) << "a once-scheduled automation is done";
  EXPECT_TRUE(once->last_run);
  const Automation* daily = stored("aut_daily");
  ASSERT_TRUE(daily);
  EXPECT_TRUE(daily->enabled);
  EXPECT_TRUE(daily->last_run);
  const Automation* failed = stored("aut_fail");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->enabled);
  EXPECT_EQ(failed->paused_reason, std::optional<std::string>("run failed: provider said no"));
  // A failed run is not marked fired, so no last run is written.
  EXPECT_FALSE(failed->last_run);

  // The two runs that finished and could be marked; the failed and the missing automation raised
  // none.
  ASSERT_EQ(panel.attention.size(), 2u);
  for (const AttentionItem& item : panel.attention) {
    EXPECT_EQ(item.kind, AttentionKind::AutomationResult);
    EXPECT_TRUE(item.id.starts_with("automation-result:aut_")) << item.id;
    EXPECT_TRUE(item.source.starts_with("automation \xC2\xB7 aut_")) << item.source;
  }
}

TEST_F(AutomationResults, ThirteenResultsKeepTheTwelveNewest) {
  std::vector<Automation> all;
  for (int i = 0; i < 13; ++i)
    all.push_back(automation("aut_" + std::to_string(i), "Job " + std::to_string(i), Schedule::Kind::Every));
  ASSERT_TRUE(save_automations(root(), all));
  for (int i = 0; i < 13; ++i) {
    finished_run("aut_" + std::to_string(i), "ok " + std::to_string(i));
    // Waits for each result before queuing the next, which fixes the order of arrival and with it
    // which item is the oldest.
    ASSERT_TRUE(frames_until([&] { return notes().size() == static_cast<std::size_t>(i + 1); }));
  }
  // Jobs 0 to 12 are thirteen results for twelve places: 12 is at the front, 1 at the back and 0
  // has been dropped.
  ASSERT_EQ(panel.attention.size(), 12u);
  EXPECT_EQ(panel.attention.front().title, "Job 12 \xE2\x80\x94 ok 12");
  EXPECT_EQ(panel.attention.back().title, "Job 1 \xE2\x80\x94 ok 1");
}

TEST_F(AutomationResults, DraftPullRequestOutcomesAreReported) {
  std::vector<std::pair<std::string, std::string>> phone;
  // Replaces the phone push by a recorder, so the test sees the title and body that would be sent.
  panel.phone_notify.push->set([&](PhoneNotificationKind, const std::string& title, const std::string& body,
                                   bool) { phone.emplace_back(title, body); });
  DraftPrResult ok;
  ok.url = "https://example.invalid/pr/7";
  ok.workspace_name = "site";
  ok.campaign = "Search revamp";
  ok.branch = "mossvane/campaign-cmp";
  // The same campaign and branch with the url taken out and an error put in, so only the outcome
  // differs between the two results.
  DraftPrResult failed = ok;
  failed.url.reset();
  failed.error = "could not create draft PR with gh: not logged in";
  ASSERT_TRUE(panel.draft_pr_results.sender.send(ok));
  ASSERT_TRUE(panel.draft_pr_results.sender.send(failed));
  // Each result must reach both the chat and the phone, so both counts are awaited. The
  // comparisons below also rely on results being applied in the order they were sent.
  ASSERT_TRUE(frames_until([&] { return notes().size() == 2 && phone.size() == 2; }));
  EXPECT_EQ(
      notes(),
      (std::vector<std::string>{
          "Draft PR opened for campaign \"Search revamp\" from `mossvane/campaign-cmp`: "
          "https://example.invalid/pr/7",
          "Could not open a draft PR for campaign \"Search revamp\" from `mossvane/campaign-cmp`: could "
          "not create draft PR with gh: not logged in",
      }));
  EXPECT_EQ(phone[0].first, "site \xE2\x80\x94 campaign finished");
  EXPECT_EQ(phone[0].second, "Every mission verified Done. Draft PR opened: https://example.invalid/pr/7");
  EXPECT_EQ(phone[1].second,
            "Every mission verified Done. Draft PR failed: could not create draft PR with gh: not "
            "logged in");
}

}  // namespace
}  // namespace mossvane
