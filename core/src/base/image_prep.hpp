// Image helpers shared by every image user: `resize_lanczos3` (the
// three-lobe Lanczos resampling of thumbnails and the window icon), and
// turning an image file into what a model's vision input takes: decoded
// (PNG, JPEG, GIF's first frame, WebP, BMP, and ICO's largest entry; the
// format told by the content, not the name), scaled with a linear (triangle) filter to fit 1600 x 1600 with
// its aspect ratio kept (smaller images are enlarged), re-encoded as PNG and
// wrapped in a "data:image/png;base64," URL.
//
// The dimensions an image declares in its header are checked against
// `kImagePixelCap` before any pixel is decoded, so a small file claiming a
// huge canvas (a decompression bomb) costs nothing.
//
// Threads: any (the decoders keep their error text per thread).
// Failures: `decode_image` returns the decoder's error text; the data URL is
// none when the bytes cannot be decoded or encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

// The most pixels (width x height) an image may declare to be decoded.
inline constexpr std::uint64_t kImagePixelCap = 40'000'000;
// The box the model's copy is scaled to fit.
inline constexpr int kVisionImageSide = 1600;

struct ImageSize {
  int width = 0;
  int height = 0;
};

struct DecodedImage {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  std::vector<std::uint8_t> pixels;
};

// The size the header declares, without decoding pixels; none when the
// bytes are not a PNG, JPEG, GIF, WebP, BMP or ICO header.
std::optional<ImageSize> declared_image_size(std::span<const std::uint8_t> bytes);

// Decodes the first image; refuses a declared size over `kImagePixelCap`.
Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes);

// "ReadImage: decode {path}: {error}" for a failed decode.
std::string image_decode_message(const Error& error, std::string_view path_text);

// The size the model's copy gets: scaled by min(1600 / w, 1600 / h), each
// side rounded and at least 1; exactly 1600 x 1600 stays.
ImageSize vision_image_size(ImageSize original);

// The image scaled to fit the vision box with a triangle filter (larger or
// smaller); none when it has no pixels or scaling fails.
std::optional<DecodedImage> fit_vision_box(const DecodedImage& image);
// The image as straight 8-bit RGBA (grey spread over the colours, opaque
// where it had no alpha); empty when the pixel buffer is short.
DecodedImage to_rgba(const DecodedImage& image);

// The PNG data URL of a decoded image after scaling.
std::optional<std::string> image_data_url(const DecodedImage& image);
// Decode, scale, encode; none on any failure.
std::optional<std::string> image_to_data_url(std::span<const std::uint8_t> bytes);

// An image attached to a prompt: what is sent, and the RGBA pixels a
// window shows it with.
struct AttachmentImage {
  std::string data_url;
  DecodedImage rgba;
};
// Decodes, fits the vision box and encodes as a PNG data URL; when PNG
// encoding fails the URL carries the given bytes with `mime_type`. The
// decoder's error when the bytes are no image it knows.
Result<AttachmentImage> prepare_attachment_image(std::span<const std::uint8_t> bytes,
                                                 std::string_view mime_type);

// Resizes 8-bit pixels of `channels` interleaved channels from sw x sh to
// dw x dh with a three-lobe Lanczos filter (widened when shrinking), rows
// first, then columns; results are rounded and clamped to 0..255. Every
// size must be at least 1.
std::vector<std::uint8_t> resize_lanczos3(const std::uint8_t* src, int sw, int sh, int channels, int dw,
                                          int dh);

}  // namespace mossvane
