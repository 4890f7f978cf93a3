// Where the checkout and the built programs lie, for tests that read fixtures,
// pinned npm peers or run the programs. The paths are compiled into one small
// file so that the many test sources stay the same across checkouts and ccache
// can share their objects.
#pragma once

#include <filesystem>

namespace mossvane::testing {

std::filesystem::path source_dir();

}  // namespace mossvane::testing
