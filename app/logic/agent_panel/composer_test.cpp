/*
 * Checks how a prompt typed in the agent panel is sent, queued or steered into a run, and how the
 * toolbar around it is labelled and coloured. Most tests fill panel.session, call one composer
 * function, and then compare its outcome value, the transcript and whatever the composer still
 * holds. A send or a queued prompt that names files is finished in steps: a job reads the files,
 * and frames pumped by drain_until bring the result back to the panel. Tests must therefore wait
 * for that landing before they look at launches or file contexts. The toolbar tests need no panel
 * and call the view functions on plain values.
 */
#include "agent_panel/composer.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "agent_panel/attachment_test_support.hpp"
#include "agent_panel/connections.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "providers/provider_choice.hpp"
#include "temp_dir.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TestGui;

// Creates missing parent folders first, so callers can name nested paths. Binary mode keeps the
// bytes exactly as given, and the temporary stream is closed at the end of the statement, so the
// file is complete when the helper returns.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Keeps transcript order and drops the other roles, so a test can compare the complete list of
// notes or errors without caring which turns lie between them.
std::vector<std::string> texts_of(const LiveSession& s, TurnRole role) {
  std::vector<std::string> out;
  for (const TranscriptItem& item : s.transcript) {
    if (item.role == role) out.push_back(item.text);
  }
  return out;
}

// The picture is the same 2 by 2 PNG each time; only the name differs, which is enough for tests
// that count attachments.
ImageAttachment image_named(std::string name) {
  ImageAttachment image;
  image.name = std::move(name);
  image.data_url = testing::png_data_url(2, 2);
  return image;
}

// A panel with a connected model (a ready account) whose launches are
// recorded instead of started.
class Composer : public ::testing::Test {
 protected:
  // Sets up the state in which a send can succeed: a fresh conversation and an account snapshot
  // that is already present. The second value of the account entry is its readiness; a test that
  // wants a different answer replaces or resets panel.connections.
  Composer() {
    panel.session = new_live_session(1);
    panel.gh_checked = true;
    Account account;
    account.id = "acc";
    account.provider = "ollama";
    account.label = "Local";
    account.enabled = true;
    panel.connections = ConnectionSnapshot{};
    panel.connections->accounts.push_back({account, true});
    // Leaves the traces a test looks for: the conversation is marked as running and gets its User
    // turn, and the arguments are kept for inspection. Nothing clears running afterwards, so a
    // test that sends again in the same conversation has to do it.
    panel.run_services.launch_override = [this](LiveSession& s, const RouteChoice&, LaunchArgs args,
                                                const LaunchServices&) {
      s.running = true;
      TranscriptItem user;
      user.role = TurnRole::User;
      user.text = args.display_text;
      s.transcript.push_back(user);
      launches.push_back(std::move(args));
    };
    // Appends rather than replaces, so a skill recorded twice would show up as two entries.
    services.record_skills_used = [this](const fs::path&, const std::vector<std::string>& slugs) {
      recorded_skills.insert(recorded_skills.end(), slugs.begin(), slugs.end());
    };
  }
  // Each test that expects a launch calls this before it sends. The ASSERT macro returns without a
  // value on failure, which is why the helper is void.
  void keep_roster() { ASSERT_TRUE(testing::keep_roster_copy(panel, gui, tmp.path())); }
  // An empty root means that no workspace is open. Model and permission mode are fixed because
  // these tests do not vary them.
  SendOutcome send(std::optional<fs::path> root) {
    return send_composer_prompt(panel, gui.gui(), root, "m", PermissionMode::AcceptEdits, services);
  }
  SendOutcome send() { return send(tmp.path()); }
  // Frames until every sent prompt has its file context and has started.
  bool context_landed() {
    // A prompt stays in sends_resolving from the send until it has started, so an empty set means
    // the launches can be checked. The result has to be asserted, since it tells whether the
    // condition was reached.
    return testing::drain_until(panel, gui, tmp.path(), [this] { return panel.sends_resolving.empty(); });
  }

  // Declared first and so destroyed last: the panel, whose workspace this folder is, goes before
  // it.
  testing::TempDir tmp;
  AgentPanel panel;
  TestGui gui;
  SendServices services;
  // In the order of the launches, so front() is the first run and back() the latest.
  std::vector<LaunchArgs> launches;
  std::vector<std::string> recorded_skills;
};

TEST(ComposerRequests, CtrlEnterTable) {
  // One composer state and the request expected from it. The mode matters only for the rows in
  // which a run is active.
  struct Row {
    std::string text;
    bool image;
    bool running;
    BusySendMode mode;
    ComposerRequest want;
  };
  // Blank text counts as no text, yet an image alone is enough to send while idle. During a run
  // the same lone image gives None, because the key then needs words to queue or steer. With
  // words, the mode alone decides between Queue and Steer.
  const std::vector<Row> rows = {
      {"hi", false, false, BusySendMode::Queue, ComposerRequest::Send},
      {"   ", false, false, BusySendMode::Queue, ComposerRequest::None},
      {"", true, false, BusySendMode::Queue, ComposerRequest::Send},
      {"", true, true, BusySendMode::Queue, ComposerRequest::None},
      {"more", false, true, BusySendMode::Queue, ComposerRequest::Queue},
      {"more", false, true, BusySendMode::Steer, ComposerRequest::Steer},
  };
  for (const Row& row : rows) {
    // A new conversation for each row keeps one row's images and text out of the next.
    LiveSession s = new_live_session(1);
    s.composer_text = row.text;
    if (row.image) s.composer_images.push_back(image_named("a.png"));
    s.running = row.running;
    EXPECT_EQ(command_enter_request(s, row.mode), row.want) << "'" << row.text << "' running " << row.running;
  }
  // A document counts like an image here: it can be sent without any text.
  LiveSession document_only = new_live_session(2);
  document_only.composer_documents.push_back(ContextAttachment{"notes.md", "notes.md"});
  EXPECT_EQ(command_enter_request(document_only, BusySendMode::Queue), ComposerRequest::Send);
}

TEST_F(Composer, ASlashCommandRunsAndLeavesTheAttachments) {
  // The spaces around the command show that it is recognised after trimming. Only the text is used
  // up; the picture stays for the next real prompt, and the note is the command's own answer to an
  // empty queue.
  panel.session.composer_text = " /cancel ";
  panel.session.composer_images.push_back(image_named("shot.png"));
  EXPECT_EQ(send(), SendOutcome::Slash);
  EXPECT_TRUE(panel.session.composer_text.empty());
  EXPECT_EQ(panel.session.composer_images.size(), 1u);
  EXPECT_EQ(texts_of(panel.session, TurnRole::Note),
            std::vector<std::string>{"Nothing queued to cancel (a dispatch already running keeps going)."});
  EXPECT_TRUE(launches.empty());
}

TEST_F(Composer, OnlySpacesAreNotSentAndStay) {
  panel.session.composer_text = "   ";
  // Ignored means untouched: the spaces are not trimmed away and no turn or note is added.
  EXPECT_EQ(send(), SendOutcome::Ignored);
  EXPECT_EQ(panel.session.composer_text, "   ");
  EXPECT_TRUE(panel.session.transcript.empty());
}

// A send before the first look at the accounts is back is neither refused
// nor sent to no one: it waits in the composer and goes once the look says
// what is connected (then as any send would: started, or the Account
// Manager when nothing is).
TEST_F(Composer, ASendBeforeTheAccountsAreReadWaitsAndGoesOnceTheyAre) {
  keep_roster();
  // Both passes share one panel, so the lines below put back everything the previous pass changed:
  // conversation, Account Manager request, launches and snapshot.
  for (const bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "an account is ready" : "nothing is connected");
    panel.session = new_live_session(connected ? 10 : 11);
    panel.account_manager_request = false;
    launches.clear();
    // No snapshot at all means the accounts have not been read yet. That differs from an empty
    // snapshot, which says they were read and none was found, and which gives NoModel at once.
    panel.connections.reset();
    panel.connections_checking = true;  // the look is on its way
    panel.session.composer_text = "run the tests";
    EXPECT_EQ(send(), SendOutcome::AwaitingAccounts);
    EXPECT_EQ(panel.session.composer_text, "run the tests");
    EXPECT_FALSE(panel.account_manager_request);
    EXPECT_TRUE(texts_of(panel.session, TurnRole::Note).empty());
    // The wait is announced in the composer notice and not in the transcript, so no note is left
    // behind once the prompt goes.
    EXPECT_EQ(panel.composer_notice, std::string(awaiting_accounts_notice()));
    // Nothing to take while the look is out.
    EXPECT_FALSE(take_send_after_accounts(panel));

    // Delivers the answer through the same channel a finished look would use. Sending is not
    // enough: the drain has to run before the panel sees the snapshot and the waiting send can be
    // taken.
    ConnectionSnapshot snap;
    Account account;
    account.id = "acc";
    account.provider = "ollama";
    account.enabled = true;
    // In the second pass the account exists and is enabled but is not ready, which counts as
    // nothing connected.
    snap.accounts.push_back({account, connected});
    ASSERT_TRUE(panel.connection_results.sender.send(std::move(snap)));
    ASSERT_TRUE(drain_connection_results(panel, gui.gui()));

    // Another conversation in front takes nothing; the one that sent, once.
    const std::string key = panel.session.mission_session_id;
    panel.session.mission_session_id = "another";
    EXPECT_FALSE(take_send_after_accounts(panel));
    panel.session.mission_session_id = key;
    EXPECT_TRUE(take_send_after_accounts(panel));
    // Taking is a one-time step; a second true would send the same prompt twice.
    EXPECT_FALSE(take_send_after_accounts(panel));
    EXPECT_FALSE(panel.composer_notice.has_value());

    // Taking only gives permission. The text never left the composer, so an ordinary send follows
    // and now finds a snapshot to decide by.
    if (connected) {
      EXPECT_EQ(send(), SendOutcome::Sent);
      ASSERT_TRUE(context_landed());
      ASSERT_EQ(launches.size(), 1u);
      EXPECT_EQ(launches[0].display_text, "run the tests");
    } else {
      EXPECT_EQ(send(), SendOutcome::NoModel);
      EXPECT_TRUE(panel.account_manager_request);
      EXPECT_TRUE(launches.empty());
    }
  }
}

TEST_F(Composer, WithoutAModelTheAccountManagerIsAskedForAndTheTextStays) {
  // An empty snapshot is a definite answer, so the send reports NoModel instead of waiting for the
  // accounts.
  panel.connections = ConnectionSnapshot{};
  // The cached value claims a model while the snapshot has none. If the send relied on the cache,
  // it would go past this check and not open the Account Manager.
  panel.connected_model_cache = true;  // a stale answer is asked again
  panel.session.composer_text = "fix the build";
  EXPECT_EQ(send(), SendOutcome::NoModel);
  EXPECT_TRUE(panel.account_manager_request);
  EXPECT_EQ(panel.session.composer_text, "fix the build");
  EXPECT_EQ(
      texts_of(panel.session, TurnRole::Note),
      std::vector<std::string>{"Connect a model first \xE2\x80\x94 bring your own API key or subscription in "
                               "the Account Manager (opening now), then send your message again."});
}

TEST_F(Composer, WithoutAWorkspaceTheTurnShowsAWarningAndTheImagesStay) {
  panel.session.composer_images = {image_named("a.png"), image_named("b.png")};
  // The refusal comes as a turn followed by its error. The images are in that turn and in the
  // composer as well, so the operator can open a workspace and send again without attaching them
  // anew.
  EXPECT_EQ(send(std::nullopt), SendOutcome::NoWorkspace);
  ASSERT_EQ(panel.session.transcript.size(), 2u);
  EXPECT_EQ(panel.session.transcript[0].role, TurnRole::User);
  EXPECT_EQ(panel.session.transcript[0].text, "2 image attachments");
  EXPECT_EQ(panel.session.transcript[0].images.size(), 2u);
  EXPECT_EQ(texts_of(panel.session, TurnRole::Error), std::vector<std::string>{"No workspace open."});
  EXPECT_EQ(panel.session.composer_images.size(), 2u);
  EXPECT_TRUE(launches.empty());
}

TEST_F(Composer, TwoImagesAloneSendAnEmptyPromptUnderTheirSummary) {
  keep_roster();
  panel.session.composer_images = {image_named("a.png"), image_named("b.png")};
  EXPECT_EQ(send(), SendOutcome::Sent);
  // The composer is emptied by the send itself, before any file context has landed. The same check
  // after the landing shows that nothing is put back.
  EXPECT_TRUE(panel.session.composer_images.empty());
  ASSERT_TRUE(context_landed());
  ASSERT_EQ(launches.size(), 1u);
  // The summary is for the transcript only. The prompt stays empty, so the model gets the two
  // images and not a sentence the operator never wrote.
  EXPECT_EQ(launches[0].display_text, "2 image attachments");
  EXPECT_EQ(launches[0].prompt, "");
  EXPECT_EQ(launches[0].images.size(), 2u);
  EXPECT_TRUE(panel.session.composer_images.empty());
}

TEST_F(Composer, APickedSkillWithoutTextSendsItsTemplateAndRecordsItsUse) {
  keep_roster();
  // One name gives two forms: the turn shows it as picked, \"/Start Feature\", while the use is
  // recorded under the slug \"start-feature\".
  panel.session.picked_skill = PickedSkill{"Start Feature", "Plan first."};
  EXPECT_EQ(send(), SendOutcome::Sent);
  ASSERT_TRUE(context_landed());
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].display_text, "/Start Feature");
  // The template ends right after its \"Request:\" line because no text was typed; typed words
  // would follow there.
  EXPECT_EQ(launches[0].prompt,
            "You are applying the \"Start Feature\" skill. Follow its instructions for this request.\n\nPlan "
            "first.\n\n---\n\nRequest:\n");
  EXPECT_FALSE(panel.session.picked_skill);
  EXPECT_EQ(recorded_skills, std::vector<std::string>{"start-feature"});
}

TEST_F(Composer, AnAtInsideAWordGivesTheTipBeforeTheRun) {
  keep_roster();
  // The @ has a letter before it, so it starts no mention and nothing is attached. The message is
  // sent all the same; the tip is only a note, and its place at index 0 shows that it comes before
  // the User turn.
  panel.session.composer_text = "mail me at someone@example.org";
  EXPECT_EQ(send(), SendOutcome::Sent);
  ASSERT_TRUE(context_landed());
  ASSERT_GE(panel.session.transcript.size(), 2u);
  EXPECT_EQ(panel.session.transcript[0].text,
            "Tip: type @ followed by a workspace path (for example @src/main.rs) to attach file contents as "
            "read-only context. Up to 5 files are attached per message.");
  EXPECT_EQ(panel.session.transcript[1].role, TurnRole::User);
}

// Notes of real mentions resolved in a real workspace.
TEST_F(Composer, MentionNotesListThreeAndCountTheRest) {
  // Only f1.txt to f9.txt exist. The m names used in the last row are never written, so they fail
  // as missing files.
  for (int i = 1; i <= 9; ++i) write_file(tmp / fmt::format("f{}.txt", i), "text");
  struct Row {
    std::string prompt;
    std::vector<std::string> notes;
  };
  // Two limits meet here: five files are attached, and three names are listed in a problem note.
  // With nine mentions, five are attached and four left out, so f6 to f8 are named and the rest
  // becomes \"+1 more\". With five missing files, three are named and \"+2 more\" follows; five is
  // within the limit, so no omission note appears.
  const std::vector<Row> rows = {
      {"@f1.txt @f2.txt @f3.txt @f4.txt @f5.txt @f6.txt",
       {"Resolving 6 @ file mention(s) as run context...",
        "Attached file context: f1.txt, f2.txt, f3.txt, f4.txt, f5.txt",
        "Only the first 5 @ file mentions were attached; omitted: f6.txt. Split extra files into a follow-up "
        "message if needed."}},
      {"@f1.txt @f2.txt @f3.txt @f4.txt @f5.txt @f6.txt @f7.txt @f8.txt @f9.txt",
       {"Resolving 9 @ file mention(s) as run context...",
        "Attached file context: f1.txt, f2.txt, f3.txt, f4.txt, f5.txt",
        "Only the first 5 @ file mentions were attached; omitted: f6.txt, f7.txt, f8.txt, +1 more. Split "
        "extra "
        "files into a follow-up message if needed."}},
      {"@m1 @m2 @m3 @m4 @m5",
       {"Resolving 5 @ file mention(s) as run context...",
        "Some @ file context could not be attached: m1 (file does not exist); m2 (file does not exist); m3 "
        "(file "
        "does not exist); +2 more. Fix the path or pick a completion from the @ menu, then send again."}},
  };
  keep_roster();
  for (const Row& row : rows) {
    // The rows reuse one conversation. The transcript is cleared so that the notes belong to this
    // row alone, and running is reset because the recorded launch has set it.
    panel.session.transcript.clear();
    panel.session.running = false;
    panel.session.composer_text = row.prompt;
    ASSERT_EQ(send(), SendOutcome::Sent);
    ASSERT_TRUE(context_landed());
    EXPECT_EQ(texts_of(panel.session, TurnRole::Note), row.notes) << row.prompt;
  }
  // The last row found none of its files and was launched anyway, with no context; missing files
  // do not hold back a prompt.
  EXPECT_EQ(launches.back().file_contexts.size(), 0u);
  EXPECT_EQ(launches.front().file_contexts.size(), 5u);
}

// The send hands the file reads and the skill record to a job: the frame
// goes on while the job waits (here on the brain's record), the prompt
// shows its resolving note at once, and the run starts when the context
// lands, on the conversation that sent although another is in front now.
TEST_F(Composer, TheContextIsReadOffTheFrameAndTheRunStartsWhereItWasSent) {
  write_file(tmp / "f1.txt", "one");
  keep_roster();
  // The gate holds the job at a known point. A shared_future is used because the callback must be
  // copyable, which a plain future is not; the callback owns its copy of it.
  std::promise<void> brain_free;
  std::shared_future<void> gate = brain_free.get_future().share();
  // Atomic because the job sets it on another thread while the test polls it.
  std::atomic<bool> recording{false};
  services.record_skills_used = [&, gate](const fs::path&, const std::vector<std::string>& slugs) {
    recording = true;
    gate.wait();
    recorded_skills.insert(recorded_skills.end(), slugs.begin(), slugs.end());
  };
  panel.session.composer_text = "look at @f1.txt";
  panel.session.picked_skill = PickedSkill{"Review", "Be strict."};
  ASSERT_EQ(send(), SendOutcome::Sent);
  // From here until brain_free is set, the job is known to be blocked in the record. The checks
  // that follow therefore see the state between send and start and do not depend on timing.
  ASSERT_TRUE(testing::eventually([&] { return recording.load(); }));
  EXPECT_TRUE(panel.session.composer_text.empty());
  EXPECT_EQ(texts_of(panel.session, TurnRole::Note),
            std::vector<std::string>{"Resolving 1 @ file mention(s) as run context..."});
  EXPECT_TRUE(launches.empty());

  // The same conversation sends nothing more until its prompt has started.
  panel.session.composer_text = "and then";
  // The second text must not overtake the first prompt or start a run beside it. It is refused
  // without being lost, and the checks at the end find it in the same conversation.
  EXPECT_EQ(send(), SendOutcome::Ignored);
  EXPECT_EQ(panel.session.composer_text, "and then");

  const std::string sender = panel.session.mission_session_id;
  // Moves the sending conversation to the background before the gate opens, so the launch is
  // certain to happen while another one is in front.
  panel.background_sessions.push_back(std::exchange(panel.session, new_live_session(2)));
  brain_free.set_value();
  ASSERT_TRUE(context_landed());
  ASSERT_EQ(launches.size(), 1u);
  // The turn shows the skill it applied before the operator's words.
  EXPECT_EQ(launches[0].display_text, "/Review look at @f1.txt");
  ASSERT_EQ(launches[0].file_contexts.size(), 1u);
  EXPECT_EQ(launches[0].file_contexts[0].path, "f1.txt");
  EXPECT_EQ(recorded_skills, std::vector<std::string>{"review"});
  // The conversation in front gets neither the notes nor the turn; both must be found in the
  // background one, which is matched by its id.
  EXPECT_TRUE(panel.session.transcript.empty());
  const LiveSession& sent = panel.background_sessions.at(0);
  EXPECT_EQ(sent.mission_session_id, sender);
  EXPECT_TRUE(sent.running);
  EXPECT_EQ(texts_of(sent, TurnRole::Note),
            (std::vector<std::string>{"Resolving 1 @ file mention(s) as run context...",
                                      "Attached file context: f1.txt"}));
  EXPECT_EQ(texts_of(sent, TurnRole::User), std::vector<std::string>{"/Review look at @f1.txt"});
  EXPECT_EQ(sent.composer_text, "and then");
}

TEST_F(Composer, QueueLabelsImagesAndNumbersByQueueLength) {
  panel.session.running = true;
  panel.session.composer_images.push_back(image_named("only.png"));
  // Called directly, queueing accepts a lone image, although the Ctrl+Enter table above gives None
  // for that case during a run.
  ASSERT_TRUE(queue_composer_prompt(panel, gui.gui(), tmp.path()));
  ASSERT_EQ(panel.session.queue.size(), 1u);
  // One image uses the singular label without a number; two would read \"2 image attachments\".
  EXPECT_EQ(panel.session.queue[0].display, "Image attachment");
  // Steering it carries the image notice (the image itself stays behind).
  EXPECT_TRUE(
      queued_prompt_text(panel.session.queue[0])
          ->ends_with("\n\n[1 image were queued with this prompt; they are not attached to this steer]"));
  EXPECT_TRUE(panel.session.composer_images.empty());

  // The outer spaces are trimmed before queueing. The suffix is added to the prompt that runs,
  // while the note for the third item shows the words alone.
  panel.session.composer_text = " second ";
  ASSERT_TRUE(queue_composer_prompt(panel, gui.gui(), tmp.path()));
  panel.session.composer_text = "third";
  ASSERT_TRUE(queue_composer_prompt(panel, gui.gui(), tmp.path()));
  EXPECT_EQ(panel.session.queue[1].prompt, "second" + std::string(queued_task_suffix()));
  // The number is the length of the queue after adding, image item included: one image and two
  // texts make this #3.
  EXPECT_EQ(texts_of(panel.session, TurnRole::Note).back(),
            "\xEE\x86\x9A queued item #3 (runs after the current mission): third");
  EXPECT_TRUE(panel.session.dirty);
  EXPECT_FALSE(queue_composer_prompt(panel, gui.gui(), tmp.path()));  // nothing left to queue
}

// A queued prompt's @ files are read on a job, not while queueing: it takes
// its place in the queue at once, gets its file context in whichever
// conversation holds it by then, and the queue starts it only after that.
TEST_F(Composer, AQueuedPromptReadsItsFilesOnAJobAndStartsOnceTheyAreIn) {
  keep_roster();
  write_file(tmp.path() / "notes.txt", "remember this");
  panel.session.running = true;
  panel.session.composer_text = "first @notes.txt";
  ASSERT_TRUE(queue_composer_prompt(panel, gui.gui(), tmp.path()));
  panel.session.composer_text = "second";
  ASSERT_TRUE(queue_composer_prompt(panel, gui.gui(), tmp.path()));
  ASSERT_EQ(panel.session.queue.size(), 2u);
  EXPECT_EQ(panel.session.queue[0].display, "first @notes.txt");
  EXPECT_EQ(panel.session.queue[1].display, "second");
  EXPECT_TRUE(panel.session.queue[0].file_contexts.empty());
  // Only the first prompt names a file, so its id alone is being read. The second has nothing to
  // wait for.
  EXPECT_EQ(panel.queued_contexts_reading, std::set<std::uint64_t>{panel.session.queue[0].id});
  EXPECT_EQ(texts_of(panel.session, TurnRole::Note),
            (std::vector<std::string>{
                "\xEE\x86\x9A queued item #1 (runs after the current mission): first @notes.txt",
                "\xEE\x86\x9A queued item #2 (runs after the current mission): second"}));

  // The run ends before the file is in: the queue waits for it.
  panel.session.running = false;
  // The second prompt is ready, yet it is not started in place of the first. The queue keeps its
  // order and waits for the item at its head.
  EXPECT_FALSE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  EXPECT_TRUE(launches.empty());

  // The file lands in the conversation that queued it, now in the background.
  panel.background_sessions.push_back(std::exchange(panel.session, new_live_session(2)));
  ASSERT_TRUE(
      testing::drain_until(panel, gui, tmp.path(), [this] { return panel.queued_contexts_reading.empty(); }));
  EXPECT_TRUE(panel.session.queue.empty());
  // Brings the original conversation back to the front, since start_next_queued_prompt works on
  // panel.session.
  std::swap(panel.session, panel.background_sessions.at(0));
  ASSERT_EQ(panel.session.queue.size(), 2u);
  ASSERT_EQ(panel.session.queue[0].file_contexts.size(), 1u);
  EXPECT_EQ(panel.session.queue[0].file_contexts[0].path, "notes.txt");
  EXPECT_EQ(panel.session.queue[0].file_contexts[0].contents, "remember this");
  EXPECT_TRUE(panel.session.dirty);

  ASSERT_TRUE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].display_text, "first @notes.txt");
  EXPECT_EQ(launches[0].file_contexts, (std::vector<FileContext>{{"notes.txt", "remember this", false}}));
  // A start takes exactly one item off the front; the second waits for the next turn.
  ASSERT_EQ(panel.session.queue.size(), 1u);
  EXPECT_EQ(panel.session.queue[0].display, "second");
}

// A runtime that has stopped (the program is ending) takes no job. The
// files are then not read on this thread instead: the send and the queue
// fail with a warning and the composer keeps everything.
TEST_F(Composer, WithoutAJobTheFilesAreNotReadAndTheComposerKeepsThePrompt) {
  write_file(tmp.path() / "f1.txt", "one");
  keep_roster();
  // Must come before the first send: from here on the runtime accepts no job, so the file reads
  // cannot be handed over.
  panel.runtime->shutdown();
  const std::string warning =
      "Mossvane is closing and takes no more work: this message was not sent and is still in the composer.";
  // Fills each kind of content the composer holds, so that kept() notices if a failed attempt
  // drops one of them. It is called again before the queue attempt, which makes both attempts
  // start alike.
  const auto fill = [this] {
    panel.session.composer_text = "look at @f1.txt";
    panel.session.composer_images = {image_named("shot.png")};
    panel.session.composer_documents = {ContextAttachment{"notes.md", "notes.md"}};
  };
  const auto kept = [this] {
    const LiveSession& s = panel.session;
    return s.composer_text == "look at @f1.txt" && s.composer_images.size() == 1 &&
           s.composer_documents.size() == 1;
  };

  fill();
  panel.session.picked_skill = PickedSkill{"Review", "Be strict."};
  EXPECT_EQ(send(), SendOutcome::NotStarted);
  EXPECT_TRUE(kept());
  ASSERT_TRUE(panel.session.picked_skill);
  EXPECT_EQ(panel.session.picked_skill->name, "Review");
  EXPECT_EQ(texts_of(panel.session, TurnRole::Error), std::vector<std::string>{warning});
  // No \"Resolving\" note may remain, as it would announce a read that never began. The pending
  // set and the skill record must be untouched for the same reason.
  EXPECT_TRUE(texts_of(panel.session, TurnRole::Note).empty());
  EXPECT_TRUE(panel.sends_resolving.empty());
  EXPECT_TRUE(recorded_skills.empty());
  EXPECT_TRUE(launches.empty());

  // Clearing the transcript makes the warning expected below the queue's own and not the one left
  // by the send.
  panel.session.transcript.clear();
  panel.session.running = true;
  fill();
  EXPECT_FALSE(queue_composer_prompt(panel, gui.gui(), tmp.path()));
  EXPECT_TRUE(kept());
  EXPECT_TRUE(panel.session.queue.empty());
  EXPECT_TRUE(panel.queued_contexts_reading.empty());
  EXPECT_EQ(texts_of(panel.session, TurnRole::Error), std::vector<std::string>{warning});
  EXPECT_TRUE(texts_of(panel.session, TurnRole::Note).empty());

  // A queued prompt with no files to read needs no job.
  panel.session.composer_text = "plain words";
  // The attached document would need a read just like a mention, so it is removed as well. The
  // image stays attached and does not prevent queueing without a job.
  panel.session.composer_documents.clear();
  EXPECT_TRUE(queue_composer_prompt(panel, gui.gui(), tmp.path()));
  EXPECT_EQ(panel.session.queue.size(), 1u);
}

TEST_F(Composer, ASteerReachesTheRunButAfterItsEndTheTextStays) {
  panel.session.running = true;
  panel.session.composer_text = "  ";
  EXPECT_EQ(steer_composer_prompt(panel), SteerOutcome::Empty);

  panel.session.composer_text = "use the other API";
  panel.session.composer_images.push_back(image_named("keep.png"));
  EXPECT_EQ(steer_composer_prompt(panel), SteerOutcome::Steered);
  // Taking the texts also empties the inbox, so the later check sees only what arrived after this
  // point.
  EXPECT_EQ(panel.session.steer_inbox->take_texts(), std::vector<std::string>{"use the other API"});
  EXPECT_TRUE(panel.session.composer_text.empty());
  // A steer carries words only. The image stays in the composer for a later prompt instead of
  // vanishing.
  EXPECT_EQ(panel.session.composer_images.size(), 1u);
  EXPECT_EQ(texts_of(panel.session, TurnRole::Note).back(), "\xE2\x86\x92 steered: use the other API");

  // The run ended: its queue is closed.
  (void)panel.session.steer_inbox->close();
  panel.session.composer_text = "and add tests";
  EXPECT_EQ(steer_composer_prompt(panel), SteerOutcome::RunEnded);
  EXPECT_EQ(panel.session.composer_text, "and add tests");
  ASSERT_EQ(texts_of(panel.session, TurnRole::Error).size(), 1u);
  EXPECT_TRUE(panel.session.steer_inbox->take_texts().empty());
}

TEST_F(Composer, QueueStripHoldAndSteer) {
  EXPECT_FALSE(queue_strip_view(panel.session));
  QueuedPrompt item;
  // Longer than the 72 characters the strip allows, so the label has to be shortened in the
  // middle.
  item.display = std::string(100, 'a');
  item.prompt = "do it";
  item.id = 1;
  panel.session.queue.push_back(item);
  // The view is a copy of the state at this moment and has to be asked for again after each
  // change.
  QueueStripView view = *queue_strip_view(panel.session);
  EXPECT_EQ(view.label, ellipsize_middle(std::string(100, 'a'), 72));
  EXPECT_EQ(view.hold_label, "Hold");
  EXPECT_EQ(view.hold_accent, rgb(255, 180, 84));
  EXPECT_FALSE(view.steer_offered);  // no run

  // Hold is a toggle: the first press pauses the queue and turns the button into Resume, the
  // second lets it go on.
  apply_queue_strip(panel, {.hold = true});
  view = *queue_strip_view(panel.session);
  EXPECT_EQ(view.hold_label, "Resume");
  EXPECT_EQ(view.hold_accent, rgb(57, 217, 138));
  apply_queue_strip(panel, {.hold = true});
  EXPECT_FALSE(panel.session.queue_paused);

  panel.session.running = true;
  EXPECT_TRUE(queue_strip_view(panel.session)->steer_offered);
  // Both flags are set, as when a click on the button also counts as a click on the strip around
  // it. The item goes to the run and the queue window stays closed.
  apply_queue_strip(panel, {.steer = true, .strip = true});  // the steer wins
  EXPECT_TRUE(panel.session.queue.empty());
  EXPECT_FALSE(panel.session.queue_window_open);
  EXPECT_EQ(panel.session.steer_inbox->take_texts(), std::vector<std::string>{"do it"});
}

TEST_F(Composer, InsertingDocumentsIntoTheText) {
  LiveSession& s = panel.session;
  // A pasted document has no file to point to, so inserting it writes its contents into the text.
  // A workspace document is inserted as an @ mention of its path instead.
  s.composer_documents.push_back(
      ContextAttachment{"log.txt", "log.txt", DocumentSource::Paste, 5, 1, "lines"});
  insert_composer_document(s, 0);
  EXPECT_EQ(s.composer_text, "lines");
  s.composer_text = "see";
  s.composer_documents.push_back(ContextAttachment{"main.rs", "src/main.rs", DocumentSource::Workspace});
  // Inserting also removes the document from the list, so main.rs is now at index 0 and index 3
  // does not exist. The valid insert then joins \"see\" and the mention with one space.
  insert_composer_document(s, 3);  // beyond the list: ignored
  insert_composer_document(s, 0);
  EXPECT_EQ(s.composer_text, "see @src/main.rs");
  EXPECT_TRUE(s.composer_documents.empty());
}

TEST_F(Composer, FilesDroppedAttachTheTextOnesAndNameTheOther) {
  write_file(tmp / "a.md", "# notes");
  write_file(tmp / "b.txt", "plain");
  // The explicit length of 4 is needed because the first byte is zero; without it the string would
  // end there and the file would be empty.
  write_file(tmp / "c.bin", std::string("\x00\xff\xfe\x01", 4));
  // The unreadable file stands between two good ones to show that it does not stop the rest. The
  // good ones keep the order in which they were dropped.
  attach_dropped_files(panel, gui.gui(), {tmp / "a.md", tmp / "c.bin", tmp / "b.txt"}, tmp.path());
  ASSERT_EQ(panel.session.composer_documents.size(), 2u);
  EXPECT_EQ(panel.session.composer_documents[0].context_path, "a.md");
  EXPECT_EQ(panel.session.composer_documents[1].context_path, "b.txt");
  // The notice of the failed file was cleared by the success after it.
  attach_dropped_files(panel, gui.gui(), {tmp / "c.bin"}, tmp.path());
  EXPECT_EQ(panel.composer_notice, "Not a text document or image: c.bin");
}

TEST_F(Composer, TheChooserRunsAsAJobAndACancelChangesNothing) {
  write_file(tmp / "notes.md", "# notes");
  std::vector<FilesPickerRequest> asked;
  // One answer for each opening of the chooser: first an empty list, which is how a cancel
  // arrives, then a chosen file. The picker removes each answer as it gives it, so the size of the
  // list tells how many times it has run.
  std::vector<std::vector<fs::path>> answers = {{}, {tmp / "notes.md"}};
  FilesPicker picker = [&](const FilesPickerRequest& request) {
    asked.push_back(request);
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  };
  ASSERT_TRUE(start_attach_picker(panel, gui.gui(), AttachKind::Documents, tmp.path(), picker));
  // A cancel leaves nothing in the panel to wait for, so the wait watches the used-up answer
  // instead.
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return answers.size() == 1; }));
  EXPECT_TRUE(panel.session.composer_documents.empty());
  ASSERT_TRUE(start_attach_picker(panel, gui.gui(), AttachKind::Documents, tmp.path(), picker));
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(),
                                   [&] { return !panel.session.composer_documents.empty(); }));
  EXPECT_EQ(panel.session.composer_documents[0].context_path, "notes.md");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].filter_name, "Documents");
  // The filter is the last argument, with its name before the bar and the patterns after it.
  EXPECT_EQ(files_picker_args(attach_picker_request(AttachKind::Images)).back(),
            "--file-filter=Images | *.png *.jpg *.jpeg *.gif *.webp");
}

// Adds a configuration sandbox to the panel, because the test below causes the effort setting to
// be stored on disk.
class ComposerChipText : public Composer {
 protected:
  testing::ConfigSandbox sandbox;
};

TEST_F(ComposerChipText, EffortCorrectionWritesTheEffortFile) {
  panel.provider = SubscriptionProvider::Codex;
  panel.codex_model = "gpt-5.5";
  panel.reasoning_effort = ReasoningEffort::Auto;
  panel.permission_mode = PermissionMode::AcceptEdits;
  // Building the chip also changes the panel: with this Codex model, Auto is corrected to Medium,
  // and the new value is both shown and stored. The two flags say whether a model is connected and
  // whether the layout is compact.
  const ComposerChip chip = composer_chip(panel, "grok-4.6", true, false);
  EXPECT_EQ(panel.reasoning_effort, ReasoningEffort::Medium);
  EXPECT_NE(chip.full.find(" \xC2\xB7 Medium \xC2\xB7 Accept"), std::string::npos) << chip.full;
  EXPECT_EQ(chip.min_width, 148.0f);
  // The file is written by a job.
  std::string stored;
  (void)testing::eventually([&] {
    std::ifstream in(*reasoning_effort_path());
    stored.clear();
    in >> stored;
    return stored == "medium";
  });
  EXPECT_EQ(stored, "medium");

  // A selected account shows no effort; compact narrows the chip.
  panel.selected_account = AccountSelection{"acc", "llama3"};
  const ComposerChip compact = composer_chip(panel, "grok-4.6", true, true);
  EXPECT_EQ(compact.full.find("Medium"), std::string::npos) << compact.full;
  EXPECT_EQ(compact.min_width, 118.0f);
  // Nothing connected.
  const ComposerChip none = composer_chip(panel, "grok-4.6", false, false);
  EXPECT_TRUE(none.full.starts_with("Connect a model")) << none.full;
  EXPECT_EQ(none.hover, "No model connected yet - click to set one up");
}

TEST(ComposerToolbar, SessionStatisticsAndGauge) {
  LiveSession s = new_live_session(1);
  EXPECT_FALSE(session_stats(s));
  s.session_tokens = 1000;
  s.session_cache_read = 2000;  // more cached than processed
  s.context_window = 1000;
  // The context in use is the prompt plus the cached tokens: 800 + 100 = 900 of 1000, which gives
  // both the 90% in the label and the 0.9 of the gauge. The 2000 cached against 1000 session
  // tokens give 200%, and the fresh count stops at 0 instead of going negative.
  s.last_usage = remote_event::Usage{.prompt_tokens = 800, .cache_read_tokens = 100};
  const SessionStats stats = *session_stats(s);
  EXPECT_EQ(stats.label, "Session: 1k tok \xC2\xB7 200% cached \xC2\xB7 ctx 900/1k (90%)");
  EXPECT_NE(stats.hover.find("\xE2\x89\x88 0 fresh"), std::string::npos) << stats.hover;
  EXPECT_FLOAT_EQ(*stats.context_fraction, 0.9f);
  EXPECT_NE(stats.gauge_hover->find("close to the model's limit"), std::string::npos);
  // One sample from each band: red close to the limit, amber in the middle, green with plenty of
  // room. The exact borders between them are not pinned down here.
  EXPECT_EQ(context_gauge_colour(0.9f), rgb(208, 87, 87));
  EXPECT_EQ(context_gauge_colour(0.6f), rgb(216, 162, 0));
  EXPECT_EQ(context_gauge_colour(0.3f), rgb(76, 194, 106));
}

TEST(ComposerToolbar, ColoursFromTheThemeRoles) {
  const Rgba accent = rgb(192, 222, 255);
  const Rgba widget = rgb(60, 60, 60);
  const Rgba weak = Rgba{132, 132, 132, 153};
  const Rgba extreme = rgb(10, 10, 10);
  const ToolbarColours on = toolbar_colours(accent, widget, weak, extreme, true);
  // A factor scales all four channels, alpha included, and rounds to the nearest value. For 0.45,
  // 60 becomes 27 and 255 becomes 114.75, so 115.
  EXPECT_EQ(on.attach_fill, (Rgba{27, 27, 27, 115}));       // 0.45
  EXPECT_EQ(on.attach_stroke, (Rgba{144, 167, 191, 191}));  // 0.75
  EXPECT_EQ(on.chip, accent);
  EXPECT_EQ(on.chip_fill, (Rgba{21, 21, 21, 89}));        // 0.35
  EXPECT_EQ(on.chip_stroke, (Rgba{125, 144, 166, 166}));  // 0.65
  EXPECT_EQ(on.usage_fill, on.chip_fill);
  EXPECT_EQ(on.usage_stroke, on.chip_stroke);
  EXPECT_EQ(on.gauge_track, extreme);
  const ToolbarColours off = toolbar_colours(accent, widget, weak, extreme, false);
  EXPECT_EQ(off.chip, weak);
  // The weak colour is already translucent and is scaled the same way: 132 * 0.65 = 85.8 gives 86,
  // and its alpha 153 * 0.65 = 99.45 gives 99.
  EXPECT_EQ(off.chip_stroke, (Rgba{86, 86, 86, 99}));
  EXPECT_EQ(off.usage_stroke, on.usage_stroke);  // the usage button keeps the accent
}

TEST(ComposerToolbar, HoverRingGrowsWithItsAnimation) {
  // At rest there is no ring at all, and a value below zero is treated as rest.
  EXPECT_FALSE(hover_ring_at(0));
  EXPECT_FALSE(hover_ring_at(-1));
  // Halfway and full fit straight lines that do not begin at zero: grow is 1 + 1.5t, so 1.75 and
  // then 2.5, and strength is 0.45 + 0.3t, so 0.6 and then 0.75.
  const HoverRing half = *hover_ring_at(0.5f);
  EXPECT_FLOAT_EQ(half.grow, 1.75f);
  EXPECT_FLOAT_EQ(half.width, 1.4f);
  EXPECT_FLOAT_EQ(half.strength, 0.6f);
  const HoverRing full = *hover_ring_at(1);
  EXPECT_FLOAT_EQ(full.grow, 2.5f);
  EXPECT_FLOAT_EQ(full.width, 1.8f);
  EXPECT_FLOAT_EQ(full.strength, 0.75f);
}

TEST(ComposerToolbar, RunNoteAndSandboxBadgeSeparators) {
  LiveSession s = new_live_session(1);
  s.model_label = "claude-sonnet-4.5-extended-context-preview";
  EXPECT_FALSE(run_model_note(s, SandboxMode::Off));  // idle
  s.running = true;
  const ToolbarLabel note = *run_model_note(s, SandboxMode::Off);
  // The visible name is cut to 22 characters, while the hover text keeps it whole.
  EXPECT_EQ(note.text, ellipsize_middle("claude-sonnet-4.5-extended-context-preview", 22));
  EXPECT_EQ(note.hover,
            "This run is using claude-sonnet-4.5-extended-context-preview. Campaign missions can bind a "
            "different model than the composer picker; the picker still sets the next prompt.");
  EXPECT_FALSE(note.dot);  // sandbox off, no tokens
  // The dot separates the note from something shown beside it. Either a sandbox badge or a token
  // count is enough to need one.
  EXPECT_TRUE(run_model_note(s, SandboxMode::Advisory)->dot);
  s.session_tokens = 10;
  EXPECT_TRUE(run_model_note(s, SandboxMode::Off)->dot);

  EXPECT_FALSE(sandbox_badge(SandboxMode::Off, 10));
  const ToolbarLabel advisory = *sandbox_badge(SandboxMode::Advisory, 0);
  EXPECT_EQ(advisory.text, "\xEE\x90\x8A sandboxed (advisory)");
  // The badge looks only at the tokens for its dot, so an active sandbox alone does not give it
  // one.
  EXPECT_FALSE(advisory.dot);  // no tokens yet
  const ToolbarLabel os = *sandbox_badge(SandboxMode::Os, 5);
  EXPECT_EQ(os.text, "\xEE\x90\x8C OS-sandboxed");
  EXPECT_TRUE(os.hover.starts_with("OS sandbox (bubblewrap)"));
  EXPECT_TRUE(os.dot);
}

TEST(ComposerToolbar, GrokUsageAddressIsHttpsOnly) {
  // Outer spaces are removed, and the scheme is compared without regard to case, but the address
  // comes back as it was written, capitals included.
  EXPECT_EQ(grok_usage_address(" https://grok.com/usage "), "https://grok.com/usage");
  EXPECT_EQ(grok_usage_address("HTTPS://x.test/u"), "HTTPS://x.test/u");
  EXPECT_FALSE(grok_usage_address("http://grok.com/usage"));
  EXPECT_FALSE(grok_usage_address("file:///etc/passwd"));
  // The right scheme is not enough; something has to follow it.
  EXPECT_FALSE(grok_usage_address("https://"));
}

}  // namespace
}  // namespace mossvane
