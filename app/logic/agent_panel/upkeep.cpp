/*
 * Fills the panel's caches from disk and looks after the workspace's agent log. Slow reads run in
 * jobs that work on captured copies; what they produce comes back as an update or a message and is
 * applied to the panel on the interface thread. panel_upkeep drives the conversation restore, the
 * pinning of saved agents and the roster cache, and the pinning waits until the cached roster
 * belongs to the chat's own workspace. The file index and the agent log stand apart from that
 * path, each with its own entry point.
 */
#include "agent_panel/upkeep.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <utility>

#include "agent_panel/attachments.hpp"
#include "agent_panel/conversations.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/desktop_open.hpp"
#include "base/log.hpp"
#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "brain/agent_cards.hpp"
#include "brain/skill_stats.hpp"
#include "roster/portraits.hpp"
#include "roster/roster.hpp"
#include "run/agent_log.hpp"
#include "sessions/private_store.hpp"
#include "sessions/session_index.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Gives null when the bytes do not decode, which lets read_avatar move on to its next source.
std::shared_ptr<const DecodedImage> decode_rgba(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_image(bytes);
  if (!decoded) return nullptr;
  return std::make_shared<const DecodedImage>(to_rgba(*decoded));
}

// An icon that is missing, yields no bytes or does not decode falls through to the built-in
// portrait. Null means that neither source gave a picture.
std::shared_ptr<const DecodedImage> read_avatar(const fs::path& root, const Agent& agent) {
  if (auto icon = agent_icon_path(root, agent.id)) {
    if (auto bytes = read_file_capped(*icon, kMaxImageFileBytes)) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
      if (auto image = decode_rgba({data, bytes->size()})) return image;
    }
  }
  if (auto builtin = builtin_agent_portrait(agent.id)) return decode_rgba(*builtin);
  return nullptr;
}

// Judges by the name alone and is asked before the entry's type is known, so a plain file called
// "build" is left out just as a folder is.
bool skipped_name(const std::string& name) {
  static const std::set<std::string, std::less<>> kSkipped = {
      ".git", ".mossvane", ".fernvale", "target", "node_modules",
      "dist", "build",     ".next",     ".cache", ".venv"};
  if (kSkipped.contains(name)) return true;
  return name.starts_with('.') && name != ".cargo" && name != ".github";
}

}  // namespace

// ---- roster cache -----------------------------------------------------------

RosterCacheRead read_roster_cache(const fs::path& root, bool with_avatars) {
  RosterCacheRead out;
  out.root = root;
  out.with_avatars = with_avatars;
  out.agents = load_agent_roster(root);
  for (const Agent& agent : out.agents) {
    out.stats[agent.id] = {agent_level(root, agent), agent_strength(root, agent)};
    if (with_avatars) {
      // An agent without a picture gets no entry at all, so the map holds no null images.
      if (auto avatar = read_avatar(root, agent)) out.avatars[agent.id] = std::move(avatar);
    }
  }
  return out;
}

void apply_roster_cache(AgentPanel& panel, RosterCacheRead read) {
  panel.roster_cache = std::move(read.agents);
  panel.agent_stats = std::move(read.stats);
  // Collected after the new roster is in place: the pruning below must measure the kept images
  // against the agents that are there now.
  std::set<std::string, std::less<>> ids;
  for (const Agent& agent : panel.roster_cache) ids.insert(agent.id);
  if (read.with_avatars) {
    panel.avatar_images = std::move(read.avatars);
    // Textures kept for the replaced images must not outlive them. The generation moves only on
    // this branch, since pruning leaves the remaining pictures as they were.
    panel.avatar_textures.clear();
    panel.portrait_textures.clear();
    ++panel.avatar_generation;
  } else {
    std::erase_if(panel.avatar_images, [&](const auto& entry) { return !ids.contains(entry.first); });
    std::erase_if(panel.avatar_textures, [&](const auto& entry) { return !ids.contains(entry.first); });
    std::erase_if(panel.portrait_textures, [&](const auto& entry) {
      // Keys have the form "id:expression": for "ada:idle" the colon is at 3 and "ada" is looked
      // up. A key without a colon names no agent and is dropped.
      const std::size_t colon = entry.first.find(':');
      return colon == std::string::npos || !ids.contains(std::string_view(entry.first).substr(0, colon));
    });
  }
  panel.roster_cache_root = std::move(read.root);
}

void adopt_saved_chat_agents(AgentPanel& panel) {
  for (auto it = panel.saved_chat_agents.begin(); it != panel.saved_chat_agents.end();) {
    LiveSession* chat = find_conversation(panel, it->first);
    if (chat == nullptr || chat->pinned_agent) {
      it = panel.saved_chat_agents.erase(it);
      continue;
    }
    const std::optional<fs::path> root = chat->session_root;
    // The entry stays for a later call while the cache is empty or holds another workspace's
    // roster, because a miss there would say nothing about this agent.
    if (!root || !panel.roster_cache_root || !same_path(*root, *panel.roster_cache_root)) {
      ++it;
      continue;
    }
    const auto agent = std::find_if(panel.roster_cache.begin(), panel.roster_cache.end(),
                                    [&](const Agent& a) { return a.id == it->second; });
    // The chat gets its own copy of the agent, so replacing the roster cache later does not
    // disturb it.
    if (agent != panel.roster_cache.end()) chat->pinned_agent = *agent;
    it = panel.saved_chat_agents.erase(it);
  }
}

void refresh_roster_cache(AgentPanel& panel, const PanelGui& gui, const fs::path& workspace,
                          bool with_avatars) {
  const bool started = post_panel_job(panel, gui, [workspace, with_avatars]() -> PanelUpdate {
    // Held by shared pointer so that copying the update does not copy the roster. Applying it
    // moves the contents out, so the update is good for one run.
    auto read = std::make_shared<RosterCacheRead>(read_roster_cache(workspace, with_avatars));
    return [read](AgentPanel& panel, const PanelGui&) { apply_roster_cache(panel, std::move(*read)); };
  });
  if (!started)
    logf(LogPrefix::Mossvane, "the roster of {} could not be read: no job could start", workspace.string());
}

// ---- file index ---------------------------------------------------------------

std::vector<std::string> build_file_index(const fs::path& root) {
  std::vector<std::string> out;
  std::vector<fs::path> stack{root};
  while (!stack.empty() && out.size() < kFileIndexLimit) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened is passed over and the walk goes on with the rest of the
    // stack.
    if (ec) continue;
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = utf8_sanitize(it->path().filename().string());
      if (skipped_name(name)) continue;
      std::error_code type_ec;
      // Asks about the entry itself and not a link's target. A link is then neither a regular file
      // nor a directory and drops out, which also keeps link cycles from trapping the walk.
      const fs::file_status status = it->symlink_status(type_ec);
      if (type_ec) continue;
      if (fs::is_regular_file(status)) {
        files.push_back(it->path());
      } else if (fs::is_directory(status)) {
        folders.push_back(it->path());
      }
    }
    // Directory order is unspecified; sorting makes the walk, and so the choice of paths kept at
    // the limit, repeatable.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& file : files) {
      // The limit can cut a folder short: with 2,490 paths already held, a folder of 20 files adds
      // its first 10.
      if (out.size() >= kFileIndexLimit) break;
      std::string rel = utf8_sanitize(file.lexically_relative(root).generic_string());
      std::replace(rel.begin(), rel.end(), '\\', '/');
      if (!rel.empty()) out.push_back(std::move(rel));
    }
    // The stack hands back the last folder pushed, so a, b, c go on as c, b, a and a is walked
    // first.
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) stack.push_back(std::move(*f));
  }
  // Walk order is not string order: the root's "z.txt" was added before "a/x.txt".
  std::sort(out.begin(), out.end());
  return out;
}

void start_file_index(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root) {
  if (!root) {
    panel.file_index_root.reset();
    panel.file_index_paths.clear();
    ++panel.file_index_generation;
    panel.file_index_loading = false;
    return;
  }
  // The same root returns here even after its walk has ended, so this call does not refresh an
  // index. Passing no root first clears the way for a new walk.
  if (panel.file_index_root && same_path(*panel.file_index_root, *root)) return;
  panel.file_index_root = *root;
  panel.file_index_paths.clear();
  ++panel.file_index_generation;
  panel.file_index_loading = true;
  const bool started = ensure_agent_runtime(panel).spawn(
      [root = *root, tx = panel.file_index_results.sender, waker = gui.waker](std::stop_token) mutable {
        // The result carries its root so that the receiver can tell a late answer for an earlier
        // root from the current one. It is sent before the repaint is asked for, so the woken
        // frame can find it.
        tx.send(FileIndexResult{root, build_file_index(root)});
        if (waker) waker->request_repaint();
      });
  if (!started) {
    logf(LogPrefix::Mossvane, "the file index of {} could not be built: no job could start", root->string());
    panel.file_index_loading = false;
  }
}

// ---- conversation restore and roster upkeep --------------------------------------

namespace {

// Nothing the operator or a run wrote yet: at most notices of the window's
// own upkeep, which the restored chat replaces.
bool chat_is_empty(const LiveSession& s) {
  if (s.running) return false;
  return std::all_of(s.transcript.begin(), s.transcript.end(),
                     [](const TranscriptItem& item) { return item.role == TurnRole::Note; });
}

void restore_last_conversation(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  if (panel.startup_restore_done) return;
  // Once per panel, also when nothing is brought back: a chat emptied
  // later is never filled by itself.
  panel.startup_restore_done = true;
  // Takes the pending id out of the panel, so it is used up even when the chat turns out not to be
  // empty.
  std::optional<std::string> pending = std::exchange(panel.pending_restore_session, std::nullopt);
  if (!chat_is_empty(panel.session)) return;
  const bool started = post_panel_job(panel, gui, [root, pending]() -> PanelUpdate {
    std::optional<std::string> id = pending;
    if (!id) {
      const std::vector<SessionSummary> saved = list_session_summaries(root);
      // Relies on the summaries coming newest first. With none saved, the id stays empty and the
      // update does nothing.
      if (!saved.empty()) id = saved.front().id;
    }
    return [root, id](AgentPanel& panel, const PanelGui& gui) {
      if (!id) return;
      const LiveSession& s = panel.session;
      // The operator started a chat meanwhile, or another workspace is in front.
      if (!chat_is_empty(s)) return;
      if (const auto at = conversation_root(s); at && !same_path(*at, root)) return;
      // Upkeep notices alone are not a chat worth saving as one.
      if (!s.transcript.empty()) {
        reset_conversation(panel, false);
        panel.session.dirty = false;
      }
      open_saved_conversation(panel, gui, root, *id);
    };
  });
  if (!started)
    logf(LogPrefix::Mossvane, "the last conversation of {} was not restored: no job could start",
         root.string());
}

}  // namespace

void panel_upkeep(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root) {
  if (!root) return;
  // Only a chat without a root takes the current workspace; one that already has a root keeps it
  // when the workspace changes.
  if (!panel.session.session_root) panel.session.session_root = *root;
  restore_last_conversation(panel, gui, *root);
  if (!panel.saved_chat_agents.empty()) adopt_saved_chat_agents(panel);
  // The roster cache follows the workspace (one read per workspace seen).
  const bool loaded_here = panel.roster_cache_root && same_path(*panel.roster_cache_root, *root);
  // Loaded and asked are tracked apart because a read takes several frames. Going from A to B and
  // back to A reads A again once B's roster has replaced it.
  const bool asked_here = panel.roster_cache_requested && same_path(*panel.roster_cache_requested, *root);
  if (!loaded_here && !asked_here) {
    // Noted before the job is posted, so the frames that pass while the read is under way do not
    // post it again.
    panel.roster_cache_requested = *root;
    refresh_roster_cache(panel, gui, *root, true);
  }
}

// ---- agent log ------------------------------------------------------------------

Result<fs::path> ensure_agent_log(const fs::path& root) {
  const fs::path path = agent_log_path(root);
  if (auto made = private_store::ensure_dir(root, path.parent_path()); !made) return std::move(made).error();
  // O_EXCL makes the open fail when anything already has this name, a link included, so an
  // existing log is neither truncated nor overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Something already at the path counts as success, which makes repeated calls harmless to a
    // log that has runs in it.
    if (errno == EEXIST) return path;
    return errno_error(errno);
  }
  constexpr std::string_view kPlaceholder =
      "No agent runs logged yet. Send a message in the agent panel and this file will fill with the run "
      "timeline.\n";
  const ssize_t written = ::write(fd, kPlaceholder.data(), kPlaceholder.size());
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  // A short write sets no errno, so it is reported as EIO; only a negative result has an error
  // code of its own.
  if (written != static_cast<ssize_t>(kPlaceholder.size())) return errno_error(written < 0 ? err : EIO);
  return path;
}

void open_agent_log(AgentPanel& panel, const std::optional<fs::path>& workspace, std::string opener) {
  if (!workspace) return;
  (void)ensure_agent_runtime(panel).spawn([root = *workspace, opener = std::move(opener)](std::stop_token) {
    // The log is created first so that the desktop has a file to open even before any run was
    // logged.
    auto path = ensure_agent_log(root);
    if (!path) {
      logf(LogPrefix::Mossvane, "the agent log could not be created: {}", path.error().text());
      return;
    }
    if (Status opened = open_with_desktop_now(path->string(), opener); !opened)
      logf(LogPrefix::Mossvane, "the agent log could not be opened: {}", opened.error().text());
  });
}

}  // namespace mossvane
