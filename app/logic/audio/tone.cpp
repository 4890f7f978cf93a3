/*
 * Turns a tone's length into a sample count, fills that many samples with a faded-in sine, and
 * queues tones on the player unless the state is muted or has no output.
 */
#include "audio/tone.hpp"

#include <cassert>
#include <cmath>
#include <numbers>

namespace mossvane {

std::size_t tone_sample_count(std::uint32_t duration_ms) {
  // Widened before multiplying: in 32 bits the product would overflow from 4,295 ms on.
  const std::uint64_t remaining_ns = static_cast<std::uint64_t>(duration_ms) * 1'000'000;
  return static_cast<std::size_t>(remaining_ns / kToneSamplePeriodNs);
}

std::vector<float> synthesize_tone(const Tone& tone) {
  const std::size_t count = tone_sample_count(tone.duration_ms);
  std::vector<float> out(count);
  const double step = 2.0 * std::numbers::pi * static_cast<double>(tone.frequency) / kToneSampleRate;
  for (std::size_t n = 0; n < count; ++n) {
    const float wave = static_cast<float>(std::sin(step * static_cast<double>(n)));
    // Sample 0 is silent and sample 144 has half the gain.
    const float gain = n < kToneFadeInSamples ? static_cast<float>(n) / kToneFadeInSamples : 1.0f;
    out[n] = wave * gain * tone.amplitude;
  }
  return out;
}

void play_notification_tone(AudioState& audio, std::uint32_t duration_ms, float frequency, float amplitude) {
  assert(frequency > 0.0f && "frequency must be greater than zero");
  // The negated comparison turns NaN away too.
  if (!(frequency > 0.0f) || audio.muted || !audio.output) return;
  audio.output->append(Tone{frequency, duration_ms, amplitude});
}

}  // namespace mossvane
