// Builds the plain transcript entries the transcript tests lay out and plan.
// For tests only.
#pragma once

#include <string>
#include <utility>

#include "run/live_session.hpp"

namespace mossvane::testing {

// A turn of `role` saying `text`; the default text is one short word, enough
// to give the entry a row.
inline TranscriptItem transcript_item(TurnRole role, std::string text = "x") {
  TranscriptItem i;
  i.role = role;
  i.text = std::move(text);
  return i;
}

}  // namespace mossvane::testing
