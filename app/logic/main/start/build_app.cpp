#include "main/hosts/board_host.hpp"
#include "main/start/build_app.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <system_error>

#include "accounts/accounts.hpp"
#include "accounts/selected_account.hpp"
#include "agent_panel/campaign_ships.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "agent_panel/chat_saves.hpp"
#include "agent_panel/connections.hpp"
#include "agent_panel/conversations.hpp"
#include "agent_panel/attention.hpp"
#include "agent_panel/chat_missions.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "base/regular_file.hpp"
#include "base/shared_slot.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "file_tree/file_tree.hpp"
#include "main/start/exit_watchdog.hpp"
#include "main/start/first_run.hpp"
#include "main/hosts/extension_host.hpp"
#include "main/hosts/extension_views_host.hpp"
#include "main/frame/desktop_requests.hpp"
#include "main/hosts/editor_tabs_host.hpp"
#include "main/start/install_services.hpp"
#include "main/hosts/tour_host.hpp"
#include "main/hosts/palette_host.hpp"
#include "main/hosts/cloud_account_host.hpp"
#include "main/hosts/phone_upkeep.hpp"
#include "main/start/screenshot_mode.hpp"
#include "main/workspace/workspace_session.hpp"
#include "mcp/mcp_client.hpp"
#include "providers/model_lists.hpp"
#include "providers/provider_choice.hpp"
#include "remote/phone_notifications.hpp"
#include "sessions/session_file.hpp"
#include "settings/settings.hpp"
#include "source_control/git_watcher.hpp"
#include "store/paths.hpp"
#include "terminal_panel/terminal_dock.hpp"
#include "theme/theme_choice.hpp"

namespace mossvane {

namespace fs = std::filesystem;

LastSeenOutcome apply_last_seen_version(Settings& settings, std::string_view app_version,
                                        std::string_view changelog) {
  if (settings.last_seen_version.empty()) {
    settings.last_seen_version = std::string(app_version);
    return {false, true};
  }
  if (settings.last_seen_version == app_version) return {};
  if (release_notes_for_version(changelog, app_version)) return {true, false};
  settings.last_seen_version = std::string(app_version);
  return {false, true};
}

bool fill_relay_room(Settings& settings) {
  if (!trim_unicode(settings.remote_relay_room).empty()) return false;
  settings.remote_relay_room = new_uuid_v4();
  return true;
}

void read_stored_secrets(App& app) {
  start_connection_check(app.agent_panel);
  (void)spawn_app_job(app, [tx = app.message_tx, waker = app.waker]() mutable {
    std::optional<std::string> key = read_relay_key(process_relay_key_sync());
    tx.send([key = std::move(key)](App& a) {
      if (key && a.settings) {
        a.settings->update([&key](Settings& s) {
          if (s.remote_relay_key.empty()) s.remote_relay_key = *key;
        });
        ConnectPhoneState& dialog = a.window_services.phone.connect_phone;
        if (dialog.remote_relay_key.empty()) {
          dialog.remote_relay_key = a.settings->snapshot()->remote_relay_key;
          dialog.relay_room_qr.empty();
        }
      }
      const auto settings = a.settings ? a.settings->snapshot() : nullptr;
      if (settings && settings->phone_companion_enabled &&
          a.window_services.phone.phone_server_state == PhoneServerState::Stopped) {
        (void)start_phone_companion_server(a);
      }
    });
    if (waker) waker->request_repaint();
  });
}

namespace {

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool same_place(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

bool has_entry(const fs::path& folder, const char* name) {
  std::error_code ec;
  return fs::exists(folder / name, ec);
}

}  // namespace

bool folder_opens_by_itself(const fs::path& folder, const std::optional<fs::path>& home) {
  // A desktop launcher starts the program in the home folder; taking that
  // (or "/") as the project would seed `.mossvane/` there and make every
  // project below it "inside the project".
  const auto forbidden = [&](const fs::path& p) {
    return p == p.root_path() || (home && same_place(p, *home));
  };
  std::error_code ec;
  fs::path at = fs::weakly_canonical(folder, ec);
  if (ec) at = folder;
  if (forbidden(at)) return false;
  if (has_entry(at, ".mossvane")) return true;
  // Inside a work tree counts too, but a repository at the home folder (a
  // dotfiles checkout) does not make every folder below it a project.
  for (fs::path p = at; !p.empty() && !forbidden(p); p = p.parent_path()) {
    if (has_entry(p, ".git")) return true;
    if (p == p.parent_path()) break;
  }
  return false;
}

std::optional<fs::path> choose_workspace(const std::vector<std::string>& args,
                                         const std::optional<fs::path>& last_workspace,
                                         const std::optional<fs::path>& current_dir,
                                         const std::optional<fs::path>& home) {
  for (const std::string& arg : args) {
    if (arg.empty()) continue;
    // `mossvane .` names the folder it was started in: the project is known
    // by its real path, never by "." or "../x", in the title, its card and
    // the recents.
    fs::path folder(arg);
    if (folder.is_relative() && current_dir) folder = *current_dir / folder;
    if (!is_folder(folder)) continue;
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    return ec ? folder.lexically_normal() : real;
  }
  if (last_workspace && is_folder(*last_workspace)) return last_workspace;
  if (current_dir && folder_opens_by_itself(*current_dir, home)) return current_dir;
  return std::nullopt;
}

namespace {

std::optional<fs::path> home_folder() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return fs::path(h);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> missing_folder_notice(const std::vector<std::string>& args,
                                                 const std::optional<fs::path>& current_dir) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--session") {
      ++i;  // its value names a conversation, not a folder
      continue;
    }
    if (arg.empty() || arg.front() == '-') continue;
    if (is_folder(arg)) continue;
    fs::path shown(arg);
    if (shown.is_relative() && current_dir) shown = *current_dir / shown;
    shown = shown.lexically_normal();
    std::error_code ec;
    const bool exists = fs::exists(shown, ec);
    // The name first: a long path wraps, and the name is what the operator
    // typed and looks for.
    lines.push_back(fmt::format("{} {}: {}", shown.filename().string(),
                                exists ? "is not a folder" : "does not exist", shown.string()));
  }
  if (lines.empty()) return std::nullopt;
  std::string text = "Mossvane could not open the folder you asked for:";
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

std::optional<std::string> session_argument(const std::vector<std::string>& args) {
  std::optional<std::string> pending;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--session" && is_valid_session_id(args[i + 1])) pending = args[i + 1];
  }
  return pending;
}

LocalMcpServer wait_for_mcp_start(Receiver<McpStartReport>& reports, std::chrono::milliseconds limit) {
  LocalMcpServer out;
  auto got = reports.recv(limit);
  if (got.has_message()) {
    if (got.value->has_value()) {
      out.url = fmt::format("http://127.0.0.1:{}/mcp", got.value->value());
    } else {
      out.error = got.value->error().text();
    }
  } else if (got.closed()) {
    out.error = "the local MCP server thread ended without reporting";
  } else {
    out.error = fmt::format("the local MCP server did not report its port within {} ms", limit.count());
  }
  return out;
}

namespace {

// Creates `folder` and watches its tree; null when it cannot be watched.
std::unique_ptr<DebouncedFolderWatcher> watch_changes_of(const fs::path& folder,
                                                         std::shared_ptr<std::atomic<bool>> changed,
                                                         std::shared_ptr<Waker> waker, bool trace) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  auto watcher = watch_workspace_tree(folder, [folder, changed, waker, trace](const std::vector<fs::path>& paths) {
    on_watcher_events_flag(folder, trace, changed, waker, paths);
  });
  if (!watcher) return nullptr;
  return std::move(*watcher);
}

bool valid_text(const std::string& s) { return utf8_is_valid(s); }

}  // namespace

App::App() {
  auto [message_sender, message_receiver] = make_channel<AppMessage>();
  message_tx = std::move(message_sender);
  message_rx = std::move(message_receiver);
  auto [update_sender, update_receiver] = make_channel<UpdateStatus>();
  update_tx = std::move(update_sender);
  update_rx = std::move(update_receiver);
}

App::~App() = default;

std::unique_ptr<App> build_app(AppBuildOptions options) {
  auto app = std::make_unique<App>();
  const EnvLookup env = options.env ? options.env : process_env_lookup();
  if (options.waker) app->waker = options.waker;
  const std::string_view changelog = options.changelog.empty() ? builtin_changelog() : options.changelog;

  // Step 3: settings, repaired by the loader (which saves its own
  // migrations at once).
  Settings settings = load_settings();

  // Steps 5 and 10: the start-up fields, saved once when either changed.
  const LastSeenOutcome seen = apply_last_seen_version(settings, kAppVersion, changelog);
  app->whats_new = seen.whats_new;
  const bool relay_made = fill_relay_room(settings);
  if (seen.save || relay_made) save_settings(settings);

  // Step 6: themes.
  // A theme file that cannot be loaded is shown, never a reason not to start.
  if (const auto errors = start_themes(app->theme_registry, app->active_theme, settings); !errors.empty()) {
    app->frame.theme_notice = errors.front();
  }

  // The sign-ins' OAuth clients from the record.
  app->oauth_applied = oauth_settings_from(settings);
  set_oauth_settings(*app->oauth_applied);

  // Steps 7 and 8: folder watchers.
  app->idle_trace.enabled = env_switch_set(env, "MOSSVANE_IDLE_TRACE");
  if (app->theme_registry.dir) {
    app->themes_watcher =
        watch_changes_of(*app->theme_registry.dir, app->themes_changed, app->waker, app->idle_trace.enabled);
  }
  if (auto data = app_data_dir()) {
    const fs::path dir = *data / kGlobalExtensionsDirName;
    std::error_code ec;
    fs::create_directories(dir, ec);  // without it the list is only empty
    app->extension_list.global_dir = dir;
    app->extensions_watcher = watch_changes_of(dir, app->extensions_changed, app->waker, app->idle_trace.enabled);
  }
  if (!app->logic_hooks.load_extensions) app->logic_hooks.load_extensions = load_extensions;
  // Every load keeps the dockable list and the sidebar's view in step.
  install_dock_hooks(*app);

  // Step 10: the process's one phone event channel and hub; the agent
  // panel shares them (phones see every run through this one pair).
  auto hub = std::make_shared<RemoteHub>();
  hub->set_wake([waker = app->waker] { waker->request_repaint(); });
  app->agent_panel.remote_hub = hub;
  app->agent_panel.phone_events = new_phone_event_channel();

  // Step 12: editor intelligence, empty until the editor reports.
  app->editor_intelligence = std::make_shared<EditorIntelligence>();

  // Steps 13 and 14: provider files and model lists.
  const ProviderChoice choice = load_provider_choice();
  AgentPanel& panel = app->agent_panel;
  panel.provider = choice.active_provider;
  panel.codex_model = choice.codex_model;
  panel.copilot_model = choice.copilot_model;
  panel.reasoning_effort = choice.reasoning_effort;
  panel.accounts = load_accounts();
  panel.selected_account = load_selected_account();
  panel.grok_models = read_grok_model_cache(grok_models_cache_path());
  panel.codex_models = chatgpt_default_models();
  panel.copilot_models = copilot_seed_models();

  // Steps 15 and 16.
  app->show_first_run = !settings.onboarding_done;
  app->setup_finish_pending = setup_event_waiting(settings);
  app->sidebar_tab = settings.tab;
  app->main_view = MainView::ChangeReview;
  panel.session = new_live_session(1);
  // The conversation in the slot is the one in front (phones follow it).
  panel.session.foreground->store(true);

  // Step 17.
  app->workspace_view = new_workspace_view();

  // Reports go to the build's account service. A test-only switch points
  // them (and the authority trusted for them) at a loopback server.
  app->support_endpoint = support_endpoint_of_build();
  app->support_endpoint.email = std::string(kSupportEmail);
  if (const auto url = env("MOSSVANE_TEST_SUPPORT_URL"); url && !url->empty()) {
    app->support_endpoint.report_url = *url;
    if (const auto ca = env("MOSSVANE_TEST_SUPPORT_CA"); ca && !ca->empty()) {
      app->support_endpoint.ca_pem = read_regular_file(*ca, 1u << 20).value_or(std::string());
    }
  }
  app->settings_window.feedback_dialog_ready = true;

  // Step 18.
  app->terminal =
      build_terminal_panel(settings, [env](const std::string& name) { return env(name.c_str()); });
  // The sessions file is read and written on jobs; what a read found comes
  // back through the app's channel.
  app->terminal.jobs.spawn = [a = app.get()](std::function<void()> job) {
    return spawn_app_job(*a, std::move(job));
  };
  app->terminal.jobs.post = [tx = app->message_tx,
                             waker = app->waker](std::function<void(TerminalPanel&)> apply) mutable {
    tx.send([apply = std::move(apply)](App& a) { apply(a.terminal); });
    waker->request_repaint();
  };
  app->learning_center = build_learning_dock(settings);
  app->debug_dock = build_debug_dock(settings);
  app->perf_panel = build_perf_dock(settings);
  // The window shortcut opens the console on its terminal tab, or closes it.
  app->draw_hooks.toggle_console_dock = [](App& a) { toggle_console_shortcut(a); };
  // The board's Ship: a ship asked by the operator is not handed to the
  // agent when it fails.
  app->pump_hooks.enqueue_campaign_ship = [](App& a, const std::string& campaign) {
    if (const std::optional<fs::path>& root = a.workspace_view.workspace_path)
      enqueue_campaign_ship(a.agent_panel, *root, app_panel_gui(a), campaign, false);
  };
  app->pump_hooks.run_in_terminal = [](App& a, const std::string& line) -> std::optional<std::string> {
    const Status started = run_in_terminal(a.terminal, a.workspace_view.workspace_path, a.waker, line);
    if (started) return std::nullopt;
    return started.error().text();
  };

  // Step 19: audio; silent without a device.
  app->audio.output = options.open_audio ? options.open_audio() : open_alsa_tone_player();
  app->audio.muted = settings.vexil_muted;

  // Step 20: the local MCP server, waited for within a bound. Its tools
  // read the operator's sandbox setting at each call, from the settings
  // store once it exists (until then, and after the window is gone, the
  // setting as loaded).
  auto settings_for_mcp = std::make_shared<SharedSlot<std::weak_ptr<SettingsStore>>>();
  if (options.start_mcp_server) {
    auto [tx, rx] = make_channel<McpStartReport>();
    options.start_mcp_server(std::move(tx), [slot = settings_for_mcp, loaded = settings.sandbox_mode] {
      if (auto store = slot->get().lock()) return store->snapshot()->sandbox_mode;
      return loaded;
    });
    app->mcp_server = wait_for_mcp_start(rx, options.mcp_bind_wait);
  } else {
    app->mcp_server.error = "the local MCP server is not available in this build";
  }

  // Step 21: switches.
  if (auto shot = env("MOSSVANE_SHOT"); shot && valid_text(*shot)) app->screenshot_mode = *shot;

  // Step 22: the workspace and conversation to open.
  std::optional<fs::path> cwd;
  if (options.current_dir) {
    cwd = options.current_dir();
  } else {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (!ec) cwd = here;
  }
  app->workspace_to_open = choose_workspace(options.args, settings.last_workspace, cwd, home_folder());
  app->pending_session = session_argument(options.args);
  app->session.missing_folder_notice = missing_folder_notice(options.args, cwd);

  app->settings = std::make_shared<SettingsStore>(std::move(settings));
  {
    std::lock_guard lock(settings_for_mcp->mutex);
    settings_for_mcp->value = app->settings;
  }

  // The connection snapshot the model pickers read, filled by a job.
  panel.run_services.launch.waker = app->waker;
  if (options.gh_cli) panel.gh_cli = *options.gh_cli;
  if (options.connection_probe) panel.connection_probe = *options.connection_probe;
  app->logic_hooks.read_stored_secrets = read_stored_secrets;

  // Step 22 (continued): the workspace session opens the folder; the
  // pending conversation stays for the agent panel's first frame.
  install_workspace_session(*app);
  install_window_services(*app);
  install_editor_tabs_host(*app);
  install_palette_host(*app);
  install_desktop_request_hooks(*app);
  install_tour_hooks(*app);
  install_board_host(*app);
  install_extension_views_host(*app);
  install_conversation_hooks(panel, app->waker);
  install_chat_mission_hooks(panel, app->waker);
  if (!app->oversight_hooks.collect_session_cards) {
    app->oversight_hooks.collect_session_cards = [waker = app->waker](
                                                     AgentPanel& p, const std::optional<std::filesystem::path>& ws,
                                                     double now) {
      PanelGui gui;
      gui.waker = waker;
      return collect_attention_items(p, gui, ws, now);
    };
  }
  install_achievement_check(*app);
  install_phone_companion(*app, *app->settings->snapshot(), options.start_phone_companion);
  app->window_services.phone.connect_phone = connect_phone_state_from(*app->settings->snapshot());
  install_cloud_account(*app);
  // Notifications reach the phones' Web Push subscriptions and the ntfy
  // topic of the settings through the panel's slots.
  panel.ntfy_topic = std::make_shared<companion::NtfyTopicSlot>();
  companion::set_ntfy_topic(*panel.ntfy_topic, app->settings->snapshot()->remote_ntfy_topic);
  const auto& phone_shared = app->window_services.phone.shared;
  companion::register_phone_notifications(
      panel.phone_notify, phone_shared ? phone_shared->push_store : nullptr, panel.ntfy_topic);
  app->session.services.set_shared_workspace_path = options.set_mcp_workspace;
  app->session.services.refresh_file_tree = [](App& a) { refresh_file_tree(a.workspace_view.file_tree); };
  app->session.services.open_saved_conversation = [](App& a, const fs::path& root, const std::string& id) {
    PanelGui gui;
    gui.waker = a.waker;
    open_saved_conversation(a.agent_panel, gui, root, id);
  };
  if (options.open_workspace && app->workspace_to_open) {
    std::optional<std::string> pending = std::move(app->pending_session);
    switch_workspace(*app, *app->workspace_to_open);
    // The resumed chat comes back instead of the newest one.
    app->agent_panel.pending_restore_session = pending;
    app->pending_session = std::move(pending);
  }

  // Steps 23 and 24.
  (options.load_extensions ? options.load_extensions : app->logic_hooks.load_extensions)(*app);
  if (app->screenshot_mode) {
    if (options.add_screenshot_fixtures) {
      options.add_screenshot_fixtures(*app);
    } else {
      add_screenshot_fixtures(*app, env);
    }
  }
  return app;
}

bool spawn_app_job(App& app, std::function<void()> job) {
  return ensure_agent_runtime(app.agent_panel).spawn([job = std::move(job)](std::stop_token) { job(); });
}

void save_on_exit(App& app) {
  note_exit_step("saving the workspaces' window state");
  if (app.save_workspaces) app.save_workspaces(app);
  // A run that ended just before the close still files what it learned,
  // its archive and its telemetry: the conversation is saved with them.
  note_exit_step("finishing the work of runs that ended");
  {
    PanelGui gui;
    gui.waker = app.waker;
    (void)settle_run_end_work(app.agent_panel, gui, AgentRuntime::kShutdownGrace);
  }
  note_exit_step("saving the conversation");
  // The chat's last state, written here and last: its frames saved it on
  // file jobs, which the save waits out.
  if (const std::optional<fs::path>& root = app.workspace_view.workspace_path) {
    if (Status saved = save_chat_session_now(app.agent_panel, *root); !saved)
      std::fputs(fmt::format("[session] cannot save the conversation in {}: {}\n", root->string(),
                             saved.error().text())
                     .c_str(),
                 stderr);
    // The chats behind it too: one whose run streamed there keeps its reply.
    if (Status saved = save_background_chats_now(app.agent_panel, *root); !saved)
      std::fputs(fmt::format("[session] cannot save a background conversation in {}: {}\n", root->string(),
                             saved.error().text())
                     .c_str(),
                 stderr);
  }
  note_exit_step("writing the settings");
  if (app.settings) app.settings->flush();
  // The runs stop first: a run still going would start a fresh MCP server
  // after the clients were stopped, and that server would outlive us.
  note_exit_step("stopping the agent runs and jobs");
  if (app.agent_panel.runtime) app.agent_panel.runtime->shutdown();
  note_exit_step("stopping the MCP servers");
  shutdown_mcp_clients();
  note_exit_step("closing the window");
}

}  // namespace mossvane
