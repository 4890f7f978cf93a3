/*
 * Turns a captured picture into an image file and drives, one frame at a time, the request that
 * produces it. The step keeps its progress in the app's ScreenshotState: a request becomes a
 * command to the window, and the picture handed in by a later call is encoded in memory, written
 * out and reported through a toast. With a screenshot mode path set, the same step counts frames
 * instead and ends by asking the window to close. Both routes share the encoder and the descriptor
 * writer.
 */
#include "main/frame/screenshots.hpp"

#include <fcntl.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/ascii.hpp"
#include "base/perf.hpp"
#include "main/dialogs/feedback.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kMaxSameSecond = 1000;

// Four bytes per pixel are required exactly, so a 3 by 2 picture needs 24. The encoders get a bare
// pointer and would read past a shorter buffer. The cast comes first so that the product is
// computed in size_t rather than int.
bool pixels_match(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

// Callback for the stb writers, which may deliver a picture in several pieces; context is the
// vector that encode passes in, and pieces are appended as they arrive.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// The encoded picture, or an error for an unknown extension.
Result<std::vector<std::uint8_t>> encode(const RgbaImage& image, const fs::path& path) {
  if (!pixels_match(image)) return fail_text(kBufferSizeMismatch);
  const std::string ext = ascii_lowered(path.extension().string());
  std::vector<std::uint8_t> out;
  int ok = 0;
  if (ext == ".png") {
    ok = stbi_write_png_to_func(append_bytes, &out, image.width, image.height, 4, image.pixels.data(),
                                image.width * 4);
  } else if (ext == ".bmp") {
    ok = stbi_write_bmp_to_func(append_bytes, &out, image.width, image.height, 4, image.pixels.data());
  } else if (ext == ".tga") {
    ok = stbi_write_tga_to_func(append_bytes, &out, image.width, image.height, 4, image.pixels.data());
  } else if (ext == ".jpg" || ext == ".jpeg") {
    ok = stbi_write_jpg_to_func(append_bytes, &out, image.width, image.height, 4, image.pixels.data(), 90);
  } else {
    return fail_text("no image format for \"" + path.filename().string() + "\"");
  }
  if (!ok || out.empty()) return fail_text("the image could not be encoded");
  return out;
}

// Writes all of `bytes` to a descriptor this call owns, then closes it.
Status write_all(int fd, const std::vector<std::uint8_t>& bytes, const fs::path& path) {
  std::size_t done = 0;
  // A write may accept fewer bytes than asked, so done advances by the returned count and the next
  // call resumes there; an interrupted call is retried.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close can change errno.
      const int err = errno;
      ::close(fd);
      return errno_error(err, "write " + path.string() + ": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return errno_error(errno, "close " + path.string());
  return {};
}

}  // namespace

std::string screenshot_file_name(std::int64_t seconds, unsigned n) {
  std::string name = "mossvane-" + std::to_string(seconds);
  if (n > 1) name += "-" + std::to_string(n);
  return name + ".png";
}

Status write_screenshot_image(const RgbaImage& image, const fs::path& path) {
  // Encoding comes before the open, since O_TRUNC would empty an existing file even if the picture
  // then proved unusable.
  auto bytes = encode(image, path);
  if (!bytes) return bytes.error();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno_error(errno, "open " + path.string() + ": " + std::strerror(errno));
  return write_all(fd, *bytes, path);
}

Result<fs::path> save_operator_screenshot(const RgbaImage& image, const std::optional<fs::path>& config_dir,
                                          std::int64_t seconds) {
  if (!pixels_match(image)) return fail_text(kBufferSizeMismatch);
  if (!config_dir) return fail_text(kNoConfigDirectory);
  const fs::path folder = *config_dir / kScreenshotsDirName;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return errno_error(ec.value(), "create " + folder.string() + ": " + ec.message());
  // The name passed here supplies the extension that picks PNG; the bytes are encoded once and
  // reused for whichever numbered name is free.
  auto bytes = encode(image, folder / screenshot_file_name(seconds));
  if (!bytes) return bytes.error();
  // The name is claimed by an exclusive create, so two pictures taken in
  // one second never share a file.
  for (unsigned n = 1; n <= kMaxSameSecond; ++n) {
    const fs::path path = folder / screenshot_file_name(seconds, n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Taken names are skipped: with mossvane-42.png present, n = 2 tries mossvane-42-2.png, and so
    // on up to n = 1000. Other open errors end the search at once.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno_error(errno, "open " + path.string() + ": " + std::strerror(errno));
    if (Status written = write_all(fd, *bytes, path); !written) return written.error();
    return path;
  }
  return fail_text("too many screenshots in one second");
}

void request_operator_screenshot(ScreenshotState& state) { state.requested = true; }

ScreenshotCommands screenshot_step(App& app, const RgbaImage* event, double now, std::int64_t unix_seconds) {
  ScreenshotState& s = app.window_services.screenshots;
  ScreenshotCommands out;
  if (app.screenshot_mode) {
    if (event != nullptr) {
      (void)write_screenshot_image(*event, *app.screenshot_mode);
      out.close = true;
      return out;
    }
    // The count is tested before its increment here and after it on the next line, so the size
    // goes out on call 1 and the capture command on call 12.
    if (s.mode_frames++ == 0) out.inner_size = std::make_pair(kShotWidth, kShotHeight);
    if (s.mode_frames == kShotFrame) out.take_screenshot = true;
    perf_count("screenshot");
    out.repaint = true;
    return out;
  }

  if (s.pending && event != nullptr) {
    // Cleared before the outcome is known, so a failed save does not block later requests.
    s.pending = false;
    const std::optional<fs::path> config = s.config_dir ? s.config_dir() : app_config_dir();
    auto saved = save_operator_screenshot(*event, config, std::max<std::int64_t>(unix_seconds, 0));
    if (saved) {
      attach_captured_screenshot(app.bug_report, *saved, *event);
      s.toast = ScreenshotToast{*saved, now, std::nullopt};
    } else {
      const std::string why = kScreenshotNotSaved + saved.error().text();
      report_capture_failed(app.bug_report, why);
      s.toast = ScreenshotToast{{}, now, why};
    }
  }
  // Comes after the arrival above, so a request made while a picture was pending is sent by the
  // same call that saves that picture, and the toast just set is dropped. Until then requested
  // stays true, and repeated presses merge into one.
  if (s.requested && !s.pending) {
    s.requested = false;
    s.pending = true;
    s.toast.reset();
    out.take_screenshot = true;
    out.repaint = true;
  }
  return out;
}

bool keep_screenshot_notice(ScreenshotState& state, double now) {
  if (state.toast && now - state.toast->saved_at > kScreenshotNoticeLifetime) state.toast.reset();
  return state.toast.has_value();
}

fs::path screenshot_notice_folder(const fs::path& saved) {
  return saved.has_parent_path() ? saved.parent_path() : saved;
}

}  // namespace mossvane
