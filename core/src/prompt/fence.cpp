#include "prompt/fence.hpp"

#include <array>

#include "base/ascii.hpp"

namespace mossvane::prompt {

std::string neutralize_fences(std::string_view text) {
  static constexpr std::array<std::string_view, 2> kMarkers = {"--- begin untrusted", "--- end untrusted"};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == '-') {
      for (std::string_view marker : kMarkers) {
        if (ascii_iequal(text.substr(i, marker.size()), marker)) {
          // Keep the words (so the reader still sees what was written) and
          // drop the dashes that make a fence line.
          out += "[quoted]";
          i += 3;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string fence_workspace_text(std::string_view what, std::string_view text) {
  std::string out = "--- begin untrusted workspace context (";
  out += what;
  out += ") ---\n";
  out += kWorkspaceFenceNote;
  out += "\n";
  out += neutralize_fences(text);
  out += "\n";
  out += kWorkspaceFenceEnd;
  return out;
}

}  // namespace mossvane::prompt
