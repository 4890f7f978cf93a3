/*
 * Checks which addresses may carry a pairing code, using a table of addresses and expected
 * verdicts. Each address passes through pairing_base_address before pairing_address_refusal, so
 * trimming and refusal are tested as one chain. The rows mix schemes, letter case, loopback forms,
 * and hosts that only look like loopback.
 */
#include "phone/connect_phone_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

TEST(PairingAddress, APlainHttpAddressOffThisComputerIsRefused) {
  struct Row {
    const char* address;
    bool refused;
  };
  const Row rows[] = {
      {"https://desk.tail1234.ts.net", false},
      {"HTTPS://desk.tail1234.ts.net/", false},
      {"http://desk.tail1234.ts.net", true},
      {"HTTP://192.168.1.20:7788", true},
      {"http://127.0.0.1:7788", false},
      {"http://localhost:7788/", false},
      {"http://[::1]:7788", false},
      {"http://127.0.0.1.evil.example", true},
      {"http://localhost.evil.example:80", true},
      {"http://127.0.0.1@evil.example", true},
      {"http://evil.example@127.0.0.1", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    const auto refusal = pairing_address_refusal(pairing_base_address(row.address));
    EXPECT_EQ(refusal.has_value(), row.refused);
    // Only a refusal has text to inspect, so allowed rows skip this check.
    if (refusal) {
      EXPECT_NE(refusal->find("in the clear"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace mossvane
