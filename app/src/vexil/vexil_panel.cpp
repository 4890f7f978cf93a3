/*
 * Draws the communicator panel, either folded to a strip or open with two portraits, and returns
 * the clicks and rectangles its caller acts on. One frame bundle carries input, draw list, fonts
 * and effect clock to every piece. Animated values live in ImGui's window storage and decide how
 * far the panel is open, which in turn picks strip or full layout. Pieces are painted at absolute
 * positions, and the layout space is claimed by a single dummy item. Each path ends by asking for
 * the next repaint, after the animations have moved.
 */
#include "vexil/vexil_panel.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/perf.hpp"
#include "vexil/vexil_paint.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

namespace {

constexpr const char* kBrainGlyph = "\xEE\x9D\x8E";  // U+E74E
// Mixed into the time seeds so that bands, scan line and specks follow different noise at the same
// moment.
constexpr std::uint32_t kBandSeed = 0x2545F491u;
constexpr std::uint32_t kScanSeed = 0x68E31DA4u;
constexpr std::uint32_t kSpeckSeed = 0xB5297A4Du;

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

Rect offset(const Rect& r, float dx, float dy) { return Rect{r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy}; }

bool hovering(const Rect& r) { return ImGui::IsMouseHoveringRect(v2(r.x0, r.y0), v2(r.x1, r.y1)); }

// What every piece needs for one frame. It holds references to the input and the window's draw
// list, so it must not outlive the draw call. `t` is the effect clock, which can stand still, and
// not the current time.
struct Frame {
  const VexilPanelInput& in;
  ImDrawList& dl;
  ImFont* text;
  ImFont* display;
  double t;
  bool effects_off;
  VexilPalette palette;
};

// A value the toolkit keeps between frames, moved linearly towards its
// target; it starts at its target.
float animated(const char* name, bool on, float duration, bool& moving) {
  // The storage belongs to the current window, so the panel keeps its animation only while it is
  // drawn in the same one.
  ImGuiStorage& storage = *ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetID(name);
  // A second key records whether the name was seen before. On first sight the value jumps to its
  // target, so a panel that starts open does not unfold.
  const ImGuiID seen_id = id ^ 0x5EE17u;
  const float target = on ? 1.0f : 0.0f;
  // Setting a key may move the storage's entries, so no pointer into it is
  // held across one: the value is read, moved and written back by key.
  float value = storage.GetFloat(id, target);
  if (!storage.GetBool(seen_id, false)) {
    storage.SetBool(seen_id, true);
    value = target;
  }
  value = animate_towards(value, target, duration, ImGui::GetIO().DeltaTime);
  storage.SetFloat(id, value);
  // Only ever set to true, so several animations can share one flag and any unfinished one keeps
  // it raised.
  if (value != target) moving = true;
  return value;
}

void paint_text(const Frame& f, ImFont* font, float size, ImVec2 left_mid, Rgba colour,
                std::string_view text) {
  const ImVec2 extent = text_extent(font, size, text);
  // `left_mid` gives the left edge and the vertical middle, while ImGui wants the top left corner,
  // hence the half height taken off.
  f.dl.AddText(font, size, v2(left_mid.x, left_mid.y - extent.y / 2), im_colour(colour), text.data(),
               text.data() + text.size());
}

// A clickable area at `rect` (outside the layout flow); true when clicked.
bool hit_area(const char* id, const Rect& rect, const char* probe_label, const std::string& hover) {
  // The layout cursor is put back at the end, so the area takes no space and later items are
  // placed as if it were not there.
  const ImVec2 back = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(v2(rect.x0, rect.y0));
  const bool clicked =
      ImGui::InvisibleButton(id, v2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  probe_last_item(probe_label);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The text goes through "%s", so a percent sign in it is harmless, and an empty one shows no
    // tooltip.
    if (!hover.empty()) show_tooltip("%s", hover.c_str());
  }
  ImGui::SetCursorScreenPos(back);
  return clicked;
}

// ---- the folded strip -----------------------------------------------------------

VexilPanelOutput draw_strip(const Frame& f, float width) {
  VexilPanelOutput out;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const Rect strip{at.x, at.y, at.x + width, at.y + kVexilStripHeight};
  // Claims the strip's space in the layout; everything after it is painted at fixed positions
  // inside.
  ImGui::Dummy(v2(width, kVexilStripHeight));
  probe_rect("vexil strip", strip);
  f.dl.AddRectFilled(v2(strip.x0, strip.y0), v2(strip.x1, strip.y1), im_colour(Rgba{0, 21, 9, 128}), 4);
  const float mid = (strip.y0 + strip.y1) / 2;
  f.dl.AddCircleFilled(v2(strip.x0 + 12, mid), 3, im_colour(vexil_state_colour(f.in.state)), 12);

  const std::vector<VexilChip> chips = folded_chips(f.in);
  // Widths, places and chips share one index, so a width must be added for each chip, in order.
  std::vector<float> widths;
  for (const VexilChip& chip : chips) widths.push_back(text_extent(f.text, 11, chip.text).x);
  // The chips keep clear of the state light at the left and the fold handle at the right, which
  // starts 18 before the edge. A chip that gets no place is left out.
  const auto places = place_chips(widths, strip.x0 + 22, strip.x1 - 24);
  for (std::size_t i = 0; i < chips.size(); ++i) {
    if (!places[i]) continue;
    paint_text(f, f.text, 11, v2(*places[i], mid), chips[i].colour, chips[i].text);
    probe_rect("vexil chip " + chips[i].text, Rect{*places[i], mid - 6, *places[i] + widths[i], mid + 6});
  }

  const Rect handle{strip.x1 - 2 - 16, mid - 8, strip.x1 - 2, mid + 8};
  if (hit_area("vexil-tab-collapsed", handle, "vexil-tab-collapsed", "Show the vexil"))
    out.collapse_clicked = true;
  // The chevron appears only under the pointer, although the area takes clicks at any time. It
  // points down, the way the panel unfolds.
  if (hovering(handle)) {
    f.dl.AddRectFilled(v2(handle.x0, handle.y0), v2(handle.x1, handle.y1), im_colour(Rgba{0, 56, 14, 56}), 3);
    const float cx = (handle.x0 + handle.x1) / 2;
    const ImU32 stroke = im_colour(kVexilBright);
    f.dl.AddLine(v2(cx - 4, mid - 2), v2(cx, mid + 2), stroke, 1.5f);
    f.dl.AddLine(v2(cx, mid + 2), v2(cx + 4, mid - 2), stroke, 1.5f);
  }
  // The strip answers for both rectangles, so a caller that looks for the agent still has a place
  // to use when the panel is folded.
  out.agent_rect = strip;
  out.panel_rect = strip;
  return out;
}

// ---- pieces of the open panel ------------------------------------------------------

void draw_glitch(const Frame& f, const Rect& portrait, const TextureRef& picture, float strength) {
  if (strength <= 0) return;
  // The same inset of 4 and the same crop as the portrait frame uses, so the bands line up with
  // the picture beneath.
  const Rect inner{portrait.x0 + 4, portrait.y0 + 4, portrait.x1 - 4, portrait.y1 - 4};
  const CoverUv uv = cover_uv(picture, inner.width(), inner.height());
  // With effects off the seed is constant and the pattern does not change from frame to frame.
  const std::uint32_t seed = (f.effects_off ? 0u : time_seed(f.t, 120)) ^ kBandSeed;
  // For noise between 0 and 1 this gives one to three bands: 0.5 gives 1 + 1 = 2. The factor just
  // under 3 keeps a noise of exactly 1 from giving a fourth.
  const int bands = 1 + static_cast<int>(pcg_noise(seed) * 2.999f);
  // Opacity of the tinted copies: a strength of 1 gives 110 / 255, about 0.43, and stronger values
  // stop at 1.
  const float a = std::min(255.0f, 110.0f * strength) / 255.0f;
  // Bands are shifted sideways and would otherwise spill over the portrait's border.
  f.dl.PushClipRect(v2(inner.x0, inner.y0), v2(inner.x1, inner.y1), true);
  for (int b = 0; b < bands; ++b) {
    // Each band steps to its own seed, and the offsets 1 to 3 draw its top, height and shift from
    // it.
    const std::uint32_t s = seed + static_cast<std::uint32_t>(b) * 0x3C6EF372u;
    const float top = pcg_noise(s + 1) * 0.85f;
    const float height = 0.05f + 0.12f * pcg_noise(s + 2);
    // A top of 0.85 and a height of 0.17 add up to 1.02, so the lower end is held at the picture's
    // edge.
    const float bottom = std::min(1.0f, top + height);
    // Centred on zero, so a band moves either way by up to 0.11 of the width at full strength.
    const float shift = (pcg_noise(s + 3) - 0.5f) * inner.width() * 0.22f * strength;
    const float y0 = inner.y0 + top * inner.height();
    const float y1 = inner.y0 + bottom * inner.height();
    // Takes the slice of the cropped picture that lies at the band's own height, so only the
    // sideways shift shows. With a crop from 0.25 to 0.75, a top of 0.5 maps to 0.5.
    const ImVec2 uv0(uv.uv0.x, uv.uv0.y + (uv.uv1.y - uv.uv0.y) * top);
    const ImVec2 uv1(uv.uv1.x, uv.uv0.y + (uv.uv1.y - uv.uv0.y) * bottom);
    const auto band = [&](float dx, Rgba tint) {
      f.dl.AddImage(vexil_texture_id(picture), v2(inner.x0 + shift + dx, y0), v2(inner.x1 + shift + dx, y1),
                    uv0, uv1, im_colour(tint));
    };
    // The tinted copies go first, 2 to each side. The untinted one then covers their middle and
    // leaves coloured fringes at the edges.
    band(2, scale_color(rgb(120, 210, 255), a));
    band(-2, scale_color(rgb(255, 120, 140), a));
    band(0, rgb(255, 255, 255));
  }
  const std::uint32_t scan = seed ^ kScanSeed;
  // The scan line is drawn only when its noise is below 0.5, so it comes and goes with the seed.
  if (pcg_noise(scan) < 0.5f) {
    const float y = inner.y0 + pcg_noise(scan + 1) * inner.height();
    f.dl.AddLine(v2(inner.x0, y), v2(inner.x1, y),
                 im_colour(scale_color(rgb(255, 255, 255), std::min(255.0f, 70.0f * strength) / 255.0f)),
                 1.0f);
  }
  f.dl.PopClipRect();
}

void draw_name_plate(const Frame& f, const Rect& portrait, float glow) {
  // The level bar along the portrait's bottom.
  const Rect bar{portrait.x0 + 4, portrait.y1 - 4 - 3, portrait.x1 - 4, portrait.y1 - 4};
  f.dl.AddRectFilled(v2(bar.x0, bar.y0), v2(bar.x1, bar.y1), im_colour(Rgba{2, 8, 3, 217}));
  // Progress outside 0 to 1 is clamped: a portrait 100 wide has a bar of 92, and 0.5 fills 46 of
  // it.
  const float fill = std::clamp(f.in.level_progress, 0.0f, 1.0f) * bar.width();
  if (fill > 0) {
    const Rgba colour =
        scale_color(colour_lerp(kVexilAmber, kVexilBright, f.in.strength), std::max(glow, 0.55f));
    f.dl.AddRectFilled(v2(bar.x0, bar.y0), v2(bar.x0 + fill, bar.y1), im_colour(colour));
  }
  const bool small = portrait.width() < 90;
  const float level_size = small ? 7.5f : 8.5f;
  const float name_size = small ? 9.5f : 11.0f;
  const std::string level = level_plate_text(f.in.agent_level);
  const float lw = text_extent(f.text, level_size, level).x;
  const float nw = text_extent(f.text, name_size, f.in.agent_label).x;
  const float gap = 5;
  // The same distance below the portrait as the frame's own label, which is why the agent's frame
  // is drawn with an empty label.
  const float y = portrait.y1 + 12;
  // Level and name are centred as one group: widths of 20 and 45 with the gap of 5 make 70, so the
  // text starts 35 left of the middle.
  float x = (portrait.x0 + portrait.x1) / 2 - (lw + gap + nw) / 2;
  paint_text(f, f.text, level_size, v2(x, y), scale_color(kVexilBright, std::max(glow, 0.62f)), level);
  probe_rect("vexil plate " + level, Rect{x, y - 5, x + lw, y + 5});
  x += lw + gap;
  paint_text(f, f.text, name_size, v2(x, y), colour_lerp(kVexilDim, kVexilBright, std::max(glow, 0.45f)),
             f.in.agent_label);
}

// Draws a card for each delegate the layout has room for, and a "+n" box when it reports hidden
// ones. Card `i` stands for delegate `i`, so the layout must not return more cards than there are
// delegates. With no delegates nothing is drawn and `delegates_rect` is left as it was.
void draw_delegates(const Frame& f, const Rect& portrait, VexilPanelOutput& out) {
  if (f.in.delegates.empty()) return;
  const DelegateCards layout = delegate_cards(portrait, f.in.delegates.size());
  for (std::size_t i = 0; i < layout.cards.size(); ++i) {
    const VexilDelegate& d = f.in.delegates[i];
    const Rect& card = layout.cards[i];
    const float size = layout.size;
    // A status other than working or complete takes the alert colour.
    const Rgba status = d.status == DelegateStatus::Working    ? kVexilAmber
                        : d.status == DelegateStatus::Complete ? kVexilBright
                                                               : kVexilAlert;
    float border = 1.0f;
    if (d.status == DelegateStatus::Working) {
      // The pulse runs from 0 to 1, and the 0.8 per card sets neighbours out of step. With effects
      // off it rests at 0.5, which gives a ring grown by 2 and a border at 0.85.
      const float p =
          f.effects_off ? 0.5f
                        : static_cast<float>(0.5 + 0.5 * std::sin(0.8 * static_cast<double>(i) + 4.2 * f.t));
      const float grow = 1 + 2 * p;
      f.dl.AddRect(v2(card.x0 - grow, card.y0 - grow), v2(card.x1 + grow, card.y1 + grow),
                   im_colour(scale_color(status, 0.35f * p)), 4 + grow, 0, 1.5f);
      border = 0.7f + 0.3f * p;
    }
    f.dl.AddRectFilled(v2(card.x0, card.y0), v2(card.x1, card.y1), im_colour(kVexilGround), 4);
    const ImVec2 c((card.x0 + card.x1) / 2, (card.y0 + card.y1) / 2);
    if (d.avatar && d.avatar->id != 0) {
      // The avatar sits 1 inside the card, so it is cropped for a box smaller by 2.
      const CoverUv uv = cover_uv(*d.avatar, size - 2, size - 2);
      f.dl.AddImageRounded(vexil_texture_id(*d.avatar), v2(card.x0 + 1, card.y0 + 1),
                           v2(card.x1 - 1, card.y1 - 1), uv.uv0, uv.uv1, IM_COL32_WHITE, 3);
    } else {
      // Without a usable avatar a simple figure is drawn, scaled from the card's size: a tinted
      // disc, a head and a bar for the shoulders.
      f.dl.AddCircleFilled(c, 0.35f * size, im_colour(mix_rgb_opaque(rgb(0, 0, 0), d.colour, 0.78f)), 16);
      f.dl.AddCircleFilled(v2(c.x, c.y - 0.12f * size), 0.12f * size, im_colour(kVexilDeep), 12);
      const float bar_w = 0.34f * size;
      f.dl.AddRectFilled(v2(c.x - bar_w / 2, c.y + 0.06f * size), v2(c.x + bar_w / 2, c.y + 0.17f * size),
                         im_colour(kVexilDeep), 1.5f);
    }
    f.dl.AddRect(v2(card.x0, card.y0), v2(card.x1, card.y1), im_colour(scale_color(status, border)), 4);
    // Status dot: a card of 20 gets a radius of 3.6, and small cards stop at 3 so that the mark
    // inside stays readable.
    const float r = std::max(0.18f * size, 3.0f);
    const ImVec2 dot(card.x1 - r * 0.5f, card.y1 - r * 0.5f);
    // The slightly larger disc in the ground colour separates the dot from the card's border.
    f.dl.AddCircleFilled(dot, r + 1, im_colour(kVexilGround), 12);
    f.dl.AddCircleFilled(dot, r, im_colour(status), 12);
    if (d.status == DelegateStatus::Complete) {
      const ImU32 deep = im_colour(kVexilDeep);
      f.dl.AddLine(v2(dot.x - r * 0.5f, dot.y), v2(dot.x - r * 0.1f, dot.y + r * 0.4f), deep, 1.2f);
      f.dl.AddLine(v2(dot.x - r * 0.1f, dot.y + r * 0.4f), v2(dot.x + r * 0.5f, dot.y - r * 0.4f), deep,
                   1.2f);
    } else if (d.status == DelegateStatus::NeedsAttention) {
      const ImU32 mark = im_colour(rgb(28, 5, 5));
      f.dl.AddLine(v2(dot.x - r * 0.4f, dot.y - r * 0.4f), v2(dot.x + r * 0.4f, dot.y + r * 0.4f), mark,
                   1.2f);
      f.dl.AddLine(v2(dot.x + r * 0.4f, dot.y - r * 0.4f), v2(dot.x - r * 0.4f, dot.y + r * 0.4f), mark,
                   1.2f);
    }
    // The name keeps the ids of the hit areas apart, so it has to be unique among the cards shown.
    const std::string id = "vexil-delegate" + d.name;
    if (hit_area(id.c_str(), card, id.c_str(), delegate_hover_text(d))) out.delegates_clicked = true;
  }
  if (layout.more) {
    const Rect& box = *layout.more;
    f.dl.AddRectFilled(v2(box.x0, box.y0), v2(box.x1, box.y1), im_colour(kVexilDeep), 3);
    f.dl.AddRect(v2(box.x0, box.y0), v2(box.x1, box.y1), im_colour(Rgba{0, 166, 42, 166}), 3);
    // Four hidden delegates read "+4".
    const std::string more = "+" + std::to_string(layout.hidden);
    paint_text_centred(f.dl, f.text, portrait.width() < 90 ? 7.0f : 8.0f,
                       v2((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2), im_colour(kVexilBright), more);
    // Shares one flag with the cards, so the caller learns that the delegates were clicked but not
    // which one.
    if (hit_area("vexil-delegate-more", box, "vexil-delegate-more", "")) out.delegates_clicked = true;
    probe_rect("vexil more " + more, box);
  }
  out.delegates_rect = layout.bounds;
}

// Draws the cleanup hint around the centre `at`, with a slow pulse of halo and strokes that rests
// halfway when effects are off. It takes no clicks itself.
void draw_broom(const Frame& f, ImVec2 at) {
  const float q = f.effects_off ? 0.5f : static_cast<float>(0.5 + 0.5 * std::sin(2.4 * f.t));
  f.dl.AddCircleFilled(at, 9, im_colour(scale_color(kVexilAmber, 0.06f + 0.12f * q)), 20);
  const ImU32 stroke = im_colour(scale_color(kVexilAmber, 0.5f + 0.5f * q));
  // Handle from the upper right down to the head; three bristles below it.
  f.dl.AddLine(v2(at.x + 5, at.y - 6), v2(at.x - 1, at.y + 1), stroke, 1.3f);
  f.dl.AddQuadFilled(v2(at.x - 3, at.y - 1), v2(at.x + 1, at.y + 2), v2(at.x - 1, at.y + 5),
                     v2(at.x - 5, at.y + 2), stroke);
  for (int k = -1; k <= 1; ++k)
    f.dl.AddLine(v2(at.x - 3 + k * 1.5f, at.y + 4), v2(at.x - 5 + k * 2.0f, at.y + 7), stroke, 1.0f);
}

// Draws the memory gauge: a progress ring around a glyph, with a count badge at the upper right
// when any memories are in mind. The rectangle it reports is wider than the ring and is the only
// thing the caller gets for handling clicks.
void draw_gauge(const Frame& f, ImVec2 at, VexilPanelOutput& out) {
  f.dl.AddCircleFilled(at, 9, im_colour(Rgba{10, 32, 41, 41}), 24);
  f.dl.AddCircle(at, 11.5f, im_colour(Rgba{14, 44, 56, 56}), 32, 1.5f);
  if (f.in.brain_progress > 0) {
    // The ring fills in steps of 1/48, rounded down but never below one, so the slightest progress
    // shows: 0.01 gives one step, 0.5 gives 24 and values over 1 give the full 48.
    const int segments = std::max(1, static_cast<int>(std::floor(48 * std::min(f.in.brain_progress, 1.0f))));
    // A quarter turn back from the right puts the start at the top. Angles grow clockwise because
    // y points down.
    const float start = -3.14159265f / 2;
    const float end = start + 2 * 3.14159265f * static_cast<float>(segments) / 48.0f;
    f.dl.PathClear();
    f.dl.PathArcTo(at, 11.5f, start, end, segments);
    f.dl.PathStroke(im_colour(kVexilCyan), 0, 1.8f);
  }
  paint_text_centred(f.dl, f.text, 13, at, im_colour(kVexilCyan), kBrainGlyph);
  if (f.in.memories_in_mind > 0) {
    const float r = memory_badge_radius(f.in.memories_in_mind);
    const ImVec2 badge(at.x + 8, at.y - 8);
    f.dl.AddCircleFilled(badge, r + 1, im_colour(kVexilGround), 16);
    f.dl.AddCircleFilled(badge, r, im_colour(kVexilCyan), 16);
    const std::string n = memory_badge_text(f.in.memories_in_mind);
    paint_text_centred(f.dl, f.text, 8, badge, im_colour(kVexilGround), n);
    probe_rect("vexil badge " + n, Rect{badge.x - r, badge.y - r, badge.x + r, badge.y + r});
  }
  out.gauge_rect = Rect{at.x - 14, at.y - 14, at.x + 14, at.y + 14};
}

void draw_frequency(const Frame& f, const VexilLayout& l, const Rect& panel) {
  const float fs = l.display_font;
  // Wanted width is 12.5 font sizes, limited by the middle column less 48, a limit that never
  // drops below 96. At font size 20 and a column of 200 that is min(250, 152) = 152.
  const float box_w = std::min(12.5f * fs, std::max(l.middle_w - 48, 96.0f));
  const float box_h = fs + 16;
  const float cx = panel.x0 + l.centre_x;
  const float cy = panel.y0 + l.height / 2;
  const Rect box{cx - box_w / 2, cy - box_h / 2, cx + box_w / 2, cy + box_h / 2};
  const float brightness = vexil_state_brightness(f.in.state);
  const ImU32 frame = im_colour(colour_lerp(kVexilDim, kVexilBright, brightness));
  f.dl.AddRectFilled(v2(box.x0, box.y0), v2(box.x1, box.y1), im_colour(kVexilGround));
  f.dl.AddRect(v2(box.x0, box.y0), v2(box.x1, box.y1), frame, 0, 0, 1.2f);
  // The two triangles sit outside the box and point in at it.
  f.dl.AddTriangleFilled(v2(box.x0 - 12, cy - 4), v2(box.x0 - 12, cy + 4), v2(box.x0 - 6, cy), frame);
  f.dl.AddTriangleFilled(v2(box.x1 + 12, cy - 4), v2(box.x1 + 12, cy + 4), v2(box.x1 + 6, cy), frame);
  // Left edge of the bars and text taken as one group. At font size 20 the group counts as 94 wide
  // and starts 47 left of the centre. The bars fill its first 28 and the text starts at 38.
  const float m = cx - (3 * fs + 34) / 2;
  const FrequencyText text = frequency_text(f.in.state, f.in.channel, f.t, f.effects_off);
  paint_text(f, f.display, fs, v2(m + 38, cy), text.colour, text.text);
  probe_rect("vexil frequency " + text.text,
             Rect{m + 38, cy - fs / 2, m + 38 + text_extent(f.display, fs, text.text).x, cy + fs / 2});
  // The loop below reads six entries, so the meter must supply at least that many.
  const auto bars = signal_bars(f.in.state, f.t, f.effects_off);
  const float base = box.y1 - 7;
  for (int i = 0; i < 6; ++i) {
    const float x = m + 5.0f * static_cast<float>(i);
    // The bars share a base line and rise from 4 to 17 in height. A dark bar is still drawn, in
    // the dim colour set as the default.
    const float h = 4 + 2.6f * static_cast<float>(i);
    Rgba colour = kVexilDim;
    switch (bars[static_cast<std::size_t>(i)]) {
      case BarLight::Green:
        colour = kVexilBright;
        break;
      case BarLight::Amber:
        colour = kVexilAmber;
        break;
      case BarLight::AmberDim:
        colour = kVexilAmberDim;
        break;
      case BarLight::Dark:
        break;
    }
    f.dl.AddRectFilled(v2(x, base - h), v2(x + 3, base), im_colour(colour));
  }
}

// Scatters single-pixel specks over the panel. Their places come only from the seed and the index,
// so they stay put while the effect clock stands still. A few, those whose noise is below 0.1, are
// brighter.
void draw_specks(const Frame& f, const Rect& panel) {
  const int n = speck_count(panel.width(), panel.height(), f.in.state, f.effects_off);
  const std::uint32_t seed = time_seed(f.t, 24) ^ kSpeckSeed;
  for (int k = 0; k < n; ++k) {
    const std::uint32_t s = seed + static_cast<std::uint32_t>(k) * 0x9E3779B9u;
    const float x = panel.x0 + pcg_noise(s) * panel.width();
    const float y = panel.y0 + pcg_noise(s + 1) * panel.height();
    const bool bright = pcg_noise(s + 2) < 0.1f;
    const Rgba colour = bright ? Rgba{90, 100, 95, 120} : Rgba{0, 70, 18, 70};
    f.dl.AddRectFilled(v2(x, y), v2(x + 1, y + 1), im_colour(colour));
  }
}

// The clock the panel's effects (specks, flicker, pulses, meters) follow.
// It runs only while the panel asks for frames for them; at rest it holds
// the moment it stopped, so a frame drawn for something else (the editor's
// caret, a clock) finds the panel exactly as it left it and repaints none
// of it.
double effect_clock(const VexilPanelInput& input) {
  ImGuiStorage& storage = *ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetID("vexil.effect_clock");
  // Asks as if the window had focus, unlike the repaint request, so losing focus alone does not
  // freeze the clock. A clock that has never run reads 0.
  if (!vexil_repaint_ms(input, true)) return static_cast<double>(storage.GetFloat(id, 0.0f));
  const double now = ImGui::GetTime();
  storage.SetFloat(id, static_cast<float>(now));
  return now;
}

}  // namespace

// Draws the panel at the layout cursor for one frame and reports clicks and rectangles. The
// prompts marker, broom, gauge and size toggle are only drawn and reported, without a hit area
// here, so acting on them is left to the caller. Optional pieces leave their rectangle unset when
// they are not drawn.
VexilPanelOutput draw_vexil_panel(const VexilPanelInput& input, const VexilFonts& fonts) {
  PerfSpan span("vexil.ui");
  ImFont* text = fonts.text ? fonts.text : ImGui::GetFont();
  // Filled by position, so the order must match the fields of `Frame`.
  Frame f{input,
          *ImGui::GetWindowDrawList(),
          text,
          fonts.display ? fonts.display : text,
          effect_clock(input),
          input.effects_off,
          VexilPalette{}};

  bool moving = false;
  float power = 0;
  float glow = 0;
  float open = 0;
  // With effects off the values go straight to their end states, so `moving` stays false and no
  // animation asks for frames.
  if (input.effects_off) {
    power = input.state != VexilState::Offline ? 1.0f : 0.0f;
    glow = input.state == VexilState::Live ? 0.92f : 0.16f;
    open = input.collapsed ? 0.0f : 1.0f;
  } else {
    power = animated("vexil.power", input.state != VexilState::Offline, 0.5f, moving);
    glow = glow_of_live(animated("vexil.live", input.state == VexilState::Live, 0.4f, moving));
    open = animated("vexil.open", !input.collapsed, 0.22f, moving);
  }
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);

  // Reads `moving`, so it must run after the animations above, and both return paths have to call
  // it or a fold would stop halfway.
  const auto ask_repaint = [&] {
    std::optional<std::uint32_t> ms = vexil_repaint_ms(input, !ImGui::GetIO().AppFocusLost);
    // The panel may be at rest while a fold or fade is still under way; 16 ms keeps that going at
    // about 60 frames a second.
    if (!ms && moving) ms = 16;
    if (ms) {
      perf_count("vexil");
      request_repaint_after(*ms);
    }
  };

  // Only a fully folded panel becomes the strip. While it folds, the open panel is drawn with a
  // layout for the current value of `open`.
  if (open <= 0.001f) {
    VexilPanelOutput out = draw_strip(f, width);
    ask_repaint();
    return out;
  }

  VexilPanelOutput out;
  // The layout's positions count from the panel's corner, so the portraits are moved by that
  // corner before use.
  const VexilLayout l = vexil_layout(width, input.compact, open);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const Rect panel{at.x, at.y + 6, at.x + width, at.y + 6 + l.height};
  const Rect operator_rect = offset(l.operator_portrait, panel.x0, panel.y0);
  const Rect agent_rect = offset(l.agent_portrait, panel.x0, panel.y0);
  ImDrawList& dl = f.dl;

  // Keeps the contents inside the panel as its height changes. The clip starts 4 above the panel,
  // where its background begins.
  dl.PushClipRect(v2(panel.x0, panel.y0 - 4), v2(panel.x1, panel.y1), true);
  dl.AddRectFilled(v2(panel.x0, panel.y0 - 4), v2(panel.x1, panel.y1), im_colour(kVexilGround));
  dl.AddRect(v2(panel.x0, panel.y0 - 4), v2(panel.x1, panel.y1),
             im_colour(colour_lerp(kVexilDim, kVexilMid, power)));

  // The operator.
  const std::optional<TextureRef>& operator_picture =
      input.portraits.operator_file ? input.portraits.operator_file : input.portraits.operator_builtin;
  // A portrait from a file wins over the built-in one. The glow runs from 0.42 when offline to
  // 0.92 at full power.
  draw_portrait_frame(dl, operator_rect, "OPERATOR", operator_picture, f.palette, 0.42f + 0.5f * power, text);
  if (input.has_operator_prompts) {
    const float side = l.narrow ? 20.0f : 24.0f;
    // The centre lies 0.42 of the side in from the portrait's corner, so the marker hangs over it
    // a little: a side of 24 reaches 1.92 beyond.
    const float cx = operator_rect.x1 - 0.42f * side;
    const float cy = operator_rect.y1 - 0.42f * side;
    const Rect marker{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
    draw_corner_marker(dl, marker, hovering(marker), f.palette, power);
    probe_rect("vexil prompts marker", marker);
    out.prompts_marker_rect = marker;
  }

  // The agent, or the empty channel's placeholder.
  std::optional<TextureRef> agent_picture;
  float agent_glow = 0;
  if (input.has_focused_agent) {
    agent_picture = input.agent_avatar;
    agent_glow = signal_level(input.state, glow, f.t, f.effects_off);
  } else {
    agent_picture = input.portraits.placeholder_builtin;
    agent_glow = input.state == VexilState::Offline ? 0.3f : 0.7f;
  }
  draw_portrait_frame(dl, agent_rect, "", agent_picture, f.palette, agent_glow, text);
  // The glitch repeats slices of the picture over itself, so it needs one and must follow the
  // frame that draws it.
  if (agent_picture && agent_picture->id != 0) {
    draw_glitch(f, agent_rect, *agent_picture,
                glitch_strength(input.state, input.has_focused_agent, f.t, f.effects_off));
  }
  if (input.has_focused_agent) draw_name_plate(f, agent_rect, agent_glow);
  // Comes after the portrait, so that cards overlapping it stay on top.
  draw_delegates(f, agent_rect, out);

  // The status line.
  const float c = panel.x0 + l.centre_x;
  const float status_y = panel.y1 - 32;
  paint_text(f, text, 10, v2(c - 35, status_y),
             colour_lerp(kVexilDim, kVexilMid, vexil_state_brightness(input.state)), "MEMORY");
  draw_led(dl, kVexilAmber, v2(c + 15, status_y), input.flash_a);
  draw_led(dl, kVexilCyan, v2(c + 27, status_y), input.flash_b);
  if (input.cleanup_recommended) {
    draw_broom(f, v2(c - 47, status_y));
    out.broom_rect = Rect{c - 47 - 7.5f, status_y - 7.5f, c - 47 + 7.5f, status_y + 7.5f};
    probe_rect("vexil broom", *out.broom_rect);
  }
  // The gauge reaches 14 to each side of its centre and is left out when it would run into the
  // agent's portrait.
  if (c + 47 + 14 <= agent_rect.x0) draw_gauge(f, v2(c + 47, status_y), out);

  draw_frequency(f, l, panel);
  draw_specks(f, panel);

  // The fold tab and the size toggle.
  const Rect tab{c - 30, panel.y1 - 16, c + 30, panel.y1};
  const bool tab_hovered = hovering(tab);
  draw_chevron_tab(dl, tab, tab_hovered, true, kVexilBright);
  // The tab stays clickable during the unfolding, since it follows the panel's current lower edge.
  if (hit_area("vexil-tab", tab, "vexil-tab", "Hide the vexil")) out.collapse_clicked = true;
  const Rect toggle{panel.x1 - 26, panel.y0 + 3, panel.x1 - 26 + 20, panel.y0 + 3 + 20};
  if (hovering(toggle))
    dl.AddRectFilled(v2(toggle.x0, toggle.y0), v2(toggle.x1, toggle.y1), im_colour(Rgba{0, 77, 20, 77}), 4);
  {
    // Corner marks with arms running inwards, shorter in the narrow layout.
    const float arm = l.narrow ? 2.0f : 2.8f;
    const Rect r{toggle.x0 + 5, toggle.y0 + 5, toggle.x1 - 5, toggle.y1 - 5};
    const ImU32 stroke = im_colour(kVexilMid);
    dl.AddLine(v2(r.x0, r.y0), v2(r.x0 + arm, r.y0), stroke);
    dl.AddLine(v2(r.x0, r.y0), v2(r.x0, r.y0 + arm), stroke);
    dl.AddLine(v2(r.x1, r.y0), v2(r.x1 - arm, r.y0), stroke);
    dl.AddLine(v2(r.x1, r.y0), v2(r.x1, r.y0 + arm), stroke);
    dl.AddLine(v2(r.x0, r.y1), v2(r.x0 + arm, r.y1), stroke);
    dl.AddLine(v2(r.x0, r.y1), v2(r.x0, r.y1 - arm), stroke);
    dl.AddLine(v2(r.x1, r.y1), v2(r.x1 - arm, r.y1), stroke);
    dl.AddLine(v2(r.x1, r.y1), v2(r.x1, r.y1 - arm), stroke);
  }
  out.size_toggle_rect = toggle;
  // Balances the clip pushed above; left open, it would cut off whatever the window draws next.
  dl.PopClipRect();

  out.operator_rect = operator_rect;
  out.agent_rect = agent_rect;
  out.panel_rect = panel;
  // The hit areas put the cursor back, so it still stands at the panel's start. This claims the
  // height, including the gap of 6 above, and what follows in the window moves as the panel folds.
  ImGui::Dummy(v2(width, 6 + l.height));
  ask_repaint();
  return out;
}

}  // namespace mossvane
