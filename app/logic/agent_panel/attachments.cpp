/*
 * Turns files, pasted text, clipboard pictures and stored data URLs into the images and documents
 * held by a conversation's composer. Image files and pastes are decoded in a panel job that works
 * only on values it captured and returns an update; the update finds the conversation again by its
 * key, because the panel may show another one by then. Text is read and added directly in the
 * calling function, up to `kMaxComposerDocuments` documents. What the user should be told goes
 * into the panel's `composer_notice`.
 */
#include "agent_panel/attachments.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "agent_panel/panel_updates.hpp"
#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/image_prep.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "store/path_within.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Without the dot and in lower case, so "A.PNG" gives "png". A name ending in a bare dot has the
// extension "." and gives an empty string, as does a name with none.
std::string lower_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() < 2) return {};
  return ascii_lowered(std::string_view(ext).substr(1));
}

}  // namespace

Result<std::string> read_file_capped(const fs::path& path, std::uint64_t cap) {
  // An attached path may name a FIFO or a device: the regular-file reader
  // refuses those instead of blocking the job forever.
  auto bytes = read_regular_file(path, static_cast<std::size_t>(cap));
  if (!bytes && bytes.error().code == std::errc::file_too_large) {
    // Only the size error is reworded; other errors pass through unchanged. The shift turns bytes
    // into whole MiB: 5242880 >> 20 is 5.
    return fail_text(fmt::format("the file is larger than {} MiB", cap >> 20));
  }
  return bytes;
}

namespace {

// Counts line breaks plus one, so "a" is 1 and "a\nb" is 2. Only empty text has no lines. Expects
// line ends already turned into "\n"; a lone "\r" is not counted.
std::size_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void set_notice(AgentPanel& panel, std::string text) { panel.composer_notice = std::move(text); }

}  // namespace

// ---- file kinds ---------------------------------------------------------------

bool is_image_path(const fs::path& path) {
  static const std::set<std::string, std::less<>> kinds = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};
  return kinds.contains(lower_extension(path));
}

// Goes by the extension alone and never looks at the contents. Any extension not named here is
// declared as PNG.
std::string image_mime_type(const fs::path& path) {
  const std::string ext = lower_extension(path);
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  return "image/png";
}

bool is_text_document_path(const fs::path& path) {
  static const std::set<std::string, std::less<>> extensions = {
      "c",         "h",          "rs",           "md",          "js",    "ts",     "py",     "go",
      "kt",        "cs",         "rb",           "sh",          "txt",   "log",    "yml",    "csv",
      "tsv",       "xml",        "css",          "tsx",         "jsx",   "cpp",    "hpp",    "php",
      "zsh",       "ps1",        "bat",          "cmd",         "sql",   "env",    "ini",    "cfg",
      "svg",       "ron",        "vue",          "nfo",         "out",   "err",    "toml",   "json",
      "yaml",      "html",       "java",         "bash",        "conf",  "lock",   "diff",   "scss",
      "less",      "text",       "jsonc",        "swift",       "patch", "svelte", "gradle", "graphql",
      "gitignore", "properties", "dockerignore", "editorconfig"};
  static const std::set<std::string, std::less<>> names = {
      "readme",   "gemfile",   "license",    "authors",    "makefile",
      "procfile", "changelog", "dockerfile", "cargo.lock", "package-lock.json"};
  const std::string raw_name = path.filename().string();
  // Checked before the extension, so a name that is not valid UTF-8 is not taken for text by its
  // name, whatever it ends in.
  if (!utf8_is_valid(raw_name)) return false;
  const std::string ext = lower_extension(path);
  if (!ext.empty() && ext.size() <= 12 && extensions.contains(ext)) return true;
  const std::string name = ascii_lowered(raw_name);
  if (names.contains(name)) return true;
  // Catches variants such as "Dockerfile.dev", whose extension "dev" is not in the list. The plain
  // name has exactly 10 letters and was already found above.
  return name.size() > 10 && name.starts_with("dockerfile");
}

// A path ending in a separator has no file name and takes the fallback. The result is always made
// valid UTF-8, since file names need not be and this text is displayed.
std::string file_name_or(const fs::path& path, std::string_view fallback) {
  const std::string name = path.filename().string();
  return utf8_sanitize(name.empty() ? fallback : std::string_view(name));
}

std::string path_display_name(const fs::path& path) { return file_name_or(path, path.string()); }

Result<std::string> read_utf8_file(const fs::path& path, std::uint64_t cap) {
  auto bytes = read_file_capped(path, cap);
  if (!bytes) return bytes;
  // `attach_file` puts this wording in brackets after the file's name, so it has to read well
  // there.
  if (!utf8_is_valid(*bytes)) return fail_text("stream did not contain valid UTF-8");
  return bytes;
}

std::optional<std::string> workspace_text_path(const fs::path& workspace, const fs::path& path) {
  std::error_code ec1;
  std::error_code ec2;
  // Both sides are resolved to real paths before they are compared. A link inside the workspace
  // that leads out of it is therefore not within the root, and "..", which a plain text comparison
  // would miss, is gone. A path that does not exist fails here.
  const fs::path root = fs::canonical(workspace, ec1);
  const fs::path file = fs::canonical(path, ec2);
  if (ec1 || ec2 || file == root || !path_is_within(root, file)) return std::nullopt;
  // The contents are read only when the name does not settle the matter, which spares the read for
  // known extensions. A file with an unknown name must then be valid UTF-8 within the size cap.
  if (!is_text_document_path(path) && !read_utf8_file(file, kMaxOutsideDocumentBytes)) return std::nullopt;
  std::string text = file.lexically_relative(root).generic_string();
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// ---- images -------------------------------------------------------------------

std::string draft_texture_name(std::string_view name, std::size_t index) {
  return fmt::format("draft-attach-{}-{}", name, index);
}

std::string attach_texture_name(std::string_view name, std::size_t index) {
  return fmt::format("attach-{}-{}", name, index);
}

std::optional<ImageAttachment> image_attachment_from_data_url(std::string_view data_url, std::string name,
                                                              std::size_t index) {
  // Everything up to the first comma is skipped unread; the type named there is not checked, the
  // decoder decides from the bytes.
  const auto comma = data_url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto bytes = base64_decode(data_url.substr(comma + 1));
  if (!bytes) return std::nullopt;
  auto decoded = decode_image(*bytes);
  if (!decoded) return std::nullopt;
  ImageAttachment out;
  // Has to come before the name is moved away on the next line.
  out.texture_name = draft_texture_name(name, index);
  out.name = std::move(name);
  out.data_url = std::string(data_url);
  out.rgba = std::make_shared<const DecodedImage>(to_rgba(*decoded));
  return out;
}

std::vector<ImageAttachment> images_of_data_urls(const std::vector<std::string>& data_urls,
                                                 std::string_view name_prefix) {
  std::vector<ImageAttachment> out;
  for (std::size_t i = 0; i < data_urls.size(); ++i) {
    // Names and texture indexes follow the position in the input, not in the result. If the second
    // of three fails to decode, the others are still "image 1" and "image 3", with indexes 0 and
    // 2.
    if (auto image = image_attachment_from_data_url(data_urls[i], fmt::format("{}{}", name_prefix, i + 1), i))
      out.push_back(std::move(*image));
  }
  return out;
}

std::vector<ImageAttachment> restore_image_attachments(const std::vector<std::string>& data_urls,
                                                       std::vector<ImageAttachment> decoded) {
  // Pictures that are already decoded are used as they are; decoding the URLs again is only for
  // when there are none.
  if (!decoded.empty()) return decoded;
  return images_of_data_urls(data_urls, "image ");
}

// The picture comes back without a texture name, since its place in the composer is not known yet;
// `append_composer_image` fills that in.
std::optional<ImageAttachment> encode_png_attachment(std::span<const std::uint8_t> bytes,
                                                     std::string_view mime_type, std::string name) {
  auto prepared = prepare_attachment_image(bytes, mime_type);
  if (!prepared) return std::nullopt;
  ImageAttachment out;
  out.name = std::move(name);
  out.data_url = std::move(prepared->data_url);
  out.rgba = std::make_shared<const DecodedImage>(std::move(prepared->rgba));
  return out;
}

void append_composer_image(LiveSession& session, ImageAttachment image) {
  // The size before the push is the index the picture is about to take.
  image.texture_name = attach_texture_name(image.name, session.composer_images.size());
  session.composer_images.push_back(std::move(image));
}

std::string_view clipboard_failure_notice(ClipboardFailure failure) {
  switch (failure) {
    case ClipboardFailure::Unopened:
      return "Could not open the clipboard (another app may be holding it).";
    case ClipboardFailure::NoImage:
      return "Clipboard has no image \xE2\x80\x94 use Win+Shift+S (snip), then Paste, or use Attach.";
    case ClipboardFailure::Unrecognized:
      // Leaves the switch to share the return below, which also gives the function a result for a
      // value outside the enum.
      break;
  }
  return "Clipboard image format was not recognized.";
}

std::string_view undecodable_paste_notice() { return "Could not decode pasted image."; }

// Reads the clipboard in a job and appends the picture to the conversation that was shown when the
// paste was made. With `quiet`, failures leave no message, though an older notice is still
// cleared. A `reader` can be passed in to replace the real clipboard.
bool paste_clipboard_image(AgentPanel& panel, const PanelGui& gui, bool quiet, ClipboardReader reader) {
  panel.composer_notice.reset();
  if (!reader) reader = [] { return read_clipboard_image(ClipboardAccess::from_environment()); };
  return post_panel_job(
      panel, gui,
      [key = panel.session.mission_session_id, quiet, reader = std::move(reader)]() -> PanelUpdate {
        // Exactly one of the two gets set here: a picture, or the reason there is none. `quiet`
        // may then drop the reason, and the update has nothing to show.
        std::optional<ImageAttachment> image;
        std::optional<std::string> notice;
        ClipboardImageRead read = reader();
        if (const ClipboardImage* bytes = std::get_if<ClipboardImage>(&read)) {
          image = encode_png_attachment(
              std::span(reinterpret_cast<const std::uint8_t*>(bytes->bytes.data()), bytes->bytes.size()),
              bytes->mime, "Pasted image");
          if (!image) notice = std::string(undecodable_paste_notice());
        } else {
          notice = std::string(clipboard_failure_notice(std::get<ClipboardFailure>(read)));
        }
        if (quiet) notice.reset();
        return [key, image = std::move(image), notice = std::move(notice)](AgentPanel& panel,
                                                                           const PanelGui&) mutable {
          if (notice) panel.composer_notice = *notice;
          if (!image) return;
          // Looked up by key when the update runs. The conversation may be gone by then, in which
          // case the picture is dropped.
          LiveSession* s = conversation_of_job(panel, key);
          if (s == nullptr) return;
          append_composer_image(*s, std::move(*image));
          // Focus moves only if that conversation is still the one on display; otherwise the
          // cursor would jump in a composer the paste was not meant for.
          if (s == &panel.session) panel.composer_focus_request = true;
        };
      });
}

// Fills in the pixels of composer and queued pictures that so far have only their data URL. The
// distinct URLs are collected first, decoded in one job, and the results matched back by URL.
// Nothing is posted when no pixels are missing.
void decode_conversation_images(AgentPanel& panel, const PanelGui& gui) {
  LiveSession& s = panel.session;
  std::vector<std::string> urls;
  auto want = [&](const ImageAttachment& image) {
    // A URL used by several pictures is decoded once.
    if (!image.rgba && std::find(urls.begin(), urls.end(), image.data_url) == urls.end())
      urls.push_back(image.data_url);
  };
  for (const ImageAttachment& image : s.composer_images) want(image);
  for (const QueuedPrompt& prompt : s.queue) {
    for (const ImageAttachment& image : prompt.images) want(image);
  }
  if (urls.empty()) return;
  (void)post_panel_job(panel, gui, [key = s.mission_session_id, urls = std::move(urls)]() -> PanelUpdate {
    // Held by a shared pointer so that the job's result passes to the update without copying the
    // map. Pictures with the same URL end up sharing one block of pixels.
    auto pixels = std::make_shared<std::map<std::string, std::shared_ptr<const DecodedImage>>>();
    for (const std::string& url : urls) {
      // Only the pixels are kept, so the empty name and index 0 do not matter. A URL that fails to
      // decode is missing from the map, and its picture stays without pixels.
      if (auto image = image_attachment_from_data_url(url, {}, 0)) (*pixels)[url] = image->rgba;
    }
    return [key, pixels](AgentPanel& panel, const PanelGui&) {
      LiveSession* s = conversation_of_job(panel, key);
      if (!s) return;
      auto fill = [&](ImageAttachment& image, std::size_t index) {
        // Checked again, because the picture may have got its pixels while the job was running.
        if (image.rgba) return;
        const auto it = pixels->find(image.data_url);
        if (it == pixels->end()) return;
        image.rgba = it->second;
        // Named by the picture's own name and its position now, at the time of the update, not
        // when the job was posted.
        image.texture_name = draft_texture_name(image.name, index);
      };
      for (std::size_t i = 0; i < s->composer_images.size(); ++i) fill(s->composer_images[i], i);
      for (QueuedPrompt& prompt : s->queue) {
        for (std::size_t i = 0; i < prompt.images.size(); ++i) fill(prompt.images[i], i);
      }
    };
  });
}

// ---- documents ----------------------------------------------------------------

std::string document_limit_notice() {
  return fmt::format("At most {} document attachments \xE2\x80\x94 remove one to add another.",
                     kMaxComposerDocuments);
}

// Makes "\r\n" and a lone "\r" into a single "\n": "a\r\nb\rc" becomes "a\nb\nc". The result is
// never longer than the input, so the reserved size is enough.
std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

ContextAttachment text_document(std::string name, std::string context_path, DocumentSource source,
                                std::string text) {
  ContextAttachment doc;
  doc.name = std::move(name);
  doc.context_path = std::move(context_path);
  doc.source = source;
  // Both counts are taken before the text is moved into the document.
  doc.char_count = utf8_count(text);
  doc.line_count = count_lines(text);
  doc.text = std::move(text);
  return doc;
}

// Picks the stem of a pasted document's file name from its first non-blank line. The order
// decides: "cargo build error" contains "error" and becomes "stack-trace", and so does a JSON line
// that mentions an error. The words are found anywhere in the line, in any case.
std::string classify_pasted_text(std::string_view first_line) {
  const std::string lower = ascii_lowered(first_line);
  const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (has("error") || has("panic") || has("stack")) return "stack-trace";
  if (has("cargo") || has("npm ") || has("build")) return "build-output";
  if (first_line.starts_with('<')) return "pasted-markup";
  if (first_line.starts_with('[') || first_line.starts_with('{')) return "pasted-json";
  return "pasted-text";
}

// Adds the text itself to the composer, under a made-up name if none is given. Returns false for
// blank text without a notice, and at the document limit with one. The text is stored with its
// line ends normalized.
bool attach_text_document(AgentPanel& panel, std::string_view text, std::optional<std::string> name,
                          DocumentSource source) {
  std::string body = normalize_line_ends(text);
  if (trim_unicode(body).empty()) return false;
  LiveSession& s = panel.session;
  if (s.composer_documents.size() >= kMaxComposerDocuments) {
    set_notice(panel, document_limit_notice());
    return false;
  }
  if (!name) {
    std::string_view first;
    // Finds the first line with visible text. On the last line `find` gives npos, `min` turns that
    // into the size, and the next start lies past the size and ends the loop. The blank check
    // above means that some line is found.
    for (std::size_t start = 0; start <= body.size();) {
      const std::size_t end = std::min(body.find('\n', start), body.size());
      const std::string_view line = trim_unicode(std::string_view(body).substr(start, end - start));
      if (!line.empty()) {
        first = line;
        break;
      }
      start = end + 1;
    }
    const std::string kind = classify_pasted_text(first);
    const auto pasted = static_cast<std::size_t>(
        std::count_if(s.composer_documents.begin(), s.composer_documents.end(),
                      [](const ContextAttachment& d) { return d.source == DocumentSource::Paste; }));
    // The number counts earlier pastes of any kind: the first is "pasted-text.txt", and a stack
    // trace pasted after it is "stack-trace-2.txt".
    name = pasted == 0 ? fmt::format("{}.txt", kind) : fmt::format("{}-{}.txt", kind, pasted + 1);
  }
  // Built before `name` is moved away below. The prefix tells pasted and outside text apart from
  // workspace files, which keep their plain relative path.
  std::string context_path = source == DocumentSource::Paste       ? fmt::format("pasted/{}", *name)
                             : source == DocumentSource::Workspace ? *name
                                                                   : fmt::format("attached/{}", *name);
  s.composer_documents.push_back(
      text_document(std::move(*name), std::move(context_path), source, std::move(body)));
  return true;
}

// Adds a workspace file by its path only; no text is read or stored here. The path is first
// brought to one form, with forward slashes and no leading "./", so that the duplicate check can
// compare plain strings.
bool add_workspace_document(AgentPanel& panel, std::string_view path) {
  std::string rel(path);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  std::string_view rest = rel;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  if (rest.empty()) return false;
  rel = std::string(rest);
  LiveSession& s = panel.session;
  for (const ContextAttachment& doc : s.composer_documents) {
    // Comes before the limit check, so naming a file that is already attached stays silent even
    // when the composer is full.
    if (doc.source == DocumentSource::Workspace && doc.context_path == rel) return false;
  }
  if (s.composer_documents.size() >= kMaxComposerDocuments) {
    set_notice(panel, document_limit_notice());
    return false;
  }
  ContextAttachment doc;
  doc.name = path_display_name(rel);
  doc.context_path = rel;
  doc.source = DocumentSource::Workspace;
  s.composer_documents.push_back(std::move(doc));
  return true;
}

// Tries the routes in order: image, workspace reference, then a copy of the text. An image
// extension decides at once, even for a file inside the workspace.
void attach_file(AgentPanel& panel, const PanelGui& gui, const fs::path& path,
                 const std::optional<fs::path>& workspace) {
  if (is_image_path(path)) {
    attach_image_file(panel, gui, path);
    return;
  }
  const std::string name = path_display_name(path);
  if (workspace) {
    if (auto rel = workspace_text_path(*workspace, path)) {
      // The notice is cleared only on success, because a refusal at the limit has just set one.
      // The function returns either way: a file already referenced must not be added a second time
      // as copied text.
      if (add_workspace_document(panel, *rel)) panel.composer_notice.reset();
      return;
    }
  }
  auto text = read_utf8_file(path, kMaxOutsideDocumentBytes);
  // A readable UTF-8 file is accepted whatever its name. The name matters only after a failed
  // read: an unknown one means the file is probably no document at all, a known one earns the
  // actual reason below.
  if (!text && !is_text_document_path(path)) {
    set_notice(panel, fmt::format("Not a text document or image: {}", name));
    return;
  }
  if (!text) {
    set_notice(panel, fmt::format("Could not read as UTF-8 text: {} ({})", name, text.error().text()));
    return;
  }
  if (attach_text_document(panel, *text, file_name_or(path, "document.txt"), DocumentSource::External)) {
    panel.composer_notice.reset();
  }
}

// Reads and prepares one image file without touching the panel, so it can run inside a job. The
// outcome holds either the picture or a notice.
ImageFileOutcome read_image_attachment(const fs::path& path, std::string name) {
  ImageFileOutcome out;
  auto bytes = read_file_capped(path, kMaxImageFileBytes);
  const auto span = bytes ? std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size())
                          : std::span<const std::uint8_t>();
  // The size stated in the image's header is checked before anything is decoded, because a small
  // file can unpack to an enormous picture. If no size can be read, the decoder gets to judge the
  // file.
  const auto declared = bytes ? declared_image_size(span) : std::nullopt;
  if (!bytes || (declared &&
                 static_cast<std::uint64_t>(declared->width) * static_cast<std::uint64_t>(declared->height) >
                     kImagePixelCap)) {
    out.notice = fmt::format("Could not read image file: {}", path_display_name(path));
    return out;
  }
  out.image = encode_png_attachment(span, image_mime_type(path), std::move(name));
  if (!out.image)
    out.notice =
        "Image format not recognized \xE2\x80\x94 use PNG or JPEG (xAI vision accepts jpg/png only).";
  return out;
}

void attach_image_file(AgentPanel& panel, const PanelGui& gui, const fs::path& path) {
  panel.composer_notice.reset();
  std::string name = file_name_or(path, "image");
  (void)post_panel_job(panel, gui, [key = panel.session.mission_session_id, path, name]() -> PanelUpdate {
    auto [image, notice] = read_image_attachment(path, name);
    return [key, image = std::move(image), notice = std::move(notice)](AgentPanel& panel,
                                                                       const PanelGui&) mutable {
      // Shown on the panel even when the conversation has gone; only the picture itself needs the
      // conversation.
      if (notice) panel.composer_notice = *notice;
      if (!image) return;
      if (LiveSession* s = conversation_of_job(panel, key)) append_composer_image(*s, std::move(*image));
    };
  });
}

}  // namespace mossvane
