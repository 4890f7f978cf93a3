// The HUD's rules: recent lines (harness prompts, summaries and errors
// skipped; long lines cut), the glow, and the host's control periods:
// placement, one size per change, and the safety stop.
#include "computer_control_hud/hud.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

TranscriptItem item(TurnRole role, std::string text) {
  TranscriptItem i;
  i.role = role;
  i.text = std::move(text);
  return i;
}

// Records the delays of timed repaint requests; immediate requests leave no trace in the list.
class CountingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override {}
  void request_repaint_after(std::uint32_t ms, std::source_location = {}) override { delays.push_back(ms); }
  std::vector<std::uint32_t> delays;
};

// Seven items go in and exactly four survive, so the result shows both the filtering and the order
// without the line limit cutting anything off.
TEST(HudLines, SkipsHarnessTextSummariesAndErrorsAndCutsLongLines) {
  // With no text and no summary, the tool's name is what remains to show.
  TranscriptItem call = item(TurnRole::Tool, "");
  call.tool = TurnTool{};
  call.tool->name = "ComputerControl";
  std::vector<TranscriptItem> t = {item(TurnRole::User, "open the browser"),
                                   item(TurnRole::Assistant, "\n  \n  Opening it now  \nmore"),
                                   call,
                                   item(TurnRole::User, "Before we wrap up, summarise"),
                                   item(TurnRole::Note, std::string(141, 'n')),
                                   item(TurnRole::Summary, "run summary"),
                                   item(TurnRole::Error, "boom")};
  const std::vector<HudLine> lines = collect_hud_lines(t);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (HudLine{HudLineKind::Operator, "open the browser"}));
  EXPECT_EQ(lines[1], (HudLine{HudLineKind::Agent, "Opening it now"}));
  EXPECT_EQ(lines[2], (HudLine{HudLineKind::Tool, "ComputerControl"}));
  EXPECT_EQ(lines[3].kind, HudLineKind::Other);
  // One character over the limit costs four: 141 become 137 and three dots. The 140-character text
  // below stays whole.
  EXPECT_EQ(lines[3].text, std::string(137, 'n') + "...");
  EXPECT_EQ(hud_line_text(std::string(140, 'x')), std::string(140, 'x'));
  EXPECT_TRUE(collect_hud_lines({}).empty());
}

TEST(HudGlow, ReducedEffectsHoldsItStill) {
  EXPECT_EQ(hud_glow_strength(true, 0.0), hud_glow_strength(true, 1.3));
  // The two moments are picked to differ: the pulse is 0.26 at 0 and about 0.30 at 1.3.
  EXPECT_NE(hud_glow_strength(false, 0.0), hud_glow_strength(false, 1.3));
}

// One HudState passes through all the frames, so the order of the calls matters: each expectation
// rests on the flags left by the frames before it.
TEST(HudHost, PlacesEachPeriodAndSendsOneSizePerChange) {
  ControlSession control;
  HudState hud;
  CountingWaker waker;
  // Desktop control has not begun, so this frame also asks for no repaint; the single delay of 50
  // expected further down depends on that.
  EXPECT_FALSE(hud_host_frame(hud, control, true, HudSize{1280, 800}, &waker).show);

  begin_control_action(control, "click");
  HudWindowPlan first = hud_host_frame(hud, control, true, HudSize{1280, 800}, &waker);
  EXPECT_TRUE(first.show);
  EXPECT_FALSE(first.take_focus);
  EXPECT_EQ(first.size, (HudSize{292, 40}));
  EXPECT_EQ(first.position, (HudSize{1280 - 292 - 16, 800 - 40 - 64}));
  EXPECT_EQ(waker.delays, (std::vector<std::uint32_t>{50}));
  EXPECT_EQ(hud_label(control), "click");

  // Nothing changed since the first frame, so neither size nor place is sent again, and the focus
  // exception has ended.
  HudWindowPlan steady = hud_host_frame(hud, control, true, HudSize{1280, 800}, &waker);
  EXPECT_FALSE(steady.size);
  EXPECT_FALSE(steady.position);
  EXPECT_TRUE(steady.take_focus);
  hud.expanded = true;
  EXPECT_EQ(hud_host_frame(hud, control, true, {}, &waker).size, (HudSize{300, 216}));
  // The size went out with the frame before, while the minimum size checked next is part of every
  // shown plan.
  EXPECT_FALSE(hud_host_frame(hud, control, true, {}, &waker).size);
  EXPECT_EQ(hud_host_frame(hud, control, true, {}, &waker).min_size, (HudSize{260, 160}));

  // A small screen never puts it closer than 16 points to the edges.
  EXPECT_EQ(hud_position(HudSize{200, 60}, hud_inner_size(false)), (HudSize{16, 16}));
  // An unknown area counts as 1920 x 1080, which puts the collapsed HUD at 1612, 976.
  EXPECT_EQ(hud_position(std::nullopt, hud_inner_size(false)), (HudSize{1920 - 292 - 16, 1080 - 40 - 64}));

  // The period ends; a new one starts collapsed and is placed again.
  release_desktop_control(control);
  // This hidden frame has to run between the two periods: it clears the bookkeeping. Without it
  // the next action would look like the same period and the HUD would stay expanded.
  EXPECT_FALSE(hud_host_frame(hud, control, true, {}, &waker).show);
  begin_control_action(control, "type");
  HudWindowPlan again = hud_host_frame(hud, control, true, HudSize{1280, 800}, &waker);
  EXPECT_FALSE(hud.expanded);
  EXPECT_TRUE(again.position);
  EXPECT_EQ(again.size, (HudSize{292, 40}));
}

TEST(HudHost, ARunThatEndedWithoutReleasingLeavesNoHud) {
  ControlSession control;
  HudState hud;
  begin_control_action(control, "scroll");
  // Control is still active here but no run is, so the stop happens inside this call and the plan
  // is hidden at once. The null waker is allowed.
  const HudWindowPlan plan = hud_host_frame(hud, control, false, {}, nullptr);
  EXPECT_FALSE(plan.show);
  EXPECT_FALSE(control.active.load());
  // The release drops the action as well as the flag, which is why the label falls back.
  EXPECT_FALSE(control.action());
  EXPECT_EQ(hud_label(control), "desktop");
}

TEST(HudSteering, QueuesTrimmedTextOnlyWhileARunGoes) {
  LiveSession session;
  HudState hud;
  session.running = true;
  hud.steer_text = "   ";
  // The run is going at this point, so it is the blank text alone that causes the refusal.
  EXPECT_FALSE(submit_hud_steering(hud, session));
  EXPECT_TRUE(session.transcript.empty());

  hud.steer_text = "  use tabs  ";
  EXPECT_TRUE(submit_hud_steering(hud, session));
  EXPECT_EQ(hud.steer_text, "");
  // Taking the texts empties the inbox, so the has_pending check at the end speaks of the later
  // text alone.
  EXPECT_EQ(session.steer_inbox->take_texts(), std::vector<std::string>{"use tabs"});
  ASSERT_EQ(session.transcript.size(), 1u);
  EXPECT_EQ(session.transcript.back().role, TurnRole::Note);
  EXPECT_EQ(session.transcript.back().text, "Steered: use tabs");

  // No run: dropped without a note, and the field still empties.
  session.running = false;
  hud.steer_text = "later";
  EXPECT_FALSE(submit_hud_steering(hud, session));
  EXPECT_EQ(hud.steer_text, "");
  EXPECT_FALSE(session.steer_inbox->has_pending());
  EXPECT_EQ(session.transcript.size(), 1u);
}

TEST(HudHeader, TheAgentTextIsNamedAndShownWholeOrNotAtAll) {
  EXPECT_EQ(hud_agent_text("\xE2\x80\x94", "click"), "Agent  click");
  EXPECT_EQ(hud_agent_text("", "desktop"), "Agent  desktop");
  EXPECT_EQ(hud_agent_text("Atlas", "type"), "Atlas  type");
  // A width of 5 would fit into 8, but the space must be more than 8. Above that, equality of
  // space and width is enough, as 40 in 40 shows.
  EXPECT_FALSE(hud_agent_text_fits(8, 5));
  EXPECT_TRUE(hud_agent_text_fits(8.5f, 5));
  EXPECT_TRUE(hud_agent_text_fits(40, 40));
  EXPECT_FALSE(hud_agent_text_fits(40, 40.5f));
}

}  // namespace
}  // namespace mossvane
