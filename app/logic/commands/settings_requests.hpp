// What the settings window asks of the rest of the window: the things its
// buttons start that belong to another panel or to the host (a prompt for
// the agent's composer, the feedback and release-notes dialogs, a
// screenshot, the update check and download, the transcript purge, a theme
// file in the editor). The window fills one record while it draws; the
// host carries it out right after the window, in the same frame.
//
// Interface thread; plain values. Nothing fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mossvane {

struct SettingsRequests {
  // Put into the composer (not sent), focus it and show the agent panel.
  std::optional<std::string> agent_prompt;
  // Open the report & feedback dialog, its last notice cleared.
  bool open_report = false;
  bool open_release_notes = false;
  // Save a screenshot of the window (the window closed first).
  bool screenshot = false;
  // Start the update check, or the download of the update found.
  bool check_for_updates = false;
  bool download_update = false;
  // Purge the open workspace's saved chat transcripts (confirmed).
  bool purge_transcripts = false;
  // Open this theme file in an editor tab and show the editor.
  std::optional<std::filesystem::path> open_theme_file;
};

}  // namespace mossvane
