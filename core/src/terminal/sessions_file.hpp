// The terminal tabs of one workspace on disk: ".mossvane/terminal-sessions.json".
//
// Read strictly: each object may also be written in array form (values in
// the order of the fields), unknown keys are skipped, and a key given twice,
// a wrong type, a missing `id` or `name`, or text after the document make the
// whole text unreadable. Written in the two-space pretty layout, keys in the
// order of the fields, with no line break after the last brace.
//
// The parser and the writer are pure functions; the file functions read and
// write the disk and belong on a job thread. Any thread.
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

struct TerminalSessionsRead {
  // Empty for a missing or unreadable file.
  TerminalSessionsDoc doc;
  // The file could not be read and was kept aside as "<name>.bad":
  // "terminal-sessions.json could not be read (<reason>); it was kept as <name>".
  std::optional<std::string> kept_aside;
  // The file could not be read nor moved out of the way: it must not be
  // written over, and this says why.
  std::optional<std::string> keep_off;
};

// The workspace's file, read as the loader needs it. A missing file is an
// empty document; a file that cannot be read or parsed is set aside before
// anything can replace it.
TerminalSessionsRead read_terminal_sessions_file(const std::filesystem::path& workspace_root);

// Writes the document to the workspace's file, creating its folder, through
// a temporary file. Refuses a ".mossvane" that is a symbolic link. The error
// text is the reason the save failed ("<path>: <system text>").
Status write_terminal_sessions_file(const std::filesystem::path& workspace_root,
                                    const TerminalSessionsDoc& doc);

}  // namespace mossvane
