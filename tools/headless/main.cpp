// mossvane-headless: drives the core without a window (end-to-end tests,
// benchmarks, diagnostics).
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kUsage =
    "usage: mossvane-headless <command> [options]\n"
    "\n"
    "commands:\n"
    "  help        print this text\n";
}

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "mossvane-headless: unknown command '%s'\n\n%s", argv[1], kUsage);
  return 2;
}
