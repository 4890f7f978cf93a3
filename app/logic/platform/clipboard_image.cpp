/*
 * Reads an image from the clipboard by running an external reader program up to three times. The
 * first run lists the offered types, the second fetches the best one, and a third lists again only
 * if the fetch brought nothing. The display settings and search path come in through
 * `ClipboardAccess`, and no state is kept between calls. Each step either feeds the next or ends
 * the read with a `ClipboardFailure`.
 */
#include "platform/clipboard_image.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

// The types the attachment decoder takes, in the order they are preferred.
constexpr std::array<std::string_view, 5> kTakenTypes{"image/png", "image/jpeg", "image/webp", "image/gif",
                                                      "image/bmp"};

// An unset variable and an empty one become the same thing, which `find_reader` takes as no
// display. The null check is needed because a `std::string` must not be built from a null pointer.
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// One of the two readers, with the command lines it is run with.
struct Reader {
  std::filesystem::path program;
  // Selects the argument style: true for wl-paste, false for xclip.
  bool wayland = false;
  std::vector<std::string> list_args() const {
    if (wayland) return {"--list-types"};
    return {"-selection", "clipboard", "-t", "TARGETS", "-o"};
  }
  std::vector<std::string> read_args(const std::string& type) const {
    // Without `--no-newline` wl-paste may add a byte that is not part of the clipboard's data.
    if (wayland) return {"--no-newline", "--type", type};
    return {"-selection", "clipboard", "-t", type, "-o"};
  }
};

// Wayland is tried first. With both displays set but no wl-paste on the path, the search falls
// through to xclip.
std::optional<Reader> find_reader(const ClipboardAccess& access) {
  if (!access.wayland_display.empty()) {
    if (auto found = find_program("wl-paste", access.path)) return Reader{*found, true};
  }
  if (!access.x_display.empty()) {
    if (auto found = find_program("xclip", access.path)) return Reader{*found, false};
  }
  return std::nullopt;
}

// `failure` has meaning only while `output` is empty. It starts as `Unopened`, so an early return
// in `run_reader` needs no further assignment.
struct ReaderRun {
  std::optional<std::string> output;  // none when the reader failed
  ClipboardFailure failure = ClipboardFailure::Unopened;
};

ReaderRun run_reader(const Reader& reader, const ClipboardAccess& access, std::vector<std::string> args) {
  ProcessLaunch launch;
  launch.program = reader.program.string();
  launch.args = std::move(args);
  launch.set_env = {{"DISPLAY", access.x_display}, {"WAYLAND_DISPLAY", access.wayland_display}};
  RunOptions options;
  // The limit applies to each run, listings included: 64 << 20 is 67,108,864 bytes.
  options.capture_limit = kMaxClipboardImageBytes;
  options.timeout = access.timeout;
  options.kill_grace = std::chrono::milliseconds(500);
  ReaderRun out;
  auto ran = run_process(launch, options);
  // Not started, out of time or not ended by a normal exit: all count as `Unopened`.
  if (!ran || ran->timed_out || !ran->status.exited()) return out;
  if (ran->status.success()) {
    // Output cut at the limit would be a broken image, so it is dropped whole.
    if (ran->stdout_truncated) {
      out.failure = ClipboardFailure::Unrecognized;
    } else {
      out.output = std::move(ran->stdout_bytes);
    }
    return out;
  }
  // A reader that reached the display and found nothing to hand over says
  // so; one that could not reach it names the display or the server.
  const std::string err = ascii_lowered(ran->stderr_bytes);
  const bool unreachable = err.find("display") != std::string::npos ||
                           err.find("wayland server") != std::string::npos ||
                           err.find("connect") != std::string::npos;
  out.failure = unreachable ? ClipboardFailure::Unopened : ClipboardFailure::NoImage;
  return out;
}

}  // namespace

ClipboardAccess ClipboardAccess::from_environment() {
  ClipboardAccess access;
  access.path = env_or_empty("PATH");
  access.x_display = env_or_empty("DISPLAY");
  access.wayland_display = env_or_empty("WAYLAND_DISPLAY");
  return access;
}

// Walks the listing line by line and keeps the lowest index into `kTakenTypes`, so the order of
// the offers does not matter. For bmp, jpeg, png the best index goes 4, 1, 0, and image/png is
// returned.
std::variant<std::string, ClipboardFailure> pick_clipboard_image_type(std::string_view listing) {
  bool any_image = false;
  std::optional<std::size_t> best;
  std::size_t start = 0;
  while (start <= listing.size()) {
    // `find` gives `npos` on a last line without a newline; `min` turns that into the end of the
    // listing. `start` then becomes size + 1 and the loop ends.
    const std::size_t end = std::min(listing.find('\n', start), listing.size());
    const std::string type = ascii_lowered(trim_unicode(listing.substr(start, end - start)));
    // Must come before the `continue`, or a line that is not an image would be scanned forever.
    start = end + 1;
    if (type.rfind("image/", 0) != 0) continue;
    any_image = true;
    for (std::size_t i = 0; i < kTakenTypes.size(); ++i) {
      if (type == kTakenTypes[i] && (!best || i < *best)) best = i;
    }
  }
  if (best) return std::string(kTakenTypes[*best]);
  return any_image ? ClipboardFailure::Unrecognized : ClipboardFailure::NoImage;
}

ClipboardImageRead read_clipboard_image(const ClipboardAccess& access) {
  const std::optional<Reader> reader = find_reader(access);
  if (!reader) return ClipboardFailure::Unopened;
  const ReaderRun listed = run_reader(*reader, access, reader->list_args());
  if (!listed.output) return listed.failure;
  auto type = pick_clipboard_image_type(*listed.output);
  if (const ClipboardFailure* failure = std::get_if<ClipboardFailure>(&type)) return *failure;
  const std::string& mime = std::get<std::string>(type);
  ReaderRun read = run_reader(*reader, access, reader->read_args(mime));
  // A successful run with no bytes is treated like a failed one.
  if (read.output && !read.output->empty()) return ClipboardImage{std::move(*read.output), mime};
  // The image went away between the listing and the read, or could not be
  // handed over: look once more to tell the two apart.
  const ReaderRun again = run_reader(*reader, access, reader->list_args());
  // The first listing worked, so a second that fails is reported as the image being gone, not as
  // `Unopened`.
  if (!again.output) return ClipboardFailure::NoImage;
  const auto still = pick_clipboard_image_type(*again.output);
  const ClipboardFailure* failure = std::get_if<ClipboardFailure>(&still);
  // If an image type is still listed, the image is there but could not be read, which gives
  // `Unrecognized`.
  return failure != nullptr && *failure == ClipboardFailure::NoImage ? ClipboardFailure::NoImage
                                                                     : ClipboardFailure::Unrecognized;
}

}  // namespace mossvane
