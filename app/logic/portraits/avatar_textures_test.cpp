// Which picture the focused agent shows, and the loads behind the window's
// loader.
#include "portraits/avatar_textures.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <fstream>
#include <functional>
#include <set>

#include "config_sandbox.hpp"
#include "temp_dir.hpp"
#include "widgets/portraits.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Answers from a list of what exists (by built-in key or by texture name)
// and records every name asked for; a texture's id is its place in the
// record, so a test can tell which name it came from.
class FakeLoader final : public AvatarTextureLoader {
 public:
  // Holds built-in keys such as "custom-icon", while `pending_names` below holds texture names
  // such as "agent-avatar-a-idle".
  std::set<std::string> keys;
  std::set<std::string> pending_names;
  std::vector<std::string> asked;

  TextureLoad load_avatar_texture(const std::optional<fs::path>&, std::string_view key,
                                  const std::string& name) override {
    // Recorded before the outcome is decided, so misses and pending loads count as asked too, and
    // the index of this request is asked.size() - 1.
    asked.push_back(name);
    if (pending_names.contains(name)) return TextureLoad::pending();
    if (!keys.contains(std::string(key))) return TextureLoad::missing();
    return TextureLoad::loaded(TextureRef{asked.size() - 1, 4, 6});
  }
  // Works only for textures this loader handed out, as the id is used as an index into `asked`;
  // at() throws for any id beyond the record.
  std::string name_of(const std::optional<TextureRef>& texture) const {
    return texture ? asked.at(texture->id) : std::string("none");
  }
};

Agent agent_with_id(std::string id) {
  Agent agent;
  agent.id = std::move(id);
  agent.display_name = "Scout";
  return agent;
}

// The keys hold no "agt_scout-discovery", "-modify" or "-error", so those activities miss once and
// then find "agt_scout-idle" under a fallback name. Idle finds its own picture with the first
// request.
TEST(FocusedAgentAvatar, ABuiltInAgentWithNoFilesShowsItsIdlePictureForEveryActivity) {
  const struct {
    AvatarExpression activity;
    std::string name;
  } cases[] = {
      {AvatarExpression::Idle, "agent-avatar-agt_scout-idle"},
      {AvatarExpression::Discovery, "agent-avatar-agt_scout-idle-fallback-discovery"},
      {AvatarExpression::Modify, "agent-avatar-agt_scout-idle-fallback-modify"},
      {AvatarExpression::Error, "agent-avatar-agt_scout-idle-fallback-error"},
  };
  for (const auto& c : cases) {
    FakeLoader loader;
    loader.keys = {"agt_scout-idle", "agt_scout-icon"};
    ExpressionCache cache;
    const auto texture =
        focused_agent_avatar(cache, agent_with_id("agt_scout"), fs::path("/ws"), c.activity, loader);
    EXPECT_EQ(loader.name_of(texture), c.name);
    // The expression's own picture is looked for first.
    ASSERT_FALSE(loader.asked.empty());
    EXPECT_EQ(loader.asked.front().rfind("-fallback-"), std::string::npos);
    // The fallback is stored under the activity that was asked for, and the walk ends there, so
    // the other expressions leave no entry.
    EXPECT_EQ(cache.size(), 1u);
  }
}

TEST(FocusedAgentAvatar, AnAgentWithOnlyAnIconShowsTheIcon) {
  FakeLoader loader;
  loader.keys = {"custom-icon"};
  ExpressionCache cache;
  const auto texture =
      focused_agent_avatar(cache, agent_with_id("custom"), fs::path("/ws"), AvatarExpression::Recall, loader);
  EXPECT_EQ(loader.name_of(texture), "agent-avatar-custom");
  // The whole chain in order: the expression's own picture, the idle picture under its fallback
  // name, then the icon. All of it belongs to one expression, so the walk does not reach a second
  // one.
  EXPECT_EQ(loader.asked,
            (std::vector<std::string>{"agent-avatar-custom-recall",
                                      "agent-avatar-custom-idle-fallback-recall", "agent-avatar-custom"}));
}

TEST(FocusedAgentAvatar, MissesAreCachedSoTheNextFrameLoadsNothing) {
  FakeLoader loader;
  ExpressionCache cache;
  const auto agent = agent_with_id("agt_unknown");
  EXPECT_EQ(focused_agent_avatar(cache, agent, fs::path("/ws"), AvatarExpression::Execute, loader),
            std::nullopt);
  // With nothing to find, the walk goes through all seven expressions and stores an empty entry
  // for each.
  ASSERT_EQ(cache.size(), 7u);
  for (const auto& [key, texture] : cache) {
    EXPECT_TRUE(key.starts_with("agt_unknown:")) << key;
    EXPECT_EQ(texture, std::nullopt) << key;
  }
  EXPECT_TRUE(cache.contains("agt_unknown:execute"));
  EXPECT_TRUE(cache.contains("agt_unknown:error"));
  const std::size_t asked = loader.asked.size();
  // Idle asks for two names, its own and the icon, and the other six ask for three each, so 20
  // requests are made here.
  EXPECT_GT(asked, 7u);
  // Another activity only changes the order in which the same seven keys are looked up, so the
  // cached misses answer and the loader is left alone.
  EXPECT_EQ(focused_agent_avatar(cache, agent, fs::path("/ws"), AvatarExpression::Idle, loader),
            std::nullopt);
  EXPECT_EQ(loader.asked.size(), asked);
}

TEST(FocusedAgentAvatar, CachedEntriesDecideAndALoadOnItsWayKeepsNothing) {
  FakeLoader loader;
  // "a-learn" could be loaded, but the walk stops at the pending idle picture before it gets that
  // far.
  loader.keys = {"a-learn"};
  loader.pending_names = {"agent-avatar-a-idle"};
  ExpressionCache cache;
  const auto agent = agent_with_id("a");
  // Idle is still on its way: nothing shows and nothing is kept for it.
  EXPECT_EQ(focused_agent_avatar(cache, agent, fs::path("/ws"), AvatarExpression::Idle, loader),
            std::nullopt);
  // If the pending state were stored, the entry would read as a miss and idle would not be asked
  // for again.
  EXPECT_FALSE(cache.contains("a:idle"));
  loader.pending_names.clear();
  // A cached picture answers without the loader.
  cache["a:recall"] = TextureRef{99, 1, 1};
  const std::size_t asked = loader.asked.size();
  EXPECT_EQ(focused_agent_avatar(cache, agent, fs::path("/ws"), AvatarExpression::Recall, loader),
            (TextureRef{99, 1, 1}));
  EXPECT_EQ(loader.asked.size(), asked);
  // Without a root or an agent there is nothing to show or to load.
  EXPECT_EQ(focused_agent_avatar(cache, agent, std::nullopt, AvatarExpression::Learn, loader), std::nullopt);
  EXPECT_EQ(focused_agent_avatar(cache, std::nullopt, fs::path("/ws"), AvatarExpression::Learn, loader),
            std::nullopt);
  EXPECT_EQ(loader.asked.size(), asked);
}

// ---- decoding ----------------------------------------------------------------

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Each channel of each pixel is 200. The last argument of the writer is the length of a row in
// bytes, four per pixel.
std::string png_bytes(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 200);
  std::string out;
  stbi_write_png_to_func(append_bytes, &out, width, height, 4, pixels.data(), width * 4);
  return out;
}

// A PNG header that claims a canvas of `width` × `height` with no pixels.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  // Starts from a real 1 × 1 picture and overwrites the two sizes in its header; the checksum and
  // the pixel data stay as they were.
  std::string out = png_bytes(1, 1);
  const auto put = [&](std::size_t at, std::uint32_t v) {
    // PNG stores numbers with the highest byte first: 9000 is 0x2328 and is written as 00 00 23
    // 28.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  // The 8-byte signature is followed by the header chunk's 4-byte length and 4-byte type, so the
  // width begins at byte 16 and the height at byte 20.
  put(16, width);
  put(20, height);
  return out;
}

TEST(DecodeFirstImage, TheFirstCandidateThatDecodesElseTheBuiltInPicture) {
  testing::TempDir dir;
  // This file can be read but not decoded, which must move the search on to the next candidate
  // instead of ending it.
  dir.write("lead-idle.png", "not a picture");
  dir.write("lead-idle.jpg", png_bytes(3, 5));  // the content, not the name, tells the format
  auto image = decode_first_image({dir / "lead-idle.png", dir / "lead-idle.jpg"}, "agt_lead-idle", 4096);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 5);
  EXPECT_EQ(image->channels, 4);

  // Nothing on disk: the built-in picture of the key; no key, none.
  image = decode_first_image({dir / "missing.png"}, "agt_lead-idle", 4096);
  ASSERT_TRUE(image.has_value());
  // The built-in picture is two wide for three high. Comparing products avoids fixing its pixel
  // size in the test.
  EXPECT_EQ(image->width * 3, image->height * 2);
  EXPECT_EQ(decode_first_image({dir / "missing.png"}, "", 4096), std::nullopt);
  // A key without a built-in picture ends like an empty key, with no image.
  EXPECT_EQ(decode_first_image({dir / "missing.png"}, "agt_nobody-idle", 4096), std::nullopt);
}

TEST(DecodeFirstImage, AHugeDeclaredCanvasIsNotDecodedAndBothSidesFitTheCard) {
  testing::TempDir dir;
  dir.write("bomb.png", png_claiming(9000, 9000));  // 81 M pixels declared
  dir.write("wide.png", png_bytes(300, 60));
  // The empty key rules out a built-in picture, so a result could come only from the file itself.
  EXPECT_EQ(decode_first_image({dir / "bomb.png"}, "", 4096), std::nullopt);
  // The refused file does not end the search. The next one is scaled by min(100 / 300, 100 / 60),
  // one third, which turns 300 × 60 into 100 × 20.
  auto image = decode_first_image({dir / "bomb.png", dir / "wide.png"}, "", 100);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 100);
  EXPECT_EQ(image->height, 20);
}

// Runs each job at once and keeps its result until `drain`, as the logic
// pass would apply it a frame later.
template <class State>
struct InlineJobs {
  std::vector<std::function<void(State&)>> posted;
  bool refuse = false;
  // The returned callbacks hold a pointer to this object, so it must outlive them and stay where
  // it is.
  PanelJobs<State> jobs() {
    PanelJobs<State> jobs;
    jobs.spawn = [this](typename PanelJobs<State>::Job job) {
      // Refusing leaves the job unrun, which is how a caller sees a load that cannot start.
      if (refuse) return false;
      job();
      return true;
    };
    jobs.post = [this](typename PanelJobs<State>::Result result) { posted.push_back(std::move(result)); };
    return jobs;
  }
  void drain(State& state) {
    // The list is emptied before the results run, so anything posted meanwhile waits for the next
    // drain and cannot disturb the loop.
    auto batch = std::exchange(posted, {});
    for (auto& result : batch) result(state);
  }
};

TEST(AvatarLoads, ALoadIsPendingUntilItsResultArrivesAndIsAskedForOnce) {
  testing::TempDir dir;
  dir.write("a.png", png_bytes(2, 2));
  InlineJobs<AvatarLoads> runner;
  AvatarLoads loads;
  start_avatar_load(loads, runner.jobs(), {dir / "a.png"}, "", "pic-a");
  start_avatar_load(loads, runner.jobs(), {dir / "none.png"}, "", "pic-none");
  start_avatar_load(loads, runner.jobs(), {dir / "a.png"}, "", "pic-a");
  // Both jobs have already run, yet the names stay pending because their results are applied only
  // by the drain. The repeated "pic-a" was turned away, so two results wait, not three.
  EXPECT_EQ(loads.pending, (std::set<std::string>{"pic-a", "pic-none"}));
  EXPECT_EQ(runner.posted.size(), 2u);
  runner.drain(loads);
  EXPECT_TRUE(loads.pending.empty());
  ASSERT_TRUE(loads.decoded.contains("pic-a"));
  EXPECT_EQ(loads.decoded["pic-a"].width, 2);
  EXPECT_EQ(loads.missing, (std::set<std::string>{"pic-none"}));
  // A known miss is not looked for again, so no job runs and nothing is posted.
  start_avatar_load(loads, runner.jobs(), {dir / "none.png"}, "", "pic-none");
  EXPECT_TRUE(runner.posted.empty());

  // Forgotten outcomes are looked for again; results of before are dropped.
  start_avatar_load(loads, runner.jobs(), {dir / "a.png"}, "", "pic-b");
  // "pic-b" was started under generation 0 and its result is already waiting. Moving to generation
  // 1 makes the drain below drop it.
  forget_avatar_loads(loads, 1);
  runner.drain(loads);
  EXPECT_TRUE(loads.decoded.empty());
  EXPECT_TRUE(loads.missing.empty());

  // A load that cannot start is a miss, not a wait forever.
  runner.refuse = true;
  start_avatar_load(loads, runner.jobs(), {dir / "a.png"}, "", "pic-c");
  EXPECT_TRUE(loads.pending.empty());
  EXPECT_TRUE(loads.missing.contains("pic-c"));
}

TEST(PortraitSlotLoad, TheSlotsAreReadOnceAndAgainForEachNewRevision) {
  testing::ConfigSandbox sandbox;
  // The job asks portraits_dir_path() for its folder itself, so the test has to put its picture in
  // that same place.
  const auto dir = portraits_dir_path();
  ASSERT_TRUE(dir.has_value());
  fs::create_directories(*dir);
  { std::ofstream(*dir / "operator.png", std::ios::binary) << png_bytes(1000, 2000); }
  InlineJobs<PortraitSlotLoad> runner;
  PortraitSlotLoad load;
  EXPECT_TRUE(start_portrait_slot_load(load, runner.jobs(), 0, 4096));
  EXPECT_FALSE(start_portrait_slot_load(load, runner.jobs(), 0, 4096));  // on its way
  runner.drain(load);
  ASSERT_TRUE(load.ready.has_value());
  ASSERT_TRUE(load.ready->operator_file.has_value());
  // The height of 2000 comes down to 512, a scale of 0.256, which takes the width from 1000 to
  // 256.
  EXPECT_EQ(load.ready->operator_file->width, 256);
  EXPECT_EQ(load.ready->operator_file->height, 512);
  EXPECT_EQ(load.ready->agent_file, std::nullopt);
  ASSERT_TRUE(load.ready->operator_builtin.has_value());
  ASSERT_TRUE(load.ready->placeholder_builtin.has_value());
  EXPECT_EQ(load.ready->placeholder_builtin->width * 3, load.ready->placeholder_builtin->height * 2);
  EXPECT_FALSE(start_portrait_slot_load(load, runner.jobs(), 0, 4096));  // nothing changed
  // The drain cleared `busy` and 1 differs from the stored revision 0, so both conditions for a
  // new read hold.
  EXPECT_TRUE(start_portrait_slot_load(load, runner.jobs(), 1, 4096));
}

TEST(PortraitSlotLoad, PicturesKeepWithinTheCardsLimit) {
  testing::TempDir dir;
  dir.write("agent.png", png_bytes(2000, 400));
  const PortraitSlotImages images = read_portrait_slot_images(dir.path(), 1024);
  ASSERT_TRUE(images.agent_file.has_value());
  EXPECT_EQ(images.agent_file->width, 1024);
  // At a width of 1024 the 5:1 shape gives a height of 204.8, which is rounded down.
  EXPECT_EQ(images.agent_file->height, 204);
  EXPECT_EQ(images.operator_file, std::nullopt);
  EXPECT_EQ(read_portrait_slot_images(std::nullopt, 1024).agent_file, std::nullopt);
}

}  // namespace
}  // namespace mossvane
