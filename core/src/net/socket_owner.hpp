// Who is on the other end of a loopback TCP connection. The kernel lists
// every TCP socket of this network namespace with its owner's uid in
// /proc/net/tcp and /proc/net/tcp6; a peer on loopback is one of them, the
// row whose local address is the peer's and whose remote address is ours.
// Local servers use it to serve only processes of their own user: Host and
// Origin checks stop browsers, not other accounts on the machine.
//
// Threads: any. Failures: none found (no such row, an unreadable table) is
// no answer, which callers treat as a stranger.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace mossvane {

// The uid owning the socket at `peer` connected to `local`, from the text
// of a /proc/net/tcp table (or /proc/net/tcp6 with `ipv6_table`, where an
// IPv4 pair is looked for as IPv4-mapped addresses); none when no row
// matches.
std::optional<uid_t> socket_owner_in_table(std::string_view table, bool ipv6_table, const sockaddr* peer,
                                           const sockaddr* local);

// The same, read from the kernel's tables (tcp first, then tcp6).
std::optional<uid_t> loopback_peer_owner(const sockaddr* peer, const sockaddr* local);

// Whether the connected socket `fd` leads to a process of this process's
// effective user. False when it cannot be told.
bool peer_is_own_user(int fd);

}  // namespace mossvane
