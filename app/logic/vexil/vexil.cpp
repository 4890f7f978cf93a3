/*
 * Computes what the communicator panel shows from its state, the time and its size. Nothing is
 * kept between calls: flicker comes from hashing a time step, so the same time gives the same
 * picture. `time_seed` or the dropout window gives the step number, an effect's constant is mixed
 * in, and `pcg_noise` turns the result into a value. `live_dropout` feeds both the signal level
 * and the glitch, so the two move together. With effects off, the flickering values stand still
 * and no repaint is asked for.
 */
#include "vexil/vexil.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "widgets/animation_pace.hpp"

namespace mossvane {

namespace {

// Each effect mixes its own constant into the time seed so that effects
// do not move together.
constexpr std::uint32_t kDropoutA = 0x9E3779B9u;
constexpr std::uint32_t kDropoutB = 0x85EBCA6Bu;
constexpr std::uint32_t kDropoutC = 0xC2B2AE35u;
constexpr std::uint32_t kPlaceholderGlitch = 0x27D4EB2Fu;
constexpr std::uint32_t kDialDigits = 0x165667B1u;
constexpr std::uint32_t kDialBars = 0xD3A2646Cu;
constexpr std::uint32_t kLiveBars = 0xFD7046C5u;

// Seconds in one dropout window; a window holds at most one dropout, which begins at the window's
// start.
constexpr double kDropoutWindow = 0.6;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float standby_pulse(double t, bool effects_off) {
  // Shifts the sine into 0..1; one full swing takes 2π / 1.4, about 4.5 seconds. With effects off
  // it rests at the middle.
  return effects_off ? 0.5f : static_cast<float>(0.5 + 0.5 * std::sin(1.4 * t));
}

}  // namespace

std::string_view vexil_state_label(VexilState state) {
  switch (state) {
    case VexilState::Offline:
      return "OFFLINE";
    case VexilState::Dialing:
      return "DIALING";
    case VexilState::Live:
      return "LIVE";
    case VexilState::Standby:
      return "STDBY";
  }
  // Reached only by a value outside the enumerators, which then reads as offline.
  return "OFFLINE";
}

Rgba vexil_state_colour(VexilState state) {
  switch (state) {
    case VexilState::Offline:
      // This is `kVexilBright` at alpha 140, premultiplied: green 255 × 140 / 255 = 140 and blue
      // 65 × 140 / 255 ≈ 36.
      return Rgba{0, 140, 36, 140};
    case VexilState::Dialing:
    case VexilState::Live:
      return kVexilBright;
    case VexilState::Standby:
      return kVexilAmber;
  }
  return kVexilBright;
}

float vexil_state_brightness(VexilState state) {
  switch (state) {
    case VexilState::Offline:
      return 0.22f;
    case VexilState::Live:
      return 0.95f;
    case VexilState::Dialing:
    case VexilState::Standby:
      return 0.55f;
  }
  return 0.22f;
}

std::string_view delegate_status_word(DelegateStatus status) {
  switch (status) {
    case DelegateStatus::Working:
      return "working";
    case DelegateStatus::Complete:
      return "complete";
    case DelegateStatus::NeedsAttention:
      return "needs attention";
  }
  return "working";
}

Rgba colour_lerp(Rgba a, Rgba b, float t) {
  t = clamp01(t);
  const auto channel = [t](std::uint8_t x, std::uint8_t y) {
    // Works in both directions, since the difference may be negative. From 58 to 255 at t = 0.45
    // gives 146.65, rounded to 147.
    return static_cast<std::uint8_t>(std::lround(x + (static_cast<float>(y) - x) * t));
  };
  return Rgba{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), 255};
}

std::uint32_t pcg_hash(std::uint32_t seed) {
  const std::uint32_t state = seed * 747796405u + 2891336453u;
  // The top four bits choose the shift, from 4 to 19, so it stays below the word's 32 bits; the
  // multiplications wrap by design of unsigned arithmetic.
  const std::uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

float pcg_noise(std::uint32_t seed) {
  // The divisor is the largest 24-bit value, so exactly 1 can occur; code that scales the result
  // to an index must allow for it.
  return static_cast<float>(static_cast<double>(pcg_hash(seed) & 0xFFFFFFu) / 16777215.0);
}

std::uint32_t time_seed(double t, double rate) {
  const double n = std::floor(t * rate);
  // Written as a negated test so that NaN is caught along with zero and negative times; converting
  // NaN to an integer is undefined.
  if (!(n > 0)) return 0;
  // Going through 64 bits and keeping the low 32 lets a large step number wrap around.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) & 0xFFFFFFFFu);
}

float live_dropout(double t) {
  if (!(t >= 0)) return 0;
  const double window = std::floor(t / kDropoutWindow);
  const auto n = static_cast<std::uint32_t>(static_cast<std::uint64_t>(window) & 0xFFFFFFFFu);
  // Three draws from the same window number decide whether there is a dropout, how long it lasts
  // and how strong it is. They stay the same for the whole window, so calls at different times
  // within it agree.
  const float a = pcg_noise(n ^ kDropoutA);
  // About 14 of 100 windows get past this line.
  if (a < 0.86f) return 0;
  const float b = pcg_noise(n ^ kDropoutB);
  const float c = pcg_noise(n ^ kDropoutC);
  const double into = (t - window * kDropoutWindow) / kDropoutWindow;
  // The dropout covers 10 to 26 percent of the window, which is 0.06 to 0.156 seconds.
  const double cover = 0.1 + 0.16 * b;
  if (into >= cover) return 0;
  // Starts at 0.55 to 1 and falls in a straight line to 0. With c = 0.5, halfway through the
  // dropout, it is 0.775 × 0.5 ≈ 0.39.
  return static_cast<float>((0.55 + 0.45 * c) * (1.0 - into / cover));
}

float signal_level(VexilState state, float glow, double t, bool effects_off) {
  switch (state) {
    case VexilState::Live: {
      if (effects_off) return std::clamp(glow, 0.16f, 0.96f);
      // A slow sway of 0.04 either way, less up to 0.22 in a dropout. A glow of 0.6 with the sine
      // at 0 and a dropout of 0.5 gives 0.49.
      const double level = glow + 0.04 * std::sin(1.6 * t) - 0.22 * live_dropout(t);
      return std::clamp(static_cast<float>(level), 0.16f, 0.96f);
    }
    case VexilState::Offline:
      return std::clamp(glow, 0.16f, 0.96f);
    case VexilState::Dialing:
      if (effects_off) return 0.25f;
      // Swings between 0.18 and 0.32; the fixed value used with effects off is the middle.
      return static_cast<float>(0.18 + 0.14 * (0.5 + 0.5 * std::sin(7.0 * t)));
    case VexilState::Standby:
      if (effects_off) return 0.5f;
      return std::clamp(static_cast<float>(0.5 + 0.06 * std::sin(1.4 * t)), 0.4f, 0.6f);
  }
  return 0.16f;
}

float glitch_strength(VexilState state, bool has_focused_agent, double t, bool effects_off) {
  if (!has_focused_agent && state != VexilState::Offline) {
    if (effects_off) return 0.7f;
    // The placeholder flickers between 0.62 and 0.95, with a new value 13 times a second.
    return 0.62f + 0.33f * pcg_noise(time_seed(t, 13) ^ kPlaceholderGlitch);
  }
  if (state == VexilState::Live && !effects_off) return live_dropout(t);
  return 0;
}

float animate_towards(float value, float target, float duration, float dt) {
  // A duration of zero or less jumps to the target even when no time has passed; otherwise a `dt`
  // of zero or less leaves the value alone.
  if (duration <= 0 || dt <= 0) return duration <= 0 ? target : value;
  const float step = dt / duration;
  // The limit keeps a long frame from overshooting. From 0 towards 1 with duration 0.5 and `dt`
  // 0.1, the result is 0.2.
  if (value < target) return std::min(target, value + step);
  return std::max(target, value - step);
}

VexilLayout vexil_layout(float width, bool compact, float open) {
  VexilLayout l;
  l.narrow = width < kVexilNarrowBelow || compact;
  l.portrait_w = l.narrow ? 72.0f : 118.0f;
  l.portrait_h = l.narrow ? 108.0f : 177.0f;
  l.display_font = l.narrow ? 14.0f : 18.0f;
  l.full_height = l.portrait_h + 30;
  // Runs from the strip height at `open` = 0 to the full height at 1. The wide layout is 207 high,
  // so half open gives 24 + 183 × 0.5 = 115.5.
  l.height = kVexilStripHeight + (l.full_height - kVexilStripHeight) * clamp01(open);
  const float middle_need = l.narrow ? 160.0f : 260.0f;
  const float f = l.display_font;
  // The middle column takes what the sides leave, but at least 120 and at most a width set by the
  // font. At width 450 that is min(190, 192) = 190, which leaves 130 on each side for a portrait
  // 118 wide.
  l.middle_w = std::min(std::max(width - middle_need, 120.0f), 3 * f + 34 + 104);
  l.side_w = (width - l.middle_w) / 2;
  const float left_centre = l.side_w / 2;
  const float right_centre = width - l.side_w / 2;
  l.operator_portrait = Rect{left_centre - l.portrait_w / 2, 0, left_centre + l.portrait_w / 2, l.portrait_h};
  l.agent_portrait = Rect{right_centre - l.portrait_w / 2, 0, right_centre + l.portrait_w / 2, l.portrait_h};
  l.centre_x = width / 2;
  return l;
}

std::vector<VexilChip> folded_chips(const VexilPanelInput& input) {
  std::vector<VexilChip> chips;
  const auto add = [&](std::string text, Rgba colour) {
    // The separator belongs to the chip's own text, so its width must be measured with it.
    if (!chips.empty()) text = "\xC2\xB7 " + text;
    chips.push_back(VexilChip{std::move(text), colour});
  };
  add(std::string(vexil_state_label(input.state)), vexil_state_colour(input.state));
  // An empty label or a lone dash means there is no name to show.
  if (!input.agent_label.empty() && input.agent_label != "-" && input.agent_label != "\xE2\x80\x94")
    add(input.agent_label, kVexilBright);
  if (input.agent_level > 0) add(fmt::format("LVL {}", input.agent_level), kVexilBright);
  if (input.channel) add(*input.channel, kVexilMid);
  if (input.memories_in_mind > 0) add(fmt::format("MEM {}", input.memories_in_mind), kVexilMid);
  if (input.cleanup_recommended) add("TIDY", kVexilAmber);
  return chips;
}

std::vector<std::optional<float>> place_chips(const std::vector<float>& widths, float x, float right_limit) {
  std::vector<std::optional<float>> out;
  out.reserve(widths.size());
  for (float w : widths) {
    // A chip that does not fit leaves x where it is, so a narrower one after it may still be
    // placed. Widths 40, 100 and 30 from 0 with limit 90 give 0, none and 47.
    if (x + w < right_limit) {
      out.emplace_back(x);
      x += w + 7;
    } else {
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

DelegateCards delegate_cards(const Rect& portrait, std::size_t count) {
  DelegateCards out;
  if (count == 0) return out;
  const bool small = portrait.width() < 90;
  out.size = small ? 16.0f : 22.0f;
  const float step = small ? 18.0f : 25.0f;
  const float top = portrait.y0 + 9;
  const std::size_t shown = std::min<std::size_t>(count, 3);
  // The left and right edges start swapped, so the first card's min and max replace both.
  Rect bounds{portrait.x1, top, portrait.x0, top + out.size};
  for (std::size_t i = 0; i < shown; ++i) {
    // Cards run leftwards from the portrait's right edge. For a portrait from 0 to 118 they span
    // 91 to 113, 66 to 88 and 41 to 63.
    const float right = portrait.x1 - 5 - step * static_cast<float>(i);
    const Rect card{right - out.size, top, right, top + out.size};
    out.cards.push_back(card);
    bounds.x0 = std::min(bounds.x0, card.x0);
    bounds.x1 = std::max(bounds.x1, card.x1);
  }
  if (count > 3) {
    // With five delegates three cards are shown and two are hidden; the box sits at the portrait's
    // top left and widens the bounds.
    out.hidden = count - 3;
    const float w = small ? 15.0f : 20.0f;
    const float h = small ? 11.0f : 13.0f;
    const Rect box{portrait.x0 + 8, portrait.y0 + 8, portrait.x0 + 8 + w, portrait.y0 + 8 + h};
    out.more = box;
    bounds = Rect{std::min(bounds.x0, box.x0), std::min(bounds.y0, box.y0), std::max(bounds.x1, box.x1),
                  std::max(bounds.y1, box.y1)};
  }
  out.bounds = bounds;
  return out;
}

std::string delegate_hover_text(const VexilDelegate& delegate) {
  std::string text = delegate.name + " \xE2\x80\x94 " + std::string(delegate_status_word(delegate.status));
  if (!delegate.task.empty()) text += "\n" + delegate.task;
  return text;
}

FrequencyText frequency_text(VexilState state, const std::optional<std::string>& channel, double t,
                             bool effects_off) {
  switch (state) {
    case VexilState::Offline:
      return {"---.--", kVexilDim};
    case VexilState::Dialing: {
      // The digits change 15 times a second; with effects off the step is fixed at 0, so they
      // stand still.
      const std::uint32_t seed = (effects_off ? 0u : time_seed(t, 15)) ^ kDialDigits;
      std::string digits;
      for (std::uint32_t i = 0; i < 5; ++i) {
        // The point goes in before the fourth digit, giving three digits, a point and two digits.
        if (i == 3) digits += '.';
        // The factor just under 10 keeps a noise value of 1 at digit 9. The offset gives each
        // position its own hash input.
        const auto d = static_cast<int>(pcg_noise(seed + i * 0x9E37u) * 9.999f);
        digits += static_cast<char>('0' + std::clamp(d, 0, 9));
      }
      return {digits, rgb(0, 191, 51)};
    }
    case VexilState::Live:
      return {channel.value_or("144.75"), kVexilBright};
    case VexilState::Standby:
      return {" STDBY",
              colour_lerp(kVexilAmberDim, kVexilAmber, 0.45f + 0.55f * standby_pulse(t, effects_off))};
  }
  return {"---.--", kVexilDim};
}

std::array<BarLight, 6> signal_bars(VexilState state, double t, bool effects_off) {
  std::array<BarLight, 6> bars{};
  bars.fill(BarLight::Dark);
  switch (state) {
    case VexilState::Offline:
      break;
    case VexilState::Dialing: {
      // All bars are drawn anew 12 times a second, and each is lit about half the time,
      // independently of the others.
      const std::uint32_t seed = (effects_off ? 0u : time_seed(t, 12)) ^ kDialBars;
      for (std::uint32_t i = 0; i < 6; ++i)
        bars[i] = pcg_noise(seed + i * 0x632Bu) > 0.5f ? BarLight::Green : BarLight::Dark;
      break;
    }
    case VexilState::Live: {
      // The first three bars stay lit. The others need noise above 0.5 / 0.7, about 0.71, so each
      // lights in roughly 29 of 100 steps.
      const std::uint32_t seed = (effects_off ? 0u : time_seed(t, 6)) ^ kLiveBars;
      for (std::uint32_t i = 0; i < 6; ++i)
        bars[i] = i < 3 || pcg_noise(seed + i * 0x632Bu) * 0.7f > 0.5f ? BarLight::Green : BarLight::Dark;
      break;
    }
    case VexilState::Standby: {
      const float s = standby_pulse(t, effects_off);
      bars.fill(BarLight::AmberDim);
      const BarLight first = 0.4f + 0.6f * s > 0.4f ? BarLight::Amber : BarLight::AmberDim;
      bars[0] = bars[1] = first;
      bars[2] = 0.3f * s > 0.4f ? BarLight::Amber : BarLight::AmberDim;
      break;
    }
  }
  return bars;
}

int speck_count(float width, float height, VexilState state, bool effects_off) {
  if (effects_off || state == VexilState::Offline) return 0;
  const float level = state == VexilState::Live ? 0.26f : state == VexilState::Dialing ? 0.18f : 0.12f;
  // The count grows with the area: a live panel of 450 by 207 gives 38.8 × 0.26, which is cut to
  // 10. The limits keep a tiny panel at 4 and a huge one at 40.
  const float n = width * height / 2400.0f * level;
  return static_cast<int>(std::clamp(n, 4.0f, 40.0f));
}

std::string memory_badge_text(std::uint32_t count) {
  return std::to_string(std::min<std::uint32_t>(count, 99));
}

// A count from 10 on shows two digits and needs the wider circle.
float memory_badge_radius(std::uint32_t count) { return count >= 10 ? 7.5f : 6.5f; }

std::string level_plate_text(std::uint32_t level) {
  return "LVL " + std::to_string(std::min<std::uint32_t>(level, 99));
}

std::optional<std::uint32_t> vexil_repaint_ms(const VexilPanelInput& input, bool window_focused) {
  // Comes first, so even a working delegate asks for no repaint while effects are off.
  if (input.effects_off) return std::nullopt;
  // One working delegate is enough to keep the panel moving, whatever the link's state and even
  // while the run waits for an answer.
  const bool working =
      std::any_of(input.delegates.begin(), input.delegates.end(),
                  [](const VexilDelegate& d) { return d.status == DelegateStatus::Working; });
  // The meters, portraits and placeholder flicker move only while a run or
  // a delegate works; on standby they rest, so an idle header draws
  // nothing of its own.
  // A run waiting on the operator's answer is live but still: the operator
  // who walks away from a question is the usual case, and the header must
  // not keep the window drawing meanwhile.
  const bool run_moves =
      (input.state == VexilState::Live || input.state == VexilState::Dialing) && !input.waiting_on_operator;
  if (!run_moves && !working) return std::nullopt;
  // A focused window gets a repaint every 50 ms, 20 a second.
  return window_focused ? 50u : kUnfocusedAnimationMs;
}

}  // namespace mossvane
