// Editor buffers for tests that start from a given text.
#pragma once

#include <string_view>

#include "editor/buffer.hpp"

namespace mossvane::testing {

// A buffer loaded with `text` the way a tab loads its file: a new history.
inline editor::EditorBuffer buffer_with(std::string_view text) {
  editor::EditorBuffer b;
  editor::replace_buffer_text(b, text);
  return b;
}

}  // namespace mossvane::testing
