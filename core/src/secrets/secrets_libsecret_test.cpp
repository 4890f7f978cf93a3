// The libsecret store against a real Secret Service: a private session bus
// (dbus-daemon) with gnome-keyring-daemon on it, checked with secret-tool.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "scoped_env.hpp"
#include "secrets/secrets.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testing::ScopedEnv;

struct Child {
  pid_t pid = -1;
  int in = -1;   // our end of its stdin, when piped
  int out = -1;  // our end of its stdout, when piped
};

// Starts argv[0] (searched on PATH) with `extra_env` added to ours; stderr
// goes to /dev/null.
std::optional<Child> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                           bool pipe_in, bool pipe_out) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (pipe_in && ::pipe2(in_pipe, O_CLOEXEC) != 0) return std::nullopt;
  if (pipe_out && ::pipe2(out_pipe, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (pipe_in) {
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (pipe_out) {
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  for (const auto& kv : extra_env) env_strings.push_back(kv);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  Child child;
  const int rc = posix_spawnp(&child.pid, argp[0], &fa, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (pipe_in) ::close(in_pipe[0]);
  if (pipe_out) ::close(out_pipe[1]);
  if (rc != 0) {
    if (pipe_in) ::close(in_pipe[1]);
    if (pipe_out) ::close(out_pipe[0]);
    return std::nullopt;
  }
  child.in = pipe_in ? in_pipe[1] : -1;
  child.out = pipe_out ? out_pipe[0] : -1;
  return child;
}

void stop(Child& child) {
  if (child.in >= 0) ::close(child.in);
  if (child.out >= 0) ::close(child.out);
  if (child.pid > 0) {
    ::kill(child.pid, SIGTERM);
    ::waitpid(child.pid, nullptr, 0);
  }
  child = Child{};
}

// Reads the child's stdout until EOF or `limit`; then reaps it. Returns the
// exit status (-1 when it had to be killed) and the output.
std::pair<int, std::string> finish(Child child, std::chrono::milliseconds limit) {
  std::string out;
  const auto until = Clock::now() + limit;
  bool killed = false;
  while (child.out >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) {
      ::kill(child.pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{child.out, POLLIN, 0};
    if (::poll(&p, 1, int(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(child.out, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, std::size_t(n));
  }
  if (child.out >= 0) ::close(child.out);
  if (child.in >= 0) ::close(child.in);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  if (killed || !WIFEXITED(status)) return {-1, out};
  return {WEXITSTATUS(status), out};
}

std::pair<int, std::string> run(const std::vector<std::string>& argv, const std::string& input = "") {
  auto child = spawn(argv, {}, true, true);
  if (!child) return {-1, ""};
  if (!input.empty()) (void)!::write(child->in, input.data(), input.size());
  ::close(child->in);
  child->in = -1;
  return finish(*child, std::chrono::milliseconds(5000));
}

// A private session bus, optionally with gnome-keyring-daemon serving the
// Secret Service on it. `skip_reason` is set when the bus cannot start.
class SessionBus {
 public:
  // `service_dir`: a folder of D-Bus service files for activation, or empty.
  SessionBus(const fs::path& dir, const fs::path& service_dir) {
    const fs::path conf = dir / "bus.conf";
    std::ofstream(conf)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir="
        << dir.string() << "</listen>"
        << (service_dir.empty() ? "" : "<servicedir>" + service_dir.string() + "</servicedir>")
        << "<limit name=\"service_start_timeout\">120000</limit>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    auto child = spawn({"dbus-daemon", "--config-file=" + conf.string(), "--nofork", "--print-address=1"}, {},
                       false, true);
    if (!child) {
      skip_reason = "dbus-daemon could not be started";
      return;
    }
    daemon_ = *child;
    // The first line of its output is the bus address.
    const auto until = Clock::now() + std::chrono::seconds(5);
    std::string text;
    while (text.find('\n') == std::string::npos && Clock::now() < until) {
      pollfd p{daemon_.out, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(daemon_.out, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, std::size_t(n));
    }
    if (text.find('\n') == std::string::npos) {
      skip_reason = "dbus-daemon did not print its address";
      stop(daemon_);
      return;
    }
    address = text.substr(0, text.find('\n'));
  }

  ~SessionBus() {
    stop(keyring_);
    stop(daemon_);
  }

  bool start_keyring(const fs::path& home) {
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    auto child =
        spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
              {"DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + home.string(),
               "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
               "XDG_RUNTIME_DIR=" + (home / "run").string()},
              true, false);
    if (!child) return false;
    keyring_ = *child;
    // The unlock password arrives on stdin; closing it ends the password.
    const std::string password = "keyring-test-password";
    (void)!::write(keyring_.in, password.data(), password.size());
    ::close(keyring_.in);
    keyring_.in = -1;
    // Wait until the daemon owns the Secret Service name.
    const auto until = Clock::now() + std::chrono::seconds(8);
    while (Clock::now() < until) {
      auto [status, out] = run({"dbus-send", "--bus=" + address, "--print-reply",
                                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
      if (status == 0 && out.find("boolean true") != std::string::npos) return true;
      ::usleep(50 * 1000);
    }
    return false;
  }

  std::string address;
  std::string skip_reason;

 private:
  Child daemon_;
  Child keyring_;
};

std::optional<std::string> secret_tool_lookup(const std::string& service, const std::string& account) {
  auto [status, out] = run({"secret-tool", "lookup", "service", service, "account", account});
  if (status != 0) return std::nullopt;
  return out;
}

bool secret_tool_store(const std::string& service, const std::string& account, const std::string& value) {
  return run({"secret-tool", "store", "--label=test", "service", service, "account", account}, value).first ==
         0;
}

// Each scenario runs in a fresh process (gtest's thread-safe death-test
// style re-executes this program): GLib keeps one session-bus connection
// per process, so a second private bus in the same process would find the
// first one's closed connection.
class LibsecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_secrets_config_dir_source([dir = tmp_.path() / "config"] { return std::optional<fs::path>(dir); });
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override {
    set_credential_store(nullptr);
    set_secrets_config_dir_source({});
  }

  // Empty when a private session bus can be started here.
  std::string bus_unavailable() {
    testing::TempDir probe_dir;
    SessionBus probe(probe_dir.path(), {});
    return probe.skip_reason;
  }

  testing::TempDir tmp_;
  ScopedEnv no_display_{"DISPLAY", nullptr};
};

// Runs a scenario in the death-test child: its failures are collected,
// written to stderr (which the parent shows) and turned into the exit code.
template <class Body>
[[noreturn]] void run_scenario(Body body) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    body();
  }
  int failed = 0;
  for (int i = 0; i < results.size(); ++i) {
    const auto& r = results.GetTestPartResult(i);
    if (!r.failed()) continue;
    ++failed;
    std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
  }
  std::fflush(stderr);
  std::_Exit(failed ? 1 : 0);
}

#define RUN_IN_FRESH_PROCESS(body) EXPECT_EXIT(run_scenario([&] { body; }), ::testing::ExitedWithCode(0), "")

void real_secret_service(const fs::path& tmp) {
  SessionBus bus(tmp, {});
  ASSERT_TRUE(bus.skip_reason.empty()) << bus.skip_reason;
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str());
  ASSERT_TRUE(bus.start_keyring(tmp / "home")) << "gnome-keyring-daemon did not take the Secret Service";

  auto store = make_libsecret_credential_store(std::chrono::milliseconds(5000));
  ASSERT_TRUE(store->set(kSecretService, "account:abc", "sk-123 \xC3\xA4"));
  EXPECT_EQ(secret_tool_lookup(kSecretService, "account:abc"), "sk-123 \xC3\xA4");
  EXPECT_EQ(store->get(kSecretService, "account:abc"), "sk-123 \xC3\xA4");
  EXPECT_EQ(store->get(kSecretService, "account:none"), std::nullopt);
  ASSERT_TRUE(store->set(kSecretService, "account:abc", "replaced"));
  EXPECT_EQ(secret_tool_lookup(kSecretService, "account:abc"), "replaced");
  EXPECT_TRUE(store->remove(kSecretService, "account:abc"));
  EXPECT_EQ(secret_tool_lookup(kSecretService, "account:abc"), std::nullopt);
  EXPECT_FALSE(store->remove(kSecretService, "account:abc"));
  ASSERT_TRUE(store->set(kSecretService, "empty", ""));
  EXPECT_EQ(store->get(kSecretService, "empty"), "");  // present, not absent

  // The whole store on top: an accepted write never reaches the file.
  set_credential_store(store);
  ASSERT_TRUE(write_secret("oauth:codex-session", "{\"token\":\"t\"}"));
  EXPECT_EQ(secret_tool_lookup(kSecretService, "oauth:codex-session"), "{\"token\":\"t\"}");
  EXPECT_FALSE(fs::exists(tmp / "config" / kSecretsFileName));
  EXPECT_EQ(read_secret("oauth:codex-session"), "{\"token\":\"t\"}");

  // An entry of the former product is read, copied forward and kept.
  ASSERT_TRUE(secret_tool_store(kLegacySecretService, "account:legacy", "old-key"));
  EXPECT_EQ(read_secret("account:legacy"), "old-key");
  EXPECT_EQ(secret_tool_lookup(kSecretService, "account:legacy"), "old-key");
  EXPECT_EQ(secret_tool_lookup(kLegacySecretService, "account:legacy"), "old-key");

  EXPECT_TRUE(delete_secret("account:legacy"));
  EXPECT_EQ(secret_tool_lookup(kSecretService, "account:legacy"), std::nullopt);
  EXPECT_EQ(secret_tool_lookup(kLegacySecretService, "account:legacy"), std::nullopt);
  EXPECT_EQ(read_secret("account:legacy"), std::nullopt);
}

TEST_F(LibsecretStoreTest, RealSecretService) {
  if (auto why = bus_unavailable(); !why.empty()) GTEST_SKIP() << "no private D-Bus session: " << why;
  RUN_IN_FRESH_PROCESS(real_secret_service(tmp_.path()));
}

void no_session_bus(const fs::path& tmp) {
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp / "no-such-bus").string()).c_str());
  auto store = make_libsecret_credential_store();
  EXPECT_EQ(store->get(kSecretService, "x"), std::nullopt);
  EXPECT_FALSE(store->set(kSecretService, "x", "v"));
  EXPECT_FALSE(store->remove(kSecretService, "x"));

  set_credential_store(store);
  ASSERT_TRUE(write_secret("account:a", "v"));
  EXPECT_TRUE(load_secrets_file().count("account:a"));
  EXPECT_EQ(read_secret("account:a"), "v");
}

TEST_F(LibsecretStoreTest, NoSessionBusFallsBackToFile) { RUN_IN_FRESH_PROCESS(no_session_bus(tmp_.path())); }

void service_that_never_answers(const fs::path& tmp) {
  // D-Bus activation of the Secret Service starts a program that never
  // takes the name, so every call would wait for the bus's two-minute
  // activation limit; the store's deadline must end it first.
  const fs::path services = tmp / "services";
  fs::create_directories(services);
  const fs::path hang = tmp / "hang.sh";
  std::ofstream(hang) << "#!/bin/sh\nwhile [ -d '" << services.string() << "' ]; do sleep 0.2; done\n";
  fs::permissions(hang, fs::perms::owner_all);
  std::ofstream(services / "org.freedesktop.secrets.service")
      << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" << hang.string() << "\n";

  SessionBus bus(tmp, services);
  ASSERT_TRUE(bus.skip_reason.empty()) << bus.skip_reason;
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str());

  auto store = make_libsecret_credential_store(std::chrono::milliseconds(300));
  auto st = store->set(kSecretService, "account:a", "v");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("ancel"), std::string::npos) << st.error().message;
  EXPECT_EQ(store->get(kSecretService, "account:a"), std::nullopt);

  set_credential_store(store);
  ASSERT_TRUE(write_secret("account:a", "v"));
  EXPECT_EQ(read_secret("account:a"), "v");
  EXPECT_TRUE(load_secrets_file().count("account:a"));
  fs::remove_all(services);  // lets the activated program end
}

TEST_F(LibsecretStoreTest, ServiceThatNeverAnswersIsCutOffAtTheDeadline) {
  if (auto why = bus_unavailable(); !why.empty()) GTEST_SKIP() << "no private D-Bus session: " << why;
  RUN_IN_FRESH_PROCESS(service_that_never_answers(tmp_.path()));
}

}  // namespace
}  // namespace mossvane
