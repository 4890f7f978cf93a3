/*
 * Finds the user behind the far end of a loopback connection by searching the kernel's socket
 * tables. peer_is_own_user takes both addresses from the descriptor, loopback_peer_owner reads the
 * tables in turn, and the addresses are converted to the tables' form before find_row compares
 * them with each row. Nothing is cached, so each lookup reads the tables afresh. A missing answer
 * at any step becomes false at the end.
 */
#include "net/socket_owner.hpp"

#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mossvane {

namespace {

// An address as the tables print it: each 32-bit word of the address in
// memory order, written as a native integer in hex, then the port.
struct TableAddress {
  std::vector<std::uint32_t> words;  // one for IPv4, four for IPv6
  std::uint16_t port = 0;
  // The word count takes part in the comparison, so a one-word IPv4 address never equals a
  // four-word IPv6 one.
  bool operator==(const TableAddress&) const = default;
};

// Gives nothing for an IPv6 address when the IPv4 form is wanted, and for other families. Ports
// are turned to host order because the tables print them as plain numbers.
std::optional<TableAddress> from_sockaddr(const sockaddr* address, bool as_ipv6) {
  TableAddress out;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    out.port = ntohs(v4->sin_port);
    if (!as_ipv6) {
      out.words = {v4->sin_addr.s_addr};
      return out;
    }
    // ::ffff:a.b.c.d
    std::array<unsigned char, 16> bytes{};
    bytes[10] = 0xff;
    bytes[11] = 0xff;
    std::memcpy(bytes.data() + 12, &v4->sin_addr.s_addr, 4);
    out.words.resize(4);
    std::memcpy(out.words.data(), bytes.data(), 16);
    return out;
  }
  if (address->sa_family == AF_INET6 && as_ipv6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    out.port = ntohs(v6->sin6_port);
    out.words.resize(4);
    std::memcpy(out.words.data(), v6->sin6_addr.s6_addr, 16);
    return out;
  }
  return std::nullopt;
}

template <class T>
bool hex_value(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be hex digits; a value too large for T is an error too, so a port above
  // FFFF is refused.
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" or the 32-digit IPv6 form.
std::optional<TableAddress> parse_table_address(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  if (host.size() != 8 && host.size() != 32) return std::nullopt;
  TableAddress out;
  // Eight digits make one word: "0100007F:1F90" gives the single word 0x0100007F and port 8080.
  for (std::size_t at = 0; at < host.size(); at += 8) {
    std::uint32_t word = 0;
    if (!hex_value(host.substr(at, 8), word)) return std::nullopt;
    out.words.push_back(word);
  }
  if (!hex_value(text.substr(colon + 1), out.port)) return std::nullopt;
  return out;
}

std::optional<uid_t> find_row(std::string_view table, const TableAddress& peer, const TableAddress& local) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, own, remote, state, queues, timer, retransmits, uid;
    // The queue pair and the timer pair are each joined by a colon and read as one field, which
    // makes the uid the eighth, although the heading names more columns. Shorter lines are
    // skipped.
    if (!(fields >> slot >> own >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    const auto own_address = parse_table_address(own);
    const auto remote_address = parse_table_address(remote);
    // The row wanted is the peer's own socket, so its local address must be our peer and its
    // remote address our local one. Swapped, this would find our side of the connection and report
    // our own uid.
    if (!own_address || !remote_address || *own_address != peer || *remote_address != local) continue;
    // A socket in TIME_WAIT has no owner any more and is listed as uid 0.
    if (state == "06") continue;
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), value, 10);
    // An unreadable uid in the matching row ends the search without an answer.
    if (ec != std::errc() || end != uid.data() + uid.size()) return std::nullopt;
    return static_cast<uid_t>(value);
  }
  return std::nullopt;
}

std::optional<std::string> read_table(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // Read to the end of the stream, because files under /proc report a size of zero.
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<uid_t> socket_owner_in_table(std::string_view table, bool ipv6_table, const sockaddr* peer,
                                           const sockaddr* local) {
  auto peer_address = from_sockaddr(peer, ipv6_table);
  auto local_address = from_sockaddr(local, ipv6_table);
  if (!peer_address || !local_address) return std::nullopt;
  return find_row(table, *peer_address, *local_address);
}

std::optional<uid_t> loopback_peer_owner(const sockaddr* peer, const sockaddr* local) {
  for (const bool ipv6 : {false, true}) {
    // An IPv4 peer is looked up in both tables, since a client using an IPv6 socket is listed in
    // tcp6 under its mapped address. An IPv6 peer has no form in the IPv4 table.
    if (peer->sa_family == AF_INET6 && !ipv6) continue;
    const auto table = read_table(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!table) continue;
    if (auto owner = socket_owner_in_table(*table, ipv6, peer, local)) return owner;
  }
  return std::nullopt;
}

bool peer_is_own_user(int fd) {
  // sockaddr_storage has room and alignment for either address family.
  sockaddr_storage peer{}, local{};
  socklen_t peer_size = sizeof peer, local_size = sizeof local;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return false;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) return false;
  const auto owner = loopback_peer_owner(reinterpret_cast<const sockaddr*>(&peer),
                                         reinterpret_cast<const sockaddr*>(&local));
  return owner && *owner == ::geteuid();
}

}  // namespace mossvane
