/*
 * Turns diagram sources into textures without holding up the interface. The first request for a
 * key records a Pending state and starts a job, which posts its result into a queue; each drain
 * counts as one pass, gives up the renders no longer drawn, and uploads what the queue holds. A
 * diagram's state and its running render sit in two maps under the same key, and a flag shared
 * with the job tells it to stop. That flag has to be set before the render's entry is erased,
 * since the entry is the way to it.
 */
#include "editor/mermaid_previews.hpp"

#include <memory>
#include <vector>

#include "base/hash.hpp"
#include "base/perf.hpp"
#include "editor/mermaid/mermaid_render.hpp"

namespace mossvane {

namespace {

// Tells the key's job to stop; its entry goes too, so a diagram drawn
// again asks anew.
void give_up_render(EditorPreviews& p, std::uint64_t key) {
  auto render = p.mermaid_renders.find(key);
  if (render == p.mermaid_renders.end()) return;
  render->second.given_up->store(true);
  p.mermaid_renders.erase(render);
  auto state = p.mermaid_previews.find(key);
  if (state != p.mermaid_previews.end() && state->second.stage == MermaidStage::Pending)
    p.mermaid_previews.erase(state);
}

// Drops the first entry of the map (its texture with it) to make room.
void make_room(EditorPreviews& p, const MermaidTextures& textures) {
  if (p.mermaid_previews.size() < kMermaidCacheLimit) return;
  // The first entry is the one with the lowest key, not the oldest. The key is copied because it
  // is still needed once the entry is gone.
  auto first = p.mermaid_previews.begin();
  const std::uint64_t key = first->first;
  if (first->second.stage == MermaidStage::Ready && textures.release)
    textures.release(mermaid_texture_name(key));
  p.mermaid_previews.erase(first);
  if (auto render = p.mermaid_renders.find(key); render != p.mermaid_renders.end()) {
    render->second.given_up->store(true);
    p.mermaid_renders.erase(render);
  }
}

}  // namespace

std::uint64_t mermaid_key(std::string_view source) { return fnv1a64(source); }

std::string mermaid_texture_name(std::uint64_t key) { return "mermaid-" + std::to_string(key); }

MermaidPreview lookup_or_request_mermaid(EditorTabs& tabs, std::uint64_t key, std::string_view source,
                                         const MermaidTextures& textures) {
  EditorPreviews& p = tabs.previews;
  if (auto it = p.mermaid_previews.find(key); it != p.mermaid_previews.end()) {
    if (auto render = p.mermaid_renders.find(key); render != p.mermaid_renders.end())
      render->second.drawn_pass = p.mermaid_pass;
    return it->second;
  }
  // Room is made before the new entry goes in; afterwards the new one could itself be the first of
  // the map and be evicted.
  make_room(p, textures);
  p.mermaid_channel = true;
  p.mermaid_previews[key] = MermaidPreview{MermaidStage::Pending, 0, 0, {}};
  MermaidRender& render = p.mermaid_renders[key];
  render.drawn_pass = p.mermaid_pass;
  perf_count("mermaid_worker", 1);
  // The job may outlive this call, so it owns copies of what it needs: the source as a string, and
  // a share in the flag, which stays valid after the render's entry is erased.
  const bool started =
      tabs.jobs.start([post = tabs.jobs.post, waker = tabs.jobs.waker, key, source = std::string(source),
                       font = p.mermaid_font_path, max_side = textures.max_side, given_up = render.given_up] {
        MermaidResult result{key, std::nullopt, {}};
        auto raster =
            mermaid::render_mermaid_diagram(source, font, max_side, [&given_up] { return given_up->load(); });
        if (raster) {
          result.image =
              PreviewRaster{raster->width, raster->height, std::move(raster->rgba), std::move(raster->links)};
        } else {
          result.reason = raster.error().text();
        }
        // A given-up render's result would only fill the cache unasked.
        if (given_up->load()) return;
        if (post) {
          auto shared = std::make_shared<MermaidResult>(std::move(result));
          post([shared](EditorTabs& t) { t.previews.mermaid_results.push_back(std::move(*shared)); });
        }
        if (waker) waker->request_repaint();
      });
  if (!started) {
    p.mermaid_renders.erase(key);
    p.mermaid_previews[key] = MermaidPreview{MermaidStage::Failed, 0, 0, {}};
  }
  return p.mermaid_previews[key];
}

void give_up_mermaid_renders(EditorTabs& tabs) {
  EditorPreviews& p = tabs.previews;
  while (!p.mermaid_renders.empty()) give_up_render(p, p.mermaid_renders.begin()->first);
}

void drain_mermaid_results(EditorTabs& tabs, const MermaidTextures& textures) {
  EditorPreviews& p = tabs.previews;
  ++p.mermaid_pass;
  // Collected first, because giving up a render erases from the map being walked.
  std::vector<std::uint64_t> stale;
  for (const auto& [key, render] : p.mermaid_renders) {
    // Drawn last in pass 5, a render is given up in pass 126, where the difference is 121.
    if (p.mermaid_pass - render.drawn_pass > kMermaidStalePasses) stale.push_back(key);
  }
  for (std::uint64_t key : stale) give_up_render(p, key);
  while (!p.mermaid_results.empty()) {
    MermaidResult result = std::move(p.mermaid_results.front());
    // Popped before the check below, or a dropped result would stay at the front and the loop
    // would not end. A result is dropped only when neither a render nor a state is left for its
    // key.
    p.mermaid_results.pop_front();
    // A result of a render given up meanwhile is dropped.
    if (p.mermaid_renders.erase(result.key) == 0 && !p.mermaid_previews.contains(result.key)) continue;
    MermaidPreview value{MermaidStage::Failed, 0, 0, std::move(result.reason)};
    const std::string name = mermaid_texture_name(result.key);
    // The upload comes last in the chain, so it is tried only for a raster that fits. Whatever
    // stops the chain leaves the value Failed.
    if (result.image && result.image->width <= textures.max_side &&
        result.image->height <= textures.max_side && textures.upload &&
        textures.upload(name, result.image->width, result.image->height, result.image->rgba)) {
      value = MermaidPreview{MermaidStage::Ready, result.image->width, result.image->height, {},
                             std::move(result.image->links)};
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
