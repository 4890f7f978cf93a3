// The commit graph's job bodies: the history load, one commit's short
// statistics and changed files, the origin's web address and one author's
// avatar. Each reads git or the avatar service on a job thread and reports
// through `send`.
//
// Job threads only: every body blocks. Failures are messages: a failed
// history load sends `JobError` with git's text, then `LogFailed`; a failed
// statistics run is a `CommitStat` with `found` false; a failed file list
// is the error text; a missing remote or avatar is none.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "source_control/scm_jobs.hpp"

namespace mossvane {

// How avatars are fetched: the service's https base address and the
// client's limits (a slow or silent service ends as no picture).
struct AvatarFetchOptions {
  std::string base_url = "https://www.gravatar.com";
  HttpClientOptions http = [] {
    HttpClientOptions o;
    o.connect_timeout = std::chrono::seconds(5);
    o.timeout = std::chrono::seconds(15);
    o.max_redirects = 3;
    o.max_body_bytes = HttpClient::kAvatarImageMaxBytes;
    return o;
  }();
};

// Avatars downloading at once; the rest wait their turn.
inline constexpr std::uint32_t kAvatarDownloadsAtOnce = 4;
// The largest side an avatar may declare before it is decoded.
inline constexpr int kAvatarMaxSide = 1024;
// The picture's side the service is asked for.
inline constexpr int kAvatarRequestSize = 80;

void commit_log_job(const std::filesystem::path& root, const ScmSend& send);
void commit_stat_job(const std::filesystem::path& root, const std::string& hash, const ScmSend& send);
void commit_files_job(const std::filesystem::path& root, const std::string& hash, const ScmSend& send);
// `web_host`: the https address of the GitHub web host.
void remote_url_job(const std::filesystem::path& root, const std::string& web_host, const ScmSend& send);

// The address trimmed and lower-cased, as the avatar service keys it.
std::string normalised_avatar_email(std::string_view email);
// base, "/avatar/", the MD5 of the normalised address, "?s=80&d=404".
std::string avatar_image_url(std::string_view base_url, std::string_view email);
// "commit-avatar-" and the digest: one texture per address (two spellings
// of one address share it).
std::string avatar_texture_name(std::string_view email);
// The bytes as straight RGBA when they are a picture of at most
// `kAvatarMaxSide` a side; none otherwise.
std::shared_ptr<const DecodedImage> decode_avatar(const std::string& bytes);
// Downloads and decodes one address's picture; sends `AvatarLoaded` with
// the address as given.
void avatar_fetch_job(const std::string& email, const AvatarFetchOptions& options, const ScmSend& send);

}  // namespace mossvane
