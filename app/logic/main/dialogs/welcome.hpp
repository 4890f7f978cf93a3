// The welcome screen's controller: what one frame of the screen asks for,
// carried out in a fixed order, and the rules of what it lists.
//
// Interface thread only. Never fails: refusals and failures are reported
// by the operations the requests call.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/app.hpp"

namespace mossvane {

inline constexpr std::size_t kWelcomeRecents = 6;

// What one frame of the welcome screen hands back to its host.
struct WelcomeRequests {
  bool open_folder = false;
  bool clone_repo = false;
  bool connect_model = false;
  std::optional<std::filesystem::path> open_recent;
  std::optional<std::filesystem::path> remove_recent;
};

// The recent projects the screen lists: the first six.
std::vector<std::filesystem::path> welcome_recents(const std::vector<std::filesystem::path>& recents);
// A recent project's label: its last component, or the whole path when it
// has none (the root), as text.
std::string recent_project_label(const std::filesystem::path& folder);

// Whether a model can be used: a subscription signed in or a usable account,
// from the connection snapshot.
bool model_connected(const App& app);

// Carries out one frame's requests in order: open a folder, the clone
// dialog, the account manager, a recent project, then a removal.
void apply_welcome_requests(App& app, const WelcomeRequests& requests);

}  // namespace mossvane
