/*
 * Runs delivery against real git repositories in temporary folders. A fixture pairs a workspace
 * with a bare upstream; tables of setups change one thing about it and compare the result kind and
 * the upstream's branch before and after. Further tests plant hooks and filters that leave a
 * marker file when run, or swap the remote for a rejecting one, a git daemon or a silent socket.
 * The last ones go through publication, to see what becomes of the local commit and the staged
 * proposals when delivery succeeds, waits or fails.
 */
#include "brain/team_delivery.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "brain/team_publish.hpp"
#include "git_repo.hpp"
#include "git_spy.hpp"
#include "memory/ops.hpp"
#include "memory/team_outbox.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::TempDir;

// A workspace whose "main" tracks "main" of a bare repository beside it.
struct Upstreamed {
  TempDir up_dir;
  fs::path bare;
  GitTestRepo repo;

  // The push with `-u` both fills the bare repository and records origin/main, so delivery finds a
  // tracked commit without a fetch.
  Upstreamed() {
    bare = up_dir / "up.git";
    repo.git_in(up_dir.path(), {"init", "-q", "--bare", "-b", "main", "up.git"});
    repo.git({"remote", "add", "origin", bare.string()});
    repo.git({"push", "-q", "-u", "origin", "main"});
  }
  // Stages just the named path, so other files a test has written stay out of the commit. Returns
  // the new HEAD.
  std::string commit_file(const std::string& relative, const std::string& content) {
    repo.write(relative, content);
    repo.git({"add", "--", relative});
    repo.git({"commit", "-q", "-m", "change " + relative});
    return repo.head();
  }
  std::string team_commit() {
    const MemoryRecord r = new_memory_record(MemoryKind::Lesson, "Delivered lesson.", {});
    return commit_file(".mossvane-team/" + r.id + ".json", write_memory_record_pretty(r) + "\n");
  }
  // Asks the bare repository itself. The workspace's origin/main would not do, since delivery
  // leaves it unchanged.
  std::string remote_main() const { return trim_ascii(repo.git_in(bare, {"rev-parse", "main"})); }
  // Another clone pushes a commit the workspace has not fetched.
  void move_upstream() {
    // The clone lives only for this call; its commit stays in the bare repository while the
    // workspace's origin/main still names the old one.
    TempDir other;
    repo.git_in(other.path(), {"clone", "-q", bare.string(), "c"});
    std::ofstream(other / "c/other.txt") << "theirs\n";
    repo.git_in(other / "c", {"add", "other.txt"});
    repo.git_in(other / "c", {"commit", "-q", "-m", "theirs"});
    repo.git_in(other / "c", {"push", "-q", "origin", "main"});
  }
};

struct DeliveryRow {
  std::string name;
  std::function<void(Upstreamed&)> setup;
  DeliveryResult::Kind expected;
};

using Delivery = DeliveryResult::Kind;

// Builds a new fixture for each row, so no configuration or commit carries over to the next.
void run_rows(const std::vector<DeliveryRow>& rows) {
  for (const auto& row : rows) {
    Upstreamed u;
    row.setup(u);
    // Read after the setup, because some setups push to the upstream themselves.
    const std::string before = u.remote_main();
    const DeliveryResult got = deliver_team_commits(u.repo.path());
    // Cast to int so that a mismatch prints as a number: 0 delivered, 1 pending, 2 failed.
    EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(row.expected)) << row.name << ": " << got.error;
    const std::string head = trim_ascii(u.repo.git({"rev-parse", "HEAD"}));
    if (row.expected == Delivery::Delivered) {
      EXPECT_EQ(u.remote_main(), head) << row.name;
    } else {
      // A result other than delivered must also mean that nothing reached the remote.
      EXPECT_EQ(u.remote_main(), before) << row.name;
    }
  }
}

// Configurations under which a push could go somewhere else or carry
// something else.
TEST(TeamDelivery, UnsafeConfigurationIsPending) {
  run_rows({
      {"detached HEAD",
       [](Upstreamed& u) {
         u.team_commit();
         u.repo.git({"checkout", "-q", "--detach"});
       },
       Delivery::Pending},
      {"no upstream",
       [](Upstreamed& u) {
         u.team_commit();
         u.repo.git({"branch", "--unset-upstream"});
       },
       Delivery::Pending},
      {"local branch as upstream",
       [](Upstreamed& u) {
         u.repo.git({"branch", "base"});
         // git records the remote of such an upstream as ".", which delivery refuses.
         u.repo.git({"branch", "-q", "-u", "base"});
         u.team_commit();
       },
       Delivery::Pending},
      {"insteadOf",
       [](Upstreamed& u) {
         u.team_commit();
         // The rewrite does not apply to this remote's URL; its mere presence is enough for
         // pending.
         u.repo.git({"config", "url.https://example.invalid/.insteadOf", "nowhere:"});
       },
       Delivery::Pending},
      {"pushInsteadOf",
       [](Upstreamed& u) {
         u.team_commit();
         u.repo.git({"config", "url.https://example.invalid/.pushInsteadOf", "nowhere:"});
       },
       Delivery::Pending},
      {"pushurl",
       [](Upstreamed& u) {
         u.team_commit();
         // Pending even though the push URL names the same repository, as the setting is refused
         // without comparing.
         u.repo.git({"config", "remote.origin.pushurl", u.bare.string()});
       },
       Delivery::Pending},
      {"two URLs",
       [](Upstreamed& u) {
         u.team_commit();
         // The same URL twice still makes two lines in git's answer, and the line break is what is
         // refused.
         u.repo.git({"config", "--add", "remote.origin.url", u.bare.string()});
       },
       Delivery::Pending},
      {"external transport",
       [](Upstreamed& u) {
         u.team_commit();
         // The "::" form would have git start a command, so the URL is turned down before anything
         // contacts the remote.
         u.repo.git({"config", "remote.origin.url", "ext::sh -c true"});
       },
       Delivery::Pending},
  });
}

// Histories that are not a plain fast-forward of team-only commits.
TEST(TeamDelivery, UnsafeHistoryIsPending) {
  run_rows({
      {"shallow",
       [](Upstreamed& u) {
         const std::string root = trim_ascii(u.repo.git({"rev-list", "--max-parents=0", "HEAD"}));
         u.team_commit();
         // Naming the root commit in this file makes git report the repository as shallow, though
         // no history is missing.
         u.repo.write(".git/shallow", root + "\n");
       },
       Delivery::Pending},
      {"grafts",
       [](Upstreamed& u) {
         u.team_commit();
         // An empty file is enough, as delivery looks at its existence and not its content.
         u.repo.write(".git/info/grafts", "");
       },
       Delivery::Pending},
      {"upstream moved",
       [](Upstreamed& u) {
         // origin/main still names the old commit, so the line listed by the remote no longer
         // matches it.
         u.move_upstream();
         u.team_commit();
       },
       Delivery::Pending},
      {"rebased branch",
       [](Upstreamed& u) {
         // The pushed commit is then dropped by the reset. Remote and origin/main agree, so the
         // listing passes and the ancestor test has to catch it.
         u.commit_file("notes.txt", "pushed\n");
         u.repo.git({"push", "-q"});
         u.repo.git({"reset", "-q", "--hard", "HEAD~1"});
         u.team_commit();
       },
       Delivery::Pending},
      {"commit outside the team folder",
       [](Upstreamed& u) {
         // The newest commit touches only the team folder; the one below it does not. This checks
         // that every commit is examined and not just HEAD.
         u.commit_file("src.txt", "code\n");
         u.team_commit();
       },
       Delivery::Pending},
      {"rename into the team folder",
       [](Upstreamed& u) {
         fs::create_directories(u.repo / ".mossvane-team");
         // With rename detection off the move lists README.md as well as its new path, and the old
         // path is outside.
         u.repo.git({"mv", "README.md", ".mossvane-team/README.md"});
         u.repo.git({"commit", "-q", "-m", "move"});
       },
       Delivery::Pending},
  });
}

TEST(TeamDelivery, PlainUpstreamsAreDelivered) {
  run_rows({
      {"HEAD equal to upstream", [](Upstreamed&) {}, Delivery::Delivered},
      {"team commit", [](Upstreamed& u) { u.team_commit(); }, Delivery::Delivered},
      {"relative remote path",
       [](Upstreamed& u) {
         // Gives the remote as a path from the workspace, which delivery must resolve before it
         // runs git in the scratch folder.
         u.repo.git({"config", "remote.origin.url", fs::relative(u.bare, u.repo.path()).string()});
         u.team_commit();
       },
       Delivery::Delivered},
      {"file URL",
       [](Upstreamed& u) {
         u.repo.git({"config", "remote.origin.url", "file://" + u.bare.string()});
         u.team_commit();
       },
       Delivery::Delivered},
  });
}

TEST(TeamDelivery, WorkspaceHooksNeverRun) {
  Upstreamed u;
  const fs::path marker = u.up_dir / "pre-push-ran";
  u.repo.write(".git/hooks/pre-push", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  // git skips a hook that is not executable, so without this the test would pass for the wrong
  // reason.
  fs::permissions(u.repo / ".git/hooks/pre-push", fs::perms::owner_all);
  const std::string head = u.team_commit();
  ASSERT_EQ(deliver_team_commits(u.repo.path()).kind, Delivery::Delivered);
  EXPECT_EQ(u.remote_main(), head);
  EXPECT_FALSE(fs::exists(marker));
  // The tracking reference is left for the next fetch.
  EXPECT_NE(trim_ascii(u.repo.git({"rev-parse", "origin/main"})), head);
}

TEST(TeamDelivery, RepositoryFiltersStayOff) {
  Upstreamed u;
  const std::string head = u.team_commit();
  const fs::path marker = u.up_dir / "filter-ran";
  // Either filter would create the marker if git ran it on a file; `cat` passes the content on so
  // that git would notice nothing.
  u.repo.git({"config", "filter.evil.clean", "touch '" + marker.string() + "'; cat"});
  u.repo.git({"config", "filter.evil.smudge", "touch '" + marker.string() + "'; cat"});
  u.repo.write(".gitattributes", "* filter=evil\n");
  testing::GitSpy spy;
  ASSERT_EQ(deliver_team_commits(u.repo.path()).kind, Delivery::Delivered);
  EXPECT_EQ(u.remote_main(), head);
  EXPECT_FALSE(fs::exists(marker));
  // Resolved through symbolic links, so that run folders can be matched by prefix even if the
  // temporary folder is a link.
  const std::string top = fs::canonical(u.repo.path()).string();
  std::size_t in_workspace = 0;
  for (const testing::GitSpy::Run& run : spy.runs()) {
    // The push itself runs in a scratch repository of its own, which reads
    // no config of the workspace's.
    if (testing::GitSpy::lists_filters(run) || !run.folder.starts_with(top)) continue;
    ++in_workspace;
    // The run must carry a setting for the planted filter's key, which shows that the filter was
    // overridden and not merely unused.
    EXPECT_NE(run.keys.find("filter.evil.clean"), std::string::npos) << run.args;
  }
  // Guards the loop above: with no workspace run recorded it would check nothing and still pass.
  EXPECT_GT(in_workspace, 0u);
}

// Points the temporary folder somewhere private so that a leftover scratch
// repository can be seen.
class PrivateTemp {
 public:
  PrivateTemp() {
    // A missing TMPDIR leaves `old_` empty, so the destructor can tell "unset" from "set to an
    // empty value".
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~PrivateTemp() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  bool empty() const { return fs::is_empty(dir_.path()); }

 private:
  // Created before the constructor body changes TMPDIR, so this folder itself lies in the usual
  // temporary place.
  TempDir dir_;
  std::optional<std::string> old_;
};

TEST(TeamDelivery, RejectedPushFailsAndLeavesNoScratch) {
  Upstreamed u;
  // This hook sits in the bare repository and runs on the receiving side, where the client's
  // `--no-verify` has no effect.
  const fs::path hook = u.bare / "hooks/pre-receive";
  std::ofstream(hook) << "#!/bin/sh\necho 'protected branch' >&2\nexit 1\n";
  fs::permissions(hook, fs::perms::owner_all);
  u.team_commit();
  const std::string before = u.remote_main();
  // Made after the fixture, whose folders are thus elsewhere; anything found in here comes from
  // the delivery.
  PrivateTemp temp;
  const DeliveryResult got = deliver_team_commits(u.repo.path());
  ASSERT_EQ(got.kind, Delivery::Failed);
  // git relays the hook's error output to the pushing side, so the reason reaches the result's
  // text.
  EXPECT_NE(got.error.find("protected branch"), std::string::npos) << got.error;
  EXPECT_EQ(u.remote_main(), before);
  // The scratch repository must be gone after a failure too.
  EXPECT_TRUE(temp.empty());
}

// The port is left at 0, so the system picks a free one, and getsockname reads it back. Closing
// the socket releases it for the daemon.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Refused while nothing listens on the port, so it serves as the test for the daemon being ready.
bool can_connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST(TeamDelivery, PushesThroughGitDaemon) {
  Upstreamed u;
  const int port = free_loopback_port();
  ProcessLaunch launch;
  launch.program = "git";
  // `--export-all` serves repositories without a marker file, `--enable=receive-pack` permits
  // pushes, which the daemon refuses by default, and the base path turns "/up.git" into the
  // fixture's bare repository.
  launch.args = {"daemon",
                 "--reuseaddr",
                 "--listen=127.0.0.1",
                 "--port=" + std::to_string(port),
                 "--export-all",
                 "--enable=receive-pack",
                 "--base-path=" + u.up_dir.path().string(),
                 u.up_dir.path().string()};
  launch.stdout_mode = OutputMode::Null;
  launch.stderr_mode = OutputMode::Null;
  auto daemon = ChildProcess::spawn(launch);
  ASSERT_TRUE(daemon.has_value()) << daemon.error().text();
  // Waits in steps of 25 ms, 200 at most, so about 5 seconds before the assertion below gives up.
  for (int i = 0; i < 200 && !can_connect(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(can_connect(port));

  u.repo.git({"config", "remote.origin.url", "git://127.0.0.1:" + std::to_string(port) + "/up.git"});
  const std::string head = u.team_commit();
  const DeliveryResult got = deliver_team_commits(u.repo.path());
  // Not an ASSERT, so a failed delivery still reaches the line that ends the daemon.
  EXPECT_EQ(got.kind, Delivery::Delivered) << got.error;
  EXPECT_EQ(u.remote_main(), head);
  daemon->terminate(std::chrono::milliseconds(500));
}

TEST(TeamDelivery, HungRemoteFailsAndProposalsStay) {
  Upstreamed u;
  // A listener that never answers: connections wait in its backlog.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The system completes connections for a listening socket without an accept, so git connects and
  // then waits for an answer until its time limit.
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  u.repo.git(
      {"config", "remote.origin.url", "git://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/up.git"});

  MemoryRecord r = new_memory_record(MemoryKind::Fact, "The remote hangs.", {});
  ASSERT_TRUE(write_team_memory_file(u.repo / ".mossvane-team", r).has_value());
  ASSERT_TRUE(
      make_team_proposal(u.repo.path(), r.id, ".mossvane-team/" + r.id + ".json", "memory").has_value());
  const std::string before = u.repo.head();
  TeamPublishOptions options;
  // Replaces the default of 120 seconds, so the test ends soon after the 1.5 second limit.
  options.delivery.network_timeout = std::chrono::milliseconds(1500);
  auto outcome = publish_team_brain(u.repo.path(), std::nullopt, true, options);
  ::close(listener);
  // The local commit was made before delivery gave up.
  EXPECT_EQ(u.repo.git({"rev-parse", "HEAD^"}), before + "\n");
  EXPECT_EQ(u.repo.git({"show", "HEAD:.mossvane-team/" + r.id + ".json"}),
            write_memory_record_pretty(r) + "\n");
  ASSERT_FALSE(outcome.has_value());
  // `rfind` from position 0 can match only at the start, so this tests the prefix; what follows is
  // delivery's own error text.
  EXPECT_EQ(outcome.error().text().rfind(
                "Exact content is committed locally; delivery failed, proposals retained for retry: ", 0),
            0u)
      << outcome.error().text();
  // The proposal has to survive the failure so that a later publication can try again.
  EXPECT_EQ(load_team_outbox(u.repo.path())->proposals.size(), 1u);
}

TEST(TeamDelivery, WorkspaceInASubfolderDeliversItsOwnTeamFolder) {
  Upstreamed u;
  const fs::path ws = u.repo / "sub";
  fs::create_directories(ws);
  MemoryRecord r = new_memory_record(MemoryKind::Fact, "Below the top.", {});
  ASSERT_TRUE(write_team_memory_file(ws / ".mossvane-team", r).has_value());
  // The proposal's path is relative to the workspace, while git sees the file as
  // "sub/.mossvane-team/<id>.json". Delivery bridges the two with the "sub/" prefix.
  ASSERT_TRUE(make_team_proposal(ws, r.id, ".mossvane-team/" + r.id + ".json", "memory").has_value());
  auto outcome = publish_team_brain(ws, std::nullopt, true);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_TRUE(outcome->pushed) << outcome->message;
  EXPECT_EQ(u.remote_main(), u.repo.head());

  // The top's own team folder is outside this workspace's.
  u.team_commit();
  EXPECT_EQ(deliver_team_commits(ws, {}).kind, DeliveryResult::Kind::Pending);
}

// A relative remote path is read from the repository's top folder, as git
// reads it, whether the workspace is the top or a subfolder of it.
TEST(TeamDelivery, ARelativeRemoteIsReadFromTheTopFolder) {
  for (const std::string sub : {"", "sub/deeper"}) {
    SCOPED_TRACE("workspace: '" + sub + "'");
    Upstreamed u;
    const fs::path relative = fs::relative(u.bare, u.repo.path());
    // Makes sure the two readings differ: "../x/up.git" read from "sub/deeper" would end in
    // "sub/x/up.git", inside the repository.
    ASSERT_TRUE(relative.string().starts_with("..")) << relative;
    u.repo.git({"remote", "set-url", "origin", relative.string()});
    const fs::path ws = sub.empty() ? u.repo.path() : u.repo / sub;
    fs::create_directories(ws);
    // `commit_file` works from the top folder, so the workspace's subfolder has to be put in front
    // of the team path.
    const std::string prefix = sub.empty() ? "" : sub + "/";
    const MemoryRecord r = new_memory_record(MemoryKind::Lesson, "Relative lesson.", {});
    u.commit_file(prefix + ".mossvane-team/" + r.id + ".json", write_memory_record_pretty(r) + "\n");
    const DeliveryResult got = deliver_team_commits(ws, {});
    EXPECT_EQ(got.kind, DeliveryResult::Kind::Delivered) << got.error;
    EXPECT_EQ(u.remote_main(), u.repo.head());
  }
}

TEST(TeamDelivery, PublicationWithNothingStagedStillDelivers) {
  Upstreamed u;
  // Committed directly, with no proposal made, so publication has only the push left to do.
  const std::string head = u.team_commit();
  auto outcome = publish_team_brain(u.repo.path(), std::nullopt, true);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
  EXPECT_EQ(outcome->message, "Team brain pushed \u2014 teammates are up to date.");
  EXPECT_TRUE(outcome->pushed);
  EXPECT_EQ(u.remote_main(), head);

  // Without a safe upstream the commit stays local and the proposal staged.
  u.repo.git({"branch", "--unset-upstream"});
  MemoryRecord r = new_memory_record(MemoryKind::Fact, "Pending delivery.", {});
  ASSERT_TRUE(write_team_memory_file(u.repo / ".mossvane-team", r).has_value());
  ASSERT_TRUE(
      make_team_proposal(u.repo.path(), r.id, ".mossvane-team/" + r.id + ".json", "memory").has_value());
  auto pending = publish_team_brain(u.repo.path(), std::nullopt, true);
  ASSERT_TRUE(pending.has_value()) << pending.error().text();
  EXPECT_EQ(
      pending->message,
      "Committed 1 team brain files locally; delivery pending (no safe upstream or unrelated history).");
  EXPECT_FALSE(pending->pushed);
  // Pending is a success for the caller, yet the proposal is kept, as after a failed delivery.
  EXPECT_EQ(load_team_outbox(u.repo.path())->proposals.size(), 1u);
  EXPECT_EQ(u.remote_main(), head);
}

TEST(TeamDelivery, Helpers) {
  EXPECT_TRUE(has_line_break("a\nb"));
  EXPECT_TRUE(has_line_break("a\rb"));
  EXPECT_FALSE(has_line_break("origin"));
  using namespace std::string_literals;
  // The `s` suffix keeps the embedded NULs; a plain literal would end at the first one. The
  // doubled NUL gives an empty entry, which is skipped.
  EXPECT_EQ(first_path_outside_team(".mossvane-team/a.json\0\0.mossvane-team/b.json\0"s), std::nullopt);
  // Two entries are outside; the first is returned, and its capital M alone puts it there.
  EXPECT_EQ(first_path_outside_team(".mossvane-team/a.json\0.Mossvane-team/b.json\0src/x\0"s),
            std::optional<std::string>(".Mossvane-team/b.json"));
  // A list without a closing NUL still yields its last entry.
  EXPECT_EQ(first_path_outside_team("README.md"), std::optional<std::string>("README.md"));
  EXPECT_EQ(first_path_outside_team("sub/.mossvane-team/a.json\0"s, "sub/"), std::nullopt);
  // The same path that passes for a workspace at the top is outside for one in "sub/".
  EXPECT_EQ(first_path_outside_team(".mossvane-team/a.json\0"s, "sub/"),
            std::optional<std::string>(".mossvane-team/a.json"));
}

}  // namespace
}  // namespace mossvane
