// Restart into a rebuild, and the records that cross the restart.
//
// The hand-off note: lines joined with LF, no trailing LF, in this order:
//   "When: <RFC 3339 UTC with milliseconds>"
//   the claimed mission ("Mission: <id> — <name>", "Column: <label>",
//     "Next: <next action>", "Checklist:" with "- [ ] / [~] / [x] <todo>"),
//     or "No claimed mission. Check the board before starting a new one."
//   the queued prompts (at most 8, each cut to 160 characters) or
//     "Queued prompts: none"
//   "Recent commits:" with the "git log -5 --oneline" lines, or
//     "Recent commits: (git log unavailable)"
//   "Working notes at restart:" and the notes (800 characters, continuation
//     lines indented by two spaces), only when there are notes.
// A note over 8,192 bytes is cut on a character boundary and marked.
#include "tools/app/restart.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "base/ascii.hpp"
#include "base/cancel_watch.hpp"
#include "base/hash.hpp"
#include "base/process.hpp"
#include "base/text_format.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "git/commands.hpp"
#include "remote/app_action.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"
#include "store/trust_store.hpp"
#include "tools/app/app_seam.hpp"
#include "tools/app/relaunch.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Counted after blank prompts are dropped, so those do not use up a place.
constexpr std::size_t kQueuedPromptLimit = 8;
constexpr std::size_t kQueuedPromptChars = 160;
constexpr std::size_t kNotesChars = 800;
constexpr std::size_t kBuildTailChars = 1200;
// Pruning runs before the new copy is made, so up to four copies exist once staging is done.
constexpr std::size_t kKeptStagedCopies = 3;
constexpr std::uint64_t kRestartClaimSecs = 3600;
// The two kinds keep separate trust records: this one ties a source tree to the hash of its
// CMakeLists.txt, the next ties a brain root to the hash of the campaign id allowed to resume.
constexpr std::string_view kTrustKind = "own-source-tree";
constexpr std::string_view kResumeTrustKind = "campaign-restart-resume";
constexpr std::string_view kStagedPrefix = "mossvane-";

// Guards g_services. Readers take a copy under it and call the services after letting go.
std::mutex g_services_mutex;
RestartCampaignServices g_services = campaign_store_restart_services();

bool is_file_at(const fs::path& path) {
  // The error_code overload turns a path that cannot be examined into false instead of an
  // exception.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The search resumes behind the inserted text. Replacing "\n" by "\n  " would otherwise find its
// own line break again and never end. `from` must not be empty.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// The lines "git log -5 --oneline" prints in the root, or none.
std::optional<std::vector<std::string>> recent_commits(const fs::path& root) {
  std::vector<std::string> args = {"log", "-5", "--oneline"};
  args.insert(args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
  args.emplace_back("--no-show-signature");
  GitRequest request;
  request.args = git_query_args(std::move(args));
  request.folder = root;
  request.timeout = std::chrono::seconds(10);
  const GitOutput result = run_git(request);
  // A non-zero exit, for instance in a folder that is no repository, gives none rather than an
  // error, so the hand-off note can still be written.
  if (result.code != 0) return std::nullopt;
  std::vector<std::string> lines;
  std::istringstream in(result.stdout);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  // Empty output is treated like a failure, so the note does not show a heading with nothing under
  // it.
  if (lines.empty()) return std::nullopt;
  return lines;
}

// Gives "exit status: 2" for a process that exited and "signal: 9" for one that was killed.
std::string status_text(const ExitStatus& status) {
  if (status.exited()) return "exit status: " + std::to_string(status.exit_code);
  return "signal: " + std::to_string(status.signal);
}

// Keeps the last bytes written to a stream (enough for the reported tail).
struct TailBuffer {
  std::string bytes;
  void append(std::string_view piece) {
    bytes.append(piece);
    // A UTF-8 character takes at most 4 bytes, so 1200 * 4 + 16 = 4816 bytes hold the longest
    // reported tail. Trimming waits until the buffer passes 9632 bytes, so the front is not erased
    // on every append.
    constexpr std::size_t kKeep = kBuildTailChars * 4 + 16;
    if (bytes.size() > 2 * kKeep) bytes.erase(0, bytes.size() - kKeep);
  }
  // The erase in append can split a character at the front, so the bytes are sanitized before
  // characters are counted.
  std::string tail() const { return std::string(utf8_cut_tail(utf8_sanitize(bytes), kBuildTailChars)); }
};

// Runs one build step while a watcher turns the run's cancel flag into a
// stop request; output is drained as it comes so the build never blocks.
Status run_build_step(const ProcessLaunch& launch, const std::string& step, const SharedFlag& cancel) {
  const CancelWatch watch(cancel);
  TailBuffer out, err;
  RunOptions options;
  options.capture_limit = 0;
  // The callbacks hold references to the two local buffers, which stay alive until run_process has
  // returned.
  options.on_stdout = [&](std::string_view piece) { out.append(piece); };
  options.on_stderr = [&](std::string_view piece) { err.append(piece); };
  auto result = run_process(launch, options, watch.token());
  if (!result) return fail_text("could not start the CMake build: " + result.error().text());
  // Tested before the exit status: a build stopped on request also ends unsuccessfully and would
  // otherwise be reported as a failed step.
  if (result->cancelled) return fail_text("RestartMossvane cancelled during the CMake build.");
  if (!result->status.success()) {
    // Ninja reports compiler errors on standard output; fall back to it
    // when the error stream said nothing.
    std::string tail = err.tail();
    if (trim_unicode(tail).empty()) tail = out.tail();
    return fail_text(step + " failed (status " + status_text(result->status) + "). " + tail);
  }
  return ok();
}

// The hash covers the top-level CMakeLists.txt, so changing that file makes an earlier
// confirmation of the tree stop matching.
std::string hash_tree_manifest(const fs::path& tree) {
  std::ifstream in(tree / "CMakeLists.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return sha256_hex(text.str());
}

// Trust records are written and looked up under this form, so two spellings of one folder, such as
// a symlink and its target, meet the same record. A path that cannot be resolved is used as given.
fs::path canonical_or_self(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// Whether a CMake file declares `project(mossvane ...)` (command names are
// case-insensitive; comments are skipped).
bool declares_mossvane_project(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    // Lowering ASCII keeps the length, so a position found in `lower` is valid in `line`. The
    // command word is compared in lower case, the project name in its original case.
    const std::string lower = ascii_lowered(line);
    std::size_t pos = lower.find_first_not_of(" \t");
    if (pos == std::string::npos || lower.compare(pos, 7, "project") != 0) continue;
    pos = lower.find_first_not_of(" \t", pos + 7);
    if (pos == std::string::npos || lower[pos] != '(') continue;
    pos = line.find_first_not_of(" \t", pos + 1);
    if (pos == std::string::npos || line.compare(pos, 8, "mossvane") != 0) continue;
    const std::size_t after = pos + 8;
    // The name must end here. "Project( mossvane VERSION 1)" has the name at 9 and a space at 17,
    // so it passes; "project(mossvane-next)" has a dash after the name and does not. The name must
    // stand on the same line as the command.
    if (after == line.size() || line[after] == ' ' || line[after] == '\t' || line[after] == ')') return true;
  }
  return false;
}

ToolResult fail(std::string text) { return ToolResult::failure(std::move(text)); }

// Steps 2 to 4 of the tool: the source tree, the closeout and the campaign
// id. Returns the tree and the trimmed campaign id, or the failure.
struct RestartPlan {
  fs::path tree;
  // None when the argument is absent or blank; the tool then disarms whatever campaign is still
  // armed.
  std::optional<std::string> campaign_id;
};

// Runs once for the approval question and again for the tool call, so the call does not rely on
// what held when the question was put. It changes no mission, note or campaign itself.
Result<RestartPlan> plan_restart(const Json& arguments, const ToolContext& context,
                                 const RestartCampaignServices& campaigns) {
  RestartPlan plan;
  auto tree = find_own_source_tree(context.workspace_root);
  if (!tree) {
    return fail_text("RestartMossvane needs the Mossvane source tree (" + std::string(kSourceTreeFolderName) +
                     "/) in this workspace.");
  }
  plan.tree = *tree;

  // Missions, notes and campaigns live under the brain root; without one the workspace takes its
  // place.
  const fs::path& root = context.brain_root.empty() ? context.workspace_root : context.brain_root;
  const RunEffects* effects = context.run_effects.get();
  std::vector<std::string> missing;
  // A context without run effects counts as a run that has filed nothing.
  if (!effects || !effects->memory_remembered.load()) {
    missing.push_back("MemoryRemember — file lessons, facts, or a handoff so they survive the reboot");
  }
  // Asked only of a session that holds a mission. The cheap tests come first, so the board is
  // searched only when the run has not touched a mission yet.
  if (!context.session_id.empty() && (!effects || !effects->mission_touched.load()) &&
      find_session_claimed_mission(root, context.session_id)) {
    missing.push_back(
        "MissionCheckpoint (or Complete/Release) — claimed mission next-action must be on the board");
  }
  // Either notes already on disk or a NotesSet in this run is enough.
  if (trim_unicode(read_working_notes(root)).empty() && (!effects || !effects->notes_set.load())) {
    missing.push_back("NotesSet — working notes the next prompt will inject");
  }
  // The gaps are collected and reported together, so one refusal names everything that is still to
  // be filed.
  if (!missing.empty()) {
    return fail_text(
        "RestartMossvane refused — closeout first so memory survives the reboot:\n- " +
        join_strings(missing, "\n- ") +
        "\nFile those, then call RestartMossvane again. Do not skip this when rebuilding Mossvane.");
  }

  if (arguments.is_object()) {
    if (auto it = arguments.find("resume_campaign_id"); it != arguments.end()) {
      if (!it->is_string()) return fail_text("RestartMossvane `resume_campaign_id` must name a campaign.");
      std::string id = trimmed_unicode(it->get_ref<const std::string&>());
      if (!id.empty()) {
        // The store's own check takes this lock again for the same root, so brain_write_lock has
        // to allow nesting within a thread.
        auto guard = brain_write_lock(root);
        if (!guard.ok()) return fail_text(guard.error().text());
        // Without a check service no campaign can be verified, so the id is refused as unknown.
        if (!campaigns.check_restart_continuation) return fail_text("Campaign not found.");
        if (auto failure = campaigns.check_restart_continuation(root, id)) return fail_text(*failure);
        plan.campaign_id = std::move(id);
      }
    }
  }
  return plan;
}

// Only a literal boolean false skips the build. An absent value, the string "false" or 0 still
// rebuilds.
bool rebuild_requested(const Json& arguments) {
  if (!arguments.is_object()) return true;
  auto it = arguments.find("rebuild");
  return !(it != arguments.end() && it->is_boolean() && !it->get<bool>());
}

// The same text is offered as the option and searched for in the answer, so both sides must call
// this with the same confirmation state.
std::string restart_option(bool confirmed) {
  return confirmed ? "Rebuild and restart" : "This is Mossvane's own source: rebuild and restart";
}

}  // namespace

RestartCampaignServices campaign_store_restart_services() {
  RestartCampaignServices services;
  // A store that cannot be loaded is returned as an error, so it is not mistaken for one with no
  // armed campaign.
  services.armed_campaigns = [](const fs::path& root) -> Result<std::vector<std::string>> {
    Result<std::vector<Campaign>> campaigns = load_campaigns_checked(root);
    if (!campaigns) return campaigns.error();
    std::vector<std::string> ids;
    for (const Campaign& c : *campaigns) {
      if (c.restart_resume_pending) ids.push_back(c.id);
    }
    return ids;
  };
  services.check_restart_continuation = [](const fs::path& root,
                                           const std::string& id) -> std::optional<std::string> {
    auto guard = brain_write_lock(root);
    if (!guard.ok()) return guard.error().text();
    // The number returned on success is not needed; only the error text is passed on.
    Result<std::size_t> checked = check_restart_continuation(root, load_campaigns(root), id);
    if (!checked) return checked.error().text();
    return std::nullopt;
  };
  services.set_armed_campaigns = [](const fs::path& root, const std::vector<std::string>& ids) -> Status {
    // Held from load to save, so a change made by another holder of the lock in between cannot be
    // overwritten.
    auto guard = brain_write_lock(root);
    if (!guard.ok()) return guard.error();
    Result<std::vector<Campaign>> campaigns = load_campaigns_checked(root);
    if (!campaigns) return campaigns.error();
    for (Campaign& c : *campaigns) {
      // Sets the flag on every stored campaign, so those not listed are disarmed and an empty list
      // disarms them all. An id that matches no campaign has no effect.
      c.restart_resume_pending = std::find(ids.begin(), ids.end(), c.id) != ids.end();
    }
    return save_campaigns(root, *campaigns);
  };
  return services;
}

// An empty campaign id means nothing may resume, which is expressed by removing the record.
// Otherwise the hash of the id is stored, and campaign_resume_recorded must be asked with the same
// id to match it.
Status record_campaign_resume(const fs::path& root, const std::optional<std::string>& campaign_id) {
  if (!campaign_id) return revoke_trust(kResumeTrustKind, canonical_or_self(root));
  return record_trust(kResumeTrustKind, canonical_or_self(root), sha256_hex(*campaign_id));
}

bool campaign_resume_recorded(const fs::path& root, std::string_view campaign_id) {
  return is_trusted(kResumeTrustKind, canonical_or_self(root), sha256_hex(campaign_id));
}

void set_restart_campaign_services(RestartCampaignServices services) {
  // Environments built earlier keep the services they copied; only later calls see the new ones.
  std::lock_guard lock(g_services_mutex);
  g_services = std::move(services);
}

RestartCampaignServices restart_campaign_services() {
  std::lock_guard lock(g_services_mutex);
  // The copy is made while the lock is still held, so a concurrent setter cannot change it
  // halfway.
  return g_services;
}

fs::path restart_handoff_path(const fs::path& root) { return brain_dir(root) / "restart-handoff.md"; }

fs::path restart_handoff_path(const fs::path& root, std::string_view session_id) {
  // The id becomes a file name, so only 1 to 128 ASCII letters, digits, '-' and '_' are accepted.
  // An id such as "a/b" or "a.b" uses the shared note, which keeps the path inside the brain
  // folder.
  const bool safe = !session_id.empty() && session_id.size() <= 128 &&
                    std::all_of(session_id.begin(), session_id.end(), [](char c) {
                      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_';
                    });
  if (!safe) return restart_handoff_path(root);
  return brain_dir(root) / "restart-handoffs" / (std::string(session_id) + ".md");
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  if (utf8_count(text) <= n) return std::string(text);
  // The ellipsis counts as one character: a limit of 160 keeps 159 and adds it. The test for 0
  // keeps n - 1 from wrapping around to a huge count.
  return std::string(utf8_cut(text, n == 0 ? 0 : n - 1)) + "\u2026";
}

std::string cap_handoff_note(std::string note) {
  if (note.size() <= kHandoffMaxBytes) return note;
  note.resize(utf8_floor_boundary(note, kHandoffMaxBytes));
  // The mark is added after the cut, so it comes on top of kHandoffMaxBytes.
  note += kHandoffTruncated;
  return note;
}

std::string build_restart_handoff(const fs::path& root, const std::string& session_id,
                                  const std::vector<std::string>& queued_prompts, const std::string& when) {
  std::vector<std::string> lines;
  lines.push_back("When: " + when);

  std::optional<Quest> mission;
  // Without a session id there is no owner to look for, and the note takes the "No claimed
  // mission" branch.
  if (!session_id.empty()) mission = find_session_claimed_mission(root, session_id);
  if (mission) {
    lines.push_back("Mission: " + mission->id + " \u2014 " + trimmed_unicode(mission->name));
    lines.push_back("Column: " + std::string(board_column_label(mission_board_column(*mission))));
    // An absent next action and a blank one are treated alike: the line is left out.
    if (std::string next = trimmed_unicode(mission->next_action.value_or(std::string())); !next.empty()) {
      lines.push_back("Next: " + next);
    }
    if (!mission->todos.empty()) {
      lines.push_back("Checklist:");
      for (const auto& todo : mission->todos) {
        // Any status other than done or in progress is shown as open.
        const char* mark = todo.status == TodoStatus::Done         ? "[x]"
                           : todo.status == TodoStatus::InProgress ? "[~]"
                                                                   : "[ ]";
        lines.push_back(std::string("- ") + mark + " " + trimmed_unicode(todo.text));
      }
    }
  } else {
    lines.push_back("No claimed mission. Check the board before starting a new one.");
  }

  std::vector<std::string> prompts;
  for (const auto& prompt : queued_prompts) {
    if (std::string t = trimmed_unicode(prompt); !t.empty()) prompts.push_back(std::move(t));
  }
  if (prompts.empty()) {
    lines.push_back("Queued prompts: none");
  } else {
    lines.push_back("Queued prompts (must still be in this chat after relaunch):");
    // Prompts after the eighth are left out without a mark. With ten non-blank prompts the note
    // lists the first eight.
    for (std::size_t i = 0; i < prompts.size() && i < kQueuedPromptLimit; ++i) {
      lines.push_back("- " + truncate_chars(prompts[i], kQueuedPromptChars));
    }
  }

  if (auto commits = recent_commits(root)) {
    lines.push_back("Recent commits:");
    for (const auto& line : *commits) lines.push_back("- " + line);
  } else {
    lines.push_back("Recent commits: (git log unavailable)");
  }

  const std::string notes = read_working_notes(root);
  if (!trim_unicode(notes).empty()) {
    lines.push_back("Working notes at restart:");
    // The cut comes before the indenting, so the added spaces do not count towards the 800
    // characters. The first line gets no indent because no line break precedes it.
    lines.push_back(replace_all(truncate_chars(notes, kNotesChars), "\n", "\n  "));
  }

  return cap_handoff_note(join_strings(lines, "\n"));
}

Status write_restart_handoff(const fs::path& root, const std::string& session_id,
                             const std::vector<std::string>& queued_prompts) {
  // Taken before the mission and notes are read and kept until the file is in place, so the note
  // describes one state. The git query, which may take up to 10 s, runs under it too.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  if (auto made = ensure_brain_dir(root); !made) return made;
  const std::string note = build_restart_handoff(root, session_id, queued_prompts, now_rfc3339());
  const fs::path path = restart_handoff_path(root, session_id);
  std::error_code ec;
  // A conversation's own note lies one folder below the brain folder, and that folder may not
  // exist yet.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail_text("create " + path.parent_path().string() + ": " + ec.message());
  return write_via_temp_rename(path, note);
}

namespace {

// The note file a conversation reads: its own when it has one, else the
// shared one (what an older build or a conversation without a key wrote).
std::optional<std::pair<fs::path, std::string>> find_restart_handoff(const fs::path& root,
                                                                      std::string_view session_id) {
  const fs::path own = restart_handoff_path(root, session_id);
  const fs::path shared = restart_handoff_path(root);
  // An id that cannot be a file name makes both paths equal, and the one file is then read just
  // once.
  for (const fs::path& path : own == shared ? std::vector<fs::path>{shared} : std::vector<fs::path>{own, shared}) {
    if (auto text = read_text_with_retry(path)) {
      std::string note = trimmed_unicode(*text);
      // A blank file counts as no note, so an empty own note does not hide the shared one.
      if (!note.empty()) return std::make_pair(path, std::move(note));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string consume_restart_handoff(const fs::path& root, std::string_view session_id,
                                    const std::function<bool(std::string_view trimmed_note)>& used) {
  auto guard = brain_write_lock(root);
  // A lock that cannot be had looks the same to the caller as no note; the file stays for a later
  // attempt.
  if (!guard.ok()) return {};
  auto found = find_restart_handoff(root, session_id);
  if (!found) return {};
  // The note is returned either way, but its file is deleted only when the callback confirms the
  // use. The callback runs under the brain lock and gets the trimmed text. Without a callback
  // nothing is deleted.
  if (used && used(found->second)) {
    std::error_code ignored;
    // Removes the file the note came from, which may be the shared one. A failed removal is
    // ignored, so the same note can turn up again.
    fs::remove(found->first, ignored);
  }
  return std::move(found->second);
}

std::string consume_restart_handoff(const fs::path& root,
                                    const std::function<bool(std::string_view trimmed_note)>& used) {
  // An empty id leads to the shared note alone.
  return consume_restart_handoff(root, std::string_view(), used);
}

std::string read_restart_handoff(const fs::path& root, std::string_view session_id) {
  // Looks without the lock and leaves the file in place, unlike the consuming variants.
  auto found = find_restart_handoff(root, session_id);
  return found ? std::move(found->second) : std::string();
}

// Returns the mission id once the checkpoint is written, whether or not the claim could be
// renewed. No session, no lock, no claimed mission or a failed checkpoint gives none.
std::optional<std::string> checkpoint_mission_for_restart(const fs::path& root,
                                                          const std::string& session_id) {
  if (session_id.empty()) return std::nullopt;
  // One lock over the lookup, the checkpoint and the re-claim, so the claim
  // renewed is the one read.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return std::nullopt;
  std::optional<Quest> mission = find_session_claimed_mission(root, session_id);
  if (!mission) return std::nullopt;
  std::string next;
  for (const auto& todo : mission->todos) {
    // The first item in progress names the next step. If there is none or its text is blank, the
    // mission's own next action is used, and after that a fixed sentence, so the checkpoint never
    // carries an empty one.
    if (todo.status == TodoStatus::InProgress) {
      next = trimmed_unicode(todo.text);
      break;
    }
  }
  if (next.empty()) next = trimmed_unicode(mission->next_action.value_or(std::string()));
  if (next.empty()) next = "Resume after desktop relaunch. Do not redo already-committed work.";
  if (!checkpoint_mission(
          root, mission->id,
          "RestartMossvane interrupted this run. Continue from here — do not redo work already "
          "committed or verified.",
          next, {})) {
    return std::nullopt;
  }
  // Renews the claim as read before the checkpoint, under the same agent, for 3600 s, so that it
  // outlasts the relaunch. It is forced because the mission is already claimed.
  if (mission->claim) {
    (void)claim_mission(root, mission->id, session_id, mission->claim->agent_id, mission->claim->agent_name,
                        kRestartClaimSecs, /*force=*/true);
  }
  return mission->id;
}

bool is_own_source_tree(const fs::path& folder) {
  // The three file tests come first, so a file is opened only in folders that already have the
  // right layout.
  if (!is_file_at(folder / "CMakeLists.txt") || !is_file_at(folder / "core" / "CMakeLists.txt") ||
      !is_file_at(folder / "app" / "CMakeLists.txt")) {
    return false;
  }
  auto text = read_text_with_retry(folder / "CMakeLists.txt");
  return text && declares_mossvane_project(*text);
}

// Searches nearest first: the workspace, the named folder inside it, then the same pair for each
// parent. From /a/b the order is /a/b and its subfolder, /a and its subfolder, / and its
// subfolder.
std::optional<fs::path> find_own_source_tree(const fs::path& workspace) {
  if (workspace.empty()) return std::nullopt;
  if (is_own_source_tree(workspace)) return workspace;
  if (is_own_source_tree(workspace / kSourceTreeFolderName)) return workspace / kSourceTreeFolderName;
  for (fs::path dir = workspace.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (is_own_source_tree(dir)) return dir;
    if (is_own_source_tree(dir / kSourceTreeFolderName)) return dir / kSourceTreeFolderName;
    // The parent of "/" is "/" again, so without this the loop would not end. A relative path ends
    // at the empty parent instead.
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

// The message about a missing earlier build in restart_mossvane_tool spells this folder out, so
// the two must change together.
fs::path sibling_build_dir(const fs::path& tree) { return tree / "build" / "mossvane-next"; }
// Has to agree with where the `app` target puts its program; the tool looks here after each build.
fs::path built_executable_path(const fs::path& build_dir) { return build_dir / "app" / "mossvane"; }

void prune_staged_executables(const fs::path& run_dir) {
  std::error_code ec;
  std::vector<fs::path> staged;
  // A folder that cannot be listed ends the loop through ec, without an exception.
  for (fs::directory_iterator it(run_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (utf8_is_valid(name) && name.compare(0, kStagedPrefix.size(), kStagedPrefix) == 0) {
      staged.push_back(it->path());
    }
  }
  // Names are compared as text. The suffix is a millisecond time, today 13 digits long, so text
  // order is also age order, oldest first.
  std::sort(staged.begin(), staged.end());
  if (staged.size() <= kKeptStagedCopies) return;
  // With five copies i takes 0 and 1, since 0 + 3 and 1 + 3 are below 5, so the two oldest go and
  // three stay.
  for (std::size_t i = 0; i + kKeptStagedCopies < staged.size(); ++i) {
    std::error_code ignored;
    fs::remove_all(staged[i], ignored);
  }
}

Result<fs::path> stage_executable(const fs::path& built, const fs::path& run_dir, std::int64_t unix_ms) {
  // A negative time is raised to 0, which keeps a second dash out of the name. Two calls in the
  // same millisecond share a name, and the later copy overwrites the earlier.
  const fs::path staged =
      run_dir / (std::string(kStagedPrefix) + std::to_string(std::max<std::int64_t>(unix_ms, 0)));
  std::error_code ec;
  fs::copy_file(built, staged, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail_text("stage new Mossvane: " + ec.message());
  // copy_file keeps the permission bits; say so again in case the source's
  // mode could not be read at copy time.
  fs::permissions(staged, fs::status(built, ec).permissions(), fs::perm_options::replace, ec);
  return staged;
}

Status build_own_source_tree(const fs::path& tree, const fs::path& build_dir, const SharedFlag& cancel) {
  ProcessLaunch configure;
  configure.program = "cmake";
  // Configuring runs before every build, also when the build folder already exists, so changed
  // CMake files are picked up.
  configure.args = {"-S", tree.string(), "-B", build_dir.string(), "-G", "Ninja"};
  configure.working_dir = tree;
  // Null input keeps a tool that asks a question from waiting for an answer nobody can type.
  configure.stdin_mode = StdinMode::Null;
  if (auto s = run_build_step(configure, "cmake configure", cancel); !s) return s;
  ProcessLaunch build;
  build.program = "cmake";
  build.args = {"--build", build_dir.string(), "--target", "app"};
  build.working_dir = tree;
  build.stdin_mode = StdinMode::Null;
  return run_build_step(build, "cmake --build --target app", cancel);
}

bool is_confirmed_source_tree(const fs::path& tree) {
  // Path and hash must both match, so a moved tree or an edited top-level CMakeLists.txt has to be
  // confirmed again.
  return is_trusted(kTrustKind, canonical_or_self(tree), hash_tree_manifest(tree));
}

Status confirm_source_tree(const fs::path& tree) {
  return record_trust(kTrustKind, canonical_or_self(tree), hash_tree_manifest(tree));
}

RestartEnvironment default_restart_environment() {
  RestartEnvironment env;
  // Copied once here; replacing the services later does not reach an environment that already
  // exists.
  env.campaigns = restart_campaign_services();
  env.data_dir = app_data_dir();
  env.unix_millis = [] { return unix_millis_now(); };
  env.build = build_own_source_tree;
  env.start_restarter = relaunch_command_line;
  env.pid = static_cast<std::uint32_t>(::getpid());
  env.tree_confirmed = is_confirmed_source_tree;
  env.record_resume = record_campaign_resume;
  return env;
}

std::optional<ToolApprovalQuestion> restart_approval_question(const Json& arguments,
                                                              const ToolContext& context,
                                                              std::string_view call_id) {
  if (!context.app_seam) return std::nullopt;
  auto plan = plan_restart(arguments, context, restart_campaign_services());
  // No question is put when the plan fails. The tool call runs the same plan and returns the
  // failure text to the agent.
  if (!plan) return std::nullopt;
  // Decides both the extra warning and the wording of the accepting option below.
  const bool confirmed = is_confirmed_source_tree(plan->tree);
  ToolApprovalQuestion q;
  q.id = std::string(kAppApprovalIdPrefix) + std::string(call_id);
  q.question = "The agent wants to rebuild Mossvane from " + plan->tree.string() +
               (rebuild_requested(arguments) ? "" : " (reusing the last build)") +
               " and restart into the new executable. This builds and runs code from that folder.";
  if (!confirmed) {
    q.question += "\n\nThis folder has not been confirmed as Mossvane's own source tree before.";
  }
  q.question += "\n\nAllow it?";
  q.options = {"Deny", restart_option(confirmed)};
  q.denied_text = "[denied] The operator declined rebuilding and restarting Mossvane.";
  return q;
}

bool accept_restart_answer(const Json& arguments, const ToolContext& context, std::string_view answer) {
  auto tree = find_own_source_tree(context.workspace_root);
  if (!tree) return false;
  const bool confirmed = is_confirmed_source_tree(*tree);
  // The state is worked out afresh, so an answer given to the first-time wording no longer fits
  // once the tree is confirmed. The two wordings differ in the case of "rebuild", so neither
  // contains the other.
  if (answer.find(restart_option(confirmed)) == std::string_view::npos) return false;
  (void)arguments;
  // Accepting an unconfirmed tree also records it. If that fails the answer counts as refused,
  // because the tool would reject the unconfirmed tree anyway.
  if (!confirmed && !confirm_source_tree(*tree)) return false;
  return true;
}

ToolResult restart_mossvane_tool(const Json& arguments, const ToolContext& context) {
  return restart_mossvane_tool(arguments, context, default_restart_environment());
}

// Goes from checks to build, staged copy, arming, restarter, mission checkpoint with note, and
// quit. A failure up to staging leaves the armed campaigns as they were; a failed restarter start
// writes the earlier list back. Once the restarter runs, nothing later makes the call fail.
ToolResult restart_mossvane_tool(const Json& arguments, const ToolContext& context,
                                 const RestartEnvironment& env) {
  if (!context.app_seam)
    return ToolResult::success("(No desktop app here to restart — headless/sub-agent context.)");
  auto plan = plan_restart(arguments, context, env.campaigns);
  if (!plan) return fail(plan.error().text());
  const fs::path& root = context.brain_root.empty() ? context.workspace_root : context.brain_root;

  // Building and starting code from the workspace is the operator's call,
  // for this call and for this tree.
  if (!context.operator_channel) {
    return fail(
        "RestartMossvane builds and starts code from this workspace and needs the operator to approve it, "
        "but this run has no operator to ask. Nothing was built.");
  }
  // Comes after the plan, so a call refused for an unfinished closeout returns before it touches
  // the approval.
  if (!take_app_tool_approval(context, "RestartMossvane")) {
    return fail(
        "RestartMossvane needs the operator's approval for this call, and none was given. Nothing was "
        "built.");
  }
  // An environment without this check counts as an unconfirmed tree.
  if (!env.tree_confirmed || !env.tree_confirmed(plan->tree)) {
    return fail("RestartMossvane: the operator has not confirmed " + plan->tree.string() +
                " as Mossvane's own source tree. Nothing was built.");
  }

  const fs::path build_dir = sibling_build_dir(plan->tree);
  const fs::path built = built_executable_path(build_dir);
  if (rebuild_requested(arguments)) {
    if (!env.build) return fail("could not start the CMake build: no build command");
    if (auto s = env.build(plan->tree, build_dir, context.cancel_flag); !s) return fail(s.error().text());
    // A successful exit is not enough: the executable must be where staging will copy it from.
    if (!is_file_at(built)) return fail("the CMake build succeeded but " + built.string() + " is missing");
  } else if (!is_file_at(built)) {
    return fail("No previously built Mossvane in build/mossvane-next. Call again with rebuild=true.");
  }
  if (!env.data_dir) return fail("cannot resolve Mossvane data dir");
  const fs::path run_dir = *env.data_dir / kSelfRebuildDirName;
  std::error_code ec;
  fs::create_directories(run_dir, ec);
  if (ec) return fail("create run dir: " + ec.message());

  // Done before staging, so the copy about to be started cannot be among those removed.
  prune_staged_executables(run_dir);
  auto staged = stage_executable(built, run_dir, env.unix_millis ? env.unix_millis() : unix_millis_now());
  if (!staged) return fail(staged.error().text());

  // The operator's own record of the campaign armed (or of none) comes
  // first: without it a relaunch resumes nothing.
  if (env.record_resume) {
    if (auto s = env.record_resume(root, plan->campaign_id); !s) return fail(s.error().text());
  }

  // Arm (or disarm) the campaigns, remembering what held before.
  std::vector<std::string> prior;
  // Read before the flags are overwritten, since this list is what gets written back if the
  // restarter cannot be started.
  if (env.campaigns.armed_campaigns) {
    if (auto armed = env.campaigns.armed_campaigns(root)) prior = std::move(armed).value();
  }
  {
    // The inner block lets go of the lock before the restarter is started.
    auto guard = brain_write_lock(root);
    if (!guard.ok()) return fail(guard.error().text());
    if (plan->campaign_id) {
      if (!env.campaigns.check_restart_continuation) return fail("Campaign not found.");
      // Checked again because the plan let go of the lock, and a whole build may have run since;
      // the campaign can have changed meanwhile.
      if (auto failure = env.campaigns.check_restart_continuation(root, *plan->campaign_id))
        return fail(*failure);
      if (!env.campaigns.set_armed_campaigns) return fail("Campaign not found.");
      if (auto s = env.campaigns.set_armed_campaigns(root, {*plan->campaign_id}); !s)
        return fail(s.error().text());
    } else if (env.campaigns.armed_campaigns && env.campaigns.set_armed_campaigns) {
      auto armed = env.campaigns.armed_campaigns(root);
      if (!armed) return fail(armed.error().text());
      // With no campaign chosen the store is written only when something is armed.
      if (!armed->empty()) {
        if (auto s = env.campaigns.set_armed_campaigns(root, {}); !s) return fail(s.error().text());
      }
    }
  }

  // The restarter waits for env.pid, this process, to disappear, so it must be running before the
  // quit below. The staged path becomes its --start value and the workspace its --workspace value.
  Status started = env.start_restarter ? env.start_restarter(env.pid, *staged, context.workspace_root)
                                       : Status(fail_text("spawn restarter: no restarter"));
  if (!started) {
    std::string text = started.error().text();
    // No relaunch: nothing this call armed may resume later.
    if (env.record_resume) (void)env.record_resume(root, std::nullopt);
    if (env.campaigns.set_armed_campaigns) {
      // Puts back the list read before arming. If that fails too, both errors go into one message,
      // so the agent learns that the flags may be off.
      if (auto restored = env.campaigns.set_armed_campaigns(root, prior); !restored) {
        text += " Additionally, restoring the prior restart authorization failed: " + restored.error().text();
      }
    }
    return fail(std::move(text));
  }

  // Both results are ignored, since the restarter already runs and a failure here could not call
  // it back. The checkpoint comes first, so the note shows the mission as it stands after it. No
  // queued prompts are passed, so the note says there are none.
  if (!context.session_id.empty()) {
    (void)checkpoint_mission_for_restart(root, context.session_id);
    (void)write_restart_handoff(root, context.session_id, {});
  }
  // Posted last: the application closes on it, so whatever must survive has to be on disk by now.
  context.app_seam->post(app_action::Quit{});

  std::string armed = plan->campaign_id
                          ? " The explicitly selected agent-owned campaign is armed for one safe "
                            "continuation after relaunch."
                          : "";
  return ToolResult::success(
      "Mossvane is restarting with " + staged->string() + "." + armed +
      "\nThis window will close; the phone companion will drop until the new window is up "
      "— wait about a minute, then reconnect if it does not come back on its own.\nDo not "
      "call more tools this turn.");
}

}  // namespace mossvane
