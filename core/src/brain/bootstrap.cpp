/*
 * Turns a project scan into a Markdown runbook and a short fact memory, files both in the brain
 * and then runs the upkeep. run_first_open_scan_job drives it: file_bootstrap looks for an earlier
 * runbook, scans, builds the texts and writes the artifact before the memory. The health pass and
 * the index opening follow, and the gate is released last. The text builders depend on the
 * snapshot alone, so equal snapshots give equal texts.
 */
#include "brain/bootstrap.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/best_effort.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/brain_ops.hpp"
#include "brain/consolidate.hpp"
#include "brain/index.hpp"
#include "memory/artifact_create.hpp"
#include "memory/guides.hpp"
#include "memory/store.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// U+2014 between one blank on each side.
constexpr std::string_view kDash = " \xE2\x80\x94 ";

// Caps for the memory text only; the runbook lists every entry. With six setup docs, the memory
// names the first four.
constexpr std::size_t kMemoryDocs = 4;
constexpr std::size_t kMemoryCommands = 6;
constexpr std::size_t kMemorySetupFiles = 5;

// Order of the command sections in the runbook. The commands of a kind left out of this list would
// vanish from the runbook without a word, because the fallback line appears only when there are no
// commands at all.
constexpr std::array<CommandKind, 8> kRunbookKindOrder = {
    CommandKind::Install, CommandKind::Run,    CommandKind::Build, CommandKind::Test,
    CommandKind::Check,   CommandKind::Format, CommandKind::Lint,  CommandKind::Other};

// Works for any entry type with a path member. The count is a ceiling, so a shorter list comes
// back whole.
template <class Entry>
std::vector<std::string> first_paths(const std::vector<Entry>& entries, std::size_t count) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < entries.size() && i < count; ++i) paths.push_back(entries[i].path);
  return paths;
}

}  // namespace

bool bootstrap_snapshot_is_empty(const ProjectSnapshot& snapshot) {
  return snapshot.languages.empty() && snapshot.manifests.empty() && snapshot.setup_docs.empty() &&
         snapshot.setup_files.empty() && snapshot.commands.empty();
}

// Appends the sections in a fixed order. Docs, setup files and commands each have a fallback line
// for when they are empty; the project snapshot section has none. The golden text in the tests
// matches this output byte for byte, so a change of wording has to be made in both places.
std::string bootstrap_runbook_text(const ProjectSnapshot& snapshot) {
  std::string out = "# " + std::string(kBootstrapTitlePrefix);
  // A name of blanks only trims to nothing, and the title then ends without "for".
  const std::string_view name = trim_unicode(snapshot.name);
  if (!name.empty()) out += " for " + std::string(name);
  out +=
      "\n\nThis runbook was auto-generated from a read-only workspace scan when Mossvane first opened the "
      "project. It is meant to give an agent or a newly-joining developer the fastest path to understanding "
      "how "
      "this codebase is configured, built, and launched. Confirm the details below against the linked docs "
      "before relying on them.\n";

  out += "\n## What to read first\n";
  for (const SetupDoc& doc : snapshot.setup_docs)
    out += "- `" + doc.path + "`" + std::string(kDash) + doc.label + "\n";
  if (snapshot.setup_docs.empty()) {
    out +=
        "- No obvious setup docs were detected. Look for project-specific onboarding notes before assuming "
        "the "
        "default commands are complete.\n";
  }

  out += "\n## Project snapshot\n";
  if (!snapshot.languages.empty()) {
    std::vector<std::string> names;
    for (const LanguageHit& language : snapshot.languages) names.push_back(language.name);
    out += "- Languages detected: " + join_strings(names, ", ") + ".\n";
  }
  if (!snapshot.manifests.empty()) {
    out += "- Package/config manifests:\n";
    // The optional detail follows the label after a comma, as in "(npm, package `lantern`)";
    // without it the line reads "(Make)".
    for (const ManifestHit& m : snapshot.manifests) {
      out += "  - `" + m.path + "` (" + m.label + (m.detail ? ", " + *m.detail : std::string()) + ")\n";
    }
  }
  if (!snapshot.structure.empty()) {
    out += "- Notable structure:\n";
    for (const StructureHit& s : snapshot.structure)
      out += "  - `" + s.path + "`" + std::string(kDash) + s.label + "\n";
  }

  out += "\n## Setup-sensitive files and directories\n";
  for (const SetupFile& f : snapshot.setup_files)
    out += "- `" + f.path + "`" + std::string(kDash) + f.label + "\n";
  if (snapshot.setup_files.empty()) {
    out +=
        "- No obvious env/config/database scaffolding was detected. If startup needs secrets or services, "
        "document them once confirmed.\n";
  }

  out += "\n## Candidate commands\n";
  // One pass over all commands for each kind groups them without sorting, so commands of the same
  // kind keep the order of the snapshot.
  for (const CommandKind kind : kRunbookKindOrder) {
    bool heading = false;
    for (const ProjectCommand& c : snapshot.commands) {
      if (c.kind != kind) continue;
      // The heading waits for the first command of its kind, so a kind without commands leaves no
      // empty section.
      if (!heading) {
        out += "\n### " + capitalize_label(command_kind_label(kind)) + "\n";
        heading = true;
      }
      out += "- `" + c.command + "`";
      if (!c.source.empty()) out += std::string(kDash) + "from `" + c.source + "`";
      out += "\n";
    }
  }
  if (snapshot.commands.empty()) {
    out +=
        "- No install/build/run/test commands were detected. Add the real commands after validating the "
        "project "
        "manually.\n";
  }

  out += "\n## What to confirm next\n";
  out +=
      "- Verify which command(s) are the canonical local startup path, especially if multiple apps or "
      "services "
      "were detected.\n";
  out +=
      "- Capture any required secrets, env-file copying, appsettings overrides, database bootstrap, and "
      "external "
      "service prerequisites once confirmed.\n";
  out +=
      "- If the docs disagree with detected defaults, prefer the docs and update `AGENTS.md` or this "
      "artifact "
      "with the resolved truth.\n";
  return out;
}

// Collects whole sentences and joins them with single spaces, so a part with nothing to say leaves
// no gap behind.
std::string bootstrap_memory_text(const ProjectSnapshot& snapshot) {
  std::vector<std::string> parts = {
      "First-open scan captured how this repo is configured, built, and launched. Read the Project setup "
      "bootstrap runbook and linked docs before guessing commands."};
  if (!snapshot.setup_docs.empty())
    parts.push_back("Docs: " + join_strings(first_paths(snapshot.setup_docs, kMemoryDocs), ", ") + ".");
  std::vector<std::string> commands;
  for (const ProjectCommand& c : snapshot.commands) {
    // Counts the commands already accepted, not those looked at: a lint or format command takes
    // none of the six places. The order is that of the snapshot, not of kRunbookKindOrder.
    if (commands.size() == kMemoryCommands) break;
    if (c.kind == CommandKind::Run || c.kind == CommandKind::Build || c.kind == CommandKind::Test ||
        c.kind == CommandKind::Install)
      commands.push_back(c.command);
  }
  if (!commands.empty()) parts.push_back("Candidate commands: " + join_strings(commands, "; ") + ".");
  if (!snapshot.setup_files.empty())
    parts.push_back(
        "Setup files: " + join_strings(first_paths(snapshot.setup_files, kMemorySetupFiles), ", ") + ".");
  return join_strings(parts, " ");
}

std::vector<std::string> bootstrap_linked_files(const ProjectSnapshot& snapshot) {
  std::vector<std::string> files;
  for (const SetupDoc& doc : snapshot.setup_docs) files.push_back(doc.path);
  for (const ManifestHit& m : snapshot.manifests) files.push_back(m.path);
  for (const SetupFile& f : snapshot.setup_files) files.push_back(f.path);
  // std::unique drops only neighbouring duplicates, so the sort has to come first. A path listed
  // both as a manifest and as a setup file is then kept once.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

namespace {

// Steps 1-7: scan and file what is due. May throw; the caller still runs
// the upkeep.
FirstOpenScanReport file_bootstrap(const fs::path& root, const ProjectScanner& scan) {
  FirstOpenScanReport report;
  // Every open runs this; a project filed before skips the walk.
  if (find_setup_bootstrap_artifact(root)) return report;
  // An empty std::function tests false, which selects the real scanner.
  const ProjectSnapshot snapshot = scan ? scan(root) : scan_project(root);
  // Nothing is written for an empty snapshot, so the next open finds no runbook and scans again.
  if (bootstrap_snapshot_is_empty(snapshot)) return report;

  ArtifactProvenance provenance;
  provenance.evidence = {"Generated from a read-only workspace scan on first open."};
  provenance.linked_files = bootstrap_linked_files(snapshot);
  const Result<Artifact> artifact = create_artifact(
      root, "Project setup bootstrap for " + snapshot.name, ArtifactKind::Runbook,
      bootstrap_runbook_text(snapshot), {std::string(kBootstrapTag), "setup", "onboarding", "auto-generated"},
      provenance, ArtifactSource::manual());
  // The memory sends its reader to the runbook, so without a filed runbook no memory is written
  // either.
  if (!artifact) return report;
  report.artifact_id = artifact->id;

  // The runbook may have been deleted while its memory stayed. Looking for the tag keeps a refiled
  // runbook from adding a second memory.
  const std::vector<MemoryRecord> memories = load_project_memories_or_empty(root);
  const bool remembered = std::any_of(memories.begin(), memories.end(), [](const MemoryRecord& m) {
    return std::find(m.tags.begin(), m.tags.end(), kBootstrapTag) != m.tags.end();
  });
  if (remembered) return report;
  const Result<MemoryRecord> memory = remember_memory(root, MemoryKind::Fact, bootstrap_memory_text(snapshot),
                                                      {std::string(kBootstrapTag), "setup", "onboarding"});
  // A failed memory write leaves memory_id empty, while the report still carries the artifact's
  // id.
  if (memory) report.memory_id = memory->id;
  return report;
}

}  // namespace

FirstOpenScanReport run_first_open_scan_job(const fs::path& root, std::optional<OpenJobTicket> gate,
                                            const ProjectScanner& scan) {
  // Assigned only when file_bootstrap returns normally; if it throws, the report stays empty.
  FirstOpenScanReport report;
  // A failed scan or write files nothing; the upkeep below, and the gate's
  // release, still happen.
  best_effort([&] { report = file_bootstrap(root, scan); });
  // Each step has its own best_effort, so a failure in one does not keep the next from running.
  best_effort([&] { (void)run_brain_health_pass(root); });
  // Comes after the filing so that the index is opened over a brain that already holds the new
  // runbook and memory.
  best_effort([&] { (void)open_brain_index(root); });
  // Released only now, so that waiting warm-ups start after the filing and the upkeep. With no
  // ticket this does nothing.
  gate.reset();
  return report;
}

}  // namespace mossvane
