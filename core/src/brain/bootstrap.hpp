// The first-open bootstrap: when a workspace is opened, a background job
// scans the project read-only and, the first time it finds something worth
// knowing, files a "Project setup bootstrap" runbook in the artifact library
// with one short fact memory pointing to it. Every open then runs the brain
// health pass and refreshes the recall index, and releases the first-open
// gate (brain/open_jobs.hpp) that index warm-ups wait for.
//
// Threads: the job runs on its own thread; the artifact and memory writes
// take the brain write lock inside the store operations.
// Failures: silent. The gate is released on every path, exceptions
// included.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brain/open_jobs.hpp"
#include "brain/project_scan.hpp"

namespace mossvane {

// The runbook's Markdown text for a snapshot.
std::string bootstrap_runbook_text(const ProjectSnapshot& snapshot);
// The fact memory's text: what to read first and the candidate commands.
std::string bootstrap_memory_text(const ProjectSnapshot& snapshot);
// Setup documents, manifests and setup files, in byte order, once each.
std::vector<std::string> bootstrap_linked_files(const ProjectSnapshot& snapshot);
// Nothing worth a runbook: no languages, manifests, setup docs, setup files
// or commands (notable folders alone are not enough).
bool bootstrap_snapshot_is_empty(const ProjectSnapshot& snapshot);

// What one run of the job filed.
struct FirstOpenScanReport {
  std::optional<std::string> artifact_id;
  std::optional<std::string> memory_id;
};

using ProjectScanner = std::function<ProjectSnapshot(const std::filesystem::path&)>;

// Scans the workspace, files the runbook and its memory when due, then runs
// the health pass, opens the recall index and releases `gate` (the count the
// opening raised for this job). `scan` stands in for `scan_project` in tests.
FirstOpenScanReport run_first_open_scan_job(const std::filesystem::path& root,
                                            std::optional<OpenJobTicket> gate = std::nullopt,
                                            const ProjectScanner& scan = nullptr);

}  // namespace mossvane
