// The memory detail window's host: takes the memory panels' request, and
// while a memory is shown draws "memory_detail_modal" over the window with
// that memory, closing it when the memory is gone, and reveals the memory
// in the memory centre when asked.
//
// Interface thread, in the drawing pass.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void show_memory_detail_modal(App& app);

}  // namespace mossvane
