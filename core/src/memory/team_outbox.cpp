/*
 * Stages files of the team folder in a local JSON outbox and writes memory records into that
 * folder. Staging runs from path canonicalisation through a no-follow read and a hash to a load,
 * edit and save of the outbox, the last three under one brain write lock. Loading matches a strict
 * parse tree to named slots, while saving builds a new document, so members that the reader skips
 * are gone after the next save. Loading and saving take no lock themselves: a caller that changes
 * the outbox must hold it across both.
 */
#include "memory/team_outbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/ascii.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/text_util.hpp"
#include "base/time.hpp"
#include "memory/ops.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOutboxUnreadable = "Team outbox is unreadable: ";

// The outbox is read by hand over the strict reader's tree, because both the
// object form and the positional (array) form are accepted, at every level.
struct MemberSlot {
  std::string_view name;
  const record::Node* value = nullptr;
};

// Fills `slots` from an object (by name; others skipped; a name given twice
// is an error) or an array (by position; surplus elements are an error).
Status collect_members(const record::Node& node, std::string_view what, std::span<MemberSlot> slots) {
  if (node.is_object()) {
    for (const auto& member : node.members) {
      for (auto& slot : slots) {
        if (slot.name != member.key) continue;
        // A filled slot means the key came before; the error points at the repeat. Unknown keys
        // match no slot, so this check does not see their repeats.
        if (slot.value) return record::duplicate_field(slot.name, member.key_pos);
        slot.value = &member.value;
      }
    }
    return ok();
  }
  if (node.is_array()) {
    // Too few elements are accepted here: the remaining slots stay null and the caller decides.
    // For ["a","x","r"] the last two stay null, and read_proposal then reports `kind` as missing.
    if (node.items.size() > slots.size()) {
      return record::invalid_length(node.items.size(),
                                    std::string(what) + " with " + std::to_string(slots.size()) + " elements",
                                    node.pos);
    }
    for (std::size_t i = 0; i < node.items.size(); ++i) slots[i].value = &node.items[i];
    return ok();
  }
  return record::invalid_type(node, std::string(what));
}

Result<TeamPublicationProposal> read_proposal(const record::Node& node) {
  // This order is the position order of the array form and must match `outs` index by index, so a
  // new member has to go into both arrays at the same place.
  std::array<MemberSlot, 5> slots{{{"id"}, {"rel_path"}, {"revision"}, {"kind"}, {"created_at"}}};
  if (auto st = collect_members(node, "struct TeamPublicationProposal", slots); !st) return st.error();
  TeamPublicationProposal p;
  std::array<std::string*, 5> outs{&p.id, &p.rel_path, &p.revision, &p.kind, &p.created_at};
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].value) return record::missing_field(slots[i].name, node.end);
    if (auto st = record::read_value(*slots[i].value, *outs[i]); !st) return st.error();
  }
  return p;
}

Result<TeamOutbox> read_outbox(std::string_view text) {
  auto tree = record::parse(text);
  if (!tree) return tree.error();
  std::array<MemberSlot, 2> slots{{{"version"}, {"proposals"}}};
  if (auto st = collect_members(*tree, "struct TeamOutbox", slots); !st) return st.error();
  TeamOutbox outbox;
  // Replaces the struct's default of 1, so a document without a version reads as 0 while a missing
  // file still gives 1.
  outbox.version = 0;
  if (slots[0].value) {
    if (auto st = record::read_value(*slots[0].value, outbox.version); !st) return st.error();
  }
  if (slots[1].value) {
    const record::Node& list = *slots[1].value;
    // Unlike the outbox and each proposal, the list has no object form.
    if (!list.is_array()) return record::invalid_type(list, "a sequence");
    for (const auto& item : list.items) {
      auto p = read_proposal(item);
      // One bad proposal fails the whole load; skipping it would let the next save erase it from
      // the file.
      if (!p) return p.error();
      outbox.proposals.push_back(std::move(*p));
    }
  }
  return outbox;
}

}  // namespace

fs::path team_outbox_path(const fs::path& root) { return brain_dir(root) / kTeamOutboxFileName; }

fs::path team_brain_dir(const fs::path& root) { return root / kTeamBrainDirName; }

Result<TeamOutbox> load_team_outbox(const fs::path& root) {
  auto text = read_text_with_retry(team_outbox_path(root));
  if (!text) {
    // Only a missing file counts as a new outbox. If other read errors did too, staging would save
    // a nearly empty list over proposals it could not read.
    if (text.error().is(std::errc::no_such_file_or_directory)) return TeamOutbox{};
    return fail_text(kOutboxUnreadable + text.error().text());
  }
  auto outbox = read_outbox(*text);
  if (!outbox) return fail_text(kOutboxUnreadable + outbox.error().text());
  return outbox;
}

std::string write_team_outbox(const TeamOutbox& outbox) {
  Json proposals = Json::array();
  for (const auto& p : outbox.proposals) {
    Json item = Json::object();
    item["id"] = p.id;
    item["rel_path"] = p.rel_path;
    item["revision"] = p.revision;
    item["kind"] = p.kind;
    item["created_at"] = p.created_at;
    proposals.push_back(std::move(item));
  }
  Json doc = Json::object();
  doc["version"] = outbox.version;
  doc["proposals"] = std::move(proposals);
  return dump_json(doc, 2) + "\n";
}

Status save_team_outbox(const fs::path& root, const TeamOutbox& outbox) {
  const fs::path path = team_outbox_path(root);
  std::error_code ec;
  // An existing folder is not an error for this overload, so later saves pass as well.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail_text(ec.message());
  if (auto st = write_file_atomic(path, write_team_outbox(outbox)); !st) return fail_text(st.error().text());
  return ok();
}

Result<std::string> canonical_team_path(std::string_view path) {
  std::string text(path);
  // Runs before the prefix is stripped, so ".\" is handled like "./": ".\.mossvane-team\x.json"
  // becomes "./.mossvane-team/x.json" and then ".mossvane-team/x.json".
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::string_view rest = text;
  while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
  std::string result(rest);
  const std::string folder = kTeamBrainDirName;
  const std::string lowered = ascii_lowered(result);
  // The slash belongs to the comparison; without it ".mossvane-teamx/y" would count as inside. The
  // lowered copy serves only this test, and the returned path keeps the caller's case.
  const bool inside = lowered == folder || lowered.rfind(folder + "/", 0) == 0;
  // The search is for the two characters anywhere, so "a..b.json" is refused along with real
  // parent steps.
  if (result.find("..") != std::string::npos || !inside) {
    return fail_text("Team publication path `" + result + "` is outside .mossvane-team/.");
  }
  return result;
}

std::string team_content_revision(std::string_view bytes) { return sha256_hex(bytes); }

Status check_team_dir_not_linked(const fs::path& team_dir) {
  struct stat st {};
  // lstat looks at the entry itself; stat would describe a link's target, and the link test below
  // could not succeed.
  if (::lstat(team_dir.c_str(), &st) != 0) {
    // A missing folder passes because write_team_memory_file creates it after this check.
    if (errno == ENOENT) return ok();
    return fail_text(team_dir.string() + ": " + std::strerror(errno));
  }
  if (S_ISLNK(st.st_mode))
    return fail_text("The team brain folder .mossvane-team is a symbolic link; refused.");
  if (!S_ISDIR(st.st_mode)) return fail_text("The team brain folder .mossvane-team is not a folder.");
  return ok();
}

namespace {

// Closes a descriptor on every way out of the walk below.
class FdHold {
 public:
  explicit FdHold(int fd) : fd_(fd) {}
  ~FdHold() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor number twice, and by then the number may belong to
  // another file.
  FdHold(const FdHold&) = delete;
  FdHold& operator=(const FdHold&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    // The new descriptor must already be open, since openat needs the old folder to reach it. The
    // walk therefore keeps one folder open between steps.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Why `name` under `dir` could not be opened: a link is named as one.
Error open_failure(int dir, const std::string& name, const fs::path& shown, int err) {
  struct stat st {};
  // The open flags alone do not tell a link apart: on Linux, O_DIRECTORY with O_NOFOLLOW reports
  // ENOTDIR for one. This second look only chooses the error and opens nothing. The first error
  // comes in as `err` because this call may overwrite errno.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return errno_error(ELOOP,
                       shown.string() + " is a symbolic link; team content is never read through a link");
  }
  return errno_error(err, shown.string() + ": " + std::strerror(err));
}

}  // namespace

Result<std::string> read_team_file_no_follow(const fs::path& root, std::string_view rel_path) {
  std::vector<std::string> parts;
  for (const auto& part : fs::path(std::string{rel_path})) {
    // A trailing slash yields an empty component. A ".." is not filtered here, so the path must
    // have gone through canonical_team_path first.
    if (part.empty() || part == ".") continue;
    parts.push_back(part.string());
  }
  if (parts.empty()) return fail_text(root.string() + ": no file named");
  // Each folder is opened relative to the one before it, so a component
  // swapped for a link between a check and the open is never followed.
  FdHold dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The root is opened without O_NOFOLLOW, so a workspace that is itself reached through a link
  // still works; the ban begins with the first component below it.
  if (dir.get() < 0) return errno_error(errno, root.string() + ": " + std::strerror(errno));
  fs::path shown = root;
  // Stops before the last part, which is the file: for ".mossvane-team/skills/x.md" it opens
  // ".mossvane-team", then "skills".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    shown /= parts[i];
    const int next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return open_failure(dir.get(), parts[i], shown, errno);
    dir.reset(next);
  }
  shown /= parts.back();
  // Non-blocking, so that a FIFO put in the folder cannot stall the open.
  FdHold file(::openat(dir.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return open_failure(dir.get(), parts.back(), shown, errno);
  struct stat st {};
  // Checks the open descriptor, so the verdict is about the very file that gets read. A folder
  // also opens read-only and is turned away here.
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return errno_error(ENOTSUP, shown.string() + " is not a regular file");
  }
  const auto too_large = [&] {
    return errno_error(EFBIG,
                       shown.string() + " is larger than " + std::to_string(kTeamFileSizeLimit) + " bytes");
  };
  if (st.st_size > static_cast<off_t>(kTeamFileSizeLimit)) return too_large();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read has delivered nothing, so repeating it loses no bytes.
      if (errno == EINTR) continue;
      return errno_error(errno, shown.string() + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat, so the limit is tested again per chunk; memory use passes it
    // by one buffer at most.
    if (bytes.size() > kTeamFileSizeLimit) return too_large();
  }
  return bytes;
}

Result<TeamPublicationProposal> make_team_proposal(const fs::path& root, std::string_view id,
                                                   std::string_view rel_path, std::string_view kind) {
  auto canonical = canonical_team_path(rel_path);
  if (!canonical) return canonical.error();
  if (kind == kTeamProposalKindMemory && !memory_text::is_product_record_id(id)) {
    return fail_text("Cannot enqueue " + std::string(id) + ": not a memory id.");
  }
  auto bytes = read_team_file_no_follow(root, *canonical);
  if (!bytes) {
    return fail_text("Cannot enqueue " + std::string(id) + ": " + (root / *canonical).string() +
                     " is unreadable (" + bytes.error().text() + ").");
  }
  TeamPublicationProposal proposal;
  proposal.id = std::string(id);
  proposal.rel_path = *canonical;
  // Describes the bytes just read. A later edit of the file leaves this revision as it is until
  // the file is staged again.
  proposal.revision = team_content_revision(*bytes);
  proposal.kind = std::string(kind);
  proposal.created_at = now_rfc3339();

  // The lock spans load, edit and save; otherwise two stagings could start from the same list and
  // the later save would drop the other's proposal.
  BrainWriteLock guard(root);
  if (!guard.ok()) return fail_text(guard.error().text());
  auto outbox = load_team_outbox(root);
  if (!outbox) return outbox.error();
  // Erasing and then appending moves a restaged id to the end: staging A again in [A, B] gives [B,
  // A].
  std::erase_if(outbox->proposals, [&](const TeamPublicationProposal& p) { return p.id == proposal.id; });
  outbox->proposals.push_back(proposal);
  if (auto st = save_team_outbox(root, *outbox); !st) return st.error();
  return proposal;
}

Status write_team_memory_file(const fs::path& team_dir, const MemoryRecord& record) {
  fs::path folder = team_dir;
  // A path ending in a slash has no file name, and its parent would be the team folder itself.
  // Without this step the lock would be taken for that folder instead of the workspace.
  if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
  const fs::path workspace = folder.has_parent_path() ? folder.parent_path() : folder;
  if (!memory_text::is_product_record_id(record.id)) {
    return fail_text("Cannot write team memory " + record.id + ": not a memory id.");
  }
  BrainWriteLock guard(workspace);
  if (!guard.ok()) return fail_text(guard.error().text());
  // Must come before the load and the folder creation, which both go by path.
  if (auto st = check_team_dir_not_linked(folder); !st) return st;
  // Only the error matters here; the loaded records are not used.
  auto existing = load_memory_record_dir(folder);
  if (!existing) return fail_text(existing.error().text());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail_text(folder.string() + ": " + ec.message());
  const fs::path target = folder / (record.id + ".json");
  struct stat st {};
  // A failed lstat, as for a new record, goes on to the write. An existing regular file is
  // replaced, while a link, folder or FIFO under that name is refused.
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return fail_text(target.string() + " is not a regular file; refused.");
  }
  if (auto w = write_file_atomic(target, write_memory_record_pretty(record) + "\n"); !w) {
    return fail_text(w.error().text());
  }
  return ok();
}

}  // namespace mossvane
