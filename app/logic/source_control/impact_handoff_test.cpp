// The change-impact report as the panel lists it and hands it to the agent:
// the 24-row list and its "+N more" line, the noisy names, the focus texts,
// and the hand-off prompt.
#include "source_control/impact_handoff.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace mossvane {
namespace {

// The path is built from the name here, once. A test that renames the item later keeps the old
// path.
ImpactItem item(std::string name, ImpactLevel level) {
  ImpactItem s;
  s.name = std::move(name);
  s.path = "src/" + s.name + ".rs";
  s.detail = "used in 3 files";
  s.advice = "check callers";
  s.start_line = 7;
  s.level = level;
  return s;
}

// Builds ranked items first and noise after them, and sets the matching counters, because the code
// under test reads both. All ranked items share one level: report_of(30, 2) holds sym0 to sym29
// and then ui0 and ui1, with 30 high and 2 noise.
ChangeImpactReport report_of(std::size_t ranked, std::size_t noise, ImpactLevel level = ImpactLevel::High) {
  ChangeImpactReport r;
  r.scope = "uncommitted changes vs HEAD";
  r.summary = "Touches widely used items.";
  r.note = "Counts are whole-word matches.";
  for (std::size_t i = 0; i < ranked; ++i) r.items.push_back(item(fmt::format("sym{}", i), level));
  for (std::size_t i = 0; i < noise; ++i) r.items.push_back(item(fmt::format("ui{}", i), ImpactLevel::Noise));
  (level == ImpactLevel::High ? r.high : level == ImpactLevel::Medium ? r.medium : r.low) = ranked;
  r.noise = noise;
  return r;
}

TEST(ChangeImpactList, TheListKeeps24RowsAndTheHandoff16) {
  struct Case {
    std::size_t ranked, noise;
    std::size_t rows, more;
    bool verify;
    bool ranked_part;
  };
  // The cases are a list over the limit, where 30 leaves 24 rows and 6 more, one exactly at the
  // limit, one with nothing but noise, and an empty report.
  for (const Case& c : {Case{30, 0, 24, 6, true, true}, Case{24, 2, 24, 0, true, true},
                        Case{0, 3, 0, 0, false, false}, Case{0, 0, 0, 0, false, false}}) {
    SCOPED_TRACE(fmt::format("{} ranked, {} noise", c.ranked, c.noise));
    const ChangeImpactReport r = report_of(c.ranked, c.noise);
    const ImpactSymbolList list = impact_symbol_list(r);
    EXPECT_EQ(list.rows.size(), c.rows);
    EXPECT_EQ(list.more, c.more);
    EXPECT_EQ(list.noise.size(), c.noise);
    EXPECT_EQ(impact_can_verify(r), c.verify) << "only noise disables Ask agent to verify";
    const std::string prompt = change_impact_handoff_prompt(r, "focus");
    // The heading appears only if at least one ranked symbol follows it, so a noise-only report
    // has none.
    EXPECT_EQ(prompt.find("Ranked symbols to act on:") != std::string::npos, c.ranked_part);
  }
  EXPECT_EQ(impact_more_label(6), "+6 more \xE2\x80\x94 open files from the changes list");

  // The prompt stops at 16 entries. Entries count from 1 and names from 0, so the last one is
  // sym15, and 30 - 16 = 14 are left for the closing line.
  const std::string prompt = change_impact_handoff_prompt(report_of(30, 0), "focus");
  EXPECT_NE(prompt.find("16. [High] `sym15`"), std::string::npos);
  EXPECT_EQ(prompt.find("17. ["), std::string::npos);
  EXPECT_NE(prompt.find("\n\xE2\x80\xA6"
                        "and 14 more ranked findings\n"),
            std::string::npos);
}

TEST(ChangeImpactList, NoisyNamesToggleAndTheVerifyFocus) {
  // The ending s depends on the count, and the remark in brackets appears only while the names are
  // hidden.
  EXPECT_EQ(impact_noise_toggle_label("*", 1, false), "* Show 1 noisy name (too common to trust)");
  EXPECT_EQ(impact_noise_toggle_label("*", 1, true), "* Hide 1 noisy name");
  EXPECT_EQ(impact_noise_toggle_label("*", 3, true), "* Hide 3 noisy names");
  // Low findings alone are enough to ask for verification, but the focus text has just two forms
  // and falls back to the medium one.
  EXPECT_EQ(impact_verify_focus(report_of(2, 0, ImpactLevel::Low)),
            "verify medium-risk symbols and decide if this is safe to commit");
  EXPECT_TRUE(impact_can_verify(report_of(2, 0, ImpactLevel::Low)));
  EXPECT_EQ(impact_verify_focus(report_of(1, 0, ImpactLevel::High)),
            "verify high-risk callers and decide if this is safe to commit");
}

TEST(ChangeImpactHandoff, ThePromptAndTheSlot) {
  // One medium and one noise item: the noise shows up in the counts line but not among the ranked
  // symbols.
  ChangeImpactReport r = report_of(1, 1, ImpactLevel::Medium);
  // The path was made from the old name, so the prompt still shows src/sym0.rs. The line break
  // must come out as a backslash and an n, or the rest of the name would read as a line of the
  // prompt.
  r.items[0].name = "load\nconfig";  // a name cannot start a line of its own
  // Compares the whole text, so a change to the prompt's wording or spacing has to be made here
  // too.
  EXPECT_EQ(
      change_impact_handoff_prompt(r, "verify medium-risk symbols and decide if this is safe to commit"),
      "Change-impact handoff from Source Control. The operator already has a ranked blast-radius digest "
      "\xE2\x80\x94 do not dump more raw analysis. Act on it and report a clear decision.\n"
      "\nOperator intent: verify medium-risk symbols and decide if this is safe to commit\n"
      "\nScope: uncommitted changes vs HEAD\n"
      "Headline: Touches widely used items.\n"
      "Counts: 0 high \xC2\xB7 1 medium \xC2\xB7 0 low \xC2\xB7 1 noise (ignore)\n"
      "\nRanked symbols to act on:\n"
      "1. [Medium] `load\\nconfig` in `src/sym0.rs:7`\n"
      "   used in 3 files\n"
      "   Suggested: check callers\n"
      "\nWhat to do:\n"
      "1. Inspect the real diffs for the high/medium symbols above (git diff / open the files).\n"
      "2. Check whether callers or contracts actually break \xE2\x80\x94 identifier counts are advisory, not "
      "a "
      "call graph. Use the Callers tool for tree-sitter call edges.\n"
      "3. If something is broken: fix it (or propose the smallest safe fix). If not: say so.\n"
      "4. End with ONE decision line: `SAFE TO COMMIT` or `NEEDS FIXES` plus a short bullet list of why.\n"
      "5. If SAFE TO COMMIT: commit the scoped files yourself (`git add` those paths + `git commit`). Do not "
      "wait for the operator to commit or to read the diff. If NEEDS FIXES: fix them, then commit.\n"
      "6. Skip noisy/common names; do not re-list the whole digest.\n"
      "\n(Counts are whole-word matches.)\n");

  SourceControlState state;
  // Opened first so that both outcomes can be seen: the call without a report leaves it open, and
  // the one with a report closes it.
  state.impact_details_open = true;
  build_change_impact_handoff(state, kImpactFixFocus, kImpactFixLabel);
  EXPECT_FALSE(state.pending_agent_request) << "no report, no hand-off";
  EXPECT_TRUE(state.impact_details_open);
  state.impact_report = r;
  build_change_impact_handoff(state, kImpactFixFocus, kImpactFixLabel);
  ASSERT_TRUE(state.pending_agent_request);
  EXPECT_EQ(state.pending_agent_request->label, "Fix change-impact risks");
  // Searches only for the intent line, since the full text is compared above.
  EXPECT_NE(state.pending_agent_request->prompt.find(std::string("Operator intent: ") + kImpactFixFocus),
            std::string::npos);
  EXPECT_FALSE(state.pending_agent_request->plan) << "the agent may fix and commit";
  EXPECT_FALSE(state.impact_details_open);

  GitStatusSnapshot s;
  // both.rs is in the staged and the unstaged list, only.rs just in the staged one and other.rs in
  // neither, which covers the three answers below.
  s.staged = {{"both.rs", std::nullopt, 1u, 1u, 'M', '.'}, {"only.rs", std::nullopt, 1u, 1u, 'M', '.'}};
  s.unstaged = {{"both.rs", std::nullopt, 1u, 1u, '.', 'M'}};
  EXPECT_FALSE(impact_opens_staged(s, "both.rs")) << "staged and changed opens the working tree";
  EXPECT_TRUE(impact_opens_staged(s, "only.rs"));
  EXPECT_FALSE(impact_opens_staged(s, "other.rs"));
}

}  // namespace
}  // namespace mossvane
