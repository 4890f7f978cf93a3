/*
 * Does the tab's slow work on jobs: snapshot reads, memory samples, previews, installs, server
 * changes and secrets. A job works on copies and hands back a function that is later applied to
 * the state, so it does not touch the state itself. An operation raises its running flag before
 * the job starts and the result lowers it. Changes to config files, skills or secrets end by
 * forgetting the snapshot, which makes the next ensure_skills_loaded call read the disk again. The
 * MCP rows are then built from that snapshot and the client manager's live tables.
 */
#include "skills_tab/skills_work.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "brain/skill_stats.hpp"
#include "mcp/jobs.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/mcp_secrets.hpp"
#include "mcp/oauth.hpp"
#include "mcp/trust.hpp"
#include "mcp/workspace_servers.hpp"
#include "secrets/secrets.hpp"
#include "tools/hooks/hook_trust.hpp"
#include "tools/hooks/hooks.hpp"
#include "tools/product/skill_install.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Hands back exactly one result: the job's, or `lost` when the job ended
// (returned or threw) without one.
class OneResult {
 public:
  OneResult(SkillsTabJobs jobs, SkillsTabJobs::Result lost) : jobs_(std::move(jobs)), lost_(std::move(lost)) {}
  // A copy would have its own sent_ flag, and both destructors could then report a result.
  OneResult(const OneResult&) = delete;
  OneResult& operator=(const OneResult&) = delete;
  // Runs on every way out of the job, including an exception, so a running flag raised by the
  // caller is lowered even when the work gave no answer.
  ~OneResult() {
    if (!sent_) finish(std::move(lost_));
  }
  void send(SkillsTabJobs::Result result) {
    // Set before the hand-over, so that if it throws, the destructor does not send `lost` as a
    // second result.
    sent_ = true;
    finish(std::move(result));
  }

 private:
  void finish(SkillsTabJobs::Result result) {
    // The result goes in before the wake-up, so the frame that the repaint brings can already find
    // it. The waker may be null.
    jobs_.hand_back(std::move(result));
    if (jobs_.waker) jobs_.waker->request_repaint();
  }
  SkillsTabJobs jobs_;
  SkillsTabJobs::Result lost_;
  bool sent_ = false;
};

// Runs `work` on a job; `lost` applies when it ends without a result.
// False (and `lost` applied at once) when the job could not start.
bool start_one(SkillsTabState& state, const SkillsTabJobs& jobs, SkillsTabJobs::Result lost,
               std::function<void(OneResult&)> work) {
  // `lost` is copied into the job, not moved, because the failure path below still needs it.
  const bool started = jobs.start([jobs, lost, work = std::move(work)] {
    OneResult out(jobs, lost);
    try {
      work(out);
    } catch (...) {
      // Reported as the disconnection by `out`.
    }
  });
  // Applied directly to the state here, since no job exists to hand anything back. Without it the
  // caller's running flag would stay raised and block later requests.
  if (!started) lost(state);
  return started;
}

// Builds the `lost` result shared by the server operations. The text is copied into the function,
// which may run long after this call. Clearing the build time makes the MCP rows be rebuilt at the
// next refresh, as the job may have changed something before it ended.
SkillsTabJobs::Result status_lost(const char* text) {
  return [text = std::string(text)](SkillsTabState& s) {
    s.mcp_request_running = false;
    s.mcp_status = {false, text};
    s.mcp_rows_built_at.reset();
  };
}

// Everything one read collects. It is filled on the job and moved into the state by a single
// result, so the panes do not see half of a new read beside half of an old one.
struct Snapshot {
  std::vector<Skill> skills;
  std::vector<SkillStat> stats;
  std::vector<McpServerConfig> servers;
  std::vector<std::string> secret_names;
  std::vector<HookReviewRow> hooks;
  std::optional<std::string> hooks_error;
  std::optional<std::string> mcp_error;
  bool hooks_allowed = false;
  std::map<std::string, bool> token_present;
  std::vector<std::string> untrusted;
  SecretStoreKind store = SecretStoreKind::Keychain;
};

const char* kHookEventNames[] = {"SessionStart",       "UserPromptSubmitted", "PreToolUse", "PostToolUse",
                                 "RunFinished",        "PreMissionComplete",  "Stop"};

// Every hook of the file, disabled ones too (the run's loader keeps only
// the enabled ones); an unreadable or malformed file gives none, and its
// reason in `error`.
std::vector<HookReviewRow> read_hook_rows(const fs::path& root, std::optional<std::string>& error) {
  std::vector<HookReviewRow> rows;
  Result<std::optional<std::string>> text = read_hooks_file(root);
  if (!text) {
    error = text.error().text();
    return rows;
  }
  // No text means no rows and no error, unlike a failed read above.
  if (!*text) return rows;
  // The strict parse serves only as a check, and its hooks are dropped because disabled ones must
  // be listed as well. The rows are taken from the raw JSON below.
  if (auto parsed = parse_hooks_config(**text, hooks_config_path(root)); !parsed) {
    error = parsed.error().text();
    return rows;
  }
  Result<Json> json = parse_json(**text);
  if (!json) return rows;
  // The hooks may be the top-level array or sit under "hooks" in an object. Any other shape gives
  // no rows.
  const Json* list = &*json;
  if (json->is_object()) {
    auto it = json->find("hooks");
    if (it == json->end()) return rows;
    list = &*it;
  }
  if (!list->is_array()) return rows;
  std::size_t index = 0;
  for (const Json& hook : *list) {
    HookReviewRow row;
    row.id = fmt::format("hook-{}", index);
    // A missing key or a value that is not a string reads as empty text, so one incomplete hook
    // does not stop the list.
    auto text_of = [&](const char* key) {
      auto it = hook.find(key);
      return it != hook.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    row.event = text_of("event");
    const std::string name(trim_unicode(text_of("name")));
    // A blank name falls back to the event and a position counted from 1, while the id counts from
    // 0: an unnamed second hook on "Stop" gets the label "Stop 2" and the id "hook-1".
    row.label = name.empty() ? fmt::format("{} {}", row.event, index + 1) : name;
    auto enabled = hook.find("enabled");
    // A hook without the key counts as enabled; an explicit false turns it off.
    row.enabled = enabled == hook.end() || !enabled->is_boolean() || enabled->get<bool>();
    row.command = text_of("command");
    rows.push_back(std::move(row));
    ++index;
  }
  (void)kHookEventNames;
  return rows;
}

// Reads every list the tab shows. A file that cannot be read leaves its own list empty and sets
// its error, and the other lists are still read.
Snapshot read_snapshot(const fs::path& root) {
  Snapshot snap;
  snap.skills = list_skills(root);
  // This can write "skills.json" as well as read it, which is why ensure_skills_loaded takes that
  // file's stamp again after the read.
  snap.stats = sync_skill_stats(root);
  if (auto servers = load_mcp_config(root)) {
    snap.servers = std::move(*servers);
  } else {
    snap.mcp_error = servers.error().text();
  }
  snap.secret_names = list_mcp_secrets();
  snap.hooks = read_hook_rows(root, snap.hooks_error);
  // The file's own flag never counts: only this user's record of its bytes.
  std::error_code ec;
  // The existence test is needed because a missing file has nothing waiting for approval, and
  // would otherwise count as allowed.
  snap.hooks_allowed = fs::exists(hooks_config_path(root), ec) && !pending_hooks_approval(root);
  // The token test covers every server, but only stdio servers can land in the untrusted list,
  // since they are the ones that launch a local command.
  for (const McpServerConfig& server : snap.servers) {
    snap.token_present[server.name] = mcp_bearer_token_present(server);
    if (server.transport == McpTransport::Stdio && mcp_server_needs_trust(server) &&
        !mcp_server_is_trusted(root, server))
      snap.untrusted.push_back(server.name);
  }
  const SecretsFile file = load_secrets_file();
  // One MCP secret in the secrets file is enough to name the file as the store. With none there,
  // including when no secret exists at all, the wording stays with the keychain.
  const bool in_file = std::any_of(file.begin(), file.end(), [](const auto& entry) {
    return entry.first.rfind(kMcpSecretPrefix, 0) == 0;
  });
  snap.store = in_file ? SecretStoreKind::LocalFile : SecretStoreKind::Keychain;
  return snap;
}

// Makes the next load and the next row refresh do their work again. The lists keep their contents,
// so the rail goes on showing the old entries until the new read arrives.
void forget_lists(SkillsTabState& s) {
  s.forget_snapshot();
  s.mcp_rows_built_at.reset();
}

// Joins command and arguments with single blanks and no quoting, so the text is for reading and
// not for running. Without a command the leading blank is trimmed away.
std::string launch_line(const McpServerConfig& server) {
  std::string line = server.command.value_or("");
  for (const std::string& arg : server.args) line += " " + arg;
  return std::string(trim_unicode(line));
}

// The Start / Refresh tools work, after trust was checked.
void start_server_now(const fs::path& root, const std::string& name) {
  // The start call below takes only a name, so the workspace it applies to has to be made active
  // first.
  if (active_workspace() != root) set_active_workspace(root);
  run_mcp_start(name);
}

}  // namespace

CapabilityServices default_capability_services() {
  CapabilityServices services;
  // The operator picks the source here, so a folder or file of this
  // computer is one.
  SkillFetchOptions local;
  // Both functions below hold their own copy of these options, so they go on working after this
  // call has returned.
  local.allow_local = true;
  services.preview = [local](const std::string& source) { return preview_skill_source(source, local); };
  services.install = [local](const fs::path& root, const std::string& source) {
    return install_skills_from_source(root, source, local);
  };
  services.open_url = desktop_url_opener();
  return services;
}

// The order is fixed by CapabilitiesSignature: "skills.json" must stay last, at index
// kSkillStatsStamp, because the loader replaces that one entry by index.
CapabilitiesSignature capabilities_disk_signature(const fs::path& root) {
  return {read_file_stamp(project_skills_dir(root)), read_file_stamp(team_skills_dir(root)),
          read_file_stamp(mcp_config_path(root)), read_file_stamp(hooks_config_path(root)),
          read_file_stamp(skill_stats_path(root))};
}

// Cheap to call again and again: it compares file stamps and returns true when the state matches
// the disk. Otherwise it starts a read, unless one is under way, and returns false, so the caller
// has to ask again later.
bool ensure_skills_loaded(SkillsTabState& state, const SkillsTabJobs& jobs, const fs::path& root) {
  const PerfSpan span("skills.ensure_loaded");
  // Taken before the read starts. A file changed while the job reads will then differ from the
  // stored stamp, and a later call reads it again.
  const CapabilitiesSignature signature = capabilities_disk_signature(root);
  if (state.loaded_workspace == root && state.disk_signature == signature) return true;
  if (state.loading) return false;
  state.loading = true;
  // Remembers which snapshot this read belongs to. If a change forgets the snapshot in the
  // meantime, the numbers differ when the result arrives.
  const std::uint64_t generation = state.snapshot_generation;
  const bool started = jobs.start([root, signature = signature, generation, jobs]() mutable {
    Snapshot snap = read_snapshot(root);
    // The read brings "skills.json" in step itself: the stats as read are
    // current with what it left there.
    signature[kSkillStatsStamp] = read_file_stamp(skill_stats_path(root));
    jobs.hand_back([root, signature, generation, snap = std::move(snap)](SkillsTabState& s) mutable {
      // Cleared ahead of the generation test, so a result that turns out to be outdated still lets
      // the next call start a fresh read.
      s.loading = false;
      s.skills = std::move(snap.skills);
      s.skill_stats = std::move(snap.stats);
      s.mcp_servers = std::move(snap.servers);
      s.secret_names = std::move(snap.secret_names);
      s.hook_rows = std::move(snap.hooks);
      s.hooks_file_error = std::move(snap.hooks_error);
      s.mcp_file_error = std::move(snap.mcp_error);
      s.hooks_allowed = snap.hooks_allowed;
      s.mcp_token_present = std::move(snap.token_present);
      s.mcp_untrusted = std::move(snap.untrusted);
      s.secret_store = snap.store;
      s.mcp_rows_built_at.reset();
      // An outdated read has filled the lists, but the workspace and signature stay unset. For
      // example, a read begun at generation 4 that lands at 5 is shown, and the next call reads
      // again.
      if (s.snapshot_generation != generation) return;
      s.disk_signature = signature;
      s.loaded_workspace = root;
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  // Nothing will hand back a result in this case, so the flag is lowered here and a later call can
  // try again.
  if (!started) state.loading = false;
  return false;
}

// Works at two speeds. The rows are rebuilt at most once a second, or at once when something has
// cleared mcp_rows_built_at. Memory is sampled on a job at most every five seconds, for the
// processes found in those rows.
void refresh_mcp_runtime_rows(SkillsTabState& state, const SkillsTabJobs& jobs, const fs::path& root,
                              Clock::time_point now) {
  if (!state.mcp_rows_built_at || now - *state.mcp_rows_built_at >= std::chrono::seconds(1)) {
    McpClientManager& manager = mcp_client_manager();
    std::vector<McpRuntimeRow> rows;
    {
      // Both tables stay locked while the rows are built, so pids and calls come from one moment.
      // Code that takes both locks must keep this order, or two threads could wait for each other.
      std::lock_guard pids(manager.process_ids.mutex);
      std::lock_guard calls(manager.http_calls_in_flight.mutex);
      for (const McpServerConfig& server : state.mcp_servers) {
        McpRuntimeRow row;
        row.name = server.name;
        row.detail = server.transport == McpTransport::Http ? server.url.value_or("") : launch_line(server);
        // The workspace is part of the key, so a server of the same name in another workspace does
        // not lend its pid or calls to this row.
        const McpClientKey key{root, server.name};
        if (auto it = manager.process_ids.entries.find(key); it != manager.process_ids.entries.end())
          row.pid = it->second;
        row.tool_count = server.tools.size();
        row.enabled = server.enabled;
        row.transport = server.transport;
        auto call = manager.http_calls_in_flight.entries.find(key);
        // A server with a process is live. One without a process is live only while a call is in
        // flight, so an entry whose count is back to 0 does not count.
        row.live = row.pid.has_value() || (call != manager.http_calls_in_flight.entries.end() && call->second > 0);
        rows.push_back(std::move(row));
      }
    }
    state.mcp_rows = std::move(rows);
    state.mcp_rows_built_at = now;
  }
  std::vector<std::uint32_t> pids;
  for (const McpRuntimeRow& row : state.mcp_rows) {
    if (row.pid) pids.push_back(*row.pid);
  }
  // With no process left there is nothing to sample, and the old sizes are dropped so that they
  // are not shown for a pid that is used again later.
  if (pids.empty()) {
    state.mcp_memory.clear();
    return;
  }
  if (state.sampling) return;
  if (state.memory_sampled_at && now - *state.memory_sampled_at < std::chrono::seconds(5)) return;
  // The five seconds run from the start of one sample to the start of the next. The time stays set
  // when the job cannot start, so a refused start is also retried only after that pause.
  state.memory_sampled_at = now;
  state.sampling = true;
  const bool started = jobs.start([jobs, pids] {
    std::map<std::uint32_t, std::uint64_t> memory = process_tree_memory(pids);
    jobs.hand_back([memory = std::move(memory)](SkillsTabState& s) mutable {
      s.sampling = false;
      s.mcp_memory = std::move(memory);
    });
  });
  if (!started) state.sampling = false;
}

// Adds up the resident memory of each given process and all its descendants. One pass over /proc
// records sizes and parent links, then a walk from each root sums its tree. Pages shared between
// processes are counted once for each of them, and a process below two given roots counts in both
// sums.
std::map<std::uint32_t, std::uint64_t> process_tree_memory(const std::vector<std::uint32_t>& pids) {
  std::map<std::uint32_t, std::uint64_t> resident;
  std::multimap<std::uint32_t, std::uint32_t> children;
  // The kernel gives memory in pages in "statm". With pages of 4096 bytes, 500 resident pages come
  // to 2048000 bytes.
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::error_code ec;
  // The error code form yields an empty range when /proc cannot be opened, and the result is then
  // an empty map.
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Process folders have names made only of digits; the test also keeps the number conversion
    // below from meeting other text.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and this read, so a missing or short file only skips
    // that process.
    if (!std::getline(stat, line)) continue;
    // The command may hold blanks and brackets: fields follow the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // For a line such as "42 (my (x) app) S 7 ..." the rest begins " S 7", which gives the state S
    // and the parent 7.
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    std::uint32_t ppid = 0;
    if (!(fields >> state >> ppid)) continue;
    std::ifstream statm(entry.path() / "statm");
    std::uint64_t size = 0, rss = 0;
    if (!(statm >> size >> rss)) continue;
    resident[pid] = rss * page;
    children.emplace(ppid, pid);
  }
  std::map<std::uint32_t, std::uint64_t> out;
  for (const std::uint32_t root : pids) {
    // A root that has ended is left out instead of being given 0, so a lookup finds no size at
    // all.
    if (!resident.count(root)) continue;
    std::uint64_t sum = 0;
    std::vector<std::uint32_t> stack{root};
    std::vector<std::uint32_t> seen;
    while (!stack.empty()) {
      const std::uint32_t pid = stack.back();
      stack.pop_back();
      // The files are read one after another while processes come and go, so a reused pid could
      // close a loop in the parent links. Skipping pids already seen makes the walk end and counts
      // each one once.
      if (std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
      seen.push_back(pid);
      if (auto it = resident.find(pid); it != resident.end()) sum += it->second;
      auto [from, to] = children.equal_range(pid);
      for (auto it = from; it != to; ++it) stack.push_back(it->second);
    }
    out[root] = sum;
  }
  return out;
}

// Ignored while a preview or an install is running. Both the normal result and the lost one lower
// the flag, so the button comes back in either case.
void start_skill_preview(SkillsTabState& state, const SkillsTabJobs& jobs, const CapabilityServices& services) {
  if (state.preview_running || state.install_running) return;
  state.preview_running = true;
  // The old preview goes at once, so it does not stand beside a source text it was not made from.
  state.preview.reset();
  state.share_status.text.reset();
  // The job gets its own trimmed copy, so typing in the field while it runs does not change what
  // is fetched.
  const std::string source(trim_unicode(state.source_text));
  start_one(
      state, jobs,
      [](SkillsTabState& s) {
        s.preview_running = false;
        s.share_status = {false, "preview task disconnected"};
      },
      [preview = services.preview, source](OneResult& out) {
        Result<SkillPreview> result = preview(source);
        out.send([result = std::move(result)](SkillsTabState& s) mutable {
          s.preview_running = false;
          if (result) {
            s.preview = std::move(*result);
            s.share_status.text.reset();
          } else {
            s.preview.reset();
            s.share_status = {false, result.error().message};
          }
        });
      });
}

void start_skill_install(SkillsTabState& state, const SkillsTabJobs& jobs, const CapabilityServices& services,
                         const fs::path& root) {
  // A request in a workspace that is not trusted is dropped without a message; nothing is fetched
  // or written.
  if (state.install_running || !state.workspace_trusted) return;
  state.install_running = true;
  state.share_status.text.reset();
  const std::string source(trim_unicode(state.source_text));
  start_one(
      state, jobs,
      [](SkillsTabState& s) {
        s.install_running = false;
        // The job may have written some skills before it ended, so the disk is read again even
        // though no outcome is known.
        s.forget_snapshot();
        s.preview.reset();
        s.share_status = {false, "install task disconnected"};
      },
      [install = services.install, root, source](OneResult& out) {
        // Must be listed before the install runs. Afterwards a replaced skill could not be told
        // from a new one.
        const std::vector<std::string> before = installed_skill_slugs(root);
        Result<std::vector<std::string>> result = install(root, source);
        std::vector<std::string> replaced;
        if (result) {
          (void)sync_skill_stats(root);
          replaced = replaced_skill_slugs(before, *result);
        }
        out.send([result = std::move(result), replaced = std::move(replaced)](SkillsTabState& s) mutable {
          s.install_running = false;
          // Done on failure too, since an install that stopped half-way can have left files
          // behind.
          s.forget_snapshot();
          s.preview.reset();
          // With "lint" present before and "lint" and "review" installed, the line reads
          // "Installed: lint, review (replaced the one already installed: lint)".
          if (result) {
            // A skill of the same name is overwritten: said, never silent.
            s.share_status = {
                true, replaced.empty() ? fmt::format("Installed: {}", fmt::join(*result, ", "))
                                       : fmt::format("Installed: {} (replaced the one already installed: {})",
                                                     fmt::join(*result, ", "), fmt::join(replaced, ", "))};
          } else {
            s.share_status = {false, result.error().message};
          }
        });
      });
}

namespace {

// Connect runs a sign-in with its own pending flag and a way to cancel it. The other three kinds
// share one job that changes the config file and one result that reports on it.
void run_mcp_action(SkillsTabState& state, const McpServerAction& action, const SkillsTabJobs& jobs,
                    const CapabilityServices& services, const fs::path& root) {
  const std::string name = action.name;
  switch (action.kind) {
    case McpServerAction::Kind::Connect: {
      // A second sign-in would replace the cancel flag below, and the first could then no longer
      // be cancelled.
      if (state.mcp_sign_in_pending) return;
      state.mcp_sign_in_pending = true;
      // Shared by the state and the job. The job's copy keeps the flag alive for the raw pointer
      // it passes on, even after the state has let go of it.
      state.sign_in_cancel = std::make_shared<std::atomic<bool>>(false);
      state.mcp_status = {};
      start_one(
          state, jobs,
          [](SkillsTabState& s) {
            s.mcp_sign_in_pending = false;
            s.sign_in_cancel.reset();
            forget_lists(s);
            s.mcp_status = {false, "sign-in task disconnected"};
          },
          [root, name, cancel = state.sign_in_cancel, open = services.open_url](OneResult& out) {
            const McpOutcome outcome = mcp_sign_in_job(root, name, cancel.get(), open);
            out.send([outcome](SkillsTabState& s) {
              s.mcp_sign_in_pending = false;
              s.sign_in_cancel.reset();
              // A finished sign-in can change whether a token is present, and that is only seen by
              // reading the snapshot again.
              forget_lists(s);
              s.mcp_status = {outcome.ok, outcome.text};
            });
          });
      return;
    }
    case McpServerAction::Kind::ToggleEnabled:
    case McpServerAction::Kind::Remove:
    case McpServerAction::Kind::SignOut:
      break;
  }
  state.mcp_request_running = true;
  start_one(state, jobs, status_lost("server change task disconnected"),
            [root, action](OneResult& out) {
              const std::string& name = action.name;
              std::optional<McpTrustQuestion> question;
              bool removed_selected = false;
              Status written = Status{};
              if (action.kind == McpServerAction::Kind::ToggleEnabled) {
                // Taken from the config at the time of the update and not from the rail's copy,
                // which may be older than the file.
                bool was_enabled = false;
                written = update_mcp_config(root, [&](std::vector<McpServerConfig>& servers) -> Status {
                  auto it = std::find_if(servers.begin(), servers.end(),
                                         [&](const McpServerConfig& s) { return s.name == name; });
                  if (it == servers.end()) return fail_text(fmt::format("No MCP server named {}.", name));
                  was_enabled = it->enabled;
                  // A local server is not enabled before this user trusts it.
                  if (!it->enabled && it->transport == McpTransport::Stdio && mcp_server_needs_trust(*it) &&
                      !mcp_server_is_trusted(root, *it)) {
                    question = McpTrustQuestion{name, launch_line(*it), {}, true};
                    // The question names the variables and leaves their values out, because the
                    // values may hold secrets.
                    for (const auto& [key, value] : it->env) question->env_names.push_back(key);
                    // Leaves the update before the enabled flag is turned. The text is empty
                    // because it is not shown: the question takes its place.
                    return fail_text("");
                  }
                  it->enabled = !it->enabled;
                  return {};
                });
                // Having to ask is not a failure, so the empty error is cleared here and the
                // result reports the question instead.
                if (question) written = Status{};
                // The client is stopped only once the disabled state is written. If the write
                // fails, the server keeps running as the file still says.
                if (written && was_enabled) stop_mcp_client(root, name);
              } else if (action.kind == McpServerAction::Kind::Remove) {
                // Stopped while the entry still exists, so no process is left running for a server
                // that is no longer listed.
                stop_mcp_client(root, name);
                written = update_mcp_config(root, [&](std::vector<McpServerConfig>& servers) -> Status {
                  // Erasing a name that is not there is no error, so removing a server twice
                  // succeeds both times.
                  std::erase_if(servers, [&](const McpServerConfig& s) { return s.name == name; });
                  return {};
                });
                removed_selected = static_cast<bool>(written);
              } else {
                // Sign-out tries all three steps whatever the earlier ones returned, so one
                // failing deletion does not leave the header in the config. The outcomes are kept
                // and judged at the end.
                const Status secret = delete_mcp_secret(name);
                const Status bundle = delete_mcp_oauth_bundle(name);
                written = update_mcp_config(root, [&](std::vector<McpServerConfig>& servers) -> Status {
                  auto it = std::find_if(servers.begin(), servers.end(),
                                         [&](const McpServerConfig& s) { return s.name == name; });
                  if (it == servers.end()) return {};
                  std::erase_if(it->headers, [](const auto& header) {
                    std::string lowered = header.first;
                    // Header names have no fixed letter case, so "Authorization" and
                    // "AUTHORIZATION" must both go. The unsigned type matters because tolower is
                    // undefined for negative values.
                    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                    return lowered == "authorization";
                  });
                  return {};
                });
                // A single error is reported: a failed config write comes first, then the secret,
                // then the bundle.
                if (written && !secret) written = secret;
                if (written && !bundle) written = bundle;
              }
              out.send([action, written, question, removed_selected](SkillsTabState& s) {
                s.mcp_request_running = false;
                forget_lists(s);
                // Checked before the write status, which was set to success above although nothing
                // was enabled.
                if (question) {
                  s.trust_question = question;
                  s.mcp_status = {false, fmt::format("{} is not trusted yet: check its launch line below.",
                                                     action.name)};
                  return;
                }
                if (!written) {
                  s.mcp_status = {false, written.error().message};
                  return;
                }
                // The operator may have chosen another row while the job ran, so the selection is
                // cleared only if it still names the removed server.
                if (removed_selected && s.selected_id == action.name) s.selected_id.reset();
                if (action.kind == McpServerAction::Kind::SignOut)
                  s.mcp_status = {true, fmt::format("Signed out of {}.", action.name)};
              });
            });
}

void run_start_request(SkillsTabState& state, const std::string& name, const SkillsTabJobs& jobs,
                       const fs::path& root) {
  state.mcp_request_running = true;
  start_one(state, jobs, status_lost("start task disconnected"), [root, name](OneResult& out) {
    // Read from disk on the job, so the trust test applies to the entry as it stands now and not
    // to the row that was clicked.
    const std::optional<McpServerConfig> server = find_mcp_server_config(load_mcp_servers_or_empty(root), name);
    if (server && server->transport == McpTransport::Stdio && mcp_server_needs_trust(*server) &&
        !mcp_server_is_trusted(root, *server)) {
      // The last value is then_enable: false here, so a yes starts the server and leaves its
      // enabled flag alone.
      McpTrustQuestion question{name, launch_line(*server), {}, false};
      for (const auto& [key, value] : server->env) question.env_names.push_back(key);
      out.send([question](SkillsTabState& s) {
        s.mcp_request_running = false;
        s.trust_question = question;
        s.mcp_status = {false, fmt::format("{} is not trusted yet: check its launch line below.", question.server)};
      });
      return;
    }
    start_server_now(root, name);
    out.send([](SkillsTabState& s) {
      s.mcp_request_running = false;
      forget_lists(s);
    });
  });
}

void run_trust_answer(SkillsTabState& state, bool yes, const SkillsTabJobs& jobs, const fs::path& root) {
  // An answer without an open question does nothing. The first answer takes the question away, so
  // a second one in the same frame has no effect.
  if (!state.trust_question) return;
  // Copied before the reset, which would destroy the text that the messages and the job still
  // need.
  const McpTrustQuestion question = *state.trust_question;
  state.trust_question.reset();
  if (!yes) {
    state.mcp_status = {false, fmt::format("{} stays stopped: not trusted.", question.server)};
    return;
  }
  state.mcp_request_running = true;
  start_one(state, jobs, status_lost("trust task disconnected"), [root, question](OneResult& out) {
    const std::optional<McpServerConfig> server =
        find_mcp_server_config(load_mcp_servers_or_empty(root), question.server);
    Status done = server ? trust_mcp_server(root, *server)
                         : Status(fail_text(fmt::format("No MCP server named {}.", question.server)));
    // Trust is recorded first, and nothing is enabled or started if that fails. Then exactly one
    // thing follows: a question raised by Enable turns the server on in the config, and one raised
    // by Start launches it.
    if (done && question.then_enable) {
      done = update_mcp_config(root, [&](std::vector<McpServerConfig>& servers) -> Status {
        for (McpServerConfig& s : servers) {
          if (s.name == question.server) {
            // Set, not flipped as in the toggle, so a server that was enabled in the meantime
            // stays on.
            s.enabled = true;
            break;
          }
        }
        return {};
      });
    } else if (done) {
      start_server_now(root, question.server);
    }
    out.send([done, question](SkillsTabState& s) {
      s.mcp_request_running = false;
      forget_lists(s);
      if (!done) {
        s.mcp_status = {false, done.error().message};
      } else {
        s.mcp_status = {true, fmt::format("Trusted {}.", question.server)};
      }
    });
  });
}

// Removes or saves one secret on a job. It has its own running flag but reports through the MCP
// status line, so a message here replaces an earlier one about a server.
void run_secret_action(SkillsTabState& state, SecretAction action, const SkillsTabJobs& jobs) {
  state.secret_request_running = true;
  SkillsTabJobs::Result lost = [](SkillsTabState& s) {
    s.secret_request_running = false;
    s.mcp_status = {false, "secret task disconnected"};
  };
  start_one(state, jobs, lost, [action = std::move(action)](OneResult& out) mutable {
    if (action.kind == SecretAction::Kind::Remove) {
      const Status done = delete_mcp_secret(action.name);
      // Captures the name alone; a removal has no use for the value.
      out.send([done, name = action.name](SkillsTabState& s) {
        s.secret_request_running = false;
        s.forget_snapshot();
        if (!done) {
          s.mcp_status = {false, done.error().message};
          return;
        }
        if (s.selected_id == name) s.selected_id.reset();
      });
      return;
    }
    // The name also keys the store: refuse any that could reach the index
    // or a server's sign-in bundle.
    Result<std::string> name = validate_secret_name(action.name);
    // Stores under the name the check returned and not the one typed. A refused name skips the
    // store and carries its reason on as an ordinary failure.
    Status done = name ? store_secret(*name, action.value) : Status(fail_text(name.error().message));
    // The value travels with the result so that a failed save can give it back to the input field.
    out.send([done, value = std::move(action.value)](SkillsTabState& s) mutable {
      s.secret_request_running = false;
      s.forget_snapshot();
      if (!done) {
        s.mcp_status = {false, fmt::format("Secret not saved: {}", done.error().message)};
        // Put back only into an empty field: text typed while the job ran is newer and is kept.
        if (s.secret_value_input.empty()) s.secret_value_input = std::move(value);
      }
    });
  });
}

}  // namespace

// Carries out one frame's requests. Each is taken out of `requests` as it is read, so passing the
// same object again in the next frame does not repeat it.
void run_capability_requests(SkillsTabState& state, CapabilityRequests& requests, const SkillsTabJobs& jobs,
                             const CapabilityServices& services, const fs::path& root) {
  if (std::optional<McpServerAction> action = std::exchange(requests.mcp_action, std::nullopt)) {
    run_mcp_action(state, *action, jobs, services, root);
    // Forgets already at the start of the change, so a read now under way cannot count as current.
    // The job's result forgets once more, because a read begun in between may have seen the file
    // before the write.
    forget_lists(state);
  }
  if (std::optional<std::string> name = std::exchange(requests.mcp_stop_request, std::nullopt)) {
    state.mcp_request_running = true;
    // Stopping changes no file, so only the rows are rebuilt, now and again when the client has
    // stopped; the snapshot stays valid.
    start_one(state, jobs, status_lost("stop task disconnected"), [root, name = *name](OneResult& out) {
      stop_mcp_client(root, name);
      out.send([](SkillsTabState& s) {
        s.mcp_request_running = false;
        s.mcp_rows_built_at.reset();
      });
    });
    state.mcp_rows_built_at.reset();
  }
  if (std::optional<std::string> name = std::exchange(requests.mcp_start_request, std::nullopt)) {
    run_start_request(state, *name, jobs, root);
    state.mcp_rows_built_at.reset();
  }
  // Yes is handled before no. If both are set in one frame, the yes uses up the question and the
  // no finds none.
  if (std::exchange(requests.trust_answer_yes, false)) run_trust_answer(state, true, jobs, root);
  if (std::exchange(requests.trust_answer_no, false)) run_trust_answer(state, false, jobs, root);
  if (std::optional<SecretAction> secret = std::exchange(requests.secret_action, std::nullopt)) {
    run_secret_action(state, std::move(*secret), jobs);
    // As with server changes, this marks any read already under way as outdated before the store
    // is altered.
    state.forget_snapshot();
  }
}

}  // namespace mossvane
