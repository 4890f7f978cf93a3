// The terminal emulator's parser and grid over 100 MB of plain text with
// CRLF line ends and 100 MB of dense colour changes, at 80 x 24 and
// 200 x 50, beside libvterm fed the same bytes in the same run. The goal is
// at least 100 MB/s on plain text at 80 x 24 and no slower per byte at
// 200 x 50, at least twice libvterm's speed on plain text and three times
// on dense colour.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double time_ours(const std::string& bytes, std::size_t columns, std::size_t rows) {
  const auto start = std::chrono::steady_clock::now();
  mossvane::TerminalEmulator term(rows, columns);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) term.feed(std::string_view(bytes).substr(at, kPiece));
  benchmark::DoNotOptimize(term.cursor_row());
  return seconds_since(start);
}

double time_libvterm(const std::string& bytes, std::size_t columns, std::size_t rows) {
  const auto start = std::chrono::steady_clock::now();
  VTerm* vt = vterm_new(static_cast<int>(rows), static_cast<int>(columns));
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    vterm_input_write(vt, bytes.data() + at, std::min(kPiece, bytes.size() - at));
  }
  vterm_free(vt);
  return seconds_since(start);
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Ours and libvterm in turns, which goes first alternating, each the median
// of its runs: on a shared machine, one run of each after the other let a
// burst of load decide the ratio.
void BM_InTurns(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  const auto columns = static_cast<std::size_t>(state.range(1));
  const auto rows = static_cast<std::size_t>(state.range(2));
  std::vector<double> ours;
  std::vector<double> theirs;
  for (auto _ : state) {
    if (ours.size() % 2 == 0) {
      ours.push_back(time_ours(bytes, columns, rows));
      theirs.push_back(time_libvterm(bytes, columns, rows));
    } else {
      theirs.push_back(time_libvterm(bytes, columns, rows));
      ours.push_back(time_ours(bytes, columns, rows));
    }
  }
  const std::string args = "sgr:" + std::to_string(state.range(0)) + "/cols:" + std::to_string(columns) +
                           "/rows:" + std::to_string(rows);
  mossvane::bench::record_time("BM_Mossvane/" + args, median_of(ours));
  mossvane::bench::record_time("BM_Libvterm/" + args, median_of(theirs));
  state.counters["ours_MBps"] = static_cast<double>(bytes.size()) / median_of(ours) / 1e6;
  state.counters["libvterm_MBps"] = static_cast<double>(bytes.size()) / median_of(theirs) / 1e6;
}

// Arguments: input (0 plain, 1 dense SGR), columns, rows.
void sizes(benchmark::internal::Benchmark* b) {
  for (const int kind : {0, 1}) {
    b->Args({kind, 80, 24});
    b->Args({kind, 200, 50});
  }
  b->ArgNames({"sgr", "cols", "rows"})->Iterations(3)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_InTurns)->Apply(sizes);

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  std::vector<Ratio> ratios;
  for (const char* kind : {"0", "1"}) {
    for (const char* size : {"cols:80/rows:24", "cols:200/rows:50"}) {
      const std::string args = std::string("sgr:") + kind + "/" + size;
      Ratio r{std::string(kind[0] == '0' ? "plain text" : "dense colour") + " at " + size +
                  ": libvterm's time / ours",
              "BM_Mossvane/" + args, "BM_Libvterm/" + args, kind[0] == '0' ? 2.0 : 3.0};
      r.speedup = true;
      ratios.push_back(r);
    }
  }
  return mossvane::bench::run_with_ratios(argc, argv, ratios);
}
