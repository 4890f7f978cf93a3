// Random identifiers. Every id, token, state and verifier of the product
// comes from the OS CSPRNG (OpenSSL RAND_bytes). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mossvane {

// A version 4 UUID in lower-case hyphenated form (36 characters).
std::string new_uuid_v4();

// `n` bytes from the CSPRNG. Aborts the process if the generator fails:
// handing out predictable bytes would be worse than stopping.
std::vector<std::uint8_t> random_bytes(std::size_t n);

// True when `s` is a lower- or upper-case hyphenated UUID of any version.
bool looks_like_uuid(const std::string& s);

}  // namespace mossvane
