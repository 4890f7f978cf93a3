// The Source Control views' group header, status badge letter and line
// count chip as `ChangeRowPainters`, for hosts that lend them to other
// panels (the composer's Git changes drawer).
//
// Any thread may build it; its painters draw on the interface thread.
// Never fails.
#pragma once

#include "widgets/change_row_painters.hpp"

namespace mossvane {

ChangeRowPainters source_control_change_painters();

}  // namespace mossvane
