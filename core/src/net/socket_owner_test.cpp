#include "net/socket_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

sockaddr_in v4(const char* address, std::uint16_t port) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &out.sin_addr);
  return out;
}

const sockaddr* raw(const sockaddr_in& address) { return reinterpret_cast<const sockaddr*>(&address); }

// Rows as the kernel writes them: the server listening on 7700, a client of
// uid 1000 on port 51000 connected to it, the server's side of that
// connection (root), a client of uid 65534 on 51001, and one on 51003 gone
// into TIME_WAIT.
constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1E14 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 100 1\n"
    "   1: 0100007F:C738 0100007F:1E14 01 00000000:00000000 00:00000000 00000000  1000        0 101 1\n"
    "   2: 0100007F:1E14 0100007F:C738 01 00000000:00000000 00:00000000 00000000     0        0 102 1\n"
    "   3: 0100007F:C739 0100007F:1E14 01 00000000:00000000 00:00000000 00000000 65534        0 103 1\n"
    "   4: 0100007F:C73B 0100007F:1E14 06 00000000:00000000 03:00000F9B 00000000     0        0 0 3\n";

// A client that reached 127.0.0.1 from an IPv6 socket: IPv4-mapped.
constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:C73A 0000000000000000FFFF00000100007F:1E14 01 "
    "00000000:00000000 00:00000000 00000000  4242        0 104 1\n";

TEST(SocketOwner, FindsThePeersRowInTheTable) {
  const sockaddr_in server = v4("127.0.0.1", 7700);
  struct Case {
    const char* table;
    bool ipv6;
    std::uint16_t peer_port;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {kTcp, false, 51000, 1000},
      {kTcp, false, 51001, 65534},
      {kTcp, false, 51002, std::nullopt},
      {kTcp6, true, 51002, 4242},
      {kTcp6, true, 51000, std::nullopt},
      // The server's own side of a connection is never taken for the peer.
      {kTcp, false, 7700, std::nullopt},
  };
  for (const Case& c : cases) {
    const sockaddr_in peer = v4("127.0.0.1", c.peer_port);
    EXPECT_EQ(socket_owner_in_table(c.table, c.ipv6, raw(peer), raw(server)), c.owner) << c.peer_port;
  }
  // Same ports, another address: no match.
  const sockaddr_in elsewhere = v4("127.0.0.2", 51000);
  EXPECT_FALSE(socket_owner_in_table(kTcp, false, raw(elsewhere), raw(server)));
}

TEST(SocketOwner, ARealLoopbackPeerIsThisUser) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = v4("127.0.0.1", 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  EXPECT_TRUE(peer_is_own_user(accepted));
  ::close(accepted);
  ::close(client);
  ::close(listener);
  // Not a socket at all.
  EXPECT_FALSE(peer_is_own_user(-1));
}

}  // namespace
}  // namespace mossvane
