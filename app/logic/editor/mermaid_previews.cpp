#include "editor/mermaid_previews.hpp"

#include <memory>

#include "base/hash.hpp"
#include "base/perf.hpp"
#include "editor/mermaid/mermaid_render.hpp"

namespace mossvane {

namespace {

// Drops the first entry of the map (its texture with it) to make room.
void make_room(EditorPreviews& p, const MermaidTextures& textures) {
  if (p.mermaid_previews.size() < kMermaidCacheLimit) return;
  auto first = p.mermaid_previews.begin();
  if (first->second.stage == MermaidStage::Ready && textures.release)
    textures.release(mermaid_texture_name(first->first));
  p.mermaid_previews.erase(first);
}

}  // namespace

std::uint64_t mermaid_key(std::string_view source) { return fnv1a64(source); }

std::string mermaid_texture_name(std::uint64_t key) { return "mermaid-" + std::to_string(key); }

MermaidPreview lookup_or_request_mermaid(EditorTabs& tabs, std::uint64_t key, std::string_view source,
                                         const MermaidTextures& textures) {
  EditorPreviews& p = tabs.previews;
  if (auto it = p.mermaid_previews.find(key); it != p.mermaid_previews.end()) return it->second;
  make_room(p, textures);
  p.mermaid_channel = true;
  p.mermaid_previews[key] = MermaidPreview{MermaidStage::Pending, 0, 0};
  perf_count("mermaid_worker", 1);
  const bool started =
      tabs.jobs.start([post = tabs.jobs.post, waker = tabs.jobs.waker, key, source = std::string(source),
                       font = p.mermaid_font_path, max_side = textures.max_side] {
        MermaidResult result{key, std::nullopt};
        if (auto raster = mermaid::render_mermaid_diagram(source, font, max_side))
          result.image = PreviewRaster{raster->width, raster->height, std::move(raster->rgba)};
        if (post) {
          auto shared = std::make_shared<MermaidResult>(std::move(result));
          post([shared](EditorTabs& t) { t.previews.mermaid_results.push_back(std::move(*shared)); });
        }
        if (waker) waker->request_repaint();
      });
  if (!started) p.mermaid_previews[key] = MermaidPreview{MermaidStage::Failed, 0, 0};
  return p.mermaid_previews[key];
}

void drain_mermaid_results(EditorTabs& tabs, const MermaidTextures& textures) {
  EditorPreviews& p = tabs.previews;
  while (!p.mermaid_results.empty()) {
    MermaidResult result = std::move(p.mermaid_results.front());
    p.mermaid_results.pop_front();
    MermaidPreview value{MermaidStage::Failed, 0, 0};
    const std::string name = mermaid_texture_name(result.key);
    if (result.image && result.image->width <= textures.max_side &&
        result.image->height <= textures.max_side && textures.upload &&
        textures.upload(name, result.image->width, result.image->height, result.image->rgba)) {
      value = MermaidPreview{MermaidStage::Ready, result.image->width, result.image->height};
    }
    auto existing = p.mermaid_previews.find(result.key);
    if (existing == p.mermaid_previews.end()) {
      make_room(p, textures);
    } else if (existing->second.stage == MermaidStage::Ready && value.stage != MermaidStage::Ready &&
               textures.release) {
      textures.release(name);
    }
    p.mermaid_previews[result.key] = value;
  }
}

}  // namespace mossvane
