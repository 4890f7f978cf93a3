// The Approve and Reject toggles of a review note, shared by Change Review
// and the mission board's review queue. The caller keeps the mark; the
// buttons report which one was clicked.
//
// Interface thread, inside an ImGui window. Never fails.
#pragma once

#include <cstdint>
#include <string_view>

namespace mossvane {

enum class ReviewMarkClick : std::uint8_t { None, Approve, Reject };

// Two buttons, "Approve" and "Reject"; the active one in green or red.
// `scope` names them for the item probe ("<scope> Approve").
ReviewMarkClick review_mark_buttons(bool approved, bool rejected, std::string_view scope = {});

}  // namespace mossvane
