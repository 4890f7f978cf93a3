// The desktop-control HUD's rules: while the agent drives the desktop, a
// small always-visible window says so, shows what it is doing and, when
// expanded, the last lines of the conversation. This is the part without
// drawing: the host's frame step (safety stop, control periods, size and
// placement), the recent lines and the glow, and what the window lends
// the HUD each frame (`HudFrame`).
//
// The HUD is embedded in the main window (the toolkit has no second native
// window here), placed in the lower right of the window's area.
//
// Interface thread. Pure rules except `hud_host_frame`, which may end the
// desktop-control session (the safety stop). Nothing fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/waker.hpp"
#include "run/live_session.hpp"
#include "theme/colour.hpp"
#include "tools/app/gui_control.hpp"

namespace mossvane {

inline constexpr const char* kHudViewportId = "mossvane_computer_control_hud";
inline constexpr const char* kHudTitle = "Mossvane is controlling";
inline constexpr std::size_t kMaxHudLines = 4;
inline constexpr std::size_t kHudLineChars = 140;
inline constexpr std::uint32_t kHudRepaintMs = 50;

enum class HudLineKind : std::uint8_t { Agent = 0, Operator = 1, Tool = 2, Other = 3 };

struct HudLine {
  HudLineKind kind = HudLineKind::Other;
  std::string text;
  bool operator==(const HudLine&) const = default;
};

struct HudSize {
  float width = 0;
  float height = 0;
  bool operator==(const HudSize&) const = default;
};

// The HUD's state, one per window.
struct HudState {
  bool expanded = false;
  bool period_seen = false;
  bool just_opened = false;
  bool placed = false;
  std::optional<bool> applied_size;  // the expanded state whose size was last sent
  std::string steer_text;
  // The roster panel's header body (label, glow, stop control) and steer
  // box; the HUD draws a plain header in place of an empty one. The host
  // that fills them binds what they draw from.
  std::function<void(const std::string& label, Rgba glow)> header;
  std::function<void()> steer_box;
};

// What the window lends the HUD for one frame.
struct HudFrame {
  // Whether a run is active anywhere (the safety stop when none is).
  bool any_run_active = false;
  // The foreground conversation, whose recent lines the expanded HUD shows.
  const std::vector<TranscriptItem>& transcript;
  bool reduced_effects = false;
  // Asked for the HUD's repaints; may be null.
  Waker* waker = nullptr;
};

// What the host does with the HUD window this frame.
struct HudWindowPlan {
  bool show = false;
  HudSize min_size;
  std::optional<HudSize> size;      // sent only when the expanded state changed
  std::optional<HudSize> position;  // sent once per control period
  bool take_focus = true;           // false on the first frame of a period
};

HudSize hud_inner_size(bool expanded);
HudSize hud_min_size(bool expanded);
// The lower-right place of a window of `size` on an area of `area`
// (1920 x 1080 when unknown), never closer than 16 points to the left or
// top edge.
HudSize hud_position(std::optional<HudSize> area, HudSize size);

// One frame of the host: the safety stop ends desktop control when no run
// is active anywhere; a clear flag ends the period and hides the HUD; a
// set one (re)starts the period's bookkeeping and asks for a repaint in
// 50 ms so the HUD stays live.
HudWindowPlan hud_host_frame(HudState& hud, ControlSession& control, bool any_run_active,
                             std::optional<HudSize> area, Waker* waker);

// The HUD's label: the current action, or "desktop".
std::string hud_label(ControlSession& control);

// The glow strength: 0.4 with reduced effects, else a slow pulse.
float hud_glow_strength(bool reduced_effects, double t);

// The first non-blank line of `text`, trimmed; over 140 characters it is
// cut to 137 and "..." added.
std::string hud_line_text(std::string_view text);

// Up to four recent lines of the conversation, oldest first (harness
// prompts, run summaries and errors skipped).
std::vector<HudLine> collect_hud_lines(const std::vector<TranscriptItem>& transcript);

// Takes the steering field's text (leaving it empty) and, while the
// conversation's run goes and the trimmed text is not blank, queues it for
// the run's next step and notes "Steered: {}" in the transcript; true then.
// Otherwise the text is dropped.
bool submit_hud_steering(HudState& hud, LiveSession& session);

// The header's second text: the agent's short name ("Agent" for an empty
// name or "—") and the action label, two spaces apart.
std::string hud_agent_text(std::string_view short_name, std::string_view label);
// Whether the second text of `width` is drawn in `space` points (more than
// 8, and all of it; never a part).
bool hud_agent_text_fits(float space, float width);

}  // namespace mossvane
