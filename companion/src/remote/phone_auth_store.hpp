// The pairing store: short-lived single-use pairing codes, the device tokens
// of paired phones and the switch that decides whether the phone routes
// demand one. The devices and the switch live in "remote-devices.json" in
// the per-user configuration folder; pending codes never reach the disk.
//
// The file is written atomically, 0600, in a folder created 0700. A file
// that is there but does not read is kept as "<name>.bad" (with a "[remote] "
// line) before anything replaces it, so a damaged file never unpairs every
// phone silently. Writes go from a snapshot taken under the lock, so the
// interface thread never waits on the disk behind the lock; the operations
// that change the devices or the switch only say whether a save is due, and
// their caller saves where it may touch the disk.
//
// Threads: any; one lock, held briefly, never across a file write.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "http/phone_http.hpp"

namespace mossvane::companion {

inline constexpr std::string_view kPairedDevicesFileName = "remote-devices.json";
inline constexpr std::chrono::seconds kPairingCodeLifetime{120};
inline constexpr std::size_t kMaxDeviceNameChars = 64;
inline constexpr std::string_view kPairFirstText = "pair this device first";
inline constexpr std::string_view kBadPairingCodeText = "invalid or expired pairing code";
inline constexpr std::string_view kDeviceNotSavedText =
    "the desktop could not save this device; pair again with a new code";

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct PairedDevice {
  std::string id;
  std::string name;
  bool operator==(const PairedDevice&) const = default;
};

class PhoneAuthStore {
 public:
  // `path` none: nothing is ever written. `clock` empty: the steady clock.
  explicit PhoneAuthStore(std::optional<std::filesystem::path> path, MonotonicClock clock = {});

  // A new code, pending from now; expired codes are dropped first.
  std::string mint_pairing_code();
  // "/pair": redeems the code of a JSON body {"code", "name"?} for a new
  // device token; answers after the device file is written. When it cannot
  // be written the device is dropped again and the answer is 500: a token
  // the next start would not know must not reach the phone.
  PhoneResponse handle_pair(const PhoneRequest& request);

  bool pairing_required() const;
  bool is_paired_device_token(std::string_view token) const;
  // None when the request may go on, else the 401 to send. `token` is the
  // query's "token", none when it has none.
  std::optional<PhoneResponse> check_phone_token(const std::optional<std::string>& token) const;

  // Both return whether the stored state changed (a save is due).
  bool set_require_auth(bool required);
  bool revoke_paired_device(std::string_view device_id);
  // (id, name) of every paired phone.
  std::vector<std::pair<std::string, std::string>> paired_device_list() const;

  // Writes the current state. Failures are logged (never with a token) and
  // returned; the state in memory is unchanged either way.
  Status save_paired_devices();

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  friend std::shared_ptr<PhoneAuthStore> load_paired_devices(std::optional<std::filesystem::path> path,
                                                             MonotonicClock clock);
  void purge_expired_codes(std::chrono::steady_clock::time_point now);

  const std::optional<std::filesystem::path> path_;
  const MonotonicClock clock_;
  std::mutex save_mutex_;  // one write at a time, each from the latest state
  mutable std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> pending_codes_;
  std::map<std::string, PairedDevice, std::less<>> devices_;  // by token
  bool require_auth_ = true;
  bool keep_unreadable_file_ = false;  // the file on disk did not read
};

// The store as the file at `path` left it: pairing required and no devices
// when there is no file, or when it does not read.
std::shared_ptr<PhoneAuthStore> load_paired_devices(std::optional<std::filesystem::path> path,
                                                    MonotonicClock clock = {});

// The device name a phone asked for: trimmed, control characters removed,
// at most 64 characters; "phone" when nothing is left.
std::string clean_device_name(std::optional<std::string_view> requested);

}  // namespace mossvane::companion
