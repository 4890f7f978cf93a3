#include "brain/team_publish.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "git_repo.hpp"
#include "git_spy.hpp"
#include "memory/ops.hpp"
#include "memory/team_outbox.hpp"
#include "memory/team_rules.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::TempDir;

// A workspace repository with its team folder; memories are written and
// staged through the real team outbox.
struct TeamWorkspace {
  GitTestRepo repo;

  std::string stage(const std::string& text) {
    MemoryRecord r = new_memory_record(MemoryKind::Lesson, text, {});
    EXPECT_TRUE(write_team_memory_file(repo / ".mossvane-team", r).has_value());
    auto staged = make_team_proposal(repo.path(), r.id, rel(r.id), "memory");
    EXPECT_TRUE(staged.has_value()) << staged.error().text();
    return r.id;
  }
  static std::string rel(const std::string& id) { return ".mossvane-team/" + id + ".json"; }
  std::vector<TeamPublicationProposal> proposals() const {
    auto outbox = load_team_outbox(repo.path());
    EXPECT_TRUE(outbox.has_value());
    return outbox.value_or(TeamOutbox{}).proposals;
  }
  std::string git(const std::vector<std::string>& args) const { return repo.git(args); }
  // What a failed publication must never leave behind.
  void expect_no_traces() const {
    for (const auto& entry : fs::directory_iterator(repo / ".git")) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find("team-publish-"), std::string::npos) << name;
      EXPECT_NE(name, "index.lock");
    }
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(TeamPublication, CommitHoldsExactlyTheStagedFilesAndKeepsOperatorWork) {
  TeamWorkspace ws;
  const std::string old_head = ws.repo.head();
  ws.repo.write("README.md", "operator change\n");
  ws.git({"add", "README.md"});
  ws.repo.write("scratch.txt", "untracked\n");
  const std::string a = ws.stage("Lesson one.");
  const std::string b = ws.stage("Lesson two.");

  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->message, "Committed 2 team brain files locally.");
  EXPECT_EQ(outcome->shared, 2u);
  EXPECT_FALSE(outcome->pushed);

  const std::string head = ws.repo.head();
  EXPECT_NE(head, old_head);
  EXPECT_EQ(ws.git({"rev-list", "--parents", "-n", "1", "HEAD"}), head + " " + old_head + "\n");
  EXPECT_EQ(ws.git({"log", "-1", "--format=%B", "HEAD"}), "brain: share exact approved team content\n\n");
  auto files = lines(ws.git({"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD"}));
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected = {TeamWorkspace::rel(a), TeamWorkspace::rel(b)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
  EXPECT_EQ(ws.git({"show", "HEAD:" + TeamWorkspace::rel(a)}), ws.repo.read(TeamWorkspace::rel(a)));
  EXPECT_TRUE(ws.proposals().empty());
  ws.expect_no_traces();

  // The operator's own staged change is still staged, and nothing else is.
  EXPECT_EQ(ws.git({"diff", "--cached", "--name-only"}), "README.md\n");
  EXPECT_EQ(ws.git({"status", "--porcelain"}), "M  README.md\n?? .mossvane/\n?? scratch.txt\n");
  // Their next ordinary commit keeps the shared files.
  ws.git({"commit", "-q", "-m", "operator work"});
  EXPECT_EQ(ws.git({"show", "HEAD:" + TeamWorkspace::rel(b)}), ws.repo.read(TeamWorkspace::rel(b)));
}

// The operator's index takes a published path only where it still holds
// HEAD's old blob (or nothing); a different staged version is theirs.
TEST(TeamPublication, OperatorIndexTakesOnlyUntouchedEntries) {
  TeamWorkspace ws;
  const std::string kept = ws.stage("Kept by the operator, version one.");
  const std::string taken = ws.stage("Taken by publication, version one.");
  ws.repo.commit_all("team files v1");
  const std::string kept_rel = TeamWorkspace::rel(kept);
  const std::string taken_rel = TeamWorkspace::rel(taken);

  // The operator stages their own version of one file, then the content to
  // publish is written and staged for both.
  MemoryRecord own = new_memory_record(MemoryKind::Lesson, "The operator's own version.", {});
  own.id = kept;
  ws.repo.write(kept_rel, write_memory_record_pretty(own) + "\n");
  ws.git({"add", "--", kept_rel});
  const std::string operator_blob = trim_ascii(ws.git({"hash-object", kept_rel}));
  for (const auto& [id, rel] : {std::pair{kept, kept_rel}, std::pair{taken, taken_rel}}) {
    MemoryRecord r = new_memory_record(MemoryKind::Lesson, "Version two of " + id + ".", {});
    r.id = id;
    ASSERT_TRUE(write_team_memory_file(ws.repo / ".mossvane-team", r).has_value());
    ASSERT_TRUE(make_team_proposal(ws.repo.path(), id, rel, "memory").has_value());
  }

  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->shared, 2u);
  const std::string taken_blob = trim_ascii(ws.git({"rev-parse", "HEAD:" + taken_rel}));
  EXPECT_EQ(ws.git({"ls-files", "-s", "--", taken_rel}), "100644 " + taken_blob + " 0\t" + taken_rel + "\n");
  EXPECT_EQ(ws.git({"ls-files", "-s", "--", kept_rel}), "100644 " + operator_blob + " 0\t" + kept_rel + "\n");
  EXPECT_EQ(ws.git({"diff", "--cached", "--name-only"}), kept_rel + "\n");
}

TEST(TeamPublication, ContentAlreadyInHeadMakesNoCommitAndClearsTheProposal) {
  TeamWorkspace ws;
  ws.stage("Already committed by hand.");
  ws.repo.commit_all("team file by hand");
  const std::string head = ws.repo.head();
  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->message, "Nothing new to share.");
  EXPECT_EQ(outcome->shared, 0u);
  EXPECT_EQ(ws.repo.head(), head);
  EXPECT_TRUE(ws.proposals().empty());
}

TEST(TeamPublication, SelectionErrorsNameTheProposal) {
  TeamWorkspace ws;
  const std::string a = ws.stage("First.");
  const std::string b = ws.stage("Second.");
  const std::string head = ws.repo.head();

  auto unknown = publish_team_brain(ws.repo.path(), std::vector<std::string>{a, "mem_nope"}, false);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text(),
            "No team publication proposal `mem_nope`. Stage the memory or skill first.");

  ws.repo.write(TeamWorkspace::rel(b), ws.repo.read(TeamWorkspace::rel(b)) + " ");
  auto changed = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().text(),
            "Proposal `" + b +
                "` changed since it was staged (revision mismatch). Re-stage the exact "
                "content before publishing.");
  EXPECT_EQ(ws.repo.head(), head);
  EXPECT_EQ(ws.proposals().size(), 2u);
  ws.expect_no_traces();
}

TEST(TeamPublication, BusyIndexFailsAndTheLockStays) {
  TeamWorkspace ws;
  ws.stage("Wait for the index.");
  ws.repo.write(".git/index.lock", "someone else\n");
  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().text(), "Publication requires an idle Git index: File exists");
  EXPECT_EQ(ws.repo.read(".git/index.lock"), "someone else\n");
  fs::remove(ws.repo / ".git/index.lock");
  ws.expect_no_traces();
  EXPECT_EQ(ws.proposals().size(), 1u);
}

TEST(TeamPublication, LinksAndEditedPathsAreRefused) {
  TeamWorkspace ws;
  const std::string id = ws.stage("Through a link.");
  fs::create_directories(ws.repo / ".mossvane-team/real");
  fs::rename(ws.repo / TeamWorkspace::rel(id), ws.repo / (".mossvane-team/real/" + id + ".json"));
  fs::create_directory_symlink(ws.repo / ".mossvane-team/real", ws.repo / ".mossvane-team/linked");
  TeamOutbox outbox = *load_team_outbox(ws.repo.path());
  outbox.proposals[0].rel_path = ".mossvane-team/linked/" + id + ".json";
  ASSERT_TRUE(save_team_outbox(ws.repo.path(), outbox).has_value());
  auto linked = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().text(), "Symlinks cannot be published as team content");

  outbox.proposals[0].rel_path = "./.mossvane-team/real/" + id + ".json";
  ASSERT_TRUE(save_team_outbox(ws.repo.path(), outbox).has_value());
  auto dotted = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_FALSE(dotted.has_value());
  EXPECT_EQ(dotted.error().text(), "Noncanonical proposal path");
  ws.expect_no_traces();
}

TEST(TeamPublication, HeadMovedBeforeTheTransactionIsRefused) {
  TeamWorkspace ws;
  ws.stage("Racing commit.");
  const std::string head = ws.repo.head();
  TeamPublishOptions options;
  std::string moved_to;
  options.after_write_tree = [&] {
    // Another commit lands on the branch without touching the index.
    const std::string tree = trim_ascii(ws.git({"rev-parse", "HEAD^{tree}"}));
    moved_to = trim_ascii(ws.git({"commit-tree", tree, "-p", head, "-m", "racing"}));
    ws.git({"update-ref", "refs/heads/main", moved_to});
  };
  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false, options);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().text(), "HEAD changed during publication; retry");
  EXPECT_EQ(ws.repo.head(), moved_to);
  EXPECT_EQ(ws.proposals().size(), 1u);
  ws.expect_no_traces();
}

TEST(TeamPublication, RepositoryHooksDoNotRun) {
  TeamWorkspace ws;
  TempDir markers;
  for (const char* hook : {"reference-transaction", "post-index-change", "post-commit"}) {
    const fs::path file = ws.repo / (std::string(".git/hooks/") + hook);
    ws.repo.write(std::string(".git/hooks/") + hook,
                  "#!/bin/sh\ntouch '" + (markers / hook).string() + "'\n");
    fs::permissions(file, fs::perms::owner_all);
  }
  ws.stage("Hooks stay quiet.");
  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->shared, 1u);
  EXPECT_TRUE(fs::is_empty(markers.path()));
}

TEST(TeamPublication, RepositoryFiltersStayOff) {
  TeamWorkspace ws;
  TempDir outside;
  const fs::path marker = outside / "filter-ran";
  ws.stage("Filters stay off.");
  ws.git({"config", "filter.evil.clean", "touch '" + marker.string() + "'; cat"});
  ws.git({"config", "filter.evil.smudge", "touch '" + marker.string() + "'; cat"});
  ws.repo.write(".gitattributes", "* filter=evil\n");
  testing::GitSpy spy;
  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->shared, 1u);
  EXPECT_FALSE(fs::exists(marker));
  bool transaction = false;
  for (const testing::GitSpy::Run& run : spy.runs()) {
    if (testing::GitSpy::lists_filters(run)) continue;
    transaction = transaction || run.args.find("update-ref --stdin") != std::string::npos;
    EXPECT_NE(run.keys.find("filter.evil.clean"), std::string::npos) << run.args;
  }
  EXPECT_TRUE(transaction) << "the reference transaction ran";
}

TEST(TeamPublication, NoTeamFolder) {
  TeamWorkspace ws;
  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, true);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->message, "No team brain in this project.");
}

TEST(TeamPublication, SecretInsideTheRecordTextBlocksIt) {
  TeamWorkspace ws;
  // In the file the line break is escaped, so only the record's own text
  // shows the assignment at the start of a line.
  const std::string id = ws.stage("Sign in to staging.\nPASSWORD=correcthorsebattery");
  const std::string head = ws.repo.head();
  auto outcome = publish_team_brain(ws.repo.path(), std::vector<std::string>{id}, false);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->message, "Nothing new to share. Not published, it looks like it holds a secret (" +
                                  std::string(kShareBlockSecret) + "): `" + id + "`.");
  EXPECT_EQ(outcome->held_back, std::vector<std::string>{id});
  EXPECT_EQ(ws.repo.head(), head);
  EXPECT_EQ(ws.proposals().size(), 1u);
}

TEST(TeamPublication, LinkedTeamFolderIsRefused) {
  TeamWorkspace ws;
  ws.stage("Moved away.");
  TempDir elsewhere;
  fs::rename(ws.repo / ".mossvane-team", elsewhere / "team");
  fs::create_directory_symlink(elsewhere / "team", ws.repo / ".mossvane-team");
  const std::string head = ws.repo.head();
  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_NE(outcome.error().text().find("symbolic link"), std::string::npos) << outcome.error().text();
  EXPECT_EQ(ws.repo.head(), head);
}

TEST(TeamPublication, TwoIdsForOnePathWithTheCurrentRevisionPublishOnce) {
  TeamWorkspace ws;
  const std::string id = ws.stage("Shared twice.");
  const std::string rel = TeamWorkspace::rel(id);
  ASSERT_TRUE(make_team_proposal(ws.repo.path(), "skill:alias", rel, "skill").has_value());
  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->shared, 1u);
  EXPECT_TRUE(ws.proposals().empty());
}

TEST(TeamPublication, SecretInAStagedFileBlocksIt) {
  TeamWorkspace ws;
  const std::string id = ws.stage("Harmless at first.");
  const std::string path = TeamWorkspace::rel(id);
  std::string content = ws.repo.read(path);
  content.replace(content.find("Harmless at first."), 18, "AWS key AKIAIOSFODNN7EXAMPLE");
  ws.repo.write(path, content);
  ASSERT_TRUE(make_team_proposal(ws.repo.path(), id, path, "memory").has_value());
  const std::string clean = ws.stage("Nothing secret here.");
  auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false);
  // The flagged file stays out and staged; the clean one is published.
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->shared, 1u);
  EXPECT_NE(outcome->message.find("holds a secret"), std::string::npos) << outcome->message;
  EXPECT_NE(outcome->message.find("`" + id + "`"), std::string::npos) << outcome->message;
  EXPECT_EQ(ws.git({"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD"}),
            TeamWorkspace::rel(clean) + "\n");
  ASSERT_EQ(ws.proposals().size(), 1u);
  EXPECT_EQ(ws.proposals()[0].id, id);
}

// A failed update of the operator's index after the branch moved is
// repaired by the retry, which finds nothing new to commit.
TEST(TeamPublication, RetryRepairsTheOperatorIndexAfterAFailedSync) {
  TeamWorkspace ws;
  const std::string id = ws.stage("Index repaired on retry.");
  const std::string rel = TeamWorkspace::rel(id);
  TeamPublishOptions failing;
  failing.before_index_sync = [] { return Status(fail_text("disk full")); };
  auto first = publish_team_brain(ws.repo.path(), std::nullopt, false, failing);
  ASSERT_FALSE(first.has_value());
  EXPECT_NE(first.error().text().find("disk full"), std::string::npos) << first.error().text();
  const std::string head = ws.repo.head();
  EXPECT_EQ(ws.git({"ls-files", "--", rel}), "");
  ws.expect_no_traces();

  auto retry = publish_team_brain(ws.repo.path(), std::nullopt, false);
  ASSERT_TRUE(retry.has_value()) << retry.error().text();
  EXPECT_EQ(retry->shared, 0u);
  EXPECT_EQ(ws.repo.head(), head);
  const std::string blob = trim_ascii(ws.git({"rev-parse", "HEAD:" + rel}));
  EXPECT_EQ(ws.git({"ls-files", "-s", "--", rel}), "100644 " + blob + " 0\t" + rel + "\n");
  EXPECT_TRUE(ws.proposals().empty());
  ws.git({"commit", "-q", "--allow-empty", "-m", "operator work"});
  EXPECT_EQ(ws.git({"show", "HEAD:" + rel}), ws.repo.read(rel));
}

// A workspace inside a subfolder of the repository publishes under that
// subfolder, and the operator's index takes the same path.
TEST(TeamPublication, WorkspaceInASubfolder) {
  GitTestRepo repo;
  const fs::path ws = repo / "sub";
  fs::create_directories(ws);
  MemoryRecord r = new_memory_record(MemoryKind::Lesson, "Lives below the top.", {});
  ASSERT_TRUE(write_team_memory_file(ws / ".mossvane-team", r).has_value());
  const std::string rel = TeamWorkspace::rel(r.id);
  ASSERT_TRUE(make_team_proposal(ws, r.id, rel, "memory").has_value());
  auto outcome = publish_team_brain(ws, std::nullopt, false);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->shared, 1u);
  EXPECT_EQ(repo.git({"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD"}), "sub/" + rel + "\n");
  EXPECT_EQ(repo.git({"show", "HEAD:sub/" + rel}), write_memory_record_pretty(r) + "\n");
  const std::string blob = trim_ascii(repo.git({"rev-parse", "HEAD:sub/" + rel}));
  EXPECT_EQ(repo.git({"ls-files", "-s", "--", "sub/" + rel}), "100644 " + blob + " 0\tsub/" + rel + "\n");
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
}

// The commit stage checks the file again, after selection: a file swapped
// for a link or a FIFO in between is refused there.
TEST(TeamPublication, CommitStageRefusesALinkOrAFifo) {
  for (const bool fifo : {false, true}) {
    TeamWorkspace ws;
    const std::string id = ws.stage("Swapped after selection.");
    const fs::path file = ws.repo / TeamWorkspace::rel(id);
    const std::string head = ws.repo.head();
    TeamPublishOptions options;
    options.after_selection = [&] {
      const fs::path aside = ws.repo / "aside.json";
      fs::rename(file, aside);
      if (fifo) {
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      } else {
        fs::create_symlink(aside, file);
      }
    };
    auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false, options);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().text(),
              fifo ? "Team proposal is not a regular file" : "Symlinks cannot be published as team content");
    EXPECT_EQ(ws.repo.head(), head);
    EXPECT_EQ(ws.proposals().size(), 1u);
    ws.expect_no_traces();
  }
}

// After the commit object is made: the branch moving is caught by the
// transaction's own old-value guard, HEAD switching branches by the check
// inside the transaction.
TEST(TeamPublication, TransactionGuardsAfterCommitTree) {
  {
    TeamWorkspace ws;
    ws.stage("Branch moves late.");
    const std::string head = ws.repo.head();
    std::string moved_to;
    TeamPublishOptions options;
    options.after_commit_tree = [&] {
      const std::string tree = trim_ascii(ws.git({"rev-parse", "HEAD^{tree}"}));
      moved_to = trim_ascii(ws.git({"commit-tree", tree, "-p", head, "-m", "racing"}));
      ws.git({"update-ref", "refs/heads/main", moved_to});
    };
    auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false, options);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().text(), "Could not prepare publication ref transaction");
    EXPECT_EQ(ws.repo.head(), moved_to);
    EXPECT_EQ(ws.proposals().size(), 1u);
    ws.expect_no_traces();
  }
  {
    TeamWorkspace ws;
    ws.stage("HEAD switches late.");
    const std::string head = ws.repo.head();
    ws.git({"branch", "other"});
    TeamPublishOptions options;
    options.after_commit_tree = [&] { ws.git({"symbolic-ref", "HEAD", "refs/heads/other"}); };
    auto outcome = publish_team_brain(ws.repo.path(), std::nullopt, false, options);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().text(), "HEAD changed during publication; retry");
    EXPECT_EQ(trim_ascii(ws.git({"rev-parse", "refs/heads/main"})), head);
    EXPECT_EQ(trim_ascii(ws.git({"rev-parse", "refs/heads/other"})), head);
    EXPECT_EQ(ws.proposals().size(), 1u);
    ws.expect_no_traces();
  }
}

}  // namespace
}  // namespace mossvane
