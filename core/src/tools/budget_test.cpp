/*
 * Drives the spill path against a real temporary workspace and then looks at what is left on disk:
 * the notice text, the payload files and the index. Most checks go through `overflow_tool_result`
 * first and read back through the index or a handle, so writer and readers are tested against each
 * other. Broken or hostile states, such as a foreign index, links, or a file where a folder
 * belongs, are set up by hand before the call. The spill counter runs on from test to test, so
 * checks compare only the parts of a name or handle before it.
 */
#include "tools/budget.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty text, so a
// comparison fails instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "abc...xyz" repeated to `n` characters, so head and tail are recognisable.
std::string letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// The error code form makes a cache folder that does not exist count as empty. Filtering on ".txt"
// leaves out "index.json", and the order of the files is not defined.
std::vector<fs::path> payloads(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tool_results_dir(root), ec)) {
    if (e.path().extension() == ".txt") out.push_back(e.path());
  }
  return out;
}

// The root is canonical because spilling resolves it too, which keeps paths built here equal to
// those in the results.
class Budget : public ::testing::Test {
 protected:
  void SetUp() override { root_ = fs::canonical(tmp_.path()); }
  testing::TempDir tmp_;
  fs::path root_;
};

// The limit is inclusive: 100 characters against a budget of 100 come back unchanged and leave no
// payload, while 101 are stored whole.
TEST_F(Budget, ExactlyTheBudgetStaysAndOneMoreSpills) {
  auto at = overflow_tool_result(root_, "Read", letters(100), 100);
  EXPECT_FALSE(at.replaced);
  EXPECT_EQ(at.text, letters(100));
  EXPECT_TRUE(payloads(root_).empty());

  auto over = overflow_tool_result(root_, "Read", letters(101), 100);
  EXPECT_TRUE(over.replaced);
  EXPECT_EQ(over.text.rfind(kOverflowNoticePrefix, 0), 0u);
  ASSERT_EQ(payloads(root_).size(), 1u);
  EXPECT_EQ(read_file(payloads(root_)[0]), letters(101));
}

// 60000 characters of three bytes are 180000 bytes and still within a budget of 60000. One more
// character gives 180003 bytes and 60001 characters, and only then does it spill.
TEST_F(Budget, CountsCharactersNotBytes) {
  std::string wide;
  for (int i = 0; i < 60000; ++i) wide += "\xE2\x82\xAC";  // three bytes each
  auto same = overflow_tool_result(root_, "Read", wide, kToolResultBudget);
  EXPECT_FALSE(same.replaced);
  EXPECT_EQ(same.text.size(), 180000u);

  auto spilled = overflow_tool_result(root_, "Read", wide + "\xE2\x82\xAC", kToolResultBudget);
  ASSERT_TRUE(spilled.replaced);
  EXPECT_NE(spilled.text.find("180003 bytes, 60001 chars"), std::string::npos);
  // The preview never splits a character.
  EXPECT_TRUE(utf8_is_valid(spilled.text));
}

// A set clock makes the file name, handle and creation time predictable; only the counter at the
// end of the first two stays open, so those are compared by prefix.
TEST_F(Budget, NoticeShowsHeadAndTailAndNamesFileAndHandle) {
  const std::string result = letters(70000);
  auto out = overflow_tool_result(root_, "mcp__github__list_issues", result, kToolResultBudget,
                                  OverflowOptions{[] { return std::int64_t{1700000000123}; }});
  ASSERT_TRUE(out.replaced);
  auto index = load_handle_index(tool_results_dir(root_));
  ASSERT_EQ(index.size(), 1u);
  const auto& h = index[0];
  EXPECT_EQ(h.tool, "mcp__github__list_issues");
  EXPECT_EQ(h.path.rfind(".mossvane/cache/tool-results/mcp-github-list-issues-1700000000123-", 0), 0u)
      << h.path;
  // 1700000000123 in hex is 18bcfe5687b.
  EXPECT_EQ(h.id.rfind("trh_18bcfe5687b_", 0), 0u) << h.id;
  EXPECT_EQ(h.bytes, 70000u);
  EXPECT_EQ(h.chars, 70000u);
  EXPECT_EQ(h.created_at, "2023-11-14T22:13:20Z");

  // The preview is capped at 8000 characters, far below the budget: 2 * 8000 / 3 is 5333 for the
  // head, and 2667 remain for the tail.
  const std::string expected =
      std::string(kOverflowNoticePrefix) + h.path + "` (handle: " + h.id +
      "; 70000 bytes, 70000 chars). Grep/Read this file \u2014 or pass handle " + h.id +
      " \u2014 do not re-run the same tool hoping for a longer dump.\n--- head ---\n" +
      result.substr(0, 5333) + "\n--- tail ---\n" + result.substr(70000 - 2667);
  EXPECT_EQ(out.text, expected);

  // The index file is pretty JSON with a final line feed, private to the operator.
  auto text = read_file(tool_results_dir(root_) / "index.json");
  // Fixes the two-space indent and "id" as the first field of an entry.
  EXPECT_EQ(text.rfind("{\n  \"handles\": [\n    {\n      \"id\": ", 0), 0u);
  EXPECT_EQ(text.back(), '\n');
  struct stat st;
  ASSERT_EQ(::stat((tool_results_dir(root_) / "index.json").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions. 0600 is checked for the index
  // here and for the payload below.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(payloads(root_)[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Two thirds of 1 rounds down to 0, so both parts are raised to one character; the "y" between
// them is not shown.
TEST_F(Budget, BudgetOfOneShowsFirstAndLastCharacter) {
  auto out = overflow_tool_result(root_, "Read", "xyz", 1);
  ASSERT_TRUE(out.replaced);
  EXPECT_NE(out.text.find("\n--- head ---\nx\n--- tail ---\nz"), std::string::npos);
}

// The slug shapes only the file name, and the index keeps the tool name as given. The rows cover
// an empty name, a name of nothing but separators, a non-ASCII letter next to a space, and dashes
// at the ends.
TEST_F(Budget, SlugsFollowTheToolName) {
  const std::pair<const char*, const char*> rows[] = {
      {"Read", "read-"},  {"", "tool-"}, {"__--!!", "tool-"}, {"Caf\xC3\xA9 Tool", "caf-tool-"},
      {"-a--b-", "a-b-"},
  };
  for (const auto& [tool, prefix] : rows) {
    auto out = overflow_tool_result(root_, tool, "long enough", 2);
    ASSERT_TRUE(out.replaced);
    auto index = load_handle_index(tool_results_dir(root_));
    // New entries are appended, so `back()` is the spill just made.
    ASSERT_FALSE(index.empty());
    auto name = fs::path(index.back().path).filename().string();
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << tool << " -> " << name;
    EXPECT_EQ(index.back().tool, tool);
  }
  auto out = overflow_tool_result(root_, std::string(60, 'X'), "long enough", 2);
  auto name = fs::path(load_handle_index(tool_results_dir(root_)).back().path).filename().string();
  // Sixty letters are cut to forty and made lower case; the dash that follows belongs to the file
  // name, not to the slug.
  EXPECT_EQ(name.rfind(std::string(40, 'x') + "-", 0), 0u) << name;
}

TEST_F(Budget, ANoticeLookingTextIsSpilledLikeAnyOther) {
  // Only the structural flag exempts a text; an output that merely starts
  // like a notice gets no pass.
  std::string imitation = std::string(kOverflowNoticePrefix) + letters(200);
  auto out = overflow_tool_result(root_, "WebFetch", imitation, 100);
  EXPECT_TRUE(out.replaced);
  EXPECT_EQ(payloads(root_).size(), 1u);
}

TEST_F(Budget, HandlesRoundTripThroughEveryAcceptedSpelling) {
  auto out = overflow_tool_result(root_, "Grep", letters(500), 10);
  auto id = load_handle_index(tool_results_dir(root_)).at(0).id;
  // Covers the bare handle, the prefix with and without a space, and backticks with spaces around
  // them or behind the prefix.
  for (const std::string& spelling :
       {id, "handle:" + id, "handle: " + id, "  `" + id + "`  ", "handle:`" + id + "`"}) {
    auto payload = resolve_tool_result_handle(root_, spelling);
    ASSERT_TRUE(payload) << spelling << ": " << payload.error().text();
    EXPECT_EQ(read_file(*payload), letters(500));
    auto arg = resolve_handle_argument(root_, spelling);
    EXPECT_EQ(arg.kind, HandleArgument::Kind::kPayload);
    EXPECT_EQ(arg.display_path, load_handle_index(tool_results_dir(root_)).at(0).path);
  }
  EXPECT_EQ(parse_tool_result_handle("trh_19a3c2f41b0_12").value(), "trh_19a3c2f41b0_12");
  // A dash is not an allowed character, and the start "trh_" is case-sensitive.
  EXPECT_FALSE(parse_tool_result_handle("trh_19a3-c2"));
  EXPECT_FALSE(parse_tool_result_handle("TRH_19a3c2f41b0_12"));
  EXPECT_FALSE(parse_tool_result_handle("trh"));
  // Nothing has to follow the start for the form to be right; whether such a handle exists is
  // decided by the index.
  EXPECT_TRUE(parse_tool_result_handle("trh_"));
  // 4 + 75 is 79 bytes, the longest accepted; 4 + 76 is 80 and refused.
  EXPECT_TRUE(parse_tool_result_handle("trh_" + std::string(75, 'a')));
  EXPECT_FALSE(parse_tool_result_handle("trh_" + std::string(76, 'a')));

  // An ordinary path is left to the caller.
  EXPECT_EQ(resolve_handle_argument(root_, "src/main.rs").kind, HandleArgument::Kind::kPath);
  auto not_handle = resolve_tool_result_handle(root_, "src/main.rs");
  ASSERT_FALSE(not_handle);
  EXPECT_EQ(not_handle.error().text(), "not a tool-result handle: src/main.rs");
}

// An unknown handle has no index entry, while an expired one has an entry without its file.
// `resolve_handle_argument` treats both as stale, so neither is tried as a path.
TEST_F(Budget, UnknownAndExpiredHandlesFail) {
  auto unknown = resolve_tool_result_handle(root_, "trh_1_1");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "unknown tool-result handle: trh_1_1");
  auto arg = resolve_handle_argument(root_, "handle: trh_1_1");
  EXPECT_EQ(arg.kind, HandleArgument::Kind::kStaleHandle);
  // The failure quotes the argument as typed, so the "handle: " of the input appears inside the
  // text.
  EXPECT_EQ(arg.failure,
            "unknown or expired tool-result handle: handle: trh_1_1. It is not a workspace file.");

  (void)overflow_tool_result(root_, "Read", letters(50), 10);
  auto entry = load_handle_index(tool_results_dir(root_)).at(0);
  // Only the payload goes; the entry stays in the index, which is what makes the handle expired
  // and not unknown.
  fs::remove(root_ / entry.path);
  auto expired = resolve_tool_result_handle(root_, entry.id);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().text(), "tool-result handle " + entry.id + " expired (payload missing at " +
                                        (root_ / entry.path).string() + ")");
  EXPECT_EQ(resolve_handle_argument(root_, entry.id).kind, HandleArgument::Kind::kStaleHandle);
}

TEST_F(Budget, AnIndexEntryCannotPointOutsideTheCache) {
  // A repository can ship its own index: a handle must never become a way
  // to read other files.
  tmp_.write("src/main.rs", "source");
  // The three entries try a workspace file outside the cache, an absolute path, and a path that
  // starts in the cache and leaves it again: its three ".." climb out of "tool-results", "cache"
  // and ".mossvane".
  tmp_.write(".mossvane/cache/tool-results/index.json",
             R"({"handles": [
  {"id": "trh_a_1", "tool": "x", "path": "src/main.rs", "bytes": 1, "chars": 1, "created_at": "z"},
  {"id": "trh_a_2", "tool": "x", "path": "/etc/passwd", "bytes": 1, "chars": 1, "created_at": "z"},
  {"id": "trh_a_3", "tool": "x", "path": ".mossvane/cache/tool-results/../../../src/main.rs", "bytes": 1, "chars": 1, "created_at": "z"}
]}
)");
  for (const char* id : {"trh_a_1", "trh_a_2", "trh_a_3"}) {
    auto r = resolve_tool_result_handle(root_, id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().text(),
              std::string("tool-result handle ") + id + " does not point into the tool-results cache");
  }
  // A payload that is a link to elsewhere is not served either.
  fs::create_symlink(root_ / "src/main.rs", tool_results_dir(root_) / "link.txt");
  tmp_.write(
      ".mossvane/cache/tool-results/index.json",
      R"({"handles": [{"id": "trh_b_1", "tool": "x", "path": ".mossvane/cache/tool-results/link.txt", "bytes": 1, "chars": 1, "created_at": "z"}]})");
  // The entry's path lies directly in the cache, so the path check passes; it is the check for a
  // regular file that refuses the link.
  EXPECT_FALSE(resolve_tool_result_handle(root_, "trh_b_1"));
}

TEST_F(Budget, IndexReaderIsAllOrNothing) {
  const fs::path dir = tool_results_dir(root_);
  fs::create_directories(dir);
  auto write_index = [&](const std::string& text) {
    tmp_.write(".mossvane/cache/tool-results/index.json", text);
  };
  EXPECT_TRUE(load_handle_index(dir).empty());  // missing
  // Valid JSON, but without a "handles" list.
  write_index("{}");
  EXPECT_TRUE(load_handle_index(dir).empty());
  write_index("not json");
  EXPECT_TRUE(load_handle_index(dir).empty());
  // The second entry lacks "created_at", which discards the complete first one as well.
  write_index(
      R"({"handles": [{"id": "trh_1", "tool": "t", "path": "p", "bytes": 1, "chars": 1, "created_at": "c"},
                              {"id": "trh_2", "tool": "t", "path": "p", "bytes": 1, "chars": 1}]})");
  EXPECT_TRUE(load_handle_index(dir).empty());
  // An unknown field does no harm; the entry still loads.
  write_index(
      R"({"handles": [{"id": "trh_1", "tool": "t", "path": "p", "bytes": 1, "chars": 1, "created_at": "c", "extra": 1}]})");
  ASSERT_EQ(load_handle_index(dir).size(), 1u);

  // A broken index counts as empty; the next spill starts a fresh one and
  // keeps the broken one aside instead of writing over it.
  write_index("garbage");
  (void)overflow_tool_result(root_, "Read", letters(50), 10);
  EXPECT_EQ(load_handle_index(dir).size(), 1u);
  EXPECT_EQ(tmp_.read(".mossvane/cache/tool-results/index.json.bad"), "garbage");
  // A readable index is never set aside.
  (void)overflow_tool_result(root_, "Read", letters(50), 10);
  EXPECT_EQ(load_handle_index(dir).size(), 2u);
  // The second spill found an index it could read, so it added to it and made no further ".bad"
  // file.
  EXPECT_FALSE(fs::exists(dir / "index.json.bad.1"));
}

// Each text is longer than the budget of 3, so all 257 calls spill. The last one pushes the list
// over 256, which removes the first handle together with its payload.
TEST_F(Budget, PruningKeepsTheNewest256AndDeletesTheirPayloads) {
  std::vector<std::string> ids;
  for (int i = 0; i < 257; ++i) {
    (void)overflow_tool_result(root_, "Read", "spill number " + std::to_string(i), 3);
    ids.push_back(load_handle_index(tool_results_dir(root_)).back().id);
  }
  auto index = load_handle_index(tool_results_dir(root_));
  ASSERT_EQ(index.size(), 256u);
  EXPECT_EQ(index.front().id, ids[1]);
  EXPECT_EQ(index.back().id, ids[256]);
  EXPECT_FALSE(resolve_tool_result_handle(root_, ids[0]));
  EXPECT_TRUE(resolve_tool_result_handle(root_, ids[1]));
  // Equal to the number of handles, so pruning left no payload behind without an entry.
  EXPECT_EQ(payloads(root_).size(), 256u);
}

// The prepared index is exactly full, with "keep.txt" as its oldest entry. One spill makes 257 and
// prunes that entry, but its path is not in the cache folder, so the file must survive.
TEST_F(Budget, PruningNeverDeletesFilesOutsideTheCache) {
  tmp_.write("keep.txt", "precious");
  std::string handles = "{\"handles\": [";
  handles +=
      R"({"id": "trh_x_0", "tool": "x", "path": "keep.txt", "bytes": 1, "chars": 1, "created_at": "z"})";
  for (int i = 1; i < 256; ++i) {
    handles += R"(, {"id": "trh_x_)" + std::to_string(i) +
               R"(", "tool": "x", "path": "nowhere.txt", "bytes": 1, "chars": 1, "created_at": "z"})";
  }
  handles += "]}";
  tmp_.write(".mossvane/cache/tool-results/index.json", handles);
  (void)overflow_tool_result(root_, "Read", letters(50), 10);
  EXPECT_EQ(load_handle_index(tool_results_dir(root_)).size(), 256u);
  EXPECT_EQ(tmp_.read("keep.txt"), "precious");
}

// With ".mossvane/cache" a plain file, the folder below it cannot be made, so the result is cut
// before any payload is opened.
TEST_F(Budget, AFailedPayloadWriteCutsToTheBudget) {
  // A file where the cache folder should be.
  tmp_.write(".mossvane/cache", "in the way");
  const std::string result = letters(1000);
  auto out = overflow_tool_result(root_, "Read", result, 400);
  ASSERT_TRUE(out.replaced);
  // Here the limit covers the note and both marks as well as the shown text.
  EXPECT_LE(utf8_count(out.text), 400u);
  EXPECT_EQ(
      out.text.rfind("[note: this result has 1000 chars, over the model-visible budget of 400, and could "
                     "not be stored in full (",
                     0),
      0u)
      << out.text;
  EXPECT_NE(out.text.find("\n--- head ---\nabc"), std::string::npos);
  auto tail_mark = out.text.find("\n--- tail ---\n");
  ASSERT_NE(tail_mark, std::string::npos);
  // 14 is the length of the tail mark. What follows it must be the same text as the end of the
  // result, however long the note turned out to be.
  EXPECT_EQ(result.substr(result.size() - (out.text.size() - tail_mark - 14)),
            out.text.substr(tail_mark + 14));

  // A budget too small for the note still holds.
  auto tiny = overflow_tool_result(root_, "Read", result, 5);
  EXPECT_EQ(tiny.text, "abcde");
}

// The state folder is checked before anything is created, so the target of the link stays empty
// and the result comes back cut with a note.
TEST_F(Budget, AStateFolderThatIsALinkIsNotUsed) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / ".mossvane");
  auto out = overflow_tool_result(root_, "Read", letters(1000), 400);
  ASSERT_TRUE(out.replaced);
  EXPECT_EQ(out.text.rfind("[note: ", 0), 0u);
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(Budget, AnUnwritableIndexLeavesTheHandleUnregistered) {
  // A folder named "index.json" can neither be read as an index nor replaced by one, while
  // payloads beside it can still be written.
  fs::create_directories(tool_results_dir(root_) / "index.json");  // a folder in its place
  auto out = overflow_tool_result(root_, "Read", letters(50), 10);
  ASSERT_TRUE(out.replaced);
  EXPECT_NE(out.text.find("(handle: unregistered; 50 bytes, 50 chars)"), std::string::npos);
  EXPECT_NE(out.text.find("or pass handle unregistered \u2014"), std::string::npos);
  // The payload is stored before the index is tried, so the full result remains available under
  // the path in the notice.
  EXPECT_EQ(payloads(root_).size(), 1u);
}

// Eight threads with ten spills each give 80 entries, below the limit of 256, so pruning cannot
// hide a lost one. A missing entry would mean that two threads changed the index from the same old
// copy.
TEST_F(Budget, ConcurrentSpillsKeepEveryEntry) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        (void)overflow_tool_result(root_, "Read", "thread " + std::to_string(t), 3);
    });
  }
  for (auto& th : threads) th.join();
  auto index = load_handle_index(tool_results_dir(root_));
  EXPECT_EQ(index.size(), 80u);
  std::set<std::string> ids;
  std::set<std::string> files;
  for (const auto& h : index) {
    ids.insert(h.id);
    files.insert(h.path);
  }
  // Many of these spills can share a millisecond, so it is the counter that keeps the handles and
  // file names apart.
  EXPECT_EQ(ids.size(), 80u);
  EXPECT_EQ(files.size(), 80u);
}

}  // namespace
}  // namespace mossvane
