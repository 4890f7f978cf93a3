/*
 * Packs an extension folder into a zip and installs one from a zip, with an in-memory
 * `ExtensionPack` of relative paths and bytes between the two sides. Export walks the folder under
 * size, count and depth limits, writes a temporary zip and renames it over the target. Import
 * applies its own limits to the zip entries, finds the manifest at the root or in a single top
 * folder, and passes the files to the installer. The installer checks everything it can before
 * touching the disk, then builds in a staging folder and renames that into place. Helpers for
 * slugs, starter manifests and unused folder names stand beside them.
 */
#include "extensions/share_pack.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/saturating.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "extensions/manifest.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The extension folder itself is depth 0, so "a/b/c/file" is still collected, while a folder
// "a/b/c/d" fails the walk even when it is empty.
constexpr std::size_t kFolderMaxDepth = 3;
// Slashes are counted in the cleaned entry name, including one top folder if the zip has it:
// "top/icons/a.svg" has two and passes.
constexpr std::size_t kZipMaxSlashes = 2;

// Empty parts are kept: "a//b" gives "a", "", "b", and "/a" starts with an empty part. The
// installer relies on this to refuse absolute paths and doubled slashes.
std::vector<std::string> split_parts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.emplace_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// The leading dot covers "." and ".." as well as hidden names, so a path whose parts all pass
// cannot climb out of its folder. The empty test must come first, because front() needs a
// character.
bool is_hidden_or_empty(std::string_view part) { return part.empty() || part.front() == '.'; }

// One walk gathers one pack. `total` and `pack` are shared by the whole recursion, so the limits
// hold for the extension and not for each folder. After a failure the pack is partial and must not
// be used.
struct Walk {
  ExtensionPack pack;
  std::size_t total = 0;

  // `prefix` is the path of `dir` relative to the extension folder, empty at the top. Files are
  // added in listing order, and the first failure below ends the whole walk.
  Status folder(const fs::path& dir, const std::string& prefix, std::size_t depth) {
    if (depth > kFolderMaxDepth) return fail_text("extension folder nests files too deeply");
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return fail_text(fmt::format("cannot read {}: {}", dir.string(), ec.message()));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      // Hidden names are dropped before anything is asked about them, so a folder such as ".git"
      // counts toward no limit.
      if (name.starts_with(".")) continue;
      // The status is that of the entry itself, so a symbolic link is neither a directory nor a
      // regular file here and is left out without an error, as are sockets and pipes.
      const fs::file_status st = it->symlink_status(ec);
      if (ec) return fail_text(fmt::format("cannot stat {}: {}", it->path().string(), ec.message()));
      const std::string relative = prefix.empty() ? name : prefix + "/" + name;
      if (fs::is_directory(st)) {
        if (Status inner = folder(it->path(), relative, depth + 1); !inner) return inner;
      } else if (fs::is_regular_file(st)) {
        if (Status added = file(it->path(), relative); !added) return added;
      }
    }
    return ok();
  }

  // The limits are checked on the reported size before any byte is read, so an oversized file is
  // never loaded. A pack of 64 files is accepted; the next file fails.
  Status file(const fs::path& path, const std::string& relative) {
    if (pack.size() >= kPackMaxFiles) return fail_text("extension has more than 64 files");
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return fail_text(fmt::format("cannot stat {}: {}", path.string(), ec.message()));
    if (size > kPackMaxFileBytes)
      return fail_text(fmt::format("{} is larger than 524288 bytes", path.string()));
    // Saturating addition keeps the sum from wrapping round to a small number that would pass the
    // check below.
    total = saturating_add(total, static_cast<std::size_t>(size));
    if (total > kPackMaxTotalBytes) return fail_text("extension is larger than 2097152 bytes");
    auto bytes = read_bounded(path);
    if (!bytes) return bytes.error();
    pack.push_back(PackFile{relative, std::move(*bytes)});
    return ok();
  }

  // The whole file, never through a link that replaced it since the walk
  // saw it, and never more than the per-file limit.
  static Result<std::string> read_bounded(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail_text(fmt::format("cannot read {}: {}", path.string(), std::strerror(errno)));
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // close() may change errno, so the reason for the failed read is saved first.
        const int read_errno = errno;
        ::close(fd);
        return fail_text(fmt::format("cannot read {}: {}", path.string(), std::strerror(read_errno)));
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      // The size checked earlier may be out of date, so the limit is applied again to what was
      // really read. At most one buffer is held beyond it.
      if (bytes.size() > kPackMaxFileBytes) {
        ::close(fd);
        return fail_text(fmt::format("{} is larger than 524288 bytes", path.string()));
      }
    }
    ::close(fd);
    return bytes;
  }
};

std::string no_manifest(const fs::path& folder) {
  return fmt::format("{} has no extension.json", folder.string());
}

// Discarding drops pending changes without writing them, so leaving early on an error never
// finishes an archive.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it has to be copied before zip_error_fini releases
  // it.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The id and name of a manifest as written; the reader's error otherwise.
// Contributions are left to the extension loader.
std::string last_segment(std::string_view text, char separator) {
  // Without a separator the whole text comes back. "team.tools.hello" split at "." gives "hello",
  // and a text that ends in the separator gives an empty string.
  const std::size_t at = text.rfind(separator);
  return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

}  // namespace

fs::path project_extensions_dir(const fs::path& root) { return root / ".mossvane" / "extensions"; }

std::optional<fs::path> global_extensions_dir() {
  std::optional<fs::path> data = app_data_dir();
  if (!data) return std::nullopt;
  return *data / "extensions";
}

// A slug is 1 to 64 lower-case ASCII letters, digits and single inner hyphens: "a-b" passes, while
// "a--b", "-a" and "A" do not. It holds no dot or slash, so it can serve as one folder name.
bool is_valid_slug(std::string_view text) {
  if (text.empty() || text.size() > 64 || text.front() == '-' || text.back() == '-') return false;
  char previous = '\0';
  for (const char c : text) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && c != '-') return false;
    if (c == '-' && previous == '-') return false;
    previous = c;
  }
  return true;
}

// Each decoded character gives one output character, and runs are not merged: "My Tool" becomes
// "my-tool", but "My  Tool" becomes "my--tool", which is no valid slug. Callers must therefore
// check the result.
std::string slugify_id_segment(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (c && *c < 0x80 && std::isalnum(static_cast<unsigned char>(*c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    } else {
      out += '-';
    }
  }
  return out;
}

// A blank name falls back to the id and a blank description to a stock sentence; otherwise both
// are used as given, without trimming. The id is not checked here. The result holds one view
// without a placement and one dockable view.
std::string starter_manifest_json(std::string_view id, std::string_view name, std::string_view description) {
  const std::string shown_name(trim_unicode(name).empty() ? id : name);
  const std::string shown_description(
      trim_unicode(description).empty()
          ? std::string_view("Starter extension. Edit extension.json and Reload.")
          : description);
  Json manifest = Json::object();
  manifest["id"] = std::string(id);
  manifest["name"] = shown_name;
  manifest["version"] = "0.1.0";
  manifest["author"] = "you";
  manifest["description"] = shown_description;
  Json main_view = Json::object();
  main_view["id"] = "main";
  main_view["title"] = shown_name;
  main_view["icon"] = "puzzle";
  main_view["body"] = "Edit this extension.json. Reload picks up changes. Samples installs Hello and Pulse.";
  main_view["cards"] =
      Json::array({Json{{"title", "Getting started"},
                        {"icon", "sparkle"},
                        {"body",
                         "Bind a live source or add actions. Tables, forms, and trees are in the "
                         "component catalog."}}});
  Json name_column = Json::object();
  name_column["id"] = "name";
  name_column["title"] = "Name";
  Json status_column = Json::object();
  status_column["id"] = "status";
  status_column["title"] = "Status";
  // The row's keys repeat the ids of the two columns above.
  Json row = Json::object();
  row["name"] = "hello";
  row["status"] = "ready";
  Json table = Json::object();
  table["title"] = "Example table";
  table["columns"] = Json::array({name_column, status_column});
  table["items"] = Json::array({row});
  main_view["tables"] = Json::array({table});
  Json action = Json::object();
  action["type"] = "open-path";
  action["path"] = "AGENTS.md";
  Json action_entry = Json::object();
  action_entry["title"] = "Open AGENTS.md";
  action_entry["action"] = action;
  main_view["actions"] = Json::array({action_entry});
  Json dock_view = Json::object();
  dock_view["id"] = "float";
  dock_view["title"] = shown_name;
  dock_view["icon"] = "puzzle";
  dock_view["placement"] = "dockable";
  dock_view["body"] = "This is a Dockable \u2014 attach it to the agent seam or drag it free.";
  Json dock_card = Json::object();
  dock_card["title"] = "Not a side panel";
  dock_card["icon"] = "sparkle";
  dock_card["body"] = "Set placement to dockable on a view in extension.json.";
  dock_view["cards"] = Json::array({dock_card});
  manifest["views"] = Json::array({main_view, dock_view});
  // With the `replace` handler, bytes that are not UTF-8 become replacement characters; the
  // default handler would throw.
  return manifest.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Tries "untitled", then "untitled-2" up to "untitled-999", and falls back to the process id
// without a further look. Nothing is created, so the name is not reserved.
std::string unique_untitled_name(const fs::path& folder) {
  const auto free = [&](const std::string& name) {
    std::error_code ec;
    // The link itself is examined, so a dangling link still occupies its name. A status that
    // cannot be read is not `not_found` either, so that name is passed over.
    return fs::symlink_status(folder / name, ec).type() == fs::file_type::not_found;
  };
  if (free("untitled")) return "untitled";
  for (int n = 2; n <= 999; ++n) {
    std::string name = fmt::format("untitled-{}", n);
    if (free(name)) return name;
  }
  return fmt::format("untitled-{}", ::getpid());
}

// "Pack.ZIP" matches, but a file named just ".zip" does not, since a name that only starts with a
// dot has no extension.
bool is_zip_path(const fs::path& path) { return ascii_lowered(path.extension().string()) == ".zip"; }

Result<ExtensionPack> collect_extension_files(const fs::path& folder) {
  std::error_code ec;
  // Looking at the manifest first spares the walk for a folder that is no extension. A manifest
  // that is a symbolic link is refused here, since the walk would leave it out.
  if (!fs::is_regular_file(fs::symlink_status(folder / kExtensionManifestName, ec))) {
    return fail_text(no_manifest(folder));
  }
  Walk walk;
  if (Status walked = walk.folder(folder, "", 0); !walked) return walked.error();
  // The folder can change between the first check and the walk, so the pack itself has to show
  // that it holds the manifest.
  const bool has_manifest = std::any_of(walk.pack.begin(), walk.pack.end(),
                                        [](const PackFile& f) { return f.path == kExtensionManifestName; });
  if (!has_manifest) return fail_text(no_manifest(folder));
  return std::move(walk.pack);
}

// `pack` must stay unchanged until this returns, because the archive refers to its bytes and reads
// them only on closing. `zip_path` must not exist yet: ZIP_EXCL makes that an error.
Status write_share_pack_zip(const ExtensionPack& pack, const fs::path& zip_path) {
  int open_error = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_EXCL, &open_error));
  if (!archive) {
    return fail_text(fmt::format("cannot create {}: {}", zip_path.string(), zip_error_text(open_error)));
  }
  // 1980-01-01 00:00 in MS-DOS form: the same pack always gives the same bytes.
  constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
  constexpr zip_uint16_t kDosTime = 0;
  // For entries marked as made on Unix, the upper 16 bits hold the file mode: a regular file with
  // permissions 0644. The permissions of the original file are not carried over.
  constexpr zip_uint32_t kRegularFile0644 = (0100644u) << 16;
  for (const PackFile& file : pack) {
    // The final 0 tells libzip not to free the buffer, which still belongs to the pack.
    zip_source_t* source = zip_source_buffer(archive.get(), file.bytes.data(), file.bytes.size(), 0);
    if (source == nullptr)
      return fail_text(fmt::format("cannot add {} to zip: {}", file.path, zip_strerror(archive.get())));
    // A name outside ASCII is marked as UTF-8 so that other zip readers decode it rightly; plain
    // ASCII names need no mark.
    const bool ascii = std::all_of(file.path.begin(), file.path.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const zip_int64_t index =
        zip_file_add(archive.get(), file.path.c_str(), source, ascii ? ZIP_FL_ENC_GUESS : ZIP_FL_ENC_UTF_8);
    // The archive owns the source once the entry is added. Only when adding fails is it still ours
    // to free.
    if (index < 0) {
      zip_source_free(source);
      return fail_text(fmt::format("cannot add {} to zip: {}", file.path, zip_strerror(archive.get())));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive.get(), at, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, kRegularFile0644) != 0) {
      return fail_text(fmt::format("cannot write {} to zip: {}", file.path, zip_strerror(archive.get())));
    }
  }
  // libzip compresses and writes the entries only here.
  if (zip_close(archive.get()) != 0) {
    return fail_text(fmt::format("cannot finish zip {}: {}", zip_path.string(), zip_strerror(archive.get())));
  }
  // A successful close has already freed the archive, so the pointer must let go of it or it would
  // be discarded a second time. After a failed close the archive still exists, and the pointer
  // discards it.
  archive.release();
  return ok();
}

// The folder is read completely before anything is created, so an invalid extension leaves the
// target's parent folder untouched.
Status export_share_pack(const fs::path& folder, const fs::path& zip_path) {
  auto pack = collect_extension_files(folder);
  if (!pack) return std::move(pack).error();
  std::error_code ec;
  const fs::path parent = zip_path.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail_text(fmt::format("cannot create {}: {}", parent.string(), ec.message()));
  }
  // Written whole under a fresh hidden name beside the target and renamed
  // over it only once finished: a failure leaves an older file as it was.
  auto temp = atomic_temp_path(zip_path, new_uuid_v4(), TempNameStyle::kHiddenSibling);
  if (!temp) return fail_text(fmt::format("cannot create {}: {}", zip_path.string(), temp.error().text()));
  if (Status written = write_share_pack_zip(*pack, *temp); !written) {
    fs::remove(*temp, ec);
    // The temporary name is the program's own; the operator chose the target.
    std::string text = written.error().text();
    if (const std::size_t at = text.find(temp->string()); at != std::string::npos)
      text.replace(at, temp->string().size(), zip_path.string());
    return fail_text(std::move(text));
  }
  // The temporary file is a sibling of the target, so this stays a rename within one folder. It
  // replaces an existing zip in one step.
  fs::rename(*temp, zip_path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(*temp, ignored);
    return fail_text(fmt::format("cannot finish zip {}: {}", zip_path.string(), ec.message()));
  }
  return ok();
}

// Checks every entry and holds the accepted files in memory before installing, so a bad entry late
// in the zip leaves nothing on disk. The result is the installed folder's path.
Result<fs::path> read_share_pack_zip(const fs::path& zip_path, const fs::path& extensions_dir) {
  int open_error = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zip_path.c_str(), ZIP_RDONLY, &open_error));
  if (!archive) {
    // These codes mean the file could not be reached or read; any other code is reported as a
    // fault in the zip itself.
    const bool unreadable =
        open_error == ZIP_ER_OPEN || open_error == ZIP_ER_NOENT || open_error == ZIP_ER_READ;
    return fail_text(unreadable
                         ? fmt::format("cannot open {}: {}", zip_path.string(), zip_error_text(open_error))
                         : fmt::format("invalid zip {}: {}", zip_path.string(), zip_error_text(open_error)));
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // The count is 0 for an empty archive and -1 on failure, and both end here.
  if (count <= 0) return fail_text("zip has no extension.json");
  ExtensionPack kept;
  std::size_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.name == nullptr ||
        (st.valid & ZIP_STAT_SIZE) == 0) {
      return fail_text(fmt::format("cannot read zip entry: {}", zip_strerror(archive.get())));
    }
    // libzip hands the name as a C string: a NUL in the stored name ends
    // it, and every check below applies to what is left.
    const std::string_view stored(st.name);
    // Folder entries are skipped, because the installer creates the folders that its files need.
    if (stored.ends_with('/') || stored.ends_with('\\')) continue;
    const std::vector<std::string> parts = split_parts(stored);
    // This runs before hidden names are skipped. Otherwise an entry such as "../x" would be passed
    // over quietly instead of failing the whole zip.
    if (stored.starts_with('/') || std::find(parts.begin(), parts.end(), "..") != parts.end()) {
      return fail_text("zip contains an unsafe path (refusing to extract)");
    }
    // Empty parts are dropped, so "a//b" is kept as "a/b". One part with a leading dot skips the
    // entry: "__MACOSX/._icon" goes because of "._icon".
    std::vector<std::string> named;
    for (const std::string& part : parts) {
      if (!part.empty()) named.push_back(part);
    }
    if (named.empty() ||
        std::any_of(named.begin(), named.end(), [](const std::string& p) { return p.front() == '.'; })) {
      continue;
    }
    std::string name;
    for (const std::string& part : named) name += (name.empty() ? "" : "/") + part;
    if (std::count(name.begin(), name.end(), '/') > static_cast<std::ptrdiff_t>(kZipMaxSlashes)) {
      return fail_text("zip nests files too deeply");
    }
    // Only entries that would be kept count toward the limits, so skipped folders and hidden files
    // use up none of the 64 places.
    if (kept.size() >= kPackMaxFiles) return fail_text("zip has more than 64 files");
    if (st.size > kPackMaxFileBytes) return fail_text(fmt::format("{} is larger than 524288 bytes", name));
    // The stated sizes are summed before unpacking. The read below never accepts more than an
    // entry states, so the sum also bounds the memory used for contents.
    total = saturating_add(total, static_cast<std::size_t>(st.size));
    if (total > kPackMaxTotalBytes) return fail_text("zip is larger than 2097152 bytes uncompressed");
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry)
      return fail_text(fmt::format("cannot read {} from zip: {}", name, zip_strerror(archive.get())));
    // One byte more than stated shows an entry that lies about its size.
    std::string bytes(static_cast<std::size_t>(st.size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(entry.get(), bytes.data() + got, bytes.size() - got);
      if (n < 0) {
        return fail_text(fmt::format("cannot read {} from zip: {}", name,
                                     zip_error_strerror(zip_file_get_error(entry.get()))));
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      // With a stated size of 10 the buffer has 11 bytes, and filling the eleventh proves the
      // entry is too long. The check also keeps the next read from asking for 0 bytes, whose
      // result of 0 would look like the end.
      if (got == bytes.size()) {
        return fail_text(
            fmt::format("cannot read {} from zip: the entry is longer than its stated size", name));
      }
    }
    // An entry may be shorter than stated; the spare bytes are cut off.
    bytes.resize(got);
    kept.push_back(PackFile{std::move(name), std::move(bytes)});
  }

  const auto root_manifest = std::find_if(kept.begin(), kept.end(),
                                          [](const PackFile& f) { return f.path == kExtensionManifestName; });
  // A manifest at the root makes the whole zip one extension, and a further extension.json in a
  // subfolder is then just another file. The zip's name without its suffix is offered as the
  // folder name.
  if (root_manifest != kept.end()) {
    std::string source = zip_path.stem().string();
    if (source.empty() || !utf8_is_valid(source)) source = "ext";
    return install_extension_files(extensions_dir, source, kept);
  }
  // Without a root manifest, exactly one top folder may hold one. A manifest deeper down, such as
  // "a/b/extension.json", has three parts and does not count.
  std::optional<std::string> top;
  for (const PackFile& file : kept) {
    const std::vector<std::string> parts = split_parts(file.path);
    if (parts.size() != 2 || parts[1] != kExtensionManifestName) continue;
    if (top && *top != parts[0]) return fail_text("zip has more than one extension.json");
    top = parts[0];
  }
  if (!top) return fail_text("zip has no extension.json");
  ExtensionPack inner;
  const std::string prefix = *top + "/";
  // Only files under the chosen folder are installed, with that folder cut from their paths. With
  // "hello" chosen, "hello/icons/a.svg" becomes "icons/a.svg" and a "readme.md" beside it is
  // dropped.
  for (PackFile& file : kept) {
    if (!file.path.starts_with(prefix) || file.path.size() == prefix.size()) continue;
    inner.push_back(PackFile{file.path.substr(prefix.size()), std::move(file.bytes)});
  }
  return install_extension_files(extensions_dir, *top, inner);
}

// Content and names are checked before the first write. The folder name comes from the source's
// last segment, else from the last segment of the manifest id, else it is "ext". An installed
// extension is never overwritten; a taken name is an error.
Result<fs::path> install_extension_files(const fs::path& extensions_dir, std::string_view source_name,
                                         const ExtensionPack& pack) {
  const auto manifest = std::find_if(pack.begin(), pack.end(),
                                     [](const PackFile& f) { return f.path == kExtensionManifestName; });
  if (manifest == pack.end()) return fail_text("share pack is missing extension.json");
  if (!utf8_is_valid(manifest->bytes)) {
    return fail_text("extension.json is not UTF-8: invalid utf-8 sequence");
  }
  auto identity = deserialize_extension_manifest(manifest->bytes);
  if (!identity) return fail_text("invalid extension.json: " + identity.error().text());
  if (Status valid = validate_manifest_identity(*identity); !valid) return valid.error();
  std::string folder_name = last_segment(source_name, '/');
  // A source "My Pack" is no slug, so an id "team.tools.Hello" gives "hello". An id segment that
  // still makes no slug, such as "a  b" with its two spaces, ends at "ext".
  if (!is_valid_slug(folder_name)) {
    folder_name = slugify_id_segment(last_segment(identity->id, '.'));
    if (!is_valid_slug(folder_name)) folder_name = "ext";
  }
  const fs::path destination = extensions_dir / folder_name;
  std::error_code ec;
  // Any entry of that name counts as taken, even a dangling link. This is an early answer; the
  // final rename enforces it.
  if (fs::exists(fs::symlink_status(destination, ec))) {
    return fail_text(fmt::format("destination `{}` already exists", folder_name));
  }
  // Joining an absolute path to the staging folder would replace that folder, and ".." would leave
  // it. Refusing empty and dotted parts rules out both.
  for (const PackFile& file : pack) {
    const std::vector<std::string> parts = split_parts(file.path);
    if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return is_hidden_or_empty(p); })) {
      return fail_text("share pack contains an unsafe path");
    }
  }
  fs::create_directories(extensions_dir, ec);
  if (ec) return fail_text(fmt::format("cannot create {}: {}", extensions_dir.string(), ec.message()));
  // Built beside the scanned folder and renamed into place whole, so a
  // failed install leaves no half extension that loads or blocks a retry.
  std::string staging_template = (extensions_dir.parent_path() / ".extension-install-XXXXXX").string();
  // mkdtemp replaces the X characters in the string itself, so the staging path is taken from it
  // only afterwards.
  if (::mkdtemp(staging_template.data()) == nullptr) {
    return fail_text(fmt::format("cannot create {}: {}", staging_template, std::strerror(errno)));
  }
  const fs::path staging = staging_template;
  // From here on every failure must go through this, or the staging folder would stay behind.
  auto failed = [&](std::string message) -> Result<fs::path> {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return fail_text(std::move(message));
  };
  for (const PackFile& file : pack) {
    const fs::path target = staging / file.path;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return failed(fmt::format("cannot create {}: {}", target.parent_path().string(), ec.message()));
    // O_EXCL makes a path that occurs twice in the pack an error instead of letting the second
    // file overwrite the first.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return failed(fmt::format("cannot write {}: {}", target.string(), std::strerror(errno)));
    std::size_t written = 0;
    // One write may take only part of the data, so the loop goes on from where it stopped. An
    // empty file skips the loop and is still created.
    while (written < file.bytes.size()) {
      const ssize_t n = ::write(fd, file.bytes.data() + written, file.bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    const int write_errno = errno;
    if (::close(fd) != 0 || written < file.bytes.size()) {
      return failed(fmt::format("cannot write {}: {}", target.string(), std::strerror(write_errno)));
    }
  }
  // RENAME_NOREPLACE lets the kernel check and rename in one step, so a destination that appeared
  // since the earlier check is reported instead of replaced.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
    const int rename_errno = errno;
    if (rename_errno == EEXIST) return failed(fmt::format("destination `{}` already exists", folder_name));
    return failed(fmt::format("cannot create {}: {}", destination.string(), std::strerror(rename_errno)));
  }
  return destination;
}

}  // namespace mossvane
