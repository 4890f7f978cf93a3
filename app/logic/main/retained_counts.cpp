/*
 * Reads the sizes, counters and flags of the application's panels into one flat record. The last
 * function starts from a default record and hands it to one function per panel; each sets its own
 * group of fields and leaves the others alone, so the order of the calls does not matter. The
 * panels are taken by const reference, and a missing optional part counts as zero.
 */
#include "main/retained_counts.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

// The session in front is held apart from the background list and is added separately: a running
// front session and one running among three in the background give 2.
std::uint64_t running_in(const LiveSession& current, const std::vector<LiveSession>& background) {
  std::uint64_t n = current.running ? 1 : 0;
  for (const LiveSession& s : background) n += s.running ? 1 : 0;
  return n;
}

// The lists are added without merging, so a path that is both staged and unstaged counts twice.
// Two staged and three untracked entries give 5.
std::uint64_t change_rows(const GitStatusSnapshot& s) {
  return s.staged.size() + s.unstaged.size() + s.untracked.size() + s.conflicted.size();
}

}  // namespace

// The fleet figure covers the background sessions only, while runs and queued prompts include the
// session in front. Runs of parked projects go into a figure of their own and are not part of
// runs.
void count_agent_panel(const AgentPanel& panel, RetainedStateCounts& c) {
  c.agent_turns = panel.session.transcript.size();
  c.fleet = panel.background_sessions.size();
  c.parked = panel.parked_projects.size();
  // Zeroed before the loop adds to it, so a second call on the same record does not pile up.
  c.parked_runs = 0;
  for (const ParkedProject& p : panel.parked_projects)
    c.parked_runs += running_in(p.session, p.background_sessions);
  c.runs = running_in(panel.session, panel.background_sessions);
  c.queues_prompts = panel.session.queue.size();
  for (const LiveSession& s : panel.background_sessions) c.queues_prompts += s.queue.size();
  // Unlike the prompts, these two queues are read from the front session alone.
  c.queues_steering = panel.session.roster_held.size();
  c.queues_events = panel.session.folded_transcript.size();
}

void count_source_control(const SourceControlState& scm, RetainedStateCounts& c) {
  // The counter is reached through a pointer that may be null, which reads as 0.
  c.scm_status_rev = scm.status_generation ? scm.status_generation->load() : 0;
  c.scm_cache = scm.diff_cache.size() + scm.commit_files_cache.size();
  c.scm_diff_rows = scm.diff_rows.size();
  // No status yet and a status without changes both give 0.
  c.scm_change_rows = scm.status ? change_rows(*scm.status) : 0;
  c.scm_avatars = scm.avatar_cache.size();
  c.scm_findings = scm.review_findings.size();
  c.scm_finding_files = scm.file_review_notes.size();
  c.scm_finding_hunks = scm.hunk_review_notes.size();
}

void count_editor(const EditorTabs& editor, RetainedStateCounts& c) {
  c.editor_docs = editor.tabs.size();
  c.editor_recent = editor.recent_files.size();
}

void count_board(const MissionBoardState& board, RetainedStateCounts& c) {
  c.board_campaigns = board.campaigns.size();
  c.board_quests = board.missions.size();
  // Two containers share one figure here, and again for the worktrees below.
  c.board_positions = board.card_positions.size() + board.collapsed_campaign_positions.size();
  c.board_containers = board.blueprint_groups.size();
  c.board_avatars = board.avatar_textures.size();
  c.board_worktrees = board.orphan_worktrees.size() + board.campaign_worktree_branches.size();
  c.board_live = board.live_mission_ids.size();
  c.board_flashes = board.status_changed_at.size();
}

void count_file_tree(const FileTreeState& tree, RetainedStateCounts& c) {
  c.tree_cache = tree.dir_cache.size();
  c.tree_open = tree.expanded.size();
  // Row figures, hits and rebuilds are copied from the tree's own statistics; nothing is listed or
  // flattened again here.
  c.tree_rows = tree.stats.total_rows;
  c.tree_rows_shown = tree.stats.rows_listed;
  c.tree_all = tree.show_all_rows;
  c.tree_selected = tree.selected.has_value();
  c.tree_flatten_hits = tree.stats.cache_hits;
  c.tree_flatten_rebuilds = tree.stats.rebuilds;
}

void count_memory_tab(const MemoryTabState& memory, RetainedStateCounts& c) {
  c.memory_project = memory.project_memories.size();
  c.memory_team = memory.team_memories.size();
  c.memory_global = memory.personal_memories.size();
  c.memory_loading = memory.reload_pending.has_value();
  c.memory_maintenance = memory.actions_running;
  // Characters are counted, not bytes, so an accented letter stored in two bytes counts once.
  c.memory_query_chars = utf8_count(memory.search_text);
}

void count_terminal(const TerminalPanel& terminal, const std::optional<std::filesystem::path>& workspace,
                    RetainedStateCounts& c) {
  // A slot counts whether or not its session still runs, so the live figure below can be smaller
  // but not larger.
  c.terminal_slots = terminal.sessions.size();
  c.terminal_live =
      static_cast<std::uint64_t>(std::count_if(terminal.sessions.begin(), terminal.sessions.end(),
                                               [](const TerminalSession& s) { return s.running(); }));
  c.terminal_jobs = workspace_background_jobs(terminal, workspace).size();
}

RetainedStateCounts retained_state_counts(const App& app) {
  RetainedStateCounts c;
  count_agent_panel(app.agent_panel, c);
  count_source_control(app.workspace_view.scm, c);
  count_editor(app.workspace_view.editor, c);
  count_board(app.board, c);
  count_file_tree(app.workspace_view.file_tree, c);
  count_memory_tab(app.memory_tab, c);
  // The terminal's job count depends on the open workspace, so its path goes along.
  count_terminal(app.terminal, app.workspace_view.workspace_path, c);
  return c;
}

}  // namespace mossvane
