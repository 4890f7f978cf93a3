/*
 * Runs the MCP server on a second thread while the calling thread waits for a signal to end it.
 * The arguments become a folder and a port range, then the server thread is started and sends back
 * one report with the bound port or an error. After printing the URL the caller sleeps until
 * SIGINT or SIGTERM, sets the shared stop object and joins the thread.
 */
#include "mcp_serve_command.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "mcp_server/local_mcp_server.hpp"
#include "settings/settings.hpp"

namespace mossvane::headless {

const char* const kMcpServeUsage =
    "  mcp-serve   mcp-serve --workspace DIR [--ports A-B]\n"
    "              serves the built-in MCP server for DIR on the first free loopback port of\n"
    "              A-B (default 7700-7719); prints its URL, then serves until interrupted\n";

namespace {

int serve_usage_error(const std::string& message) {
  std::fprintf(stderr, "mcp-serve: %s\n%s", message.c_str(), kMcpServeUsage);
  return 2;
}

// Five digits at most keep value at or below 99999, so it cannot overflow before the range check.
// 7700 passes; 0, 65536 and +80 do not.
std::optional<std::uint16_t> port_number(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Splits at the first dash. A second dash would land in the last part and fail the digit test;
// 7719-7700 fails because the range runs backwards, while 7700-7700 is a range of one port.
std::optional<LocalMcpPorts> port_range(std::string_view text) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = port_number(text.substr(0, dash));
  auto last = port_number(text.substr(dash + 1));
  if (!first || !last || *first > *last) return std::nullopt;
  return LocalMcpPorts{*first, *last};
}

}  // namespace

int run_mcp_serve_command(int argc, char** argv) {
  std::optional<std::filesystem::path> workspace;
  LocalMcpPorts ports;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Null for the last word, so a trailing --ports without a value ends in the
    // unexpected-argument branch.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--workspace" && value) {
      workspace = std::filesystem::path(value);
      ++i;
    } else if (arg == "--ports" && value) {
      auto range = port_range(value);
      if (!range) return serve_usage_error("--ports takes A-B, two port numbers with A <= B");
      ports = *range;
      ++i;
    } else {
      return serve_usage_error("unexpected argument '" + std::string(arg) + "'");
    }
  }
  if (!workspace) return serve_usage_error("--workspace is required");
  std::error_code ec;
  if (!std::filesystem::is_directory(*workspace, ec))
    return serve_usage_error("--workspace must name a folder");
  auto root = std::filesystem::absolute(*workspace, ec);
  if (ec) root = *workspace;

  // The signals wait here; the server thread inherits the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A signal arriving before sigwait is reached stays pending and is taken there, instead of
  // ending the process halfway through the start.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto shared = std::make_shared<SharedWorkspacePath>();
  shared->set(root);
  auto stop = std::make_shared<LocalMcpStop>();
  auto [tx, rx] = make_channel<LocalMcpReport>();
  LocalMcpServeOptions options;
  options.ports = ports;
  options.stop = stop;
  // The operator's choice in the window's settings, as it stands at each
  // call: an outside agent's commands are confined as a run's are.
  options.sandbox = [file = settings_file_path()] { return read_sandbox_setting(file); };
  std::thread server(run_mcp_server_thread, std::move(tx), shared, options);
  // Blocks until the thread reports or its end of the channel closes without a message; the
  // failure branch tells the two apart. That branch joins first, because destroying a joinable
  // std::thread terminates the program.
  auto report = rx.recv();
  if (!report.has_message() || !report.value->has_value()) {
    server.join();
    std::fprintf(stderr, "mcp-serve: %s\n",
                 report.has_message() ? report.value->error().text().c_str() : "the server thread ended");
    return 1;
  }
  std::printf("%s\n", local_mcp_url(report.value->value()).c_str());
  // stdout is buffered when it is a pipe, so without the flush a program waiting for the URL would
  // see nothing while this thread sleeps in sigwait.
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  // Must come before the join, which waits for the server thread to finish.
  stop->stop();
  server.join();
  return 0;
}

}  // namespace mossvane::headless
