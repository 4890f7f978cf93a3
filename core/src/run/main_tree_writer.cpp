#include "run/main_tree_writer.hpp"

#include "catalog/names.hpp"
#include "run/run_classifiers.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::string MainTreeWriters::key_of(const fs::path& root) {
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec);
  if (ec) absolute = root;
  std::string key = absolute.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

bool MainTreeWriters::claim(const fs::path& root, const std::string& holder, const std::atomic<bool>& cancel,
                            const std::function<void(const std::string& other)>& on_wait,
                            std::chrono::milliseconds tick) {
  const std::string key = key_of(root);
  std::unique_lock lock(mutex_);
  bool told = false;
  while (true) {
    const auto it = holders_.find(key);
    if (it == holders_.end() || it->second == holder) {
      holders_[key] = holder;
      return true;
    }
    if (cancel.load()) return false;
    if (!told && on_wait) {
      told = true;
      const std::string other = it->second;
      // Told without the lock: the callback emits run events.
      lock.unlock();
      on_wait(other);
      lock.lock();
      continue;
    }
    freed_.wait_for(lock, tick);
  }
}

void MainTreeWriters::release(const fs::path& root, const std::string& holder) {
  {
    std::lock_guard lock(mutex_);
    const auto it = holders_.find(key_of(root));
    if (it == holders_.end() || it->second != holder) return;
    holders_.erase(it);
  }
  freed_.notify_all();
}

std::optional<std::string> MainTreeWriters::holder(const fs::path& root) const {
  std::lock_guard lock(mutex_);
  const auto it = holders_.find(key_of(root));
  if (it == holders_.end()) return std::nullopt;
  return it->second;
}

bool MainTreeWriters::holds_any(std::string_view holder) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, name] : holders_) {
    if (name == holder) return true;
  }
  return false;
}

MainTreeWriters& main_tree_writers() {
  static MainTreeWriters writers;
  return writers;
}

bool tool_claims_main_tree(std::string_view canonical_name) {
  // An MCP server acts where it runs, which may be this checkout: a tool
  // whose name does not read as a look-up writes as far as anyone can tell,
  // as plan mode judges it. An extension tool runs a command or such a
  // server's tool.
  if (canonical_name.starts_with("mcp__")) return !mcp_tool_looks_read_only(canonical_name, "");
  if (canonical_name.starts_with("ext__")) return true;
  return is_file_writing_tool(canonical_name) || canonical_name == "Restore" || canonical_name == "Verify" ||
         canonical_name == "Delegate";
}

}  // namespace mossvane
