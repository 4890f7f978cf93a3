/*
 * Exercises the restart tool and the helpers behind it on temporary directories. The plain tests
 * call the helpers directly: text cutting, source tree lookup, staging, the hand-off note, the
 * mission checkpoint and the CMake build. The fixture tests call the whole tool with the build,
 * clock, restarter and campaign store swapped for lambdas, several of which append to one shared
 * log, so the order of steps can be compared. In a successful call the build comes first, then the
 * arming of campaigns, then the restarter, and a quit action is left in the app seam.
 */
#include "tools/app/restart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "config_sandbox.hpp"
#include "file_contents.hpp"
#include "git_repo.hpp"
#include "present_operator.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/app/app_seam.hpp"

namespace mossvane {
namespace {

using testing::file_contents;

namespace fs = std::filesystem;

using testing::present_operator;

// Parent folders are made first because an ofstream does not create them. An existing file is
// replaced, and binary mode keeps line feeds as written. The stream is a temporary, so it is
// flushed and closed before the function returns and the next step can read the file.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A CMake tree shaped like the product's own: `project(mossvane)`, a core
// folder and an app folder whose target "app" makes "app/mossvane".
void make_source_tree(const fs::path& dir, const std::string& main_c = "int main(void) { return 0; }\n") {
  // The manifest names another project in a comment and writes the real call in upper case with
  // inner spaces. The lookup therefore has to skip comments and ignore the case of the command, as
  // CMake itself does.
  write_file(
      dir / "CMakeLists.txt",
      "cmake_minimum_required(VERSION 3.16)\n# a comment: project(other)\nPROJECT( mossvane LANGUAGES C)\n"
      "add_subdirectory(core)\nadd_subdirectory(app)\n");
  // CMake refuses add_subdirectory() for a folder without a CMakeLists.txt, so core needs one even
  // though it builds nothing.
  write_file(dir / "core" / "CMakeLists.txt", "# nothing to build\n");
  write_file(dir / "app" / "CMakeLists.txt",
             "add_executable(app main.c)\nset_target_properties(app PROPERTIES OUTPUT_NAME mossvane)\n");
  write_file(dir / "app" / "main.c", main_c);
}

TEST(Restart, TextsAreCutByCharacters) {
  // The ellipsis counts towards the limit: 200 characters cut to 160 give 159 letters plus the
  // ellipsis. A text of exactly 160 stays as it is.
  EXPECT_EQ(truncate_chars(std::string(200, 'a'), 160), std::string(159, 'a') + "\u2026");
  EXPECT_EQ(truncate_chars(std::string(160, 'a'), 160), std::string(160, 'a'));
  // Three two-byte characters with a limit of 2 leave one character and the ellipsis. Counting
  // bytes would have kept a different part.
  EXPECT_EQ(truncate_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\u2026");

  // A note over 8,192 bytes never splits a character.
  std::string note(8191, 'x');
  // The limit of 8,192 bytes falls inside this three-byte character, so the cut moves back to byte
  // 8191 and drops it whole. The truncation marker is added after the cut and is not counted in
  // the limit.
  note += "\xE2\x82\xAC";  // bytes 8191..8193
  note += "tail";
  const std::string capped = cap_handoff_note(note);
  EXPECT_EQ(capped, std::string(8191, 'x') + "\n\u2026(handoff truncated)");
  EXPECT_TRUE(utf8_is_valid(capped));
  // Exactly 8,192 bytes is still within the limit, so no marker is added.
  EXPECT_EQ(cap_handoff_note(std::string(8192, 'y')), std::string(8192, 'y'));
}

TEST(Restart, TheSourceTreeIsFoundByItsCMakeProject) {
  testing::TempDir tmp;
  make_source_tree(tmp.path() / "src");
  fs::create_directories(tmp.path() / "src" / "core" / "src" / "agent");
  EXPECT_TRUE(is_own_source_tree(tmp.path() / "src"));
  EXPECT_EQ(find_own_source_tree(tmp.path() / "src"), tmp.path() / "src");
  // Nested inside the tree: found through the ancestors.
  EXPECT_EQ(find_own_source_tree(tmp.path() / "src" / "core" / "src" / "agent"), tmp.path() / "src");
  // A workspace holding it as "mossvane/".
  make_source_tree(tmp.path() / "outer" / "mossvane");
  // The outer folder has no manifest of its own, so the match has to come from looking one level
  // down.
  EXPECT_EQ(find_own_source_tree(tmp.path() / "outer"), tmp.path() / "outer" / "mossvane");
  // Another CMake project is not the product.
  write_file(tmp.path() / "other" / "CMakeLists.txt", "project(mossvane_fork)\n");
  // Both subfolders exist here, so only the project name can rule the tree out. The name starts
  // with "mossvane", which means a prefix match would wrongly accept it.
  write_file(tmp.path() / "other" / "core" / "CMakeLists.txt", "");
  write_file(tmp.path() / "other" / "app" / "CMakeLists.txt", "");
  EXPECT_FALSE(is_own_source_tree(tmp.path() / "other"));
  EXPECT_EQ(find_own_source_tree(tmp.path() / "other"), std::nullopt);
}

TEST(Restart, StagedCopiesArePrunedToTheNewestThree) {
  testing::TempDir tmp;
  const fs::path run = tmp.path() / "run";
  // The number at the end of the name gives the age. All five have the same number of digits, so
  // sorting by name and by number agree; 1 and 2 are the ones to go.
  for (int i = 1; i <= 5; ++i) write_file(run / ("mossvane-170000000000" + std::to_string(i)), "old");
  write_file(run / "notes.txt", "kept");
  prune_staged_executables(run);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(run)) names.push_back(e.path().filename().string());
  // A directory iterator returns entries in no set order, so the names are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  // The notes file survives and does not use up one of the three places, since it is not a staged
  // copy.
  EXPECT_EQ(names, (std::vector<std::string>{"mossvane-1700000000003", "mossvane-1700000000004",
                                             "mossvane-1700000000005", "notes.txt"}));

  write_file(tmp.path() / "built", "new");
  // The copy has to keep the mode of the built file, because without the execute bits the
  // restarter could not launch it.
  fs::permissions(tmp.path() / "built", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto staged = stage_executable(tmp.path() / "built", run, 1700000000006);
  ASSERT_TRUE(staged) << staged.error().text();
  EXPECT_EQ(*staged, run / "mossvane-1700000000006");
  EXPECT_EQ(file_contents(*staged), "new");
  EXPECT_EQ(fs::status(*staged).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // Three older copies stay beside the new one, so the limit of three applies to the copies that
  // were there before staging.
  EXPECT_EQ(std::distance(fs::directory_iterator(run), fs::directory_iterator()),
            5);  // four copies and notes
}

constexpr const char* kMissionId = "qst_restart_parser";

// A mission in the brain's quest store, claimed by `session` for ten
// minutes by the agent "Engineer" (the claim moves it to in progress).
void seed_claimed_mission(const fs::path& root, const std::string& session = "s-1") {
  Quest q;
  q.id = kMissionId;
  q.name = "  Fix the parser  ";
  q.created_at = now_rfc3339();
  q.next_action = "  run the tests ";
  q.todos = {{" read ", TodoStatus::Done}, {"patch", TodoStatus::InProgress}, {"ship", TodoStatus::Pending}};
  // The mission has to be stored before it can be claimed. A failed ASSERT here returns from this
  // helper only, so the calling test goes on and fails at its own checks.
  ASSERT_TRUE(upsert_mission(root, q));
  // The lease of 600 seconds is far below the 3000 that later checks demand, so a lease that was
  // not renewed cannot pass them.
  auto claimed = claim_mission(root, kMissionId, session, "agt_eng", "Engineer", 600, false);
  ASSERT_TRUE(claimed) << claimed.error().text();
}

// Whole seconds until the claim runs out, negative once it has expired. EXPECT is used because
// ASSERT cannot return from a function with a result; a time that does not parse fails the test
// and counts as zero.
std::chrono::seconds lease_left(const MissionClaim& claim) {
  auto expires = parse_rfc3339(claim.expires_at);
  EXPECT_TRUE(expires.has_value()) << claim.expires_at;
  if (!expires) return std::chrono::seconds(0);
  return std::chrono::duration_cast<std::chrono::seconds>(*expires - std::chrono::system_clock::now());
}

TEST(Restart, TheHandOffNoteCarriesMissionPromptsCommitsAndNotes) {
  testing::GitTestRepo repo;
  repo.write("a.txt", "1");
  repo.commit_all("first change");
  write_file(agent_notes_path(repo.path()), "line one\nline two");
  seed_claimed_mission(repo.path());
  const std::string long_prompt(200, 'q');
  // The first prompt is trimmed, the blank one is left out, and the 200-letter one is cut to 159
  // letters and an ellipsis.
  const std::string note =
      build_restart_handoff(repo.path(), "s-1", {"  first  ", " ", long_prompt}, "2025-01-31T09:05:07.123Z");
  const std::string expected_head =
      "When: 2025-01-31T09:05:07.123Z\n"
      "Mission: qst_restart_parser \u2014 Fix the parser\n"
      "Column: In progress\n"
      "Next: run the tests\n"
      "Checklist:\n"
      "- [x] read\n"
      "- [~] patch\n"
      "- [ ] ship\n"
      "Queued prompts (must still be in this chat after relaunch):\n"
      "- first\n"
      "- " +
      std::string(159, 'q') + "\u2026\nRecent commits:\n- ";
  // Only the start is compared, because the commit's hash follows it and differs from run to run.
  EXPECT_EQ(note.substr(0, expected_head.size()), expected_head);
  EXPECT_NE(note.find(" first change\n"), std::string::npos);
  // The expected ending is 45 bytes long. Lines of the working notes after the first are indented
  // by two spaces, which keeps them apart from the note's own headings.
  EXPECT_EQ(note.substr(note.size() - 45), "Working notes at restart:\nline one\n  line two");
  // Another session's claim is not this session's mission.
  EXPECT_NE(build_restart_handoff(repo.path(), "s-2", {}, "T").find("\nNo claimed mission."),
            std::string::npos);

  // No session, no repository, no notes.
  testing::TempDir plain;
  // With an empty session no mission is looked up. Missing prompts and a missing git log each
  // leave a line saying so, while missing working notes leave out their section altogether.
  EXPECT_EQ(build_restart_handoff(plain.path(), "", {}, "T"),
            "When: T\nNo claimed mission. Check the board before starting a new one.\nQueued prompts: none\n"
            "Recent commits: (git log unavailable)");

  // More than eight prompts: the first eight.
  std::vector<std::string> many;
  // The prompts are p0 to p9, so p7 is the eighth and last one listed, and p8 is the first one
  // dropped.
  for (int i = 0; i < 10; ++i) many.push_back("p" + std::to_string(i));
  const std::string listed = build_restart_handoff(plain.path(), "", many, "T");
  EXPECT_NE(listed.find("- p7\n"), std::string::npos);
  EXPECT_EQ(listed.find("- p8"), std::string::npos);

  // With an empty key the note goes to the shared path, which is where the next line reads it.
  ASSERT_TRUE(write_restart_handoff(plain.path(), "", {"later"}));
  const std::string written = file_contents(restart_handoff_path(plain.path()));
  EXPECT_NE(written.find("Queued prompts (must still be in this chat after relaunch):\n- later"),
            std::string::npos);
}

TEST(Restart, TheNoteIsDeletedOnlyOnceARunHasUsedIt) {
  testing::TempDir tmp;
  // Without a note file the result is empty, even though the callback would accept anything.
  EXPECT_EQ(consume_restart_handoff(tmp.path(), [](std::string_view) { return true; }), "");
  write_file(restart_handoff_path(tmp.path()), "  When: T\n");
  // The callback decides whether the note counts as used. On false the caller still gets the text,
  // but the file stays for a later run.
  EXPECT_EQ(consume_restart_handoff(tmp.path(), [](std::string_view) { return false; }), "When: T");
  EXPECT_TRUE(fs::exists(restart_handoff_path(tmp.path())));
  // The callback is given the trimmed text, the same string that is returned. On true the file is
  // removed.
  EXPECT_EQ(consume_restart_handoff(tmp.path(), [](std::string_view note) { return note == "When: T"; }),
            "When: T");
  EXPECT_FALSE(fs::exists(restart_handoff_path(tmp.path())));
}

TEST(Restart, EachConversationKeepsItsOwnNoteAndFallsBackToTheSharedOne) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  // Two conversations share one root. Each key has its own file, so the second write does not
  // replace the first, and neither creates the shared note.
  ASSERT_TRUE(write_restart_handoff(root, "conv-a", {"alpha work"}));
  ASSERT_TRUE(write_restart_handoff(root, "conv-b", {"beta work"}));
  EXPECT_EQ(restart_handoff_path(root, "conv-a"), brain_dir(root) / "restart-handoffs" / "conv-a.md");
  EXPECT_FALSE(fs::exists(restart_handoff_path(root)));
  // A key that could name another file writes the shared note instead.
  for (std::string_view odd : {"", "../escape", "a/b", "x.y"}) {
    EXPECT_EQ(restart_handoff_path(root, odd), restart_handoff_path(root)) << odd;
  }
  // From here the shared note exists beside both private ones, so the reads below show that a
  // conversation's own note wins.
  write_file(restart_handoff_path(root), "  shared note  ");

  EXPECT_NE(read_restart_handoff(root, "conv-b").find("- beta work"), std::string::npos);
  // Consuming one conversation's note must leave the other's file alone, or the second
  // conversation would lose its hand-off.
  const std::string a = consume_restart_handoff(root, "conv-a", [](std::string_view) { return true; });
  EXPECT_NE(a.find("- alpha work"), std::string::npos);
  EXPECT_EQ(a.find("beta"), std::string::npos);
  EXPECT_FALSE(fs::exists(restart_handoff_path(root, "conv-a")));
  EXPECT_TRUE(fs::exists(restart_handoff_path(root, "conv-b")));
  // Without a note of its own a conversation reads the shared one.
  EXPECT_EQ(read_restart_handoff(root, "conv-a"), "shared note");
  // A fallback read also deletes on success, so the shared note goes to the first conversation
  // that uses it and not to a later one as well.
  EXPECT_EQ(consume_restart_handoff(root, "conv-c", [](std::string_view) { return true; }), "shared note");
  EXPECT_FALSE(fs::exists(restart_handoff_path(root)));
  // This note is still there after the shared one was consumed, since its own key was not
  // involved.
  EXPECT_NE(consume_restart_handoff(root, "conv-b", [](std::string_view) { return true; }).find("beta work"),
            std::string::npos);
}

TEST(Restart, TheMissionIsCheckpointedAndReclaimedInTheQuestStore) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  EXPECT_EQ(checkpoint_mission_for_restart(root, "s-1"), std::nullopt);  // no store yet
  seed_claimed_mission(root);
  // Neither an empty session nor one without a claim picks up a mission that belongs to s-1.
  EXPECT_EQ(checkpoint_mission_for_restart(root, ""), std::nullopt);
  EXPECT_EQ(checkpoint_mission_for_restart(root, "s-2"), std::nullopt);

  EXPECT_EQ(checkpoint_mission_for_restart(root, "s-1"), kMissionId);
  // What a fresh process reads back from quests.json.
  const QuestStoreFile store = read_quest_store_text(file_contents(quests_file_path(root)));
  ASSERT_EQ(store.quests.size(), 1u);
  const Quest& saved = store.quests[0];
  // The checkpoint, then the re-claim's own event.
  ASSERT_GE(saved.event_log.size(), 2u);
  EXPECT_EQ(saved.event_log.back().kind, "claimed");
  // The re-claim logs its own event after the checkpoint, so the checkpoint is the last but one.
  const MissionEvent& last = saved.event_log[saved.event_log.size() - 2];
  EXPECT_EQ(last.kind, "checkpoint");
  EXPECT_EQ(last.summary,
            "RestartMossvane interrupted this run. Continue from here — do not redo work already committed "
            "or verified.");
  EXPECT_TRUE(last.evidence.empty());
  EXPECT_EQ(saved.next_action, "patch");  // the in-progress todo comes first
  // The claim is renewed for the session and its agent for an hour.
  ASSERT_TRUE(saved.claim.has_value());
  EXPECT_EQ(saved.claim->session_id, "s-1");
  EXPECT_EQ(saved.claim->agent_id, "agt_eng");
  EXPECT_EQ(saved.claim->agent_name, "Engineer");
  // The seed gave at most 600 seconds, so more than 3000 can only come from the renewal. The gap
  // up to a full hour leaves room for a slow machine.
  EXPECT_GT(lease_left(*saved.claim), std::chrono::seconds(3000));

  // The relaunched run of the same session finds its mission and claims it
  // again; the note it reads names the mission and the next step.
  auto found = find_session_claimed_mission(root, "s-1");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, kMissionId);
  // The same session may claim a mission it already holds, which is what a relaunched run has to
  // do.
  auto again = claim_mission(root, kMissionId, "s-1", "agt_eng", "Engineer", kDefaultLeaseSecs, false);
  ASSERT_TRUE(again) << again.error().text();
  ASSERT_TRUE(write_restart_handoff(root, "s-1", {}));
  // The note is written after the checkpoint, so its next step is the saved "patch" and not the
  // seeded text.
  const std::string note = consume_restart_handoff(root, "s-1", [](std::string_view) { return true; });
  EXPECT_NE(
      note.find("\nMission: qst_restart_parser \u2014 Fix the parser\nColumn: In progress\nNext: patch\n"),
      std::string::npos)
      << note;

  // Without a todo in progress or a next action, the fixed resume text.
  Quest bare;
  bare.id = "qst_bare";
  bare.name = "Bare";
  bare.created_at = now_rfc3339();
  ASSERT_TRUE(upsert_mission(root, bare));
  ASSERT_TRUE(claim_mission(root, "qst_bare", "s-3", "", "", 600, false));
  EXPECT_EQ(checkpoint_mission_for_restart(root, "s-3"), "qst_bare");
  auto bare_saved = find_mission(root, "qst_bare");
  ASSERT_TRUE(bare_saved);
  EXPECT_EQ(bare_saved->next_action, "Resume after desktop relaunch. Do not redo already-committed work.");
  ASSERT_TRUE(bare_saved->claim.has_value());
  EXPECT_EQ(bare_saved->claim->session_id, "s-3");
}

// The tool, with every machine part replaced.
struct RestartTool : ::testing::Test {
  // Members are initialised in the order they are declared, so the temporary directory has to stay
  // above the two paths built from it.
  testing::TempDir tmp;
  fs::path tree = tmp.path() / "mossvane";
  fs::path data = tmp.path() / "data";
  // The replaced steps add their lines here in the order they run. An empty log means that nothing
  // was built, armed or started.
  std::vector<std::string> log;
  // Takes the place of the campaign store: one lambda returns this list, another replaces it.
  std::vector<std::string> armed;
  RestartEnvironment env;
  ToolContext context;

  void SetUp() override {
    make_source_tree(tree);
    env.data_dir = data;
    // A fixed clock makes the name of the staged copy predictable: mossvane-1700000000123.
    env.unix_millis = [] { return std::int64_t{1700000000123}; };
    // Writes an executable where the tool looks for the build's result, since staging has to have
    // a file to copy. The folder is logged relative to the tree, so the entry does not depend on
    // the temporary path.
    env.build = [this](const fs::path& t, const fs::path& build_dir, const SharedFlag&) {
      log.push_back("build " + fs::relative(build_dir, t).string());
      write_file(built_executable_path(build_dir), "exe");
      return ok();
    };
    env.start_restarter = [this](std::uint32_t pid, const fs::path& staged, const fs::path& ws) {
      log.push_back("restarter " + std::to_string(pid) + " " + staged.filename().string() + " " +
                    ws.string());
      return ok();
    };
    env.pid = 4242;
    // Treats the tree as already confirmed by the operator; the tests about confirmation replace
    // this or call the real functions.
    env.tree_confirmed = [](const fs::path&) { return true; };
    env.campaigns.armed_campaigns = [this](const fs::path&) -> Result<std::vector<std::string>> {
      return armed;
    };
    // An empty result means the campaign may continue after the restart; a text is the reason for
    // refusing and becomes the tool's answer. Only "c-1" passes.
    env.campaigns.check_restart_continuation = [](const fs::path&,
                                                  const std::string& id) -> std::optional<std::string> {
      if (id == "c-1") return std::nullopt;
      return std::string("Campaign not found.");
    };
    env.campaigns.set_armed_campaigns = [this](const fs::path&, const std::vector<std::string>& ids) {
      armed = ids;
      log.push_back("arm " + std::to_string(ids.size()));
      return ok();
    };

    context.workspace_root = tree;
    context.brain_root = tree;
    context.run_id = "run-9";
    context.session_id = "s-1";
    context.app_seam = std::make_shared<AppSeam>();
    context.operator_channel = present_operator();
    // Approvals are tied to a call id. This one has to match the id that run() grants, or the tool
    // finds no approval.
    context.current_call_id = std::make_shared<Guarded<std::optional<std::string>>>(std::string("call-7"));
    context.run_effects = std::make_shared<RunEffects>();
    // These two flags satisfy the closeout check. The mission flag stays unset, so a test that
    // seeds a claimed mission has to set it as well.
    context.run_effects->memory_remembered = true;
    context.run_effects->notes_set = true;
  }

  // Grants an approval for this call and then runs the tool. A call refused early can leave its
  // grant behind, so a test of the missing approval has to take it away first.
  ToolResult run(const Json& args) {
    grant_app_tool_approval(context, "call-7", "RestartMossvane");
    return restart_mossvane_tool(args, context, env);
  }
};

TEST_F(RestartTool, TheCampaignStoreArmsExactlyTheNamedCampaign) {
  // Swaps the fixture's lambdas for the services backed by the real campaign store, so the marks
  // below are read back from saved campaigns.
  env.campaigns = campaign_store_restart_services();
  Campaign named;
  named.id = "qst_c1";
  named.title = "Uploads";
  named.auto_run = true;
  named.status = CampaignState::Running;
  Campaign old = named;
  old.id = "qst_old";
  // Left armed on purpose: naming another campaign has to clear this mark and not just add a
  // second one.
  old.restart_resume_pending = true;
  Campaign paused = named;
  paused.id = "qst_paused";
  paused.status = CampaignState::Paused;
  ASSERT_TRUE(save_campaigns(tree, {old, named, paused}).has_value());
  Quest open;
  open.id = "qst_m1";
  open.name = "Open work";
  open.campaign_id = "qst_c1";
  ASSERT_TRUE(upsert_mission(tree, open).has_value());

  EXPECT_EQ(run(Json{{"resume_campaign_id", "qst_nope"}}).text, "Campaign not found.");
  EXPECT_EQ(run(Json{{"resume_campaign_id", "qst_paused"}}).text,
            "Restart continuation requires an active, non-paused campaign.");
  auto r = run(Json{{"resume_campaign_id", "qst_c1"}});
  ASSERT_TRUE(r.ok) << r.text;
  // All three campaigns are checked, so both a mark left on the old one and a mark on the paused
  // one would fail.
  for (const Campaign& c : load_campaigns(tree))
    EXPECT_EQ(c.restart_resume_pending, c.id == "qst_c1") << c.id;
  // An ordinary restart disarms it again.
  r = run(Json::object());
  ASSERT_TRUE(r.ok) << r.text;
  for (const Campaign& c : load_campaigns(tree)) EXPECT_FALSE(c.restart_resume_pending) << c.id;
}

TEST_F(RestartTool, HeadlessRunsAnswerBeforeAnythingElse) {
  // This context has no app seam, which is what makes it headless. Its workspace is not a source
  // tree either, so getting the headless answer shows that this check comes before the tree
  // lookup.
  ToolContext headless;
  headless.workspace_root = tmp.path() / "not-a-tree";
  auto r = restart_mossvane_tool(Json::object(), headless, env);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "(No desktop app here to restart — headless/sub-agent context.)");
  testing::TempDir elsewhere;
  context.workspace_root = elsewhere.path();
  context.brain_root = context.workspace_root;
  EXPECT_EQ(run(Json::object()).text,
            "RestartMossvane needs the Mossvane source tree (mossvane/) in this workspace.");
  EXPECT_TRUE(log.empty());
}

TEST_F(RestartTool, TheCloseoutComesFirst) {
  context.run_effects = std::make_shared<RunEffects>();
  seed_claimed_mission(tree);
  // Working notes made only of white space count as missing, so the NotesSet line is still part of
  // the refusal.
  write_file(agent_notes_path(tree), "  \n\t");
  EXPECT_EQ(run(Json::object()).text,
            "RestartMossvane refused — closeout first so memory survives the reboot:\n"
            "- MemoryRemember — file lessons, facts, or a handoff so they survive the reboot\n"
            "- MissionCheckpoint (or Complete/Release) — claimed mission next-action must be on the board\n"
            "- NotesSet — working notes the next prompt will inject\n"
            "File those, then call RestartMossvane again. Do not skip this when rebuilding Mossvane.");
  // Filed notes on disk count as notes.
  write_file(agent_notes_path(tree), "keep going");
  // The notes flag stays unset here; the file written above is enough to meet that requirement.
  context.run_effects->memory_remembered = true;
  context.run_effects->mission_touched = true;
  EXPECT_TRUE(run(Json::object()).ok);
}

TEST_F(RestartTool, ArgumentsAndApprovalAreChecked) {
  // A value that is not a string is refused for its type, while an unknown id is refused by the
  // campaign check below.
  EXPECT_EQ(run(Json{{"resume_campaign_id", 5}}).text,
            "RestartMossvane `resume_campaign_id` must name a campaign.");
  EXPECT_EQ(run(Json{{"resume_campaign_id", "c-2"}}).text, "Campaign not found.");

  // No operator, no approval for the call, a tree not confirmed: nothing is built.
  ToolContext no_operator = context;
  // Only the copy loses its operator channel, so the later calls with the fixture's context still
  // have one.
  no_operator.operator_channel.reset();
  EXPECT_NE(restart_mossvane_tool(Json::object(), no_operator, env).text.find("no operator to ask"),
            std::string::npos);
  (void)take_app_tool_approval(context, "RestartMossvane");  // the grants of the calls above
  // Calls the tool directly, because run() would grant a fresh approval and hide the case.
  EXPECT_NE(restart_mossvane_tool(Json::object(), context, env).text.find("none was given"),
            std::string::npos);
  env.tree_confirmed = [](const fs::path&) { return false; };
  EXPECT_NE(run(Json::object()).text.find("has not confirmed"), std::string::npos);
  EXPECT_TRUE(log.empty());
  // A refused restart must not leave a quit waiting, or the window would close with nothing to
  // replace it.
  EXPECT_EQ(context.app_seam->pending(), std::nullopt);

  env.tree_confirmed = [](const fs::path&) { return true; };
  // The replaced build has not run yet in this test, so there is no executable to reuse and the
  // tool asks for a rebuild.
  EXPECT_EQ(run(Json{{"rebuild", false}}).text,
            "No previously built Mossvane in build/mossvane-next. Call again with rebuild=true.");
}

TEST_F(RestartTool, ASuccessfulRestartStagesArmsStartsAndQuits) {
  // A campaign armed earlier has to give way to the one named in this call.
  armed = {"c-old"};
  seed_claimed_mission(tree);
  context.run_effects->mission_touched = true;
  for (int i = 1; i <= 5; ++i)
    write_file(data / "run" / ("mossvane-100000000000" + std::to_string(i)), "old");
  // The id is trimmed to "c-1". The string "no" is not the boolean false, so the build still runs.
  auto r = run(Json{{"resume_campaign_id", "  c-1 "}, {"rebuild", "no"}});  // only false skips the build
  ASSERT_TRUE(r.ok) << r.text;
  const fs::path staged = data / "run" / "mossvane-1700000000123";
  EXPECT_EQ(r.text,
            "Mossvane is restarting with " + staged.string() +
                ". The explicitly selected agent-owned campaign is armed for one safe continuation after "
                "relaunch.\nThis window will close; the phone companion will drop until the new window is "
                "up — wait about a minute, then reconnect if it does not come back on its own.\nDo not call "
                "more tools this turn.");
  // The campaign is armed before the restarter starts, so the new process finds the mark already
  // in place. The number after "arm" is the length of the list, here one.
  EXPECT_EQ(log, (std::vector<std::string>{"build build/mossvane-next", "arm 1",
                                           "restarter 4242 mossvane-1700000000123 " + tree.string()}));
  EXPECT_EQ(armed, (std::vector<std::string>{"c-1"}));
  EXPECT_EQ(file_contents(staged), "exe");
  // Of the five old copies three remain, and the new one makes four.
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "run"), fs::directory_iterator()), 4);
  EXPECT_EQ(context.app_seam->take(), AppAction(app_action::Quit{}));
  // The mission is checkpointed in the store and the note carries it.
  const std::string note = file_contents(restart_handoff_path(tree, "s-1"));
  EXPECT_NE(
      note.find("\nMission: qst_restart_parser \u2014 Fix the parser\nColumn: In progress\nNext: patch\n"),
      std::string::npos)
      << note;
  auto mission = find_mission(tree, kMissionId);
  ASSERT_TRUE(mission);
  ASSERT_GE(mission->event_log.size(), 2u);
  EXPECT_EQ(mission->event_log[mission->event_log.size() - 2].kind, "checkpoint");
  ASSERT_TRUE(mission->claim.has_value());
  EXPECT_GT(lease_left(*mission->claim), std::chrono::seconds(3000));

  // rebuild=false reuses that build.
  log.clear();
  // The executable from the first run is still in the build folder, so this call succeeds without
  // a build and its log begins with the arming step.
  r = run(Json{{"rebuild", false}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(log.front(), "arm 0");  // an ordinary restart disarms the campaign
}

TEST_F(RestartTool, ARestarterThatCannotStartRestoresTheCampaigns) {
  armed = {"c-old"};
  // Fails after the campaigns have been armed, which is the point where the tool has something to
  // undo.
  env.start_restarter = [](std::uint32_t, const fs::path&, const fs::path&) -> Status {
    return fail_text("spawn restarter: no such file");
  };
  auto r = run(Json{{"resume_campaign_id", "c-1"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "spawn restarter: no such file");
  // The list went from c-old to c-1 and back again, so a failed restart leaves the earlier arming
  // as it was.
  EXPECT_EQ(armed, (std::vector<std::string>{"c-old"}));
  EXPECT_EQ(context.app_seam->pending(), std::nullopt);

  // Arming c-1 succeeds and any other list fails, so only the restore of c-old goes wrong. The
  // answer then has to carry both errors, the restarter's first.
  env.campaigns.set_armed_campaigns = [](const fs::path&, const std::vector<std::string>& ids) -> Status {
    if (ids.empty() || ids[0] != "c-1") return fail_text("disk full");
    return ok();
  };
  r = run(Json{{"resume_campaign_id", "c-1"}});
  EXPECT_EQ(r.text,
            "spawn restarter: no such file Additionally, restoring the prior restart authorization failed: "
            "disk full");
}

TEST_F(RestartTool, OnlyTheCampaignThisRestartArmedIsRecordedForTheRelaunch) {
  testing::ConfigSandbox config;
  // SetUp does not assign this hook. Here it gets the real function, whose records the checks
  // below read back.
  env.record_resume = record_campaign_resume;
  armed = {"c-old"};
  ASSERT_TRUE(run(Json{{"resume_campaign_id", "c-1"}}).ok);
  EXPECT_TRUE(campaign_resume_recorded(tree, "c-1"));
  EXPECT_FALSE(campaign_resume_recorded(tree, "c-old")) << "a mark found in the store is not the operator's";
  EXPECT_FALSE(campaign_resume_recorded(tmp.path(), "c-1")) << "the record belongs to its workspace";

  // An ordinary restart clears it, and so does a relaunch that never starts.
  ASSERT_TRUE(run(Json::object()).ok);
  EXPECT_FALSE(campaign_resume_recorded(tree, "c-1"));
  // The start fails after c-1 was named, so a record that outlived the failure would show up in
  // the last check.
  env.start_restarter = [](std::uint32_t, const fs::path&, const fs::path&) -> Status {
    return fail_text("spawn restarter: no such file");
  };
  EXPECT_FALSE(run(Json{{"resume_campaign_id", "c-1"}}).ok);
  EXPECT_FALSE(campaign_resume_recorded(tree, "c-1"));
}

TEST_F(RestartTool, TheOperatorConfirmsTheTreeOnce) {
  testing::ConfigSandbox config;
  write_file(agent_notes_path(tree), "notes");
  auto question = app_tool_approval_question("RestartMossvane", Json::object(), context, "call-7");
  ASSERT_TRUE(question);
  EXPECT_EQ(question->id, "approve-app-call-7");
  // "Deny" comes first and the consenting option second; the test passes that second text back as
  // the answer below.
  ASSERT_EQ(question->options.size(), 2u);
  EXPECT_EQ(question->options[0], "Deny");
  EXPECT_NE(question->question.find("has not been confirmed"), std::string::npos);
  // Asking alone confirms nothing; only an accepted answer does.
  EXPECT_FALSE(is_confirmed_source_tree(tree));

  EXPECT_FALSE(accept_app_tool_answer("RestartMossvane", Json::object(), context, "call-7",
                                      "The operator answered: Deny"));
  EXPECT_FALSE(is_confirmed_source_tree(tree));
  // One accepted answer has two effects: the tree is confirmed for later calls, and this call gets
  // its approval.
  EXPECT_TRUE(accept_app_tool_answer("RestartMossvane", Json::object(), context, "call-7",
                                     "The operator answered: " + question->options[1]));
  EXPECT_TRUE(is_confirmed_source_tree(tree));
  EXPECT_TRUE(take_app_tool_approval(context, "RestartMossvane"));
  EXPECT_FALSE(take_app_tool_approval(context, "RestartMossvane"));  // one call, one grant

  // Confirmed: the next question is plain; a changed manifest asks again.
  auto again = app_tool_approval_question("RestartMossvane", Json::object(), context, "call-8");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->question.find("has not been confirmed"), std::string::npos);
  // The confirmation is bound to the content of the manifest, so one added line is enough to
  // cancel it.
  write_file(tree / "CMakeLists.txt", file_contents(tree / "CMakeLists.txt") + "add_custom_target(x)\n");
  EXPECT_FALSE(is_confirmed_source_tree(tree));

  // No question where the call fails its own checks first.
  ToolContext unfiled = context;
  // Fresh run effects mean the closeout is not done. The call would be refused anyway, so the
  // operator is not bothered with a question.
  unfiled.run_effects = std::make_shared<RunEffects>();
  EXPECT_FALSE(app_tool_approval_question("RestartMossvane", Json::object(), unfiled, "c"));
  ToolContext headless = context;
  headless.app_seam.reset();
  EXPECT_FALSE(app_tool_approval_question("RestartMossvane", Json::object(), headless, "c"));
}

TEST(RestartBuild, TheTreeIsBuiltWithCMake) {
  testing::TempDir tmp;
  const fs::path tree = tmp.path() / "tree";
  make_source_tree(tree);
  const fs::path build_dir = sibling_build_dir(tree);
  auto cancel = make_shared_flag(false);
  // Runs the real CMake, so the machine needs it and a C compiler.
  auto built = build_own_source_tree(tree, build_dir, cancel);
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_TRUE(fs::is_regular_file(built_executable_path(build_dir)));

  // A compile error reports the failing step, its status and the output's tail.
  write_file(tree / "app" / "main.c", "int main(void) { return missing_symbol_xyz; }\n");
  auto failed = build_own_source_tree(tree, build_dir, cancel);
  ASSERT_FALSE(failed);
  const std::string text = failed.error().text();
  // rfind with position 0 matches only at the start of the text, which makes this a prefix check.
  EXPECT_EQ(text.rfind("cmake --build --target app failed (status exit status: 1). ", 0), 0u) << text;
  EXPECT_NE(text.find("missing_symbol_xyz"), std::string::npos) << text;

  // A cancelled run stops the build.
  cancel->store(true);
  auto cancelled = build_own_source_tree(tree, build_dir, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(), "RestartMossvane cancelled during the CMake build.");
}

}  // namespace
}  // namespace mossvane
