// The host's half of the command palette: what the file finder copies from
// the application when Ctrl+P opens it (the index's shared list, its
// version, busy flag and error, the editor's recent files, most recent
// first), the opening through the frame's `open_palette` seam, and carrying
// out a chosen action. The command list is empty until the palette's
// commands are built; the file finder's `OpenFile` is carried out here.
//
// Interface thread only. Never fails.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "command_palette/palette.hpp"

namespace mossvane {

struct App;

PaletteIndexCopy palette_index_copy(const App& app);
// Ctrl+P (`files_mode`), Ctrl+Shift+P or the commands pill.
void open_palette(App& app, bool files_mode);
// The commands listed in this frame.
std::vector<PaletteAction> build_palette_commands(const App& app);
// Carries out the chosen action in the frame it was chosen.
void run_palette_action(App& app, const PaletteAction& action);

// The palette's per-frame pass (the view's `show_command_palette`).
using ShowPalette =
    std::function<std::optional<PaletteAction>(PaletteState&, const std::vector<PaletteAction>&)>;
// The palette's step of the drawing pass: while open, the list built and
// shown under the span "main.commands" and a pick carried out in this
// frame; while closed, shown with no commands and anything it returns
// dropped.
void run_palette_frame(App& app, const ShowPalette& show);

// Installs `open_palette` in the frame's drawing seams.
void install_palette_host(App& app);

}  // namespace mossvane
