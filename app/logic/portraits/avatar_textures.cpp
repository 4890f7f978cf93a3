/*
 * Chooses the picture shown for the focused agent and does the background decoding behind it. The
 * choice walks the expressions through a cache and asks an AvatarTextureLoader for what the cache
 * lacks. Loads keep their state in AvatarLoads or PortraitSlotLoad: a start call copies what the
 * job needs, the job reads and decodes without touching that state, and a handed-back closure
 * applies the result. In AvatarLoads a name goes from pending to decoded or missing, and the
 * generation number tells whether a late result still counts.
 */
#include "portraits/avatar_textures.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "brain/agent_cards.hpp"
#include "portraits/avatar_paths.hpp"
#include "roster/portraits.hpp"
#include "widgets/portraits.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Zero makes limit_image_side return its image untouched. The slot pictures are decoded with it so
// that portrait_sized scales first and the card's limit is applied last.
constexpr int kNoSideLimit = 0;

// `code` must be below kPortraitExpressions.size(), and the table must keep the order of the
// AvatarExpression values, which are cast to this index.
std::string_view expression_word(std::size_t code) { return kPortraitExpressions[code]; }

// One expression's outcome: its own picture, else the idle picture (or,
// for idle itself, the icon), else the icon.
TextureLoad expression_outcome(AvatarTextureLoader& loader, const fs::path& root, const std::string& id,
                               std::string_view word) {
  const std::string prefix = "agent-avatar-" + id;
  TextureLoad own = loader.load_avatar_texture(
      agent_expression_path(root, id, word), id + "-" + std::string(word), prefix + "-" + std::string(word));
  // Pending returns here as well, so a fallback is tried only once the expression's own picture is
  // known to be missing.
  if (own.state != TextureLoad::State::Missing) return own;
  if (word == "idle") return agent_avatar_texture(loader, root, id);
  // The same idle file and key are registered under a name that carries the expression asked for,
  // such as "agent-avatar-x-idle-fallback-modify".
  TextureLoad idle = loader.load_avatar_texture(agent_expression_path(root, id, "idle"), id + "-idle",
                                                prefix + "-idle-fallback-" + std::string(word));
  if (idle.state != TextureLoad::State::Missing) return idle;
  return agent_avatar_texture(loader, root, id);
}

std::optional<std::vector<std::uint8_t>> read_capped(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxAvatarFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The buffer is sized from the earlier check, so a file that has grown since is read only up to
  // that size.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  // A file that shrank in the meantime sets the end and fail bits but not bad, so it gets this far
  // and the buffer is cut to the bytes that arrived.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Decodes to four channels when the declared size is within bounds.
std::optional<DecodedImage> decode_checked(std::span<const std::uint8_t> bytes, int max_side) {
  const std::optional<ImageSize> declared = declared_image_size(bytes);
  if (!declared || declared->width <= 0 || declared->height <= 0) return std::nullopt;
  // Both sides are widened before multiplying, since the product of two large ints could overflow.
  // 9000 × 9000 gives 81,000,000, above the limit of 67,108,864; a picture exactly at the limit
  // still passes.
  if (static_cast<std::uint64_t>(declared->width) * static_cast<std::uint64_t>(declared->height) >
      kMaxAvatarPixels)
    return std::nullopt;
  auto decoded = decode_rgba(bytes);
  if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
  return limit_image_side(std::move(*decoded), max_side);
}

std::optional<DecodedImage> decode_builtin(std::optional<std::span<const std::uint8_t>> bytes, int max_side) {
  if (!bytes) return std::nullopt;
  return decode_checked(*bytes, max_side);
}

std::optional<DecodedImage> portrait_sized(std::optional<DecodedImage> image, int max_side) {
  if (!image) return std::nullopt;
  DecodedImage sized = resize_rgba(*image, portrait_texture_size(ImageSize{image->width, image->height}));
  return limit_image_side(std::move(sized), max_side);
}

std::optional<DecodedImage> read_slot_file(const std::optional<fs::path>& dir, const char* name,
                                           int max_side) {
  if (!dir) return std::nullopt;
  auto bytes = read_capped(*dir / name);
  if (!bytes) return std::nullopt;
  return portrait_sized(decode_checked(*bytes, kNoSideLimit), max_side);
}

}  // namespace

TextureLoad agent_avatar_texture(AvatarTextureLoader& loader, const fs::path& root,
                                 std::string_view agent_id) {
  const std::string id(agent_id);
  return loader.load_avatar_texture(agent_icon_path(root, id), id + "-icon", "agent-avatar-" + id);
}

std::optional<TextureRef> focused_agent_avatar(ExpressionCache& cache, const std::optional<Agent>& agent,
                                               const std::optional<fs::path>& root, AvatarExpression activity,
                                               AvatarTextureLoader& loader) {
  if (!root || !agent) return std::nullopt;
  const auto first = static_cast<std::size_t>(activity);
  // The wanted expression goes first and the rest follow by code: with seven expressions and
  // `first` 2 the order is 2, 0, 1, 3, 4, 5, 6.
  std::vector<std::size_t> order{first};
  for (std::size_t code = 0; code < kPortraitExpressions.size(); ++code) {
    if (code != first) order.push_back(code);
  }
  for (std::size_t code : order) {
    const std::string key = agent->id + ":" + std::string(expression_word(code));
    auto hit = cache.find(key);
    // An entry that holds no texture is a hit too. It skips the loader and the walk moves on to
    // the next expression.
    if (hit == cache.end()) {
      const TextureLoad outcome = expression_outcome(loader, *root, agent->id, expression_word(code));
      // Still on its way: this frame shows nothing rather than a picture
      // the next frame would replace.
      if (outcome.state == TextureLoad::State::Pending) return std::nullopt;
      // Only settled outcomes get here. The texture may be the idle picture or the icon, stored
      // under the key of the expression that was asked for.
      hit = cache.insert_or_assign(key, outcome.texture).first;
    }
    if (hit->second) return hit->second;
  }
  return std::nullopt;
}

DecodedImage limit_image_side(DecodedImage image, int max_side) {
  if (max_side <= 0 || (image.width <= max_side && image.height <= max_side)) return image;
  const double scale =
      std::min(static_cast<double>(max_side) / image.width, static_cast<double>(max_side) / image.height);
  // Rounding down can take a thin side to 0, so each side is held to at least 1: 5000 × 1 limited
  // to 100 has scale 0.02 and becomes 100 × 1.
  const ImageSize to{std::clamp(static_cast<int>(std::floor(image.width * scale)), 1, max_side),
                     std::clamp(static_cast<int>(std::floor(image.height * scale)), 1, max_side)};
  return resize_rgba(image, to);
}

std::optional<DecodedImage> decode_first_image(const std::vector<fs::path>& candidates, std::string_view key,
                                               int max_side) {
  for (const fs::path& candidate : candidates) {
    auto bytes = read_capped(candidate);
    if (!bytes) continue;
    if (auto image = decode_checked(*bytes, max_side)) return image;
  }
  if (key.empty()) return std::nullopt;
  return decode_builtin(builtin_avatar_image(key), max_side);
}

void start_avatar_load(AvatarLoads& loads, const PanelJobs<AvatarLoads>& jobs,
                       std::vector<fs::path> candidates, std::string key, const std::string& name) {
  // A name in any of the four collections starts nothing, so a miss stays a miss until one of the
  // forget calls removes it.
  if (loads.pending.contains(name) || loads.decoded.contains(name) || loads.loaded.contains(name) ||
      loads.missing.contains(name))
    return;
  // Copied here because the job runs on another thread and must not read `loads`.
  const std::uint64_t generation = loads.generation;
  const int max_side = loads.max_side;
  auto job = [jobs, candidates = std::move(candidates), key = std::move(key), name, generation, max_side] {
    // The shared pointer lets the closure below move the pixels out, which a plain capture in a
    // non-mutable lambda would not allow.
    auto image = std::make_shared<std::optional<DecodedImage>>(decode_first_image(candidates, key, max_side));
    jobs.hand_back([image, name, generation](AvatarLoads& l) {
      // The generation is compared first, so a stale result leaves alone a pending entry of the
      // same name that was started after the reset.
      if (l.generation != generation || !l.pending.erase(name)) return;
      if (*image) {
        l.decoded.insert_or_assign(name, std::move(**image));
      } else {
        l.missing.insert(name);
      }
    });
    jobs.waker->request_repaint();
  };
  // Entered before the job starts, because a result whose name is not pending is thrown away.
  loads.pending.insert(name);
  // A load that cannot start counts as missing rather than pending forever.
  if (!jobs.start(std::move(job))) {
    loads.pending.erase(name);
    loads.missing.insert(name);
  }
}

void forget_avatar_texture(AvatarLoads& loads, const std::string& name) {
  loads.loaded.erase(name);
  loads.missing.erase(name);
  loads.decoded.erase(name);
}

// `generation` must differ from those of loads still running. With a repeated number, a name
// started again would accept the result of its earlier load.
void forget_avatar_loads(AvatarLoads& loads, std::uint64_t generation) {
  loads.generation = generation;
  loads.pending.clear();
  loads.decoded.clear();
  loads.loaded.clear();
  loads.missing.clear();
}

PortraitSlotImages read_portrait_slot_images(const std::optional<fs::path>& dir, int max_side) {
  PortraitSlotImages out;
  out.operator_file = read_slot_file(dir, "operator.png", max_side);
  out.operator_builtin = portrait_sized(decode_builtin(builtin_operator_portrait(), kNoSideLimit), max_side);
  out.agent_file = read_slot_file(dir, "agent.png", max_side);
  out.placeholder_builtin =
      portrait_sized(decode_builtin(builtin_avatar_image("vexil-placeholder"), kNoSideLimit), max_side);
  return out;
}

bool start_portrait_slot_load(PortraitSlotLoad& load, const PanelJobs<PortraitSlotLoad>& jobs,
                              std::uint64_t revision, int max_side) {
  if (load.busy || load.revision == revision) return false;
  // Kept so that a refused start can put it back; otherwise this revision would count as read and
  // the next call would not try again.
  const std::optional<std::uint64_t> before = load.revision;
  load.revision = revision;
  load.busy = true;
  auto job = [jobs, max_side] {
    auto images =
        std::make_shared<PortraitSlotImages>(read_portrait_slot_images(portraits_dir_path(), max_side));
    jobs.hand_back([images](PortraitSlotLoad& l) {
      l.busy = false;
      l.ready = std::move(*images);
    });
    jobs.waker->request_repaint();
  };
  if (!jobs.start(std::move(job))) {
    load.busy = false;
    load.revision = before;
    return false;
  }
  return true;
}

}  // namespace mossvane
