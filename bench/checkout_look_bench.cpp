// The look around each shell call of an agent (`CheckoutLook`, which tells
// the run what the command changed) in a checkout of 100,000 tracked files
// and 300,000 untracked ones (in 1,000 and 3,000 folders): before a command,
// then after it, for a command that writes one file and one that writes
// nothing. Each is printed beside the goal of 50 ms, with the whole-status
// look (`checkout_state` before and after) for scale. Making the checkout
// takes a minute; its folder is removed at the end.
//
// And the cost of the shell call itself under the OS-enforced sandbox: a
// command that does nothing (`true`) in a small repository, confined, beside
// the same command unconfined, and the sandbox's own stages (working out
// what the sandbox shows, bubblewrap starting and ending with nothing to
// run). Goal: the confined call under 100 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_ratios.hpp"
#include "git/checkout_look.hpp"
#include "git/worktree.hpp"
#include "tools/shell/shell_spawn.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kTrackedFolders = 1'000;
constexpr int kUntrackedFolders = 3'000;
constexpr int kFilesPerFolder = 100;

void write_folder(const fs::path& folder, const char* stem) {
  fs::create_directories(folder);
  for (int i = 0; i < kFilesPerFolder; ++i)
    std::ofstream(folder / (stem + std::to_string(i) + ".txt")) << "line " << i << "\n";
}

struct BigCheckout {
  fs::path root;
  BigCheckout() {
    root = fs::temp_directory_path() / ("mossvane-checkout-look-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    for (int d = 0; d < kTrackedFolders; ++d)
      write_folder(root / "src" / ("m" + std::to_string(d / 50)) / ("d" + std::to_string(d)), "f");
    const std::string quoted = "'" + root.string() + "'";
    const std::string git = "git -C " + quoted + " -c user.name=bench -c user.email=bench@example.invalid ";
    if (std::system((git + "init -q && " + git + "add -A && " + git + "commit -qm files").c_str()) != 0)
      std::abort();
    for (int d = 0; d < kUntrackedFolders; ++d)
      write_folder(root / "out" / ("g" + std::to_string(d / 100)) / ("u" + std::to_string(d)), "o");
  }
  ~BigCheckout() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

BigCheckout& checkout() {
  static BigCheckout c;
  return c;
}

void BM_ShellCallLookAroundAWrite(benchmark::State& state) {
  const fs::path& root = checkout().root;
  // The first look starts the watch and reads the whole status once.
  (void)mossvane::CheckoutLook::before(root)->changed_since();
  int n = 0;
  for (auto _ : state) {
    std::optional<mossvane::CheckoutLook> look = mossvane::CheckoutLook::before(root);
    std::ofstream(root / "src/m3/d150/f3.txt") << "written " << ++n << "\n";
    const auto changed = look->changed_since();
    if (!changed || changed->size() != 1) state.SkipWithError("the write was not told");
  }
}
BENCHMARK(BM_ShellCallLookAroundAWrite)->Unit(benchmark::kMillisecond);

void BM_ShellCallLookAroundARead(benchmark::State& state) {
  const fs::path& root = checkout().root;
  (void)mossvane::CheckoutLook::before(root)->changed_since();
  for (auto _ : state) {
    std::optional<mossvane::CheckoutLook> look = mossvane::CheckoutLook::before(root);
    const auto changed = look->changed_since();
    if (!changed || !changed->empty()) state.SkipWithError("a change was told where there was none");
  }
}
BENCHMARK(BM_ShellCallLookAroundARead)->Unit(benchmark::kMillisecond);

void BM_WholeStatusLookAroundAWrite(benchmark::State& state) {
  const fs::path& root = checkout().root;
  int n = 0;
  for (auto _ : state) {
    const auto before = mossvane::checkout_state(root);
    std::ofstream(root / "src/m3/d150/f4.txt") << "written " << ++n << "\n";
    const auto after = mossvane::checkout_state(root);
    if (!before || !after || mossvane::files_changed_in_checkout(root, *before, *after).size() != 1)
      state.SkipWithError("the write was not told");
  }
}
BENCHMARK(BM_WholeStatusLookAroundAWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// A small repository on the disk (not /tmp, which the sandbox treats apart).
struct SmallRepository {
  fs::path root;
  SmallRepository() {
    root = fs::current_path() / ("mossvane-sandbox-call-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "src");
    std::ofstream(root / "src" / "main.c") << "int main(void) { return 0; }\n";
    if (std::system(("git -C '" + root.string() + "' init -q").c_str()) != 0) std::abort();
  }
  ~SmallRepository() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

SmallRepository& small_repository() {
  static SmallRepository r;
  return r;
}

void shell_call(benchmark::State& state, mossvane::SandboxMode mode) {
  const fs::path& root = small_repository().root;
  for (auto _ : state) {
    auto outcome = mossvane::spawn_sandboxed_command(root, "true", std::chrono::seconds(30), mode, nullptr);
    if (!outcome) {
      state.SkipWithError(outcome.error().text().c_str());
      return;
    }
    if (!outcome->exited_normally || outcome->exit_code != 0) state.SkipWithError("the command failed");
  }
}

void BM_ShellCallConfined(benchmark::State& state) { shell_call(state, mossvane::SandboxMode::Os); }
BENCHMARK(BM_ShellCallConfined)->Unit(benchmark::kMillisecond);

void BM_ShellCallUnconfined(benchmark::State& state) { shell_call(state, mossvane::SandboxMode::Off); }
BENCHMARK(BM_ShellCallUnconfined)->Unit(benchmark::kMillisecond);

// What the sandbox shows, worked out before each confined call.
void BM_SandboxViewOfACall(benchmark::State& state) {
  const fs::path& root = small_repository().root;
  for (auto _ : state) benchmark::DoNotOptimize(mossvane::os_sandbox_view(root, {}));
}
BENCHMARK(BM_SandboxViewOfACall)->Unit(benchmark::kMillisecond);

// Bubblewrap alone: the namespaces made and torn down around `true`.
void BM_BubblewrapAlone(benchmark::State& state) {
  for (auto _ : state) {
    if (std::system("bwrap --ro-bind / / --dev /dev --proc /proc --unshare-pid --unshare-net --unshare-ipc "
                    "--unshare-uts --cap-drop ALL --die-with-parent --new-session true") != 0) {
      state.SkipWithError("bubblewrap cannot create a sandbox here");
      return;
    }
  }
}
BENCHMARK(BM_BubblewrapAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  mossvane::bench::record_time("Goal_50ms", 0.050);
  mossvane::bench::record_time("Goal_100ms", 0.100);
  return mossvane::bench::run_with_ratios(
      argc, argv,
      {Ratio{"shell-call look, a command writing one file / 50 ms goal", "BM_ShellCallLookAroundAWrite",
             "Goal_50ms", 1.0},
       Ratio{"shell-call look, a command writing nothing / 50 ms goal", "BM_ShellCallLookAroundARead",
             "Goal_50ms", 1.0},
       Ratio{"whole-status look around a write / 50 ms goal", "BM_WholeStatusLookAroundAWrite", "Goal_50ms",
             1.0, false, false},
       Ratio{"sandboxed shell call (OS-enforced, `true`) / 100 ms goal", "BM_ShellCallConfined", "Goal_100ms",
             1.0},
       Ratio{"sandboxed shell call / the same call unconfined", "BM_ShellCallConfined",
             "BM_ShellCallUnconfined", 1.0, false, false},
       Ratio{"of it: what the sandbox shows, worked out / 100 ms goal", "BM_SandboxViewOfACall", "Goal_100ms",
             1.0, false, false},
       Ratio{"of it: bubblewrap alone / 100 ms goal", "BM_BubblewrapAlone", "Goal_100ms", 1.0, false,
             false}});
}
