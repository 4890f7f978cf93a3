/*
 * Finds which parts of an ImGui frame differ from the one before and repaints those alone.
 * FrameDamage keeps the last frame's draw lists, or only their hashes, and answers with either a
 * whole repaint or a few merged rectangles in points. The painting functions turn such a rectangle
 * into framebuffer pixels, narrow each command's clip to it and let the OpenGL backend draw.
 * FrameTarget holds the picture between frames: begin binds it, painting follows, and finish
 * copies it to the window or rest leaves the window as it is. A target that begin reports as fresh
 * has no old picture and needs a whole paint.
 */
#include "main/frame/frame_damage.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mossvane {

namespace {

// Compares bits and not numbers: 0.0 and -0.0 count as different, which costs a repaint at worst,
// while equal bytes do mean equal values.
bool same_bytes(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

// The sizes are compared first so that neither buffer is read past its end, and an empty pair
// never reaches memcmp, where the pointers may be null.
template <typename T>
bool same_vector(const std::vector<T>& a, const ImVector<T>& b) {
  return a.size() == static_cast<std::size_t>(b.Size) &&
         (a.empty() || same_bytes(a.data(), b.Data, a.size() * sizeof(T)));
}

// One triangle of a list: its command and the place of its first index.
struct Tri {
  // Points into the list's command buffer, so a Tri is good only while that buffer stands
  // unchanged.
  const ImDrawCmd* cmd;
  unsigned first;
};

// A list's buffers, whether kept from the last frame or drawn now.
struct ListView {
  // Borrowed pointers, so that the same code walks the kept std::vectors and ImGui's own buffers
  // without copying.
  const ImDrawVert* vtx;
  const ImDrawIdx* idx;
  const ImDrawCmd* cmd;
  int cmd_count;
};

// Keeps the drawing order, which the search for a common start and end in compare depends on. Only
// whole triangles count: 7 indices give 2, and none give nothing.
std::vector<Tri> triangles_of(const ListView& list) {
  std::vector<Tri> out;
  for (int c = 0; c < list.cmd_count; ++c) {
    const ImDrawCmd& cmd = list.cmd[c];
    for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) out.push_back(Tri{&cmd, cmd.IdxOffset + i});
  }
  return out;
}

// An index counts from its command's VtxOffset. With an offset of 1000 and an index of 5, the
// vertex is number 1005.
const ImDrawVert& vertex(const ListView& list, const Tri& t, unsigned k) {
  return list.vtx[t.cmd->VtxOffset + list.idx[t.first + k]];
}

// Compares the vertices themselves and not their indices, so triangles that merely moved along in
// the buffers still match. Clip and texture count too, as either changes the pixels under equal
// vertices.
bool same_triangle(const ListView& a, const Tri& ta, const ListView& b, const Tri& tb) {
  if (!same_bytes(&ta.cmd->ClipRect, &tb.cmd->ClipRect, sizeof(ImVec4))) return false;
  if (ta.cmd->TextureId != tb.cmd->TextureId) return false;
  for (unsigned k = 0; k < 3; ++k)
    if (!same_bytes(&vertex(a, ta, k), &vertex(b, tb, k), sizeof(ImDrawVert))) return false;
  return true;
}

// Grows `box` by what the triangle can paint: its extent within its clip.
void cover_triangle(const ListView& list, const Tri& t, DamageRect& box) {
  // Each side is held to the clip separately. Corners from 10 to 50 in a clip of 20 to 40 give 20
  // to 40; a triangle from 0 to 10 in that clip gives 20 to 10, which has no area by itself.
  for (unsigned k = 0; k < 3; ++k) {
    const ImVec2 p = vertex(list, t, k).pos;
    box.x0 = std::min(box.x0, std::max(p.x, t.cmd->ClipRect.x));
    box.y0 = std::min(box.y0, std::max(p.y, t.cmd->ClipRect.y));
    box.x1 = std::max(box.x1, std::min(p.x, t.cmd->ClipRect.z));
    box.y1 = std::max(box.y1, std::min(p.y, t.cmd->ClipRect.w));
  }
}

// A callback may paint anything, so its extent cannot be read from the triangles.
bool has_callback(const ImDrawList& list) {
  for (const ImDrawCmd& cmd : list.CmdBuffer)
    if (cmd.UserCallback != nullptr) return true;
  return false;
}

// Four independent lanes of a multiply and fold per 8 bytes; the tail
// byte by byte.
std::uint64_t hash_bytes(const void* data, std::size_t n, std::uint64_t h) {
  // An odd multiplier can be undone modulo 2^64, so the multiplication itself does not make two
  // different words equal.
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t lane[4] = {h, h ^ 0x243F6A8885A308D3ull, h ^ 0x13198A2E03707344ull,
                           h ^ 0xA4093822299F31D0ull};
  std::size_t i = 0;
  // Takes 32 bytes a round, 8 for each lane: 70 bytes make two rounds and leave 6 for the tail.
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) {
      std::uint64_t w = 0;
      // Copied because the data need not be aligned for an 8 byte read.
      std::memcpy(&w, p + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * kMul;
      lane[k] ^= lane[k] >> 29;
    }
  }
  // Starting from the length sets apart inputs that differ only in size. With n at 0 the data is
  // not read, so a null buffer is fine, and the seed still enters through the lanes.
  std::uint64_t out = n;
  for (std::uint64_t v : lane) out = (out ^ v) * kMul;
  for (; i < n; ++i) out = (out ^ p[i]) * kMul;
  return out ^ (out >> 32);
}

// An inside-out box: the first point added becomes all four sides, and until then has_area is
// false.
constexpr DamageRect kNothing{1e30f, 1e30f, -1e30f, -1e30f};

bool has_area(const DamageRect& r) { return r.x1 > r.x0 && r.y1 > r.y0; }

// Touching edges count, so 0 to 10 and 10 to 20 merge.
bool overlaps(const DamageRect& a, const DamageRect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

DamageRect united(const DamageRect& a, const DamageRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

// Each hash seeds the next, so one number covers vertices, indices and commands in that order. The
// commands go in as raw bytes, with their clip, texture and callback pointer.
std::uint64_t draw_list_hash(const ImDrawList& list) {
  std::uint64_t h =
      hash_bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert), 1);
  h = hash_bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx), h);
  return hash_bytes(list.CmdBuffer.Data, static_cast<std::size_t>(list.CmdBuffer.Size) * sizeof(ImDrawCmd),
                    h);
}

// Compares the frame with the kept one, then keeps this one in its place. An empty result means a
// whole paint; otherwise the rectangles are what must be repainted, and none at all means nothing
// changed. Needs a current ImGui context.
FrameDamageResult FrameDamage::compare(const ImDrawData& data, const ImVec4& clear, std::uint64_t textures) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImFontAtlas* atlas = io.Fonts;
  const ImTextureID atlas_texture = atlas ? atlas->TexID : ImTextureID{};
  // Any of these can change pixels everywhere, so no rectangles are sought. The list count comes
  // in here as well, which keeps lists_[l] in range in the loop below.
  bool full = !valid_ || !same_bytes(&display_pos_, &data.DisplayPos, sizeof(ImVec2)) ||
              !same_bytes(&display_size_, &data.DisplaySize, sizeof(ImVec2)) ||
              !same_bytes(&scale_, &data.FramebufferScale, sizeof(ImVec2)) ||
              !same_bytes(&clear_, &clear, sizeof(ImVec4)) || atlas != atlas_ ||
              atlas_texture != atlas_texture_ || textures != textures_ ||
              lists_.size() != static_cast<std::size_t>(data.CmdListsCount);

  std::vector<DamageRect> rects;
  // The lists that differ from the last frame's, to be kept anew.
  std::vector<bool> changed(static_cast<std::size_t>(std::max(data.CmdListsCount, 0)), true);
  // Filled even for a whole paint, since the next frame is compared against them.
  std::vector<std::uint64_t> hashes(changed.size());
  for (int l = 0; l < data.CmdListsCount; ++l)
    hashes[static_cast<std::size_t>(l)] = draw_list_hash(*data.CmdLists[l]);
  for (int l = 0; l < data.CmdListsCount && !full; ++l) {
    const ImDrawList& now = *data.CmdLists[l];
    const List& was = lists_[static_cast<std::size_t>(l)];
    for (int c = 0; c < now.CmdBuffer.Size && !full; ++c) full = now.CmdBuffer[c].UserCallback != nullptr;
    if (full) break;
    const bool same_hash = was.hash == hashes[static_cast<std::size_t>(l)] &&
                           was.vtx_count == static_cast<std::size_t>(now.VtxBuffer.Size) &&
                           was.idx_count == static_cast<std::size_t>(now.IdxBuffer.Size) &&
                           was.cmd_count == static_cast<std::size_t>(now.CmdBuffer.Size);
    // In this mode only hashes are kept, so a difference cannot be located and makes the whole
    // frame dirty.
    if (!rectangles_) {
      // A callback of the last frame was in a list whose hash differs now.
      full = !same_hash;
      if (!full) changed[static_cast<std::size_t>(l)] = false;
      continue;
    }
    const ListView a{was.vtx.data(), was.idx.data(), was.cmd.data(), static_cast<int>(was.cmd.size())};
    const ListView b{now.VtxBuffer.Data, now.IdxBuffer.Data, now.CmdBuffer.Data, now.CmdBuffer.Size};
    // What a callback painted last time is unknown, so neither is the area it leaves behind.
    for (int c = 0; c < a.cmd_count && !full; ++c) full = a.cmd[c].UserCallback != nullptr;
    if (full) break;
    // The hash rejects most changed lists cheaply; the bytes then confirm equality, so a collision
    // cannot hide a change.
    if (same_hash && same_vector(was.vtx, now.VtxBuffer) && same_vector(was.idx, now.IdxBuffer) &&
        same_vector(was.cmd, now.CmdBuffer)) {
      changed[static_cast<std::size_t>(l)] = false;
      continue;
    }
    const std::vector<Tri> ta = triangles_of(a);
    const std::vector<Tri> tb = triangles_of(b);
    // Counts the equal triangles at the start, then at the end; what lies between has changed.
    // From A B C D to A X Y C D, head is 1 and tail 2, leaving B as removed and X Y as added.
    std::size_t head = 0;
    while (head < ta.size() && head < tb.size() && same_triangle(a, ta[head], b, tb[head])) ++head;
    std::size_t tail = 0;
    // Subtracting head keeps the two runs apart. From A A to A A A, head is 2 and tail must stay
    // 0, so that the third A counts as added.
    while (tail < ta.size() - head && tail < tb.size() - head &&
           same_triangle(a, ta[ta.size() - 1 - tail], b, tb[tb.size() - 1 - tail]))
      ++tail;
    // The old place needs repainting as well, or something that moved or went away would leave its
    // picture behind.
    DamageRect before = kNothing;
    for (std::size_t i = head; i + tail < ta.size(); ++i) cover_triangle(a, ta[i], before);
    DamageRect after = kNothing;
    for (std::size_t i = head; i + tail < tb.size(); ++i) cover_triangle(b, tb[i], after);
    // Both boxes stay empty when only the layout of the buffers changed; nothing is painted then,
    // but the copy is still renewed below.
    if (has_area(before)) rects.push_back(before);
    if (has_area(after)) rects.push_back(after);
  }

  // Keep this frame for the next.
  valid_ = true;
  display_pos_ = data.DisplayPos;
  display_size_ = data.DisplaySize;
  scale_ = data.FramebufferScale;
  clear_ = clear;
  atlas_ = atlas;
  atlas_texture_ = atlas_texture;
  textures_ = textures;
  // A list equal to its copy keeps it; the others are kept anew (all of
  // them after a frame painted whole, which compared only some).
  lists_.resize(static_cast<std::size_t>(data.CmdListsCount));
  for (int l = 0; l < data.CmdListsCount; ++l) {
    if (!full && !changed[static_cast<std::size_t>(l)]) continue;
    const ImDrawList& now = *data.CmdLists[l];
    List& keep = lists_[static_cast<std::size_t>(l)];
    keep.hash = hashes[static_cast<std::size_t>(l)];
    keep.vtx_count = static_cast<std::size_t>(now.VtxBuffer.Size);
    keep.idx_count = static_cast<std::size_t>(now.IdxBuffer.Size);
    keep.cmd_count = static_cast<std::size_t>(now.CmdBuffer.Size);
    // Flipping the stored hash by a nonzero value means that the same list cannot match it in the
    // next frame, which this mode answers with a whole paint.
    if (!rectangles_) {
      // A callback in this frame makes the next one whole as well.
      keep.hash ^= has_callback(now) ? 0x5bd1e9955bd1e995ull : 0;
      continue;
    }
    keep.vtx.assign(now.VtxBuffer.Data, now.VtxBuffer.Data + now.VtxBuffer.Size);
    keep.idx.assign(now.IdxBuffer.Data, now.IdxBuffer.Data + now.IdxBuffer.Size);
    keep.cmd.assign(now.CmdBuffer.Data, now.CmdBuffer.Data + now.CmdBuffer.Size);
  }
  // Leaves only after the frame has been stored, or the next comparison would be made against an
  // older one.
  if (full) return {};

  // The margin, then held to the display; rectangles that touch merge.
  const float mx = kMarginPixels / std::max(data.FramebufferScale.x, 0.01f);
  // The margin is in pixels and the rectangles in points: at a scale of 2, 4 pixels are 2 points.
  // The lower limit avoids a division by zero.
  const float my = kMarginPixels / std::max(data.FramebufferScale.y, 0.01f);
  const DamageRect display{data.DisplayPos.x, data.DisplayPos.y, data.DisplayPos.x + data.DisplaySize.x,
                           data.DisplayPos.y + data.DisplaySize.y};
  std::vector<DamageRect> held;
  for (DamageRect r : rects) {
    // Rounds outward to whole points before holding to the display. With a margin of 1, a span
    // from 10.4 to 20.2 becomes 9 to 22.
    r = {std::max(std::floor(r.x0 - mx), display.x0), std::max(std::floor(r.y0 - my), display.y0),
         std::min(std::ceil(r.x1 + mx), display.x1), std::min(std::ceil(r.y1 + my), display.y1)};
    if (has_area(r)) held.push_back(r);
  }
  // Starts over after each merge, as the grown rectangle may reach one already passed. Spans 0-10,
  // 20-30 and 8-22 become 0-22 first and 0-30 in the next round. Each merge removes one rectangle,
  // so it ends.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < held.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < held.size() && !merged; ++j) {
        if (!overlaps(held[i], held[j])) continue;
        held[i] = united(held[i], held[j]);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
  }
  if (held.size() > kMaxRects) {
    DamageRect all = held.front();
    for (const DamageRect& r : held) all = united(all, r);
    held = {all};
  }
  // Most of the window changed: one whole paint is cheaper than parts.
  float area = 0;
  // After merging, the rectangles no longer overlap, so the sum counts no point twice. With more
  // than kMaxRects there is just the one around them all.
  for (const DamageRect& r : held) area += (r.x1 - r.x0) * (r.y1 - r.y0);
  if (area > 0.5f * data.DisplaySize.x * data.DisplaySize.y) return {};
  return {false, std::move(held)};
}

// Follows the OpenGL backend's own arithmetic from a clip in points, with y down, to a scissor box
// in pixels, with y up. In a display 800 high at scale 1, y from 100 to 300 becomes 500 to 700.
ScissorBox backend_scissor(const ImVec4& clip, const ImDrawData& data) {
  const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  const ImVec2 off = data.DisplayPos;
  const ImVec2 scale = data.FramebufferScale;
  const ImVec2 min((clip.x - off.x) * scale.x, (clip.y - off.y) * scale.y);
  const ImVec2 max((clip.z - off.x) * scale.x, (clip.w - off.y) * scale.y);
  if (max.x <= min.x || max.y <= min.y) return {};
  const int x = static_cast<int>(min.x);
  const int y = static_cast<int>(static_cast<float>(fb_height) - max.y);
  // Origin and size are truncated separately, as the backend does: 10.6 to 20.4 starts at 10 with
  // a width of 9 and so ends at 19, not 20.
  return {x, y, x + static_cast<int>(max.x - min.x), y + static_cast<int>(max.y - min.y)};
}

// Cuts the clip in pixels and then works back to a clip that the backend will truncate to just
// that box. Expects an area that starts at 0 or above, as framebuffer_box gives.
ImVec4 clip_within(const ImVec4& clip, const ScissorBox& area, const ImDrawData& data) {
  const ScissorBox own = backend_scissor(clip, data);
  const ScissorBox box{std::max(own.x0, area.x0), std::max(own.y0, area.y0), std::min(own.x1, area.x1),
                       std::min(own.y1, area.y1)};
  // A clip without size makes the backend skip the command.
  if (box.empty() || own.empty()) return ImVec4(0, 0, 0, 0);
  // The quarter and half pixels keep the backend's truncations on the
  // intended side of each edge, whatever the scale's rounding.
  const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  const ImVec2 off = data.DisplayPos;
  const ImVec2 scale = data.FramebufferScale;
  // A box from 10 to 20 gives 10.25 to 20.5. The backend truncates the start to 10 and the width
  // of 10.25 to 10, which is the box again.
  const float min_x = static_cast<float>(box.x0) + 0.25f;
  const float max_x = static_cast<float>(box.x1) + 0.5f;
  const float max_y = static_cast<float>(fb_height - box.y0) - 0.25f;
  const float min_y = static_cast<float>(fb_height - box.y1) - 0.5f;
  return ImVec4(min_x / scale.x + off.x, min_y / scale.y + off.y, max_x / scale.x + off.x,
                max_y / scale.y + off.y);
}

// The rectangle in framebuffer pixels counted from the lower left, as glScissor and the blit take
// them, and held to the framebuffer. A window without size gives an empty box.
ScissorBox framebuffer_box(const DamageRect& rect, const ImDrawData& data) {
  const int fb_width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  const int fb_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  if (fb_width <= 0 || fb_height <= 0) return {};
  const ScissorBox area = backend_scissor(ImVec4(rect.x0, rect.y0, rect.x1, rect.y1), data);
  return {std::max(area.x0, 0), std::max(area.y0, 0), std::min(area.x1, fb_width),
          std::min(area.y1, fb_height)};
}

// Repaints one rectangle over the picture in the bound framebuffer, which must still hold the last
// frame outside it. The draw data is changed on the way and put back before returning.
void paint_draw_data_within(ImDrawData& data, const DamageRect& rect, const ImVec4& clear) {
  const ScissorBox area = framebuffer_box(rect, data);
  if (area.empty()) return;

  // The clips in the order visited; the loop at the end walks the same way, so a single counter
  // finds them again. Without this, painting a second rectangle would start from clips already
  // narrowed to the first.
  std::vector<ImVec4> kept;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
      kept.push_back(cmd.ClipRect);
      cmd.ClipRect = clip_within(cmd.ClipRect, area, data);
    }
  }
  // glClear obeys the scissor box, so only this rectangle loses its old picture.
  glEnable(GL_SCISSOR_TEST);
  glScissor(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
  glClearColor(clear.x, clear.y, clear.z, clear.w);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ImGui_ImplOpenGL3_RenderDrawData(&data);
  std::size_t i = 0;
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) cmd.ClipRect = kept[i++];
}

// The framebuffer functions are looked up at run time. load() needs a current OpenGL context and
// reports false if one of them is missing.
struct FrameTarget::Gl {
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
  PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;

  bool load() {
    bool ok = true;
    // Casts each address to the type of the slot it fills, so name and slot must be paired
    // correctly in the calls below.
    const auto get = [&ok](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(SDL_GL_GetProcAddress(name));
      ok = ok && slot != nullptr;
    };
    get(GenFramebuffers, "glGenFramebuffers");
    get(DeleteFramebuffers, "glDeleteFramebuffers");
    get(BindFramebuffer, "glBindFramebuffer");
    get(GenRenderbuffers, "glGenRenderbuffers");
    get(DeleteRenderbuffers, "glDeleteRenderbuffers");
    get(BindRenderbuffer, "glBindRenderbuffer");
    get(RenderbufferStorage, "glRenderbufferStorage");
    get(FramebufferRenderbuffer, "glFramebufferRenderbuffer");
    get(CheckFramebufferStatus, "glCheckFramebufferStatus");
    get(BlitFramebuffer, "glBlitFramebuffer");
    return ok;
  }
};

FrameTarget::FrameTarget() = default;

// Needs the OpenGL context still current if begin ever made the objects. After a failed load both
// names are 0, so no missing function is called.
FrameTarget::~FrameTarget() {
  if (gl_ && framebuffer_) gl_->DeleteFramebuffers(1, &framebuffer_);
  if (gl_ && colour_) gl_->DeleteRenderbuffers(1, &colour_);
  delete gl_;
}

// Binds the target for painting, making it or resizing it first. On false nothing of it may be
// used for this frame. With fresh set, the contents are undefined and the caller must paint
// everything.
bool FrameTarget::begin(int width, int height, bool& fresh) {
  fresh = false;
  // broken_ is never cleared here, so a failed setup is not tried again in later frames.
  if (broken_ || width <= 0 || height <= 0) return false;
  if (!gl_) {
    gl_ = new Gl;
    if (!gl_->load()) {
      broken_ = true;
      return false;
    }
  }
  // A new size keeps both objects and only gives the renderbuffer new storage, which drops the old
  // picture.
  if (!framebuffer_ || width != width_ || height != height_) {
    if (!framebuffer_) gl_->GenFramebuffers(1, &framebuffer_);
    if (!colour_) gl_->GenRenderbuffers(1, &colour_);
    gl_->BindRenderbuffer(GL_RENDERBUFFER, colour_);
    gl_->RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl_->BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl_->BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl_->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    if (gl_->CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      // Goes back to the window's framebuffer, so that a caller painting directly does not draw
      // into the incomplete one.
      gl_->BindFramebuffer(GL_FRAMEBUFFER, 0);
      broken_ = true;
      return false;
    }
    // Recorded only once the target is complete; finish copies by these sizes.
    width_ = width;
    height_ = height;
    fresh = true;
  }
  gl_->BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  return true;
}

// Copies the whole picture to the window and leaves the window bound. Call it only after begin
// returned true, as gl_ is used unchecked.
void FrameTarget::finish() {
  gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  gl_->BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The scissor test cuts blits too, and the box left by the last painting would limit the copy.
  glDisable(GL_SCISSOR_TEST);
  gl_->BlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl_->BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Copies the given boxes only, so the window's back buffer must already hold the right pixels
// everywhere else. The boxes count from the lower left, as framebuffer_box returns them.
void FrameTarget::finish(const std::vector<ScissorBox>& boxes) {
  gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  gl_->BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  for (const ScissorBox& b : boxes)
    if (!b.empty())
      gl_->BlitFramebuffer(b.x0, b.y0, b.x1, b.y1, b.x0, b.y0, b.x1, b.y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl_->BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Ends a frame without copying: the window is bound again and keeps what it has.
void FrameTarget::rest() { gl_->BindFramebuffer(GL_FRAMEBUFFER, 0); }

}  // namespace mossvane
