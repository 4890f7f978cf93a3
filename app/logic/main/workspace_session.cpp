/*
 * Moves the application between project folders. switch_workspace is the way in: it stores the old
 * project's view, brings back a warm view or opens the folder from cold through open_workspace,
 * then swaps the agent panel's conversations and updates the recent list. close_project saves the
 * conversations and leaves nothing in front. The state shared by these steps lives in App: the
 * current view, a cache of at most two warm views, and the panel with its parked conversations.
 * Folders are compared with same_folder rather than as raw paths, and slow work goes to spawned
 * jobs that carry their own copies.
 */
#include "main/workspace_session.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "brain/hygiene.hpp"
#include "brain/open_jobs.hpp"
#include "git/watch_filters.hpp"
#include "main/job_results.hpp"
#include "main/project_list.hpp"
#include "main/workspace_seed.hpp"
#include "main/workspace_ui_state.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/workspace_servers.hpp"
#include "memory/timeline.hpp"
#include "roster/roster.hpp"
#include "sessions/session_file.hpp"
#include "store/path_within.hpp"
#include "store/paths.hpp"
#include "tools/product/mission_complete.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Six hours: 6 * 3600 = 21,600. Given to the board hygiene run in open_workspace.
constexpr std::uint64_t kBoardIdleSeconds = 21'600;

// fputs adds no line break, so callers end their text with one.
void say(const std::string& line) { std::fputs(line.c_str(), stderr); }

// "[idle-trace] git watcher relevant events=…" for a `.mossvane/` batch.
std::string state_watch_trace(const fs::path& watch_root, const std::vector<fs::path>& paths) {
  // Lists the first eight paths but counts them all: ten paths print events=10, eight names and ",
  // ...".
  std::string list;
  for (std::size_t i = 0; i < paths.size() && i < 8; ++i) {
    if (i > 0) list += ", ";
    list += paths[i].lexically_relative(watch_root).string();
  }
  if (paths.size() > 8) list += ", ...";
  return fmt::format("[idle-trace] git watcher relevant events={} paths=[{}]\n", paths.size(), list);
}

// Leaves the view with a watcher over the whole tree or with none at all.
void watch_state_folder(App& app, WorkspaceView& view, const fs::path& root) {
  // Dropped first, so the early returns below cannot leave a watcher of the previous root in the
  // view.
  view.state_watcher.reset();
  const fs::path watch_root = root / ".mossvane";
  // Read once: switching the trace on later affects only watchers created after that. The callback
  // holds this copy, the path and the shared waker, not a reference to the app or the view.
  const bool trace = app.idle_trace.enabled;
  std::shared_ptr<Waker> waker = app.waker;
  auto watcher = DebouncedFolderWatcher::create(
      [watch_root, trace, waker](const std::vector<fs::path>& paths) {
        std::vector<fs::path> kept;
        for (const fs::path& p : paths) {
          if (!is_ignored_watch_path(watch_root, p)) kept.push_back(p);
        }
        // A batch made up entirely of ignored paths causes no repaint, so background writes to
        // such files do not keep the window busy.
        if (kept.empty()) return;
        if (trace) say(state_watch_trace(watch_root, kept));
        if (waker) waker->request_repaint();
      },
      FolderWatcherOptions{std::chrono::microseconds(250'000), std::chrono::microseconds(62'500),
                           "mossvane-watch"});
  if (!watcher) return;
  bool all = true;
  watch_folder_tree(
      [&](const fs::path& folder) {
        if (!(*watcher)->add_folder(folder)) all = false;
      },
      watch_root, watch_root);
  // If one folder could not be added, the local watcher is destroyed on return. A partial watch
  // would miss changes without any sign of it.
  if (!all) return;
  view.state_watcher = std::move(*watcher);
}

// Both generation counters move on before the new work starts, so results stamped with an earlier
// value can be told from current ones. The old status is cleared so it is not shown for the new
// root.
void repoint_source_control(App& app, WorkspaceView& view, const fs::path& root) {
  ScmViewState& scm = view.scm;
  scm.root = root;
  scm.status_generation->fetch_add(1);
  scm.list_generation->fetch_add(1);
  scm.status.reset();
  if (app.session.services.start_source_control) app.session.services.start_source_control(app, view, root);
}

// One more than the highest number among the front, background and parked conversations. With 4 in
// front, 7 in the background and 5 parked, the result is 8, so a new conversation does not share a
// number with one still held in the panel.
std::uint64_t next_conversation_seq(const AgentPanel& panel) {
  std::uint64_t top = panel.session.seq;
  for (const LiveSession& s : panel.background_sessions) top = std::max(top, s.seq);
  for (const ParkedProject& p : panel.parked_projects) {
    top = std::max(top, p.session.seq);
    for (const LiveSession& s : p.background_sessions) top = std::max(top, s.seq);
  }
  return top + 1;
}

// The agent panel leaves the workspace `old` (switch step 6 and the close).
// Returns the leaving foreground and background conversations; none when
// the foreground already belongs to `target`.
struct LeavingConversations {
  LiveSession session;
  std::vector<LiveSession> background;
};
std::optional<LeavingConversations> leave_conversations(App& app, const fs::path& old,
                                                        const std::optional<fs::path>& target,
                                                        bool saved = false) {
  AgentPanel& panel = app.agent_panel;
  // A conversation that never got a folder is counted as belonging to the workspace being left.
  if (!panel.session.session_root) panel.session.session_root = old;
  if (target && same_folder(*panel.session.session_root, *target)) return std::nullopt;
  // Only the foreground is saved here, and a failure is logged without stopping the switch.
  // close_project passes `saved` because it has already saved every conversation and checked the
  // results.
  if (!saved) save_live_session(panel.session, *panel.session.session_root);
  app.session.conversation_refresh = true;
  LeavingConversations leaving;
  // Has to be computed before the moves below, while the panel still holds the conversations whose
  // numbers it compares.
  const std::uint64_t seq = next_conversation_seq(panel);
  leaving.session = std::move(panel.session);
  panel.session = new_live_session(seq);
  leaving.background = std::move(panel.background_sessions);
  panel.background_sessions.clear();
  // The flag is reached through a pointer that travels with the moved session, so this marks the
  // leaving conversation and not the new one in the panel.
  leaving.session.foreground->store(false);
  for (LiveSession& s : leaving.background) s.foreground->store(false);
  return leaving;
}

// The parked conversations of `folder`, by their place in the panel's list.
std::optional<std::size_t> parked_index(const AgentPanel& panel, const fs::path& folder) {
  for (std::size_t i = 0; i < panel.parked_projects.size(); ++i) {
    // The folder of a parked project is that of its front session, and an entry without one
    // matches nothing. The returned index is good only until the list is changed.
    const auto& root = panel.parked_projects[i].session.session_root;
    if (root && same_folder(*root, folder)) return i;
  }
  return std::nullopt;
}

// A cold open (nothing in front, after start-up or "Close project"): the
// conversations parked under `folder` come back to the front, as a switch to
// it would bring them, so no folder keeps two parked sets. A conversation on
// screen without a folder joins them in the background when it holds
// anything; otherwise it is the one the folder gets.
void take_parked_conversations(App& app, const fs::path& folder) {
  AgentPanel& panel = app.agent_panel;
  // A conversation that already has a folder is left alone, and so is everything parked.
  if (panel.session.session_root) return;
  const std::optional<std::size_t> parked = parked_index(panel, folder);
  if (!parked) {
    panel.session.session_root = folder;
    return;
  }
  // Moved out before the erase, which shifts later entries down and makes the index stale.
  ParkedProject entry = std::move(panel.parked_projects[*parked]);
  panel.parked_projects.erase(panel.parked_projects.begin() + static_cast<std::ptrdiff_t>(*parked));
  LiveSession loose = std::move(panel.session);
  panel.session = std::move(entry.session);
  panel.session.foreground->store(true);
  std::vector<LiveSession> background = std::move(panel.background_sessions);
  for (LiveSession& s : entry.background_sessions) background.push_back(std::move(s));
  // Text in the transcript, in the composer or in the queue is enough to keep it. An untouched
  // conversation is dropped, so empty ones do not pile up in the background.
  if (!loose.transcript.empty() || !loose.composer_text.empty() || !loose.queue.empty()) {
    loose.session_root = folder;
    background.push_back(std::move(loose));
  }
  // The loose conversation was in front until now, so the flags of the whole list are set again
  // and one foreground conversation remains.
  for (LiveSession& s : background) s.foreground->store(false);
  panel.background_sessions = std::move(background);
  app.session.conversation_refresh = true;
}

}  // namespace

// Two folders can each lie within the other only when they are the same one, so the test is made
// in both directions.
bool same_folder(const fs::path& a, const fs::path& b) {
  return path_is_within(a, b) && path_is_within(b, a);
}

std::string folder_display_name(const fs::path& folder) {
  fs::path f = folder;
  // A path with a trailing slash has an empty last part: "/home/a/proj/" becomes "/home/a/proj"
  // and gives "proj". The root is excluded and ends up shown whole, as "/".
  if (!f.has_filename() && f.has_parent_path() && f != f.root_path()) f = f.parent_path();
  const std::string name = f.filename().string();
  if (name.empty() || name == "." || name == "..") return folder.string();
  return name;
}

std::string nested_project_notice(const fs::path& inner, const fs::path& outer) {
  return fmt::format(
      "\xE2\x80\x9C{}\xE2\x80\x9D is inside the project \xE2\x80\x9C{}\xE2\x80\x9D. They keep separate "
      ".mossvane "
      "brains and chats, so this opens as its own project \xE2\x80\x94 if you meant the outer one, switch to "
      "it.",
      folder_display_name(inner), folder_display_name(outer));
}

// Copies the conversation into a SessionChat, saves that, then takes back the id and fingerprint
// held in the chat afterwards. The session changes only after a successful save, so a failed one
// can be tried again from the same state.
bool save_live_session(LiveSession& session, const fs::path& root) {
  SessionChat chat;
  chat.session_id = session.session_id;
  chat.turns.reserve(session.transcript.size());
  // Each item is cut down to its SessionTurn base, so whatever TranscriptItem adds is not saved.
  for (const TranscriptItem& item : session.transcript)
    chat.turns.push_back(static_cast<const SessionTurn&>(item));
  if (!session.transcript.empty()) {
    const TranscriptItem& last = session.transcript.back();
    // Changes when the last turn's text does, including while it is still growing. A
    // five-character text gives its hash xor 10. std::hash promises equal values only within one
    // run of the program.
    chat.last_turn_version = std::hash<std::string>{}(last.text) ^ (last.text.size() << 1);
  }
  chat.api_messages = session.api_messages;
  chat.composer.input = session.composer_text;
  chat.composer.attachments = session.composer_images;
  chat.composer.documents = session.composer_documents;
  chat.queued_prompts.assign(session.queue.begin(), session.queue.end());
  chat.queue_paused = session.queue_paused;
  if (session.pinned_agent) chat.agent_id = session.pinned_agent->id;
  if (!session.mission_session_id.empty()) chat.mission_session_id = session.mission_session_id;
  if (session.save_fingerprint) chat.saved_fingerprint = session.save_fingerprint->content_hash;
  auto saved = save_chat_session(root, chat);
  if (!saved) {
    say(fmt::format("[session] cannot save the conversation in {}: {}\n", root.string(),
                    saved.error().text()));
    return false;
  }
  session.session_id = chat.session_id;
  if (chat.saved_fingerprint) {
    // Keeps the transcript and message counts of this moment beside the content hash, describing
    // what the save covered.
    session.save_fingerprint =
        SaveFingerprint{session.transcript.size(), session.api_messages.size(), *chat.saved_fingerprint};
  }
  return true;
}

// Starts indexing index.root on a job, or empties the index when there is no root. `busy` stays
// true only when a job was really started; otherwise nothing would arrive to clear it.
void start_file_index_job(App& app, FileIndexState& index) {
  const WorkspaceServices& services = app.session.services;
  if (!index.root) {
    index.files.clear();
    index.lookup.clear();
    index.busy = false;
    index.error.reset();
    return;
  }
  // Raised before the job is spawned and copied into it, so its results carry the number of this
  // request and an older job's results can be recognised.
  ++index.generation;
  index.published_generation->store(index.generation);
  index.busy = true;
  index.error.reset();
  if (!services.file_index_job) {
    // No indexer in this build: nothing will report, so nothing is pending.
    index.busy = false;
    return;
  }
  auto job = services.file_index_job;
  // The closure owns copies of the root, the generation and the sender and refers to neither
  // `index` nor `app`, so the view may be moved while the job runs.
  if (!spawn_app_job(app, [job, root = *index.root, generation = index.generation,
                           tx = index.results.sender]() mutable { job(root, generation, tx); })) {
    index.busy = false;
    index.error = "the file index job could not be started";
  }
}

// Opens a folder from cold into app.workspace_view. switch_workspace has already put an empty view
// there if another project was open. The brain work is left to a job, so it may still be running
// when this returns.
void open_workspace(App& app, const fs::path& root) {
  WorkspaceView& view = app.workspace_view;
  WorkspaceServices& services = app.session.services;
  // Gates the lock, the brain job and the watcher. The rest of the opening goes ahead without it,
  // so a project whose state folder cannot be used still opens.
  const bool state_ok =
      !is_linked_state_folder(root, ".mossvane") && check_workspace_state_dir(root).has_value();

  // 1-4. Folders, the ignore file, the MCP entry, the skills.
  seed_workspace(root, app.mcp_server.url);

  // 5. The session lock (never through a link: a linked `.mossvane` is not
  // ours to write).
  view.session_lock.reset();
  const auto own_pid = static_cast<std::uint32_t>(::getpid());
  // The record goes into the view even when the state folder is unusable; in that case no lock was
  // claimed on disk.
  WorkspaceSessionLock lock;
  lock.pid = own_pid;
  lock.path = root / ".mossvane" / "session.lock";
  if (state_ok) lock.warning = claim_session_lock(root, own_pid).warning;
  view.session_lock = lock;
  app.session.workspace_lock_warning_open = lock.warning;

  // 6-8. Brain preparation, the campaign resume and the open job. The brain
  // steps may wait on the brain write lock, so they run on the open job's
  // thread ahead of its body; the counted ticket is released when that
  // thread ends, or when it is dropped unstarted.
  if (state_ok) {
    // This block's own reference ends with the block, so from then on only the job keeps the
    // ticket alive.
    auto ticket = std::make_shared<OpenJobTicket>();
    (void)spawn_app_job(app, [job = services.workspace_open_brain_job, resume = services.resume_campaigns,
                              tx = app.message_tx, waker = app.waker, root, ticket]() mutable {
      (void)ensure_brain_dir(root);
      (void)ensure_default_roster(root);
      (void)run_board_hygiene(root, kBoardIdleSeconds, std::nullopt, completing_hygiene_services());
      // Runs after the brain folder, the roster and the board hygiene, since these calls share one
      // thread and go in order.
      if (resume) {
        if (std::optional<std::string> campaign = resume(root)) {
          // The session is not touched from the job's thread. The change travels as a message that
          // is given the App when it is handled, and the repaint is requested only once the
          // message is queued.
          tx.send([root, id = std::move(*campaign)](App& a) {
            // The user may have moved to another project before the message is handled, so the
            // campaign is recorded only if this root is still in front.
            const auto& front = a.workspace_view.workspace_path;
            if (front && same_folder(*front, root)) a.session.resumed_campaign.emplace(root, id);
          });
          if (waker) waker->request_repaint();
        }
      }
      // Last in line, so it starts with the folder and roster steps behind it. The ticket is then
      // released at once instead of with the closure.
      if (job) job(root);
      ticket.reset();
    });
  }

  // 9. Source control follows the new root.
  repoint_source_control(app, view, root);

  // 10. The `.mossvane/` watcher.
  if (state_ok) {
    watch_state_folder(app, view, root);
  } else {
    // Without this, a watcher from an earlier root could stay in the view.
    view.state_watcher.reset();
  }

  // 12. File index.
  if (!view.file_index.root || !same_folder(*view.file_index.root, root)) {
    view.file_index.root = root;
    view.file_index.files.clear();
    view.file_index.lookup.clear();
    view.file_index.error.reset();
    start_file_index_job(app, view.file_index);
  }

  // 13.
  view.workspace_path = root;
  view.project_name = folder_display_name(root);

  // 14.
  restore_workspace_ui_state(view, root);

  // 15.
  announce_workspace(app, root);
}

// Tells the rest of the application which folder is in front. Both the warm and the cold path of
// switch_workspace come through here, so a new listener belongs here, with its counterpart in
// close_project. Services that are not set are skipped.
void announce_workspace(App& app, const fs::path& folder) {
  WorkspaceServices& services = app.session.services;
  if (services.set_phone_workspace_root) services.set_phone_workspace_root(folder);
  app.session.shared_workspace_path = folder;
  if (services.set_shared_workspace_path) services.set_shared_workspace_path(folder);
  init_mcp_manager();
  set_active_workspace(folder);
  // The timeline entry is skipped when the state folder is a link. Returning to a warm project is
  // logged as an opening too.
  if (!is_linked_state_folder(folder, ".mossvane"))
    (void)append_timeline_event(folder, "session", "workspace opened");
  app.session.shared_project_name = folder_display_name(folder);
  if (services.set_shared_project_name) services.set_shared_project_name(app.session.shared_project_name);
}

// Keeps at most two views, oldest first. With [A, B], adding C drops A and leaves [B, C]; adding A
// again gives [B, A] and drops nothing. Returns the folder of the evicted view, or nothing when no
// view was evicted or it had no folder.
std::optional<fs::path> evict_warm_projects(std::vector<WorkspaceView>& cache, WorkspaceView view) {
  if (view.workspace_path) {
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->workspace_path && same_folder(*it->workspace_path, *view.workspace_path)) {
        cache.erase(it);
        // The erase invalidates the iterator, so the loop has to stop here. One match is enough,
        // because each insertion removes its earlier twin.
        break;
      }
    }
  }
  // Measured after the duplicate is gone and before the insertion. Otherwise, refreshing a view
  // already in the cache could push out another one.
  const bool full = cache.size() >= 2;
  cache.push_back(std::move(view));
  if (!full) return std::nullopt;
  WorkspaceView evicted = std::move(cache.front());
  cache.erase(cache.begin());
  say(evicted.workspace_path
          ? "[project-cache] evicted warm background project " + evicted.workspace_path->string() + "\n"
          : std::string("[project-cache] evicted warm background project <no workspace>\n"));
  return evicted.workspace_path;
}

void switch_workspace(App& app, const fs::path& folder) {
  // 1.
  const std::optional<fs::path> old = app.workspace_view.workspace_path;
  // Choosing the folder that is already open changes nothing, not even the recent list.
  if (old && same_folder(*old, folder)) return;

  // 2.
  for (const fs::path& made : migrate_state_folders(folder)) {
    say("[mossvane] migrated workspace directory to " + made.string() + "\n");
  }

  // 3.
  if (old) save_workspace_ui_state(app.workspace_view);

  // 4. Nested project notice: recents, then warm views, then the current.
  {
    std::optional<fs::path> outer;
    const auto contains = [&](const fs::path& p) {
      // True for a real parent only: with /w/a/b being opened, /w/a matches but /w/a/b itself does
      // not. The first match in the order searched is the one named in the notice.
      return !same_folder(p, folder) && path_is_within(p, folder);
    };
    if (app.settings) {
      for (const fs::path& r : app.settings->snapshot()->recents) {
        if (contains(r)) {
          outer = r;
          break;
        }
      }
    }
    for (const WorkspaceView& warm : app.warm_projects) {
      if (outer) break;
      if (warm.workspace_path && contains(*warm.workspace_path)) outer = warm.workspace_path;
    }
    if (!outer && old && contains(*old)) outer = old;
    if (outer) app.session.nested_project_notice = nested_project_notice(folder, *outer);
  }

  // 5. Views.
  std::optional<std::size_t> warm_index;
  for (std::size_t i = 0; i < app.warm_projects.size(); ++i) {
    const auto& p = app.warm_projects[i].workspace_path;
    if (p && same_folder(*p, folder)) {
      warm_index = i;
      break;
    }
  }
  if (warm_index) {
    WorkspaceView arriving = std::move(app.warm_projects[*warm_index]);
    // The arriving view leaves the cache before the old one enters, so this path evicts nothing:
    // coming from C to A with [A, B] warm gives [B, C].
    app.warm_projects.erase(app.warm_projects.begin() + static_cast<std::ptrdiff_t>(*warm_index));
    WorkspaceView leaving = std::move(app.workspace_view);
    app.workspace_view = std::move(arriving);
    if (old) (void)evict_warm_projects(app.warm_projects, std::move(leaving));
    announce_workspace(app, folder);
  } else {
    if (old) {
      WorkspaceView leaving = std::move(app.workspace_view);
      // The moved-from view must be replaced before open_workspace fills it in, or leftovers of
      // the old project could show up in the new one.
      app.workspace_view = new_workspace_view();
      (void)evict_warm_projects(app.warm_projects, std::move(leaving));
    }
    open_workspace(app, folder);
  }

  // 6. Conversations follow the workspace. The first open gives the
  // conversation on screen its folder, so its state shows in the lists.
  if (!old) take_parked_conversations(app, folder);
  if (old) {
    // Empty when the conversation in front already belongs to the new folder; the panel then stays
    // as it is.
    if (auto leaving = leave_conversations(app, *old, folder)) {
      AgentPanel& panel = app.agent_panel;
      if (const std::optional<std::size_t> parked = parked_index(panel, folder)) {
        // The slot is reused: the new folder's conversations are taken out first, then the old
        // folder's are put in, so the list keeps its length.
        ParkedProject& entry = panel.parked_projects[*parked];
        panel.session = std::move(entry.session);
        panel.session.foreground->store(true);
        panel.background_sessions = std::move(entry.background_sessions);
        for (LiveSession& s : panel.background_sessions) s.foreground->store(false);
        entry.session = std::move(leaving->session);
        entry.background_sessions = std::move(leaving->background);
      } else {
        ParkedProject entry;
        entry.session = std::move(leaving->session);
        entry.background_sessions = std::move(leaving->background);
        panel.parked_projects.push_back(std::move(entry));
        // Nothing was parked for this folder, so the blank conversation made by
        // leave_conversations becomes its first.
        panel.session.session_root = folder;
        panel.session.foreground->store(true);
        app.pending_session.reset();
      }
    }
  }

  // 7. Recent folders.
  if (app.settings) {
    // Puts the folder first, removes its earlier entry and keeps five. From [a, b, c, d, e],
    // opening f gives [f, a, b, c, d] and opening c gives [c, a, b, d, e].
    app.settings->update([&](Settings& s) {
      bool known = false;
      std::vector<fs::path> kept;
      for (const fs::path& r : s.recents) {
        if (same_folder(r, folder)) {
          known = true;
        } else {
          kept.push_back(r);
        }
      }
      kept.insert(kept.begin(), folder);
      if (kept.size() > 5) kept.resize(5);
      s.recents = std::move(kept);
      // A folder that has dropped off the list counts as unknown again. The flag is set only while
      // edit review is off.
      if (!known && !s.edit_review) s.review_first_edit = true;
      s.last_workspace = folder;
    });
  }

  // 8.
  open_projects_list(app, true, interface_clock().now_seconds());
}

// Returns false, with the project still open, when there is none to close, an agent run is active
// or a save fails. These checks come before any teardown, so a refusal leaves the view in place.
bool close_project(App& app, double now) {
  if (!app.workspace_view.workspace_path) return false;
  if (any_agent_run_active(app.agent_panel)) {
    push_system_note(app.agent_panel, kCloseRefusedNotice);
    return false;
  }
  const fs::path root = *app.workspace_view.workspace_path;
  // Every conversation is saved before the project lets go of it; one that
  // cannot be saved keeps the project open, so nothing typed or answered is
  // lost with it.
  {
    AgentPanel& panel = app.agent_panel;
    if (!panel.session.session_root) panel.session.session_root = root;
    bool saved = save_live_session(panel.session, *panel.session.session_root);
    // The save stands to the left of `&&`, so each conversation is attempted even after an earlier
    // one has failed.
    for (LiveSession& s : panel.background_sessions)
      saved = save_live_session(s, s.session_root ? *s.session_root : root) && saved;
    if (!saved) {
      push_system_note(panel, kConversationSaveFailedNotice);
      return false;
    }
  }
  save_workspace_ui_state(app.workspace_view);
  // Without a target, leave_conversations always hands over the conversations. They are dropped
  // here, having just been saved, and the blank one left in the panel is marked as being in front.
  if (leave_conversations(app, root, std::nullopt, true)) app.agent_panel.session.foreground->store(true);
  app.pending_session.reset();
  // The closed view is not added to the warm cache, so opening this folder again takes the cold
  // path.
  app.workspace_view = new_workspace_view();
  WorkspaceServices& services = app.session.services;
  // Clears what announce_workspace had set, service by service, so no listener goes on pointing at
  // the closed folder.
  if (services.set_phone_workspace_root) services.set_phone_workspace_root(std::nullopt);
  app.session.shared_workspace_path.reset();
  if (services.set_shared_workspace_path) services.set_shared_workspace_path(std::nullopt);
  set_active_workspace(std::nullopt);
  app.session.shared_project_name.reset();
  if (services.set_shared_project_name) services.set_shared_project_name(std::nullopt);
  // Only the last workspace is forgotten; the folder stays in the recent list.
  if (app.settings) app.settings->update([](Settings& s) { s.last_workspace.reset(); });
  app.main_view = MainView::Editor;
  open_projects_list(app, true, now);
  return true;
}

// Warm views are saved along with the one in front, as their layouts are also held in memory.
void save_workspace_layouts(App& app) {
  save_workspace_ui_state(app.workspace_view);
  for (const WorkspaceView& warm : app.warm_projects) save_workspace_ui_state(warm);
}

void install_workspace_session(App& app) {
  // The hook captures nothing and works on the App it is handed, so it holds no reference that
  // could outlive its object.
  app.save_workspaces = [](App& a) { save_workspace_layouts(a); };
  install_job_receivers(app);
}

}  // namespace mossvane
