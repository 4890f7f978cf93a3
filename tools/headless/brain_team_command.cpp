// The team brain from the command line.
#include "brain_team_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brain/bundle.hpp"
#include "brain/team_promotion.hpp"
#include "brain/team_publish.hpp"
#include "command_output.hpp"

namespace mossvane::headless {

// run_brain_command routes by this test, and run_brain_team_command relies on it: there, whatever
// is not "share" is handled as promote. A third action needs a branch in that function too.
bool is_brain_team_action(std::string_view action) { return action == "promote" || action == "share"; }

// Collects options and ids in one pass, checks the workspace folder, then takes the share branch
// or falls through to promote. Ids are not counted until the action is handled, because share
// accepts none or several and promote exactly one.
int run_brain_team_command(std::string_view action, int argc, char** argv) {
  std::optional<std::filesystem::path> workspace;
  bool global = false;
  bool no_push = false;
  std::vector<std::string> ids;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--workspace") {
      if (i + 1 >= argc) return usage_error("brain", "--workspace needs a folder");
      workspace = std::filesystem::path(argv[++i]);
    } else if (arg == "--global" && action == "promote") {
      // Each flag is recognized only together with its own action, so "share --global" falls
      // through to the unknown-option error instead of being silently ignored.
      global = true;
    } else if (arg == "--no-push" && action == "share") {
      no_push = true;
    } else if (arg.rfind("--", 0) == 0) {
      return usage_error("brain", "unknown option '" + arg + "'");
    } else {
      ids.push_back(arg);
    }
  }
  if (!workspace) return usage_error("brain", "--workspace is required");
  std::error_code ec;
  std::filesystem::path root = std::filesystem::absolute(*workspace, ec).lexically_normal();
  if (ec) root = *workspace;
  // Drops the empty last component that a trailing separator leaves, so "/a/c/" is passed on as
  // "/a/c".
  if (!root.has_filename() && root.has_parent_path()) root = root.parent_path();
  if (!std::filesystem::is_directory(root, ec)) {
    return report_failure("mossvane-headless brain: --workspace " + workspace->string() +
                          " is not an existing folder");
  }

  if (action == "share") {
    std::optional<std::vector<std::string>> selection;
    // Without ids the selection stays nullopt, which the publisher can tell apart from a list. The
    // flag is inverted in the call below: --no-push passes false.
    if (!ids.empty()) selection = ids;
    auto outcome = publish_team_brain(root, selection, !no_push);
    if (!outcome) return report_failure(outcome.error().text());
    print_line(outcome->message);
    return 0;
  }

  if (ids.size() != 1) return usage_error("brain", "promote takes exactly one memory id");
  const std::string& id = ids.front();
  if (global) {
    const auto global_root = global_brain_root();
    if (!global_root) return report_failure("There is no global brain folder on this machine.");
    auto outcome = promote_memory_to_global(root, *global_root, id);
    if (!outcome) return report_failure(outcome.error().text());
    // Both results exit with 0. When the memory is already held, the message also names the id it
    // has there, which may differ from the one asked for.
    if (outcome->kind == GlobalPromotionOutcome::Kind::Promoted) {
      print_line("Promoted " + id + " to the global brain.");
    } else {
      print_line("The global brain already holds " + id + " as " + outcome->record.id + ".");
    }
    return 0;
  }
  auto record = promote_memories_to_team(root, id);
  if (!record) return report_failure(record.error().text());
  // The file is named after the returned record's id, not the id typed on the command line.
  print_line("Promoted " + id + " to the team brain as .mossvane-team/" + record->id +
             ".json; run `brain share` to publish it.");
  return 0;
}

}  // namespace mossvane::headless
