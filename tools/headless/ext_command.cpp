/*
 * Puts two registry operations behind headless commands, adding only argument checks, printing and
 * exit codes. Both functions check argc first and return 2 on a wrong count, before any extension
 * code runs. Listing treats load errors as part of its output, while a refused trust is a failure
 * of the command and goes to stderr.
 */
#include "ext_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "command_output.hpp"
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
  // Without DIR the optional stays empty, so the loader is told there is no workspace instead of
  // being given the current folder.
  if (argc == 1) workspace = std::filesystem::path(argv[0]);
  const ExtensionLoad load = load_all_extensions(global_extensions_dir(), workspace);
  for (const LoadedExtension& e : load.extensions) {
    print_fields({e.scope == ExtensionScope::Project ? "project" : "global", e.manifest.id, e.manifest.name,
                  e.dir.string()});
  }
  // The literal "error" stands where the rows above have project or global, so a reader can sort
  // the rows by their first field.
  for (const ExtensionLoadError& error : load.errors) print_fields({"error", error.label, error.message});
  return 0;
}

int run_ext_trust_command(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "mossvane-headless ext-trust: expected one extension folder\n");
    return 2;
  }
  // On success the result holds a path, which the last line prints beside the folder as it was
  // typed.
  auto project = trust_extension_folder(argv[0]);
  if (!project) {
    std::fprintf(stderr, "mossvane-headless ext-trust: %s\n", project.error().text().c_str());
    return 1;
  }
  print_line(std::string("trusted ") + argv[0] + " for " + project->string());
  return 0;
}

}  // namespace mossvane::headless
