/*
 * Turns the state of a desktop-control session into a per-frame plan for a small window, and
 * supplies the texts drawn in it. hud_host_frame reads control.active and keeps one-shot flags in
 * HudState, so a size or place goes out when it is due rather than on every frame.
 * collect_hud_lines passes transcript texts through hud_line_text. submit_hud_steering works the
 * other way, carrying typed text from HudState into the session's inbox and transcript.
 */
#include "computer_control_hud/hud.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/utf8.hpp"
#include "run/steering_queue.hpp"
#include "providers/harness_texts.hpp"

namespace mossvane {

HudSize hud_inner_size(bool expanded) { return expanded ? HudSize{300, 216} : HudSize{292, 40}; }

HudSize hud_min_size(bool expanded) { return expanded ? HudSize{260, 160} : HudSize{220, 36}; }

// The result holds a place, not a size: width is x and height is y. An area of 1280 x 800 and a
// window of 292 x 40 give 972, 696.
HudSize hud_position(std::optional<HudSize> area, HudSize size) {
  const HudSize a = area.value_or(HudSize{1920, 1080});
  return HudSize{std::max(a.width - size.width - 16.0f, 16.0f),
                 std::max(a.height - size.height - 64.0f, 16.0f)};
}

HudWindowPlan hud_host_frame(HudState& hud, ControlSession& control, bool any_run_active,
                             std::optional<HudSize> area, Waker* waker) {
  HudWindowPlan plan;
  // A run that stopped without ending its control period leaves no HUD
  // and no desktop control behind.
  if (!any_run_active && control.active.load()) release_desktop_control(control);
  // Read after the safety stop, so a release made just above already hides the HUD in this frame.
  // Clearing period_seen here is what lets the next active frame count as a new period.
  if (!control.active.load()) {
    hud.period_seen = false;
    hud.placed = false;
    hud.applied_size.reset();
    return plan;
  }
  if (!hud.period_seen) {
    hud.expanded = false;
    hud.just_opened = true;
    hud.placed = false;
    hud.applied_size.reset();
  }
  hud.period_seen = true;
  if (waker) waker->request_repaint_after(kHudRepaintMs);

  plan.show = true;
  plan.min_size = hud_min_size(hud.expanded);
  // An empty applied_size differs from both true and false, so a period's first frame sends a size
  // too.
  if (hud.applied_size != hud.expanded) {
    plan.size = hud_inner_size(hud.expanded);
    hud.applied_size = hud.expanded;
  }
  if (!hud.placed) {
    plan.position = hud_position(area, hud_inner_size(hud.expanded));
    hud.placed = true;
  }
  if (hud.just_opened) {
    plan.take_focus = false;
    hud.just_opened = false;
  }
  return plan;
}

std::string hud_label(ControlSession& control) {
  const std::optional<ControlAction> action = control.action();
  return action && !action->name.empty() ? action->name : std::string("desktop");
}

// The pulse runs between 0.12 and 0.40, starting from 0.26 at t = 0.
float hud_glow_strength(bool reduced_effects, double t) {
  if (reduced_effects) return 0.4f;
  return static_cast<float>(0.12 + 0.28 * (0.5 + 0.5 * std::sin(2.2 * t)));
}

std::string hud_line_text(std::string_view text) {
  std::string_view line;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    line = trim_unicode(text.substr(0, nl));
    // The last line must leave the loop here even when blank: with nl at npos, nl + 1 wraps to 0,
    // nothing would be removed and the loop would not end.
    if (!line.empty() || nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  if (utf8_count(line) <= kHudLineChars) return std::string(line);
  return std::string(utf8_cut(line, kHudLineChars - 3)) + "...";
}

std::vector<HudLine> collect_hud_lines(const std::vector<TranscriptItem>& transcript) {
  std::vector<HudLine> lines;
  // Walks from the newest item back, so skipped and blank items don't use up the limit; the
  // reverse at the end restores reading order.
  for (std::size_t i = transcript.size(); i-- > 0 && lines.size() < kMaxHudLines;) {
    const TranscriptItem& item = transcript[i];
    HudLine line;
    std::string_view text;
    switch (item.role) {
      case TurnRole::User:
        if (is_harness_user_text(item.text)) continue;
        line.kind = HudLineKind::Operator;
        text = item.text;
        break;
      case TurnRole::Assistant:
        line.kind = HudLineKind::Agent;
        text = item.text;
        break;
      case TurnRole::Tool:
        line.kind = HudLineKind::Tool;
        // A tool item without call data leaves the text empty and so adds no line.
        if (item.tool)
          text = item.tool->summary.empty() ? std::string_view(item.tool->name) : item.tool->summary;
        break;
      case TurnRole::Summary:
      case TurnRole::Error:
        continue;
      default:
        line.kind = HudLineKind::Other;
        text = item.text;
        break;
    }
    line.text = hud_line_text(text);
    if (!line.text.empty()) lines.push_back(std::move(line));
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

bool submit_hud_steering(HudState& hud, LiveSession& session) {
  // The field is emptied before the checks, so a refused text is not kept for another try.
  const std::string text(trim_unicode(std::exchange(hud.steer_text, std::string())));
  if (text.empty() || !session.running || !session.steer_inbox) return false;
  // A run that has just ended closed its inbox: the text goes nowhere.
  if (!session.steer_inbox->push(text)) return false;
  TranscriptItem note;
  note.role = TurnRole::Note;
  note.text = "Steered: " + text;
  session.transcript.push_back(std::move(note));
  session.dirty = true;
  return true;
}

std::string hud_agent_text(std::string_view short_name, std::string_view label) {
  const bool unnamed = short_name.empty() || short_name == "\xE2\x80\x94";
  return std::string(unnamed ? std::string_view("Agent") : short_name) + "  " + std::string(label);
}

bool hud_agent_text_fits(float space, float width) { return space > 8 && space >= width; }

}  // namespace mossvane
