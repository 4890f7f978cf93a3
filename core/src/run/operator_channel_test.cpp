#include "run/operator_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>

#include "run/run_services.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

struct ChannelRecorder : RunEventSink {
  std::mutex mutex;
  std::vector<RemoteEvent> events;
  void emit(RemoteEvent e) override {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  std::vector<RemoteEvent> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

struct FakeClock {
  std::chrono::steady_clock::time_point t{};
  AskTimings timings() {
    AskTimings out;
    out.now = [this] { return t; };
    out.sleep = [this](std::chrono::milliseconds d) { t += d; };
    return out;
  }
};

ToolContext interactive(const std::filesystem::path& root) {
  ToolContext c;
  c.workspace_root = root;
  c.brain_root = root;
  c.operator_channel = std::make_shared<OperatorChannel>();
  c.cancel_flag = make_shared_flag();
  return c;
}

TEST(OperatorChannel, RefusesStaleAndForeignAnswers) {
  OperatorChannel channel;
  EXPECT_FALSE(channel.answer({"q1", "yes", std::nullopt})) << "no question open";
  channel.open("q1", {"Deny", "Allow once"});
  EXPECT_FALSE(channel.answer({"q0", "Allow once", std::nullopt})) << "names another question";
  EXPECT_FALSE(channel.answer({"q1", "", 5})) << "option out of range";
  ASSERT_TRUE(channel.answer({"q1", " Allow once ", std::nullopt}));
  std::optional<OperatorAnswer> got = channel.take();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->option, 1u) << "a typed text equal to an option picks it";
  EXPECT_FALSE(channel.take());
  channel.close();
  EXPECT_FALSE(channel.answer({"", "late", std::nullopt})) << "closed question";
  channel.open("q2", {"A"});
  ASSERT_TRUE(channel.answer({"", "", 0}));
  EXPECT_EQ(channel.take()->text, "A");
}

TEST(AskArguments, ReadsOptionsRecommendationAndAliases) {
  struct Row {
    const char* json;
    std::vector<std::string> options;
    std::optional<std::size_t> recommended;
    bool multi;
  };
  const Row rows[] = {
      {R"({"question":"q","choices":["A","",3," B "]})", {"A", "B"}, 0, false},
      {R"({"question":"q","choices":["A"," ","B"],"recommended":7})", {"A", "B"}, 1, false},
      {R"({"question":"q","options":"A,B","choices":["X"]})", {}, std::nullopt, false},
      {R"({"question":"q","options":["A","B"],"recommended":null})", {"A", "B"}, std::nullopt, false},
      {R"({"question":"q","options":["A"],"recommended":-1,"multi":"yes","multiSelect":true})",
       {"A"},
       std::nullopt,
       false},
      {R"({"question":"q","options":["A"],"multiSelect":true,"recommended":2.5})", {"A"}, std::nullopt, true},
      {R"({"question":"q","recommended":3})", {}, 0, false},
  };
  for (const Row& row : rows) {
    AskArguments ask = parse_ask_arguments(Json::parse(row.json));
    EXPECT_EQ(ask.options, row.options) << row.json;
    EXPECT_EQ(ask.recommended, row.recommended) << row.json;
    EXPECT_EQ(ask.multi, row.multi) << row.json;
  }
}

TEST(AskUser, QuestionClassifiers) {
  EXPECT_TRUE(is_approval_question("Should I proceed with the refactor?", {"Yes", "No"}));
  EXPECT_FALSE(is_approval_question("Should I proceed with the refactor?", {}));
  EXPECT_FALSE(is_approval_question("Which colour?", {"Yes", "No"}));
  EXPECT_TRUE(is_process_question("Should I START now?", {}));
  EXPECT_TRUE(is_process_question("Next?", {"Merge to main"}));
  EXPECT_FALSE(is_process_question("Dark or light theme?", {"Dark", "Light"}));
}

TEST(AskUser, RefusalsWithoutAsking) {
  testing::TempDir dir;
  ChannelRecorder sink;
  ToolContext none = interactive(dir.path());
  none.operator_channel.reset();
  EXPECT_EQ(handle_ask_user("c1", Json{{"question", "x"}}, none, &sink).text,
            "[error] AskUser is unavailable here (no operator channel). Decide using your best judgment "
            "without asking.");

  ToolContext ctx = interactive(dir.path());
  AskOutcome blank = handle_ask_user("c1", Json{{"question", "  "}}, ctx, &sink);
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.text, "[error] AskUser: missing 'question'.");

  ctx.full_access = true;
  AskOutcome full = handle_ask_user(
      "c1", Json{{"question", "Should I proceed with the refactor?"}, {"options", {"Yes", "No"}}}, ctx,
      &sink);
  EXPECT_TRUE(full.ok);
  EXPECT_TRUE(full.text.starts_with("The operator already granted Full access"));

  // An isolated campaign mission run: nobody stands by.
  ToolContext campaign = interactive(dir.path() / "wt");
  std::filesystem::create_directories(campaign.workspace_root);
  campaign.brain_root = dir.path();
  campaign.unattended = true;
  AskOutcome process = handle_ask_user("c2", Json{{"question", "should I Merge to main?"}}, campaign, &sink);
  EXPECT_FALSE(process.ok);
  EXPECT_TRUE(process.text.starts_with("[error] AskUser refused"));
  AskOutcome colour = handle_ask_user(
      "c3", Json{{"question", "Colour scheme?"}, {"options", {"Dark", "Light"}}}, campaign, &sink);
  EXPECT_TRUE(colour.ok);
  EXPECT_EQ(
      colour.text,
      "The operator answered: Dark\n[auto-selected the recommended option \u2014 unattended campaign run; "
      "no operator standing by]");
  EXPECT_EQ(colour.option, 0u);
  EXPECT_TRUE(sink.snapshot().empty()) << "nothing is posted for refused or unattended questions";
}

// A dispatch or an isolated chat works in a worktree with its operator
// present: its questions, the first-edit review among them, reach them.
TEST(AskUser, AWorktreeRunWithItsOperatorPresentAsksThem) {
  testing::TempDir dir;
  ChannelRecorder sink;
  ToolContext ctx = interactive(dir.path() / "wt");
  std::filesystem::create_directories(ctx.workspace_root);
  ctx.brain_root = dir.path();
  std::thread panel([&] {
    for (;;) {
      if (const auto open = ctx.operator_channel->open_question(); open && open->starts_with("r1-")) {
        EXPECT_TRUE(ctx.operator_channel->answer({*open, "", 1}));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  AskTimings fast;
  fast.poll = std::chrono::milliseconds(2);
  AskOutcome out = handle_ask_user("r1",
                                   Json{{"question", "This is the first file edit of the run. Apply it?"},
                                        {"options", {"Reject", "Apply edit"}}},
                                   ctx, &sink, fast);
  panel.join();
  EXPECT_EQ(out.text, "The operator answered: Apply edit");
  EXPECT_EQ(out.option, 1u);
  EXPECT_FALSE(sink.snapshot().empty()) << "the question was shown";
}

TEST(AskUser, OperatorAnswersFromAnotherThread) {
  testing::TempDir dir;
  ChannelRecorder sink;
  ToolContext ctx = interactive(dir.path());
  // An answer left from before is dropped when the question opens.
  ctx.operator_channel->open("old", {});
  ctx.operator_channel->answer({"", "stale", std::nullopt});
  std::thread panel([&] {
    for (;;) {
      if (const auto open = ctx.operator_channel->open_question(); open && open->starts_with("c9-")) {
        EXPECT_FALSE(ctx.operator_channel->answer({"c9", "Allow once", std::nullopt}))
            << "the name alone is not the question's id";
        EXPECT_TRUE(ctx.operator_channel->answer({*open, "", 1}));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  AskTimings fast;
  fast.poll = std::chrono::milliseconds(2);
  AskOutcome out = handle_ask_user(
      "c9", Json{{"question", "Run it?"}, {"options", {"Deny", "Allow once"}}, {"recommended", nullptr}}, ctx,
      &sink, fast);
  panel.join();
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text, "The operator answered: Allow once");
  EXPECT_EQ(out.option, 1u);
  auto events = sink.snapshot();
  ASSERT_EQ(events.size(), 2u);
  const auto* asked = events[0].get_if<remote_event::AskUser>();
  ASSERT_TRUE(asked);
  EXPECT_TRUE(asked->id.starts_with("c9-")) << asked->id;
  EXPECT_EQ(asked->recommended, std::nullopt);
  EXPECT_EQ(events[1], RemoteEvent(remote_event::AskResolved{asked->id}));
  EXPECT_FALSE(ctx.operator_channel->open_question()) << "the question is closed";
  EXPECT_FALSE(ctx.operator_channel->answer({asked->id, "late", std::nullopt})) << "a late answer is refused";
}

TEST(AskUser, TimeOutSelectsFallbackAndCancelStops) {
  testing::TempDir dir;
  ChannelRecorder sink;
  ToolContext ctx = interactive(dir.path());
  ctx.ask_timeout_secs = 5;
  FakeClock clock;
  AskOutcome deny = handle_ask_user(
      "a", Json{{"question", "Run?"}, {"options", {"Deny", "Allow once"}}, {"recommended", nullptr}}, ctx,
      &sink, clock.timings());
  EXPECT_EQ(deny.text,
            "The operator answered: Deny\n[auto-selected the recommended option after 5s with no operator "
            "response]");
  EXPECT_EQ(deny.option, 0u);
  EXPECT_GE(clock.t.time_since_epoch(), std::chrono::seconds(5));

  AskOutcome none = handle_ask_user("b", Json{{"question", "Anything?"}}, ctx, &sink, clock.timings());
  EXPECT_TRUE(none.text.starts_with("The operator answered: (proceed using your best judgment)\n"));
  EXPECT_FALSE(none.option);

  ctx.ask_timeout_secs = 0;
  AskTimings cancelling = clock.timings();
  int polls = 0;
  cancelling.sleep = [&](std::chrono::milliseconds) {
    if (++polls == 3) ctx.cancel_flag->store(true);
  };
  AskOutcome cancelled = handle_ask_user("c", Json{{"question", "Wait?"}}, ctx, &sink, cancelling);
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.text, "[cancelled] the operator stopped the run before answering.");
  auto events = sink.snapshot();
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().is<remote_event::AskResolved>());
}

TEST(AskUser, QuestionIdsAreTheNameAndARandomPart) {
  const std::string first = unique_question_id("approve-hooks");
  const std::string second = unique_question_id("approve-hooks");
  EXPECT_NE(first, second);
  for (const std::string& id : {first, second}) {
    ASSERT_EQ(id.size(), std::string("approve-hooks-").size() + 12) << id;
    EXPECT_TRUE(id.starts_with("approve-hooks-")) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 14), std::string::npos) << id;
  }
}

// However a question's wait ends, it is closed and resolved exactly once,
// under the id it was asked with.
TEST(AskUser, EveryEndOfAQuestionPostsAskResolved) {
  enum class End { Answered, TimedOut, Cancelled, SinkFails, RunFails };
  struct Row {
    End end;
    const char* name;
  };
  const std::vector<Row> rows = {{End::Answered, "answered"},
                                 {End::TimedOut, "timed out"},
                                 {End::Cancelled, "cancelled"},
                                 {End::SinkFails, "a sink that throws"},
                                 {End::RunFails, "an error in the wait"}};
  // A sink that fails on the first event of a question, as a broken
  // mirror would, after recording it.
  struct FailingRecorder : ChannelRecorder {
    bool fail_once = false;
    void emit(RemoteEvent e) override {
      ChannelRecorder::emit(std::move(e));
      if (std::exchange(fail_once, false)) throw std::runtime_error("mirror gone");
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    FailingRecorder sink;
    ToolContext ctx = interactive(dir.path());
    ctx.ask_timeout_secs = row.end == End::TimedOut ? 2 : 0;
    FakeClock clock;
    AskTimings timings = clock.timings();
    timings.sleep = [&](std::chrono::milliseconds d) {
      clock.t += d;
      switch (row.end) {
        case End::Answered:
          if (const auto open = ctx.operator_channel->open_question()) {
            ctx.operator_channel->answer({*open, "Go", std::nullopt});
          }
          break;
        case End::Cancelled:
          ctx.cancel_flag->store(true);
          break;
        case End::RunFails:
          throw std::runtime_error("the run failed");
        default:
          break;
      }
    };
    sink.fail_once = row.end == End::SinkFails;
    bool threw = false;
    try {
      (void)handle_ask_user("call_7", Json{{"question", "Go on?"}, {"options", {"Go", "Stop"}}}, ctx, &sink,
                            timings);
    } catch (const std::exception&) {
      threw = true;
    }
    EXPECT_EQ(threw, row.end == End::SinkFails || row.end == End::RunFails);
    const auto events = sink.snapshot();
    ASSERT_EQ(events.size(), 2u);
    const auto* asked = events[0].get_if<remote_event::AskUser>();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(events[1], RemoteEvent(remote_event::AskResolved{asked->id}));
    EXPECT_FALSE(ctx.operator_channel->open_question());
  }
}

}  // namespace
}  // namespace mossvane
