// Which picture the focused agent shows: the expression cache rule over a
// texture loader, and the loads behind the real loader: image files are
// read and decoded on jobs (their declared size checked before any pixel
// is decoded, both sides limited to what the graphics card takes) and
// uploaded by a later frame; pictures that could not be loaded are
// remembered, so nothing is looked for twice.
//
// `focused_agent_avatar` and the `AvatarLoads` calls: interface thread.
// `decode_first_image` and `read_portrait_slot_images`: job threads.
// Nothing fails: a missing or broken picture is none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/image_prep.hpp"
#include "portraits/agent_activity.hpp"
#include "roster/agent.hpp"
#include "services/panel_jobs.hpp"
#include "widgets/texture_ref.hpp"

namespace mossvane {

// Pictures larger than this (declared width × height) are not decoded.
inline constexpr std::uint64_t kMaxAvatarPixels = 64ull * 1024 * 1024;
// Picture files larger than this are not read.
inline constexpr std::uintmax_t kMaxAvatarFileBytes = 64ull << 20;

// What a load gave this frame: still on its way, a texture, or nothing.
struct TextureLoad {
  enum class State : std::uint8_t { Pending, Loaded, Missing };
  State state = State::Missing;
  std::optional<TextureRef> texture;

  static TextureLoad pending() { return {State::Pending, std::nullopt}; }
  static TextureLoad missing() { return {State::Missing, std::nullopt}; }
  static TextureLoad loaded(TextureRef texture) { return {State::Loaded, texture}; }
};

class AvatarTextureLoader {
 public:
  virtual ~AvatarTextureLoader() = default;
  // The picture stored under `path` or one of its siblings
  // (`avatar_candidate_paths`), else the built-in picture of `key`,
  // registered as `name`. A path of none tries the built-in alone.
  virtual TextureLoad load_avatar_texture(const std::optional<std::filesystem::path>& path,
                                          std::string_view key, const std::string& name) = 0;
};

// "agent id:expression word" → the picture found, or none when nothing
// could be loaded.
using ExpressionCache = std::map<std::string, std::optional<TextureRef>>;

// The agent's icon: its "-icon" file, else its built-in icon, as
// "agent-avatar-{id}".
TextureLoad agent_avatar_texture(AvatarTextureLoader& loader, const std::filesystem::path& root,
                                 std::string_view agent_id);

// The focused agent's picture for `activity`: that expression, else the
// others in code order; each expression's outcome is kept in `cache`
// (misses too). None without a root or an agent, or while the first
// expression that needs loading is still on its way.
std::optional<TextureRef> focused_agent_avatar(ExpressionCache& cache, const std::optional<Agent>& agent,
                                               const std::optional<std::filesystem::path>& root,
                                               AvatarExpression activity, AvatarTextureLoader& loader);

// ---- the loads behind the window's loader ----------------------------------

// The first candidate that reads and decodes, else the built-in `key`
// (empty: none), as four-channel pixels no side of which exceeds
// `max_side`. Files over 64 MiB and pictures declaring over 64 M pixels
// are passed over unread or undecoded.
std::optional<DecodedImage> decode_first_image(const std::vector<std::filesystem::path>& candidates,
                                               std::string_view key, int max_side);

// The image scaled (three-lobe Lanczos) so neither side exceeds
// `max_side`, the aspect ratio kept; unchanged when it fits.
DecodedImage limit_image_side(DecodedImage image, int max_side);

struct AvatarLoads {
  int max_side = 4096;  // the graphics card's limit, set by the window
  std::uint64_t generation = 0;
  std::set<std::string> pending;
  std::map<std::string, DecodedImage> decoded;  // waiting for their upload
  std::set<std::string> loaded;
  std::set<std::string> missing;
};

// Starts the decode of `name` unless it is known or on its way.
void start_avatar_load(AvatarLoads& loads, const PanelJobs<AvatarLoads>& jobs,
                       std::vector<std::filesystem::path> candidates, std::string key,
                       const std::string& name);
// Forgets what was loaded under `name` (its picture changed on disk), so
// the next load reads the file again.
void forget_avatar_texture(AvatarLoads& loads, const std::string& name);
// Forgets every outcome (the pictures on disk may have changed); loads
// still on their way are dropped when they arrive.
void forget_avatar_loads(AvatarLoads& loads, std::uint64_t generation);

// ---- the portrait slots ----------------------------------------------------

// The decoded pictures of the four slots, in slot order, each at most 512
// high and within `max_side`.
struct PortraitSlotImages {
  std::optional<DecodedImage> operator_file;
  std::optional<DecodedImage> operator_builtin;
  std::optional<DecodedImage> agent_file;
  std::optional<DecodedImage> placeholder_builtin;
};

// Reads "operator.png" and "agent.png" of `dir` (none: no folder) and
// decodes the built-in operator and placeholder pictures.
PortraitSlotImages read_portrait_slot_images(const std::optional<std::filesystem::path>& dir, int max_side);

struct PortraitSlotLoad {
  // The settings' portrait revision last asked for (none: never).
  std::optional<std::uint64_t> revision;
  bool busy = false;
  std::optional<PortraitSlotImages> ready;  // waiting for their upload
};

// Starts reading the slots when `revision` differs from the one asked
// for last and no read is on its way; true when one started.
bool start_portrait_slot_load(PortraitSlotLoad& load, const PanelJobs<PortraitSlotLoad>& jobs,
                              std::uint64_t revision, int max_side);

}  // namespace mossvane
