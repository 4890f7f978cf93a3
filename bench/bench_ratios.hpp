// Benchmarks that are judged against a reference: the program runs its
// benchmarks as usual, remembers each one's time per iteration, and then
// prints every ratio beside its reference and its goal. Such a program
// defines its own main and calls `run_with_ratios`.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace mossvane::bench {

// A measured or externally supplied time per iteration, in seconds.
inline std::map<std::string, double>& bench_times() {
  static std::map<std::string, double> times;
  return times;
}

// A time measured outside Google Benchmark (another program, for example).
inline void record_time(const std::string& name, double seconds) { bench_times()[name] = seconds; }

struct Ratio {
  std::string label;
  std::string measured;   // benchmark name
  std::string reference;  // benchmark name
  double goal = 1.0;      // the ratio must stay at or below this
  // Rates (bigger is better) compare the other way round: the ratio is then
  // reference time over measured time, and it must reach `goal`.
  bool speedup = false;
  // A ratio shown for what it explains, with no goal of its own.
  bool judged = true;
};

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      bench_times()[run.run_name.function_name] = seconds;
      // A benchmark with arguments is also known by them ("BM_X/cols:80").
      if (!run.run_name.args.empty()) bench_times()[run.run_name.function_name + "/" + run.run_name.args] = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

inline void print_ratios(const std::vector<Ratio>& ratios) {
  std::printf("\n%-66s %12s %12s %9s %8s\n", "ratio", "measured", "reference", "ratio", "goal");
  for (const Ratio& r : ratios) {
    const auto m = bench_times().find(r.measured);
    const auto ref = bench_times().find(r.reference);
    if (m == bench_times().end() || ref == bench_times().end() || m->second <= 0 || ref->second <= 0) {
      std::printf("%-66s %12s %12s %9s %8s\n", r.label.c_str(), "-", "-", "n/a", "");
      continue;
    }
    const double ratio = r.speedup ? ref->second / m->second : m->second / ref->second;
    if (!r.judged) {
      std::printf("%-66s %10.2fms %10.2fms %8.2fx\n", r.label.c_str(), m->second * 1e3, ref->second * 1e3,
                  ratio);
      continue;
    }
    const bool met = r.speedup ? ratio >= r.goal : ratio <= r.goal;
    std::printf("%-66s %10.2fms %10.2fms %8.2fx %s%.2fx %s\n", r.label.c_str(), m->second * 1e3,
                ref->second * 1e3, ratio, r.speedup ? ">=" : "<=", r.goal, met ? "met" : "MISSED");
  }
  std::fflush(stdout);
}

inline int run_with_ratios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_ratios(ratios);
  return 0;
}

}  // namespace mossvane::bench
