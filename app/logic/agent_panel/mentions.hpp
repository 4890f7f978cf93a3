// The files a prompt carries as context: its pasted and outside documents
// (held whole), its workspace documents and the files it mentions with "@"
// (read from the workspace), at most five, each cut to 8000 characters.
// Mentions are confined to the workspace: absolute paths, ".." and links
// that resolve outside are refused with a reason.
//
// Threads: the panel's overload on the interface thread, the others on
// any (the send resolves its mentions on a job). A mention reads at most
// `kMentionReadBytes` of its file, enough for 8000 characters and to know
// whether more follow, so a huge file costs no more than a small one.
// Nothing fails as a whole: each refused path is one `MentionError`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

inline constexpr std::size_t kMaxFileContexts = 5;
inline constexpr std::size_t kFileContextChars = 8000;
inline constexpr std::size_t kMentionReadBytes = 32'008;

enum class MentionErrorKind : std::uint8_t { Empty, Absolute, EscapesWorkspace, Missing, NotAFile, Io };

struct MentionError {
  std::string mention;
  std::string message;
  MentionErrorKind kind = MentionErrorKind::Empty;
  bool operator==(const MentionError&) const = default;
};

struct ResolvedContext {
  std::vector<FileContext> file_contexts;
  std::vector<MentionError> errors;
  std::vector<std::string> omitted;
};

// The "@" mentions of a prompt, in order of first appearance, without
// trailing punctuation; tokens holding a second "@" are no mentions.
std::vector<std::string> parse_file_mentions(std::string_view prompt);

// ---- the @ menu --------------------------------------------------------------------

// The query of the mention being typed at the end of a composer text: the
// last word (after the last white space) when it begins with "@" and the
// rest holds none of @ " ' ) , : ; ] }, backslashes turned into "/",
// lower-cased. None when the last word is no mention.
std::optional<std::string> mention_query(std::string_view text);
// A workspace path's score against a query (1 for an empty query; 1000
// equal, 800 path prefix, 650 base-name prefix, 400 contained, 120 in
// order), less its byte length up to 120; none when it does not match.
std::optional<std::int32_t> score_mention_path(std::string_view path, std::string_view query);
// The best 8 paths, by score and then by path.
std::vector<std::string> mention_candidates(const std::vector<std::string>& paths, std::string_view query);
// The @ menu's candidates for `query` from the panel's file index, worked
// out again only when the query or the index changed since the last call.
const std::vector<std::string>& kept_mention_candidates(AgentPanel& panel, std::string_view query);
// The text with its last word replaced by "@", the path and one space.
std::string accept_mention(std::string_view text, std::string_view path);

// The file contexts of the foreground conversation's documents and of the
// prompt's mentions, read below `workspace`.
ResolvedContext resolve_file_mention(const AgentPanel& panel, const std::filesystem::path& workspace,
                                     std::string_view prompt);
// The same for the documents given (any thread).
ResolvedContext resolve_file_mention(const std::vector<ContextAttachment>& documents,
                                     const std::filesystem::path& workspace, std::string_view prompt);

}  // namespace mossvane
