/*
 * Trades a short-lived code for a lasting device token and tells whether a request's token is
 * known. mint_pairing_code keeps the code in memory; handle_pair uses it up, adds the device,
 * saves, and gives the token out only after the save succeeded. load_paired_devices fills a new
 * store from the JSON that save_paired_devices writes. Codes, devices and the switch share mutex_;
 * a save takes save_mutex_ first and mutex_ inside it, and that order must hold.
 */
#include "remote/phone_auth_store.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "remote/private_store_file.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane::companion {

namespace {

// Leaves 32 hex digits: the 36 characters of a UUID less its four hyphens.
std::string unhyphenated_uuid() {
  std::string id = new_uuid_v4();
  std::erase(id, '-');
  return id;
}

struct StoredState {
  bool require_auth = true;
  std::map<std::string, PairedDevice, std::less<>> devices;
};

Status read_device(const record::Node& node, StoredState& state) {
  std::string token;
  PairedDevice device;
  const std::array fields{record::required("token", token), record::required("id", device.id),
                          record::required("name", device.name)};
  if (auto status = record::read_struct(node, "struct PersistedDevice", fields); !status) return status;
  // A token listed twice keeps the later entry.
  state.devices.insert_or_assign(std::move(token), std::move(device));
  return {};
}

// All or nothing: one bad device entry or a missing field fails the whole read, and the partly
// filled state is dropped with it.
Result<StoredState> read_stored_state(std::string_view text) {
  auto root = record::parse(text);
  if (!root) return root.error();
  StoredState state;
  const std::array fields{
      record::required("require_auth", state.require_auth),
      record::Field{"devices", record::Presence::Required, [&state](const record::Node& node) -> Status {
                      if (!node.is_array()) return record::invalid_type(node, "a sequence");
                      for (const auto& item : node.items) {
                        if (auto status = read_device(item, state); !status) return status;
                      }
                      return {};
                    }}};
  if (auto status = record::read_struct(*root, "struct PersistedAuth", fields); !status)
    return status.error();
  return state;
}

std::string write_stored_state(const StoredState& state) {
  Json devices = Json::array();
  // The map is ordered by token, so the same state gives the same text each time.
  for (const auto& [token, device] : state.devices) {
    Json entry = Json::object();
    entry["token"] = token;
    entry["id"] = device.id;
    entry["name"] = device.name;
    devices.push_back(std::move(entry));
  }
  Json doc = Json::object();
  doc["require_auth"] = state.require_auth;
  doc["devices"] = std::move(devices);
  return dump_json(doc, 2);
}

}  // namespace

std::string clean_device_name(std::optional<std::string_view> requested) {
  std::string kept;
  if (requested) {
    const std::string text = utf8_sanitize(*requested);
    std::size_t pos = 0;
    while (pos < text.size()) {
      auto cp = utf8_decode_next(text, pos);
      if (!cp) continue;
      // Drops the C0 controls, DEL and the C1 controls. Only the control character itself goes: an
      // escape sequence loses its ESC and keeps the printable rest.
      const bool control = *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F);
      if (!control) utf8_append(kept, *cp);
    }
  }
  // Trimmed after the controls are gone, so white space they were hiding at the ends goes too. The
  // end is trimmed again because the cut can leave a space there: 63 letters, a space and 7
  // letters are cut to 64 characters, then trimmed to 63.
  std::string name(trim_unicode_end(utf8_cut(trim_unicode(kept), kMaxDeviceNameChars)));
  return name.empty() ? std::string("phone") : name;
}

PhoneAuthStore::PhoneAuthStore(std::optional<std::filesystem::path> path, MonotonicClock clock)
    : path_(std::move(path)),
      clock_(clock ? std::move(clock) : MonotonicClock([] { return std::chrono::steady_clock::now(); })) {}

void PhoneAuthStore::purge_expired_codes(std::chrono::steady_clock::time_point now) {
  // The limit itself counts as expired: a code is good at 119 s and gone at 120 s.
  std::erase_if(pending_codes_,
                [now](const auto& entry) { return now - entry.second >= kPairingCodeLifetime; });
}

std::string PhoneAuthStore::mint_pairing_code() {
  std::string code = new_uuid_v4();
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  purge_expired_codes(now);
  pending_codes_.emplace(code, now);
  return code;
}

PhoneResponse PhoneAuthStore::handle_pair(const PhoneRequest& request) {
  // Nothing up to the lock below touches the codes, so a body that is refused leaves its code
  // usable.
  auto body = extract_json_body(request);
  if (!body.value) return body.refusal;
  std::string code;
  std::optional<std::string> requested_name;
  const std::array fields{record::required("code", code), record::optional("name", requested_name)};
  if (!record::read_struct(*body.value, "struct PairRequest", fields)) {
    return text_response(422, "Failed to deserialize the JSON body into the target type");
  }

  std::string token;
  PairedDevice device;
  {
    // Lookup, removal and the new device are one step under the lock, so two requests with the
    // same code cannot both pair.
    std::lock_guard lock(mutex_);
    // Has to come before the lookup, which does not look at a code's age.
    purge_expired_codes(clock_());
    auto found = pending_codes_.find(code);
    if (found == pending_codes_.end()) return text_response(401, kBadPairingCodeText);
    pending_codes_.erase(found);
    // Two UUIDs without hyphens make a token of 64 hex digits.
    token = unhyphenated_uuid() + unhyphenated_uuid();
    device = PairedDevice{new_uuid_v4(), clean_device_name(requested_name)};
    devices_.insert_or_assign(token, device);
  }
  // Called after the block above has released mutex_, since the save locks it again and std::mutex
  // is not recursive. On failure the device goes but the code stays used up.
  if (!save_paired_devices()) {
    std::lock_guard lock(mutex_);
    devices_.erase(token);
    return text_response(500, kDeviceNotSavedText);
  }

  Json reply = Json::object();
  reply["token"] = token;
  reply["device"] = Json::object({{"id", device.id}, {"name", device.name}});
  return json_response(200, dump_json(reply));
}

bool PhoneAuthStore::pairing_required() const {
  std::lock_guard lock(mutex_);
  return require_auth_;
}

bool PhoneAuthStore::is_paired_device_token(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return devices_.find(token) != devices_.end();
}

std::optional<PhoneResponse> PhoneAuthStore::check_phone_token(
    const std::optional<std::string>& token) const {
  if (!pairing_required()) return std::nullopt;
  // A missing token is looked up as an empty one, so both take the same path.
  if (is_paired_device_token(token.value_or(std::string()))) return std::nullopt;
  return text_response(401, kPairFirstText);
}

bool PhoneAuthStore::set_require_auth(bool required) {
  std::lock_guard lock(mutex_);
  const bool changed = require_auth_ != required;
  require_auth_ = required;
  return changed;
}

bool PhoneAuthStore::revoke_paired_device(std::string_view device_id) {
  std::lock_guard lock(mutex_);
  // The map is keyed by token, so finding an id means walking it all. The token is unknown from
  // here on, while the file still lists the device until the caller saves.
  return std::erase_if(devices_, [device_id](const auto& entry) { return entry.second.id == device_id; }) > 0;
}

std::vector<std::pair<std::string, std::string>> PhoneAuthStore::paired_device_list() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> list;
  list.reserve(devices_.size());
  for (const auto& [token, device] : devices_) list.emplace_back(device.id, device.name);
  return list;
}

Status PhoneAuthStore::save_paired_devices() {
  // Having no path counts as success, which lets handle_pair work without a file.
  if (!path_) return {};
  // Taken before the snapshot, not just before the write. Otherwise a thread with an older
  // snapshot could write last and bring a revoked device back into the file.
  std::lock_guard save_lock(save_mutex_);
  std::string text;
  bool keep_unreadable = false;
  {
    std::lock_guard lock(mutex_);
    text = write_stored_state(StoredState{require_auth_, devices_});
    keep_unreadable = keep_unreadable_file_;
  }
  auto status = write_private_store_file(*path_, text, keep_unreadable, "paired devices");
  // Cleared only once a write has succeeded, so after a failed one the next save still asks for
  // the unreadable file to be kept.
  if (status && keep_unreadable) {
    std::lock_guard lock(mutex_);
    keep_unreadable_file_ = false;
  }
  return status;
}

std::shared_ptr<PhoneAuthStore> load_paired_devices(std::optional<std::filesystem::path> path,
                                                    MonotonicClock clock) {
  auto store = std::make_shared<PhoneAuthStore>(path, std::move(clock));
  if (!path) return store;
  auto text = read_text_if_present(*path);
  // No file is an ordinary first start, so the defaults stand and nothing is logged. A read error
  // is different: it leaves `state` empty and is handled below like text that does not parse.
  if (text && !*text) return store;
  std::optional<StoredState> state;
  if (text) {
    if (auto read = read_stored_state(**text)) state = std::move(*read);
  }
  if (!state) {
    logf(LogPrefix::Remote, "paired devices in {} could not be read; pairing is required until a phone pairs",
         path->string());
    store->keep_unreadable_file_ = true;
    return store;
  }
  // Set without the lock, as no other thread can reach the store before it is returned.
  store->require_auth_ = state->require_auth;
  store->devices_ = std::move(state->devices);
  return store;
}

}  // namespace mossvane::companion
