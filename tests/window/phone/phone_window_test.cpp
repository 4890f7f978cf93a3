// Pairing a phone in the real window: with the companion off in the
// settings, the status bar's "Phone off" chip opens the phone companion
// page; ticking its switch saves the setting and starts the companion,
// which names its port; the connect-phone dialog builds a pairing QR for a
// typed https address, which zbarimg reads back from the window's picture;
// the code it carries pairs a phone at "/pair", the dialog's Revoke drops
// it, and "/watch" then refuses its token.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::WindowRun;

std::string line_of(const fs::path& p) {
  std::string text = file_contents(p);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(PhoneWindow, APhoneIsPairedByTheDialogsQrAndRevokedFromIt) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "zbarimg", "curl"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const fs::path ws = dir / "project";
  const fs::path out = dir / "out";
  const fs::path config = dir / "config" / "mossvane";
  for (const fs::path& d : {dir / "home", config, ws, out}) fs::create_directories(d);
  std::ofstream(config / "settings.json") << R"({"onboarding_done": true, "phone_companion_enabled": false})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script("phone_window_script.sh",
                                                               {ws.string(), out.string()}, dir.path(), out, {}, run));

  // The switch was saved.
  const auto settings = mossvane::parse_json(file_contents(config / "settings.json"));
  ASSERT_TRUE(settings.has_value()) << run.log;
  EXPECT_EQ((*settings)["phone_companion_enabled"], true);

  // The QR held the typed address, the code and the host label.
  const std::string address = line_of(out / "address.txt");
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
  const std::string link = line_of(out / "qr.txt");
  ASSERT_TRUE(link.starts_with("https://studio.tail5e2.ts.net/?pair=")) << link;
  EXPECT_NE(link.find("&host="), std::string::npos) << link;
  const std::string code = link.substr(std::string("https://studio.tail5e2.ts.net/?pair=").size(), 36);
  EXPECT_EQ(code.size(), 36u);
  EXPECT_EQ(code[8], '-');

  // The phone was paired and saved, then revoked and forgotten.
  EXPECT_EQ(line_of(out / "pair_status.txt"), "200") << run.log;
  const auto paired = mossvane::parse_json(file_contents(out / "devices-paired.json"));
  ASSERT_TRUE(paired.has_value()) << file_contents(out / "devices-paired.json");
  EXPECT_NE(paired->dump().find("Pixel"), std::string::npos) << paired->dump();
  EXPECT_EQ(line_of(out / "watch_status.txt"), "401") << run.log;
  const std::string after = file_contents(config / "remote-devices.json");
  EXPECT_EQ(after.find("Pixel"), std::string::npos) << after;
  EXPECT_FALSE(after.empty());
}

}  // namespace
