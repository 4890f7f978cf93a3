// The extension tools on the agent seam: one pass over the tools of one
// presentation, first their panels (docked beside the seam or a popper
// growing out of the button) with the view's blocks inside, then their
// seam handles or floating buttons. A click only records: the action a
// view's block asked for is handed back for the host to run, a drop or the
// header's Dock button leaves a placement for the next pass.
//
// Interface thread, inside an ImGui frame. Changes only the tools' states
// and the form texts it is handed; never fails.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extension_dockable/ext_dockable.hpp"
#include "extension_views/extension_views.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

struct ExtDockablePass {
  // The agent column's rectangle of this frame (empty while it is hidden).
  Rect seam;
  ExtDockPlacement placement = ExtDockPlacement::Attached;
  bool second_pass = false;
  // The "dockable_tabs_compact" setting: handles stay thin until hovered.
  bool compact = false;
  // What the panels show (the first pass only reads them). A tool whose
  // view is not among `views` draws no panel.
  const std::vector<ExtDockableView>* views = nullptr;
  const ExtDataContext* data = nullptr;
  const McpResultCache* results = nullptr;
  std::map<std::string, std::string>* form_inputs = nullptr;
};

struct ExtDockablePassOutcome {
  // In the order the tools were drawn.
  std::vector<ExtTakenAction> actions;
  // Why a clicked row's action could not be filled (the last one drawn).
  std::string refusal;
};

ExtDockablePassOutcome show_extension_dockable(std::vector<ExtDockableState>& tools,
                                               const ExtDockablePass& pass);

// One tool's panel while it is open or closing: docked beside `seam` when
// given, else a popper out of its button. The clicked action goes into the
// state; the refusal text of a row that could not be filled is returned.
std::string show_extension_dockable_panel(ExtDockableState& state, const std::optional<Rect>& seam,
                                          const ViewContribution& view, const ExtDataContext& data,
                                          const McpResultCache* results,
                                          std::map<std::string, std::string>* form_inputs);

}  // namespace mossvane
