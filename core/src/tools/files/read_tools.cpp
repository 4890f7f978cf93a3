// Read, ReadExternal, ExternalGlob and ReadImage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/image_prep.hpp"
#include "tools/args.hpp"
#include "tools/budget.hpp"
#include "tools/files/read_cache.hpp"
#include "tools/files/read_guards.hpp"
#include "tools/files/reading_tools.hpp"
#include "tools/files/text_window.hpp"
#include "tools/search/walk.hpp"

namespace mossvane {
namespace fs = std::filesystem;

const std::string_view kWalkCapNote =
    " [note: the file scan hit its cap before covering the whole tree, so this result may be incomplete "
    "\u2014 "
    "narrow the search with `path=`, or a large un-ignored directory may be drowning the walk]";

// Lists the argument names that did arrive, so the model can see that it used a wrong key.
// Arguments that are not an object give an empty list, "[]".
std::string missing_file_path_text(std::string_view tool, const Json& arguments) {
  std::string keys;
  if (arguments.is_object()) {
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
      if (!keys.empty()) keys += ", ";
      keys += it.key();
    }
  }
  return std::string(tool) + ": missing file_path (received arg keys: [" + keys + "])";
}

namespace {

constexpr std::uint64_t kReadDefaultLimit = 2000;
constexpr std::uint64_t kExternalMaxLimit = 2000;
constexpr std::size_t kExternalGlobShown = 200;

// Clamps before the cast, because a negative value turned into an unsigned one would become a huge
// offset or limit.
std::uint64_t at_least_one(std::int64_t value) { return value < 1 ? 1 : static_cast<std::uint64_t>(value); }

// Only a real JSON boolean counts: the string "true" or the number 1 reads as false.
bool fresh_argument(const Json& arguments) {
  if (!arguments.is_object()) return false;
  auto it = arguments.find("fresh");
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

// Offsets count from 1, so with offset 10 a window of three lines is numbered 10, 11 and 12.
// Newlines go between lines only, and an empty window gives an empty string.
std::string numbered_window(const TextWindow& window, std::uint64_t offset) {
  std::string out;
  for (std::size_t i = 0; i < window.lines.size(); ++i) {
    if (i > 0) out += '\n';
    append_numbered_line(out, offset + i, window.lines[i]);
  }
  return out;
}

// Whether lines remain after the window (and so a continuation note is due).
bool lines_remain(const TextWindow& window, std::uint64_t offset) {
  // Turns the offset into a count of skipped lines, so it must be at least 1, which at_least_one
  // ensures. With offset 11 and 10 lines shown, 20 lines are behind us: of 25 some remain, of 20
  // none do. An offset beyond the end of the file gives false.
  const std::uint64_t start = offset - 1;
  return start < window.total_lines && start + window.lines.size() < window.total_lines;
}

// With offset 11 and 10 lines shown of 25 it reports "11-20 of 25" and names offset=21 as the next
// call. Callers add it only when lines_remain is true.
std::string continuation_note(std::string_view tool, const TextWindow& window, std::uint64_t offset) {
  const std::uint64_t shown = window.lines.size();
  return "\n\n\u2026[showed lines " + std::to_string(offset) + "-" + std::to_string(offset + shown - 1) +
         " of " + std::to_string(window.total_lines) + "; call " + std::string(tool) +
         " again with offset=" + std::to_string(offset + shown) + " to continue]";
}

// Owns the descriptor from open to close. The read's result is kept in a local, so the descriptor
// is closed whether the read succeeded or failed.
Result<TextWindow> read_window(const fs::path& path, bool no_follow, std::uint64_t offset,
                               std::uint64_t limit) {
  auto fd = open_text_file(path, no_follow);
  if (!fd) return fd.error();
  auto window = read_text_window(*fd, offset, limit);
  ::close(*fd);
  return window;
}

std::string read_refusal(std::string_view path) {
  return "Read refused: " + std::string(path) +
         " looks like a secrets/credentials file, so reading it could leak credentials into the model "
         "context. "
         "Ask the operator for any value you need, or reference it via an environment variable instead.";
}

std::string external_refusal(const std::string& label, ProtectedExternal why) {
  if (why == ProtectedExternal::kProductFolder) {
    return "ReadExternal refused: " + label +
           " is inside Mossvane's own per-user configuration or data folder, which holds sign-ins and keys.";
  }
  return "ReadExternal refused: " + label + " looks like a secrets/credentials file.";
}

}  // namespace

// Checks the name, resolves it inside the workspace, checks the real path, then reads the window
// and asks the read cache whether the model already has this text. Only a window that isn't
// answered from the cache is printed and recorded.
ToolResult read_tool(const Json& arguments, const ToolContext& context) {
  std::string path_text = arg_str_any(arguments, path_argument_names());
  if (path_text.empty()) return ToolResult::failure(missing_file_path_text("Read", arguments));

  const HandleArgument handle = resolve_handle_argument(context.workspace_root, path_text);
  if (handle.kind == HandleArgument::Kind::kStaleHandle) return ToolResult::failure(handle.failure);
  // The handle is replaced by the path it stands for, so the secret checks, the resolving and the
  // messages below all work on that path.
  if (handle.kind == HandleArgument::Kind::kPayload) path_text = handle.display_path;

  // Tested before resolving, so a secret name gets this refusal whether or not such a file exists.
  if (is_sensitive_file(path_text)) return ToolResult::failure(read_refusal(path_text));
  auto resolved = resolve_workspace_path(context.workspace_root, path_text);
  if (!resolved) return ToolResult::failure(resolved.error().text());
  // A harmless name can be a link to a credentials file.
  if (is_secret_path(path_text, *resolved)) return ToolResult::failure(read_refusal(path_text));

  const std::uint64_t offset = at_least_one(arg_int(arguments, "offset", 1));
  const std::uint64_t limit = at_least_one(arg_int(arguments, "limit", kReadDefaultLimit));
  const bool fresh = fresh_argument(arguments);

  // The file is read even when the cache will answer, because an earlier read counts only if the
  // content hash still matches. A cache hit therefore saves model context, not disk reads.
  auto window = read_window(*resolved, true, offset, limit);
  if (!window) return ToolResult::failure(window.error().text());
  const std::uint64_t hash = window->content_hash;
  const std::string real = resolved->string();
  // Keyed by the resolved path, so two spellings of the same file share their entries.
  const ReadCacheKey key{real, offset, limit};

  bool seen_before = false;
  if (context.read_cache) {
    {
      // The inner braces release this lock before path_seen takes it again below; holding both at
      // once could make the thread wait for itself.
      auto table = context.read_cache->lock();
      if (fresh) {
        // A second fresh read of unchanged content at the same offset is turned down. The text
        // points to the furthest line end recorded for this content, or to the next line when none
        // is known.
        if (table->has_fresh_reread(real, offset, hash)) {
          const std::uint64_t next = table->furthest_end(real, offset, hash).value_or(offset + 1);
          return ToolResult::success(
              "You already re-read " + path_text + " at offset=" + std::to_string(offset) +
              " this run and the file is unchanged. Do not pass fresh:true again \u2014 "
              "that refills context and can crash the run. Continue with offset=" +
              std::to_string(next) + " (no fresh), or pick a different span.");
        }
      } else {
        // The key alone is not enough: the same span of a file edited since then has another hash
        // and is dumped again.
        auto exact = table->find_exact(key);
        if (exact && exact->content_hash == hash) {
          return ToolResult::success(
              "Identical to your earlier Read of " + path_text +
              " this run and the file is unchanged \u2014 skipping the re-dump to save "
              "context. Call Read with offset/limit if you need a specific section again.");
        }
        if (auto covering = table->find_covering(key, hash)) {
          return ToolResult::success(
              "Covered by your earlier Read of " + path_text + " this run with offset=" +
              std::to_string(covering->offset) + " and limit=" + std::to_string(covering->limit) +
              "; the file is unchanged \u2014 skipping the re-dump to save context. Continue with offset=" +
              std::to_string(covering->end()) +
              " if you need later lines. Only pass fresh: true if this earlier dump was compacted away "
              "(once).");
        }
      }
    }
    // Must be asked before record_read below adds this very read, or the first read of a file
    // would count as a repeat and lose its outline and recall note. Without a cache it stays
    // false, so every read may carry both.
    seen_before = context.read_cache->lock()->path_seen(real);
  }

  std::string text = numbered_window(*window, offset);
  if (lines_remain(*window, offset)) {
    text += continuation_note("Read", *window, offset);
    if (!seen_before) text += window->outline;
  }
  if (!seen_before) {
    // Memories belong to the operator's project, also when the run works in
    // a mission's worktree.
    if (auto note = proactive_recall_note(state_root(context), path_text)) text += *note;
  }

  if (context.read_cache) {
    // A window cut short by the byte cap was not dumped whole, so only what
    // was shown may count as covered later.
    ReadCacheKey record = key;
    if (window->byte_capped) record.limit = std::max<std::uint64_t>(1, window->lines.size());
    auto table = context.read_cache->lock();
    // Carries an earlier fresh re-read forward, so recording a plain read of the same offset and
    // content still passes true.
    const bool had_fresh = table->has_fresh_reread(real, offset, hash);
    table->record_read(record, hash, fresh || had_fresh);
  }
  return ToolResult::success(std::move(text));
}

// Works without the read cache, outline or recall note: each call prints its window again. The
// path is canonicalised first, and the later checks and the read use that result.
ToolResult read_external_tool(const Json& arguments, const ToolContext& context) {
  (void)context;
  const std::string path_text = arg_str_any(arguments, path_argument_names());
  if (path_text.empty()) return ToolResult::failure(missing_file_path_text("ReadExternal", arguments));

  auto real = resolve_external_path(path_text);
  if (!real) return ToolResult::failure(real.error().text());
  std::error_code ec;
  // The overload with an error code doesn't throw; a failed status query gives false and ends in
  // the same refusal.
  if (!fs::is_regular_file(*real, ec)) {
    return ToolResult::failure("ReadExternal: " + display_path(*real) +
                               " is not a regular file. Pass a file path, not a folder.");
  }
  const std::string label = external_path_label(*real);
  if (is_secret_path(path_text, *real)) {
    return ToolResult::failure("ReadExternal refused: " + label + " looks like a secrets/credentials file.");
  }
  if (auto why = protected_external_path(*real)) return ToolResult::failure(external_refusal(label, *why));

  const std::uint64_t offset = at_least_one(arg_int(arguments, "offset", 1));
  // Unlike Read, which accepts a larger limit, this caps it: a request for 5000 lines gets at most
  // 2000.
  const std::uint64_t limit =
      std::min<std::uint64_t>(at_least_one(arg_int(arguments, "limit", 2000)), kExternalMaxLimit);
  auto window = read_window(*real, false, offset, limit);
  if (!window) return ToolResult::failure("ReadExternal: " + window.error().text());

  std::string body = numbered_window(*window, offset);
  if (lines_remain(*window, offset)) body += continuation_note("ReadExternal", *window, offset);
  return ToolResult::success("Read-only external reference: " + label + "\n" + body);
}

// Vets the root folder once, walks it, and then tests each matching file by itself, since an
// acceptable root can still contain credentials.
ToolResult external_glob_tool(const Json& arguments, const ToolContext& context) {
  const std::string pattern = arg_str(arguments, "pattern");
  const std::string path_text = arg_str(arguments, "path");
  if (pattern.empty()) return ToolResult::failure("ExternalGlob: missing pattern");
  if (path_text.empty()) {
    return ToolResult::failure(
        "ExternalGlob: missing path \u2014 pass an absolute local project/folder path.");
  }
  auto real = resolve_external_path(path_text);
  if (!real) return ToolResult::failure(real.error().text());
  const std::string label = external_path_label(*real);
  std::error_code ec;
  if (!fs::is_directory(*real, ec)) {
    return ToolResult::failure("ExternalGlob: " + label +
                               " is not a folder. Pass the related project directory.");
  }
  // One object serves the root and every entry, so the per-user folders are looked up and resolved
  // once, not per file.
  const ExternalProtection protection;
  if (auto why = protection.check(*real)) {
    return ToolResult::failure(why == ProtectedExternal::kProductFolder
                                   ? "ExternalGlob refused: " + label +
                                         " is inside Mossvane's own per-user configuration or data folder, "
                                         "which holds sign-ins and keys."
                                   : "ExternalGlob refused: " + label + " holds credentials.");
  }

  const Pcre2Regex matcher = glob_to_regex(pattern);
  // A plain pointer for the walk and the loop below, null when the context has no flag. The
  // context keeps its own reference to the flag during the call.
  const std::atomic<bool>* cancel = context.cancel_flag ? context.cancel_flag.get() : nullptr;
  WalkResult walk = walk_workspace_files(*real, *real, kWalkCapSearch, cancel);
  if (walk.cancelled) return ToolResult::failure(cancelled_tool_result());

  std::vector<std::string> kept;
  std::size_t omitted = 0;
  for (const auto& entry : walk.entries) {
    if (cancel != nullptr && cancel->load()) return ToolResult::failure(cancelled_tool_result());
    // Matching comes before the secret test, so the omitted count covers only files the pattern
    // asked for. The pattern sees the path relative to the root, though the result lists full
    // paths.
    if (!matcher.is_match(entry.rel)) continue;
    if (is_sensitive_file(entry.path.string()) || protection.check(entry.path)) {
      ++omitted;
      continue;
    }
    kept.push_back(external_path_label(entry.path));
  }
  // Sorted before the cut, so the 200 paths kept are the first in order and not simply the first
  // the walk met.
  std::sort(kept.begin(), kept.end());
  if (kept.size() > kExternalGlobShown) kept.resize(kExternalGlobShown);

  std::string text;
  if (!kept.empty()) {
    text = "Read-only external references under " + label + ":\n";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) text += '\n';
      text += kept[i];
    }
    if (omitted > 0) text += "\n\n" + std::to_string(omitted) + " secret-shaped match(es) omitted.";
  } else {
    // Omitted matches are reported here too; otherwise a pattern that hit only secret files would
    // look as if it had matched nothing.
    text = "No external files matched " + pattern + " under " + label + ".";
    if (omitted > 0) text += " " + std::to_string(omitted) + " secret-shaped match(es) omitted.";
  }
  if (walk.capped) text += kWalkCapNote;
  return ToolResult::success(std::move(text));
}

// Cheap refusals come first: name, extension, real path, file type, byte size and declared pixels
// are all tested before the costly decoding. The data URL is handed over through the context's
// pending image, and the returned text only describes it.
ToolResult read_image_tool(const Json& arguments, const ToolContext& context) {
  const std::string path_text = arg_str_any(arguments, path_argument_names());
  if (path_text.empty()) return ToolResult::failure(missing_file_path_text("ReadImage", arguments));
  const std::string secret_refusal =
      "ReadImage refused: " + path_text + " looks like a secrets/credentials file.";
  if (is_sensitive_file(path_text)) return ToolResult::failure(secret_refusal);

  const std::size_t cut = path_text.find_last_of("/\\");
  // The extension is taken from the last path segment, so a dot in a folder name doesn't count:
  // "shots.png/readme" has none. It is lower-cased below, so "photo.PNG" passes.
  const std::string name = cut == std::string::npos ? path_text : path_text.substr(cut + 1);
  const std::size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension != "png" && extension != "jpg" && extension != "jpeg" && extension != "gif" &&
      extension != "webp") {
    return ToolResult::failure(
        "ReadImage refused: " + path_text +
        " is not an image. Use Read for text; ReadImage only accepts PNG, JPEG, GIF, or "
        "WebP.");
  }

  auto resolved = resolve_workspace_path(context.workspace_root, path_text);
  if (!resolved) return ToolResult::failure(resolved.error().text());
  if (is_secret_path(path_text, *resolved)) return ToolResult::failure(secret_refusal);

  const std::string not_a_file = "ReadImage: " + path_text + " is not a file.";
  // O_NONBLOCK matters for a named pipe: opening one for reading would otherwise wait for a
  // writer. The type check after the open then refuses it.
  auto opened = open_resolved_path(*resolved, O_RDONLY | O_NONBLOCK, 0, false);
  if (!opened) {
    const int err = opened.error().code.value();
    // A missing file or a non-folder in the middle of the path reads as "not a file"; other
    // errors, such as denied permission, keep the system's own message.
    if (err == ENOENT || err == ENOTDIR) return ToolResult::failure(not_a_file);
    return ToolResult::failure("ReadImage: " + std::error_code(err, std::generic_category()).message());
  }
  const int fd = *opened;
  struct stat st;
  // Asks the open descriptor, not the path, so type and size belong to the file that will be read
  // even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ToolResult::failure(not_a_file);
  }
  // Tested before the reserve below, which would otherwise allocate whatever size the file
  // reports.
  if (static_cast<std::uintmax_t>(st.st_size) > kImageFileByteCap) {
    ::close(fd);
    return ToolResult::failure("ReadImage refused: " + path_text + " is " + std::to_string(st.st_size) +
                               " bytes, more than the " + std::to_string(kImageFileByteCap) +
                               " bytes ReadImage loads.");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return ToolResult::failure("ReadImage: " + std::error_code(err, std::generic_category()).message());
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > kImageFileByteCap) break;  // the file grew after the check
  }
  ::close(fd);
  if (bytes.empty()) return ToolResult::failure("ReadImage: " + path_text + " is empty.");

  if (auto size = declared_image_size(bytes)) {
    // Small compressed files can declare huge dimensions, so the product is tested before
    // decoding. Negative values become 0, because the unsigned cast would make them enormous, and
    // the 64-bit product holds results such as 100000 x 100000 that overflow 32 bits. Without a
    // declared size the decoder decides.
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(size->width, 0)) *
                                 static_cast<std::uint64_t>(std::max(size->height, 0));
    if (pixels > kImagePixelCap) {
      return ToolResult::failure("ReadImage refused: " + path_text + " declares " +
                                 std::to_string(size->width) + "x" + std::to_string(size->height) +
                                 " pixels, more than the " + std::to_string(kImagePixelCap) +
                                 " pixels ReadImage decodes.");
    }
  }
  const std::string undecodable =
      "ReadImage refused: " + path_text + " is not a decodable image. Use Read for text.";
  auto decoded = decode_image(bytes);
  if (!decoded) return ToolResult::failure(undecodable);
  // A failure to build the URL gets the same refusal as a failure to decode, so the model sees one
  // message for both.
  auto url = image_data_url(*decoded);
  if (!url) return ToolResult::failure(undecodable);

  const std::string dims = std::to_string(decoded->width) + "x" + std::to_string(decoded->height);
  // Without a pending image slot the call still succeeds, but the text says that the picture can't
  // be shown, so the model doesn't wait for it.
  if (context.pending_image) {
    context.pending_image->set(std::move(*url));
    return ToolResult::success(
        "Loaded " + path_text + " (" + dims +
        ") \u2014 it is attached as one vision part on your NEXT turn. Describe what you "
        "see then continue. Do not call Screenshot for a file already on disk.");
  }
  return ToolResult::success("Loaded " + path_text + " (" + dims + ", " + std::to_string(bytes.size()) +
                             " bytes), but this context has no vision channel to show it to you (headless / "
                             "sub-agent).");
}

}  // namespace mossvane

namespace mossvane {

// The names must be the ones the model calls: the texts above tell it to call "Read" or
// "ReadExternal" again, so renaming one here means changing those messages too.
void register_reading_tool_bodies(ToolRegistry& registry) {
  (void)registry.register_body("Read", read_tool);
  (void)registry.register_body("ReadExternal", read_external_tool);
  (void)registry.register_body("ExternalGlob", external_glob_tool);
  (void)registry.register_body("ReadImage", read_image_tool);
  (void)registry.register_body("Glob", glob_tool);
  (void)registry.register_body("Grep", grep_tool);
  (void)registry.register_body("CodeSearch", code_search_tool);
}

}  // namespace mossvane
