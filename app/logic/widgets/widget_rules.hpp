// The pure rules behind the shared widgets: which files open outside the
// editor, where a new file-tree entry goes, which buttons a campaign card
// offers, the icon glyph of an achievement, popup menu widths and meter
// geometry. The drawing lives in app/src/widgets.
//
// Any thread; pure functions. Never fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prompt/system_prompt.hpp"

namespace mossvane {

// Icon font (Phosphor, regular) code points the chrome uses.
namespace glyph {
inline constexpr char32_t kSidebarSimple = 0xEC24;
inline constexpr char32_t kStack = 0xE466;
inline constexpr char32_t kMagnifyingGlass = 0xE30C;
inline constexpr char32_t kX = 0xE4F6;
inline constexpr char32_t kFolderPlus = 0xE258;
inline constexpr char32_t kSignOut = 0xE42A;
inline constexpr char32_t kClockCounterClockwise = 0xE1A0;
inline constexpr char32_t kClock = 0xE19A;
inline constexpr char32_t kBug = 0xE5F4;
inline constexpr char32_t kRobot = 0xE762;
inline constexpr char32_t kFiles = 0xE710;
inline constexpr char32_t kGitBranch = 0xE278;
inline constexpr char32_t kBrain = 0xE74E;
inline constexpr char32_t kCards = 0xE0F8;
inline constexpr char32_t kSparkle = 0xE6A2;
inline constexpr char32_t kUsersThree = 0xE68E;
inline constexpr char32_t kBroadcast = 0xE0F2;
inline constexpr char32_t kPuzzlePiece = 0xE596;
inline constexpr char32_t kDeviceMobile = 0xE1E0;
inline constexpr char32_t kGitDiff = 0xE27C;
inline constexpr char32_t kTrophy = 0xE67E;
inline constexpr char32_t kGitFork = 0xE27E;
inline constexpr char32_t kGithubLogo = 0xE576;
inline constexpr char32_t kWarning = 0xE4E0;
inline constexpr char32_t kDownloadSimple = 0xE20C;
inline constexpr char32_t kLockSimple = 0xE308;
inline constexpr char32_t kFolderOpen = 0xE256;
inline constexpr char32_t kPlug = 0xE946;
inline constexpr char32_t kTrash = 0xE4A6;
inline constexpr char32_t kCheckCircle = 0xE184;
inline constexpr char32_t kCircle = 0xE18A;
}  // namespace glyph

// A code point as UTF-8.
std::string glyph_text(char32_t code_point);

// The extensions opened with the desktop's application instead of the
// editor (ASCII case ignored); false without an extension and for every
// name the desktop opener refuses (those open in the editor as binary).
bool is_external_file_type(const std::filesystem::path& path);

// Where the file tree creates a new entry.
std::filesystem::path entry_target_folder(const std::optional<std::filesystem::path>& entry, bool is_folder,
                                          const std::filesystem::path& fallback);

// Campaign card buttons, in display order.
enum class CampaignCardAction : std::uint8_t { OpenReport, LaunchToTest, Ship, Abort, Start, Resume, Delete };
std::vector<CampaignCardAction> campaign_card_actions(const std::optional<std::string>& report,
                                                      prompt::CampaignState state, bool busy, bool startable);

// The glyph of an achievement's icon name (the trophy for unknown names).
char32_t achievement_icon_glyph(std::string_view name);

// The width of a popup menu: the widest label + 18, at least `min`, at
// most `max`. `measure` gives a label's one-line width.
float menu_width_for_items(const std::function<float(std::string_view)>& measure,
                           const std::vector<std::string>& labels, float min, float max);
inline constexpr float kMenuMinWidth = 96.0f;
inline constexpr float kMenuMaxWidth = 280.0f;

// The filled length of a meter `width` × `height` at `fraction` (clamped to
// 0..1): 0 for nothing, else at least the height, at most the width.
float meter_fill_width(float width, float height, float fraction);
// Corner radius of a meter: round(height / 2), clamped to 0..255.
float meter_corner_radius(float height);

// A row of the skills install wizard's checklist.
struct ChecklistRow {
  std::string title;
  std::string detail;
  bool ok = false;
};
ChecklistRow checklist_row_new(std::string_view title, std::string_view detail, bool ok);

// The count shown on a badge: "999+" above 999.
std::string badge_text(std::uint64_t count);

// A record id's short form: ids under 13 characters whole, else the first
// 8 characters after its last underscore (when 6 or more follow it) or its
// first 8, with an ellipsis on the cut side.
std::string short_id_label(std::string_view id);

}  // namespace mossvane
