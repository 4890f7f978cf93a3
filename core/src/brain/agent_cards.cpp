/*
 * Builds agent cards and finds the image source for each portrait on them. Both card builders
 * start from the same base of identity, level and progress and differ only in the portraits they
 * ask for. Each portrait request goes through one function that works down a chain of sources,
 * ending in a route text that needs no file. Thumbnails made from files are kept in a map shared
 * by all threads, so a file is encoded again only when its modification second changes.
 */
#include "brain/agent_cards.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/path_identity.hpp"
#include "brain/agent_levels.hpp"
#include "net/http_client.hpp"
#include "remote/remote_event_json.hpp"
#include "roster/portraits.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr int kThumbnailSide = 256;
constexpr int kThumbnailQuality = 70;
// Larger files are not read into memory to make a thumbnail.
constexpr std::uint64_t kMaxPortraitFileBytes = 64ull * 1024 * 1024;

struct CachedThumbnail {
  // Empty for a time before 1970. Two empty values compare equal, so such a file is still served
  // from the cache.
  std::optional<std::int64_t> mtime_seconds;
  std::string url;
};

// A static inside a function is created on first use, and the language makes that creation
// thread-safe.
std::mutex& thumbnail_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The caller must hold thumbnail_mutex() for as long as it uses the map or an iterator into it.
std::map<std::string, CachedThumbnail>& thumbnail_cache() {
  static std::map<std::string, CachedThumbnail> cache;
  return cache;
}

fs::path avatars_dir(const fs::path& brain_root) { return brain_dir(brain_root) / kAvatarsDirName; }

// Fills everything but the portrait sources. The level comes from the roster rules and the bar
// from the run count alone, so the two need not move together.
AgentCard card_base(const fs::path& brain_root, const Agent& agent) {
  AgentCard card;
  card.id = agent.id;
  card.display_name = agent.display_name;
  card.agent_class = std::string(to_string(agent.agent_class));
  card.color = agent.color;
  card.level = roster_agent_level(brain_root, agent);
  card.bar = run_level_progress(agent.runs).fraction;
  return card;
}

}  // namespace

bool is_portrait_expression(std::string_view word) {
  return std::find(kPortraitExpressions.begin(), kPortraitExpressions.end(), word) !=
         kPortraitExpressions.end();
}

std::optional<fs::path> agent_icon_path(const fs::path& brain_root, std::string_view agent_id) {
  // Checked before the id is joined to the folder, so an id such as "../x" cannot lead out of it.
  if (!is_single_path_component(agent_id)) return std::nullopt;
  return avatars_dir(brain_root) / (std::string(agent_id) + "-icon.png");
}

std::optional<fs::path> agent_expression_path(const fs::path& brain_root, std::string_view agent_id,
                                              std::string_view expression) {
  if (!is_single_path_component(agent_id)) return std::nullopt;
  if (!is_single_path_component(expression)) return std::nullopt;
  return avatars_dir(brain_root) / (std::string(agent_id) + "-" + std::string(expression) + ".png");
}

std::optional<std::string> avatar_file_data_url(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::optional<std::int64_t> mtime;
  if (st.st_mtim.tv_sec >= 0) mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);

  const std::string key = path.string();
  {
    std::lock_guard lock(thumbnail_mutex());
    auto it = thumbnail_cache().find(key);
    // The text is copied while the lock is held, since another thread may replace the entry
    // afterwards.
    if (it != thumbnail_cache().end() && it->second.mtime_seconds == mtime) return it->second.url;
  }

  // The size is tested for regular files only. A file of exactly 67,108,864 bytes is still read.
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxPortraitFileBytes)
    return std::nullopt;
  auto bytes = real_file_ops().read_file(path);
  if (!bytes) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  auto url = encode_portrait_thumbnail(std::span<const std::uint8_t>(data, bytes->size()), kThumbnailSide,
                                       kThumbnailQuality);
  // Failures are not cached, so the next call tries the file again.
  if (!url) return std::nullopt;

  std::lock_guard lock(thumbnail_mutex());
  // The time was taken before the read. If the file changes in between, the entry carries the
  // older second and a later call encodes it anew. Two threads may encode the same file at once;
  // the later insert replaces the earlier.
  thumbnail_cache().insert_or_assign(key, CachedThumbnail{mtime, *url});
  return std::move(url).value();
}

std::string agent_avatar_src(const fs::path& brain_root, std::string_view agent_id,
                             std::optional<std::string_view> expression) {
  const std::optional<fs::path> icon = agent_icon_path(brain_root, agent_id);
  std::optional<fs::path> first = icon;
  // An unknown word leaves the icon as the first choice, so it never becomes part of a file name.
  if (expression && is_portrait_expression(*expression)) {
    first = agent_expression_path(brain_root, agent_id, *expression);
  }
  if (first) {
    if (auto url = avatar_file_data_url(*first)) return *url;
  }
  // Skipped when the icon was already the first choice, so it is not tried twice.
  if (expression && icon && first != icon) {
    if (auto url = avatar_file_data_url(*icon)) return *url;
  }
  if (auto builtin = builtin_agent_portrait(agent_id)) {
    return "data:image/jpeg;base64," + base64_encode(*builtin);
  }
  // Encoding keeps each part one segment of the route: "../x" becomes "..%2Fx". The word is added
  // even if it is not a known expression.
  std::string route = "/avatar/" + percent_encode_component(agent_id);
  if (expression) route += "/" + percent_encode_component(*expression);
  return route;
}

AgentCard agent_card(const fs::path& brain_root, const Agent& agent) {
  AgentCard card = card_base(brain_root, agent);
  card.avatar_url = agent_avatar_src(brain_root, agent.id, "idle");
  // Both fields ask for the same portrait, so the first result is copied instead of resolved
  // again.
  card.idle_avatar_url = card.avatar_url;
  return card;
}

AgentCard roster_agent_view(const fs::path& brain_root, const Agent& agent) {
  AgentCard card = card_base(brain_root, agent);
  card.avatar_url = agent_avatar_src(brain_root, agent.id, std::nullopt);
  card.idle_avatar_url = agent_avatar_src(brain_root, agent.id, "idle");
  card.execute_avatar_url = agent_avatar_src(brain_root, agent.id, "execute");
  card.error_avatar_url = agent_avatar_src(brain_root, agent.id, "error");
  return card;
}

void write_roster_entry_json(const AgentCard& card, std::string& out) {
  out += dump_json(roster_entry_json(card));
}

}  // namespace mossvane
