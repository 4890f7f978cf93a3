/*
 * Collects the characters that drawn text needs and its font lacks, then rebuilds the atlas with
 * them in the background. Drawing fills `wanted` and raises `dirty`; grow_glyphs_between_frames
 * takes in a finished build, then starts the next, so one build runs at a time. The build thread
 * works on its own copy of the wants and leaves its fonts in a Build, under that Build's mutex.
 * Growth itself has no lock and belongs to the interface thread, while the waker has its own mutex
 * because both threads call it.
 */
#include "fonts/glyph_growth.hpp"

#include <imgui_internal.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fonts/atlas_plan.hpp"
#include "fonts/codepoint_runs.hpp"

namespace mossvane {
namespace {

// Owned jointly by Growth and the thread's lambda. `done` is set under the mutex, after `result`
// is in place.
struct Build {
  std::mutex mutex;
  bool done = false;
  AppFonts result;
};

struct Growth {
  std::shared_ptr<const AtlasPlan> plan;
  ImFontAtlas* atlas = nullptr;
  std::vector<std::pair<const ImFont*, int>> index;   // installed font -> plan font
  // One set per plan font. Nothing is removed between builds, because each build makes the atlas
  // anew and must be given the earlier characters too.
  std::vector<std::set<char32_t>> wanted;             // noted, built or not
  std::vector<std::unordered_set<char32_t>> refused;  // no face of the font holds them
  std::shared_ptr<const std::vector<std::vector<ImWchar>>> ranges;
  std::function<void(ImFontAtlas&)> upload;
  bool dirty = false;  // noted since the last build started
  std::shared_ptr<Build> build;
  // Must be joined before it is assigned over or destroyed; std::thread ends the process
  // otherwise.
  std::thread thread;
  // The last lookup, kept because text tends to come in runs of one font. A font not in `index` is
  // remembered too, as -1.
  const ImFont* last_font = nullptr;
  int last_index = -1;
};

Growth& growth() {
  static Growth g;
  return g;
}

std::mutex& wake_mutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& wake_slot() {
  static std::function<void()> wake;
  return wake;
}
void wake() {
  std::function<void()> w;
  {
    std::lock_guard lock(wake_mutex());
    // Copied out so the callback runs without the lock and may itself set another waker.
    w = wake_slot();
  }
  if (w) w();
}

std::atomic<std::uint64_t> g_generation{0};

std::vector<std::pair<const ImFont*, std::function<bool(char32_t)>>>& listeners() {
  static std::vector<std::pair<const ImFont*, std::function<bool(char32_t)>>> all;
  return all;
}

// A font of another atlas: its listener, if it has one, hears of `c`.
void tell_listener(const ImFont* font, char32_t c) {
  for (auto& [f, missing] : listeners()) {
    if (f == font) {
      // Called through a reference into the list, so `missing` must not add or remove listeners.
      if (missing(c)) wake();
      return;
    }
  }
}

int index_of(Growth& g, const ImFont* font) {
  if (font == g.last_font) return g.last_index;
  int found = -1;
  for (const auto& [f, i] : g.index) {
    if (f == font) {
      found = i;
      break;
    }
  }
  g.last_font = font;
  g.last_index = found;
  return found;
}

// Moves the glyphs and texture of `built` (the same plan, so the same
// fonts in the same order) into the installed atlas, whose ImFont objects
// the views point at.
bool move_into_installed(Growth& g, AppFonts& built) {
  ImFontAtlas& dst = *g.atlas;
  ImFontAtlas& src = *built.atlas;
  if (src.Fonts.Size != dst.Fonts.Size) {
    std::fprintf(stderr, "[mossvane] font atlas grew into another shape (%d fonts, not %d); kept as it was\n",
                 src.Fonts.Size, dst.Fonts.Size);
    return false;
  }
  // Matches fonts by position: the third font of `src` maps to the third of `dst`.
  const auto dst_of = [&](const ImFont* f) -> ImFont* {
    for (int i = 0; i < src.Fonts.Size; ++i) {
      if (src.Fonts[i] == f) return dst.Fonts[i];
    }
    return nullptr;
  };
  // The font configurations travel too: the fonts point into them, and a
  // later build of the installed atlas (the GL back end's, should the
  // texture be lost) then makes what this one made.
  dst.ConfigData.swap(src.ConfigData);
  for (ImFontConfig& config : dst.ConfigData) config.DstFont = dst_of(config.DstFont);
  // The old configurations leave with `src` and must not go on naming installed fonts.
  for (ImFontConfig& config : src.ConfigData) config.DstFont = nullptr;
  for (int i = 0; i < dst.Fonts.Size; ++i) {
    ImFont& d = *dst.Fonts[i];
    ImFont& s = *src.Fonts[i];
    d.IndexAdvanceX.swap(s.IndexAdvanceX);
    d.IndexLookup.swap(s.IndexLookup);
    d.Glyphs.swap(s.Glyphs);
    d.FallbackGlyph = s.FallbackGlyph;  // points into the glyphs just moved
    s.FallbackGlyph = nullptr;
    d.FallbackAdvanceX = s.FallbackAdvanceX;
    d.FallbackChar = s.FallbackChar;
    d.EllipsisChar = s.EllipsisChar;
    d.DotChar = s.DotChar;
    d.FontSize = s.FontSize;
    d.Ascent = s.Ascent;
    d.Descent = s.Descent;
    d.MetricsTotalSurface = s.MetricsTotalSurface;
    std::memcpy(d.Used4kPagesMap, s.Used4kPagesMap, sizeof d.Used4kPagesMap);
    d.DirtyLookupTables = false;
    // Still valid after the swap above, which exchanged the buffers without moving their elements.
    d.ConfigData = s.ConfigData;
    d.ConfigDataCount = s.ConfigDataCount;
    s.ConfigData = nullptr;
    s.ConfigDataCount = 0;
  }
  // Swapped, not copied, so the old pixels go to `src` and are released with it.
  std::swap(dst.TexPixelsAlpha8, src.TexPixelsAlpha8);
  std::swap(dst.TexPixelsRGBA32, src.TexPixelsRGBA32);
  std::swap(dst.TexPixelsUseColors, src.TexPixelsUseColors);
  dst.TexWidth = src.TexWidth;
  dst.TexHeight = src.TexHeight;
  dst.TexUvScale = src.TexUvScale;
  dst.TexUvWhitePixel = src.TexUvWhitePixel;
  std::memcpy(dst.TexUvLines, src.TexUvLines, sizeof dst.TexUvLines);
  dst.CustomRects.swap(src.CustomRects);
  for (ImFontAtlasCustomRect& rect : dst.CustomRects) rect.Font = rect.Font ? dst_of(rect.Font) : nullptr;
  dst.PackIdMouseCursors = src.PackIdMouseCursors;
  dst.PackIdLines = src.PackIdLines;
  dst.TexReady = true;
  // ImGui's configurations point at their glyph ranges without copying them, so the arrays have to
  // outlive `built`.
  g.ranges = built.ranges;
  return true;
}

void join_build(Growth& g) {
  if (g.thread.joinable()) g.thread.join();
}

// Needs the previous thread joined and `build` empty. A character noted after the copy below
// raises `dirty` again and waits for the next build.
void start_build(Growth& g) {
  GlyphWants wants(g.wanted.size());
  for (std::size_t i = 0; i < g.wanted.size(); ++i) wants[i].assign(g.wanted[i].begin(), g.wanted[i].end());
  g.dirty = false;
  auto build = std::make_shared<Build>();
  g.build = build;
  g.thread = std::thread([plan = g.plan, wants = std::move(wants), build] {
    AppFonts fonts = build_planned_fonts(plan, wants);
    {
      std::lock_guard lock(build->mutex);
      build->result = std::move(fonts);
      build->done = true;
    }
    // Comes after `done` is set, so the frame it asks for can find the build finished.
    wake();
  });
}

bool finish_build(Growth& g, bool wait) {
  if (!g.build) return false;
  {
    std::lock_guard lock(g.build->mutex);
    // The lock ends with this block, before the join: the thread needs the mutex to store its
    // result, and joining while holding it would deadlock.
    if (!g.build->done && !wait) return false;
  }
  join_build(g);
  AppFonts built = std::move(g.build->result);
  // Cleared before the result is judged, so a build that can't be used doesn't block later ones.
  g.build.reset();
  if (!built.atlas || !move_into_installed(g, built)) return false;
  if (g.upload) g.upload(*g.atlas);
  g_generation.fetch_add(1);
  // The build's scratch (FreeType's faces and bitmaps, the packing) was
  // freed in the build thread's allocator arena, which would otherwise
  // keep it resident for the life of the process.
  built = AppFonts{};
  malloc_trim(0);
  return true;
}

}  // namespace

void start_glyph_growth(const AppFonts& fonts, ImFontAtlas& installed,
                        std::function<void(ImFontAtlas&)> upload) {
  stop_glyph_growth();
  Growth& g = growth();
  if (!fonts.plan) return;
  g.plan = fonts.plan;
  g.atlas = &installed;
  g.upload = std::move(upload);
  g.ranges = fonts.ranges;
  g.wanted.assign(fonts.plan->fonts.size(), {});
  g.refused.assign(fonts.plan->fonts.size(), {});
  for (std::size_t i = 0; i < fonts.by_index.size(); ++i) {
    // Keeps the plan's numbering where a font is null: {A, null, B} gives (A, 0) and (B, 2).
    if (fonts.by_index[i] != nullptr) g.index.emplace_back(fonts.by_index[i], static_cast<int>(i));
  }
  set_ui_font_coverage(fonts.plan->text_reach);
}

void stop_glyph_growth() {
  Growth& g = growth();
  join_build(g);
  // Clears the plan, which turns noting off. The waker, the listeners and the generation count
  // live outside Growth and stay.
  g = Growth{};
}

void set_glyph_growth_waker(std::function<void()> w) {
  std::lock_guard lock(wake_mutex());
  wake_slot() = std::move(w);
}

void set_glyph_miss_listener(const ImFont* font, std::function<bool(char32_t)> missing) {
  auto& all = listeners();
  std::erase_if(all, [font](const auto& l) { return l.first == font; });
  if (font != nullptr && missing) all.emplace_back(font, std::move(missing));
}

namespace {

// `c`, which `font` lacks: noted for the atlas, or told to the font's listener.
void note_missing_char(const ImFont* font, char32_t c) {
  Growth& g = growth();
  if (c < 0x20 || c > IM_UNICODE_CODEPOINT_MAX) return;
  const int i = g.plan ? index_of(g, font) : -1;
  if (i < 0) {
    tell_listener(font, c);
    return;
  }
  const auto slot = static_cast<std::size_t>(i);
  // Either set settles the character, so can_draw is asked once per font and character however
  // often it is drawn.
  if (g.wanted[slot].count(c) != 0 || g.refused[slot].count(c) != 0) return;
  if (!g.plan->can_draw(i, c)) {
    g.refused[slot].insert(c);
    return;
  }
  g.wanted[slot].insert(c);
  // One wake per batch: three new characters in a frame ask for one repaint, and the later two
  // join the same build.
  if (!g.dirty) {
    g.dirty = true;
    wake();
  }
}

}  // namespace

void note_drawn_char(const ImFont* font, char32_t c) {
  if (font == nullptr || held_glyph(font, c) != nullptr) return;
  note_missing_char(font, c);
}

void note_drawn_text(const ImFont* font, const char* text, const char* text_end) {
  if (font == nullptr || text == nullptr || (!growth().plan && listeners().empty())) return;
  if (text_end == nullptr) text_end = text + std::strlen(text);
  const char* s = text;
  while (s < text_end) {
    if (static_cast<unsigned char>(*s) < 0x80) {
      ++s;
      continue;
    }
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, s, text_end);
    if (n <= 0) break;
    s += n;
    if (held_glyph(font, c) == nullptr) note_missing_char(font, c);
  }
}

bool grow_glyphs_between_frames(bool wait) {
  Growth& g = growth();
  if (!g.plan || g.atlas == nullptr) return false;
  bool changed = finish_build(g, wait);
  if (!g.build && g.dirty) {
    start_build(g);
    // The call stands left of `||` so that it runs even when `changed` is already true. With
    // `wait`, a running build is finished first, then one for what was noted meanwhile.
    if (wait) changed = finish_build(g, true) || changed;
  }
  return changed;
}

std::uint64_t font_glyph_generation() { return g_generation.load(); }

bool glyph_growth_pending() {
  const Growth& g = growth();
  return g.dirty || g.build != nullptr;
}

}  // namespace mossvane
