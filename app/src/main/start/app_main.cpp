#include "main/start/app_main.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/subreaper.hpp"
#include "brain/bundle.hpp"
#include "main/frame/logo_mark.hpp"
#include "main/frame/main_window.hpp"
#include "main/frame/smoke_shot.hpp"
#include "main/start/startup.hpp"
#include "net/http_client.hpp"
#include "prompt/prepare_tool.hpp"
#include "remote/notification_sends.hpp"
#include "run/maintenance_service.hpp"
#include "tools/app/relaunch.hpp"
#include "tools/mod.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {

int app_main(int argc, char** argv) {
  // Before any thread exists: a child that exits while we write to its pipe
  // must fail the write, never kill the app.
  std::signal(SIGPIPE, SIG_IGN);

  // No update framework runs here (packaged updates come from the system's
  // package manager), so no hook flag ends the process.

  // A restart's second copy only waits for the old instance and starts the
  // new one; it opens no window.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  if (has_relaunch_flag(args)) return relaunch_after_exit(parse_relaunch_arguments(args));

  // Commands that leave their process group (`setsid ... &`) stay in our
  // tree, where their command's clean-up can still end them.
  if (Status reaper = become_child_subreaper(); !reaper) {
    std::fprintf(stderr, "[boot] %s\n", reaper.error().text().c_str());
  }

  auto smoke = parse_smoke_options(std::getenv("MOSSVANE_SMOKE_FRAMES"), std::getenv("MOSSVANE_SMOKE_SHOT"));
  if (!smoke) {
    std::fprintf(stderr, "[boot] %s\n", smoke.error().text().c_str());
    return 2;
  }

  // TLS (OpenSSL through libcurl) is initialised once, before any thread.
  if (auto tls = http_global_init(); !tls) std::fprintf(stderr, "[boot] %s\n", tls.error().text().c_str());

  if (auto notice = migration_notice(migrate_legacy_folders())) std::fputs(notice->c_str(), stderr);
  fix_global_brain_root();
  register_prepare_tool_body(default_tool_registry());

  WindowOptions options;
  options.plan = window_plan(process_env_lookup());
  options.icon = window_icon_pixels();
  options.args = args;
  options.smoke = std::move(*smoke);
  const int status = run_main_window(options);
  // The agent's background jobs end with the program, as a shell's jobs do.
  (void)stop_all_background_jobs();
  // A run's brain capture may still be writing memories; the window its
  // notices would repaint is gone.
  stop_run_captures();
  (void)wait_for_run_captures(std::chrono::seconds(10));
  // A phone notification sent as the window closed may still be going out.
  (void)companion::wait_for_notification_sends(std::chrono::seconds(5));
  return status;
}

}  // namespace mossvane
