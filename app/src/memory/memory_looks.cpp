/*
 * Supplies the glyphs, labels and colours of the memory views and the text helpers that draw with
 * them. Two pieces of shared state steer the helpers: the ground that text colours are judged
 * against, and the right edge where rows end. `framed_block` sets both, runs the body it is given
 * and restores them, so text drawn inside adapts without being told. `colored_text` uses the first
 * through `readable_here`, `truncated_text` the second through `room_left`.
 */
#include "memory/memory_looks.hpp"

#include <algorithm>
#include <cstring>

#include "widgets/chrome_colours.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane::memview {

namespace {

// ImGui's straight-alpha colour as the premultiplied one the colour rules take.
Rgba seen(ImU32 c) {
  return premultiply(Rgba{static_cast<std::uint8_t>((c >> IM_COL32_R_SHIFT) & 0xFF),
                          static_cast<std::uint8_t>((c >> IM_COL32_G_SHIFT) & 0xFF),
                          static_cast<std::uint8_t>((c >> IM_COL32_B_SHIFT) & 0xFF),
                          static_cast<std::uint8_t>((c >> IM_COL32_A_SHIFT) & 0xFF)});
}

// The fill of the framed block being drawn, over the window's; unset
// outside any block.
bool g_in_block = false;
Rgba g_block_ground{};

Rgba text_ground() {
  if (g_in_block) return g_block_ground;
  // Laid over black so the ground comes out opaque even when the window's fill lets something
  // through.
  return composite_over(seen(ImGui::GetColorU32(ImGuiCol_WindowBg)), rgb(0, 0, 0));
}

}  // namespace

ImU32 readable_here(ImU32 colour) { return im_colour(readable_on(seen(colour), text_ground())); }

ImU32 readable_on_tint_here(ImU32 colour, ImU32 tint) {
  return im_colour(text_on_tint_over(seen(colour), seen(tint), text_ground()));
}

// Encodes one code point as UTF-8 in up to three bytes, so the code must not exceed 0xFFFF. 0xE46A
// gives 0xE0 | 0xE = 0xEE, 0x80 | 0x11 = 0x91 and 0x80 | 0x2A = 0xAA.
std::string glyph(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

ImU32 scaled(ImU32 colour, float f) {
  const auto channel = [&](int shift) {
    // The added half turns the truncating cast into rounding: 101 at 0.5 gives 51, and 200 at 1.5
    // is held at 255.
    const float v = static_cast<float>((colour >> shift) & 0xFF) * f + 0.5f;
    return static_cast<ImU32>(std::clamp(v, 0.0f, 255.0f));
  };
  return channel(IM_COL32_R_SHIFT) << IM_COL32_R_SHIFT | channel(IM_COL32_G_SHIFT) << IM_COL32_G_SHIFT |
         channel(IM_COL32_B_SHIFT) << IM_COL32_B_SHIFT | channel(IM_COL32_A_SHIFT) << IM_COL32_A_SHIFT;
}

ImU32 weak_colour() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }
ImU32 strong_colour() { return ImGui::GetColorU32(ImGuiCol_Text); }

KindLook kind_look(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::Lesson:
      return {0xE2DC, "LESSON", col(63, 174, 90)};
    case MemoryKind::Fact:
      return {0xE2CE, "FACT", col(kMemoryTeal)};
    case MemoryKind::Handoff:
      return {0xE582, "HANDOFF", col(kMemoryTeal)};
    case MemoryKind::Warning:
      return {0xE4E0, "WARNING", col(208, 87, 87)};
    case MemoryKind::Skill:
      return {0xE6A2, "SKILL", col(kMemoryViolet)};
    case MemoryKind::OpenQuestion:
      return {0xE3E8, "OPEN-Q", col(216, 162, 0)};
    case MemoryKind::Deferred:
      return {0xE19A, "DEFERRED", col(216, 162, 0)};
    case MemoryKind::Event:
      return {0xE712, "EVENT", col(kMemoryTeal)};
  }
  // Reached only by a value outside the enumerators above, which then looks like a fact.
  return {0xE2CE, "FACT", col(kMemoryTeal)};
}

TierLook tier_look(MemoryLifecycleTier tier) {
  switch (tier) {
    case MemoryLifecycleTier::Working:
      return {"WORKING", col(90, 209, 230), "Current handoffs, open questions, and deferred work."};
    case MemoryLifecycleTier::Durable:
      return {"DURABLE", col(63, 174, 90), "Reusable knowledge eligible for ordinary task recall."};
    case MemoryLifecycleTier::Episode:
      return {"EPISODE", col(kMemoryLavender),
              "Chronological breadcrumbs: searchable and visible in Show history, but not default-recalled."};
    case MemoryLifecycleTier::Dormant:
      return {"DORMANT", col(216, 162, 0),
              "Active but old/low-use knowledge, kept available for consolidation."};
    case MemoryLifecycleTier::Archived:
      return {"ARCHIVED", col(kMemoryArchiveGrey), "Inactive audit/history records shown only in Advanced."};
    case MemoryLifecycleTier::Superseded:
      return {"SUPERSEDED", col(kMemoryArchiveGrey), "Replaced knowledge shown only in Advanced."};
  }
  return {"DURABLE", col(63, 174, 90), ""};
}

namespace {
float g_right_edge = 0;  // 0: none set
}  // namespace

float row_right_edge() {
  const float window_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  return g_right_edge > 0 ? std::min(g_right_edge, window_edge) : window_edge;
}

// Guards may nest: each puts back the edge it found, provided they end in reverse order, as scopes
// do.
RowRightEdge::RowRightEdge(float right) : saved_(g_right_edge) { g_right_edge = right; }
RowRightEdge::~RowRightEdge() { g_right_edge = saved_; }

float room_left() { return std::max(0.0f, row_right_edge() - ImGui::GetCursorScreenPos().x); }

// The frame's height is known only after the body has drawn, yet the frame must lie beneath it. So
// the body goes to the draw list's channel 1, the frame then to channel 0, and the merge puts 0
// first.
void framed_block(ImU32 fill, ImU32 border, float margin_x, float margin_y, float radius,
                  const std::function<void()>& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float saved_edge = g_right_edge;
  g_right_edge = start.x + width - margin_x;
  const bool saved_in_block = g_in_block;
  const Rgba saved_ground = g_block_ground;
  // Must come before the flag is set: `text_ground` then still answers with the ground outside the
  // block, which this fill lies on.
  g_block_ground = composite_over(seen(fill), text_ground());
  g_in_block = true;
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + margin_x, start.y + margin_y));
  // The group makes the last item's rectangle cover all the body drew, which gives the bottom
  // edge.
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
  const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + margin_y);
  dl->ChannelsSetCurrent(0);
  if ((fill >> IM_COL32_A_SHIFT) & 0xFF) dl->AddRectFilled(start, end, fill, radius);
  dl->AddRect(start, end, border, radius, 0, 1.0f);
  dl->ChannelsMerge();
  g_right_edge = saved_edge;
  g_in_block = saved_in_block;
  g_block_ground = saved_ground;
  // Back to the start, so that one item of the full size, margins included, stands for the block
  // in the layout.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, end.y - start.y));
}

// Call it right before each item, with nothing drawn since the previous one, because it reads the
// last item's rectangle. With an end at 200, spacing 6 and width 50, an edge of 256 keeps the line
// and 255 breaks it; the half point absorbs rounding.
void WrapRow::next(float width) {
  if (first_) {
    first_ = false;
    return;
  }
  const float last_end = ImGui::GetItemRectMax().x;
  if (last_end + spacing_x_ + width <= row_right_edge() + 0.5f) ImGui::SameLine(0, spacing_x_);
}

float text_width(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}
float chip_width(std::string_view text) { return text_width(text) + 12; }

void colored_text(ImU32 colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, readable_here(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// Keeps the text's own line breaks and adds more where a line is too wide. When "alpha beta"
// breaks at its blank, a newline replaces the blank; a break inside a long word adds a byte.
std::string wrap_for_width(std::string_view text, ImFont* font, float size, float width) {
  std::string out;
  out.reserve(text.size() + 16);
  const float scale = size / font->FontSize;
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  while (p < end) {
    const char* line_end = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (line_end == nullptr) line_end = end;
    const char* q = p;
    while (q < line_end) {
      const char* brk = font->CalcWordWrapPositionA(scale, q, line_end, width);
      if (brk <= q) brk = q + 1;  // never stall on a glyph wider than the field
      // Keep whole UTF-8 sequences together.
      while (brk < line_end && (static_cast<unsigned char>(*brk) & 0xC0) == 0x80) ++brk;
      out.append(q, brk);
      if (brk >= line_end) break;
      out += '\n';
      // The blank the line broke at is replaced by the break.
      if (*brk == ' ') ++brk;
      while (brk < line_end && *brk == ' ') ++brk;
      q = brk;
    }
    if (line_end < end) out += '\n';
    p = line_end + 1;
  }
  return out;
}

// The multi-line field does not wrap by itself, so the breaks are put in beforehand. Three lines
// at a font size of 13 make it 3 * 13 + 2 = 41 tall.
void selectable_wrapped_text(const char* id, std::string_view text) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  std::string shown = wrap_for_width(text, ImGui::GetFont(), ImGui::GetFontSize(), width - 2.0f);
  const auto lines = 1 + std::count(shown.begin(), shown.end(), '\n');
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::InputTextMultiline(id, shown.data(), shown.size() + 1,
                            ImVec2(width, static_cast<float>(lines) * ImGui::GetFontSize() + 2.0f),
                            ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

void truncated_text(ImU32 colour, std::string_view text) {
  const float room = room_left();
  // With no room at all the text is drawn whole, not reduced to an ellipsis.
  if (room <= 0 || ImGui::CalcTextSize(text.data(), text.data() + text.size()).x <= room) {
    colored_text(colour, text);
    return;
  }
  static constexpr std::string_view kEllipsis = "\u2026";
  const float ellipsis = ImGui::CalcTextSize(kEllipsis.data(), kEllipsis.data() + kEllipsis.size()).x;
  std::size_t keep = 0;
  // Finds the longest prefix that fits with the ellipsis, stepping over UTF-8 continuation bytes
  // so no character is split. With a room of 100, an ellipsis of 10 and characters 8 wide, 11
  // stay: 88 + 10 fits, 96 + 10 does not.
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (ImGui::CalcTextSize(text.data(), text.data() + i).x + ellipsis > room) break;
    keep = i;
  }
  std::string cut(text.substr(0, keep));
  cut += kEllipsis;
  colored_text(colour, cut);
}

// Belongs to the item drawn last, so call it directly after that item.
void hover_text(const char* text) {
  if (ImGui::IsItemHovered()) show_tooltip("%s", text);
}

const char* maintenance_kind_label(MaintenanceJobKind kind) {
  switch (kind) {
    case MaintenanceJobKind::AutoTidy:
      return "tidy";
    case MaintenanceJobKind::Distill:
      return "distill";
    case MaintenanceJobKind::Consolidate:
      return "consolidate";
  }
  return "tidy";
}

}  // namespace mossvane::memview
