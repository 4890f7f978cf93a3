/*
 * Fetches the images over HTTP from a running companion and checks status, headers and the real
 * dimensions of the bytes received. The second half uses the service worker script to compare a
 * HEAD answer with its GET.
 */
#include "remote/phone_assets.hpp"

#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <string>

#include "net/http_client.hpp"
#include "remote/phone_test_support.hpp"

namespace mossvane::companion {
namespace {

struct ImageInfo {
  int width = 0, height = 0, channels = 0;
};

// Reads size and channel count from the image header without decoding the pixels. stb returns 1
// when it knows the format, so bytes that are no image fail here.
ImageInfo image_info(const std::string& bytes) {
  ImageInfo info;
  EXPECT_EQ(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                  static_cast<int>(bytes.size()), &info.width, &info.height, &info.channels),
            1);
  return info;
}

TEST(PhoneAssets, IconsAndPortraitsAreServedFromMemoryUnderBothPaths) {
  phone_testing::Companion companion;
  HttpClient client = *HttpClient::create();
  // The request starts as a GET and then has its method replaced, which lets one helper send HEAD
  // too. A failed send is reported and yields an empty response, so the checks that follow fail
  // without touching a missing reply.
  const auto get = [&](const std::string& path, const std::string& method = "GET") {
    HttpRequest request = HttpRequest::get(companion.base() + path);
    request.method = method;
    auto reply = client.send(request);
    EXPECT_TRUE(reply) << path;
    return reply ? *reply : HttpResponse{};
  };
  // Names carry no suffix because the path is built from them. The PNGs have four channels, the
  // fourth being alpha; the JPEGs have three.
  const struct {
    std::string name;
    int side_x, side_y, channels;
    std::string type;
  } images[] = {
      {"icon-512", 512, 512, 4, "image/png"},        {"icon-192", 192, 192, 4, "image/png"},
      {"icon-180", 180, 180, 4, "image/png"},        {"icon-maskable-512", 512, 512, 4, "image/png"},
      {"vexil/operator", 320, 480, 3, "image/jpeg"}, {"vexil/agent", 320, 480, 3, "image/jpeg"},
  };
  for (const auto& image : images) {
    const bool icon = image.type == "image/png";
    // "icon-512" becomes "/icon-512-v2.png" and "vexil/agent" becomes "/vexil/agent.jpg".
    const std::string path = "/" + image.name + (icon ? "-v2.png" : ".jpg");
    const HttpResponse reply = get(path);
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.header("content-type"), image.type);
    EXPECT_EQ(reply.header("cache-control"), std::string(kImmutableCache));
    const ImageInfo info = image_info(reply.body);
    EXPECT_EQ(info.width, image.side_x) << path;
    EXPECT_EQ(info.height, image.side_y) << path;
    EXPECT_EQ(info.channels, image.channels) << path;
    // Only the icons have a second path to compare with.
    if (icon) {
      const HttpResponse plain = get("/" + image.name + ".png");
      EXPECT_EQ(plain.body, reply.body) << path;
      EXPECT_EQ(plain.header("content-type"), reply.header("content-type"));
      EXPECT_EQ(plain.header("cache-control"), reply.header("cache-control"));
    }
  }

  const HttpResponse worker = get("/sw.js");
  // HEAD must give the headers of the GET, with the length of the body it leaves out.
  const HttpResponse head = get("/sw.js", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("content-type"), "text/javascript");
  EXPECT_EQ(head.header("cache-control"), worker.header("cache-control"));
  EXPECT_EQ(head.header("content-length"), std::to_string(worker.body.size()));
}

}  // namespace
}  // namespace mossvane::companion
