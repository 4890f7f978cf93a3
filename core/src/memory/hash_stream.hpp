// The byte stream behind the brain's structural fingerprints: texts end in
// one 0xFF byte, lists and optionals are led by a 64-bit little-endian count
// or presence marker, and the whole stream goes through SipHash-1-3 with a
// zero key. Shared by the memory corpus stamp and the artifact stamp. Any
// thread; cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

class HashStream {
 public:
  void text(std::string_view s) {
    bytes_.append(s);
    bytes_.push_back(static_cast<char>(0xFF));
  }
  void text_list(const std::vector<std::string>& list) {
    u64(list.size());
    for (const auto& s : list) text(s);
  }
  void optional_text(const std::optional<std::string>& s) {
    if (s) {
      u64(1);
      text(*s);
    } else {
      u64(0);
    }
  }
  void u64(std::uint64_t v) {
    for (int k = 0; k < 8; ++k) bytes_.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  }
  void byte(std::uint8_t b) { bytes_.push_back(static_cast<char>(b)); }
  const std::string& bytes() const { return bytes_; }
  std::uint64_t finish() const;

 private:
  std::string bytes_;
};

}  // namespace mossvane
