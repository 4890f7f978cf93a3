// The rules of the three bubbles that hang from the header strip (the
// operator's prompts, the specialists at work, the question a run waits
// on): how long they take to open, how they ease, how wide they are,
// where they sit under their anchor and where their pointer points, when a
// press outside closes them, the prompt navigator's titles, row previews
// and choices, and the In mind list's kind colours.
//
// Pure apart from `apply_prompt_navigator`, which changes the conversation
// in front. Interface thread. Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/navigator.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

enum class BubbleKind : std::uint8_t { LastPrompt, DelegateWork, AskUser };

struct BubbleStyle {
  const char* overlay_id;
  const char* anim_id;
  float min_avail, max_avail, min_width, max_width;
  bool right_aligned;
  Rgba border;
  float stroke_factor;
  float fill_factor;
};
const BubbleStyle& bubble_style(BubbleKind kind);

// 0.12 s with decorative effects off, else 0.24 s.
float bubble_anim_seconds(bool suppressed);
// The animation after `dt` seconds: towards 1 while open, 0 while closed,
// linearly over `duration`.
float step_bubble_anim(float t, bool open, float dt, float duration);

struct BubbleEasing {
  float position = 1;
  float size = 1;
  float opacity = 1;
  float offset = 0;  // points, added as (1 - position) × offset
  bool operator==(const BubbleEasing&) const = default;
};
BubbleEasing bubble_easing(float t, bool open, bool suppressed);

float bubble_width(BubbleKind kind, float available);

struct BubblePlacement {
  float width = 0;
  float left = 0;       // the bubble's resting left edge
  float draw_left = 0;  // where it is drawn this frame (grown from its anchor)
  float top = 0;        // where it is drawn this frame
  float pointer_x = 0;  // the pointer's target, within the bubble
  Rect anchor;
  float content_height_limit = 0;
};
// Places a bubble of `kind` under `anchor` (none: the default anchor of
// the panel rectangle). `pointer_target`: the delegate chip's rectangle
// for the delegate bubble.
BubblePlacement place_bubble(BubbleKind kind, const Rect& panel, std::optional<Rect> anchor,
                             std::optional<Rect> pointer_target, float available, const BubbleEasing& easing);

// The square around the last-prompt bubble's toggle (empty without an
// anchor), the delegate chip for the delegate bubble.
std::optional<Rect> bubble_toggle_area(BubbleKind kind, const AgentPanel& panel);
// Whether a press at `point` closes an open bubble: it lies outside the
// bubble, outside its toggle's area and outside its anchor.
bool press_closes_bubble(const Rect& bubble, std::optional<Rect> toggle, const Rect& anchor, Point point);

// ---- the prompt navigator ------------------------------------------------------------

struct PromptNavTitles {
  std::string title;
  std::optional<std::string> subtitle;
  bool operator==(const PromptNavTitles&) const = default;
};
PromptNavTitles prompt_nav_titles(std::size_t count, std::size_t selected);

// One row's preview: the text with white space runs collapsed (cut to 69
// characters and "..." past 72), or the image and document counts.
std::string prompt_row_preview(std::string_view text, std::size_t images, std::size_t documents);

struct PromptNavOutput {
  bool hide = false;
  int step = 0;
  std::optional<std::size_t> select;
  std::optional<PromptJump> jump;
  // An attachment chip of the prompt was opened.
  std::optional<ImageAttachment> image_preview;
  std::optional<std::pair<std::string, std::string>> document_preview;  // (name, text)
};
// Applies what the navigator reported: a select replaces the choice, else
// a step moves it (kept within the list); a jump scrolls to the prompt and
// closes the bubble, as hide does; an opened chip goes to the preview
// windows (a document replaces the one open). True when the bubble closed.
bool apply_prompt_navigator(AgentPanel& panel, const PromptNavOutput& out, std::size_t count);

// The delegate bubble's header label.
std::string_view delegate_bubble_label(bool any_running);

// ---- In mind ---------------------------------------------------------------------------

Rgba in_mind_kind_colour(std::string_view kind);

}  // namespace mossvane
