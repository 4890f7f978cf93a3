/*
 * Drives the boot shell frame by frame without a window, through three endings: a slow build that
 * arrives over the channel, a build that throws and is repeated on the calling thread, and a shell
 * destroyed while its build is still running. Driver supplies hooks that count builds and repaint
 * requests and keep the notices, and its frame step paints a splash until the shell is ready. In
 * the first and last tests a promise holds the build back, so the test decides when the worker may
 * finish.
 */
#include "main/start/boot_shell.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"

namespace mossvane {
namespace {

using Shell = BasicBootShell<std::unique_ptr<std::string>>;

// Drives frames the way the window does: logic, then a splash frame while
// not ready.
struct Driver {
  // Atomic because the boot thread asks for repaints too; the notices need no lock, as the shell
  // gives them from its logic pass.
  std::atomic<int> repaints{0};
  std::vector<std::string> notices;
  std::atomic<int> builds{0};
  std::atomic<bool> built_on_boot_thread{false};

  // The hooks keep a pointer to this Driver, so it must outlive the worker. The call number lets a
  // build act differently the second time.
  Shell::Hooks hooks(std::function<std::unique_ptr<std::string>(int call)> build) {
    Shell::Hooks h;
    h.build = [this, build] {
      const int call = ++builds;
      // Linux thread names hold at most 15 characters and a terminator; "mossvane-boot" has 13.
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      if (std::string(name) == kBootThreadName) built_on_boot_thread = true;
      return build(call);
    };
    h.request_repaint = [this] { ++repaints; };
    h.notice = [this](const std::string& text) { notices.push_back(text); };
    return h;
  }

  static Shell::Pass frame(Shell& shell) {
    const Shell::Pass pass = shell.logic();
    // The state is read after the logic pass, so the frame in which the value arrives paints no
    // splash.
    if (shell.state() != Shell::State::Ready) shell.splash_painted();
    return pass;
  }
};

TEST(BootShell, BuildsOnTheBootThreadWhileTheSplashKeepsPainting) {
  Driver driver;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // A shared_future can be copied, which std::function demands of what it holds; a plain future
  // cannot.
  Shell shell(driver.hooks([gate](int) {
    gate.wait();  // a slow construction
    return std::make_unique<std::string>("app");
  }));

  // Frame 1: no thread before the first splash frame is on screen.
  EXPECT_EQ(Driver::frame(shell), Shell::Pass::Splash);
  EXPECT_EQ(shell.state(), Shell::State::NotStarted);
  EXPECT_EQ(driver.builds, 0);
  // Following frames: the thread starts, the splash keeps painting, and the
  // logic pass never waits for the slow builder.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Driver::frame(shell), Shell::Pass::Splash);
  EXPECT_EQ(shell.state(), Shell::State::Constructing);
  // One frame before the thread started and 50 after it.
  EXPECT_EQ(shell.splash_frames(), 51u);
  EXPECT_GE(driver.repaints, 51);

  release.set_value();
  Shell::Pass pass = Shell::Pass::Splash;
  (void)testing::eventually([&] {
    // The result is kept because JustReady comes only once; another frame would already report
    // Ready.
    pass = Driver::frame(shell);
    return pass != Shell::Pass::Splash;
  });
  ASSERT_EQ(pass, Shell::Pass::JustReady);
  ASSERT_NE(shell.value(), nullptr);
  EXPECT_EQ(**shell.value(), "app");
  EXPECT_TRUE(driver.built_on_boot_thread);
  EXPECT_EQ(driver.builds, 1);
  EXPECT_TRUE(driver.notices.empty());
  // Ready is final: later passes report it and build nothing more.
  EXPECT_EQ(Driver::frame(shell), Shell::Pass::Ready);
  EXPECT_EQ(driver.builds, 1);
}

TEST(BootShell, AWorkerThatEndsWithoutSendingIsReplacedOnTheInterfaceThread) {
  Driver driver;
  Shell shell(driver.hooks([](int call) -> std::unique_ptr<std::string> {
    // Call 1 throws on the boot thread, which drops the sender unused. The logic pass then finds
    // the channel closed and makes call 2 itself.
    if (call == 1) throw std::runtime_error("no display fonts");
    return std::make_unique<std::string>("rebuilt");
  }));
  Shell::Pass pass = Shell::Pass::Splash;
  (void)testing::eventually([&] {
    pass = Driver::frame(shell);
    return pass != Shell::Pass::Splash;
  });
  ASSERT_EQ(pass, Shell::Pass::JustReady);
  EXPECT_EQ(**shell.value(), "rebuilt");
  EXPECT_EQ(driver.builds, 2);
  ASSERT_EQ(driver.notices.size(), 1u);
  EXPECT_EQ(driver.notices[0], "[boot] construction worker disconnected; building on UI thread\n");
}

TEST(BootShell, AShellDroppedDuringTheSplashLetsTheWorkerFinish) {
  // Everything the worker touches outlives the test body (it is detached).
  auto release = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::promise<void>>();
  std::shared_future<void> gate = release->get_future().share();
  auto done = finished->get_future();
  {
    Shell::Hooks hooks;
    // Captures shared handles by value and no Driver, because this build goes on after the shell
    // is gone.
    hooks.build = [gate, finished] {
      gate.wait();
      auto value = std::make_unique<std::string>("late");
      finished->set_value();
      return value;
    };
    Shell shell(std::move(hooks));
    // The first frame only paints; the second starts the thread.
    Driver::frame(shell);
    Driver::frame(shell);
    EXPECT_EQ(shell.state(), Shell::State::Constructing);
  }
  // Released only after the shell's scope has ended, so the value is sent to a receiver that no
  // longer exists.
  release->set_value();
  // The bounded wait turns a stuck worker into a failure instead of a hang.
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace mossvane
