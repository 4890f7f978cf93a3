/*
 * Paints the canvas back to front into the window's draw list: grid, campaign boxes, links, then
 * cards. `paint_blueprint` first hashes what the picture depends on; on a match it replays stored
 * triangles, otherwise the painters run and are recorded. `g_recording` joins the two halves: a
 * painter about to draw something that moves closes the current piece, notes a step and opens the
 * next piece behind it. Frames with a recent status change are painted without recording. The
 * replay is one static object, so this code relies on being called from a single thread.
 */
#include "board/board_blueprint_paint.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "base/utf8.hpp"
#include "board/board_canvas.hpp"
#include "board/board_geometry.hpp"
#include "board/board_model.hpp"
#include "board/board_widget_rules.hpp"
#include "board/board_widgets.hpp"
#include "board/campaign_rows.hpp"
#include "brain/missions.hpp"
#include "portraits/avatar_uploads.hpp"
#include "widgets/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

constexpr Rgba kCanvasFill = rgb(17, 25, 33);
constexpr Rgba kGridLine = rgb(29, 43, 52);
constexpr Rgba kStandaloneAccent = rgb(140, 147, 161);
// The fourth value is alpha, so a little of the box's tint shows through this fill.
constexpr Rgba kHeaderFill{15, 23, 30, 230};
constexpr Rgba kNodeFill{26, 36, 46, 242};
constexpr Rgba kNodeCountText{143, 158, 153, 230};
constexpr Rgba kNodeOpenShare{217, 153, 71, 217};
constexpr Rgba kTitleText = rgb(238, 244, 241);
constexpr Rgba kRowText = rgb(159, 176, 170);
constexpr Rgba kNextText = rgb(159, 200, 192);
constexpr Rgba kCardBody = rgb(27, 38, 48);
constexpr Rgba kLiveCyan = rgb(90, 209, 230);
constexpr Rgba kGreen = rgb(57, 217, 138);
constexpr Rgba kAmber = rgb(255, 180, 84);
constexpr Rgba kRed = rgb(255, 107, 107);
constexpr Rgba kViolet = rgb(157, 140, 255);
constexpr Rgba kDimLink{27, 63, 69, 77};
constexpr Rgba kWhite = rgb(255, 255, 255);

// The upper limit is applied last and wins should the limits ever cross, a case `std::clamp`
// leaves undefined.
float clamp_size(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

ImVec2 iv(BoardPoint p) { return ImVec2(p.x, p.y); }

BoardRect grown(const BoardRect& r, float by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

// Borders count as touching, so a rectangle that ends exactly on the edge of the other is kept.
bool touches(const BoardRect& a, const BoardRect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

void fill_rect(ImDrawList& dl, const BoardRect& r, Rgba c, float radius, ImDrawFlags flags = 0) {
  if (c.a == 0) return;
  dl.AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), im_colour(c), radius, flags);
}

// A stroke inside the rectangle's edge.
void stroke_rect(ImDrawList& dl, const BoardRect& r, Rgba c, float radius, float width) {
  if (c.a == 0 || width <= 0) return;
  // The rectangle handed to the library moves in by half the stroke. With width 2, edges at 10 and
  // 110 become 11 and 109, and a radius of 6 becomes 5 so the corners keep the same centre.
  const float h = width * 0.5f;
  dl.AddRect(ImVec2(r.x0 + h, r.y0 + h), ImVec2(r.x1 - h, r.y1 - h), im_colour(c), std::max(radius - h, 0.0f),
             0, width);
}

std::string glyph(char32_t cp) {
  std::string out;
  utf8_append(out, cp);
  return out;
}

float ui_text_width(ImFont* font, float size, std::string_view text) {
  // The huge maximum width and the zero wrap width turn wrapping off, so this is the full width of
  // the text on one line.
  return font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size()).x;
}

// ---- replay of a still canvas ----

// A frame whose camera, cards, boxes and styles match the last one paints
// the same triangles: they are kept from the frame that painted them and
// copied into the draw list, with only what moves (live rings, travelling
// dots) painted anew in its place in the order.
struct ReplayPiece {
  std::vector<ImDrawVert> vertices;
  std::vector<std::uint32_t> indices;  // into `vertices`
};
// The order of the steps is the paint order. `piece` counts just for a Piece, `rect` for Rings,
// and `a` and `b` for a Dot; the other fields stay at their defaults.
struct ReplayStep {
  enum class Kind : std::uint8_t { Piece, Rings, Dot } kind = Kind::Piece;
  std::size_t piece = 0;
  BoardRect rect;   // the live card
  BoardPoint a, b;  // the link's ends
};
struct CanvasReplay {
  bool valid = false;
  std::uint64_t key = 0;
  // Pieces carry no texture of their own, so one texture has to serve the whole recording. It is
  // compared again before a replay.
  ImTextureID texture{};
  std::vector<ReplayPiece> pieces;  // the first `piece_count` in use; the rest keep their storage
  std::size_t piece_count = 0;
  std::vector<ReplayStep> steps;
  // The painters do not run during a replay, so the rectangles they reported are kept here and
  // reported again.
  std::vector<std::pair<std::string, Rect>> probes;
};

struct ReplayRecording {
  CanvasReplay& into;
  ImDrawList& dl;
  int idx_start = 0;           // where the open piece began in the index buffer
  unsigned int vtx_start = 0;  // and in the vertex buffer
  bool usable = true;
};
// Null outside a recorded pass, which is how the painters know whether to cut pieces. It points at
// a local of `paint_blueprint` and must be cleared before that function returns.
ReplayRecording* g_recording = nullptr;

void note_probe(std::string_view label, const Rect& rect) {
  probe_rect(label, rect);
  // The label is copied because the view may point at a temporary string, while the list lasts
  // into later frames.
  if (g_recording) g_recording->into.probes.emplace_back(std::string(label), rect);
}

// Closes the open piece: copies its triangles out of the draw list, one
// piece per draw command so each keeps below the 16-bit vertex limit. A
// primitive only points at the vertices it added, so a piece's vertices are
// those added since it opened, up to where its command's vertices end.
void close_piece(ReplayRecording& rec) {
  ImDrawList& dl = rec.dl;
  const int end = dl.IdxBuffer.Size;
  const unsigned int vtx_end = static_cast<unsigned int>(dl.VtxBuffer.Size);
  for (int c = 0; c < dl.CmdBuffer.Size && rec.usable; ++c) {
    const ImDrawCmd& cmd = dl.CmdBuffer[c];
    // Cuts the open piece to the part inside this command. A piece of indices 600 to 900 over
    // commands ending at 700 and 900 is stored as 600 to 700 and 700 to 900. Commands that ended
    // before the piece opened give an empty range and are skipped.
    const int from = std::max(rec.idx_start, static_cast<int>(cmd.IdxOffset));
    const int to = std::min(end, static_cast<int>(cmd.IdxOffset + cmd.ElemCount));
    if (from >= to) continue;
    // A replay draws with whatever texture is current, so triangles that use another one, such as
    // a portrait with its own texture, cannot be kept. The flag stops the copying for the rest of
    // the pass and leaves the recording invalid, so the next frame is painted in full.
    if (cmd.TextureId != rec.into.texture || cmd.UserCallback) {
      rec.usable = false;
      break;
    }
    const unsigned int lo = std::max(rec.vtx_start, cmd.VtxOffset);
    unsigned int hi = vtx_end;
    // A larger offset in the next command means that the draw list started a new vertex range,
    // which ends this one. Commands split for another reason share the offset, and then the limit
    // stays at the end of the buffer.
    if (c + 1 < dl.CmdBuffer.Size && dl.CmdBuffer[c + 1].VtxOffset > cmd.VtxOffset)
      hi = std::min(hi, dl.CmdBuffer[c + 1].VtxOffset);
    // Grows the list only when the pieces of earlier passes are used up; otherwise an old piece is
    // overwritten and its storage reused.
    if (rec.into.piece_count == rec.into.pieces.size()) rec.into.pieces.emplace_back();
    ReplayPiece& piece = rec.into.pieces[rec.into.piece_count];
    piece.vertices.assign(dl.VtxBuffer.Data + lo, dl.VtxBuffer.Data + hi);
    piece.indices.resize(static_cast<std::size_t>(to - from));
    // Indices in the draw list count from the command's vertex offset, those in a piece from its
    // own first vertex. With offset 60000 and a piece starting at vertex 60400, the shift is 400
    // and index 403 is stored as 3.
    const unsigned int shift = lo - cmd.VtxOffset;
    const ImDrawIdx* src = dl.IdxBuffer.Data + from;
    std::uint32_t* out = piece.indices.data();
    for (int i = 0; i < to - from; ++i) out[i] = static_cast<std::uint32_t>(src[i]) - shift;
    rec.into.steps.push_back({ReplayStep::Kind::Piece, rec.into.piece_count, {}, {}, {}});
    ++rec.into.piece_count;
  }
  rec.idx_start = end;
  rec.vtx_start = vtx_end;
}

// Opens the next piece after something painted anew.
void open_piece(ReplayRecording& rec) {
  // Moves the start past the ring or dot just drawn. Without this the next piece would contain
  // that shape frozen, and a replay would show it beside the moving one.
  rec.idx_start = rec.dl.IdxBuffer.Size;
  rec.vtx_start = static_cast<unsigned int>(rec.dl.VtxBuffer.Size);
}

void copy_piece(ImDrawList& dl, const ReplayPiece& piece) {
  const int vn = static_cast<int>(piece.vertices.size());
  const int in = static_cast<int>(piece.indices.size());
  if (in == 0) return;
  dl.PrimReserve(in, vn);
  // Read after the reservation, since `PrimReserve` may start a new vertex range and set the
  // current index back to zero. Stored index 3 with a base of 120 is written as 123.
  const unsigned int base = dl._VtxCurrentIdx;
  std::memcpy(dl._VtxWritePtr, piece.vertices.data(), sizeof(ImDrawVert) * piece.vertices.size());
  for (int i = 0; i < in; ++i) dl._IdxWritePtr[i] = static_cast<ImDrawIdx>(base + piece.indices[i]);
  // The copy bypasses the library's own write helpers, so the cursors are advanced by hand. Left
  // where they were, the next shape would overwrite this one and point at the wrong vertices.
  dl._VtxWritePtr += vn;
  dl._IdxWritePtr += in;
  dl._VtxCurrentIdx += static_cast<unsigned int>(vn);
}

// ---- grid and groups ----

void paint_grid(ImDrawList& dl, const BlueprintView& v) {
  const BoardRect& c = v.canvas;
  fill_rect(dl, c, kCanvasFill, 0.0f);
  const float g = 28.0f * v.zoom;
  // Lines would stand closer than 20 points below a zoom of about 0.71, so just the background is
  // painted there.
  if (g < 20.0f) return;
  const BoardPoint o = blueprint_to_screen_point(c, {0, 0}, v.pan, v.zoom);
  const ImU32 line = im_colour(kGridLine);
  // Steps back from the plane's origin to the first line at or right of the canvas edge. With a
  // spacing of 28, the edge at 100 and the origin at 170, two whole steps fit and the first line
  // is at 114. `floor` also handles an origin left of the edge: 50 gives 106.
  for (float x = o.x - g * std::floor((o.x - c.x0) / g); x < c.x1; x += g)
    dl.AddLine(ImVec2(x, c.y0), ImVec2(x, c.y1), line, 1.0f);
  for (float y = o.y - g * std::floor((o.y - c.y0) / g); y < c.y1; y += g)
    dl.AddLine(ImVec2(c.x0, y), ImVec2(c.x1, y), line, 1.0f);
}

// Sizes follow the zoom between fixed limits, so text neither vanishes nor swells. A title is 11
// at zoom 1, stays at 8.5 instead of 5.5 at zoom 0.5, and stops at 13 instead of 22 at zoom 2.
struct GroupSizes {
  float border, glyph, title, subtitle, half_header, inset, pad, node_border, band_cap, bar, node_title,
      title_gap, text_gap, node_text, line_gap;
  explicit GroupSizes(float z)
      : border(clamp_size(1.25f * z, 0.8f, 2.0f)),
        glyph(clamp_size(12.5f * z, 10.0f, 16.0f)),
        title(clamp_size(11.0f * z, 8.5f, 13.0f)),
        subtitle(clamp_size(8.75f * z, 7.0f, 10.0f)),
        half_header(clamp_size(14.0f * z, 11.0f, 17.0f)),
        inset(clamp_size(7.0f * z, 4.0f, 9.0f)),
        pad(clamp_size(8.0f * z, 5.0f, 10.0f)),
        node_border(clamp_size(1.5f * z, 1.0f, 2.5f)),
        band_cap(clamp_size(25.0f * z, 15.0f, 30.0f)),
        bar(clamp_size(5.0f * z, 3.0f, 7.0f)),
        node_title(clamp_size(11.5f * z, 8.5f, 14.0f)),
        title_gap(clamp_size(5.0f * z, 3.0f, 7.0f)),
        text_gap(clamp_size(7.0f * z, 4.0f, 8.0f)),
        node_text(clamp_size(9.5f * z, 7.0f, 11.5f)),
        line_gap(clamp_size(4.0f * z, 2.0f, 5.0f)) {}
};

// The bytes C2 B7 are the UTF-8 middle dot. Two done and three open add "2 done / 3 active" after
// the mission total; with none done the total stands alone. A standalone group ignores the status.
std::string campaign_subtitle(const CampaignGroup& g, std::string_view status) {
  if (g.is_standalone) return fmt::format("{} standalone missions", g.mission_count);
  std::string out = fmt::format("{} \xC2\xB7 {} missions", status, g.mission_count);
  if (g.done_count > 0 && g.open_count > 0) {
    out += fmt::format(" \xC2\xB7 {} done / {} active", g.done_count, g.open_count);
  } else if (g.done_count > 0) {
    out += fmt::format(" \xC2\xB7 {} done", g.done_count);
  }
  return out;
}

std::string node_counts(const CampaignGroup& g) {
  if (g.mission_count == 0) return "no missions";
  // Tested before the mixed case, so a group with nothing open reads "5 done", or "0 done" when
  // nothing is finished either.
  if (g.open_count == 0) return fmt::format("{} done", g.done_count);
  if (g.done_count > 0) return fmt::format("{} done / {} active", g.done_count, g.open_count);
  return fmt::format("{} active", g.open_count);
}

void paint_toggle(ImDrawList& dl, const BoardRect& sq, Rgba accent, float intensity, bool hovered,
                  float fill_factor, float stroke_factor, char32_t cp, float glyph_size) {
  if (hovered) {
    // The lower bound keeps the hover fill visible for a faint accent. The weakest fill from the
    // callers here is 0.45 times 0.22, about 0.1, which is just above it.
    fill_rect(dl, sq, scale_color(accent, std::max(intensity * fill_factor, 0.08f)), 4.0f);
    stroke_rect(dl, sq, scale_color(accent, intensity * stroke_factor), 4.0f, 1.0f);
  }
  paint_text_line(dl, glyph_size, {(sq.x0 + sq.x1) * 0.5f, (sq.y0 + sq.y1) * 0.5f}, TextHAlign::Centre,
                  TextVAlign::Centre, scale_color(accent, intensity), glyph(cp), 1e9f);
}

void paint_header(ImDrawList& dl, const CampaignGroup& g, const BoardRect& box, Rgba accent, float intensity,
                  std::string_view status, bool hovered, const GroupSizes& s) {
  const float hh = s.half_header;
  const BoardRect header{box.x0 + s.inset, box.y0 + s.inset, box.x1 - s.inset, box.y0 + s.inset + 2.0f * hh};
  // Too narrow for a readable title, so the box keeps its tint and border without a header.
  if (header.width() < 40.0f) return;
  fill_rect(dl, header, kHeaderFill, 6.0f);
  stroke_rect(dl, header, scale_color(accent, intensity * 0.45f), 6.0f, 1.0f);
  float x = header.x0 + 7.0f;
  float reserve = 0.0f;
  if (!g.is_standalone) {
    // At zoom 1 the half height is 14, so 28 is capped to 26 and the text moves right by 32.
    // `lane_toggle_at` works out the toggle under the pointer from the boxes and the camera, not
    // from this square, so the two geometries have to be changed together.
    const float side = clamp_size(2.0f * hh, 20.0f, 26.0f);
    const float top = header.y0 + (header.height() - side) * 0.5f;
    const BoardRect sq{header.x0 + 4.0f, top, header.x0 + 4.0f + side, top + side};
    paint_toggle(dl, sq, accent, intensity, hovered, 0.22f, 0.75f, 0xE136, s.glyph);
    if (g.campaign_id) note_probe("Blueprint toggle " + g.label, sq);
    x += side + 6.0f;
    reserve = side + 6.0f;
  }
  // Leaves 7 points free at both ends: a header 200 wide with 32 taken by the toggle gives the
  // text 154.
  const float max_w = std::max(header.width() - 14.0f - reserve, 16.0f);
  paint_text_line(dl, s.title, {x, header.y0 + hh * 0.5f}, TextHAlign::Left, TextVAlign::Centre,
                  scale_color(accent, intensity), g.label, max_w);
  paint_text_line(dl, s.subtitle, {x, header.y0 + hh * 1.5f}, TextHAlign::Left, TextVAlign::Centre,
                  scale_color(accent, intensity * 0.72f), campaign_subtitle(g, status), max_w);
}

// Detail comes in stages as the zoom grows: the fill, border and band need only enough room, the
// toggle and title start at 0.32, and the two text lines and the progress bar at 0.46.
void paint_node(ImDrawList& dl, const CampaignGroup& g, const BoardRect& box, Rgba accent, float intensity,
                std::string_view status, bool hovered, float zoom, const GroupSizes& s) {
  const float p = s.pad;
  const BoardRect in{box.x0 + p, box.y0 + p, box.x1 - p, box.y1 - p};
  if (in.width() < 42.0f || in.height() < 28.0f) return;
  fill_rect(dl, in, kNodeFill, 8.0f);
  stroke_rect(dl, in, scale_color(accent, intensity * 0.78f), 8.0f, s.node_border);
  const float band_h = std::min(0.42f * in.height(), s.band_cap);
  const BoardRect band{in.x0, in.y0, in.x1, in.y0 + band_h};
  fill_rect(dl, band, scale_color(accent, intensity * 0.22f), 8.0f);
  if (zoom >= 0.32f) {
    // The square stays at least 20 high even in a band of 15; being centred on the band, it then
    // sticks out equally above and below.
    const float side = clamp_size(band_h - 4.0f, 20.0f, 26.0f);
    const float cy = (band.y0 + band.y1) * 0.5f;
    const BoardRect sq{in.x0 + 7.0f, cy - side * 0.5f, in.x0 + 7.0f + side, cy + side * 0.5f};
    paint_toggle(dl, sq, accent, intensity, hovered, 0.24f, 0.78f, 0xE13A, s.glyph);
    note_probe("Blueprint toggle " + g.label, sq);
    const float x = sq.x1 + s.title_gap;
    paint_text_line(dl, s.node_title, {x, cy}, TextHAlign::Left, TextVAlign::Centre, kTitleText, g.label,
                    std::max(in.x1 - p - x, 14.0f));
  }
  if (zoom < 0.46f) return;
  const float x = in.x0 + p;
  const float max_w = std::max(in.width() - 2.0f * p, 14.0f);
  const float limit = in.y1 - p;
  float y = band.y1 + s.text_gap;
  if (y + s.node_text <= limit) {
    paint_text_line(dl, s.node_text, {x, y}, TextHAlign::Left, TextVAlign::Top,
                    scale_color(accent, intensity * 0.82f),
                    fmt::format("{} campaign - {} missions hidden", status, g.mission_count), max_w);
  }
  // Moves down even when the first line was left out, so the second cannot take its place: if the
  // first did not fit, neither does the second.
  y += s.node_text + s.line_gap;
  if (y + s.node_text <= limit) {
    paint_text_line(dl, s.node_text, {x, y}, TextHAlign::Left, TextVAlign::Top, kNodeCountText,
                    node_counts(g), max_w);
  }
  if (in.width() - 2.0f * p >= 28.0f && s.bar >= 2.0f) {
    const BoardRect bar{in.x0 + p, limit - s.bar, in.x1 - p, limit};
    paint_split_progress_bar(dl, bar, g.done_count, 0, g.mission_count);
    // Lays the open share over the bar where the done share ends. With 4 done and 3 open out of 10
    // on a bar 100 wide, it covers 40 to 70. The test for missions also keeps the division away
    // from zero.
    if (g.mission_count > 0 && g.open_count > 0) {
      const float n = static_cast<float>(g.mission_count);
      const float from = bar.x0 + bar.width() * static_cast<float>(g.done_count) / n;
      fill_rect(dl, {from, bar.y0, from + bar.width() * static_cast<float>(g.open_count) / n, bar.y1},
                kNodeOpenShare, 0.0f);
    }
  }
}

void paint_groups(ImDrawList& dl, const BoardState& board, const BlueprintView& v,
                  const std::optional<std::string>& hovered_toggle) {
  const GroupSizes s(v.zoom);
  // The margin also lets boxes just outside the canvas through; the clip rectangle cuts off what
  // sticks out.
  const BoardRect reach = grown(v.canvas, 80.0f);
  for (const CampaignGroup& g : board.blueprint_groups) {
    const BoardRect box = blueprint_to_screen(v.canvas, g.frame, v.pan, v.zoom);
    if (!touches(box, reach)) continue;
    Rgba accent = kStandaloneAccent;
    float intensity = 0.6f;
    std::string_view status = "standalone";
    if (!g.is_standalone) {
      const bool asking = g.campaign_id && board.asking_campaigns.count(*g.campaign_id) > 0;
      const auto [label, colour] = campaign_state_chip(g.status, g.live, asking);
      status = label;
      accent = colour;
      // Finished and aborted campaigns are toned down to under half strength; the header, node and
      // border all scale from this value.
      intensity = g.status == CampaignState::Done || g.status == CampaignState::Aborted ? 0.45f : 1.0f;
    }
    fill_rect(dl, box, scale_color(accent, intensity * 0.055f), 10.0f);
    stroke_rect(dl, box, scale_color(accent, intensity * 0.58f), 10.0f, s.border);
    // Both sides are optional, and two empty ones compare equal. Without the first test a group
    // with no campaign would look hovered whenever no toggle is.
    const bool hovered = hovered_toggle && g.campaign_id == hovered_toggle;
    if (g.is_collapsed) {
      paint_node(dl, g, box, accent, intensity, status, hovered, v.zoom, s);
    } else if (v.zoom >= 0.34f) {
      paint_header(dl, g, box, accent, intensity, status, hovered, s);
    }
  }
}

// ---- links ----

// The canvas grown by `margin` points, in blueprint units, one point wider
// still so that rounding never culls what the exact test on screen keeps.
BoardRect plane_reach(const BlueprintView& v, float margin) {
  const float m = margin + 1.0f;
  // A fixed margin on screen means more units the further the view is zoomed out: 80 points plus
  // one at zoom 0.5 reach 162 units past the edge.
  const BoardPoint a = screen_to_blueprint_point(v.canvas, {v.canvas.x0 - m, v.canvas.y0 - m}, v.pan, v.zoom);
  const BoardPoint b = screen_to_blueprint_point(v.canvas, {v.canvas.x1 + m, v.canvas.y1 + m}, v.pan, v.zoom);
  return {a.x, a.y, b.x, b.y};
}

BoardRect card_on_screen(const BlueprintView& v, BoardPoint centre) {
  return blueprint_to_screen(v.canvas, blueprint_card_rect(centre), v.pan, v.zoom);
}

BoardPoint centre_of(const BoardRect& r) { return {(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f}; }

double fraction(double x) { return x - std::floor(x); }

// A link from `from` to `to` with its arrow head at `to`; the two border
// points.
std::pair<BoardPoint, BoardPoint> paint_link(ImDrawList& dl, const BoardRect& from, const BoardRect& to,
                                             float width, Rgba line, Rgba head) {
  const BoardPoint a = border_point_toward(from, centre_of(to));
  const BoardPoint b = border_point_toward(to, centre_of(from));
  dl.AddLine(iv(a), iv(b), im_colour(line), width);
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  // Two border points in the same place have no direction, so the head is left out rather than
  // dividing by zero.
  if (len > 0.0f) draw_arrow_head(dl, head, b, {dx / len, dy / len});
  return {a, b};
}

void paint_travelling_dot(ImDrawList& dl, BoardPoint a, BoardPoint b, double now) {
  // One trip takes 1.6 seconds, and the dot is brightest halfway. At 0.4 seconds the phase is
  // 0.25, so it is a quarter of the way along at brightness 0.575; the ends have 0.35 and the
  // middle 0.8.
  const double phase = fraction(now / 1.6);
  const float l = static_cast<float>(0.35 + 0.45 * (1.0 - 2.0 * std::abs(phase - 0.5)));
  const Rgba flow = scale_color(Rgba{168, 240, 255, 255}, l);
  const float t = static_cast<float>(phase);
  dl.AddCircleFilled(ImVec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t), 2.0f, im_colour(flow));
}

bool paint_links(ImDrawList& dl, const BoardState& board, const std::vector<std::size_t>& visible,
                 const std::vector<const BoardPoint*>& positions, const BlueprintCache& derived,
                 const BlueprintView& v) {
  const BoardRect view = grown(v.canvas, 80.0f);
  // Both cards' union holds every shape the screen test looks at (the box
  // between the centres grows by 8 points, at most 40 units at the
  // smallest zoom, within a card's half height).
  const BoardRect reach = plane_reach(v, 80.0f);
  bool moving = false;
  for (const BlueprintLink& link : derived.links) {
    // Links hold indexes into the visible list. There is no null check here, so a link may only
    // name cards that have a position; an end outside the list has a negative index and must bring
    // its own point.
    const BoardPoint at = *positions[link.card];
    const BoardPoint other =
        link.other >= 0 ? *positions[static_cast<std::size_t>(link.other)] : *link.other_at;
    BoardRect both = blueprint_card_rect(at);
    const BoardRect o = blueprint_card_rect(other);
    both = {std::min(both.x0, o.x0), std::min(both.y0, o.y0), std::max(both.x1, o.x1),
            std::max(both.y1, o.y1)};
    // A cheap test in plane units drops far links before any rectangle is converted to the screen;
    // the exact test follows for the rest.
    if (!touches(both, reach)) continue;
    const BoardRect mr = card_on_screen(v, at);
    const BoardRect dr = card_on_screen(v, other);
    if (link.parent) {
      // The arrow points away from this card to the parent. Prerequisite links below run the other
      // way, with the head at this card.
      if (edge_may_be_visible(mr, dr, view)) paint_link(dl, mr, dr, 2.0f, kViolet, kViolet);
      continue;
    }
    if (!edge_may_be_visible(dr, mr, view)) continue;
    // A prerequisite off the visible list (still with a stored position)
    // is drawn dim, as active ones are.
    const QuestStatus status = link.other >= 0
                                   ? board.missions[visible[static_cast<std::size_t>(link.other)]].status
                                   : QuestStatus::Active;
    float width = 1.5f;
    Rgba colour = kDimLink;
    if (status == QuestStatus::Completed) {
      width = 2.5f;
      colour = kLiveCyan;
    } else if (status == QuestStatus::Failed || status == QuestStatus::Blocked) {
      width = 2.0f;
      colour = kRed;
    }
    const auto [a, b] = paint_link(dl, dr, mr, width, colour, colour);
    if (status == QuestStatus::Completed && link.live_end) {
      if (g_recording) {
        // Cuts the recording around the dot, so the line beneath stays in the stored piece while
        // the dot is drawn from its two ends at each replay. The cut must come before the dot is
        // painted.
        close_piece(*g_recording);
        g_recording->into.steps.push_back({ReplayStep::Kind::Dot, 0, {}, a, b});
      }
      paint_travelling_dot(dl, a, b, v.now);
      if (g_recording) open_piece(*g_recording);
      moving = true;
    }
  }
  return moving;
}

// ---- cards ----

Rgba status_colour(QuestStatus s) {
  switch (s) {
    case QuestStatus::Active:
      return kLiveCyan;
    case QuestStatus::Completed:
      return rgb(74, 199, 107);
    case QuestStatus::Failed:
    case QuestStatus::Blocked:
      break;
  }
  // Failed and blocked share this red, as would a value outside the enum.
  return kRed;
}

// `glyph` is computed from the already limited `avatar`, so `avatar` must stay declared before it:
// members are initialised in declaration order. At zoom 0.5 the avatar is 26 rather than 18, and
// the glyph 13.
struct CardSizes {
  float strip, title, avatar, glyph, row;
  explicit CardSizes(float z)
      : strip(clamp_size(22.0f * z, 8.0f, 28.0f)),
        title(clamp_size(11.0f * z, 8.0f, 14.0f)),
        avatar(clamp_size(36.0f * z, 26.0f, 44.0f)),
        glyph(clamp_size(avatar / 2.0f, 13.0f, 22.0f)),
        row(clamp_size(10.0f * z, 7.5f, 12.5f)) {}
};

void paint_agent_row(ImDrawList& dl, const BoardState& board, const Agent& agent, const BoardRect& r, float y,
                     const CardSizes& s) {
  const float a = s.avatar;
  const BoardRect sq{r.x0 + 7.0f, y - 1.0f, r.x0 + 7.0f + a, y - 1.0f + a};
  const auto tex = board.avatar_textures.find(agent.id);
  // The map may hold an agent without a picture; that case and a missing entry both fall back to
  // the coloured circle with the class glyph.
  if (tex != board.avatar_textures.end() && tex->second) {
    dl.AddImage(texture_id(*tex->second), ImVec2(sq.x0, sq.y0), ImVec2(sq.x1, sq.y1));
  } else {
    const ImVec2 c((sq.x0 + sq.x1) * 0.5f, (sq.y0 + sq.y1) * 0.5f);
    dl.AddCircleFilled(c, a / 2.0f - 1.0f, im_colour(agent_colour_or_grey(agent.color)));
    paint_text_line(dl, s.glyph, {c.x, c.y}, TextHAlign::Centre, TextVAlign::Centre, kWhite,
                    kanban_class_glyph(agent.agent_class), 1e9f);
  }
  const float x = sq.x1 + 5.0f;
  paint_text_line(dl, s.row, {x, y + (a - s.row) / 2.0f}, TextHAlign::Left, TextVAlign::Top, kRowText,
                  agent.display_name, std::max(r.x1 - 7.0f - x, 20.0f));
}

void paint_live_rings(ImDrawList& dl, const BoardRect& r, double pulse) {
  const float psi = static_cast<float>(pulse);
  for (int i = 0; i < 3; ++i) {
    // Rings further out are fainter, and all of them brighten and spread with the pulse. At pulse
    // 1 they lie 7, 10.5 and 14 points out with strengths 0.45, 0.32 and 0.19; at pulse 0 the
    // innermost is 3 points out at 0.18.
    const float k = std::clamp((0.4f + 0.6f * psi) * (0.45f - 0.13f * static_cast<float>(i)), 0.0f, 1.0f);
    stroke_rect(dl, grown(r, 3.0f + 3.5f * static_cast<float>(i) + 4.0f * psi), scale_color(kLiveCyan, k),
                8.0f, 2.0f);
  }
}

bool paint_card(ImDrawList& dl, const BoardState& board, const Quest& q, const BoardRect& r, bool live,
                const BlueprintView& v, double pulse, const CardSizes& s) {
  const bool selected = v.selection == q.id;
  const std::optional<float> fade = blueprint_flash_fade(board, q.id, v.now);
  const float f = fade.value_or(0.0f);
  const Rgba status = status_colour(q.status);
  const Rgba column = kanban_column_colour(mission_board_column(q));
  // The flash ring widens as it fades: 2 points out at full strength, 7 at half. It is drawn ahead
  // of the card's body.
  if (fade) stroke_rect(dl, grown(r, (1.0f - f) * 10.0f + 2.0f), scale_color(status, f), 8.0f, 2.5f);
  if (live) {
    if (g_recording) {
      // The same cut as for a link's dot: what was painted so far becomes a piece, and the card's
      // rectangle is enough to draw the rings again later.
      close_piece(*g_recording);
      g_recording->into.steps.push_back({ReplayStep::Kind::Rings, 0, r, {}, {}});
    }
    paint_live_rings(dl, r, pulse);
    if (g_recording) open_piece(*g_recording);
  }
  fill_rect(dl, r, kCardBody, 6.0f);
  if (fade) fill_rect(dl, r, scale_color(status, f * 0.16f), 6.0f);
  const BoardRect strip{r.x0, r.y0, r.x1, r.y0 + s.strip};
  // Darkens the column colour to 45 percent, so 200 becomes 90; the strip then also gets an alpha
  // of 115.
  const auto dim = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(c * 0.45f)); };
  fill_rect(dl, strip, Rgba{dim(column.r), dim(column.g), dim(column.b), 115}, 6.0f,
            ImDrawFlags_RoundCornersTop);
  // One border is drawn, and the first match wins: a selected card that is live shows cyan, not
  // white. A flash gives the border back once its strength is down to 0.15.
  if (live) {
    stroke_rect(dl, r, kLiveCyan, 6.0f, 2.5f);
  } else if (fade && f > 0.15f) {
    stroke_rect(dl, r, mix_rgb_opaque(column, status, f), 6.0f, 2.5f);
  } else if (selected) {
    stroke_rect(dl, r, kWhite, 6.0f, 2.0f);
  } else {
    stroke_rect(dl, r, column, 6.0f, 1.5f);
  }
  const float strip_mid = (strip.y0 + strip.y1) * 0.5f;
  if (q.claim) {
    // Green while the claim still runs, amber once its expiry has passed.
    const Rgba dot = timestamp_in_future(q.claim->expires_at) ? kGreen : kAmber;
    dl.AddCircleFilled(ImVec2(r.x1 - 9.0f, strip_mid), 3.5f, im_colour(dot));
  }
  if (v.zoom >= 0.42f) {
    const float title_w = std::max(r.width() - 14.0f - (q.claim ? 18.0f : 4.0f), 20.0f);
    paint_text_line(dl, s.title, {r.x0 + 7.0f, strip_mid}, TextHAlign::Left, TextVAlign::Centre, kTitleText,
                    fold_text_for_ui_font(q.name), title_w);
    // Rows flow downwards, and one that is absent takes no space. An agent missing from the roster
    // likewise leaves no gap, since `y` moves only after the row is drawn.
    float y = strip.y1 + 4.0f;
    const float limit = r.y1 - 4.0f;
    if (q.assigned_agent && y + s.row <= limit) {
      const auto agent = board.roster.find(*q.assigned_agent);
      if (agent != board.roster.end()) {
        paint_agent_row(dl, board, agent->second, r, y, s);
        y += s.avatar + 3.0f;
      }
    }
    if (!q.todos.empty() && y + s.row <= limit) {
      const auto done = std::count_if(q.todos.begin(), q.todos.end(),
                                      [](const TodoItem& t) { return t.status == TodoStatus::Done; });
      const bool all = static_cast<std::size_t>(done) == q.todos.size();
      paint_text_line(dl, s.row, {r.x0 + 7.0f, y}, TextHAlign::Left, TextVAlign::Top, all ? kGreen : kRowText,
                      fmt::format("{} {}/{}", glyph(0xE182), done, q.todos.size()), 1e9f);
      y += s.row + 3.0f;
    }
    if (q.next_action && y + s.row <= limit) {
      // Trimmed first, so a next action of nothing but spaces draws no bare "next:" label.
      const std::string next{trim_unicode(*q.next_action)};
      if (!next.empty()) {
        paint_text_line(dl, s.row, {r.x0 + 7.0f, y}, TextHAlign::Left, TextVAlign::Top, kNextText,
                        "next: " + fold_text_for_ui_font(next), std::max(r.width() - 14.0f, 20.0f));
      }
    }
  }
  // Checked here so that the label is not built for every painted card when nobody is probing.
  if (item_probe_on()) note_probe("Blueprint card " + q.name, r);
  return live || fade.has_value();
}

// Everything a kept canvas was painted from besides the clock: the camera,
// the canvas, the cards and their places, the boxes, the hover, the
// selection, the cards' text, checklists and claims, the roster and its
// pictures.
std::uint64_t canvas_replay_key(const BoardState& board, const std::vector<std::size_t>& visible,
                                const BlueprintView& view, const std::vector<const BoardPoint*>& positions,
                                const BlueprintCache& derived, const std::optional<std::string>& toggle) {
  // A painter that starts reading another value needs it added here, or a replay will go on
  // showing the old picture.
  FieldHash k;
  const auto value = [&](const auto& x) { k.value(x); };
  const auto text = [&](std::string_view t) { k.text(t); };
  value(&board);
  value(view.canvas);
  value(view.pan);
  value(view.zoom);
  value(ImGui::GetFont());
  // A text of one zero byte stands for no selection, which keeps it apart from a selection whose
  // id is empty.
  text(view.selection.value_or(std::string(1, '\0')));
  text(toggle.value_or(std::string(1, '\0')));
  value(board.data_version);
  value(board.layout_version);
  value(derived.links_key);
  value(board.missions.data());
  value(visible.size());
  // The loop's `k` hides the hash of the same name, but the two lambdas captured the hash and
  // still write to it.
  for (std::size_t k = 0; k < visible.size(); ++k) {
    value(visible[k]);
    const BoardPoint* at = positions[k];
    value(at != nullptr);
    if (at) value(*at);
    const Quest& q = board.missions[visible[k]];
    // What the card writes; a word-wise pass, cheaper than painting it.
    text(q.name);
    // No next action and an empty one give the same hash, which does no harm: the card draws
    // nothing for either.
    text(q.next_action.value_or(std::string()));
    text(q.assigned_agent.value_or(std::string()));
    value(q.todos.size());
    // The card shows counts and no item texts, so the statuses are enough.
    for (const TodoItem& t : q.todos) value(t.status);
    value(q.claim.has_value());
    // Hashes the answer rather than the time, so the key changes at the moment the claim runs out
    // and the dot has to turn amber.
    if (q.claim) value(timestamp_in_future(q.claim->expires_at));
  }
  for (const CampaignGroup& g : board.blueprint_groups) {
    text(g.label);
    value(g.frame);
    value(g.mission_count);
    value(g.done_count);
    value(g.open_count);
    value(g.is_collapsed);
    value(g.live);
    value(g.status);
  }
  value(board.roster.size());
  for (const auto& [id, agent] : board.roster) {
    text(id);
    text(agent.display_name);
    text(agent.color);
    value(agent.agent_class);
  }
  for (const auto& [id, tex] : board.avatar_textures) {
    text(id);
    value(tex.has_value());
    if (tex) value(texture_id(*tex));
  }
  return k.h;
}

}  // namespace

float paint_text_line(ImDrawList& dl, float size, BoardPoint at, TextHAlign h, TextVAlign v, Rgba colour,
                      std::string_view text, float max_width) {
  if (text.empty()) return 0.0f;
  ImFont* font = ImGui::GetFont();
  float width = ui_text_width(font, size, text);
  std::string cut;
  // Text that is too wide is cut between characters and ends in a single dot. With a limit of 50,
  // characters 10 wide and a dot 4 wide, four characters fit and the result is 44 wide. If not
  // even one fits, just the dot is drawn.
  if (width > max_width) {
    // Character advances are given for the font's base size, so they are scaled to the size being
    // drawn.
    const float scale = size / font->FontSize;
    const float dot = font->GetCharAdvance('.') * scale;
    float used = 0.0f;
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      unsigned int c = 0;
      const int n = ImTextCharFromUtf8(&c, text.data() + pos, text.data() + text.size());
      // A decoder that makes no progress would keep this loop running forever.
      if (n <= 0) break;
      const float adv = font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
      if (used + adv + dot > max_width) break;
      used += adv;
      pos += static_cast<std::size_t>(n);
      end = pos;
    }
    cut.assign(text.substr(0, end));
    cut += '.';
    // The view now points into `cut`, which is declared outside this block so that it lives until
    // the text is drawn.
    text = cut;
    width = used + dot;
  }
  // Alignment uses the width after cutting, so shortened text is still centred on its anchor.
  float x = at.x;
  if (h == TextHAlign::Centre) x -= width * 0.5f;
  if (h == TextHAlign::Right) x -= width;
  const float y = v == TextVAlign::Top ? at.y : at.y - size * 0.5f;
  dl.AddText(font, size, ImVec2(x, y), im_colour(colour), text.data(), text.data() + text.size());
  // The probe receives the text as drawn, so a shortened title is reported with its dot.
  if (item_probe_on()) note_probe(text, Rect{x, y, x + width, y + size});
  return width;
}

std::optional<std::string> hovered_blueprint_toggle(const BoardState& board, const BlueprintView& view) {
  // The caller leaves `hover` empty while the pointer is not over the canvas, so no toggle lights
  // up then.
  if (!view.hover) return std::nullopt;
  return lane_toggle_at(view.canvas, board.blueprint_groups, *view.hover, view.pan, view.zoom);
}

bool paint_blueprint(ImDrawList& dl, const BoardState& board, const std::vector<std::size_t>& visible,
                     const BlueprintView& view, const std::vector<const BoardPoint*>& positions,
                     const BlueprintCache& derived) {
  // Both ways out of this function must pop this again, or whatever the window draws next stays
  // clipped to the canvas.
  dl.PushClipRect(ImVec2(view.canvas.x0, view.canvas.y0), ImVec2(view.canvas.x1, view.canvas.y1), true);
  const std::optional<std::string> toggle = hovered_blueprint_toggle(board, view);
  // Rises from 0 to 1 and back in 1.3 seconds: 0.5 after 0.325 seconds and 1 after 0.65.
  const double pulse = 1.0 - std::abs(2.0 * fraction(view.now / 1.3) - 1.0);
  // A single replay serves all calls. Two boards painted in turn would replace each other's
  // recording each time, as the board's address is part of the key.
  static CanvasReplay replay;
  // A flashing card changes every frame throughout: nothing to keep then.
  const bool keepable = board.status_changed_at.empty();
  std::uint64_t key = 0;
  if (keepable) {
    key = canvas_replay_key(board, visible, view, positions, derived, toggle);
    // The stored vertices hold coordinates into the texture they were recorded with, so a
    // different current texture rules out a replay even when the key matches.
    if (replay.valid && replay.key == key && replay.texture == dl._CmdHeader.TextureId) {
      bool moving = false;
      for (const ReplayStep& step : replay.steps) {
        switch (step.kind) {
          case ReplayStep::Kind::Piece:
            copy_piece(dl, replay.pieces[step.piece]);
            break;
          case ReplayStep::Kind::Rings:
            paint_live_rings(dl, step.rect, pulse);
            moving = true;
            break;
          case ReplayStep::Kind::Dot:
            paint_travelling_dot(dl, step.a, step.b, view.now);
            moving = true;
            break;
        }
      }
      for (const auto& [label, rect] : replay.probes) probe_rect(label, rect);
      dl.PopClipRect();
      return moving;
    }
  }
  // Marked invalid before anything is overwritten, so a half-built recording is never replayed. An
  // unrecorded frame also drops the old picture here, and the next still frame is painted in full.
  replay.valid = false;
  replay.piece_count = 0;
  replay.steps.clear();
  replay.probes.clear();
  replay.texture = dl._CmdHeader.TextureId;
  // Starts at the current ends of both buffers, so what the window drew earlier does not get into
  // the first piece.
  ReplayRecording recording{replay, dl, dl.IdxBuffer.Size, static_cast<unsigned int>(dl.VtxBuffer.Size),
                            true};
  if (keepable) g_recording = &recording;
  paint_grid(dl, view);
  paint_groups(dl, board, view, toggle);
  bool moving = paint_links(dl, board, visible, positions, derived, view);
  const CardSizes sizes(view.zoom);
  // Wide enough for what is drawn around a card: live rings reach 14 points out and a flash at
  // most 12.
  const BoardRect reach = grown(view.canvas, 40.0f);
  const BoardRect plane = plane_reach(view, 40.0f);
  for (std::size_t k = 0; k < visible.size(); ++k) {
    const BoardPoint* at = positions[k];
    // A card without a position is left out. The test in plane units comes first, as it is cheaper
    // than converting the card to the screen.
    if (!at || !touches(blueprint_card_rect(*at), plane)) continue;
    const BoardRect r = card_on_screen(view, *at);
    if (!touches(r, reach)) continue;
    const Quest& q = board.missions[visible[k]];
    // The call stands on the left of `||` on purpose: the other way round, cards after the first
    // moving one would not be painted at all.
    moving = paint_card(dl, board, q, r, derived.live[k] != 0, view, pulse, sizes) || moving;
  }
  if (g_recording) {
    // Stores what was painted since the last cut. The pointer is then cleared because `recording`
    // ends with this call, and the replay becomes valid only if all its triangles used the one
    // texture.
    close_piece(recording);
    g_recording = nullptr;
    replay.valid = recording.usable;
    replay.key = key;
  }
  dl.PopClipRect();
  return moving;
}

}  // namespace mossvane
