/*
 * Drives the two desktop tools through a fake platform that logs its calls and returns PNGs whose
 * pixels encode their own position. The fixture ties that platform, a private control session and
 * a recording sleeper into one environment, so a test can check the result text, the call log and
 * the session's geometry after a step. Order matters within a test: a screenshot sets the geometry
 * that later clicks, scrolls and zooms are mapped through, and a zoom replaces it. The last tests
 * leave the fake aside and check the build's own platform, the point mapping and the JPEG encoder.
 */
#include "tools/app/desktop_control.hpp"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <vector>

#include "base/base64.hpp"
#include "base/image_prep.hpp"
#include "present_operator.hpp"

namespace mossvane {
namespace {

using testing::present_operator;

// Output callback for stb: `context` is the destination string handed to the writer. It appends
// rather than assigns, so output that arrives in several pieces would still be joined in order.
void append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A PNG of the given size whose pixels encode their own position, so a crop
// shows where it was cut.
std::string synthetic_png(int width, int height, int channels = 3) {
  // The cast comes first so that the whole product is computed in `std::size_t` rather than `int`.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
      // Red holds the column and green the row, both modulo 256, so column 300 reads as 44.
      // Positions are therefore unambiguous only within the first 256 columns and rows. Blue, and
      // alpha when there are four channels, is a constant 128.
      for (int c = 0; c < channels; ++c) p[c] = static_cast<std::uint8_t>(c == 0 ? x : c == 1 ? y : 128);
    }
  }
  std::string png;
  // The last argument is the row stride in bytes; rows are packed without padding, so it is just
  // width times channels.
  stbi_write_png_to_func(append, &png, width, height, channels, pixels.data(), width * channels);
  return png;
}

// A view, not a copy: the string must outlive the span. Passing a temporary is fine within one
// call expression, as the encoder tests do, because the temporary lives until that expression
// ends.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Succeeds at every operation and logs each one as a short string, so tests can check which
// operations ran, in what order and with which mapped screen coordinates.
class FakePlatform final : public DesktopPlatform {
 public:
  // The origin is not zero and the monitor is twice the default image size, so a mapping that
  // forgets the offset or the scale gives visibly wrong coordinates.
  ScreenRect monitor{100, 50, 1920, 1080};
  int image_width = 960;
  int image_height = 540;
  std::vector<std::string> calls;

  Result<ScreenCapture> capture_focused_monitor() override {
    calls.push_back("capture");
    return ScreenCapture{synthetic_png(image_width, image_height), static_cast<std::uint32_t>(image_width),
                         static_cast<std::uint32_t>(image_height), monitor};
  }
  Result<ScreenCapture> capture_screen(const std::optional<ScreenRect>& region) override {
    // Leaves two log entries, this one and the "capture" of the call it delegates to. The region
    // affects only the log text; the returned image is the same either way.
    calls.push_back(region ? "screen-region" : "screen");
    return capture_focused_monitor();
  }
  Status mouse(MouseAction action, std::int32_t x, std::int32_t y) override {
    // The action is logged as its enum number: 0 move, 1 left click, 2 right click, 3 double
    // click. Reordering `MouseAction` would change the expected strings.
    calls.push_back("mouse " + std::to_string(static_cast<int>(action)) + " " + std::to_string(x) + "," +
                    std::to_string(y));
    return ok();
  }
  Status type_text(std::string_view text) override {
    calls.push_back("type " + std::string(text));
    return ok();
  }
  Status press_keys(std::string_view keys) override {
    calls.push_back("keys " + std::string(keys));
    return ok();
  }
  Status scroll(std::int32_t x, std::int32_t y, std::int64_t ticks) override {
    calls.push_back("scroll " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(ticks));
    return ok();
  }
};

// GoogleTest builds a new fixture for each test, so the session, the call log and the recorded
// sleeps start empty each time.
struct Desktop : ::testing::Test {
  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
  ControlSession session;
  std::vector<std::chrono::milliseconds> slept;
  // Must stay below `fake`: members are initialized in declaration order, and this copies that
  // shared pointer. The sleeper records the duration instead of waiting, which keeps the wait test
  // instant.
  DesktopEnvironment env{fake, &session, [this](std::chrono::milliseconds d) { slept.push_back(d); }};
  // An operator is present and both image slots exist, so input actions are allowed and images
  // have somewhere to go. Copies of this context share the slots, since they are shared pointers.
  ToolContext interactive = [] {
    ToolContext c;
    c.sandbox_mode = kSandboxOff;
    c.operator_channel = present_operator();
    c.pending_image = std::make_shared<Guarded<std::optional<std::string>>>();
    c.screenshot_requests = std::make_shared<Guarded<std::vector<RunImage>>>();
    return c;
  }();
  // No operator channel and no image slots: the headless or sub-agent case.
  ToolContext headless = [] {
    ToolContext c;
    c.sandbox_mode = kSandboxOff;
    return c;
  }();

  ToolResult control(const Json& args, const ToolContext& context) {
    return computer_control_tool(args, context, env);
  }
  ToolResult control(const Json& args) { return control(args, interactive); }
};

// Walks through the refusals one by one; the arguments get more complete as it goes, so each call
// gets past the earlier checks and stops at a later one.
TEST_F(Desktop, RefusalsComeBeforeAnythingIsDone) {
  ToolContext advisory = interactive;
  advisory.sandbox_mode = kSandboxAdvisory;
  EXPECT_EQ(control(Json{{"action", "screenshot"}}, advisory).text,
            "ComputerControl is unavailable while the OS sandbox is on — a contained process can't drive the "
            "desktop. Turn the sandbox off to use it.");
  EXPECT_TRUE(screenshot_tool(Json::object(), advisory, env).ok);  // Screenshot ignores the sandbox
  // The successful Screenshot above logged its capture; clearing the log lets the final emptiness
  // check cover the refusals alone.
  fake->calls.clear();

  // A blank action counts as missing, not as unknown.
  EXPECT_EQ(control(Json{{"action", " "}}).text,
            "ComputerControl: missing `action` "
            "(screenshot|zoom|left_click|right_click|double_click|move|type|key|scroll|wait).");
  // Action names are case-sensitive.
  EXPECT_EQ(control(Json{{"action", "Screenshot"}}).text,
            "ComputerControl: unknown action `Screenshot` "
            "(use screenshot|zoom|left_click|right_click|double_click|move|type|key|scroll|wait)");
  // Same arguments as the call before, but a different text: without an operator, the
  // interactive-session check answers before the unknown name is reported.
  EXPECT_EQ(
      control(Json{{"action", "Screenshot"}}, headless).text,
      "ComputerControl: the `Screenshot` input action needs an interactive operator session; it is refused "
      "in a headless/sub-agent context. (Screenshots are allowed.)");
  EXPECT_EQ(control(Json{{"action", "left_click"}, {"x", 3}}).text,
            "ComputerControl left_click: requires `x` and `y` screen coordinates (read them from your latest "
            "screenshot).");
  EXPECT_EQ(control(Json{{"action", "scroll"}, {"y", 3}}).text,
            "ComputerControl scroll: requires `x` and `y`.");
  // Both coordinates are given, so this gets as far as the geometry check, which fails because no
  // screenshot has been taken in this session.
  EXPECT_EQ(
      control(Json{{"action", "move"}, {"x", 3}, {"y", 4}}).text,
      "ComputerControl input requires a screenshot from this control session — take action=\"screenshot\" "
      "first");
  // An incomplete `region` object and incomplete top-level fields get different texts, so the
  // model learns which form was wrong.
  EXPECT_EQ(control(Json{{"action", "zoom"}, {"region", Json{{"x", 0}, {"y", 0}, {"width", 1}}}}).text,
            "ComputerControl zoom: `region` must be an object with integer x, y, width, height in the latest "
            "screenshot's coordinate space");
  EXPECT_EQ(
      control(Json{{"action", "zoom"}, {"x", 0}, {"y", 0}, {"width", 1}}).text,
      "ComputerControl zoom: requires `region` {x,y,width,height} (or top-level x/y/width/height) in the "
      "latest screenshot's coordinate space");
  // The rectangle is now complete, so what remains is the missing screenshot.
  EXPECT_EQ(
      control(Json{{"action", "zoom"}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}).text,
      "zoom requires a prior ComputerControl screenshot — take action=\"screenshot\" first so coordinates "
      "have a known full-screen space");
  EXPECT_EQ(control(Json{{"action", "key"}}).text,
            "ComputerControl key: requires `keys` (e.g. \"ctrl+s\", \"enter\").");
  EXPECT_EQ(control(Json{{"action", "type"}}).text, "ComputerControl type: requires `text`.");
  EXPECT_TRUE(fake->calls.empty());
  // Nothing was done, so the desktop was never taken.
  EXPECT_FALSE(session.active.load());
  EXPECT_FALSE(session.action());
}

TEST_F(Desktop, AFailedPlatformStepLeavesTheControlFlagDown) {
  // Replaces the fake with the build's own platform, whose operations fail on Linux. The arguments
  // below are valid, so the failure comes from the platform step itself.
  env.platform = default_desktop_platform();
  for (const Json& args : {Json{{"action", "screenshot"}}, Json{{"action", "key"}, {"keys", "enter"}},
                           Json{{"action", "type"}, {"text", "hi"}}}) {
    const ToolResult result = control(args);
    EXPECT_FALSE(result.ok) << args.dump();
    EXPECT_FALSE(session.active.load()) << args.dump();
  }
  // A step that works takes the desktop and names the action.
  env.platform = fake;
  ASSERT_TRUE(control(Json{{"action", "screenshot"}}).ok);
  EXPECT_TRUE(session.active.load());
  EXPECT_EQ(session.action()->name, "screenshot");
  ASSERT_TRUE(control(Json{{"action", "key"}, {"keys", "enter"}}).ok);
  // The session names the latest successful action, not the one that first took the desktop.
  EXPECT_EQ(session.action()->name, "key");
}

// Runs in the headless context: waiting needs no operator, unlike the input actions.
TEST_F(Desktop, WaitIsClampedToTenSeconds) {
  EXPECT_EQ(control(Json{{"action", "wait"}, {"seconds", 30}}, headless).text, "Waited 10s.");
  EXPECT_EQ(control(Json{{"action", "wait"}, {"seconds", -5}}, headless).text, "Waited 0s.");
  EXPECT_EQ(control(Json{{"action", "wait"}}, headless).text, "Waited 1s.");
  // Three waits but two sleeps: the wait clamped to 0 seconds never reaches the sleeper.
  EXPECT_EQ(slept,
            (std::vector<std::chrono::milliseconds>{std::chrono::seconds(10), std::chrono::seconds(1)}));
}

TEST_F(Desktop, ScreenshotSetsTheSpaceThatClicksAndZoomsUse) {
  auto shot = control(Json{{"action", "screenshot"}});
  ASSERT_TRUE(shot.ok) << shot.text;
  // `rfind(prefix, 0)` can match only at position 0, so comparing it with 0 is a starts-with test
  // and leaves the rest of the text free to change.
  EXPECT_EQ(shot.text.rfind(
                "Screenshot captured (960x540 of 1920x1080 monitor, focused monitor) — it is attached "
                "to your NEXT turn as an image. The x/y coordinates you give for clicks/scrolls/zoom are "
                "in this 960x540 space",
                0),
            0u);
  auto url = interactive.pending_image->get();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->rfind("data:image/png;base64,", 0), 0u);
  // Screen rectangle first (x, y, width, height), then the image size. Later coordinates are
  // scaled by 1920/960 = 2 and shifted by (100, 50).
  EXPECT_EQ(session.geometry(), (ControlGeometry{100, 50, 1920, 1080, 960, 540}));

  EXPECT_EQ(control(Json{{"action", "left_click"}, {"x", 10}, {"y", 20}}).text,
            "left_click at (10, 20). Take one ComputerControl screenshot next to confirm; the image arrives "
            "on your "
            "next turn.");
  // With no amount given, the scroll is 3 ticks. The last image pixel (959, 539) maps to 100 +
  // 1918 = 2018 and 50 + 1078 = 1128.
  EXPECT_EQ(control(Json{{"action", "scroll"}, {"x", 959}, {"y", 539}}).text, "Scrolled 3 at (959, 539).");
  EXPECT_EQ(fake->calls.back(), "scroll 2018,1128 3");
  // Entry 0 is the capture, entry 1 the click: (10, 20) becomes 100 + 20 = 120 and 50 + 40 = 90.
  // The result text, by contrast, repeats the image coordinates the model gave.
  EXPECT_EQ(fake->calls[1], "mouse 1 120,90");

  EXPECT_EQ(
      control(Json{{"action", "zoom"}, {"region", Json{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 5}}}})
          .text,
      "zoom region width and height must be positive");
  // The region starts right of the 960-pixel image, so clamping leaves nothing. The text quotes
  // the requested values, not the clamped ones.
  EXPECT_EQ(control(Json{{"action", "zoom"}, {"x", 5000}, {"y", 0}, {"width", 10}, {"height", 10}}).text,
            "zoom region is empty after clamping to the 960x540 screenshot (requested x=5000, y=0, width=10, "
            "height=10)");

  auto zoom = control(
      Json{{"action", "zoom"}, {"region", Json{{"x", 50}, {"y", 25}, {"width", 100}, {"height", 50}}}});
  ASSERT_TRUE(zoom.ok) << zoom.text;
  // Image (50,25)..(149,74) is screen (200,100)..(398,198): a 199x99 screen rectangle, which the half-size
  // capture shows as a 100x50 crop.
  EXPECT_EQ(
      zoom.text.rfind("Zoom crop attached to your NEXT turn (100x50 image of previous region x=50, y=25, "
                      "width=100, height=50). Click/move/scroll in THIS 100x50 image",
                      0),
      0u)
      << zoom.text;
  // The crop now defines the coordinate space. A click at its (10, 10) would go to 200 +
  // 10*199/100, rounded to 220, and 100 + 10*99/50, rounded to 120.
  EXPECT_EQ(session.geometry(), (ControlGeometry{200, 100, 199, 99, 100, 50}));
  auto crop_url = interactive.pending_image->get();
  ASSERT_TRUE(crop_url);
  auto png = base64_decode(crop_url->substr(std::string("data:image/png;base64,").size()));
  ASSERT_TRUE(png);
  auto crop = decode_image(*png);
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->pixels[0], 50);  // the crop starts at image column 50, row 25
  EXPECT_EQ(crop->pixels[1], 25);

  // Clicks now use the crop's space.
  control(Json{{"action", "double_click"}, {"x", 0}, {"y", 0}});
  // The crop's corner is the origin of its screen rectangle; 3 is the double click.
  EXPECT_EQ(fake->calls.back(), "mouse 3 200,100");

  // A new screenshot resets to the monitor; a released session forgets it.
  control(Json{{"action", "screenshot"}});
  EXPECT_EQ(session.geometry(), (ControlGeometry{100, 50, 1920, 1080, 960, 540}));
  release_desktop_control(session);
  EXPECT_EQ(
      control(Json{{"action", "move"}, {"x", 1}, {"y", 1}}).text.rfind("ComputerControl input requires", 0),
      0u);
}

TEST_F(Desktop, LargeZoomCropsAreScaledDown) {
  fake->monitor = ScreenRect{0, 0, 2400, 300};
  fake->image_width = 2400;
  fake->image_height = 300;
  // When the image is as large as the monitor, the text says "native" instead of giving two sizes.
  ASSERT_TRUE(control(Json{{"action", "screenshot"}}).text.find("2400x300 native") != std::string::npos);
  // A region partly outside is cut to the image, not refused: -10 to 4990 becomes 0 to 2400
  // across, and 0 to 300 down.
  auto zoom = control(Json{{"action", "zoom"}, {"x", -10}, {"y", -10}, {"width", 5000}, {"height", 5000}});
  ASSERT_TRUE(zoom.ok) << zoom.text;
  // The longer side is limited to 1920, so both sides shrink by 0.8: 2400 to 1920 and 300 to 240.
  // The text names the region in the previous image's coordinates.
  EXPECT_NE(zoom.text.find("(1920x240 image of previous region x=0, y=0, width=2400, height=300)"),
            std::string::npos)
      << zoom.text;
  // The screen rectangle keeps its full size while the image size is the reduced one, so one crop
  // pixel stands for 1.25 screen pixels and clicks still land correctly.
  EXPECT_EQ(session.geometry(), (ControlGeometry{0, 0, 2400, 300, 1920, 240}));
  // Without a display channel the texts say so.
  auto text = control(Json{{"action", "zoom"}, {"x", 0}, {"y", 0}, {"width", 960}, {"height", 120}},
                      [&] {
                        ToolContext c = interactive;
                        // Resets only the copy's pointer; the fixture's own slot stays. The zoom
                        // still succeeds in changing the click space, although no image can be
                        // delivered.
                        c.pending_image.reset();
                        return c;
                      }())
                  .text;
  EXPECT_NE(text.find("but this context has no display channel to show it to you. Clicks now use this crop"),
            std::string::npos)
      << text;
}

TEST_F(Desktop, ScreenshotsForTheOperatorAreSmallJpegs) {
  fake->image_width = 3000;
  fake->image_height = 1000;
  // A numeric string is not accepted as an integer.
  EXPECT_EQ(screenshot_tool(Json{{"region", Json{{"x", "1"}}}}, interactive, env).text,
            "region must be an object with integer x, y, width, height (screen pixels)");
  auto r = screenshot_tool(Json{{"caption", "  the fix  "}}, interactive, env);
  ASSERT_TRUE(r.ok) << r.text;
  auto images = interactive.screenshot_requests->get();
  ASSERT_EQ(images.size(), 1u);
  // The caption's outer spaces are trimmed before it is stored and quoted.
  EXPECT_EQ(images[0].caption, "the fix");
  EXPECT_EQ(images[0].data_url.rfind("data:image/jpeg;base64,", 0), 0u);
  // Four base64 characters carry three bytes, so length*3/4 is the byte count and dividing by 1024
  // gives KB, hence 4096. A URL of 40960 characters gives 30. The division rounds down, and the
  // URL's short prefix is counted too.
  const std::string kb = std::to_string(images[0].data_url.size() * 3 / 4096);
  EXPECT_EQ(r.text,
            "Delivered (the fix) — 1000x333, ~" + kb +
                " KB. The operator can already see this image in the chat and on their phone. Reply now; "
                "one successful capture is enough. Screenshot is for the operator only — use "
                "ComputerControl when YOU need to see the screen, or ReadImage for a file already on disk.");
  // The capture and the shrinking still happen without an operator, as the reduced size in the
  // text shows; only delivery is left out.
  EXPECT_EQ(
      screenshot_tool(Json::object(), headless, env).text,
      "Screenshot captured (1000x333) but this run has no operator display channel to show it in (headless "
      "/ sub-agent).");
}

// Key and type fail with the platform's text although no screenshot was taken: unlike clicks, they
// need no geometry, so they reach the platform directly.
TEST(DesktopLinux, ThePlatformOperationsAreUnavailable) {
  ControlSession session;
  DesktopEnvironment env{default_desktop_platform(), &session, [](std::chrono::milliseconds) {}};
  ToolContext c;
  c.sandbox_mode = kSandboxOff;
  c.operator_channel = present_operator();
  // Spelled out rather than taken from `kDesktopUnavailableText`, so a change to the constant
  // shows up here.
  const std::string unavailable = "ComputerControl is only available on the Windows build.";
  EXPECT_EQ(computer_control_tool(Json{{"action", "screenshot"}}, c, env).text, unavailable);
  EXPECT_EQ(computer_control_tool(Json{{"action", "key"}, {"keys", "enter"}}, c, env).text, unavailable);
  EXPECT_EQ(computer_control_tool(Json{{"action", "type"}, {"text", "hi"}}, c, env).text, unavailable);
  EXPECT_EQ(screenshot_tool(Json::object(), c, env).text, unavailable);
  EXPECT_EQ(screenshot_tool(Json{{"window", "foreground"}}, c, env).text, unavailable);
}

TEST(DesktopMapping, ImagePointsMapToScreenPoints) {
  struct Row {
    ControlGeometry g;
    double x, y;
    ScreenPoint expected;
  };
  // An offset is point * screen size / image size, rounded, clamped to the rectangle and added to
  // its origin. For the empty image, 5*100/1 = 500 is clamped to 99, the last pixel. A NaN
  // coordinate falls to the origin without affecting the other one.
  const Row rows[] = {
      {{0, 0, 1920, 1080, 1920, 1080}, 5, 7, {5, 7}},
      {{100, 50, 1920, 1080, 960, 540}, 10, 20, {120, 90}},
      {{0, 0, 3, 3, 2, 2}, 0.5, 0.5, {1, 1}},           // 0.75 rounds to 1
      {{0, 0, 10, 10, 4, 4}, 1, 1, {3, 3}},             // 2.5 rounds away from zero
      {{0, 0, 100, 100, 100, 100}, 500, -20, {99, 0}},  // clamped to the rectangle
      {{-1920, 0, 1920, 1080, 1920, 1080}, 0, 0, {-1920, 0}},
      {{0, 0, 100, 100, 0, 0}, 5, 5, {99, 99}},  // an empty image counts as 1 pixel
      {{0, 0, 10, 10, 10, 10}, std::nan(""), 1, {0, 1}},
  };
  for (const auto& row : rows) EXPECT_EQ(map_image_point(row.g, row.x, row.y), row.expected) << row.x;
}

TEST(DesktopEncoding, EncodeScreenshotShrinksToTheMaximumSide) {
  // The longer side shrinks from 3000 to 1000, and the other follows at the same ratio: 1000/3
  // gives 333.
  auto big = encode_screenshot(bytes(synthetic_png(3000, 1000)), 1000, 62);
  ASSERT_TRUE(big) << big.error().text();
  EXPECT_EQ(big->width, 1000u);
  EXPECT_EQ(big->height, 333u);
  auto jpeg = base64_decode(big->data_url.substr(std::string("data:image/jpeg;base64,").size()));
  ASSERT_TRUE(jpeg);
  // Reads the size back from the JPEG itself, so the reported fields can't drift from the encoded
  // image.
  auto size = declared_image_size(*jpeg);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1000);
  EXPECT_EQ(size->height, 333);

  // Already below the maximum side, so it keeps its size: the encoder shrinks but never enlarges.
  auto small = encode_screenshot(bytes(synthetic_png(40, 30, 4)), 1000, 0);  // alpha dropped, quality 0 -> 1
  ASSERT_TRUE(small) << small.error().text();
  EXPECT_EQ(small->width, 40u);
  EXPECT_EQ(small->height, 30u);

  auto bad = encode_screenshot(bytes(std::string("not an image")), 1000, 62);
  ASSERT_FALSE(bad);
  // Checks the prefix alone, leaving the detail after it free to vary.
  EXPECT_EQ(bad.error().text().rfind("decode screenshot: ", 0), 0u);
}

}  // namespace
}  // namespace mossvane
