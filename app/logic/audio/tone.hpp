// Notification tones: short synthesised chimes, no sound files. A tone is a
// sine wave at 48 kHz, cut after its duration, with a 6 ms linear fade-in
// and no fade-out, scaled by its amplitude. `TonePlayer` plays appended
// tones one after another (a two-tone chime sounds as two notes).
//
// Threads: `play_notification_tone` on the interface thread (it only queues
// the tone); synthesis runs on the player's own thread. Failures: none; a
// missing output or a muted state makes every call a no-op.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mossvane {

inline constexpr std::uint32_t kToneSampleRate = 48'000;
// The sample period of 48 kHz in whole nanoseconds, rounded down.
inline constexpr std::uint64_t kToneSamplePeriodNs = 20'833;
// 6 ms of fade-in.
inline constexpr std::uint32_t kToneFadeInSamples = 288;

struct Tone {
  float frequency = 0;  // hertz, above zero
  std::uint32_t duration_ms = 0;
  float amplitude = 0;  // linear gain, 1.0 full scale
};

// The chimes of an agent run, in the order they play within one frame.
inline constexpr Tone kRunStartedChime[] = {{726.0f, 90, 0.11f}, {1056.0f, 90, 0.11f}};
inline constexpr Tone kFirstOutputChime[] = {{1320.0f, 130, 0.22f}, {1320.0f * 1.122f, 150, 0.22f}};
inline constexpr Tone kRunEndedChime[] = {{660.0f * 1.3f, 220, 0.22f * 0.75f}};

// Samples in a tone of `duration_ms`: each sample takes one period off the
// remaining time; the tone ends when less than a period remains.
std::size_t tone_sample_count(std::uint32_t duration_ms);

// The tone's mono f32 samples.
std::vector<float> synthesize_tone(const Tone& tone);

// Plays appended tones in order on the default output.
class TonePlayer {
 public:
  virtual ~TonePlayer() = default;
  virtual void append(const Tone& tone) = 0;
};

struct AudioState {
  std::unique_ptr<TonePlayer> output;  // null: no device, silent
  bool muted = false;                  // the communicator's mute, refreshed before each chime
};

// Queues one tone unless muted or without output. A frequency not above zero
// is a programming error (asserted; ignored in release builds).
void play_notification_tone(AudioState& audio, std::uint32_t duration_ms, float frequency, float amplitude);

// Opens the default ALSA output (then the first other output device that
// opens) with a sequential player thread; null when no device opens.
std::unique_ptr<TonePlayer> open_alsa_tone_player();

}  // namespace mossvane
