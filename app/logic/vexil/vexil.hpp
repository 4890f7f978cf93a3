// The Vexil communicator panel's rules: its records, the noise every
// flicker draws from, the link's signal level with its dropouts, the
// layout by width, the folded strip's chips, the delegate cards, the
// frequency display and the repaint rule. The drawing lives in
// app/src/vexil; the agent panel builds the input and acts on the output.
//
// Colours are premultiplied like every `Rgba` of the window (the painter
// converts them). Pure functions of their inputs: any thread. Nothing
// fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme/colour.hpp"
#include "widgets/geometry.hpp"
#include "widgets/texture_ref.hpp"

namespace mossvane {

enum class VexilState : std::uint8_t { Offline, Dialing, Live, Standby };

std::string_view vexil_state_label(VexilState state);
// The state's colour in the folded strip.
Rgba vexil_state_colour(VexilState state);
// How bright the frequency box's frame and the status line are.
float vexil_state_brightness(VexilState state);

enum class DelegateStatus : std::uint8_t { Working, Complete, NeedsAttention };
std::string_view delegate_status_word(DelegateStatus status);

struct VexilDelegate {
  std::string name;
  std::string task;
  std::optional<TextureRef> avatar;
  Rgba colour;
  DelegateStatus status = DelegateStatus::Working;
};

struct VexilPanelInput {
  std::string agent_label;
  VexilState state = VexilState::Offline;
  PortraitSlots portraits;
  float flash_a = 0;
  float flash_b = 0;
  float brain_progress = 0;
  float level_progress = 0;
  float strength = 0;
  std::optional<TextureRef> agent_avatar;
  bool has_focused_agent = false;
  std::vector<VexilDelegate> delegates;
  bool effects_off = false;
  bool cleanup_recommended = false;
  std::uint32_t memories_in_mind = 0;
  bool has_operator_prompts = false;
  std::uint32_t agent_level = 0;
  std::optional<std::string> channel;
  bool compact = false;
  bool collapsed = false;
  // The run waits on the operator's answer to a question: it does nothing
  // until then, and neither does its header.
  bool waiting_on_operator = false;
};

struct VexilPanelOutput {
  std::optional<Rect> broom_rect;
  std::optional<Rect> gauge_rect;
  std::optional<Rect> prompts_marker_rect;
  std::optional<Rect> operator_rect;
  std::optional<Rect> agent_rect;
  std::optional<Rect> delegates_rect;
  std::optional<Rect> size_toggle_rect;
  std::optional<Rect> panel_rect;
  bool delegates_clicked = false;
  bool collapse_clicked = false;
};

// ---- palette ----------------------------------------------------------------

inline constexpr Rgba kVexilBright = rgb(0, 255, 65);  // the phosphor green
inline constexpr Rgba kVexilMid = rgb(0, 120, 48);
inline constexpr Rgba kVexilDim = rgb(0, 42, 18);
inline constexpr Rgba kVexilGround = rgb(2, 9, 4);
inline constexpr Rgba kVexilPanel = rgb(6, 20, 10);
inline constexpr Rgba kVexilDeep = rgb(3, 11, 6);
inline constexpr Rgba kVexilAmber = rgb(255, 176, 32);
inline constexpr Rgba kVexilAmberDim = rgb(58, 40, 6);
inline constexpr Rgba kVexilCyan = rgb(64, 200, 255);
inline constexpr Rgba kVexilAlert = rgb(208, 87, 87);

struct VexilPalette {
  Rgba bright = kVexilBright;
  Rgba mid = kVexilMid;
  Rgba dim = kVexilDim;
  Rgba ground = kVexilGround;
  Rgba panel = kVexilPanel;
  Rgba deep = kVexilDeep;
  Rgba amber = kVexilAmber;
  Rgba amber_dim = kVexilAmberDim;
  Rgba cyan = kVexilCyan;
  Rgba alert = kVexilAlert;
  bool phosphor = true;
};

// Red, green and blue of a toward b by t (limited to 0..1), rounded;
// opaque.
Rgba colour_lerp(Rgba a, Rgba b, float t);

// ---- noise, signal and animation ---------------------------------------------

std::uint32_t pcg_hash(std::uint32_t seed);
// The hash's low 24 bits as a value in [0, 1].
float pcg_noise(std::uint32_t seed);
// floor(t × rate), the seed of an effect that changes `rate` times a second.
std::uint32_t time_seed(double t, double rate);

// The LIVE link's dropout strength at time t (0 outside a dropout).
float live_dropout(double t);
// The agent portrait's glow for the link's state.
float signal_level(VexilState state, float glow, double t, bool effects_off);
// The glitch strength on the agent portrait (0: none).
float glitch_strength(VexilState state, bool has_focused_agent, double t, bool effects_off);

// `value` moved towards `target` at the pace that covers 0..1 in
// `duration` seconds, over `dt` seconds.
float animate_towards(float value, float target, float duration, float dt);
inline float glow_of_live(float live) { return 0.16f + 0.76f * live; }

// ---- layout -------------------------------------------------------------------

inline constexpr float kVexilStripHeight = 24;
inline constexpr float kVexilNarrowBelow = 450;

struct VexilLayout {
  bool narrow = false;
  float portrait_w = 0;
  float portrait_h = 0;
  float display_font = 0;
  float full_height = 0;  // portrait height + 30
  float height = 0;       // while opening or closing
  float middle_w = 0;
  float side_w = 0;
  Rect operator_portrait;  // relative to the panel's top-left corner
  Rect agent_portrait;
  float centre_x = 0;  // of the middle column
};

VexilLayout vexil_layout(float width, bool compact, float open);

// ---- the folded strip -------------------------------------------------------------

struct VexilChip {
  std::string text;
  Rgba colour;
};

// The strip's chips in order (a "· " before all but the first).
std::vector<VexilChip> folded_chips(const VexilPanelInput& input);
// Where each chip starts (none: it does not fit before `right_limit` and is
// skipped), from `x` on, each next one `width` + 7 further.
std::vector<std::optional<float>> place_chips(const std::vector<float>& widths, float x, float right_limit);

// ---- delegates ----------------------------------------------------------------------

struct DelegateCards {
  float size = 0;
  std::vector<Rect> cards;     // the first three entries, the first rightmost
  std::optional<Rect> more;    // the "+n" box with more than three
  std::size_t hidden = 0;      // entries not shown
  std::optional<Rect> bounds;  // around the cards and the box
};

DelegateCards delegate_cards(const Rect& portrait, std::size_t count);
// The hover text of a card: name, " — ", the status word, and the task on
// a line of its own when there is one.
std::string delegate_hover_text(const VexilDelegate& delegate);

// ---- the frequency display and the status line ------------------------------------

struct FrequencyText {
  std::string text;
  Rgba colour;
};
FrequencyText frequency_text(VexilState state, const std::optional<std::string>& channel, double t,
                             bool effects_off);

enum class BarLight : std::uint8_t { Dark, Green, Amber, AmberDim };
std::array<BarLight, 6> signal_bars(VexilState state, double t, bool effects_off);

// The number of noise specks over a panel of that size (0 when none are drawn).
int speck_count(float width, float height, VexilState state, bool effects_off);

// The memory badge's number (at most 99) and radius (larger from 10 on).
std::string memory_badge_text(std::uint32_t count);
float memory_badge_radius(std::uint32_t count);
// "LVL " and the level (at most 99).
std::string level_plate_text(std::uint32_t level);

// ---- repaints -------------------------------------------------------------------------

// The delay of the next repaint the panel asks for: only while a run is
// dialing or live or a delegate works (none on standby or offline).
std::optional<std::uint32_t> vexil_repaint_ms(const VexilPanelInput& input, bool window_focused);

}  // namespace mossvane
