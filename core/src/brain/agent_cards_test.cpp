/*
 * Tests portrait lookup and the cards built from it, using real image files in temporary folders.
 * The tests follow the chain of sources from its end to its start: built-in portraits, the route
 * text, the icon file, then expression files. Pictures get different pixel sizes, so the size read
 * back from a data URL tells which file it came from. Others cover refused ids, scaling, the cache
 * and the JSON text.
 */
#include "brain/agent_cards.hpp"

#include <chrono>
#include <fstream>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "base/base64.hpp"
#include "roster/portraits.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";

// Creates missing parent folders first, because a fresh temporary folder has no avatars folder.
// The pixel values repeat every seven bytes from the given shade, so the image is not one flat
// colour.
void write_png(const fs::path& path, int width, int height, std::uint8_t shade) {
  fs::create_directories(path.parent_path());
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<std::uint8_t>(shade + (k % 7) * 3);
  ASSERT_NE(stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3), 0);
}

// The zero defaults stand for "not a readable JPEG", so a failed decode shows up as a wrong size
// in the comparison.
struct Size {
  int width = 0;
  int height = 0;
};

// The pixel size of the JPEG inside a data URL; 0 × 0 when it is not one.
Size data_url_size(const std::string& url) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (url.rfind(kJpegPrefix, 0) != 0) return {};
  auto bytes = base64_decode(std::string_view(url).substr(kJpegPrefix.size()));
  if (!bytes) return {};
  Size size;
  int channels = 0;
  // The image library recognises other formats too, so the first two bytes are checked to make
  // sure that the data really is a JPEG.
  if (bytes->size() < 3 || (*bytes)[0] != 0xFF || (*bytes)[1] != 0xD8) return {};  // JPEG start marker
  if (stbi_info_from_memory(bytes->data(), static_cast<int>(bytes->size()), &size.width, &size.height,
                            &channels) == 0) {
    return {};
  }
  return size;
}

// The generated id is replaced by a fixed one, so that file names and routes can be predicted.
Agent agent_with_id(const std::string& id, std::uint32_t runs = 0) {
  Agent agent = new_agent("Agent " + id, AgentClass::Scout, {});
  agent.id = id;
  agent.runs = runs;
  return agent;
}

TEST(BuiltinPortraits, SixDistinctSmallJpegs) {
  std::set<std::vector<std::uint8_t>> seen;
  for (std::string_view id : kDefaultAgentIds) {
    auto bytes = builtin_agent_portrait(id);
    ASSERT_TRUE(bytes.has_value()) << id;
    EXPECT_LT(bytes->size(), 12u * 1024) << id;
    int w = 0, h = 0, c = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes->data(), static_cast<int>(bytes->size()), &w, &h, &c, 3);
    ASSERT_NE(pixels, nullptr) << id;
    stbi_image_free(pixels);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 96);
    // Collecting whole images in a set makes duplicates collapse; six entries at the end mean that
    // all are different.
    seen.insert(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    // The same bytes every time: phones may cache them.
    EXPECT_EQ(builtin_agent_portrait(id)->data(), bytes->data());
  }
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(builtin_agent_portrait("agt_other"), std::nullopt);
  // Ids are matched with regard to case.
  EXPECT_EQ(builtin_agent_portrait("AGT_LEAD"), std::nullopt);
}

TEST(AgentCards, DefaultAgentWithoutFilesUsesItsBuiltInPortraitEverywhere) {
  TempDir dir;
  AgentCard card = roster_agent_view(dir.path(), agent_with_id("agt_lead"));
  // A built-in portrait has no expressions, so all four sources are the same text.
  const std::string expected = std::string(kJpegPrefix) + base64_encode(*builtin_agent_portrait("agt_lead"));
  EXPECT_EQ(card.avatar_url, expected);
  EXPECT_EQ(card.idle_avatar_url, expected);
  EXPECT_EQ(card.execute_avatar_url, expected);
  EXPECT_EQ(card.error_avatar_url, expected);
}

TEST(AgentCards, OtherAgentsFallBackToTheAvatarRoute) {
  TempDir dir;
  AgentCard card = roster_agent_view(dir.path(), agent_with_id("my agent~1"));
  // The space becomes %20, while "~" may stand unencoded in a URL.
  EXPECT_EQ(card.avatar_url, "/avatar/my%20agent~1");
  EXPECT_EQ(card.idle_avatar_url, "/avatar/my%20agent~1/idle");
  EXPECT_EQ(card.execute_avatar_url, "/avatar/my%20agent~1/execute");
  EXPECT_EQ(card.error_avatar_url, "/avatar/my%20agent~1/error");
  // Encoding works on UTF-8 bytes, so "é" becomes %C3%A9, and the slash inside the word becomes
  // %2F instead of starting a new segment.
  EXPECT_EQ(agent_avatar_src(dir.path(), "\xC3\xA9t\xC3\xA9", "dance/x"), "/avatar/%C3%A9t%C3%A9/dance%2Fx");
}

TEST(AgentCards, ExpressionsFallBackToTheIcon) {
  TempDir dir;
  write_png(*agent_icon_path(dir.path(), "agt_x"), 40, 40, 10);
  const std::string icon = agent_avatar_src(dir.path(), "agt_x", std::nullopt);
  // 40 pixels is below the 256 limit, so the size is kept and identifies the icon.
  EXPECT_EQ(data_url_size(icon).width, 40);
  EXPECT_EQ(agent_avatar_src(dir.path(), "agt_x", "execute"), icon);
  // A word outside the seven reads the icon too.
  EXPECT_EQ(agent_avatar_src(dir.path(), "agt_x", "dance"), icon);

  // A size of 30 by 20 cannot be confused with the square icon, so the check proves that the
  // expression file now wins.
  write_png(*agent_expression_path(dir.path(), "agt_x", "error"), 30, 20, 200);
  const std::string error = agent_avatar_src(dir.path(), "agt_x", "error");
  EXPECT_EQ(data_url_size(error).width, 30);
  EXPECT_EQ(data_url_size(error).height, 20);
}

TEST(AgentCards, AnUnknownWordWithoutFilesNamesTheWordInTheRoute) {
  TempDir dir;
  EXPECT_EQ(agent_avatar_src(dir.path(), "agt_x", "dance"), "/avatar/agt_x/dance");
  // An undecodable icon falls through as if it were missing.
  fs::create_directories(brain_dir(dir.path()) / "avatars");
  // The file exists and can be read but does not decode, which must lead on to the route just as a
  // missing file does.
  std::ofstream(*agent_icon_path(dir.path(), "agt_x")) << "not an image";
  EXPECT_EQ(agent_avatar_src(dir.path(), "agt_x", std::nullopt), "/avatar/agt_x");
}

TEST(AgentCards, IdsThatAreNotOneFileNameNeverReachTheDisk) {
  TempDir dir;
  // A picture where "avatars/../x-icon.png" would lead.
  write_png(brain_dir(dir.path()) / "x-icon.png", 10, 10, 50);
  // The length 3 is given for the id with a NUL inside, since a plain literal would end at the NUL
  // and test "a" instead. "\xFF" is not valid UTF-8.
  for (const std::string& id :
       std::vector<std::string>{"../x", "..", ".", "", "a/b", "a\\b", std::string("a\0b", 3), "\xFF"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(agent_icon_path(dir.path(), id), std::nullopt);
    EXPECT_EQ(agent_expression_path(dir.path(), id, "idle"), std::nullopt);
  }
  EXPECT_EQ(agent_expression_path(dir.path(), "agt_x", "../../x"), std::nullopt);
  // A refused id still gets a route: only the file lookup is skipped.
  EXPECT_EQ(agent_avatar_src(dir.path(), "../x", std::nullopt), "/avatar/..%2Fx");
  EXPECT_EQ(agent_avatar_src(dir.path(), "../x", "idle"), "/avatar/..%2Fx/idle");
  EXPECT_EQ(*agent_icon_path(dir.path(), "agt_x"), brain_dir(dir.path()) / "avatars" / "agt_x-icon.png");
  EXPECT_EQ(*agent_expression_path(dir.path(), "agt_x", "learn"),
            brain_dir(dir.path()) / "avatars" / "agt_x-learn.png");
}

TEST(AgentCards, ThumbnailsKeepTheAspectAndNeverEnlarge) {
  TempDir dir;
  write_png(dir / "wide.png", 1024, 512, 30);
  write_png(dir / "small.png", 100, 40, 90);
  write_png(dir / "tall.png", 3, 900, 90);
  // The longer side sets the scale: 1024 by 512 is divided by 4 and gives 256 by 128.
  EXPECT_EQ(data_url_size(*avatar_file_data_url(dir / "wide.png")).width, 256);
  EXPECT_EQ(data_url_size(*avatar_file_data_url(dir / "wide.png")).height, 128);
  // Both sides are below 256, so the picture keeps its size.
  EXPECT_EQ(data_url_size(*avatar_file_data_url(dir / "small.png")).width, 100);
  EXPECT_EQ(data_url_size(*avatar_file_data_url(dir / "small.png")).height, 40);
  // Scaling 900 down to 256 would leave 3 × 256 / 900, about 0.85 of a pixel, for the width; it
  // has to come out as 1, since an image cannot have width 0.
  EXPECT_EQ(data_url_size(*avatar_file_data_url(dir / "tall.png")).width, 1);
  EXPECT_EQ(data_url_size(*avatar_file_data_url(dir / "tall.png")).height, 256);
  EXPECT_EQ(avatar_file_data_url(dir / "missing.png"), std::nullopt);
  // A folder passes the existence check but cannot be read as a file.
  EXPECT_EQ(avatar_file_data_url(dir.path()), std::nullopt);
}

// The second write changes the picture, and the restored time hides that change from the cache.
// Moving the time by five seconds makes the stored entry stale, and the new width of 50 appears.
TEST(AgentCards, TheCacheFollowsTheModificationSecond) {
  TempDir dir;
  const fs::path file = dir / "icon.png";
  write_png(file, 20, 20, 0);
  const auto stamp = fs::last_write_time(file);
  const std::string first = *avatar_file_data_url(file);
  write_png(file, 50, 10, 0);
  fs::last_write_time(file, stamp);
  // Same second: the cached picture is still given.
  EXPECT_EQ(*avatar_file_data_url(file), first);
  fs::last_write_time(file, stamp + std::chrono::seconds(5));
  EXPECT_EQ(data_url_size(*avatar_file_data_url(file)).width, 50);
}

// The bytes 0x00002710 are 10000. No pixel data follows the header, so this error text can only
// come from the declared size, not from a failed decode.
TEST(AgentCards, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  // A PNG signature and header chunk declaring 10000 × 10000 pixels.
  const std::vector<std::uint8_t> png = {0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00,
                                         0x0D, 'I',  'H',  'D',  'R',  0x00, 0x00, 0x27, 0x10, 0x00, 0x00,
                                         0x27, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  auto url = encode_portrait_thumbnail(png, 256, 70);
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error().text(), "image is too large to decode");
  EXPECT_FALSE(encode_portrait_thumbnail(std::vector<std::uint8_t>{1, 2, 3}, 256, 70).has_value());
}

TEST(AgentCards, AgentCardAndPhoneViewDiffer) {
  TempDir dir;
  // Three runs give level 2 and a bar of one sixth, written as 0.16666667 in the JSON below.
  Agent agent = agent_with_id("agt_x", 3);
  AgentCard card = agent_card(dir.path(), agent);
  EXPECT_EQ(card.avatar_url, "/avatar/agt_x/idle");
  EXPECT_EQ(card.idle_avatar_url, "/avatar/agt_x/idle");
  // The panel's card leaves these two empty, while the phone view further down fills them.
  EXPECT_EQ(card.execute_avatar_url, "");
  EXPECT_EQ(card.error_avatar_url, "");
  EXPECT_EQ(card.agent_class, "scout");
  EXPECT_EQ(card.level, 2u);

  // The text already in the string must survive, because the writer appends.
  std::string json = "prefix:";
  write_roster_entry_json(card, json);
  EXPECT_EQ(json,
            R"(prefix:{"id":"agt_x","displayName":"Agent agt_x","class":"scout","color":"#e06ad1","level":2,)"
            R"("bar":0.16666667,"avatarUrl":"/avatar/agt_x/idle","idleAvatarUrl":"/avatar/agt_x/idle",)"
            R"("executeAvatarUrl":"","errorAvatarUrl":""})");

  AgentCard view = roster_agent_view(dir.path(), agent);
  std::string view_json;
  write_roster_entry_json(view, view_json);
  EXPECT_EQ(view_json,
            R"({"id":"agt_x","displayName":"Agent agt_x","class":"scout","color":"#e06ad1","level":2,)"
            R"("bar":0.16666667,"avatarUrl":"/avatar/agt_x","idleAvatarUrl":"/avatar/agt_x/idle",)"
            R"("executeAvatarUrl":"/avatar/agt_x/execute","errorAvatarUrl":"/avatar/agt_x/error"})");
}

TEST(AgentCards, LevelComesFromLoadoutSkills) {
  TempDir dir;
  // The folder must exist first, since opening an output stream does not create it.
  fs::create_directories(brain_dir(dir.path()));
  std::ofstream(brain_dir(dir.path()) / "skills.json") << R"({"skills":[["recon","Recon",4,0,338,0.3,0.0]]})";
  // With no runs, the level 4 can only come from the loadout skill, and the bar stays at 0 because
  // it follows runs alone.
  Agent agent = agent_with_id("agt_x", 0);
  agent.loadout = {"recon"};
  AgentCard card = agent_card(dir.path(), agent);
  EXPECT_EQ(card.level, 4u);
  EXPECT_EQ(card.bar, 0.0f);
}

}  // namespace
}  // namespace mossvane
