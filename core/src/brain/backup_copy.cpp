/*
 * Counts what a brain folder holds and copies its entries, or a plain folder, to another place.
 * The copy functions first make the destination folder, then examine each entry without following
 * links: folders recurse, and regular files are read whole into memory and written through a
 * temporary file and rename. The first error ends a copy and leaves what was already copied in
 * place. A copy whose destination is a workspace's brain folder takes that workspace's write lock
 * before touching anything.
 */
#include "brain/backup_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "extensions/backup_category.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/workspace_path.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIndexDirName = ".index";

Error fs_error(const std::error_code& ec, const fs::path& path, std::string_view what) {
  return Error{ec, std::string(what) + " " + path.string() + ": " + ec.message()};
}

// Creates `folder` with its parents, walking from "/" without following a
// link, so neither the folder nor any folder above it can redirect the copy.
Status make_folder(const fs::path& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec).lexically_normal();
  if (ec) return fs_error(ec, folder, "could not create");
  fs::path target = absolute;
  // A path ending in a slash has no filename, so "/a/b/" becomes "/a/b" and the last folder can be
  // split off below.
  if (!target.has_filename()) target = target.parent_path();
  if (target == target.root_path()) return ok();
  // Opening a link with O_DIRECTORY and O_NOFOLLOW can report ENOTDIR as well as ELOOP, so both
  // get the message about links.
  const auto refused = [&](int err) -> Status {
    if (err == ELOOP || err == ENOTDIR) {
      return Error{
          std::make_error_code(std::errc::too_many_symbolic_link_levels),
          "refusing to copy into " + folder.string() + ": it or a folder above it is a symbolic link"};
    }
    return Error{std::error_code(err, std::system_category()),
                 "could not create " + folder.string() + ": " + std::generic_category().message(err)};
  };
  // The parent is held open as a descriptor, and the last folder is made and checked relative to
  // it, so renaming the parent in between cannot send the two steps to different places.
  const fs::path parent = target.parent_path();
  int dir = -1;
  if (parent == parent.root_path()) {
    dir = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return refused(errno);
  } else {
    auto opened = open_resolved_path(parent, O_PATH | O_DIRECTORY, 0, true);
    // The walk makes the folders above `parent` but not `parent` itself.
    if (!opened && opened.error().code.value() == ENOENT) {
      // Recursion climbs one level at a time and ends at a parent that opens or at the root. For
      // "/a/b/c" with "b" missing, the inner call makes "/a/b", then the parent is opened again
      // and "c" is made in it.
      if (auto made = make_folder(parent); !made) return made;
      opened = open_resolved_path(parent, O_PATH | O_DIRECTORY, 0, false);
    }
    if (!opened) return refused(opened.error().code.value());
    dir = *opened;
  }
  const std::string name = target.filename().string();
  // EEXIST is not yet success, because the existing entry could be a link or a file; the openat
  // below decides.
  if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(dir);
    return refused(err);
  }
  // Opened only to prove that the entry is a real folder; nothing is read through it.
  const int made = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int err = errno;
  ::close(dir);
  if (made < 0) return refused(err);
  ::close(made);
  return ok();
}

// The bytes of a regular file, opened without following a link; none for
// anything that is not a regular file (a link, a pipe, a device). A file
// larger than kMaxBrainFileBytes is an error rather than a read into memory.
Result<std::optional<std::string>> read_regular_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe, which the fstat
  // below then passes over.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // With O_NOFOLLOW, ELOOP means the path is a link, which counts as nothing to copy rather than
    // as an error.
    if (errno == ELOOP) return std::optional<std::string>();
    return Error{std::error_code(errno, std::system_category()), "could not read " + path.string()};
  }
  struct stat info {};
  // Examines the open descriptor, not the path, so the answer concerns the very file that will be
  // read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::optional<std::string>();
  }
  const auto too_large = [&] {
    ::close(fd);
    return Error{std::make_error_code(std::errc::file_too_large),
                 "could not copy " + path.string() + ": larger than " +
                     std::to_string(kMaxBrainFileBytes / (1024 * 1024)) + " MiB"};
  };
  // Refuses by the reported size before any data is read; the loop checks again against the bytes
  // received.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxBrainFileBytes) return too_large();
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data arrived, so try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return Error{std::error_code(err, std::system_category()), "could not read " + path.string()};
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxBrainFileBytes) return too_large();
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

// Copies one file; false when the source is not a regular file and was
// passed over.
Result<bool> copy_one_file(const fs::path& source, const fs::path& destination) {
  auto bytes = read_regular_file(source);
  if (!bytes) return bytes.error();
  if (!*bytes) return false;
  // The rename replaces a link standing at the destination, never its target.
  if (auto written = write_via_temp_rename(destination, **bytes); !written) return written.error();
  return true;
}

// Accepts either letter case, such as "notes.MD". A file named just ".md" has no extension by the
// library's rules and does not match.
bool has_md_extension(const fs::path& name) {
  const std::string ext = name.extension().string();
  return ext.size() == 3 && ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') &&
         (ext[2] == 'd' || ext[2] == 'D');
}

}  // namespace

// An unreadable, linked, oversized or malformed file gives 0, so the caller cannot tell it from an
// empty array.
std::uint64_t json_array_count(const fs::path& file, std::string_view key) {
  auto bytes = read_regular_file(file);
  if (!bytes || !*bytes) return 0;
  auto json = parse_json(**bytes);
  if (!json) return 0;
  if (json->is_array()) return json->size();
  if (json->is_object()) {
    auto it = json->find(std::string(key));
    if (it != json->end() && it->is_array()) return it->size();
  }
  return 0;
}

BrainSummary brain_summary(const fs::path& brain_folder) {
  BrainSummary summary;
  summary.memories = json_array_count(brain_folder / "memories.json", "memories");
  summary.agents = json_array_count(brain_folder / "agents.json", "agents");
  std::error_code ec;
  // If the folder is missing, ec is set when the iterator is built, the loop does not run and the
  // count stays 0.
  for (fs::directory_iterator it(brain_folder / "skills", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code st_ec;
    // The entry's own status is used, so a link to a folder is not counted as a skill.
    const fs::file_status st = it->symlink_status(st_ec);
    if (st_ec || !fs::is_directory(st)) continue;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '_' || name[0] == '.') continue;
    ++summary.skills;
  }
  ec.clear();
  for (fs::directory_iterator it(brain_folder / "artifacts", ec), end; !ec && it != end; it.increment(ec)) {
    if (has_md_extension(it->path().filename())) ++summary.artifacts;
  }
  return summary;
}

Status copy_tree_skipping_index(const fs::path& source, const fs::path& destination) {
  if (auto made = make_folder(destination); !made) return made;
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return fs_error(ec, source, "could not list");
  // When increment fails, the iterator becomes the end iterator and the loop stops, so the check
  // after the loop is what tells a failed listing from a finished one.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fs_error(ec, source, "could not list");
    const fs::path name = it->path().filename();
    // Applies to a file or a folder of that name, and to the subfolders too, since they go through
    // this same function.
    if (name == kIndexDirName) continue;
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return fs_error(ec, it->path(), "could not examine");
    if (fs::is_symlink(st)) continue;
    if (fs::is_directory(st)) {
      if (auto copied = copy_tree_skipping_index(it->path(), destination / name); !copied) return copied;
      continue;
    }
    // The returned flag is ignored on purpose of the tree copy: an entry that is not a regular
    // file, such as a pipe, is passed over without an error.
    if (auto copied = copy_one_file(it->path(), destination / name); !copied) return copied.error();
  }
  if (ec) return fs_error(ec, source, "could not list");
  return ok();
}

Status copy_brain_entry(const fs::path& source_folder, const fs::path& destination_folder,
                        std::string_view name) {
  const fs::path source = source_folder / name;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(source, ec);
  if (ec || !fs::exists(st) || fs::is_symlink(st)) return ok();
  const fs::path destination = destination_folder / name;
  if (fs::is_directory(st)) return copy_tree_skipping_index(source, destination);
  // This is the destination folder itself unless `name` contains a slash, in which case the
  // folders in between are made as well.
  if (auto made = make_folder(destination.parent_path()); !made) return made;
  if (auto copied = copy_one_file(source, destination); !copied) return copied.error();
  return ok();
}

Status copy_brain_categories(const fs::path& source, const fs::path& destination,
                             const std::vector<std::uint8_t>& categories) {
  // A restore into a workspace's live brain must not interleave with the
  // brain's own writers.
  std::optional<BrainWriteLock> guard;
  const fs::path brain = destination.lexically_normal();
  // Handles a trailing slash: "/w/.mossvane/brain" and "/w/.mossvane/brain/" both give
  // "/w/.mossvane" here, and the lock is then taken for "/w".
  const fs::path dot = brain.has_filename() ? brain.parent_path() : brain.parent_path().parent_path();
  if ((brain.has_filename() ? brain.filename() : brain.parent_path().filename()) == "brain" &&
      dot.filename() == ".mossvane") {
    guard.emplace(dot.parent_path());
    // Without the lock nothing is copied. Once taken, it is held until the function returns,
    // because `guard` lives outside this block.
    if (!guard->ok()) return guard->error();
  }
  if (auto made = make_folder(destination); !made) return made;
  // These two are copied whatever categories were chosen, even for an empty list.
  for (std::string_view name : {"brain.toml", ".gitignore"}) {
    if (auto copied = copy_brain_entry(source, destination, name); !copied) return copied;
  }
  for (std::uint8_t code : categories) {
    for (std::string_view name : backup_category_items(code)) {
      if (auto copied = copy_brain_entry(source, destination, name); !copied) return copied;
    }
  }
  return ok();
}

Result<std::uint64_t> copy_folder_counting_files(const fs::path& source, const fs::path& destination) {
  if (auto made = make_folder(destination); !made) return made.error();
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return fs_error(ec, source, "could not list");
  std::uint64_t files = 0;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fs_error(ec, source, "could not list");
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return fs_error(ec, it->path(), "could not examine");
    if (fs::is_symlink(st)) continue;
    const fs::path target = destination / it->path().filename();
    if (fs::is_directory(st)) {
      if (auto copied = copy_tree_skipping_index(it->path(), target); !copied) return copied.error();
      continue;
    }
    auto copied = copy_one_file(it->path(), target);
    if (!copied) return copied.error();
    // Counts only files really written, including empty ones; a passed-over pipe or device adds
    // nothing.
    if (*copied) ++files;
  }
  if (ec) return fs_error(ec, source, "could not list");
  return files;
}

}  // namespace mossvane
