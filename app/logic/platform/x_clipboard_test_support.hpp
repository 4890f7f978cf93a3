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
    // connections.
    launch.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"};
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
// `type` until it is stopped or another owner takes the clipboard.
inline std::optional<ChildProcess> own_clipboard(const std::string& display,
                                                 const std::filesystem::path& file, const std::string& type) {
  ProcessLaunch launch;
  launch.program = "xclip";
  launch.args = {"-quiet", "-selection", "clipboard", "-t", type, "-i", file.string()};
  launch.set_env = {{"DISPLAY", display}};
  launch.stdout_mode = OutputMode::Null;
  launch.stderr_mode = OutputMode::Null;
  auto child = ChildProcess::spawn(launch);
  if (!child) return std::nullopt;
  return std::move(*child);
}

// Waits until the clipboard of `display` has an owner that lists its types
// (at most 20 s); false when none came.
inline bool wait_until_owned(const std::string& display) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ProcessLaunch launch;
  launch.program = "xclip";
  launch.args = {"-selection", "clipboard", "-t", "TARGETS", "-o"};
  launch.set_env = {{"DISPLAY", display}};
  while (std::chrono::steady_clock::now() < deadline) {
    auto ran = run_process(launch);
    if (ran && ran->status.success()) return true;
    ::usleep(20'000);
  }
  return false;
}

}  // namespace mossvane::testing
