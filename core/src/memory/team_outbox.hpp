// The team brain folder and its outbox. ".mossvane-team/" in the workspace
// root is committed with the code (one pretty JSON file per shared memory
// record, team skills under "skills/"); writing a file there shares nothing
// by itself. A file to be shared is staged as a proposal in the local
// outbox ".mossvane/brain/team-outbox.json", which pins the approved bytes
// by their SHA-256 digest, so that publication commits exactly those bytes.
//
// Safety: a team path is only ever built from a canonical relative path
// that stays inside ".mossvane-team", a memory id becomes a file name only
// in the form the product generates, and nothing here follows a symbolic
// link inside the workspace: a linked ".mossvane-team" (or a link anywhere
// on a team path) is refused before anything is read or written.
//
// Threads: any worker thread (file I/O, the brain write lock). Never the
// interface thread.
// Failures: plain error texts (the messages the operator and the agent see);
// a failed operation never leaves a half-written outbox or record file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "memory/record.hpp"

namespace mossvane {

inline constexpr const char* kTeamOutboxFileName = "team-outbox.json";
inline constexpr const char* kTeamProposalKindMemory = "memory";
inline constexpr const char* kTeamProposalKindSkill = "skill";

// One staged file. Two proposals are the same only when all five members
// are equal (publication acknowledges by that equality).
struct TeamPublicationProposal {
  std::string id;
  std::string rel_path;  // canonical, "/" separators, inside ".mossvane-team"
  std::string revision;  // lowercase hex SHA-256 of the bytes at staging time
  std::string kind;      // "memory" or "skill"
  std::string created_at;

  bool operator==(const TeamPublicationProposal&) const = default;
};

struct TeamOutbox {
  std::uint32_t version = 1;  // written back as read; 0 when the member is missing
  std::vector<TeamPublicationProposal> proposals;
};

// root/.mossvane/brain/team-outbox.json
std::filesystem::path team_outbox_path(const std::filesystem::path& root);
// root/.mossvane-team
std::filesystem::path team_brain_dir(const std::filesystem::path& root);

// A missing file is a new outbox (version 1, no proposals). Errors:
// "Team outbox is unreadable: {error}".
Result<TeamOutbox> load_team_outbox(const std::filesystem::path& root);
// The outbox document: pretty JSON with a two-space indent and one newline.
std::string write_team_outbox(const TeamOutbox& outbox);
// Creates the brain folder when missing and replaces the file atomically.
Status save_team_outbox(const std::filesystem::path& root, const TeamOutbox& outbox);

// Backslashes become "/", leading "./" go; the result must be the team
// folder or a path inside it (folder name compared without ASCII case) and
// hold no "..". Refusal: "Team publication path `{path}` is outside .mossvane-team/."
Result<std::string> canonical_team_path(std::string_view path);

// Lowercase hexadecimal SHA-256 of the bytes (64 characters).
std::string team_content_revision(std::string_view bytes);

// The largest team file read; a record file is far smaller.
inline constexpr std::size_t kTeamFileSizeLimit = 16u * 1024u * 1024u;

// Reads `root`/`rel_path` (a canonical team path) without following any
// symbolic link below `root` (the error is ELOOP); only a regular file is
// read (ENOTSUP otherwise), of at most kTeamFileSizeLimit bytes (EFBIG).
Result<std::string> read_team_file_no_follow(const std::filesystem::path& root, std::string_view rel_path);

// Whether `team_dir` is usable as the team folder: missing, or a real folder
// (not a symbolic link, not a file).
Status check_team_dir_not_linked(const std::filesystem::path& team_dir);

// Stages the file at `root`/`rel_path`: hashes it (before the lock), then
// under the brain write lock drops any proposal with the same id and appends
// the new one. Returns the proposal stored.
Result<TeamPublicationProposal> make_team_proposal(const std::filesystem::path& root, std::string_view id,
                                                   std::string_view rel_path, std::string_view kind);

// Writes `team_dir`/{id}.json (pretty record and one newline) atomically,
// under the workspace's brain write lock, after checking that every record
// file already in the folder reads. Does not stage it.
Status write_team_memory_file(const std::filesystem::path& team_dir, const MemoryRecord& record);

}  // namespace mossvane
