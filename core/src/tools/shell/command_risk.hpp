// Command risk and the command allowlist: pure checks on a shell command line
// (does it reach the network, is it catastrophic, which risk class does it
// belong to) and the project's list of command prefixes the operator allowed
// for good. Nothing here runs or parses the shell: the checks work on the
// segments and words of the text and on regular expressions.
//
// The allowlist file lives in the repository's `.mossvane/agent/` folder, so
// a cloned repository could ship one that pre-approves commands. It counts
// only while a per-user trust record holds its exact content (see
// store/trust_store.hpp); `save_command_allowlist` writes the file and that record
// together, and any other change to the file makes the list read as empty
// until the operator trusts it again.
//
// Threads: every function may be called from any thread. The regular
// expressions are compiled once, on first use. The checks never fail; the
// allowlist reader turns every failure into the empty list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

// The text cut at every ';', '&', '|' and line feed.
std::vector<std::string_view> command_segments(std::string_view command);

// The part of a word after its last '/' or '\', ASCII letters lower-cased.
std::string normalize_command_word(std::string_view word);

// "reaches the network", "performs network access (fetch/install/clone)" or none.
std::optional<std::string> network_egress_reason(std::string_view command);

// The reason a command is refused in every mode, or none.
std::optional<std::string> catastrophic_reason(std::string_view command);

// A phrase completing "this command ..." ("deletes files", ...), or none.
// Besides the network, privileges, deletions, system settings, killed
// processes and lost git state, it names a command that reads a credential
// store or the program's profile (~/.ssh, ~/.aws, ~/.netrc, ~/.config/gh,
// ~/.config/mossvane, ...) and one that writes into a git folder (a
// redirection, a writing program or `cd` there) or changes git settings
// (`git config` with a value), whatever the sandbox mode: these are what a
// hostile command reaches for first, and the advisory mode confines nothing.
std::optional<std::string> classify_command_risk(std::string_view command);

// The refusal of a risky command (`reason` from `classify_command_risk`)
// that is not on the allowlist, where command approval is on and no operator
// is there to approve it.
std::string unapproved_command_refusal(std::string_view reason, std::string_view command);

// <project>/.mossvane/agent/command-allowlist.json
std::filesystem::path command_allowlist_path(const std::filesystem::path& project);

// The trust-record kind under which the allowlist's content is trusted.
inline constexpr std::string_view kCommandAllowlistTrustKind = "command-allowlist";

// The entries of the project's allowlist; empty when the file is missing,
// unreadable, not a JSON array of strings, or its content is not trusted.
std::vector<std::string> load_command_allowlist(const std::filesystem::path& project);

// The entries as the file holds them, trusted or not (for a trust prompt).
std::vector<std::string> read_command_allowlist_untrusted(const std::filesystem::path& project);

// Writes the list (pretty JSON, two-space indent) and records the content as
// trusted for this project.
Status save_command_allowlist(const std::filesystem::path& project, const std::vector<std::string>& entries);

// Records the file's current content as trusted (the operator accepted a
// repository's list).
Status trust_command_allowlist(const std::filesystem::path& project);

// Whether every segment with words starts with some entry's words. The first
// word must match exactly unless both it and the entry's first word are bare
// names (then letters compare case-insensitively); a segment holding "$(", a
// backtick, "<(", ">(" or a redirection is never allowed.
bool command_is_allowlisted(std::string_view command, const std::vector<std::string>& entries);

// The allowlist entry an "Always allow" answer records for a command: the
// program of its first non-blank segment (path stripped, lower-cased), plus
// its second word when that is a plain sub-command (letters, digits, '-';
// not a flag, a path or a URL). Empty when the command has no word.
std::string command_allowlist_key(std::string_view command);

// Adds the key (words lower-cased, single spaces) to the project's trusted
// allowlist unless it is already there; saving records the new content as
// trusted for this user. Entries of a file this user never trusted are not
// carried over (saving would trust them unseen). A file that cannot be read
// fails the call and stays as it is; one that is not a JSON list of texts is
// kept as "<name>.bad", the new list is saved, and an error naming both is
// returned.
Status remember_allowed_command(const std::filesystem::path& project, std::string_view key);

}  // namespace mossvane
