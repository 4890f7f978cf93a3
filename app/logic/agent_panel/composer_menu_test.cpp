/*
 * Checks the attach menu's table, its width rule and the path from a chosen entry to the panel's
 * state. The first two tests need no panel. The last two raise requests into a struct and look at
 * which flags moved, and the final one also applies them to a planner draft that already has
 * content.
 */
#include "agent_panel/composer_menu.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mossvane {
namespace {

TEST(ComposerMenu, ListsTheSevenEntriesInOrderWithOneSeparatorBeforeRemember) {
  std::vector<std::string_view> labels;
  std::vector<std::size_t> separated;
  for (const ComposerMenuItem& item : composer_menu_items()) {
    // labels.size() is still the index of the current item, because its label is pushed
    // afterwards; Remember gives 3.
    if (item.after_separator) separated.push_back(labels.size());
    labels.push_back(item.label);
  }
  EXPECT_EQ(labels,
            (std::vector<std::string_view>{"Attach image", "Attach file", "Paste screenshot", "Remember...",
                                           "Review changes", "Rewind...", "Plan a campaign..."}));
  EXPECT_EQ(separated, (std::vector<std::size_t>{3}));
  EXPECT_EQ(composer_menu_items()[2].hint,
            "Paste an image from the clipboard\n(e.g. a Win+Shift+S screenshot).");
  // The escaped bytes are the UTF-8 form of the Rewind glyph U+E094, followed by two spaces and
  // the label.
  EXPECT_EQ(composer_menu_measure_text(composer_menu_items()[5]), "\xEE\x82\x94  Rewind...");
}

TEST(ComposerMenu, TheWidthIsTheWidestTextPlus28Within158And280) {
  struct Case {
    float widest;
    float width;
  };
  // 130 is the last whole width held at the floor and 252 the first to reach the cap, so the cases
  // sit on both edges.
  for (const Case& c : {Case{0, 158}, Case{100, 158}, Case{130, 158}, Case{131, 159}, Case{200.5f, 228.5f},
                        Case{252, 280}, Case{400, 280}}) {
    EXPECT_FLOAT_EQ(composer_menu_width(c.widest), c.width) << c.widest;
  }
  std::vector<std::string_view> measured;
  for (const ComposerMenuItem& item : composer_menu_items()) {
    if (composer_menu_measured(item)) measured.push_back(item.label);
  }
  // Seven entries less the unmeasured campaign one; as that one stands last in the menu, Rewind
  // becomes the last measured.
  EXPECT_EQ(measured.size(), 6u);
  EXPECT_EQ(measured.back(), "Rewind...");
}

TEST(ComposerMenu, EachEntryRaisesItsOwnRequestAndRememberIsThePanelsFlag) {
  AgentPanel panel;
  ComposerMenuRequests requests;
  raise_composer_menu_request(panel, requests, ComposerMenuEntry::Remember);
  EXPECT_TRUE(panel.remember_requested);
  EXPECT_FALSE(requests.attach_images || requests.attach_documents || requests.paste_screenshot ||
               requests.review_changes || requests.rewind || requests.plan_campaign);
  // The same struct takes both calls, so the second must not undo the flag of the first.
  raise_composer_menu_request(panel, requests, ComposerMenuEntry::PasteScreenshot);
  raise_composer_menu_request(panel, requests, ComposerMenuEntry::AttachFile);
  EXPECT_TRUE(requests.paste_screenshot);
  EXPECT_TRUE(requests.attach_documents);
  EXPECT_FALSE(requests.attach_images);
}

TEST(ComposerMenu, HandoverRequestsOpenTheReviewTheCheckpointsAndThePlannerAsLeft) {
  AgentPanel panel;
  panel.session.campaign_draft.request = "an old goal";
  panel.session.campaign_draft.title = "kept";
  panel.session.campaign_draft.state = CampaignDraftPhase::Ready;
  panel.session.campaign_draft.error = "The agent finished without drafting a plan.";

  // An empty set of requests must touch nothing, not even the old draft.
  apply_composer_handover_requests(panel, {});
  EXPECT_FALSE(panel.review_changes_requested);
  EXPECT_FALSE(panel.session.rewind_dialog_open);
  EXPECT_FALSE(panel.session.campaign_planner_open);
  EXPECT_EQ(panel.session.campaign_draft.request, "an old goal");

  ComposerMenuRequests requests;
  for (ComposerMenuEntry entry :
       {ComposerMenuEntry::ReviewChanges, ComposerMenuEntry::Rewind, ComposerMenuEntry::PlanCampaign}) {
    raise_composer_menu_request(panel, requests, entry);
  }
  apply_composer_handover_requests(panel, requests);
  EXPECT_TRUE(panel.review_changes_requested);
  EXPECT_TRUE(panel.session.rewind_dialog_open);
  EXPECT_TRUE(panel.session.campaign_planner_open);
  // Reopening keeps the phase and the texts; only the old error goes.
  EXPECT_EQ(panel.session.campaign_draft.request, "an old goal");
  EXPECT_EQ(panel.session.campaign_draft.title, "kept");
  EXPECT_EQ(panel.session.campaign_draft.state, CampaignDraftPhase::Ready);
  EXPECT_FALSE(panel.session.campaign_draft.error);
}

}  // namespace
}  // namespace mossvane
