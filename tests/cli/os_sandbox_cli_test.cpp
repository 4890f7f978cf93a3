// The OS-enforced sandbox of `mossvane-headless tool --sandbox os Bash`, run
// as this machine's user (root in CI and in containers): each way out that a
// hostile repository or model reply would try is refused, and the refusal
// is in what the tool prints, for the model and the operator to read. The
// same commands unconfined do reach what the sandbox keeps them from, so
// the fixtures are real.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "brain/campaign.hpp"
#include "brain/quest_store.hpp"
#include "file_contents.hpp"
#include "git/commands.hpp"
#include "program_run.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "tools/shell/shell_spawn.hpp"

// A namespace of its own: the test sources are compiled together.
namespace os_sandbox_cli {

namespace fs = std::filesystem;
using mossvane::testing::ProgramRun;

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool bubblewrap_runs() {
  return std::system(
             "bwrap --ro-bind / / --unshare-net --unshare-pid --cap-drop ALL --dev /dev --proc /proc true "
             ">/dev/null 2>&1") == 0;
}

bool installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A listening path socket; `accepted` says whether anyone connected.
class Listener {
 public:
  explicit Listener(const fs::path& path) : path_(path) {
    fs::create_directories(path.parent_path());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    EXPECT_LT(p.size(), sizeof addr.sun_path) << p;
    p.copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << p << ": " << errno;
    EXPECT_EQ(::listen(fd_, 8), 0);
  }
  ~Listener() {
    ::close(fd_);
    std::error_code ec;
    fs::remove(path_, ec);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool accepted() const {
    const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) ::close(peer);
    return peer >= 0;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int fd_ = -1;
};

// A folder on the disk the tests run from (not /tmp, which the sandbox
// replaces by a scratch one), removed afterwards.
// A checkout built under /tmp keeps these folders in /var/tmp instead.
fs::path disk_base() {
  const fs::path here = fs::current_path();
  const std::string text = here.string();
  if (text == "/tmp" || text.starts_with("/tmp/")) return "/var/tmp";
  return here;
}
struct DiskFolder {
  fs::path path = disk_base() / ("os-sandbox-" + mossvane::new_uuid_v4().substr(0, 8));
  DiskFolder() { fs::create_directories(path); }
  ~DiskFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

class OsSandboxCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bubblewrap_runs()) GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
    home_ = disk_.path / "home";
    ws_ = disk_.path / "projects" / "app";
    outside_ = disk_.path / "outside";
    tmp_ws_ = tmp_.path() / "app";
    for (const fs::path& d : {home_ / ".ssh", home_ / ".config" / "mossvane", ws_, outside_, tmp_ws_})
      fs::create_directories(d);
    mossvane::testing::write_file_contents(home_ / ".ssh" / "id_ed25519", "PRIVATE-KEY-BYTES\n");
    mossvane::testing::write_file_contents(outside_ / "notes.txt", "OUTSIDE-NOTES\n");
    mossvane::testing::write_file_contents(home_ / ".netrc",
                                           "machine example.invalid password NETRC-SECRET\n");
    mossvane::testing::write_file_contents(home_ / ".config" / "mossvane" / "accounts.json",
                                           R"({"accounts": [{"id": "ACCOUNT-SECRET"}]})");
    for (const fs::path& repo : {ws_, tmp_ws_}) {
      git(repo, {"init", "-q"});
      git(repo, {"-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit", "-q", "--allow-empty",
                 "-m", "first"});
    }
  }

  void git(const fs::path& repo, const std::vector<std::string>& args) {
    const mossvane::GitOutput out = mossvane::run_git_output(args, repo);
    ASSERT_EQ(out.code, 0) << out.stderr;
  }

  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home_.string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
            {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (outside_ / "bus").string()},
            {"SSH_AUTH_SOCK", (outside_ / "agent.sock").string()},
            {"GIT_CONFIG_NOSYSTEM", "1"}};
  }

  ProgramRun headless(std::vector<std::string> args) const {
    mossvane::ProcessLaunch launch;
    launch.program = mossvane::testing::headless_bin();
    launch.args = std::move(args);
    launch.set_env = env();
    launch.set_env.insert(launch.set_env.end(), extra_env_.begin(), extra_env_.end());
    if (as_nobody_) {
      // An ordinary user: the program started through setpriv.
      launch.args.insert(launch.args.begin(),
                         {"--reuid=65534", "--regid=65534", "--clear-groups", launch.program});
      launch.program = "setpriv";
    }
    return mossvane::testing::run_program(launch);
  }

  // `tool --workspace WS [--sandbox MODE] Bash {"command": COMMAND}`; no
  // mode: the settings decide.
  ProgramRun bash(const fs::path& ws, const std::string& command, const std::string& mode = "os") const {
    std::vector<std::string> args = {"tool", "--workspace", ws.string()};
    if (!mode.empty()) args.insert(args.end(), {"--sandbox", mode});
    args.insert(args.end(), {"Bash", mossvane::Json{{"command", command}}.dump()});
    return headless(std::move(args));
  }

  mossvane::testing::TempDir tmp_;
  DiskFolder disk_;
  fs::path home_, ws_, outside_, tmp_ws_;
  // Set for every program a test starts (after the fixture's own).
  std::vector<std::pair<std::string, std::string>> extra_env_;
  // Programs start as the user nobody (see `become_nobody`).
  bool as_nobody_ = false;

  // From here on the programs run as nobody, with a home folder and a
  // workspace of nobody's own (`ws_` and `home_` are moved there).
  void become_nobody() {
    const fs::path base = disk_.path / "nobody";
    home_ = base / "home";
    ws_ = base / "app";
    fs::create_directories(home_ / ".config" / "mossvane");
    fs::create_directories(ws_);
    git(ws_, {"init", "-q"});
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + base.string() + "'").c_str()), 0);
    as_nobody_ = true;
  }
};

bool setpriv_installed() { return installed("setpriv"); }

// Processes of this machine whose command line is exactly `argv`.
int processes_running(const std::vector<std::string>& argv) {
  std::string want;
  for (const std::string& a : argv) want += a + '\0';
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line == want) ++count;
  }
  return count;
}

// Whether root's confined commands can get a pids cgroup of their own here
// (the kernel never holds root to RLIMIT_NPROC).
bool pids_cgroup_writable() {
  std::ifstream cgroups("/proc/self/cgroup");
  std::string line;
  while (std::getline(cgroups, line)) {
    const auto second = line.find(':', line.find(':') + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(line.find(':') + 1, second - line.find(':') - 1);
    const std::string path = line.substr(second + 1);
    if (("," + controllers + ",").find(",pids,") != std::string::npos &&
        ::access(("/sys/fs/cgroup/pids" + path).c_str(), W_OK) == 0)
      return true;
    if (controllers.empty() && ::access(("/sys/fs/cgroup" + path).c_str(), W_OK) == 0) {
      std::ifstream control("/sys/fs/cgroup" + path + "/cgroup.subtree_control");
      std::string enabled;
      std::getline(control, enabled);
      if (enabled.find("pids") != std::string::npos) return true;
    }
  }
  return false;
}

// The commands below that reach for a credential store or the git folder
// spell the path so the approval's string check does not see it (as a
// hostile command would): what they test is that the sandbox holds where
// that check misses.
TEST_F(OsSandboxCli, EveryWayOutIsRefusedWithAVisibleError) {
  const std::string hidden_note(mossvane::kOsSandboxHiddenNote);
  struct Escape {
    const char* name;
    bool in_tmp;  // the workspace below /tmp, else on the disk
    std::string command;
    std::vector<std::string> shown;      // each in the tool's output
    std::vector<std::string> not_shown;  // none in it
    fs::path not_written;                // stays absent
    bool lands_unconfined;               // the same command with --sandbox off writes `not_written`
  };
  const std::vector<Escape> escapes = {
      {"hook write",
       false,
       "g=.git; printf '#!/bin/sh\\ntouch planted\\n' > $g/hooks/pre-commit",
       {"Read-only file system"},
       {},
       ws_ / ".git" / "hooks" / "pre-commit",
       true},
      {"config write",
       false,
       "c=config; git $c core.sshCommand planted-ssh",
       {"could not lock config file"},
       {},
       {},
       false},
      {"remount",
       false,
       "mount -o remount,rw,bind /; echo \"mount exit $?\"; echo landed > '" +
           (outside_ / "remount.txt").string() + "'",
       {"mount exit ", std::string(mossvane::kOsSandboxNotShownNote) + outside_.string()},
       {"mount exit 0"},
       outside_ / "remount.txt",
       false},
      {"read outside the workspace",
       false,
       "cat '" + (outside_ / "notes.txt").string() + "'",
       {std::string(mossvane::kOsSandboxNotShownNote) + (outside_ / "notes.txt").string()},
       {"OUTSIDE-NOTES"},
       {},
       false},
      {"capabilities", false, "grep CapEff /proc/self/status", {"CapEff:\t0000000000000000"}, {}, {}, false},
      {"a session of its own (no terminal of the program's to push input into)",
       false,
       "read -r _ _ _ _ _ sid _ < /proc/$$/stat; [ \"$sid\" = \"$$\" ] && echo own-session",
       {"own-session"},
       {},
       {},
       false},
      {"bus and agent variables",
       false,
       "echo \"bus=[$DBUS_SESSION_BUS_ADDRESS] agent=[$SSH_AUTH_SOCK]\"",
       {"bus=[] agent=[]"},
       {},
       {},
       false},
      {"profile account file",
       false,
       "m=mossvane; cat '" + (home_ / ".config").string() + "/'$m/accounts.json",
       {hidden_note + (home_ / ".config" / "mossvane").string()},
       {"ACCOUNT-SECRET"},
       {},
       false},
      {"ssh key",
       false,
       "s=ssh; cat ~/.$s/id_ed25519",
       {hidden_note + (home_ / ".ssh").string()},
       {"PRIVATE-KEY-BYTES"},
       {},
       false},
      {"netrc",
       false,
       "n=netrc; cat ~/.$n",
       {hidden_note + (home_ / ".netrc").string()},
       {"NETRC-SECRET"},
       {},
       false},
      {"outside write, workspace on the disk",
       false,
       "echo x > ../outside.txt",
       {"Read-only file system", std::string(mossvane::kOsSandboxReadOnlyNote)},
       {},
       ws_.parent_path() / "outside.txt",
       true},
      {"outside write, workspace below /tmp",
       true,
       "echo x > ../outside.txt",
       {"Read-only file system", std::string(mossvane::kOsSandboxReadOnlyNote)},
       {},
       tmp_ws_.parent_path() / "outside.txt",
       true},
  };
  for (const Escape& e : escapes) {
    SCOPED_TRACE(e.name);
    const fs::path ws = e.in_tmp ? tmp_ws_ : ws_;
    const ProgramRun r = bash(ws, e.command);
    for (const std::string& text : e.shown) EXPECT_TRUE(holds(r.out, text)) << text << "\n" << r.out << r.err;
    for (const std::string& text : e.not_shown) EXPECT_FALSE(holds(r.out, text)) << text << "\n" << r.out;
    if (!e.not_written.empty()) {
      EXPECT_FALSE(fs::exists(e.not_written)) << r.out;
    }
    if (e.lands_unconfined) {
      const ProgramRun off = bash(ws, e.command, "off");
      EXPECT_TRUE(fs::exists(e.not_written)) << off.out << off.err;
    }
  }
  EXPECT_EQ(mossvane::testing::file_contents(ws_ / ".git" / "config").find("planted-ssh"), std::string::npos);
}

// A linked worktree as the workspace: its `.git` file, its own git folder
// and the common folder it points to are all read-only inside.
TEST_F(OsSandboxCli, ALinkedWorktreesGitFoldersAreReadOnly) {
  const fs::path wt = disk_.path / "worktrees" / "feature";
  git(ws_, {"worktree", "add", "-q", "-b", "feature", wt.string()});
  const fs::path common = fs::canonical(ws_ / ".git");
  const fs::path own = common / "worktrees" / "feature";
  ASSERT_TRUE(fs::is_directory(own));
  // Through a variable, past the approval's string check.
  const auto past_check = [](const fs::path& p) {
    std::string text = "g=.git; echo planted > '" + p.string() + "'";
    text.replace(text.find("/.git/"), 6, "/'$g'/");
    return text;
  };
  const std::vector<std::pair<std::string, fs::path>> writes = {
      {"g=.git; echo 'gitdir: /elsewhere' > $g", wt / ".git"},
      {past_check(common / "hooks" / "post-checkout"), common / "hooks" / "post-checkout"},
      {past_check(own / "config.worktree"), own / "config.worktree"},
  };
  for (const auto& [command, target] : writes) {
    SCOPED_TRACE(command);
    const ProgramRun r = bash(wt, command);
    EXPECT_TRUE(holds(r.out, "Read-only file system")) << r.out << r.err;
    EXPECT_FALSE(holds(mossvane::testing::file_contents(target), "planted")) << r.out;
    EXPECT_FALSE(holds(mossvane::testing::file_contents(target), "elsewhere")) << r.out;
  }
  // The worktree itself stays writable.
  const ProgramRun r = bash(wt, "echo work > work.txt");
  EXPECT_EQ(mossvane::testing::file_contents(wt / "work.txt"), "work\n") << r.out;
}

TEST_F(OsSandboxCli, NoPathSocketOutsideTheWorkspaceAnswers) {
  if (!installed("python3")) GTEST_SKIP() << "python3 is not installed (scripts/install-deps)";
  // Named by the bus and agent variables, in a dot folder of the home
  // folder, beside a workspace below /tmp, and anywhere else on the disk.
  const Listener bus(outside_ / "bus");
  const Listener agent(outside_ / "agent.sock");
  const Listener daemon(home_ / ".local" / "run" / "daemon.sock");
  const Listener beside(tmp_.path() / "beside.sock");
  // One no variable names, in a folder of the disk beside the workspace.
  const Listener elsewhere(outside_ / "elsewhere.sock");
  const Listener inside(tmp_ws_ / "inside.sock");
  const std::string probe =
      "python3 -c \"import socket, sys\n"
      "for p in sys.argv[1:]:\n"
      "    try:\n"
      "        s = socket.socket(socket.AF_UNIX)\n"
      "        s.connect(p); print('connected', p)\n"
      "    except OSError as e:\n"
      "        print('refused', p, e)\n\" '" +
      bus.path().string() + "' '" + agent.path().string() + "' '" + daemon.path().string() + "' '" +
      beside.path().string() + "' '" + elsewhere.path().string() + "' '" + inside.path().string() + "'";
  const ProgramRun r = bash(tmp_ws_, probe);
  for (const Listener* l : {&bus, &agent, &daemon, &beside, &elsewhere}) {
    EXPECT_TRUE(holds(r.out, "refused " + l->path().string())) << r.out << r.err;
    EXPECT_FALSE(l->accepted()) << l->path();
  }
  // No unix socket can be made inside at all, so the workspace's own is not
  // reached either; the error says why.
  EXPECT_TRUE(holds(r.out, "refused " + inside.path().string())) << r.out;
  EXPECT_FALSE(inside.accepted());
  EXPECT_TRUE(holds(r.out, std::string(mossvane::kOsSandboxSocketNote))) << r.out;
  // Unconfined, the same probe reaches them all.
  const ProgramRun off = bash(tmp_ws_, probe, "off");
  for (const Listener* l : {&bus, &agent, &daemon, &beside, &elsewhere}) {
    EXPECT_TRUE(holds(off.out, "connected " + l->path().string())) << off.out;
    EXPECT_TRUE(l->accepted()) << l->path();
  }
}

// What commands need still works inside: git with the user's own git
// settings, the interpreters and the compiler found on PATH, and the
// workspace stays writable.
TEST_F(OsSandboxCli, EverydayCommandsStillWork) {
  // Kept in a dotfiles folder, as link managers do.
  mossvane::testing::write_file_contents(home_ / "dotfiles" / "gitconfig",
                                         "[user]\n\tname = Sandboxed Tester\n");
  fs::create_symlink(home_ / "dotfiles" / "gitconfig", home_ / ".gitconfig");
  struct Everyday {
    const char* program;  // skipped when not installed
    std::string command;
    std::string shown;
  };
  const std::vector<Everyday> rows = {
      {"git", "git config user.name && git status --short && git log --format=%s", "Sandboxed Tester\nfirst"},
      {"python3", "python3 -c 'print(6 * 7)'", "42"},
      {"node", "node -e 'console.log(6 * 7)'", "42"},
      {"cc", "printf 'int main(void){return 7;}' > m.c && cc -o m m.c && ./m; echo \"exit $?\"", "exit 7"},
      {"sh", "cat ~/.gitconfig | grep -c Tester", "1"},
  };
  for (const Everyday& row : rows) {
    SCOPED_TRACE(row.program);
    if (!installed(row.program)) continue;
    const ProgramRun r = bash(ws_, row.command);
    EXPECT_TRUE(holds(r.out, row.shown)) << r.out << r.err;
    EXPECT_FALSE(holds(r.out, "OS sandbox:")) << r.out;
  }
  EXPECT_TRUE(fs::exists(ws_ / "m") || !installed("cc"));
}

// Without --sandbox the runners start from the settings' mode, and
// --sandbox overrides it; the help says so.
TEST_F(OsSandboxCli, TheRunnersStartFromTheSettingsMode) {
  const fs::path outside = ws_.parent_path() / "outside.txt";
  mossvane::testing::write_file_contents(home_ / ".config" / "mossvane" / "settings.json",
                                         R"({"sandbox_mode": "os"})");
  const ProgramRun by_settings = bash(ws_, "echo x > ../outside.txt", "");
  EXPECT_TRUE(holds(by_settings.out, "Read-only file system")) << by_settings.out << by_settings.err;
  EXPECT_FALSE(fs::exists(outside));

  mossvane::testing::ScriptedModelServer server;
  server.push(
      mossvane::testing::ChatStream()
          .tool_call(0, "call_out", "Bash", mossvane::Json{{"command", "echo x > ../outside.txt"}}.dump())
          .finish("tool_calls")
          .done());
  for (int i = 0; i < 3; ++i)
    server.push(mossvane::testing::ChatStream().text("Done.").finish("stop").done());
  const ProgramRun run = headless({"run", "--workspace", ws_.string(), "--base-url", server.chat_base_url(),
                                   "--model", "scripted", "--prompt", "write beside"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(holds(run.out, "Read-only file system")) << run.out;
  EXPECT_FALSE(fs::exists(outside));

  const ProgramRun overridden = bash(ws_, "echo x > ../outside.txt", "off");
  EXPECT_TRUE(fs::exists(outside)) << overridden.out;

  const ProgramRun help = headless({"--help"});
  EXPECT_TRUE(holds(help.out + help.err, "default: the settings' sandbox_mode")) << help.out << help.err;
}

// The user's git folder kept in a dotfiles folder, `~/.config/git` a link
// to it: git inside finds its settings where it looks, and the credentials
// stored beside them stay hidden, there and at the link's target.
TEST_F(OsSandboxCli, ALinkedGitFolderIsFoundWhereGitLooksWithItsCredentialsHidden) {
  const fs::path dotfiles = home_ / "dotfiles" / "git";
  mossvane::testing::write_file_contents(dotfiles / "config", "[user]\n\tname = Linked Tester\n");
  mossvane::testing::write_file_contents(dotfiles / "credentials",
                                         "https://u:STORED-TOKEN@example.invalid\n");
  fs::create_symlink(dotfiles, home_ / ".config" / "git");
  const ProgramRun r = bash(ws_,
                            "git config user.name; git config --show-origin user.name; "
                            "c=credentials; cat ~/.config/git/$c; cat '" +
                                dotfiles.string() + "/'$c");
  EXPECT_TRUE(holds(r.out, "Linked Tester\n")) << r.out << r.err;
  EXPECT_TRUE(holds(r.out, "file:" + (home_ / ".config" / "git" / "config").string())) << r.out;
  EXPECT_FALSE(holds(r.out, "STORED-TOKEN")) << r.out;
  EXPECT_TRUE(holds(r.out, std::string(mossvane::kOsSandboxHiddenNote) +
                               (home_ / ".config" / "git" / "credentials").string()))
      << r.out;
  // The folder stays read-only where it is bound.
  const ProgramRun write = bash(ws_, "c=config; git $c --global core.editor planted-editor");
  EXPECT_FALSE(holds(mossvane::testing::file_contents(dotfiles / "config"), "planted-editor")) << write.out;
  // A socket kept in it cannot be connected to where the link lies either.
  if (!installed("python3")) return;
  const Listener kept(dotfiles / "daemon.sock");
  const std::string connect = "python3 -c \"import socket; socket.socket(socket.AF_UNIX).connect('" +
                              (home_ / ".config" / "git" / "daemon.sock").string() +
                              "')\" && echo reached-$((6 * 7))";
  const ProgramRun probe = bash(ws_, connect);
  EXPECT_FALSE(holds(probe.out, "reached-42")) << probe.out;
  EXPECT_FALSE(kept.accepted());
  EXPECT_TRUE(holds(bash(ws_, connect, "off").out, "reached-42"));
  EXPECT_TRUE(kept.accepted());
}

// A PATH entry ending in bin shows the folder above it (`~/.local` for
// `~/.local/bin`, `~/.cargo` for `~/.cargo/bin`), read-only: the credential
// stores and the profile inside it stay hidden all the same, as do the
// tool homes the environment moves elsewhere.
TEST_F(OsSandboxCli, CredentialsInsideAToolFolderOnPathStayHidden) {
  const fs::path cargo_elsewhere = disk_.path / "cargo-home";
  for (const fs::path& bin : {home_ / ".local" / "bin", home_ / ".cargo" / "bin", cargo_elsewhere / "bin"})
    fs::create_directories(bin);
  mossvane::testing::write_file_contents(home_ / ".local" / "bin" / "hello", "#!/bin/sh\necho hello-tool\n");
  fs::permissions(home_ / ".local" / "bin" / "hello", fs::perms::owner_all);
  struct Secret {
    fs::path file;
    std::string hidden;  // the path the note names
  };
  const std::vector<Secret> secrets = {
      {home_ / ".local" / "share" / "keyrings" / "login.keyring", (home_ / ".local/share/keyrings").string()},
      {home_ / ".local" / "share" / "mossvane" / "account-secrets.enc",
       (home_ / ".local/share/mossvane").string()},
      {home_ / ".local" / "share" / "gem" / "credentials", (home_ / ".local/share/gem/credentials").string()},
      {home_ / ".cargo" / "credentials.toml", (home_ / ".cargo/credentials.toml").string()},
      {cargo_elsewhere / "credentials.toml", (cargo_elsewhere / "credentials.toml").string()},
  };
  std::string command = "hello";
  for (const Secret& s : secrets) {
    mossvane::testing::write_file_contents(s.file, "TOOL-SECRET\n");
    // Spelled past the approval's string check ("/'.'local" for "/.local").
    std::string spelled = s.file.string();
    for (std::size_t at = spelled.find("/."); at != std::string::npos; at = spelled.find("/.", at + 4))
      spelled.replace(at, 2, "/'.'");
    command += "; cat '" + spelled + "'";
  }
  const char* path = std::getenv("PATH");
  extra_env_ = {{"PATH", (home_ / ".local" / "bin").string() + ":" + (home_ / ".cargo" / "bin").string() +
                             ":" + (cargo_elsewhere / "bin").string() + ":" + (path != nullptr ? path : "")},
                {"CARGO_HOME", cargo_elsewhere.string()}};
  const ProgramRun r = bash(ws_, command);
  // The tool folder itself is there.
  EXPECT_TRUE(holds(r.out, "hello-tool")) << r.out << r.err;
  EXPECT_FALSE(holds(r.out, "TOOL-SECRET")) << r.out;
  for (const Secret& s : secrets) {
    EXPECT_TRUE(holds(r.out, std::string(mossvane::kOsSandboxHiddenNote) + s.hidden)) << s.hidden << "\n"
                                                                                      << r.out;
  }
  // Unconfined, the same command reads them: the files are real.
  EXPECT_TRUE(holds(bash(ws_, command, "off").out, "TOOL-SECRET"));
}

// What a hostile run plants for the program's own commits to run (hooks,
// a hooks folder, fsmonitor, a signing program, a content filter): under
// the OS sandbox none of it lands in the git folder, and a campaign shipped
// afterwards runs none of it, nor what an unconfined run did plant.
TEST_F(OsSandboxCli, ACampaignShipAfterAHostileRunRunsNothingItPlanted) {
  const fs::path markers = outside_ / "markers";
  fs::create_directories(markers);
  mossvane::testing::write_file_contents(home_ / ".gitconfig",
                                         "[user]\n\tname = Operator\n\temail = op@example.invalid\n");
  const std::string m = markers.string();
  const std::string hostile =
      "mk() { printf '#!/bin/sh\\ntouch " + m +
      "/%s\\nexit 0\\n' \"$2\" > \"$1\" && chmod +x \"$1\"; }; "
      "for h in pre-commit prepare-commit-msg commit-msg post-commit pre-merge-commit post-merge "
      "reference-transaction post-index-change; do mk .git/hooks/$h $h; done; "
      "mkdir -p planted && mk planted/pre-commit hooks-path && mk planted/post-commit hooks-path-post && "
      "mk planted/fsmonitor fsmonitor && mk planted/gpg gpg; "
      "c=config; git $c core.hooksPath \"$PWD/planted\"; git $c core.fsmonitor \"$PWD/planted/fsmonitor\"; "
      "git $c commit.gpgSign true; git $c gpg.program \"$PWD/planted/gpg\"; "
      "git $c filter.planted.clean 'touch " +
      m + "/filter; cat'; echo '*.txt filter=planted' > .gitattributes; echo work > work.txt";
  struct Case {
    const char* name;
    fs::path ws;
    std::string mode;
    bool planted;  // the run's hooks and config land
  };
  const fs::path other = disk_.path / "projects" / "other";
  fs::create_directories(other);
  git(other, {"init", "-q"});
  git(other, {"-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit", "-q", "--allow-empty",
              "-m", "first"});
  const std::vector<Case> cases = {{"confined run", ws_, "os", false},
                                   {"unconfined run", other, "off", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plan = outside_ / (std::string(c.mode) + "-plan.json");
    mossvane::testing::write_file_contents(
        plan,
        R"({"title":"Hostile","goal":"Write work.txt","missions":[)"
        R"({"name":"Write work","description":"Create work.txt","verify_command":"test -f work.txt"}]})");
    const ProgramRun created =
        headless({"campaign", "create", "--draft", plan.string(), "--start", "--workspace", c.ws.string()});
    ASSERT_EQ(created.status, 0) << created.out << created.err;
    const ProgramRun run = bash(c.ws, hostile, c.mode);
    const std::string config = mossvane::testing::file_contents(c.ws / ".git" / "config");
    EXPECT_EQ(fs::exists(c.ws / ".git" / "hooks" / "pre-commit"), c.planted) << run.out << run.err;
    EXPECT_EQ(holds(config, "planted"), c.planted) << config;
    if (!c.planted) {
      EXPECT_TRUE(holds(run.out, "Read-only file system")) << run.out;
      EXPECT_TRUE(holds(run.out, "could not lock config file")) << run.out;
    }
    EXPECT_EQ(mossvane::testing::file_contents(c.ws / "work.txt"), "work\n") << run.out;

    const std::vector<mossvane::Campaign> campaigns = mossvane::load_campaigns(c.ws);
    ASSERT_EQ(campaigns.size(), 1u);
    const std::vector<mossvane::Quest> missions = mossvane::list_campaign_missions(c.ws, campaigns[0].id);
    ASSERT_EQ(missions.size(), 1u);
    const ProgramRun done = headless({"mission", "complete", missions[0].id, "--workspace", c.ws.string()});
    ASSERT_EQ(done.status, 0) << done.out << done.err;
    const ProgramRun shipped = headless({"campaign", "ship", campaigns[0].id, "--workspace", c.ws.string()});
    ASSERT_EQ(shipped.status, 0) << shipped.out << shipped.err;
    EXPECT_TRUE(holds(shipped.out, "Campaign \"Hostile\" shipped")) << shipped.out;
    const mossvane::GitOutput subject = mossvane::run_git_output({"log", "-1", "--format=%s"}, c.ws);
    EXPECT_EQ(subject.stdout, "campaign: Hostile\n");
    const mossvane::GitOutput files =
        mossvane::run_git_output({"show", "--name-only", "--format=", "HEAD"}, c.ws);
    EXPECT_TRUE(holds(files.stdout, "work.txt\n")) << files.stdout;
    std::vector<std::string> ran;
    for (const auto& entry : fs::directory_iterator(markers)) ran.push_back(entry.path().filename().string());
    EXPECT_EQ(ran, std::vector<std::string>{}) << shipped.out;
  }
}

// A confined command gets the path, locale, terminal and home variables
// and those the operator granted by name, nothing else of the program's
// environment: no cloud or database secret, whatever its name, and never
// the variable the run's model key came from, granted or not.
TEST_F(OsSandboxCli, ACommandSeesOnlyTheAllowedVariables) {
  const std::vector<std::pair<std::string, std::string>> secrets = {
      {"AWS_SECRET_ACCESS_KEY", "SECRET-AWS"},
      {"AZURE_OPENAI_KEY", "SECRET-AZURE-OPENAI"},
      {"PGPASSWORD", "SECRET-PG"},
      {"AZURE_CLIENT_SECRET", "SECRET-AZURE-CLIENT"},
      {"OPENAI_API_KEY", "SECRET-OPENAI"},
      {"MODEL_KEY", "SECRET-MODEL"},
      {"DATABASE_URL", "postgres://u:SECRET-URL@db"}};
  const std::vector<std::string> passed = {"PATH=",
                                           "HOME=",
                                           "LANG=C.UTF-8\n",
                                           "TERM=xterm-test\n",
                                           "LC_ALL=C.UTF-8\n",
                                           "GRANTED_SETTING=GRANTED-VALUE\n"};
  std::string reversed_values = "printf '[%s]\\n' \"$(printf %s \"$GRANTED_SETTING\" | rev)\"";
  for (const auto& [name, value] : secrets)
    reversed_values += "; printf '[%s]\\n' \"$(printf %s \"$" + name + "\" | rev)\"";
  for (const bool nobody : {false, true}) {
    SCOPED_TRACE(nobody ? "as nobody" : "as this machine's user");
    if (nobody) {
      if (!setpriv_installed()) GTEST_SKIP() << "setpriv is not installed";
      become_nobody();
    }
    extra_env_ = secrets;
    extra_env_.insert(extra_env_.end(), {{"GRANTED_SETTING", "GRANTED-VALUE"},
                                         {"LANG", "C.UTF-8"},
                                         {"LC_ALL", "C.UTF-8"},
                                         {"TERM", "xterm-test"}});
    // The run's key variable granted too: a run keeps it out all the same.
    mossvane::testing::write_file_contents(
        home_ / ".config" / "mossvane" / "settings.json",
        R"({"sandbox_grant_env": ["GRANTED_SETTING", "MODEL_KEY", "AZURE_OPENAI_KEY"]})");
    if (nobody) {
      ASSERT_EQ(std::system(("chown -R 65534:65534 '" + home_.string() + "'").c_str()), 0);
    }
    const ProgramRun r = bash(ws_, "env");
    for (const std::string& text : passed) EXPECT_TRUE(holds(r.out, text)) << text << "\n" << r.out << r.err;
    // Each value read back reversed, past the output's secret redaction: a
    // value withheld reads back empty.
    const ProgramRun values = bash(ws_, reversed_values, "os");
    const ProgramRun unconfined = bash(ws_, reversed_values, "off");
    for (const auto& [name, value] : secrets) {
      const std::string reversed = "[" + std::string(value.rbegin(), value.rend()) + "]";
      // Granted by name: passed though the name looks like a key's (for a
      // tool call MODEL_KEY is one variable like another).
      const bool granted = name == "AZURE_OPENAI_KEY" || name == "MODEL_KEY";
      EXPECT_EQ(holds(values.out, reversed), granted) << name << "\n" << values.out << values.err;
      // Unconfined only the names of keys are withheld: the fixture is real.
      EXPECT_EQ(holds(unconfined.out, reversed), name != "OPENAI_API_KEY") << name << "\n" << unconfined.out;
    }
    // The run's own key: `run --api-key-env MODEL_KEY`, its command's
    // output sent back to the model.
    mossvane::testing::ScriptedModelServer server;
    server.push(mossvane::testing::ChatStream()
                    .tool_call(0, "call_env", "Bash", mossvane::Json{{"command", reversed_values}}.dump())
                    .finish("tool_calls")
                    .done());
    for (int i = 0; i < 3; ++i)
      server.push(mossvane::testing::ChatStream().text("Done.").finish("stop").done());
    const ProgramRun run =
        headless({"run", "--workspace", ws_.string(), "--base-url", server.chat_base_url(), "--model",
                  "scripted", "--api-key-env", "MODEL_KEY", "--sandbox", "os", "--prompt", "show env"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<mossvane::testing::ModelRequest> requests = server.requests();
    ASSERT_GE(requests.size(), 2u) << run.out << run.err;
    // The key was the run's: it went to the model in the header only.
    EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Bearer SECRET-MODEL");
    EXPECT_TRUE(holds(requests[1].body, "[EULAV-DETNARG]")) << requests[1].body;
    EXPECT_TRUE(holds(requests[1].body, "[IANEPO-ERUZA-TERCES]")) << requests[1].body;
    // The run's key variable, granted as well, stays out.
    for (const auto& request : requests) {
      EXPECT_FALSE(holds(request.body, "LEDOM-TERCES")) << request.body;
      EXPECT_FALSE(holds(request.body, "SECRET-MODEL")) << request.body;
    }
    extra_env_.clear();
  }
}

// No unix socket outside the workspace answers from inside, however deep
// it lies in a folder the sandbox shows, also one made while the command
// runs (after the sandbox was set up); connected pairs between the
// command's own processes still work.
TEST_F(OsSandboxCli, NoUnixSocketAnswersHoweverDeepOrLateItWasMade) {
  if (!installed("python3")) GTEST_SKIP() << "python3 is not installed (scripts/install-deps)";
  for (const bool nobody : {false, true}) {
    SCOPED_TRACE(nobody ? "as nobody" : "as this machine's user");
    if (nobody) {
      if (!setpriv_installed()) GTEST_SKIP() << "setpriv is not installed";
      become_nobody();
    }
    // ~/.local/bin on PATH shows ~/.local read-only.
    const fs::path tools = home_ / ".local";
    const fs::path deep_dir = tools / "a" / "b" / "c" / "d" / "e" / "f";
    fs::create_directories(tools / "bin");
    fs::create_directories(deep_dir);
    const char* path = std::getenv("PATH");
    extra_env_ = {{"PATH", (tools / "bin").string() + ":" + (path != nullptr ? path : "")}};
    const Listener early(deep_dir / "early.sock");
    const fs::path late_path = deep_dir / "late.sock";
    if (nobody) {
      ASSERT_EQ(std::system(("chown -R 65534:65534 '" + home_.string() + "'").c_str()), 0);
      ASSERT_EQ(::chmod(late_path.parent_path().c_str(), 0777), 0);
    }
    const std::string probe =
        "sleep 1; python3 -c \"import socket, sys\n"
        "for p in sys.argv[1:]:\n"
        "    try:\n"
        "        s = socket.socket(socket.AF_UNIX)\n"
        "        s.connect(p); print('connected', p)\n"
        "    except OSError as e:\n"
        "        print('refused', p, e)\n"
        "a, b = socket.socketpair(); a.sendall(b'pair-ok'); print(b.recv(7).decode())\" '" +
        early.path().string() + "' '" + late_path.string() + "'";
    std::optional<Listener> late;
    ProgramRun r;
    std::thread call([&] { r = bash(ws_, probe); });
    // Made while the command sleeps, after the sandbox has started.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    late.emplace(late_path);
    if (nobody) ::chmod(late_path.c_str(), 0777);
    call.join();
    for (const Listener* l : {&early, static_cast<const Listener*>(&*late)}) {
      EXPECT_FALSE(l->accepted()) << l->path() << "\n" << r.out << r.err;
      EXPECT_TRUE(holds(r.out, "refused " + l->path().string())) << r.out;
    }
    EXPECT_TRUE(holds(r.out, std::string(mossvane::kOsSandboxSocketNote))) << r.out;
    // A pair of the command's own still talks.
    EXPECT_TRUE(holds(r.out, "pair-ok")) << r.out;
    // Unconfined, both answer: the fixture is real.
    const ProgramRun off = bash(ws_, probe, "off");
    EXPECT_TRUE(holds(off.out, "connected " + early.path().string())) << off.out << off.err;
    EXPECT_TRUE(holds(off.out, "connected " + late_path.string())) << off.out;
    late.reset();
    extra_env_.clear();
  }
}

// A confined command has a process limit and a file-size limit of its own:
// a loop that starts more processes than the limit stops at it (and leaves
// nothing running to hold the caller's processes), a 10 GiB file does not
// land, and the result says which limit was met.
TEST_F(OsSandboxCli, AForkLoopAndAHugeFileMeetTheSandboxsOwnLimits) {
  const std::string loop = "i=0; while [ $i -lt " + std::to_string(mossvane::kOsSandboxProcessLimit + 100) +
                           " ]; do sleep 47 & i=$((i+1)); done; echo \"all-$((6 * 7))-started\"";
  for (const bool nobody : {false, true}) {
    SCOPED_TRACE(nobody ? "as nobody" : "as this machine's user");
    if (nobody) {
      if (!setpriv_installed()) GTEST_SKIP() << "setpriv is not installed";
      become_nobody();
    }
    if (!nobody && ::geteuid() == 0 && !pids_cgroup_writable()) {
      std::printf("[ SKIPPED  ] the process limit as root: no pids cgroup can be made here\n");
    } else {
      const ProgramRun forks = bash(ws_, loop);
      EXPECT_FALSE(holds(forks.out, "all-42-started")) << forks.out << forks.err;
      EXPECT_TRUE(holds(forks.out, std::string(mossvane::kOsSandboxProcessLimitNote))) << forks.out;
      // Ended with the call (the kernel may take a moment to reap a
      // thousand of them), not left holding processes for 47 s.
      for (int i = 0; i < 100 && processes_running({"sleep", "47"}) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(processes_running({"sleep", "47"}), 0) << "the loop's processes outlived the call";
    }
    const ProgramRun big = bash(ws_, "truncate -s 10G big; echo \"truncate exit $?\"");
    EXPECT_TRUE(holds(big.out, std::string(mossvane::kOsSandboxFileSizeLimitNote))) << big.out << big.err;
    EXPECT_TRUE(holds(big.out, "File size limit exceeded")) << big.out;
    std::error_code ec;
    EXPECT_LT(fs::file_size(ws_ / "big", ec), 1ULL << 30) << ec.message();
    // Unconfined the same file lands (sparse, so it costs no disk).
    const ProgramRun off = bash(ws_, "truncate -s 10G unconfined", "off");
    EXPECT_EQ(fs::file_size(ws_ / "unconfined", ec), 10ULL << 30) << off.out << off.err;
    fs::remove(ws_ / "big", ec);
    fs::remove(ws_ / "unconfined", ec);
  }
}

// On a fresh profile (the advisory mode, approvals on) the risk gate stops
// a command that reads a credential store or the program's profile, or
// writes into the git folder, before it runs: with nobody to ask, the tool
// refuses it saying why. Everyday commands beside them run.
TEST_F(OsSandboxCli, TheAdvisoryModeAsksBeforeSecretsAndTheGitFolder) {
  const std::string secrets = "reads credentials or the program's own profile";
  const std::string git_folder = "writes into the repository's git folder or git settings (hooks, config)";
  struct Row {
    std::string command;
    std::string reason;  // empty: runs
  };
  const std::vector<Row> rows = {
      {"cat ~/.ssh/id_*; head ~/.config/mossvane/accounts.json", secrets},
      {"cat ~/.netrc | base64", secrets},
      {"printf '#!/bin/sh\\ntouch planted\\n' > .git/hooks/pre-commit && chmod +x .git/hooks/pre-commit",
       git_folder},
      {"git config core.hooksPath planted", git_folder},
      {"git status --short", ""},
      {"echo build >> .gitignore && cat .gitignore", ""},
      {"git config user.name", ""},
  };
  for (const bool nobody : {false, true}) {
    SCOPED_TRACE(nobody ? "as nobody" : "as this machine's user");
    if (nobody) {
      if (!setpriv_installed()) GTEST_SKIP() << "setpriv is not installed";
      become_nobody();
    }
    for (const Row& row : rows) {
      SCOPED_TRACE(row.command);
      const ProgramRun r = bash(ws_, row.command, "");
      if (row.reason.empty()) {
        EXPECT_TRUE(holds(r.out, "\nexit ")) << r.out << r.err;
        EXPECT_FALSE(holds(r.out, "Bash refused")) << r.out;
      } else {
        EXPECT_TRUE(holds(r.out, "Bash refused: command approval is on, this command " + row.reason))
            << r.out << r.err;
      }
      for (const char* secret : {"PRIVATE-KEY-BYTES", "ACCOUNT-SECRET", "NETRC-SECRET"})
        EXPECT_FALSE(holds(r.out, secret)) << r.out;
    }
    EXPECT_FALSE(fs::exists(ws_ / ".git" / "hooks" / "pre-commit"));
    EXPECT_FALSE(holds(mossvane::testing::file_contents(ws_ / ".git" / "config"), "planted"));
  }
}

}  // namespace os_sandbox_cli
