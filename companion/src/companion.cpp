/*
 * Gives the phone protocol version as a constant, 1.
 */
#include "companion.hpp"
namespace mossvane::companion {
int protocol_version() { return 1; }
}
