// The terminal tabs of one workspace on disk: ".mossvane/terminal-sessions.json".
//
// Read strictly: each object may also be written in array form (values in
// the order of the fields), unknown keys are skipped, and a key given twice,
// a wrong type, a missing `id` or `name`, or text after the document make the
// whole text unreadable. Written in the two-space pretty layout, keys in the
// order of the fields, with no line break after the last brace.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

struct TerminalSessionMeta {
  std::uint64_t id = 0;
  std::string name;
  bool custom_name = false;
  std::string profile = "cmd";
  friend bool operator==(const TerminalSessionMeta&, const TerminalSessionMeta&) = default;
};

struct TerminalSessionsDoc {
  std::optional<std::uint64_t> active_id;
  std::vector<TerminalSessionMeta> sessions;
  friend bool operator==(const TerminalSessionsDoc&, const TerminalSessionsDoc&) = default;
};

std::filesystem::path terminal_sessions_path(const std::filesystem::path& workspace_root);

Result<TerminalSessionsDoc> parse_terminal_sessions(std::string_view text);
std::string serialize_terminal_sessions(const TerminalSessionsDoc& doc);

}  // namespace mossvane
