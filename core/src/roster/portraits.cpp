/*
 * Draws the built-in pictures from formulas, and turns image bytes given by a caller into small
 * JPEG data URLs. For the drawings, a shade function gives the colour at a point, `render_rgb`
 * samples it into pixels and an encoder compresses them. All are made together on the first
 * request that needs them and kept for the life of the process, and the accessors hand out spans
 * into that storage. A failed encoding is stored as empty bytes, which the single-picture lookups
 * report as no picture.
 */
#include "roster/portraits.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "base/base64.hpp"
#include "base/image_prep.hpp"

namespace mossvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- JPEG output ---------------------------------------------------------

void append_bytes(void* context, void* data, int size) {
  // The image writer calls this repeatedly with successive pieces of the output; `context` is the
  // vector handed to it by the encoders below.
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

std::vector<std::uint8_t> encode_jpeg(const std::vector<std::uint8_t>& rgb, int width, int height,
                                      int quality) {
  std::vector<std::uint8_t> out;
  // A failure may come after some bytes were appended, so they are dropped: empty output is how
  // callers recognise an error.
  if (stbi_write_jpg_to_func(append_bytes, &out, width, height, 3, rgb.data(), quality) == 0) out.clear();
  return out;
}

// ---- built-in artwork ------------------------------------------------------
// Each portrait is a disc in the agent's class colour on a dark radial
// background, with an emblem of its role: a star for the lead, a diamond for
// the architect, a gear for the engineer, a check mark for the reviewer, a
// quill for the scribe and an arrow for the scout. Shapes are signed
// distances sampled 4×4 per pixel, so edges come out smooth.

constexpr int kPortraitSize = 96;

// Channels run from 0 to 1; `render_rgb` converts them to bytes at the end.
struct Rgb {
  double r, g, b;
};

Rgb hex_rgb(unsigned value) {
  return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

// Blends linearly: `t` = 0 gives `a`, 1 gives `b`. `t` is not clamped here, so callers keep it in
// range.
Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Projects the point onto the line and clamps to the ends, so the distance is right beyond them
// too. The two ends must differ, or the division is by zero.
double segment_distance(double x, double y, double ax, double ay, double bx, double by) {
  const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - dx * t, py - dy * t);
}

enum class Emblem { Star, Diamond, Gear, Check, Quill, Arrow };

// Negative inside the emblem.
double emblem_distance(Emblem emblem, double x, double y) {
  // y grows downwards, as the rows do, so a negative y lies above the centre.
  const double r = std::hypot(x, y);
  const double a = std::atan2(y, x);
  switch (emblem) {
    case Emblem::Star: {
      // Five points: the radius swings between 0.22 and 0.5 with the angle.
      const double k = std::fmod(a + kPi / 2 + 4 * kPi, 2 * kPi / 5) / (2 * kPi / 5);
      // `k` runs from 0 to 1 across each fifth of the turn: both ends give 0.5, a tip, and the
      // middle gives 0.22, a notch. The added 4π keeps the remainder positive, and the quarter
      // turn puts a tip straight up.
      const double edge = 0.22 + 0.28 * std::abs(1 - 2 * k);
      return r - edge;
    }
    case Emblem::Diamond: {
      const double outer = std::abs(x) + std::abs(y) - 0.48;
      const double hole = 0.2 - (std::abs(x) + std::abs(y));
      // Cuts a diamond-shaped hole but fills a dot of radius 0.08 inside it. At the centre the
      // result is max(−0.48, −0.08), inside; at x = 0.15, y = 0 it is 0.05, in the hole.
      return std::max(outer, std::min(hole, r - 0.08));
    }
    case Emblem::Gear: {
      // The cosine goes through eight cycles per turn, giving eight teeth out to 0.46 with gaps at
      // 0.36. The second term below leaves a round hole of radius 0.14.
      const double teeth = std::cos(8 * a) > 0.2 ? 0.46 : 0.36;
      return std::max(r - teeth, 0.14 - r);
    }
    case Emblem::Check:
      // Two strokes that share the corner (−0.1, 0.28). Subtracting 0.08 turns the thin lines into
      // strokes of that half-width with rounded ends.
      return std::min(segment_distance(x, y, -0.34, 0.02, -0.1, 0.28),
                      segment_distance(x, y, -0.1, 0.28, 0.38, -0.3)) -
             0.08;
    case Emblem::Quill: {
      // A shaft that thickens towards its feathered end, with a sharp nib.
      const double t = std::clamp(((x + 0.36) * 0.72 + (y - 0.36) * -0.72) / 1.04, 0.0, 1.0);
      // `t` goes from 0 at the nib, lower left, to 1 at the upper right. The half-width starts at
      // 0.03, peaks at 0.15 a little past the middle and is about 0.07 at the end.
      const double width = 0.03 + 0.12 * std::sin(t * kPi * 0.9);
      return segment_distance(x, y, -0.36, 0.36, 0.38, -0.38) - width;
    }
    case Emblem::Arrow: {
      const double shaft = segment_distance(x, y, -0.4, 0.4, 0.22, -0.22) - 0.06;
      // The head: a triangle around the tip at (0.4, -0.4).
      const double u = (x - y) / std::sqrt(2.0);  // along the arrow
      const double v = (x + y) / std::sqrt(2.0);  // across it
      // The half-width shrinks from about 0.28 at u = 0.2 to nothing at the tip, u = 0.57; the
      // other terms cut the triangle off at its base and tip.
      const double head = std::max(std::abs(v) - (0.57 - u) * 0.75, std::max(0.2 - u, u - 0.57));
      return std::min(shaft, head);
    }
  }
  // Outside, so a value that matches no case draws nothing.
  return 1;
}

struct PortraitStyle {
  std::string_view id;
  unsigned color;
  Emblem emblem;
};

// `BuiltinImages::portraits` is filled and read by the same index, so the two must stay in step.
constexpr std::array<PortraitStyle, 6> kPortraits = {{
    {"agt_lead", 0x5ad1e6, Emblem::Star},
    {"agt_architect", 0x9d8cff, Emblem::Diamond},
    {"agt_engineer", 0x5ad1e6, Emblem::Gear},
    {"agt_reviewer", 0x39d98a, Emblem::Check},
    {"agt_scribe", 0xffb454, Emblem::Quill},
    {"agt_scout", 0xe06ad1, Emblem::Arrow},
}};

// Renders a picture of `width` × `height` from a colour function of the
// point (x from -1 to 1 across the width, y in the same units, 0 at the
// centre), sampled 4×4 per pixel; RGB rows, top first.
template <typename Shade>
std::vector<std::uint8_t> render_rgb(int width, int height, Shade shade) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  constexpr int kSamples = 4;
  // Both axes are divided by half the width, so circles stay round in tall pictures: at 96 × 144,
  // y runs from −1.5 to 1.5.
  const double half = width / 2.0;
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      Rgb sum{0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Takes the middle of each sub-cell: the first sample of a 96-wide row lies at (0.125 −
          // 48) / 48, just inside −1.
          const double x = (px + (sx + 0.5) / kSamples - half) / half;
          const double y = (py + (sy + 0.5) / kSamples - height / 2.0) / half;
          const Rgb c = shade(x, y);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
      }
      constexpr double kCount = kSamples * kSamples;
      std::uint8_t* out = &rgb[(static_cast<std::size_t>(py) * width + px) * 3];
      // The sixteen samples are averaged before rounding, which turns the hard inside/outside
      // tests of the shade functions into soft edges.
      out[0] = static_cast<std::uint8_t>(std::lround(std::clamp(sum.r / kCount, 0.0, 1.0) * 255));
      out[1] = static_cast<std::uint8_t>(std::lround(std::clamp(sum.g / kCount, 0.0, 1.0) * 255));
      out[2] = static_cast<std::uint8_t>(std::lround(std::clamp(sum.b / kCount, 0.0, 1.0) * 255));
    }
  }
  return rgb;
}

// Paints in layers, each replacing what lies below: background, disc, rim, emblem. The order
// matters, since the emblem must cover the disc.
Rgb portrait_shade(const PortraitStyle& style, double x, double y) {
  const Rgb accent = hex_rgb(style.color);
  const Rgb night{0.05, 0.06, 0.09};
  const Rgb disc_inner = mix(night, accent, 0.35);
  const Rgb emblem_color = mix(accent, Rgb{1, 1, 1}, 0.35);
  const double r = std::hypot(x, y);
  Rgb c = mix(mix(night, accent, 0.18), night, std::min(r / 1.4, 1.0));
  // Darkens outwards, reaching a 0.6 blend with the background colour at the disc's edge. The rim
  // below straddles that edge, from 0.755 to 0.845.
  if (r < 0.8) c = mix(disc_inner, night, r / 0.8 * 0.6);
  if (std::abs(r - 0.8) < 0.045) c = accent;
  if (emblem_distance(style.emblem, x, y) < 0) c = emblem_color;
  return c;
}

std::vector<std::uint8_t> draw_portrait(const PortraitStyle& style) {
  const auto rgb = render_rgb(kPortraitSize, kPortraitSize,
                              [&](double x, double y) { return portrait_shade(style, x, y); });
  return encode_jpeg(rgb, kPortraitSize, kPortraitSize, 88);
}

// The last argument is the length of a row in bytes; rows are packed without padding.
std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& rgb, int width, int height) {
  std::vector<std::uint8_t> out;
  if (stbi_write_png_to_func(append_bytes, &out, width, height, 3, rgb.data(), width * 3) == 0) out.clear();
  return out;
}

// The call-screen pictures stand 2:3 like the frames that show them.
constexpr int kTallWidth = 96;
// With this height the visible y range is −1.5 to 1.5, which the positions in `bust_distance` rely
// on.
constexpr int kTallHeight = 144;

// A head and shoulders: negative inside.
double bust_distance(double x, double y) {
  // The head is a circle of radius 0.32 centred above the middle. The shoulders are an ellipse
  // centred at y = 1 with its top at 0.28; the 0.7 only scales its value to roughly a distance, so
  // the sign is exact but the depth is not.
  const double head = std::hypot(x, y + 0.22) - 0.32;
  // Shoulders: a wide dome rising from the bottom edge.
  const double shoulders = (std::hypot(x / 0.8, (y - 1.0) / 0.72) - 1.0) * 0.7;
  return std::min(head, shoulders);
}

// The operator: a warm bust on a dark ground with a faint ring behind it.
Rgb operator_shade(double x, double y) {
  const Rgb ground{0.02, 0.05, 0.03};
  const Rgb amber = hex_rgb(0xffb020);
  const double r = std::hypot(x, y + 0.2);
  Rgb c = mix(mix(ground, amber, 0.14), ground, std::min(r / 1.3, 1.0));
  // Drawn before the bust, which then covers the part of the ring behind it.
  if (std::abs(r - 0.78) < 0.03) c = mix(c, amber, 0.35);
  const double d = bust_distance(x, y);
  // Lightest at the outline, moving towards plain amber with depth; the blend stops at 0.6,
  // reached 0.15 inside.
  if (d < 0) c = mix(mix(amber, Rgb{1, 1, 1}, 0.2), amber, std::clamp(-d * 4, 0.0, 0.6));
  return c;
}

// The empty channel: phosphor static with a hooded, faceless bust.
Rgb placeholder_shade(double x, double y) {
  const Rgb ground{0.01, 0.04, 0.02};
  const Rgb green = hex_rgb(0x00ff41);
  // A fixed hash of the sample cell stands in for static.
  const auto cell =
      static_cast<unsigned>(static_cast<int>((x + 2) * 40) * 7919 + static_cast<int>((y + 2) * 40));
  // Depends on the position alone, so the static is the same on each drawing. The offset of 2
  // above keeps the cell numbers positive, as truncation would otherwise merge the cells on both
  // sides of zero. The unsigned products wrap by definition, and the first shift stays between 4
  // and 19.
  unsigned h = cell * 747796405u + 2891336453u;
  h = ((h >> ((h >> 28) + 4)) ^ h) * 277803737u;
  h = (h >> 22) ^ h;
  const double speck = (h & 0xFF) / 255.0;
  Rgb c = mix(ground, green, 0.05 + 0.07 * speck);
  // Scan lines every few pixels.
  if (std::fmod(y + 4, 0.125) < 0.03) c = mix(c, green, 0.08);
  const double d = bust_distance(x, y);
  if (d < 0) c = mix(c, green, 0.22);
  // Tests both sides of the edge, so the outline covers the fill and the ground alike.
  if (std::abs(d) < 0.025) c = mix(c, green, 0.6);
  return c;
}

// The index links each key to its bytes in `BuiltinImages::avatar_bytes`. Except for the last, a
// key is a portrait id, a dash and the kind of picture.
constexpr std::array<std::string_view, 13> kAvatarKeys = {
    "agt_architect-icon", "agt_architect-idle", "agt_engineer-icon", "agt_engineer-idle", "agt_lead-icon",
    "agt_lead-idle",      "agt_reviewer-icon",  "agt_reviewer-idle", "agt_scout-icon",    "agt_scout-idle",
    "agt_scribe-icon",    "agt_scribe-idle",    "vexil-placeholder"};

std::vector<std::uint8_t> draw_avatar(std::string_view key) {
  // Handled before the split, because this key also contains a dash and its first half matches no
  // portrait id.
  if (key == "vexil-placeholder")
    return encode_jpeg(render_rgb(kTallWidth, kTallHeight, placeholder_shade), kTallWidth, kTallHeight, 88);
  // Splits at the last dash: "agt_lead-icon" gives "agt_lead" and "icon". An "icon" becomes a
  // square PNG, any other kind a tall JPEG.
  const std::size_t dash = key.rfind('-');
  const std::string_view id = key.substr(0, dash);
  const std::string_view kind = key.substr(dash + 1);
  for (const PortraitStyle& style : kPortraits) {
    if (style.id != id) continue;
    const auto shade = [&](double x, double y) { return portrait_shade(style, x, y); };
    if (kind == "icon")
      return encode_png(render_rgb(kPortraitSize, kPortraitSize, shade), kPortraitSize, kPortraitSize);
    return encode_jpeg(render_rgb(kTallWidth, kTallHeight, shade), kTallWidth, kTallHeight, 88);
  }
  return {};
}

struct BuiltinImages {
  std::array<std::vector<std::uint8_t>, 6> portraits;      // by kPortraits
  std::array<std::vector<std::uint8_t>, 13> avatar_bytes;  // by kAvatarKeys
  std::vector<std::uint8_t> operator_idle;
};

// The static is built once, on first use, and C++ makes other threads wait for it meanwhile. That
// first caller pays for drawing all twenty pictures; later ones get the same object, so spans into
// it stay valid.
const BuiltinImages& builtin_images() {
  static const BuiltinImages images = [] {
    BuiltinImages out;
    for (std::size_t k = 0; k < kPortraits.size(); ++k) out.portraits[k] = draw_portrait(kPortraits[k]);
    for (std::size_t k = 0; k < kAvatarKeys.size(); ++k) out.avatar_bytes[k] = draw_avatar(kAvatarKeys[k]);
    out.operator_idle =
        encode_jpeg(render_rgb(kTallWidth, kTallHeight, operator_shade), kTallWidth, kTallHeight, 88);
    return out;
  }();
  return images;
}

// The spans point into the static `builtin_images` object, not into a copy. A picture that failed
// to encode keeps its entry, with empty bytes.
const std::vector<BuiltinAvatarImage>& avatar_table() {
  static const std::vector<BuiltinAvatarImage> table = [] {
    const BuiltinImages& images = builtin_images();
    std::vector<BuiltinAvatarImage> out;
    for (std::size_t k = 0; k < kAvatarKeys.size(); ++k)
      out.push_back(
          BuiltinAvatarImage{kAvatarKeys[k], std::span<const std::uint8_t>(images.avatar_bytes[k])});
    return out;
  }();
  return table;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> builtin_agent_portrait(std::string_view agent_id) {
  for (std::size_t k = 0; k < kPortraits.size(); ++k) {
    // The id is compared before the pictures are requested, so an unknown id does not set off the
    // drawing.
    if (kPortraits[k].id != agent_id) continue;
    const std::vector<std::uint8_t>& bytes = builtin_images().portraits[k];
    if (bytes.empty()) return std::nullopt;
    return std::span<const std::uint8_t>(bytes);
  }
  return std::nullopt;
}

const std::vector<BuiltinAvatarImage>& builtin_avatar_images() { return avatar_table(); }

std::optional<std::span<const std::uint8_t>> builtin_avatar_image(std::string_view key) {
  for (const BuiltinAvatarImage& image : builtin_avatar_images()) {
    if (image.key == key && !image.bytes.empty()) return image.bytes;
  }
  return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> builtin_operator_portrait() {
  const std::vector<std::uint8_t>& bytes = builtin_images().operator_idle;
  if (bytes.empty()) return std::nullopt;
  return std::span<const std::uint8_t>(bytes);
}

// Checks the size in the image header before decoding, so an oversized picture is refused before
// memory for its pixels is taken. The result keeps the proportions and is never larger than the
// source.
Result<std::string> encode_portrait_thumbnail(std::span<const std::uint8_t> bytes, int longest_side,
                                              int quality) {
  // The decoder takes the length as an int, so anything longer must be refused before the cast.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return fail_text("image data is empty or too large");
  }
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0) {
    return fail_text("unsupported or damaged image");
  }
  if (width <= 0 || height <= 0 || width > kMaxPortraitSide || height > kMaxPortraitSide ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPortraitPixels) {
    return fail_text("image is too large to decode");
  }
  // Asks for three channels whatever the source has, so the buffer is always RGB; `channels` only
  // reports the source's own count.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 3);
  if (pixels == nullptr) return fail_text("unsupported or damaged image");

  // Keeps the upper bound of the clamps below from falling under their lower bound of 1.
  longest_side = std::max(longest_side, 1);
  int out_w = width, out_h = height;
  const int longer = std::max(width, height);
  if (longer > longest_side) {
    // An 800 × 600 picture with a limit of 200 is scaled by 0.25 to 200 × 150. For 1000 × 2 the
    // height rounds to 0, and the clamp makes it 1.
    const double scale = static_cast<double>(longest_side) / longer;
    out_w = std::clamp(static_cast<int>(std::lround(width * scale)), 1, longest_side);
    out_h = std::clamp(static_cast<int>(std::lround(height * scale)), 1, longest_side);
  }
  std::vector<std::uint8_t> rgb;
  if (out_w == width && out_h == height) {
    rgb.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
  } else {
    rgb = resize_lanczos3(pixels, width, height, 3, out_w, out_h);
  }
  // Both branches have made their own copy by now, so the decoder's buffer can go before encoding.
  stbi_image_free(pixels);

  const std::vector<std::uint8_t> jpeg = encode_jpeg(rgb, out_w, out_h, std::clamp(quality, 1, 100));
  if (jpeg.empty()) return fail_text("JPEG encoding failed");
  return "data:image/jpeg;base64," + base64_encode(std::span<const std::uint8_t>(jpeg));
}

}  // namespace mossvane
