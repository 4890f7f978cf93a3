// The backup export and restore dialogs: their bodies (what to include or
// bring in, the projects and their folders, the buttons) and the host that
// shows whichever is open every frame and carries out its buttons.
//
// Interface thread, inside an ImGui frame. Nothing fails here; failures of
// the checks land in the backup status shown on the Data & Backup page.
#pragma once

#include <cstddef>
#include <optional>

#include "main/dialogs/backup_dialogs.hpp"

namespace mossvane {

struct App;

struct ExportDialogButtons {
  bool export_pressed = false;
  bool cancel = false;
};
ExportDialogButtons show_export_dialog(ExportDialog& dialog, bool global_brain_available);

struct RestoreDialogButtons {
  std::optional<std::size_t> folder_request;
  bool import_pressed = false;
  bool replace_anyway = false;
  bool back = false;
  bool cancel = false;
};
RestoreDialogButtons show_restore_dialog(RestoreDialog& dialog);

// Shows the open dialogs as modals ("backup_export_modal",
// "backup_import_modal") that only their own buttons close.
void show_backup_dialogs(App& app);

}  // namespace mossvane
