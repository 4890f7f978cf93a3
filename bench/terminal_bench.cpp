// The terminal emulator's parser and grid over 100 MB of plain text with
// CRLF line ends and 100 MB of dense colour changes, at 80 x 24 and
// 200 x 50, beside libvterm fed the same bytes in the same run. The goal is
// at least 100 MB/s on plain text at 80 x 24 and no slower per byte at
// 200 x 50, and at least twice libvterm's speed on every row.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include "bench_ratios.hpp"
#include "terminal/emulator.hpp"

namespace {

constexpr std::size_t kHundredMegabytes = 100 * 1000 * 1000;
constexpr std::size_t kPiece = 64 * 1024;

std::string plain_text() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> length(0, 120);
  std::uniform_int_distribution<int> letter(0x21, 0x7E);
  std::string out;
  out.reserve(kHundredMegabytes + 256);
  while (out.size() < kHundredMegabytes) {
    for (int i = length(rng); i > 0; --i) out += static_cast<char>(i % 7 == 0 ? ' ' : letter(rng));
    out += "\r\n";
  }
  return out;
}

std::string dense_sgr() {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> colour(0, 255);
  std::uniform_int_distribution<int> attr(0, 9);
  std::string out;
  out.reserve(kHundredMegabytes + 256);
  std::size_t column = 0;
  while (out.size() < kHundredMegabytes) {
    out += "\x1b[" + std::to_string(attr(rng)) + ";38;5;" + std::to_string(colour(rng)) + ";48;5;" +
           std::to_string(colour(rng)) + "m";
    out += static_cast<char>('a' + colour(rng) % 26);
    if (++column % 100 == 0) out += "\x1b[0m\r\n";
  }
  return out;
}

const std::string& input(int kind) {
  static const std::string plain = plain_text();
  static const std::string sgr = dense_sgr();
  return kind == 0 ? plain : sgr;
}

void BM_Mossvane(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mossvane::TerminalEmulator term(static_cast<std::size_t>(state.range(2)),
                                    static_cast<std::size_t>(state.range(1)));
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
      term.feed(std::string_view(bytes).substr(at, kPiece));
    benchmark::DoNotOptimize(term.cursor_row());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_Libvterm(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    VTerm* vt = vterm_new(static_cast<int>(state.range(2)), static_cast<int>(state.range(1)));
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      vterm_input_write(vt, bytes.data() + at, std::min(kPiece, bytes.size() - at));
    }
    vterm_free(vt);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Arguments: input (0 plain, 1 dense SGR), columns, rows.
void sizes(benchmark::internal::Benchmark* b) {
  for (const int kind : {0, 1}) {
    b->Args({kind, 80, 24});
    b->Args({kind, 200, 50});
  }
  b->ArgNames({"sgr", "cols", "rows"})->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Mossvane)->Apply(sizes);
BENCHMARK(BM_Libvterm)->Apply(sizes);

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  std::vector<Ratio> ratios;
  for (const char* kind : {"0", "1"}) {
    for (const char* size : {"cols:80/rows:24", "cols:200/rows:50"}) {
      const std::string args = std::string("sgr:") + kind + "/" + size;
      Ratio r{std::string(kind[0] == '0' ? "plain text" : "dense colour") + " at " + size +
                  ": libvterm's time / ours",
              "BM_Mossvane/" + args, "BM_Libvterm/" + args, 2.0};
      r.speedup = true;
      ratios.push_back(r);
    }
  }
  return mossvane::bench::run_with_ratios(argc, argv, ratios);
}
