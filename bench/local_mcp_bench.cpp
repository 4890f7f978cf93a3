// Round trips to the built-in MCP server on one kept-alive loopback
// connection: "tools/call" SkillsList on a workspace without skills (the
// goal is a median under 100 µs) and "tools/list". Reports p50 and p99.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "mcp_server/local_mcp_server.hpp"

namespace {

using namespace mossvane;

// Runs the server on its own thread and holds one client connection to it for the fixture's whole
// life, so the round trips measured exclude connection setup.
class Fixture {
 public:
  Fixture() {
    // The process id keeps benchmark processes running side by side out of each other's workspace,
    // which the destructor deletes.
    root_ = std::filesystem::temp_directory_path() / fmt::format("mossvane-mcp-bench-{}", ::getpid());
    std::filesystem::create_directories(root_);
    workspace_->set(root_);
    auto [tx, rx] = make_channel<LocalMcpReport>();
    LocalMcpServeOptions options;
    options.ports = {47700, 47799};
    options.stop = stop_;
    thread_ = std::thread(run_mcp_server_thread, std::move(tx), workspace_, options);
    // Blocks until the server thread reports its port, for 10 seconds at most. On a timeout or a
    // reported failure port_ stays 0, and connected_ then ends up false without a connect attempt.
    auto got = rx.recv(std::chrono::seconds(10));
    if (got.has_message() && got.value->has_value()) port_ = got.value->value();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = port_ != 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Fixture() {
    ::close(fd_);
    // The stop has to be requested before the join, which waits for the server thread to return.
    // The workspace is removed only after that, and the error_code overload keeps a failed removal
    // from throwing out of the destructor.
    stop_->stop();
    thread_.join();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  bool connected() const { return connected_; }

  std::string request(std::string_view body) const {
    return fmt::format(
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\nContent-Length: "
        "{}\r\n\r\n{}",
        port_, body.size(), body);
  }

  // Sends one request and reads its whole answer; false on a broken link.
  bool round_trip(const std::string& request) {
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      return false;
    std::size_t head_end = std::string::npos;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return false;
    const auto at = pending_.find("Content-Length: ");
    // A missing header gives npos, which is not below head_end, so the body counts as empty; so
    // does a match that lies past the head. 16 is the length of "Content-Length: ".
    const std::size_t length = at < head_end ? std::stoul(pending_.substr(at + 16)) : 0;
    // The 4 covers the blank line's "\r\n\r\n": with head_end 120 and length 300, it reads until
    // 424 bytes are pending.
    while (pending_.size() < head_end + 4 + length)
      if (!fill()) return false;
    // Drops just this answer, so bytes received beyond it stay for the next call.
    pending_.erase(0, head_end + 4 + length);
    return true;
  }

 private:
  bool fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // 0 means the peer closed the connection, negative an error.
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  std::filesystem::path root_;
  std::shared_ptr<SharedWorkspacePath> workspace_ = std::make_shared<SharedWorkspacePath>();
  std::shared_ptr<LocalMcpStop> stop_ = std::make_shared<LocalMcpStop>();
  std::thread thread_;
  std::uint16_t port_ = 0;
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

void measure(benchmark::State& state, std::string_view body) {
  Fixture fixture;
  if (!fixture.connected()) {
    state.SkipWithError("the server did not start");
    return;
  }
  const std::string request = fixture.request(body);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!fixture.round_trip(request)) {
      state.SkipWithError("the connection broke");
      return;
    }
    // Each sample spans the send through the last body byte.
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  // With 200 sorted samples this picks index 198.
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_ToolCallSkillsList(benchmark::State& state) {
  measure(state,
          R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"SkillsList","arguments":{}}})");
}
// Wall time is used because this thread mostly waits in recv while the server's thread does the
// work.
BENCHMARK(BM_ToolCallSkillsList)->MinTime(1.0)->UseRealTime();

void BM_ToolsList(benchmark::State& state) {
  measure(state, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
}
BENCHMARK(BM_ToolsList)->MinTime(1.0)->UseRealTime();

}  // namespace
