/*
 * Runs the blocking reads behind the commit graph and turns each outcome, good or bad, into
 * messages for the interface thread. The bodies share no state: each gets its inputs as arguments
 * and answers through `send`, echoing the hash or address it was asked about so the receiver can
 * find the matching cache entry.
 */
#include "source_control/graph_jobs.hpp"

#include <span>
#include <utility>

#include "base/hash.hpp"
#include "base/image_prep.hpp"
#include "git/commit_history.hpp"

namespace mossvane {

namespace fs = std::filesystem;

void commit_log_job(const fs::path& root, const ScmSend& send) {
  Result<std::vector<CommitRecord>> log = read_commit_log(root);
  if (!log) {
    send(scm::JobError{log.error().text()});
    send(scm::LogFailed{});
    return;
  }
  send(scm::LogLoaded{std::move(*log)});
}

void commit_stat_job(const fs::path& root, const std::string& hash, const ScmSend& send) {
  send(scm::CommitStatLoaded{hash, read_commit_stat(root, hash)});
}

void commit_files_job(const fs::path& root, const std::string& hash, const ScmSend& send) {
  Result<std::vector<CommitFileChange>> files = read_commit_files(root, hash);
  if (files) {
    send(scm::CommitFilesLoaded{hash, std::move(*files)});
  } else {
    send(scm::CommitFilesLoaded{hash, files.error().text()});
  }
}

void remote_url_job(const fs::path& root, const std::string& web_host, const ScmSend& send) {
  send(scm::RemoteUrlLoaded{read_remote_web_url(root, web_host)});
}

std::string normalised_avatar_email(std::string_view email) {
  std::string out = trim_ascii(std::string(email));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string avatar_image_url(std::string_view base_url, std::string_view email) {
  std::string base(base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/avatar/" + md5_hex(normalised_avatar_email(email)) +
         "?s=" + std::to_string(kAvatarRequestSize) + "&d=404";
}

std::string avatar_texture_name(std::string_view email) {
  return "commit-avatar-" + md5_hex(normalised_avatar_email(email));
}

std::shared_ptr<const DecodedImage> decode_avatar(const std::string& bytes) {
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // The size is read from the picture's header before any decoding, so a small download that
  // declares a huge picture never gets its pixels allocated. A side of 1024 passes, 1025 does not.
  const std::optional<ImageSize> size = declared_image_size(data);
  if (!size || size->width == 0 || size->height == 0 || size->width > kAvatarMaxSide ||
      size->height > kAvatarMaxSide)
    return nullptr;
  Result<DecodedImage> decoded = decode_image(data);
  if (!decoded || decoded->width <= 0 || decoded->height <= 0) return nullptr;
  DecodedImage rgba = to_rgba(*decoded);
  if (rgba.pixels.empty()) return nullptr;
  return std::make_shared<const DecodedImage>(std::move(rgba));
}

void avatar_fetch_job(const std::string& email, const AvatarFetchOptions& options, const ScmSend& send) {
  std::shared_ptr<const DecodedImage> image;
  if (Result<HttpClient> client = HttpClient::create(options.http)) {
    if (std::optional<std::string> body =
            client->fetch_avatar_image(avatar_image_url(options.base_url, email)))
      image = decode_avatar(*body);
  }
  // Sent on every path, with a null image when the client, the download or the decoding failed.
  // The queue in the panel counts on one answer per started download to free its slot.
  send(scm::AvatarLoaded{email, std::move(image)});
}

}  // namespace mossvane
