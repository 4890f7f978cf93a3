// A loopback stand-in for the managed world, for tests and the phone test
// host: the cloud account API (device-code sign-in, session refresh and
// revoke, the device list, relay pairing sessions and desktop tickets, the
// phone's enrolment and session calls), the managed relay that joins a
// desktop and its phones per account and tells the desktop when a phone is
// there, and a self-hosted relay that joins a desktop and phones per room
// and key (the key the desktop dials with is the room's). It speaks HTTPS and
// wss with a certificate from the test authority (`ca_pem` is what a client
// trusts), or plain HTTP and ws.
//
// Tests script it: approve a pending sign-in, queue a reply for a path,
// close the desktop's relay socket with a code, hold connections silent,
// and read back every request and every frame the desktop sent.
//
// Threads: one thread runs the server's loop; every public method may be
// called from any thread. The destructor stops and joins it.
// Failures: the constructor aborts the program when it cannot listen.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane::testing {

struct FakeCloudRequest {
  std::string method;
  std::string path;
  std::string query;
  std::string authorization;  // the Authorization header, empty when none
  std::string body;
};

struct FakeCloudReply {
  int status = 200;
  std::string body;  // sent as application/json
};

struct FakeCloudOptions {
  bool tls = true;
  // Names the certificate carries besides 127.0.0.1.
  std::vector<std::string> dns_names = {"localhost"};
  // Every relay ticket begins with this.
  std::string ticket_prefix = "MVRT-";
  std::string account_id = "acct_1";
  std::string account_email = "ada@example.com";
  std::string account_name = "Ada";
};

class FakeCloud {
 public:
  explicit FakeCloud(FakeCloudOptions options = {});
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:PORT" ("http://..." without TLS).
  std::string origin() const;
  // The same with the host "localhost".
  std::string localhost_origin() const;
  const std::string& ca_pem() const;

  // ---- cloud account API
  // Every device code started so far is confirmed; the next poll of each
  // signs in.
  void approve_sign_ins();
  // The next request to `path` (any method) gets `reply` instead of the
  // service's own answer. Queued replies are used in order.
  void script(std::string path, FakeCloudReply reply);
  // Every API request and relay handshake, in arrival order.
  std::vector<FakeCloudRequest> requests() const;
  std::vector<FakeCloudRequest> requests_to(std::string_view path) const;
  // The refresh token the last completed sign-in handed out.
  std::string refresh_token() const;
  // Device ids the account lists, in order.
  std::vector<std::string> device_ids() const;
  // A desktop ticket the managed relay accepts: `ticket`, or a new one
  // as the ticket call would mint it when empty.
  std::string mint_desktop_ticket(std::string ticket = {});

  // ---- relays (both kinds)
  // Plain GET requests outside "/v1/" go on to the desktop at
  // `desktop_origin` ("http://127.0.0.1:PORT"; "/phone/" there is "/"), so
  // a phone loads the web app through a relay. Requests to the managed
  // relay's host ("localhost") reach the desktop under a host name holding
  // `managed_host_marker` when one is given.
  void serve_desktop_pages(std::string desktop_origin, std::string managed_host_marker = {});
  // Accepted connections are held without an answer (no handshake).
  void set_silent(bool silent);
  // Texts the desktop sent over either relay, in order.
  std::vector<std::string> desktop_texts() const;
  // Waits until the desktop sent at least `count` texts.
  bool wait_for_desktop_texts(std::size_t count,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000)) const;
  std::size_t desktop_pings() const;
  bool wait_for_desktop_pings(std::size_t count,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000)) const;
  // Desktop sockets accepted so far (both relays), counted once the relay
  // can reach them.
  std::size_t desktop_connections() const;
  bool wait_for_desktop_connections(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000)) const;
  // Sends a text to every connected desktop.
  void send_to_desktops(std::string text);
  // Closes every desktop socket with a Close frame (no code when none).
  void close_desktops(std::optional<std::uint16_t> code, std::string reason = {});
  // Drops every desktop socket without a Close frame.
  void drop_desktops();

  // ---- phones. A real phone enrols with the ticket of a pairing session
  // (POST "/v1/relay/phone/enroll") and joins the managed relay at
  // "/relay/cloud/phone?ticket=" with its relay ticket, or a self-hosted
  // room at "/relay/phone/ROOM?key=KEY"; texts pass between it and the
  // desktop of its room. A test may also join a phone without a socket:
  // the managed room's desktops get the presence frame all the same.
  void join_phone(std::string device_id);
  void leave_phone(const std::string& device_id);
  // Texts the desktop sent that reached a phone socket.
  std::vector<std::string> phone_texts() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mossvane::testing
