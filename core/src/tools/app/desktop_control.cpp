/*
 * Carries out desktop actions for an agent and takes screenshots for the operator, on top of a
 * DesktopPlatform that does the capturing and input. computer_control_tool checks the context,
 * then passes the action to screenshot_action or control_step. A screenshot or zoom stores the
 * geometry of its image in the ControlSession, and later pointer actions and zooms use it to turn
 * image pixels into screen pixels, so a screenshot has to come first. The session's gate is held
 * while geometry is read and acted on. screenshot_tool stands apart: it delivers a JPEG to the
 * operator and leaves the session alone.
 */
#include "tools/app/desktop_control.hpp"

#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/base64.hpp"
#include "base/image_prep.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "tools/args.hpp"

namespace mossvane {

namespace {

constexpr std::uint32_t kZoomMaxSide = 1920;
// Limits the pixel count separately from the side. A 1920x1920 crop passes the side limit but has
// 3,686,400 pixels, so it is scaled by sqrt(0.5625) = 0.75 to 1440x1440.
constexpr std::uint64_t kZoomMaxArea = 2'073'600;
constexpr std::uint32_t kOperatorShotSide = 1000;
constexpr int kOperatorShotQuality = 62;
// Shown in error messages only; the dispatch does not read it. A new action needs an entry here as
// well as a branch in the code.
constexpr std::string_view kActionList =
    "screenshot|zoom|left_click|right_click|double_click|move|type|key|scroll|wait";
// Starts with a blank because it is appended straight after a full stop.
constexpr std::string_view kConfirmHint =
    " Take one ComputerControl screenshot next to confirm; the image arrives on your next turn.";

// Stands in where nothing can drive the desktop: captures and input all fail with one text, which
// the tools pass on to the model as an ordinary failure.
class UnavailablePlatform final : public DesktopPlatform {
 public:
  Result<ScreenCapture> capture_focused_monitor() override { return unavailable(); }
  Result<ScreenCapture> capture_screen(const std::optional<ScreenRect>&) override { return unavailable(); }
  Status mouse(MouseAction, std::int32_t, std::int32_t) override { return unavailable(); }
  Status type_text(std::string_view) override { return unavailable(); }
  Status press_keys(std::string_view) override { return unavailable(); }
  Status scroll(std::int32_t, std::int32_t, std::int64_t) override { return unavailable(); }

 private:
  static Error unavailable() { return fail_text(std::string(kDesktopUnavailableText)); }
};

// Clamps instead of wrapping, so a huge coordinate stays on the side of the screen it was aimed
// at.
std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// x, y, width and height as integers of an object; none when any is missing
// or not an integer.
struct Region {
  std::int32_t x, y, width, height;
};
// Accepts JSON integers only: 10.0 or "10" makes the whole region unreadable. Signs and zero sizes
// pass through, so callers judge those themselves.
std::optional<Region> read_region(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  std::int64_t v[4];
  const char* keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto it = object.find(keys[i]);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // An unsigned value above the signed 64-bit maximum is capped before the cast. Cast directly,
    // it would turn negative and then saturate at the wrong end of the range.
    v[i] = it->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                          it->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                                    : it->get<std::int64_t>();
  }
  return Region{saturate_i32(v[0]), saturate_i32(v[1]), saturate_i32(v[2]), saturate_i32(v[3])};
}

// Write callback for stb, which may deliver one image in several chunks; context is the
// std::string that collects them.
void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string png_data_url(std::string_view png) { return "data:image/png;base64," + base64_encode(png); }

std::string size_text(std::uint32_t w, std::uint32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// Makes a view without copying, so the string must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Cuts `rect` (in screen pixels) out of a capture of `monitor`, scaling
// screen pixels to the capture's own when the two sizes differ.
Result<DecodedImage> crop_capture(const ScreenCapture& capture, const ScreenRect& rect) {
  auto decoded = decode_image(bytes_of(capture.png));
  if (!decoded) return fail_text("decode zoom crop: " + decoded.error().text());
  DecodedImage& image = *decoded;
  // Capture pixels per screen pixel. A capture 2000 wide of a monitor 1000 wide gives 2.0; an
  // unknown monitor size of 0 falls back to 1.0 instead of dividing by zero.
  const double sx = capture.monitor.width ? static_cast<double>(image.width) / capture.monitor.width : 1.0;
  const double sy = capture.monitor.height ? static_cast<double>(image.height) / capture.monitor.height : 1.0;
  // The start edges round down and the end edges up, so every capture
  // pixel the rectangle touches is in the crop.
  auto clamp_to = [](double v, int limit) {
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  // The rectangle is in desktop coordinates, so the monitor's origin is subtracted first; a
  // monitor left of or above the main one can have a negative origin. Working in double keeps x
  // plus width from overflowing.
  const double left = (static_cast<double>(rect.x) - capture.monitor.x) * sx;
  const double top = (static_cast<double>(rect.y) - capture.monitor.y) * sy;
  const double right = (static_cast<double>(rect.x) + rect.width - capture.monitor.x) * sx;
  const double bottom = (static_cast<double>(rect.y) + rect.height - capture.monitor.y) * sy;
  const int x0 = clamp_to(std::floor(left), image.width);
  const int y0 = clamp_to(std::floor(top), image.height);
  // Keeps at least one column even when scaling squeezes the rectangle to nothing.
  const int x1 = std::max(x0 + 1, clamp_to(std::ceil(right), image.width));
  const int y1 = std::max(y0 + 1, clamp_to(std::ceil(bottom), image.height));
  // Must come before the sizes are computed. With x0 equal to the image width, x1 would be cut
  // back to the same value and the crop would be zero pixels wide.
  if (x0 >= image.width || y0 >= image.height)
    return fail_text("decode zoom crop: region lies outside the capture");
  DecodedImage crop;
  crop.width = std::min(x1, image.width) - x0;
  crop.height = std::min(y1, image.height) - y0;
  crop.channels = image.channels;
  crop.pixels.resize(static_cast<std::size_t>(crop.width) * crop.height * crop.channels);
  for (int row = 0; row < crop.height; ++row) {
    // Offset of the row's first wanted byte; rows are packed with no padding between them.
    const std::size_t from = (static_cast<std::size_t>(y0 + row) * image.width + x0) * image.channels;
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from),
                static_cast<std::size_t>(crop.width) * crop.channels,
                crop.pixels.begin() +
                    static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * crop.width * crop.channels));
  }
  return crop;
}

// Replaces the pixels and size only after the scaling has succeeded, so on false the image is
// unchanged.
bool resize(DecodedImage& image, int width, int height) {
  if (width == image.width && height == image.height) return true;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * image.channels);
  // Index of the alpha channel, which comes last in RGBA and in grey with alpha. Telling stb about
  // it lets colours be weighted by opacity, so transparent pixels do not tint their neighbours.
  const int alpha = image.channels == 4 ? 3 : image.channels == 2 ? 1 : STBIR_ALPHA_CHANNEL_NONE;
  // The zero strides mean tightly packed rows.
  if (stbir_resize_uint8_generic(image.pixels.data(), image.width, image.height, 0, out.data(), width, height,
                                 0, image.channels, alpha, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                                 STBIR_COLORSPACE_LINEAR, nullptr) == 0) {
    return false;
  }
  image.pixels = std::move(out);
  image.width = width;
  image.height = height;
  return true;
}

// A caller may supply its own session; a null pointer selects the one from control_session().
ControlSession& session_of(const DesktopEnvironment& env) {
  return env.session != nullptr ? *env.session : control_session();
}

// Maps a region of the last image to screen pixels, captures the monitor afresh and cuts the
// region out of that. Detail lost when the earlier image was scaled down thus comes back, and
// zooming into a crop works the same way.
ToolResult zoom_action(const Json& arguments, const ToolContext& context, const DesktopEnvironment& env) {
  std::optional<Region> region;
  // A null region counts as absent and lets the top-level x, y, width and height serve. One that
  // is present but malformed is an error and does not fall back to them.
  if (const Json* r = json_member(arguments, "region"); r && !r->is_null()) {
    region = read_region(*r);
    if (!region) {
      return ToolResult::failure(
          "ComputerControl zoom: `region` must be an object with integer x, y, width, height in the latest "
          "screenshot's coordinate space");
    }
  } else {
    region = read_region(arguments);
    if (!region) {
      return ToolResult::failure(
          "ComputerControl zoom: requires `region` {x,y,width,height} (or top-level x/y/width/height) in the "
          "latest screenshot's coordinate space");
    }
  }
  // The gate stays held until the new geometry is stored, so no other gate holder can act between
  // the capture and the change of coordinate space.
  ControlSession& session = session_of(env);
  // Geometry exists only inside a control session (a release clears it under
  // the same gate), so its absence covers a stopped session too.
  std::lock_guard gate(session.gate);
  auto geometry = session.geometry();
  if (!geometry) {
    return ToolResult::failure(
        "zoom requires a prior ComputerControl screenshot — take action=\"screenshot\" first so coordinates "
        "have a "
        "known full-screen space");
  }
  if (region->width <= 0 || region->height <= 0) {
    return ToolResult::failure("zoom region width and height must be positive");
  }
  // Tested before the clamp, which would otherwise reduce every region to nothing and report the
  // wrong cause.
  if (geometry->image_width == 0 || geometry->image_height == 0) {
    return ToolResult::failure("last screenshot has empty display size");
  }
  // The sums below are done in 64 bits because x plus width can exceed the 32-bit range after
  // saturation.
  const std::int64_t W = geometry->image_width, H = geometry->image_height;
  const std::int64_t x0 = std::clamp<std::int64_t>(region->x, 0, W);
  const std::int64_t x1 =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(region->x) + region->width, 0, W);
  const std::int64_t y0 = std::clamp<std::int64_t>(region->y, 0, H);
  const std::int64_t y1 =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(region->y) + region->height, 0, H);
  // A region partly outside is trimmed, and one wholly outside ends here. In an image 1000 wide,
  // x=1200 with width=100 clamps to 1000 at both ends and leaves nothing.
  if (x1 - x0 <= 0 || y1 - y0 <= 0) {
    return ToolResult::failure(
        "zoom region is empty after clamping to the " +
        size_text(geometry->image_width, geometry->image_height) +
        " screenshot (requested x=" + std::to_string(region->x) + ", y=" + std::to_string(region->y) +
        ", width=" + std::to_string(region->width) + ", height=" + std::to_string(region->height) + ")");
  }
  // Both corners are mapped as pixels inside the region, hence the minus one here and the plus one
  // in the size. With an image 1000 wide on a monitor 2000 wide at origin 0, x=100 and width=50
  // map pixels 100 and 149 to 200 and 298, a rectangle 99 wide.
  const ScreenPoint tl = map_image_point(*geometry, static_cast<double>(x0), static_cast<double>(y0));
  const ScreenPoint br = map_image_point(*geometry, static_cast<double>(x1 - 1), static_cast<double>(y1 - 1));
  ScreenRect rect{tl.x, tl.y,
                  static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::int64_t{br.x} - tl.x + 1)),
                  static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::int64_t{br.y} - tl.y + 1))};

  auto capture = env.platform->capture_focused_monitor();
  if (!capture) return ToolResult::failure(capture.error().text());
  auto crop = crop_capture(*capture, rect);
  if (!crop) return ToolResult::failure(crop.error().text());
  const std::uint64_t longer = static_cast<std::uint64_t>(std::max(crop->width, crop->height));
  const std::uint64_t area =
      static_cast<std::uint64_t>(crop->width) * static_cast<std::uint64_t>(crop->height);
  if (longer >= kZoomMaxSide + 1 || area >= kZoomMaxArea + 1) {
    // The stricter limit wins. A 3840x1000 crop gets 0.5 from the side and about 0.73 from the
    // area, so it becomes 1920x500.
    const double s =
        std::min({static_cast<double>(kZoomMaxSide) / static_cast<double>(longer),
                  std::sqrt(static_cast<double>(kZoomMaxArea) / static_cast<double>(area)), 1.0});
    // Rounding down keeps the result inside the limits, and the lower bound of 1 saves very thin
    // crops: 5000x1 scales by 0.384, which would give a height of 0.
    const int w = std::clamp(static_cast<int>(std::floor(crop->width * s)), 1, crop->width);
    const int h = std::clamp(static_cast<int>(std::floor(crop->height * s)), 1, crop->height);
    if (!resize(*crop, w, h)) return ToolResult::failure("encode zoom crop: resize failed");
  }
  std::string png;
  if (stbi_write_png_to_func(append_bytes, &png, crop->width, crop->height, crop->channels,
                             crop->pixels.data(), crop->width * crop->channels) == 0 ||
      png.empty()) {
    return ToolResult::failure("encode zoom crop: PNG encoder failed");
  }
  const auto cw = static_cast<std::uint32_t>(crop->width), ch = static_cast<std::uint32_t>(crop->height);
  // From here on coordinates refer to the crop. It is stored only after encoding succeeded, so a
  // failed zoom leaves the previous image's mapping in force. For a rectangle at x=200, 99 wide
  // and shown at 99 pixels, a click at x=10 lands on 210.
  session.set_geometry(ControlGeometry{rect.x, rect.y, rect.width, rect.height, cw, ch});

  const std::string region_text = "x=" + std::to_string(x0) + ", y=" + std::to_string(y0);
  // The image travels separately from the text result. Without that channel the zoom still
  // succeeds and still changes the coordinate space, which the other message points out.
  if (context.pending_image) {
    context.pending_image->set(png_data_url(png));
    return ToolResult::success("Zoom crop attached to your NEXT turn (" + size_text(cw, ch) +
                               " image of previous region " + region_text +
                               ", width=" + std::to_string(x1 - x0) + ", height=" + std::to_string(y1 - y0) +
                               "). Click/move/scroll in THIS " + size_text(cw, ch) +
                               " image (top-left = 0,0) — do not map back to the previous screenshot. A new "
                               "screenshot resets to the focused monitor.");
  }
  return ToolResult::success(
      "Zoom crop captured (" + size_text(cw, ch) + ", " + std::to_string(png.size()) + " bytes of region " +
      region_text + ", " + std::to_string(x1 - x0) + "x" + std::to_string(y1 - y0) +
      "), but this context has no display channel to show it to you. Clicks now use this "
      "crop until the next screenshot.");
}

// The screenshot begins a control session (raising the flag under the same
// gate hold that records its geometry, so no release can slip between).
ToolResult screenshot_action(const ToolContext& context, const DesktopEnvironment& env) {
  ControlSession& session = session_of(env);
  std::lock_guard gate(session.gate);
  auto capture = env.platform->capture_focused_monitor();
  // Returns before the session is begun, so a platform that cannot capture raises no flag and
  // leaves earlier geometry in place.
  if (!capture) return ToolResult::failure(capture.error().text());
  // The gate is already held here, hence the locked variant; computer_control_tool calls the other
  // one without holding it.
  begin_control_action_locked(session, "screenshot", context.run_id);
  const std::uint32_t w = capture->width, h = capture->height;
  std::string label = size_text(w, h);
  // Mapping needs the monitor's size as well as the image's, since the capture may have a
  // different resolution. The label shows which case applies, such as "1280x720 of 2560x1440
  // monitor".
  if (capture->monitor.width != 0 && capture->monitor.height != 0) {
    session.set_geometry(ControlGeometry{capture->monitor.x, capture->monitor.y, capture->monitor.width,
                                         capture->monitor.height, w, h});
    label += w == capture->monitor.width && h == capture->monitor.height
                 ? " native"
                 : " of " + size_text(capture->monitor.width, capture->monitor.height) + " monitor";
  } else {
    // Clears any older geometry, because coordinates read from this image must not be mapped with
    // the previous one. Pointer actions and zoom are then refused until a screenshot with a known
    // monitor size.
    session.set_geometry(std::nullopt);
  }
  if (context.pending_image) {
    context.pending_image->set(png_data_url(capture->png));
    return ToolResult::success(
        "Screenshot captured (" + label +
        ", focused monitor) — it is attached to your NEXT turn as an image. The x/y coordinates you give for "
        "clicks/scrolls/zoom are in this " +
        size_text(w, h) +
        " space (top-left = 0,0). Describe what you see, then act. When small toolbar/icon chrome is "
        "illegible, "
        "use action=\"zoom\" with a region in this same space. After zoom, click in the crop image (do not "
        "map "
        "back here). Use ComputerControl for your own vision; Screenshot is for the operator only.");
  }
  return ToolResult::success("Screenshot captured (" + label + ", " + std::to_string(capture->png.size()) +
                             " bytes), but this context has no display channel to show it to you.");
}

// One action's work on the platform (everything but the screenshot).
ToolResult control_step(const std::string& action, const Json& arguments, const ToolContext& context,
                        const DesktopEnvironment& env);

}  // namespace

// One instance is shared by all callers; the language makes the first initialisation of a local
// static thread-safe.
std::shared_ptr<DesktopPlatform> default_desktop_platform() {
  static std::shared_ptr<DesktopPlatform> platform = std::make_shared<UnavailablePlatform>();
  return platform;
}

// Scales each axis by screen span over image size, adds the origin and clamps to the span. With
// origin 100, span 2000 and image 1000, x=999 gives 100 + 1998 = 2098, while x=5000 is held at the
// last pixel, 2099.
ScreenPoint map_image_point(const ControlGeometry& g, double x, double y) {
  auto axis = [](std::int32_t origin, std::uint32_t span, std::uint32_t image, double v) {
    double scaled =
        std::round(v * static_cast<double>(span) / static_cast<double>(std::max<std::uint32_t>(image, 1)));
    // A NaN would pass through the clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(scaled)) scaled = 0;
    const double lo = origin;
    // A span of 0 is treated as 1, so hi never falls below lo, which std::clamp requires.
    const double hi = static_cast<double>(origin) + static_cast<double>(std::max<std::uint32_t>(span, 1)) - 1;
    return saturate_i32(static_cast<std::int64_t>(std::clamp(lo + scaled, lo, hi)));
  };
  return ScreenPoint{axis(g.x, g.width, g.image_width, x), axis(g.y, g.height, g.image_height, y)};
}

// Decodes an image, shrinks it until its longer side fits max_side and encodes it as a JPEG data
// URL. Smaller images keep their size, and the returned width and height are those after scaling.
Result<EncodedScreenshot> encode_screenshot(std::span<const std::uint8_t> bytes, std::uint32_t max_side,
                                            int quality) {
  auto decoded = decode_image(bytes);
  if (!decoded) return fail_text("decode screenshot: " + decoded.error().text());
  DecodedImage image = std::move(decoded).value();
  const int longer = std::max(image.width, image.height);
  if (static_cast<std::uint32_t>(longer) > max_side) {
    // One factor serves both sides to keep the proportions: 2560x1440 with a limit of 1000 gives
    // 0.390625 and so 1000x562. The shorter side is held at 1 or more.
    const float f = static_cast<float>(max_side) / static_cast<float>(longer);
    const int w = std::max(1, static_cast<int>(static_cast<float>(image.width) * f));
    const int h = std::max(1, static_cast<int>(static_cast<float>(image.height) * f));
    if (!resize(image, w, h)) return fail_text("decode screenshot: resize failed");
  }
  // JPEG has no alpha: keep the colour channels (grey stays grey).
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t i = 0, n = static_cast<std::size_t>(image.width) * image.height; i < n; ++i) {
    const std::uint8_t* p = image.pixels.data() + i * image.channels;
    // With one or two channels the second byte is missing or is alpha, so the first is repeated
    // for green and blue.
    const bool grey = image.channels < 3;
    rgb[i * 3] = p[0];
    rgb[i * 3 + 1] = grey ? p[0] : p[1];
    rgb[i * 3 + 2] = grey ? p[0] : p[2];
  }
  std::string jpeg;
  if (stbi_write_jpg_to_func(append_bytes, &jpeg, image.width, image.height, 3, rgb.data(),
                             std::clamp(quality, 1, 100)) == 0 ||
      jpeg.empty()) {
    return fail_text("encode jpeg: JPEG encoder failed");
  }
  return EncodedScreenshot{"data:image/jpeg;base64," + base64_encode(std::string_view(jpeg)),
                           static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height)};
}

// The null session and the empty sleeper select the process-wide session and the real sleeper
// further on.
ToolResult computer_control_tool(const Json& arguments, const ToolContext& context) {
  return computer_control_tool(arguments, context,
                               DesktopEnvironment{default_desktop_platform(), nullptr, {}});
}

// Checks run from the broadest to the narrowest: sandbox, presence of an action, then the operator
// channel. Refused calls therefore reach neither the platform nor the session.
ToolResult computer_control_tool(const Json& arguments, const ToolContext& context,
                                 const DesktopEnvironment& env) {
  if (context.sandbox_mode != kSandboxOff) {
    return ToolResult::failure(
        "ComputerControl is unavailable while the OS sandbox is on — a contained process can't drive the "
        "desktop. Turn the sandbox off to use it.");
  }
  // Surrounding blanks are dropped but case matters, so "Zoom" is not taken for "zoom".
  const std::string action(trim_unicode(arg_str(arguments, "action")));
  if (action.empty()) {
    return ToolResult::failure("ComputerControl: missing `action` (" + std::string(kActionList) + ").");
  }
  // Names the actions that pass without an operator instead of those that need one. A newly added
  // action is thus refused in headless runs until it is listed here; an unknown name gets this
  // message there too.
  if (action != "screenshot" && action != "zoom" && action != "wait" && !context.operator_channel) {
    return ToolResult::failure("ComputerControl: the `" + action +
                               "` input action needs an interactive operator session; it is refused in a "
                               "headless/sub-agent context. (Screenshots are allowed.)");
  }
  // Kept out of control_step because it raises the flag itself, under its own hold of the gate.
  if (action == "screenshot") return screenshot_action(context, env);
  // The flag that shows the HUD rises only once the step really happened: a
  // platform that cannot drive the desktop must not leave the HUD up.
  ToolResult result = control_step(action, arguments, context, env);
  if (result.ok) begin_control_action(session_of(env), action, context.run_id);
  return result;
}

namespace {

// Argument errors and platform failures both come back as a failed result, which keeps the caller
// from raising the flag.
ToolResult control_step(const std::string& action, const Json& arguments, const ToolContext& context,
                        const DesktopEnvironment& env) {
  ControlSession& session = session_of(env);
  DesktopPlatform& platform = *env.platform;

  if (action == "wait") {
    // Defaults to one second and is held within 0 to 10, so 60 waits 10 and a negative value does
    // not wait. The gate is not taken, so a wait does not hold up others who need it.
    const std::int64_t n = std::clamp<std::int64_t>(arg_int(arguments, "seconds", 1), 0, 10);
    if (n > 0) (env.sleeper ? env.sleeper : real_sleeper())(std::chrono::seconds(n));
    return ToolResult::success("Waited " + std::to_string(n) + "s.");
  }
  if (action == "key") {
    // Keys and text go in without coordinates, so neither branch consults the geometry.
    const std::string keys = arg_str(arguments, "keys");
    if (keys.empty()) {
      return ToolResult::failure("ComputerControl key: requires `keys` (e.g. \"ctrl+s\", \"enter\").");
    }
    if (auto s = platform.press_keys(keys); !s) return ToolResult::failure(s.error().text());
    return ToolResult::success("Pressed " + keys + "." + std::string(kConfirmHint));
  }
  if (action == "type") {
    const std::string text = arg_str(arguments, "text");
    if (text.empty()) return ToolResult::failure("ComputerControl type: requires `text`.");
    if (auto s = platform.type_text(text); !s) return ToolResult::failure(s.error().text());
    return ToolResult::success("Typed " + std::to_string(utf8_count(text)) + " character(s)." +
                               std::string(kConfirmHint));
  }
  const bool pointer =
      action == "left_click" || action == "right_click" || action == "double_click" || action == "move";
  if (pointer || action == "scroll") {
    // The default of -1 doubles as the mark for a missing value. Image coordinates start at 0, so
    // real negatives are turned away by the same test.
    const std::int64_t x = arg_int(arguments, "x", -1);
    const std::int64_t y = arg_int(arguments, "y", -1);
    if (x < 0 || y < 0) {
      return ToolResult::failure(pointer
                                     ? "ComputerControl " + action +
                                           ": requires `x` and `y` screen coordinates (read them from your "
                                           "latest screenshot)."
                                     : std::string("ComputerControl scroll: requires `x` and `y`."));
    }
    // Passed on with its sign and size as given; a default of 3 applies when it is absent.
    const std::int64_t amount = arg_int(arguments, "amount", 3);
    // Held from reading the geometry until the input is done. Otherwise a zoom or screenshot on
    // another thread could change the coordinate space between the two, and the point would be
    // mapped for the wrong image.
    std::lock_guard gate(session.gate);
    auto geometry = session.geometry();
    if (!geometry) {
      return ToolResult::failure(
          "ComputerControl input requires a screenshot from this control session — take "
          "action=\"screenshot\" "
          "first");
    }
    const ScreenPoint at = map_image_point(*geometry, static_cast<double>(x), static_cast<double>(y));
    // Reports the image coordinates the model gave, not the mapped screen point, so it can compare
    // them with the picture it saw.
    const std::string where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    if (!pointer) {
      if (auto s = platform.scroll(at.x, at.y, amount); !s) return ToolResult::failure(s.error().text());
      return ToolResult::success("Scrolled " + std::to_string(amount) + " at " + where + ".");
    }
    // The last arm takes whatever is left, which is double_click as long as the pointer test above
    // lists just these four names. A fifth name added there needs its own arm here.
    const MouseAction kind = action == "move"          ? MouseAction::Move
                             : action == "left_click"  ? MouseAction::LeftClick
                             : action == "right_click" ? MouseAction::RightClick
                                                       : MouseAction::DoubleClick;
    if (auto s = platform.mouse(kind, at.x, at.y); !s) return ToolResult::failure(s.error().text());
    return ToolResult::success(action + " at " + where + "." + std::string(kConfirmHint));
  }
  // zoom_action takes the gate itself, so it must be reached without holding it, as is the case
  // here.
  if (action == "zoom") return zoom_action(arguments, context, env);
  return ToolResult::failure("ComputerControl: unknown action `" + action + "` (use " +
                             std::string(kActionList) + ")");
}

}  // namespace

ToolResult screenshot_tool(const Json& arguments, const ToolContext& context) {
  return screenshot_tool(arguments, context, DesktopEnvironment{default_desktop_platform(), nullptr, {}});
}

// Captures for the operator rather than the model. It records no geometry, so click coordinates
// still refer to the last ComputerControl image.
ToolResult screenshot_tool(const Json& arguments, const ToolContext& context, const DesktopEnvironment& env) {
  const std::string caption(trim_unicode(arg_str(arguments, "caption")));
  std::optional<ScreenRect> rect;
  // A region takes precedence over a window when both are given. Here it is in screen pixels, not
  // in the space of an earlier image, so no mapping is done.
  if (const Json* r = json_member(arguments, "region"); r && !r->is_null()) {
    auto region = read_region(*r);
    if (!region)
      return ToolResult::failure("region must be an object with integer x, y, width, height (screen pixels)");
    // Negative sizes become 0 before the unsigned cast; -1 would otherwise turn into
    // 4,294,967,295.
    rect = ScreenRect{region->x, region->y, static_cast<std::uint32_t>(std::max(region->width, 0)),
                      static_cast<std::uint32_t>(std::max(region->height, 0))};
  } else if (const Json* w = json_member(arguments, "window"); w && w->is_string()) {
    // Capturing one window exists only where the platform can find windows.
    return ToolResult::failure(std::string(kDesktopUnavailableText));
  }
  auto capture = env.platform->capture_screen(rect);
  if (!capture) return ToolResult::failure(capture.error().text());
  auto encoded = encode_screenshot(bytes_of(capture->png), kOperatorShotSide, kOperatorShotQuality);
  if (!encoded) return ToolResult::failure(encoded.error().text());
  // Base64 uses four characters for three bytes, so size * 3 / 4 / 1024 estimates the JPEG in KB:
  // 8192 characters give 6. The data URL's short prefix is counted too, hence the "~" in the
  // message.
  const std::uint64_t kb = (static_cast<std::uint64_t>(encoded->data_url.size()) * 3) / 4096;
  const std::string size = size_text(encoded->width, encoded->height);
  if (context.screenshot_requests) {
    // Appends, so several captures in one run are kept in order together with their captions.
    context.screenshot_requests->with([&](std::vector<RunImage>& images) {
      images.push_back(RunImage{caption, encoded->data_url});
    });
    return ToolResult::success(
        "Delivered" + (caption.empty() ? std::string() : " (" + caption + ")") + " — " + size + ", ~" +
        std::to_string(kb) +
        " KB. The operator can already see this image in the chat and on their phone. "
        "Reply now; one successful capture is enough. Screenshot is for the operator only "
        "— use ComputerControl when YOU need to see the screen, or ReadImage for a file "
        "already on disk.");
  }
  // Still a success, since the capture worked; the text tells the model that nobody was shown the
  // image.
  return ToolResult::success("Screenshot captured (" + size +
                             ") but this run has no operator display channel to show it in (headless / "
                             "sub-agent).");
}

}  // namespace mossvane
