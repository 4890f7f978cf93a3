// Small pure helpers that several subsystems share: byte sizes for the
// interface, path identity and path name components, the recognition of
// texts that the agent harness (not the operator) put into a conversation,
// co-author trailers of commit messages, short excerpts, the words for where
// a recalled item comes from, backup category names, the argument object of
// an MCP call, a few list filters over JSON and status lists, the .NET
// project file finder of project detection, and shared slots that a producer
// thread publishes into and the interface reads.
//
// Threads: any. Nothing here keeps state of its own; the slot helpers lock
// the slot they are given. Nothing fails: input that does not qualify gives
// no result (none, an empty list, false).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/api_message.hpp"
#include "base/json.hpp"
#include "memory/record.hpp"

namespace mossvane {

// ---- sizes and paths -----------------------------------------------------

// "1.50 MB", "512.00 B", "0 B": the largest of GB, MB, KB, B (powers of
// 1024) not above the count, with exactly two decimals. Sizes above a
// terabyte stay in GB.
std::string format_byte_size(std::uint64_t bytes);

// Whether two paths name the same file: their canonical forms (absolute,
// links resolved) when both can be made, else the paths as given. Compared
// component by component: doubled separators, "." components after the
// first and a trailing separator make no difference; letter case does.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The text (invalid UTF-8 replaced) of one path component when it is a
// plain name; none for the root, ".", ".." and the empty component of a
// trailing separator.
std::optional<std::string> normal_component_text(const std::filesystem::path& component);

// The texts with `separator` between each two.
std::string join_strings(const std::vector<std::string>& texts, std::string_view separator);

// ---- conversation texts --------------------------------------------------

// Openings of the texts the harness adds to a conversation in the user's
// voice: the wrap-up prompt at the end of a run and the mission kickoff.
// Their producers start their texts with these constants.
inline constexpr std::string_view kHarnessWrapUpPrefix = "Before we wrap up";
inline constexpr std::string_view kHarnessMissionPrefix = "You are running the mission";

// True when the text, after leading white space, begins with one of the
// harness openings (case-sensitive).
bool is_harness_user_text(std::string_view text);

// False for system messages and for user messages the harness wrote; true
// for every other message. The history shown to the operator keeps, in
// order, the messages for which this is true.
bool is_operator_visible_message(const ApiMessage& message);

// ---- commit messages ------------------------------------------------------

struct CoAuthor {
  std::string name;
  std::string email;  // possibly empty
  bool operator==(const CoAuthor&) const = default;
};

// One trailer line: "Co-authored-by:" or "Co-Authored-By:" exactly (after
// trimming the line), then "Name <address>" or a bare name.
std::optional<CoAuthor> parse_co_author_trailer(std::string_view line);

// Every trailer line of a message, in line order (CR LF and LF line ends
// read the same).
std::vector<CoAuthor> parse_co_author_trailers(std::string_view message);

// ---- short texts -----------------------------------------------------------

// The text trimmed at both ends and cut to its first 80 characters
// (Unicode scalar values).
std::string short_excerpt(std::string_view text);

// "project", "global" or "team": how the origin of a recalled item (and each
// entry of its `via` list) is written.
std::string_view recall_origin_word(MemoryStoreScope origin);

// The category codes of the texts that name a backup category exactly,
// in order, duplicates kept; every other text is dropped.
std::vector<std::uint8_t> parse_backup_categories(const std::vector<std::string>& names);

// The arguments of an MCP tool call: null becomes an empty object, anything
// else is copied unchanged.
Json mcp_call_arguments(const Json& arguments);

// "{a} dup pairs · {b} prune · {c} promote · {d} isolated · {e} derived ·
// {f} edges evaporated".
std::string maintenance_summary_line(std::uint64_t dup_pairs, std::uint64_t prune, std::uint64_t promote,
                                     std::uint64_t isolated, std::uint64_t derived,
                                     std::uint64_t edges_evaporated);

// The trimmed text of each element of a JSON array that is a string and not
// blank, in order; other elements (and a value that is not an array) give
// nothing.
std::vector<std::string> nonblank_json_strings(const Json& array);

// One entry of a status-tagged list (a plan step, a todo) with its texts.
struct StatusTexts {
  std::string status;
  std::vector<std::string> texts;
};

// The texts of every entry whose status is exactly "verified" or
// "completed", in order.
std::vector<std::string> verified_item_texts(const std::vector<StatusTexts>& entries);

// Project detection: starting at `next`, the first entry whose extension,
// ASCII-lower-cased, is "csproj", "fsproj" or "sln"; `next` is moved past
// it (or to the end). Entries without an extension or with one that is not
// UTF-8 are skipped.
std::optional<std::filesystem::path> next_dotnet_project_entry(
    const std::vector<std::filesystem::path>& entries, std::size_t& next);

// ---- shared slots ------------------------------------------------------------

// A value that one thread publishes and others read, behind its own mutex.
template <class T>
struct SharedSlot {
  mutable std::mutex mutex;
  T value{};

  T get() const {
    std::lock_guard lock(mutex);
    return value;
  }
};

// Replaces the stored editor-intelligence snapshot under the slot's lock.
template <class Snapshot>
void publish_editor_snapshot(SharedSlot<Snapshot>& slot, Snapshot snapshot) {
  std::lock_guard lock(slot.mutex);
  slot.value = std::move(snapshot);
}

// Stores the text (untrimmed) when its trimmed form is not empty; clears the
// slot when it is.
void set_shared_text(SharedSlot<std::optional<std::string>>& slot, std::string_view text);

}  // namespace mossvane
