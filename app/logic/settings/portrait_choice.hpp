// The General page's portrait buttons: choosing an image for the agent or
// the operator (the chooser and the import, which scales the image to fit
// 256 × 256 and stores "{role}.png" in the portraits folder, run as one job
// so the frame never waits) and clearing both custom portraits. The
// call-screen wells reload the files when `portrait_revision` changes.
//
// Interface thread for the calls; the work runs on the panel's jobs, its
// result handed back to the window's state. Failures (no configuration
// folder, an unreadable image) change nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "settings/settings_window.hpp"

namespace mossvane {

// Chooses and imports a portrait for `role` ("agent" or "operator").
// `pick` stands in for the desktop's chooser (tests); empty: the chooser.
void start_portrait_choice(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs,
                           std::string role, std::function<std::optional<std::filesystem::path>()> pick = {});

// Removes "operator.png" and "agent.png" from the portraits folder; missing
// files are passed over.
void clear_portraits(SettingsWindowState& state);

}  // namespace mossvane
