// How the agent column shares its height. The conversation keeps a band of
// it whatever else stands there: the communicator strip above it folds or
// shrinks first, then the cards at the top of the composer give way (they
// scroll in what is left), then the claimed mission's card.
//
// Pure; any thread. Never fails.
#pragma once

namespace mossvane {

// The least height the conversation keeps in a column `column` tall: a
// third of a short column (the window at its least size), growing to half
// of a tall one (the window at its default size and up).
float conversation_band_least(float column);

// How the communicator strip is drawn this frame.
enum class HeaderFit {
  AsChosen,  // as the operator left it
  Compact,   // the compact size, though the operator chose the full one
  Folded,    // the folded strip, though the operator left it open
};

// The heights the column is made of, as last drawn or as each would be.
struct ColumnParts {
  float column = 0;          // the whole column
  float header_chosen = 0;   // the strip as the operator left it
  float header_compact = 0;  // the strip at its compact size
  float header_folded = 0;   // the folded strip
  float mission_card = 0;    // the claimed mission's card (0 without one)
  float composer_cards = 0;  // the cards at the top of the composer
  float composer_rest = 0;   // the composer without those cards
};

struct ColumnFit {
  HeaderFit header_fit = HeaderFit::AsChosen;
  float header = 0;          // the strip's height in the chosen fit
  float composer_cards = 0;  // the room the composer's cards get
  // The room there is for the composer's cards, whatever they need now (a
  // card that does not fit it whole can be left out without the room
  // growing back for it).
  float composer_cards_room = 0;
  float mission_card = 0;    // the room the mission card gets
};

// How the column's parts fit around the conversation's band. A part that
// does not fit whole gets what is left (never less than 0); the strip
// keeps the operator's choice whenever everything fits with it.
ColumnFit fit_agent_column(const ColumnParts& parts);

}  // namespace mossvane
