// The desktop clipboard's image, read through the display server's own
// command-line readers: `wl-paste` in a Wayland session, `xclip` under X11
// (each found on PATH). The formats the clipboard offers are listed first
// and one the attachment decoder takes is read, PNG preferred; a clipboard
// that holds only text offers no image (an X selection owner may answer
// any request with its text, so nothing is read without the listing).
//
// Threads: the reads block (each reader is a process with a time limit);
// call them on a job, never on the interface thread. Failures are values.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace mossvane {

enum class ClipboardFailure : std::uint8_t {
  Unopened,      // no display, no reader on PATH, or the reader failed
  NoImage,       // the clipboard holds no image (or nothing)
  Unrecognized,  // it holds an image in a format that is not taken
};

// Where the readers are looked for and which display they talk to.
struct ClipboardAccess {
  std::string path;             // PATH
  std::string x_display;        // DISPLAY
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::chrono::milliseconds timeout{5000};
  // The program's own environment.
  static ClipboardAccess from_environment();
};

struct ClipboardImage {
  std::string bytes;
  std::string mime;
  bool operator==(const ClipboardImage&) const = default;
};
using ClipboardImageRead = std::variant<ClipboardImage, ClipboardFailure>;

// The image type to read from a listing of the offered types (one per line):
// image/png, else image/jpeg, image/webp, image/gif, image/bmp; `Unrecognized`
// when only other image types are offered, `NoImage` when none is.
std::variant<std::string, ClipboardFailure> pick_clipboard_image_type(std::string_view listing);

// Images above this size are not read.
inline constexpr std::size_t kMaxClipboardImageBytes = std::size_t{64} << 20;

ClipboardImageRead read_clipboard_image(const ClipboardAccess& access);

}  // namespace mossvane
