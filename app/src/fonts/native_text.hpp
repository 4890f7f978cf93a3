// Small text drawn from faces rasterised at their own pixel size.
//
// The views draw small labels by asking for an atlas face at a smaller
// size, and the toolkit scales that face's glyphs down: a stroke one texel
// tall then covers less than a pixel and falls between two rows (the 10 px
// minus becomes two faint rows; a digit's stem spreads over two columns).
// Here every text the toolkit draws passes through one place: when the
// face has a copy rasterised near the asked size, each glyph takes its
// bitmap from that copy, placed on whole pixels, while the pen still moves
// by the scaled face's own advances. Every measured layout (the scaled
// face's text sizes, wrapping, carets) so stays exactly as measured.
//
// The hook is the linker's: the app's executables wrap the toolkit's text
// entry points (`ImDrawList::AddText` both forms, `ImFont::RenderChar`), so
// the toolkit's own widgets and every view's direct call take this path.
// Faces without small copies (the terminal's, the display face) are drawn
// by the toolkit unchanged.
//
// Interface thread only, like the rest of the toolkit.
#pragma once

#include <imgui.h>

#include <vector>

namespace mossvane {

// A copy of a face rasterised at `size` pixels.
struct NativeFace {
  float size = 0;
  const ImFont* font = nullptr;
};

// The copies of `base`, smallest first; replaces what `base` had. An empty
// list drops it.
void set_native_faces(const ImFont* base, std::vector<NativeFace> faces);

// Forgets every face, before the atlas holding them is freed.
void clear_native_faces();

// The glyph `font` holds for `c`, or null: the toolkit's exact lookup, which
// also finds the fallback glyph where a copy's lookup table stops short of
// it (the tables of the small faces' copies end at their last other glyph).
const ImFontGlyph* held_glyph(const ImFont* font, char32_t c);

// The copy that draws `base` at `size`, or null when the toolkit's scaled
// face does: sizes at or above the face's own, and sizes more than half a
// pixel from every copy.
const ImFont* native_face_for(const ImFont* base, float size);

// Told of every visible run of text the toolkit is asked to draw, in the
// face and pixel size it is drawn in (never null), before it is drawn: the
// test probe's map of the window's texts. `fine_clip` is the caller's own
// clip, or null; `control_label` tells a toolkit control's label drawn
// inside the control's frame (a button's, a selectable's, a combo's
// preview), which that clip cuts without an ellipsis, from a text its
// caller scrolls inside a clip on purpose (a field's).
using TextRunObserver = void (*)(ImDrawList* dl, const ImFont* font, float size, const ImVec2& pos,
                                 const char* text, const char* text_end, float wrap_width,
                                 const ImVec4* fine_clip, bool control_label);
// Installs (or, with null, removes) the observer.
void set_text_run_observer(TextRunObserver observer);

}  // namespace mossvane
