// The main checkout's writer: at most one run of this program writes a
// checkout at a time. A run claims the checkout it acts in when it first
// calls a tool that writes (or hands work to specialists, who may write) and
// keeps it until it ends, so a run that only answers in text never holds it
// and chats side by side reply at once. A run that must write while another
// holds the checkout waits for that run's end (or its own Stop).
//
// Checkouts are told apart by their folder: a run in a worktree of its own
// never waits for the main checkout's writer.
//
// Threads: any; `claim` blocks the calling (run) thread, the other calls
// take a short lock only. Failures: none; a claim given up on a Stop says
// so by returning false.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

class MainTreeWriters {
 public:
  // Holds `root`'s writer for `holder` (again, when it already holds it).
  // While another holder has it, `on_wait` is called once with that
  // holder's name and the claim waits, checking `cancel` every `tick`.
  // False when `cancel` was set before the writer was free.
  bool claim(const std::filesystem::path& root, const std::string& holder, const std::atomic<bool>& cancel,
             const std::function<void(const std::string& other)>& on_wait = {},
             std::chrono::milliseconds tick = std::chrono::milliseconds(50));
  // Lets go of `root`'s writer when `holder` has it.
  void release(const std::filesystem::path& root, const std::string& holder);
  // Who writes `root` now; none when nobody does.
  std::optional<std::string> holder(const std::filesystem::path& root) const;
  // Whether `holder` writes any checkout.
  bool holds_any(std::string_view holder) const;

 private:
  static std::string key_of(const std::filesystem::path& root);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::map<std::string, std::string> holders_;  // checkout → holder
};

// The writers of this process's runs.
MainTreeWriters& main_tree_writers();

// Whether a call of the (canonical) tool claims the writer: every tool that
// writes, a hand-off to specialists, an MCP tool that does not look
// read-only and an extension tool.
bool tool_claims_main_tree(std::string_view canonical_name);

}  // namespace mossvane
