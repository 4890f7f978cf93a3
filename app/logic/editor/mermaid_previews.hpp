// The diagrams of the preview windows: one state per diagram source (keyed
// by the FNV-1a hash of its text), Pending while a job renders it, then
// Ready with its texture "mermaid-" + key or Failed for good. At most 64
// states are kept; a new one evicts the first of the map and frees its
// texture. Results posted by the jobs wait until the next content pass
// takes them in and uploads them.
//
// Interface thread; the renders run on the tabs' jobs and hand back their
// raster. A job that cannot start, or a raster larger than the display
// takes, makes the diagram Failed; the renderer's reason is kept to show.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "editor/editor_tabs.hpp"

namespace mossvane {

inline constexpr std::size_t kMermaidCacheLimit = 64;
// Content passes a pending diagram may go undrawn before its render is
// given up (its text changed, its part scrolled off or its window closed).
inline constexpr std::uint64_t kMermaidStalePasses = 120;

std::uint64_t mermaid_key(std::string_view source);
std::string mermaid_texture_name(std::uint64_t key);

struct MermaidTextures {
  // Uploads straight RGBA; false when the display refused it.
  std::function<bool(const std::string& name, int width, int height, const std::vector<std::uint8_t>& rgba)>
      upload;
  std::function<void(const std::string& name)> release;
  int max_side = 4096;
};

// The key's state; a render starts first when it has none.
MermaidPreview lookup_or_request_mermaid(EditorTabs& tabs, std::uint64_t key, std::string_view source,
                                         const MermaidTextures& textures);
// Gives up every render still out (the last preview window closed).
void give_up_mermaid_renders(EditorTabs& tabs);
// Takes in every posted result: uploaded and Ready, or Failed; first gives
// up the renders whose diagram was not drawn for kMermaidStalePasses passes.
void drain_mermaid_results(EditorTabs& tabs, const MermaidTextures& textures);

}  // namespace mossvane
