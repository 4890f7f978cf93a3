// The port the phone pages name is the companion's own: when its first
// port is taken by another program, the server falls back to the next one,
// and the serve command shows that port, not the taken one.
#include <gtest/gtest.h>

#include "main/hosts/phone_companion_host.hpp"
#include "phone/phone_page_rules.hpp"
#include "remote/phone_test_support.hpp"

namespace mossvane {
namespace {

TEST(CompanionPort, AfterAFallbackTheServeCommandNamesThePortInUse) {
  // Another program holds the first port.
  companion::phone_testing::Companion other;
  const std::uint16_t taken = other.port();
  if (taken == 65535) GTEST_SKIP() << "no port after " << taken;
  const companion::PhoneServerState state{new_phone_event_channel(), std::make_shared<RemoteHub>(),
                                          companion::load_paired_devices(std::nullopt),
                                          std::make_shared<PhoneWorkspaceRoot>(), nullptr};
  const PhoneCompanionStarter start =
      phone_companion_starter({.base_port = taken,
                               .base_attempts = 2,
                               .last_port = static_cast<std::uint16_t>(std::min<int>(taken + 20, 65535)),
                               .sleeper = [](std::chrono::milliseconds) {}});
  PhoneStartOutcome outcome = start(state, companion::transport::None{});
  ASSERT_TRUE(outcome.address) << "no fallback port was free";
  const std::uint16_t port = companion_port(outcome.address);
  EXPECT_GT(port, taken);
  EXPECT_EQ(*outcome.address, "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(tailscale_serve_line(port), "tailscale serve --bg http://127.0.0.1:" + std::to_string(port));
  outcome.handle.shut_down();
}

}  // namespace
}  // namespace mossvane
