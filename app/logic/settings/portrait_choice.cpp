#include "settings/portrait_choice.hpp"

#include <system_error>

#include "main/app.hpp"
#include "platform/native_dialog.hpp"
#include "widgets/portraits.hpp"

namespace mossvane {

namespace fs = std::filesystem;

void start_portrait_choice(App& app, std::string role, std::function<std::optional<fs::path>()> pick) {
  if (app.settings_window.portrait_busy || !is_valid_portrait_name(role)) return;
  app.settings_window.portrait_busy = true;
  auto job = [role = std::move(role), pick = std::move(pick), tx = app.message_tx,
              waker = app.waker]() mutable {
    const std::optional<fs::path> file = pick ? pick() : run_image_picker();
    bool stored = false;
    if (file) stored = import_portrait_image(*file, role, portraits_dir_path()).has_value();
    tx.send([stored](App& a) {
      a.settings_window.portrait_busy = false;
      if (stored) ++a.settings_window.portrait_revision;
    });
    waker->request_repaint();
  };
  if (!spawn_app_job(app, std::move(job))) app.settings_window.portrait_busy = false;
}

void clear_portraits(App& app) {
  ++app.settings_window.portrait_revision;
  const auto dir = portraits_dir_path();
  if (!dir) return;
  for (const char* name : {"operator.png", "agent.png"}) {
    std::error_code ec;
    fs::remove(*dir / name, ec);
  }
}

}  // namespace mossvane
