/*
 * Exercises the pairing store through its public calls: mint a code, send it in a hand-built
 * "/pair" request, then look at the reply, the device list and the file. Tests about expiry use a
 * clock moved by hand, and those about saving use a temporary folder. The rest load the store with
 * no path, so they leave the disk alone. Loading a second store from the same path shows what
 * would survive a restart.
 */
#include "remote/phone_auth_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/json.hpp"
#include "temp_dir.hpp"

namespace mossvane::companion {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// A clock the test moves by hand.
struct HandClock {
  // Shared, because the store keeps its own copy of the closure: advancing this value moves the
  // time the store sees.
  std::shared_ptr<Clock::time_point> now =
      std::make_shared<Clock::time_point>(Clock::time_point{} + seconds(1000));
  MonotonicClock fn() const {
    return [now = now] { return *now; };
  }
  void advance(seconds by) const { *now += by; }
};

// An empty `type` leaves the content-type header out altogether, which is not the same as sending
// an empty one.
PhoneRequest pair_request(const std::string& body, const std::string& type = "application/json") {
  PhoneRequest request{.method = "POST", .path = "/pair"};
  if (!type.empty()) request.headers.emplace_back("content-type", type);
  request.body = body;
  return request;
}

std::string pair_body(const std::string& code) { return Json::object({{"code", code}}).dump(); }

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Keeps the permission bits and drops the file type bits that st_mode also holds.
  return info.st_mode & 0777;
}

TEST(PhoneAuthStore, PairsSavesPrivatelyAndLoadsBack) {
  testing::TempDir dir;
  // Neither "config" nor "mossvane" exists yet, so the first save has to create both, and both
  // modes are checked below.
  const auto path = dir.path() / "config" / "mossvane" / std::string(kPairedDevicesFileName);
  auto store = load_paired_devices(path);
  EXPECT_TRUE(store->pairing_required());
  EXPECT_TRUE(store->paired_device_list().empty());

  auto reply = store->handle_pair(
      pair_request(Json::object({{"code", store->mint_pairing_code()}, {"name", "  Pixel  "}}).dump()));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(*reply.header("content-type"), "application/json");
  auto json = parse_json(reply.body);
  ASSERT_TRUE(json);
  ASSERT_EQ(json->size(), 2u);
  // An object sorted by key would begin with "device", so this shows that the reply keeps the
  // order it was built in.
  EXPECT_EQ(json->begin().key(), "token");
  const std::string token = (*json)["token"];
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string id = (*json)["device"]["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ((*json)["device"]["name"], "Pixel");
  EXPECT_TRUE(store->is_paired_device_token(token));

  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path.parent_path().parent_path()), 0700u);

  // The switch changes only in memory; the explicit save on the next line is what brings it to the
  // file.
  EXPECT_TRUE(store->set_require_auth(false));
  ASSERT_TRUE(store->save_paired_devices());
  auto text = dir.read("config/mossvane/remote-devices.json");
  // Pins the layout on disk: two-space indent and the switch ahead of the devices. The check after
  // it pins that the text ends without a line feed.
  EXPECT_EQ(text.find("{\n  \"require_auth\": false,\n  \"devices\": [\n    {\n      \"token\""), 0u) << text;
  EXPECT_NE(text.back(), '\n');

  auto again = load_paired_devices(path);
  EXPECT_FALSE(again->pairing_required());
  EXPECT_TRUE(again->is_paired_device_token(token));
  EXPECT_EQ(again->paired_device_list(), store->paired_device_list());
}

TEST(PhoneAuthStore, CodesAreSingleUseExactAndLiveUnderTwoMinutes) {
  HandClock clock;
  auto store = load_paired_devices(std::nullopt, clock.fn());

  const std::string used = store->mint_pairing_code();
  EXPECT_EQ(used.size(), 36u);
  EXPECT_EQ(store->handle_pair(pair_request(pair_body(used))).status, 200u);
  // A used code gets the same answer as one that never existed.
  auto again = store->handle_pair(pair_request(pair_body(used)));
  EXPECT_EQ(again.status, 401u);
  EXPECT_EQ(again.body, kBadPairingCodeText);
  EXPECT_EQ(*again.header("content-type"), kPlainTextType);

  // All four codes are minted at the same moment, and the first two are named for the age in
  // seconds at which they are tried.
  const std::string at_119 = store->mint_pairing_code();
  const std::string at_120 = store->mint_pairing_code();
  const std::string padded = store->mint_pairing_code();
  const std::string upper = store->mint_pairing_code();
  clock.advance(seconds(119));
  EXPECT_EQ(store->handle_pair(pair_request(pair_body(at_119))).status, 200u);
  // Codes are compared exactly as sent: a trailing space or capital letters make a different code,
  // even while the real one is still pending.
  EXPECT_EQ(store->handle_pair(pair_request(pair_body(padded + " "))).status, 401u);
  std::string shouted = upper;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(store->handle_pair(pair_request(pair_body(shouted))).status, 401u);
  // Brings the age to 120 s, where the code is already expired.
  clock.advance(seconds(1));
  EXPECT_EQ(store->handle_pair(pair_request(pair_body(at_120))).status, 401u);
  // The two devices come from `used` and `at_119`; the refused attempts added none.
  EXPECT_EQ(store->paired_device_list().size(), 2u);
}

TEST(PhoneAuthStore, BodiesThatAreNotPairRequestsAreRefusedBeforeACodeIsUsed) {
  auto store = load_paired_devices(std::nullopt);
  const std::string code = store->mint_pairing_code();
  struct Case {
    std::string body;
    std::string type;
    unsigned status;
  };
  // The type is judged first (415), then size (413), syntax (400) and shape (422). The padding
  // alone is as long as the limit, so the whole body is over it. The 422 bodies are valid JSON
  // with no code, a number as the code, or an array in place of the object.
  const Case cases[] = {
      {pair_body(code), "text/plain", 415},
      {pair_body(code), "", 415},
      {"{\"code\": \"" + code + "\", \"pad\": \"" + std::string(kMaxJsonBody, 'x') + "\"}",
       "application/json", 413},
      {"{\"code\": ", "application/json", 400},
      {"{\"name\": \"x\"}", "application/json", 422},
      {"{\"code\": 5}", "application/json", 422},
      {"[\"" + code + "\"]", "application/json", 422},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store->handle_pair(pair_request(c.body, c.type)).status, c.status)
        << c.body.substr(0, 40) << " " << c.type;
  }
  EXPECT_TRUE(store->paired_device_list().empty());
  // The code went out in four of the bodies above and still pairs, so a refusal does not use it
  // up. The type here also shows that a "+json" suffix and a charset parameter are accepted.
  EXPECT_EQ(
      store->handle_pair(pair_request(pair_body(code), "application/vnd.phone+json; charset=utf-8")).status,
      200u);
}

TEST(PhoneAuthStore, DeviceNamesAreCleaned) {
  // In the fourth case ESC, DEL and the line feed go, while "[31m" is plain text and stays. The
  // last one inserts a space as the 64th character, just where the cut falls.
  const struct {
    std::optional<std::string> asked;
    std::string stored;
  } cases[] = {
      {std::nullopt, "phone"},
      {"   ", "phone"},
      {" Anna's phone\t", "Anna's phone"},
      {"a\x1b[31mred\x7f\n", "a[31mred"},
      {std::string(100, 'n'), std::string(64, 'n')},
      {std::string(70, 'x').insert(63, " "), std::string(63, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_device_name(c.asked), c.stored);

  auto store = load_paired_devices(std::nullopt);
  // A null name is read like a missing one, so the device becomes "phone".
  Json body = Json::object({{"code", store->mint_pairing_code()}, {"name", nullptr}});
  ASSERT_EQ(store->handle_pair(pair_request(body.dump())).status, 200u);
  body = Json::object({{"code", store->mint_pairing_code()}, {"name", std::string(200, 'z')}});
  ASSERT_EQ(store->handle_pair(pair_request(body.dump())).status, 200u);
  // The list follows the random tokens, so the names are compared without regard to order.
  std::multiset<std::string> names;
  for (const auto& [id, name] : store->paired_device_list()) names.insert(name);
  EXPECT_EQ(names, (std::multiset<std::string>{"phone", std::string(64, 'z')}));
}

TEST(PhoneAuthStore, TokenGateRevokeAndSwitch) {
  auto store = load_paired_devices(std::nullopt);
  auto reply = store->handle_pair(pair_request(pair_body(store->mint_pairing_code())));
  const std::string token = (*parse_json(reply.body))["token"];
  const std::string id = (*parse_json(reply.body))["device"]["id"];

  // No token, an empty one, and the right one with a character added: the last shows that a
  // matching beginning is not enough.
  for (const std::optional<std::string>& refused :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(token + "0")}) {
    auto refusal = store->check_phone_token(refused);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 401u);
    EXPECT_EQ(refusal->body, kPairFirstText);
  }
  // An empty result means the request may go on, so false is the accepted case here.
  EXPECT_FALSE(store->check_phone_token(token));

  EXPECT_FALSE(store->revoke_paired_device("not-a-device"));
  EXPECT_TRUE(store->revoke_paired_device(id));
  EXPECT_TRUE(store->check_phone_token(token));

  EXPECT_TRUE(store->set_require_auth(false));
  // Setting the value it already has reports no change, so the caller has nothing to save.
  EXPECT_FALSE(store->set_require_auth(false));
  // With the switch off, a request without a token passes too.
  EXPECT_FALSE(store->check_phone_token(std::nullopt));
}

TEST(PhoneAuthStore, AnUnreadableFileIsKeptAsideBeforeTheNextSave) {
  testing::TempDir dir;
  const auto path = dir / "remote-devices.json";
  // Valid JSON whose device lacks "name", so it parses but does not read as stored state. Its
  // switch is false, so pairing being required below shows that no part of the file was taken
  // over.
  const std::string missing_name = R"({"require_auth": false, "devices": [{"token": "t", "id": "i"}]})";
  dir.write("remote-devices.json", missing_name);

  auto store = load_paired_devices(path);
  EXPECT_TRUE(store->pairing_required());
  EXPECT_TRUE(store->paired_device_list().empty());
  // Loading alone leaves the file as it was; it is moved aside only when a save is about to
  // replace it.
  EXPECT_EQ(dir.read("remote-devices.json"), missing_name);

  ASSERT_EQ(store->handle_pair(pair_request(pair_body(store->mint_pairing_code()))).status, 200u);
  EXPECT_EQ(dir.read("remote-devices.json.bad"), missing_name);
  // The new file reads normally, so the pairing made after the damage survives a restart.
  EXPECT_EQ(load_paired_devices(path)->paired_device_list(), store->paired_device_list());
}

TEST(PhoneAuthStore, APairingThatCannotBeSavedIsRefusedAndForgotten) {
  testing::TempDir dir;
  // A file where the configuration folder should be: no save can succeed.
  dir.write("config", "not a folder");
  const auto path = dir / "config" / std::string(kPairedDevicesFileName);
  auto store = load_paired_devices(path);

  const std::string code = store->mint_pairing_code();
  auto reply = store->handle_pair(pair_request(pair_body(code)));
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.body, kDeviceNotSavedText);
  EXPECT_EQ(*reply.header("content-type"), kPlainTextType);
  // No token went out, so no device is kept that would be lost at the next start.
  EXPECT_TRUE(store->paired_device_list().empty());
  // The code stays used up, as after any redemption.
  EXPECT_EQ(store->handle_pair(pair_request(pair_body(code))).status, 401u);

  // With the obstacle gone the same store can save again without being reloaded, but the phone
  // needs a new code.
  std::filesystem::remove(dir / "config");
  ASSERT_EQ(store->handle_pair(pair_request(pair_body(store->mint_pairing_code()))).status, 200u);
  EXPECT_EQ(load_paired_devices(path)->paired_device_list(), store->paired_device_list());
}

TEST(PhoneAuthStore, WithoutAConfigFolderPairingWorksAndNothingIsWritten) {
  auto store = load_paired_devices(std::nullopt);
  EXPECT_TRUE(store->pairing_required());
  ASSERT_EQ(store->handle_pair(pair_request(pair_body(store->mint_pairing_code()))).status, 200u);
  EXPECT_EQ(store->paired_device_list().size(), 1u);
  // A save with nowhere to write reports success.
  EXPECT_TRUE(store->save_paired_devices());
}

}  // namespace
}  // namespace mossvane::companion
