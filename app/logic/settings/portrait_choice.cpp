/*
 * Runs the image chooser and the import as one job, and removes the stored portraits directly.
 * Both paths raise `portrait_revision`, the import only when an image was stored.
 */
#include "settings/portrait_choice.hpp"

#include <system_error>

#include "platform/native_dialog.hpp"
#include "widgets/portraits.hpp"

namespace mossvane {

namespace fs = std::filesystem;

void start_portrait_choice(SettingsWindowState& state, const PanelJobs<SettingsWindowState>& jobs,
                           std::string role, std::function<std::optional<fs::path>()> pick) {
  if (state.portrait_busy || !is_valid_portrait_name(role)) return;
  state.portrait_busy = true;
  // The job owns copies of all it uses and reaches the window's state only through the handed-back
  // result, which clears the busy flag even after a cancelled choice.
  auto job = [role = std::move(role), pick = std::move(pick), jobs]() mutable {
    const std::optional<fs::path> file = pick ? pick() : run_image_picker();
    bool stored = false;
    if (file) stored = import_portrait_image(*file, role, portraits_dir_path()).has_value();
    jobs.hand_back([stored](SettingsWindowState& s) {
      s.portrait_busy = false;
      if (stored) ++s.portrait_revision;
    });
    jobs.waker->request_repaint();
  };
  if (!jobs.start(std::move(job))) state.portrait_busy = false;
}

void clear_portraits(SettingsWindowState& state) {
  // Raised before the folder check, so it changes even without a folder.
  ++state.portrait_revision;
  const auto dir = portraits_dir_path();
  if (!dir) return;
  for (const char* name : {"operator.png", "agent.png"}) {
    std::error_code ec;
    fs::remove(*dir / name, ec);
  }
}

}  // namespace mossvane
