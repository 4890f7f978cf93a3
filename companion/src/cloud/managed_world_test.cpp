// The whole managed road against the loopback service: the desktop signs
// in, mints a pairing session, serves a phone that enrolled with its link
// through the managed relay, and revokes that phone.
#include <gtest/gtest.h>

#include <thread>

#include "cloud/cloud_account.hpp"
#include "cloud/cloud_relay.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "fake_cloud.hpp"
#include "job_result.hpp"
#include "relay_phone.hpp"
#include "remote/phone_companion.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane::companion {
namespace {

using testing::eventually;
using testing::run_job;

// Each step feeds the next: the sign-in lets the endpoint ask for a session, the session gives the
// companion its relay address and ticket, and the install link gives the phone its own ticket. A
// failure early on would make the later checks meaningless, so these steps use ASSERT.
TEST(ManagedWorldTest, TheDesktopSignsInPairsAPhoneServesItThroughTheRelayAndRevokesIt) {
  testing::ConfigSandbox sandbox;
  testing::FakeCloud cloud;
  CloudEndpoint endpoint{cloud.localhost_origin(), cloud.ca_pem()};

  auto started = run_job<Result<DeviceAuthorization>>(
      [&](auto out) { start_cloud_device_sign_in(endpoint, "desk", out); });
  ASSERT_TRUE(started) << started.error().text();
  // Approved between start and poll, because the test polls once and expects that poll to end in
  // SignedIn.
  cloud.approve_sign_ins();
  auto signed_in = run_job<DevicePollOutcome>(
      [&](auto out) { poll_cloud_device_sign_in(endpoint, started->device_code, out); });
  ASSERT_TRUE(std::holds_alternative<poll_outcome::SignedIn>(signed_in));

  auto session =
      run_job<Result<RelaySession>>([&](auto out) { run_cloud_relay_session_job(endpoint, "Desk", out); });
  ASSERT_TRUE(session) << session.error().text();

  PhoneEventSender events = new_phone_event_channel();
  auto hub = std::make_shared<RemoteHub>();
  hub->set_shared_project_name("garden");
  ListenerOptions listen;
  // Port 0 lets the system pick a free port. With one attempt and last_port 0, the fallback loop,
  // which would begin at 0 + 1, has nothing to try.
  listen.base_port = 0;
  listen.base_attempts = 1;
  listen.last_port = 0;
  RelayOptions relay;
  relay.ca_pem = cloud.ca_pem();
  auto companion =
      start_phone_companion(PhoneServerState{events, hub, load_paired_devices(std::nullopt),
                                             std::make_shared<PhoneWorkspaceRoot>(), nullptr},
                            transport::ManagedRelay{session->relay_origin, session->desktop_ticket}, listen,
                            kPhoneKeepAlivePeriod, {}, relay);
  // The companion dials the relay in the background, so its state is polled until it reads online;
  // a phone joining sooner could find no desktop there.
  ASSERT_TRUE(eventually([&] { return companion.relay_link_state->load() == kRelayOnline; }));

  // The phone opens its install link: enrols with the link's ticket, then
  // joins the relay with the ticket it got back.
  auto link = parse_absolute_url(session->phone_url);
  ASSERT_TRUE(link);
  std::string enrol_ticket;
  std::string cloud_api;
  // The link carries both the ticket and the base address for enrolling, so the phone needs
  // nothing from the desktop but this link.
  for (const auto& [key, value] : parse_form_query(link->query)) {
    if (key == "relay_ticket") enrol_ticket = value;
    if (key == "cloud_api") cloud_api = value;
  }
  HttpClientOptions options;
  options.ca_pem = cloud.ca_pem();
  auto client = HttpClient::create(options);
  auto enrolled =
      client->send(HttpRequest::post(cloud_api + "/v1/relay/phone/enroll")
                       .json(Json::object({{"ticket", enrol_ticket}, {"device_label", "Pixel"}})));
  ASSERT_TRUE(enrolled && enrolled->status == 200);
  const std::string relay_ticket = (*parse_json(enrolled->body))["relay_ticket"];
  auto phone = testing::RelayPhone::connect(
      "wss://localhost:" + std::to_string(cloud.port()) + "/relay/cloud/phone?ticket=" + relay_ticket,
      cloud.ca_pem());
  ASSERT_TRUE(phone) << phone.error().text();

  ASSERT_TRUE((*phone)->wait_for_texts(1));
  // The first text must already name the project that was set on the hub before the companion
  // started.
  EXPECT_NE((*phone)->texts().at(0).find(R"("project":"garden")"), std::string::npos)
      << (*phone)->texts().at(0);
  EXPECT_TRUE(companion.relay_phone_connected->load());
  const auto phone_id = read_connected_phone_id(companion);
  ASSERT_TRUE(phone_id.has_value());
  EXPECT_TRUE(phone_id->starts_with("phone:"));

  // Waits until one receiver is counted, so that the event has someone to take it when it is sent.
  ASSERT_TRUE(eventually([&] { return events.receiver_count() == 1; }));
  const std::string event = R"({"type":"Event","data":{"type":"Text","data":"hello phone"}})";
  events.send(event);
  ASSERT_TRUE((*phone)->wait_for_texts(2));
  // The event reaches the phone as the same text, not parsed and written anew.
  EXPECT_EQ((*phone)->texts().at(1), event);
  (*phone)->send(R"({"type":"Prompt","data":{"text":"from afar","images":[]}})");
  // The prompt arrives on another thread, so pending() is polled first and the requests are taken
  // just once, when one is known to be there.
  ASSERT_TRUE(eventually([&] { return !hub->pending().prompts.empty(); }));
  EXPECT_EQ(hub->take_requests().prompts.at(0).text, "from afar");

  auto devices =
      run_job<Result<std::vector<CloudDevice>>>([&](auto out) { run_cloud_devices_job(endpoint, out); });
  ASSERT_TRUE(devices) << devices.error().text();
  // Index 0 is the desktop and index 1 the phone that enrolled after it. Once the phone is
  // revoked, the id at index 0 must be the one that remains.
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ(devices->at(1).id, *phone_id);
  EXPECT_EQ(devices->at(1).label, "Pixel");
  auto revoked =
      run_job<DeviceRevokeOutcome>([&](auto out) { run_cloud_device_revoke_job(endpoint, *phone_id, out); });
  EXPECT_TRUE(revoked.outcome);
  EXPECT_EQ(cloud.device_ids(), std::vector<std::string>{devices->at(0).id});
}

}  // namespace
}  // namespace mossvane::companion
