// The mission board brief over a real quest store.
#include "tools/product/mission_board.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "brain/missions.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Fills a quest store in a temporary directory through add() and compares pieces of the brief
// built from it. Ranking rests on score and then on creation time, so add() stamps each mission
// one second after the last and the order of the calls decides ties. A mission's other fields are
// set by the function passed to add(), which runs after the defaults and just before the save. The
// brief must be asked for after the last add().
class MissionBoard : public ::testing::Test {
 protected:
  // Created in order, a second apart and recently (no idle note), so later
  // missions sort first on ties.
  void add(const std::string& id, const std::string& name, const std::function<void(Quest&)>& mutate = {}) {
    Quest q;
    q.id = id;
    q.name = name;
    // Counts up before use, so the first mission is stamped one second after the start, which
    // itself lies five minutes back: recent enough to stay below the idle limit.
    q.created_at = format_rfc3339_millis(start_ + std::chrono::seconds(++created_));
    if (mutate) mutate(q);
    ASSERT_TRUE(upsert_mission(dir.path(), q));
  }
  testing::TempDir dir;
  int created_ = 0;
  const std::chrono::system_clock::time_point start_ =
      std::chrono::system_clock::now() - std::chrono::minutes(5);
};

// Done and aborted missions are both left out of the scan, so the brief is empty and the tool
// gives its fixed sentence.
TEST_F(MissionBoard, ClosedMissionsGiveNoBrief) {
  add("qst_done", "Shipped", [](Quest& q) { q.column = BoardColumn::Done; });
  add("qst_gone", "Dropped", [](Quest& q) { q.column = BoardColumn::Aborted; });
  EXPECT_EQ(mission_board_brief(dir.path(), "anything"), "");
  ToolContext context = headless_tool_context(dir.path(), kSandboxAdvisory);
  EXPECT_EQ(mission_scan_tool(Json{{"prompt", "x"}}, context).text, "No open missions on the board.");
}

// Seven missions compete for six places. The parser mission must lead by its score and the blocked
// one must fall out.
TEST_F(MissionBoard, SevenOpenMissionsKeepTheSixBest) {
  add("qst_blocked", "Blocked thing", [](Quest& q) { q.column = BoardColumn::Blocked; });
  for (int i = 1; i <= 5; ++i) add("qst_hail" + std::to_string(i), "Hailing " + std::to_string(i));
  add("qst_parser", "Parser speedup", [](Quest& q) {
    q.column = BoardColumn::InProgress;
    q.next_action = "profile the lexer";
    // The claim ran out in 2020, so the mission counts as resumable. The expected label is Hailing
    // although the column says InProgress.
    q.claim = MissionClaim{"s", "agt", "Ada", "2020-01-01T00:00:00Z", "2020-01-01T01:00:00Z"};
  });
  // Shares the word "parser" with the mission's name, which gives the first of the three reasons
  // checked below.
  const std::string brief = mission_board_brief(dir.path(), "make the parser faster");
  EXPECT_TRUE(
      brief.starts_with("## Mission board\n\nThe operator's mission board is the durable work ledger"));
  EXPECT_NE(brief.find("### Most relevant open mission\n**Mission qst_parser** — Parser speedup [Hailing]"),
            std::string::npos)
      << brief;
  EXPECT_NE(brief.find("- Why surfaced: matches: parser; has next action; stale claim (resumable)\n"),
            std::string::npos)
      << brief;
  // The Hailing missions tie on score, so the last one added is listed first; having no next
  // action, it shows a dash.
  EXPECT_NE(brief.find("### Other open missions (5)\n- qst_hail5 · Hailing 5 [Hailing] — next: —\n"),
            std::string::npos)
      << brief;
  EXPECT_EQ(brief.find("Blocked thing"), std::string::npos) << "the blocked mission scores -1 and is cut";
  EXPECT_TRUE(
      brief.ends_with("`MissionRelease` is only a handoff, never a way to walk away from the board."));
}

TEST_F(MissionBoard, OneOpenMissionHasNoOtherSection) {
  add("qst_only", "Only one");
  const std::string brief = mission_board_brief(dir.path(), "");
  EXPECT_NE(brief.find("### Most relevant open mission\n"), std::string::npos);
  EXPECT_EQ(brief.find("### Other open missions"), std::string::npos);
  // With an empty query, no next action and no claim there is no reason to report, so the line is
  // left out.
  EXPECT_EQ(brief.find("Why surfaced"), std::string::npos);
}

TEST_F(MissionBoard, IdleMissionsSayForHowLong) {
  // Added first and therefore older, this mission would lose a tie. Its column has to lift its
  // score, so that the idle one lands in the short list, where the idle note is printed.
  add("qst_top", "Top", [](Quest& q) { q.column = BoardColumn::InProgress; });
  add("qst_idle", "Idle one", [](Quest& q) {
    push_mission_event(q, "checkpoint", "x", {});
    // Idle time is measured from the last activity, so the event is moved back by hand after it is
    // pushed: 18,000 seconds are 5 hours.
    q.event_log.back().at = format_rfc3339_millis(std::chrono::system_clock::now() - std::chrono::hours(5));
  });
  const std::string brief = mission_board_brief(dir.path(), "");
  EXPECT_NE(brief.find("- qst_idle · Idle one [Hailing] — next: — · idle 5h\n"), std::string::npos) << brief;
}

}  // namespace
}  // namespace mossvane
