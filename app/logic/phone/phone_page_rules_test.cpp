/*
 * Pins the wording, tone and precedence of the phone page rules by feeding them literal inputs and
 * comparing the results. The rules take plain values and the tests share no state, so each can run
 * alone and in any order. Larger rules are checked as tables, where a row often sets more inputs
 * than its result uses, which shows which input wins; smaller ones get single expectations. A
 * change to a user-visible string has to be made in the matching row as well.
 */
#include "phone/phone_page_rules.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

using companion::CloudDevice;
// Short names keep a table row on one line; `Stopping` stands for the `StopRequested` state.
constexpr auto Off = PhoneServerState::Stopped;
constexpr auto Starting = PhoneServerState::Starting;
constexpr auto On = PhoneServerState::Running;
constexpr auto Stopping = PhoneServerState::StopRequested;
constexpr auto TS = PhoneTransport::Tailscale;
constexpr auto CR = PhoneTransport::CloudRelay;

// The run state outranks the rest: `Off` stays "Off" with link 2 and an address set, and
// `Starting` ignores a connected phone. Once running, the transport decides which inputs count. A
// missing public URL matters on Tailscale but not on the cloud relay, and link 2 with a connected
// phone changes nothing on Tailscale.
TEST(PhonePageRules, TheCompanionStatusFollowsTheRunStateThePathAndTheLink) {
  const std::optional<std::string> addr = "http://127.0.0.1:7731";
  const struct {
    // Filled by position: state, transport, public_url_set, phone_connected, handle, relay_link,
    // hosting_address. Reordering the struct's three neighbouring bools would still compile and
    // silently change what the rows mean.
    CompanionStatusInputs in;
    TonedText out;
  } cases[] = {
      {{Off, TS, true, false, true, 2, addr}, {"Off", PhoneTone::Weak}},
      {{Starting, CR, true, true, true, 2, addr}, {"Starting\xE2\x80\xA6", PhoneTone::Amber}},
      {{Stopping, TS, true, false, true, 0, addr}, {"Stopping\xE2\x80\xA6", PhoneTone::Amber}},
      {{On, TS, false, false, true, 0, addr},
       {"Companion on \xE2\x80\x94 still needs a Tailscale HTTPS URL", PhoneTone::Amber}},
      {{On, CR, false, true, true, 3, addr}, {"Cloud relay online \xE2\x80\x94 phone connected", PhoneTone::Green}},
      {{On, CR, false, false, true, 2, addr}, {"Cloud relay ready \xE2\x80\x94 scan a phone QR", PhoneTone::Green}},
      {{On, CR, false, false, true, 1, addr}, {"On \xC2\xB7 hosting at http://127.0.0.1:7731", PhoneTone::Green}},
      {{On, TS, true, true, true, 2, addr}, {"On \xC2\xB7 hosting at http://127.0.0.1:7731", PhoneTone::Green}},
      {{On, TS, true, false, false, std::nullopt, std::nullopt}, {"On", PhoneTone::Green}},
      {{On, CR, true, false, true, 2, std::nullopt}, {"Cloud relay ready \xE2\x80\x94 scan a phone QR", PhoneTone::Green}},
      {{On, TS, true, false, true, 0, std::nullopt}, {"On", PhoneTone::Green}},
  };
  // The expected text is printed on failure because the rows have no names.
  for (const auto& c : cases) EXPECT_EQ(companion_status(c.in), c.out) << c.out.text;
}

TEST(PhonePageRules, TheServeCommandNamesTheCompaniosPort) {
  EXPECT_EQ(companion_port(std::nullopt), 7730);
  EXPECT_EQ(companion_port("http://127.0.0.1:7731"), 7731);
  // A port that is not a number falls back to the default, just as a missing address does.
  EXPECT_EQ(companion_port("http://127.0.0.1:x"), 7730);
  EXPECT_EQ(tailscale_serve_line(7731), "tailscale serve --bg http://127.0.0.1:7731");
}

// Precedence again: a connected phone wins even over link 3, which without a phone is the red
// reconnecting state. No link and link 0 both give the amber securing state.
TEST(PhonePageRules, TheManagedFaceShowsTheFirstStateThatApplies) {
  const std::optional<std::string> none;
  // The outer spaces are there to be trimmed: the expected text has "Last drop: socket closed
  // (1006)." with no gap before the full stop. A drop of blanks alone is expected to leave the
  // plain relay text.
  const std::optional<std::string> drop = "  socket closed (1006) ";
  const struct {
    bool phone;
    std::optional<std::uint8_t> link;
    std::optional<std::string> drop;
    std::string title;
    PhoneTone tone;
    std::string text_part;
  } cases[] = {
      {true, 3, drop, "Phone connected", PhoneTone::Green, "Your phone is live"},
      {false, 2, drop, "Ready to connect", PhoneTone::Green, "Scan the QR with your phone camera."},
      {false, 3, drop, "Relay reconnecting", PhoneTone::Red, "Last drop: socket closed (1006). The phone link"},
      {false, 3, std::string("   "), "Relay reconnecting", PhoneTone::Red, "The short-lived phone link"},
      {false, std::nullopt, none, "Securing the connection", PhoneTone::Amber, "Scan the QR now. Mossvane"},
      {false, 0, drop, "Securing the connection", PhoneTone::Amber, "Last drop: socket closed (1006). Mossvane"},
  };
  for (const auto& c : cases) {
    const ManagedStatus s = managed_relay_status(c.phone, c.link, c.drop);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.tone, c.tone);
    // A substring is enough here, so the rest of the sentence can be reworded without touching the
    // table.
    EXPECT_NE(s.text.find(c.text_part), std::string::npos) << s.text;
  }
  // The details text trims the drop reason in the same way but introduces it with "Last desktop
  // drop:".
  EXPECT_NE(managed_connection_details(false, drop).find("Last desktop drop: socket closed (1006)."),
            std::string::npos);
  EXPECT_NE(managed_connection_details(true, drop).find("outbound-only"), std::string::npos);
}

// The kind must be exactly "phone": "Phone" gets the desktop icon and the desktop fallback name.
// 86400 seconds is one day after the Unix epoch, hence 1970-01-02. A blank name is replaced, yet "
// Desk " keeps its spaces, and the current device reads "This desktop" although it has an activity
// time of 5.
TEST(PhonePageRules, AccountDeviceRows) {
  const struct {
    CloudDevice device;
    AccountDeviceRow row;
  } cases[] = {
      {{"phone:1", "phone", "Pixel", 0, 86400, 0, false}, {true, "Pixel", "Last active 1970-01-02", false}},
      {{"phone:2", "Phone", "  ", 0, std::nullopt, 0, false}, {false, "Unnamed desktop", "Not yet active", false}},
      {{"phone:3", "phone", "", 0, std::nullopt, 0, false}, {true, "Unnamed phone", "Not yet active", false}},
      {{"desktop:4", "desktop", " Desk ", 0, 5, 0, true}, {false, " Desk ", "This desktop", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(account_device_row(c.device), c.row) << c.device.id;
}

// With a connected id of "abc", the device "phone:abc" is marked and the bare "abc" is not; with
// no connected id it is the other way round. Both the relay and a connected phone are required,
// and "abcd" does not match "phone:abc", so the comparison is on the whole id.
TEST(PhonePageRules, TheConnectedPhoneRule) {
  const CloudDevice prefixed{"phone:abc", "phone", "P"};
  const CloudDevice bare{"abc", "phone", "B"};
  const std::optional<std::string> id = "abc";
  const std::optional<std::string> absent;
  const struct {
    // A reference, so the devices above must outlive the table.
    const CloudDevice& phone;
    bool relay, connected;
    std::optional<std::string> id;
    bool marked;
  } cases[] = {
      {prefixed, true, true, id, true},       {prefixed, true, true, absent, false},
      {bare, true, true, absent, true},       {bare, true, true, id, false},
      {prefixed, false, true, id, false},     {prefixed, true, false, id, false},
      {prefixed, true, true, "abcd", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_connected_phone(c.phone, c.relay, c.connected, c.id), c.marked) << c.phone.id;

  // The desktop and the capitalised "Phone" are dropped, and the two left keep their list order.
  const std::vector<CloudDevice> devices = {prefixed, {"desktop:1", "desktop", "D"}, {"x", "Phone", "Q"}, bare};
  const auto phones = enrolled_phones(devices);
  // An assertion rather than an expectation, because the next lines index into the result.
  ASSERT_EQ(phones.size(), 2u);
  EXPECT_EQ(phones[0].id, "phone:abc");
  EXPECT_EQ(phones[1].id, "abc");
  EXPECT_EQ(enrolled_phone_second_line({"p", "phone", "", 0, std::nullopt}, false), "Not active yet");
  // Being connected outranks the activity time.
  EXPECT_EQ(enrolled_phone_second_line({"p", "phone", "", 0, 0}, true), "Connected to this desktop now");
  EXPECT_EQ(enrolled_phone_name({"p", "phone", " \t"}), "Unnamed phone");
  // The summary still reports a phone when its id is unknown; without the relay, below, even a
  // known id gives the weak tone.
  EXPECT_EQ(enrolled_phones_summary(true, true, absent).text, "A phone is connected to this desktop now.");
  EXPECT_EQ(enrolled_phones_summary(true, true, id).tone, PhoneTone::Green);
  EXPECT_EQ(enrolled_phones_summary(false, true, id).tone, PhoneTone::Weak);
}

}  // namespace
}  // namespace mossvane
