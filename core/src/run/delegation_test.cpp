// Delegated sub-agent runs end to end against the scripted model server:
// the lead's reply holds Delegate calls, each sub-agent's requests are told
// apart by their system prompt and answered from their own script, and the
// real turn loop, tool gate, roster and agent log do the rest.
#include "run/delegation.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "file_contents.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "roster/agent_classes.hpp"
#include "roster/roster.hpp"
#include "run/operator_channel.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::ChatStream;
using testing::ModelTurn;
using testing::ScriptedModelServer;
namespace am = api_message;

using Recorder = testing::RecordingSink;

using testing::file_contents;

// Answers the lead and each sub-agent from its own script. A sub-agent is
// recognised by "You are <name>," in its request; everything else is the
// lead. Records which party each request came from, in arrival order, and
// whether two sub-agent runs were ever under way at once.
class Router {
 public:
  // The lead and its sub-agents use one provider and one path, so a single route receives them all
  // and `answer` tells them apart.
  explicit Router(ScriptedModelServer& server) {
    server.http().route("POST", std::string(ScriptedModelServer::kChatPath),
                        [this](const testing::RecordedRequest& r) { return answer(r); });
  }

  // Queue all turns of a party before the run starts. A sub-agent counts as finished when its
  // queue runs empty, so a turn added later would come too late.
  void script(const std::string& who, ModelTurn turn) {
    std::lock_guard lock(mu_);
    scripts_[who].push_back(std::move(turn));
  }
  // The first request of `who` waits up to `limit` for another sub-agent's
  // run to start before it is answered.
  void wait_for_company(const std::string& who, std::chrono::milliseconds limit) {
    std::lock_guard lock(mu_);
    company_wait_[who] = limit;
  }
  std::vector<std::string> order() const {
    std::lock_guard lock(mu_);
    return order_;
  }
  std::vector<std::string> bodies(const std::string& who) const {
    std::lock_guard lock(mu_);
    auto it = bodies_.find(who);
    return it == bodies_.end() ? std::vector<std::string>{} : it->second;
  }
  bool overlapped() const {
    std::lock_guard lock(mu_);
    return overlapped_;
  }

 private:
  testing::ScriptedResponse answer(const testing::RecordedRequest& request) {
    std::string who = "lead";
    for (const char* name : {"Scout", "Reviewer", "Architect", "Scribe", "Engineer"}) {
      // The comma belongs to the match: it is how `delegate_instructions` opens, as in "You are
      // Scout,", while the lead's own "You are the lead agent." matches no name.
      if (request.body.find(std::string("You are ") + name + ",") != std::string::npos) who = name;
    }
    std::unique_lock lock(mu_);
    order_.push_back(who);
    bodies_[who].push_back(request.body);
    if (who != "lead") {
      // True on the first request only, so the later requests of a run, such as the one after a
      // tool call, do not count as a new start.
      if (started_.insert(who).second) {
        // Started minus finished is the number of runs under way. With Scout and Reviewer started
        // and neither finished it is 2.
        if (started_.size() - finished_.size() > 1) overlapped_ = true;
        cv_.notify_all();
        auto wait = company_wait_.find(who);
        if (wait != company_wait_.end()) {
          // The wait gives up the lock, which lets the other sub-agent's request in to raise the
          // count. On timeout the request is simply answered.
          cv_.wait_for(lock, wait->second, [&] { return started_.size() - finished_.size() > 1; });
          if (started_.size() - finished_.size() > 1) overlapped_ = true;
        }
      }
    }
    std::deque<ModelTurn>& queue = scripts_[who];
    // A request nobody planned for gets an error naming its party, and it is still in `order_` and
    // `bodies_`, which were filled above.
    if (queue.empty()) {
      return testing::ScriptedResponse::json(
          500, Json::object({{"error", Json::object({{"message", "no scripted turn for " + who}})}}));
    }
    ModelTurn turn = std::move(queue.front());
    queue.pop_front();
    // The run counts as finished once its last turn is taken from the queue, just before that
    // reply is sent. With one worker the next sub-run can start only after that reply, so the
    // count stays at 1.
    if (who != "lead" && queue.empty()) finished_.insert(who);
    return testing::to_scripted_response(turn);
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<ModelTurn>> scripts_;
  std::map<std::string, std::chrono::milliseconds> company_wait_;
  std::map<std::string, std::vector<std::string>> bodies_;
  std::vector<std::string> order_;
  std::set<std::string> started_;
  std::set<std::string> finished_;
  bool overlapped_ = false;
};

ModelTurn text_reply(const std::string& text) { return ChatStream().text(text).finish("stop").done(); }

// The arguments go out as JSON text inside the call, and the finish reason tells the client that
// the reply asks for tools.
ModelTurn call_reply(const std::string& id, const std::string& name, const Json& arguments) {
  return ChatStream().tool_call(0, id, name, arguments.dump()).finish("tool_calls").done();
}

// Both calls belong to one reply, which is what makes the lead run them as a batch. Tests find the
// results under `del_1` and `del_2`.
ModelTurn two_delegates(const Json& first, const Json& second) {
  return ChatStream()
      .tool_call(0, "del_1", "Delegate", first.dump())
      .tool_call(1, "del_2", "Delegate", second.dump())
      .finish("tool_calls")
      .done();
}

// The text of the tool message answering `call_id` in a Chat request body.
std::optional<std::string> tool_message(const std::string& body, const std::string& call_id) {
  // Parsing without exceptions gives a discarded value for a bad body, which the object check then
  // turns into none.
  const Json json = Json::parse(body, nullptr, false);
  if (!json.is_object() || !json.contains("messages")) return std::nullopt;
  for (const Json& m : json["messages"]) {
    if (m.value("role", "") == "tool" && m.value("tool_call_id", "") == call_id) {
      return m["content"].is_string() ? m["content"].get<std::string>() : m["content"].dump();
    }
  }
  return std::nullopt;
}

// Gives each test a default roster in a directory of its own, a server playing the model, and a
// sink and operator channel it can look into.
class Delegation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_default_roster(dir.path()));
    { std::ofstream(dir.path() / "notes.txt") << "the parser lives in src/parse.rs\n"; }
  }

  TurnLoopInput lead_input(std::string prompt) {
    TurnLoopInput in;
    in.provider = std::make_shared<ChatCompletionsProvider>(
        "custom", server.chat_base_url(), "sk-test", "scripted-model", std::nullopt, ReasoningEffort::Auto);
    in.http = std::make_shared<const HttpClient>(HttpClient::create().value());
    in.log = open_agent_log(dir.path());
    in.sink = recorder;
    in.context = headless_tool_context(dir.path(), kSandboxAdvisory);
    in.context.session_id = "conversation-key";
    in.context.current_call_id = std::make_shared<Guarded<std::optional<std::string>>>();
    // The lead does have an operator channel, so a sub-agent that cannot ask has lost it on the
    // way to its own context.
    in.context.operator_channel = channel;
    in.context.ask_timeout_secs = 30;
    in.messages.emplace_back().value.emplace<am::System>(am::System{"You are the lead agent."});
    in.messages.emplace_back().value.emplace<am::User>(am::User{prompt});
    in.prompt_index = 1;
    in.prompt = std::move(prompt);
    in.services.missions = std::make_shared<RunMissions>();
    in.timings.tick = 20ms;
    // Well above the 10 seconds for which a test may hold back a first reply.
    in.timings.header_deadline = 20'000ms;
    in.timings.stall_after = 5000ms;
    // Returns at once instead of sleeping, and reports false once the run is cancelled.
    in.timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) {
      return !cancel.load();
    };
    return in;
  }

  // The routes call into the router: stop the server before it goes.
  void TearDown() override { server.stop(); }

  std::string log_text() const { return file_contents(agent_log_path(dir.path())); }

  std::uint32_t runs_of(std::string_view id) const {
    for (const Agent& a : load_agent_roster(dir.path())) {
      if (a.id == id) return a.runs;
    }
    return 0;
  }

  testing::TempDir dir;
  ScriptedModelServer server;
  Router router{server};
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<OperatorChannel> channel = std::make_shared<OperatorChannel>();
};

// Covers the batch path from the lead's reply to its next request: picking, cards, progress,
// reports, log and run counts.
TEST_F(Delegation, TwoDelegatesRunSideBySideAndBothReportBack) {
  // Scout is found by name and Reviewer by its class word, so both lookups of `pick_roster_agent`
  // are used.
  router.script("lead", two_delegates({{"agent", "Scout"}, {"task", "Find where the parser lives"}},
                                      {{"agent", "auditor"}, {"task", "Audit the parser"}}));
  router.script("lead", text_reply("Both specialists reported."));
  router.script("Scout", call_reply("s_read", "Read", {{"file_path", "notes.txt"}}));
  router.script("Scout", text_reply("The parser is in src/parse.rs."));
  // The reviewer tries to delegate further, which sub-agents may not.
  router.script("Reviewer", call_reply("r_del", "Delegate", {{"task", "help me"}}));
  router.script("Reviewer", text_reply("No defects found in parse.rs."));
  // Each sub-agent's first request is held until the other's run has
  // started: with both under way at once this always happens.
  router.wait_for_company("Scout", 10s);
  router.wait_for_company("Reviewer", 10s);

  RunResult result = run_turn_loop(lead_input("look into the parser"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "Both specialists reported.");
  EXPECT_TRUE(router.overlapped());

  // Both results reached the lead as tool messages of their calls.
  const std::vector<std::string> lead_bodies = router.bodies("lead");
  // One request brought the two calls and the second carries both results; a request per result
  // would give three.
  ASSERT_EQ(lead_bodies.size(), 2u);
  EXPECT_EQ(tool_message(lead_bodies[1], "del_1"),
            "Scout (scout) reports:\n\nThe parser is in src/parse.rs.");
  EXPECT_EQ(tool_message(lead_bodies[1], "del_2"),
            "Reviewer (auditor) reports:\n\nNo defects found in parse.rs.");

  // The scout's tool call shows as progress of the delegating call.
  const auto progress = recorder->all<remote_event::SubProgress>();
  std::vector<std::string> scout_progress;
  std::size_t reviewer_progress = 0;
  // The two runs report from their own threads, so the lines are sorted by call id and not
  // compared in sequence.
  for (const auto& p : progress) {
    if (p.id == "del_1") scout_progress.push_back(p.label);
    if (p.id == "del_2") ++reviewer_progress;
  }
  EXPECT_EQ(scout_progress, std::vector<std::string>{"Read notes.txt"});
  EXPECT_EQ(reviewer_progress, 1u);
  EXPECT_EQ(progress.size(), 2u);

  const auto starts = recorder->all<remote_event::ToolStart>();
  // The starts follow the order of the calls, because `delegate_batch` emits them before any
  // sub-run begins. The sub-agents' own starts became progress lines and are absent.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].summary, "Delegate → Scout: Find where the parser lives");
  EXPECT_EQ(starts[1].summary, "Delegate → Reviewer: Audit the parser");
  const auto dones = recorder->all<remote_event::ToolDone>();
  ASSERT_EQ(dones.size(), 2u);
  EXPECT_TRUE(dones[0].ok && dones[1].ok);
  const auto cards = recorder->all<remote_event::Roster>();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].items.at(0).display_name, "Scout");
  EXPECT_EQ(cards[1].items.at(0).display_name, "Reviewer");
  // Only the lead's own events and the progress lines reach the lead's sink.
  EXPECT_EQ(recorder->all<remote_event::End>().size(), 1u);

  // The sub-agents' own conversations: instructions, then the task.
  const std::vector<std::string> scout = router.bodies("Scout");
  ASSERT_EQ(scout.size(), 2u);
  const Json first = Json::parse(scout[0]);
  EXPECT_EQ(first["messages"][1]["content"], "Find where the parser lives");
  const std::string scout_system = first["messages"][0]["content"].get<std::string>();
  EXPECT_TRUE(scout_system.starts_with("You are Scout, a scout specialist delegated a focused subtask"));
  // The scout's posture allows the web, the reviewer's does not, so the sentence behind "modify
  // anything." differs.
  EXPECT_NE(scout_system.find("but do not modify anything. You may also research the web with WebSearch"),
            std::string::npos);
  const std::vector<std::string> reviewer = router.bodies("Reviewer");
  ASSERT_EQ(reviewer.size(), 2u);
  const std::string reviewer_system = Json::parse(reviewer[0])["messages"][0]["content"].get<std::string>();
  EXPECT_NE(reviewer_system.find("but do not modify anything. A task-specific"), std::string::npos);
  // The refusal is an ordinary tool result, so the reviewer's run goes on and still delivers its
  // report.
  EXPECT_EQ(tool_message(reviewer[1], "r_del"),
            "[error] Delegation is only available to the lead agent; sub-agents cannot delegate further.");

  const std::string log = log_text();
  EXPECT_NE(log.find("main tool-start Delegate → Scout: Find where the parser lives (swarm)"),
            std::string::npos);
  EXPECT_NE(log.find("delegate:Scout delegate-start Find where the parser lives"), std::string::npos);
  // The 30 characters are the report alone, "The parser is in src/parse.rs.", without the heading
  // added for the lead.
  EXPECT_NE(log.find("delegate:Scout delegate-end stop=stop chars=30"), std::string::npos);
  EXPECT_NE(log.find("main tool-done Delegate ok=true"), std::string::npos);
  // Two requests were sent per sub-agent, but the count goes up once per run.
  EXPECT_EQ(runs_of("agt_scout"), 1u);
  EXPECT_EQ(runs_of("agt_reviewer"), 1u);
}

// Limits the batch to one permit and reads from the order of requests that the sub-runs did not
// mix.
TEST_F(Delegation, WorkerLimitOfOneRunsTheSubAgentsOneAfterTheOther) {
  router.script("lead", two_delegates({{"agent", "Scout"}, {"task", "Find the parser"}},
                                      {{"agent", "Reviewer"}, {"task", "Audit the parser"}}));
  router.script("lead", text_reply("done"));
  router.script("Scout", call_reply("s_read", "Read", {{"file_path", "notes.txt"}}));
  router.script("Scout", text_reply("scout report"));
  router.script("Reviewer", call_reply("r_read", "Read", {{"file_path", "notes.txt"}}));
  router.script("Reviewer", text_reply("reviewer report"));
  // Whichever sub-agent comes first waits a moment for company; with one
  // worker none may come.
  router.wait_for_company("Scout", 300ms);
  router.wait_for_company("Reviewer", 300ms);

  TurnLoopInput in = lead_input("look into the parser");
  // Overrides the machine's own worker count, so the test does not depend on the number of cores.
  in.delegate_workers = 1;
  RunResult result = run_turn_loop(std::move(in));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  // The 300 ms hold gives a second run time to show up, so an overlap would be seen here.
  EXPECT_FALSE(router.overlapped());

  std::vector<std::string> subs;
  for (const std::string& who : router.order()) {
    if (who != "lead") subs.push_back(who);
  }
  ASSERT_EQ(subs.size(), 4u);
  EXPECT_EQ(subs[0], subs[1]) << "the second sub-run started before the first ended";
  EXPECT_EQ(subs[2], subs[3]);
  // Either sub-agent may get the permit first, so the checks look for two pairs and not for fixed
  // names.
  EXPECT_NE(subs[0], subs[2]);
  // The results came back in the order the runs finished.
  const auto dones = recorder->all<remote_event::ToolDone>();
  ASSERT_EQ(dones.size(), 2u);
  EXPECT_EQ(dones[0].id, subs[0] == "Scout" ? "del_1" : "del_2");
}

// A cancel must reach sub-runs on their own threads through the flag they share with the lead.
TEST_F(Delegation, CancelStopsEverySubAgent) {
  router.script("lead", two_delegates({{"agent", "Scout"}, {"task", "Find the parser"}},
                                      {{"agent", "Reviewer"}, {"task", "Audit the parser"}}));
  // One sub-agent is stopped in the middle of its text and the other before any reply has begun,
  // so both points of waiting are covered.
  router.script("Scout", ChatStream().text("Looking at").hang());
  router.script("Reviewer", ModelTurn::hang_before_head());

  TurnLoopInput in = lead_input("look into the parser");
  // Taken before `in` is moved into the thread's run; both sides then hold the same flag.
  const SharedFlag cancel = in.context.cancel_flag;
  RunResult result;
  std::thread run([&] { result = run_turn_loop(std::move(in)); });
  // Three requests are the lead's one and the first of each sub-agent, so both sub-runs are under
  // way when the flag is set.
  ASSERT_TRUE(server.http().wait_for_requests(3));
  cancel->store(true);
  run.join();

  EXPECT_EQ(result.stop_reason, "cancelled");
  const auto dones = recorder->all<remote_event::ToolDone>();
  ASSERT_EQ(dones.size(), 2u);
  for (const auto& done : dones) {
    EXPECT_FALSE(done.ok);
    EXPECT_NE(done.result.find("did not complete a report (stop: cancelled)."), std::string::npos)
        << done.result;
  }
  // The lead is not asked again after the cancel, though both results are in its messages.
  EXPECT_EQ(router.bodies("lead").size(), 1u);
  // Every call of the reply got its one tool message.
  EXPECT_TRUE(conversation_is_well_formed(result.messages));
}

// Without a channel the question comes back as a tool error, and the scout still writes its
// report.
TEST_F(Delegation, SubAgentsRunningSideBySideCannotAskTheOperator) {
  router.script("lead", two_delegates({{"agent", "Scout"}, {"task", "Find the parser"}},
                                      {{"agent", "Reviewer"}, {"task", "Audit the parser"}}));
  router.script("lead", text_reply("done"));
  router.script("Scout",
                call_reply("s_ask", "AskUser", {{"question", "Which parser?"}, {"options", {"old", "new"}}}));
  router.script("Scout", text_reply("scout report"));
  router.script("Reviewer", text_reply("reviewer report"));

  RunResult result = run_turn_loop(lead_input("look into the parser"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  const std::vector<std::string> scout = router.bodies("Scout");
  ASSERT_EQ(scout.size(), 2u);
  const std::optional<std::string> answer = tool_message(scout[1], "s_ask");
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->starts_with("[error] AskUser is unavailable here")) << *answer;
  // Checked on both ways a question could get out: as an event in the lead's sink and as an open
  // question in the channel.
  EXPECT_TRUE(recorder->all<remote_event::AskUser>().empty());
  EXPECT_FALSE(channel->open_question().has_value());
}

// A lone Delegate call takes the `run_delegate` path, where the sub-agent keeps the lead's channel
// and the sink lets questions through.
TEST_F(Delegation, SingleDelegateForwardsTheSubAgentsQuestionToTheOperator) {
  router.script("lead", call_reply("del_1", "Delegate", {{"agent", "scout"}, {"task", "Find the parser"}}));
  router.script("lead", text_reply("done"));
  router.script("Scout",
                call_reply("s_ask", "AskUser", {{"question", "Which parser?"}, {"options", {"old", "new"}}}));
  router.script("Scout", text_reply("the new parser is in src/parse.rs"));

  RunResult result;
  // The run blocks until the question is answered, so it needs a thread of its own while the test
  // plays the operator.
  std::thread run([&] { result = run_turn_loop(lead_input("look into the parser")); });
  const std::optional<remote_event::AskUser> asked = recorder->wait_for<remote_event::AskUser>();
  // The assertion on `asked` waits until after the join, because leaving the test with a thread
  // still joinable would end the process.
  if (asked) {
    EXPECT_TRUE(channel->answer(OperatorAnswer{asked->id, "new", 1}));
  }
  run.join();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->question, "Which parser?");
  EXPECT_EQ(recorder->all<remote_event::AskResolved>().size(), 1u);

  const std::vector<std::string> scout = router.bodies("Scout");
  ASSERT_EQ(scout.size(), 2u);
  const std::optional<std::string> answer = tool_message(scout[1], "s_ask");
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(answer->find("The operator answered: new"), std::string::npos) << *answer;
  EXPECT_EQ(tool_message(router.bodies("lead").at(1), "del_1"),
            "Scout (scout) reports:\n\nthe new parser is in src/parse.rs");
  const auto progress = recorder->all<remote_event::SubProgress>();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].id, "del_1");
}

// A failed delegation is a result the lead can work with: its own run ends normally while the call
// is marked as not ok.
TEST_F(Delegation, AReportThatNeverCameBackCarriesThePartialNotes) {
  router.script("lead", call_reply("del_1", "Delegate", {{"agent", "Scout"}, {"task", "Find the parser"}}));
  router.script("lead", text_reply("done"));
  // The sub-agent keeps being cut off by the output cap.
  for (int i = 0; i < 4; ++i)
    router.script("Scout", ChatStream().text("half a thought").finish("length").done());

  RunResult result = run_turn_loop(lead_input("look into the parser"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  const std::optional<std::string> answer = tool_message(router.bodies("lead").at(1), "del_1");
  ASSERT_TRUE(answer.has_value());
  // The compared text ends just before the stop reason, so the exact reason is left free.
  EXPECT_TRUE(answer->starts_with("[error] Scout did not complete a report (stop: ")) << *answer;
  EXPECT_NE(answer->find("\n\nPartial notes (not a completed report):\nhalf a thought"), std::string::npos)
      << *answer;
  const auto dones = recorder->all<remote_event::ToolDone>();
  ASSERT_EQ(dones.size(), 1u);
  EXPECT_FALSE(dones[0].ok);
}

// Calls `drive_agent_run` directly with neither provider nor HTTP client, which works because both
// refusals return before these are used.
TEST_F(Delegation, RefusalsBeforeTheSubRunBookAndLogNothing) {
  DelegationRequest request;
  request.arguments = {{"task", "  \t "}};
  request.lead_context = headless_tool_context(dir.path(), kSandboxAdvisory);
  request.log = open_agent_log(dir.path());
  DelegationOutcome blank = drive_agent_run(request);
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.text, "Delegate requires a non-empty 'task'.");

  testing::TempDir empty;
  request.arguments = {{"task", "Audit the parser"}};
  // The roster directory changes but the log stays in `dir`, so the last check covers both
  // refusals.
  request.lead_context = headless_tool_context(empty.path(), kSandboxAdvisory);
  DelegationOutcome nobody = drive_agent_run(request);
  EXPECT_FALSE(nobody.ok);
  EXPECT_EQ(nobody.text, "No agent on the roster to delegate to.");
  EXPECT_EQ(log_text().find("delegate-start"), std::string::npos);
}

TEST_F(Delegation, RosterAgentChosenByNameThenByClass) {
  struct Row {
    std::string requested;
    std::string expected_id;
  };
  // Beside the plain names, the rows cover stray blanks with mixed case and class words such as
  // "auditor".
  const std::vector<Row> rows = {
      {"Scout", "agt_scout"},         {"  sCoUt ", "agt_scout"},    {"Reviewer", "agt_reviewer"},
      {"auditor", "agt_reviewer"},    {"Engineer", "agt_engineer"},  // the name beats the Lead's class
      {"architect", "agt_architect"}, {"scribe", "agt_scribe"},
  };
  for (const Row& row : rows) {
    std::optional<Agent> agent = pick_roster_agent(dir.path(), row.requested, "anything");
    ASSERT_TRUE(agent.has_value()) << row.requested;
    EXPECT_EQ(agent->id, row.expected_id) << row.requested;
  }
  // A class shared by several agents picks the first of them in roster order.
  Status saved = save_agent_roster(
      dir.path(), {new_agent("Bolt", AgentClass::Engineer, {}), new_agent("Nut", AgentClass::Engineer, {})});
  ASSERT_TRUE(saved);
  EXPECT_EQ(pick_roster_agent(dir.path(), "ENGINEER", "x")->display_name, "Bolt");
  // An unknown name falls back to the best match for the reason.
  EXPECT_TRUE(pick_roster_agent(dir.path(), "Ghost", "write the parser").has_value());

  testing::TempDir empty;
  EXPECT_FALSE(pick_roster_agent(empty.path(), "Scout", "x").has_value());
}

TEST(DelegationText, LabelsCardsAndWorkerCounts) {
  testing::TempDir empty;
  // An empty directory has no agents, so these labels show the name asked for or the placeholder.
  EXPECT_EQ(delegate_label(empty.path(), {{"task", "Audit the parser"}}),
            "Delegate → best-fit: Audit the parser");
  EXPECT_EQ(delegate_label(empty.path(), {{"agent", " Ghost "}, {"task", " Audit "}}),
            "Delegate → Ghost: Audit");
  // Arguments that are not strings read as empty, which leaves the label with nothing behind the
  // colon.
  EXPECT_EQ(delegate_label(empty.path(), {{"agent", 7}, {"task", 3}}), "Delegate → best-fit: ");
  // Cut at 72 characters, not bytes.
  std::string task;
  // Each letter takes two bytes in UTF-8, so 80 of them are 160 bytes and the 72 kept are 144. A
  // cut at 72 bytes would leave 36.
  for (int i = 0; i < 80; ++i) task += "é";
  std::string cut;
  for (int i = 0; i < 72; ++i) cut += "é";
  EXPECT_EQ(delegate_label(empty.path(), {{"task", task}}), "Delegate → best-fit: " + cut);
  EXPECT_FALSE(delegate_card(empty.path(), {{"task", "x"}}).has_value());

  testing::TempDir team;
  ASSERT_TRUE(ensure_default_roster(team.path()));
  std::optional<AgentCard> card = delegate_card(team.path(), {{"agent", "scout"}, {"task", "x"}});
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->id, "agt_scout");
  EXPECT_EQ(card->agent_class, "scout");

  // 16 is held to the upper bound, 0 becomes the fallback of 4, and 1 and 3 pass unchanged.
  EXPECT_EQ(worker_parallelism_from(16), 8u);
  EXPECT_EQ(worker_parallelism_from(0), 4u);
  EXPECT_EQ(worker_parallelism_from(1), 1u);
  EXPECT_EQ(worker_parallelism_from(3), 3u);
  EXPECT_GE(worker_parallelism(), 1u);
  EXPECT_LE(worker_parallelism(), 8u);
}

TEST(DelegationText, JoinTexts) {
  struct Row {
    std::string a, b, joined;
  };
  // The last row guards the blank check: "Readme.md" begins with "Read" but is another word, so
  // both are kept.
  const std::vector<Row> rows = {
      {"Read", "Read notes.txt", "Read notes.txt"},
      {"Read", "notes.txt", "Read notes.txt"},
      {" Grep ", "", "Grep"},
      {"", " label ", "label"},
      {"Read", "Read", "Read"},
      {"Read", "Readme.md", "Read Readme.md"},
  };
  for (const Row& row : rows) EXPECT_EQ(join_texts(row.a, row.b), row.joined) << row.a << "|" << row.b;
}

TEST(DelegationText, InstructionsNameTheAgentAndTheWebLineOnlyForReadWeb) {
  Agent scout = new_agent("Scout", AgentClass::Scout, {});
  const std::string web = delegate_instructions(scout, "scout", "research", ToolPosture::ReadWeb);
  EXPECT_TRUE(
      web.starts_with("You are Scout, a scout specialist delegated a focused subtask by the lead agent. "
                      "Your specialty: research. You are READ-ONLY"));
  // Spans both joints of the optional sentence, so a missing or doubled blank would show.
  EXPECT_NE(web.find("do not modify anything. You may also research the web with WebSearch (find pages) and "
                     "WebFetch (read a page by URL). A task-specific"),
            std::string::npos);
  // Follows `kDelegateToolBudget`; a new value there needs a new number here.
  EXPECT_NE(web.find("use at most 25 tool calls"), std::string::npos);
  // These postures leave the web sentence out, so its two neighbours must meet with a single
  // blank.
  for (ToolPosture posture : {ToolPosture::Full, ToolPosture::ReadOnly, ToolPosture::DocsOnly}) {
    const std::string text = delegate_instructions(scout, "scout", "research", posture);
    EXPECT_NE(text.find("do not modify anything. A task-specific"), std::string::npos);
  }
}

// Compares pointers to tell sharing from copying: equal means the sub-run and the lead act on the
// same object.
TEST(DelegationContext, SubRunsShareOnlyWhatThePartsOfOneRunMustShare) {
  testing::TempDir dir;
  ToolContext lead = headless_tool_context(dir.path(), kSandboxAdvisory);
  lead.session_id = "conv";
  lead.operator_channel = std::make_shared<OperatorChannel>();
  lead.first_edit_pending = make_shared_flag(true);
  lead.current_call_id = std::make_shared<Guarded<std::optional<std::string>>>();
  lead.steer_queue = nullptr;
  lead.pending_image = std::make_shared<Guarded<std::optional<std::string>>>();
  lead.dispatch_slot = std::make_shared<Guarded<std::optional<DispatchRequest>>>();
  // Turned on first, so that false in the sub-run's context shows they were cleared.
  lead.auto_continue = true;
  lead.hooks_enabled = true;
  lead.full_access = true;
  lead.ask_timeout_secs = 42;

  Agent scout = new_agent("Scout", AgentClass::Scout, {});
  const ToolContext single = subagent_context(lead, scout, ToolPosture::ReadWeb, false);
  EXPECT_TRUE(single.plan_mode);
  EXPECT_EQ(single.tool_posture, ToolPosture::ReadWeb);
  EXPECT_FALSE(single.auto_continue);
  EXPECT_FALSE(single.hooks_enabled);
  EXPECT_EQ(single.operator_channel, lead.operator_channel);
  EXPECT_EQ(single.cancel_flag, lead.cancel_flag);
  EXPECT_EQ(single.first_edit_pending, lead.first_edit_pending);
  // New objects and not the lead's, so a sub-run's call id, cache and effects do not mix with the
  // lead's.
  EXPECT_NE(single.current_call_id, lead.current_call_id);
  EXPECT_NE(single.read_cache, lead.read_cache);
  EXPECT_NE(single.run_effects, lead.run_effects);
  EXPECT_EQ(single.pending_image, nullptr);
  EXPECT_EQ(single.dispatch_slot, nullptr);
  EXPECT_EQ(single.session_id, "conv");
  // Full access is carried over unchanged; it is plan mode that makes the sub-run read-only.
  EXPECT_TRUE(single.full_access);
  EXPECT_EQ(single.ask_timeout_secs, 42u);
  EXPECT_EQ(single.agent_name, "Scout");

  const ToolContext side_by_side = subagent_context(lead, scout, ToolPosture::ReadWeb, true);
  // The operator channel is gone when runs are side by side, while the cancel flag must stay
  // shared or a cancel would not arrive.
  EXPECT_EQ(side_by_side.operator_channel, nullptr);
  EXPECT_EQ(side_by_side.cancel_flag, lead.cancel_flag);
}

}  // namespace
}  // namespace mossvane
