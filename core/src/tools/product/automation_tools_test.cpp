// The automation tools against "automations.json" in a temporary workspace.
#include "tools/product/automation_tools.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

// The title and prompt are fixed and valid, so a row built from this can fail only on its
// schedule.
Json with_schedule(Json schedule) {
  return Json{{"title", "Nightly"}, {"prompt", "Summarise the day"}, {"schedule", std::move(schedule)}};
}

TEST(AutomationSchedules, ReadByKind) {
  struct Row {
    Json args;
    std::string described;  // empty: an error
    std::string error;
  };
  // A row holds either a description or an error. The kind matches in any case, so "Daily-At" is
  // read, and "7:5" comes back padded as 07:05. "+7:30" passes but "-7:30" fails as not numeric,
  // while "24:00" is numeric and fails on its range. An hour without a minute is not enough. With
  // both names given, secs wins over seconds: -5 beside 60 is an error, not 60 seconds. The last
  // row skips the helper because it needs the schedule key to be absent.
  const std::vector<Row> rows = {
      {with_schedule({{"kind", "Daily-At"}, {"time", "7:5"}}), "daily at 07:05 UTC", ""},
      {with_schedule({{"kind", "daily"}, {"time", "+7:30"}}), "daily at 07:30 UTC", ""},
      {with_schedule({{"kind", "daily"}, {"hour", 23}, {"minute", 59}}), "daily at 23:59 UTC", ""},
      {with_schedule({{"kind", "daily"}, {"time", "24:00"}}), "",
       "AutomationCreate: daily-at must be a valid UTC HH:MM time"},
      {with_schedule({{"kind", "daily"}, {"time", "07-30"}}), "",
       "AutomationCreate: daily-at time must be HH:MM"},
      {with_schedule({{"kind", "daily"}, {"time", "-7:30"}}), "",
       "AutomationCreate: daily-at hour must be numeric"},
      {with_schedule({{"kind", "daily"}, {"time", "7: 30"}}), "",
       "AutomationCreate: daily-at minute must be numeric"},
      {with_schedule({{"kind", "daily"}, {"hour", 7}}), "",
       "AutomationCreate: schedule.time (HH:MM) or hour/minute is required for daily-at"},
      {with_schedule({{"kind", "every"}, {"secs", 90}}), "every 90 seconds", ""},
      {with_schedule({{"kind", "every-n-seconds"}, {"seconds", 60}}), "every 60 seconds", ""},
      {with_schedule({{"kind", "every"}, {"secs", -5}, {"seconds", 60}}), "",
       "AutomationCreate: schedule.secs is required for every-N-seconds"},
      {with_schedule({{"kind", "every"}, {"secs", 0}}), "",
       "AutomationCreate: schedule.secs must be greater than 0"},
      {with_schedule({{"kind", "once"}, {"at", " 2030-05-01T09:00:00+02:00 "}}),
       "once at 2030-05-01T09:00:00+02:00", ""},
      {with_schedule({{"kind", "once-at"}, {"at", "tomorrow"}}), "",
       "AutomationCreate: schedule.at must be an RFC3339 instant"},
      {with_schedule({{"kind", "once"}}), "", "AutomationCreate: schedule.at is required for once-at"},
      {with_schedule({{"kind", "hourly"}}), "",
       "AutomationCreate: schedule.kind must be every, daily-at, or once-at"},
      {with_schedule("daily"), "", "AutomationCreate: schedule must be an object"},
      {Json{{"title", "T"}, {"prompt", "P"}}, "", "AutomationCreate: missing schedule"},
  };
  for (const Row& row : rows) {
    const Result<Schedule> schedule = read_automation_schedule(row.args);
    // The ASSERTs end the whole table at the first row of the wrong outcome, since the next line
    // reads the value or the error, which only one outcome has.
    if (row.error.empty()) {
      ASSERT_TRUE(schedule) << row.args.dump() << ": " << schedule.error().text();
      EXPECT_EQ(describe_schedule(*schedule), row.described);
    } else {
      ASSERT_FALSE(schedule) << row.args.dump();
      EXPECT_EQ(schedule.error().text(), row.error);
    }
  }
}

// The steps share one workspace and build on each other: refused, approved, created, refused
// again, then listed.
TEST(AutomationTools, CreationNeedsTheOperatorAndThenLists) {
  testing::TempDir dir;
  ToolContext context = headless_tool_context(dir.path(), kSandboxAdvisory);
  const Json args = with_schedule({{"kind", "every"}, {"secs", 3600}});
  // No approval exists yet, but the answer is the missing title, so arguments are checked before
  // the gate.
  EXPECT_EQ(automation_create_tool(Json{{"prompt", "x"}}, context).text, "AutomationCreate: missing title");
  const ToolResult refused = automation_create_tool(args, context);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("[denied] ")) << refused.text;
  // The empty list shows that the refused call stored nothing.
  EXPECT_EQ(automation_list_tool(Json::object(), context).text, "No automations configured.");

  // The gate's approval of this very call lets it through, once.
  context.run_id = "run-1";
  // The approval is tied to a call id, so the context must carry the same "call-1" that the
  // question and the answer below are given.
  context.current_call_id->set(std::string("call-1"));
  const std::optional<ToolApprovalQuestion> question =
      app_tool_approval_question("AutomationCreate", args, context, "call-1");
  ASSERT_TRUE(question);
  // The operator must see what would run and how often, so both the schedule and the prompt have
  // to be in the question.
  EXPECT_NE(question->question.find("every 3600 seconds"), std::string::npos);
  EXPECT_NE(question->question.find("Summarise the day"), std::string::npos);
  // The choice is taken by position: the second option is the one that approves here, so
  // reordering the options breaks this test.
  ASSERT_TRUE(accept_app_tool_answer("AutomationCreate", args, context, "call-1", question->options[1]));
  const ToolResult created = automation_create_tool(args, context);
  ASSERT_TRUE(created.ok) << created.text;
  EXPECT_TRUE(created.text.starts_with("Created automation \"Nightly\" (id: qst_")) << created.text;
  EXPECT_TRUE(created.text.ends_with(" — schedule: every 3600 seconds; enabled: true."));
  // The call id and arguments are unchanged, so this refusal shows that the approval was used up
  // by the first creation.
  EXPECT_FALSE(automation_create_tool(args, context).ok);

  const std::vector<Automation> stored = load_automations(dir.path());
  // Of the four creation calls above, one was approved, and one record is stored.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(
      automation_list_tool(Json::object(), context).text,
      "- Nightly (id: " + stored[0].id + ") — schedule: every 3600 seconds; enabled: true; last_run: never");
}

}  // namespace
}  // namespace mossvane
