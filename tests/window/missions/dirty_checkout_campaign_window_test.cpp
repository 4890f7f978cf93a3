// A serial campaign started on a checkout that holds the operator's
// uncommitted edit, in the real window: the conductor asks before its first
// mission runs there, and while it asks nothing is running, claimed or
// written; once the operator answers "Run here" each mission runs once, is
// told it works in the main checkout on branch feature-x, and the campaign
// ends ready for review with the operator's edit left as it was, in no
// commit of the campaign. The first mission's run first tries to complete
// the second mission, which depends on it: that is refused, telling the
// run which mission is its own, and the second mission stays open for its
// own run: while the run's next turn waits, the refusal is read in the
// chat and the board still shows both missions open, with no commit under
// the second one's name. The chat's campaign card, the Campaigns list and
// the mission board (its Done filter clicked on) show the final state on
// the screen. At 1200x800 and at the window's least size, where what is
// read stands inside the window, whole and apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "campaign_seed.hpp"
#include "file_contents.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;
namespace seed = mossvane::testing::campaign_seed;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

using mossvane::testing::ProbeBox;

// The helpers of this file, apart from those of its neighbours.
namespace dirty_checkout {

std::string describe(const std::string& name, const ProbeBox& b) {
  std::ostringstream s;
  s << '"' << name << "\" (" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
  return s.str();
}

bool overlap(const ProbeBox& a, const ProbeBox& b) {
  return a.x0 < b.x1 - 1 && b.x0 < a.x1 - 1 && a.y0 < b.y1 - 1 && b.y0 < a.y1 - 1;
}

bool within(const ProbeBox& inner, const ProbeBox& outer) {
  return inner.x0 >= outer.x0 - 1 && inner.x1 <= outer.x1 + 1 && inner.y0 >= outer.y0 - 1 &&
         inner.y1 <= outer.y1 + 1;
}

// At `moment`: each item of `names` is drawn inside the window, none lies
// over another, and no text drawn inside their joint box is cut at its
// frame or stands over another text.
void expect_whole_and_apart(const fs::path& out, const std::string& moment, const ProbeBox& window,
                            const std::vector<std::string>& names) {
  const auto boxes = read_probe_boxes(out / (moment + ".txt"));
  ASSERT_FALSE(boxes.empty()) << moment << ": no probe kept";
  ProbeBox joint{window.x1, window.y1, window.x0, window.y0};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto found = boxes.find(names[i]);
    if (found == boxes.end()) {
      ADD_FAILURE() << moment << ": " << names[i] << " is not drawn";
      continue;
    }
    const ProbeBox& a = found->second;
    EXPECT_TRUE(within(a, window)) << moment << ": " << describe(names[i], a) << " runs out of the window";
    joint = ProbeBox{std::min(joint.x0, a.x0), std::min(joint.y0, a.y0), std::max(joint.x1, a.x1),
                     std::max(joint.y1, a.y1)};
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      const auto other = boxes.find(names[j]);
      if (other != boxes.end() && overlap(a, other->second))
        ADD_FAILURE() << moment << ": " << describe(names[i], a) << " lies over "
                      << describe(names[j], other->second);
    }
  }
  std::vector<mossvane::testing::ProbeText> inside;
  for (const auto& text : read_probe_texts(out / (moment + ".txt"))) {
    const int cx = (text.box.x0 + text.box.x1) / 2;
    const int cy = (text.box.y0 + text.box.y1) / 2;
    if (cx >= joint.x0 && cx <= joint.x1 && cy >= joint.y0 && cy <= joint.y1) inside.push_back(text);
  }
  EXPECT_FALSE(inside.empty()) << moment << ": the probe listed no texts in " << describe("them", joint);
  for (const std::string& fault : probe_text_faults(inside)) ADD_FAILURE() << moment << ": " << fault;
}

// The one item whose name begins with `prefix` at `moment`, by name.
std::string item_named(const fs::path& out, const std::string& moment, const std::string& prefix) {
  for (const auto& [name, box] : read_probe_boxes(out / (moment + ".txt"))) {
    if (name.starts_with(prefix)) return name;
  }
  ADD_FAILURE() << moment << ": nothing drawn named " << prefix << "...";
  return prefix;
}

// At `moment`: the item `name` (a row of a list that scrolls) stands whole
// inside the view it is drawn in and inside the window, and no text drawn
// on it is cut or lies over another.
void expect_row_in_view(const fs::path& out, const std::string& moment, const ProbeBox& window,
                        const std::string& name) {
  std::istringstream lines(file_contents(out / (moment + ".txt")));
  std::optional<std::pair<ProbeBox, ProbeBox>> found;
  for (std::string line; !found && std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() < 11 || f[0] != name) continue;
    const auto at = [&](std::size_t i) { return static_cast<int>(std::stof(f[i])); };
    found.emplace(ProbeBox{at(1), at(2), at(3), at(4)}, ProbeBox{at(7), at(8), at(9), at(10)});
  }
  ASSERT_TRUE(found.has_value()) << moment << ": " << name << " is not drawn";
  const auto& [box, view] = *found;
  EXPECT_TRUE(within(box, view)) << moment << ": " << describe(name, box) << " is cut by "
                                 << describe("its view", view);
  EXPECT_TRUE(within(box, window)) << moment << ": " << describe(name, box) << " runs out of the window";
  std::vector<mossvane::testing::ProbeText> inside;
  for (const auto& text : read_probe_texts(out / (moment + ".txt"))) {
    const int cx = (text.box.x0 + text.box.x1) / 2;
    const int cy = (text.box.y0 + text.box.y1) / 2;
    if (cx >= box.x0 && cx <= box.x1 && cy >= box.y0 && cy <= box.y1) inside.push_back(text);
  }
  EXPECT_FALSE(inside.empty()) << moment << ": the probe listed no texts on " << name;
  for (const std::string& fault : probe_text_faults(inside)) ADD_FAILURE() << moment << ": " << fault;
}

}  // namespace dirty_checkout

struct SizeCase {
  const char* name;
  int width;
  int height;
};

class DirtyCheckoutCampaignWindow : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DirtyCheckoutCampaignWindow, TheFirstMissionAsksBeforeRunningInTheOperatorsEditsAndEachRunsOnce) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "tesseract");
  using namespace dirty_checkout;
  const SizeCase& size = GetParam();
  ScriptedModelServer server(mossvane::testing::LoopbackHttpServer::Options{});
  server.set_models({"scripted-model"});
  // The first mission's run names the second mission first.
  const mossvane::Json mixed_up = {{"mission_id", seed::kSecondId},
                                   {"evidence", mossvane::Json::array({"test -f two.txt passed"})}};
  server.push(ChatStream()
                  .tool_call(0, "call-mixed-up", "MissionComplete", mossvane::dump_json(mixed_up))
                  .finish("tool_calls")
                  .done());
  // Told which mission is its own, the run takes a while before it
  // completes that one: the moment the window is read at.
  const mossvane::Json own = {{"mission_id", seed::kFirstId},
                              {"evidence", mossvane::Json::array({"test -f one.txt passed"})}};
  server.push(ChatStream()
                  .stall(std::chrono::seconds(20))
                  .tool_call(0, "call-c-one.txt", "MissionComplete", mossvane::dump_json(own))
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("one.txt is in place.").finish("stop").done());
  seed::script_completion(server, seed::kSecondId, "two.txt", "two.txt is in place.");

  WindowFixture window;
  mossvane::testing::GitTestRepo& ws = window.project();
  seed::operators_branch(ws, false);
  seed::seed_two_files(ws);
  ASSERT_FALSE(HasFailure());
  // Isolation stays off, as it is by default: the missions run serially in
  // the operator's checkout.
  seed::connect(window, server);

  window.run("dirty_checkout_campaign_script.sh", {std::to_string(size.width), std::to_string(size.height)});
  const fs::path out = window.out();
  std::string heard;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
    heard += request.body + "\n----\n";
  ASSERT_FALSE(HasFatalFailure()) << heard.substr(heard.size() > 6000 ? heard.size() - 6000 : 0);

  // While the question waited: the operator had started the campaign, so
  // its record reads running, but no mission was claimed or completed and
  // nothing was written beside the operator's edit.
  const fs::path asked = out / "asked";
  EXPECT_EQ(file_contents(asked / "status.txt"), " M README.md\n");
  const std::optional<mossvane::Campaign> waiting = mossvane::find_campaign(asked, seed::kCampaignId);
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->status, mossvane::CampaignState::Running);
  std::string saved_then;
  if (fs::is_directory(asked / ".mossvane" / "sessions")) {
    for (const auto& entry : fs::directory_iterator(asked / ".mossvane" / "sessions"))
      saved_then += file_contents(entry.path());
  }
  EXPECT_EQ(saved_then.find("Campaign mission running"), std::string::npos) << "no mission run had started";
  for (const mossvane::Quest& q : mossvane::list_campaign_missions(asked, seed::kCampaignId)) {
    EXPECT_FALSE(q.claim.has_value()) << q.id;
    EXPECT_NE(q.status, mossvane::QuestStatus::Completed) << q.id;
  }

  // When the refusal was read: the second mission is open, its
  // dependency not done, and no commit carries its name; the board read
  // then showed both (finished missions are hidden there).
  for (const char* moment : {"refused", "refused-after"}) {
    const std::vector<mossvane::Quest> then = mossvane::list_campaign_missions(out / moment, seed::kCampaignId);
    EXPECT_EQ(then.size(), 2u) << moment;
    for (const mossvane::Quest& q : then) {
      EXPECT_NE(q.status, mossvane::QuestStatus::Completed) << moment << ": " << q.name;
    }
  }
  const std::string log_then = file_contents(out / "refused" / "log.txt");
  EXPECT_EQ(log_then.find("campaign("), std::string::npos) << log_then;
  const ProbeBox whole{0, 0, size.width, size.height};
  // The refusal, read in the chat: drawn whole inside its view and the
  // window, the text around it neither cut nor overlapping.
  {
    const std::vector<mossvane::testing::ProbeText> texts = read_probe_texts(out / "refused-chat.txt");
    const auto refusal = std::find_if(texts.begin(), texts.end(), [](const auto& t) {
      return t.words.starts_with("[error] MissionComplete refused");
    });
    ASSERT_NE(refusal, texts.end()) << "the refusal is not drawn";
    EXPECT_TRUE(within(refusal->box, refusal->clip) && within(refusal->box, whole))
        << describe("the refusal", refusal->box) << " in " << describe("its view", refusal->clip);
    EXPECT_NE(refusal->words.find(seed::kFirstId), std::string::npos) << refusal->words;
    std::vector<mossvane::testing::ProbeText> in_view;
    for (const auto& t : texts) {
      if (t.layer == refusal->layer && t.clip.x0 == refusal->clip.x0 && t.clip.y0 == refusal->clip.y0)
        in_view.push_back(t);
    }
    for (const std::string& fault : probe_text_faults(in_view)) ADD_FAILURE() << "refused-chat: " << fault;
  }
  expect_row_in_view(out, "refused-board-1", whole, "Mission row First file");
  expect_row_in_view(out, "refused-board-2", whole, "Mission row Second file");
  expect_whole_and_apart(out, "card-review", whole,
                         {item_named(out, "card-review", "campaign caption:"), "campaign state:review"});
  expect_whole_and_apart(out, "list-review", whole, {"Campaign card Two files"});
  expect_row_in_view(out, "board-done-1", whole, "Mission row First file");
  expect_row_in_view(out, "board-done-2", whole, "Mission row Second file");

  // Each mission ran once, told where it really works.
  std::string saved;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() == ".json") saved += file_contents(entry.path());
  }
  for (const char* name : {"First file", "Second file"}) {
    EXPECT_EQ(
        count_of(saved,
                 std::string("Campaign mission running in your main checkout on branch feature-x: ") + name),
        1u)
        << name << "\n"
        << saved.substr(0, 6000);
  }
  EXPECT_NE(heard.find("This is an autonomous run in the operator's main checkout on branch `feature-x`"),
            std::string::npos);
  // The mixed-up completion was refused with what the run can do instead.
  EXPECT_NE(heard.find(std::string("MissionComplete refused \u2014 this run holds mission ") +
                       seed::kFirstId + " (\\\"First file\\\"), not " + seed::kSecondId),
            std::string::npos)
      << heard.substr(heard.size() > 6000 ? heard.size() - 6000 : 0);
  EXPECT_EQ(heard.find("isolated git worktree"), std::string::npos);
  EXPECT_EQ(saved.find("didn't finalize its run"), std::string::npos)
      << "each mission finished on its first run";

  // The work landed beside the operator's edit, which is left as it was.
  EXPECT_EQ(ws.read("one.txt"), "one.txt from the mission\n");
  EXPECT_EQ(ws.read("two.txt"), "two.txt from the mission\n");
  EXPECT_EQ(ws.read("README.md"), "hello\nthe operator's own edit\n");
  EXPECT_EQ(ws.git({"rev-parse", "--abbrev-ref", "HEAD"}), "feature-x\n");
  // Each mission's commit holds its own file and nothing of the operator's:
  // their edit is still theirs, uncommitted.
  EXPECT_EQ(ws.git({"log", "--format=%s", "-3"}),
            "campaign(Two files): Second file\ncampaign(Two files): First file\nreadme\n");
  EXPECT_EQ(ws.git({"show", "--name-only", "--format=", "HEAD~1"}), "one.txt\n");
  EXPECT_EQ(ws.git({"show", "--name-only", "--format=", "HEAD"}), "two.txt\n");
  EXPECT_EQ(ws.git({"status", "--porcelain"}), " M README.md\n");
  EXPECT_NE(ws.git({"diff", "HEAD", "--", "README.md"}).find("+the operator's own edit"), std::string::npos);
  EXPECT_EQ(mossvane::find_campaign(ws.path(), seed::kCampaignId)->status,
            mossvane::CampaignState::ReadyForReview);
  // Done, and still on the board while their campaign waits for review.
  for (const mossvane::Quest& q : mossvane::list_campaign_missions(ws.path(), seed::kCampaignId)) {
    EXPECT_EQ(q.status, mossvane::QuestStatus::Completed) << q.id;
    EXPECT_FALSE(q.archived) << q.id;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DirtyCheckoutCampaignWindow,
                         ::testing::Values(SizeCase{"Default", 1200, 800}, SizeCase{"Least", 720, 540}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
