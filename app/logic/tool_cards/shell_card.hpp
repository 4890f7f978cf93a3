// What the shell card and the transcript's compact rows make of a Bash
// result (its parse, `parse_shell_result`, is the core's): the initial
// open state and the collapsed tail.
//
// Any thread; pure functions over the result text. Nothing fails: every
// line without a meaning of its own is an output line.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/shell/shell_result.hpp"

namespace mossvane {

// A failed command with at most 20 output lines starts open.
inline constexpr std::size_t kShellOpenLimit = 20;
bool shell_card_starts_open(const ShellResult& result);

// The collapsed card's tail: the indexes of the last four lines that are
// not blank, in output order.
inline constexpr std::size_t kShellTailLines = 4;
std::vector<std::size_t> shell_tail_lines(const ShellResult& result);

}  // namespace mossvane
