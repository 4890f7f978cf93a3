/*
 * Finds the per-user folders and builds the `.mossvane` tree of a workspace. The per-user lookups
 * run from a PathEnvironment through home_dir and xdg_home to the application folders, and give
 * none as soon as no home is found. The workspace functions derive their paths from
 * workspace_state_dir and check that folder for a symbolic link before creating anything below it.
 * ensure_brain_dir makes folders first, then seed files, then runs the memory migration, which
 * needs the brain folder to exist.
 */
#include "store/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/toml_text.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppName = "Mossvane";
// Listed in the order in which the legacy lookups return their folders.
constexpr const char* kFormerAppNames[] = {"FernvaleWorkloft", "workloft"};
constexpr const char* kBrainSubdirs[] = {"agents", "skills", "artifacts", "threads", kBrainIndexDirName};

// The text is copied at once, because a later setenv may invalidate the pointer that getenv
// returns.
std::optional<std::string> real_get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> real_passwd_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, so the buffer then starts at 1024 bytes.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 1024);
  for (;;) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    // ERANGE means the entry did not fit. The buffer doubles, 1024 to 2048 and so on, until it has
    // reached 1 MiB; an ERANGE at that size falls through and gives none.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
    // pw_dir points into buf, so the text must be copied out before the buffer is destroyed.
    return std::string(found->pw_dir);
  }
}

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> xdg_home(const PathEnvironment& env, const char* variable, const char* fallback) {
  // The home is looked up before the variable, so without a home even an absolute XDG value gives
  // none.
  const auto home = home_dir(env);
  if (!home) return std::nullopt;
  if (env.get_env) {
    // An empty value is not an absolute path either, so it leads to the fallback like a relative
    // one.
    if (auto v = env.get_env(variable); v && fs::path(*v).is_absolute()) return fs::path(*v);
  }
  return *home / fallback;
}

// Existence by metadata: a path whose metadata cannot be read counts as
// missing.
bool exists_by_metadata(const fs::path& p) {
  // stat follows links, so a dangling link counts as missing. Seeding such a name then ends in
  // EEXIST inside write_seed_file, which passes as success.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Creates a seed file that must not already exist. Never writes through a
// symbolic link; a file that appeared in the meantime (another process ran
// the same set-up) is left as it is.
Status write_seed_file(const fs::path& path, std::string_view text) {
  int fd;
  do {
    // O_EXCL makes the call fail with EEXIST for whatever already bears the name, a dangling link
    // included. The umask still reduces the 0666 mode.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return ok();
    return errno_error(errno);
  }
  FileOps& ops = real_file_ops();
  Status st = ops.write_all(fd, text);
  // Closed even after a failed write, so the descriptor does not leak. A close error is reported
  // only if the write itself succeeded.
  Status closed = ops.close(fd);
  if (st && !closed) st = closed;
  if (!st) {
    // A half-written seed would count as present forever; remove it so the
    // next call writes it whole.
    (void)ops.unlink(path);
  }
  return st;
}

}  // namespace

const PathEnvironment& process_environment() {
  static const PathEnvironment env{real_get_env, real_passwd_home};
  return env;
}

std::string app_folder_name(std::string_view app_name) {
  std::string out;
  out.reserve(app_name.size());
  for (const char ch : app_name) {
    // isspace and tolower are undefined for negative values other than EOF, which a plain char may
    // hold for bytes above 0x7f.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isspace(c)) continue;
    out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

std::optional<fs::path> home_dir(const PathEnvironment& env) {
  // Calling an empty std::function throws, so a lookup left unset in the environment is skipped.
  if (env.get_env) {
    if (auto home = env.get_env("HOME"); home && !home->empty()) return fs::path(*home);
  }
  if (env.passwd_home) {
    if (auto home = env.passwd_home(); home && !home->empty()) return fs::path(*home);
  }
  return std::nullopt;
}

std::optional<fs::path> config_home(const PathEnvironment& env) {
  return xdg_home(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> data_home(const PathEnvironment& env) {
  return xdg_home(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> app_config_dir(const PathEnvironment& env) {
  auto base = config_home(env);
  if (!base) return std::nullopt;
  return *base / app_folder_name(kAppName);
}

std::optional<fs::path> app_data_dir(const PathEnvironment& env) {
  auto base = data_home(env);
  if (!base) return std::nullopt;
  return *base / app_folder_name(kAppName);
}

std::optional<fs::path> config_file_path(const std::string& file_name, const PathEnvironment& env) {
  auto dir = app_config_dir(env);
  if (!dir) return std::nullopt;
  return *dir / file_name;
}

std::vector<fs::path> legacy_config_dirs_for(const fs::path& config_home,
                                             const std::vector<std::string>& former_app_names,
                                             const fs::path& current_config_dir) {
  std::vector<fs::path> out;
  for (const auto& name : former_app_names) {
    fs::path dir = config_home / app_folder_name(name);
    // With config_home "/c", the name "Mossvane" gives "/c/mossvane"; if that is the current
    // folder it must not be listed as a former one.
    if (dir == current_config_dir) continue;
    out.push_back(std::move(dir));
  }
  return out;
}

std::vector<fs::path> legacy_config_dirs(const PathEnvironment& env) {
  const auto base = config_home(env);
  const auto current = app_config_dir(env);
  if (!base || !current) return {};
  return legacy_config_dirs_for(
      *base, std::vector<std::string>(std::begin(kFormerAppNames), std::end(kFormerAppNames)), *current);
}

std::vector<fs::path> legacy_data_dirs(const PathEnvironment& env) {
  const auto base = data_home(env);
  const auto current = app_data_dir(env);
  if (!base || !current) return {};
  // The helper only joins and compares, so it serves the data home as well as the configuration
  // home.
  return legacy_config_dirs_for(
      *base, std::vector<std::string>(std::begin(kFormerAppNames), std::end(kFormerAppNames)), *current);
}

fs::path workspace_state_dir(const fs::path& workspace_root) {
  return workspace_root / kWorkspaceStateDirName;
}

fs::path brain_dir(const fs::path& workspace_root) {
  return workspace_state_dir(workspace_root) / kBrainDirName;
}

Status check_workspace_state_dir(const fs::path& workspace_root) {
  struct stat st {};
  const fs::path state = workspace_state_dir(workspace_root);
  // lstat looks at the link itself, where stat would report its target. If lstat fails for any
  // reason the check passes, and a real problem shows up when the folder is created or used.
  if (::lstat(state.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return errno_error(ELOOP, "refusing to use " + state.string() + ": it is a symbolic link");
  }
  return ok();
}

namespace {

Status make_missing_dirs_following_links(const fs::path& dir) {
  std::vector<fs::path> missing;
  // Climbs from the target to the nearest existing ancestor. For /a/b/c with only /a present,
  // missing becomes /a/b/c, /a/b. A relative path ends the climb when its parent is empty.
  for (fs::path cursor = dir; !cursor.empty(); cursor = cursor.parent_path()) {
    struct stat st {};
    if (::stat(cursor.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return errno_error(ENOTDIR, cursor.string() + " is not a folder");
      break;
    }
    if (errno != ENOENT) return errno_error(errno);
    missing.push_back(cursor);
    // The parent of a root path is the root itself, so without this stop the loop could repeat
    // forever.
    if (cursor.parent_path() == cursor) break;
  }
  // Walked backwards, because mkdir makes one level at a time and needs the parent first. EEXIST
  // is accepted, as another process may have made the folder since the climb.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return errno_error(errno);
  }
  return ok();
}

// One step below ".mossvane": an existing folder passes, a link or another
// kind of entry is refused, a missing one is made 0700.
Status make_state_step(const fs::path& step) {
  // The second round exists for a lost race: mkdir reporting EEXIST sends the new entry through
  // the same link and type checks instead of accepting it unseen.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st {};
    if (::lstat(step.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        return errno_error(ELOOP, "refusing to use " + step.string() + ": it is a symbolic link");
      }
      if (!S_ISDIR(st.st_mode)) return errno_error(ENOTDIR, step.string() + " is not a folder");
      return ok();
    }
    if (errno != ENOENT) return errno_error(errno);
    if (::mkdir(step.c_str(), 0700) == 0) return ok();
    // Somebody else made it meanwhile: look again at what they made.
    if (errno != EEXIST) return errno_error(errno);
  }
  // Reached when the entry was absent at both looks yet present at both mkdir calls.
  return errno_error(EEXIST);
}

}  // namespace

Status ensure_private_state_dir(const fs::path& workspace_root, const fs::path& dir, PrivateLeaf leaf) {
  if (Status st = check_workspace_state_dir(workspace_root); !st) return st;
  const fs::path state = workspace_state_dir(workspace_root);
  // Decides by text whether dir lies in the state folder. With root /w, /w/.mossvane/cache/history
  // gives "cache/history", /w/logs gives "../logs", and the state folder itself gives ".". The
  // result is empty when one path is absolute and the other relative.
  const fs::path inside = dir.lexically_normal().lexically_relative(state.lexically_normal());
  if (inside.empty() || *inside.begin() == "..") {
    // Not below the state folder: no link check applies, only the modes.
    if (Status st = make_missing_dirs_following_links(dir); !st) return st;
  } else {
    // The root and its ancestors may be reached through links; the strict checks start at the
    // state folder.
    if (Status st = make_missing_dirs_following_links(workspace_root); !st) return st;
    fs::path step = state;
    if (Status st = make_state_step(step); !st) return st;
    // Steps are checked from the top down, so a linked parent is refused before a child is made
    // through it.
    for (const fs::path& part : inside) {
      if (part == ".") continue;
      step /= part;
      if (Status st = make_state_step(step); !st) return st;
    }
  }
  if (leaf == PrivateLeaf::Narrow) {
    // The mode is changed through a descriptor opened with O_NOFOLLOW, so it applies to the folder
    // that was opened even if the name is replaced meanwhile.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno_error(errno);
    const int rc = ::fchmod(fd, 0700);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) return errno_error(err);
  }
  return ok();
}

BrainManifest new_brain_manifest() {
  BrainManifest m;
  m.brain_id = new_uuid_v4();
  m.created_at = now_rfc3339();
  return m;
}

std::string brain_manifest_toml(const BrainManifest& m) {
  // Written by hand: the TOML library sorts keys, and readers of this file
  // expect them in field order.
  std::string out;
  out += "schema_version = " + std::to_string(m.schema_version) + "\n";
  out += "brain_id = ";
  // append_toml_string supplies the quotes and escapes, which is why none are written here.
  append_toml_string(out, m.brain_id);
  out += "\nowner = ";
  append_toml_string(out, m.owner);
  out += "\nembedding_model = ";
  append_toml_string(out, m.embedding_model);
  out += "\ncreated_at = ";
  append_toml_string(out, m.created_at);
  out += "\n";
  return out;
}

Status ensure_brain_dir(const fs::path& workspace_root) {
  // Must come first, since create_directories would follow a linked state folder.
  if (Status st = check_workspace_state_dir(workspace_root); !st) return st;
  const fs::path brain = brain_dir(workspace_root);
  std::error_code ec;
  fs::create_directories(brain, ec);
  if (ec) return errno_error(ec.value());
  for (const char* sub : kBrainSubdirs) {
    fs::create_directories(brain / sub, ec);
    if (ec) return errno_error(ec.value());
  }
  const fs::path gitignore = brain / kBrainGitignoreName;
  if (!exists_by_metadata(gitignore)) {
    if (Status st = write_seed_file(gitignore, kBrainGitignoreText); !st) return st;
  }
  const fs::path manifest = brain / kBrainManifestName;
  // A new manifest, and so a new brain_id, is made only when none is present; this keeps the id
  // stable across calls.
  if (!exists_by_metadata(manifest)) {
    if (Status st = write_seed_file(manifest, brain_manifest_toml(new_brain_manifest())); !st) return st;
  }
  return migrate_project_memories(workspace_root, brain);
}

Status migrate_project_memories(const fs::path& workspace_root, const fs::path& brain) {
  const fs::path memories = brain / kBrainMemoriesName;
  // The presence of this file marks the move as done, so later changes to the old file are not
  // picked up.
  if (exists_by_metadata(memories)) return ok();
  const fs::path old = workspace_state_dir(workspace_root) / kProjectMemoriesName;
  if (!exists_by_metadata(old)) return ok();
  // Copied through the atomic write: a copy cut short must never leave a
  // partial "memories.json", which would stop this move for good.
  Result<std::string> bytes = real_file_ops().read_file(old);
  if (!bytes) return bytes.error();
  if (Status st = write_file_atomic(memories, *bytes); !st) return st;
  fs::path migrated = old;
  // Only the last extension is replaced: "project-memories.json" loses ".json" and gains
  // ".json.migrated".
  migrated.replace_extension("json.migrated");
  std::error_code ignored;
  // Renamed only after the copy is complete, so a failure before this point leaves the old file in
  // place for another try.
  fs::rename(old, migrated, ignored);
  return ok();
}

std::vector<fs::path> list_swarm_targets(const fs::path& workspace_root) {
  std::vector<fs::path> out;
  const fs::path state = workspace_state_dir(workspace_root);
  std::error_code ec;
  const fs::path single = state / kSwarmTargetName;
  // With an error code passed, a missing entry simply gives false.
  if (fs::is_directory(single, ec)) out.push_back(single);
  fs::directory_iterator it(state / kSwarmTargetsName, ec);
  // A missing or unreadable "swarm-targets" still returns the single folder found above.
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // A failed advance ends the listing but keeps what was gathered so far.
    if (ec) break;
    // An entry has its own error code, so one whose type cannot be read is skipped without ending
    // the listing.
    std::error_code entry_ec;
    if (it->is_directory(entry_ec)) out.push_back(it->path());
  }
  return out;
}

}  // namespace mossvane
