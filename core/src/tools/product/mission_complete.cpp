/*
 * Decides whether a mission may be completed, then records the completion. mission_complete_tool
 * checks ownership, running jobs, dependencies and the checklist first, then runs the verification
 * commands and the hooks, and ends either in the Review column or in complete_mission.
 * complete_mission makes the lasting changes under the brain write lock: evidence, saved mission,
 * campaign commit, change record and XP. It is also handed to the hygiene services, so it enforces
 * the evidence rule itself but relies on its caller for the other checks. Those checks read the
 * store without taking the lock here, which is why complete_mission looks the mission up again.
 */
#include "tools/product/mission_complete.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/cancel_watch.hpp"
#include "base/log.hpp"
#include "base/path_identity.hpp"
#include "base/text_format.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/closeout_review.hpp"
#include "brain/memory_use.hpp"
#include "brain/mission_checks.hpp"
#include "brain/mission_follow_up.hpp"
#include "brain/missions.hpp"
#include "brain/outcome_credit.hpp"
#include "brain/quest_store.hpp"
#include "git/program_commit.hpp"
#include "git/worktree.hpp"
#include "store/brain_lock.hpp"
#include "tools/edit/checkpoints.hpp"
#include "tools/hooks/hook_trust.hpp"
#include "tools/product/mission_briefs.hpp"
#include "tools/product/mission_state.hpp"
#include "tools/product/mission_texts.hpp"
#include "tools/product/mission_tools.hpp"
#include "tools/product/product_args.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNeedsEvidence =
    "Completion needs verification evidence. Attach a command result, test, screenshot, or memory id (here "
    "or "
    "via a prior MissionCheckpoint) that proves the acceptance criteria are met.";
constexpr const char* kVerifiedSummary = "Verification evidence attached";

// The pointer leads into the given vector, so it is valid only while that vector lives and is not
// changed. The first match wins, and an unknown id gives null.
const Quest* quest_with_id(const std::vector<Quest>& quests, std::string_view id) {
  auto it = std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == id; });
  return it == quests.end() ? nullptr : &*it;
}

// The kind of event does not matter, so evidence attached to an earlier checkpoint is enough for a
// completion that brings none of its own.
bool has_logged_evidence(const Quest& quest) {
  return std::any_of(quest.event_log.begin(), quest.event_log.end(),
                     [](const MissionEvent& e) { return !e.evidence.empty(); });
}

// Drops blank texts and keeps order and duplicates: the texts " a ", "  " and "a" give "a" and
// "a".
std::vector<std::string> trimmed(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    if (const std::string_view t = trim_unicode(text); !t.empty()) out.emplace_back(t);
  }
  return out;
}

// The evidence texts that begin with "mem_" (the bare prefix included),
// each once, in order.
std::vector<std::string> evidence_memory_ids(const std::vector<std::string>& evidence) {
  std::vector<std::string> ids;
  for (const std::string& text : evidence) {
    if (text.starts_with("mem_") && std::find(ids.begin(), ids.end(), text) == ids.end()) ids.push_back(text);
  }
  return ids;
}

// The event is put on the passed quest in memory, so the caller must save it with upsert_mission.
// The memory use is recorded separately and before that save. Both callers hold the brain write
// lock around the lookup, this call and the save.
void record_verified_evidence(Quest& quest, const fs::path& root, const std::vector<std::string>& evidence) {
  push_mission_event(quest, "verified", kVerifiedSummary, evidence);
  record_memory_use(root, MemoryUseKind::EvidenceLinked, evidence_memory_ids(evidence), quest.id,
                    std::string("mission completion evidence"), std::string("MissionComplete"));
}

// The record's file list is left unset here. That matters to mission_changed_code, which takes a
// record with files as a sign of code work.
void append_completion_line(const fs::path& root, const Quest& quest, bool committed) {
  ChangeRecord record;
  record.id = new_change_record_id();
  record.type = classify_change_type(quest.name);
  record.summary = quest.name;
  // Only committed work counts as shipped.
  record.outcome = committed ? std::string(kChangeOutcomeCommitted) : std::string("completed");
  record.agent = quest.assigned_agent.value_or("");
  record.on_board = true;
  record.at = format_rfc3339_millis(std::chrono::system_clock::now());
  append_change_record(root, record);
}

// Commits a finished campaign mission's work: in the campaign's worktree
// when there is one, else in the project. Never fails the completion;
// true when a commit was made.
bool commit_campaign_mission(const fs::path& root, const Quest& quest) {
  // The caller must have checked that campaign_id is set; complete_mission does so before it
  // calls.
  const std::string& campaign_id = *quest.campaign_id;
  const std::optional<Campaign> campaign = find_campaign(root, campaign_id);
  // Falls back to the id when the campaign cannot be found. Title "Parser" and mission "Add tests"
  // give "campaign(Parser): Add tests".
  const std::string message =
      fmt::format("campaign({}): {}", campaign ? campaign->title : campaign_id, quest.name);
  if (std::optional<CampaignWorktree> worktree = find_campaign_worktree(root, "campaign-" + campaign_id)) {
    // The campaign's own worktree holds nothing but its work.
    Result<std::optional<MissionCommit>> committed = commit_mission_work(worktree->path, message);
    if (!committed) {
      logf(LogPrefix::Mossvane, "campaign mission commit skipped: {}", committed.error().text());
      return false;
    }
    // Success without a value means that no commit was made, which is not an error, but the change
    // record must then not say committed.
    return committed->has_value();
  }
  // The operator's checkout: only what the campaign's runs changed, never
  // what the operator had changed before it began.
  const CampaignCheckout checkout = load_campaign_checkout(root, campaign_id);
  // Splits the campaign's files into those to commit and those left out because the operator had
  // changed them too. left_out_sentence makes the same split from the same record, so the two must
  // stay in step.
  const ProgramCommitPaths paths = program_commit_paths(checkout.own_files, checkout.operator_files);
  if (!paths.left_out.empty()) {
    logf(LogPrefix::Mossvane, "campaign mission commit left out files you had changed too: {}",
         join_strings(paths.left_out, ", "));
  }
  Result<std::optional<ProgramCommit>> committed = commit_program_paths(root, paths.commit, message);
  if (!committed) {
    logf(LogPrefix::Mossvane, "campaign mission commit skipped: {}", committed.error().text());
    return false;
  }
  return committed->has_value();
}

// The sentence of the completion answer naming the files the campaign's
// commit in the operator's checkout left out; empty when there are none.
std::string left_out_sentence(const fs::path& root, const Quest& quest) {
  if (!quest.campaign_id || quest.campaign_id->empty()) return {};
  // A worktree commit takes the whole worktree, so there is nothing left out to report.
  if (find_campaign_worktree(root, "campaign-" + *quest.campaign_id)) return {};
  const CampaignCheckout checkout = load_campaign_checkout(root, *quest.campaign_id);
  const ProgramCommitPaths paths = program_commit_paths(checkout.own_files, checkout.operator_files);
  if (paths.left_out.empty()) return {};
  return fmt::format(
      " Left out of the campaign's commit, because the operator had changed them before the campaign "
      "began: {}. They stay uncommitted for the operator to sort out.",
      join_strings(paths.left_out, ", "));
}

std::string unticked_refusal(const std::vector<std::string>& items) {
  std::vector<std::string> lines;
  for (const std::string& item : items) lines.push_back("- " + item);
  return fmt::format(
      "MissionComplete blocked — the mission checklist still has unticked item(s):\n\n{}\n\nFinish the work "
      "and "
      "tick completed items off via MissionTodos, or revise the checklist via MissionTodos if an item no "
      "longer "
      "applies, then call MissionComplete again.",
      join_strings(lines, "\n"));
}

// How a mission is named to the model: its id and, when known, its name.
std::string named_mission(const Quest* quest, std::string_view id) {
  // A blank name is treated like a missing quest and gives the bare id. Id m1 with the name Fix
  // parser gives m1 ("Fix parser").
  if (!quest || trim_unicode(quest->name).empty()) return std::string(id);
  return fmt::format("{} (\"{}\")", quest->id, quest->name);
}

}  // namespace

// Refuses in two cases: the session holds a live claim on a different mission, or it holds none
// while another session has a live claim on the target. An unknown target or an empty session id
// passes, as does an unclaimed target when the session holds nothing.
std::optional<std::string> foreign_mission_refusal(const std::vector<Quest>& quests,
                                                   std::string_view session_id, std::string_view target_id) {
  const Quest* target = quest_with_id(quests, target_id);
  if (!target || session_id.empty()) return std::nullopt;
  // One instant serves all the claim tests, so a claim cannot be live in one of them and expired
  // in the next.
  const auto now = std::chrono::system_clock::now();
  // The session's own claim: the newest live one, as the claim lookup picks it.
  const Quest* own = nullptr;
  for (const Quest& q : quests) {
    if (!q.claim || q.claim->session_id != session_id || !mission_claim_is_live(*q.claim, now)) continue;
    // With claims made at 10:00 and 10:05 the second is kept. On equal times the one later in the
    // list wins, because the comparison is >=.
    if (own == nullptr || q.claim->claimed_at >= own->claim->claimed_at) own = &q;
  }
  if (own && own->id != target->id) {
    return fmt::format(
        "MissionComplete refused — this run holds mission {}, not {}. A run completes only its own "
        "mission; {} is completed by the run that holds it. Call MissionComplete without mission_id (or with "
        "mission_id \"{}\") once your own mission's work is verified.",
        named_mission(own, own->id), named_mission(target, target->id), target->id, own->id);
  }
  // A completed target is let through so that the tool can give its already-completed answer. The
  // refusal above has no such exception: a session that holds another mission is turned away even
  // then.
  if (!own && target->claim && target->claim->session_id != session_id &&
      mission_claim_is_live(*target->claim, now) && target->status != QuestStatus::Completed) {
    const std::string who = target->claim->agent_name.empty()
                                ? std::string("another run")
                                : "another run (" + target->claim->agent_name + ")";
    return fmt::format(
        "MissionComplete refused — mission {} is claimed by {}; only that run completes it. Leave it to "
        "them, or claim a mission of your own with MissionClaim first.",
        named_mission(target, target->id), who);
  }
  return std::nullopt;
}

// Looks at direct dependencies only: if A depends on B and B on C, the refusal for A names B. An
// unknown target passes here, and the tool then reports it through unticked_todo_items.
std::optional<std::string> open_dependencies_refusal(const std::vector<Quest>& quests,
                                                     std::string_view target_id) {
  const Quest* target = quest_with_id(quests, target_id);
  if (!target) return std::nullopt;
  std::vector<std::string> open;
  for (const std::string& dependency : target->depends_on) {
    const Quest* before = quest_with_id(quests, dependency);
    // A dependency that is gone from the store holds nothing up.
    if (!before || before->status == QuestStatus::Completed) continue;
    open.push_back(fmt::format("- {} — {}", named_mission(before, before->id),
                               board_column_label(mission_board_column(*before))));
  }
  if (open.empty()) return std::nullopt;
  return fmt::format(
      "MissionComplete refused — mission {} depends on mission(s) that are not done yet:\n\n{}\n\nThe "
      "mission stays open. Those missions are completed first (by their own runs); call MissionComplete "
      "for this one once they are done.",
      named_mission(target, target->id), join_strings(open, "\n"));
}

// The first group with a matching word wins, so the order of the groups sets the priority: "Add
// guide for setup" matches both guide and add, and becomes Docs because that group is tested
// before Feat.
ChangeType classify_change_type(std::string_view mission_name) {
  // The words must be lower case, since the name is lowered before the search. They match anywhere
  // in the name; the trailing space in "add " keeps "Address warnings" from counting as a feature,
  // so it ends as Chore.
  static const std::array<std::pair<ChangeType, std::vector<std::string_view>>, 5> kKeywords = {{
      {ChangeType::Fix, {"fix", "bug", "patch", "repair", "hotfix", "regression"}},
      {ChangeType::Refactor,
       {"refactor", "rename", "clean up", "cleanup", "simplify", "restructure", "extract", "dedupe"}},
      {ChangeType::Docs, {"doc", "readme", "comment", "changelog", "guide"}},
      {ChangeType::Spike,
       {"spike", "explore", "investigate", "research", "prototype", "experiment", "map the"}},
      {ChangeType::Feat,
       {"add ", "feat", "implement", "introduce", "new ", "support", "build ", "create", "wire"}},
  }};
  const std::string name = ascii_lowered(mission_name);
  for (const auto& [type, words] : kKeywords) {
    if (std::any_of(words.begin(), words.end(),
                    [&](std::string_view w) { return name.find(w) != std::string::npos; }))
      return type;
  }
  return ChangeType::Chore;
}

Result<std::vector<XpAward>> complete_mission(const fs::path& root, std::string_view mission_id,
                                              const std::vector<std::string>& evidence) {
  // The guard lives until the function returns, so the lookup, the save, the commit and the credit
  // all run under this lock. A slow commit therefore keeps other writers waiting.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  Result<Quest> found = find_mission(root, mission_id);
  if (!found) return found.error();
  Quest quest = std::move(*found);

  // Makes a repeated call harmless: no second event, commit, change record or award. The handoffs
  // are retired again in case an earlier call did not get that far, and the empty list means no
  // new XP.
  if (quest.status == QuestStatus::Completed) {
    if (Result<std::vector<std::string>> retired = retire_mission_handoffs(root, quest.id); !retired)
      return retired.error();
    return std::vector<XpAward>();
  }
  const std::vector<std::string> attached = trimmed(evidence);
  // Evidence from this call or from the log will do, and blank texts count as none. The test comes
  // before the first change, so a refusal leaves the mission as it was.
  if (attached.empty() && !has_logged_evidence(quest)) return fail_text(kNeedsEvidence);
  if (!attached.empty()) record_verified_evidence(quest, root, attached);
  // Dropping the claim stops the finished mission from counting as the one its session holds in
  // foreign_mission_refusal.
  quest.claim.reset();
  quest.column = BoardColumn::Done;
  push_mission_event(quest, "completed", "Mission verified and completed", {});
  // The turning point: a failure here returns before there is a commit, a change record or XP.
  // After it the completion is saved, and later trouble must not be reported as if the mission
  // were still open.
  if (Status saved = upsert_mission(root, quest); !saved) return saved.error();

  const bool campaign = quest.campaign_id && !quest.campaign_id->empty();
  // The commit comes before the change record because its result decides the recorded outcome. The
  // && also keeps commit_campaign_mission from dereferencing a missing campaign id.
  const bool committed = campaign && commit_campaign_mission(root, quest);
  append_completion_line(root, quest, committed);

  Result<std::vector<XpAward>> awards = credit_mission_outcome(root, quest.id);
  if (!awards) {
    // The credit failed, but the completion may already be stored. If a new lookup shows the
    // mission as completed, the call succeeds with no awards; otherwise the credit error is
    // returned.
    Result<Quest> again = find_mission(root, quest.id);
    if (!again || again->status != QuestStatus::Completed) return awards.error();
    awards = std::vector<XpAward>();
  }
  // The result is dropped on purpose, since a failed follow-up must not turn a saved completion
  // into an error.
  if (campaign) (void)follow_up_completed_mission(root, quest.id, *quest.campaign_id);
  return awards;
}

// Fits complete_mission to a caller that wants success or failure only; the awards are credited
// all the same, but their list is not passed on.
Status complete_mission_status(const fs::path& root, const std::string& mission_id,
                               const std::vector<std::string>& evidence) {
  Result<std::vector<XpAward>> done = complete_mission(root, mission_id, evidence);
  if (!done) return std::move(done).error();
  return ok();
}

// Completions made by the hygiene code get the evidence rule, the commit and the credit of
// complete_mission, but none of the checks mission_complete_tool makes beforehand.
HygieneServices completing_hygiene_services() { return HygieneServices{complete_mission_status}; }

bool mission_already_completed(const std::vector<Quest>& quests, std::string_view mission_id) {
  const Quest* quest = quest_with_id(quests, mission_id);
  return quest && quest->status == QuestStatus::Completed;
}

bool background_job_running(const fs::path& project_root) {
  const std::vector<BackgroundJobSummary> jobs = list_background_jobs(project_root);
  return std::any_of(jobs.begin(), jobs.end(),
                     [](const BackgroundJobSummary& job) { return job.state == JobState::Running; });
}

// Pending and in-progress items both count as open, while items with blank text are ignored
// because the agent could not tell what to finish. A missing mission is an error, so that it
// cannot pass for a finished checklist.
Result<std::vector<std::string>> unticked_todo_items(const fs::path& root, std::string_view mission_id) {
  const std::vector<Quest> quests = list_quests(root);
  const Quest* quest = quest_with_id(quests, mission_id);
  if (!quest) return fail_text(fmt::format("Mission not found: {}", mission_id));
  std::vector<std::string> open;
  for (const TodoItem& todo : quest->todos) {
    if (todo.status == TodoStatus::Done) continue;
    if (const std::string_view text = trim_unicode(todo.text); !text.empty()) open.emplace_back(text);
  }
  return open;
}

// Tries the clues in turn and stops at the first that settles it: a checkpoint of the session, a
// change record with files, then the wording of the mission. Without a clue, a chat mission counts
// as not changing code, but a campaign mission counts as changing it unless its text has one of
// the non-code words. "Tidy the scheduler" in a campaign gives true.
bool mission_changed_code(const fs::path& root, std::string_view mission_id, std::string_view session_id) {
  const std::vector<Quest> quests = list_quests(root);
  const Quest* quest = quest_with_id(quests, mission_id);
  if (!quest) return false;
  // Sequence number 0 stands for no checkpoint. An empty session id skips this clue rather than
  // looking up a nameless session.
  if (!session_id.empty() && latest_checkpoint_seq(root, session_id) != 0) return true;
  const std::vector<ChangeRecord> changes = read_change_log(root);
  if (std::any_of(changes.begin(), changes.end(), [](const ChangeRecord& r) { return !r.files.empty(); }))
    return true;
  if (mentions_code_work(quest->name, quest->description)) return true;
  if (!quest->campaign_id) return false;
  static constexpr std::string_view kNonCodeWords[] = {"research",       "docs",          "documentation",
                                                       "operator guide", "write-up",      "writeup",
                                                       "changelog",      "release notes", "literature"};
  const std::string text = ascii_lowered(quest->name + " " + quest->description);
  return std::none_of(std::begin(kNonCodeWords), std::end(kNonCodeWords),
                      [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

bool is_campaign_mission(const fs::path& root, std::string_view mission_id) {
  const std::vector<Quest> quests = list_quests(root);
  const Quest* quest = quest_with_id(quests, mission_id);
  return quest && quest->campaign_id;
}

// Pools this call's evidence with that of the whole event log; one text with a recognised
// reference is enough, so a file path given at an earlier checkpoint still counts.
bool has_artifact_evidence(const fs::path& root, std::string_view mission_id,
                           const std::vector<std::string>& evidence) {
  std::vector<std::string> texts = trimmed(evidence);
  const std::vector<Quest> quests = list_quests(root);
  if (const Quest* quest = quest_with_id(quests, mission_id)) {
    for (const MissionEvent& event : quest->event_log)
      texts.insert(texts.end(), event.evidence.begin(), event.evidence.end());
  }
  return std::any_of(texts.begin(), texts.end(),
                     [](const std::string& text) { return !collect_evidence_refs(text).empty(); });
}

std::vector<HookDef> load_pre_mission_complete_hooks(const fs::path& root) {
  std::vector<HookDef> hooks = load_trusted_workspace_hooks(root);
  std::erase_if(hooks, [](const HookDef& hook) { return hook.event != HookEvent::PreMissionComplete; });
  return hooks;
}

// The quick checks come before the verification commands, which can run for long. Each refusal
// ahead of the review step returns before this function saves the mission, so the agent can mend
// the cause and call again.
ToolResult mission_complete_tool(const Json& arguments, const ToolContext& context,
                                 const MissionCompleteLimits& limits) {
  const fs::path& root = state_root(context);
  // Two different failures: an error means the target could not be resolved, while success with an
  // empty optional means the session has no claimed mission.
  Result<std::optional<std::string>> target = resolve_target_mission(context, arguments);
  if (!target) return ToolResult::failure(target.error().text());
  if (!*target) return ToolResult::failure("MissionComplete: no mission is claimed for this session.");
  const std::string id = **target;
  const std::vector<std::string> evidence = product_text_list(arguments, "evidence");

  const std::vector<Quest> quests = list_quests(root);
  if (std::optional<std::string> foreign = foreign_mission_refusal(quests, context.session_id, id))
    return ToolResult::failure(*foreign);
  // Comes before the remaining checks so that a repeated call is not held up by a running job or a
  // missing verify command. The empty evidence is fine, because complete_mission returns for a
  // completed mission before it asks for any.
  if (mission_already_completed(quests, id)) {
    if (Result<std::vector<XpAward>> done = complete_mission(root, id, {}); !done)
      return ToolResult::failure(done.error().text());
    return ToolResult::success(fmt::format(
        "Mission was already durably completed; handoff cleanup verified (no additional XP). Mission {}.{}",
        id, mission_closeout_review_text(root, id)));
  }
  if (background_job_running(root)) {
    return ToolResult::failure(
        "MissionComplete blocked — this run still has a background job running. Wait for it with BashOutput "
        "(so "
        "you see whether it passed or failed), or kill it with BashKill/KillJob first; the mission stays "
        "open "
        "until no background jobs are running.");
  }
  // Uses the list read at the start of the call, whereas the checklist test below reads the store
  // again.
  if (std::optional<std::string> waiting = open_dependencies_refusal(quests, id))
    return ToolResult::failure(*waiting);
  Result<std::vector<std::string>> open = unticked_todo_items(root, id);
  if (!open) return ToolResult::failure(open.error().text());
  if (!open->empty()) return ToolResult::failure(unticked_refusal(*open));

  const std::vector<std::string> commands = mission_verify_commands(root, id);
  // What the checks themselves write (a generated file, a formatted source)
  // is the mission's work too, for its commit in the operator's checkout.
  const bool in_main_checkout =
      context.brain_root.empty() || same_path(context.brain_root, context.workspace_root);
  std::optional<CheckoutState> before_checks;
  // The snapshot has to be taken before the first command runs, or the files the checks write
  // could not be told from earlier changes. It is skipped where the campaign's commit would not
  // need it.
  if (in_main_checkout && !commands.empty() && is_campaign_mission(root, id))
    before_checks = checkout_state(context.workspace_root);
  for (const std::string& command : commands) {
    const VerificationOutcome run =
        run_verification_command(context.workspace_root, command, limits.verify_timeout, context.sandbox_mode,
                                 context.cancel_flag.get());
    // The first failure ends the call: if the second of three commands fails, the third is not
    // run, and the report covers that one command.
    if (run.passed) continue;
    return ToolResult::failure(fmt::format(
        "MissionComplete blocked — a {}:\n\n{}\n\nThe mission stays open until every verification command "
        "exits 0. "
        "Fix the failure and retry MissionComplete directly. To replace a broken command, use Verify "
        "mode:'register'. An intermediate Verify run is optional.",
        kVerificationFailedMarker, verification_report(command, run)));
  }
  // Without commands the kind of mission decides. Code work is refused in a campaign and in a chat
  // alike, with different advice. Other campaign work needs an artifact reference, and other chat
  // work goes on to the plain evidence rule in complete_mission.
  if (commands.empty()) {
    const bool changed_code = mission_changed_code(root, id, context.session_id);
    const bool campaign = is_campaign_mission(root, id);
    if (changed_code && campaign) {
      return ToolResult::failure(
          "MissionComplete blocked — this campaign mission has no executable verification gate (no verify "
          "command). Code-changing or unclassified campaign work cannot reach Done without a nonempty "
          "command "
          "that freshly passes. Call Verify with mode:'register' and a verification command to save the gate "
          "without executing it, then retry MissionComplete for final execution. The mission stays open "
          "until a "
          "verification command is registered and passes.");
    }
    if (changed_code) {
      return ToolResult::failure(
          "MissionComplete blocked — this chat mission mutated the workspace and has no verify command. Call "
          "Verify with mode:'register' and a verification command to save the gate without executing it, "
          "then "
          "retry MissionComplete for final execution. The mission stays open until a verification command is "
          "registered and passes.");
    }
    if (campaign && !has_artifact_evidence(root, id, evidence)) {
      return ToolResult::failure(
          "MissionComplete blocked — this non-code campaign mission has no executable gate, so completion "
          "requires artifact-backed evidence (a portable file path, URL, or memory id). A prose label alone "
          "is "
          "not enough.");
    }
  }

  // Starts with a space when filled, so it can be placed straight after a full stop in the replies
  // and leaves no gap when empty.
  std::string warnings;
  if (const std::vector<HookDef> hooks = load_pre_mission_complete_hooks(root); !hooks.empty()) {
    // Ties the run's cancel flag to a stop token for the hooks. The watch must stay alive while
    // they run, and the limits are copied because the caller's are const.
    CancelWatch watch(context.cancel_flag);
    HookRunLimits hook_limits = limits.hooks;
    hook_limits.stop = watch.token();
    const PreToolHooksResult ran =
        run_pre_mission_complete_hooks(hooks, arguments, context.workspace_root, hook_limits);
    // Tested before the approval, so a result that carries both is reported as a block.
    if (ran.block) {
      return ToolResult::failure(
          fmt::format("MissionComplete blocked by a {} after verification passed:\n\n{}\n\nThe mission stays "
                      "open until the "
                      "hook policy passes; this does not bypass the mission's executable verification gate.",
                      kPreMissionCompleteHookMarker, *ran.block));
    }
    if (ran.approval) {
      return ToolResult::failure(fmt::format(
          "MissionComplete blocked — a {} requires operator approval after verification passed:\n\n{}\n\nThe "
          "mission stays open until the hook policy is approved; this does not bypass the mission's "
          "executable "
          "verification gate.",
          kPreMissionCompleteHookMarker, *ran.approval));
    }
    if (!ran.warnings.empty())
      warnings = fmt::format(" PreMissionComplete hook warning(s): {}", join_strings(ran.warnings, "; "));
  }
  // Two commands give " 2 verification command(s) passed."; with none the reply says nothing about
  // checks, since none were run.
  const std::string passed =
      commands.empty() ? std::string() : fmt::format(" {} verification command(s) passed.", commands.size());

  // This path ends without a completion: the claim is not reset here, nothing is committed and no
  // XP is credited. The evidence rule of complete_mission is not applied either; with blank
  // evidence the mission still moves to Review.
  if (context.quality_gate && mission_needs_review(root, id)) {
    // The reviewer sees what this call proved: its evidence goes on the
    // mission before it moves to Review.
    if (const std::vector<std::string> attached = trimmed(evidence); !attached.empty()) {
      // The guard covers the lookup, the change and the save, so a write by another run in between
      // is not lost. It is released at the end of this block, before the mission is moved.
      auto guard = brain_write_lock(root);
      if (!guard.ok()) return ToolResult::failure(guard.error().text());
      Result<Quest> quest = find_mission(root, id);
      if (!quest) return ToolResult::failure(quest.error().text());
      record_verified_evidence(*quest, root, attached);
      if (Status saved = upsert_mission(root, *quest); !saved)
        return ToolResult::failure(saved.error().text());
    }
    if (Status moved = move_mission_to_column(root, id, BoardColumn::Review); !moved)
      return ToolResult::failure(moved.error().text());
    return ToolResult::success(
        fmt::format("Verification passed.{}{} Mission {} sent to REVIEW for operator/reviewer sign-off (the "
                    "quality gate is on "
                    "for this supervised agent) — it completes, and XP is awarded, once a reviewer approves.",
                    passed, warnings, id));
  }

  // The run's own files, so the campaign's commit in the operator's checkout
  // takes them (a worktree's commit takes its whole worktree).
  Result<Quest> found_target = find_mission(root, id);
  // A failed lookup is not fatal here; it skips the file notes and the left-out sentence, and
  // complete_mission does its own lookup and reports the error. The copy also keeps the campaign
  // id at hand for after the completion.
  const std::optional<Quest> mission =
      found_target ? std::optional<Quest>(std::move(*found_target)) : std::nullopt;
  // Must happen before complete_mission, whose commit in the operator's checkout takes its files
  // from the stored campaign record. Files noted afterwards would miss that commit.
  if (mission && mission->campaign_id && !mission->campaign_id->empty() && in_main_checkout &&
      context.run_changed_files) {
    std::vector<std::string> own = context.run_changed_files->get();
    if (before_checks) {
      // If the second snapshot cannot be taken, the files written by the checks are not added and
      // the run's own are still noted.
      if (std::optional<CheckoutState> after = checkout_state(context.workspace_root)) {
        for (std::string& path : files_changed_in_checkout(context.workspace_root, *before_checks, *after))
          own.push_back(std::move(path));
      }
    }
    // The record and the commit name files from the repository's top, which
    // differs from the run's workspace-relative names when the workspace is a
    // folder inside the repository.
    Result<std::vector<std::string>> from_top = repository_relative_paths(context.workspace_root, own);
    // A failure to convert the paths or to store them is logged, and the completion goes on.
    Status noted = from_top ? note_campaign_files(root, *mission->campaign_id, *from_top) : from_top.error();
    if (!noted) logf(LogPrefix::Mossvane, "campaign files not noted: {}", noted.error().text());
  }
  // The evidence is passed untrimmed because complete_mission trims it. If the mission was
  // completed by someone else since the check above, this returns no awards and the reply shows 0
  // XP.
  Result<std::vector<XpAward>> awards = complete_mission(root, id, evidence);
  if (!awards) return ToolResult::failure(awards.error().text());
  // Worked out after the completion, so the sentence follows the checkout record as it stands once
  // the files above have been noted.
  const std::string left_out = mission ? left_out_sentence(root, *mission) : std::string();
  // The 64-bit start value keeps the sum from being added up in a narrower type. Awards of 10 and
  // 15 give 25 XP across 2 skills, as the reply counts one skill for each award.
  const std::uint64_t xp =
      std::accumulate(awards->begin(), awards->end(), std::uint64_t{0},
                      [](std::uint64_t sum, const XpAward& a) { return sum + a.gained; });
  return ToolResult::success(fmt::format(
      "Mission completed and verified. Mission {}.{}{} Awarded {} XP across {} "
      "skill(s).{}{}",
      id, passed, warnings, xp, awards->size(), left_out, mission_closeout_review_text(root, id)));
}

}  // namespace mossvane
