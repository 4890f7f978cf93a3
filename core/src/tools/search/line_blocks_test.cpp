// Blocks of whole lines from real files: small limits show every boundary
// (a block full mid-line, a line cut inside a character, the last line with
// no break), checked against the same rule applied to the whole text.
#include "tools/search/line_blocks.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

// What the reader should give in total: each line cut to `limit` bytes,
// never inside a UTF-8 character, and ended with "\n" (the last line only
// when the text ended with one).
std::string expected(const std::string& text, std::size_t limit) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    const bool ended = nl != std::string::npos;
    if (!ended) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    if (line.size() > limit) {
      std::size_t cut = limit;
      // Back to the start of the character the cut falls in, unless it ends there.
      std::size_t start = cut;
      while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
      cut = start;
      line.resize(cut);
    }
    out += line;
    if (ended) out += '\n';
    pos = nl + 1;
  }
  return out;
}

TEST(LineBlockReader, GivesWholeLinesCutAtTheLimit) {
  testing::TempDir dir;
  std::mt19937 rng(58);
  const char* pieces[] = {"a", "bc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "\n", "xyz"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) text += pieces[rng() % 8];
    // Every fourth round has a limit no line reaches, so lines go in whole.
    const std::size_t limit = round % 4 == 0 ? std::size_t{1} << 20 : 1 + rng() % 9;
    // Every other four rounds read views, some with a block the whole file
    // fits (the form that hands out the read buffer itself).
    const bool as_view = round / 4 % 2 == 1;
    const std::size_t block = as_view && rng() % 3 == 0 ? std::size_t{1} << 20 : 1 + rng() % 20;
    dir.write("f.txt", text);
    LineBlockReader reader(limit, block);
    ASSERT_TRUE(reader.open(dir.path() / "f.txt"));
    std::string all;
    std::string piece;
    const auto next = [&] {
      if (!as_view) return reader.next(piece);
      std::string_view view;
      const bool got = reader.next(view);
      piece = std::string(view);
      return got;
    };
    while (next()) {
      ASSERT_FALSE(piece.empty());
      // Every block but the file's last ends at a line break.
      all += piece;
      if (all.size() < expected(text, limit).size()) {
        EXPECT_EQ(piece.back(), '\n') << "round " << round;
        EXPECT_LE(piece.size(), block + limit + 1) << "round " << round;
        // The shortest run of whole lines that fills the block.
        EXPECT_GE(piece.size(), block) << "round " << round;
        const std::size_t last_line =
            piece.size() < 2 ? std::string::npos : piece.find_last_of('\n', piece.size() - 2);
        if (last_line != std::string::npos) {
          EXPECT_LT(last_line + 1, block) << "round " << round;
        }
      }
    }
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(all, expected(text, limit)) << "round " << round << " limit " << limit << " block " << block;
    std::size_t cut = 0;
    for (std::size_t pos = 0; pos <= text.size();) {
      std::size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size();
      if (nl - pos > limit) ++cut;
      pos = nl + 1;
    }
    EXPECT_EQ(reader.cut_lines(), cut) << "round " << round;
  }
}

TEST(LineBlockReader, LargeFilesGiveTheSameLinesAcrossReads) {
  // Several reads' worth of lines, with one line longer than the limit
  // straddling a read, in blocks smaller and larger than a read.
  testing::TempDir dir;
  std::mt19937 rng(91);
  std::string text;
  while (text.size() < (3u << 20)) {
    text += std::string(rng() % 200, static_cast<char>('a' + rng() % 26));
    text += '\n';
    if (text.size() > (1u << 20) && text.size() < (1u << 20) + 300)
      text += std::string(1'500'000, 'L') + "\xC3\xA9\n";
  }
  text += "tail without a break";
  dir.write("big.txt", text);
  const std::size_t limit = 1u << 20;
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // Opened by its path (its size known) and by its name in its folder
  // (read until a read gives nothing).
  for (const bool listed : {false, true})
    for (const std::size_t block : {std::size_t{100'000}, std::size_t{8} << 20}) {
      LineBlockReader reader(limit, block);
      ASSERT_TRUE(listed ? reader.open_listed(folder, "big.txt") : reader.open(dir.path() / "big.txt"));
      std::string all;
      std::string piece;
      EXPECT_FALSE(reader.at_end());
      while (reader.next(piece)) {
        all += piece;
        // The end is known once the last block is out, not before.
        EXPECT_EQ(reader.at_end(), all.size() == expected(text, limit).size()) << block;
      }
      EXPECT_FALSE(reader.failed());
      EXPECT_EQ(all, expected(text, limit)) << block;
      EXPECT_EQ(reader.cut_lines(), 1u) << block;
    }
  ::close(folder);
}

TEST(LineBlockReader, RefusesWhatIsNotARegularFile) {
  testing::TempDir dir;
  LineBlockReader reader(16);
  EXPECT_FALSE(reader.open(dir.path()));
  EXPECT_FALSE(reader.open(dir.path() / "missing"));
  std::string block;
  EXPECT_FALSE(reader.next(block));
}

// A name listed as a file may be something else by the time it is opened:
// none of it blocks, follows a link or reads as the file it replaced.
TEST(LineBlockReader, AListedNameSwappedForSomethingElseGivesNothing) {
  testing::TempDir dir;
  dir.write("elsewhere.txt", "secret\n");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  LineBlockReader reader(1u << 20);
  std::string block;
  std::string_view view;
  EXPECT_FALSE(reader.open_listed(folder, "link"));
  EXPECT_FALSE(reader.open_listed(folder, "missing"));
  ASSERT_TRUE(reader.open_listed(folder, "folder"));
  EXPECT_FALSE(reader.next(view));
  EXPECT_TRUE(reader.failed());
  // A pipe with no writer reads as empty at once.
  ASSERT_TRUE(reader.open_listed(folder, "pipe"));
  EXPECT_FALSE(reader.next(block));
  // A pipe whose writer is still there but silent ends as a failed read.
  const int writer = ::open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_TRUE(reader.open_listed(folder, "pipe"));
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "x\n", 2), 2);
  EXPECT_FALSE(reader.next(block));
  EXPECT_TRUE(reader.failed());
  ::close(writer);
  ::close(folder);
}

TEST(LineBlockReader, OneReaderReadsFileAfterFileFromTheStart) {
  testing::TempDir dir;
  const std::string first = "a long first line cut here\nshort\n" + std::string(40, 'x');
  const std::string second = "second\nfile\n";
  dir.write("one.txt", first);
  dir.write("two.txt", second);
  // A limit under the first file's size, then one over both: the view form
  // copies the first file's lines and hands out the read buffer for the rest.
  for (const std::size_t limit : {std::size_t{8}, std::size_t{1} << 20}) {
    LineBlockReader reader(limit, 1u << 20);
    for (int round = 0; round < 4; ++round) {
      const bool as_view = round >= 2;
      for (const auto& [name, text] : {std::pair{"one.txt", first}, std::pair{"two.txt", second}}) {
        ASSERT_TRUE(reader.open(dir / name));
        std::string all;
        std::string block;
        std::string_view view;
        ASSERT_TRUE(as_view ? reader.next(view) : reader.next(block));
        // A small file is whole in its first block.
        EXPECT_TRUE(reader.at_end()) << name;
        all += as_view ? std::string(view) : block;
        EXPECT_FALSE(as_view ? reader.next(view) : reader.next(block));
        EXPECT_FALSE(reader.failed());
        EXPECT_EQ(all, expected(text, limit)) << name << " limit " << limit;
      }
    }
  }
}

}  // namespace
}  // namespace mossvane
