/*
 * Signs this desktop in and out of a cloud account, and lists and revokes the account's devices,
 * over HTTP with JSON replies. The job functions near the end send a request through cloud_send,
 * which bounds its time and size, decode the body with the record readers and hand the outcome to
 * a one-shot receiver. The refresh token is kept in the secret store, the account's id, email and
 * name in a state file; a completed sign-in writes both and sign-out removes both. Authenticated
 * calls read the stored token anew each time, so a sign-in has to come first.
 */
#include "cloud/cloud_account.hpp"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "secrets/secrets.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

#ifndef MOSSVANE_CLOUD_BASE_URL
#define MOSSVANE_CLOUD_BASE_URL ""
#endif
#ifndef MOSSVANE_MANAGED_RELAY_HOST_MARKER
#define MOSSVANE_MANAGED_RELAY_HOST_MARKER ""
#endif
#ifndef MOSSVANE_RELAY_TICKET_PREFIX
#define MOSSVANE_RELAY_TICKET_PREFIX ""
#endif

namespace mossvane::companion {

namespace {

// 4 << 20 is 4,194,304 bytes (4 MiB). cloud_send gives this limit to the HTTP client and also
// checks it itself as chunks arrive.
constexpr std::size_t kMaxCloudReply = std::size_t{4} << 20;

// The fields write into `account`, so the returned vector must not be used after it is gone. The
// names here must match the keys that cloud_state_text writes, since the same reader decodes both
// service replies and the state file.
std::vector<record::Field> account_fields(CloudAccount& account) {
  return {record::required("id", account.id), record::required("email", account.email),
          record::optional("name", account.name)};
}

Status read_value(const record::Node& node, CloudAccount& account) {
  auto fields = account_fields(account);
  return record::read_struct(node, "struct CloudAccount", fields);
}

Status read_value(const record::Node& node, CloudDevice& device) {
  const record::Field fields[] = {
      record::required("id", device.id),
      record::required("kind", device.kind),
      record::required("label", device.label),
      record::required("createdAt", device.created_at),
      record::optional("lastSeenAt", device.last_seen_at),
      record::required("expiresAt", device.expires_at),
      record::optional("current", device.current),
  };
  return record::read_struct(node, "struct CloudDevice", fields);
}

// A record field whose value is read by one of the readers above.
template <class T>
record::Field nested(std::string_view name, record::Presence presence, T& out) {
  // The type of `out` picks the read_value overload. The lambda holds `out` by reference, so the
  // field must be used up while that object is still alive.
  return record::Field{name, presence, [&out](const record::Node& node) { return read_value(node, out); }};
}

// Like `nested`, but a JSON null is accepted too and clears the value instead of failing the read.
template <class T>
record::Field nested_optional(std::string_view name, std::optional<T>& out) {
  return record::Field{name, record::Presence::Optional, [&out](const record::Node& node) -> Status {
                         if (node.is_null()) {
                           out.reset();
                           return {};
                         }
                         // Read into a local first, so a failed read leaves `out` as it was.
                         T value;
                         if (auto status = read_value(node, value); !status) return status;
                         out = std::move(value);
                         return {};
                       }};
}

Status read_device_list(const record::Node& node, std::vector<CloudDevice>& out) {
  if (!node.is_array()) return record::invalid_type(node, "a sequence");
  // The list is built aside and moved out only once every item was read; one bad device fails the
  // whole list and leaves `out` untouched. An empty array gives an empty list.
  std::vector<CloudDevice> devices;
  for (const auto& item : node.items) {
    CloudDevice device;
    if (auto status = read_value(item, device); !status) return status;
    devices.push_back(std::move(device));
  }
  out = std::move(devices);
  return {};
}

// Accepts an id such as "phone:ab12" and refuses "tablet:1" for its prefix or "phone:a/b" for its
// slash, which would change the path it is put into.
bool valid_device_id(std::string_view id) {
  if (!id.starts_with("desktop:") && !id.starts_with("phone:")) return false;
  // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not negative and so caught
  // by the `c < 0x20` test.
  for (const unsigned char c : id) {
    // The id goes into the request path as it is.
    if (c == '/' || c == '?' || c == '#' || c == '%' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Fires a stop once the reply's head or body takes longer than allowed.
class ReplyWatch {
 public:
  // The first deadline runs from construction, so the watch should be made right before the
  // request is sent. The thread starts in the constructor's body, when the members it uses are all
  // initialised.
  ReplyWatch(std::chrono::milliseconds head_limit, std::chrono::milliseconds body_limit)
      : body_limit_(body_limit), deadline_(std::chrono::steady_clock::now() + head_limit) {
    thread_ = std::jthread([this](std::stop_token done) {
      std::unique_lock lock(mutex_);
      while (!done.stop_requested()) {
        // The wait reads its time point while the lock is released, so it
        // gets a copy; a changed deadline ends the wait and is read anew.
        const auto deadline = deadline_;
        if (std::chrono::steady_clock::now() >= deadline) {
          // Set before the stop is requested, and under the mutex, so a sender woken by the stop
          // finds it true in finish(). Stop callbacks run on this thread with the mutex held, so
          // they must not call head_arrived() or finish().
          expired_ = true;
          stop_.request_stop();
          return;
        }
        // Returns when the deadline passes, when it was moved, or when the thread is asked to
        // stop; the top of the loop then finds out which it was.
        changed_.wait_until(lock, done, deadline, [&] { return deadline_ != deadline; });
      }
    });
  }
  // Wakes the waiting thread through its stop token; the jthread member then joins it, so
  // destruction waits for the thread to end.
  ~ReplyWatch() { thread_.request_stop(); }

  // Gives the body its own full limit, counted from now, whatever the head left unused. Once the
  // watch has expired its thread has ended, and a new deadline changes nothing.
  void head_arrived() {
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + body_limit_;
    changed_.notify_all();
  }
  std::stop_token token() const { return stop_.get_token(); }
  // Ends the watch; whether the limit had passed first.
  bool finish() {
    std::lock_guard lock(mutex_);
    // A deadline at the clock's maximum keeps the watch from expiring after this answer, so the
    // returned value is final.
    deadline_ = std::chrono::steady_clock::time_point::max();
    changed_.notify_all();
    return expired_;
  }

 private:
  std::chrono::milliseconds body_limit_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  // Guarded by mutex_, as is expired_; whoever moves it must notify changed_, or the thread sleeps
  // on until the old time.
  std::chrono::steady_clock::time_point deadline_;
  std::stop_source stop_;
  bool expired_ = false;
  // Declared last so that it is destroyed, and thereby joined, first, while the mutex, condition
  // and deadline it uses still exist.
  std::jthread thread_;
};

}  // namespace

// Only the base address comes from the build; the certificate and time limits keep the defaults of
// CloudEndpoint.
CloudEndpoint build_cloud_endpoint() {
  CloudEndpoint endpoint;
  endpoint.base = MOSSVANE_CLOUD_BASE_URL;
  return endpoint;
}

std::string_view managed_relay_host_marker() { return MOSSVANE_MANAGED_RELAY_HOST_MARKER; }
std::string_view relay_ticket_prefix() { return MOSSVANE_RELAY_TICKET_PREFIX; }

// ---- the state file

std::optional<std::filesystem::path> cloud_account_state_path() {
  auto dir = app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / std::string(kCloudAccountFile);
}

// Holds the account only. The refresh token must stay out of this text, as it belongs in the
// secret store.
std::string cloud_state_text(const CloudState& state) {
  Json account = Json::object();
  account["id"] = state.account.id;
  account["email"] = state.account.email;
  account["name"] = state.account.name;
  Json root = Json::object();
  root["account"] = std::move(account);
  return dump_json(root, 2);
}

std::optional<CloudState> parse_cloud_state(std::string_view text) {
  CloudState state;
  const record::Field fields[] = {nested("account", record::Presence::Required, state.account)};
  // Borrows the reader for service replies; its error text speaks of a response body, but it is
  // dropped here and bad text simply gives no state.
  if (!read_cloud_reply(text, "struct CloudState", fields)) return std::nullopt;
  return state;
}

// No config directory, an unreadable file and text that does not parse all give nullopt, so a
// caller cannot tell them apart.
std::optional<CloudState> load_cloud_account_state() {
  auto path = cloud_account_state_path();
  if (!path) return std::nullopt;
  auto text = read_text_with_retry(*path);
  if (!text) return std::nullopt;
  return parse_cloud_state(*text);
}

Status save_cloud_account_state(const CloudState& state) {
  auto path = cloud_account_state_path();
  if (!path) return fail_text("no config directory");
  AtomicWriteOptions options;
  // The config folder may not exist yet when the first sign-in is saved.
  options.create_parents = true;
  options.private_file = true;
  return write_file_atomic_with(*path, cloud_state_text(state), options);
}

CloudState cloud_state_from_session(const CloudAccount& account) { return CloudState{account}; }

// ---- requests

std::string cloud_error_from_response(int status, std::string_view body) {
  if (auto json = parse_json(body); json && json->is_object()) {
    if (auto it = json->find("message"); it != json->end() && it->is_string()) return it->get<std::string>();
  }
  std::string_view reason = http_reason_phrase(status);
  if (reason.empty()) reason = "<unknown status code>";
  return "Cloud request failed (" + std::to_string(status) + " " + std::string(reason) + ").";
}

// Expects `request.url` to hold just the path, starting with a slash, because it is joined to the
// base with nothing between. Any HTTP status counts as a reply here; body_of sorts out the
// failures.
Result<HttpResponse> cloud_send(const CloudEndpoint& endpoint, HttpRequest request) {
  if (endpoint.base.empty()) return fail_text(std::string(kCloudNoAddress));
  HttpClientOptions options;
  options.ca_pem = endpoint.ca_pem;
  options.connect_timeout = endpoint.head_limit;
  options.max_body_bytes = kMaxCloudReply;
  auto client = HttpClient::create(options);
  if (!client) return client.error();
  request.url = endpoint.base + request.url;

  ReplyWatch watch(endpoint.head_limit, endpoint.body_limit);
  HttpResponse reply;
  HttpStreamHandlers handlers;
  handlers.on_head = [&](const HttpResponseHead& head) {
    watch.head_arrived();
    reply.status = head.status;
    reply.headers = head.headers;
    reply.url = head.url;
    return true;
  };
  // The handlers fill these locals by reference while send_streaming runs, so they have to outlive
  // that call.
  bool too_long = false;
  handlers.on_chunk = [&](std::string_view chunk) {
    // Checked before appending, so the body never grows past the limit: with 4,194,300 bytes held,
    // a chunk of 4 still fits and one of 5 ends the transfer.
    too_long = reply.body.size() + chunk.size() > kMaxCloudReply;
    if (too_long) return false;
    reply.body.append(chunk);
    return true;
  };
  auto head = client->send_streaming(request, handlers, watch.token());
  // Asked before `head` is looked at, so that a request stopped by the watch is reported as a
  // timeout and not by whatever error the stop caused.
  if (watch.finish()) {
    return make_error(std::errc::timed_out,
                      "error sending request for " + url_for_display(request.url) + ": operation timed out");
  }
  if (!head) return head.error();
  // A reply cut short is not the service's answer, whatever its status.
  if (too_long) {
    return make_error(std::errc::file_too_large, "error reading response body from " +
                                                     url_for_display(request.url) + ": longer than " +
                                                     std::to_string(kMaxCloudReply) + " bytes");
  }
  return reply;
}

// A failed read, a missing token and an empty one all give the same "sign in first" error; the
// secret store's own error is not passed on.
Result<std::string> cloud_refresh_token() {
  auto token = read_secret(std::string(kCloudRefreshSecret));
  if (!token || token->empty()) return fail_text(std::string(kCloudSignInFirst));
  return *token;
}

namespace {

// A 2xx reply's body, or the error text of its status.
Result<std::string> body_of(Result<HttpResponse> reply) {
  if (!reply) return reply.error();
  if (!reply->is_success()) return fail_text(cloud_error_from_response(reply->status, reply->body));
  return std::move(reply->body);
}

Result<std::string> anonymous_post(const CloudEndpoint& endpoint, std::string_view path, const Json& body) {
  return body_of(cloud_send(endpoint, HttpRequest::post(std::string(path)).json(body)));
}

}  // namespace

Result<std::string> cloud_authenticated_call(const CloudEndpoint& endpoint, std::string method,
                                             std::string_view path) {
  // Checked ahead of the token, so a build with no address reports that instead of asking the user
  // to sign in.
  if (endpoint.base.empty()) return fail_text(std::string(kCloudNoAddress));
  auto token = cloud_refresh_token();
  if (!token) return token.error();
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::string(path);
  request.bearer(*token);
  return body_of(cloud_send(endpoint, std::move(request)));
}

// ---- reply readers

Status read_cloud_reply(std::string_view body, std::string_view what, std::span<const record::Field> fields) {
  const auto decoding_error = [](const Error& reason) {
    return fail_text("error decoding response body: " + reason.text());
  };
  auto node = record::parse(body);
  if (!node) return decoding_error(node.error());
  if (auto status = record::read_struct(*node, what, fields); !status) return decoding_error(status.error());
  return {};
}

Result<DeviceAuthorization> read_device_authorization(std::string_view body) {
  DeviceAuthorization out;
  const record::Field fields[] = {
      record::required("verification_uri", out.verification_uri),
      record::required("device_code", out.device_code),
      record::required("user_code", out.user_code),
      record::required("expires_in", out.expires_in),
      record::required("interval", out.interval),
  };
  if (auto status = read_cloud_reply(body, "struct DeviceAuthorization", fields); !status)
    return status.error();
  return out;
}

// Not a pure decision: a completed sign-in is also stored here. Polls that are still waiting are
// told by `status`; with any other status, or none, the token and the account decide.
DevicePollOutcome decide_device_poll(std::string_view body) {
  std::string status;
  std::string refresh_token;
  std::optional<CloudAccount> account;
  const record::Field fields[] = {
      record::optional("status", status),
      record::optional("refresh_token", refresh_token),
      nested_optional("account", account),
  };
  if (auto read = read_cloud_reply(body, "struct DevicePoll", fields); !read) {
    return poll_outcome::Failed{read.error().text()};
  }
  if (status == "authorization_pending") return poll_outcome::Pending{};
  if (status == "slow_down") return poll_outcome::Pending{.slow_down = true};
  if (refresh_token.empty()) return poll_outcome::Failed{"Cloud sign-in returned an incomplete session."};
  if (!account) return poll_outcome::Failed{"Cloud sign-in returned no account."};
  CloudState state = cloud_state_from_session(*account);
  // The token goes first, so no state file names a signed-in account when its token could not be
  // stored.
  if (auto stored = write_secret(std::string(kCloudRefreshSecret), refresh_token); !stored) {
    return poll_outcome::Failed{stored.error().text()};
  }
  if (auto saved = save_cloud_account_state(state); !saved) return poll_outcome::Failed{saved.error().text()};
  return poll_outcome::SignedIn{std::move(state)};
}

Result<std::vector<CloudDevice>> read_cloud_devices(std::string_view body) {
  std::vector<CloudDevice> devices;
  const record::Field fields[] = {
      record::Field{"devices", record::Presence::Required,
                    [&](const record::Node& node) { return read_device_list(node, devices); }}};
  if (auto status = read_cloud_reply(body, "struct CloudDevicesResponse", fields); !status)
    return status.error();
  return devices;
}

Result<CloudAccount> read_api_session(std::string_view body) {
  CloudAccount account;
  const record::Field fields[] = {nested("account", record::Presence::Required, account)};
  if (auto status = read_cloud_reply(body, "struct ApiSession", fields); !status) return status.error();
  return account;
}

std::chrono::seconds first_device_poll_delay(std::uint64_t interval) {
  // An interval beyond what the clock counts is as good as "never".
  const auto asked = std::min<std::uint64_t>(interval, std::numeric_limits<std::int64_t>::max());
  return std::max(kMinDevicePollDelay, std::chrono::seconds(static_cast<std::int64_t>(asked)));
}

std::chrono::seconds next_device_poll_delay(std::chrono::seconds delay,
                                            const poll_outcome::Pending& pending) {
  // Subtracting the step from the maximum tests for overflow without causing it; a delay already
  // that long is returned unchanged.
  if (!pending.slow_down || delay > std::chrono::seconds::max() - kDevicePollSlowDownStep) return delay;
  return delay + kDevicePollSlowDownStep;
}

// ---- jobs

void start_cloud_device_sign_in(const CloudEndpoint& endpoint, std::string device_name,
                                const std::shared_ptr<OneShot<Result<DeviceAuthorization>>>& out) {
  auto body = anonymous_post(endpoint, "/v1/auth/device/start", Json::object({{"device_name", device_name}}));
  deliver_cloud_result(out,
                       body ? read_device_authorization(*body) : Result<DeviceAuthorization>(body.error()));
}

void poll_cloud_device_sign_in(const CloudEndpoint& endpoint, std::string device_code,
                               const std::shared_ptr<OneShot<DevicePollOutcome>>& out) {
  // body_of turns every status outside 2xx into an error, so a "pending" answer is recognised only
  // in a 2xx reply; anything else ends as Failed.
  auto body = anonymous_post(endpoint, "/v1/auth/device/poll", Json::object({{"device_code", device_code}}));
  deliver_cloud_result(
      out, body ? decide_device_poll(*body) : DevicePollOutcome(poll_outcome::Failed{body.error().text()}));
}

// Brings the saved account up to date from the service's reply; the stored refresh token is left
// as it is. If saving fails, the receiver gets that error and not the new state.
void run_cloud_session_refresh_job(const CloudEndpoint& endpoint,
                                   const std::shared_ptr<OneShot<Result<CloudState>>>& out) {
  auto body = cloud_authenticated_call(endpoint, "POST", "/v1/session/refresh");
  if (!body) return deliver_cloud_result(out, Result<CloudState>(body.error()));
  auto account = read_api_session(*body);
  if (!account) return deliver_cloud_result(out, Result<CloudState>(account.error()));
  CloudState state = cloud_state_from_session(*account);
  if (auto saved = save_cloud_account_state(state); !saved)
    return deliver_cloud_result(out, Result<CloudState>(saved.error()));
  deliver_cloud_result(out, Result<CloudState>(std::move(state)));
}

void run_cloud_sign_out_job(const CloudEndpoint& endpoint, const std::shared_ptr<OneShot<Status>>& out) {
  Status outcome;
  // With no token there is no session to revoke, and the sign-out can still succeed by clearing
  // what is stored locally.
  if (cloud_refresh_token()) {
    auto body = cloud_authenticated_call(endpoint, "POST", "/v1/session/revoke");
    // Only noted, not returned: a service that cannot be reached must not keep the user from
    // signing out on this desktop.
    if (!body) outcome = body.error();
  }
  // A token left behind would keep this desktop counting as signed in.
  if (const Status removed = delete_secret(std::string(kCloudRefreshSecret)); !removed) {
    logf(LogPrefix::Mossvane, "cloud sign-out: {}", removed.error().text());
    // Replaces an earlier revoke error, as the token still being here matters more to the user.
    outcome = fail_text(std::string(kCloudTokenNotRemoved));
  }
  if (auto path = cloud_account_state_path()) {
    // A missing file is no error to remove(), and a real failure does not change the outcome.
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  }
  deliver_cloud_result(out, std::move(outcome));
}

void run_cloud_devices_job(const CloudEndpoint& endpoint,
                           const std::shared_ptr<OneShot<Result<std::vector<CloudDevice>>>>& out) {
  auto body = cloud_authenticated_call(endpoint, "GET", "/v1/account/devices");
  deliver_cloud_result(out,
                       body ? read_cloud_devices(*body) : Result<std::vector<CloudDevice>>(body.error()));
}

void run_cloud_device_revoke_job(const CloudEndpoint& endpoint, std::string device_id,
                                 const std::shared_ptr<OneShot<DeviceRevokeOutcome>>& out) {
  // Refused before any request is made, because the id is appended to the path without escaping.
  if (!valid_device_id(device_id)) {
    return deliver_cloud_result(
        out, DeviceRevokeOutcome{std::move(device_id), fail_text(std::string(kCloudInvalidDevice))});
  }
  auto body = cloud_authenticated_call(endpoint, "POST", "/v1/account/devices/" + device_id);
  Status outcome;
  if (!body) outcome = body.error();
  // The id travels with the outcome so the receiver knows which device it concerns. It is moved
  // only now, after its last use in the path.
  deliver_cloud_result(out, DeviceRevokeOutcome{std::move(device_id), std::move(outcome)});
}

// Nothing joins the thread, so the job must own all it uses, including a copy of the endpoint that
// the job functions take by reference. An exception escaping the job would end the program.
void spawn_cloud_job(std::function<void()> job) { std::thread(std::move(job)).detach(); }

}  // namespace mossvane::companion
