/*
 * Computes the look, size, place and animation of the panel's three bubbles and applies what the
 * operator did in the prompt navigator. The animation value is stepped each frame, turned into an
 * easing, and the easing then shapes the placement. The geometry functions hold no state of their
 * own; only `apply_prompt_navigator` changes the panel.
 */
#include "agent_panel/panel_bubbles.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

constexpr Rgba kGreenBorder{0, 255, 65, 255};
constexpr Rgba kAmberBorder{255, 176, 32, 255};

// Indexed by the numeric value of `BubbleKind`, so the rows must keep the order of that enum.
const BubbleStyle kStyles[] = {
    {"last_prompt_bubble_overlay", "last_prompt_bubble_anim", 280, 560, 260, 520, false, kGreenBorder, 0.72f,
     0.92f},
    {"delegate_work_bubble_overlay", "delegate_work_bubble_anim", 260, 520, 240, 420, true, kAmberBorder,
     0.78f, 0.94f},
    {"ask_user_bubble_overlay", "ask_user_bubble_anim", 280, 560, 260, 480, true, kGreenBorder, 0.72f, 0.94f},
};

Rect bubble_default_anchor(BubbleKind kind, const Rect& panel) {
  if (kind == BubbleKind::LastPrompt) return Rect{panel.x0, panel.y0, panel.x0 + 96, panel.y0 + 96};
  return Rect{panel.x1 - 112, panel.y0, panel.x1 - 16, panel.y0 + 96};
}

bool nav_is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string nav_count_words(std::size_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

}  // namespace

const BubbleStyle& bubble_style(BubbleKind kind) { return kStyles[static_cast<std::size_t>(kind)]; }

float bubble_anim_seconds(bool suppressed) { return suppressed ? 0.12f : 0.24f; }

// A frame of 0.06 s over 0.24 s moves `t` by 0.25. A negative `dt` moves nothing, and a duration
// of zero finishes in one step.
float step_bubble_anim(float t, bool open, float dt, float duration) {
  const float step = duration > 0 ? std::max(dt, 0.0f) / duration : 1.0f;
  return std::clamp(open ? t + step : t - step, 0.0f, 1.0f);
}

// Opening at `t` 0.5 gives 1 - 0.125 = 0.875, so the bubble starts fast and settles. Closing
// shrinks with the cube but not below 0.18. When suppressed, the size stays at 1.
BubbleEasing bubble_easing(float t, bool open, bool suppressed) {
  const float p = std::min(t, 1.0f);
  if (suppressed) return BubbleEasing{t, 1, t, 4};
  if (open) {
    const float eased = 1.0f - std::pow(1.0f - p, 3.0f);
    return BubbleEasing{eased, eased, std::min(1.6f * t, 1.0f), -8};
  }
  return BubbleEasing{t, std::max(p * p * p, 0.18f), t, -6};
}

// The available width is bounded before the margin of 16 comes off: 100 available for the question
// counts as 280 and gives 264.
float bubble_width(BubbleKind kind, float available) {
  const BubbleStyle& s = bubble_style(kind);
  return std::clamp(std::min(std::max(available, s.min_avail), s.max_avail) - 16.0f, s.min_width,
                    s.max_width);
}

BubblePlacement place_bubble(BubbleKind kind, const Rect& panel, std::optional<Rect> anchor,
                             std::optional<Rect> pointer_target, float available,
                             const BubbleEasing& easing) {
  BubblePlacement out;
  out.width = bubble_width(kind, available);
  // The question's options and answer box must stay readable and clickable,
  // and the agent column sits at the window's right edge: in a column
  // narrower than the question's least width, it takes the column's width
  // and its content wraps instead of running out of the window.
  if (kind == BubbleKind::AskUser)
    out.width = std::min(out.width, std::max(panel.x1 - panel.x0 - 16.0f, 1.0f));
  out.anchor = anchor.value_or(bubble_default_anchor(kind, panel));
  const float w = out.width;
  float x = bubble_style(kind).right_aligned ? out.anchor.x1 - w + 8 : out.anchor.x0 - 8;
  x = std::min(x, panel.x1 - w - 8);
  // The left limit comes last, so a bubble too wide for the panel keeps its left edge inside and
  // runs over on the right.
  x = std::max(x, panel.x0 + 8);
  out.left = x;
  const Rect target = pointer_target.value_or(out.anchor);
  const float centre = (target.x0 + target.x1) / 2;
  // The inner max keeps the upper bound from falling below the lower one when the bubble is
  // narrower than 28, which `std::clamp` does not allow.
  out.pointer_x = std::clamp(centre, x + 14, std::max(x + 14, x + w - 14));
  const float size = std::clamp(easing.size, 0.0f, 1.0f);
  // The left edge grows out from the pointer: with the pointer at 48 and the final edge at 8, half
  // size draws at 28.
  out.draw_left = out.pointer_x + size * (x - out.pointer_x);
  out.top = out.anchor.y1 + 14 + (1 - easing.position) * easing.offset;
  // The limit follows the animated size but keeps at least 28% of the width and 72, so content has
  // room in the first frames.
  out.content_height_limit = std::max(w * std::clamp(easing.size, 0.28f, 1.0f), 72.0f);
  return out;
}

std::optional<Rect> bubble_toggle_area(BubbleKind kind, const AgentPanel& panel) {
  if (kind == BubbleKind::LastPrompt) {
    if (!panel.last_prompt_anchor) return std::nullopt;
    const float cx = panel.last_prompt_anchor->x1 - 10.08f;
    const float cy = panel.last_prompt_anchor->y1 - 10.08f;
    return Rect{cx - 12, cy - 12, cx + 12, cy + 12};
  }
  if (kind == BubbleKind::DelegateWork) return panel.delegate_chip_rect;
  return std::nullopt;
}

// A press on the toggle is left out so that the toggle meets a bubble still open.
bool press_closes_bubble(const Rect& bubble, std::optional<Rect> toggle, const Rect& anchor, Point point) {
  if (bubble.contains(point.x, point.y)) return false;
  if (toggle && toggle->contains(point.x, point.y)) return false;
  return !anchor.contains(point.x, point.y);
}

// `selected` counts from 0 at the newest: 2 of 5 reads "Earlier · 3 of 5".
PromptNavTitles prompt_nav_titles(std::size_t count, std::size_t selected) {
  if (count < 2) return {"Your prompts", std::nullopt};
  if (selected == 0) return {"Your prompts", fmt::format("{} in this chat \u00B7 latest", count)};
  return {fmt::format("Earlier \u00B7 {} of {}", selected + 1, count), fmt::format("{} in this chat", count)};
}

std::string prompt_row_preview(std::string_view text, std::size_t images, std::size_t documents) {
  if (!is_blank_text(text)) {
    std::string collapsed;
    bool space = false;
    for (char c : trim_unicode(text)) {
      if (nav_is_space(c)) {
        space = true;
        continue;
      }
      // A run of whitespace is written as one space only once another character follows. Bytes of
      // multi-byte characters never match the ASCII whitespace test, so they pass through whole.
      if (space && !collapsed.empty()) collapsed += ' ';
      space = false;
      collapsed += c;
    }
    // 69 characters and three dots make exactly the limit of 72.
    if (utf8_count(collapsed) > 72) return std::string(utf8_cut(collapsed, 69)) + "...";
    return collapsed;
  }
  std::string out;
  if (images != 0) out = nav_count_words(images, "image");
  if (documents != 0) {
    if (!out.empty()) out += " \u00B7 ";
    out += nav_count_words(documents, "doc");
  }
  return out;
}

// A direct selection wins over a step. The return value tells whether the bubble was closed, by a
// jump or by hiding it.
bool apply_prompt_navigator(AgentPanel& panel, const PromptNavOutput& out, std::size_t count) {
  std::size_t& index = panel.prompt_bubble_index;
  if (out.select) {
    index = *out.select;
  } else if (out.step != 0 && count != 0) {
    // Signed arithmetic lets a step of -1 from 0 be clamped to 0 instead of wrapping round.
    const long long moved = static_cast<long long>(index) + out.step;
    index = static_cast<std::size_t>(std::clamp<long long>(moved, 0, static_cast<long long>(count) - 1));
  }
  // Also catches an index left over from a longer list, which falls back to the newest prompt.
  if (count != 0 && index >= count) index = 0;
  if (out.image_preview) {
    panel.session.image_preview = std::make_pair(std::uint64_t{0}, out.image_preview->name);
    panel.preview_image = *out.image_preview;
  }
  if (out.document_preview) panel.session.document_preview = *out.document_preview;
  bool closed = false;
  if (out.jump) {
    jump_to_prompt(panel.session, out.jump->list, out.jump->index);
    closed = true;
  }
  if (out.hide) closed = true;
  if (closed) panel.last_prompt_bubble_open = false;
  return closed;
}

std::string_view delegate_bubble_label(bool any_running) {
  return any_running ? "WORKING \u00B7 live" : "CONSULTING \u00B7 live";
}

Rgba in_mind_kind_colour(std::string_view kind) {
  const std::string k = ascii_lowered(kind);
  if (k == "warn") return {208, 87, 87, 255};
  if (k == "lesson") return {63, 174, 90, 255};
  if (k == "skill") return {198, 120, 221, 255};
  if (k == "question" || k == "defer") return {216, 162, 0, 255};
  return {86, 182, 194, 255};
}

}  // namespace mossvane
