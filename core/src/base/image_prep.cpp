// Image decoding, scaling and PNG encoding for ReadImage.
#include "base/image_prep.hpp"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/base64.hpp"

namespace mossvane {

namespace {

// Turns the bytes of an image file into pixels and then into a PNG data URL, and holds a separate
// Lanczos resizer that shares none of that path. The bytes are first matched to a format by
// signature, then the header's size is checked, and pixels are decoded after that; the result is
// scaled to the vision box and encoded. An icon takes a detour: its best entry is rebuilt as a
// standalone PNG or BMP, which goes through the same size and decode functions again. Failures
// travel back as an empty optional or an error result.
enum class Format { kPng, kJpeg, kGif, kWebp, kBmp, kIco };

// The length test comes first so that memcmp stays inside the span. An empty `magic` would match
// any input, so callers must pass a real signature.
bool has_prefix(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
  if (bytes.size() < at + magic.size()) return false;
  return std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// By magic bytes: a name says nothing about what a file holds, and the
// decoder must never guess (stb would read random bytes as TGA).
std::optional<Format> sniff(std::span<const std::uint8_t> bytes) {
  if (has_prefix(bytes, "\x89PNG\r\n\x1a\n")) return Format::kPng;
  if (has_prefix(bytes, "\xFF\xD8\xFF")) return Format::kJpeg;
  if (has_prefix(bytes, "GIF87a") || has_prefix(bytes, "GIF89a")) return Format::kGif;
  // RIFF is a container that other formats such as WAV also use, so the tag at byte 8, after the
  // four-byte chunk size, has to match too.
  if (has_prefix(bytes, "RIFF") && has_prefix(bytes, "WEBP", 8)) return Format::kWebp;
  if (has_prefix(bytes, "BM")) return Format::kBmp;
  // The explicit length is needed because this signature starts with a zero byte: built from the
  // bare literal, the view would be empty and every input would pass as an icon.
  if (has_prefix(bytes, std::string_view("\0\0\1\0", 4))) return Format::kIco;
  return std::nullopt;
}

// stb takes lengths as int. A longer buffer is presented as its first INT_MAX bytes instead of
// wrapping to a negative length.
int clamp_len(std::size_t n) { return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// Write callback for stb: `context` must point to a std::string. Appending keeps the output whole
// however many pieces it arrives in.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Goes from the highest byte down, so the bytes 34 12 with width 2 give 0x1234. There is no bounds
// check: the caller must have made sure that `at + width` lies within the span, and width may be
// at most 4.
std::uint32_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
  return v;
}

// The entry an icon directory lists with the most pixels (then the most
// bits per pixel): its bytes, which are a PNG or a headerless BMP whose
// height counts the colour rows and the mask rows together.
struct IcoEntry {
  std::size_t offset = 0;
  std::size_t size = 0;
  // Width and height come from the directory and serve only to rank entries; the size reported for
  // an icon is read from the entry's own data.
  int width = 0;
  int height = 0;
};
std::optional<IcoEntry> largest_ico_entry(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6) return std::nullopt;
  const std::size_t count = read_le(bytes, 4, 2);
  // The whole directory must be present, 6 bytes plus 16 per entry (38 bytes for two), which lets
  // the loop read entry fields without further checks.
  if (count == 0 || bytes.size() < 6 + count * 16) return std::nullopt;
  std::optional<IcoEntry> best;
  std::uint64_t best_area = 0;
  std::uint32_t best_bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * 16;
    IcoEntry e;
    // A side is stored in one byte, which cannot hold 256, so 0 stands for it.
    e.width = bytes[at] == 0 ? 256 : bytes[at];
    e.height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
    const std::uint32_t bits = read_le(bytes, at + 6, 2);
    e.size = read_le(bytes, at + 8, 4);
    e.offset = read_le(bytes, at + 12, 4);
    // The offset is tested before it is subtracted, so the subtraction cannot wrap. An entry that
    // points outside the file, or is shorter than a PNG signature, is passed over, and the others
    // still compete.
    if (e.offset > bytes.size() || e.size > bytes.size() - e.offset || e.size < 8) continue;
    const std::uint64_t area = static_cast<std::uint64_t>(e.width) * static_cast<std::uint64_t>(e.height);
    // On a full tie the entry listed first stays. A 32x32 entry at 32 bits replaces an earlier
    // 32x32 one at 8 bits, but not a 48x48 one.
    if (!best || area > best_area || (area == best_area && bits > best_bits)) {
      best = e;
      best_area = area;
      best_bits = bits;
    }
  }
  return best;
}

// The entry as a file stb reads: a PNG as it is, a DIB behind a BMP file
// header with its height halved (the AND mask is left out).
std::optional<std::vector<std::uint8_t>> ico_entry_file(std::span<const std::uint8_t> bytes) {
  auto entry = largest_ico_entry(bytes);
  if (!entry) return std::nullopt;
  std::span<const std::uint8_t> data = bytes.subspan(entry->offset, entry->size);
  if (has_prefix(data, "\x89PNG\r\n\x1a\n")) return std::vector<std::uint8_t>(data.begin(), data.end());
  // 40 bytes is the size of the basic DIB header, so the fixed-offset reads below stay in range.
  if (data.size() < 40) return std::nullopt;
  const std::uint32_t header = read_le(data, 0, 4);
  if (header < 40 || header > data.size()) return std::nullopt;
  const std::uint32_t bits = read_le(data, 14, 2);
  std::uint32_t colours = read_le(data, 32, 4);
  // A count of zero means a full palette at low depths: 4 bits give 16 colours, 8 bits give 256.
  // Deeper images keep zero, as they need no palette.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  if (colours > 256) return std::nullopt;
  // Pixels follow the 14-byte file header, the DIB header and four bytes per palette colour: 14 +
  // 40 + 256 * 4 = 1078 for a full 8-bit palette, 54 with none.
  const std::uint32_t pixel_offset = 14 + header + colours * 4;
  std::vector<std::uint8_t> file(14 + data.size());
  file[0] = 'B';
  file[1] = 'M';
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(2, static_cast<std::uint32_t>(file.size()));
  put(10, pixel_offset);
  std::memcpy(file.data() + 14, data.data(), data.size());
  const auto height = static_cast<std::int32_t>(read_le(data, 8, 4));
  // Must come after the memcpy, which would otherwise restore the doubled height. A stored 64
  // becomes 32, so the decoder stops before the mask rows still lying at the end of the buffer; a
  // negative height keeps its sign.
  put(14 + 8, static_cast<std::uint32_t>(height / 2));
  return file;
}

}  // namespace

std::optional<ImageSize> declared_image_size(std::span<const std::uint8_t> bytes) {
  auto format = sniff(bytes);
  if (!format) return std::nullopt;
  if (*format == Format::kIco) {
    auto file = ico_entry_file(bytes);
    if (!file) return std::nullopt;
    // Recurses one level at most, since the rebuilt file starts with a PNG or BMP signature and
    // never an icon's.
    return declared_image_size(*file);
  }
  ImageSize size;
  // The 8-byte signature and 4-byte chunk length put the chunk type at 12, the width at 16 and the
  // height at 20, hence the 24 bytes. A PNG without IHDR there is left to stb.
  if (*format == Format::kPng && has_prefix(bytes, "IHDR", 12) && bytes.size() >= 24) {
    // Read from the header itself: stb refuses a huge canvas without
    // saying how large it claims to be.
    auto be = [&](std::size_t at) {
      return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
             (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    };
    const std::uint32_t w = be(16), h = be(20);
    // ImageSize holds ints, so a side above INT_MAX would not survive the casts below.
    if (w == 0 || h == 0 || w > INT_MAX || h > INT_MAX) return std::nullopt;
    return ImageSize{static_cast<int>(w), static_cast<int>(h)};
  }
  if (*format == Format::kWebp) {
    if (WebPGetInfo(bytes.data(), bytes.size(), &size.width, &size.height) == 0) return std::nullopt;
    return size;
  }
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), clamp_len(bytes.size()), &size.width, &size.height, &channels) ==
      0) {
    return std::nullopt;
  }
  return size;
}

Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
  auto format = sniff(bytes);
  if (!format) return fail_text("The image format could not be determined");
  auto size = declared_image_size(bytes);
  if (!size) {
    // libwebp does not set stb's failure text, so for WebP that text would belong to some other
    // image; the generic message is used instead.
    const char* reason = *format == Format::kWebp ? nullptr : stbi_failure_reason();
    return fail_text(reason != nullptr ? reason : "corrupt image header");
  }
  if (size->width <= 0 || size->height <= 0) return fail_text("image has no pixels");
  // Widened before multiplying: 50,000 x 50,000 overflows a 32-bit int. A product equal to the
  // cap, such as 8000 x 5000, is still accepted.
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(size->width) * static_cast<std::uint64_t>(size->height);
  if (pixels > kImagePixelCap) {
    return fail_text("image declares " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                     " pixels, more than the " + std::to_string(kImagePixelCap) + " this tool decodes");
  }

  DecodedImage image;
  if (*format == Format::kIco) {
    auto file = ico_entry_file(bytes);
    if (!file) return fail_text("corrupt icon directory");
    // The rebuilt file passes through the signature and pixel cap checks again before its pixels
    // are decoded.
    return decode_image(*file);
  }
  if (*format == Format::kWebp) {
    std::uint8_t* data = WebPDecodeRGBA(bytes.data(), bytes.size(), &image.width, &image.height);
    if (data == nullptr) return fail_text("invalid WebP data");
    image.channels = 4;
    // The pixels are copied because the buffer belongs to libwebp and must be released with
    // WebPFree.
    image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
    WebPFree(data);
    return image;
  }
  // The last argument, 0, keeps the file's own channel count, so `image.channels` can be anything
  // from 1 to 4 and later steps must honour it.
  stbi_uc* data = stbi_load_from_memory(bytes.data(), clamp_len(bytes.size()), &image.width, &image.height,
                                        &image.channels, 0);
  if (data == nullptr) {
    const char* reason = stbi_failure_reason();
    return fail_text(reason != nullptr ? reason : "corrupt image");
  }
  image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * image.channels);
  stbi_image_free(data);
  return image;
}

std::string image_decode_message(const Error& error, std::string_view path_text) {
  return "ReadImage: decode " + std::string(path_text) + ": " + error.text();
}

// Both sides must be positive, as they are divisors. 3200x1000 gives min(0.5, 1.6) = 0.5 and so
// 1600x500; 400x300 gives 4 and so 1600x1200. In 10000x2 the height comes to 0.32, rounds to 0 and
// is lifted to 1.
ImageSize vision_image_size(ImageSize original) {
  if (original.width == kVisionImageSide && original.height == kVisionImageSide) return original;
  const double factor = std::min(static_cast<double>(kVisionImageSide) / original.width,
                                 static_cast<double>(kVisionImageSide) / original.height);
  ImageSize scaled;
  scaled.width = std::max(1, static_cast<int>(std::lround(original.width * factor)));
  scaled.height = std::max(1, static_cast<int>(std::lround(original.height * factor)));
  return scaled;
}

std::optional<DecodedImage> fit_vision_box(const DecodedImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.channels < 1 || image.channels > 4) return std::nullopt;
  const ImageSize target = vision_image_size(ImageSize{image.width, image.height});
  // An image whose longer side is already 1600 is returned as a plain copy, with no resampling to
  // soften it.
  if (target.width == image.width && target.height == image.height) return image;
  DecodedImage scaled;
  scaled.width = target.width;
  scaled.height = target.height;
  scaled.channels = image.channels;
  scaled.pixels.resize(static_cast<std::size_t>(target.width) * target.height * image.channels);
  // Index of the alpha channel, the last one when there is one. Given it, stb weights colours by
  // alpha, so the hidden colour of transparent pixels does not bleed into visible edges.
  const int alpha = image.channels == 4 ? 3 : image.channels == 2 ? 1 : STBIR_ALPHA_CHANNEL_NONE;
  if (stbir_resize_uint8_generic(image.pixels.data(), image.width, image.height, 0, scaled.pixels.data(),
                                 target.width, target.height, 0, image.channels, alpha, 0, STBIR_EDGE_CLAMP,
                                 STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr) == 0) {
    return std::nullopt;
  }
  return scaled;
}

DecodedImage to_rgba(const DecodedImage& image) {
  if (image.channels == 4) return image;
  DecodedImage out;
  out.width = image.width;
  out.height = image.height;
  out.channels = 4;
  const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  const auto ch = static_cast<std::size_t>(image.channels);
  // A negative channel count turns huge in the cast to size_t and is refused here as well.
  if (ch < 1 || ch > 4 || image.pixels.size() < count * ch) return DecodedImage{};
  out.pixels.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* in = &image.pixels[i * ch];
    std::uint8_t* px = &out.pixels[i * 4];
    const bool grey = ch < 3;
    // Grey with alpha (80, 128) becomes (80, 80, 80, 128); plain grey 80 becomes (80, 80, 80,
    // 255).
    px[0] = in[0];
    px[1] = grey ? in[0] : in[1];
    px[2] = grey ? in[0] : in[2];
    px[3] = ch == 2 ? in[1] : 255;
  }
  return out;
}

namespace {

// Expects tightly packed rows, as the stride passed is width times channels.
std::optional<std::string> png_data_url(const DecodedImage& image) {
  std::string png;
  if (stbi_write_png_to_func(append_bytes, &png, image.width, image.height, image.channels,
                             image.pixels.data(), image.width * image.channels) == 0 ||
      png.empty()) {
    return std::nullopt;
  }
  return "data:image/png;base64," + base64_encode(std::string_view(png));
}

}  // namespace

std::optional<std::string> image_data_url(const DecodedImage& image) {
  auto scaled = fit_vision_box(image);
  if (!scaled) return std::nullopt;
  return png_data_url(*scaled);
}

std::optional<std::string> image_to_data_url(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_image(bytes);
  if (!decoded) return std::nullopt;
  return image_data_url(*decoded);
}

Result<AttachmentImage> prepare_attachment_image(std::span<const std::uint8_t> bytes,
                                                 std::string_view mime_type) {
  auto decoded = decode_image(bytes);
  if (!decoded) return decoded.error();
  auto scaled = fit_vision_box(*decoded);
  std::optional<std::string> url;
  if (scaled) url = png_data_url(*scaled);
  AttachmentImage out;
  // `url` is empty when either scaling or encoding failed; the original bytes then go out unscaled
  // under the caller's MIME type.
  out.data_url = url ? std::move(*url) : "data:" + std::string(mime_type) + ";base64," + base64_encode(bytes);
  // Shows the scaled pixels when there are some, otherwise the full decoded image, so a failed
  // scaling still leaves a preview.
  out.rgba = to_rgba(scaled ? *scaled : *decoded);
  return out;
}

namespace {

double sinc(double x) {
  // The limit at zero, where the formula would divide 0 by 0.
  if (x == 0) return 1;
  x *= 3.14159265358979323846;
  return std::sin(x) / x;
}

// The weight is 1 at distance 0 and practically 0 at other whole distances, so resizing to the
// same size reproduces the input. Between them it dips below zero, about -0.135 at 1.5, which is
// why results can leave 0..255.
double lanczos3(double x) {
  x = std::abs(x);
  return x < 3 ? sinc(x) * sinc(x / 3) : 0;
}

// Which source samples feed one output sample, and with what weights.
struct Taps {
  // `weights[k]` belongs to source sample `first + k`.
  int first = 0;
  std::vector<float> weights;
};

// Builds the taps for one axis; both sizes must be at least 1. Going from 100 to 50, output 10 has
// its centre at 21 and support 6, so it draws on samples 15 to 26.
std::vector<Taps> resample_taps(int src, int dst) {
  const double scale = static_cast<double>(src) / dst;
  // Shrinking widens the filter by the scale so that no source sample is skipped, which would
  // cause aliasing. Enlarging keeps the plain width of three samples each side.
  const double stretch = std::max(scale, 1.0);
  const double support = 3 * stretch;
  std::vector<Taps> out(static_cast<std::size_t>(dst));
  for (int i = 0; i < dst; ++i) {
    // Works with pixel centres, hence the halves; without them the picture would shift.
    const double center = (i + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(center - support)));
    const int hi = std::min(src, static_cast<int>(std::ceil(center + support)));
    Taps& taps = out[static_cast<std::size_t>(i)];
    taps.first = lo;
    double total = 0;
    for (int j = lo; j < hi; ++j) {
      const double w = lanczos3((j + 0.5 - center) / stretch);
      taps.weights.push_back(static_cast<float>(w));
      total += w;
    }
    // Makes the weights sum to 1, so a flat area keeps its brightness even at the borders, where
    // the range is cut off.
    if (total != 0) {
      for (float& w : taps.weights) w = static_cast<float>(w / total);
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> resize_lanczos3(const std::uint8_t* src, int sw, int sh, int channels, int dw,
                                          int dh) {
  const std::size_t ch = static_cast<std::size_t>(channels);
  const std::vector<Taps> htaps = resample_taps(sw, dw);
  const std::vector<Taps> vtaps = resample_taps(sh, dh);
  // Holds dw x sh pixels as floats: values below 0 or above 255 from the row pass must reach the
  // column pass unrounded and unclamped.
  std::vector<float> mid(static_cast<std::size_t>(dw) * sh * ch);
  std::vector<float> acc(ch);
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* row = src + static_cast<std::size_t>(y) * sw * ch;
    float* out = &mid[static_cast<std::size_t>(y) * dw * ch];
    for (int x = 0; x < dw; ++x) {
      const Taps& taps = htaps[static_cast<std::size_t>(x)];
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (std::size_t k = 0; k < taps.weights.size(); ++k) {
        const std::uint8_t* p = row + (static_cast<std::size_t>(taps.first) + k) * ch;
        for (std::size_t c = 0; c < ch; ++c) acc[c] += taps.weights[k] * p[c];
      }
      for (std::size_t c = 0; c < ch; ++c) out[static_cast<std::size_t>(x) * ch + c] = acc[c];
    }
  }
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(dw) * dh * ch);
  for (int y = 0; y < dh; ++y) {
    const Taps& taps = vtaps[static_cast<std::size_t>(y)];
    for (int x = 0; x < dw; ++x) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (std::size_t k = 0; k < taps.weights.size(); ++k) {
        // Steps down the intermediate rows at a fixed column x, so each tap is a whole row of dw
        // pixels apart.
        const float* p = &mid[((static_cast<std::size_t>(taps.first) + k) * dw + x) * ch];
        for (std::size_t c = 0; c < ch; ++c) acc[c] += taps.weights[k] * p[c];
      }
      for (std::size_t c = 0; c < ch; ++c) {
        dst[(static_cast<std::size_t>(y) * dw + x) * ch + c] =
            static_cast<std::uint8_t>(std::lround(std::clamp(acc[c], 0.0f, 255.0f)));
      }
    }
  }
  return dst;
}

}  // namespace mossvane
