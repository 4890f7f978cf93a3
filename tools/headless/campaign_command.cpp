// Campaigns and mission completion from the command line.
#include "campaign_command.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/campaign_draft.hpp"
#include "brain/campaign_ship.hpp"
#include "brain/closeout_review.hpp"
#include "brain/mission_follow_up.hpp"
#include "brain/missions.hpp"
#include "brain/outcome_credit.hpp"
#include "brain/quest_store.hpp"
#include "command_output.hpp"
#include "git/worktree.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane::headless {

namespace fs = std::filesystem;

const char* const kCampaignUsage =
    "  campaign    campaigns of a workspace\n"
    "              campaign list --workspace DIR\n"
    "              campaign create --draft FILE [--start] --workspace DIR\n"
    "              campaign advance ID --workspace DIR\n"
    "              campaign ship ID [--verify CMD] --workspace DIR\n"
    "              FILE holds {\"title\", \"goal\", \"missions\": [{\"name\", \"description\",\n"
    "              \"verify_command\", \"depends_on\": [0-based positions]}]}\n"
    "  mission     mission complete ID --workspace DIR: completes the mission with its\n"
    "              outcome credit, then advances or ships its campaign\n";

namespace {

// Filled by parse_args for both commands. After a successful parse the workspace is set, which is
// why callers dereference it without a test. Whether draft, verify or start matters is decided by
// the verb; the parser accepts them for any.
struct Args {
  std::optional<fs::path> workspace;
  std::optional<std::string> draft;
  std::optional<std::string> verify;
  bool start = false;
  std::vector<std::string> positional;
};

void print(const std::string& text) { print_text(text); }

// Returns the text of the first problem, or nullopt when the arguments are fine. On a problem args
// may be partly filled, so callers must stop there.
std::optional<std::string> parse_args(int argc, char** argv, Args& args) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the argument after an option by advancing the loop's own i, captured by reference. In
    // "--draft plan.json c1" the call moves i onto plan.json, so the next round sees c1 as a
    // positional word. At the end of the list it returns nullopt and leaves i alone.
    auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      (void)what;
      return std::string(argv[++i]);
    };
    if (arg == "--workspace") {
      auto v = value("--workspace");
      if (!v) return "--workspace needs a folder";
      std::error_code ec;
      fs::path root = fs::absolute(*v, ec);
      // If the absolute path cannot be formed, the path as typed is normalized instead.
      args.workspace = (ec ? fs::path(*v) : root).lexically_normal();
    } else if (arg == "--draft") {
      args.draft = value("--draft");
      if (!args.draft) return "--draft needs a file";
    } else if (arg == "--verify") {
      args.verify = value("--verify");
      if (!args.verify) return "--verify needs a command";
    } else if (arg == "--start") {
      args.start = true;
    } else if (arg.starts_with("--")) {
      return "unknown option '" + std::string(arg) + "'";
    } else {
      args.positional.emplace_back(arg);
    }
  }
  if (!args.workspace) return "--workspace is required";
  // A trailing separator leaves an empty last component, so "/a/c/" is reduced to "/a/c" and both
  // spellings name the workspace in the same way.
  if (args.workspace->has_filename() == false && args.workspace->has_parent_path())
    args.workspace = args.workspace->parent_path();
  return std::nullopt;
}

// A workspace must already be a folder: nothing is made in a mistyped path.
bool workspace_is_folder(const fs::path& root) {
  std::error_code ec;
  if (fs::is_directory(root, ec)) return true;
  std::fprintf(stderr, "%s is not an existing folder\n", root.string().c_str());
  return false;
}

// This command is the conductor of a campaign in this checkout, and no run
// of the program records what the missions change here. What the checkout
// holds changed when a mission is handed out, and no mission made, is the
// operator's: remembered, so the campaign's commit leaves it alone.
void dispatch_here(const fs::path& root, std::string_view campaign_id, std::string_view mission_id) {
  // If the changed paths cannot be listed, nothing is noted but the mission is still claimed. The
  // result of noting is dropped for the same reason: bookkeeping does not hold up a dispatch.
  if (const std::optional<std::vector<std::string>> dirty = uncommitted_paths(root))
    (void)note_operator_files(root, campaign_id, *dirty);
  claim_for_conductor(root, campaign_id, mission_id);
}

// What changed in the checkout since then, except the operator's files, is
// the campaign's work.
void note_work_here(const fs::path& root, std::string_view campaign_id) {
  const std::optional<std::vector<std::string>> dirty = uncommitted_paths(root);
  // No list of changes is different from an empty one: here nothing is recorded at all.
  if (!dirty) return;
  const CampaignCheckout checkout = load_campaign_checkout(root, campaign_id);
  std::vector<std::string> own;
  // Compares whole path strings. With a, b and c changed and b noted as the operator's, a and c
  // become the campaign's. Ownership goes by path, so an operator's file that a mission also edits
  // remains the operator's.
  for (const std::string& path : *dirty) {
    if (std::find(checkout.operator_files.begin(), checkout.operator_files.end(), path) ==
        checkout.operator_files.end())
      own.push_back(path);
  }
  (void)note_campaign_files(root, campaign_id, own);
}

// The prompt of a dispatched mission, for whoever runs it from here: the
// command hands the mission to a run in this checkout, on the branch checked
// out in it, never in a worktree of its own.
std::string dispatch_text(const fs::path& root, std::string_view campaign_id, std::string_view mission_id) {
  Result<Quest> mission = find_mission(root, mission_id);
  // A failed lookup becomes part of the text, not an error, so a caller printing it still exits
  // with 0.
  if (!mission) return "Dispatch mission " + std::string(mission_id) + ": " + mission.error().text();
  return "Dispatch mission " + mission->id + ":\n\n" +
         campaign_dispatch_prompt(root, campaign_id, *mission,
                                  MissionRunPlace{false, checked_out_branch(root)});
}

// Only produces text and looks things up. For a Dispatch the callers run dispatch_here first, so
// the claim and the operator's files are recorded before anyone can read the prompt and start
// changing the checkout.
std::string advance_text(const fs::path& root, std::string_view campaign_id, const CampaignAdvance& next) {
  switch (next.kind) {
    case CampaignAdvance::Kind::Dispatch:
      return dispatch_text(root, campaign_id, next.mission_id);
    case CampaignAdvance::Kind::Blocked:
      return "Campaign paused: mission " + next.mission_id + " is blocked: " + next.reason;
    case CampaignAdvance::Kind::Stopped:
      return "Campaign stopped: " + next.reason;
    case CampaignAdvance::Kind::ReadyForReview:
      return "Campaign ready for review" +
             (next.report_artifact ? " (report " + *next.report_artifact + ")." : std::string("."));
    case CampaignAdvance::Kind::Idle: {
      // Looked up again because the advance result does not supply the status used here. If the
      // campaign cannot be found, the text is just "Nothing to do."
      std::optional<Campaign> c = find_campaign(root, campaign_id);
      return "Nothing to do" +
             (c ? " (campaign is " + std::string(campaign_status_name(c->status)) + ")." : std::string("."));
    }
  }
  // Reached only for a kind that has no case above. Leaving out a default lets compilers warn when
  // a new kind is added.
  return {};
}

// The counts are read separately for each campaign; 2 completed out of 5 ends the line with "2/5
// done". A workspace without campaigns prints nothing and exits with 0.
int list_campaigns(const fs::path& root) {
  for (const Campaign& c : load_campaigns_newest_first(root)) {
    const CampaignMissionCounts counts = campaign_mission_counts(root, c.id);
    print(c.id + " [" + std::string(campaign_status_name(c.status)) + "] " + c.title + " " +
          std::to_string(counts.completed) + "/" + std::to_string(counts.total) + " done");
  }
  return 0;
}

// Reads and checks the entire draft before creating anything, so a malformed mission leaves no
// half-made campaign. The caller must have made sure that args.draft is set.
int create_campaign(const fs::path& root, const Args& args) {
  Result<std::string> text = read_text_with_retry(*args.draft);
  if (!text) return report_failure("cannot read " + *args.draft + ": " + text.error().text());
  // With exceptions turned off, a syntax error yields a discarded value instead of a throw. The
  // test below also refuses valid JSON whose top level is not an object, such as an array.
  const Json doc = Json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return report_failure(*args.draft + " is not a JSON object");
  const std::string goal =
      doc.contains("goal") && doc["goal"].is_string() ? doc["goal"].get<std::string>() : "";
  // A missing or non-string title falls back to the goal, so a draft with only the goal "Port the
  // parser" gets that as its title. A missing goal becomes an empty string, which is why the goal
  // is read first.
  const std::string title =
      doc.contains("title") && doc["title"].is_string() ? doc["title"].get<std::string>() : goal;
  std::vector<CampaignDraftMission> missions;
  // A missing or non-array "missions" counts as an empty list and is passed on as such. Within a
  // list, the first mission that cannot be read ends the command.
  if (doc.contains("missions") && doc["missions"].is_array()) {
    for (const Json& m : doc["missions"]) {
      Result<CampaignDraftMission> read = read_campaign_draft_mission("CampaignPlan", m);
      if (!read) return report_failure(read.error().text());
      missions.push_back(std::move(*read));
    }
  }
  Result<CreatedCampaign> created =
      create_campaign_from_draft(root, title, goal, missions, args.start, std::nullopt);
  if (!created) return report_failure(created.error().text());
  const std::string& id = created->campaign.id;
  // Stays empty without --start, which is what keeps the last print of this function from giving
  // any advance text.
  std::optional<CampaignAdvance> next;
  if (args.start) {
    // Creating leaves a started campaign planning until a run starts; this
    // command is the conductor here, so it starts the first mission's run
    // as the window's conductor would: running, claimed, and its prompt.
    next = advance_campaign(root, id);
    if (next->kind == CampaignAdvance::Kind::Dispatch) dispatch_here(root, id, next->mission_id);
  }
  // Read again because advancing may have changed the status since creation; the record returned
  // by the creation serves if the lookup finds nothing.
  const Campaign c = find_campaign(root, id).value_or(created->campaign);
  print("Created campaign " + c.id + " \"" + c.title + "\" with " +
        std::to_string(created->mission_ids.size()) + " missions [" +
        std::string(campaign_status_name(c.status)) + "].");
  // Numbers start at 1 here, while depends_on in the draft counts from 0: the mission shown as #3
  // is position 2 there.
  for (std::size_t i = 0; i < created->mission_ids.size(); ++i) {
    print("  #" + std::to_string(i + 1) + " " + created->mission_ids[i]);
  }
  // Parsed here only for its notes. The campaign already exists by now, so a failure drops the
  // notes and does not fail the command.
  Result<CampaignDraft> draft = parse_campaign_draft(goal, missions, root);
  if (draft) {
    for (const std::string& note : draft->notes) print("Note: " + note);
  }
  if (next && next->kind != CampaignAdvance::Kind::Idle) print("\n" + advance_text(root, id, *next));
  return 0;
}

}  // namespace

// Parses the options before looking at the verb, so each verb needs a workspace that exists. list
// and create return before the ID check because they take no campaign ID; advance and ship need
// exactly one, and an unknown verb falls through to the end.
int run_campaign_command(int argc, char** argv) {
  if (argc < 1) return usage_error("campaign", "expected list, create, advance or ship", kCampaignUsage);
  const std::string_view verb = argv[0];
  Args args;
  if (std::optional<std::string> problem = parse_args(argc - 1, argv + 1, args))
    return usage_error("campaign", *problem, kCampaignUsage);
  const fs::path& root = *args.workspace;
  if (!workspace_is_folder(root)) return 1;
  if (verb == "list") return list_campaigns(root);
  if (verb == "create") {
    if (!args.draft) return usage_error("campaign", "create needs --draft FILE", kCampaignUsage);
    return create_campaign(root, args);
  }
  if (args.positional.size() != 1) return usage_error("campaign", "expected one campaign ID", kCampaignUsage);
  const std::string& id = args.positional.front();
  if (verb == "advance") {
    const CampaignAdvance next = advance_campaign(root, id);
    // Comes before the prompt is printed, so that changes made in response to it are not noted as
    // the operator's.
    if (next.kind == CampaignAdvance::Kind::Dispatch) dispatch_here(root, id, next.mission_id);
    print(advance_text(root, id, next));
    return 0;
  }
  if (verb == "ship") {
    // Must precede shipping: it records the files changed since the last dispatch as the
    // campaign's own, and a ship without it would not know of them.
    note_work_here(root, id);
    Result<std::string> shipped = ship_campaign(root, id, args.verify);
    if (!shipped) return report_failure(shipped.error().text());
    print(*shipped);
    return 0;
  }
  return usage_error("campaign", "unknown verb '" + std::string(verb) + "'", kCampaignUsage);
}

// Credits the outcome first, then updates the board, follows up on the campaign and appends the
// closeout review. A failed lookup or credit exits with 1 before the later steps; after that, a
// follow-up failure is reported in the text and the exit code stays 0.
int run_mission_command(int argc, char** argv) {
  if (argc < 1 || std::string_view(argv[0]) != "complete")
    return usage_error("mission", "expected complete", kCampaignUsage);
  Args args;
  if (std::optional<std::string> problem = parse_args(argc - 1, argv + 1, args))
    return usage_error("mission", *problem, kCampaignUsage);
  if (args.positional.size() != 1) return usage_error("mission", "expected one mission ID", kCampaignUsage);
  const fs::path& root = *args.workspace;
  if (!workspace_is_folder(root)) return 1;
  Result<Quest> found = find_mission(root, args.positional.front());
  if (!found) return report_failure(found.error().text());
  const std::string id = found->id;
  // Taken from the record as it was before crediting. It selects the wording and, further down,
  // keeps a repeated completion from advancing the campaign a second time.
  const bool already = found->status == QuestStatus::Completed;

  Result<std::vector<XpAward>> awards = credit_mission_outcome(root, id);
  if (!awards) return report_failure(awards.error().text());
  {
    // The board shows a completed mission as done and unclaimed.
    auto guard = brain_write_lock(root);
    // Without the lock the board update is skipped and the command goes on. The enclosing block
    // ends the guard's lifetime before the campaign follow-up runs.
    if (guard.ok()) {
      // Reads the mission again under the lock, because the copy in found predates the crediting
      // and writing it back could undo what that stored. The id comparison makes sure the record
      // updated is the one that was credited.
      if (Result<Quest> q = find_mission(root, id); q && q->id == id) {
        q->column = BoardColumn::Done;
        q->claim.reset();
        (void)upsert_mission(root, *q);
      }
    }
  }
  std::string out = already ? "Mission " + id + " was already completed." : "Mission " + id + " completed.";
  for (const XpAward& a : *awards) {
    // A gain of 20 that leads to level 3 for the slug "scout" adds the line "scout +20 XP → level
    // 3".
    out +=
        "\n" + a.slug + " +" + std::to_string(a.gained) + " XP \u2192 level " + std::to_string(a.new_level);
  }

  // An empty campaign id is treated like none: the mission then completes without a follow-up.
  if (!already && found->campaign_id && !found->campaign_id->empty()) {
    const std::string& campaign_id = *found->campaign_id;
    // Before the next mission is handed out, which would take this one's
    // files for the operator's.
    note_work_here(root, campaign_id);
    // The follow-up may hand out the next mission, ship the campaign or fail. Only a dispatch
    // needs claiming here; the other results just add their text.
    const MissionFollowUp next = follow_up_completed_mission(root, id, campaign_id);
    if (next.kind == MissionFollowUp::Kind::Advanced) {
      if (next.advance.kind == CampaignAdvance::Kind::Dispatch)
        dispatch_here(root, campaign_id, next.advance.mission_id);
      out += "\n\n" + advance_text(root, campaign_id, next.advance);
    } else if (next.kind == MissionFollowUp::Kind::Failed) {
      out += "\n\nCampaign follow-up failed: " + next.text;
    } else if (next.kind == MissionFollowUp::Kind::Shipped) {
      out += "\n\n" + next.text;
    }
  }
  // Added for missions outside a campaign and for repeated completions too.
  out += memory_closeout_review(root, id);
  print(out);
  return 0;
}

}  // namespace mossvane::headless
