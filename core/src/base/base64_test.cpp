/*
 * Checks both base64 alphabets in three ways: fixed pairs encoded and decoded again, malformed
 * texts that must be refused, and random bytes compared with the output of the coreutils programs.
 * The refusal table for the standard alphabet also pins the exact error text, so a change of
 * wording or of the order of checks in the decoder shows up here.
 */
#include "base/base64.hpp"

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

std::string as_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(Base64, EncodesTheRfcVectors) {
  struct Row {
    // Read as a C string, so a row cannot hold a zero byte: the input would end there.
    const char* in;
    const char* standard;
    const char* url;
  };
  // The last two rows reach the symbols in which the alphabets differ: FB FF splits into 62, 63
  // and 60, hence "+/8=" and "-_8".
  const std::vector<Row> rows = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8"},
      {"\xfb\xef\xbe", "++++", "----"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(base64_encode(std::string_view(r.in)), r.standard);
    EXPECT_EQ(base64url_encode(std::string_view(r.in)), r.url);
    auto std_back = base64_decode(r.standard);
    ASSERT_TRUE(std_back.has_value()) << r.standard;
    EXPECT_EQ(as_text(*std_back), r.in);
    auto url_back = base64url_decode(r.url);
    ASSERT_TRUE(url_back.has_value()) << r.url;
    EXPECT_EQ(as_text(*url_back), r.in);
  }
}

TEST(Base64, StandardDecodeIsStrict) {
  struct Row {
    const char* text;
    const char* message;
  };
  // The length is checked before any symbol, so the text ending in a newline is reported by its
  // length of 5. In "Zg==Zg==" only the final pair counts as padding, and the first "=" fails at
  // offset 2.
  const std::vector<Row> rows = {
      {"Zg", "invalid base64: invalid length 2"},  // padding required
      {"Zg=", "invalid base64: invalid length 3"},
      {"Zm9vY", "invalid base64: invalid length 5"},
      {"Zh==", "invalid base64: invalid last symbol 104 at offset 1"},  // non-zero trailing bits
      {"Zm9=", "invalid base64: invalid last symbol 57 at offset 2"},
      {"Zm9v\n", "invalid base64: invalid length 5"},
      {"Zm 9", "invalid base64: invalid symbol 32 at offset 2"},
      {"-_8=", "invalid base64: invalid symbol 45 at offset 0"},  // url alphabet
      {"Z=g=", "invalid base64: invalid symbol 61 at offset 1"},  // padding inside
      {"====", "invalid base64: invalid symbol 61 at offset 0"},
      {"Zg===", "invalid base64: invalid length 5"},
      {"Zg==Zg==", "invalid base64: invalid symbol 61 at offset 2"},
  };
  for (const auto& r : rows) {
    auto got = base64_decode(r.text);
    ASSERT_FALSE(got.has_value()) << r.text;
    EXPECT_EQ(got.error().text(), r.message) << r.text;
  }
}

TEST(Base64, UrlDecodeRejectsPaddingAndForeignSymbols) {
  // "Z" and "Zm9vY" leave a single symbol over, and "Zh" has a non-zero bit below its only byte.
  for (const char* bad : {"Zg==", "Zm8=", "+/8", "Zm9v Zg", "Z", "Zm9vY", "Zh"}) {
    EXPECT_FALSE(base64url_decode(bad).has_value()) << bad;
  }
}

// What a coreutils program prints for the file.
std::string run(const std::string& program, std::vector<std::string> args) {
  ProcessLaunch launch;
  launch.program = program;
  launch.args = std::move(args);
  auto r = run_process(launch);
  // A failed launch gives an empty string, which cannot match the encoding of the non-empty inputs
  // below.
  return r ? r->stdout_bytes : std::string();
}

TEST(Base64, MatchesCoreutilsOnRandomBytes) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(99);
  testing::TempDir dir;
  // Lengths 1 to 5 cover each remainder of three, the partial ones both with and without a full
  // group before them.
  for (const std::size_t len : {1u, 2u, 3u, 4u, 5u, 100u, 1000u, 4099u}) {
    std::vector<std::uint8_t> bytes(len);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    dir.write("blob", std::string(bytes.begin(), bytes.end()));
    const std::string path = (dir / "blob").string();
    const std::string standard = base64_encode(bytes);
    // The option -w0 turns off line wrapping, which would put newlines into the longer outputs.
    EXPECT_EQ(standard, run("base64", {"-w0", path})) << len;
    // basenc pads its URL-safe output, so the "=" are removed before the comparison with the
    // unpadded form.
    std::string url = run("basenc", {"--base64url", "-w0", path});
    while (!url.empty() && url.back() == '=') url.pop_back();
    EXPECT_EQ(base64url_encode(bytes), url) << len;
    EXPECT_EQ(*base64_decode(standard), bytes);
    EXPECT_EQ(*base64url_decode(url), bytes);
  }
}

}  // namespace
}  // namespace mossvane
