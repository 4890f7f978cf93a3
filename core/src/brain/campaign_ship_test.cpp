/*
 * Drives campaign shipping against a git repository and checks the answer texts, the commits and
 * the stored status it leaves. The fixture seeds one completed mission and a ready-for-review
 * campaign, which is what a ship needs to get past its refusals. A test then picks the path by its
 * setup: an integration branch leads to the merge, and without one the ship commits the noted
 * files in the main checkout. A successful ship leaves the campaign Done, so a test that ships
 * again first resets the status. Many message texts are compared word for word, so rewording one
 * in the shipping code means changing it here too. The last test runs the gate in a plain folder,
 * with no campaign.
 */
#include "brain/campaign_ship.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <thread>

#include "brain/campaign.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/campaign_dispatch.hpp"
#include "brain/campaign_draft.hpp"
#include "brain/quest_store.hpp"
#include "git/mission_worktrees.hpp"
#include "git/worktree.hpp"
#include "git_repo.hpp"
#include "git_spy.hpp"
#include "store/brain_lock.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;

// Searching backwards from position 0 can match only at index 0, so this tests the prefix without
// scanning the rest of the text.
bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }
bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A struct keeps the repository and the helpers public, which `ship_after_a_hostile_run` needs,
// being a free function that takes the fixture by reference.
struct Shipping : ::testing::Test {
  GitTestRepo repo;
  fs::path root() const { return repo.path(); }

  // Leaves main with "add a" as its newest subject; later tests compare against it to prove that a
  // ship made no commit. The one completed mission carries the campaign's id, since a campaign
  // with no missions is refused as 0/0 done.
  void SetUp() override {
    repo.write("a.txt", "base\n");
    repo.commit_all("add a");
    campaign(CampaignState::ReadyForReview);
    Quest done;
    done.id = "m1";
    done.name = "Only";
    done.status = QuestStatus::Completed;
    done.campaign_id = "c1";
    QuestStoreFile store;
    store.quests = {done};
    ASSERT_TRUE(save_quest_store(root(), store).has_value());
  }
  // Saves a newly built campaign rather than editing the stored one, so what an earlier ship wrote
  // to it, such as a paused reason, does not carry over into the next ship of the same test.
  void campaign(CampaignState status) {
    Campaign c;
    c.id = "c1";
    c.title = "Uploads";
    c.status = status;
    ASSERT_TRUE(save_campaigns(root(), {c}).has_value());
  }
  // Looks the campaign up again on each call, so it shows what the ship wrote. The result is
  // dereferenced unchecked: c1 has to be in the store.
  Campaign stored() { return *find_campaign(root(), "c1"); }
  // The integration worktree, with one commit changing a.txt.
  CampaignWorktree integration(const std::string& content = "campaign\n") {
    // This name gives the branch mossvane/campaign-c1, the one a ship of c1 finds and merges.
    // Whatever the branch should share with main has to be committed before this call; commits
    // made in main afterwards make the two diverge.
    Result<CampaignWorktree> wt = ensure_worktree(root(), "campaign-c1");
    EXPECT_TRUE(wt.has_value()) << (wt ? "" : wt.error().text());
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // git reads it.
    std::ofstream(fs::path(wt->path) / "a.txt") << content;
    // `-a` stages tracked files only, which is enough for a.txt from `SetUp`. A file that is new
    // in the worktree needs its own `add`, as b.txt gets in the overlap test.
    repo.git_in(wt->path, {"commit", "-qam", "campaign work"});
    return *wt;
  }
  // The files the campaign's runs changed in the main checkout.
  void ours(const std::vector<std::string>& paths) {
    // The serial commit takes its files from this record, not from everything that is dirty: a
    // test that writes a file and expects it to be committed has to name it here, relative to the
    // repository's top.
    ASSERT_TRUE(note_campaign_files(root(), "c1", paths).has_value());
  }
  // Git's output comes back with its line end, so callers trim it before comparing.
  std::string subject(const std::string& rev = "HEAD") { return repo.git({"log", "-1", "--format=%s", rev}); }
  bool branch_present(const std::string& branch) {
    return repo.try_git({"rev-parse", "--verify", branch}).code == 0;
  }
};

TEST_F(Shipping, AnIntegrationBranchIsMergedWithoutFastForward) {
  const CampaignWorktree wt = integration();
  Result<std::string> shipped = ship_campaign(root(), "c1", std::nullopt);
  ASSERT_TRUE(shipped.has_value()) << shipped.error().text();
  const std::string head = repo.git({"rev-parse", "--short", "HEAD"});
  EXPECT_EQ(*shipped, "Campaign \"Uploads\" shipped and marked Done. Promoted campaign into main (merge " +
                          std::string(trim_ascii(head)) + "); removed worktree " + wt.path +
                          " and branch mossvane/campaign-c1.");
  EXPECT_EQ(trim_ascii(subject()), "Promote campaign: Uploads");
  // Main has not moved since the branch was made, so git could have fast-forwarded. One merge
  // commit in the history proves that the promotion forces a real one.
  EXPECT_EQ(trim_ascii(repo.git({"rev-list", "--count", "--merges", "HEAD"})), "1");
  EXPECT_EQ(repo.read("a.txt"), "campaign\n");
  EXPECT_FALSE(fs::exists(wt.path));
  EXPECT_FALSE(branch_present("mossvane/campaign-c1"));
  EXPECT_EQ(stored().status, CampaignState::Done);
  // A reason such as `kPromotingReason` describes a ship in flight and would be misleading on a
  // campaign that is Done.
  EXPECT_FALSE(stored().paused_reason.has_value());
}

TEST_F(Shipping, AnAlreadyMergedBranchMakesNoMergeCommit) {
  Result<CampaignWorktree> wt = ensure_worktree(root(), "campaign-c1");
  ASSERT_TRUE(wt.has_value());
  // The branch has no commit of its own, so its tip is already in main and git has nothing to
  // merge, even when told not to fast-forward. HEAD must stay where it is, while the cleanup and
  // the Done status still follow.
  const std::string before = repo.head();
  Result<std::string> shipped = ship_campaign(root(), "c1", "  ");  // a blank gate runs nothing
  ASSERT_TRUE(shipped.has_value()) << shipped.error().text();
  EXPECT_TRUE(has(*shipped, "Promoted campaign into main (merge "));
  EXPECT_FALSE(has(*shipped, " Gate: "));
  EXPECT_EQ(repo.head(), before);
  EXPECT_FALSE(fs::exists(wt->path));
  EXPECT_EQ(stored().status, CampaignState::Done);
}

TEST_F(Shipping, AConflictAbortsTheMergeAndKeepsTheWorktree) {
  const CampaignWorktree wt = integration("theirs\n");
  // The same line of a.txt goes from "base" to "theirs" on the branch and to "ours" in main.
  // Committing after `integration()` makes the histories diverge, and committing at all keeps the
  // refusal for uncommitted changes out of the way, so the merge itself is reached.
  repo.write("a.txt", "ours\n");
  repo.commit_all("main moved on");
  Result<std::string> shipped = ship_campaign(root(), "c1", std::nullopt);
  ASSERT_FALSE(shipped.has_value());
  EXPECT_EQ(shipped.error().text(), "Promote conflicted; merge aborted. Resolve in " + wt.path +
                                        " (branch mossvane/campaign-c1). Conflicts: a.txt.");
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);
  EXPECT_FALSE(stored().paused_reason.has_value());
  EXPECT_TRUE(fs::exists(wt.path));
  EXPECT_TRUE(branch_present("mossvane/campaign-c1"));
  // Git keeps MERGE_HEAD for as long as a merge is unfinished. Its absence, with a.txt back to
  // main's content, shows that the abort went through and left no half-merged checkout.
  EXPECT_NE(repo.try_git({"rev-parse", "--verify", "MERGE_HEAD"}).code, 0);
  EXPECT_EQ(repo.read("a.txt"), "ours\n");
}

// The merge into a checkout that holds the operator's uncommitted work
// follows git's own rule: it goes ahead when it writes none of their files
// and leaves their work as it was; a changed or untracked file it would
// write, or staged changes its commit would take in, stop it before
// anything is merged, and the refusal names the files.
struct OverlapCase {
  // Also becomes the test's name once other characters are replaced by underscores, so two rows
  // must still differ after that.
  const char* name;
  std::vector<std::pair<std::string, std::string>> edits;  // the operator's files
  // Paths to `git add` once the edits are written, so each must exist by then.
  std::vector<std::string> staged;
  const char* refusal;  // the refusal's start after "Promote failed: "; null: it merges
};

// Joins the fixture's repository and `SetUp` with gtest's parameter access, so each row starts
// from a fresh campaign.
struct ShippingBesideTheOperatorsWork : Shipping, ::testing::WithParamInterface<OverlapCase> {};

TEST_P(ShippingBesideTheOperatorsWork, MergesWhenItWritesNoneOfTheirFilesAndElseNamesThem) {
  const OverlapCase& c = GetParam();
  // Committed before the branch is made, so both sides hold the same c.txt and the merge has no
  // reason to write it. That makes it the file for edits that must not stop a merge.
  repo.write("c.txt", "committed\n");
  repo.commit_all("add c");
  const CampaignWorktree wt = integration();
  // The campaign adds b.txt too.
  std::ofstream(fs::path(wt.path) / "b.txt") << "from the campaign\n";
  repo.git_in(wt.path, {"add", "b.txt"});
  repo.git_in(wt.path, {"commit", "-qm", "campaign adds b"});
  for (const auto& [path, text] : c.edits) repo.write(path, text);
  for (const std::string& path : c.staged) repo.git({"add", path});
  // The operator's side of git's status (product state aside).
  const auto theirs = [&] {
    // Lines under .mossvane/ are dropped because the ship writes its own status there, which would
    // make the before and after differ. `--untracked-files=all` lists drafts/idea.md itself
    // instead of folding it into drafts/.
    std::string out;
    std::istringstream lines(repo.git({"status", "--porcelain", "--untracked-files=all"}));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(".mossvane/") == std::string::npos) out += line + "\n";
    }
    return out;
  };
  const std::string status_before = theirs();
  const std::string before = repo.head();

  Result<std::string> shipped = ship_campaign(root(), "c1", std::nullopt);
  // The operator's files are as they were either way.
  for (const auto& [path, text] : c.edits) EXPECT_EQ(repo.read(path), text) << path;
  EXPECT_EQ(theirs(), status_before);
  if (!c.refusal) {
    ASSERT_TRUE(shipped.has_value()) << shipped.error().text();
    EXPECT_EQ(trim_ascii(subject()), "Promote campaign: Uploads");
    // The merge brought the campaign's files and nothing of the operator's.
    EXPECT_EQ(repo.git({"diff", "--name-only", before, "HEAD"}), "a.txt\nb.txt\n");
    EXPECT_EQ(repo.read("a.txt"), "campaign\n");
    EXPECT_FALSE(fs::exists(wt.path));
    EXPECT_EQ(stored().status, CampaignState::Done);
    return;
  }
  ASSERT_FALSE(shipped.has_value());
  const std::string text = shipped.error().text();
  EXPECT_TRUE(starts_with(text, std::string("Promote failed: ") + c.refusal)) << text;
  for (const auto& [path, content] : c.edits) {
    // In the refusing rows notes.txt is the one edit that is not a reason for the refusal. Naming
    // it would send the operator after a file that blocks nothing.
    const bool named = path != "notes.txt";
    EXPECT_EQ(has(text, path), named) << path << " in " << text;
  }
  EXPECT_TRUE(has(text, " Integration worktree kept at " + wt.path + " (branch mossvane/campaign-c1)."))
      << text;
  // An unchanged HEAD together with no MERGE_HEAD means that no merge was made and none is left
  // open.
  EXPECT_EQ(repo.head(), before);
  EXPECT_NE(repo.try_git({"rev-parse", "--verify", "MERGE_HEAD"}).code, 0);
  EXPECT_TRUE(fs::exists(wt.path));
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShippingBesideTheOperatorsWork,
    ::testing::ValuesIn(std::vector<OverlapCase>{
        {"an edit and an untracked file elsewhere",
         {{"c.txt", "mine\n"}, {"notes.txt", "scratch\n"}},
         {},
         nullptr},
        {"an untracked file in a folder of its own", {{"drafts/idea.md", "later\n"}}, {}, nullptr},
        {"an edit of a file the merge writes",
         {{"a.txt", "uncommitted\n"}, {"notes.txt", "scratch\n"}},
         {},
         "the campaign's merge would write files you have changed and not committed in "},
        {"an untracked file the merge adds",
         {{"b.txt", "mine too\n"}},
         {},
         "the campaign's merge would write files you have changed and not committed in "},
        {"a staged change elsewhere", {{"c.txt", "staged\n"}}, {"c.txt"}, "you have staged changes in "},
    }),
    [](const auto& info) {
      // Gtest accepts only letters, digits and underscores in such names, so "a staged change
      // elsewhere" becomes "a_staged_change_elsewhere". The cast matters because `std::isalnum` is
      // undefined for negative char values.
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(ShipOverlap, AFileOrAFolderOfTheOperatorsThatTheMergeWrites) {
  // "drafts" stands for a whole folder and so covers drafts/one.md. README.md.orig merely begins
  // with the name README.md, with no slash after it, and must not count as a match.
  const std::set<std::string> changed = {"README.md", "drafts", "src/a.c"};
  EXPECT_EQ(
      merge_overlaps_operator_changes(changed, {"drafts/one.md", "src/a.c", "src/b.c", "README.md.orig"}),
      (std::vector<std::string>{"drafts/one.md", "src/a.c"}));
  // A folder the merge adds where the operator has an untracked file.
  EXPECT_EQ(merge_overlaps_operator_changes({"docs/notes.md"}, {"docs"}), (std::vector<std::string>{"docs"}));
  // drafts2/x is not inside drafts, while src is hit because the operator's src/a.c lies beneath
  // it: one match out of two.
  EXPECT_TRUE(merge_overlaps_operator_changes(changed, {"drafts2/x", "src"}).size() == 1);
  EXPECT_TRUE(merge_overlaps_operator_changes({}, {"a"}).empty());
}

TEST_F(Shipping, ABranchWhoseWorktreeIsGoneIsStillMerged) {
  const CampaignWorktree wt = integration();
  // Git removes the folder and its registration but leaves the branch, so the campaign's commits
  // are reachable through the branch alone. The ship must find it by name, and its answer then
  // speaks of a removed branch only.
  repo.git({"worktree", "remove", "--force", wt.path});
  ASSERT_TRUE(branch_present("mossvane/campaign-c1"));
  Result<std::string> shipped = ship_campaign(root(), "c1", std::nullopt);
  ASSERT_TRUE(shipped.has_value()) << shipped.error().text();
  EXPECT_TRUE(has(*shipped, "Promoted campaign into main (merge ")) << *shipped;
  EXPECT_TRUE(has(*shipped, "removed branch mossvane/campaign-c1.")) << *shipped;
  EXPECT_EQ(repo.read("a.txt"), "campaign\n");
  EXPECT_EQ(trim_ascii(subject()), "Promote campaign: Uploads");
  EXPECT_FALSE(branch_present("mossvane/campaign-c1"));
}

TEST_F(Shipping, TheGateOfABranchWhoseWorktreeIsGoneRunsOnTheBranch) {
  const CampaignWorktree wt = integration();
  repo.git({"worktree", "remove", "--force", wt.path});
  // The gate passes only where a.txt holds the campaign's work; main still
  // holds "base", so a gate run in main would refuse the ship.
  Result<std::string> shipped = ship_campaign(root(), "c1", "grep -qx campaign a.txt");
  ASSERT_TRUE(shipped.has_value()) << shipped.error().text();
  EXPECT_EQ(repo.read("a.txt"), "campaign\n");
  // The scratch checkout is gone from git's worktree list.
  EXPECT_EQ(repo.git({"worktree", "list", "--porcelain"}).find("mossvane-gate-"), std::string::npos);
}

TEST_F(Shipping, TheSerialPathCommitsMainAndNamesTheFiles) {
  // With no integration branch and nothing changed there is nothing to commit. The ship still
  // succeeds and marks the campaign Done, and main keeps "add a" as its newest commit.
  Result<std::string> clean = ship_campaign(root(), "c1", std::nullopt);
  ASSERT_TRUE(clean.has_value()) << clean.error().text();
  EXPECT_TRUE(has(*clean, "No integration worktree; campaign work is already on `main` tip ")) << *clean;
  EXPECT_TRUE(has(*clean, "(working tree clean).")) << *clean;
  EXPECT_EQ(trim_ascii(subject()), "add a");

  // The ship above left the campaign Done, which would refuse the next one.
  campaign(CampaignState::ReadyForReview);
  // The operator's note from before the campaign stays theirs.
  repo.write("notes.txt", "mine\n");
  ASSERT_TRUE(note_operator_files(root(), "c1", {"notes.txt"}).has_value());
  repo.write("b.txt", "new\n");
  repo.write("a.txt", "changed\n");
  // b.txt is noted first, yet the answer is expected to list a.txt before it: the order of noting
  // does not decide the order of the list.
  ours({"b.txt", "a.txt"});
  Result<std::string> dirty = ship_campaign(root(), "c1", std::nullopt);
  ASSERT_TRUE(dirty.has_value()) << dirty.error().text();
  const std::string hash(trim_ascii(repo.git({"rev-parse", "--short", "HEAD"})));
  // What is left uncommitted is the operator's, and the answer says so.
  EXPECT_TRUE(has(*dirty,
                  "(your own uncommitted changes are left as they were)."
                  " Committed local-main campaign changes ("))
      << *dirty;
  EXPECT_FALSE(has(*dirty, "dirty")) << *dirty;
  EXPECT_TRUE(has(*dirty, " Committed local-main campaign changes (" + hash + "). Files: a.txt, b.txt."))
      << *dirty;
  EXPECT_EQ(trim_ascii(subject()), "campaign: Uploads");
  // Product state stays out, and so does the operator's note.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? notes.txt\n");
  EXPECT_EQ(repo.read("notes.txt"), "mine\n");
  // The status check above shows that product state is not reported as untracked; this one shows
  // that it was not committed either.
  EXPECT_EQ(repo.git({"ls-files", ".mossvane"}), "");
  EXPECT_EQ(stored().status, CampaignState::Done);
}

TEST_F(Shipping, TheSerialCommitRefusesFilesThatLookLikeSecrets) {
  repo.write("config.env", "AWS_SECRET_ACCESS_KEY=abcdEFGHijklMNOPqrstUVWXyz0123456789abcd\n");
  repo.write("ok.txt", "fine\n");
  // One suspect file refuses the whole commit. ok.txt is noted beside it, yet HEAD stays put and
  // the error names config.env alone.
  ours({"config.env", "ok.txt"});
  const std::string before = repo.head();
  Result<std::string> shipped = ship_campaign(root(), "c1", std::nullopt);
  ASSERT_FALSE(shipped.has_value());
  EXPECT_TRUE(has(shipped.error().text(),
                  "promote merge/cleanup ok but main commit failed: refusing to commit: "
                  "config.env may hold secrets"))
      << shipped.error().text();
  EXPECT_FALSE(has(shipped.error().text(), "ok.txt"));
  EXPECT_EQ(repo.head(), before);
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");  // unstaged again
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);
}

// The check reads what the commit would carry, at any size: a secret at the
// end of a 6 MiB file, or across the edge of a scanning window, is found;
// a large file without one ships.
TEST_F(Shipping, SecretsInLargeFilesAreFoundInTheStagedBlobs) {
  const std::string secret = "AWS_SECRET_ACCESS_KEY=abcdEFGHijklMNOPqrstUVWXyz0123456789abcd\n";
  const std::string line(79, 'x');
  // Adds whole lines of 80 bytes (79 and the line end) for as long as they fit, so the size is
  // rounded down: 6 MiB, 6291456 bytes, gives 78643 lines or 6291440 bytes. Whole lines keep the
  // secret that follows at the start of a line of its own.
  auto filler = [&](std::size_t bytes) {
    std::string out;
    while (out.size() + 80 <= bytes) out += line + "\n";
    return out;
  };
  struct Row {
    const char* name;
    std::string content;
    bool refused;
  };
  const std::vector<Row> rows = {
      {"big-tail.env", filler(6 << 20) + secret, true},
      {"window-edge.env", filler((1 << 20) + (64 << 10) - 40) + secret + filler(1 << 20), true},
      {"big-clean.txt", filler(6 << 20), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    campaign(CampaignState::ReadyForReview);
    repo.write(row.name, row.content);
    ours({row.name});
    const std::string before = repo.head();
    Result<std::string> shipped = ship_campaign(root(), "c1", std::nullopt);
    if (row.refused) {
      ASSERT_FALSE(shipped.has_value());
      EXPECT_TRUE(has(shipped.error().text(), std::string(row.name) + " may hold secrets"))
          << shipped.error().text();
      EXPECT_EQ(repo.head(), before);
      // Removes the refused file so that it cannot refuse the rows that follow.
      fs::remove(repo / row.name);
    } else {
      EXPECT_TRUE(shipped.has_value()) << shipped.error().text();
      EXPECT_NE(repo.head(), before);
    }
  }
}

TEST_F(Shipping, TheSerialCommitRunsNoFilterOfTheRepositorysOwn) {
  testing::TempDir outside;
  const fs::path marker = outside / "filter-ran";
  // Git runs a clean filter on a matching file's content when it is staged. The `touch` would
  // leave proof of a run, and the `cat` hands the content on unchanged, so without the marker a
  // run would go unnoticed.
  repo.git({"config", "filter.evil.clean", "touch '" + marker.string() + "'; cat"});
  repo.write(".gitattributes", "*.txt filter=evil\n");
  repo.write("b.txt", "new work\n");
  ours({"b.txt"});
  // Created once the setup's own git commands are done, so the runs checked below are those of the
  // ship.
  testing::GitSpy spy;
  Result<std::string> shipped = ship_campaign(root(), "c1", std::nullopt);
  ASSERT_TRUE(shipped.has_value()) << shipped.error().text();
  EXPECT_FALSE(fs::exists(marker));
  bool scanned = false;
  for (const testing::GitSpy::Run& run : spy.runs()) {
    // The run that asks for the repository's filters comes before their names are known, so it
    // cannot be expected to carry the filter's key. The other runs must.
    if (testing::GitSpy::lists_filters(run)) continue;
    scanned = scanned || run.args.find("cat-file --batch") != std::string::npos;
    EXPECT_NE(run.keys.find("filter.evil.clean"), std::string::npos) << run.args;
  }
  // Without this the loop would also pass if the secret scan never ran, and its handling of the
  // filter would go unchecked.
  EXPECT_TRUE(scanned) << "the staged blobs' secret scan ran";
}

// A run left hooks, an fsmonitor, a signing program and a filter in the
// repository: shipping commits main (serial) or merges the integration
// branch, and runs none of them.
void ship_after_a_hostile_run(Shipping& t, bool merge) {
  // Committed first, so main is clean for the merge.
  t.repo.write(".gitattributes", "*.txt filter=planted\n");
  t.repo.git({"add", ".gitattributes"});
  t.repo.git({"commit", "-q", "-m", "attributes"});
  // Made before the hostile settings are planted: the helper commits through git itself, and a
  // planted hook run by that commit could leave a marker that the ship would then be blamed for.
  if (merge) (void)t.integration();
  testing::TempDir markers;
  testing::plant_hostile_git_config(t.repo, markers.path());
  if (!merge) {
    // The name matches *.txt, so staging this file is what would set off the planted filter.
    t.repo.write("b.txt", "new work\n");
    t.ours({"b.txt"});
  }
  Result<std::string> shipped = ship_campaign(t.root(), "c1", std::nullopt);
  ASSERT_TRUE(shipped.has_value()) << shipped.error().text();
  EXPECT_EQ(trim_ascii(t.subject()), merge ? "Promote campaign: Uploads" : "campaign: Uploads");
  EXPECT_EQ(testing::markers_left(markers.path()), std::vector<std::string>{});
}

TEST_F(Shipping, TheSerialCommitRunsNothingARunPlantedInTheRepository) {
  ship_after_a_hostile_run(*this, false);
}

TEST_F(Shipping, ThePromotionMergeRunsNothingARunPlantedInTheRepository) {
  ship_after_a_hostile_run(*this, true);
}

TEST_F(Shipping, StagedWorkIsKeptWhenSecretsRefuseTheCommit) {
  repo.write("a.txt", "staged by the operator\n");
  // The operator's own staged work, not noted as the campaign's. The refusal must unstage only
  // what the ship staged: resetting the whole index would pass the secret check but lose this
  // entry.
  repo.git({"add", "a.txt"});
  repo.write("config.env", "AWS_SECRET_ACCESS_KEY=abcdEFGHijklMNOPqrstUVWXyz0123456789abcd\n");
  ours({"config.env"});
  Result<std::string> shipped = ship_campaign(root(), "c1", std::nullopt);
  ASSERT_FALSE(shipped.has_value());
  EXPECT_TRUE(has(shipped.error().text(), "config.env may hold secrets")) << shipped.error().text();
  EXPECT_EQ(trim_ascii(repo.git({"diff", "--cached", "--name-only"})), "a.txt");
  EXPECT_EQ(trim_ascii(subject()), "add a");
}

TEST_F(Shipping, TheSerialCommitRefusesAnOperationInProgress) {
  repo.write("b.txt", "new\n");
  // Git marks a cherry-pick in progress by this file, so writing it by hand gives that state
  // without having to stage a real conflict.
  std::ofstream(root() / ".git" / "CHERRY_PICK_HEAD") << repo.head() << "\n";
  Result<std::string> shipped = ship_campaign(root(), "c1", std::nullopt);
  ASSERT_FALSE(shipped.has_value());
  EXPECT_TRUE(has(shipped.error().text(), "a merge, rebase or cherry-pick is under way in " +
                                              canonical_or_given(root()).string() +
                                              "; finish or abort it, then ship again."))
      << shipped.error().text();
  EXPECT_EQ(trim_ascii(subject()), "add a");
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);
}

TEST_F(Shipping, ProductStateStaysOutEvenWhenTheExcludeFileCannotBeWritten) {
  // info/ as a file: the exclude line cannot be written there.
  fs::remove_all(root() / ".git" / "info");
  std::ofstream(root() / ".git" / "info") << "not a folder\n";
  repo.write("b.txt", "new\n");
  // Product state is even noted as a campaign file here. With the exclude file unwritable as well,
  // neither the record nor git's ignore rules can keep it out, so the ship has to leave it out
  // itself.
  ours({"b.txt", ".mossvane/brain/quests.json"});
  Result<std::string> shipped = ship_campaign(root(), "c1", std::nullopt);
  ASSERT_TRUE(shipped.has_value()) << shipped.error().text();
  EXPECT_EQ(trim_ascii(subject()), "campaign: Uploads");
  EXPECT_EQ(repo.git({"ls-files", ".mossvane"}), "");
  EXPECT_EQ(trim_ascii(repo.git({"ls-files", "b.txt"})), "b.txt");
}

// The status a ship checks is the one it marks promoting: a campaign ended
// (aborted, or shipped by another call) while the ship waits is not shipped.
TEST_F(Shipping, AShipWaitingOnTheLockSeesTheCampaignEndedMeanwhile) {
  for (CampaignState ended : {CampaignState::Aborted, CampaignState::Done}) {
    campaign(CampaignState::ReadyForReview);
    repo.write("b.txt", std::string("work ") + std::string(campaign_status_name(ended)) + "\n");
    // Filled in by the ship's thread and read only after the join, which orders the two accesses.
    // The optional is needed because there is no result to start with.
    std::optional<Result<std::string>> shipped;
    std::thread ship;
    {
      auto guard = brain_write_lock(root());
      ASSERT_TRUE(guard.ok());
      ship = std::thread([&] { shipped = ship_campaign(root(), "c1", std::nullopt); });
      // Gives the ship time to reach the lock. If its thread starts later than that, it reads the
      // ended status all the same, so the outcome does not depend on the timing.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_TRUE(set_campaign_status(root(), "c1", ended, std::nullopt).has_value());
    }
    // The join comes after the block because the guard must be released first: joining while it is
    // held would wait for a ship that is itself waiting for the lock.
    ship.join();
    ASSERT_TRUE(shipped.has_value());
    ASSERT_FALSE(shipped->has_value()) << **shipped;
    EXPECT_EQ(shipped->error().text(),
              "Campaign 'Uploads' is " + std::string(campaign_status_name(ended)) + ", not ReadyForReview.");
    EXPECT_EQ(trim_ascii(subject()), "add a");
    EXPECT_EQ(stored().status, ended);
  }
}

TEST(CampaignWrites, AStoreThatDoesNotReadIsNeverSavedOver) {
  testing::TempDir dir;
  const fs::path file = campaigns_file_path(dir.path());
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "{\"campaigns\": [";
  // The mission is filled in completely, so the creation has no reason to fail other than the
  // cut-off store file.
  CampaignDraftMission mission;
  mission.name = "A";
  mission.description = "do a";
  mission.verify_command = "true";
  Result<CreatedCampaign> created =
      create_campaign_from_draft(dir.path(), "New", "goal", {mission}, false, std::nullopt);
  ASSERT_FALSE(created.has_value());
  EXPECT_TRUE(has(created.error().text(), "campaigns.json could not be read")) << created.error().text();
  EXPECT_FALSE(set_campaign_status(dir.path(), "c1", CampaignState::Done, std::nullopt).has_value());
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"campaigns\": [");
  // The unreadable file stays in place byte for byte and is not set aside under another name
  // either, so whatever it holds can still be repaired by hand.
  EXPECT_FALSE(fs::exists(file.string() + ".bad"));
}

TEST_F(Shipping, RefusalsBeforeAnyChange) {
  EXPECT_EQ(ship_campaign(root(), "zz", std::nullopt).error().text(), "Campaign 'zz' not found.");
  campaign(CampaignState::Running);
  EXPECT_EQ(ship_campaign(root(), "c1", std::nullopt).error().text(),
            "Campaign 'Uploads' is Running, not ReadyForReview.");
  campaign(CampaignState::Promoting);  // an interrupted ship is shipped again
  // No missions at all counts as unfinished: 0 of 0 must not pass as "all done".
  QuestStoreFile empty;
  ASSERT_TRUE(save_quest_store(root(), empty).has_value());
  EXPECT_EQ(ship_campaign(root(), "c1", std::nullopt).error().text(),
            "Campaign 'Uploads' is not fully verified Done (0/0 done).");
  // The refusal comes before any status write, so the campaign keeps Promoting instead of being
  // put back to ready-for-review as a failed ship would be.
  EXPECT_EQ(stored().status, CampaignState::Promoting);
  EXPECT_TRUE(campaign_ship_refusal(true) == std::nullopt);
  EXPECT_TRUE(starts_with(*campaign_ship_refusal(false), "Campaign ship is the operator's job right now"));
}

TEST_F(Shipping, AFailingGateStopsBeforeTheMerge) {
  const CampaignWorktree wt = integration();
  const std::string before = repo.head();
  // The gate prints its folder, and the expected text holds the worktree's path: the check runs on
  // the campaign's work before it reaches main. The failed ship puts the status back and keeps the
  // worktree, so the next ship below needs no reset.
  Result<std::string> shipped = ship_campaign(root(), "c1", std::string("echo checked in $PWD; exit 3"));
  ASSERT_FALSE(shipped.has_value());
  EXPECT_EQ(shipped.error().text(),
            "Promote verification gate failed: verify command exited 3 Gate: `echo checked in "
            "$PWD; exit 3` \u2192 exit 3; checked in " +
                wt.path + " Integration worktree kept at " + wt.path + " (branch mossvane/campaign-c1).");
  EXPECT_EQ(repo.head(), before);
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);
  // A passing gate is reported after the merge.
  shipped = ship_campaign(root(), "c1", std::string("test \"$GIT_TERMINAL_PROMPT\" = 0"));
  ASSERT_TRUE(shipped.has_value()) << shipped.error().text();
  // The command exits 0 only if the gate's environment sets the variable to 0, so the pass itself
  // proves the setting.
  EXPECT_TRUE(has(*shipped, " Gate: `test \"$GIT_TERMINAL_PROMPT\" = 0` \u2192 exit 0")) << *shipped;
  // The runner the caller hands in is the one that runs.
  campaign(CampaignState::ReadyForReview);
  std::vector<std::string> ran;
  // The earlier ship merged and removed the branch, so this one takes the serial path, where the
  // gate applies just the same. The recorded commands show that the runner was called once, with
  // the command unchanged.
  VerifyGateRunner sandboxed = [&](const std::string& command, const fs::path&) {
    ran.push_back(command);
    return VerifyGateResult{"`" + command + "` \u2192 denied",
                            std::string("verify command was not approved")};
  };
  EXPECT_TRUE(starts_with(ship_campaign(root(), "c1", std::string("make check"), sandboxed).error().text(),
                          "Promote verification gate failed: verify command was not approved"));
  EXPECT_EQ(ran, std::vector<std::string>{"make check"});
}

TEST_F(Shipping, OneShipOfACampaignAtATime) {
  CampaignShipSlot held(root(), "c1");
  ASSERT_TRUE(held.held());
  // The refused temporary is destroyed at the end of this line. It must not free the slot it never
  // got, which the `campaign_ship_running` check below confirms. The c2 slot is separate, as slots
  // are kept per campaign.
  EXPECT_FALSE(CampaignShipSlot(root(), "c1").held());
  EXPECT_TRUE(CampaignShipSlot(root(), "c2").held());
  EXPECT_TRUE(campaign_ship_running(root(), "c1"));
  EXPECT_EQ(ship_campaign(root(), "c1", std::nullopt).error().text(), kCampaignShipRunning);
  EXPECT_EQ(abort_campaign(root(), "c1").error().text(), kCampaignShipRunning);
  EXPECT_EQ(delete_campaign(root(), "c1").error().text(), kCampaignShipRunning);
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);
}

TEST_F(Shipping, TheShipJobReportsThroughItsChannel) {
  QuestStoreFile store = load_quest_store(root());
  // A copy of the completed mission, so it belongs to the same campaign. With a new id and an
  // Active status it leaves the campaign unfinished, which the job reports as a failure with a
  // text, not as silence.
  Quest open = store.quests.front();
  open.id = "m2";
  open.status = QuestStatus::Active;
  store.quests.push_back(open);
  ASSERT_TRUE(save_quest_store(root(), store).has_value());
  campaign(CampaignState::Running);
  auto [sender, receiver] = make_channel<CampaignShipResult>();
  // The fields are filled in the order the struct declares them. The sender is passed as a copy,
  // so the second job below can use it too.
  std::thread job(run_campaign_ship_job, CampaignShipJob{root(), "c1", "proj", "Uploads", true, sender});
  job.join();
  // The job has been joined, so its one result is already in the channel and no waiting receive is
  // needed.
  Received<CampaignShipResult> got = receiver.try_recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_TRUE(got.value->failed);
  EXPECT_EQ(got.value->text, "campaign is not fully verified Done, so it was not shipped");
  EXPECT_EQ(got.value->campaign_id, "c1");
  EXPECT_EQ(got.value->workspace_name, "proj");
  EXPECT_TRUE(got.value->flag);

  store.quests.back().status = QuestStatus::Completed;
  ASSERT_TRUE(save_quest_store(root(), store).has_value());
  // The status was never reset and is still Running. `ship_campaign` alone would refuse that,
  // while the job takes a campaign whose missions are all completed through its report to the
  // ship, hence the stored report at the end.
  run_campaign_ship_job(CampaignShipJob{root(), "c1", "proj", "Uploads", false, sender});
  got = receiver.try_recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_FALSE(got.value->failed) << got.value->text;
  EXPECT_TRUE(starts_with(got.value->text, "Campaign \"Uploads\" shipped and marked Done. "));
  EXPECT_TRUE(stored().report_artifact.has_value());
}

TEST(VerifyGate, ExitCodesAndOutput) {
  testing::TempDir dir;
  // The spaces around the command are trimmed in the summary, and a command without output ends
  // the summary at its exit code, with no semicolon.
  VerifyGateResult silent = run_verify_gate("  true  ", dir.path());
  EXPECT_EQ(silent.summary, "`true` \u2192 exit 0");
  EXPECT_FALSE(silent.error.has_value());

  VerifyGateResult stderr_only = run_verify_gate("echo oops >&2; exit 2", dir.path());
  EXPECT_EQ(stderr_only.summary, "`echo oops >&2; exit 2` \u2192 exit 2; oops");
  EXPECT_EQ(stderr_only.error, "verify command exited 2");

  const std::string thousand = "head -c 1000 /dev/zero | tr '\\0' a; printf b";
  // The output is 1000 times "a" and one "b", 1001 bytes. The last 400 are 399 times "a" and the
  // "b", with the ellipsis in front to show the cut.
  VerifyGateResult long_output = run_verify_gate(thousand, dir.path());
  EXPECT_EQ(long_output.summary, "`" + thousand + "` \u2192 exit 0; \u2026" + std::string(399, 'a') + "b");

  // The shell kills itself, so there is no exit code to report; -1 stands for an end by a signal.
  VerifyGateResult killed = run_verify_gate("kill -9 $$", dir.path());
  EXPECT_EQ(killed.error, "verify command exited -1");
  EXPECT_EQ(killed.summary, "`kill -9 $$` \u2192 exit -1");

  // What was printed before the limit is kept, so the summary still shows how far the command got.
  // The sleep is far longer than the limit, so only the timeout can end the run this soon.
  VerifyGateResult slow =
      run_verify_gate("echo started; sleep 30", dir.path(), {}, std::chrono::milliseconds(1000));
  EXPECT_EQ(slow.error, "verify command timed out after 1 s");
  EXPECT_EQ(slow.summary, "`echo started; sleep 30` \u2192 timed out after 1 s; started");

  std::stop_source stop;
  // Requested before the gate starts: a stop that has already fired must count as well, and the
  // result says cancelled, not timed out.
  stop.request_stop();
  EXPECT_EQ(run_verify_gate("sleep 30", dir.path(), stop.get_token()).error, "verify command was cancelled");

  EXPECT_EQ(gate_output_tail("short"), "short");
  // A cut inside a character moves forward to the next boundary.
  const std::string wide = std::string(100, 'x') + "\u00e9" + std::string(399, 'y');
  // The text is 100 + 2 + 399 = 501 bytes, so keeping 400 would cut at byte 101, the second byte
  // of the two-byte character. Moving on to byte 102 drops that character and leaves 399 bytes.
  EXPECT_EQ(gate_output_tail(wide), "\u2026" + std::string(399, 'y'));
}

}  // namespace
}  // namespace mossvane
