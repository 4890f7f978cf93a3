// The desktop tools: `ComputerControl` (the agent's own eyes and hands:
// capture the focused monitor, zoom into the latest image, click, type,
// press keys, scroll, wait) and `Screenshot` (a compressed JPEG for the
// operator, shown in the chat and on the phone), over a small platform
// interface for screen capture and input. This build has no capture or
// input on Linux: the platform's operations fail with
// "ComputerControl is only available on the Windows build." Everything else
// (argument checks, the control session, coordinate mapping, scaling, the
// result texts) works the same on every platform and is tested with a fake
// platform that returns synthetic images.
//
// Also `encode_screenshot`, the shared image shrinker and JPEG encoder.
//
// Threads: the run's tool-execution thread; the control session is
// process-wide and lock-guarded (gui_control.hpp). Failures are failed
// `ToolResult`s with the texts the model sees.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "tools/app/gui_control.hpp"
#include "tools/context.hpp"

namespace mossvane {

inline constexpr std::string_view kDesktopUnavailableText =
    "ComputerControl is only available on the Windows build.";

// A rectangle in screen pixels.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// One capture: the encoded image (PNG), its size, and the screen rectangle
// it shows.
struct ScreenCapture {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ScreenRect monitor;
};

enum class MouseAction { Move, LeftClick, RightClick, DoubleClick };

// Screen capture and input. Every operation may fail with a text.
class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;
  virtual Result<ScreenCapture> capture_focused_monitor() = 0;
  // The whole screen, or one rectangle of it.
  virtual Result<ScreenCapture> capture_screen(const std::optional<ScreenRect>& region) = 0;
  virtual Status mouse(MouseAction action, std::int32_t x, std::int32_t y) = 0;
  virtual Status type_text(std::string_view text) = 0;
  virtual Status press_keys(std::string_view keys) = 0;
  virtual Status scroll(std::int32_t x, std::int32_t y, std::int64_t ticks) = 0;
};

// The platform of this build: on Linux every operation fails with
// `kDesktopUnavailableText`.
std::shared_ptr<DesktopPlatform> default_desktop_platform();

// Where a point of the latest image lies on the screen.
struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
ScreenPoint map_image_point(const ControlGeometry& geometry, double x, double y);

struct EncodedScreenshot {
  std::string data_url;  // "data:image/jpeg;base64,..."
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes an image, shrinks it so the longer side is at most `max_side`
// (triangle filter), drops alpha and encodes a baseline JPEG (quality
// clamped to 1..100). Failures: "decode screenshot: ...", "encode jpeg: ...".
Result<EncodedScreenshot> encode_screenshot(std::span<const std::uint8_t> bytes, std::uint32_t max_side,
                                            int quality);

// What the tools use; tests pass their own.
struct DesktopEnvironment {
  std::shared_ptr<DesktopPlatform> platform;
  ControlSession* session = nullptr;  // null: the process-wide session
  Sleeper sleeper;                    // empty: real sleeps
};

ToolResult computer_control_tool(const Json& arguments, const ToolContext& context,
                                 const DesktopEnvironment& env);
ToolResult computer_control_tool(const Json& arguments, const ToolContext& context);
ToolResult screenshot_tool(const Json& arguments, const ToolContext& context, const DesktopEnvironment& env);
ToolResult screenshot_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
