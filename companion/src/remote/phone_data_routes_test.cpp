/*
 * Drives the data routes over real HTTP: a companion server runs in the test process, and a
 * temporary workspace supplies the files it reads. The fixture saves a roster but leaves the
 * workspace closed, so a test can look at the replies without one before it opens it. Tests of the
 * token routes either pair a phone or switch the auth requirement off first; the avatar test does
 * neither.
 */
#include "remote/phone_data_routes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "brain/achievements.hpp"
#include "brain/agent_cards.hpp"
#include "net/http_client.hpp"
#include "remote/phone_test_support.hpp"
#include "roster/portraits.hpp"
#include "roster/roster.hpp"
#include "sessions/prompt_drafts.hpp"
#include "temp_dir.hpp"

namespace mossvane::companion {
namespace {

using phone_testing::Companion;

// Members are destroyed in reverse order: the client goes first, then the companion, and the
// directory it reads from last.
class PhoneDataRoutes : public ::testing::Test {
 protected:
  // Changes two things the roster test looks for: a run count of 5 on the first default agent, and
  // a seventh agent whose id holds spaces and so needs percent-encoding in URLs.
  PhoneDataRoutes() {
    std::vector<Agent> team = default_team();
    team[0].runs = 5;
    Agent custom = new_agent("My Bot", AgentClass::Engineer, {});
    custom.id = "agt my bot";
    team.push_back(custom);
    EXPECT_TRUE(save_agent_roster(workspace.path(), team));
  }

  // A failed send is recorded as a test failure and yields a blank response, so the checks after
  // it still run and no empty result is dereferenced.
  HttpResponse get(const std::string& target, const std::string& method = "GET") {
    HttpRequest request = HttpRequest::get(companion.base() + target);
    request.method = method;
    auto reply = client.send(request);
    EXPECT_TRUE(reply) << target;
    return reply ? *reply : HttpResponse{};
  }
  // Setting the root takes effect on the running server, with no restart between requests.
  void open_workspace() { companion.root->set(workspace.path()); }

  mossvane::testing::TempDir workspace;
  Companion companion;
  HttpClient client = *HttpClient::create();
};

// Returns the keys in the order the object holds them, so comparing the result checks the order of
// the reply as well as its content.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

TEST_F(PhoneDataRoutes, TokenRoutesRefuseUnpairedPhones) {
  open_workspace();
  const std::string token = companion.pair().first;
  // pair() yields the token and then the device id; revoking goes by the id, while the requests
  // below present the token.
  const auto [revoked, revoked_id] = companion.pair();
  ASSERT_TRUE(companion.auth->revoke_paired_device(revoked_id));
  for (const std::string route : {"/roster", "/progress", "/draft/7"}) {
    // Three ways to be unpaired: no token, a blank one, and one that was valid until its device
    // was revoked.
    for (const std::string& query : {std::string(), std::string("?token="), "?token=" + revoked}) {
      const HttpResponse reply = get(route + query);
      EXPECT_EQ(reply.status, 401) << route << query;
      EXPECT_EQ(reply.body, kPairFirstText);
      EXPECT_EQ(reply.header("content-type"), std::string(kPlainTextType));
    }
    // Only "not 401" can be asked of all three routes, because "/draft/7" passes the token check
    // and then answers 404 for want of a drafts file.
    EXPECT_NE(get(route + "?token=" + token).status, 401) << route;
  }
  (void)companion.auth->set_require_auth(false);
  EXPECT_EQ(get("/roster").status, 200);
  EXPECT_EQ(get("/progress").status, 200);
}

TEST_F(PhoneDataRoutes, RosterAndProgressWithoutAWorkspace) {
  (void)companion.auth->set_require_auth(false);
  const HttpResponse roster = get("/roster");
  // The exact body is compared: no workspace means an empty list, not an error.
  EXPECT_EQ(roster.body, R"({"agents":[]})");
  EXPECT_EQ(roster.header("content-type"), "application/json");
  EXPECT_EQ(roster.header("cache-control"), std::nullopt);

  auto progress = parse_json(get("/progress").body);
  ASSERT_TRUE(progress);
  EXPECT_EQ(keys_of(*progress), (std::vector<std::string>{"stats", "achievements"}));
  EXPECT_EQ(
      keys_of((*progress)["stats"]),
      (std::vector<std::string>{"changesTotal", "features", "fixes", "refactors", "docs", "missionsCompleted",
                                "levelUps", "memories", "skills", "brainLevel", "topSkillLevel",
                                "peakReliability", "dayStreak", "onboardingDone", "activeDays"}));
  // This holds onboardingDone to being a number as well, since a JSON false does not compare equal
  // to 0.
  for (const auto& item : (*progress)["stats"].items()) EXPECT_EQ(item.value(), 0) << item.key();
  // A float 0.0 equals the integer 0 in the loop above, so the float type of this field needs a
  // check of its own.
  EXPECT_TRUE((*progress)["stats"]["peakReliability"].is_number_float());
  EXPECT_EQ((*progress)["achievements"], Json::array());
}

TEST_F(PhoneDataRoutes, RosterAndProgressOfTheOpenWorkspace) {
  (void)companion.auth->set_require_auth(false);
  open_workspace();
  auto roster = parse_json(get("/roster").body);
  ASSERT_TRUE(roster);
  const Json& agents = (*roster)["agents"];
  // Six default agents and the custom one added by the fixture, which therefore sits at index 6.
  ASSERT_EQ(agents.size(), 7u);
  EXPECT_EQ(keys_of(agents[0]), (std::vector<std::string>{
                                    "id", "displayName", "class", "color", "level", "bar", "avatarUrl",
                                    "idleAvatarUrl", "executeAvatarUrl", "errorAvatarUrl", "sigil", "runs"}));
  EXPECT_EQ(agents[0]["id"], "agt_lead");
  EXPECT_EQ(agents[0]["runs"], 5);
  // A default agent's portrait travels inside the roster as a data URL, while the custom agent,
  // which has no built-in picture, gets a route to fetch, its spaces written as %20.
  EXPECT_TRUE(agents[0]["avatarUrl"].get<std::string>().starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(agents[6]["runs"], 0);
  EXPECT_GE(agents[6]["level"].get<int>(), 1);
  EXPECT_EQ(agents[6]["avatarUrl"], "/avatar/agt%20my%20bot");
  EXPECT_EQ(agents[6]["errorAvatarUrl"], "/avatar/agt%20my%20bot/error");
  // The expected sigil is read back from the saved roster, so the test does not depend on how one
  // is chosen.
  EXPECT_EQ(agents[6]["sigil"], load_agent_roster(workspace.path())[6].sigil);

  auto progress = parse_json(get("/progress").body);
  ASSERT_TRUE(progress);
  const Json& achievements = (*progress)["achievements"];
  // The reply lists the whole achievement table, not just what has been earned; the first entry is
  // still unearned and has a null date.
  ASSERT_EQ(achievements.size(), achievement_table().size());
  EXPECT_EQ(achievements[0]["id"], std::string(achievement_table()[0].id));
  EXPECT_EQ(keys_of(achievements[0]),
            (std::vector<std::string>{"id", "title", "desc", "iconKey", "value", "tiersReached", "totalTiers",
                                      "tierLabel", "nextThreshold", "earnedAt"}));
  EXPECT_TRUE(achievements[0]["earnedAt"].is_null());
}

TEST_F(PhoneDataRoutes, Drafts) {
  (void)companion.auth->set_require_auth(false);
  EXPECT_EQ(get("/draft/7").status, 404);  // no workspace
  open_workspace();
  EXPECT_EQ(get("/draft/7").status, 404);  // no file
  // Mixes usable drafts with entries the handler must pass over: a bare string, an id stored as
  // text and an id stored as a float. Id 7 appears twice to show which one wins.
  workspace.write(".mossvane/prompt-drafts.json", R"([
    {"id": 3, "text": "three", "images": ["data:a"], "documents": []},
    "not a draft",
    {"id": "5", "text": "id as text"},
    {"id": 5.0, "text": "id as float"},
    {"id": 7, "text": 42},
    {"id": 7, "text": "second seven", "images": []},
    {"id": 8, "text": "no images"},
    {"id": 9, "text": "odd images", "images": {"x": 1}}
  ])");
  // Id 5 is 404 because neither "5" nor 5.0 counts as the integer 5. Id 7 answers from its first
  // entry, whose text 42 is replaced by an empty string. The last target is 2^64, one more than an
  // id can hold.
  const struct {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/draft/3", 200, R"({"id":3,"text":"three","images":["data:a"]})"},
      {"/draft/+3", 200, R"({"id":3,"text":"three","images":["data:a"]})"},
      {"/draft/7", 200, R"({"id":7,"text":"","images":[]})"},
      {"/draft/8", 200, R"({"id":8,"text":"no images","images":[]})"},
      {"/draft/9", 200, R"({"id":9,"text":"odd images","images":{"x":1}})"},
      {"/draft/5", 404, ""},
      {"/draft/4", 404, ""},
      {"/draft/abc", 400, ""},
      {"/draft/-3", 400, ""},
      {"/draft/18446744073709551616", 400, ""},
  };
  for (const auto& c : cases) {
    const HttpResponse reply = get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    // The bodies of the 400 replies are not compared, so their rows leave the text blank.
    if (c.status == 200) {
      EXPECT_EQ(reply.body, c.body) << c.target;
      EXPECT_EQ(reply.header("cache-control"), "no-store");
    } else if (c.status == 404) {
      EXPECT_EQ(reply.body, "");
    }
  }
  // Valid JSON of the wrong shape, an object where an array is expected, is treated like a missing
  // draft.
  workspace.write(".mossvane/prompt-drafts.json", R"({"id": 3})");
  EXPECT_EQ(get("/draft/3").status, 404);
}

// Auth stays on here and the requests carry no token, so the 200 replies also show that this route
// asks for none.
TEST_F(PhoneDataRoutes, Avatars) {
  EXPECT_EQ(get("/avatar/agt_lead").status, 404);  // no workspace
  open_workspace();
  // A picture for an id that is not in the roster: the file exists, yet the request for it below
  // must answer 404.
  workspace.write(".mossvane/brain/avatars/ghost-icon.png", "ghost");
  const std::string custom_icon = "our own icon bytes";
  // The icon path includes the workspace directory, while write() is given paths inside it, so the
  // leading part is taken off first.
  workspace.write(
      agent_icon_path(workspace.path(), "agt my bot")->lexically_relative(workspace.path()).string(),
      custom_icon);
  const auto lead = builtin_agent_portrait("agt_lead");
  ASSERT_TRUE(lead);
  const std::string lead_jpeg(lead->begin(), lead->end());
  // "execute" has no stored file and falls back to the built-in picture, but the custom agent's
  // "idle" does not fall back to its stored icon. Ids are case-sensitive. The %FF row is refused
  // while the URL is decoded, as the avatar handler itself has no 400 reply.
  const struct {
    std::string target;
    int status;
    std::string type;
    std::string body;
  } cases[] = {
      {"/avatar/agt_lead", 200, "image/jpeg", lead_jpeg},
      {"/avatar/agt_lead/execute", 200, "image/jpeg", lead_jpeg},
      {"/avatar/agt_lead/smiling", 404, "", ""},
      {"/avatar/AGT_LEAD", 404, "", ""},
      {"/avatar/ghost", 404, "", ""},
      {"/avatar/agt%20my%20bot", 200, "image/png", custom_icon},
      {"/avatar/agt%20my%20bot/idle", 404, "", ""},
      {"/avatar/agt%FF", 400, "text/plain; charset=utf-8", "Invalid URL: a path segment is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    const HttpResponse reply = get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.header("content-type").value_or(""), c.type) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    EXPECT_EQ(reply.header("cache-control"), std::nullopt);
  }
}

TEST_F(PhoneDataRoutes, MethodsAndHead) {
  (void)companion.auth->set_require_auth(false);
  open_workspace();
  const HttpResponse post = get("/roster", "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("allow"), "GET,HEAD");
  EXPECT_EQ(post.body, "");
  EXPECT_EQ(get("/nowhere").status, 404);
  const HttpResponse full = get("/roster");
  // HEAD must announce the same type and length as GET, so its content-length is that of the full
  // roster although no body follows.
  const HttpResponse head = get("/roster", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("content-type"), full.header("content-type"));
  EXPECT_EQ(head.header("content-length"), full.header("content-length"));
}

}  // namespace
}  // namespace mossvane::companion
