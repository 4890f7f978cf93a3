// The communicator panel's rules.
#include "vexil/vexil.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace mossvane {
namespace {

// The expected fractions are the low 24 bits of the hash over 2^24, not the whole hash over 2^32.
// For seed 0, 129708002 mod 16777216 is 12267490, and 12267490 / 16777216 is 0.7311994. A change
// to the hash or to the bits taken from it moves each effect that draws on this noise.
TEST(VexilNoise, ThePcgHashOfTheSeedAsAFraction) {
  const struct {
    std::uint32_t seed;
    std::uint32_t hash;
    double noise;
  } cases[] = {{0, 129708002u, 0.7311994},
               {1, 2831084092u, 0.7457617},
               {2, 2055130248u, 0.4953084},
               {12345, 4099845390u, 0.3698281},
               {0xFFFFFFFFu, 3861530882u, 0.1651765}};
  for (const auto& c : cases) {
    EXPECT_EQ(pcg_hash(c.seed), c.hash) << c.seed;
    EXPECT_NEAR(pcg_noise(c.seed), c.noise, 1e-6) << c.seed;
  }
  // The seed is time multiplied by rate with the fraction dropped: 2.99 × 1 gives 2 and 0.5 × 24
  // gives 12. A negative time gives 0 rather than wrapping to a huge unsigned value.
  EXPECT_EQ(time_seed(2.99, 1), 2u);
  EXPECT_EQ(time_seed(0.5, 24), 12u);
  EXPECT_EQ(time_seed(-1, 24), 0u);
}

TEST(VexilSignal, EachStateHasItsLevelAndEffectsOffStandStill) {
  for (double t : {0.0, 0.37, 5.2, 100.9}) {
    // With effects on, the live level may move with time, so only its range is checked.
    const float live = signal_level(VexilState::Live, 0.92f, t, false);
    EXPECT_GE(live, 0.16f);
    EXPECT_LE(live, 0.96f);
    EXPECT_NEAR(signal_level(VexilState::Live, 0.92f, t, true), 0.92f, 1e-6);
    // Offline reads 0.16 although 0.05 is passed in.
    EXPECT_NEAR(signal_level(VexilState::Offline, 0.05f, t, false), 0.16f, 1e-6);
    const float dialing = signal_level(VexilState::Dialing, 0.16f, t, false);
    EXPECT_GE(dialing, 0.18f - 1e-6);
    EXPECT_LE(dialing, 0.32f + 1e-6);
    // With effects off the level rests in the middle of its moving range: 0.25 between 0.18 and
    // 0.32 here, 0.5 between 0.44 and 0.56 on standby.
    EXPECT_NEAR(signal_level(VexilState::Dialing, 0.16f, t, true), 0.25f, 1e-6);
    const float standby = signal_level(VexilState::Standby, 0.16f, t, false);
    EXPECT_GE(standby, 0.44f - 1e-6);
    EXPECT_LE(standby, 0.56f + 1e-6);
    EXPECT_NEAR(signal_level(VexilState::Standby, 0.16f, t, true), 0.5f, 1e-6);
  }
  // At time zero only the dropout may lower the level, by 0.22 at full strength: 0.92 would fall
  // to 0.70.
  EXPECT_NEAR(signal_level(VexilState::Live, 0.92f, 0.0, false), 0.92f - 0.22f * live_dropout(0.0), 1e-5);
}

TEST(VexilSignal, DropoutsOpenTheirWindowAndFadeOut) {
  // Find windows with and without a dropout by the rule's own noise.
  int with = 0;
  for (std::uint32_t n = 0; n < 200; ++n) {
    const double start = n * 0.6;
    // This must repeat the seed mixing and threshold of the code under test, or the test would
    // expect dropouts in the wrong windows.
    const bool drops = pcg_noise(n ^ 0x9E3779B9u) >= 0.86f;
    // The small step past the start keeps rounding in n × 0.6 from landing the sample in the
    // window before.
    const float at_start = live_dropout(start + 1e-6);
    const float late = live_dropout(start + 0.6 * 0.27);  // past the longest cover
    EXPECT_EQ(late, 0.0f) << n;
    if (!drops) {
      EXPECT_EQ(at_start, 0.0f) << n;
      continue;
    }
    ++with;
    // The tolerance allows for the little that has already faded by the sample time.
    EXPECT_GE(at_start, 0.55f - 1e-3) << n;
    EXPECT_LE(at_start, 1.0f) << n;
    // Only 0.03 s into the window the strength must already be lower, so a dropout that held flat
    // before ending would fail here.
    EXPECT_LT(live_dropout(start + 0.6 * 0.05), at_start) << n;
  }
  // A threshold of 0.86 leaves about 14 % of the windows with a dropout, some 28 of 200. The wide
  // bounds catch noise that hardly ever or nearly always passes.
  EXPECT_GT(with, 10);
  EXPECT_LT(with, 60);
}

TEST(VexilGlitch, ThePlaceholderGlitchesWhileTheLinkIsUpWithoutAnAgent) {
  // Offline wins over the missing agent: with no link there is no glitch.
  EXPECT_EQ(glitch_strength(VexilState::Offline, false, 3.0, false), 0.0f);
  // With effects off the placeholder keeps a steady 0.7, inside the moving range checked below.
  EXPECT_NEAR(glitch_strength(VexilState::Dialing, false, 3.0, true), 0.7f, 1e-6);
  const float g = glitch_strength(VexilState::Dialing, false, 3.0, false);
  EXPECT_GE(g, 0.62f);
  EXPECT_LE(g, 0.95f + 1e-6);
  EXPECT_EQ(glitch_strength(VexilState::Dialing, true, 3.0, false), 0.0f);
  EXPECT_EQ(glitch_strength(VexilState::Live, true, 3.0, true), 0.0f);
  // Once an agent is shown, a live portrait glitches exactly as much as the signal drops out, so
  // the two stay in step.
  EXPECT_EQ(glitch_strength(VexilState::Live, true, 3.0, false), live_dropout(3.0));
}

TEST(VexilLayout, NarrowBelow450OrCompact) {
  // The rows sit on both sides of the 450 limit, and the last shows that compact forces the small
  // sizes at any width.
  const struct {
    float width;
    bool compact;
    float w, h, font;
  } cases[] = {{449, false, 72, 108, 14}, {450, false, 118, 177, 18}, {900, true, 72, 108, 14}};
  for (const auto& c : cases) {
    // The last argument is how far the panel is open. At 1 the height equals the full height,
    // which is the portrait plus 30: 108 + 30 = 138 or 177 + 30 = 207.
    const VexilLayout l = vexil_layout(c.width, c.compact, 1);
    EXPECT_EQ(l.portrait_w, c.w) << c.width;
    EXPECT_EQ(l.portrait_h, c.h) << c.width;
    EXPECT_EQ(l.display_font, c.font) << c.width;
    EXPECT_EQ(l.full_height, c.h + 30) << c.width;
    EXPECT_EQ(l.height, c.h + 30) << c.width;
    EXPECT_EQ(l.operator_portrait.width(), c.w);
    EXPECT_EQ(l.agent_portrait.height(), c.h);
    // Each portrait centred in its side column.
    EXPECT_FLOAT_EQ(l.operator_portrait.x0 + l.operator_portrait.x1, l.side_w);
    // The sum of the two edges is twice the centre. The right column's centre is width - side_w /
    // 2, which doubles to 2 × width - side_w.
    EXPECT_FLOAT_EQ(l.agent_portrait.x0 + l.agent_portrait.x1, 2 * c.width - l.side_w);
  }
  // 450 wide: the middle gets min(max(450 - 260, 120), 3 × 18 + 138) = 190.
  EXPECT_FLOAT_EQ(vexil_layout(450, false, 1).side_w, 130);
  // Here the text bound wins: 1000 - 260 = 740 is more than 3 × 18 + 138 = 192.
  EXPECT_FLOAT_EQ(vexil_layout(1000, false, 1).middle_w, 192);
  // Half open: halfway between the strip and the full height.
  EXPECT_FLOAT_EQ(vexil_layout(450, false, 0.5f).height, 24 + (207 - 24) * 0.5f);
  // Fully closed still leaves the 24 high strip.
  EXPECT_FLOAT_EQ(vexil_layout(450, false, 0).height, 24);
}

TEST(VexilStrip, ChipsLeaveOutWhatIsNotThereAndWhatDoesNotFit) {
  VexilPanelInput input;
  input.state = VexilState::Live;
  // A lone hyphen, like the long dash below, stands for no agent, so only the state chip remains.
  input.agent_label = "-";
  EXPECT_EQ(folded_chips(input).size(), 1u);
  input.agent_label = "\xE2\x80\x94";
  EXPECT_EQ(folded_chips(input).size(), 1u);

  input.agent_label = "Scout";
  input.agent_level = 3;
  input.channel = "144.75";
  input.memories_in_mind = 12;
  input.cleanup_recommended = true;
  const auto chips = folded_chips(input);
  std::vector<std::string> texts;
  for (const auto& chip : chips) texts.push_back(chip.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"LIVE", "\xC2\xB7 Scout", "\xC2\xB7 LVL 3", "\xC2\xB7 144.75",
                                             "\xC2\xB7 MEM 12", "\xC2\xB7 TIDY"}));
  EXPECT_EQ(chips[0].colour, kVexilBright);
  EXPECT_EQ(chips[3].colour, kVexilMid);
  EXPECT_EQ(chips[5].colour, kVexilAmber);

  // Zero counts and an absent channel leave no chip. The agent's name is still set, so two chips
  // remain.
  input.agent_level = 0;
  input.memories_in_mind = 0;
  input.channel.reset();
  input.cleanup_recommended = false;
  EXPECT_EQ(folded_chips(input).size(), 2u);
  input.state = VexilState::Offline;
  EXPECT_EQ(folded_chips(input)[0].colour, (Rgba{0, 140, 36, 140}));

  // A chip that would not end before the limit is skipped; the next is tried.
  const auto places = place_chips({40, 100, 20}, 22, 120);
  // The first chip spans 22 to 62 and the next may start 7 later, at 69. The second would end at
  // 169, past 120, so it gets no place and takes no room, and the third starts at that same 69 and
  // ends at 89.
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0], 22.0f);
  EXPECT_EQ(places[1], std::nullopt);
  EXPECT_EQ(places[2], 69.0f);
}

TEST(VexilDelegates, ThreeCardsFromTheRightAndABoxForTheRest) {
  const Rect portrait{100, 10, 218, 187};
  const DelegateCards five = delegate_cards(portrait, 5);
  ASSERT_EQ(five.cards.size(), 3u);
  EXPECT_EQ(five.size, 22);
  // Cards run leftwards from 5 inside the portrait's right edge, each 22 wide with a gap of 3, so
  // the left edges step by 25: 191, 166, 141.
  EXPECT_EQ(five.cards[0], (Rect{191, 19, 213, 41}));
  EXPECT_EQ(five.cards[1], (Rect{166, 19, 188, 41}));
  EXPECT_EQ(five.cards[2], (Rect{141, 19, 163, 41}));
  ASSERT_TRUE(five.more.has_value());
  EXPECT_EQ(*five.more, (Rect{108, 18, 128, 31}));
  EXPECT_EQ(five.hidden, 2u);
  // The bounds enclose the cards and the box for the rest, which starts one higher than the cards,
  // at 18 against 19.
  EXPECT_EQ(five.bounds, (Rect{108, 18, 213, 41}));

  const DelegateCards small = delegate_cards(Rect{0, 0, 72, 108}, 2);
  EXPECT_EQ(small.size, 16);
  ASSERT_EQ(small.cards.size(), 2u);
  EXPECT_EQ(small.cards[1], (Rect{33, 9, 49, 25}));
  EXPECT_EQ(small.more, std::nullopt);
  // Without delegates there are no bounds at all, rather than an empty rectangle.
  EXPECT_EQ(delegate_cards(portrait, 0).bounds, std::nullopt);

  // An empty task gives a single line of text; a task adds a second one.
  VexilDelegate d{.name = "scout-2",
                  .task = "",
                  .avatar = std::nullopt,
                  .colour = kVexilAmber,
                  .status = DelegateStatus::NeedsAttention};
  EXPECT_EQ(delegate_hover_text(d), "scout-2 \xE2\x80\x94 needs attention");
  d.task = "Map the parser";
  d.status = DelegateStatus::Complete;
  EXPECT_EQ(delegate_hover_text(d), "scout-2 \xE2\x80\x94 complete\nMap the parser");
}

TEST(VexilDisplay, TheFrequencyAndTheBarsByState) {
  // Offline hides even a channel that is given.
  EXPECT_EQ(frequency_text(VexilState::Offline, "150.01", 1, false).text, "---.--");
  EXPECT_EQ(frequency_text(VexilState::Live, std::nullopt, 1, false).text, "144.75");
  EXPECT_EQ(frequency_text(VexilState::Live, "150.01", 1, false).text, "150.01");
  // The leading space pads the word to six characters, the length of a frequency such as 144.75.
  EXPECT_EQ(frequency_text(VexilState::Standby, std::nullopt, 1, false).text, " STDBY");
  const std::string dial = frequency_text(VexilState::Dialing, std::nullopt, 1, false).text;
  ASSERT_EQ(dial.size(), 6u);
  EXPECT_EQ(dial[3], '.');
  // The digits change 15 times a second and stay within a fifteenth.
  EXPECT_EQ(frequency_text(VexilState::Dialing, std::nullopt, 1.01, false).text, dial);
  // Two neighbouring steps could draw the same digits by chance, so one difference within 19 steps
  // is enough.
  bool changed = false;
  for (int k = 1; k < 20 && !changed; ++k)
    changed = frequency_text(VexilState::Dialing, std::nullopt, 1 + k / 15.0, false).text != dial;
  EXPECT_TRUE(changed);

  for (BarLight bar : signal_bars(VexilState::Offline, 3, false)) EXPECT_EQ(bar, BarLight::Dark);
  const auto live = signal_bars(VexilState::Live, 3, false);
  EXPECT_EQ(live[0], BarLight::Green);
  EXPECT_EQ(live[2], BarLight::Green);
  const auto standby = signal_bars(VexilState::Standby, 3, true);
  EXPECT_EQ(standby[0], BarLight::Amber);
  EXPECT_EQ(standby[2], BarLight::AmberDim);
  EXPECT_EQ(standby[5], BarLight::AmberDim);

  EXPECT_EQ(speck_count(450, 207, VexilState::Offline, false), 0);
  EXPECT_EQ(speck_count(450, 207, VexilState::Live, true), 0);
  EXPECT_EQ(speck_count(450, 207, VexilState::Live, false), 10);  // 450 × 207 / 2400 × 0.26
  // By area alone this panel comes to about 2 specks (5000 / 2400), yet 4 are expected. The large
  // one below comes to about 173 (1600000 / 2400 × 0.26) and is held at 40.
  EXPECT_EQ(speck_count(100, 50, VexilState::Standby, false), 4);
  EXPECT_EQ(speck_count(4000, 400, VexilState::Live, false), 40);
}

TEST(VexilDisplay, BadgesAndPlatesStopAt99) {
  EXPECT_EQ(memory_badge_text(150), "99");
  EXPECT_EQ(memory_badge_text(7), "7");
  // The radius follows the number of digits: two digits need 7.5, one fits in 6.5.
  EXPECT_EQ(memory_badge_radius(150), 7.5f);
  EXPECT_EQ(memory_badge_radius(9), 6.5f);
  EXPECT_EQ(level_plate_text(150), "LVL 99");
  EXPECT_EQ(level_plate_text(4), "LVL 4");
  EXPECT_EQ(colour_lerp(kVexilDim, kVexilBright, 0.5f), (Rgba{0, 149, 42, 255}));
  // A factor above 1 is held at 1, so the blend never runs past its end colour.
  EXPECT_EQ(colour_lerp(kVexilDim, kVexilBright, 7), kVexilBright);
}

TEST(VexilRepaint, OnlyWhileSomethingMoves) {
  // One input is changed step by step, so each expectation depends on the fields left by the steps
  // before it.
  VexilPanelInput input;
  input.state = VexilState::Offline;
  EXPECT_EQ(vexil_repaint_ms(input, true), std::nullopt);
  input.state = VexilState::Standby;
  EXPECT_EQ(vexil_repaint_ms(input, true), std::nullopt) << "a header on standby rests";
  input.state = VexilState::Dialing;
  EXPECT_EQ(vexil_repaint_ms(input, true), 50u);
  input.state = VexilState::Live;
  EXPECT_EQ(vexil_repaint_ms(input, true), 50u);
  // Without focus the delay grows from 50 to 125 ms.
  EXPECT_EQ(vexil_repaint_ms(input, false), 125u);
  input.waiting_on_operator = true;
  EXPECT_EQ(vexil_repaint_ms(input, true), std::nullopt) << "a run waiting on a question rests";
  input.state = VexilState::Dialing;
  EXPECT_EQ(vexil_repaint_ms(input, true), std::nullopt) << "a run waiting on a question rests";
  input.state = VexilState::Live;
  input.waiting_on_operator = false;
  input.effects_off = true;
  EXPECT_EQ(vexil_repaint_ms(input, true), std::nullopt);
  input.effects_off = false;
  input.state = VexilState::Offline;
  // A finished delegate asks for no frames; one at work does, even while the lead is offline.
  input.delegates.push_back(VexilDelegate{.name = "a",
                                          .task = "",
                                          .avatar = std::nullopt,
                                          .colour = kVexilAmber,
                                          .status = DelegateStatus::Complete});
  EXPECT_EQ(vexil_repaint_ms(input, true), std::nullopt);
  input.delegates.back().status = DelegateStatus::Working;
  EXPECT_EQ(vexil_repaint_ms(input, false), 125u);
  // A delegate at work still moves while the lead's run waits on the operator.
  input.state = VexilState::Live;
  input.waiting_on_operator = true;
  EXPECT_EQ(vexil_repaint_ms(input, false), 125u);
}

TEST(VexilAnimation, ValuesMoveLinearlyTowardsTheirTargets) {
  // The arguments are value, target, duration of a full 0 to 1 sweep, and elapsed time. The step
  // is elapsed / duration: 0.1 / 0.5 = 0.2.
  EXPECT_FLOAT_EQ(animate_towards(0, 1, 0.5f, 0.1f), 0.2f);
  // A step of 0.2 from 0.95 would overshoot, so the value stops at its target.
  EXPECT_FLOAT_EQ(animate_towards(0.95f, 1, 0.5f, 0.1f), 1.0f);
  EXPECT_FLOAT_EQ(animate_towards(1, 0, 0.22f, 0.11f), 0.5f);
  // A zero duration jumps straight to the target instead of dividing by zero.
  EXPECT_FLOAT_EQ(animate_towards(0.3f, 1, 0, 0.1f), 1.0f);
  EXPECT_FLOAT_EQ(glow_of_live(1), 0.92f);
}

}  // namespace
}  // namespace mossvane
