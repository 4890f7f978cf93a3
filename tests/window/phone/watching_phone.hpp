#pragma once
// The phone side of a whole-window test: a thread that waits for the
// script's pairing token, opens "/watch" with it and reports through files
// in the test's output folder (the script waits for them).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "relay_phone.hpp"
#include "window_fixture.hpp"

namespace mossvane::window_tests {

struct WatchingPhone {
  const WindowFixture* window = nullptr;
  std::filesystem::path out;
  std::atomic<bool> stop{false};

  // Tells the script why the phone gave up.
  void fail(const std::string& why) const { mossvane::testing::write_file_contents(out / "phone_error.txt", why); }

  // Waits up to `limit` for `done`, while the test has not stopped the phone.
  template <class Done>
  bool wait(Done done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  // Waits for the token the script writes once the phone is paired, then
  // opens "/watch" with it; null when there was no token or no connection
  // (the reason written for the script).
  std::unique_ptr<mossvane::testing::RelayPhone> watch() {
    if (!wait([&] { return std::filesystem::exists(out / "token.txt"); }, std::chrono::seconds(140))) return nullptr;
    std::string address = window->out_text("address.txt");
    if (address.starts_with("http://")) address.replace(0, 4, "ws");
    auto phone = mossvane::testing::RelayPhone::connect(address + "/watch?token=" + window->out_text("token.txt"), "");
    if (!phone) {
      fail("connect: " + phone.error().text());
      return nullptr;
    }
    return std::move(*phone);
  }
};

}  // namespace mossvane::window_tests
