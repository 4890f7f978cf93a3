/*
 * Checks the synthesis through sample counts and chosen samples, pins chime constants to exact
 * floats, and checks queueing with a player that records tones and needs no sound device.
 */
#include "audio/tone.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace mossvane {
namespace {

TEST(NotificationTone, SampleCountsFollowTheTruncatedPeriod) {
  struct Row {
    std::uint32_t ms;
    std::size_t samples;
  };
  // 90 ms = 90,000,000 ns / 20,833 ns = 4320.07: 4320 samples.
  const Row rows[] = {{0, 0},     {1, 48},     {5, 240},    {6, 288},
                      {90, 4320}, {130, 6240}, {150, 7200}, {220, 10560}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    EXPECT_EQ(tone_sample_count(row.ms), row.samples);
    EXPECT_EQ(synthesize_tone({440.0f, row.ms, 1.0f}).size(), row.samples);
  }
}

TEST(NotificationTone, FadesInOverSixMillisecondsThenHoldsFullLevel) {
  // A quarter of the sample rate puts the wave's peaks on every fourth sample.
  const auto s = synthesize_tone({12'000.0f, 20, 0.5f});
  // Each sample advances the wave a quarter turn, so an index with remainder 1 after division by 4
  // sits on a positive peak: 1, 141, 289, and 957 of the 960 samples. There the value is the gain
  // times 0.5, and index 289 lies just past the 288-sample ramp.
  EXPECT_FLOAT_EQ(s[0], 0.0f);
  EXPECT_NEAR(s[1], 0.5f * (1.0f / 288.0f), 1e-6);
  EXPECT_NEAR(s[141], 0.5f * (141.0f / 288.0f), 1e-5);
  EXPECT_NEAR(s[289], 0.5f, 1e-5);
  EXPECT_NEAR(s[s.size() - 3], 0.5f, 1e-5);  // no fade-out
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::abs(v));
  EXPECT_LE(peak, 0.5f + 1e-6f);

  // Shorter than the ramp: never reaches full level.
  const auto short_tone = synthesize_tone({12'000.0f, 5, 1.0f});
  float short_peak = 0;
  for (float v : short_tone) short_peak = std::max(short_peak, std::abs(v));
  // 5 ms give 240 samples, so the last gain is 239/288, just under this bound.
  EXPECT_LT(short_peak, 240.0f / 288.0f + 1e-6f);
}

TEST(NotificationTone, ChimeConstantsAreTheirF32Products) {
  EXPECT_EQ(kFirstOutputChime[1].frequency, 1481.0399f);
  EXPECT_EQ(kRunEndedChime[0].frequency, 857.99994f);
  // The float product of 660 and 1.3 lands just below 858.
  EXPECT_LT(kRunEndedChime[0].frequency, 858.0f);
  EXPECT_EQ(kRunEndedChime[0].amplitude, 0.16499999f);
  EXPECT_EQ(kRunEndedChime[0].duration_ms, 220u);
}

class RecordingPlayer : public TonePlayer {
 public:
  // Not owned: the vector must outlive the player.
  std::vector<Tone>* played;
  explicit RecordingPlayer(std::vector<Tone>* p) : played(p) {}
  void append(const Tone& tone) override { played->push_back(tone); }
};

TEST(NotificationTone, MutedOrSilentOutputPlaysNothing) {
  std::vector<Tone> played;
  AudioState audio;
  play_notification_tone(audio, 90, 726.0f, 0.11f);  // no output: nothing happens
  audio.output = std::make_unique<RecordingPlayer>(&played);
  // With an output in place, the mute alone must stop the tone.
  audio.muted = true;
  play_notification_tone(audio, 90, 726.0f, 0.11f);
  EXPECT_TRUE(played.empty());
  audio.muted = false;
  for (const Tone& t : kRunStartedChime)
    play_notification_tone(audio, t.duration_ms, t.frequency, t.amplitude);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[1].frequency, 1056.0f);
}

}  // namespace
}  // namespace mossvane
