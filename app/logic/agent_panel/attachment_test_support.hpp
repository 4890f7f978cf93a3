// Images and frames for the conversation tests: the images of
// platform/image_test_support.hpp and the notes of a conversation. For
// tests only.
#pragma once

#include <string>
#include <vector>

#include "platform/image_test_support.hpp"
#include "run/live_session.hpp"

namespace mossvane::testing {

inline std::vector<std::string> note_texts(const LiveSession& s) {
  std::vector<std::string> out;
  for (const auto& item : s.transcript) {
    if (item.role == TurnRole::Note) out.push_back(item.text);
  }
  return out;
}

}  // namespace mossvane::testing
