// What the editor keeps between frames for its previews: the image tabs'
// decoded pictures waiting for their texture, the markdown preview
// windows' parts, text cache and full-render choice, and the diagram
// states with the results of their renders not yet taken in.
//
// Interface thread only; jobs reach it through the tabs' posted results.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/mermaid/mermaid_render.hpp"

namespace mossvane {

struct ImagePreview {
  enum class Stage : std::uint8_t {
    Loading,  // the read and decode run on a job
    Decoded,  // pixels wait for the window to upload them
    Shown,    // the window's texture cache holds the texture
    Failed,   // `error` says why
  };
  Stage stage = Stage::Loading;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight RGBA rows while Decoded
  std::string error;
  // Which read this entry waits for (a Reload starts a new one).
  std::uint64_t load_id = 0;
};

struct PreviewPart {
  enum class Kind : std::uint8_t { Markdown, Mermaid };
  Kind kind = Kind::Markdown;
  // Every line, the last included, ends with a line feed.
  std::string text;
  std::uint32_t measured = 0;
  float height = 0;
  // The last estimate and the width it was made for (an estimate reads
  // the whole part, so it is made again only when the width changes).
  float estimate = 0;
  float estimate_width = -1;
};

struct PreviewWindowState {
  std::vector<PreviewPart> parts;
  std::uint64_t revision = 0;
};

struct PreviewTextEntry {
  std::string text;
  std::uint64_t revision = 1;
};

enum class MermaidStage : std::uint8_t { Pending, Ready, Failed };
struct MermaidPreview {
  MermaidStage stage = MermaidStage::Pending;
  // Ready: the texture "mermaid-" + key of this size.
  int width = 0;
  int height = 0;
  // Failed: why, when the renderer said (shown under the unavailable line).
  std::string reason;
  // Ready: the nodes' web links, in texture pixels.
  std::vector<mermaid::RasterLink> links;
};

// A render still out: the flag its job reads to give up, and the content
// pass that last drew its diagram.
struct MermaidRender {
  std::shared_ptr<std::atomic<bool>> given_up = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t drawn_pass = 0;
};

// Straight RGBA rows of a decoded picture or a finished diagram.
struct PreviewRaster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  std::vector<mermaid::RasterLink> links;
};
// A diagram's render: its raster, or none when it failed.
struct MermaidResult {
  std::uint64_t key = 0;
  std::optional<PreviewRaster> image;
  std::string reason;  // why there is no image
};

struct EditorPreviews {
  // Image tabs, by "file://" + path.
  std::map<std::string, ImagePreview> images;
  std::uint64_t next_image_load = 1;

  std::map<std::filesystem::path, PreviewWindowState> preview_window_state;
  std::map<std::filesystem::path, PreviewTextEntry> preview_text_cache;
  // Previewed files whose disk text is being read.
  std::set<std::filesystem::path> text_reads;
  std::optional<std::pair<std::filesystem::path, std::uint64_t>> full_preview;
  // A copy of the shown tab's text at a version (taken once per edit).
  std::filesystem::path shown_path;
  std::uint64_t shown_tab = 0;
  std::uint64_t shown_revision = 0;
  std::string shown_text;

  std::map<std::uint64_t, MermaidPreview> mermaid_previews;
  // Results posted by the render jobs, taken in by the next content pass;
  // `mermaid_channel` is set once the first render was asked for.
  std::deque<MermaidResult> mermaid_results;
  bool mermaid_channel = false;
  // Renders out, by key, and the count of content passes so far: a render
  // whose diagram no pass drew for a while, or whose preview closed, is
  // given up.
  std::map<std::uint64_t, MermaidRender> mermaid_renders;
  std::uint64_t mermaid_pass = 0;
  // The text face the diagrams are painted with (the window's own).
  std::string mermaid_font_path;
};

}  // namespace mossvane
