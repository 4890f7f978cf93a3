// The three bubbles under the header strip, drawn as foreground areas that
// grow out of their anchors: the operator's prompts (the prompt
// navigator), the specialists at work, and the question a run waits on
// (the ask-user card; its answer goes to the run's operator channel under
// the question's id). Also `paint_up_triangle`, the pointer that joins a
// bubble or card to what opened it.
//
// Interface thread, inside the agent column's window. Nothing fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/panel_bubbles.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

struct ImDrawList;

namespace mossvane {

// An upward pointer whose base lies on the line y, apex 7 points above.
void paint_up_triangle(ImDrawList& dl, Rgba fill, float stroke_width, Rgba stroke, float x, float y);

struct PromptNavInput {
  std::vector<PromptJump> prompts;
  std::size_t selected = 0;
  const TranscriptItem* prompt = nullptr;  // none: the prompt vanished
  float width = 0;
  float t = 1;
};
// The navigator card's body: header with its buttons, the chosen prompt
// and the list of earlier prompts.
void show_prompt_navigator(const AgentPanel& panel, const PromptNavInput& in, PromptNavOutput& out);

struct BubblesEnv {
  Rect panel;           // the panel region's outer rectangle
  float available = 0;  // its available width
  float screen_height = 800;
  bool suppressed = false;  // decorative effects off
  double now = 0;           // the interface clock (the delegate pulse)
  // The channel rail's width at the panel's right edge: a waiting question
  // leaves it clear, so the other chats can still be opened and switched to.
  float rail = 0;
};

// The three bubble passes, in order: last prompt, delegate work, ask user.
void draw_panel_bubbles(AgentPanel& panel, const BubblesEnv& env);

}  // namespace mossvane
