#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/image_prep.hpp"
#include "config_sandbox.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"
#include "tools/budget.hpp"
#include "tools/context.hpp"
#include "tools/files/read_cache.hpp"
#include "tools/files/reading_tools.hpp"
#include "tools/files/text_window.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;

std::string lines_text(int count, const std::string& stem = "line ") {
  std::string out;
  for (int i = 1; i <= count; ++i) out += stem + std::to_string(i) + "\n";
  return out;
}

class ReadTools : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    context_ = headless_tool_context(root_, kSandboxAdvisory);
  }
  ToolResult call(const std::string& tool, const Json& args) { return execute_tool(tool, args, context_); }
  ToolResult read(const Json& args) { return call("Read", args); }

  testing::TempDir tmp_;
  fs::path root_;
  ToolContext context_;
};

TEST_F(ReadTools, NumbersTheWindowAndNotesTheRest) {
  tmp_.write("a.txt", "alpha\r\nbeta\ngamma\n");
  auto r = read({{"file_path", "a.txt"}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "    1\talpha\n    2\tbeta\n    3\tgamma");

  tmp_.write("b.txt", lines_text(5));
  r = read({{"path", "b.txt"}, {"offset", 2}, {"limit", 2}});
  EXPECT_EQ(r.text,
            "    2\tline 2\n    3\tline 3\n\n\u2026[showed lines 2-3 of 5; call Read again with offset=4 to "
            "continue]");
}

TEST_F(ReadTools, RepeatedReadsGetTheCacheNotes) {
  tmp_.write("f.txt", lines_text(10));
  ASSERT_TRUE(read({{"file_path", "f.txt"}}).text.rfind("    1\tline 1", 0) == 0);
  EXPECT_EQ(read({{"file_path", "f.txt"}}).text,
            "Identical to your earlier Read of f.txt this run and the file is unchanged \u2014 skipping the "
            "re-dump to "
            "save context. Call Read with offset/limit if you need a specific section again.");
  EXPECT_EQ(
      read({{"file_path", "f.txt"}, {"offset", 3}, {"limit", 4}}).text,
      "Covered by your earlier Read of f.txt this run with offset=1 and limit=2000; the file is unchanged "
      "\u2014 skipping the re-dump to save context. Continue with offset=2001 if you need later lines. Only "
      "pass fresh: true if this earlier dump was compacted away (once).");
  // The same file by another spelling is the same cache key.
  EXPECT_EQ(
      read({{"file_path", (root_ / "f.txt").string()}}).text.rfind("Identical to your earlier Read of ", 0),
      0u);

  // A change on disk makes the next read dump again.
  tmp_.write("f.txt", lines_text(11));
  EXPECT_EQ(read({{"file_path", "f.txt"}}).text.rfind("    1\tline 1", 0), 0u);
}

TEST_F(ReadTools, ANarrowReadDoesNotCoverAWiderOne) {
  tmp_.write("f.txt", lines_text(300));
  ASSERT_EQ(read({{"file_path", "f.txt"}, {"offset", 100}, {"limit", 50}}).text.rfind("  100\tline 100", 0),
            0u);
  EXPECT_EQ(read({{"file_path", "f.txt"}, {"offset", 1}, {"limit", 2000}}).text.rfind("    1\tline 1", 0),
            0u);
}

TEST_F(ReadTools, FreshIsHonouredOncePerOffset) {
  tmp_.write("f.txt", lines_text(3));
  ASSERT_TRUE(read({{"file_path", "f.txt"}}).ok);
  auto first = read({{"file_path", "f.txt"}, {"fresh", true}});
  EXPECT_EQ(first.text.rfind("    1\tline 1", 0), 0u);
  EXPECT_EQ(
      read({{"file_path", "f.txt"}, {"fresh", true}}).text,
      "You already re-read f.txt at offset=1 this run and the file is unchanged. Do not pass fresh:true "
      "again "
      "\u2014 that refills context and can crash the run. Continue with offset=2001 (no fresh), or pick a "
      "different span.");
  EXPECT_EQ(read({{"file_path", "f.txt"}}).text.rfind("Identical to", 0), 0u);
  // Only the JSON value true counts.
  EXPECT_EQ(read({{"file_path", "f.txt"}, {"fresh", "true"}}).text.rfind("Identical to", 0), 0u);
}

TEST_F(ReadTools, FirstReadOfALongFileCarriesTheOutlineOnlyOnce) {
  std::string text = "# Heading\n";
  for (int i = 2; i <= 3000; ++i) text += (i == 2500 ? "fn late() {}" : "x " + std::to_string(i)) + "\n";
  tmp_.write("big.md", text);
  auto first = read({{"file_path", "big.md"}});
  EXPECT_NE(
      first.text.find(
          "\u2026[showed lines 1-2000 of 3000; call Read again with offset=2001 to continue]"
          "\n\nOutline \u2014 read a section with offset=N:\n      1: # Heading\n   2500: fn late() {}"),
      std::string::npos);
  auto second = read({{"file_path", "big.md"}, {"offset", 2001}});
  EXPECT_EQ(second.text.rfind(" 2001\tx 2001", 0), 0u);
  EXPECT_EQ(second.text.find("Outline"), std::string::npos);
  EXPECT_EQ(second.text.find("showed lines"), std::string::npos);
}

TEST_F(ReadTools, OffsetsAndLimitsBelowOneReadAsOne) {
  tmp_.write("f.txt", lines_text(3));
  context_.read_cache.reset();  // every call dumps
  for (int offset : {0, -5})
    EXPECT_EQ(read({{"file_path", "f.txt"}, {"offset", offset}}).text.rfind("    1\t", 0), 0u);
  EXPECT_EQ(read({{"file_path", "f.txt"}, {"limit", 0}}).text,
            "    1\tline 1\n\n\u2026[showed lines 1-1 of 3; call Read again with offset=2 to continue]");
  EXPECT_EQ(read({{"file_path", "f.txt"}, {"offset", 10}}).text, "");
}

TEST_F(ReadTools, FirstReadBringsTheProactiveRecallNote) {
  MemoryRecord m;
  m.id = "mem_1";
  m.kind = MemoryKind::Lesson;
  m.summary = "mind the parser";
  m.related_files = {"src/parser.rs"};
  m.created_at = m.updated_at = "2024-01-01T00:00:00Z";
  ASSERT_TRUE(save_project_memories(root_, {m}).has_value());
  tmp_.write("lib/parser.rs", "fn parse() {}\n");
  auto first = read({{"file_path", "lib/parser.rs"}});
  EXPECT_EQ(first.text,
            "    1\tfn parse() {}\n\n\u2014 Proactive recall: 1 prior memory tied to this file \u2014\n- "
            "[lesson] mind "
            "the parser (mem_1)");
  auto again = read({{"file_path", "lib/parser.rs"}, {"fresh", true}});
  EXPECT_EQ(again.text, "    1\tfn parse() {}");
}

TEST_F(ReadTools, RedactsWhatItShowsButHashesTheRawText) {
  tmp_.write("settings.ini", "name = demo\nDB_PASSWORD = hunter2hunter2\n");
  auto r = read({{"file_path", "settings.ini"}});
  EXPECT_EQ(r.text, "    1\tname = demo\n    2\tDB_PASSWORD = [REDACTED]");
  // Only the secret changes: still a change.
  tmp_.write("settings.ini", "name = demo\nDB_PASSWORD = other-secret-value\n");
  EXPECT_EQ(read({{"file_path", "settings.ini"}}).text,
            "    1\tname = demo\n    2\tDB_PASSWORD = [REDACTED]");
}

TEST_F(ReadTools, RefusesSecretFilesByNameAndThroughLinks) {
  tmp_.write(".env", "A=b\n");
  tmp_.write(".env.example", "A=\n");
  auto refused = read({{"file_path", ".env"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(
      refused.text,
      "Read refused: .env looks like a secrets/credentials file, so reading it could leak credentials into "
      "the "
      "model context. Ask the operator for any value you need, or reference it via an environment variable "
      "instead.");
  EXPECT_TRUE(read({{"file_path", ".env.example"}}).ok);
  fs::create_symlink(root_ / ".env", root_ / "notes.txt");
  auto linked = read({{"file_path", "notes.txt"}});
  EXPECT_FALSE(linked.ok);
  EXPECT_EQ(linked.text.rfind("Read refused: notes.txt looks like", 0), 0u);
}

TEST_F(ReadTools, FailuresAreTheirOwnTexts) {
  auto missing = read({{"offset", 1}, {"limit", 2}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "Read: missing file_path (received arg keys: [offset, limit])");
  auto outside = read({{"file_path", "../x"}});
  EXPECT_EQ(outside.text.rfind("Refused: ../x resolves outside the workspace", 0), 0u);
  auto absent = read({{"file_path", "nope.txt"}});
  EXPECT_EQ(absent.text, "No such file or directory");
  fs::create_directory(root_ / "dir");
  EXPECT_EQ(read({{"file_path", "dir"}}).text, "Is a directory");
  tmp_.write("bin.dat", std::string("ok\xFF\xFE", 4));
  EXPECT_EQ(read({{"file_path", "bin.dat"}}).text, "stream did not contain valid UTF-8");
  auto stale = read({{"file_path", "trh_deadbeef_1"}});
  EXPECT_EQ(stale.text, "unknown or expired tool-result handle: trh_deadbeef_1. It is not a workspace file.");
}

TEST_F(ReadTools, ReadsAToolResultHandlesPayload) {
  const std::string big(70'000, 'z');
  auto spilled = overflow_tool_result(root_, "Bash", big + "\nend\n", kToolResultBudget);
  ASSERT_TRUE(spilled.replaced);
  const std::size_t at = spilled.text.find("trh_");
  ASSERT_NE(at, std::string::npos);
  const std::size_t stop =
      spilled.text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", at);
  const std::string id = spilled.text.substr(at, stop - at);
  auto r = read({{"file_path", "handle: `" + id + "`"}, {"offset", 2}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "    2\tend");
}

TEST_F(ReadTools, BlockwiseReadingMatchesTheWholeText) {
  // A text with secrets near every cut a small block size could make.
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += "line " + std::to_string(i) + "\n";
    if (i % 37 == 0) text += "Authorization: Bearer\n" + std::string(30, 'q') + "\n";
    if (i % 53 == 0) text += "API_TOKEN =\n\nvalue" + std::to_string(i) + "xyz\n";
    if (i % 71 == 0) text += "-----BEGIN PRIVATE KEY-----\nAAAA\nBBBB\n-----END PRIVATE KEY-----\n";
  }
  tmp_.write("s.txt", text);
  auto whole_fd = open_text_file(root_ / "s.txt", true);
  ASSERT_TRUE(whole_fd);
  auto whole = read_text_window(*whole_fd, 1, 100000);
  ::close(*whole_fd);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->content_hash, content_hash(text));
  for (std::size_t block : {64u, 100u, 257u, 1000u}) {
    TextWindowOptions options;
    options.block_bytes = block;
    options.max_block_bytes = 4096;
    auto fd = open_text_file(root_ / "s.txt", true);
    ASSERT_TRUE(fd);
    auto pieces = read_text_window(*fd, 1, 100000, options);
    ::close(*fd);
    ASSERT_TRUE(pieces) << pieces.error().text();
    EXPECT_EQ(pieces->content_hash, whole->content_hash) << block;
    EXPECT_EQ(pieces->total_lines, whole->total_lines) << block;
    EXPECT_EQ(pieces->lines, whole->lines) << block;
  }
  for (const auto& line : whole->lines) EXPECT_EQ(line.find("qqqq"), std::string::npos);
}

TEST_F(ReadTools, TheWindowStopsAtItsByteCap) {
  tmp_.write("w.txt", lines_text(100, std::string(50, 'w')));
  auto fd = open_text_file(root_ / "w.txt", true);
  ASSERT_TRUE(fd);
  TextWindowOptions options;
  options.window_byte_cap = 1000;
  auto window = read_text_window(*fd, 1, 100, options);
  ::close(*fd);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->byte_capped);
  EXPECT_LT(window->lines.size(), 100u);
  EXPECT_GT(window->lines.size(), 10u);
  EXPECT_EQ(window->total_lines, 100u);
}

TEST_F(ReadTools, AFifoIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(read({{"file_path", "pipe"}}).text, "not a regular file");
}

// ReadExternal and ExternalGlob.

class ExternalTools : public ReadTools {
 protected:
  testing::TempDir outside_;
};

TEST_F(ExternalTools, ReadExternalShowsAWindowWithALabel) {
  outside_.write("ref/notes.txt", lines_text(2500));
  const fs::path file = fs::canonical(outside_.path()) / "ref/notes.txt";
  auto r = call("ReadExternal", {{"file_path", "  " + file.string() + "  "}, {"limit", 5000}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text.rfind("Read-only external reference: " + file.string() + "\n    1\tline 1\n", 0), 0u);
  EXPECT_NE(
      r.text.find(
          "\n\n\u2026[showed lines 1-2000 of 2500; call ReadExternal again with offset=2001 to continue]"),
      std::string::npos);
}

TEST_F(ExternalTools, ReadExternalRefusals) {
  outside_.write(".env.local", "A=1\n");
  struct Row {
    std::string path;
    std::string expected;
  };
  const std::string base = fs::canonical(outside_.path()).string();
  const std::vector<Row> rows = {
      {"", "ReadExternal: missing file_path (received arg keys: [file_path])"},
      {"   ", "ReadExternal: path is empty."},
      {"File:///etc/hosts", "ReadExternal: use an absolute local file path, not a URL."},
      {"//server/share/x", "ReadExternal: network / UNC paths are not allowed."},
      {"etc/hosts", "ReadExternal: path must be absolute so it cannot be confused with a workspace file."},
      {"~/notes.txt", "ReadExternal: path must be absolute so it cannot be confused with a workspace file."},
      {"/no/such/file", "ReadExternal: cannot resolve /no/such/file: No such file or directory"},
      {base, "ReadExternal: " + base + " is not a regular file. Pass a file path, not a folder."},
      {base + "/.env.local",
       "ReadExternal refused: " + base + "/.env.local looks like a secrets/credentials file."},
  };
  for (const auto& row : rows) {
    auto r = call("ReadExternal", {{"file_path", row.path}});
    EXPECT_FALSE(r.ok) << row.path;
    EXPECT_EQ(r.text, row.expected) << row.path;
  }
  EXPECT_TRUE(call("ReadExternal", {{"file_path", "   /etc/hosts   "}}).ok);
}

TEST_F(ExternalTools, ReadExternalRefusesTheProductsOwnFoldersAndCredentialFiles) {
  testing::ConfigSandbox sandbox;
  const fs::path home = sandbox.tmp().path() / "home";
  fs::create_directories(sandbox.config_dir());
  std::ofstream(sandbox.config_dir() / "settings.json") << "{}";
  fs::create_directories(home / ".ssh");
  std::ofstream(home / ".ssh" / "deploy_key") << "k";
  std::ofstream(home / ".git-credentials") << "https://u:p@host";
  fs::create_directories(home / ".kube");
  std::ofstream(home / ".kube" / "config") << "k";
  std::ofstream(home / "fine.txt") << "ok";

  auto own = call("ReadExternal", {{"file_path", (sandbox.config_dir() / "settings.json").string()}});
  EXPECT_FALSE(own.ok);
  EXPECT_NE(own.text.find("Mossvane's own per-user configuration or data folder"), std::string::npos);
  for (const char* rel : {".ssh/deploy_key", ".git-credentials", ".kube/config"}) {
    auto r = call("ReadExternal", {{"file_path", (home / rel).string()}});
    EXPECT_FALSE(r.ok) << rel;
    EXPECT_NE(r.text.find("looks like a secrets/credentials file"), std::string::npos) << rel;
  }
  EXPECT_TRUE(call("ReadExternal", {{"file_path", (home / "fine.txt").string()}}).ok);

  auto glob_own = call("ExternalGlob", {{"pattern", "*"}, {"path", sandbox.config_dir().string()}});
  EXPECT_FALSE(glob_own.ok);
  auto glob_home = call("ExternalGlob", {{"pattern", "**/*"}, {"path", home.string()}});
  ASSERT_TRUE(glob_home.ok);
  EXPECT_EQ(glob_home.text, "Read-only external references under " + fs::canonical(home).string() + ":\n" +
                                fs::canonical(home).string() +
                                "/fine.txt\n\n3 secret-shaped match(es) omitted.");
}

TEST_F(ExternalTools, ExternalGlobListsSortedAndCountsSecrets) {
  outside_.write("proj/main.rs", "");
  outside_.write("proj/.env", "");
  outside_.write("proj/src/b.rs", "");
  outside_.write("proj/src/a.rs", "");
  outside_.write("proj/target/skip.rs", "");
  const std::string proj = (fs::canonical(outside_.path()) / "proj").string();
  auto r = call("ExternalGlob", {{"pattern", "*"}, {"path", proj}});
  EXPECT_EQ(r.text, "Read-only external references under " + proj + ":\n" + proj +
                        "/main.rs\n\n1 secret-shaped match(es) omitted.");
  r = call("ExternalGlob", {{"pattern", "**/*.rs"}, {"path", proj}});
  EXPECT_EQ(r.text, "Read-only external references under " + proj + ":\n" + proj + "/main.rs\n" + proj +
                        "/src/a.rs\n" + proj + "/src/b.rs");
  r = call("ExternalGlob", {{"pattern", ".env"}, {"path", proj}});
  EXPECT_EQ(r.text, "No external files matched .env under " + proj + ". 1 secret-shaped match(es) omitted.");
  EXPECT_EQ(call("ExternalGlob", {{"path", proj}}).text, "ExternalGlob: missing pattern");
  EXPECT_EQ(call("ExternalGlob", {{"pattern", "*"}}).text,
            "ExternalGlob: missing path \u2014 pass an absolute local project/folder path.");
  EXPECT_EQ(call("ExternalGlob", {{"pattern", "*"}, {"path", proj + "/main.rs"}}).text,
            "ExternalGlob: " + proj + "/main.rs is not a folder. Pass the related project directory.");
  EXPECT_EQ(call("ExternalGlob", {{"pattern", "*"}, {"path", "rel"}}).text,
            "ReadExternal: path must be absolute so it cannot be confused with a workspace file.");
}

// ReadImage.

std::vector<std::uint8_t> png_bytes(int w, int h) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3, 128);
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
      },
      &out, w, h, 3, pixels.data(), w * 3);
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ImageSize png_size_of_data_url(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  auto bytes = base64_decode(url.substr(prefix.size()));
  EXPECT_TRUE(bytes);
  if (!bytes) return {};
  return declared_image_size(*bytes).value_or(ImageSize{});
}

TEST_F(ReadTools, ReadImageAttachesAScaledPngToTheNextTurn) {
  write_bytes(root_ / "logo.PNG", png_bytes(100, 50));
  auto headless = call("ReadImage", {{"file_path", "logo.PNG"}});
  ASSERT_TRUE(headless.ok) << headless.text;
  EXPECT_EQ(headless.text.rfind("Loaded logo.PNG (100x50, ", 0), 0u);
  EXPECT_NE(headless.text.find("but this context has no vision channel"), std::string::npos);

  context_.pending_image = std::make_shared<Guarded<std::optional<std::string>>>();
  auto r = call("ReadImage", {{"file_path", "logo.PNG"}});
  EXPECT_EQ(
      r.text,
      "Loaded logo.PNG (100x50) \u2014 it is attached as one vision part on your NEXT turn. Describe what "
      "you see then continue. Do not call Screenshot for a file already on disk.");
  auto url = context_.pending_image->get();
  ASSERT_TRUE(url);
  auto size = png_size_of_data_url(*url);
  EXPECT_EQ(size.width, 1600);
  EXPECT_EQ(size.height, 800);
}

TEST(VisionImageSize, FitsTheBox) {
  struct Row {
    ImageSize in, out;
  };
  for (const auto& row : std::vector<Row>{{{400, 200}, {1600, 800}},
                                          {{3200, 1000}, {1600, 500}},
                                          {{1600, 1600}, {1600, 1600}},
                                          {{1, 10000}, {1, 1600}},
                                          {{3, 2}, {1600, 1067}}}) {
    auto got = vision_image_size(row.in);
    EXPECT_EQ(got.width, row.out.width) << row.in.width << "x" << row.in.height;
    EXPECT_EQ(got.height, row.out.height) << row.in.width << "x" << row.in.height;
  }
}

TEST_F(ReadTools, ReadImageRefusals) {
  write_bytes(root_ / "empty.png", {});
  tmp_.write("text.png", "not an image at all");
  tmp_.write("logo.svg", "<svg/>");
  fs::create_directory(root_ / "folder.png");
  struct Row {
    std::string path;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"logo.svg",
       "ReadImage refused: logo.svg is not an image. Use Read for text; ReadImage only accepts PNG, JPEG, "
       "GIF, or "
       "WebP."},
      {"README",
       "ReadImage refused: README is not an image. Use Read for text; ReadImage only accepts PNG, JPEG, GIF, "
       "or "
       "WebP."},
      {"key.pem", "ReadImage refused: key.pem looks like a secrets/credentials file."},
      {"missing.png", "ReadImage: missing.png is not a file."},
      {"folder.png", "ReadImage: folder.png is not a file."},
      {"empty.png", "ReadImage: empty.png is empty."},
      {"text.png", "ReadImage refused: text.png is not a decodable image. Use Read for text."},
  };
  for (const auto& row : rows) {
    auto r = call("ReadImage", {{"file_path", row.path}});
    EXPECT_FALSE(r.ok) << row.path;
    EXPECT_EQ(r.text, row.expected) << row.path;
  }
  // A harmless image name that links to a key file.
  write_bytes(root_ / "id_rsa", png_bytes(2, 2));
  fs::create_symlink(root_ / "id_rsa", root_ / "pic.png");
  EXPECT_EQ(call("ReadImage", {{"file_path", "pic.png"}}).text,
            "ReadImage refused: pic.png looks like a secrets/credentials file.");
}

// A PNG whose header claims a canvas of a hundred million pixels (400 MB
// once decoded): refused from the header alone.
std::vector<std::uint8_t> png_bomb_header() {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                 0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  be32(10'000);
  be32(10'000);
  for (std::uint8_t x : {8, 6, 0, 0, 0}) b.push_back(x);
  be32(0);  // CRC (not checked by the decoder)
  be32(0);
  for (char c : std::string("IDAT")) b.push_back(static_cast<std::uint8_t>(c));
  be32(0);
  return b;
}

TEST_F(ReadTools, ReadImageRefusesADecompressionBombFromItsHeader) {
  write_bytes(root_ / "bomb.png", png_bomb_header());
  auto size = declared_image_size(png_bomb_header());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 10'000);
  auto r = call("ReadImage", {{"file_path", "bomb.png"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text,
            "ReadImage refused: bomb.png declares 10000x10000 pixels, more than the 40000000 pixels "
            "ReadImage decodes.");
  auto decoded = decode_image(png_bomb_header());
  ASSERT_FALSE(decoded);
  EXPECT_EQ(image_decode_message(decoded.error(), "bomb.png")
                .rfind("ReadImage: decode bomb.png: image declares", 0),
            0u);
}

TEST(DecodeImage, ReadsPngJpegGifAndWebp) {
  std::vector<std::uint8_t> rgb(5 * 4 * 3, 200);
  std::string jpeg;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
      },
      &jpeg, 5, 4, 3, rgb.data(), 90);
  std::uint8_t* webp_data = nullptr;
  const std::size_t webp_size = WebPEncodeLosslessRGB(rgb.data(), 5, 4, 15, &webp_data);
  ASSERT_GT(webp_size, 0u);
  std::vector<std::uint8_t> webp(webp_data, webp_data + webp_size);
  WebPFree(webp_data);
  // A 1 x 1 GIF.
  // (Split where a hex escape would swallow the next letter.)
  const std::string gif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
      "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
      "D\x01\x00;",
      43);
  struct Row {
    std::string name;
    std::vector<std::uint8_t> bytes;
    int width, height;
  };
  const std::vector<Row> rows = {{"png", png_bytes(5, 4), 5, 4},
                                 {"jpeg", std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()), 5, 4},
                                 {"webp", webp, 5, 4},
                                 {"gif", std::vector<std::uint8_t>(gif.begin(), gif.end()), 1, 1}};
  for (const auto& row : rows) {
    auto decoded = decode_image(row.bytes);
    ASSERT_TRUE(decoded) << row.name << ": " << decoded.error().text();
    EXPECT_EQ(decoded->width, row.width) << row.name;
    EXPECT_EQ(decoded->height, row.height) << row.name;
    auto declared = declared_image_size(row.bytes);
    ASSERT_TRUE(declared) << row.name;
    EXPECT_EQ(declared->width, row.width) << row.name;
  }
}

TEST(DecodeImage, ReadsFormatsByContentNotName) {
  auto png = png_bytes(7, 3);
  auto decoded = decode_image(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 7);
  EXPECT_EQ(decoded->height, 3);
  std::vector<std::uint8_t> tga_like(64, 0);
  EXPECT_FALSE(decode_image(tga_like));
  EXPECT_FALSE(image_to_data_url(tga_like));
}

}  // namespace
}  // namespace mossvane
