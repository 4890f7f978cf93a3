// File checkpoints: the per-conversation blob store and its index.
#include "tools/edit/checkpoints.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"
#include "tools/args.hpp"
#include "tools/context.hpp"
#include "tools/edit/edit_text.hpp"
#include "tools/files/file_io.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCheckpointsDirName = "checkpoints";
constexpr const char* kIndexName = "index.jsonl";

// Turns a conversation id into one folder name. Only ASCII letters, digits and `-` survive, so no
// separator or dot can lead out of the checkpoints folder: `a/b` becomes `a_b` and `..` becomes
// `__`. A blank id gets the fixed name `_local`.
std::string folder_name(std::string_view session_id) {
  if (trim_unicode(session_id).empty()) return "_local";
  std::string name;
  std::size_t pos = 0;
  while (pos < session_id.size()) {
    auto c = static_cast<unsigned char>(session_id[pos]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      name.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    // One '_' per character, however many bytes it takes.
    std::size_t next = pos;
    utf8_decode_next(session_id, next);
    name.push_back('_');
    pos = next;
  }
  return name;
}

std::string blob_name(std::uint64_t seq) { return std::to_string(seq) + ".snap"; }

// A blob name the store itself could have written: digits and ".snap". Only
// such names are ever read or deleted, so an index line cannot point the
// store at another file.
bool is_store_blob_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".snap";
  // The `<=` also refuses a bare `.snap`, which has no digits. `12.snap` passes; `../12.snap`
  // fails on its first character.
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  for (char c : name.substr(0, name.size() - kSuffix.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The conversation's folder below the canonical state root. Opened through
// `open_resolved_path`, which follows no link, anything below the root is
// reached only through real folders.
Result<fs::path> canonical_checkpoint_dir(const fs::path& state_root, std::string_view session_id) {
  std::error_code ec;
  // Only the root has its links resolved, and it must exist or `canonical` fails. The levels below
  // are appended as they are, so that a link among them is still there for the later opens to
  // refuse.
  fs::path root = fs::canonical(state_root, ec);
  if (ec) return errno_error(ec.value());
  return root / kWorkspaceStateDirName / kCheckpointsDirName / folder_name(session_id);
}

Result<std::string> read_confined(const fs::path& path) {
  // `O_NONBLOCK` keeps the open from hanging on a FIFO that has no writer; the type check below
  // then turns it away.
  auto fd = open_resolved_path(path, O_RDONLY | O_NONBLOCK, 0, false);
  if (!fd) return fd.error();
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so the file judged is the very file
  // that is read.
  if (::fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(*fd);
    return errno_error(EINVAL, "not a regular file");
  }
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(*fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // `errno` is saved first because `close` may overwrite it. A read of 0 is the end of the
      // file and returns what was gathered, which may be empty.
      int err = n < 0 ? errno : 0;
      ::close(*fd);
      if (err != 0) return errno_error(err);
      return out;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Makes one folder level 0700; an existing one must be a real folder, not a
// link to somewhere else.
Status make_private_dir(const fs::path& dir) {
  // An existing folder is accepted here and keeps its mode; the checks below decide whether it
  // will do. `lstat` is needed for them because `stat` would follow a link and report its target.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_error(errno);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return errno_error(errno);
  if (S_ISLNK(st.st_mode))
    return errno_error(ELOOP, "the checkpoint folder " + dir.string() + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return errno_error(ENOTDIR);
  return ok();
}

// Creates the folder chain (".mossvane" with the default mode, the two
// checkpoint levels 0700) and returns the folder, refusing one that a link
// leads elsewhere.
Result<fs::path> ensure_checkpoint_dir(const fs::path& state_root, std::string_view session_id) {
  if (auto st = check_workspace_state_dir(state_root); !st) return st.error();
  auto dir = canonical_checkpoint_dir(state_root, session_id);
  if (!dir) return dir;
  std::error_code ec;
  // Two steps up from `.mossvane/checkpoints/<conversation>` is `.mossvane`, the level made with
  // the default mode. The two private levels follow one by one, parent first, because `mkdir`
  // makes a single level.
  fs::create_directories(dir->parent_path().parent_path(), ec);
  if (ec) return errno_error(ec.value());
  if (auto st = make_private_dir(dir->parent_path()); !st) return st.error();
  if (auto st = make_private_dir(*dir); !st) return st.error();
  return dir;
}

// Serialises the saves into one folder: a mutex for this process's threads,
// an exclusive flock on the folder itself for other processes.
class FolderLock {
 public:
  // `hold_` is set up before the body runs, so threads queue on the mutex before the flock is
  // tried. A constructor cannot return a failure, so the caller must look at `error()` before
  // relying on the lock. On release the destructor closes the descriptor first, and the mutex goes
  // afterwards with its member.
  explicit FolderLock(const fs::path& dir) : hold_(mutex_for(dir.string())) {
    // `O_CLOEXEC` matters for the release: a descriptor inherited by a started program would keep
    // the flock held after this one is closed.
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
      error_ = errno_error(errno);
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = errno_error(errno);
      return;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  const std::optional<Error>& error() const { return error_; }

 private:
  // Gives one mutex per folder path. Entries are never erased, so the reference stays valid after
  // the table lock is dropped. The key must be spelled the same way each time, which the canonical
  // path from `ensure_checkpoint_dir` provides.
  static std::mutex& mutex_for(const std::string& key) {
    static std::mutex table_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> table;
    std::lock_guard lock(table_mutex);
    auto& slot = table[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
  }

  std::unique_lock<std::mutex> hold_;
  int fd_ = -1;
  std::optional<Error> error_;
};

AtomicWriteOptions store_write_options() {
  AtomicWriteOptions options;
  options.private_file = true;
  return options;
}

// The views point into `text`, which must outlive them and stay unchanged while they are used.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (auto line : text_lines(text)) {
    if (!is_blank_text(line)) out.push_back(line);
  }
  return out;
}

// Lines that do not parse are skipped, so one damaged line does not hide the other checkpoints.
std::vector<CheckpointEntry> parse_index(const fs::path& dir, std::string_view text) {
  std::vector<CheckpointEntry> entries;
  for (auto line : text_lines(text)) {
    if (auto entry = parse_checkpoint_entry(dir, line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace

// Unlike `canonical_checkpoint_dir`, this touches no disk and keeps the root as spelled. Entries
// from `read_checkpoint_index` carry blob paths built on it, and `read_checkpoint_blob` compares
// against the same form.
fs::path checkpoint_dir(const fs::path& state_root, std::string_view session_id) {
  return state_root / kWorkspaceStateDirName / kCheckpointsDirName / folder_name(session_id);
}

std::string checkpoint_time_text(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto ns_total = duration_cast<nanoseconds>(at.time_since_epoch()).count();
  auto secs = ns_total / 1000000000;
  auto ns = ns_total % 1000000000;
  // Division rounds toward zero, so times before 1970 leave a negative remainder. For -1.5 s,
  // `secs` is -1 and `ns` is -500000000; the borrow makes them -2 and 500000000, which prints as
  // `23:59:58.500`.
  if (ns < 0) {
    ns += 1000000000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char base[64];
  std::snprintf(base, sizeof base, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = base;
  char frac[16];
  // The fraction takes the shortest of none, three, six or nine digits that loses nothing:
  // 250000000 ns gives `.250`, 250001000 gives `.250001`, and a whole second gives no fraction.
  if (ns == 0) {
  } else if (ns % 1000000 == 0) {
    std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(ns / 1000000));
    out += frac;
  } else if (ns % 1000 == 0) {
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(ns / 1000));
    out += frac;
  } else {
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(ns));
    out += frac;
  }
  return out + "+00:00";
}

std::optional<CheckpointEntry> parse_checkpoint_entry(const fs::path& dir, std::string_view line) {
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& obj = *parsed;
  auto seq = obj.find("seq");
  auto path = obj.find("path");
  auto blob = obj.find("blob");
  // These three fields are required, while a missing or non-text `at` merely leaves the time
  // unset.
  if (seq == obj.end() || path == obj.end() || blob == obj.end()) return std::nullopt;
  if (!path->is_string() || !blob->is_string()) return std::nullopt;
  CheckpointEntry entry;
  // The parser may hold a whole number as unsigned or signed, so both are taken as long as the
  // value is not negative. `-1` and `1.0` make the line invalid.
  if (seq->is_number_unsigned()) {
    entry.seq = seq->get<std::uint64_t>();
  } else if (seq->is_number_integer() && seq->get<std::int64_t>() >= 0) {
    entry.seq = static_cast<std::uint64_t>(seq->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  entry.path = path->get<std::string>();
  auto at = obj.find("at");
  if (at != obj.end() && at->is_string()) entry.at = at->get<std::string>();
  // The blob text is joined as it stands, and an absolute one would replace `dir` altogether.
  // `read_checkpoint_blob` therefore checks the resulting path before anything is read.
  entry.blob = dir / blob->get<std::string>();
  return entry;
}

// Any failure looks like an empty index to the caller. That suits lookups, but
// `save_checkpoint_at` must tell a missing index from an unreadable one and so reads it by itself.
std::vector<CheckpointEntry> read_checkpoint_index(const fs::path& state_root, std::string_view session_id) {
  auto dir = canonical_checkpoint_dir(state_root, session_id);
  if (!dir) return {};
  auto text = read_confined(*dir / kIndexName);
  if (!text) return {};
  return parse_index(checkpoint_dir(state_root, session_id), *text);
}

// Takes the highest number rather than the last line, so the order of the index does not matter. 0
// stands for no checkpoints, since saves start numbering at 1.
std::uint64_t latest_checkpoint_seq(const fs::path& state_root, std::string_view session_id) {
  std::uint64_t latest = 0;
  for (const auto& entry : read_checkpoint_index(state_root, session_id))
    latest = std::max(latest, entry.seq);
  return latest;
}

// The lowest number still listed; it rises as saves trim the oldest lines. 0 again means an empty
// index.
std::uint64_t lowest_checkpoint_seq(const fs::path& state_root, std::string_view session_id) {
  auto entries = read_checkpoint_index(state_root, session_id);
  if (entries.empty()) return 0;
  std::uint64_t lowest = entries.front().seq;
  for (const auto& entry : entries) lowest = std::min(lowest, entry.seq);
  return lowest;
}

Result<std::uint64_t> save_checkpoint(const fs::path& state_root, std::string_view session_id,
                                      std::string_view path_text, std::string_view bytes) {
  return save_checkpoint_at(state_root, session_id, path_text, bytes, std::chrono::system_clock::now());
}

Result<std::uint64_t> save_checkpoint_at(const fs::path& state_root, std::string_view session_id,
                                         std::string_view path_text, std::string_view bytes,
                                         std::chrono::system_clock::time_point at) {
  auto dir = ensure_checkpoint_dir(state_root, session_id);
  if (!dir) return dir.error();
  // Held until the function returns, so reading the index, choosing the number and writing both
  // files form one step. Otherwise two saves could pick the same number and overwrite each other's
  // blob.
  FolderLock lock(*dir);
  if (lock.error()) return *lock.error();

  const fs::path index_path = *dir / kIndexName;
  std::string index;
  if (auto text = read_confined(index_path)) {
    index = std::move(*text);
  } else if (!text.error().is(std::errc::no_such_file_or_directory)) {
    // An index that exists but cannot be read is not rewritten from
    // nothing: that would drop every checkpoint it lists.
    return text.error();
  }

  // One above the highest listed number, and gaps are not refilled: an index with 4 and 7 gives 8.
  // An empty index gives 1.
  std::uint64_t seq = 1;
  for (const auto& entry : parse_index(*dir, index)) seq = std::max(seq, entry.seq + 1);

  // The blob first, so no index line ever names a missing blob.
  if (auto st = write_file_atomic_with(*dir / blob_name(seq), bytes, store_write_options()); !st) {
    return st.error();
  }

  Json line = Json::object();
  line["seq"] = seq;
  line["path"] = std::string(path_text);
  line["at"] = checkpoint_time_text(at);
  line["blob"] = blob_name(seq);
  // An index without a final newline gets one first, or the new record would be glued to the last
  // line and neither would parse.
  if (!index.empty() && index.back() != '\n') index += '\n';
  index += dump_json(line);
  index += '\n';

  auto lines = non_blank_lines(index);
  if (lines.size() > kCheckpointsKept) {
    // Lines are in the order they were appended, so the surplus is taken from the front.
    // Unparsable lines count toward the limit too: two lines over it means the first two go,
    // readable or not.
    std::size_t drop = lines.size() - kCheckpointsKept;
    for (std::size_t i = 0; i < drop; ++i) {
      auto old = parse_json(lines[i]);
      // The line is dropped all the same; only its blob stays on disk, because its name is not
      // known.
      if (!old || !old->is_object()) continue;
      auto blob = old->find("blob");
      if (blob == old->end() || !blob->is_string()) continue;
      std::string name = blob->get<std::string>();
      if (!is_store_blob_name(name)) continue;
      ::unlink((*dir / name).c_str());
    }
    // `lines` still points into `index`, so the kept text is built apart and moved in only when
    // the views are no longer needed.
    std::string kept;
    for (std::size_t i = drop; i < lines.size(); ++i) {
      kept.append(lines[i]);
      kept += '\n';
    }
    index = std::move(kept);
  }
  // The new checkpoint counts only once this write succeeds. If it fails, the new blob has no
  // index line, and the next save works out the same number and writes that blob again.
  if (auto st = write_file_atomic_with(index_path, index, store_write_options()); !st) return st.error();
  return seq;
}

Result<std::string> read_checkpoint_blob(const fs::path& state_root, std::string_view session_id,
                                         const CheckpointEntry& entry) {
  const std::string expected = blob_name(entry.seq);
  // Entry 5 must name exactly `5.snap` in this conversation's folder. Both folder paths are
  // normalised as text first, so a different spelling such as `x/./y` does not cause a refusal.
  if (entry.blob.filename() != expected ||
      normalize_path_lexically(entry.blob.parent_path()) !=
          normalize_path_lexically(checkpoint_dir(state_root, session_id))) {
    return make_error(std::errc::invalid_argument,
                      "checkpoint #" + std::to_string(entry.seq) + " names a blob other than " + expected);
  }
  auto dir = canonical_checkpoint_dir(state_root, session_id);
  if (!dir) return dir.error();
  // The path opened is rebuilt from the canonical folder and the expected name, not taken from the
  // entry.
  return read_confined(*dir / expected);
}

// Must run before the file is overwritten, as it saves what is on disk at that moment. It is best
// effort: a file that cannot be read, such as one about to be created, gets no checkpoint, and a
// failed save is not reported to the caller.
void checkpoint_before_write(const ToolContext& context, std::string_view path_text,
                             const fs::path& real_path) {
  auto bytes = read_regular_file(real_path);
  if (!bytes) return;
  auto seq = save_checkpoint(state_root(context), context.session_id, path_text, *bytes);
  if (seq && context.checkpoint_seq) raise_checkpoint_counter(*context.checkpoint_seq, *seq);
}

void raise_checkpoint_counter(std::atomic<std::uint64_t>& counter, std::uint64_t seq) {
  std::uint64_t seen = counter.load();
  // A failed exchange reloads `seen`, so the test runs again on the current value and the counter
  // never goes down. When raising 5 to 7 while another thread stores 8, the loop sees 8 and stops.
  while (seen < seq && !counter.compare_exchange_weak(seen, seq)) {
  }
}

Result<std::string> restore_checkpoint(const fs::path& workspace_root, const fs::path& state_root,
                                       std::string_view session_id, std::uint64_t seq,
                                       std::atomic<std::uint64_t>* counter) {
  std::optional<CheckpointEntry> found;
  for (auto& entry : read_checkpoint_index(state_root, session_id)) {
    // Should a number appear twice in the index, the first line with it wins.
    if (entry.seq == seq) {
      found = std::move(entry);
      break;
    }
  }
  if (!found) return fail_text("no checkpoint #" + std::to_string(seq));

  // The saved bytes are loaded before the current text is checkpointed below, since that save may
  // trim the oldest entry and delete the very blob being restored.
  auto saved = read_checkpoint_blob(state_root, session_id, *found);
  if (!saved) return saved.error();

  // The recorded path is resolved anew against the present workspace, and a refusal ends the
  // restore before anything is written.
  auto target = resolve_workspace_path(workspace_root, found->path);
  if (!target) return target.error();

  // A target that no longer exists has nothing to keep, so the restore just writes it. Otherwise,
  // restoring #3 when the newest is #9 first saves the current text as #10.
  if (auto current = read_regular_file(*target)) {
    // The text being replaced becomes a checkpoint too, so the restore can
    // be undone; its failure does not stop the restore.
    auto saved_seq = save_checkpoint(state_root, session_id, found->path, *current);
    if (saved_seq && counter) raise_checkpoint_counter(*counter, *saved_seq);
  }
  if (auto st = write_workspace_file(*target, *saved); !st) return st.error();
  return "Restored " + found->path + " from checkpoint #" + std::to_string(seq) + ".";
}

}  // namespace mossvane
