/*
 * Drives the slash commands through `handle_slash_command` on a real panel, then checks the
 * helpers around them: the grammar, the menu and phone skill prompts. The fixture shares one
 * temporary folder, panel, test interface and set of services, and each test replaces only the
 * services it needs. Commands that read files or call a model post a job, so their notes and state
 * changes show only after `drain_until` has landed the job's update. Refusals and plain panel
 * edits are checked straight after the call. Atomics and held workers show which thread did the
 * work and in what order.
 */
#include "agent_panel/slash_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "agent_panel/attachment_test_support.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/transcript/transcript_test_support.hpp"
#include "git_repo.hpp"
#include "providers/request_helpers.hpp"
#include "run/compaction.hpp"
#include "temp_dir.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::note_texts;
using testing::TempDir;
using testing::TestGui;
using testing::transcript_item;

// Members are destroyed in reverse order of declaration, so the panel goes before the temporary
// folder it was pointed at.
class Slash : public ::testing::Test {
 protected:
  // The session root is set to the temporary folder, so what a command stores for the
  // conversation, such as the compaction archive checked below, lands there and not in a real
  // workspace.
  Slash() {
    panel.session = new_live_session(1);
    panel.session.session_root = tmp.path();
  }
  // Only starts the command: nothing is drained here. A test of a job-backed command has to wait
  // with `drain_until` before it looks at the outcome.
  void run(const SlashCommand& command) {
    handle_slash_command(panel, gui.gui(), command, tmp.path(), services);
  }
  // Gives an empty string while there is no note, which lets a test wait for the first one with
  // `!last_note().empty()`. That wait means something only if the transcript held no note when the
  // command was sent.
  std::string last_note() const {
    const auto notes = note_texts(panel.session);
    return notes.empty() ? std::string() : notes.back();
  }
  TempDir tmp;
  AgentPanel panel;
  TestGui gui;
  SlashCommandServices services;
};

// A dispatch leaves two traces, a queue entry and a transcript item with its card. Cancelling has
// to remove both, or the chat would go on showing a card for work that will not run.
TEST_F(Slash, CancelTwiceWithOneQueuedDispatch) {
  run(slash::Dispatch{"Engineer", "add tests"});
  ASSERT_EQ(panel.dispatch_queue.size(), 1u);
  EXPECT_EQ(panel.dispatch_queue.back().specialist, "Engineer");
  EXPECT_EQ(panel.dispatch_queue.back().task, "add tests");
  ASSERT_EQ(panel.session.transcript.size(), 1u);
  ASSERT_TRUE(panel.session.transcript[0].dispatch_card);

  run(slash::Cancel{});
  EXPECT_TRUE(panel.dispatch_queue.empty());
  // The whole list is compared, so dispatching itself must not have added a note of its own.
  EXPECT_EQ(note_texts(panel.session), std::vector<std::string>{"Cancelled the last queued dispatch."});
  for (const auto& t : panel.session.transcript) EXPECT_FALSE(t.dispatch_card);
  run(slash::Cancel{});
  EXPECT_EQ(last_note(), "Nothing queued to cancel (a dispatch already running keeps going).");

  // A task of blanks counts as no task. The command answers with the usage text, and the queue
  // must stay empty afterwards.
  run(slash::Dispatch{"", "  "});
  EXPECT_EQ(last_note(),
            "Usage: /dispatch [specialist:] <task>  \xE2\x80\x94 e.g. /dispatch Engineer: add a dark-mode "
            "toggle to "
            "the header");
  EXPECT_TRUE(panel.dispatch_queue.empty());
}

// With `choose_campaign` empty there is nothing to ask, so the first note is there at once,
// without draining. Once both services are set, the note and the start arrive with the job's
// answer.
TEST_F(Slash, RunCampaignWithoutACampaign) {
  run(slash::RunCampaign{"camp_x"});
  EXPECT_EQ(last_note(), "No runnable campaign found. Plan one with CampaignPlan first.");
  std::string started;
  // Echoes the reference into the title, which makes the trimming visible: " x " has to arrive as
  // "x" to give "Dark mode x".
  services.choose_campaign = [](const fs::path&, std::string_view ref) {
    return std::optional(std::pair<std::string, std::string>{"camp_1", "Dark mode " + std::string(ref)});
  };
  services.start_campaign = [&](AgentPanel&, const fs::path&, const std::string& id, std::string_view label) {
    started = id + "/" + std::string(label);
    return true;
  };
  run(slash::RunCampaign{" x "});
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return !started.empty(); }));
  EXPECT_EQ(last_note(), "Run campaign: Dark mode x");
  EXPECT_EQ(started, "camp_1/campaign start");
}

// Choosing the campaign reads the campaign stores, so both ways of running
// one (the menu's entry, the command sent) choose it on a job; the note and
// the start come with the answer, on the conversation that asked.
TEST_F(Slash, RunCampaignChoosesTheCampaignOnAJob) {
  std::atomic<int> reads{0};
  // Set if the lookup ever runs on the test's own thread, which here plays the interface thread.
  // Both this and the counter are atomic because the job writes them while the test goes on.
  std::atomic<bool> on_this_thread{false};
  const std::thread::id here = std::this_thread::get_id();
  std::vector<std::string> references;
  services.choose_campaign = [&](const fs::path&, std::string_view ref) {
    ++reads;
    if (std::this_thread::get_id() == here) on_this_thread = true;
    references.emplace_back(ref);
    return ref == "none" ? std::nullopt
                         : std::optional(std::pair<std::string, std::string>{"camp_1", "Dark mode"});
  };
  std::vector<std::string> started;
  services.start_campaign = [&](AgentPanel&, const fs::path&, const std::string& id, std::string_view) {
    started.push_back(id);
    return true;
  };
  // `run-campaign` is the last built-in and is present only when a campaign title is given, so
  // `back()` finds it.
  const SlashCatalogEntry entry = builtin_slash_entries(std::string("Dark mode")).back();
  ASSERT_EQ(entry.trigger, "run-campaign");

  // The menu completes the command with what was typed after it; sending
  // it runs it.
  panel.session.composer_text = "/run-campaign camp_1";
  accept_slash_entry(panel, gui.gui(), entry, tmp.path(), services);
  // The typed argument survives completion; a plain "/run-campaign " here would lose which
  // campaign the operator meant. The read count stays at zero because accepting an entry runs
  // nothing.
  EXPECT_EQ(panel.session.composer_text, "/run-campaign camp_1");
  EXPECT_EQ(reads.load(), 0);
  run(slash::RunCampaign{"camp_1"});
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return started.size() == 1; }));
  EXPECT_EQ(last_note(), "Run campaign: Dark mode");

  // Sent while another conversation is in front: the note goes to the one
  // that sent.
  run(slash::RunCampaign{"none"});
  const std::string sender = panel.session.mission_session_id;
  // Moves the asking conversation to the background before the answer lands. An update applied to
  // whichever conversation is in front would put its note in session 2.
  panel.background_sessions.push_back(std::exchange(panel.session, new_live_session(2)));
  // The moved conversation already carries the note of the first run, so waiting for a non-empty
  // list would end at once. The wait is for a last note that differs from that one.
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] {
    return !note_texts(panel.background_sessions.at(0)).empty() &&
           note_texts(panel.background_sessions.at(0)).back() != "Run campaign: Dark mode";
  }));
  EXPECT_EQ(note_texts(panel.background_sessions.at(0)).back(),
            "No runnable campaign found. Plan one with CampaignPlan first.");
  EXPECT_TRUE(panel.session.transcript.empty());
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(references, (std::vector<std::string>{"camp_1", "none"}));
  EXPECT_EQ(reads.load(), 2);
  EXPECT_FALSE(on_this_thread.load());

  // A runtime that has stopped takes no job: nothing is read here instead.
  panel.session = std::move(panel.background_sessions.at(0));
  panel.background_sessions.clear();
  // With the runtime shut down the job cannot be posted. The command has to say so in a note and
  // must not fall back to reading the stores on this thread, so the count stays at 2.
  ensure_agent_runtime(panel).shutdown();
  run(slash::RunCampaign{"camp_1"});
  EXPECT_EQ(last_note(), "Mossvane is closing and takes no more work: the campaign was not started.");
  EXPECT_EQ(reads.load(), 2);
  EXPECT_EQ(panel.session.mission_session_id, sender);
}

// Covers the two ways /compact ends without compacting. The fresh chat is judged on the job, so
// its note needs a drain; the refusal during a run comes at once, as the run still owns the
// history.
TEST_F(Slash, CompactOnAFreshChatAndDuringARun) {
  run(slash::Compact{});
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return !last_note().empty(); }));
  EXPECT_EQ(last_note(), "Nothing to compact yet \xE2\x80\x94 the conversation is still small.");
  EXPECT_EQ(panel.session.transcript.size(), 1u);
  // The added note alone makes the conversation dirty, although no message changed.
  EXPECT_TRUE(panel.session.dirty);

  panel.session.running = true;
  run(slash::Compact{});
  EXPECT_EQ(last_note(),
            "Compaction waits until the current run ends \xE2\x80\x94 the run is still using this context.");
}

TEST_F(Slash, CompactFreesOldTurnsThroughTheSummariser) {
  const std::string question(4000, 'q');
  const std::string answer(4000, 'a');
  // Twelve exchanges make 24 messages of 4000 characters, 96000 in all or about 24000 estimated
  // tokens, well over `kCompactFoldTokens` (8000).
  for (int i = 0; i < 12; ++i) {
    panel.session.api_messages.emplace_back(api_message::User{question});
    panel.session.api_messages.emplace_back(api_message::Assistant{answer, {}});
  }
  const std::size_t before = panel.session.api_messages.size();
  // Stands in for the model call, so the test needs no provider and the summary is fixed text.
  services.summariser = [](std::string_view, std::string_view) -> Result<std::string> {
    return std::string("they asked twelve questions");
  };
  run(slash::Compact{});
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return !last_note().empty(); }));
  // `rfind` with position 0 is a "starts with" test; the number of tokens freed follows it and is
  // left open.
  EXPECT_EQ(last_note().rfind("Compacted \xE2\x80\x94 freed ~", 0), 0u) << last_note();
  // Fewer messages, not only shorter ones: with a summary the old turns are replaced, whereas the
  // cut without one only shortens texts in place.
  EXPECT_LT(panel.session.api_messages.size(), before);
  EXPECT_TRUE(conversation_is_well_formed(panel.session.api_messages));
  // The compacted turns were archived for the model to read back.
  EXPECT_TRUE(fs::exists(tmp / ".mossvane/cache/compaction-history"));
  // Only the note was added: compaction changes what the model is sent, not what the operator sees
  // in the transcript.
  EXPECT_TRUE(panel.session.transcript.size() == 1u);
}

// What /compact cuts without a summariser, by the size of the history the
// model is sent: small chats stay whole, a long chat loses its middle, and
// a few very long replies are folded too, all but the newest exchange.
TEST(CompactCut, BySizeOfTheHistorySent) {
  struct Case {
    const char* name;
    std::size_t messages;
    std::size_t chars;
    std::size_t cut;
  };
  // Tokens are characters / 4. The first pass spares the first two and last eight messages, so 24
  // messages lose 24 - 10 = 14. At 1000 characters that is enough. At 4000 the ten spared messages
  // alone hold 40000 characters, 10000 tokens, over the 8000 limit, so all but the newest two are
  // cut: 22. Four or ten messages are wholly spared by the first pass and are cut only by size,
  // giving 2 and 8. Six of 4000 make 6000 tokens and stay whole.
  for (const Case& c : std::vector<Case>{{"fresh", 0, 0, 0},
                                         {"small talk", 6, 100, 0},
                                         {"a few replies under the fold", 6, 4000, 0},
                                         {"a long chat", 24, 1000, 14},
                                         {"a long chat of long replies", 24, 4000, 22},
                                         {"four huge replies (256 KB)", 4, 64 * 1024, 2},
                                         {"ten long replies", 10, 16 * 1024, 8}}) {
    SCOPED_TRACE(c.name);
    std::vector<ApiMessage> messages;
    for (std::size_t i = 0; i < c.messages; ++i) {
      if (i % 2 == 0) {
        messages.emplace_back(api_message::User{std::string(c.chars, 'q')});
      } else {
        messages.emplace_back(api_message::Assistant{std::string(c.chars, 'a'), {}});
      }
    }
    // A copy for comparison, since the cut works on `messages` in place.
    const std::vector<ApiMessage> original = messages;
    EXPECT_EQ(cut_long_texts_for_compact(messages), c.cut);
    // The newest exchange is never cut.
    for (std::size_t i = messages.size() >= 2 ? messages.size() - 2 : 0; i < messages.size(); ++i)
      EXPECT_EQ(messages[i], original[i]);
    if (c.cut > 0) {
      EXPECT_LT(conversation_char_count(messages), conversation_char_count(original));
    }
  }
}

// Two replies of 128 KB make about 65536 estimated tokens in just four messages. A rule that
// looked only at the number of messages would call this chat small and free nothing.
TEST_F(Slash, CompactFoldsAFewVeryLongReplies) {
  for (int i = 0; i < 2; ++i) {
    panel.session.api_messages.emplace_back(api_message::User{"tell me everything"});
    panel.session.api_messages.emplace_back(api_message::Assistant{std::string(128 * 1024, 'a'), {}});
  }
  run(slash::Compact{});
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return !last_note().empty(); }));
  EXPECT_EQ(last_note().rfind("Compacted \xE2\x80\x94 freed ~", 0), 0u) << last_note();
  EXPECT_TRUE(conversation_is_well_formed(panel.session.api_messages));
}

TEST_F(Slash, TidyMentionsTheWatermarkPastIt) {
  // 160 turns sit exactly on the watermark, which does not yet count as past it; the one added
  // below makes 161 and brings in the extra wording.
  for (int i = 0; i < 160; ++i) panel.session.transcript.push_back(TranscriptItem());
  run(slash::Tidy{});
  ASSERT_TRUE(panel.session.pending_kickoff);
  EXPECT_EQ(panel.session.pending_kickoff->display, "Tidy this project's chat");
  EXPECT_NE(panel.session.pending_kickoff->prompt.find("(160 live turns); do not start a second chat."),
            std::string::npos)
      << panel.session.pending_kickoff->prompt;

  // Past the watermark, and while a run works the prompt waits in the queue.
  panel.session.transcript.push_back(TranscriptItem());
  panel.session.running = true;
  run(slash::Tidy{});
  // While a run works, the prompt joins the queue behind it instead of becoming the pending
  // kickoff, which is left for an idle conversation.
  ASSERT_EQ(panel.session.queue.size(), 1u);
  EXPECT_NE(panel.session.queue.front().prompt.find(
                "(161 live turns, already past the auto-fold watermark); do not start"),
            std::string::npos);
}

// The kickoff depends on what the folder holds: a bare one gets "Start this project", one with
// sources gets the memory prompt. Both are set by the job's update, so each half waits for
// `pending_kickoff`.
TEST_F(Slash, ProjectInitialisation) {
  initialize_project(panel, gui.gui(), tmp.path());
  EXPECT_FALSE(panel.session.pending_kickoff) << "the folder is read on a job, not in the frame";
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(),
                                   [&] { return panel.session.pending_kickoff.has_value(); }));
  EXPECT_EQ(panel.session.pending_kickoff->display, "Start this project");
  EXPECT_EQ(tmp.read(".mossvane/initialized.json"), "{\"initialized\":true}\n");
  EXPECT_TRUE(is_project_initialized(tmp.path()));
  // The cached answer is refreshed along with the marker; a stale "not initialised" would
  // otherwise outlive the file just written.
  EXPECT_EQ(panel.initialized_cache.first, tmp.path());
  EXPECT_TRUE(panel.initialized_cache.second);

  testing::GitTestRepo repo;
  repo.dir().write("CMakeLists.txt", "project(x)\n");
  repo.dir().write("src/main.cpp", "int main() {}\n");
  repo.git({"add", "."});
  repo.git({"commit", "-m", "start"});
  // A marker that already exists has to keep its content, checked at the end of this part. The
  // sources are committed first, so the marker is not part of the commit.
  repo.dir().write(".mossvane/initialized.json", "hand written");
  // Cleared because the next wait is for a kickoff to appear; the one left from the first folder
  // would end it at once.
  panel.session.pending_kickoff.reset();
  initialize_project(panel, gui.gui(), repo.path());
  ASSERT_TRUE(testing::drain_until(panel, gui, repo.path(),
                                   [&] { return panel.session.pending_kickoff.has_value(); }));
  EXPECT_EQ(panel.session.pending_kickoff->display, "Initialize project memory");
  EXPECT_EQ(
      panel.session.pending_kickoff->prompt.rfind(
          "Initialize this project's memory so future agents can build, launch, and write code that fits "
          "the repo.",
          0),
      0u);
  EXPECT_EQ(repo.dir().read(".mossvane/initialized.json"), "hand written");

  panel.session.pending_kickoff.reset();
  // During a run neither the project start nor the memory review may set a kickoff, and the review
  // flag has to stay off too. Once the run has ended, the same review call sets both.
  panel.session.running = true;
  initialize_project(panel, gui.gui(), tmp.path());
  start_memory_review(panel);
  EXPECT_FALSE(panel.session.pending_kickoff);
  EXPECT_FALSE(panel.session.memory_review);
  panel.session.running = false;
  start_memory_review(panel);
  EXPECT_EQ(panel.session.pending_kickoff->display, "Review my memory");
  EXPECT_TRUE(panel.session.memory_review);
}

TEST_F(Slash, ClearFoldsTheSeasonAndKeepsTheChat) {
  TranscriptItem user;
  user.role = TurnRole::User;
  user.text = "remember this";
  panel.session.transcript.push_back(user);
  panel.session.session_id = "0f0e0d0c-0b0a-4908-8706-050403020100";
  run(slash::Clear{});
  // The fresh rail begins with the fold note, and the reset is saved.
  EXPECT_EQ(
      note_texts(panel.session),
      std::vector<std::string>{"Folded 1 older turns into Memory \xE2\x80\x94 same chat, lighter rail. Raw "
                               "words stay recoverable. Started with \"remember this\"."});
  EXPECT_EQ(panel.session.transcript.size(), 1u);
  EXPECT_TRUE(panel.session.dirty);
  // Clearing keeps the conversation's identity: only the transcript is folded, so the id it is
  // stored under must not change.
  EXPECT_EQ(panel.session.session_id, "0f0e0d0c-0b0a-4908-8706-050403020100");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(SlashGrammar, ParseTable) {
  struct Row {
    std::string text;
    std::optional<SlashCommand> want;
  };
  // A dispatch prefix counts as a specialist only in some shapes. "Engineer: fix the header"
  // splits at the colon, but four words before it, or nothing after it, leave the whole line as
  // the task. A bare "/dispatch" still parses, with an empty task, so that the handler can answer
  // with the usage note. Commands without arguments refuse trailing words.
  const std::vector<Row> rows = {
      {" /clear ", slash::Clear{}},
      {"/compact", slash::Compact{}},
      {"/tidy", slash::Tidy{}},
      {"/cancel", slash::Cancel{}},
      {"/compact please", std::nullopt},
      {"/clear now", std::nullopt},
      {"/Clear", std::nullopt},
      {"/dispatchx", std::nullopt},
      {"hello", std::nullopt},
      {"/run-campaign", slash::RunCampaign{""}},
      {"/run-campaign   Ship it ", slash::RunCampaign{"Ship it"}},
      {"/run-campaigns", std::nullopt},
      {"/dispatch Engineer: fix the header", slash::Dispatch{"Engineer", "fix the header"}},
      {"/dispatch one two three four: fix", slash::Dispatch{"", "one two three four: fix"}},
      {"/dispatch Engineer:", slash::Dispatch{"", "Engineer:"}},
      {"/dispatch", slash::Dispatch{"", ""}},
      {"/dispatch add a test", slash::Dispatch{"", "add a test"}},
  };
  for (const Row& row : rows) {
    const std::optional<SlashCommand> got = parse_slash_command(row.text);
    ASSERT_EQ(got.has_value(), row.want.has_value()) << row.text;
    if (!got) continue;
    // The command structs have no equality operator, so the variant's alternative is compared by
    // index first and the fields of the two that carry text one by one.
    ASSERT_EQ(got->index(), row.want->index()) << row.text;
    if (const auto* d = std::get_if<slash::Dispatch>(&*got)) {
      EXPECT_EQ(d->specialist, std::get<slash::Dispatch>(*row.want).specialist) << row.text;
      EXPECT_EQ(d->task, std::get<slash::Dispatch>(*row.want).task) << row.text;
    }
    if (const auto* r = std::get_if<slash::RunCampaign>(&*got)) {
      EXPECT_EQ(r->reference, std::get<slash::RunCampaign>(*row.want).reference) << row.text;
    }
  }
}

std::vector<std::string> triggers(const std::vector<SlashCatalogEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.trigger);
  return out;
}

// All skills made here share one path; the menu tests tell them apart by the trigger made from the
// name, "Doc Check" becoming "doc-check".
Skill skill_named(std::string name) {
  Skill s;
  s.name = std::move(name);
  s.description = "d";
  s.skill_md_path = "/w/.mossvane/skills/x/SKILL.md";
  return s;
}

TEST(SlashMenu, ScoringAndOrder) {
  std::vector<Skill> skills;
  for (const char* name : {"Doc Check", "Clean Up", "Alpha", "Beta", "Gamma", "Delta"})
    skills.push_back(skill_named(name));
  const auto catalog = slash_catalog(std::string("Ship v2"), skills);
  EXPECT_EQ(catalog[3].desc, "Run the campaign \xE2\x80\x9CShip v2\xE2\x80\x9D to completion (autonomous).");
  // Four built-ins and six skills make ten entries. An empty query keeps catalog order and the cap
  // of 8 drops the last two, gamma and delta.
  EXPECT_EQ(triggers(filter_slash_entries(catalog, "")),
            (std::vector<std::string>{"clear", "compact", "tidy", "run-campaign", "doc-check", "clean-up",
                                      "alpha", "beta"}));
  // Triggers that begin with the query come first, so "clean-up" moves ahead of "run-campaign",
  // where a later word begins with it. Within each group the catalog order holds.
  EXPECT_EQ(triggers(filter_slash_entries(catalog, "c")),
            (std::vector<std::string>{"clear", "compact", "clean-up", "run-campaign", "doc-check"}));
  EXPECT_EQ(triggers(filter_slash_entries(catalog, "clear")), std::vector<std::string>{"clear"});
  EXPECT_EQ(triggers(filter_slash_entries(builtin_slash_entries(std::nullopt), "")),
            (std::vector<std::string>{"clear", "compact", "tidy"}));
  EXPECT_TRUE(slash_mode("/c", false));
  EXPECT_FALSE(slash_mode("/c\nmore", false));
  EXPECT_FALSE(slash_mode("/c", true));
  EXPECT_EQ(slash_query("/CoMp args"), "comp");
}

TEST(SlashMenu, SelectionWrapsAndResetsOnANewQuery) {
  std::optional<std::string> stored;
  // Starts out of range on purpose: the first query counts as changed, so the selection goes back
  // to 0. Up from 0 then wraps to 2, Down from 2 wraps to 0, and one more Down gives the 1 that is
  // accepted.
  std::size_t index = 5;
  EXPECT_FALSE(step_menu(stored, index, "c", 3, false, false, false));
  EXPECT_EQ(index, 0u);
  (void)step_menu(stored, index, "c", 3, true, false, false);
  EXPECT_EQ(index, 2u);
  (void)step_menu(stored, index, "c", 3, false, true, false);
  EXPECT_EQ(index, 0u);
  (void)step_menu(stored, index, "c", 3, false, true, false);
  EXPECT_EQ(step_menu(stored, index, "c", 3, false, false, true), 1u);
  // The changed query resets the selection before the accept key is looked at, so Enter takes the
  // new list's first entry and not the old index 1.
  EXPECT_EQ(step_menu(stored, index, "co", 3, false, false, true), 0u);
}

TEST_F(Slash, AcceptingEntriesClearsTheText) {
  const fs::path skill_dir = tmp.path() / ".mossvane" / "skills" / "ship-it";
  fs::create_directories(skill_dir);
  std::ofstream(skill_dir / "SKILL.md")
      << "---\nname: Ship It\ndescription: ship\n---\nRun the checks, then tag.\n";
  const auto skills = list_skills(tmp.path());
  ASSERT_EQ(skills.size(), 1u);
  const auto catalog = slash_catalog(std::nullopt, skills);
  panel.session.composer_text = "/ship";
  accept_slash_entry(panel, gui.gui(), catalog.back(), tmp.path());
  // The text goes at once, before the job has read the file; the picked skill follows when it
  // lands.
  EXPECT_TRUE(panel.session.composer_text.empty());
  // The skill file is read by a job.
  ASSERT_TRUE(
      testing::drain_until(panel, gui, tmp.path(), [&] { return panel.session.picked_skill.has_value(); }));
  EXPECT_EQ(panel.session.picked_skill->name, "Ship It");
  EXPECT_EQ(panel.session.picked_skill->instructions, "Run the checks, then tag.");

  // A skill entry outside the skills folders is dropped silently: once its
  // job and a later one on the same single worker have landed, nothing is
  // picked.
  panel.session.picked_skill.reset();
  SlashCatalogEntry outside{"evil", "d", tmp.path() / "SKILL.md", "skill"};
  std::ofstream(tmp.path() / "SKILL.md") << "# Evil\n";
  panel.session.composer_text = "/evil";
  // Holding the worker queues both jobs before either can start. They then run in posting order,
  // so the later one landing shows that the refused one is done.
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));
  accept_slash_entry(panel, gui.gui(), outside, tmp.path());
  EXPECT_TRUE(panel.session.composer_text.empty());
  bool later_landed = false;
  ASSERT_TRUE(post_panel_job(panel, gui.gui(), [&later_landed]() -> PanelUpdate {
    // The flag is set in the returned update, not in the job body, so it turns true only when the
    // panel applies that update.
    return [&later_landed](AgentPanel&, const PanelGui&) { later_landed = true; };
  }));
  worker.release();
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return later_landed; }));
  EXPECT_FALSE(panel.session.picked_skill);

  // Clearing an empty conversation only resets it.
  run(slash::Clear{});
  // No fold note appears, as there were no turns to fold.
  EXPECT_TRUE(panel.session.transcript.empty());
}

// Tab or Enter on a built-in only completes it into the box; nothing runs
// until it is sent, and a sent command that would fold or compact a
// conversation waits for the operator's yes.
TEST_F(Slash, TheMenuCompletesCommandsAndDestructiveOnesAskFirst) {
  panel.session.transcript.push_back(transcript_item(TurnRole::User, "keep me"));
  panel.session.transcript.push_back(transcript_item(TurnRole::Assistant, "kept"));
  const std::vector<SlashCatalogEntry> catalog = builtin_slash_entries(std::nullopt);
  for (const char* typed : {"/cl", "/clear", "/com"}) {
    const std::vector<SlashCatalogEntry> entries = filter_slash_entries(catalog, slash_query(typed));
    ASSERT_FALSE(entries.empty()) << typed;
    panel.session.composer_text = typed;
    accept_slash_entry(panel, gui.gui(), entries.front(), tmp.path(), services);
    // The trailing space is part of the completion, and the parser trims it when the line is sent.
    // Even a fully typed "/clear" is only completed, never run.
    EXPECT_EQ(panel.session.composer_text, "/" + entries.front().trigger + " ") << typed;
    EXPECT_TRUE(panel.composer_caret_to_end);
    EXPECT_EQ(panel.session.transcript.size(), 2u) << typed << " ran at once";
  }

  struct Case {
    SlashCommand command;
    std::string text;
    bool held;
  };
  const std::vector<Case> cases = {
      {slash::Clear{}, "/clear ", true},
      {slash::Compact{}, "/compact", true},
      {slash::Tidy{}, "/tidy", false},
      {slash::Cancel{}, "/cancel", false},
  };
  for (const Case& c : cases) {
    // Reset for each case, or a command held earlier would make the next one look held.
    panel.slash_confirm.reset();
    EXPECT_EQ(hold_for_confirmation(panel, c.command, c.text), c.held) << c.text;
    EXPECT_EQ(panel.slash_confirm.has_value(), c.held) << c.text;
  }

  // "No" keeps the conversation.
  ASSERT_TRUE(hold_for_confirmation(panel, slash::Clear{}, "/clear "));
  resolve_slash_confirmation(panel, gui.gui(), false, tmp.path(), services);
  EXPECT_FALSE(panel.slash_confirm);
  EXPECT_EQ(panel.session.transcript.size(), 2u);
  // "Yes" runs it.
  ASSERT_TRUE(hold_for_confirmation(panel, slash::Clear{}, "/clear"));
  resolve_slash_confirmation(panel, gui.gui(), true, tmp.path(), services);
  EXPECT_FALSE(panel.slash_confirm);
  // Either outcome of the fold ends the wait: an empty transcript or one that begins with a note.
  // The loop below compares whole texts, so a fold note that quotes "keep me" still passes.
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(),
                                   [&] { return panel.session.transcript.empty() || !last_note().empty(); }));
  for (const TranscriptItem& item : panel.session.transcript) EXPECT_NE(item.text, "keep me");

  // An empty conversation has nothing to lose: the command runs at once.
  panel.session.transcript.clear();
  EXPECT_FALSE(hold_for_confirmation(panel, slash::Clear{}, "/clear"));
}

// The menu lists the skills of the kept copy and has them read again each
// time it opens, so a skill added while it was closed shows.
TEST_F(Slash, TheMenuReadsTheSkillsAgainWhenItOpens) {
  ASSERT_TRUE(testing::keep_roster_copy(panel, gui, tmp.path()));
  ASSERT_TRUE(kept_skills(panel, tmp.path()));
  // The copy is taken before the skill folder exists, so it is present but empty. That differs
  // from a missing copy, which would mean no read has happened yet.
  EXPECT_TRUE(kept_skills(panel, tmp.path())->empty());
  const fs::path skill_dir = tmp.path() / ".mossvane" / "skills" / "lint";
  fs::create_directories(skill_dir);
  std::ofstream(skill_dir / "SKILL.md") << "---\nname: Lint\ndescription: tidy\n---\nRun the linter.\n";

  track_slash_menu(panel, gui.gui(), false, tmp.path());
  EXPECT_FALSE(panel.roster_copies[tmp.path()].loading);  // closed: nothing read
  // The step from a frame without the menu to one with it starts the read. The earlier copy stays
  // listed until the new one lands, which is why the wait below can look into it on each turn.
  track_slash_menu(panel, gui.gui(), true, tmp.path());
  EXPECT_TRUE(panel.roster_copies[tmp.path()].loading);
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(),
                                   [&] { return kept_skills(panel, tmp.path())->size() == 1; }));
  EXPECT_EQ(kept_skills(panel, tmp.path())->front().name, "Lint");
  track_slash_menu(panel, gui.gui(), true, tmp.path());  // still open: no new read
  EXPECT_FALSE(panel.roster_copies[tmp.path()].loading);
}

// The campaign the menu offers is looked up by a job, once per opening:
// the menu is drawn every frame while it is open.
TEST_F(Slash, TheMenusCampaignIsReadOnAJobEachTimeItOpens) {
  std::atomic<int> reads{0};
  std::atomic<bool> on_this_thread{false};
  const std::thread::id here = std::this_thread::get_id();
  // Hides the fixture's member of the same name, so only the calls that pass it here can look up a
  // campaign.
  SlashCommandServices services;
  services.choose_campaign = [&](const fs::path&,
                                 std::string_view) -> std::optional<std::pair<std::string, std::string>> {
    ++reads;
    if (std::this_thread::get_id() == here) on_this_thread = true;
    return std::pair<std::string, std::string>{"cmp_1", "Ship the parser"};
  };
  track_slash_menu(panel, gui.gui(), true, tmp.path(), services);
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return panel.slash_campaign.has_value(); }));
  EXPECT_EQ(panel.slash_campaign, "Ship the parser");
  track_slash_menu(panel, gui.gui(), true, tmp.path(), services);  // still open: no new read
  track_slash_menu(panel, gui.gui(), false, tmp.path(), services);
  EXPECT_EQ(reads.load(), 1);
  EXPECT_FALSE(on_this_thread.load());
}

TEST_F(Slash, SkillInvocationFromAPhone) {
  const fs::path skill_dir = tmp.path() / ".mossvane" / "skills" / "review";
  fs::create_directories(skill_dir);
  // The double space in the name is deliberate: each space becomes a hyphen, giving
  // "code--review". The folder is called "review", so a match shows that the name is used and not
  // the folder.
  std::ofstream(skill_dir / "SKILL.md") << "---\nname: Code  Review\n---\nLook hard.\n";
  const auto got = parse_skill_invocation(tmp.path(), "  /code--review   the parser  ");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (SkillInvocation{"Code  Review", "Look hard.", "the parser"}));
  EXPECT_FALSE(parse_skill_invocation(tmp.path(), "/code-review x"));  // two spaces give two hyphens
  // A line break in the prompt rules out an invocation, even where the word before it names a
  // skill.
  EXPECT_FALSE(parse_skill_invocation(tmp.path(), "/code--review\nx"));
  EXPECT_FALSE(parse_skill_invocation(tmp.path(), "code--review"));
}

}  // namespace
}  // namespace mossvane
