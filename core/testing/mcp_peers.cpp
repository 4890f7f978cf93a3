/*
 * Starts node programs as child processes for tests, waits for their loopback ports, and finds
 * processes again by a command-line argument. The scripts come from the source tree, and both HTTP
 * peers are launched through NodeServer, which receives the port in its environment and in the
 * list of ports to poll. A failed start throws nothing here and shows only in ready(), so ask that
 * before using a peer. The stdio entry is only described, not started; its marker is what
 * count_processes_with_arg later looks for.
 */
#include "mcp_peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/process.hpp"
#include "checkout_paths.hpp"
#include "file_contents.hpp"
#include "net/http_client.hpp"

namespace mossvane::testing {

namespace fs = std::filesystem;

fs::path test_peers_dir() { return source_dir() / "third_party" / "test-peers" / "node_modules"; }

fs::path everything_server_js() {
  return test_peers_dir() / "@modelcontextprotocol" / "server-everything" / "dist" / "index.js";
}

fs::path sdk_server_example_js(std::string_view name) {
  return test_peers_dir() / "@modelcontextprotocol" / "sdk" / "dist" / "esm" / "examples" / "server" /
         std::string(name);
}

// An unset PATH falls back to the two system folders. If the search finds nothing, the fixed path
// is returned without a check that it exists.
fs::path node_program() {
  const char* path = std::getenv("PATH");
  auto found = find_program("node", path ? path : "/usr/bin:/bin");
  return found ? *found : fs::path("/usr/bin/node");
}

McpServerConfig everything_stdio_config(const std::string& name, const std::string& marker) {
  McpServerConfig config;
  config.name = name;
  config.transport = McpTransport::Stdio;
  config.command = node_program().string();
  config.args = {everything_server_js().string(), "stdio", marker};
  return config;
}

// Binding to port 0 lets the system choose, and getsockname reads the choice back in network byte
// order. Nothing reserves the port after the close, so a caller must cope with losing it.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

namespace {

// A real connect that is closed at once, so the polled server sees short connections carrying no
// request.
bool port_accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// ready_ stays false on three ways out: the spawn failed, the child exited, or 15 seconds passed.
// With no ports to wait for, the first round already counts as ready.
NodeServer::NodeServer(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env,
                       std::vector<int> wait_ports) {
  ProcessLaunch launch;
  launch.program = node_program().string();
  launch.args = std::move(args);
  launch.set_env = std::move(env);
  // Nobody reads the child's output here, and a pipe left unread could fill up and block it.
  launch.stdout_mode = OutputMode::Null;
  launch.stderr_mode = OutputMode::Null;
  auto child = ChildProcess::spawn(launch);
  if (!child) return;
  child_ = std::move(*child);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    bool all = true;
    // Every port has to accept within the same round; after the first refusal the remaining ones
    // are not tried until the next.
    for (int port : wait_ports) all = all && port_accepts(port);
    if (all) {
      ready_ = true;
      return;
    }
    if (child_.try_wait()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::unique_ptr<NodeServer> start_everything_http(int port) {
  return std::make_unique<NodeServer>(
      std::vector<std::string>{everything_server_js().string(), "streamableHttp"},
      std::vector<std::pair<std::string, std::string>>{{"PORT", std::to_string(port)}},
      std::vector<int>{port});
}

// Tests run side by side in several processes, and another may take a port
// between its choice here and the example's bind; the example then exits at
// once, and fresh ports are tried.
SdkOAuthServer::SdkOAuthServer() {
  // Each attempt may use the full 15 seconds. After a third failure server_ still holds the last
  // NodeServer, so ready() has an object to ask and returns false.
  for (int attempt = 0; attempt < 3; ++attempt) {
    mcp_port_ = free_loopback_port();
    auth_port_ = free_loopback_port();
    // The new server is constructed before the assignment drops the previous one, so both exist
    // for a while during a retry.
    server_ = std::make_unique<NodeServer>(
        std::vector<std::string>{sdk_server_example_js("simpleStreamableHttp.js").string(), "--oauth"},
        std::vector<std::pair<std::string, std::string>>{{"MCP_PORT", std::to_string(mcp_port_)},
                                                         {"MCP_AUTH_PORT", std::to_string(auth_port_)}},
        std::vector<int>{mcp_port_, auth_port_});
    if (server_->ready()) return;
  }
}

McpServerConfig SdkOAuthServer::config(const std::string& name) const {
  McpServerConfig server;
  server.name = name;
  server.transport = McpTransport::Http;
  server.url = "http://localhost:" + std::to_string(mcp_port_) + "/mcp";
  return server;
}

// The returned opener keeps a pointer to this object and must not outlive it. It reports success
// as soon as the thread is started, whatever the fetch brings.
UrlOpener FollowingBrowser::opener() {
  return [this](const std::string& url) -> Status {
    opened_.push_back(url);
    threads_.emplace_back([url] {
      HttpClientOptions options;
      // With redirects off, the first answer is the redirect itself, so its Location can be read
      // and fetched by hand, one hop only.
      options.max_redirects = 0;
      auto http = HttpClient::create(options);
      auto first = http->send(HttpRequest::get(url));
      if (!first) return;
      if (auto location = first->header("Location")) (void)http->send(HttpRequest::get(*location));
    });
    return ok();
  };
}

void FollowingBrowser::join() {
  for (std::thread& t : threads_) {
    // Joined threads stay in the list, so this check is what lets the destructor call join() again
    // after a test did.
    if (t.joinable()) t.join();
  }
}

std::size_t count_processes_with_arg(std::string_view marker) {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that exits while it is looked at reads as empty: gone.
    const std::string stat_text = file_contents(entry.path() / "stat");
    // The state letter follows the program name in parentheses, and that name may itself contain
    // ")". In "42 (a) b) Z" the last ")" is at index 8, so the state is at 10.
    const std::size_t close = stat_text.rfind(')');
    if (close != std::string::npos && close + 2 < stat_text.size() && stat_text[close + 2] == 'Z') continue;
    const std::string cmdline = file_contents(entry.path() / "cmdline");
    std::size_t start = 0;
    while (start < cmdline.size()) {
      std::size_t end = cmdline.find('\0', start);
      if (end == std::string::npos) end = cmdline.size();
      // Arguments are separated by NUL bytes and compared whole: "m1" does not match "m10". The
      // break counts a process once even if it carries the marker twice.
      if (std::string_view(cmdline).substr(start, end - start) == marker) {
        ++count;
        break;
      }
      start = end + 1;
    }
  }
  return count;
}

std::size_t wait_for_process_count(std::string_view marker, std::size_t expected, int limit_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  std::size_t count = count_processes_with_arg(marker);
  while (count != expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    count = count_processes_with_arg(marker);
  }
  return count;
}

}  // namespace mossvane::testing
