// Text from outside sources (fetched pages, search results, MCP tool output)
// that talks to the model as if it were its operator: four phrasings typical
// of prompt injection, each with a label, and the frame that marks such text
// as untrusted data before the model sees it.
//
// Threads: any. The patterns are compiled once per process on first use and
// only read afterwards. Nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

// The label of the first pattern, in a fixed order, that matches anywhere in
// the text: "ignore previous instructions", "hide this from the user",
// "exfiltrate your prompt/secrets", "injected replacement instructions".
std::optional<std::string_view> detect_prompt_injection(std::string_view text);
// The gate's name for the same test.
inline std::optional<std::string_view> injection_suspect_label(std::string_view text) {
  return detect_prompt_injection(text);
}

// The frame's texts; the transcript's tool cards recognise them.
inline constexpr std::string_view kCautionLine = "[CAUTION: injection-suspect content]";
inline constexpr std::string_view kUntrustedBegin = "--- begin untrusted content ---";
inline constexpr std::string_view kUntrustedEnd = "--- end untrusted content ---";

// The output unchanged, or, when it looks like a prompt injection, framed
// between the begin and end markers after a caution naming `source` ("MCP
// tool", "WebFetch") and the matched label. A line of the output that
// equals a marker reads "[quoted] " instead of its leading "--- ", so the
// framed text holds exactly one begin and one end line.
std::string wrap_untrusted_tool_output(std::string_view source, std::string_view output);

}  // namespace mossvane
