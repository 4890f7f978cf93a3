/*
 * Gives tests the checkout's folder, taken from the MOSSVANE_SOURCE_DIR macro.
 */
#include "checkout_paths.hpp"

namespace mossvane::testing {

std::filesystem::path source_dir() { return MOSSVANE_SOURCE_DIR; }

}  // namespace mossvane::testing
