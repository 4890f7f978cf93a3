// The campaigns the window tests seed. The two-mission campaign the
// campaign tests share: "Two files", whose "First file" writes one.txt and
// whose "Second file" (after it) writes two.txt, each through its verify
// gate, so a mission's run needs no file tool; the scripted turns of a run
// that completes its mission; and what the model server heard, for a
// failure to be read by. And a serial campaign waiting for its review,
// its work on main.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/missions.hpp"
#include "file_contents.hpp"
#include "git_repo.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace mossvane::testing::campaign_seed {

inline constexpr const char* kCampaignId = "qst_5e1f0000-1111-4222-8333-444444444444";
inline constexpr const char* kFirstId = "qst_5e1f0000-0000-4000-8000-000000000001";
inline constexpr const char* kSecondId = "qst_5e1f0000-0000-4000-8000-000000000002";
inline constexpr const char* kTitle = "Two files";

// The verify gate that writes `file` in the mission's checkout.
inline std::string writing_gate(const std::string& file) {
  return "printf '%s from the mission\\n' " + file + " > " + file;
}

inline Quest mission(const std::string& id, const std::string& name, const std::string& file,
                     std::vector<std::string> depends_on) {
  Quest q;
  q.id = id;
  q.name = name;
  q.description = "Write " + file;
  q.campaign_id = kCampaignId;
  q.depends_on = std::move(depends_on);
  q.verification_plan.push_back({"command", writing_gate(file)});
  q.created_at = now_rfc3339();
  return q;
}

// Saves the campaign, still to be started, and its two missions in `ws`.
inline void seed_two_files(const GitTestRepo& ws) {
  Campaign campaign;
  campaign.id = kCampaignId;
  campaign.title = kTitle;
  campaign.goal = "Add one.txt and two.txt";
  campaign.status = CampaignState::Planning;
  campaign.created_at = now_rfc3339();
  EXPECT_TRUE(save_campaigns(ws.path(), {campaign}));
  EXPECT_TRUE(upsert_mission(ws.path(), mission(kFirstId, "First file", "one.txt", {})));
  EXPECT_TRUE(upsert_mission(ws.path(), mission(kSecondId, "Second file", "two.txt", {kFirstId})));
}

inline constexpr const char* kTidyTitle = "Tidy the notes";

// A serial campaign "Tidy the notes", ready for review, whose one mission
// "Write the notes" is completed and left its work on main uncommitted:
// notes.txt, recorded as the campaign's own file.
inline void seed_tidied_notes_for_review(GitTestRepo& ws, const std::string& campaign_id,
                                         const std::string& mission_id) {
  ws.write("notes.txt", "tidied\n");
  EXPECT_TRUE(note_campaign_files(ws.path(), campaign_id, {"notes.txt"}).has_value());
  Campaign campaign;
  campaign.id = campaign_id;
  campaign.title = kTidyTitle;
  campaign.goal = "Notes in one file";
  campaign.status = CampaignState::ReadyForReview;
  campaign.approach = CampaignApproach::Serial;
  campaign.created_at = now_rfc3339();
  EXPECT_TRUE(save_campaigns(ws.path(), {campaign}));
  Quest mission;
  mission.id = mission_id;
  mission.name = "Write the notes";
  mission.description = "Write notes.txt";
  mission.campaign_id = campaign_id;
  mission.status = QuestStatus::Completed;
  mission.created_at = now_rfc3339();
  EXPECT_TRUE(upsert_mission(ws.path(), mission));
}

// The program commits the missions' work under this identity.
inline void commit_identity(const WindowFixture& window) {
  write_file_contents(window.home() / ".gitconfig",
                      "[user]\n\tname = Campaign Tester\n\temail = tester@example.invalid\n");
}

// The window talks to `server` and commits as the operator would; the
// operator drives campaigns themselves.
inline void connect(WindowFixture& window, const ScriptedModelServer& server) {
  commit_identity(window);
  window.setting("agent_handles_campaigns", false);
  window.connect_model(server, "scripted-model");
}

// The operator's checkout: README.md committed, a branch feature-x holding
// their own uncommitted edit of it and, when `untracked_notes`, their
// untracked notes.txt. Returns the branch's first commit.
inline std::string operators_branch(GitTestRepo& ws, bool untracked_notes) {
  ws.write(".gitignore", ".mossvane/\n");
  ws.write("README.md", "hello\n");
  ws.commit_all("readme");
  ws.git({"checkout", "-q", "-b", "feature-x"});
  const std::string base = ws.head();
  ws.write("README.md", "hello\nthe operator's own edit\n");
  if (untracked_notes) ws.write("notes.txt", "the operator's notes\n");
  return base;
}

// One run that completes mission `id` (whose gate writes `file`; an empty
// id names none, for the mission the run holds) and then says `summary`.
inline void script_completion(ScriptedModelServer& server, const std::string& id, const std::string& file,
                              const std::string& summary) {
  Json complete = Json::object();
  if (!id.empty()) complete["mission_id"] = id;
  complete["evidence"] = Json::array({"test -f " + file + " passed"});
  server.push(ChatStream()
                  .tool_call(0, "call-c-" + file, "MissionComplete", dump_json(complete))
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text(summary).finish("stop").done());
}

// The runs of both missions, one after the other, each completing its
// mission and then saying its summary.
inline void script_both_missions(ScriptedModelServer& server, const std::string& first_summary,
                                 const std::string& second_summary) {
  script_completion(server, kFirstId, "one.txt", first_summary);
  script_completion(server, kSecondId, "two.txt", second_summary);
}

// The agent's turns that plan "Two files" in the chat through CampaignPlan
// (its second mission after the first) and then say the plan waits for
// Start.
inline void script_planning(ScriptedModelServer& server) {
  const Json missions = Json::array({{{"name", "First file"},
                                      {"description", "Write one.txt"},
                                      {"verify_command", writing_gate("one.txt")}},
                                     {{"name", "Second file"},
                                      {"description", "Write two.txt"},
                                      {"verify_command", writing_gate("two.txt")},
                                      {"depends_on", Json::array({0})}}});
  const Json plan = {{"title", kTitle}, {"goal", "Add one.txt and two.txt"}, {"missions", missions}};
  server.push(
      ChatStream().tool_call(0, "call-plan", "CampaignPlan", dump_json(plan)).finish("tool_calls").done());
  server.push(
      ChatStream().text("The plan is laid out; press Start when you want it run.").finish("stop").done());
}

// One mission of a campaign the agent plans: its name and the file its
// verify gate writes.
struct PlannedMission {
  std::string name;
  std::string file;
};

// The agent's turns that plan campaign `title` in the chat through
// CampaignPlan, its missions one after the other (each after the one
// before it), and then say the plan of `title` waits for Start.
inline void script_plan(ScriptedModelServer& server, const std::string& title, const std::string& goal,
                        const std::vector<PlannedMission>& missions) {
  Json planned = Json::array();
  for (std::size_t i = 0; i < missions.size(); ++i) {
    Json m = {{"name", missions[i].name},
              {"description", "Write " + missions[i].file},
              {"verify_command", writing_gate(missions[i].file)}};
    if (i > 0) m["depends_on"] = Json::array({i - 1});
    planned.push_back(std::move(m));
  }
  const Json plan = {{"title", title}, {"goal", goal}, {"missions", std::move(planned)}};
  server.push(ChatStream()
                  .tool_call(0, "call-plan-" + title, "CampaignPlan", dump_json(plan))
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream()
                  .text("The plan of " + title + " is laid out; press Start when you want it run.")
                  .finish("stop")
                  .done());
}

// Every saved chat of the project, one after the other.
inline std::string saved_chats(const GitTestRepo& ws) {
  std::string saved;
  for (const auto& entry : std::filesystem::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() == ".json") saved += file_contents(entry.path());
  }
  return saved;
}

// A campaign of "Two files" run in worktrees, each run saying `first` and
// `second`: the chat (`saved`) holds both merge notes and the review
// announcement, each mission finished on its first run, and the campaign's
// integration branch holds both missions' commits and merges.
inline void expect_both_merged_into_integration(const GitTestRepo& ws, const std::string& saved,
                                                const std::string& first, const std::string& second) {
  EXPECT_NE(saved.find("\xE2\x86\x92 First file \xE2\x80\x94 " + first), std::string::npos)
      << saved.substr(0, 6000);
  EXPECT_NE(saved.find("\xE2\x86\x92 Second file \xE2\x80\x94 " + second), std::string::npos)
      << saved.substr(0, 6000);
  EXPECT_NE(saved.find("Campaign ready for review \xE2\x80\x94 "), std::string::npos);
  EXPECT_EQ(saved.find("didn't finalize its run"), std::string::npos)
      << "each mission finished on its first run";
  const std::string branches = ws.git({"for-each-ref", "--format=%(refname:short)", "refs/heads/mossvane/"});
  std::string integration;
  std::istringstream lines(branches);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("campaign-") != std::string::npos) integration = line;
  }
  ASSERT_FALSE(integration.empty()) << branches;
  const std::string subjects = ws.git({"log", "--format=%s", integration});
  for (const char* subject :
       {"campaign: merge mission \"First file\"", "campaign: merge mission \"Second file\"",
        "campaign mission: First file", "campaign mission: Second file"})
    EXPECT_NE(subjects.find(subject), std::string::npos) << subject << " in\n" << subjects;
  EXPECT_EQ(ws.git({"show", integration + ":one.txt"}), "one.txt from the mission\n");
  EXPECT_EQ(ws.git({"show", integration + ":two.txt"}), "two.txt from the mission\n");
}

// A patch without its "index" lines, whose blob ids say nothing here.
inline std::string without_index_lines(const std::string& patch) {
  std::string out;
  std::istringstream lines(patch);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("index ")) out += line + "\n";
  }
  return out;
}

// The last `tail` bytes of every request the model server heard.
inline std::string heard(const ScriptedModelServer& server, std::size_t tail = 2000) {
  std::string out;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
    out += request.body.substr(request.body.size() > tail ? request.body.size() - tail : 0) + "\n----\n";
  return out;
}

}  // namespace mossvane::testing::campaign_seed
