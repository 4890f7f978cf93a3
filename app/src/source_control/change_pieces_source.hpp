// The Source Control views' group header, status badge letter and line
// count chip as `ChangeListPieces`, for hosts that lend them to other
// panels (the composer's Git changes drawer).
//
// Any thread may build it; its pieces draw on the interface thread.
// Never fails.
#pragma once

#include "widgets/change_pieces.hpp"

namespace mossvane {

ChangeListPieces source_control_change_pieces();

}  // namespace mossvane
