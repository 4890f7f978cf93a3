// For tests of the terminal: a running tab's runtime on a real
// pseudo-terminal whose other side the test reads itself, raw, to see the
// bytes the terminal sent to its shell.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "terminal_panel/terminal_panel.hpp"

namespace mossvane::testing {

struct PeerRuntime {
  TerminalRuntime rt;
  int peer = -1;
  explicit PeerRuntime(std::uint16_t rows = 4, std::uint16_t columns = 20) : rt(rows, columns) {
    auto pty = Pty::open(rows, columns);
    EXPECT_TRUE(pty);
    rt.pty = std::move(*pty);
    peer = ::open(rt.pty.subordinate_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    ::tcgetattr(peer, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(peer, TCSANOW, &raw);
  }
  ~PeerRuntime() { ::close(peer); }
  PeerRuntime(const PeerRuntime&) = delete;
  PeerRuntime& operator=(const PeerRuntime&) = delete;

  std::string sent() {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, out.empty() ? 100 : 5) <= 0) return out;
      const ssize_t n = ::read(peer, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  // The size the shell's side of the terminal reports: rows, columns.
  std::pair<int, int> peer_size() const {
    winsize ws{};
    ::ioctl(peer, TIOCGWINSZ, &ws);
    return {ws.ws_row, ws.ws_col};
  }
};

}  // namespace mossvane::testing
