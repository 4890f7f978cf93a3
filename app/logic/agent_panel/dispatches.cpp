/*
 * Runs queued tasks as background agent sessions, preferably each in its own git worktree, and
 * merges the finished work back into the checkout. launch_dispatch_queue takes one entry and posts
 * a job that makes the worktree; the job's update calls start_dispatch, and once that session
 * stops running, complete_dispatches removes it, writes its result to the card and posts the
 * settling job. Chats isolated by run_chat_isolated follow a similar path through
 * merge_back_isolated_chats. Git work happens inside posted jobs on copied values, while panel
 * state changes in the updates those jobs return or in the code that posts them. The markers
 * dispatch_starting, merging_chats and isolating_chats cover the time a job is out, so they must
 * be cleared both when its update arrives and when the post is refused.
 */
#include "agent_panel/dispatches.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <utility>

#include "agent_panel/isolated_outcomes.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/run_events.hpp"
#include "agent_panel/traffic.hpp"
#include "agent_panel/waiting_runs.hpp"
#include "base/text_format.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "git/mission_worktrees.hpp"
#include "git/worktree.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Limit handed to utf8_cut for the text part only. Callers put a prefix such as "dispatch #7: " in
// front afterwards, so a whole commit subject can be longer than this.
constexpr std::size_t kCommitSubjectChars = 60;

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t saturate_count_u32(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Walks the transcript from its end and passes over blank assistant turns, so a trailing empty
// reply does not hide the last real one. Gives nullopt when no assistant turn has text.
std::optional<std::string> dispatch_last_reply(const LiveSession& s) {
  for (auto it = s.transcript.rbegin(); it != s.transcript.rend(); ++it) {
    if (it->role == TurnRole::Assistant && !is_blank_text(it->text)) return it->text;
  }
  return std::nullopt;
}

// Sets dirty along with the append, so code that adds entries through here need not mark the
// conversation itself.
void add_conversation_entry(LiveSession& s, TurnRole role, std::string text) {
  TranscriptItem item;
  item.role = role;
  item.text = std::move(text);
  s.transcript.push_back(std::move(item));
  s.dirty = true;
}

CampaignWorktree as_campaign_worktree(const ConversationWorktree& w) {
  return CampaignWorktree{w.path.string(), w.branch};
}

// ---- starting a dispatch -------------------------------------------------------

// The drain's half: the worktree job answered; the dispatch runs (in its
// worktree, or in place when nothing else runs), or waits at the front of
// the queue for the tree to be idle.
void start_dispatch(AgentPanel& panel, const fs::path& root, PendingDispatch entry,
                    std::optional<Agent> agent, const std::string& model, Result<CampaignWorktree> worktree) {
  // Cleared before any branch, because each way out ends the starting phase: the entry is either
  // back in the queue or has a session of its own. Left set, it would block launch_dispatch_queue
  // for good and keep a slot taken.
  panel.dispatch_starting.reset();
  // Copied now because entry may be moved back into the queue below while the card still has to be
  // addressed.
  const std::uint64_t id = entry.card_id;
  // These two defaults describe a run in place: work happens in root and there is no worktree
  // record. With the record empty, report_dispatch later skips the settling job, since there is no
  // branch to merge.
  fs::path folder = root;
  std::optional<ConversationWorktree> record;
  if (worktree) {
    folder = fs::path(worktree->path);
    record = ConversationWorktree{folder, worktree->branch};
  } else if (any_agent_run_active(panel)) {
    const std::string error = worktree.error().text();
    update_dispatch_card(panel, id, [&](DispatchCard& c) {
      c.queued = true;
      c.running = false;
      c.activity = fmt::format("waiting for idle tree ({})", error);
    });
    // Goes to the front so it keeps its turn ahead of later entries. The next launch picks the
    // agent again and asks for a worktree under the same name, since that name depends only on the
    // card id.
    panel.dispatch_queue.push_front(std::move(entry));
    return;
  } else {
    const std::string error = worktree.error().text();
    update_dispatch_card(panel, id, [&](DispatchCard& c) {
      c.activity = fmt::format("no worktree ({}) \xE2\x80\x94 running in place\xE2\x80\xA6", error);
    });
  }
  // Only work_root points at the worktree; brain_root and session_root stay on the primary root.
  // dispatch_id is what later marks this session for complete_dispatches and ties it to its card.
  LiveSession s = new_live_session(next_conversation_seq(panel));
  s.dispatch_id = id;
  s.pinned_agent = agent;
  s.work_root = folder;
  s.brain_root = root;
  s.session_root = root;
  s.worktree = std::move(record);
  // The operator's first-edit review applies as in any chat: the question
  // waits on this conversation's card ("needs you") until they answer it.
  panel.background_sessions.push_back(std::move(s));
  // The new session was just pushed last, hence size() - 1. Swapping makes it panel.session for
  // the length of the callback, so the launch acts on it and not on the chat the operator is
  // looking at.
  with_swapped_background(panel, panel.background_sessions.size() - 1, [&] {
    launch_panel_run(panel, root, folder, entry.task, entry.task, model, PermissionMode::AcceptEdits, {}, {},
                     {}, agent);
  });
}

// ---- finishing a dispatch -----------------------------------------------------

void apply_dispatch_settlement(AgentPanel& panel, std::uint64_t id, const std::string& addition,
                               std::uint32_t commits) {
  // Follows report_dispatch on the same card: the addition is appended to the synthesis written
  // there, which is why the settlement texts begin with a blank line. An empty addition still
  // clears the "merging back" activity and records the commit count.
  panel.board_dirty = true;
  update_dispatch_card(panel, id, [&](DispatchCard& c) {
    c.activity.reset();
    c.synthesis += addition;
    c.commits = commits;
  });
}

void report_dispatch(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                     LiveSession s) {
  // Requires dispatch_id to be set; complete_dispatches passes on only sessions that have one. The
  // session is already out of the panel and ends with this function, so the job below gets copies
  // of what it needs.
  const std::uint64_t id = *s.dispatch_id;
  const std::string result = dispatch_result_text(s);
  const EditStats stats = conversation_edit_stats(s.transcript);
  // Both a root to merge into and a worktree to merge from are needed. A dispatch that ran in
  // place is finished once its card is updated.
  const bool settle = root && s.worktree;
  update_dispatch_card(panel, id, [&](DispatchCard& c) {
    c.queued = false;
    c.running = false;
    c.needs_you = false;
    c.synthesis = result;
    c.files = stats.files;
    c.insertions = stats.insertions;
    c.deletions = stats.deletions;
    if (settle) {
      c.activity = s.last_error ? std::string("removing its worktree\xE2\x80\xA6")
                                : std::string("merging back\xE2\x80\xA6");
    } else {
      c.activity.reset();
    }
  });
  if (!settle) return;
  const bool stopped = s.last_error.has_value();
  const bool posted = post_panel_job(panel, gui, [root = *root, worktree = *s.worktree, id, result, stopped] {
    DispatchSettlement settled = settle_dispatch_worktree(root, worktree, id, result, stopped);
    return PanelUpdate([id, settled = std::move(settled)](AgentPanel& panel, const PanelGui&) {
      apply_dispatch_settlement(panel, id, settled.addition, settled.commits);
    });
  });
  // No job will settle the worktree, so the card itself says where the work is. The activity set
  // above is cleared by the same call, otherwise the card would go on claiming a merge.
  if (!posted) {
    apply_dispatch_settlement(
        panel, id,
        fmt::format("\n\n\xE2\x9A\xA0 The work stays on branch `{}` (worktree {}) \xE2\x80\x94 merge it in "
                    "yourself.",
                    s.worktree->branch, s.worktree->path.string()),
        0);
  }
}

// ---- isolated chats -------------------------------------------------------------

bool waits_for_merge_back(const LiveSession& s) {
  // A campaign run or a dispatch is excluded even if it has a worktree, so this merge path never
  // takes up a dispatch that settle_dispatch_worktree handles. merge_pending is the one-shot part:
  // it is cleared once an attempt has an outcome, so later passes leave the chat alone until it is
  // set again.
  return s.isolated && s.merge_pending && !s.running && s.worktree && !s.campaign_run && !s.dispatch_id;
}

void apply_isolated_merge(AgentPanel& panel, const fs::path& root, const std::string& key,
                          const ConversationWorktree& worktree, const IsolatedMerge& outcome) {
  // Unmarked first, whatever the outcome and even if the chat is gone, since no job is out for
  // this key any more.
  panel.merging_chats.erase(key);
  const auto apply = [&] {
    LiveSession& s = panel.session;
    s.merge_pending = false;
    switch (outcome.kind) {
      case IsolatedMerge::Kind::Merged:
        // Undoes the three fields run_chat_isolated set, so the chat goes on as an ordinary one in
        // the primary checkout. The conflict and failure cases leave them as they are, which keeps
        // later work in the kept worktree.
        s.worktree.reset();
        s.isolated = false;
        s.work_root = root;
        add_conversation_entry(s, TurnRole::Note,
                               "Isolated chat merged its finished work into the primary checkout.");
        panel.board_dirty = true;
        return;
      case IsolatedMerge::Kind::Conflicts:
        add_conversation_entry(
            s, TurnRole::Error,
            fmt::format("Isolated chat needs a merge resolution in {}: {}. Its worktree is kept at {}.",
                        root.string(), join_strings(outcome.conflicted, ", "), worktree.path.string()));
        return;
      case IsolatedMerge::Kind::Failed:
        add_conversation_entry(
            s, TurnRole::Error,
            fmt::format("Couldn't merge this isolated chat ({}). Its committed worktree remains at {}.",
                        outcome.error, worktree.path.string()));
        return;
    }
  };
  // The chat is looked up by key because it may have moved between foreground and background while
  // the job ran.
  if (!with_conversation(panel, key, apply)) {
    // The chat was closed meanwhile: the operator still hears where its
    // work went.
    if (outcome.kind == IsolatedMerge::Kind::Merged) {
      push_system_note(panel, "Isolated chat merged its finished work into the primary checkout.");
    } else {
      push_system_note(panel, fmt::format("A closed isolated chat's work is kept at {} on branch `{}`.",
                                          worktree.path.string(), worktree.branch));
    }
  }
}

// Takes the foreground conversation's finished isolated run into a job.
void start_isolated_merge(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  LiveSession& s = panel.session;
  // The second test matters because merge_pending stays true until the job's outcome is applied,
  // and the drain can come by again before that.
  if (!waits_for_merge_back(s) || panel.merging_chats.contains(s.mission_session_id)) return;
  const ConversationWorktree worktree = *s.worktree;
  // A run that ended in an error is not merged. Clearing merge_pending here keeps this message
  // from being added again on every pass.
  if (s.last_error) {
    s.merge_pending = false;
    add_conversation_entry(
        s, TurnRole::Error,
        fmt::format("The isolated chat stopped before it could merge. Its worktree is kept at {} so you "
                    "can resume it.",
                    worktree.path.string()));
    return;
  }
  const std::optional<std::string> reply = dispatch_last_reply(s);
  // With no usable reply the subject becomes "isolated chat: work", because commit_subject_line
  // turns empty text into "work".
  const std::string message = "isolated chat: " + commit_subject_line(reply.value_or(std::string()));
  const std::string key = s.mission_session_id;
  // Marked while the job runs, so nothing starts the merge twice.
  panel.merging_chats.insert(key);
  const bool posted = post_panel_job(panel, gui, [root, worktree, message, key] {
    IsolatedMerge outcome = merge_isolated_worktree(root, worktree, message);
    return PanelUpdate(
        [root, worktree, key, outcome = std::move(outcome)](AgentPanel& panel, const PanelGui&) {
          apply_isolated_merge(panel, root, key, worktree, outcome);
        });
  });
  // merge_pending is still true at this point, so removing the mark lets the next pass try again.
  if (!posted) panel.merging_chats.erase(key);
}

}  // namespace

// ---- texts and counts -----------------------------------------------------------

std::string dispatch_worktree_name(std::uint64_t dispatch_id) {
  // Depends on the id alone, so a dispatch put back in the queue asks for the same worktree again:
  // id 7 gives "dispatch-7" on each attempt.
  return fmt::format("dispatch-{}", dispatch_id);
}

std::string commit_subject_line(std::string_view text) {
  // Trimming the whole text first skips leading blank lines, and trimming the cut line drops what
  // is left before the newline, such as a carriage return. "\n\n  Fix parser \nDetails" gives "Fix
  // parser". Without a newline, find returns npos and substr takes the whole text.
  const std::string_view trimmed = trim_unicode(text);
  const std::string_view line = trim_unicode(trimmed.substr(0, trimmed.find('\n')));
  if (line.empty()) return "work";
  return std::string(utf8_cut(line, kCommitSubjectChars));
}

std::string dispatch_result_text(const LiveSession& session) {
  // An error takes precedence over any reply the specialist gave before it stopped.
  if (session.last_error) return "The specialist stopped with an error: " + *session.last_error;
  const std::optional<std::string> reply = dispatch_last_reply(session);
  return reply ? reply_synthesis(*reply) : std::string("Done.");
}

EditStats conversation_edit_stats(const std::vector<TranscriptItem>& transcript) {
  // A single tally runs through all tool items, and the file count is the number of entries it
  // ends up with, not the number of edits.
  std::vector<EditTallyEntry> tally;
  for (const TranscriptItem& item : transcript) {
    if (item.tool) tally_item_edits(tally, item);
  }
  EditStats stats;
  // Summed in 64 bits and clamped only at the end; a 32-bit sum could wrap before the clamp ever
  // saw it.
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  for (const EditTallyEntry& e : tally) {
    added += e.added;
    removed += e.removed;
  }
  stats.files = tally.size();
  stats.insertions = saturate_count_u32(added);
  stats.deletions = saturate_count_u32(removed);
  return stats;
}

// ---- the queue --------------------------------------------------------------------

std::optional<Agent> dispatch_agent(const RankingInputs& roster, std::string_view specialist,
                                    std::string_view task) {
  // Case and surrounding whitespace are ignored, but otherwise the id or display name must match
  // in full, and the first match in roster order wins. An unknown specialist is no error: the
  // agent is then chosen by the task.
  const std::string key = unicode_lower(trim_unicode(specialist));
  for (const RankingAgent& a : roster.agents) {
    if (unicode_lower(a.agent.id) == key || unicode_lower(a.agent.display_name) == key) return a.agent;
  }
  return pick_agent_for_task(roster, task);
}

std::int64_t free_dispatch_slots(const AgentPanel& panel) {
  // Signed because the result can fall below zero, for instance when the limit is lowered while
  // runs are active. Callers should test for <= 0.
  std::int64_t slots = effective_mission_concurrency(panel.mission_concurrency);
  for (const LiveSession& s : panel.background_sessions) {
    if (s.dispatch_id && s.running) --slots;
  }
  // The dispatch being started has no session yet, so the loop cannot see it. With a limit of 3,
  // two running and one starting, 3 - 2 - 1 leaves 0.
  if (panel.dispatch_starting) --slots;
  return slots;
}

void launch_dispatch_queue(AgentPanel& panel, const PanelGui& gui, const fs::path& root,
                           const std::string& model) {
  // Starts at most one entry per call and none while another is still starting, so a long queue
  // needs repeated calls to drain.
  if (panel.dispatch_queue.empty() || panel.dispatch_starting) return;
  if (free_dispatch_slots(panel) <= 0) return;
  // The roster comes from the kept copy; until one is kept the queue waits.
  const RankingInputs* roster = kept_ranking_inputs(panel, root);
  if (!roster) {
    (void)request_roster_copy(panel, root);
    return;
  }
  // Taken only after the roster is known to be there, so the early returns above leave the queue
  // untouched.
  PendingDispatch entry = std::move(panel.dispatch_queue.front());
  panel.dispatch_queue.pop_front();
  std::optional<Agent> agent = dispatch_agent(*roster, entry.specialist, entry.task);
  const std::string name = agent ? agent->display_name : std::string("Specialist");
  const std::uint64_t id = entry.card_id;
  update_dispatch_card(panel, id, [&](DispatchCard& c) {
    c.queued = false;
    c.running = true;
    c.activity = "starting\xE2\x80\xA6";
    // The card now shows the agent actually chosen, which may differ from the specialist asked
    // for, and the accent follows from that name.
    c.specialist = name;
    c.accent = name_hash_color(name).packed();
  });
  // Set before the job is posted, so the slot is already counted when the queue is looked at
  // again.
  panel.dispatch_starting = id;
  // Shared between this function and the job's closures, so the entry can still be reached here if
  // the post is refused.
  auto shared = std::make_shared<std::pair<PendingDispatch, std::optional<Agent>>>(entry, agent);
  const bool posted = post_panel_job(panel, gui, [root, id, model, shared] {
    auto made = std::make_shared<Result<CampaignWorktree>>(ensure_worktree(root, dispatch_worktree_name(id)));
    return PanelUpdate([root, model, shared, made](AgentPanel& panel, const PanelGui&) {
      start_dispatch(panel, root, std::move(shared->first), std::move(shared->second), model,
                     std::move(*made));
    });
  });
  if (!posted) {
    panel.dispatch_starting.reset();
    panel.dispatch_queue.push_front(std::move(shared->first));
  }
  gui.request_repaint();
}

// ---- cards ------------------------------------------------------------------------

namespace {

// Where a dispatch card is: its conversation (the foreground one, or a
// background one by place) and its item there.
struct DispatchCardPlace {
  // Both members are positions, so a place is good only until sessions or transcript items are
  // added, removed or swapped.
  std::optional<std::size_t> background;
  std::size_t item = 0;
};

// Searches the foreground transcript first, then the background ones in order, and stops at the
// first match. The card sits in a conversation's transcript as an item, which is separate from the
// session that carries the same number as its dispatch_id.
std::optional<DispatchCardPlace> dispatch_card_place(const AgentPanel& panel, std::uint64_t dispatch_id) {
  const auto in = [&](const LiveSession& s) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < s.transcript.size(); ++i) {
      const TranscriptItem& item = s.transcript[i];
      if (item.dispatch_card && item.dispatch_card->id == dispatch_id) return i;
    }
    return std::nullopt;
  };
  if (const auto i = in(panel.session)) return DispatchCardPlace{std::nullopt, *i};
  for (std::size_t b = 0; b < panel.background_sessions.size(); ++b) {
    if (const auto i = in(panel.background_sessions[b])) return DispatchCardPlace{b, *i};
  }
  return std::nullopt;
}

// A template so that one body serves both a const and a mutable panel, with the constness of the
// returned transcript following the argument.
template <class Panel>
auto& transcript_at(Panel& panel, const DispatchCardPlace& at) {
  return at.background ? panel.background_sessions[*at.background].transcript : panel.session.transcript;
}

}  // namespace

// The pointer leads into the transcript, so use it before anything changes the panel. Null means
// no open conversation holds the card.
const DispatchCard* find_dispatch_card(const AgentPanel& panel, std::uint64_t dispatch_id) {
  const std::optional<DispatchCardPlace> at = dispatch_card_place(panel, dispatch_id);
  return at ? &*transcript_at(panel, *at)[at->item].dispatch_card : nullptr;
}

void update_dispatch_card(AgentPanel& panel, std::uint64_t id,
                          const std::function<void(DispatchCard&)>& change) {
  // If the conversation holding the card is gone, this returns without calling change, so callers
  // must not rely on side effects in their callback.
  const std::optional<DispatchCardPlace> at = dispatch_card_place(panel, id);
  if (!at) return;
  Transcript& transcript = transcript_at(panel, *at);
  // change works on a copy, which leaves the original to compare against. Only a real difference
  // goes through edit and is published.
  DispatchCard card = *transcript[at->item].dispatch_card;
  change(card);
  // The drain asks again every pass: a card as it was is neither a change
  // of the conversation nor news for the phones.
  if (card == *transcript[at->item].dispatch_card) return;
  transcript.edit(at->item).dispatch_card = std::move(card);
  publish_dispatch_card(panel, id);
}

void sync_dispatch_cards(AgentPanel& panel) {
  // Ids and flags are gathered first, so cards are not edited while the session list is being
  // walked.
  std::vector<std::pair<std::uint64_t, bool>> pairs;
  for (const LiveSession& s : panel.background_sessions) {
    if (s.dispatch_id) pairs.emplace_back(*s.dispatch_id, s.pending_ask.has_value());
  }
  for (const auto& [id, needs_you] : pairs) {
    update_dispatch_card(panel, id, [&](DispatchCard& c) { c.needs_you = needs_you; });
  }
}

void complete_dispatches(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root) {
  std::size_t i = 0;
  while (i < panel.background_sessions.size()) {
    const LiveSession& s = panel.background_sessions[i];
    // Whatever ended the run, a dispatch session that is not running counts as finished here, with
    // or without an error.
    if (!s.dispatch_id || s.running) {
      ++i;
      continue;
    }
    // The index stays put after the erase because the next session slides into this place. With a
    // chat, dispatch 7 and dispatch 8, both finished, 7 is taken at index 1 and then 8 at index 1.
    // The reference s is not valid past the erase.
    LiveSession done = std::move(panel.background_sessions[i]);
    panel.background_sessions.erase(panel.background_sessions.begin() + static_cast<std::ptrdiff_t>(i));
    report_dispatch(panel, gui, root, std::move(done));
  }
}

// ---- git work (workers) -----------------------------------------------------------

DispatchSettlement settle_dispatch_worktree(const fs::path& root, const ConversationWorktree& worktree,
                                            std::uint64_t dispatch_id, const std::string& result_text,
                                            bool stopped, GitRunner& runner) {
  // A dispatch that stopped with an error loses its worktree and branch together with any work in
  // them. The empty settlement then only clears the card's activity and sets its commits to 0.
  if (stopped) {
    (void)remove_worktree_and_branch(root, as_campaign_worktree(worktree), DiscardWork::Yes, runner);
    return {};
  }
  const std::string message = fmt::format("dispatch #{}: {}", dispatch_id, commit_subject_line(result_text));
  // Only a failure matters here. The bool inside is not looked at, because the branch may hold
  // commits made during the run even when this call has nothing to add.
  Result<bool> committed = commit_worktree_work(worktree.path, message, runner);
  if (!committed) {
    // Merging what the commit left out would lose it with the worktree.
    return {
        fmt::format(
            "\n\n\xE2\x9A\xA0 Couldn't commit the work ({}). It is left in the worktree {} on branch `{}` "
            "\xE2\x80\x94 commit and merge it yourself.",
            committed.error().text(), worktree.path.string(), worktree.branch),
        0};
  }
  // The dispatch's commits: those on its branch that the checkout's HEAD
  // does not hold yet (its own and the one just made).
  const GitOutput counted =
      run_git(git_query_args({"rev-list", "--count", "HEAD.." + worktree.branch}), root, runner);
  // Counted before the merge, since afterwards HEAD would hold the branch and the range would be
  // empty. Two commits made during the run plus the one above give 3. If git fails or its output
  // does not parse, the count stays 0 and the merge still goes ahead.
  std::uint32_t commits = 0;
  if (counted.code == 0) {
    const std::string text = trim_ascii(counted.stdout);
    (void)std::from_chars(text.data(), text.data() + text.size(), commits);
  }
  Result<MergeResult> merge =
      merge_branch_no_ff(root, worktree.branch, fmt::format("dispatch: merge #{}", dispatch_id), runner);
  // An error here means the merge could not be carried out, while merged == false further down
  // means it was tried and hit conflicts. Both keep the worktree and branch and report the commit
  // count.
  if (!merge) {
    return {
        fmt::format(
            "\n\n\xE2\x9A\xA0 Couldn't merge back automatically ({}). The work is committed on branch `{}` "
            "(worktree "
            "{}) \xE2\x80\x94 merge it once your main tree is clean.",
            merge.error().text(), worktree.branch, worktree.path.string()),
        commits};
  }
  if (!merge->merged) {
    return {
        fmt::format(
            "\n\n\xE2\x9A\xA0 Merge conflicted in {} \xE2\x80\x94 the work is on branch `{}` (worktree {}). "
            "Resolve "
            "and merge it in.",
            join_strings(merge->conflicted, ", "), worktree.branch, worktree.path.string()),
        commits};
  }
  // A worktree still holding files the commit left out (a credential
  // file) is kept rather than discarded.
  (void)remove_worktree_and_branch(root, as_campaign_worktree(worktree), DiscardWork::No, runner);
  return {{}, commits};
}

IsolatedMerge merge_isolated_worktree(const fs::path& root, const ConversationWorktree& worktree,
                                      const std::string& message, GitRunner& runner) {
  IsolatedMerge out;
  Result<bool> committed = commit_worktree_work(worktree.path, message, runner);
  // Returns before merging, because uncommitted files would not be part of the branch. On this
  // exit and the merge error below, only error is filled in and kind keeps its default.
  if (!committed) {
    out.error = committed.error().text();
    return out;
  }
  Result<MergeResult> merge = merge_branch_no_ff(root, worktree.branch, "isolated chat: merge work", runner);
  if (!merge) {
    out.error = merge.error().text();
    return out;
  }
  if (!merge->merged) {
    out.kind = IsolatedMerge::Kind::Conflicts;
    // The paths are kept so the chat's message can name each conflicted file.
    out.conflicted = std::move(merge->conflicted);
    return out;
  }
  (void)remove_worktree_and_branch(root, as_campaign_worktree(worktree), DiscardWork::No, runner);
  out.kind = IsolatedMerge::Kind::Merged;
  return out;
}

// ---- isolated chats ----------------------------------------------------------------

void merge_back_isolated_chats(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  // start_isolated_merge works on panel.session, so the foreground chat is handled directly and
  // each waiting background chat is swapped in first. It neither adds nor removes sessions, which
  // keeps the index valid through the loop.
  start_isolated_merge(panel, gui, root);
  for (std::size_t i = 0; i < panel.background_sessions.size(); ++i) {
    if (!waits_for_merge_back(panel.background_sessions[i])) continue;
    with_swapped_background(panel, i, [&] { start_isolated_merge(panel, gui, root); });
  }
}

void add_dispatch_hooks(AgentDrainHooks& hooks, const PanelGui& gui) {
  // gui is captured by value because the hooks are called after this function has returned. Cards
  // are synced before finished dispatches are taken out, so report_dispatch has the last word on
  // needs_you.
  hooks.dispatch_completion = [gui](AgentPanel& panel, const std::optional<fs::path>& root) {
    sync_dispatch_cards(panel);
    complete_dispatches(panel, gui, root);
  };
  hooks.isolated_merge_back = [gui](AgentPanel& panel, const fs::path& root) {
    merge_back_isolated_chats(panel, gui, root);
  };
}

void run_chat_isolated(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root) {
  if (!root) return;
  LiveSession& s = panel.session;
  // isolating_chats covers the gap in which a worktree is being made but not yet recorded on the
  // session, so a second request is turned down as well.
  if (s.running || s.worktree || panel.isolating_chats.contains(s.mission_session_id)) {
    add_conversation_entry(s, TurnRole::Error,
                           "This chat has already started; create a new chat to change its checkout.");
    return;
  }
  // The worktree is named after the conversation key, which a chat always
  // has; one made without is given one here rather than share "chat-".
  if (s.mission_session_id.empty()) s.mission_session_id = new_uuid_v4();
  const std::string key = s.mission_session_id;
  panel.isolating_chats.insert(key);
  const bool posted = post_panel_job(panel, gui, [root = *root, key] {
    auto made = std::make_shared<Result<CampaignWorktree>>(ensure_worktree(root, "chat-" + key));
    return PanelUpdate([key, made](AgentPanel& panel, const PanelGui&) {
      panel.isolating_chats.erase(key);
      (void)with_conversation(panel, key, [&] {
        // Read afresh through panel.session, which with_conversation points at the chat with this
        // key. The reference s above belongs to the earlier call and may by now mean another chat.
        LiveSession& c = panel.session;
        if (!*made) {
          add_conversation_entry(c, TurnRole::Error, made->error().text());
          return;
        }
        if (c.running || c.worktree) {
          // A run started while the worktree was being made: the chat
          // stays where that run works.
          add_conversation_entry(c, TurnRole::Error,
                                 "This chat has already started; create a new chat to change its checkout.");
          return;
        }
        // The record, the working folder and the flag are set together: runs work in work_root,
        // and waits_for_merge_back needs both the record and the flag before it offers the chat
        // for merging.
        c.worktree = ConversationWorktree{fs::path((*made)->path), (*made)->branch};
        c.work_root = fs::path((*made)->path);
        c.isolated = true;
        add_conversation_entry(
            c, TurnRole::Note,
            "This chat will run in an isolated worktree. Finished edits are committed and merged back into "
            "the primary checkout.");
      });
    });
  });
  // Without this the chat would be refused as already started on every later attempt, though
  // nothing is being made for it.
  if (!posted) panel.isolating_chats.erase(key);
}

}  // namespace mossvane
