/*
 * Checks the composer's logic through its public functions, using GoogleTest and no drawing. Tests
 * of pure decisions run over tables of rows, with input and expected result side by side; tests of
 * actions build an `AgentPanel`, call the operation and inspect the fields it changed. Several
 * tests deliberately carry state from one step to the next, so the order of their statements
 * matters. The closing test covers the strip of queued prompts.
 */
#include "agent_panel/composer_controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/image_test_support.hpp"

namespace mossvane {
namespace {

// Builds `breaks` lines, each ending in a newline that also counts as a character: 78 lines at the
// default width are 156 characters.
std::string lines(std::size_t breaks, std::size_t chars_per_line = 1) {
  std::string out;
  for (std::size_t i = 0; i < breaks; ++i) out += std::string(chars_per_line, 'x') + "\n";
  return out;
}

TEST(LongPaste, Thresholds) {
  struct Row {
    std::string text;
    bool long_paste;
  };
  // 78 line breaks and 4,999 characters in all stay; one more of either
  // makes a long paste. Characters are counted, not bytes.
  std::string at_limit = lines(78);
  // Fills the 156 characters of the 78 short lines with 4,843 more to reach 4,999, so both limits
  // are missed by exactly one.
  at_limit += std::string(4999 - at_limit.size(), 'y');
  // The row with "\x01" shows that control characters count like others: 2,500 and 2,499 make
  // 4,999, still short.
  const Row rows[] = {
      {std::string(4999, 'a'), false},
      {std::string(5000, 'a'), true},
      {lines(78), false},
      {lines(79), true},
      {at_limit, false},
      {at_limit + "z", true},
      {std::string(2500, 'a') + std::string(2499, '\x01'), false},
      // 4,999 two-byte characters are 9,998 bytes but still short.
      [] {
        std::string s;
        for (int i = 0; i < 4999; ++i) s += "\xC3\xA9";
        return Row{s, false};
      }(),
  };
  // Prints the size on failure instead of several thousand characters of text.
  for (const Row& row : rows) EXPECT_EQ(is_long_paste(row.text), row.long_paste) << row.text.size();
}

TEST(LongPaste, RemovedFromTheEndElseByItsLastOccurrence) {
  struct Row {
    std::string draft, pasted, after;
    bool removed;
  };
  // In the second row the draft does not end with the paste, so the later of two occurrences goes
  // and the spaces on both sides of it remain.
  const Row rows[] = {
      {"intro PASTE", "PASTE", "intro ", true},
      {"PASTE typed PASTE and more", "PASTE", "PASTE typed  and more", true},
      {"nothing here", "PASTE", "nothing here", false},
  };
  for (const Row& row : rows) {
    std::string draft = row.draft;
    EXPECT_EQ(remove_pasted_text(draft, row.pasted), row.removed) << row.draft;
    EXPECT_EQ(draft, row.after);
  }
}

TEST(LongPaste, BecomesADocumentUntilTheSixthIsRefused) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  const std::string big = std::string(6000, 'q');
  panel.session.composer_text = "look: " + big;
  // 6,000 characters without a line break pass the character limit alone, and the paste is cut off
  // the end of the draft.
  ASSERT_TRUE(capture_long_paste(panel, big));
  EXPECT_EQ(panel.session.composer_text, "look: ");
  ASSERT_EQ(panel.session.composer_documents.size(), 1u);
  EXPECT_EQ(panel.session.composer_documents[0].text, big);
  EXPECT_EQ(panel.composer_notice, "Long paste attached as pasted-text.txt");
  EXPECT_TRUE(panel.composer_focus_request);
  // With the first one this makes five documents. The appended digit makes each text different,
  // and none of these pastes is in the prompt box, so the capture succeeds with nothing to cut
  // out.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(capture_long_paste(panel, big + std::to_string(i)));
  EXPECT_EQ(panel.composer_notice, "Long paste attached as pasted-text-5.txt");
  // The sixth stays in the text; the refusal is the notice.
  panel.session.composer_text = big;
  // The refusal comes before any cutting, which is why the text checked next is complete.
  EXPECT_FALSE(capture_long_paste(panel, big));
  EXPECT_EQ(panel.session.composer_text, big);
  EXPECT_EQ(panel.session.composer_documents.size(), 5u);
  EXPECT_EQ(panel.composer_notice, "At most 5 document attachments \xE2\x80\x94 remove one to add another.");
  // A short paste is left alone.
  EXPECT_FALSE(capture_long_paste(panel, "short"));
}

// The field drops carriage returns and tabs from what it takes in; the
// paste is still found and cut out.
TEST(LongPaste, FoundAsTheFieldHoldsIt) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  std::string pasted;
  // 100 lines of 11 characters are only 1,100 characters, so it is the 100 line breaks, over the
  // limit of 79, that make this paste long.
  for (int i = 0; i < 100; ++i) pasted += "col\tvalue\r\n";
  std::string held;
  for (int i = 0; i < 100; ++i) held += "colvalue\n";
  // Text on both sides forces the search for the last occurrence, since the draft does not end
  // with the paste.
  panel.session.composer_text = "before " + held + "after";
  ASSERT_TRUE(capture_long_paste(panel, pasted));
  // The paste as given is not in the draft; only the second search, without tabs and carriage
  // returns, can leave this result.
  EXPECT_EQ(panel.session.composer_text, "before after");
}

TEST(ImageChord, FiresOncePerPressAndOnlyInTheFocusedBox) {
  AgentPanel panel;
  const struct {
    bool held, focused, fires;
  } frames[] = {{true, true, true},   {true, true, false},  {false, true, false},
                {true, false, false}, {false, true, false}, {true, true, true}};
  // One panel serves all frames because the chord state carries over. Frame 2 is the same press
  // still held, frame 4 is a press outside the box that is recorded without firing, and frame 6
  // fires again only because frame 5 released the chord.
  for (const auto& f : frames) EXPECT_EQ(image_chord_pressed(panel, f.held, f.focused), f.fires);
}

// The primary button's mode in the cases where it is easy to get wrong.
TEST(SendControls, ModeTable) {
  struct Row {
    const char* what;
    bool running;
    std::string text;
    bool image;
    BusySendMode busy;
    SendButtonMode mode;
    std::optional<ComposerRequest> alternate;
  };
  // The third row is the subtle one: with blank text and an image, a run keeps the primary button
  // on Stop while the image can still be queued through the alternate.
  const Row rows[] = {
      {"idle and empty", false, "", false, BusySendMode::Queue, SendButtonMode::Empty, std::nullopt},
      {"idle with only an image", false, "  ", true, BusySendMode::Queue, SendButtonMode::Send, std::nullopt},
      {"running with only an image", true, " ", true, BusySendMode::Queue, SendButtonMode::Stop,
       ComposerRequest::Queue},
      {"running, text, steer", true, "go", false, BusySendMode::Steer, SendButtonMode::Steer,
       ComposerRequest::Queue},
      {"running, text, queue", true, "go", false, BusySendMode::Queue, SendButtonMode::Queue,
       ComposerRequest::Steer},
      {"running and empty", true, "", false, BusySendMode::Steer, SendButtonMode::Stop, std::nullopt},
  };
  for (const Row& row : rows) {
    LiveSession s;
    s.running = row.running;
    s.composer_text = row.text;
    if (row.image) s.composer_images.push_back(ImageAttachment{"shot", testing::png_data_url(2, 2), {}, {}});
    // The computed mode is passed on to `alternate_button`, so the table checks the two functions
    // as a pair, as they are meant to be used.
    const SendButtonMode mode = send_button_mode(s, row.busy);
    EXPECT_EQ(mode, row.mode) << row.what;
    const std::optional<AlternateButton> alt = alternate_button(s, mode);
    // Compares optionals, so a missing button has to match an expected `nullopt` and a present one
    // its request.
    EXPECT_EQ(alt ? std::optional(alt->request) : std::nullopt, row.alternate) << row.what;
  }
  EXPECT_EQ(send_button_tooltip(SendButtonMode::Empty, std::nullopt), "Type a prompt to send (Ctrl+Enter)");
  EXPECT_EQ(send_button_tooltip(SendButtonMode::Send, "main-tree writer busy"),
            "Queued while main-tree writer busy");
}

TEST(SendControls, HeldQueueButtonCountsPromptsAndDrafts) {
  AgentPanel panel;
  panel.session.queue.resize(2);
  panel.prompt_drafts.resize(1);
  panel.session.queue_paused = true;
  const QueueButtonFace held = queue_button_face(panel, rgb(1, 2, 3));
  // Two queued prompts and one draft add up to 3, and while held the fixed colour replaces the
  // accent passed in.
  EXPECT_EQ(held.label, "\xEE\x8E\x9E 3");
  EXPECT_EQ(held.colour, rgb(255, 180, 84));
  panel.session.queue_paused = false;
  panel.session.queue.clear();
  panel.prompt_drafts.clear();
  const QueueButtonFace idle = queue_button_face(panel, rgb(1, 2, 3));
  // With the queue and the drafts both empty, neither a number nor a space follows the glyph.
  EXPECT_EQ(idle.label, "\xEE\x8D\x8C");
  EXPECT_EQ(idle.colour, rgb(1, 2, 3));
}

TEST(ChatDisplay, RecapTwiceReturnsToTheViewUnderneath) {
  AgentPanel panel;
  choose_chat_view_mode(panel, ChatViewMode::Timeline);
  EXPECT_TRUE(chat_view_mode_selected(panel.transcript_view, ChatViewMode::Timeline));
  EXPECT_TRUE(panel.ui_settings_dirty);
  // Cleared so that the later check can only fail if one of the two recap flips raises the flag
  // again.
  panel.ui_settings_dirty = false;
  choose_chat_view_mode(panel, ChatViewMode::Recap);
  EXPECT_TRUE(chat_view_mode_selected(panel.transcript_view, ChatViewMode::Recap));
  EXPECT_FALSE(chat_view_mode_selected(panel.transcript_view, ChatViewMode::Timeline));
  choose_chat_view_mode(panel, ChatViewMode::Recap);
  EXPECT_TRUE(chat_view_mode_selected(panel.transcript_view, ChatViewMode::Timeline));
  // The recap is not a setting.
  EXPECT_FALSE(panel.ui_settings_dirty);
  // Choosing a real view after the flips marks the settings dirty again, in contrast to the recap.
  choose_chat_view_mode(panel, ChatViewMode::Focus);
  EXPECT_TRUE(panel.transcript_view.focus_view);
  EXPECT_TRUE(panel.ui_settings_dirty);
}

TEST(ChatDisplay, FontSizeFromTheSlider) {
  EXPECT_EQ(chat_font_size_from_slider(std::numeric_limits<float>::quiet_NaN()), 12.0f);
  // Infinity gives the default of 12 and not the upper end of 18, because values that are not
  // finite are caught before clamping.
  EXPECT_EQ(chat_font_size_from_slider(std::numeric_limits<float>::infinity()), 12.0f);
  EXPECT_EQ(chat_font_size_from_slider(25.0f), 18.0f);
  EXPECT_EQ(chat_font_size_from_slider(3.0f), 10.0f);
  EXPECT_EQ(chat_font_size_from_slider(13.5f), 13.5f);
}

TEST(PlanBar, ApproveComesBackToAcceptEditsAndQueuesTheKickoff) {
  LiveSession s;
  s.plan_bar_visible = true;
  EXPECT_TRUE(plan_bar_shown(s));
  s.running = true;
  EXPECT_FALSE(plan_bar_shown(s));
  // The run has to end here; otherwise the last check would find the bar hidden by the run and
  // prove nothing about the approval.
  s.running = false;
  // An earlier kickoff is put in place to show that approval replaces it.
  s.pending_kickoff = PendingKickoff{"older", "older"};
  PermissionMode mode = PermissionMode::Bypass;
  approve_plan(s, mode);
  EXPECT_EQ(mode, PermissionMode::AcceptEdits);
  ASSERT_TRUE(s.pending_kickoff);
  EXPECT_EQ(s.pending_kickoff->display, kApprovePlanLabel);
  EXPECT_EQ(s.pending_kickoff->prompt, kApprovePlanPrompt);
  EXPECT_FALSE(plan_bar_shown(s));
}

TEST(DispatchCard, Percentages) {
  const struct {
    float score;
    std::int32_t pct;
  } rows[] = {{0.874f, 87},
              {0.125f, 13},
              {1.0f, 100},
              {std::numeric_limits<float>::quiet_NaN(), 0},
              {1e12f, std::numeric_limits<std::int32_t>::max()},
              {-1e12f, std::numeric_limits<std::int32_t>::min()}};
  // 0.125 is exact in binary, so 12.5 is a true half and rounds away from zero to 13. The scores
  // of 1e12 either way become 1e14 in size, far beyond 32 bits, and stop at the ends of the range.
  for (const auto& row : rows) EXPECT_EQ(dispatch_percent(row.score), row.pct) << row.score;
  Agent scout;
  scout.display_name = "Rook";
  scout.agent_class = AgentClass::Scout;
  EXPECT_EQ(dispatch_candidate_label(scout, 0.5f), "\xEE\xA9\xA4 Rook \xC2\xB7 scout \xC2\xB7 50%");
  EXPECT_EQ(posture_message_form(ToolPosture::ReadWeb), "read+web");
}

TEST(DispatchCard, CancelGivesTheTextBackOnlyToABlankBox) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  PendingDispatchConfirmation pending;
  pending.display_text = "held prompt";
  pending.prompt_text = "held prompt";
  panel.session.pending_dispatch = pending;
  // Two spaces count as blank, and the held text replaces them instead of being appended.
  panel.session.composer_text = "  ";
  cancel_pending_dispatch(panel, PanelGui{});
  EXPECT_FALSE(panel.session.pending_dispatch);
  EXPECT_EQ(panel.session.composer_text, "held prompt");
  // The first cancel emptied the session's held dispatch, so the local copy is stored again for
  // the second case.
  panel.session.pending_dispatch = pending;
  panel.session.composer_text = "typed meanwhile";
  cancel_pending_dispatch(panel, PanelGui{});
  // The held prompt is dropped here and the typed text stays as it was.
  EXPECT_EQ(panel.session.composer_text, "typed meanwhile");
}

// A prompt another project handed over and then cancelled here: that
// project hears it did not start instead of waiting for it.
TEST(DispatchCard, CancellingAHandedOverPromptAnswersItsProject) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  ParkedProject parked;
  parked.session = new_live_session(5);
  parked.session.session_root = "/tmp/origin";
  // The key is copied before `parked` is moved into the list, after which its session should no
  // longer be read.
  const std::string key = parked.session.mission_session_id;
  panel.parked_projects.push_back(std::move(parked));
  PendingDispatchConfirmation pending;
  pending.display_text = "do it";
  pending.prompt_text = "do it";
  panel.session.pending_dispatch = pending;
  panel.session.cross_project_origin =
      CrossProjectOrigin{"/tmp/origin", key, std::filesystem::path("/srv/api")};
  cancel_pending_dispatch(panel, PanelGui{});
  // The origin is cleared together with the dispatch, so a later cancel has nothing left to
  // answer.
  EXPECT_FALSE(panel.session.cross_project_origin);
  const LiveSession& origin = panel.parked_projects[0].session;
  ASSERT_FALSE(origin.transcript.empty());
  // The message lands in the parked session's transcript, not the foreground one, and names the
  // target by the last part of its path, "api".
  EXPECT_EQ(origin.transcript.back().text,
            "Cross-project work in api could not start: the operator cancelled it before it started.");
}

// A draft whose first image cannot be decoded: the one chip shows the
// second stored image, and removing it removes that one.
TEST(DraftCards, RemovingAChipRemovesTheImageItShows) {
  const std::string good = testing::png_data_url(3, 2);
  std::vector<PromptDraft> drafts(1);
  drafts[0].id = 7;
  drafts[0].images = {"data:image/png;base64,bm90IGFuIGltYWdl", good};
  const std::vector<DraftImageChip> chips = draft_image_chips(drafts[0].images);
  ASSERT_EQ(chips.size(), 1u);
  // The index and the name both follow the stored position: the second image is index 1 and
  // "image-2", although it is the only chip.
  EXPECT_EQ(chips[0].stored_index, 1u);
  EXPECT_EQ(chips[0].image.name, "image-2");
  EXPECT_TRUE(remove_draft_image(drafts, 7, chips[0].stored_index));
  ASSERT_EQ(drafts[0].images.size(), 1u);
  // What remains is the undecodable entry. Using the chip's position 0 instead of its stored index
  // would have removed that one.
  EXPECT_NE(drafts[0].images[0], good);
  // Index 5 lies past the one image left, and the next call names a draft that does not exist;
  // both are refused.
  EXPECT_FALSE(remove_draft_image(drafts, 7, 5));
  EXPECT_FALSE(remove_draft_image(drafts, 8, 0));
  // The capital letter is deliberate: only the exact word "workspace" switches the line to the
  // path.
  PromptDraftDoc doc{"n.txt", "src/n.txt", "Workspace", ""};
  EXPECT_EQ(draft_document_location(doc), "Workspace");
  doc.source = "workspace";
  EXPECT_EQ(draft_document_location(doc), "src/n.txt");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// One effect per frame: steer, else the hold flip, else the window; and
// the images pill counts every queued prompt's images.
TEST(UpNextStrip, PrecedenceAndImageTotal) {
  struct Row {
    QueueStripClicks clicks;
    bool paused, window;
  };
  // In the first row both clicks arrive together and only the hold takes effect, so the window
  // stays closed. The last row has no click and changes nothing.
  const Row rows[] = {{{.hold = true, .strip = true}, true, false},
                      {{.strip = true}, false, true},
                      {{}, false, false}};
  for (const Row& row : rows) {
    AgentPanel panel;
    panel.session = new_live_session(1);
    panel.session.queue.push_back(QueuedPrompt{"a", "a", {}, {}, {}, 1, {}});
    apply_queue_strip(panel, row.clicks);
    EXPECT_EQ(panel.session.queue_paused, row.paused);
    EXPECT_EQ(panel.session.queue_window_open, row.window);
  }
  LiveSession s;
  const ImageAttachment image{"i", testing::png_data_url(2, 2), {}, {}};
  s.queue.push_back(QueuedPrompt{"a", "a", {}, {image, image}, {}, 1, {}});
  s.queue.push_back(QueuedPrompt{"b", "b", {}, {}, {}, 2, {}});
  s.queue.push_back(QueuedPrompt{"c", "c", {}, {image}, {}, 3, {}});
  // The three prompts carry 2, 0 and 1 images, so a prompt without images adds nothing to the
  // total of 3.
  EXPECT_EQ(queue_strip_view(s)->images, 3u);
  s.queue.clear();
  // An empty queue yields no view at all, so a caller must test the result before using it.
  EXPECT_FALSE(queue_strip_view(s));
}

}  // namespace
}  // namespace mossvane
