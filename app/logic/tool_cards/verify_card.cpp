/*
 * Reads a verification answer line by line, collecting its parts and setting marker flags, and
 * then derives one verdict from them. One line can fill several fields, since the checks after the
 * command test do not exclude each other. The status word relies on a fixed precedence among the
 * flags and the exit text.
 */
#include "tool_cards/verify_card.hpp"

#include "base/utf8.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

VerificationParse parse_verification(std::string_view text) {
  VerificationParse v;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = next;
    v.lines.push_back(line);
    const std::string_view t = trim_unicode(line);
    // A later command replaces an earlier one. Skipping the rest keeps words in the command, such
    // as "verification" or "FAILED", from counting as a headline or marker.
    if (t.starts_with("$ ")) {
      v.command = std::string(t.substr(2));
      continue;
    }
    // The first matching line stays the headline.
    if (!v.headline) {
      for (std::string_view key : {"verification", "Verification", "mission can be completed", "Not executed",
                                   "optional intermediate"}) {
        if (t.find(key) != std::string_view::npos) {
          v.headline = t;
          break;
        }
      }
    }
    if (t.starts_with("==>")) v.steps.push_back(trim_unicode(t.substr(3)));
    if (t.size() >= 8 && (t.starts_with("Warning:") || t.starts_with("warning:"))) v.warnings.push_back(t);
    if (t.starts_with("exit ") || t.starts_with("[exit ") || t.starts_with("[killed")) {
      std::string_view e = t;
      while (!e.empty() && (e.front() == '[' || e.front() == ']')) e.remove_prefix(1);
      while (!e.empty() && (e.back() == '[' || e.back() == ']')) e.remove_suffix(1);
      v.exit = std::string(e);
    }
    if (t.find("PASSED") != std::string_view::npos || t == "PASS" || t.starts_with("OK ")) v.passed = true;
    if (t.find("FAILED") != std::string_view::npos || t == "FAIL" ||
        t.find("exit 1") != std::string_view::npos)
      v.failed = true;
    if (t.find("Not executed") != std::string_view::npos ||
        t.find("gate registered") != std::string_view::npos)
      v.gate = true;
  }
  return v;
}

bool verification_failed(const VerificationParse& v) {
  if (v.failed) return true;
  if (!v.exit) return false;
  // "exit code 0" lacks "exit 0" but ends with " 0", so it does not fail; "exit 2" and "killed
  // after 5000ms" meet neither test and fail.
  return v.exit->find("exit 0") == std::string::npos && !v.exit->ends_with(" 0");
}

std::string_view verification_status_word(const VerificationParse& v) {
  // Failure is tested first, so a PASSED line cannot hide a failed one.
  if (verification_failed(v)) return "failed";
  if (v.passed) return "passed";
  if (v.gate) return "registered";
  return "completed";
}

std::string verification_step_shown(std::string_view step) {
  // If there is no duration, cut is npos and the whole step is kept.
  const std::size_t cut = step.find("   (");
  return ellipsize_end(trim_unicode(step.substr(0, cut)), 130);
}

}  // namespace mossvane
