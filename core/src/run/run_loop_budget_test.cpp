// The working-budget sentence and the note a local compaction leaves.
#include <gtest/gtest.h>

#include "run/run_loop_internal.hpp"

namespace mossvane::run_loop_detail {
namespace {

TEST(WorkingBudgetText, ThousandsAreCutNotRounded) {
  EXPECT_EQ(working_budget_text(128'000, true),
            "Mossvane's ~128k-token working budget (based on a model-family context estimate, not a live "
            "provider limit)");
  // 999 is the case that tells cutting from rounding: integer division gives 0, rounding would
  // give 1. The 13-character prefix ends right at that digit, so the rest of the wording is not
  // compared here.
  EXPECT_EQ(working_budget_text(999, true).substr(0, 13), "Mossvane's ~0");
  // False selects the fallback wording; a million stays "1000k", with no larger unit.
  EXPECT_EQ(working_budget_text(1'000'000, false),
            "Mossvane's conservative ~1000k-token fallback working budget (model context capacity unknown)");
}

TEST(CompactionElisionNote, OneMessageStillReadsMessages) {
  // The budget text is embedded verbatim in mid-sentence, so rewording `working_budget_text`
  // breaks this expectation too.
  EXPECT_EQ(compaction_elision_note(1, working_budget_text(128'000, false)),
            "Mossvane compacted context \u2014 elided 1 older message(s) near Mossvane's conservative "
            "~128k-token fallback working budget (model context capacity unknown). This is local context "
            "management, not a provider limit error. Facts already saved in the project brain remain "
            "available.");
}

}  // namespace
}  // namespace mossvane::run_loop_detail
