// The loopback cloud's own lifetime: a page request it passes on to the
// desktop must not outlive it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "fake_cloud.hpp"

namespace mossvane::testing {
namespace {

// A socket file descriptor closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A desktop that takes connections and never answers.
Fd silent_listener(std::uint16_t& port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = loopback(0);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Fd();
  if (::listen(fd.get(), 8) != 0) return Fd();
  socklen_t size = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return Fd(fd.release());
}

Fd connect_to(std::uint16_t port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = loopback(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Fd();
  return Fd(fd.release());
}

// Reads until the end of a request's head; false when the peer hung up first.
bool read_request_head(int fd) {
  std::string seen;
  char buffer[1024];
  while (seen.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

TEST(FakeCloudTest, APageRequestStillWithTheDesktopEndsWithTheCloud) {
  std::uint16_t desktop_port = 0;
  Fd desktop = silent_listener(desktop_port);
  ASSERT_GE(desktop.get(), 0);

  auto cloud = std::make_unique<FakeCloud>(FakeCloudOptions{.tls = false});
  cloud->serve_desktop_pages("http://127.0.0.1:" + std::to_string(desktop_port));
  Fd phone = connect_to(cloud->port());
  ASSERT_GE(phone.get(), 0);
  const std::string get = "GET /phone/sw.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(phone.get(), get.data(), get.size(), 0), static_cast<ssize_t>(get.size()));

  // The cloud's request reaches the desktop, which holds it unanswered.
  Fd passed(::accept(desktop.get(), nullptr, nullptr));
  ASSERT_GE(passed.get(), 0);
  ASSERT_TRUE(read_request_head(passed.get()));

  cloud.reset();

  // Gone with the cloud: the desktop sees the request's connection closed,
  // with nothing left running that could still answer into the cloud.
  char byte = 0;
  const ssize_t got = ::recv(passed.get(), &byte, 1, MSG_DONTWAIT);
  EXPECT_EQ(got, 0) << (got < 0 ? std::string("still open: errno ") + std::to_string(errno) : "data arrived");
}

}  // namespace
}  // namespace mossvane::testing
