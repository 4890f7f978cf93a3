// The built programs the end-to-end tests drive. Kept out of the test sources
// (see checkout_paths.hpp) so their objects don't depend on the build folder.
#pragma once

namespace mossvane::testing {

const char* headless_bin();
const char* app_bin();

}  // namespace mossvane::testing
