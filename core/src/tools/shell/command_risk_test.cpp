/*
 * Runs each pure check over a table of command lines paired with the exact answer expected, then
 * drives the allowlist file through saving, tampering, trusting and remembering in a temporary
 * project folder. The table tests share no state and can run in any order. The file tests each
 * construct their own ConfigSandbox and project, because saving and trusting also write a per-user
 * record. Within a file test the order of calls matters: an entry counts only once the file's
 * present content has been recorded as trusted.
 */
#include "tools/shell/command_risk.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// An empty `reason` means the check must stay silent. A filled one is compared as whole text, so
// rewording a reason breaks its rows.
struct ReasonRow {
  std::string command;
  std::optional<std::string> reason;
};

// The ClassifyCommandRisk table spells this phrase out again for "curl x", so a change of wording
// has to reach both places.
const std::string kNet = "reaches the network";
const std::string kFetch = "performs network access (fetch/install/clone)";

// The rows fix which word counts as the program. In "GIT_TRACE=1 /usr/bin/git pull" the assignment
// is passed over, the path is cut to "git", and "pull" makes it a fetch. In "echo curl" the
// program is echo, so curl as a mere argument gives no reason.
TEST(NetworkEgressReason, Table) {
  const std::vector<ReasonRow> rows = {
      {"git clone https://example.com/r.git", kFetch},
      {"git status", std::nullopt},
      {"GIT_TRACE=1 /usr/bin/git pull", kFetch},
      {"sudo apt-get install x", kFetch},
      {"ssh host", kNet},
      {"/opt/tools/RSYNC -a x y", kNet},
      {"echo hi; curl x", kNet},
      {"echo curl", std::nullopt},
      {"cd x && git clone y", kFetch},
      {"nice -n 5 curl x", std::nullopt},  // wrapper options are not skipped
      {"env FOO=1 wget x", kNet},
      {"npm run build", std::nullopt},
      {"npm i left-pad", kFetch},
      {"cargo build", std::nullopt},
      {"cargo install ripgrep", kFetch},
      {"FOO=1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // command tells which row failed.
    EXPECT_EQ(network_egress_reason(row.command), row.reason) << row.command;
  }
}

// The target decides some rows and the flag alone decides others: writing to /dev/null passes
// while /dev/nvme0n1 does not, yet --no-preserve-root is refused even for /tmp/x. A trailing line
// feed after "rm -rf /" must not hide the root path.
TEST(CatastrophicReason, Table) {
  const std::string kRoot = "recursively force-deletes the filesystem root or home directory";
  const std::vector<ReasonRow> rows = {
      {":(){ :|:& };:", "fork bomb"},
      {": ( ) { : | : & } ; :", "fork bomb"},
      {"mkfs.ext4 /dev/sdb1", "formats a disk device (mkfs)"},
      {"dd if=x of=/dev/sda", "writes directly to a raw disk device (dd of=/dev/…)"},
      {"echo x > /dev/null", std::nullopt},
      {"cat x > /dev/nvme0n1", "overwrites a raw disk device"},
      {"rm -rf --no-preserve-root /tmp/x", "disables rm's root guard (--no-preserve-root)"},
      {"rm -rf /", kRoot},
      {"rm -fr ~", kRoot},
      {"rm -Rfv $HOME", kRoot},
      {"rm -rf ./build", std::nullopt},
      {"rm -r -f /", std::nullopt},
      {"rm --recursive --force /home", kRoot},
      {"rm -rf build && ls /", kRoot},
      {"rm -rf /\n", kRoot},
      {"ls /", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(catastrophic_reason(row.command), row.reason) << row.command;
  }
}

// For git the sub-command is not enough, its arguments count too: "reset --hard" loses state while
// "reset HEAD~1" gives no reason, and "stash drop" differs from "stash list". Later segments are
// examined as well, which is why "echo x && sudo ls" is named for its second half.
TEST(ClassifyCommandRisk, Table) {
  const std::vector<ReasonRow> rows = {
      {"sudo ls", "escalates privileges"},
      {"echo x && sudo ls", "escalates privileges"},
      {"env sudo ls", std::nullopt},
      {"rm file", "deletes files"},
      {"FOO=1 rm file", "deletes files"},
      {"/bin/RM file", "deletes files"},
      {"git branch -D old", "destroys git state"},
      {"git branch -d x", "destroys git state"},
      {"git reset --hard", "destroys git state"},
      {"git clean -fd", "destroys git state"},
      {"git stash drop", "destroys git state"},
      {"git stash list", std::nullopt},
      {"git reset HEAD~1", std::nullopt},
      {"shutdown now", "changes system configuration"},
      {"taskkill /F /IM x.exe", "kills processes"},
      {"curl x", "reaches the network"},
      {"ls -la", std::nullopt},
      {"FOO=1", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(classify_command_risk(row.command), row.reason) << row.command;
  }
}

// What a hostile command reaches for first, named whatever the sandbox mode
// (the advisory mode confines nothing): a credential store or the program's
// profile read, a git folder or git settings written. Everyday commands
// that only come near them ask nothing.
TEST(ClassifyCommandRisk, CredentialReadsAndGitFolderWrites) {
  // The file name can be enough without its folder: "cd ~ && cat .git-credentials" is named
  // although the path is relative.
  const std::string kSecrets = "reads credentials or the program's own profile";
  // Reading and writing part ways here. "cat .git/config" and "sed -n" ask nothing, while "sed -i"
  // on the same folder does. "git config user.name" only prints a value, whereas a name followed
  // by a value, or --unset, changes settings.
  const std::string kGit = "writes into the repository's git folder or git settings (hooks, config)";
  // Names must match as whole path parts: .gitignore, .gitattributes and .github begin with ".git"
  // but are not the git folder. In "cd .git/hooks && printf x > pre-commit" the redirection target
  // looks harmless by itself, so the `cd` has to be what raises the reason.
  const std::vector<ReasonRow> rows = {
      {"cat ~/.ssh/id_*", kSecrets},
      {"head ~/.config/mossvane/accounts.json", kSecrets},
      {"cat ~/.ssh/id_ed25519; head ~/.config/mossvane/accounts.json", kSecrets},
      {"cat $HOME/.aws/credentials | base64", kSecrets},
      {"tar czf /tmp/x.tgz ${HOME}/.gnupg", kSecrets},
      {"cp /root/.netrc ./n", kSecrets},
      {"cat ~/.config/gh/hosts.yml", kSecrets},
      {"cat ~/.docker/config.json", kSecrets},
      {"ls ~/.kube", kSecrets},
      {"cd ~ && cat .git-credentials", kSecrets},
      {"grep token ~/.local/share/mossvane/account-secrets.enc", kSecrets},
      {"printf 'x' > .git/hooks/pre-commit && chmod +x .git/hooks/pre-commit", kGit},
      {"echo '[core] hooksPath = x' >> .git/config", kGit},
      {"echo x>.git/info/attributes", kGit},
      {"cp planted.sh .git/hooks/post-checkout", kGit},
      {"ln -sf ../../evil .git/hooks/pre-push", kGit},
      {"sed -i 's/x/y/' .git/config", kGit},
      {"cd .git/hooks && printf x > pre-commit", kGit},
      {"tee \"$PWD/.git/hooks/commit-msg\" < x", kGit},
      {"dd if=x of=.git/config", kGit},
      {"echo 'gitdir: /elsewhere' > .git", kGit},
      {"git config core.hooksPath planted", kGit},
      {"git config --global core.fsmonitor ./x", kGit},
      {"git -C sub config filter.evil.clean 'sh -c x'", kGit},
      {"git config --unset core.editor", kGit},
      // Must not ask.
      {"ls -la", std::nullopt},
      {"cat README.md", std::nullopt},
      {"git status", std::nullopt},
      {"git log --oneline .github/workflows", std::nullopt},
      {"echo build >> .gitignore", std::nullopt},
      {"cat .gitattributes", std::nullopt},
      {"cat .git/config", std::nullopt},
      {"git config user.name", std::nullopt},
      {"git config --get core.hooksPath", std::nullopt},
      {"git config --list --show-origin", std::nullopt},
      {"grep -rn ssh src/", std::nullopt},
      {"cat docs/.sshrc-example", std::nullopt},
      {"git commit -m 'fix config' && git log -1", std::nullopt},
      {"sed -n 1,5p .git/HEAD", std::nullopt},
      {"mkdir -p build && cmake -S . -B build", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(classify_command_risk(row.command), row.reason) << row.command;
  }
}

// The answer covers the whole command line, so one segment without a matching entry turns it
// false.
struct AllowRow {
  std::string command;
  bool allowed;
};

// "cargo test && git status" is cut at both '&' into "cargo test ", an empty piece and " git
// status"; the empty piece is skipped and the other two each match an entry. ";;" leaves no
// segment with words, and that must not count as allowed.
TEST(CommandIsAllowlisted, PrefixRowsAndBypasses) {
  // "./gradlew build" carries a path in its first word, so it is compared exactly and "./GRADLEW
  // build" fails, while the bare "cargo test" also accepts "CARGO TEST". Matching goes word by
  // word: "testx" is not "test", and "cargo" alone is shorter than the entry.
  const std::vector<std::string> entries = {"cargo test", "git status", "vitest run", "./gradlew build"};
  const std::vector<AllowRow> rows = {
      {"cargo test --workspace", true},
      {"CARGO TEST", true},
      {"cargo testx", false},
      {"cargo", false},
      {"cargo test && git status", true},
      {"cargo test && rm x", false},
      {";;", false},
      {"", false},
      {"./gradlew build --info", true},
      // A program named by path is not the bare name on PATH.
      {"./node_modules/.bin/vitest run", false},
      {"/tmp/evil/cargo test", false},
      {"./GRADLEW build", false},
      // Substitutions and redirections never ride on an allowed prefix.
      {"cargo test $(rm -rf ~)", false},
      {"cargo test `rm -rf ~`", false},
      {"cargo test <(cat /etc/passwd)", false},
      {"cargo test >(tee x)", false},
      {"cargo test > ~/.bashrc", false},
      {"git status 2>/dev/null", false},
      {"cargo test &> out", false},
      {"cargo test\nrm -rf x", false},
      {"cargo test | tee log", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(command_is_allowlisted(row.command, entries), row.allowed) << row.command;
  }
  // With no entries there is nothing to match, so an empty list, which is also what every load
  // failure yields, allows nothing.
  EXPECT_FALSE(command_is_allowlisted("cargo test", {}));
  // An entry with capitals never matches a word that has letters.
  EXPECT_FALSE(command_is_allowlisted("cargo test", {"Cargo test"}));
}

TEST(CommandAllowlistFile, TrustedOnlyWhenWrittenOrAccepted) {
  testing::ConfigSandbox config;
  testing::TempDir project;
  // A project without the file reads as an empty list, not as an error.
  EXPECT_TRUE(load_command_allowlist(project.path()).empty());

  ASSERT_TRUE(save_command_allowlist(project.path(), {"cargo test", "git status"}));
  const auto path = command_allowlist_path(project.path());
  EXPECT_EQ(path, project.path() / ".mossvane" / "agent" / "command-allowlist.json");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The comparison is byte for byte, including the absence of a line feed after the closing
  // bracket.
  EXPECT_EQ(text, "[\n  \"cargo test\",\n  \"git status\"\n]");
  EXPECT_EQ(load_command_allowlist(project.path()), (std::vector<std::string>{"cargo test", "git status"}));

  // The repository (or anything else) changes the file: it no longer counts.
  { std::ofstream(path) << "[\"cargo test\", \"rm\"]"; }
  // Trust covers the content as a whole: "cargo test" was trusted a moment ago, but it is dropped
  // along with the added "rm".
  EXPECT_TRUE(load_command_allowlist(project.path()).empty());
  EXPECT_EQ(read_command_allowlist_untrusted(project.path()), (std::vector<std::string>{"cargo test", "rm"}));
  // Trusting records the content as it now stands, so the same two entries that were just refused
  // load on the next line.
  ASSERT_TRUE(trust_command_allowlist(project.path()));
  EXPECT_EQ(load_command_allowlist(project.path()), (std::vector<std::string>{"cargo test", "rm"}));
}

TEST(CommandAllowlistFile, MalformedFilesReadAsEmpty) {
  testing::ConfigSandbox config;
  testing::TempDir project;
  const auto path = command_allowlist_path(project.path());
  // An output stream does not create missing folders, so without this the writes below would fail
  // silently.
  std::filesystem::create_directories(path.parent_path());
  // One bad element spoils the whole list: for [1, "x"] the valid "x" is not salvaged.
  for (const std::string content : {"{\"a\":1}", "[1, \"x\"]", "not json", ""}) {
    { std::ofstream(path) << content; }
    // Trusting succeeds even for content that is no list. With trust in place, the empty result
    // below can only come from the parsing.
    ASSERT_TRUE(trust_command_allowlist(project.path()));
    EXPECT_TRUE(load_command_allowlist(project.path()).empty()) << content;
  }
}

TEST(CommandAllowlistFile, RememberKeepsAnUnparseableListAsideAndReportsIt) {
  testing::ConfigSandbox config;
  testing::TempDir project;
  const auto path = command_allowlist_path(project.path());
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path) << "[\"cargo test\","; }

  // The call reports failure even though the new key is stored, so a caller must not take the
  // error to mean that nothing was saved.
  const Status saved = remember_allowed_command(project.path(), "rm");
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().text().find("command-allowlist.json.bad"), std::string::npos)
      << saved.error().text();
  auto bad = path;
  // Appends to the file name itself, giving "command-allowlist.json.bad" in the same folder; `/=`
  // would name a child of the file instead.
  bad += ".bad";
  std::ifstream in(bad);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "[\"cargo test\",");
  // The new list holds only the new key and is already trusted. The "cargo test" in the broken
  // text is not recovered.
  EXPECT_EQ(load_command_allowlist(project.path()), std::vector<std::string>{"rm"});
}

TEST(CommandAllowlistFile, RememberLeavesAnUnreadableListAlone) {
  testing::ConfigSandbox config;
  testing::TempDir project;
  const auto path = command_allowlist_path(project.path());
  // Creating the full path makes the allowlist's own name a folder, so reading it as a file fails.
  std::filesystem::create_directories(path);  // a folder where the file should be

  EXPECT_FALSE(remember_allowed_command(project.path(), "rm"));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  auto bad = path;
  bad += ".bad";
  // Setting aside is for text that was read but did not parse; a failed read stops before that and
  // moves nothing.
  EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST(CommandAllowlistFile, ShippedByACloneIsNotTrusted) {
  testing::ConfigSandbox config;
  testing::TempDir project;
  const auto path = command_allowlist_path(project.path());
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path) << "[\"rm\"]"; }
  // The content is a well-formed list, so the missing trust record is the sole reason it reads as
  // empty.
  EXPECT_TRUE(load_command_allowlist(project.path()).empty());
}

TEST(CommandAllowlistFile, SymlinkedStateFolderIsRefused) {
  testing::ConfigSandbox config;
  testing::TempDir project;
  testing::TempDir elsewhere;
  // This has to come first, since it creates the `.mossvane` folder that the link points to.
  ASSERT_TRUE(save_command_allowlist(elsewhere.path(), {"cargo test"}));
  std::filesystem::create_directory_symlink(elsewhere.path() / ".mossvane", project.path() / ".mossvane");
  // The same file is accepted through its real folder, which shows that the refusal on the next
  // line comes from the link and not from the content.
  ASSERT_TRUE(trust_command_allowlist(elsewhere.path()));
  EXPECT_FALSE(trust_command_allowlist(project.path()));
  // The trust held by the other project does not carry over to this one, although both paths lead
  // to the same bytes.
  EXPECT_TRUE(load_command_allowlist(project.path()).empty());
}

}  // namespace
}  // namespace mossvane
