// Pairing a phone in the real window: with the companion off in the
// settings, the status bar's "Phone off" chip opens the phone companion
// page; ticking its switch saves the setting and starts the companion,
// which names its port; the connect-phone dialog builds a pairing QR for a
// typed https address, which zbarimg reads back from the window's picture;
// the code it carries pairs a phone at "/pair", the dialog's Revoke drops
// it, and "/watch" then refuses its token.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(PhoneWindow, APhoneIsPairedByTheDialogsQrAndRevokedFromIt) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "zbarimg", "curl", "git", "python3");
  WindowFixture window;
  window.setting("phone_companion_enabled", false);

  ASSERT_NO_FATAL_FAILURE(window.run("phone_window_script.sh"));

  // The switch was saved.
  const auto settings = mossvane::parse_json(file_contents(window.profile() / "settings.json"));
  ASSERT_TRUE(settings.has_value()) << window.log();
  EXPECT_EQ((*settings)["phone_companion_enabled"], true);

  // The QR held the typed address, the code and the host label.
  const std::string address = window.out_text("address.txt");
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
  const std::string link = window.out_text("qr.txt");
  ASSERT_TRUE(link.starts_with("https://studio.tail5e2.ts.net/?pair=")) << link;
  EXPECT_NE(link.find("&host="), std::string::npos) << link;
  const std::string code = link.substr(std::string("https://studio.tail5e2.ts.net/?pair=").size(), 36);
  EXPECT_EQ(code.size(), 36u);
  EXPECT_EQ(code[8], '-');

  // The phone was paired and saved, then revoked and forgotten.
  EXPECT_EQ(window.out_text("pair_status.txt"), "200") << window.log();
  const auto paired = mossvane::parse_json(file_contents(window.out() / "devices-paired.json"));
  ASSERT_TRUE(paired.has_value()) << file_contents(window.out() / "devices-paired.json");
  EXPECT_NE(paired->dump().find("Pixel"), std::string::npos) << paired->dump();
  EXPECT_EQ(window.out_text("watch_status.txt"), "401") << window.log();
  const std::string after = file_contents(window.profile() / "remote-devices.json");
  EXPECT_EQ(after.find("Pixel"), std::string::npos) << after;
  EXPECT_FALSE(after.empty());
}

}  // namespace
