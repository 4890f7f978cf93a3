/*
 * Reads and writes the colour texts of agents, picks the glyph for a sigil, and works out marker
 * sizes and hover text. Colour text passes through parse_hex_color, and agent_colour_or_grey puts
 * the grey in when that gives none. Sigils are looked up in kSigilSet with class_sigil_glyph as
 * the fallback, and the hover card takes its class glyph from the same table. The functions share
 * no changing state, so they can be called in any order.
 */
#include "widgets/colour.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_space_bytes(std::string_view text) {
  while (!text.empty() && is_space_byte(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space_byte(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// class_sigil_glyph picks entries 0 to 4 by position, so moving or inserting entries among them
// changes the class defaults. New ones can go at the end, with the array size raised to match.
const std::array<SigilChoice, 14> kSigilSet = {{
    {"\xEE\x87\x88", "Compass"},   // U+E1C8
    {"\xEE\x97\x94", "Wrench"},    // U+E5D4
    {"\xEE\x8C\x8C", "Inspect"},   // U+E30C
    {"\xEE\x8E\xAE", "Write"},     // U+E3AE
    {"\xEE\xA9\xA4", "Explore"},   // U+EA64
    {"\xEE\x9D\x8E", "Brain"},     // U+E74E
    {"\xEE\x9D\xA2", "Robot"},     // U+E762
    {"\xEE\x91\xBE", "Terminal"},  // U+E47E
    {"\xEE\x88\xBA", "Document"},  // U+E23A
    {"\xEE\x83\xA6", "Research"},  // U+E0E6
    {"\xEE\x90\x8C", "Guard"},     // U+E40C
    {"\xEE\x8B\x9E", "Fast"},      // U+E2DE
    {"\xEE\x87\x9E", "Data"},      // U+E1DE
    {"\xEE\x9A\xA2", "Polish"},    // U+E6A2
}};

std::optional<Rgba> parse_hex_color(std::string_view text) {
  text = trim_space_bytes(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // The length counts bytes, not characters: four digits and a two-byte letter get past it and are
  // turned away by the digit test below.
  if (text.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = hex_digit_value(text[2 * i]);
    const int lo = hex_digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "9d" gives 9 * 16 + 13 = 157; two digits never pass 255, so the cast loses nothing.
    channels[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgba{channels[0], channels[1], channels[2], 255};
}

Rgba agent_colour_or_grey(std::string_view text) {
  return parse_hex_color(text).value_or(kAgentFallbackColour);
}

std::string format_hex_color(Rgba colour) {
  return fmt::format("#{:02x}{:02x}{:02x}", colour.r, colour.g, colour.b);
}

std::string_view class_sigil_glyph(AgentClass agent_class) {
  switch (agent_class) {
    case AgentClass::Architect:
      return kSigilSet[0].glyph;
    case AgentClass::Engineer:
      return kSigilSet[1].glyph;
    case AgentClass::Scribe:
      return kSigilSet[3].glyph;
    case AgentClass::Auditor:
      return kSigilSet[2].glyph;
    case AgentClass::Scout:
      return kSigilSet[4].glyph;
  }
  // Reached only by a value outside the five classes; it draws the Engineer glyph.
  return kSigilSet[1].glyph;
}

std::string_view sigil_glyph(std::string_view sigil, AgentClass agent_class) {
  const std::string_view trimmed = trim_space_bytes(sigil);
  // Returning the table's view rather than the trimmed one keeps the result valid after the
  // caller's text is gone.
  for (const SigilChoice& choice : kSigilSet)
    if (trimmed == choice.glyph) return choice.glyph;
  return class_sigil_glyph(agent_class);
}

// The floor takes over below size 15, where 0.6 of the size drops under 9.
float marker_glyph_size(float size) { return std::max(size * 0.6f, 9.0f); }

float marker_image_rounding(float size) { return std::clamp(std::round(size * 0.25f), 0.0f, 255.0f); }

std::vector<std::string> agent_hover_card_lines(const Agent& agent, std::uint32_t level, float strength) {
  std::vector<std::string> lines;
  lines.push_back(std::string(class_sigil_glyph(agent.agent_class)) + " " + agent.display_name);
  lines.push_back(fmt::format("{} \xC2\xB7 Lv {} \xC2\xB7 reliability {:.0f}%", to_string(agent.agent_class), level,
                              static_cast<double>(strength) * 100.0));
  if (const std::string_view e = trim_unicode(agent.expertise); !e.empty()) lines.emplace_back(e);
  if (!agent.loadout.empty()) {
    std::string joined;
    for (const std::string& k : agent.loadout) joined += (joined.empty() ? "" : ", ") + k;
    lines.push_back("loadout: " + joined);
  }
  return lines;
}

std::string agent_marker_hover(const Agent& agent, unsigned level) {
  return fmt::format("{} \xC2\xB7 {} \xC2\xB7 Lv {}", agent.display_name, to_string(agent.agent_class),
                     level);
}

}  // namespace mossvane
