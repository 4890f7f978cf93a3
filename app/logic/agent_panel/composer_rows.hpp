// What the rows above the composer say: the mission an empty chat may
// resume, whether the project start card stands, the CI watch row, the
// live activity line and the hint that a prompt would wait.
//
// The mission and project offers are read by a job (the quest store, the
// claim and the project's set-up marker are files): when the workspace or
// the conversation changes, and after that every couple of seconds, when
// the quest store's stamp moved. The rows read what the job left.
//
// Threads: the interface thread; `read_composer_offers` on a worker.
// Nothing fails: what cannot be read offers nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "brain/quest.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {

// How often the offers look again for a changed quest store (seconds).
inline constexpr double kComposerOffersRecheckSeconds = 2.0;

// The mission an empty chat is offered to resume: not done or aborted, not
// a campaign's, not the one this chat claimed, with a next action or an
// event; the newest by its claim's time when claimed, else by its creation.
std::optional<Quest> pick_resume_mission(const std::vector<Quest>& quests,
                                         const std::optional<std::string>& claimed_by_chat,
                                         std::chrono::system_clock::time_point now);

// Worker: what the offers hold for `root` and the conversation `key` (the
// quest store read only when its stamp differs from `known_stamp`).
struct ComposerOffersRead {
  std::optional<std::filesystem::file_time_type> stamp;
  bool quests_read = false;
  std::optional<AgentPanel::ComposerOffers::Resume> resume;
  std::optional<bool> initialized;  // read when asked for
  bool looks_new = false;
};
ComposerOffersRead read_composer_offers(const std::filesystem::path& root, const std::string& key,
                                        const std::optional<std::filesystem::file_time_type>& known_stamp,
                                        bool read_initialized);

// Starts the offers' job when the workspace or conversation changed or the
// recheck is due; nothing while one is on its way.
void refresh_composer_offers(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root);

// The mission the resume row offers now: only in an empty chat, for the
// workspace and conversation the offers were read for.
const AgentPanel::ComposerOffers::Resume* resume_offer(const AgentPanel& panel,
                                                       const std::filesystem::path& root);

// Whether the project start card stands: the set-up state read for this
// workspace says it was never set up.
bool project_start_offered(const AgentPanel& panel, const std::filesystem::path& root);

// ---- CI watch row --------------------------------------------------------------

// One watched CI run: the word after "watch" of the job's command ("?"
// without one), the background job's id and how long it has run.
struct CiWatchEntry {
  std::string run_id;
  std::uint64_t job_id = 0;
  std::uint64_t elapsed_secs = 0;
  bool operator==(const CiWatchEntry&) const = default;
};

// The running "gh run watch" jobs working in the chat's workspace folder
// (none without one), in the job table's order.
std::vector<CiWatchEntry> watched_ci_runs(const std::vector<BackgroundJobSummary>& jobs,
                                          const std::optional<std::filesystem::path>& workspace);

// "watching run <id> · <elapsed>", "watching <n> runs · <longest>", or none.
std::optional<std::string> ci_watch_row_text(const std::vector<CiWatchEntry>& runs);

// The popup's lines: "In progress: <n>", and per watch
// "run <id> · <elapsed> · job <job id>".
std::string ci_watch_count_line(std::size_t count);
std::string ci_watch_entry_line(const CiWatchEntry& entry);

// The strip's stroke factor of the orange at the toolkit's time: between
// 0.3 and 0.75.
float ci_strip_stroke_factor(double seconds);

// ---- activity line ---------------------------------------------------------------

// The verb of the newest tool call of the transcript: reading, searching,
// editing, running, consulting, else working.
std::string activity_verb(const std::vector<TranscriptItem>& transcript);

// "<verb>... <elapsed> · Steer, Queue, or Stop anytime" from one second on,
// "<verb>..." before.
std::string activity_line_text(const std::vector<TranscriptItem>& transcript, double elapsed_seconds);

// ---- admission hint -----------------------------------------------------------------

// The amber line under the prompt box while the chat is idle and a prompt
// sent now would wait; none when it could start.
std::optional<std::string> admission_hint_text(const AgentPanel& panel);

}  // namespace mossvane
