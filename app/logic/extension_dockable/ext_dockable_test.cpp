// The extension tools' rules without the toolkit: the button's label, the
// attach point's bounds under a drag and a drop, a presentation change
// asked for by the header, where an undocked tool's button lands, the ids
// that keep two tools of one extension apart, and the tooltips.
#include "extension_dockable/ext_dockable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace mossvane {
namespace {

// NaN compares false with everything, itself included, so it is used only as an input here and
// never as an expected value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const Rect kExtDockScreen{0, 0, 1600, 900};
// A fraction f on this seam lies at y = 40 + 800 f, the sum that the expected values below spell
// out.
const Rect kExtDockSeam{1100, 40, 1600, 840};  // 800 high

// The other fields keep their defaults, so each tool starts docked, closed, with no button place
// and no pending change.
ExtDockableState tool(const std::string& extension, const std::string& view) {
  ExtDockableState s;
  s.extension_id = extension;
  s.view_id = view;
  s.view_title = view;
  return s;
}

TEST(ExtFabLabel, TakesTheFirstThreeAsciiLettersOrDigitsUpperCased) {
  // The string for the accented letter is closed before "ber" because b is a hex digit and would
  // otherwise join the \x9C escape.
  const struct {
    const char* title;
    const char* label;
  } cases[] = {
      {"git status", "GIT"},
      {"#!*  -- ~~", "EXT"},
      {"", "EXT"},
      {"a-b c", "ABC"},
      {"x1", "X1"},
      {"\xC3\x9C"
       "ber 9 lives",
       "BER"},  // the non-ASCII letter is skipped
      {"\xE2\x9A\xA1\xE2\x9A\xA1", "EXT"},
      {"42 builds", "42B"},
  };
  for (const auto& c : cases) EXPECT_EQ(ext_fab_label(c.title), c.label) << c.title;
}

TEST(ExtAttachFraction, APointerDragStopsAtTwelveAndFiftyHundredthsOfTheSeam) {
  const struct {
    float pointer_y;
    float fraction;
  } cases[] = {
      {840, 0.5f},    // the seam's bottom
      {5000, 0.5f},   // far below it
      {40, 0.12f},    // its top
      {-300, 0.12f},  // far above it
      {40 + 0.3f * 800, 0.3f},
      {kNaN, 0.22f},
      {kInf, 0.5f},  // past the bottom, clamped like any other pointer
  };
  for (const auto& c : cases) {
    ExtDockableState s = tool("e", "v");
    // The start of 0.2 is more than 0.002 away from each expected fraction, so every case has to
    // store its result as well as return it.
    s.attach_fraction = 0.2f;
    EXPECT_FLOAT_EQ(set_ext_attach_fraction(s, kExtDockSeam.y0, kExtDockSeam.y1, c.pointer_y), c.fraction)
        << c.pointer_y;
    EXPECT_FLOAT_EQ(s.attach_fraction, c.fraction) << c.pointer_y;
  }
}

TEST(ExtAttachFraction, AMoveOfTwoThousandthsOrLessLeavesTheStoredValue) {
  ExtDockableState s = tool("e", "v");
  s.attach_fraction = 0.3f;
  // 301.5 on a seam of 1000 is 0.3015, only 0.0015 from the stored 0.3: the caller gets the new
  // value while the state keeps the old one.
  EXPECT_NEAR(set_ext_attach_fraction(s, 0, 1000, 301.5f), 0.3015f, 1e-6);
  EXPECT_FLOAT_EQ(s.attach_fraction, 0.3f);
  // 0.303 is 0.003 away from 0.3, past the threshold, so this one is stored.
  set_ext_attach_fraction(s, 0, 1000, 303.0f);
  EXPECT_NEAR(s.attach_fraction, 0.303f, 1e-6);
  s.attach_fraction = kNaN;
  set_ext_attach_fraction(s, 0, 1000, 250.0f);
  EXPECT_FLOAT_EQ(s.attach_fraction, 0.25f) << "a stored value that is no number is replaced";
}

TEST(ExtAttachFraction, ANonFiniteFractionReadsAsTwentyTwoHundredths) {
  // Infinities take the default here, though an infinite pointer gives 0.5 in the drag test above:
  // there the position is clamped to 0..1 before it is bounded.
  for (const float f : {kNaN, kInf, -kInf}) {
    EXPECT_FLOAT_EQ(bounded_ext_fraction(f), 0.22f);
    EXPECT_FLOAT_EQ(ext_anchor_y(kExtDockSeam, f), 40 + 0.22f * 800);
    const Rect handle = ext_docked_handle_rect(kExtDockSeam, f);
    EXPECT_FLOAT_EQ((handle.y0 + handle.y1) * 0.5f, 40 + 0.22f * 800);
  }
  // Finite values out of range go to the nearer end, not to the default.
  EXPECT_FLOAT_EQ(bounded_ext_fraction(0.9f), 0.5f);
  EXPECT_FLOAT_EQ(bounded_ext_fraction(0.0f), 0.12f);
}

TEST(ExtDockedHandle, SitsTwentyEightByFortyJustLeftOfTheSeamAtTheAttachPoint) {
  // 0.4 of 800 is 320, so the centre is at 360 and the handle spans 340 to 380; its right edge
  // touches the seam at 1100.
  const Rect h = ext_docked_handle_rect(kExtDockSeam, 0.4f);
  EXPECT_EQ(h, (Rect{1072, 40 + 320 - 20, 1100, 40 + 320 + 20}));
}

TEST(ExtPlacement, UndockingANeverDetachedToolPutsItsButtonBesideTheHandle) {
  ExtDockableState s = tool("e", "v");
  s.attach_fraction = 0.4f;
  const Rect handle = ext_docked_handle_rect(kExtDockSeam, s.attach_fraction);
  const float anchor = ext_anchor_y(kExtDockSeam, s.attach_fraction);
  // The handle starts at 1072 and the anchor is 360, so the button's corner goes to (1006, 345),
  // well inside the screen, and the clamp leaves it alone.
  request_ext_placement(s, false, kExtDockScreen, handle, anchor);
  ASSERT_TRUE(s.fab_pos);
  EXPECT_FLOAT_EQ(s.fab_pos->x, handle.x0 - 66);
  EXPECT_FLOAT_EQ(s.fab_pos->y, anchor - 15);
  EXPECT_FLOAT_EQ(s.fab_pos->y + kExtFabHeight / 2, anchor) << "centred on the attach height";
  EXPECT_EQ(s.pending_placement, ExtDockPlacement::Detached);
  EXPECT_TRUE(s.attached) << "applied at the next pass";

  // Until this call only the request and the button's place have changed; the attached flag and
  // the open flag move together here.
  EXPECT_TRUE(apply_pending_placement(s));
  EXPECT_FALSE(s.attached);
  EXPECT_TRUE(s.open);
  EXPECT_FALSE(s.pending_placement);

  // Docked again and undocked: the button keeps the place it had.
  s.fab_pos = Point{300, 200};
  // Set by hand in place of a second docking, so that the next request is again a real change from
  // docked to floating.
  s.attached = true;
  request_ext_placement(s, false, kExtDockScreen, handle, anchor);
  EXPECT_EQ(s.fab_pos, (Point{300, 200}));
}

TEST(ExtPlacement, AButtonThatWouldLeaveTheScreenIsKeptOnIt) {
  ExtDockableState s = tool("e", "v");
  // With the seam at 40 the handle starts at 12, which asks for a corner at (12 - 66, 4 - 15) =
  // (-54, -11); both coordinates are brought back to 4.
  const Rect seam{40, 0, 500, 900};
  const Rect handle = ext_docked_handle_rect(seam, 0.12f);
  request_ext_placement(s, false, kExtDockScreen, handle, 4.0f);
  ASSERT_TRUE(s.fab_pos);
  EXPECT_FLOAT_EQ(s.fab_pos->x, 4);
  EXPECT_FLOAT_EQ(s.fab_pos->y, 4);
}

TEST(ExtPlacement, APendingChangeAppliesOnlyWhenItDiffers) {
  // The table covers both real changes, both requests for the placement already held, and no
  // request at all.
  const struct {
    bool attached;
    std::optional<ExtDockPlacement> pending;
    bool changed;
    bool attached_after;
  } cases[] = {
      {true, ExtDockPlacement::Detached, true, false},
      {false, ExtDockPlacement::Attached, true, true},
      {true, ExtDockPlacement::Attached, false, true},
      {false, ExtDockPlacement::Detached, false, false},
      {true, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    ExtDockableState s = tool("e", "v");
    s.attached = c.attached;
    s.pending_placement = c.pending;
    EXPECT_EQ(apply_pending_placement(s), c.changed);
    EXPECT_EQ(s.attached, c.attached_after);
    // The tool starts closed, so being open afterwards proves that a change was applied, and a
    // request without effect must leave it closed.
    EXPECT_EQ(s.open, c.changed) << "the tool opens where it moved";
    EXPECT_FALSE(s.pending_placement) << "cleared either way";
  }
  // Dock asked for the presentation the tool already has: nothing waits.
  ExtDockableState s = tool("e", "v");
  // The tool is docked by default, so this is a genuine waiting change that the click on Dock has
  // to withdraw.
  s.pending_placement = ExtDockPlacement::Detached;
  // The empty handle and zero anchor play no part, since they are read only when undocking.
  request_ext_placement(s, true, kExtDockScreen, Rect{}, 0);
  EXPECT_FALSE(s.pending_placement);
}

TEST(ExtPlacement, AButtonDroppedOnTheSeamDocksAtItsHeightWithinTheUpperHalf) {
  // A centre at 800 is 760 / 800 = 0.95 of the way down and is cut to 0.5; one at -100 lies above
  // the seam, counts as 0 and is raised to 0.12.
  const struct {
    float centre_y;
    float fraction;
  } cases[] = {{40 + 0.25f * 800, 0.25f}, {40, 0.12f}, {800, 0.5f}, {-100, 0.12f}};
  for (const auto& c : cases) {
    ExtDockableState s = tool("e", "v");
    s.attached = false;
    s.fab_pos = Point{1080, c.centre_y - 15};
    // The rectangle has the button's own size, 56 by 30, around the wanted centre.
    drop_ext_fab(s, Rect{1080, c.centre_y - 15, 1136, c.centre_y + 15}, kExtDockSeam);
    EXPECT_FLOAT_EQ(s.attach_fraction, c.fraction) << c.centre_y;
    EXPECT_EQ(s.pending_placement, ExtDockPlacement::Attached);
    EXPECT_TRUE(s.fab_pos) << "kept for a later undock";
  }
}

TEST(ExtDockableIds, TwoViewsOfOneExtensionNeverShareAnAreaOrAnAnimation) {
  // Without the first separator, "kit" with "v", "kitv" with an empty view and "ki" with "tv"
  // would all begin with "kitv".
  const char* suffixes[] = {"handle",         "handleexpand",  "fab",   "popper",
                            "open_anim_dock", "open_anim_fab", "anchor"};
  // "v" + "open_anim_fab" and "vopen_anim_" + "fab" would meet without the
  // separator before the suffix.
  const ExtDockableState tools[] = {tool("kit", "v"), tool("kit", "vopen_anim_"), tool("kit", "w"),
                                    tool("kitv", ""), tool("ki", "tv")};
  // Five tools with seven suffixes give 35 ids, and insert reports false in `second` as soon as
  // one repeats.
  std::set<std::string> seen;
  for (const ExtDockableState& t : tools)
    for (const char* s : suffixes) EXPECT_TRUE(seen.insert(extension_dockable_id(t, s)).second) << s;
  // The literal is split before "fab" because f, a and b are hex digits and would be read as part
  // of the \x1F escape.
  EXPECT_EQ(extension_dockable_id(tool("kit", "v"), "fab"),
            "kit\x1Fv\x1F"
            "fab");
}

TEST(ExtTooltips, TheFirstMatchingStateSpeaks) {
  EXPECT_EQ(ext_handle_tooltip("Radar", false), "Open Radar\nDrag to move attach point");
  EXPECT_EQ(ext_handle_tooltip("Radar", true), "Close Radar\nDrag to move attach point");
  // In the third case near is true without a drag, which shows that nearness alone does not change
  // the text.
  const struct {
    bool dragged, near, open;
    const char* text;
  } cases[] = {
      {true, true, true, "Release to dock Radar on the agent seam"},
      {true, false, true, "Drag Radar \xC2\xB7 near the agent seam to re-dock"},
      {false, true, true, "Drag Radar; click to hide \xC2\xB7 drag to agent seam to re-dock"},
      {false, false, false, "Open Radar \xC2\xB7 drag to agent seam to re-dock"},
  };
  for (const auto& c : cases) EXPECT_EQ(ext_fab_tooltip("Radar", c.dragged, c.near, c.open), c.text);
}

TEST(ExtSizes, ThePanelFitsBesideTheSeamAndTheButtonStartsBottomRight) {
  // Half of 1600 is cut to 400, and there is ample room beside the seam; half of the seam's 800 is
  // 400, under the limit of 540.
  const ExtPanelSize docked = ext_docked_size(kExtDockScreen, kExtDockSeam);
  EXPECT_FLOAT_EQ(docked.width, 400);
  EXPECT_FLOAT_EQ(docked.height, 400);
  // The width is the smaller of 300 and the room, 180 raised to 240; the height is the smaller of
  // 240 and 180 raised to 220.
  const ExtPanelSize narrow = ext_docked_size(Rect{0, 0, 600, 300}, Rect{200, 0, 600, 300});
  EXPECT_FLOAT_EQ(narrow.width, 240) << "the room left of the seam, not below 240";
  EXPECT_FLOAT_EQ(narrow.height, 220) << "60 % of a short screen, not below 220";
  // Half of 900 is 450, just over the popper's greatest height of 440.
  const ExtPanelSize popper = ext_popper_size(kExtDockScreen);
  EXPECT_FLOAT_EQ(popper.width, 400);
  EXPECT_FLOAT_EQ(popper.height, 440);
  // The tool has no stored place, and the default corner (1528, 716) already lies inside the
  // screen, so the clamp does not move it.
  EXPECT_EQ(ext_fab_origin(tool("e", "v"), kExtDockScreen), (Point{1600 - 72, 900 - 184}));
}

}  // namespace
}  // namespace mossvane
