// The attention list over real campaign and automation stores in a
// temporary workspace, with the store read as the panel's real job.
#include "agent_panel/attention.hpp"

#include <gtest/gtest.h>

#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/time.hpp"
#include "brain/automations.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "config_sandbox.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TestGui;
using namespace std::chrono_literals;

// Fixture with one foreground conversation, number 1, and a panel whose store reads run as real
// jobs over the temporary workspace. A test goes through `collect` when a store read must have
// been applied, and calls the list directly when the state before or without a read is the point.
class Attention : public ::testing::Test {
 protected:
  Attention() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
  }
  // A job may still be reading the temporary folder, so the runtime is shut down here, before the
  // members are destroyed. The pointer can be null in a test that posted no job.
  ~Attention() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  fs::path root() const { return tmp.path(); }
  // Calls the list until its store read came back.
  std::vector<AttentionItem> collect(double now) {
    // This first call answers from the cache as it stands and, when the cache is due, starts the
    // read; the loop below drains the panel until that read has been applied.
    std::vector<AttentionItem> items = collect_attention_items(panel, gui.gui(), root(), now);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (panel.attention_reading && std::chrono::steady_clock::now() < deadline) {
      agent_drain(panel, gui.gui(), root());
      std::this_thread::sleep_for(2ms);
    }
    // The same `now` again: the cache is fresh for that moment, so this call shows what the read
    // found and starts no second one.
    return collect_attention_items(panel, gui.gui(), root(), now);
  }
  static std::vector<std::string> titles(const std::vector<AttentionItem>& items) {
    std::vector<std::string> out;
    for (const AttentionItem& i : items) out.push_back(i.title);
    return out;
  }
  // Appends a campaign as the newest one. The loader gives the newest first while the file is
  // written oldest first, hence the reverse before the append. ASSERT macros need a void function,
  // so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop when saving failed.
  void save_campaign(const std::string& id, const std::string& title, CampaignState state,
                     std::optional<std::string> paused = {}) {
    std::vector<Campaign> all = load_campaigns_newest_first(root());
    std::reverse(all.begin(), all.end());
    Campaign c;
    c.id = id;
    c.title = title;
    c.status = state;
    c.paused_reason = std::move(paused);
    c.created_at = now_rfc3339();
    all.push_back(c);
    ASSERT_TRUE(save_campaigns(root(), all));
  }
  // A conversation that waits for an answer. With a dispatch id its item is of kind Dispatch
  // instead of Ask, which changes its place in the order.
  LiveSession asking(std::uint64_t seq, std::string question, std::optional<std::uint64_t> dispatch = {}) {
    LiveSession s = new_live_session(seq);
    PendingAsk ask;
    ask.question = std::move(question);
    s.pending_ask = ask;
    s.dispatch_id = dispatch;
    return s;
  }

  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  AgentPanel panel;
  TestGui gui;
};

// Titles hold at most 96 characters. The 120-character question keeps 47 from its start and 48
// from its end around one ellipsis (47 + 1 + 48 = 96), and exactly 96 characters stay whole. A
// blank question gets a fixed text, and outer spaces are trimmed.
TEST_F(Attention, QuestionTitlesAreCutInTheMiddle) {
  struct Case {
    std::string question;
    std::string want;
  };
  const std::string long_q = std::string(60, 'a') + std::string(60, 'b');
  const Case cases[] = {
      {long_q, std::string(47, 'a') + "\xE2\x80\xA6" + std::string(48, 'b')},
      {std::string(96, 'q'), std::string(96, 'q')},
      {"   ", "Waiting for your answer"},
      {"  Deploy now?  ", "Deploy now?"},
  };
  for (const Case& c : cases) {
    panel.session.pending_ask = PendingAsk{};
    panel.session.pending_ask->question = c.question;
    // Without a workspace no store read starts, so the one item can only come from the question in
    // memory.
    const std::vector<AttentionItem> items = collect_attention_items(panel, gui.gui(), std::nullopt, 1.0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, c.want);
    EXPECT_EQ(items[0].kind, AttentionKind::Ask);
    // The id joins the conversation's number and the item's kind, so it stays the same while the
    // wording of the question changes.
    EXPECT_EQ(items[0].id, "ask:1:Ask");
    EXPECT_EQ(items[0].source, "Chat \xC2\xB7 focused");
  }
}

// Ten rows from six sources: three questions, two campaigns, two merges, one row for the findings,
// one automation and one raised item. Kind decides first: "Which port?" would come before "Zebra
// or yak?" by title, but it is a Dispatch and follows the Ask rows.
TEST_F(Attention, ItemsSortByKindThenTitleThenId) {
  // Pushed in an order that differs from the expected one, so an unsorted list would fail.
  panel.background_sessions.push_back(asking(5, "Which port?", 77));
  panel.background_sessions.push_back(asking(3, "Zebra or yak?"));
  panel.background_sessions.push_back(asking(4, "Apples?"));
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp_build", "Build site", CampaignState::Paused));
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp_ship", "Ship it", CampaignState::ReadyForReview));
  Automation a;
  a.id = "aut_1";
  a.title = "Nightly";
  a.paused_reason = "run failed: boom";
  a.created_at = now_rfc3339();
  ASSERT_TRUE(save_automations(root(), {a}));
  panel.merge_queue.push_back({"qst_m1", "Add search", {}, {}});
  // A merge with a blank mission name gets the row "Mission ready to merge".
  panel.merge_queue.push_back({"qst_m2", "  ", {}, {}});
  // Findings are counted into a single row, not listed one by one.
  panel.review_findings = std::vector<ReviewFinding>(3);
  AttentionItem raised;
  raised.kind = AttentionKind::AutomationResult;
  raised.id = "automation-result:aut_1:1";
  raised.title = "Nightly \xE2\x80\x94 completed";
  raised.target = attention_target::Current{};
  // An item already raised in the panel's inbox is shown with its title unchanged.
  panel.attention.push_back(raised);

  const std::vector<AttentionItem> items = collect(10.0);
  EXPECT_EQ(titles(items), (std::vector<std::string>{
                               "Apples?",
                               "Zebra or yak?",
                               "Which port?",
                               "Build site \xE2\x80\x94 campaign paused",
                               "Merge \"Add search\"",
                               "Mission ready to merge",
                               "Ship it \xC2\xB7 Commit / finalize",
                               "3 AI review findings",
                               "Nightly \xE2\x80\x94 run failed: boom",
                               "Nightly \xE2\x80\x94 completed",
                           }));
  EXPECT_EQ(items[2].kind, AttentionKind::Dispatch);
  EXPECT_EQ(items[2].id, "ask:5:Dispatch");
  EXPECT_EQ(items[6].source, "campaign \xC2\xB7 cmp_ship \xC2\xB7 Work lands on: main checkout \xC2\xB7 serial");
  EXPECT_EQ(items[3].source, "campaign \xC2\xB7 cmp_build");

  // The flag goes into the store read, so a fresh read is needed before the ready campaign can
  // drop out: ten rows become nine. The paused campaign stays, since it still waits for the
  // operator.
  panel.agent_handles_campaigns = true;
  panel.attention_cache = {};
  EXPECT_EQ(collect(20.0).size(), items.size() - 1) << "the agent takes the ready campaign";
}

// Three points on the clock: the read at 100.0 finds nothing, 100.5 is 0.5 s later and still
// answers from the cache, and 100.8 is 0.8 s later, past the 0.75 s limit, so the new campaign
// appears.
TEST_F(Attention, TheStoresAreReadOncePerThreeQuartersOfASecond) {
  // A running campaign waits for nobody and gives no item, so the list is empty although the store
  // is not.
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp_a", "Alpha", CampaignState::Running));
  EXPECT_TRUE(collect(100.0).empty());
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp_b", "Beta", CampaignState::Paused, "waiting on keys"));
  EXPECT_TRUE(collect_attention_items(panel, gui.gui(), root(), 100.5).empty());
  EXPECT_FALSE(panel.attention_reading) << "no read within 0.75 s";
  // A recorded pause reason takes the place of the general words "campaign paused" in the title.
  EXPECT_EQ(titles(collect(100.8)), std::vector<std::string>{"Beta \xE2\x80\x94 waiting on keys"});
}

// A read of the stores that finds what the list already shows asks for no
// frame: while something else keeps the window drawing (a terminal that
// prints) each timed re-read would otherwise buy a frame of its own. A
// read that finds a change asks for one. The jobs run one after another on
// one worker, so a marker job posted after the read tells that the read's
// own request, if any, was made.
TEST_F(Attention, AStoreReadAsksForAFrameOnlyWhenItFindsAChange) {
  AgentRuntime::Options options;
  options.max_task_threads = 1;
  panel.runtime = std::make_shared<AgentRuntime>(options);
  // Starts a read at `now`, waits until it and the marker job behind it are applied, and returns
  // how many frames the read itself asked for.
  const auto frames_asked_by_read = [&](double now) {
    // Counted before the read is posted, so a request made early by the worker is not missed.
    const int before = gui.waker->repaints.load();
    (void)collect_attention_items(panel, gui.gui(), root(), now);
    EXPECT_TRUE(panel.attention_reading) << "no read at " << now;
    auto marker = std::make_shared<std::atomic<bool>>(false);
    EXPECT_TRUE(post_panel_job(panel, gui.gui(), [marker]() -> PanelUpdate {
      // The marker is set when its update is applied, not when its job runs. The read's update was
      // queued earlier, so it has been applied by then too.
      return [marker](AgentPanel&, const PanelGui&) { marker->store(true); };
    }));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!marker->load() && std::chrono::steady_clock::now() < deadline) {
      (void)drain_panel_updates(panel, gui.gui());
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(marker->load()) << "the jobs did not come back";
    EXPECT_FALSE(panel.attention_reading) << "the read was not applied";
    // The marker job asks for one frame of its own, which is taken off: two requests in total mean
    // the read made one, a single request means it made none.
    return gui.waker->repaints.load() - before - 1;
  };
  // One step: a change made to the stores, the frames its read may ask for and the titles shown
  // afterwards.
  struct Step {
    const char* what;
    std::function<void()> change;
    int frames;
    std::vector<std::string> titles;
  };
  const std::string beta = "Beta \xE2\x80\x94 campaign paused";
  const std::string gamma = "Gamma \xE2\x80\x94 campaign paused";
  const std::vector<Step> steps = {
      {"the first read, with nothing shown yet", [] {}, 1, {beta}},
      {"the same stores again", [] {}, 0, {beta}},
      {"a campaign paused meanwhile",
       [&] { ASSERT_NO_FATAL_FAILURE(save_campaign("cmp_g", "Gamma", CampaignState::Paused)); }, 1,
       {beta, gamma}},
      {"the same stores once more", [] {}, 0, {beta, gamma}},
  };
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp_b", "Beta", CampaignState::Paused));
  double now = 200.0;
  // The steps build on each other: each keeps the stores and the cache that the previous one left.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(frames_asked_by_read(now), step.frames);
    // Called with the time of the read, so it shows the applied result without starting another
    // read.
    EXPECT_EQ(titles(collect_attention_items(panel, gui.gui(), root(), now)), step.titles);
    // One second is more than 0.75 s, so each step finds the cache due and reads again.
    now += 1.0;
  }
}

// The paused campaign is in the store, but with no workspace given it must not appear. One finding
// also shows the singular wording.
TEST_F(Attention, WithoutAWorkspaceOnlyMemoryItemsAppear) {
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp_b", "Beta", CampaignState::Paused));
  panel.merge_queue.push_back({"qst_m1", "Add search", {}, {}});
  panel.review_findings = std::vector<ReviewFinding>(1);
  const std::vector<AttentionItem> items = collect_attention_items(panel, gui.gui(), std::nullopt, 5.0);
  EXPECT_EQ(titles(items), (std::vector<std::string>{"Merge \"Add search\"", "1 AI review finding"}));
  // Not even a job was posted: the missing workspace is noticed before the read, not inside it.
  EXPECT_FALSE(panel.attention_reading);
}

}  // namespace
}  // namespace mossvane
