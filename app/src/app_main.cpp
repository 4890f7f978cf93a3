#include "app_main.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "main_window.hpp"
#include "smoke_shot.hpp"

namespace mossvane {

int app_main(int, char**) {
  // Before any thread exists: a child that exits while we write to its pipe
  // must fail the write, never kill the app.
  std::signal(SIGPIPE, SIG_IGN);

  auto smoke = parse_smoke_options(std::getenv("MOSSVANE_SMOKE_FRAMES"), std::getenv("MOSSVANE_SMOKE_SHOT"));
  if (!smoke) {
    std::fprintf(stderr, "[boot] %s\n", smoke.error().text().c_str());
    return 2;
  }
  WindowOptions options;
  options.smoke = std::move(*smoke);
  return run_main_window(options);
}

}  // namespace mossvane
