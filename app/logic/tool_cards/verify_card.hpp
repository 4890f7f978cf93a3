// The parse and verdict of a Verify result: the command that ran, the
// headline about the gate, the "==>" checks, the warnings, the exit line
// and the pass, fail and not-executed markers.
//
// Any thread; pure, slices of the result except the owned command and exit
// texts. Nothing fails: a result without any recognised line is a green
// "completed".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme/colour.hpp"

namespace mossvane {

inline constexpr Rgba kVerifyGreen = rgb(57, 217, 138);
inline constexpr Rgba kVerifyAmber = rgb(255, 180, 84);
inline constexpr Rgba kVerifyRed = rgb(255, 107, 107);
inline constexpr std::size_t kVerifyStepsShown = 6;

struct VerificationParse {
  std::vector<std::string_view> lines;  // untrimmed
  std::optional<std::string> command;
  std::optional<std::string_view> headline;
  std::vector<std::string_view> steps;
  std::vector<std::string_view> warnings;
  std::optional<std::string> exit;
  bool passed = false;
  bool failed = false;
  bool gate = false;
};
VerificationParse parse_verification(std::string_view text);

// A failure marker wins; else a non-zero exit line fails.
bool verification_failed(const VerificationParse& v);
// "failed", "passed", "registered" or "completed".
std::string_view verification_status_word(const VerificationParse& v);
// A check as shown: up to three spaces and "(" (its duration), trimmed,
// at most 130 characters.
std::string verification_step_shown(std::string_view step);

}  // namespace mossvane
