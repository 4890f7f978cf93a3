// The editor intelligence snapshot: at the end of every logic pass the
// window publishes what the agent's code-intelligence tools may read (the
// open tabs' outline symbols, the language servers' diagnostics, the last
// navigation result) as one record replaced whole under its lock. Outline
// symbols are cached per file by the tab's text revision; a changed file is
// read again at the first pass 150 ms after the pass that found it changed,
// so a file that keeps changing is parsed at most about every 150 ms, and
// serves its older symbols meanwhile.
//
// Interface thread only. Bounded per pass: at most 200 symbols and 200
// diagnostics, no file over 2,000,000 bytes parsed. Never fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "main/app.hpp"

namespace mossvane {

inline constexpr std::size_t kSnapshotSymbols = 200;
inline constexpr std::size_t kSnapshotDiagnostics = 200;
inline constexpr std::size_t kOutlineTextLimit = 2'000'000;
inline constexpr std::chrono::milliseconds kSymbolWait{150};
inline constexpr const char* kNoWorkspaceNote = "no workspace is open in the desktop editor";
inline constexpr const char* kNoTabsNote = "no editor tabs are open; symbol data is limited to open files";
inline constexpr const char* kNoDiagnosticsNote = "live language-server diagnostics are not available yet";

// A path for the tools: relative to the root with "/" separators, or the
// whole path when it lies outside.
std::string snapshot_path(const std::filesystem::path& root, const std::filesystem::path& path);

// Builds the record (and updates the view's caches).
EditorSnapshot build_editor_snapshot(App& app, std::chrono::steady_clock::time_point now);

// The logic pass's last step: build and publish.
void publish_editor_snapshot(App& app);

}  // namespace mossvane
