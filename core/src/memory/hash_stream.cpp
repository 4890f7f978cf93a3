/*
 * Hashes the bytes gathered so far and leaves them in place.
 */
#include "memory/hash_stream.hpp"

#include "base/hash.hpp"

namespace mossvane {

std::uint64_t HashStream::finish() const { return siphash13(bytes_); }

}  // namespace mossvane
