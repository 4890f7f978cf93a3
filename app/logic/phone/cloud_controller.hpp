// The window's controller of the Mossvane Cloud account: it starts every
// account and relay job on a thread of its own, keeps one result slot per
// kind of job, and once per frame applies what landed: the status line of
// both phone pages, the pending device-code sign-in and its polls, the
// account's device list, the managed relay's session, and the phone
// companion's moves that a new session asks for.
//
// Whether the account is signed in comes from the connection snapshot (a
// job reads the secret store), corrected at once by the jobs that change
// it; the saved account state is a copy, reloaded on a job whenever an
// account job lands. So nothing here waits on the secret store or the disk.
//
// Interface thread only. Job failures become the red status line; a job
// that ends without a result is reported with its slot's own text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/oneshot.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"
#include "cloud/cloud_account.hpp"
#include "cloud/cloud_relay.hpp"
#include "phone/companion_control.hpp"
#include "settings/settings_store.hpp"
#include "widgets/app_helpers.hpp"

namespace mossvane {

struct CloudStatusLine {
  std::string text;
  bool error = false;
  bool operator==(const CloudStatusLine&) const = default;
};

// A job's one result; none when the job ended without giving one.
template <class T>
using CloudJobSlot = std::shared_ptr<OneShot<std::optional<T>>>;

struct CloudAccountState {
  std::optional<CloudStatusLine> cloud_status_line;
  std::optional<companion::DeviceAuthorization> pending_cloud_sign_in;
  // On the interface clock, seconds.
  std::optional<double> next_sign_in_poll;
  std::vector<companion::CloudDevice> cloud_devices;
  bool cloud_devices_requested = false;
  bool cloud_devices_reload_pending = false;
  std::optional<companion::RelaySession> relay_session;
  bool relay_request_is_pairing = false;
  bool relay_restore_attempted = false;

  // What the jobs that sign in or out found, until the connection
  // snapshot catches up.
  std::optional<bool> signed_in_landed;
  // The saved account state as last read on a job; `saved_account_read`
  // stays false until the first read is back.
  std::optional<companion::CloudState> saved_account;
  bool saved_account_read = false;

  CloudJobSlot<Result<companion::DeviceAuthorization>> sign_in_job;
  CloudJobSlot<companion::DevicePollOutcome> account_job;
  CloudJobSlot<Status> sign_out_job;
  CloudJobSlot<Result<std::vector<companion::CloudDevice>>> devices_job;
  CloudJobSlot<companion::DeviceRevokeOutcome> revoke_job;
  CloudJobSlot<Result<companion::RelaySession>> relay_job;
  CloudJobSlot<std::optional<companion::CloudState>> saved_account_job;
};

struct CloudAccountServices {
  companion::CloudEndpoint endpoint;
  // Runs a job on a thread of its own; false when it could not start.
  std::function<bool(std::function<void()>)> spawn;
  std::shared_ptr<Waker> waker;
  const InterfaceClock* clock = nullptr;  // null: the process's
  std::shared_ptr<SettingsStore> settings;
  // Opens an address with the desktop's handler, off this thread; the
  // outcome is dropped.
  std::function<void(const std::string& url)> open_url;
  std::function<void(const std::string& line)> log;  // null: standard error
  std::string device_name;                           // the sign-in's
  std::string host_label;                            // an install link's "host"
  // The connection snapshot's word on the stored refresh token, and a
  // fresh check of it after a job changed it.
  bool snapshot_signed_in = false;
  std::function<void()> recheck_connections;
  // Reads the saved account state (a job runs it). Null: the real file.
  std::function<std::optional<companion::CloudState>()> read_saved_account;
  CompanionControl companion;
};

// What one frame's results did that the host passes on.
struct CloudResultsReport {
  // A relay request landed: whether it brought a session.
  std::optional<bool> relay_landed_ok;
};

inline constexpr std::uint64_t kMinPollIntervalSecs = 2;

// ---- status texts

inline constexpr std::string_view kStartingSignIn = "Starting Mossvane Cloud sign-in\xE2\x80\xA6";
inline constexpr std::string_view kSigningOut = "Signing out of Mossvane Cloud...";
inline constexpr std::string_view kCheckingCloud = "Checking Mossvane Cloud\xE2\x80\xA6";
inline constexpr std::string_view kLoadingDevices = "Loading Cloud account devices...";
inline constexpr std::string_view kRevokingDevice = "Revoking Cloud account device...";
inline constexpr std::string_view kSignInCancelled = "Cloud sign-in cancelled.";
inline constexpr std::string_view kBrowserOpened =
    "Browser opened. Enter the displayed code to confirm this device.";
inline constexpr std::string_view kPreparingPhoneLink = "Preparing a secure phone link\xE2\x80\xA6";
inline constexpr std::string_view kRelayLinkReady =
    "Secure Cloud Relay link ready. Scan the QR once to enroll this phone.";
inline constexpr std::string_view kRelayRestored =
    "Secure Cloud Relay restored. Your enrolled phones reconnect automatically.";

// ---- derived flags

bool cloud_account_busy(const CloudAccountState& state);
bool cloud_devices_busy(const CloudAccountState& state);
bool relay_request_running(const CloudAccountState& state);
// The landed word when there is one, else the snapshot's.
bool cloud_signed_in(const CloudAccountState& state, const CloudAccountServices& services);
// The managed relay's sign-in waits for the browser or a poll runs.
bool cloud_sign_in_waiting(const CloudAccountState& state);

// ---- operations

void begin_cloud_sign_in(CloudAccountState& state, const CloudAccountServices& services);
void cancel_pending_sign_in(CloudAccountState& state);
void begin_cloud_sign_out(CloudAccountState& state, const CloudAccountServices& services);
void refresh_cloud_status(CloudAccountState& state, const CloudAccountServices& services);
void start_cloud_devices_load(CloudAccountState& state, const CloudAccountServices& services);
void revoke_cloud_device(CloudAccountState& state, const CloudAccountServices& services, std::string id);
void request_desktop_ticket(CloudAccountState& state, const CloudAccountServices& services);
// The install QR of the managed relay (nothing while a relay request runs).
void request_install_link(CloudAccountState& state, const CloudAccountServices& services);
void apply_relay_session(CloudAccountState& state, const CloudAccountServices& services,
                         companion::RelaySession session, std::string_view text);
void forget_relay_session(CloudAccountState& state, const CloudAccountServices& services);
// Reads the saved account state again on a job.
void reload_saved_account(CloudAccountState& state, const CloudAccountServices& services);

// Once per frame: every slot read without waiting, in a fixed order, then
// the poll scheduler (which asks for a repaint when the next poll is due)
// and the automatic relay restore.
CloudResultsReport apply_cloud_action_results(CloudAccountState& state, const CloudAccountServices& services);

}  // namespace mossvane
