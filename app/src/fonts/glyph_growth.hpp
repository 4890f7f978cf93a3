// Glyphs made when first needed. The installed atlas starts with the base
// set (atlas_plan.hpp); every run of text the toolkit is asked to draw is
// looked over (native_text.cpp's hook), and a character its font lacks but
// one of the font's faces holds is noted (once) and a frame is asked for.
// Between frames, before the toolkit's next frame opens, the atlas is built
// again with everything noted, on a thread of its own so the window never
// stalls on FreeType (a reply in Japanese brings a few hundred glyphs at a
// time), and once built its glyphs, lookup tables and texture are moved
// into the installed atlas's fonts in place (every ImFont pointer the views
// hold stays valid) and the texture is uploaded again.
//
// Until the glyphs arrive a character is drawn as the font's fallback mark
// for a frame or two. A character no face holds is never noted.
//
// Interface thread only, except the waker, which the build thread calls.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "fonts/app_fonts.hpp"

namespace mossvane {

// Starts watching for characters `installed` (the atlas built as `fonts`,
// now the context's) lacks. `upload` puts the atlas's pixels on the GPU
// after it grew (null: the pixels stay in the atlas, for tests without GL).
// Also makes the fold for the interface font keep what these fonts reach.
void start_glyph_growth(const AppFonts& fonts, ImFontAtlas& installed,
                        std::function<void(ImFontAtlas&)> upload);

// Stops watching and waits for a build under way (before the atlas goes).
void stop_glyph_growth();

// Called, from any thread, when a build has finished or a character was
// noted: the window's repaint request.
void set_glyph_growth_waker(std::function<void()> wake);

// Notes the characters of `text` that `font` lacks and can get.
void note_drawn_text(const ImFont* font, const char* text, const char* text_end);
void note_drawn_char(const ImFont* font, char32_t c);

// Between frames: moves a finished build in, or starts one for characters
// noted since the last. With `wait`, a build is finished here and moved
// in, so the next frame draws every character noted so far. True when the
// atlas changed.
bool grow_glyphs_between_frames(bool wait = false);

// Fonts of atlases of their own (the terminal's) hear of the characters
// drawn in them that they lack: `missing` returns whether it will make
// the glyph (a frame is then asked for). Null removes the font's listener.
void set_glyph_miss_listener(const ImFont* font, std::function<bool(char32_t)> missing);

// Counts up each time the atlas changed, so layouts measured with the
// fallback glyph's width can be measured again.
std::uint64_t font_glyph_generation();

// Characters noted and not yet in the installed atlas.
bool glyph_growth_pending();

}  // namespace mossvane
