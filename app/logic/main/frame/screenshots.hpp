// Screenshots of the window, in two ways, both through the window's
// screenshot command whose image arrives a frame later:
// - screenshot mode (`MOSSVANE_SHOT` names an output file): the window takes
//   a fixed size, lets the content settle for a dozen frames, photographs
//   itself, writes the picture and closes;
// - operator screenshots (Ctrl+Shift+S, the feedback report's attach
//   button): saved as "mossvane-{seconds}.png" in the per-user
//   configuration folder's "screenshots", with a toast naming the file. A
//   second picture in the same second gets "-2", "-3", ... rather than
//   overwriting the first (which may already be attached to a report).
//
// Interface thread (the drawing pass's screenshot step); the encoding and
// the write happen inside the frame. An operator picture that could not be
// saved gets a notice (and, when it was for the report, a status line)
// saying why; screenshot mode closes the window whatever happens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "main/app.hpp"
#include "main/frame/rgba_image.hpp"

namespace mossvane {

inline constexpr int kShotWidth = 1280;
inline constexpr int kShotHeight = 800;
inline constexpr std::uint32_t kShotFrame = 12;
inline constexpr const char* kScreenshotsDirName = "screenshots";
inline constexpr const char* kBufferSizeMismatch = "screenshot buffer size mismatch";
inline constexpr const char* kNoConfigDirectory = "no config directory";
inline constexpr const char* kScreenshotNotSaved = "Screenshot not saved: ";

// "mossvane-{seconds}.png", or "mossvane-{seconds}-{n}.png" for n > 1.
std::string screenshot_file_name(std::int64_t seconds, unsigned n = 1);

// Writes the image in the format the path's extension names (".png",
// ".bmp", ".tga", ".jpg"/".jpeg", any letter case); an error for another
// extension or a pixel count that does not match the size.
Status write_screenshot_image(const RgbaImage& image, const std::filesystem::path& path);

// Saves an operator screenshot into `config_dir`/"screenshots" (created
// with its parents) under the first free name for `seconds`; the file's
// path.
Result<std::filesystem::path> save_operator_screenshot(const RgbaImage& image,
                                                       const std::optional<std::filesystem::path>& config_dir,
                                                       std::int64_t seconds);

// What the step asks of the window this frame.
struct ScreenshotCommands {
  std::optional<std::pair<int, int>> inner_size;
  bool take_screenshot = false;
  bool repaint = false;
  bool close = false;
};

// One frame of the screenshot step; `event` is the image that arrived with
// this frame, if any; `now` the UI time; `unix_seconds` the wall clock.
ScreenshotCommands screenshot_step(App& app, const RgbaImage* event, double now, std::int64_t unix_seconds);

// How long the "Screenshot saved" notice stays (shown at exactly 6 s,
// dropped after).
inline constexpr double kScreenshotNoticeLifetime = 6.0;

// Drops the notice once it is older than its lifetime; whether it still
// shows at `now`.
bool keep_screenshot_notice(ScreenshotState& state, double now);

// The folder a click on the notice opens: the one holding the picture (the
// path itself when it has no parent), never the picture.
std::filesystem::path screenshot_notice_folder(const std::filesystem::path& saved);

// Ctrl+Shift+S (the report's Capture goes through `start_report_capture`).
void request_operator_screenshot(ScreenshotState& state);

}  // namespace mossvane
