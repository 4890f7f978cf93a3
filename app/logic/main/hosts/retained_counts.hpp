// The sizes of what each panel keeps in memory, for the performance panel's
// "Retained state" lines. Each panel's state reports its own collections;
// `retained_state_counts` gathers them from the application.
//
// Interface thread (the states are the interface thread's). Nothing fails;
// a panel that keeps nothing yet reports zeros.
#pragma once

#include "main/app.hpp"
#include "perf/perf_panel.hpp"

namespace mossvane {

void count_agent_panel(const AgentPanel& panel, RetainedStateCounts& c);
void count_source_control(const SourceControlState& scm, RetainedStateCounts& c);
void count_editor(const EditorTabs& editor, RetainedStateCounts& c);
void count_board(const MissionBoardState& board, RetainedStateCounts& c);
void count_file_tree(const FileTreeState& tree, RetainedStateCounts& c);
void count_memory_tab(const MemoryTabState& memory, RetainedStateCounts& c);
// The memory centre's graph, its filtered part, the 2D view and the live
// activity (the memory tab's count calls it).
void count_memory_centre(const MemoryCentreState& centre, RetainedStateCounts& c);
void count_terminal(const TerminalPanel& terminal, const std::optional<std::filesystem::path>& workspace,
                    RetainedStateCounts& c);

RetainedStateCounts retained_state_counts(const App& app);

}  // namespace mossvane
