// The checkpoint commit against real git repositories: what lands on the
// checkpoint branch, and that the operator's index, HEAD, branches and
// working tree are exactly as they were.
#include "run/checkpoint_commit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/time.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/missions.hpp"
#include "git/worktree.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::GitTestRepo;
namespace fs = std::filesystem;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Everything of the repository the operator can see, as text.
struct OperatorView {
  std::string index_bytes;
  std::string head;
  std::string symbolic_head;
  std::string branches;
  std::string staged;
  std::string worktree_diff;
  std::string readme;
  std::string env;

  static OperatorView of(const GitTestRepo& repo) {
    OperatorView v;
    v.head = repo.head();
    v.symbolic_head = repo.git({"symbolic-ref", "HEAD"});
    v.branches =
        repo.git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads/main", "refs/tags"});
    v.staged = repo.git({"diff", "--cached", "--no-color"});
    v.worktree_diff = repo.git({"diff", "--no-color"});
    v.readme = repo.read("README.md");
    v.env = repo.read(".env");
    // Read last: the git runs above may refresh the index's stat data.
    v.index_bytes = file_bytes(repo.path() / ".git" / "index");
    return v;
  }
  bool operator==(const OperatorView&) const = default;
};

std::string checkpoint_ref(const GitTestRepo& repo) {
  const GitOutput out = repo.try_git({"rev-parse", "--verify", "--quiet", std::string(kCheckpointBranchRef)});
  return out.code == 0 ? trimmed(out.stdout) : "";
}

std::vector<std::string> tree_files(const GitTestRepo& repo, const std::string& commit) {
  return lines_of(repo.git({"ls-tree", "-r", "--name-only", commit}));
}

class CheckpointCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    // A committed key the operator should never have committed.
    repo.write("deploy/id_ed25519", "PRIVATE KEY BYTES\n");
    repo.write(".gitignore", "build/\n");
    repo.write("src/lib.txt", "one\n");
    base = repo.commit_all("base");
  }

  GitTestRepo repo;
  std::string base;
};

TEST_F(CheckpointCommit, CommitsTheWholeTreeAndLeavesTheOperatorsStateAlone) {
  // A staged change, an unstaged change on top of it, untracked files,
  // ignored output and credential files.
  repo.write("README.md", "staged\n");
  repo.git({"add", "README.md"});
  repo.write("README.md", "staged\nand unstaged\n");
  repo.write("notes/new.txt", "untracked\n");
  repo.write(".env", "API_KEY=hunter2-not-for-git\n");
  repo.write("config/.env.local", "DB_PASSWORD=also-secret\n");
  repo.write("keys/server.PEM", "-----BEGIN PRIVATE KEY-----\n");
  repo.write(".env.example", "API_KEY=\n");
  repo.write("build/out.o", "object\n");
  repo.write("deploy/id_ed25519", "A NEW PRIVATE KEY\n");
  const OperatorView before = OperatorView::of(repo);

  const std::optional<std::string> commit = commit_checkpoint_tree(repo.path(), "saved the work");
  ASSERT_TRUE(commit.has_value());

  EXPECT_EQ(OperatorView::of(repo), before);
  EXPECT_EQ(checkpoint_ref(repo), *commit);
  EXPECT_EQ(trimmed(repo.git({"rev-parse", *commit + "^"})), base);
  EXPECT_EQ(trimmed(repo.git({"log", "-1", "--format=%B", *commit})), "checkpoint: saved the work");

  const std::vector<std::string> files = tree_files(repo, *commit);
  for (const char* kept : {"README.md", "notes/new.txt", ".env.example", ".gitignore", "src/lib.txt"}) {
    EXPECT_TRUE(contains(files, kept)) << kept;
  }
  for (const char* left_out : {".env", "config/.env.local", "keys/server.PEM", "build/out.o"}) {
    EXPECT_FALSE(contains(files, left_out)) << left_out;
  }
  // A key HEAD already holds keeps HEAD's version; the new one stays out.
  EXPECT_EQ(repo.git({"show", *commit + ":deploy/id_ed25519"}), "PRIVATE KEY BYTES\n");
  // The working tree's version, not the staged one.
  EXPECT_EQ(repo.git({"show", *commit + ":README.md"}), "staged\nand unstaged\n");
  // The secrets' contents never even reached the object store.
  for (const char* secret : {".env", "deploy/id_ed25519"}) {
    const std::string blob = trimmed(repo.git({"hash-object", secret}));
    EXPECT_NE(repo.try_git({"cat-file", "-e", blob}).code, 0) << secret;
  }
  // Still the operator's files, untouched.
  EXPECT_EQ(repo.read(".env"), "API_KEY=hunter2-not-for-git\n");
  EXPECT_TRUE(fs::exists(repo.path() / "keys" / "server.PEM"));
}

TEST_F(CheckpointCommit, ChainsCheckpointsAndSkipsAnUnchangedTree) {
  repo.write("src/lib.txt", "two\n");
  const std::optional<std::string> first = commit_checkpoint_tree(repo.path(), "first");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(trimmed(repo.git({"rev-parse", *first + "^"})), base);

  repo.write("src/lib.txt", "three\n");
  const std::optional<std::string> second = commit_checkpoint_tree(repo.path(), "second");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(trimmed(repo.git({"rev-parse", *second + "^"})), *first);
  EXPECT_EQ(checkpoint_ref(repo), *second);

  // The working tree still differs from HEAD, but not from the last checkpoint.
  EXPECT_FALSE(commit_checkpoint_tree(repo.path(), "third").has_value());
  EXPECT_EQ(checkpoint_ref(repo), *second);
  EXPECT_EQ(repo.head(), base);
}

TEST_F(CheckpointCommit, ACleanTreeCommitsNothing) {
  EXPECT_FALSE(commit_checkpoint_tree(repo.path(), "nothing").has_value());
  EXPECT_EQ(checkpoint_ref(repo), "");
}

TEST_F(CheckpointCommit, AnUntrackedSecretAloneCommitsNothing) {
  repo.write(".env.production", "TOKEN=x\n");
  EXPECT_FALSE(commit_checkpoint_tree(repo.path(), "secret only").has_value());
  EXPECT_EQ(checkpoint_ref(repo), "");
}

TEST_F(CheckpointCommit, AWorkspaceBelowTheTopFolderCheckpointsTheWholeRepository) {
  repo.write("README.md", "changed above the workspace\n");
  repo.write("src/added.txt", "new\n");
  const std::optional<std::string> commit = commit_checkpoint_tree(repo.path() / "src", "from src");
  ASSERT_TRUE(commit.has_value());
  const std::vector<std::string> files = tree_files(repo, *commit);
  EXPECT_TRUE(contains(files, "src/added.txt"));
  EXPECT_EQ(repo.git({"show", *commit + ":README.md"}), "changed above the workspace\n");
}

TEST_F(CheckpointCommit, OutsideARepositoryOrWithoutHeadNothingHappens) {
  testing::TempDir plain;
  plain.write("a.txt", "x\n");
  EXPECT_FALSE(commit_checkpoint_tree(plain.path(), "x").has_value());

  GitTestRepo unborn(true);
  unborn.write("a.txt", "x\n");
  EXPECT_FALSE(commit_checkpoint_tree(unborn.path(), "x").has_value());
  EXPECT_EQ(checkpoint_ref(unborn), "");
}

TEST_F(CheckpointCommit, TheTemporaryIndexFolderIsPrivateAndRemoved) {
  testing::TempDir tmp;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);

  // Looks at the folder while git runs with it.
  class Watching final : public GitRunner {
   public:
    GitOutput run(const GitRequest& request) override {
      for (const auto& [name, value] : request.env) {
        if (name == "GIT_INDEX_FILE") {
          const fs::path folder = fs::path(value).parent_path();
          folders.push_back(folder);
          modes.push_back(fs::status(folder).permissions() & fs::perms::all);
        }
      }
      return real.run(request);
    }
    void sleep(std::chrono::milliseconds) override {}
    ProcessGitRunner real{[](std::chrono::milliseconds) {}};
    std::vector<fs::path> folders;
    std::vector<fs::perms> modes;
  } watching;

  repo.write("src/lib.txt", "changed\n");
  const std::optional<std::string> commit = commit_checkpoint_tree(repo.path(), "watched", watching);
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_TRUE(commit.has_value());
  ASSERT_FALSE(watching.folders.empty());
  for (std::size_t i = 0; i < watching.folders.size(); ++i) {
    EXPECT_EQ(watching.folders[i], watching.folders[0]);
    EXPECT_EQ(watching.folders[i].parent_path(), tmp.path());
    EXPECT_EQ(watching.modes[i], fs::perms::owner_all);
  }
  EXPECT_FALSE(fs::exists(watching.folders[0]));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(CheckpointSummary, OneLineOfAtMost140Characters) {
  struct Row {
    std::string text;
    std::string want;
  };
  std::string long_text;
  for (int i = 0; i < 30; ++i) long_text += "word" + std::to_string(i % 10) + "\n\t  ";
  std::string long_want;
  for (int i = 0; i < 30; ++i) long_want += (i ? " " : "") + ("word" + std::to_string(i % 10));
  long_want = long_want.substr(0, 140);
  const std::vector<Row> rows = {
      {"", "Agent run made workspace changes"},
      {" \n\t ", "Agent run made workspace changes"},
      {"  Fixed   the\nparser.\n", "Fixed the parser."},
      {long_text, long_want},
      // Characters, not bytes: 150 two-byte letters keep 140 of them.
      {repeated("é", 150), repeated("é", 140)},
  };
  for (const Row& row : rows) EXPECT_EQ(checkpoint_summary(row.text), row.want) << row.text;
}

class CheckpointStep : public ::testing::Test {
 protected:
  void SetUp() override {
    context = headless_tool_context(repo.path(), kSandboxAdvisory);
    context.brain_root = brain.path();
    context.session_id = "conversation-key";
    Quest quest;
    quest.id = "qst_ckpt";
    quest.name = "Tidy the parser";
    quest.created_at = now_rfc3339();
    ASSERT_TRUE(upsert_mission(brain.path(), quest));
  }
  void claim() {
    ASSERT_TRUE(claim_mission(brain.path(), "qst_ckpt", "conversation-key", "agt_1", "Ada", 3600, false));
  }
  std::vector<MissionEvent> checkpoint_events() {
    std::vector<MissionEvent> out;
    const Result<Quest> quest = find_mission(brain.path(), "qst_ckpt");
    if (!quest) return out;
    for (const MissionEvent& e : quest->event_log) {
      if (e.kind == "checkpoint") out.push_back(e);
    }
    return out;
  }

  GitTestRepo repo;
  testing::TempDir brain;
  ToolContext context;
};

TEST_F(CheckpointStep, NeedsEditsASessionAndAClaimedMission) {
  repo.write("README.md", "edited\n");
  const std::vector<std::string> changed = {"README.md"};

  commit_workspace_checkpoint(context, changed, true, "done");  // no claim yet
  claim();
  commit_workspace_checkpoint(context, changed, false, "done");  // no edits
  ToolContext no_session = context;
  no_session.session_id.clear();
  commit_workspace_checkpoint(no_session, changed, true, "done");
  ToolContext other_session = context;
  other_session.session_id = "someone-else";
  commit_workspace_checkpoint(other_session, changed, true, "done");

  EXPECT_TRUE(checkpoint_events().empty());
  EXPECT_EQ(checkpoint_ref(repo), "");
}

TEST_F(CheckpointStep, RecordsTheEventAndCommits) {
  claim();
  repo.write("README.md", "edited\n");
  repo.write("src/new.txt", "new\n");
  const std::vector<std::string> changed = {"README.md", "README.md", "src/new.txt", "README.md"};
  commit_workspace_checkpoint(context, changed, true, "Rewrote the\n  readme.");

  const std::vector<MissionEvent> events = checkpoint_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].summary, "Rewrote the readme.");
  EXPECT_EQ(events[0].evidence, (std::vector<std::string>{"README.md", "src/new.txt", "README.md"}));
  const std::string commit = checkpoint_ref(repo);
  ASSERT_FALSE(commit.empty());
  EXPECT_EQ(trimmed(repo.git({"log", "-1", "--format=%s", commit})), "checkpoint: Rewrote the readme.");
  // The mission store lives in the brain root, not in the checkpoint.
  EXPECT_FALSE(contains(tree_files(repo, commit), ".mossvane/quests.json"));
}

TEST_F(CheckpointStep, ACleanTreeGetsTheEventButNoCommit) {
  claim();
  commit_workspace_checkpoint(context, std::vector<std::string>{"README.md"}, true, "");
  const std::vector<MissionEvent> events = checkpoint_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].summary, "Agent run made workspace changes");
  EXPECT_EQ(checkpoint_ref(repo), "");
}

// A run left hooks (reference-transaction too, which update-ref runs), an
// fsmonitor, a signing program and a filter in the repository: the
// checkpoint is made and runs none of them.
TEST(CheckpointCommitGuard, RunsNothingARunPlantedInTheRepository) {
  GitTestRepo repo;
  testing::TempDir markers;
  testing::plant_hostile_git_config(repo, markers.path());
  repo.write("work.txt", "done\n");
  const std::optional<std::string> commit = commit_checkpoint_tree(repo.path(), "saved the work");
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(checkpoint_ref(repo), *commit);
  EXPECT_EQ(testing::markers_left(markers.path()), std::vector<std::string>{});
}

// A campaign mission in the operator's checkout: the snapshot holds HEAD
// and the campaign's files, not the operator's edits from before it began.
TEST(CampaignCheckpoint, HoldsOnlyTheCampaignsFiles) {
  GitTestRepo repo;
  ToolContext context = headless_tool_context(repo.path(), kSandboxAdvisory);
  context.session_id = "conversation-key";
  Quest quest;
  quest.id = "qst_ckpt";
  quest.name = "Fix add";
  quest.created_at = now_rfc3339();
  quest.campaign_id = "qst_camp";
  ASSERT_TRUE(upsert_mission(repo.path(), quest));
  ASSERT_TRUE(claim_mission(repo.path(), "qst_ckpt", "conversation-key", "agt_1", "Ada", 3600, false));
  repo.write("notes.txt", "the operator's\n");
  repo.write("README.md", "the operator's edit\n");
  ASSERT_TRUE(note_operator_files(repo.path(), "qst_camp", {"notes.txt", "README.md"}).has_value());
  repo.write("calc.py", "def add(a, b):\n    return a + b\n");
  repo.write("README.md", "the operator's edit, then the campaign's\n");

  commit_workspace_checkpoint(context, std::vector<std::string>{"calc.py", "README.md"}, true, "Fixed add");
  const std::string commit = checkpoint_ref(repo);
  ASSERT_FALSE(commit.empty());
  EXPECT_EQ(repo.git({"diff", "--name-status", "HEAD", commit}), "A\tcalc.py\n");
  EXPECT_EQ(load_campaign_checkout(repo.path(), "qst_camp").own_files,
            (std::vector<std::string>{"calc.py", "README.md"}));
  // The operator's checkout is as it was.
  EXPECT_EQ(repo.read("notes.txt"), "the operator's\n");
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
}

// A workspace inside the repository: the snapshot holds the run's files by
// their names from the repository's top.
TEST(CampaignCheckpoint, AWorkspaceInsideTheRepositorySnapshotsItsFilesFromTheTop) {
  GitTestRepo repo;
  repo.write("app/calc.py", "def add(a, b):\n    return a - b\n");
  repo.commit_all("app");
  const fs::path workspace = repo.path() / "app";
  ToolContext context = headless_tool_context(workspace, kSandboxAdvisory);
  context.session_id = "conversation-key";
  Quest quest;
  quest.id = "qst_ckpt";
  quest.name = "Fix add";
  quest.created_at = now_rfc3339();
  quest.campaign_id = "qst_camp";
  ASSERT_TRUE(upsert_mission(workspace, quest));
  ASSERT_TRUE(claim_mission(workspace, "qst_ckpt", "conversation-key", "agt_1", "Ada", 3600, false));
  repo.write("app/notes.txt", "the operator's\n");
  ASSERT_TRUE(note_operator_files(workspace, "qst_camp", *uncommitted_paths(workspace)).has_value());
  repo.write("app/calc.py", "def add(a, b):\n    return a + b\n");

  commit_workspace_checkpoint(context, std::vector<std::string>{"calc.py"}, true, "Fixed add");
  const std::string commit = checkpoint_ref(repo);
  ASSERT_FALSE(commit.empty());
  EXPECT_EQ(repo.git({"diff", "--name-status", "HEAD", commit}), "M\tapp/calc.py\n");
  EXPECT_EQ(load_campaign_checkout(workspace, "qst_camp").own_files,
            (std::vector<std::string>{"app/calc.py"}));
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
}

}  // namespace
}  // namespace mossvane
