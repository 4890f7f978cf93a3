// Small row bodies the agent panel draws inside containers of its own: the
// run inspector's key/value row, the skill gain row of the run completion
// card, the copyable key/value cell of fixed-width tables and the two text
// rows of a credited memory.
//
// Interface thread, inside an ImGui frame. Nothing keeps state, nothing
// fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brain/quest.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// ---- agent panel rows --------------------------------------------------------------------

void show_key_value_row(std::string_view key, std::string_view value);
void show_skill_gain_row(const XpAward& award, Rgba accent);

// ---- small shared bodies ---------------------------------------------------------------------

void show_copyable_cell(float width, std::string_view key, std::string_view value);
void show_copy_row(std::string_view value);

struct MemoryCreditView {
  std::string id;
  std::string label;  // shown before the short id
  std::string text;
  std::uint32_t recalls = 0;
  std::uint32_t outcomes = 0;
  float strength = 0;
};
void show_memory_credit_header(Rgba colour, const MemoryCreditView& credit);
void show_memory_credit_stats(const MemoryCreditView& credit);

}  // namespace mossvane
