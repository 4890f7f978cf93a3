#include "ext_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "extensions/agent_tools.hpp"
#include "extensions/registry.hpp"
#include "extensions/share_pack.hpp"

namespace mossvane::headless {

const char* const kExtUsage =
    "  ext-list    ext-list [DIR]\n"
    "              the extensions of the per-user folder and of workspace DIR, merged and in\n"
    "              name order, one per line (project|global, id, name, folder), then one line\n"
    "              per load error (\"error\", folder name, message)\n"
    "  ext-trust   ext-trust EXTENSION_DIR\n"
    "              trusts the commands of the project extension in EXTENSION_DIR\n"
    "              (<project>/.mossvane/extensions/<name>) as its extension.json now stands\n";

int run_ext_list_command(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "mossvane-headless ext-list: expected at most one workspace folder\n");
    return 2;
  }
  std::optional<std::filesystem::path> workspace;
  if (argc == 1) workspace = std::filesystem::path(argv[0]);
  const ExtensionLoad load = load_all_extensions(global_extensions_dir(), workspace);
  for (const LoadedExtension& e : load.extensions) {
    std::printf("%s\t%s\t%s\t%s\n", e.scope == ExtensionScope::Project ? "project" : "global",
                e.manifest.id.c_str(), e.manifest.name.c_str(), e.dir.string().c_str());
  }
  for (const ExtensionLoadError& error : load.errors) {
    std::printf("error\t%s\t%s\n", error.label.c_str(), error.message.c_str());
  }
  return 0;
}

int run_ext_trust_command(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "mossvane-headless ext-trust: expected one extension folder\n");
    return 2;
  }
  auto project = trust_extension_folder(argv[0]);
  if (!project) {
    std::fprintf(stderr, "mossvane-headless ext-trust: %s\n", project.error().text().c_str());
    return 1;
  }
  std::printf("trusted %s for %s\n", argv[0], project->string().c_str());
  return 0;
}

}  // namespace mossvane::headless
