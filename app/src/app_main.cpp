#include "app_main.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main_window.hpp"
#include "smoke_shot.hpp"
#include "tools/app/relaunch.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {

int app_main(int argc, char** argv) {
  // Before any thread exists: a child that exits while we write to its pipe
  // must fail the write, never kill the app.
  std::signal(SIGPIPE, SIG_IGN);

  // A restart's second copy only waits for the old instance and starts the
  // new one; it opens no window.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  if (has_relaunch_flag(args)) return relaunch_after_exit(parse_relaunch_arguments(args));

  auto smoke = parse_smoke_options(std::getenv("MOSSVANE_SMOKE_FRAMES"), std::getenv("MOSSVANE_SMOKE_SHOT"));
  if (!smoke) {
    std::fprintf(stderr, "[boot] %s\n", smoke.error().text().c_str());
    return 2;
  }
  WindowOptions options;
  options.smoke = std::move(*smoke);
  const int status = run_main_window(options);
  // The agent's background jobs end with the program, as a shell's jobs do.
  (void)stop_all_background_jobs();
  return status;
}

}  // namespace mossvane
