/*
 * Takes a snapshot of how much state the app is holding, as plain numbers. retained_state_counts
 * starts from a fresh RetainedStateCounts and hands it to one counting function per area, each
 * filling its own fields; the memory tab's function passes it on to the memory centre's. The app
 * is only read, through const references. Many figures are container sizes, some are sums over
 * sessions or windows, and others are copied from statistics that the views keep themselves.
 */
#include "main/hosts/retained_counts.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "board/board_model.hpp"
#include "memory/graph_view/graph_view_state.hpp"
#include "memory/memory_tab.hpp"

namespace mossvane {

namespace {

// The current session is not part of the background list, so it is added separately.
std::uint64_t running_in(const LiveSession& current, const std::vector<LiveSession>& background) {
  std::uint64_t n = current.running ? 1 : 0;
  for (const LiveSession& s : background) n += s.running ? 1 : 0;
  return n;
}

// A path held in two of these lists, such as staged and unstaged, counts twice: these are rows,
// not files.
std::uint64_t change_rows(const GitStatusSnapshot& s) {
  return s.staged.size() + s.unstaged.size() + s.untracked.size() + s.conflicted.size();
}

}  // namespace

void count_agent_panel(const AgentPanel& panel, RetainedStateCounts& c) {
  c.agent_turns = panel.session.transcript.size();
  c.fleet = panel.background_sessions.size();
  c.parked = panel.parked_projects.size();
  // Set to zero first because the loop adds to it; without this, counting twice into the same
  // object would double the figure.
  c.parked_runs = 0;
  for (const ParkedProject& p : panel.parked_projects)
    c.parked_runs += running_in(p.session, p.background_sessions);
  // Runs in parked projects are left out here. With the current session and one background session
  // running, and one more in a parked project, runs is 2 and parked_runs is 1.
  c.runs = running_in(panel.session, panel.background_sessions);
  c.queues_prompts = panel.session.queue.size();
  for (const LiveSession& s : panel.background_sessions) c.queues_prompts += s.queue.size();
  // Unlike the queued prompts, this and the next figure cover the current session only.
  c.queues_steering = panel.session.roster_held.size();
  c.queues_events = panel.session.folded_transcript.size();
  const FocusRowsCache& focus = panel.transcript_view.focus_rows;
  c.focused_turns = focus.rows.size();
  c.focused_history = focus.measured.size();
  c.focused_heights = focus.heights.size();
}

void count_source_control(const SourceControlState& scm, RetainedStateCounts& c) {
  // A missing counter reads as 0, the same as a counter that has not moved.
  c.scm_status_rev = scm.status_generation ? scm.status_generation->load() : 0;
  // A refresh asked for while one runs is folded into the next one.
  c.scm_coalesced = scm.status_wanted ? 1 : 0;
  c.scm_stats = scm.shortstat_cache.size();
  c.scm_cache = scm.diff_cache.size() + scm.commit_files_cache.size();
  c.scm_diff_rows = scm.diff_rows.size();
  // No status gives 0, so this figure alone does not tell an unread repository from one without
  // changes.
  c.scm_change_rows = scm.status ? change_rows(*scm.status) : 0;
  c.scm_avatars = scm.avatar_cache.size();
  c.scm_findings = scm.review_findings.size();
  c.scm_finding_files = scm.file_review_notes.size();
  c.scm_finding_hunks = scm.hunk_review_notes.size();
}

void count_editor(const EditorTabs& editor, RetainedStateCounts& c) {
  c.editor_docs = editor.tabs.size();
  c.editor_recent = editor.recent_files.size();
  c.editor_mermaid = editor.previews.mermaid_previews.size();
  c.editor_md_blocks = 0;
  // Adds up the parts of the preview windows, not the windows themselves.
  for (const auto& [path, window] : editor.previews.preview_window_state) c.editor_md_blocks += window.parts.size();
}

void count_board(const MissionBoardState& board, RetainedStateCounts& c) {
  c.board_campaigns = board.campaigns.size();
  c.board_quests = board.missions.size();
  // Worked out from the board at each call, whereas board_quests counts the missions whether
  // visible or not.
  c.board_quests_shown = count_visible_missions(board);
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
  // Copied from the tree's own statistics, not recounted, so the row figures are as old as the
  // last update of those statistics, while the cache and open counts above are current.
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
  // Characters rather than bytes: an "é" takes two bytes in UTF-8 but counts as one.
  c.memory_query_chars = utf8_count(memory.search_text);
  const std::size_t rows = memory.figures.rows.size();
  c.memory_rows = listed_row_count(memory, rows);
  // With 120 rows of which 50 are listed, 70 remain. The listed count must not exceed the total,
  // or the unsigned subtraction would wrap to a huge number.
  c.memory_rows_more = rows - c.memory_rows;
  count_memory_centre(memory.centre, c);
}

void count_memory_centre(const MemoryCentreState& centre, RetainedStateCounts& c) {
  c.memory_graph_nodes = centre.graph_model.nodes.size();
  c.memory_graph_edges = centre.graph_model.links.size();
  // Without an overview the two filtered figures keep what the caller's object held, which is its
  // initial value when called through retained_state_counts.
  if (centre.overview) {
    c.memory_filtered_nodes = centre.overview->shown_nodes.size();
    c.memory_filtered_edges = centre.overview->shown_edges.size();
  }
  const GraphViewState& g = centre.graph_view;
  c.graph_nodes = g.layout.size();
  // A fixed limit, not a measurement; it gives the edge counts below something to be held against.
  c.graph_edge_budget = kGraphEdgeCap;
  c.graph_paint_nodes = g.nodes_drawn;
  c.graph_paint_edges = g.edges_drawn;
  c.graph_cull_nodes = g.nodes_culled;
  c.graph_cull_edges = g.edges_culled;
  c.graph_explore = centre.explore;
  c.graph_layout_running = g.layout_receiver.has_value();
  c.graph_settled = g.settled;
  c.graph_zoom = g.zoom;
  c.graph_filter_hits = centre.overview_hits;
  c.graph_filter_rebuilds = centre.overview_misses;
  c.graph_memory_all = centre.whole_brain;
  c.activity_live = centre.activity_live;
  c.activity_drain = centre.activity_drained;
  c.activity_travelers = centre.brain_view.events.size();
  c.activity_drops = centre.activity_counters.dropped;
  c.activity_coalesced = centre.activity_counters.merged;
  c.activity_expired = centre.activity_counters.expired;
}

void count_terminal(const TerminalPanel& terminal, const std::optional<std::filesystem::path>& workspace,
                    RetainedStateCounts& c) {
  c.terminal_slots = terminal.sessions.size();
  // count_if returns a signed count, hence the cast.
  c.terminal_live =
      static_cast<std::uint64_t>(std::count_if(terminal.sessions.begin(), terminal.sessions.end(),
                                               [](const TerminalSession& s) { return s.running(); }));
  // Output is parsed into the screen as it is drained; the bytes the
  // terminal keeps raw are the typed ones its shell has not taken yet.
  c.terminal_raw_bytes = 0;
  for (const TerminalSession& s : terminal.sessions) {
    // A session without a runtime still takes up a slot but has no pending bytes to add.
    if (s.runtime) c.terminal_raw_bytes += s.runtime->pending_input.size() + s.runtime->alt_pending.size();
  }
  // Limited to the given workspace, while the slots, live sessions and raw bytes above cover the
  // whole panel.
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
  count_terminal(app.terminal, app.workspace_view.workspace_path, c);
  return c;
}

}  // namespace mossvane
