// A private X server (Xvfb) for clipboard tests, and `xclip` owning its
// clipboard with given bytes under a given type. Both are children of the
// test, stopped by their handles. For tests only.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/process.hpp"
#include "platform/clipboard_image.hpp"

namespace mossvane::testing {

inline bool have_program(const char* name) {
  const char* path = std::getenv("PATH");
  return find_program(name, path != nullptr ? path : "").has_value();
}

// An X server of its own; `display()` is empty when it did not come up.
class PrivateXServer {
 public:
  PrivateXServer() {
    ProcessLaunch launch;
    launch.program = "Xvfb";
    // The server picks a free display and writes its number once it takes
    // connections. It must not reset when its last client leaves: a
    // clipboard owner connecting during the reset would find no server.
    launch.args = {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"};
    launch.stderr_mode = OutputMode::Null;
    auto child = ChildProcess::spawn(launch);
    if (!child) return;
    server_ = std::move(*child);
    std::string number;
    pollfd fd{server_.stdout_fd(), POLLIN, 0};
    char c = 0;
    while (::poll(&fd, 1, 20'000) == 1 && ::read(server_.stdout_fd(), &c, 1) == 1 && c != '\n') number += c;
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateXServer() {
    if (server_.valid()) (void)server_.terminate(std::chrono::milliseconds(2000));
  }
  const std::string& display() const { return display_; }
  ClipboardAccess access() const {
    ClipboardAccess a = ClipboardAccess::from_environment();
    a.x_display = display_;
    a.wayland_display.clear();
    return a;
  }

 private:
  ChildProcess server_;
  std::string display_;
};

// `xclip` holding the clipboard of `display` with the file's bytes as
// `type`, once the clipboard lists its types (at most 20 s); it holds it
// until it is stopped or another owner takes the clipboard. An owner that
// ends before the clipboard lists anything is started again (twice at
// most). None when no owner took the clipboard.
inline std::optional<ChildProcess> own_clipboard(const std::string& display,
                                                 const std::filesystem::path& file, const std::string& type) {
  ProcessLaunch owner_launch;
  owner_launch.program = "xclip";
  owner_launch.args = {"-quiet", "-selection", "clipboard", "-t", type, "-i", file.string()};
  owner_launch.set_env = {{"DISPLAY", display}};
  owner_launch.stdout_mode = OutputMode::Null;
  owner_launch.stderr_mode = OutputMode::Null;
  ProcessLaunch list_launch;
  list_launch.program = "xclip";
  list_launch.args = {"-selection", "clipboard", "-t", "TARGETS", "-o"};
  list_launch.set_env = {{"DISPLAY", display}};
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto owner = ChildProcess::spawn(owner_launch);
    if (!owner) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && !owner->has_ended()) {
      auto listed = run_process(list_launch);
      if (listed && listed->status.success()) return std::move(*owner);
      ::usleep(20'000);
    }
    if (!owner->has_ended()) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace mossvane::testing
