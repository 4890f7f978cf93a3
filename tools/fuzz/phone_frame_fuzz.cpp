// libFuzzer target over the phone socket readers: any text a phone (or a
// relay) can send must give a value or a description, never a crash, and a
// command that reads must write back to a text that reads the same.
// Built and run by scripts/fuzz-phone-frames (clang with -fsanitize=fuzzer).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remote/client_frame.hpp"
#include "remote/remote_event_json.hpp"
#include "remote/server_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mossvane::is_ping_frame(text);
  if (auto frame = mossvane::parse_client_frame(text); frame.has_value()) {
    auto again = mossvane::parse_client_frame(mossvane::write_client_frame(*frame));
    if (!again.has_value() || !(*again == *frame)) std::abort();
  }
  if (auto event = mossvane::parse_remote_event(text); event.has_value()) {
    std::string out;
    (void)mossvane::serialize_remote_event(*event, out);
  }
  (void)mossvane::parse_server_frame(text);
  return 0;
}
