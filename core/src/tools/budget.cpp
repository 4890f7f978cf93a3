// Result budget, spill files and tool-result handles.
#include "tools/budget.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>

#include "base/log.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"
#include "store/path_within.hpp"
#include "store/paths.hpp"
#include "tools/args.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIndexFileName = "index.json";

// Shared by all threads and not reset between workspaces. Each stored spill takes two numbers, one
// for the file name and one for the handle, so the two differ: the first spill of a
// single-threaded process gets file number 1 and handle number 2.
std::atomic<std::uint64_t> g_spill_counter{1};
std::mutex g_index_mutex;

std::uint64_t next_spill_number() { return g_spill_counter.fetch_add(1); }

// A negative time becomes 0, because the value is later cast to unsigned for the handle, where -1
// would turn into sixteen hex digits 'f'.
std::int64_t clock_millis(const OverflowOptions& options) {
  std::int64_t ms = options.now_millis ? options.now_millis() : unix_millis_now();
  return ms < 0 ? 0 : ms;
}

// Integer division drops the milliseconds: 1700000000123 becomes 1700000000, which prints as
// "2023-11-14T22:13:20Z". `gmtime_r` fills the local `tm`, so threads do not share a buffer.
std::string rfc3339_seconds(std::int64_t millis) {
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// Takes the lowest four bits first and reverses at the end, so there are no leading zeros:
// 1700000000123 gives "18bcfe5687b". Zero needs its own return because the loop would leave the
// text empty.
std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    out.push_back(kDigits[value & 0xF]);
    value >>= 4;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Keeps lower-case ASCII letters and digits and turns everything else into single dashes, so a
// tool name cannot bring a '/' or a dot into the file name. "mcp__github__list_issues" first maps
// to "mcp--github--list-issues" and then collapses to "mcp-github-list-issues". A name with
// nothing left, such as "__--!!", becomes "tool".
std::string tool_slug(std::string_view tool) {
  std::string mapped;
  for (std::size_t i = 0; i < tool.size();) {
    auto c = static_cast<unsigned char>(tool[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') {
        mapped.push_back(static_cast<char>(c - 'A' + 'a'));
      } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        mapped.push_back(static_cast<char>(c));
      } else {
        mapped.push_back('-');
      }
      ++i;
    } else {
      (void)utf8_decode_next(tool, i);
      mapped.push_back('-');
    }
  }
  std::string slug;
  for (char c : mapped) {
    if (c == '-' && !slug.empty() && slug.back() == '-') continue;
    slug.push_back(c);
  }
  while (!slug.empty() && slug.front() == '-') slug.erase(slug.begin());
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) return "tool";
  // The slug is pure ASCII by now, so cutting at 40 bytes cannot split a character.
  if (slug.size() > 40) slug.resize(40);
  return slug;
}

// Makes the missing folders of `dir`, private to the operator (they hold
// tool output, which can carry anything the tools read).
Status make_private_dirs(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return ok();
  // Parents come first, since `mkdir` makes one level only. The recursion stops at the first
  // folder that exists, or at a path that is its own parent or has none.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    auto parent = make_private_dirs(dir.parent_path());
    if (!parent) return parent;
  }
  // EEXIST is accepted because another thread or process may have made the folder since the check
  // above. A plain file in the way also passes here and shows up as an error at the next step
  // below it. Folders that already exist keep their mode.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_error(errno);
  return ok();
}

// The path is worked out from the text alone, without touching the disk. A file outside the root
// keeps its full path.
std::string relative_display(const fs::path& root, const fs::path& file) {
  std::string text;
  if (path_is_within(root, file)) {
    text = file.lexically_relative(root).generic_string();
  } else {
    text = file.string();
  }
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The payload file a stored entry may name: a plain file name directly in
// the cache folder, nothing else.
std::optional<fs::path> payload_path_of(const fs::path& root, const ToolResultHandle& entry) {
  fs::path rel(entry.path);
  if (rel.is_absolute()) return std::nullopt;
  // Normalizing comes before the comparison so that ".." cannot hide:
  // ".mossvane/cache/tool-results/../../../src/main.rs" becomes "src/main.rs" under the root,
  // whose parent is not the cache. This looks at text only; links are checked in `find_handle`.
  fs::path joined = normalize_path_lexically(root / rel);
  fs::path cache = normalize_path_lexically(tool_results_dir(root));
  if (joined.parent_path() != cache) return std::nullopt;
  auto name = joined.filename().string();
  // The index itself is refused as a payload, otherwise an entry naming "index.json" could be read
  // through a handle, or pruning could delete the index.
  if (name.empty() || name == "." || name == ".." || name == kIndexFileName) return std::nullopt;
  return joined;
}

// Holds the cache folder's advisory lock (and the process-wide mutex) for
// one read-change-write of the index.
class IndexLock {
 public:
  // The mutex is taken before the folder lock and released after it, since the destructor body
  // closes the descriptor before the members go. The folder must exist already; if it cannot be
  // opened, only the mutex guards, which covers this process alone.
  explicit IndexLock(const fs::path& dir) : guard_(g_index_mutex) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      // A signal can interrupt the wait for the lock, so EINTR tries again; any other error ends
      // the loop.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~IndexLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

 private:
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// Registers the entry; returns false when the index could not be written.
bool register_handle(const fs::path& root, const fs::path& dir, ToolResultHandle entry) {
  // Held from the read to the write. Without it two spills could read the same list, and the later
  // write would drop the entry of the earlier one.
  IndexLock lock(dir);
  HandleIndex index{load_handle_index(dir)};
  index.handles.erase(std::remove_if(index.handles.begin(), index.handles.end(),
                                     [&](const ToolResultHandle& h) { return h.id == entry.id; }),
                      index.handles.end());
  index.handles.push_back(std::move(entry));
  // New entries go to the back, so the oldest are at the front and are dropped first: with 257
  // entries, `drop` is 1 and entry 0 goes.
  if (index.handles.size() > kHandleIndexLimit) {
    auto drop = index.handles.size() - kHandleIndexLimit;
    // A pruned handle no longer resolves, so its payload would only take
    // room; remove it (only ever a file in the cache folder itself).
    for (std::size_t i = 0; i < drop; ++i) {
      // The unlink result is ignored because a payload that is already gone needs no work. Entries
      // that name anything outside the cache folder lose their index entry but no file is touched.
      if (auto payload = payload_path_of(root, index.handles[i])) ::unlink(payload->c_str());
    }
    index.handles.erase(index.handles.begin(), index.handles.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  if (!make_private_dirs(dir)) return false;
  // An index that did not read was taken as empty above: keep it aside
  // rather than write the one new handle over every older one.
  auto aside = set_aside_if_unreadable(dir / kIndexFileName, [](std::string_view text) -> Status {
    // The strict parser is needed here because `load_handle_index` gives an empty list for a
    // broken index as well as for a missing one. If the old index cannot be set aside, nothing is
    // written and the handle stays unregistered.
    if (auto parsed = parse_handle_index(text); !parsed) return std::move(parsed).error();
    return ok();
  });
  if (!aside) return false;
  if (*aside) logf(LogPrefix::Mossvane, "{}", (*aside)->text());
  AtomicWriteOptions options;
  options.private_file = true;
  return write_file_atomic_with(dir / kIndexFileName, dump_json(handle_index_json(index), 2) + "\n", options)
      .has_value();
}

// Both views point into the result passed to `preview_of` and must not outlive it.
struct Preview {
  std::string_view head;
  std::string_view tail;
};

// About two thirds go to the head and the rest to the tail. With 70000 characters, a budget of
// 60000 and a cap of 8000, `p` is 8000, the head 5333 and the tail 2667. With a budget of 1 the
// head is raised from 0 to 1 and the tail likewise, so one character of each end is shown.
Preview preview_of(std::string_view result, std::size_t chars, std::size_t budget, std::size_t cap) {
  std::size_t p = std::min({budget, chars, cap});
  std::size_t head = std::max<std::size_t>(1, (2 * p) / 3);
  std::size_t tail = p > head ? p - head : 0;
  tail = std::max<std::size_t>(1, tail);
  return {utf8_cut(result, head), utf8_cut_tail(result, tail)};
}

// When the full result cannot be stored, the model still gets no more than
// the budget: a note, then as much head and tail as fit.
OverflowOutcome cut_to_budget(std::string_view result, std::size_t chars, std::size_t budget,
                              const std::string& error) {
  std::string note = "[note: this result has " + std::to_string(chars) +
                     " chars, over the model-visible budget of " + std::to_string(budget) +
                     ", and could not be stored in full (" + error + "); only its head and tail are shown]";
  constexpr std::string_view kHeadMark = "\n--- head ---\n";
  constexpr std::string_view kTailMark = "\n--- tail ---\n";
  // The note is counted in characters because the error text may hold non-ASCII letters; the two
  // marks are ASCII, so their byte size of 14 each is also their character count.
  std::size_t overhead = utf8_count(note) + kHeadMark.size() + kTailMark.size();
  // At least one character of head and one of tail must fit beside the note. Otherwise the note is
  // left out and the first `budget` characters are returned: "abcde" for a budget of 5.
  if (budget < overhead + 2) return {std::string(utf8_cut(result, budget)), true};
  std::size_t room = budget - overhead;
  // Note, marks, head and tail add up to exactly `budget` characters. A room of 150 gives 100 and
  // 50; the smallest room, 2, gives 1 and 1.
  std::size_t head = std::max<std::size_t>(1, (2 * room) / 3);
  std::size_t tail = room - head;
  std::string out = note;
  out.append(kHeadMark).append(utf8_cut(result, head)).append(kTailMark).append(utf8_cut_tail(result, tail));
  return {std::move(out), true};
}

Status write_payload(const fs::path& file, std::string_view bytes) {
  auto fd = open_resolved_path(file, O_WRONLY | O_CREAT | O_TRUNC, 0600, false);
  if (!fd) return fd.error();
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  // `write` may take fewer bytes than asked, so the loop moves on by the count it reports until
  // nothing is left.
  while (left > 0) {
    ssize_t n = ::write(*fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before `close`, which may overwrite `errno`.
      int err = errno;
      ::close(*fd);
      return errno_error(err);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so an error here means the payload does
  // not count as stored.
  if (::close(*fd) != 0) return errno_error(errno);
  return ok();
}

std::string_view trim_space(std::string_view text) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

struct FoundHandle {
  fs::path payload;
  ToolResultHandle entry;
};

// The checks run in order: form of the handle, entry in the index, payload path inside the cache,
// real location of the cache folder, and last the file itself. Each has its own text, except that
// the two location checks share one.
Result<FoundHandle> find_handle(const fs::path& root, std::string_view text) {
  auto id = parse_tool_result_handle(text);
  if (!id) return fail_text("not a tool-result handle: " + std::string(text));
  auto handles = load_handle_index(tool_results_dir(root));
  auto it =
      std::find_if(handles.begin(), handles.end(), [&](const ToolResultHandle& h) { return h.id == *id; });
  if (it == handles.end()) return fail_text("unknown tool-result handle: " + *id);
  auto payload = payload_path_of(root, *it);
  if (!payload) return fail_text("tool-result handle " + *id + " does not point into the tool-results cache");
  // The cache folder itself must not lead elsewhere through a link.
  std::error_code dir_ec;
  std::error_code root_ec;
  auto real_dir = fs::canonical(payload->parent_path(), dir_ec);
  auto real_root = fs::canonical(root, root_ec);
  // Both sides are canonical, so a workspace that is itself reached through a link still passes.
  // If either folder cannot be resolved, the comparison is skipped and the file check below
  // decides.
  if (!dir_ec && !root_ec && real_dir != tool_results_dir(real_root)) {
    return fail_text("tool-result handle " + *id + " does not point into the tool-results cache");
  }
  struct stat st;
  // `lstat` does not follow links, so a link in place of the payload is reported as expired
  // instead of being read.
  bool regular = ::lstat(payload->c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) {
    return fail_text("tool-result handle " + *id + " expired (payload missing at " +
                     (root / it->path).string() + ")");
  }
  return FoundHandle{*payload, *it};
}

}  // namespace

fs::path tool_results_dir(const fs::path& workspace_root) {
  return workspace_root / kWorkspaceStateDirName / "cache" / "tool-results";
}

std::vector<ToolResultHandle> load_handle_index(const fs::path& cache_dir) {
  auto text = read_text_with_retry(cache_dir / kIndexFileName);
  if (!text) return {};
  return parse_handle_index(*text).value_or(std::vector<ToolResultHandle>{});
}

// One bad entry fails the whole text, so callers never see part of an index. Extra fields are
// ignored, and they are lost at the next write because `handle_index_json` writes the six known
// ones.
Result<std::vector<ToolResultHandle>> parse_handle_index(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc) return std::move(doc).error();
  if (!doc->is_object()) return fail_text("not an object with a \"handles\" list");
  auto it = doc->find("handles");
  if (it == doc->end() || !it->is_array()) return fail_text("no \"handles\" list");
  std::vector<ToolResultHandle> out;
  for (const auto& item : *it) {
    if (!item.is_object()) return fail_text("a handle that is not an object");
    auto id = json_required_string(item, "id");
    auto tool = json_required_string(item, "tool");
    auto path = json_required_string(item, "path");
    auto bytes = json_required_u64(item, "bytes");
    auto chars = json_required_u64(item, "chars");
    auto created = json_required_string(item, "created_at");
    if (!id || !tool || !path || !bytes || !chars || !created)
      return fail_text("a handle with a missing field");
    // The values are placed by position, so their order must match the fields of
    // `ToolResultHandle`.
    out.push_back({*id, *tool, *path, *bytes, *chars, *created});
  }
  return out;
}

Json handle_index_json(const HandleIndex& index) {
  Json handles = Json::array();
  for (const auto& h : index.handles) {
    Json entry = Json::object();
    entry["id"] = h.id;
    entry["tool"] = h.tool;
    entry["path"] = h.path;
    entry["bytes"] = h.bytes;
    entry["chars"] = h.chars;
    entry["created_at"] = h.created_at;
    handles.push_back(std::move(entry));
  }
  Json doc = Json::object();
  doc["handles"] = std::move(handles);
  return doc;
}

OverflowOutcome overflow_tool_result(const fs::path& workspace_root, std::string_view tool,
                                     std::string_view result, std::size_t budget,
                                     const OverflowOptions& options) {
  const std::size_t chars = utf8_count(result);
  if (chars <= budget) return {std::string(result), false};

  // Spill under the canonical root, so the payload is opened along a path
  // without links (a link planted in the cache folder cannot redirect it).
  std::error_code ec;
  fs::path root = fs::canonical(workspace_root, ec);
  if (ec) return cut_to_budget(result, chars, budget, ec.message());
  // Must come before the folders are made: with a state folder that is a link, `make_private_dirs`
  // would create the cache at the link's target.
  if (auto state = check_workspace_state_dir(root); !state) {
    return cut_to_budget(result, chars, budget, state.error().text());
  }
  const fs::path dir = tool_results_dir(root);
  if (auto made = make_private_dirs(dir); !made)
    return cut_to_budget(result, chars, budget, made.error().text());

  const std::string slug = tool_slug(tool);
  // The counter keeps names apart when one process spills twice in the same millisecond. That
  // matters because `write_payload` empties an existing file of the same name.
  const std::string file_name =
      slug + "-" + std::to_string(clock_millis(options)) + "-" + std::to_string(next_spill_number()) + ".txt";
  const fs::path file = dir / file_name;
  if (auto written = write_payload(file, result); !written) {
    return cut_to_budget(result, chars, budget, written.error().text());
  }

  ToolResultHandle entry;
  entry.tool = std::string(tool);
  entry.path = relative_display(root, file);
  struct stat st;
  // The size is taken from the stored file, with the length of the result as the fallback when
  // `stat` fails.
  entry.bytes = ::stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : result.size();
  entry.chars = chars;
  entry.id = "trh_" + hex(static_cast<std::uint64_t>(clock_millis(options))) + "_" +
             std::to_string(next_spill_number());
  entry.created_at = rfc3339_seconds(clock_millis(options));

  // Registered only after the payload is written, so the index does not name a file still to come.
  // "unregistered" lacks the "trh_" start and is refused by `parse_tool_result_handle`, but the
  // path in the notice can still be read.
  const std::string id = register_handle(root, dir, entry) ? entry.id : "unregistered";

  auto preview = preview_of(result, chars, budget, 8000);
  std::string notice(kOverflowNoticePrefix);
  notice += entry.path + "` (handle: " + id + "; " + std::to_string(entry.bytes) + " bytes, " +
            std::to_string(chars) + " chars). Grep/Read this file \u2014 or pass handle " + id +
            " \u2014 do not re-run the same tool hoping for a longer dump.\n--- head ---\n";
  notice.append(preview.head);
  notice += "\n--- tail ---\n";
  notice.append(preview.tail);
  return {std::move(notice), true};
}

std::optional<std::string> parse_tool_result_handle(std::string_view text) {
  text = trim_space(text);
  constexpr std::string_view kPrefix = "handle:";
  // The prefix goes before the backticks, so "handle:`trh_1_2`" is accepted while
  // "`handle:trh_1_2`" is not.
  if (text.substr(0, kPrefix.size()) == kPrefix) text = trim_space(text.substr(kPrefix.size()));
  while (!text.empty() && text.front() == '`') text.remove_prefix(1);
  while (!text.empty() && text.back() == '`') text.remove_suffix(1);
  // Lengths 4 to 79 pass, so "trh_" may be followed by up to 75 characters, or by none.
  if (text.size() < 4 || text.size() >= 80 || text.substr(0, 4) != "trh_") return std::nullopt;
  for (char c : text) {
    bool good = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!good) return std::nullopt;
  }
  return std::string(text);
}

Result<fs::path> resolve_tool_result_handle(const fs::path& workspace_root, std::string_view text) {
  auto found = find_handle(workspace_root, text);
  if (!found) return found.error();
  return found->payload;
}

HandleArgument resolve_handle_argument(const fs::path& workspace_root, std::string_view text) {
  HandleArgument out;
  auto found = find_handle(workspace_root, text);
  if (found) {
    out.kind = HandleArgument::Kind::kPayload;
    out.payload = found->payload;
    out.display_path = found->entry.path;
    return out;
  }
  // The form alone decides between a stale handle and a path. A workspace file named "trh_1" is
  // therefore taken for a handle, while "./trh_1" is left as a path.
  if (parse_tool_result_handle(text)) {
    out.kind = HandleArgument::Kind::kStaleHandle;
    out.failure =
        "unknown or expired tool-result handle: " + std::string(text) + ". It is not a workspace file.";
    return out;
  }
  out.kind = HandleArgument::Kind::kPath;
  return out;
}

}  // namespace mossvane
