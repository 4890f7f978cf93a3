// What the operator attaches to the prompt being typed: images (decoded,
// fitted into 1600 x 1600 and sent as PNG data URLs; the decoded RGBA rides
// along for the window's texture cache), workspace documents (by path, read
// when the prompt is sent), pasted and outside text documents (held whole),
// and the file kinds that decide between them.
//
// The composer holds at most `kMaxComposerDocuments` documents; every
// refusal is one line in `AgentPanel::composer_notice`.
//
// Threads: the path tests and the image decoders are pure (any thread);
// the `AgentPanel` operations run on the interface thread. Image files are
// read and decoded on a job whose result the next drain appends to the
// conversation that asked (found again by its key). Text files are read in
// the call, refused above `kMaxOutsideDocumentBytes`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "base/result.hpp"
#include "platform/clipboard_image.hpp"

namespace mossvane {

inline constexpr std::size_t kMaxComposerDocuments = 5;
// Outside text documents above this size are refused (the composer keeps
// the whole text in memory and every prompt sends it).
inline constexpr std::uint64_t kMaxOutsideDocumentBytes = 8ull << 20;
// Image files above this size are not read (no picture a vision model
// takes comes near it).
inline constexpr std::uint64_t kMaxImageFileBytes = 64ull << 20;

// ---- file kinds ---------------------------------------------------------------

// png, jpg, jpeg, gif, webp or bmp (any case).
bool is_image_path(const std::filesystem::path& path);
// "image/jpeg", "image/gif", "image/webp", else "image/png".
std::string image_mime_type(const std::filesystem::path& path);
// A known text extension, or a known text file name (README, Makefile,
// Dockerfile.*, ...).
bool is_text_document_path(const std::filesystem::path& path);

// The file name of a path (invalid UTF-8 mended), or `fallback` when it
// has none.
std::string file_name_or(const std::filesystem::path& path, std::string_view fallback);
// The file name of a path, or the whole path when it has none.
std::string path_display_name(const std::filesystem::path& path);
// The whole file; refused above `cap` bytes.
Result<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t cap);
// The whole file as UTF-8 text; refused above `cap` bytes.
Result<std::string> read_utf8_file(const std::filesystem::path& path, std::uint64_t cap);

// The "/"-separated path below the workspace of a text file inside it (by
// name, or because it reads as UTF-8); none for anything else.
std::optional<std::string> workspace_text_path(const std::filesystem::path& workspace,
                                               const std::filesystem::path& path);

// ---- images -------------------------------------------------------------------

// "draft-attach-{name}-{index}": restored images (drafts, saved chats).
std::string draft_texture_name(std::string_view name, std::size_t index);
// "attach-{name}-{index}": images the operator attached.
std::string attach_texture_name(std::string_view name, std::size_t index);

// Decodes the image of a data URL (the part after the first ","; its
// header is not read). None when it has no ",", its base64 is invalid, or
// the bytes are no image (or declare more than the pixel cap).
std::optional<ImageAttachment> image_attachment_from_data_url(std::string_view data_url, std::string name,
                                                              std::size_t index);
// The images of `data_urls`, named `name_prefix` and their position from 1
// ("image 1", ...), the failures left out.
std::vector<ImageAttachment> images_of_data_urls(const std::vector<std::string>& data_urls,
                                                 std::string_view name_prefix);
// `decoded` when it holds any; else the images of `data_urls` named
// "image 1", "image 2", ... by position, the failures left out.
std::vector<ImageAttachment> restore_image_attachments(const std::vector<std::string>& data_urls,
                                                       std::vector<ImageAttachment> decoded);
// An attachment of an image's bytes: fitted into 1600 x 1600 (larger or
// smaller) with a triangle filter, as a PNG data URL (the bytes with
// `mime_type` when PNG encoding fails); none when they are no image.
std::optional<ImageAttachment> encode_png_attachment(std::span<const std::uint8_t> bytes,
                                                     std::string_view mime_type, std::string name);
// An image file as an attachment (read, its declared size checked, then
// decoded and encoded), or the composer notice that refuses it.
struct ImageFileOutcome {
  std::optional<ImageAttachment> image;
  std::optional<std::string> notice;
};
ImageFileOutcome read_image_attachment(const std::filesystem::path& path, std::string name);
// Appends an image to a conversation's composer under its texture name.
void append_composer_image(LiveSession& session, ImageAttachment image);

// The clipboard's image, read and encoded on a job ("Pasted image"): the
// next drain appends it to the conversation that asked and gives the
// prompt box the keyboard again when that conversation is in front. The
// notice is cleared at once; a failure becomes the notice unless `quiet`.
// The reader stands in for the desktop clipboard (tests). False when the
// job could not start.
using ClipboardReader = std::function<ClipboardImageRead()>;
bool paste_clipboard_image(AgentPanel& panel, const PanelGui& gui, bool quiet, ClipboardReader reader = {});
// The composer notice of a failed paste.
std::string_view clipboard_failure_notice(ClipboardFailure failure);
// "Could not decode pasted image."
std::string_view undecodable_paste_notice();

// Decodes, on a job, the images of the foreground conversation's composer
// and queue that have no pixels yet (restored from a file); the next drain
// hands the pixels to the images that still carry those URLs.
void decode_conversation_images(AgentPanel& panel, const PanelGui& gui);

// ---- documents ----------------------------------------------------------------

// "At most 5 document attachments — remove one to add another."
std::string document_limit_notice();
// CR LF and lone CR become LF.
std::string normalize_line_ends(std::string_view text);
// A document holding `text`, with its character and line counts (lines:
// line feeds plus one; 0 for an empty text).
ContextAttachment text_document(std::string name, std::string context_path, DocumentSource source,
                                std::string text);
// "stack-trace", "build-output", "pasted-markup", "pasted-json" or
// "pasted-text", by the first non-blank line of a paste.
std::string classify_pasted_text(std::string_view first_line);

// Attaches text to the composer (see the source for the naming of pastes);
// false when it is blank or the limit is reached (the notice says so).
bool attach_text_document(AgentPanel& panel, std::string_view text, std::optional<std::string> name,
                          DocumentSource source);
// Attaches a workspace file by its relative path ("./" and "\" mended);
// false when empty, already attached, or over the limit.
bool add_workspace_document(AgentPanel& panel, std::string_view path);

// A picked or dropped file: an image, a workspace text file (by path) or an
// outside text file (copied in).
void attach_file(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& path,
                 const std::optional<std::filesystem::path>& workspace);
void attach_image_file(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& path);

}  // namespace mossvane
