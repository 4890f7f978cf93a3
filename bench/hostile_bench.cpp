// Memory under hostile input, one run each (a measurement, not a speed
// race): Grep over a tree that holds a 4 GiB sparse file (no line break in
// the first 4 GiB but a match at each end), and a whole agent run against a
// loopback model server that streams a 1 GiB line with no end. Each row
// reports the peak resident memory of the process during the run
// ("peak_rss_MiB", the high-water mark reset before it) and what was read.
//
// And time under hostile input, each judged for linearity: a full input
// against half of it, timed in turns, the goal at most 2x of the medians (a
// quadratic cost shows 4x). A
// 2 MB request of one object with many keys through the JSON reader, a
// recall whose prompt holds an 8,000-character word, and a 2 MB MCP reply
// that arrives in 20,000 chunks each ending in "}".
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_ratios.hpp"
#include "brain/index.hpp"
#include "mcp/http_transport.hpp"
#include "providers/provider_chat.hpp"
#include "remote/event_sink.hpp"
#include "run/run_loop.hpp"
#include "tools/context.hpp"
#include "tools/files/reading_tools.hpp"
#include "tools/mod.hpp"
#include "peak_rss.hpp"

namespace {

using namespace mossvane;
namespace fs = std::filesystem;

using bench::peak_rss_mib;
using bench::reset_peak_rss;

fs::path scratch(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp != nullptr ? tmp : "/tmp") / name;
}

void BM_GrepTreeWithSparse4GiBFile(benchmark::State& state) {
  const fs::path root = scratch("mossvane-hostile-bench-tree");
  fs::remove_all(root);
  fs::create_directories(root / "src");
  for (int i = 0; i < 50; ++i) {
    std::ofstream(root / "src" / ("f" + std::to_string(i) + ".txt")) << "alpha\nneedle " << i << "\nomega\n";
  }
  constexpr off_t kSize = off_t{4} << 30;
  {
    const int fd = ::open((root / "big.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const std::string head = "needle at the start ";
    const std::string tail = "\nneedle at the end\n";
    if (fd < 0 || ::pwrite(fd, head.data(), head.size(), 0) < 0 ||
        ::pwrite(fd, tail.data(), tail.size(), kSize - static_cast<off_t>(tail.size())) < 0) {
      state.SkipWithError("could not create the sparse file");
      return;
    }
    ::close(fd);
  }
  const ToolContext context = headless_tool_context(root, kSandboxAdvisory);
  std::string answer;
  for (auto _ : state) {
    reset_peak_rss();
    answer = execute_tool("Grep", Json{{"pattern", "needle"}, {"output_mode", "count"}}, context).text;
    state.counters["peak_rss_MiB"] = peak_rss_mib();
  }
  state.counters["file_GiB"] = static_cast<double>(kSize) / (1 << 30);
  state.SetLabel(answer.substr(answer.find("big.txt"), 9));  // "big.txt:2"
  fs::remove_all(root);
}
BENCHMARK(BM_GrepTreeWithSparse4GiBFile)->Iterations(1)->Unit(benchmark::kMillisecond);

// Answers one request with a 200 event stream whose only line is 1 GiB of
// data with no line break, written as fast as the client takes it.
class EndlessLineServer {
 public:
  EndlessLineServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessLineServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::uint64_t sent() const { return sent_.load(); }

 private:
  void serve() {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\ndata: ";
    bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) >= 0;
    const std::string block(1 << 20, 'x');
    for (int i = 0; ok && i < 1024; ++i) {
      std::size_t at = 0;
      while (ok && at < block.size()) {
        const ssize_t n = ::send(fd, block.data() + at, block.size() - at, MSG_NOSIGNAL);
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
      }
      if (ok) sent_ += block.size();
    }
    ::close(fd);
  }

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

class NullSink final : public RunEventSink {
 public:
  void emit(RemoteEvent) override {}
};

void BM_RunAgainstA1GiBLine(benchmark::State& state) {
  const fs::path root = scratch("mossvane-hostile-bench-run");
  fs::create_directories(root);
  std::string stop;
  std::uint64_t sent = 0;
  for (auto _ : state) {
    EndlessLineServer server;
    AgentRunRequest request;
    request.provider = std::make_shared<ChatCompletionsProvider>(
        "custom", server.base_url(), "", "bench-model", std::nullopt, ReasoningEffort::Auto);
    request.system_prompt = "bench";
    request.prompt = "hi";
    request.context = headless_tool_context(root, kSandboxAdvisory);
    request.timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>&) { return true; };
    reset_peak_rss();
    stop = start_agent_run(std::move(request), std::make_shared<NullSink>()).stop_reason;
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    sent = server.sent();
  }
  state.counters["served_MiB"] = static_cast<double>(sent) / (1 << 20);
  state.SetLabel("stop=" + stop);
  fs::remove_all(root);
}
BENCHMARK(BM_RunAgainstA1GiBLine)->Iterations(1)->Unit(benchmark::kMillisecond);

// The linearity rows time the full input and the half in turns within each
// round (which one goes first alternates), after one untimed round of each,
// so the machine's changing load and warm caches weigh on both alike; the
// ratio compares each one's median round. `step` runs one input and says
// what went wrong, if anything.
double median_of(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds.empty() ? 0 : seconds[seconds.size() / 2];
}

// The thread's processor time, page faults included: other processes'
// builds on a shared machine then do not count against whichever side was
// running when they took the processor.
double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// glibc's allocator raises its mmap and trim thresholds after a large block
// is freed, so whichever size ran last would decide whether the other's big
// blocks are fresh pages (each faulted in, a real cost) or reused ones. Held
// at its starting values, and trimmed before each side runs (so neither
// finds the other's freed small blocks still in the heap, scattered), each
// side pays for the fresh memory it touches.
void hold_the_allocator_still() {
  static const bool held = [] {
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    return true;
  }();
  (void)held;
}

template <class Step>
void in_turns(benchmark::State& state, const std::string& full_name, const std::string& half_name,
              Step&& step) {
  hold_the_allocator_still();
  std::vector<double> full, half;
  const auto timed = [&](bool is_full, std::vector<double>* into) {
    ::malloc_trim(0);
    const double start = thread_cpu_seconds();
    const std::string failed = step(is_full);
    if (into != nullptr) into->push_back(thread_cpu_seconds() - start);
    return failed;
  };
  std::string failed = timed(true, nullptr);
  if (failed.empty()) failed = timed(false, nullptr);
  std::size_t round = 0;
  for (auto _ : state) {
    if (!failed.empty()) break;
    const bool full_first = round++ % 2 == 0;
    failed = timed(full_first, full_first ? &full : &half);
    if (failed.empty()) failed = timed(!full_first, full_first ? &half : &full);
  }
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  bench::record_time(full_name, median_of(full));
  bench::record_time(half_name, median_of(half));
  state.counters[full_name + "_ms"] = median_of(full) * 1e3;
  state.counters[half_name + "_ms"] = median_of(half) * 1e3;
}

// A JSON-RPC request whose arguments object has distinct keys up to about
// `bytes` of text.
std::string many_key_request(std::size_t bytes) {
  std::string text = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Read","arguments":{)";
  for (std::size_t i = 0; text.size() < bytes; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  return text + "}}}";
}

void BM_ManyKeyRequestInTurns(benchmark::State& state) {
  const std::string texts[2] = {many_key_request(1'000'000), many_key_request(2'000'000)};
  std::size_t keys[2] = {};
  in_turns(state, "ManyKeyRequest2MB", "ManyKeyRequest1MB", [&](bool full) -> std::string {
    Result<Json> parsed = parse_json(texts[full]);
    if (!parsed) return parsed.error().text();
    keys[full] = (*parsed)["params"]["arguments"].size();
    benchmark::DoNotOptimize(keys[full]);
    return {};
  });
  state.counters["keys_2MB"] = static_cast<double>(keys[1]);
  state.counters["keys_1MB"] = static_cast<double>(keys[0]);
}
BENCHMARK(BM_ManyKeyRequestInTurns)->Iterations(31)->Unit(benchmark::kMillisecond);

RecallIndex recall_bench_index() {
  RecallIndex index;
  for (int i = 0; i < 500; ++i) {
    const std::string text =
        "deployment notes " + std::to_string(i) + " for the staging cluster and its pipeline";
    RecallDoc d;
    d.id = "mem_" + std::to_string(i);
    d.kind = "lesson";
    d.text = text;
    d.terms = query_term_set(text + " " + d.id);
    d.vector = embed_text_deterministic(text);
    d.tier = 1;
    index.docs.push_back(std::move(d));
  }
  for (const RecallDoc& d : index.docs) {
    for (const auto& t : d.terms) ++index.doc_freq[t];
  }
  finish_recall_index(index);
  return index;
}

void BM_RecallWordInTurns(benchmark::State& state) {
  const RecallIndex index = recall_bench_index();
  // A pasted blob: one token that holds real words of the index.
  std::string prompts[2];
  for (const std::size_t length : {4'000u, 8'000u}) {
    std::string blob;
    while (blob.size() < length) blob += "deploymentstagingpipeline";
    blob.resize(length);
    prompts[length == 8'000] = "why does the staging deploy fail " + blob;
  }
  std::size_t hits = 0;
  in_turns(state, "RecallWord8000", "RecallWord4000", [&](bool full) -> std::string {
    const auto activation = activate_recall_candidates(index, prompts[full]);
    hits = activation
               ? rank_recall_results(index, *activation, prompts[full], RecallKind::Memories, 10).size()
               : 0;
    benchmark::DoNotOptimize(hits);
    return {};
  });
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_RecallWordInTurns)->Iterations(31)->Unit(benchmark::kMillisecond);

// A reply of `items` objects cut after each one, so every chunk ends in "}".
struct ChunkedBody {
  std::string body;
  std::vector<std::size_t> cuts;
};

ChunkedBody chunked_reply(int items) {
  ChunkedBody out;
  out.body = R"({"jsonrpc":"2.0","id":1,"result":{"items":[)";
  for (int i = 0; i < items; ++i) {
    out.body += (i ? "," : "") + std::string(R"({"text":")") + std::string(90, 'x') + "\"}";
    out.cuts.push_back(out.body.size());
  }
  out.body += "]}}";
  out.cuts.push_back(out.body.size());
  return out;
}

void BM_ChunkedReplyInTurns(benchmark::State& state) {
  const ChunkedBody replies[2] = {chunked_reply(10'000), chunked_reply(20'000)};
  std::size_t found[2] = {};
  in_turns(state, "ChunkedReply2MB", "ChunkedReply1MB", [&](bool full) -> std::string {
    const ChunkedBody& reply = replies[full];
    McpReplyScanner scanner(1, false);
    std::size_t at = 0;
    std::optional<Json> parsed;
    for (const std::size_t cut : reply.cuts) {
      parsed = scanner.feed(std::string_view(reply.body).substr(at, cut - at));
      at = cut;
      if (parsed) break;
    }
    if (!parsed) return "the reply was not found";
    found[full] = parsed->at("result").at("items").size();
    benchmark::DoNotOptimize(found[full]);
    return {};
  });
  state.counters["items_2MB"] = static_cast<double>(found[1]);
  state.counters["MB_2MB"] = static_cast<double>(replies[1].body.size()) / 1e6;
}
BENCHMARK(BM_ChunkedReplyInTurns)->Iterations(31)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  return mossvane::bench::run_with_ratios(
      argc, argv,
      {Ratio{"2 MB many-key request / 1 MB (linear)", "ManyKeyRequest2MB", "ManyKeyRequest1MB", 2.0},
       Ratio{"recall with an 8,000-char word / 4,000 (linear)", "RecallWord8000", "RecallWord4000", 2.0},
       Ratio{"2 MB reply in 20,000 chunks / 1 MB in 10,000 (linear)", "ChunkedReply2MB", "ChunkedReply1MB",
             2.0}});
}
