// A texture of the window's one texture cache as the controllers see it:
// an opaque handle and the picture's size (for cropping), and the call
// screen's four portrait slots. The drawing side turns the handle back
// into the toolkit's texture id.
//
// Plain values: any thread. Nothing fails.
#pragma once

#include <cstdint>
#include <optional>

namespace mossvane {

struct TextureRef {
  std::uint64_t id = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TextureRef&) const = default;
};

// The operator's and the generic agent's pictures: the stored files of the
// portraits folder and the built-in ones that stand in for them.
struct PortraitSlots {
  std::optional<TextureRef> operator_file;        // "operator.png"
  std::optional<TextureRef> operator_builtin;     // "operator-idle"
  std::optional<TextureRef> agent_file;           // "agent.png"
  std::optional<TextureRef> placeholder_builtin;  // "vexil-placeholder"
  bool operator==(const PortraitSlots&) const = default;
};

}  // namespace mossvane
