// The project scan and the first-open bootstrap from the command line.
#include "project_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "brain/bootstrap.hpp"
#include "brain/project_scan.hpp"
#include "command_output.hpp"

namespace mossvane::headless {

const char* const kProjectUsage =
    "  project     the read-only project scan of a workspace\n"
    "              project scan --workspace DIR [--runbook | --bootstrap]\n"
    "              prints the snapshot as JSON; --runbook prints the setup runbook it would\n"
    "              file; --bootstrap runs the first-open job and prints the ids it filed\n";

namespace {

// Each list is set to an empty array before it is filled, so a scan that finds nothing still
// prints the key with [] and readers need not test for a missing key.
Json snapshot_json(const ProjectSnapshot& snapshot) {
  Json out = Json::object();
  out["name"] = snapshot.name;
  out["languages"] = Json::array();
  for (const LanguageHit& l : snapshot.languages)
    out["languages"].push_back({{"name", l.name}, {"samples", l.samples}});
  out["structure"] = Json::array();
  for (const StructureHit& s : snapshot.structure)
    out["structure"].push_back({{"label", s.label}, {"path", s.path}});
  out["manifests"] = Json::array();
  for (const ManifestHit& m : snapshot.manifests)
    out["manifests"].push_back(
        {{"label", m.label}, {"path", m.path}, {"detail", json_text_or_null(m.detail)}});
  out["setup_docs"] = Json::array();
  for (const SetupDoc& d : snapshot.setup_docs)
    out["setup_docs"].push_back({{"path", d.path}, {"label", d.label}});
  out["setup_files"] = Json::array();
  for (const SetupFile& f : snapshot.setup_files)
    out["setup_files"].push_back({{"path", f.path}, {"label", f.label}});
  out["commands"] = Json::array();
  for (const ProjectCommand& c : snapshot.commands) {
    out["commands"].push_back(
        {{"command", c.command}, {"source", c.source}, {"kind", std::string(command_kind_label(c.kind))}});
  }
  return out;
}

// Writes by length, so the output does not depend on a terminating null. It adds no newline;
// callers append one where they need it.
void print_escaped(const std::string& text) {
  const std::string escaped = escape_controls(text, true);
  std::fwrite(escaped.data(), 1, escaped.size(), stdout);
}

}  // namespace

// All argument checks come before any work, so a usage error leaves the workspace unscanned and
// the first-open job not started.
int run_project_command(int argc, char** argv) {
  if (argc < 1 || std::string_view(argv[0]) != "scan")
    return usage_error("project", "expected 'scan'", kProjectUsage);
  std::optional<std::filesystem::path> workspace;
  bool runbook = false;
  bool bootstrap = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--workspace") {
      if (i + 1 >= argc) return usage_error("project", "--workspace needs a folder", kProjectUsage);
      // Taking the value here moves i past it, so it is never read as an option: `--workspace
      // --runbook` names a folder called --runbook.
      workspace = std::filesystem::path(argv[++i]);
    } else if (arg == "--runbook") {
      runbook = true;
    } else if (arg == "--bootstrap") {
      bootstrap = true;
    } else {
      return usage_error("project", "unknown argument '" + std::string(arg) + "'", kProjectUsage);
    }
  }
  if (!workspace) return usage_error("project", "--workspace is required", kProjectUsage);
  // Each flag selects a different output, and the bootstrap branch returns before the runbook flag
  // would be looked at.
  if (runbook && bootstrap)
    return usage_error("project", "--runbook and --bootstrap exclude each other", kProjectUsage);
  std::error_code ec;
  // The error_code overload does not throw, so a missing path, a plain file and a path that cannot
  // be examined all end in this one message.
  if (!std::filesystem::is_directory(*workspace, ec))
    return usage_error("project", "no such folder '" + workspace->string() + "'", kProjectUsage);
  // From /home, the argument a/../b becomes /home/b. If the conversion fails, the next line falls
  // back to the path as typed.
  std::filesystem::path root = std::filesystem::absolute(*workspace, ec).lexically_normal();
  if (ec) root = *workspace;

  // Returns the ids from the job's own report and never reaches the scan_project call below.
  if (bootstrap) {
    const FirstOpenScanReport report = run_first_open_scan_job(root);
    print_escaped(dump_json(Json{{"artifact_id", json_text_or_null(report.artifact_id)},
                                 {"memory_id", json_text_or_null(report.memory_id)}}) +
                  "\n");
    return 0;
  }
  const ProjectSnapshot snapshot = scan_project(root);
  // The + binds tighter than the conditional, so the newline is added to the JSON only; the
  // runbook text is printed just as it was returned.
  print_escaped(runbook ? bootstrap_runbook_text(snapshot) : dump_json(snapshot_json(snapshot), 2) + "\n");
  return 0;
}

}  // namespace mossvane::headless
