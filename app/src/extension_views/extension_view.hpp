// Draws one extension view: its header (or body text), then its blocks in
// manifest order (key-value pairs, cards, meters, lists, buttons, tables,
// forms, trees) inside a scroll area, with the view's own buttons under it,
// and reports the action the operator clicked this frame (the last one
// drawn wins). The sidebar's extension view and the dockable panels host
// it; the confirmation asked before an extension's command runs is drawn
// here too.
//
// Interface thread, inside an ImGui window. It changes only the form texts
// it is handed; nothing here writes files or starts work.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "extension_views/extension_views.hpp"

namespace mossvane {

struct ExtViewContext {
  const ViewContribution* view = nullptr;
  std::string extension_id;
  std::string extension_name;
  bool show_header = true;
  const ExtDataContext* data = nullptr;
  // The view's result store (none: bound blocks show "Loading…").
  const McpResultCache* results = nullptr;
  // The form texts (none: forms are not drawn).
  std::map<std::string, std::string>* form_inputs = nullptr;
};

struct ExtViewClick {
  std::optional<ExtAction> action;
  // Set instead when the clicked row's action could not be filled from it.
  std::string refusal;
};

ExtViewClick show_extension_rows(const ExtViewContext& context);

enum class RunCommandChoice : std::uint8_t { None, Cancel, RunOnce, Trust };
// The consent dialog over the window for a waiting command: the exact
// command, the extension's name and folder, and the three answers.
RunCommandChoice show_run_command_confirmation(const RunCommandConfirmation& ask);

}  // namespace mossvane
