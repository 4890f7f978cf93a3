/*
 * Runs the avatar download against servers on this machine. Most tests start a TLS server and
 * build a client that accepts its certificate authority. A refusal comes back as nullopt whatever
 * its cause, so the tests tell causes apart by the route they script, by the limits they pass, or
 * by what the server counted.
 */
#include <gtest/gtest.h>

#include "loopback_http_server.hpp"
#include "net/avatar_address.hpp"
#include "net/http_client.hpp"
#include "tls_test_server.hpp"

namespace mossvane {
namespace {

using testing::LoopbackHttpServer;
using testing::ScriptedChunk;
using testing::ScriptedEnd;
using testing::ScriptedResponse;

// `total` becomes the client's default time limit, which holds for requests that set none of their
// own; the test for hanging servers shortens it.
HttpClient trusting_client(const std::string& ca_pem,
                           std::chrono::milliseconds total = std::chrono::seconds(30)) {
  HttpClientOptions options;
  options.ca_pem = ca_pem;
  options.timeout = total;
  auto client = HttpClient::create(options);
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

TEST(AvatarFetch, OnlyHttpsAddressesAreAsked) {
  // The scheme is matched from the first byte, so a leading blank is refused, and a bare scheme
  // with nothing behind it does not count either.
  const std::pair<const char*, bool> cases[] = {
      {"https://www.gravatar.com", true}, {"HTTPS://avatars.example/x", true}, {"http://avatars.example", false},
      {"https://", false},                {"", false},                          {" https://a.example", false},
      {"ftp://a.example", false},
  };
  for (const auto& [address, usable] : cases) EXPECT_EQ(is_https_address(address), usable) << address;
}

TEST(AvatarFetch, SuccessBodiesAndRefusals) {
  LoopbackHttpServer server(LoopbackHttpServer::Options{.tls = true});
  server.route("GET", "/png", ScriptedResponse::text(200, "\x89PNG bytes", "image/png"));
  server.route("GET", "/empty", ScriptedResponse::text(200, "", "image/png"));
  server.route("GET", "/missing", ScriptedResponse::text(404, "no such avatar"));
  // This route and the next lie on both sides of the limit: a body of exactly the maximum is
  // accepted, one byte more is not.
  server.route("GET", "/exact",
               ScriptedResponse::text(200, std::string(HttpClient::kAvatarImageMaxBytes, 'p')));
  server.route("GET", "/big",
               ScriptedResponse::text(200, std::string(HttpClient::kAvatarImageMaxBytes + 1, 'p')));
  ScriptedResponse chunked = ScriptedResponse::text(200, "");
  // Chunked framing declares no length up front, so the limit can only strike while data arrives.
  // The two chunks make 1400 KiB together.
  chunked.framing = testing::BodyFraming::kChunked;
  chunked.chunks = {ScriptedChunk{{}, std::string(700 * 1024, 'a')},
                    ScriptedChunk{{}, std::string(700 * 1024, 'b')}};
  server.route("GET", "/growing", chunked);

  const HttpClient client = trusting_client(server.ca_pem());
  EXPECT_EQ(client.fetch_avatar_image(server.url("/png")), std::optional<std::string>("\x89PNG bytes"));
  // A success without a body gives an empty string, which differs from nullopt.
  EXPECT_EQ(client.fetch_avatar_image(server.url("/empty")), std::optional<std::string>(""));
  EXPECT_EQ(client.fetch_avatar_image(server.url("/missing")), std::nullopt);
  EXPECT_EQ(client.fetch_avatar_image(server.url("/exact"))->size(), HttpClient::kAvatarImageMaxBytes);
  EXPECT_EQ(client.fetch_avatar_image(server.url("/big")), std::nullopt) << "declared too large";
  EXPECT_EQ(client.fetch_avatar_image(server.url("/growing")), std::nullopt) << "received too large";
}

TEST(AvatarFetch, ANotFoundAnswerIsNotRead) {
  // The refused answer streams far more than any avatar; a client that read
  // it would take all of it.
  constexpr std::uint64_t kStream = std::uint64_t{256} << 20;
  testing::TlsTestServer server({"localhost"}, [&](const testing::TlsTestRequest&) {
    testing::TlsTestResponse r;
    r.status = 404;
    r.stream_bytes = kStream;
    return r;
  });
  const HttpClient client = trusting_client(server.ca_pem());
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/avatar/x";
  // The limit passed here is 1 GiB, well above the 256 MiB stream, so the size cannot cause the
  // refusal; only the status can.
  EXPECT_EQ(client.fetch_avatar_image(url, std::size_t{1} << 30), std::nullopt);
  ASSERT_EQ(server.requests().size(), 1u);
  // A quarter is 64 MiB. The margin is there because a server can push some data into socket
  // buffers before it notices that the client has gone.
  EXPECT_LT(server.body_bytes_sent(), kStream / 4);
}

TEST(AvatarFetch, AHangEndsAtTheTimeOut) {
  LoopbackHttpServer server(LoopbackHttpServer::Options{.tls = true});
  // Two ways to hang: this route never sends a head, the next sends a head and three bytes and
  // then falls silent. Both must end at the 300 ms limit, and the bytes received are not returned.
  server.route("GET", "/silent", ScriptedResponse::hang_before_head());
  ScriptedResponse stalled = ScriptedResponse::text(200, "partial");
  stalled.end = ScriptedEnd::kHang;
  stalled.framing = testing::BodyFraming::kChunked;
  stalled.chunks = {ScriptedChunk{{}, "par"}};
  server.route("GET", "/stalled", stalled);
  const HttpClient client = trusting_client(server.ca_pem(), std::chrono::milliseconds(300));
  EXPECT_EQ(client.fetch_avatar_image(server.url("/silent")), std::nullopt);
  EXPECT_EQ(client.fetch_avatar_image(server.url("/stalled")), std::nullopt);
}

TEST(AvatarFetch, OnlyHttpsIsFetched) {
  LoopbackHttpServer plain;
  plain.route("GET", "/png", ScriptedResponse::text(200, "img"));
  const HttpClient client = trusting_client("");
  EXPECT_EQ(client.fetch_avatar_image(plain.url("/png")), std::nullopt);
  EXPECT_EQ(client.fetch_avatar_image("file:///etc/passwd"), std::nullopt);
  // No request reached the server, so the address was refused before anything was sent, not after
  // an answer.
  EXPECT_EQ(plain.request_count(), 0u);
  // Nothing listens on port 1.
  EXPECT_EQ(client.fetch_avatar_image("https://127.0.0.1:1/avatar"), std::nullopt);
}

}  // namespace
}  // namespace mossvane
