/*
 * Turns a picked image file into a small stored PNG and loads it again later. An import runs as a
 * chain: the name is checked, the file read under a size cap, decoded to four channels, resized,
 * encoded in memory and written to the target folder. The job form runs that chain on its own
 * thread and posts the outcome to a queue. Reading back shares the same name check, reader and
 * decoder but drops the error text.
 */
#include "widgets/portraits.hpp"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The whole file, refused before reading when larger than the cap (and cut
// off there should it grow while being read).
Result<std::vector<std::uint8_t>> read_bytes(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return make_error(std::errc::no_such_file_or_directory, "could not read " + file.string());
  if (size > kPortraitMaxFileBytes) {
    return make_error(std::errc::file_too_large, "the image is larger than 32 MiB: " + file.string());
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error(std::errc::no_such_file_or_directory, "could not read " + file.string());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after its size was taken gives fewer bytes; cutting the buffer to the count
  // read keeps zero padding from the decoder. Such a short read sets eof and fail but not bad, so
  // it passes the check below.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return make_error(std::errc::io_error, "could not read " + file.string());
  return bytes;
}

// Output callback for the PNG encoder: `context` is the vector handed over at the encode call, and
// adding at its end keeps the pieces in order.
void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::optional<fs::path> portraits_dir_path() {
  auto dir = app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "portraits";
}

// Without dots or separators a name stays a single component inside the folder: "agent" passes,
// "../escape" does not.
bool is_valid_portrait_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

Result<DecodedImage> decode_rgba(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_image(bytes);
  if (!decoded) return std::move(decoded).error();
  DecodedImage& in = *decoded;
  if (in.channels == 4) return std::move(in);
  DecodedImage out;
  out.width = in.width;
  out.height = in.height;
  out.channels = 4;
  const std::size_t n = static_cast<std::size_t>(in.width) * in.height;
  out.pixels.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = in.pixels.data() + i * in.channels;
    std::uint8_t* q = out.pixels.data() + i * 4;
    // One channel is grey and two are grey with alpha, so grey is copied to red, green and blue.
    // Sources without alpha become opaque.
    switch (in.channels) {
      case 1:
        q[0] = q[1] = q[2] = p[0];
        q[3] = 255;
        break;
      case 2:
        q[0] = q[1] = q[2] = p[0];
        q[3] = p[1];
        break;
      default:
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        q[3] = 255;
        break;
    }
  }
  return out;
}

ImageSize fit_within(ImageSize size, int side) {
  if (size.width <= 0 || size.height <= 0) return ImageSize{1, 1};
  // The smaller ratio wins so that both sides fit: 100 × 400 into 256 gives min(2.56, 0.64) =
  // 0.64, hence 64 × 256. Small images are enlarged, as the scale may exceed 1.
  const double scale =
      std::min(static_cast<double>(side) / size.width, static_cast<double>(side) / size.height);
  return ImageSize{std::max(1, static_cast<int>(std::lround(size.width * scale))),
                   std::max(1, static_cast<int>(std::lround(size.height * scale)))};
}

ImageSize portrait_texture_size(ImageSize size) {
  if (size.height <= kPortraitTextureMaxHeight) return size;
  // The width rounds down, as a texture wider than its share would be.
  const auto width = static_cast<std::int64_t>(size.width) * kPortraitTextureMaxHeight / size.height;
  return ImageSize{static_cast<int>(std::max<std::int64_t>(1, width)), kPortraitTextureMaxHeight};
}

// Expects four-channel input: the resize is told 4 whatever `image.channels` says.
DecodedImage resize_rgba(const DecodedImage& image, ImageSize to) {
  if (to.width == image.width && to.height == image.height) return image;
  DecodedImage out;
  out.width = to.width;
  out.height = to.height;
  out.channels = 4;
  out.pixels = resize_lanczos3(image.pixels.data(), image.width, image.height, 4, to.width, to.height);
  return out;
}

Result<DecodedImage> import_portrait_image(const fs::path& file, std::string_view name,
                                           const std::optional<fs::path>& dir) {
  if (!is_valid_portrait_name(name)) return make_error(std::errc::invalid_argument, "invalid portrait name");
  auto bytes = read_bytes(file);
  if (!bytes) return std::move(bytes).error();
  auto decoded = decode_rgba(*bytes);
  if (!decoded) return std::move(decoded).error();
  const DecodedImage scaled =
      resize_rgba(*decoded, fit_within(ImageSize{decoded->width, decoded->height}, kPortraitSide));
  // Checked after decoding, so an unreadable image reports its own error even without a folder,
  // and no folder is created for it.
  if (!dir) return make_error(std::errc::no_such_file_or_directory, "no config dir");
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return make_error(std::errc::io_error, ec.message());
  std::vector<std::uint8_t> png;
  if (stbi_write_png_to_func(append, &png, scaled.width, scaled.height, 4, scaled.pixels.data(),
                             scaled.width * 4) == 0) {
    return make_error(std::errc::io_error, "could not encode the portrait as PNG");
  }
  const fs::path target = *dir / (std::string(name) + ".png");
  // Atomic: a crash or a full disk leaves the previous portrait, not half a PNG.
  const Status written =
      write_file_atomic(target, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  if (!written) return make_error(std::errc::io_error, "could not write " + target.string());
  return scaled;
}

std::jthread import_portrait_job(fs::path file, std::string name, std::optional<fs::path> dir,
                                 JobQueue& results, std::function<void(Result<DecodedImage>)> apply) {
  return std::jthread([file = std::move(file), name = std::move(name), dir = std::move(dir), &results,
                       apply = std::move(apply)]() mutable {
    auto imported = std::make_shared<Result<DecodedImage>>(import_portrait_image(file, name, dir));
    // The closure's captures are const, but the shared pointer still lets the result be moved out.
    // That leaves it moved-from, so the closure is good for one run.
    results.post([imported, apply = std::move(apply)] {
      if (apply) apply(std::move(*imported));
    });
  });
}

std::optional<DecodedImage> read_portrait_file(std::string_view name, const std::optional<fs::path>& dir) {
  if (!dir || !is_valid_portrait_name(name)) return std::nullopt;
  auto bytes = read_bytes(*dir / (std::string(name) + ".png"));
  if (!bytes) return std::nullopt;
  auto decoded = decode_rgba(*bytes);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace mossvane
