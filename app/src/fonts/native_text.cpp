#include "fonts/native_text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "fonts/glyph_growth.hpp"

namespace mossvane {

const ImFontGlyph* held_glyph(const ImFont* font, char32_t c) {
  const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
  if (glyph == nullptr && c == static_cast<char32_t>(font->FallbackChar)) glyph = font->FallbackGlyph;
  return glyph;
}

namespace {

struct RegisteredNativeFaces {
  const ImFont* base = nullptr;
  std::vector<NativeFace> faces;
};

// A handful of faces: a list searched in order is quicker than a map.
std::vector<RegisteredNativeFaces>& native_face_list() {
  static std::vector<RegisteredNativeFaces> faces;
  return faces;
}

// Where a glyph of the scaled face lands when drawn from its copy: the pen
// moves by the scaled advance; the bitmap is centred on that advance and
// put on whole pixels, its baseline on the scaled face's baseline.
struct NativePlacement {
  const ImFont* base;
  const ImFont* native;
  float scale;
  float baseline;  // from the line's top, the scaled face's

  NativePlacement(const ImFont* b, const ImFont* n, float size)
      : base(b), native(n), scale(size / b->FontSize), baseline(std::round(b->Ascent) * scale) {}

  // The glyph to draw for `wanted` (the scaled face's, fallback included)
  // and its quad for a pen at (x, y). False for a glyph the copy lacks.
  bool quad(const ImFontGlyph& wanted, float x, float y, const ImFontGlyph*& drawn, ImVec2& min,
            ImVec2& max) const {
    drawn = held_glyph(native, wanted.Codepoint);
    // The copy may get it later (the scaled face draws it meanwhile).
    if (drawn == nullptr) note_drawn_char(native, wanted.Codepoint);
    if (drawn == nullptr || !drawn->Visible) return false;
    const float slot = wanted.AdvanceX * scale;
    min.x = std::round(x + (slot - drawn->AdvanceX) * 0.5f + drawn->X0);
    min.y = std::round(y + baseline) - std::round(native->Ascent) + drawn->Y0;
    max.x = min.x + (drawn->X1 - drawn->X0);
    max.y = min.y + (drawn->Y1 - drawn->Y0);
    return true;
  }
};

// The toolkit's text loop (line skipping, word wrap, coarse and fine
// clipping) with each glyph placed by `NativePlacement`; a glyph the copy
// lacks (the icons) is drawn scaled, as the toolkit would.
void render_native(ImDrawList* dl, const NativePlacement& place, ImVec2 pos, ImU32 col, const ImVec4& clip,
                   const char* text, const char* text_end, float wrap_width, bool fine_clip) {
  const ImFont* base = place.base;
  const float scale = place.scale;
  pos.x = std::floor(pos.x);
  pos.y = std::floor(pos.y);
  float x = pos.x;
  float y = pos.y;
  if (y > clip.w) return;
  const float line_height = base->FontSize * scale;
  const bool wrap = wrap_width > 0.0f;
  const char* wrap_eol = nullptr;

  const char* s = text;
  if (!wrap) {
    while (y + line_height < clip.y && s < text_end) {
      const void* nl = std::memchr(s, '\n', static_cast<std::size_t>(text_end - s));
      s = nl ? static_cast<const char*>(nl) + 1 : text_end;
      y += line_height;
    }
    if (text_end - s > 10000) {
      // Reserve only for the lines that can show.
      const char* e = s;
      float ye = y;
      while (ye < clip.w && e < text_end) {
        const void* nl = std::memchr(e, '\n', static_cast<std::size_t>(text_end - e));
        e = nl ? static_cast<const char*>(nl) + 1 : text_end;
        ye += line_height;
      }
      text_end = e;
    }
  }
  if (s == text_end) return;

  const int vtx_max = static_cast<int>(text_end - s) * 4;
  const int idx_max = static_cast<int>(text_end - s) * 6;
  const int idx_expected = dl->IdxBuffer.Size + idx_max;
  dl->PrimReserve(idx_max, vtx_max);
  ImDrawVert* vtx = dl->_VtxWritePtr;
  ImDrawIdx* idx = dl->_IdxWritePtr;
  unsigned int vtx_index = dl->_VtxCurrentIdx;
  const ImU32 col_untinted = col | ~IM_COL32_A_MASK;

  while (s < text_end) {
    if (wrap) {
      if (wrap_eol == nullptr) {
        wrap_eol = base->CalcWordWrapPositionA(scale, s, text_end, wrap_width - (x - pos.x));
        if (wrap_eol == s) ++wrap_eol;  // too narrow for anything: one character a line
      }
      if (s >= wrap_eol) {
        x = pos.x;
        y += line_height;
        wrap_eol = nullptr;
        while (s < text_end) {
          const char c = *s;
          if (ImCharIsBlankA(c)) {
            ++s;
          } else if (c == '\n') {
            ++s;
            break;
          } else {
            break;
          }
        }
        continue;
      }
    }
    unsigned int c = static_cast<unsigned char>(*s);
    if (c < 0x80) {
      ++s;
    } else {
      s += ImTextCharFromUtf8(&c, s, text_end);
      if (c == 0) break;
    }
    if (c < 32) {
      if (c == '\n') {
        x = pos.x;
        y += line_height;
        if (y > clip.w) break;
        continue;
      }
      if (c == '\r') continue;
    }
    const ImFontGlyph* glyph = base->FindGlyph(static_cast<ImWchar>(c));
    if (glyph == nullptr) continue;
    const float advance = glyph->AdvanceX * scale;
    if (glyph->Visible) {
      const ImFontGlyph* drawn = nullptr;
      ImVec2 a;
      ImVec2 b;
      if (!place.quad(*glyph, x, y, drawn, a, b)) {
        drawn = glyph;
        a = ImVec2(x + glyph->X0 * scale, y + glyph->Y0 * scale);
        b = ImVec2(x + glyph->X1 * scale, y + glyph->Y1 * scale);
      }
      if (a.x <= clip.z && b.x >= clip.x) {
        float u1 = drawn->U0;
        float v1 = drawn->V0;
        float u2 = drawn->U1;
        float v2 = drawn->V1;
        if (fine_clip) {
          if (a.x < clip.x) {
            u1 = u1 + (1.0f - (b.x - clip.x) / (b.x - a.x)) * (u2 - u1);
            a.x = clip.x;
          }
          if (a.y < clip.y) {
            v1 = v1 + (1.0f - (b.y - clip.y) / (b.y - a.y)) * (v2 - v1);
            a.y = clip.y;
          }
          if (b.x > clip.z) {
            u2 = u1 + ((clip.z - a.x) / (b.x - a.x)) * (u2 - u1);
            b.x = clip.z;
          }
          if (b.y > clip.w) {
            v2 = v1 + ((clip.w - a.y) / (b.y - a.y)) * (v2 - v1);
            b.y = clip.w;
          }
          if (a.y >= b.y) {
            x += advance;
            continue;
          }
        }
        const ImU32 tint = drawn->Colored ? col_untinted : col;
        idx[0] = static_cast<ImDrawIdx>(vtx_index);
        idx[1] = static_cast<ImDrawIdx>(vtx_index + 1);
        idx[2] = static_cast<ImDrawIdx>(vtx_index + 2);
        idx[3] = static_cast<ImDrawIdx>(vtx_index);
        idx[4] = static_cast<ImDrawIdx>(vtx_index + 2);
        idx[5] = static_cast<ImDrawIdx>(vtx_index + 3);
        vtx[0] = ImDrawVert{ImVec2(a.x, a.y), ImVec2(u1, v1), tint};
        vtx[1] = ImDrawVert{ImVec2(b.x, a.y), ImVec2(u2, v1), tint};
        vtx[2] = ImDrawVert{ImVec2(b.x, b.y), ImVec2(u2, v2), tint};
        vtx[3] = ImDrawVert{ImVec2(a.x, b.y), ImVec2(u1, v2), tint};
        vtx += 4;
        idx += 6;
        vtx_index += 4;
      }
    }
    x += advance;
  }
  // Give back what blanks and clipped glyphs did not use.
  dl->VtxBuffer.Size = static_cast<int>(vtx - dl->VtxBuffer.Data);
  dl->IdxBuffer.Size = static_cast<int>(idx - dl->IdxBuffer.Data);
  dl->CmdBuffer[dl->CmdBuffer.Size - 1].ElemCount -= static_cast<unsigned int>(idx_expected - dl->IdxBuffer.Size);
  dl->_VtxWritePtr = vtx;
  dl->_IdxWritePtr = idx;
  dl->_VtxCurrentIdx = vtx_index;
}

}  // namespace

void set_native_faces(const ImFont* base, std::vector<NativeFace> faces) {
  auto& all = native_face_list();
  std::erase_if(all, [base](const RegisteredNativeFaces& r) { return r.base == base; });
  if (base == nullptr || faces.empty()) return;
  std::sort(faces.begin(), faces.end(), [](const NativeFace& a, const NativeFace& b) { return a.size < b.size; });
  all.push_back(RegisteredNativeFaces{base, std::move(faces)});
}

void clear_native_faces() { native_face_list().clear(); }

namespace {

TextRunObserver g_text_run_observer = nullptr;
// Above zero while the toolkit draws a control's label inside its frame.
int g_control_label_depth = 0;

}  // namespace

void set_text_run_observer(TextRunObserver observer) { g_text_run_observer = observer; }

namespace {

void observe_text_run(ImDrawList* dl, const ImFont* font, float size, const ImVec2& pos, const char* text,
                      const char* text_end, float wrap_width, const ImVec4* fine_clip) {
  if (g_text_run_observer == nullptr || font == nullptr || text == nullptr) return;
  if (text_end == nullptr) text_end = text + std::strlen(text);
  if (text != text_end)
    g_text_run_observer(dl, font, size, pos, text, text_end, wrap_width, fine_clip, g_control_label_depth > 0);
}

void enter_control_label() { ++g_control_label_depth; }
void leave_control_label() { --g_control_label_depth; }

}  // namespace

const ImFont* native_face_for(const ImFont* base, float size) {
  if (base == nullptr || !(size < base->FontSize - 0.25f)) return nullptr;
  for (const RegisteredNativeFaces& r : native_face_list()) {
    if (r.base != base) continue;
    const NativeFace* best = nullptr;
    for (const NativeFace& f : r.faces) {
      // Half a pixel either way; a size between two copies takes the smaller.
      if (std::fabs(f.size - size) <= 0.5f && (best == nullptr || std::fabs(f.size - size) < std::fabs(best->size - size)))
        best = &f;
    }
    return best ? best->font : nullptr;
  }
  return nullptr;
}

}  // namespace mossvane

// The linker's wrapped entry points (see the header). The names are the
// toolkit's mangled symbols with the linker's "__wrap_" and "__real_".
extern "C" {
// ImDrawList::AddText(const ImFont*, float, const ImVec2&, ImU32, const char*, const char*, float, const ImVec4*)
void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList*, const ImFont*, float,
                                                                         const ImVec2&, ImU32, const char*,
                                                                         const char*, float, const ImVec4*);
// ImFont::RenderChar(ImDrawList*, float, ImVec2, ImU32, ImWchar) const
void __real__ZNK6ImFont10RenderCharEP10ImDrawListf6ImVec2jj(const ImFont*, ImDrawList*, float, ImVec2, ImU32,
                                                            ImWchar);

void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* dl, const ImFont* font,
                                                                         float size, const ImVec2& pos, ImU32 col,
                                                                         const char* text, const char* text_end,
                                                                         float wrap_width,
                                                                         const ImVec4* fine_clip) {
  const ImFont* shown = font ? font : dl->_Data->Font;
  const float shown_size = size == 0.0f ? dl->_Data->FontSize : size;
  if ((col & IM_COL32_A_MASK) != 0) {
    mossvane::observe_text_run(dl, shown, shown_size, pos, text, text_end, wrap_width, fine_clip);
    // Characters the atlas lacks are made for a later frame.
    mossvane::note_drawn_text(shown, text, text_end);
  }
  const ImFont* native = mossvane::native_face_for(shown, shown_size);
  if (native == nullptr || (col & IM_COL32_A_MASK) == 0 || text == nullptr) {
    __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(dl, font, size, pos, col, text, text_end,
                                                                      wrap_width, fine_clip);
    return;
  }
  if (text_end == nullptr) text_end = text + std::strlen(text);
  if (text == text_end) return;
  ImVec4 clip = dl->_CmdHeader.ClipRect;
  if (fine_clip != nullptr) {
    clip.x = std::max(clip.x, fine_clip->x);
    clip.y = std::max(clip.y, fine_clip->y);
    clip.z = std::min(clip.z, fine_clip->z);
    clip.w = std::min(clip.w, fine_clip->w);
  }
  mossvane::render_native(dl, mossvane::NativePlacement(shown, native, shown_size), pos, col, clip, text, text_end,
                          wrap_width, fine_clip != nullptr);
}

// ImDrawList::AddText(const ImVec2&, ImU32, const char*, const char*): the
// toolkit's own form forwards inside its archive, out of the linker's reach.
void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* dl, const ImVec2& pos, ImU32 col,
                                                    const char* text, const char* text_end) {
  __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(dl, nullptr, 0.0f, pos, col, text, text_end,
                                                                      0.0f, nullptr);
}

// ImGui::RenderTextClipped(const ImVec2&, const ImVec2&, const char*, const char*, const ImVec2*,
// const ImVec2&, const ImRect*): how the toolkit's controls draw their
// labels inside their frames, marked for the observer.
void __real__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect(const ImVec2&, const ImVec2&,
                                                                           const char*, const char*,
                                                                           const ImVec2*, const ImVec2&,
                                                                           const ImRect*);

void __wrap__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect(const ImVec2& pos_min,
                                                                           const ImVec2& pos_max,
                                                                           const char* text, const char* text_end,
                                                                           const ImVec2* text_size_if_known,
                                                                           const ImVec2& align,
                                                                           const ImRect* clip_rect) {
  mossvane::enter_control_label();
  __real__ZN5ImGui17RenderTextClippedERK6ImVec2S2_PKcS4_PS1_S2_PK6ImRect(pos_min, pos_max, text, text_end,
                                                                        text_size_if_known, align, clip_rect);
  mossvane::leave_control_label();
}

void __wrap__ZNK6ImFont10RenderCharEP10ImDrawListf6ImVec2jj(const ImFont* font, ImDrawList* dl, float size,
                                                            ImVec2 pos, ImU32 col, ImWchar c) {
  if ((col & IM_COL32_A_MASK) != 0) mossvane::note_drawn_char(font, c);
  const ImFont* native = size >= 0.0f ? mossvane::native_face_for(font, size) : nullptr;
  const ImFontGlyph* glyph = native ? font->FindGlyph(c) : nullptr;
  if (glyph == nullptr) {
    __real__ZNK6ImFont10RenderCharEP10ImDrawListf6ImVec2jj(font, dl, size, pos, col, c);
    return;
  }
  if (!glyph->Visible) return;
  const mossvane::NativePlacement place(font, native, size);
  const ImFontGlyph* drawn = nullptr;
  ImVec2 a;
  ImVec2 b;
  if (!place.quad(*glyph, std::floor(pos.x), std::floor(pos.y), drawn, a, b)) {
    __real__ZNK6ImFont10RenderCharEP10ImDrawListf6ImVec2jj(font, dl, size, pos, col, c);
    return;
  }
  if (drawn->Colored) col |= ~IM_COL32_A_MASK;
  dl->PrimReserve(6, 4);
  dl->PrimRectUV(a, b, ImVec2(drawn->U0, drawn->V0), ImVec2(drawn->U1, drawn->V1), col);
}
}
