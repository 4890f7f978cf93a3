/*
 * Turns two macros with program paths into functions tests can call.
 */
#include "program_paths.hpp"

namespace mossvane::testing {

const char* headless_bin() { return MOSSVANE_HEADLESS_BIN; }
const char* app_bin() { return MOSSVANE_APP_BIN; }

}  // namespace mossvane::testing
