// clangd on a small project, from the editor's DidOpen command to the
// Diagnostics event through the "editor-lsp" worker thread, beside the same
// exchange (initialize, initialized, didOpen, wait for the published
// diagnostics) written by hand on raw pipes in the same run. Each iteration
// starts a fresh clangd both ways. The counters show both times and the
// client's overhead; the goal is an overhead of at most 10 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "lsp/catalog.hpp"
#include "lsp/edits.hpp"
#include "lsp/protocol.hpp"
#include "lsp/worker.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane;
using namespace mossvane::lsp;
using Clock = std::chrono::steady_clock;

// A server that exits while we write to it must not end the benchmark.
[[maybe_unused]] const bool kSigpipeIgnored = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

constexpr const char* kSource =
    "#include <vector>\n"
    "struct Point { int x; int y; };\n"
    "int sum(const std::vector<Point>& points) {\n"
    "  int total = 0;\n"
    "  for (const auto& p : points) total += p.x + p.y;\n"
    "  return total;\n"
    "}\n"
    "int main() { std::vector<Point> v{{1, 2}}; return sum(v) + undefined_name; }\n";

struct BenchProject {
  fs::path dir;
  std::string uri;
  BenchProject() {
    char pattern[] = "/tmp/mossvane-lsp-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    std::ofstream(dir / "compile_flags.txt") << "-std=c++17\n";
    std::ofstream(dir / "main.cpp") << kSource;
    uri = path_to_uri(dir / "main.cpp");
  }
  ~BenchProject() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

double through_worker(const BenchProject& project) {
  LspWorkerHandle worker = start_lsp_worker_thread(std::make_shared<NullWaker>());
  const LspRoot root{"clangd", path_to_uri(project.dir), project.dir};
  const auto start = Clock::now();
  worker.commands.send(LspCommand{LspCommand::DidOpen{root, project.uri, kSource, 1}});
  double ms = -1;
  for (;;) {
    auto got = worker.events.recv(std::chrono::seconds(60));
    if (!got.has_message()) break;
    if (std::holds_alternative<LspEvent::Diagnostics>(got.value->value)) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  worker.commands.send(LspCommand{LspCommand::Shutdown{}});
  worker.thread.join();
  return ms;
}

void write_frame(int fd, const std::string& body) {
  const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads frames until one whose body contains `needle`.
bool read_until(int fd, std::string& pending, const std::string& needle) {
  char buf[65536];
  for (;;) {
    for (;;) {
      const auto header_end = pending.find("\r\n\r\n");
      if (header_end == std::string::npos) break;
      const auto at = pending.find("Content-Length: ");
      const std::size_t length = std::stoul(pending.substr(at + 16, header_end - at - 16));
      if (pending.size() < header_end + 4 + length) break;
      const std::string body = pending.substr(header_end + 4, length);
      pending.erase(0, header_end + 4 + length);
      if (body.find(needle) != std::string::npos) return true;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

double by_hand(const BenchProject& project, const fs::path& clangd) {
  ProcessLaunch launch;
  launch.program = clangd.string();
  launch.stdin_mode = StdinMode::Pipe;
  launch.stdout_mode = OutputMode::Capture;
  launch.stderr_mode = OutputMode::Null;
  auto child = ChildProcess::spawn(launch);
  if (!child) return -1;
  // The spawner's pipes are non-blocking; this client blocks.
  for (const int fd : {child->stdin_fd(), child->stdout_fd()})
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The same messages the client sends; only the I/O is by hand.
  const std::string initialize = lsp_initialize_request(path_to_uri(project.dir), std::nullopt).dump();
  const std::string did_open = did_open_notification(project.uri, "cpp", 1, kSource).dump();
  const auto start = Clock::now();
  write_frame(child->stdin_fd(), initialize);
  std::string pending;
  double ms = -1;
  if (read_until(child->stdout_fd(), pending, R"("id":1)")) {
    write_frame(child->stdin_fd(), R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
    write_frame(child->stdin_fd(), did_open);
    if (read_until(child->stdout_fd(), pending, "textDocument/publishDiagnostics")) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  child->terminate(std::chrono::milliseconds(0));
  return ms;
}

void BM_ClangdDidOpenToDiagnostics(benchmark::State& state) {
  const auto clangd = find_server_executable({"clangd"});
  if (!clangd) {
    state.SkipWithError("clangd is not installed");
    return;
  }
  BenchProject project;
  std::vector<double> worker_ms;
  std::vector<double> hand_ms;
  std::vector<double> overhead_ms;
  for (auto _ : state) {
    // Alternate which goes first, so a machine getting busier or quieter
    // does not favour one side.
    const bool hand_first = worker_ms.size() % 2 == 0;
    const double first = hand_first ? by_hand(project, *clangd) : through_worker(project);
    const double second = hand_first ? through_worker(project) : by_hand(project, *clangd);
    const double hand = hand_first ? first : second;
    const double worker = hand_first ? second : first;
    if (hand < 0 || worker < 0) {
      state.SkipWithError(hand < 0 ? "clangd published no diagnostics to the hand-written client"
                                   : "the worker sent no diagnostics");
      return;
    }
    hand_ms.push_back(hand);
    worker_ms.push_back(worker);
    overhead_ms.push_back(worker - hand);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["worker_ms"] = median(worker_ms);
  state.counters["hand_ms"] = median(hand_ms);
  state.counters["overhead_ms"] = median(overhead_ms);
  std::printf(
      "clangd didOpen to diagnostics (medians of %zu runs): worker %.1f ms, by hand %.1f ms, client overhead "
      "%.1f ms "
      "(goal <= 10 ms)\n",
      overhead_ms.size(), median(worker_ms), median(hand_ms), median(overhead_ms));
}
BENCHMARK(BM_ClangdDidOpenToDiagnostics)->Iterations(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
