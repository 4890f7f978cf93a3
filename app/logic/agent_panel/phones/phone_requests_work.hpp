// The work behind the phone requests that read or write stores: a saved
// prompt draft cut down to what a phone may receive, the workspace's MCP
// servers and secrets as a phone sees them, a secret or a server a phone
// sets up, and the operator's progress. Each answers with the one event the
// phone waits for.
//
// A server added from a phone is written like any server of the workspace:
// nothing here trusts it, so it starts only once the operator trusts it on
// this machine. A literal environment value typed on the phone goes into
// the secret store under a name made from its key; a name that already
// holds another value is refused rather than overwritten (another server
// may use it). Secret values are wiped from memory once stored and never
// logged.
//
// Threads: any worker thread, never the interface thread (the secret store
// may wait on the credential store; the drafts file, mcp.json and the brain
// are read from disk). Nothing throws; failures are the replies' error
// texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "remote/client_frame.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

// How much of a draft's images a phone receives.
inline constexpr std::size_t kDraftImagesExamined = 4;
inline constexpr std::size_t kDraftImageMaxBytes = 120000;
inline constexpr std::size_t kDraftImagesMaxBytes = 380000;
struct DraftReencodeStep {
  std::uint32_t max_side;
  int quality;
};
inline constexpr DraftReencodeStep kDraftReencodeSteps[] = {{720, 58}, {480, 45}, {320, 40}};

// Erases a secret's bytes where they lie (the optimiser may not skip it).
void wipe_secret(std::string& text);

// A secret value that wipes itself when it goes.
class SecretText {
 public:
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe_secret(text_); }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

struct DraftImagesForPhone {
  std::vector<std::string> images;  // JPEG data URLs
  bool truncated = false;
};

// The images a phone receives of a draft's `images` (data URLs, in order):
// at most four looked at, each a JPEG of at most 120,000 bytes (a larger or
// other picture re-encoded, smaller each step, dropped when it will not
// fit), 380,000 bytes together; `truncated` when any was left out.
DraftImagesForPhone draft_images_for_phone(const std::vector<std::string>& images);

// The `Draft` reply for `id` from the drafts file's text: empty (no text,
// no images, not truncated) when the text does not read as an array or no
// element is an object with that non-negative integer "id".
remote_event::Draft draft_reply_from_text(std::string_view text, std::uint64_t id);
// The same read from "<root>/.mossvane/prompt-drafts.json"; empty without a
// workspace or when the file cannot be read.
remote_event::Draft phone_draft_reply(const std::optional<std::filesystem::path>& root, std::uint64_t id);

// The servers of the workspace's mcp.json with the secrets they refer to
// (and which of those are not stored), the secret names with whether each
// is stored, and the load error of mcp.json if any.
remote_event::McpHub mcp_hub_snapshot(const std::filesystem::path& root);
// The reply of a refused or failed request: no servers, no secrets.
remote_event::McpHub mcp_hub_error(std::string message);

// The secret name of an environment key: ASCII lower case, every "."
// made "_" ("API.Token" -> "api_token"); not yet validated.
std::string derived_secret_name(std::string_view key);

// Stores the trimmed value under the name; the reply is the workspace's
// snapshot, or the refusal ("name is empty", "name is too long", "name
// must be letters, digits, _ or -", "secret value is empty") or the store's
// error. The value is wiped before this returns.
remote_event::McpHub set_mcp_secret_from_phone(const std::filesystem::path& root, const std::string& name,
                                               SecretText& value);

// Writes the server into the workspace's mcp.json (replacing one of the
// same name, at the end of the list): a URL makes it "http", else "stdio";
// blank arguments dropped; environment values that refer to "${secret:"
// or "${env:" kept, literal ones moved into the secret store. The reply is
// the snapshot, or the first refusal or failure ("need a command or a
// URL", a name's refusal, "secret NAME already holds another value", the
// store's or mcp.json's error); secrets stored before a failure stay. The
// literal values in `server` are wiped before this returns.
remote_event::McpHub add_mcp_server_from_phone(const std::filesystem::path& root,
                                               client_frame::AddMcpServer& server);

// The operator's progress and achievements for the workspace; all zero
// and no achievements without one.
remote_event::Progress phone_progress(const std::optional<std::filesystem::path>& root);

}  // namespace mossvane
