#include "agent_panel/column_fit.hpp"

#include <algorithm>

namespace mossvane {

namespace {

// The column heights of the window at its least size and at its default
// size, between which the band grows from a third to a half.
constexpr float kShortColumn = 480.0f;
constexpr float kTallColumn = 720.0f;

}  // namespace

float conversation_band_least(float column) {
  if (column <= 0) return 0;
  const float t = std::clamp((column - kShortColumn) / (kTallColumn - kShortColumn), 0.0f, 1.0f);
  return column * (1.0f / 3.0f + t * (1.0f / 2.0f - 1.0f / 3.0f));
}

ColumnFit fit_agent_column(const ColumnParts& p) {
  ColumnFit fit;
  const float room = std::max(p.column - conversation_band_least(p.column), 0.0f);
  const float below_header = p.mission_card + p.composer_cards + p.composer_rest;
  if (p.header_chosen + below_header <= room) {
    fit.header = p.header_chosen;
  } else if (p.header_compact < p.header_chosen && p.header_compact + below_header <= room) {
    fit.header_fit = HeaderFit::Compact;
    fit.header = p.header_compact;
  } else {
    const float folded = std::min(p.header_folded, p.header_chosen);
    fit.header_fit = folded < p.header_chosen ? HeaderFit::Folded : HeaderFit::AsChosen;
    fit.header = folded;
  }
  // The prompt box and its toolbar are never given up; the composer's cards
  // and then the mission card share what the strip left.
  float left = std::max(room - fit.header - p.composer_rest, 0.0f);
  fit.composer_cards_room = std::max(left - p.mission_card, 0.0f);
  fit.composer_cards = std::min(p.composer_cards, fit.composer_cards_room);
  left -= fit.composer_cards;
  fit.mission_card = std::min(p.mission_card, left);
  return fit;
}

}  // namespace mossvane
