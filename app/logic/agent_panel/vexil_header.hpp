// The communicator header's inputs and the state it keeps: the agent's
// radio channel (from the roster's ids), the tool and memory flashes, the
// activity state, the brain percentage of the readout's tooltip, the level
// readouts (read by a job at most about once a second), and the memory
// cleanup check (started when the recall corpus changes, its stale answers
// dropped).
//
// Threads: the interface thread; the readouts and the check read the brain
// on jobs. Nothing fails: a readout that cannot be had is 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

inline constexpr double kFlashSeconds = 0.6;

// The channel of `agent_id` among the roster's ids: ids sorted by bytes,
// each taking its FNV-1a hash modulo 3000 (1261 for an empty id), walking
// on past taken numbers (2999 wraps to 0).
std::uint32_t vexil_channel(std::vector<std::string> roster_ids, const std::string& agent_id);
// The channel as a frequency, "140.00" to "169.99".
std::string vexil_channel_label(std::uint32_t channel);
// The channel label of the foreground agent (none without one).
std::optional<std::string> foreground_channel_label(const AgentPanel& panel);

// 1 at the call, fading linearly to 0 within 0.6 s.
float activity_flash(double now, double last);
// 2 live (a second in and its first output arrived, or its reply still
// being written out after the run), 1 dialing, 3 parked on a running
// background job, 0 idle.
std::uint8_t vexil_activity_state(const LiveSession& session, double now, bool background_running);
// Whether the route the panel would send on is served now: the chosen
// account, or the chosen subscription signed in.
bool chosen_route_served(const AgentPanel& panel);
// The model the header names: while a run goes, the one it runs on (once
// it said so); otherwise the panel's choice (`chosen`, the account's model
// or the subscription's) while its route is served; else empty, so a
// default that nothing serves is never named.
std::string vexil_model_label(const AgentPanel& panel, const std::string& chosen);
// The brain fraction as a whole percent (halves away from zero).
std::int32_t brain_percent(float fraction);

// Applies the checks' answers; only the latest request's counts.
void drain_cleanup_results(AgentPanel& panel);
// Whether a corpus seen as (mtime, hash) asks for a new check: before the
// first one only a change of "memories.json" does, afterwards only a
// change of the hash.
bool cleanup_check_wanted(const AgentPanel& panel, const std::optional<std::filesystem::file_time_type>& mtime,
                          std::uint64_t hash);
using CleanupStarter = std::function<bool(Sender<CleanupVerdict>, std::filesystem::path, JobCancel,
                                          std::uint64_t request_id)>;
// Starts a check for the corpus (the older one is cancelled).
void start_cleanup_check(AgentPanel& panel, const std::filesystem::path& root,
                         const std::optional<std::filesystem::file_time_type>& mtime, std::uint64_t hash,
                         const CleanupStarter& starter = {});

// The readouts of a workspace for an agent (a job's read).
VexilStats read_vexil_stats(const std::filesystem::path& root, const std::optional<Agent>& agent);
// Asks for fresh readouts when none is kept, the agent changed or a second
// has passed; when they come back, a changed corpus starts a check.
void refresh_vexil_stats(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                         const CleanupStarter& starter = {});

}  // namespace mossvane
