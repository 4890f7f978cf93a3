// The look around each shell call of an agent (`CheckoutLook`, which tells
// the run what the command changed) in a checkout of 100,000 tracked files
// and 300,000 untracked ones (in 1,000 and 3,000 folders): before a command,
// then after it, for a command that writes one file and one that writes
// nothing. Each is printed beside the goal of 50 ms, with the whole-status
// look (`checkout_state` before and after) for scale. Making the checkout
// takes a minute; its folder is removed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_ratios.hpp"
#include "git/checkout_look.hpp"
#include "git/worktree.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  mossvane::bench::record_time("Goal_50ms", 0.050);
  return mossvane::bench::run_with_ratios(
      argc, argv,
      {Ratio{"shell-call look, a command writing one file / 50 ms goal", "BM_ShellCallLookAroundAWrite",
             "Goal_50ms", 1.0},
       Ratio{"shell-call look, a command writing nothing / 50 ms goal", "BM_ShellCallLookAroundARead",
             "Goal_50ms", 1.0},
       Ratio{"whole-status look around a write / 50 ms goal", "BM_WholeStatusLookAroundAWrite", "Goal_50ms",
             1.0, false, false}});
}
