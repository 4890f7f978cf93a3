#include "main/workspace/workspace_session.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "agent_panel/conversations.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "brain/bootstrap.hpp"
#include "brain/hygiene.hpp"
#include "brain/open_jobs.hpp"
#include "main/frame/job_results.hpp"
#include "main/hosts/editor_tabs_host.hpp"
#include "main/hosts/memory_host.hpp"
#include "main/hosts/source_control_host.hpp"
#include "main/workspace/campaign_resume.hpp"
#include "main/workspace/project_list.hpp"
#include "main/workspace/workspace_file_jobs.hpp"
#include "main/workspace/workspace_seed.hpp"
#include "main/workspace/workspace_ui_state.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/workspace_servers.hpp"
#include "memory/timeline.hpp"
#include "roster/roster.hpp"
#include "sessions/session_file.hpp"
#include "source_control/git_watcher.hpp"
#include "source_control/source_control.hpp"
#include "store/path_within.hpp"
#include "store/paths.hpp"
#include "store/stale_temporaries.hpp"
#include "tools/product/mission_complete.hpp"

namespace mossvane {

namespace fs = std::filesystem;

WorkspaceSessionState::WorkspaceSessionState() noexcept = default;
WorkspaceSessionState::~WorkspaceSessionState() = default;

namespace {

constexpr std::uint64_t kBoardIdleSeconds = 21'600;

// The `.mossvane/` watcher with its first scan done (null when the watch
// cannot be made). Runs on the file jobs.
std::unique_ptr<DebouncedFolderWatcher> make_state_watcher(const fs::path& root, bool trace,
                                                           std::shared_ptr<Waker> waker) {
  const fs::path watch_root = root / ".mossvane";
  auto watcher = watch_workspace_tree(watch_root, [watch_root, trace, waker](std::vector<fs::path> paths) {
    // Every taker of the brain write lock opens and closes its file; that
    // changes nothing drawn, and would wake the window for each job that
    // writes the brain (or only reads under the lock).
    std::erase_if(paths, [](const fs::path& p) { return p.filename() == kBrainWriteLockName; });
    on_watcher_events_repaint(watch_root, trace, waker, paths);
  });
  if (!watcher) return nullptr;
  return std::move(*watcher);
}

void repoint_source_control(App& app, WorkspaceView& view, const fs::path& root) {
  if (app.session.services.start_source_control) {
    app.session.services.start_source_control(app, view, root);
  } else {
    point_source_control_at(view.scm, root);
  }
}

// The agent panel leaves the workspace `old` (switch step 6 and the close).
// Returns the leaving foreground and background conversations; none when
// the foreground already belongs to `target`. Their saves are the caller's.
struct LeavingConversations {
  LiveSession session;
  std::vector<LiveSession> background;
};
std::optional<LeavingConversations> leave_conversations(App& app, const fs::path& old,
                                                        const std::optional<fs::path>& target) {
  AgentPanel& panel = app.agent_panel;
  if (!panel.session.session_root) panel.session.session_root = old;
  if (target && same_folder(*panel.session.session_root, *target)) return std::nullopt;
  app.session.conversation_refresh = true;
  LeavingConversations leaving;
  const std::uint64_t seq = next_conversation_seq(panel);
  leaving.session = std::move(panel.session);
  panel.session = new_live_session(seq);
  leaving.background = std::move(panel.background_sessions);
  panel.background_sessions.clear();
  leaving.session.foreground->store(false);
  for (LiveSession& s : leaving.background) s.foreground->store(false);
  return leaving;
}

// A cold open (nothing in front, after start-up or "Close project"): the
// conversations parked under `folder` come back to the front, as a switch to
// it would bring them, so no folder keeps two parked sets. A conversation on
// screen without a folder joins them in the background when it holds
// anything; otherwise it is the one the folder gets.
void take_parked_conversations(App& app, const fs::path& folder) {
  AgentPanel& panel = app.agent_panel;
  if (panel.session.session_root) return;
  const std::optional<std::size_t> parked = parked_index(panel, folder);
  if (!parked) {
    panel.session.session_root = folder;
    return;
  }
  ParkedProject entry = std::move(panel.parked_projects[*parked]);
  panel.parked_projects.erase(panel.parked_projects.begin() + static_cast<std::ptrdiff_t>(*parked));
  LiveSession loose = std::move(panel.session);
  panel.session = std::move(entry.session);
  panel.session.foreground->store(true);
  std::vector<LiveSession> background = std::move(panel.background_sessions);
  for (LiveSession& s : entry.background_sessions) background.push_back(std::move(s));
  if (!loose.transcript.empty() || !loose.composer_text.empty() || !loose.queue.empty()) {
    loose.session_root = folder;
    background.push_back(std::move(loose));
  }
  for (LiveSession& s : background) s.foreground->store(false);
  panel.background_sessions = std::move(background);
  app.session.conversation_refresh = true;
}

}  // namespace

std::optional<std::size_t> parked_index(const AgentPanel& panel, const fs::path& folder) {
  for (std::size_t i = 0; i < panel.parked_projects.size(); ++i) {
    const auto& root = panel.parked_projects[i].session.session_root;
    if (root && same_folder(*root, folder)) return i;
  }
  return std::nullopt;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  return path_is_within(a, b) && path_is_within(b, a);
}

std::string folder_display_name(const fs::path& folder) {
  fs::path f = folder;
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

namespace {

// Copies `session` for a save into `root`'s sessions; a conversation
// without a file id is given one now.
ConversationSave conversation_save_of(LiveSession& session, const fs::path& root) {
  // The file's id is fixed now, so a later save of this conversation names
  // the same file even before this one has come back.
  if (!session.session_id || !is_valid_session_id(*session.session_id)) session.session_id = new_uuid_v4();
  ConversationSave save;
  save.root = root;
  save.key = session.mission_session_id;
  save.chat = session_chat_of(session);
  save.transcript_len = session.transcript.size();
  save.api_messages_len = session.api_messages.size();
  return save;
}

// Writes the save (on the file jobs); false on a write failure (reported
// on standard error).
bool write_conversation(ConversationSave& save) {
  auto saved = save_chat_session(save.root, save.chat);
  if (!saved) {
    logf(LogPrefix::Session, "cannot save the conversation in {}: {}", save.root.string(),
         saved.error().text());
    return false;
  }
  save.written = true;
  return true;
}

}  // namespace

std::vector<ConversationSave> conversation_set_saves(LiveSession& front, std::vector<LiveSession>& background,
                                                     const fs::path& root) {
  std::vector<ConversationSave> saves;
  saves.push_back(conversation_save_of(front, front.session_root ? *front.session_root : root));
  for (LiveSession& s : background)
    saves.push_back(conversation_save_of(s, s.session_root ? *s.session_root : root));
  return saves;
}

void save_conversations_then(App& app, std::vector<ConversationSave> saves,
                             std::function<void(App&, bool all_saved)> then) {
  auto batch = std::make_shared<std::vector<ConversationSave>>(std::move(saves));
  post_workspace_file_job(
      app, [batch, then = std::move(then), tx = app.message_tx, waker = app.waker]() mutable {
        bool all = true;
        for (ConversationSave& save : *batch) all = write_conversation(save) && all;
        tx.send([batch, then, all](App& a) {
          for (const ConversationSave& save : *batch) {
            if (!save.written || !save.chat.saved_fingerprint) continue;
            if (LiveSession* s = find_conversation(a.agent_panel, save.key))
              s->save_fingerprint =
                  SaveFingerprint{save.transcript_len, save.api_messages_len, *save.chat.saved_fingerprint};
          }
          if (then) then(a, all);
        });
        if (waker) waker->request_repaint();
      });
}

void start_file_index_job(App& app, FileIndexState& index) {
  const WorkspaceServices& services = app.session.services;
  // Whatever runs is superseded: it leaves the gate, or drops its result.
  if (index.cancel) index.cancel->store(true);
  index.cancel.reset();
  if (!index.root) {
    index.entries.reset();
    index.unique_names.clear();
    index.busy = false;
    index.error.reset();
    return;
  }
  ++index.generation;
  index.published_generation->store(index.generation);
  index.busy = true;
  index.error.reset();
  if (!services.file_index_job) {
    // No indexer in this build: nothing will report, so nothing is pending.
    index.busy = false;
    return;
  }
  index.cancel = make_job_cancel();
  FileIndexJob job{*index.root,  index.generation,     index.published_generation,
                   index.cancel, index.results.sender, app.waker};
  if (!spawn_app_job(
          app, [body = services.file_index_job, job = std::move(job)]() mutable { body(std::move(job)); })) {
    index.busy = false;
    index.error = "the file index job could not be started";
  }
}

namespace {

// What the file half of a cold open found, handed back to the interface.
struct OpenedFiles {
  bool state_ok = false;
  WorkspaceSessionLock lock;
  std::unique_ptr<DebouncedFolderWatcher> watcher;
  EditorLayout layout;
  bool layout_restored = false;
};

// The view a cold open made, wherever it is now (in front or warm).
WorkspaceView* view_of_open(App& app, std::uint64_t generation) {
  if (app.workspace_view.open_generation == generation) return &app.workspace_view;
  for (WorkspaceView& warm : app.warm_projects) {
    if (warm.open_generation == generation) return &warm;
  }
  return nullptr;
}

// 6-8. Brain preparation, the campaign resume and the open job. The brain
// steps may wait on the brain write lock, so they run on the open job's
// thread ahead of its body; the counted ticket is released when that
// thread ends, or when it is dropped unstarted.
// Another live window that has the workspace may be running its
// campaigns: then they are neither resumed nor set down as stopped here.
void start_open_brain_job(App& app, const fs::path& root, bool shared) {
  const WorkspaceServices& services = app.session.services;
  auto ticket = std::make_shared<OpenJobTicket>();
  auto resume = shared ? decltype(services.resume_campaigns)() : services.resume_campaigns;
  const bool started =
      spawn_app_job(app, [job = services.workspace_open_brain_job, resume = std::move(resume),
                          tx = app.message_tx, waker = app.waker, root, ticket]() mutable {
        (void)ensure_brain_dir(root);
        (void)ensure_default_roster(root);
        (void)run_board_hygiene(root, kBoardIdleSeconds, std::nullopt, completing_hygiene_services());
        if (resume) {
          if (std::optional<std::string> campaign = resume(root)) {
            tx.send([root, id = std::move(*campaign)](App& a) {
              const auto& front = a.workspace_view.workspace_path;
              if (front && same_folder(*front, root)) a.session.resumed_campaign.emplace(root, id);
            });
            if (waker) waker->request_repaint();
          }
        }
        if (job) job(root);
        ticket.reset();
      });
  // The job was dropped unrun, and its count with it.
  if (!started) logf(LogPrefix::Session, "the brain job for {} could not be started", root.string());
}

// The file half's answer, in a later frame. A view closed or evicted in the
// meantime takes nothing (its watcher ends here).
void apply_opened_files(App& app, std::uint64_t generation, const fs::path& root, OpenedFiles& files) {
  WorkspaceView* view = view_of_open(app, generation);
  if (!view) return;
  view->open_pending = false;
  view->session_lock = files.lock;
  view->state_watcher = std::move(files.watcher);
  if (files.layout_restored) {
    bind_editor_tabs(app, view->editor);
    apply_restored_layout(view->editor, std::move(files.layout));
  }
  if (view == &app.workspace_view) app.session.workspace_lock_warning_open = files.lock.warning;
  if (files.state_ok) start_open_brain_job(app, root, files.lock.warning);
}

}  // namespace

void open_workspace(App& app, const fs::path& root) {
  WorkspaceView& view = app.workspace_view;
  const std::uint64_t generation = ++app.session.open_generation;
  view.open_generation = generation;
  view.open_pending = true;
  view.session_lock.reset();
  view.state_watcher.reset();

  // 1-5, 10 and 14 touch the disk: they run on the file jobs, in this
  // order, and come back together.
  post_workspace_file_job(app, [root, generation, url = app.mcp_server.url, trace = app.idle_trace.enabled,
                                waker = app.waker, tx = app.message_tx]() mutable {
    auto files = std::make_shared<OpenedFiles>();
    files->state_ok =
        !is_linked_state_folder(root, ".mossvane") && check_workspace_state_dir(root).has_value();
    // 1-4. Folders, the ignore file, the MCP entry, the skills.
    seed_workspace(root, url);
    // 5. The session lock (never through a link: a linked `.mossvane` is
    // not ours to write).
    files->lock.pid = static_cast<std::uint32_t>(::getpid());
    files->lock.path = root / ".mossvane" / "session.lock";
    if (files->state_ok) files->lock.warning = claim_session_lock(root, files->lock.pid).warning;
    // 10. The `.mossvane/` watcher and its first scan.
    if (files->state_ok) files->watcher = make_state_watcher(root, trace, waker);
    // 14. The editor layout, read here and applied with the rest.
    files->layout_restored = restore_workspace_ui_state(files->layout, root);
    tx.send([files, generation, root](App& a) { apply_opened_files(a, generation, root, *files); });
    if (waker) waker->request_repaint();
    // Leftovers of a save or restore killed half-way (their writer gone),
    // once the workspace is up: editor saves anywhere in it, restores in
    // its product state and in the per-user configuration.
    (void)remove_stale_temporaries_below(root, TemporaryKind::EditorSave);
    if (files->state_ok) (void)remove_stale_temporaries_below(root / ".mossvane", TemporaryKind::Restore);
    if (auto config = app_config_dir()) (void)remove_stale_temporaries_below(*config, TemporaryKind::Restore);
  });

  // 9. Source control follows the new root; the bar says the project is
  // being prepared until its first result.
  view.preparing = true;
  repoint_source_control(app, view, root);

  // 12. File index.
  if (!view.file_index.root || !same_folder(*view.file_index.root, root)) {
    view.file_index.root = root;
    view.file_index.entries.reset();
    view.file_index.unique_names.clear();
    view.file_index.error.reset();
    start_file_index_job(app, view.file_index);
  }

  // 13.
  view.workspace_path = root;
  view.project_name = folder_display_name(root);
  view.editor.workspace_root = root;

  // 15.
  announce_workspace(app, root);
}

void announce_workspace(App& app, const fs::path& folder) {
  WorkspaceServices& services = app.session.services;
  if (services.set_phone_workspace_root) services.set_phone_workspace_root(folder);
  app.session.shared_workspace_path = folder;
  if (services.set_shared_workspace_path) services.set_shared_workspace_path(folder);
  init_mcp_manager();
  set_active_workspace(folder);
  post_workspace_file_job(app, [folder] {
    if (!is_linked_state_folder(folder, ".mossvane"))
      (void)append_timeline_event(folder, "session", "workspace opened");
  });
  app.session.shared_project_name = folder_display_name(folder);
  if (services.set_shared_project_name) services.set_shared_project_name(app.session.shared_project_name);
}

void post_layout_save(App& app, const WorkspaceView& view) {
  if (!view.workspace_path || view.open_pending) return;
  post_workspace_file_job(
      app,
      [root = *view.workspace_path, state = workspace_ui_state_of(view)] {
        write_workspace_ui_state(root, state);
      },
      *view.workspace_path);
}

std::optional<fs::path> evict_warm_projects(std::vector<WorkspaceView>& cache, WorkspaceView view) {
  if (view.workspace_path) {
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->workspace_path && same_folder(*it->workspace_path, *view.workspace_path)) {
        cache.erase(it);
        break;
      }
    }
  }
  const bool full = cache.size() >= 2;
  cache.push_back(std::move(view));
  if (!full) return std::nullopt;
  WorkspaceView evicted = std::move(cache.front());
  cache.erase(cache.begin());
  logf(LogPrefix::ProjectCache, "evicted warm background project {}",
       evicted.workspace_path ? evicted.workspace_path->string() : std::string("<no workspace>"));
  return evicted.workspace_path;
}

void switch_workspace(App& app, const fs::path& folder) {
  // 1.
  const std::optional<fs::path> old = app.workspace_view.workspace_path;
  if (old && same_folder(*old, folder)) return;

  // 2.
  post_workspace_file_job(app, [folder] {
    for (const fs::path& made : migrate_state_folders(folder)) {
      logf(LogPrefix::Mossvane, "migrated workspace directory to {}", made.string());
    }
  });

  // 3.
  if (old) post_layout_save(app, app.workspace_view);

  // 4. Nested project notice: recents, then warm views, then the current.
  {
    std::optional<fs::path> outer;
    const auto contains = [&](const fs::path& p) {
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
    app.warm_projects.erase(app.warm_projects.begin() + static_cast<std::ptrdiff_t>(*warm_index));
    WorkspaceView leaving = std::move(app.workspace_view);
    app.workspace_view = std::move(arriving);
    if (old) (void)evict_warm_projects(app.warm_projects, std::move(leaving));
    announce_workspace(app, folder);
  } else {
    if (old) {
      WorkspaceView leaving = std::move(app.workspace_view);
      app.workspace_view = new_workspace_view();
      (void)evict_warm_projects(app.warm_projects, std::move(leaving));
    }
    open_workspace(app, folder);
  }

  // 6. Conversations follow the workspace. The first open gives the
  // conversation on screen its folder, so its state shows in the lists.
  if (!old) take_parked_conversations(app, folder);
  if (old) {
    if (auto leaving = leave_conversations(app, *old, folder)) {
      save_conversations_then(app, {conversation_save_of(leaving->session, *leaving->session.session_root)},
                              {});
      AgentPanel& panel = app.agent_panel;
      if (const std::optional<std::size_t> parked = parked_index(panel, folder)) {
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
        panel.session.session_root = folder;
        panel.session.foreground->store(true);
        app.pending_session.reset();
      }
    }
  }

  // 7. Recent folders.
  if (app.settings) {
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
      if (!known && !s.edit_review) s.review_first_edit = true;
      s.last_workspace = folder;
    });
  }

  // 8.
  open_projects_list(app, true, interface_clock().now_seconds());
}

namespace {

// The saves of the panel's foreground and background conversations of `root`.
std::vector<ConversationSave> front_conversation_saves(AgentPanel& panel, const fs::path& root) {
  if (!panel.session.session_root) panel.session.session_root = root;
  return conversation_set_saves(panel.session, panel.background_sessions, root);
}

// The close once every conversation of `root` is on disk.
void finish_close(App& app, const fs::path& root) {
  post_layout_save(app, app.workspace_view);
  // What changed while the saves ran is saved once more (an unchanged
  // conversation is skipped by its fingerprint) before it is let go.
  save_conversations_then(app, front_conversation_saves(app.agent_panel, root), {});
  if (leave_conversations(app, root, std::nullopt)) app.agent_panel.session.foreground->store(true);
  app.pending_session.reset();
  // The folder start-up chose was served: with nothing open the main area
  // shows its empty state, not the closed project's path.
  app.workspace_to_open.reset();
  app.workspace_view = new_workspace_view();
  WorkspaceServices& services = app.session.services;
  if (services.set_phone_workspace_root) services.set_phone_workspace_root(std::nullopt);
  app.session.shared_workspace_path.reset();
  if (services.set_shared_workspace_path) services.set_shared_workspace_path(std::nullopt);
  set_active_workspace(std::nullopt);
  app.session.shared_project_name.reset();
  if (services.set_shared_project_name) services.set_shared_project_name(std::nullopt);
  if (app.settings) app.settings->update([](Settings& s) { s.last_workspace.reset(); });
  app.main_view = MainView::Editor;
  open_projects_list(app, true, interface_clock().now_seconds());
}

}  // namespace

bool close_project(App& app) {
  if (!app.workspace_view.workspace_path) return false;
  if (any_agent_run_active(app.agent_panel)) {
    push_system_note(app.agent_panel, kCloseRefusedNotice);
    return false;
  }
  const fs::path root = *app.workspace_view.workspace_path;
  // Every conversation is saved before the project lets go of it; one that
  // cannot be saved keeps the project open, so nothing typed or answered is
  // lost with it.
  const std::uint64_t ticket = ++app.session.close_ticket;
  save_conversations_then(app, front_conversation_saves(app.agent_panel, root),
                          [root, ticket](App& a, bool saved) {
                            const auto& front = a.workspace_view.workspace_path;
                            if (a.session.close_ticket != ticket || !front || !same_folder(*front, root))
                              return;
                            if (any_agent_run_active(a.agent_panel)) {
                              push_system_note(a.agent_panel, kCloseRefusedNotice);
                            } else if (!saved) {
                              push_system_note(a.agent_panel, kConversationSaveFailedNotice);
                            } else {
                              finish_close(a, root);
                            }
                          });
  return true;
}

void save_workspace_layouts(App& app) {
  std::vector<const WorkspaceView*> views{&app.workspace_view};
  for (const WorkspaceView& warm : app.warm_projects) views.push_back(&warm);
  std::vector<fs::path> roots;
  for (const WorkspaceView* v : views) {
    if (v->workspace_path) roots.push_back(*v->workspace_path);
  }
  // Layout saves still waiting would write older state of these same
  // folders after the saves below: they are dropped, and the rest of the
  // line (conversation saves among it) finishes first.
  drop_pending_layout_saves(app, roots);
  if (!wait_workspace_file_jobs(app, kExitFileJobsWait))
    log_line(LogPrefix::Session,
             "workspace file jobs still running at exit; the layouts are saved regardless");
  for (const WorkspaceView* v : views) {
    // A view whose open has not come back shows no layout yet: the one on
    // disk is newer.
    if (!v->open_pending) save_workspace_ui_state(*v);
  }
}

void install_workspace_session(App& app) {
  app.save_workspaces = [](App& a) { save_workspace_layouts(a); };
  // The chat's saves queue behind the conversation saves of opening and
  // closing folders, so no two writers meet at a session file.
  app.agent_panel.file_jobs = [&app](std::function<void()> job) {
    post_workspace_file_job(app, std::move(job));
  };
  if (!app.session.services.resume_campaigns)
    app.session.services.resume_campaigns = resume_campaign_after_restart;
  if (!app.session.services.workspace_open_brain_job) {
    // The open job's own count is the first-open gate: it is released when
    // this returns, after the scan's upkeep.
    app.session.services.workspace_open_brain_job = [](const fs::path& root) {
      (void)run_first_open_scan_job(root);
    };
  }
  if (!app.session.services.file_index_job)
    app.session.services.file_index_job = [](FileIndexJob job) { run_file_index_job(std::move(job)); };
  install_job_receivers(app);
  install_source_control(app);
  install_memory_tab(app);
}

}  // namespace mossvane
