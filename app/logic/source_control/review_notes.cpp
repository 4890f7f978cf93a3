/*
 * Turns review notes and a git snapshot into prompt text, and puts the finished request in the one
 * pending slot of the state. Notes live in maps under tab-separated keys, which are parsed back
 * when the lines are written, and notes whose path has left the snapshot are passed over. Prompts
 * are put together from a head, a block about linked missions and, for PR preparation, a tail.
 * When that block needs the stores, a job completes the request and sends it back with a
 * generation number. Each new ask raises that number, so an older job's answer no longer matches
 * and is ignored.
 */
#include "source_control/review_notes.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace mossvane {

namespace {

// Cuts white space from both ends and keeps what is inside. The last index is inclusive, hence the
// + 1: "  a b " has b = 2 and e = 4, so three characters are kept. Text that is all white space
// gives an empty string.
std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

// These words are part of the stored keys, and both parsers compare with "staged", so they must
// change together. Their byte order also puts staged notes before working-tree notes in the sorted
// output.
const char* side_word(bool staged) { return staged ? "staged" : "worktree"; }

}  // namespace

std::string file_note_key(bool staged, std::string_view path) {
  return std::string(side_word(staged)) + "\t" + std::string(path);
}

std::string hunk_note_key(bool staged, std::string_view path, std::string_view header) {
  return file_note_key(staged, path) + "\t" + std::string(header);
}

// Splits at the first tab only, so later tabs stay in the path. A key with no tab is taken whole
// as a working-tree path, which means parsing cannot fail.
ParsedFileNoteKey parse_file_note_key(std::string_view key) {
  const auto tab = key.find('\t');
  if (tab == std::string_view::npos) return {false, std::string(key)};
  return {key.substr(0, tab) == "staged", std::string(key.substr(tab + 1))};
}

// For "staged\tx.rs\t@@ -1 +1 @@" the tabs are at 6 and 11, so the path is the 11 - 6 - 1 = 4
// characters between them. Everything after the second tab is the header, with tabs of its own
// kept. A key with fewer than two tabs gives nullopt.
std::optional<ParsedHunkNoteKey> parse_hunk_note_key(std::string_view key) {
  const auto first = key.find('\t');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = key.find('\t', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return ParsedHunkNoteKey{key.substr(0, first) == "staged", std::string(key.substr(first + 1, second - first - 1)),
                           std::string(key.substr(second + 1))};
}

bool note_counts(const ReviewNote& note) {
  return note.mark != ReviewMark::Commented || !trimmed(note.comment).empty();
}

// Counts over both maps without looking at the snapshot, so a note on a file that no longer has
// changes is still in this number although format_review_note_lines leaves it out.
std::size_t counted_notes(const SourceControlState& state) {
  std::size_t n = 0;
  for (const auto* notes : {&state.file_review_notes, &state.hunk_review_notes})
    for (const auto& [key, note] : *notes) n += note_counts(note) ? 1 : 0;
  return n;
}

// The opposite mark replaces the present one directly: approving a rejected note gives Approved,
// without passing through Commented. The comment text is left alone.
void toggle_review_mark(ReviewNote& note, ReviewMark mark) {
  note.mark = note.mark == mark ? ReviewMark::Commented : mark;
}

const char* review_mark_word(ReviewMark mark) {
  switch (mark) {
    case ReviewMark::Approved:
      return "approved";
    case ReviewMark::Rejected:
      return "rejected";
    // Leaves the switch for the shared return, which also answers for a value outside the enum.
    // With no default label, a compiler can warn when a new mark has no case here.
    case ReviewMark::Commented:
      break;
  }
  return "commented";
}

std::vector<std::pair<std::string, ReviewNote>> sorted_review_notes(const std::map<std::string, ReviewNote>& notes) {
  // std::map<std::string> already orders byte-wise.
  return {notes.begin(), notes.end()};
}

// Matches the exact current path in any of the four lists. The orig_path of a renamed entry is not
// looked at, so a note kept under the old name does not match through that entry.
bool snapshot_has_path(const GitStatusSnapshot& snapshot, std::string_view path) {
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked, &snapshot.conflicted})
    for (const GitStatusEntry& e : *list)
      if (e.path == path) return true;
  return false;
}

std::pair<std::uint64_t, std::uint64_t> known_line_stats(const GitStatusSnapshot& snapshot) {
  std::pair<std::uint64_t, std::uint64_t> out{0, 0};
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.conflicted}) {
    for (const GitStatusEntry& e : *list) {
      // An entry with only one known count adds nothing, so the two sums cover the same entries.
      // With +3 -1, +2 and unknown, and +1 -1 the result is 4 and 2.
      if (!e.additions || !e.deletions) continue;
      out.first += *e.additions;
      out.second += *e.deletions;
    }
  }
  return out;
}

std::string escape_prompt_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where plain char is signed, bytes from 0x80 up are negative and would pass the c < 0x20 test
    // below. The cast keeps UTF-8 text out of the escapes.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      // Two hex digits with a leading zero, so byte 1 becomes the four characters \x01.
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::vector<std::string> format_review_note_lines(const std::map<std::string, ReviewNote>& file_notes,
                                                  const std::map<std::string, ReviewNote>& hunk_notes,
                                                  const GitStatusSnapshot& snapshot) {
  std::vector<std::string> lines;
  // Adds the indented comment line under the entry just pushed, so it must be called right after
  // that push. A decision without a comment gets no second line.
  auto comment = [&](const ReviewNote& note) {
    const std::string c = trimmed(note.comment);
    if (!c.empty()) lines.push_back("  Comment: " + c);
  };
  for (const auto& [key, note] : sorted_review_notes(file_notes)) {
    if (!note_counts(note)) continue;
    const ParsedFileNoteKey k = parse_file_note_key(key);
    // The note is skipped, not erased, so it shows up again if the file changes later. Only the
    // path is checked, not whether the file is still on the side named in the key.
    if (!snapshot_has_path(snapshot, k.path)) continue;
    lines.push_back(fmt::format("- File `{}` ({}): {}", escape_prompt_text(k.path),
                                k.staged ? "staged" : "working tree", review_mark_word(note.mark)));
    comment(note);
  }
  for (const auto& [key, note] : sorted_review_notes(hunk_notes)) {
    if (!note_counts(note)) continue;
    const std::optional<ParsedHunkNoteKey> k = parse_hunk_note_key(key);
    // The test of k comes first because a hunk key that does not parse has no path to look up.
    if (!k || !snapshot_has_path(snapshot, k->path)) continue;
    lines.push_back(fmt::format("- Hunk `{}` ({}) `{}`: {}", escape_prompt_text(k->path),
                                k->staged ? "staged" : "working tree", escape_prompt_text(k->header),
                                review_mark_word(note.mark)));
    comment(note);
  }
  return lines;
}

// Builds the request from the current state at once, with no job. The notes are read and never
// cleared, so sending twice gives the same text while the state is unchanged.
void send_review_notes(SourceControlState& state) {
  std::string prompt =
      "Operator review context from the Source Control cockpit. Treat this as precise feedback on the current "
      "working tree. Address rejected items and comments; preserve approved items unless later changes require "
      "otherwise.\n";
  if (!state.linked_mission_run_ids.empty()) {
    std::string ids;
    // The separator goes before every id but the first, judged by whether ids is still empty.
    for (const std::string& id : state.linked_mission_run_ids) ids += (ids.empty() ? "" : ", ") + escape_prompt_text(id);
    prompt += "\nLinked mission/run ids: " + ids + "\n";
  }
  const std::vector<std::string> lines =
      state.status ? format_review_note_lines(state.file_review_notes, state.hunk_review_notes, *state.status)
                   : std::vector<std::string>{};
  // Linked ids alone are not enough to send. Storing nullopt empties the slot and also raises the
  // generation, so a request still being built on a job cannot fill it afterwards.
  if (lines.empty()) {
    store_agent_request(state, std::nullopt);
    return;
  }
  prompt += "\n";
  // Line breaks go between the lines and not after the last one, so the two breaks that open the
  // closing text leave exactly one blank line.
  for (std::size_t i = 0; i < lines.size(); ++i) prompt += (i ? "\n" : "") + lines[i];
  prompt +=
      "\n\nPlease respond by making the requested code changes or explaining why a requested change is "
      "unsafe/impossible.";
  store_agent_request(state, ScmAgentRequest{"Review feedback", std::move(prompt)});
}

// Raising the generation is what drops a job still under way, because apply_agent_request_ready
// compares numbers. Writing the slot directly would let an older answer overwrite the new request.
void store_agent_request(SourceControlState& state, std::optional<ScmAgentRequest> request) {
  ++state.agent_request_generation;
  state.pending_agent_request = std::move(request);
}

}  // namespace mossvane

#include "brain/campaign.hpp"
#include "brain/quest_store.hpp"
#include "source_control/scm_rules.hpp"

namespace mossvane {

namespace {

// The value of which selects the status letter: 0 takes the index status, 1 the working-tree
// status with '?' turned into 'U', 2 is always 'U', and anything else is '!'. These are the
// letters review_list_entries gives the same lists. An empty list writes no heading.
void append_file_section(std::string& out, const char* heading, const std::vector<GitStatusEntry>& list,
                         int which) {
  if (list.empty()) return;
  out += fmt::format("\n{}:\n", heading);
  for (const GitStatusEntry& e : list) {
    char letter = which == 0 ? e.index_status : which == 1 ? (e.worktree_status == '?' ? 'U' : e.worktree_status)
                                             : which == 2 ? 'U'
                                                          : '!';
    // Counts appear only when both are known, the same rule known_line_stats uses, so the sections
    // agree with the total above them.
    std::string counts = e.additions && e.deletions ? fmt::format(" +{} -{}", *e.additions, *e.deletions) : "";
    std::string source = e.orig_path ? fmt::format(" (from `{}`)", escape_prompt_text(*e.orig_path)) : "";
    out += fmt::format("- `{}` [{}]{}{}\n", escape_prompt_text(e.path), git_status_word(letter), counts, source);
  }
}

void append_change_summary(std::string& out, const GitStatusSnapshot& s, bool with_upstream) {
  out += "\nCurrent change summary from Source Control:\n";
  if (s.branch) out += fmt::format("- Branch: `{}`\n", escape_prompt_text(*s.branch));
  if (with_upstream && s.upstream)
    out += fmt::format("- Upstream: `{}` (ahead {}, behind {})\n", escape_prompt_text(*s.upstream), s.ahead, s.behind);
  // The total is the sum of the list sizes, so a file with both staged and unstaged changes adds
  // two.
  out += fmt::format("- Files changed: {} (staged {}, unstaged {}, untracked {}, conflicted {})\n",
                     s.staged.size() + s.unstaged.size() + s.untracked.size() + s.conflicted.size(), s.staged.size(),
                     s.unstaged.size(), s.untracked.size(), s.conflicted.size());
  const auto [added, deleted] = known_line_stats(s);
  out += fmt::format("- Known line stats: +{} -{}\n", added, deleted);
  append_file_section(out, "Staged", s.staged, 0);
  append_file_section(out, "Unstaged", s.unstaged, 1);
  append_file_section(out, "Untracked", s.untracked, 2);
  append_file_section(out, "Conflicted", s.conflicted, 3);
}

}  // namespace

// Writes one item per id in the order given and starts with a line break, so it can be appended
// straight to a head. An id that no loaded quest has gets the short "Mission/run" form.
std::string linked_context_block(const std::vector<std::string>& ids,
                                 const std::optional<std::filesystem::path>& workspace) {
  std::string out;
  if (ids.empty()) {
    out += "\nLinked mission/campaign context: no active mission is linked right now.\n";
    return out;
  }
  out += "\nLinked mission/campaign context:\n";
  std::vector<Quest> quests;
  std::vector<Campaign> campaigns;
  // The stores are read once before the loop, not once per id. Without a workspace both vectors
  // stay empty, every id takes the short form and no file is touched.
  if (workspace) {
    quests = list_quests(*workspace);
    campaigns = load_campaigns_newest_first(*workspace);
  }
  for (const std::string& id : ids) {
    const auto q = std::find_if(quests.begin(), quests.end(), [&](const Quest& x) { return x.id == id; });
    if (q == quests.end()) {
      out += fmt::format("- Mission/run `{}`\n", escape_prompt_text(id));
      continue;
    }
    out += fmt::format("- Mission `{}`: {}\n", q->id, q->name);
    if (const std::string goal = trimmed(q->description); !goal.empty()) out += fmt::format("  Goal: {}\n", goal);
    if (q->next_action && !trimmed(*q->next_action).empty())
      out += fmt::format("  Next action: {}\n", trimmed(*q->next_action));
    if (!q->acceptance_criteria.empty()) {
      out += "  Acceptance criteria:\n";
      for (const std::string& c : q->acceptance_criteria) out += fmt::format("  - {}\n", c);
    }
    if (!q->verification_plan.empty()) {
      out += "  Verification plan:\n";
      for (const VerificationStep& v : q->verification_plan) out += fmt::format("  - {}: {}\n", v.kind, v.value);
    }
    if (q->campaign_id) {
      const auto c = std::find_if(campaigns.begin(), campaigns.end(),
                                  [&](const Campaign& x) { return x.id == *q->campaign_id; });
      // A quest may name a campaign that is not in the loaded list. The link is then still shown
      // by its id, without title, goal or plan.
      if (c == campaigns.end()) {
        out += fmt::format("  Campaign `{}`\n", *q->campaign_id);
      } else {
        out += fmt::format("  Campaign `{}`: {}\n", c->id, c->title);
        if (const std::string goal = trimmed(c->goal); !goal.empty()) out += fmt::format("  Campaign goal: {}\n", goal);
        if (c->plan_artifact) out += fmt::format("  Campaign plan artifact: `{}`\n", *c->plan_artifact);
      }
    }
  }
  return out;
}

namespace {

// Needs only the snapshot and reads no files, so request_ai_review can build it on the interface
// thread and leave the linked block to the job.
std::string ai_review_head(const GitStatusSnapshot& snapshot) {
  std::string out =
      "Autonomous code review request from the Source Control cockpit. You are a CODE REVIEWER. You MUST NOT "
      "edit any files, run apply patches, or make code changes; review only.\n"
      "\nRead the current working-tree diff yourself before judging it. Use commands such as `git diff --stat`, "
      "`git diff`, `git diff --cached` if staged changes exist, and inspect untracked files. Focus on bugs, "
      "correctness, regressions, security, performance, and missing tests.\n"
      "\nRespond with findings BOTH as normal prose and as exactly one machine-readable fenced block with this "
      "info string and JSON array shape:\n"
      "```review-findings\n"
      "[{\"file\":\"path\",\"line\":123,\"severity\":\"high|medium|low\",\"title\":\"...\",\"detail\":\"...\"}]\n"
      "```\n"
      "`line` is optional. Use an empty array if there are no findings. Keep severity to exactly high, medium, "
      "or low.\n";
  append_change_summary(out, snapshot, false);
  return out;
}

// Copies everything it needs from the state into the returned string, the review notes included,
// so the job that adds the linked block does not have to read the state.
std::string pr_prep_head(const SourceControlState& state, const GitStatusSnapshot& snapshot) {
  std::string out =
      "PR-prep request from the Source Control cockpit. Inspect the current local diff and produce actionable "
      "findings plus PR-ready notes. Do not create, push, or merge a PR; leave PR creation operator-controlled.\n"
      "\nPlease run an AI reviewer pass over the working tree. Read the diff yourself (for example `git diff "
      "--stat`, `git diff`, and `git diff --cached` when staged changes exist), then respond with these "
      "sections:\n"
      "- Summary: concise bullets of what changed.\n"
      "- Verification evidence: commands already run if visible, commands still needed, and any UI/manual "
      "checks.\n"
      "- Risks and review findings: correctness, UX, security, performance, and test coverage concerns, each "
      "with file references and severity.\n"
      "- Mission/campaign linkage: quote the linked mission/campaign context below and note whether the diff "
      "satisfies it.\n"
      "- Suggested PR body: Summary, What's new, Test plan, Out of scope, Follow-ups.\n";
  append_change_summary(out, snapshot, true);
  const std::vector<std::string> notes =
      format_review_note_lines(state.file_review_notes, state.hunk_review_notes, snapshot);
  if (!notes.empty()) {
    out += "\nOperator review notes already captured in Source Control:\n";
    for (const std::string& line : notes) out += line + "\n";
  }
  return out;
}

// Kept apart from the head because the linked block goes between them. Both pr_prep_prompt and
// request_ai_review append it, which keeps their texts the same.
constexpr const char* kPrPrepTail =
    "\nBe strict: call out blockers separately from nice-to-have follow-ups, and include exact commands the "
    "operator should run before opening the PR.\n";

}  // namespace

bool snapshot_has_changes(const GitStatusSnapshot& s) {
  return !s.staged.empty() || !s.unstaged.empty() || !s.untracked.empty() || !s.conflicted.empty();
}

std::string ai_review_prompt(const GitStatusSnapshot& snapshot, const std::vector<std::string>& linked_ids,
                             const std::optional<std::filesystem::path>& workspace) {
  return ai_review_head(snapshot) + linked_context_block(linked_ids, workspace);
}

std::string pr_prep_prompt(const SourceControlState& state, const GitStatusSnapshot& snapshot) {
  return pr_prep_head(state, snapshot) + linked_context_block(state.linked_mission_run_ids, state.workspace_root) +
         kPrPrepTail;
}

// Either stores a whole request at once or starts a job for the linked block. The text follows the
// same order as ai_review_prompt and pr_prep_prompt, so a change to the order there must be made
// here too.
void request_ai_review(SourceControlState& state, ScmServices& services, bool pr_prep) {
  // The null test must come first, since the status is dereferenced right after it and again
  // below.
  if (!state.status || !snapshot_has_changes(*state.status)) {
    store_agent_request(state, std::nullopt);
    return;
  }
  const GitStatusSnapshot& snap = *state.status;
  ScmAgentRequest request;
  request.label = pr_prep ? "Prepare PR with AI" : "Review with AI";
  request.plan = !pr_prep;
  request.prompt = pr_prep ? pr_prep_head(state, snap) : ai_review_head(snap);
  const std::string tail = pr_prep ? kPrPrepTail : "";
  if (state.linked_mission_run_ids.empty() || !state.workspace_root) {
    // Nothing to look up: the block is the ids alone.
    request.prompt += linked_context_block(state.linked_mission_run_ids, std::nullopt) + tail;
    store_agent_request(state, std::move(request));
    return;
  }
  // The stores are files: the block is read on a job, and the slot keeps
  // what it held until the request is whole.
  const std::uint64_t generation = ++state.agent_request_generation;
  // The lambda owns its request, ids and root, so it holds no reference into the state, which may
  // change while the job runs. It is mutable because it appends to its own request and then moves
  // it out.
  spawn_scm(state, services,
            [request = std::move(request), tail, generation, ids = state.linked_mission_run_ids,
             root = *state.workspace_root](const ScmSend& send) mutable {
              request.prompt += linked_context_block(ids, root) + tail;
              send(scm::AgentRequestReady{generation, std::move(request)});
            });
}

// If a job started as generation 5 and send_review_notes then raised the number to 6, the answer
// carrying 5 is dropped and the slot keeps the newer request. A match moves the request out of
// ready, so ready is spent afterwards.
void apply_agent_request_ready(SourceControlState& state, scm::AgentRequestReady& ready) {
  if (ready.generation != state.agent_request_generation) return;
  state.pending_agent_request = std::move(ready.request);
}

}  // namespace mossvane
