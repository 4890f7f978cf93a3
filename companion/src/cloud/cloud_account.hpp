// The desktop's side of the Mossvane Cloud account: device-code sign-in,
// the signed-in account's details, sign-out, and the account's device list
// with revocation. The account's refresh token lives in the secret store
// under "cloud:refresh" and is the bearer token of every authenticated
// request; the account's details live in "cloud-account.json" in the
// configuration folder (written atomically, readable by the owner only, as
// it holds the account's e-mail).
//
// Every job is the body of a short-lived thread of its own: it makes one or
// two blocking HTTPS requests with a client of its own, sets its one result
// in a `OneShot` (which asks the window to repaint) and ends. A reply must
// bring its status and headers within 15 seconds of the request, and then
// its body within 15 more. Replies are read strictly: a listed key given
// twice, of the wrong type or missing when required makes the reply
// unreadable.
//
// The service's address is fixed when the product is built; a build without
// one fails every job at once with "This build has no Mossvane Cloud
// address.".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/oneshot.hpp"
#include "base/record_reader.hpp"
#include "base/result.hpp"
#include "net/http_client.hpp"

namespace mossvane::companion {

inline constexpr std::string_view kCloudRefreshSecret = "cloud:refresh";
inline constexpr std::string_view kCloudAccountFile = "cloud-account.json";
inline constexpr std::string_view kCloudSignInFirst = "Sign in to Mossvane Cloud first.";
inline constexpr std::string_view kCloudNoAddress = "This build has no Mossvane Cloud address.";
inline constexpr std::string_view kCloudInvalidDevice = "Choose a valid Cloud account device.";
inline constexpr std::string_view kCloudTokenNotRemoved =
    "Signed out, but the Mossvane Cloud sign-in could not be removed from this computer's secret store.";

// Where the cloud service is and how long a reply may take. `build_cloud_endpoint`
// is the product's; tests point one at a loopback service.
struct CloudEndpoint {
  std::string base;    // "https://host", no trailing "/"; empty: none in this build
  std::string ca_pem;  // PEM authorities trusted instead of the system's (tests)
  std::chrono::milliseconds head_limit{15'000};
  std::chrono::milliseconds body_limit{15'000};
};

CloudEndpoint build_cloud_endpoint();
// The managed relay's host name without its top-level domain (a Host header
// holding it marks a relayed request), and the prefix of every relay
// ticket; both fixed with the base address when the product is built.
std::string_view managed_relay_host_marker();
std::string_view relay_ticket_prefix();

struct CloudAccount {
  std::string id;
  std::string email;
  std::string name;
  bool operator==(const CloudAccount&) const = default;
};

struct CloudState {
  CloudAccount account;
  bool operator==(const CloudState&) const = default;
};

struct DeviceAuthorization {
  std::string verification_uri;
  std::string device_code;
  std::string user_code;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};

struct CloudDevice {
  std::string id;
  std::string kind;
  std::string label;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_seen_at;
  std::int64_t expires_at = 0;
  bool current = false;
};

namespace poll_outcome {
// Not confirmed yet; `slow_down`: the service asks for polls further apart.
struct Pending {
  bool slow_down = false;
};
struct SignedIn {
  CloudState state;
};
struct Failed {
  std::string error;
};
}  // namespace poll_outcome
using DevicePollOutcome = std::variant<poll_outcome::Pending, poll_outcome::SignedIn, poll_outcome::Failed>;

struct DeviceRevokeOutcome {
  std::string device_id;
  Status outcome;
};

// ---- the state file

std::optional<std::filesystem::path> cloud_account_state_path();
std::optional<CloudState> load_cloud_account_state();
Status save_cloud_account_state(const CloudState& state);
CloudState cloud_state_from_session(const CloudAccount& account);
// The file's text: two-space indentation, keys id, email, name; no final
// line feed.
std::string cloud_state_text(const CloudState& state);
// Reads a state file's text leniently about layout and unknown keys.
std::optional<CloudState> parse_cloud_state(std::string_view text);

// ---- the request rules shared with the relay pairing

// A reply's error text for a status outside 2xx: its JSON "message", else
// "Cloud request failed (CODE REASON).".
std::string cloud_error_from_response(int status, std::string_view body);

// Sends `request` (its URL a path below the base) under the limits of
// `endpoint`; the whole reply, or the transport's error text.
Result<HttpResponse> cloud_send(const CloudEndpoint& endpoint, HttpRequest request);

// The stored refresh token, or `kCloudSignInFirst` when there is none.
Result<std::string> cloud_refresh_token();

// An authenticated POST or GET of `path` whose 2xx body is returned; the
// error texts of the request rules otherwise.
Result<std::string> cloud_authenticated_call(const CloudEndpoint& endpoint, std::string method,
                                             std::string_view path);

// ---- reading the replies

// Reads a reply body as the record `what` of `fields`; a body that is not
// JSON or not that record fails with the client's decoding error text
// ("error decoding response body: ...").
Status read_cloud_reply(std::string_view body, std::string_view what, std::span<const record::Field> fields);

Result<DeviceAuthorization> read_device_authorization(std::string_view body);
// A poll reply's outcome; a completed sign-in is stored (token, then file).
DevicePollOutcome decide_device_poll(std::string_view body);
Result<std::vector<CloudDevice>> read_cloud_devices(std::string_view body);
Result<CloudAccount> read_api_session(std::string_view body);

// ---- pacing the polls of a device sign-in (one poll at a time)

inline constexpr std::chrono::seconds kMinDevicePollDelay{2};
inline constexpr std::chrono::seconds kDevicePollSlowDownStep{5};

// The wait before the first poll: the service's interval, at least 2 s.
std::chrono::seconds first_device_poll_delay(std::uint64_t interval);
// The wait before the poll after a Pending one: 5 s longer when the service
// asked to slow down, else unchanged.
std::chrono::seconds next_device_poll_delay(std::chrono::seconds delay, const poll_outcome::Pending& pending);

// ---- jobs: each runs on its own thread and sets its result once

void start_cloud_device_sign_in(const CloudEndpoint& endpoint, std::string device_name,
                                const std::shared_ptr<OneShot<Result<DeviceAuthorization>>>& out);
void poll_cloud_device_sign_in(const CloudEndpoint& endpoint, std::string device_code,
                               const std::shared_ptr<OneShot<DevicePollOutcome>>& out);
void run_cloud_session_refresh_job(const CloudEndpoint& endpoint,
                                   const std::shared_ptr<OneShot<Result<CloudState>>>& out);
// Forgets the sign-in locally whatever the service answers; a refresh token
// the secret store still holds afterwards is reported (`kCloudTokenNotRemoved`).
void run_cloud_sign_out_job(const CloudEndpoint& endpoint, const std::shared_ptr<OneShot<Status>>& out);
void run_cloud_devices_job(const CloudEndpoint& endpoint,
                           const std::shared_ptr<OneShot<Result<std::vector<CloudDevice>>>>& out);
void run_cloud_device_revoke_job(const CloudEndpoint& endpoint, std::string device_id,
                                 const std::shared_ptr<OneShot<DeviceRevokeOutcome>>& out);

// Hands a job's one result to its caller; a caller that went away loses it
// silently.
template <class T>
void deliver_cloud_result(const std::shared_ptr<OneShot<T>>& out, T value) {
  if (out) (void)out->set(std::move(value));
}

// Starts `job` on a thread of its own that nobody joins.
void spawn_cloud_job(std::function<void()> job);

}  // namespace mossvane::companion
