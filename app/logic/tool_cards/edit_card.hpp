// What the edit cards show: the split of an Edit or Write result into its
// summary and diff lines, the choice between the patch card and the
// nothing-changed card for ApplyPatch and MultiEdit, and the recovery
// lines of a rejected or failed edit.
//
// Any thread; pure, every text a slice of the result. Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "theme/colour.hpp"

namespace mossvane {

struct EditDiff {
  std::string_view summary;
  std::vector<std::string_view> lines;  // untrimmed
};
EditDiff split_edit_diff(std::string_view text);
inline constexpr std::size_t kDiffRowsShown = 200;
// The row tints: stronger in the dark theme.
Rgba diff_added_tint(bool dark);
Rgba diff_removed_tint(bool dark);

enum class PatchCardChoice : std::uint8_t { Patch, NothingChanged };
// A refusal, a rejected patch or a failed multi-edit changed nothing, and
// neither did an answer without numbered lines, unless the tool says it
// applied the change (a patch that only deletes files has no context).
PatchCardChoice patch_card_choice(std::string_view text);

inline constexpr std::size_t kPatchLinesShown = 80;
inline constexpr std::size_t kPatchRowsWithoutScroll = 16;
inline constexpr std::size_t kPatchTrailerLines = 2;
inline constexpr std::size_t kRecoveryLinesShown = 12;
// The lines of a display text holding something other than white space,
// each keeping its leading white space.
std::vector<std::string_view> recovery_lines(std::string_view display);

}  // namespace mossvane
