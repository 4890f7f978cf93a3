// The prompt navigator: the operator's own prompts of the foreground
// conversation, newest first, including those folded out of the visible
// transcript; jumping to one brings folded items back and points the view
// at it (scrolled to and highlighted).
//
// Threads: the interface thread. Nothing fails: a position that names no
// prompt changes nothing but the folding.
#pragma once

#include <cstddef>
#include <vector>

#include "run/live_session.hpp"

namespace mossvane {

enum class PromptList : std::uint8_t { Transcript = 0, Folded = 1 };

struct PromptJump {
  PromptList list = PromptList::Transcript;
  std::size_t index = 0;
  bool operator==(const PromptJump&) const = default;
};

std::vector<PromptJump> list_prompt_jumps(const LiveSession& session);
// Puts the folded items back in front of the transcript.
void unfold_transcript(LiveSession& session);
void jump_to_prompt(LiveSession& session, PromptList list, std::size_t index);

}  // namespace mossvane
