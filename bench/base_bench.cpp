// Throughput of the base helpers that sit on hot paths: budget counting and
// cutting of large tool outputs, content fingerprints, the channel that
// carries run events to the interface thread, and the strict record reader
// over escape-heavy strings.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <thread>

#include "base/channel.hpp"
#include "base/hash.hpp"
#include "base/perf.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "bench_ratios.hpp"

namespace {

using namespace mossvane;

// 1 MiB of mixed text: mostly ASCII with two-, three- and four-byte
// characters sprinkled in, like source code with comments in other scripts.
const std::string& mixed_text() {
  static const std::string text = [] {
    std::mt19937 rng(1);
    const char* pieces[] = {"fn main() { ", "let x = 1; ",      "\xC3\xA9",
                            "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n"};
    std::string s;
    while (s.size() < (1u << 20)) s += pieces[rng() % 6];
    s.resize(utf8_floor_boundary(s, 1u << 20));
    return s;
  }();
  return text;
}

void BM_Utf8Count1MiB(benchmark::State& state) {
  const auto& text = mixed_text();
  for (auto _ : state) benchmark::DoNotOptimize(utf8_count(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Utf8Count1MiB);

void BM_Utf8Cut1MiB(benchmark::State& state) {
  const auto& text = mixed_text();
  const std::size_t half = utf8_count(text) / 2;
  for (auto _ : state) benchmark::DoNotOptimize(utf8_cut(text, half));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size() / 2));
}
BENCHMARK(BM_Utf8Cut1MiB);

void BM_Utf8Validate1MiB(benchmark::State& state) {
  const auto& text = mixed_text();
  for (auto _ : state) benchmark::DoNotOptimize(utf8_is_valid(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Utf8Validate1MiB);

void BM_Sha256_1MiB(benchmark::State& state) {
  const auto& text = mixed_text();
  for (auto _ : state) benchmark::DoNotOptimize(sha256(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Sha256_1MiB);

// One producer thread, the benchmark thread receiving: messages per second
// through the channel including the wake-ups.
void BM_ChannelSendRecv(benchmark::State& state) {
  constexpr int kBatch = 100000;
  for (auto _ : state) {
    auto [tx, rx] = make_channel<std::uint64_t>();
    std::thread producer([tx = std::move(tx)]() mutable {
      for (int i = 0; i < kBatch; ++i) tx.send(static_cast<std::uint64_t>(i));
    });
    std::uint64_t sum = 0;
    for (;;) {
      auto got = rx.recv();
      if (!got.has_message()) break;
      sum += *got.value;
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(BM_ChannelSendRecv)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's poll: try_recv on a channel a single thread filled.
void BM_ChannelTryRecv(benchmark::State& state) {
  auto [tx, rx] = make_channel<std::uint64_t>();
  for (auto _ : state) {
    tx.send(1);
    benchmark::DoNotOptimize(rx.try_recv());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ChannelTryRecv);

// What a span costs on the frame's hot paths when tracing is off (the
// usual case) and when it is on.
void BM_PerfSpanOff(benchmark::State& state) {
  set_perf_trace_mode(PerfTraceMode::Never);
  for (auto _ : state) {
    PerfSpan span("app.ui");
    benchmark::DoNotOptimize(span.timed());
  }
}
BENCHMARK(BM_PerfSpanOff);

void BM_PerfSpanOn(benchmark::State& state) {
  set_perf_trace_mode(PerfTraceMode::Always);
  for (auto _ : state) {
    PerfSpan span("app.ui");
    benchmark::DoNotOptimize(span.timed());
  }
  set_perf_trace_mode(PerfTraceMode::Never);
}
BENCHMARK(BM_PerfSpanOn);

// The loop a span off is judged against: the same iteration with nothing
// in it but the value kept alive.
void BM_EmptyLoop(benchmark::State& state) {
  for (auto _ : state) {
    bool timed = false;
    benchmark::DoNotOptimize(timed);
  }
}
BENCHMARK(BM_EmptyLoop);

// The performance panel's snapshot over a busy recorder: 60 spans with
// full windows of 240 samples and 30 counters.
void BM_PerfSnapshot60Spans(benchmark::State& state) {
  PerfRecorder recorder;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> ms(0.05f, 40.0f);
  for (int s = 0; s < 60; ++s) {
    const std::string name = "bench.span_" + std::to_string(s);
    for (int i = 0; i < 240; ++i) recorder.record(name, ms(rng));
  }
  for (int c = 0; c < 30; ++c)
    recorder.count("bench.counter_" + std::to_string(c), static_cast<std::uint64_t>(c + 1));
  for (auto _ : state) benchmark::DoNotOptimize(recorder.snapshot(false));
}
BENCHMARK(BM_PerfSnapshot60Spans)->Unit(benchmark::kMicrosecond);

// 1 MiB of JSON strings thick with escapes (quotes, line ends, accented
// letters and emoji written as \u escapes), as pasted text in phone frames.
const std::string& escaped_json() {
  static const std::string text = [] {
    std::string s = "[";
    while (s.size() < (1u << 20)) {
      if (s.size() > 1) s += ',';
      s += R"("say \"hi\"\n caf\u00e9 \ud83d\ude00 tab\there path\/to")";
    }
    s += ']';
    return s;
  }();
  return text;
}

void BM_RecordParseEscapedStrings1MiB(benchmark::State& state) {
  const auto& text = escaped_json();
  for (auto _ : state) benchmark::DoNotOptimize(record::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RecordParseEscapedStrings1MiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A snapshot must stay under half a millisecond (a judged time against a
  // fixed 0.5 ms reference); a span while tracing is off within 1.5 times
  // an empty loop of the same run.
  mossvane::bench::record_time("half a millisecond", 0.0005);
  const std::vector<mossvane::bench::Ratio> ratios = {
      {"perf snapshot, 60 spans x 240 samples + 30 counters / 0.5 ms", "BM_PerfSnapshot60Spans",
       "half a millisecond", 1.0},
      {"a span with tracing off / an empty loop", "BM_PerfSpanOff", "BM_EmptyLoop", 1.5},
  };
  return mossvane::bench::run_with_ratios(argc, argv, ratios);
}
