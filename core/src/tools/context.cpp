// Tool context, run effects and the headless context.
#include "tools/context.hpp"

#include "tools/files/read_cache.hpp"

namespace mossvane {

std::optional<std::string> workspace_relative_path(const std::filesystem::path& workspace_root,
                                                   const std::filesystem::path& resolved) {
  // Failures land in `ec` instead of being thrown; on one, `weakly_canonical` returns an empty
  // path, which could not serve as a base, so the root goes back to the given spelling.
  std::error_code ec;
  std::filesystem::path root = std::filesystem::weakly_canonical(workspace_root, ec);
  if (ec) root = workspace_root;
  // The link-free root is tried first, then the root as spelled, so a path written either way is
  // recognised. The comparison is purely lexical.
  for (const std::filesystem::path& base : {root, workspace_root.lexically_normal()}) {
    const std::filesystem::path rel = resolved.lexically_normal().lexically_relative(base);
    // With base `/w`, `/w/src/a.cpp` gives `src/a.cpp` and is returned, `/w` itself gives `.` and
    // `/x/a` gives `../x/a`, and both are skipped. Whole path elements are compared, so a file
    // inside the root called `..a` still counts.
    if (rel.empty() || rel == "." || *rel.begin() == "..") continue;
    return rel.generic_string();
  }
  return std::nullopt;
}

void note_changed_path(ToolResult& result, const std::filesystem::path& workspace_root,
                       const std::filesystem::path& resolved) {
  std::optional<std::string> rel = workspace_relative_path(workspace_root, resolved);
  // A path outside the root, or the root itself, is left out silently.
  if (!rel) return;
  for (const std::string& known : result.changed_paths) {
    if (known == *rel) return;
  }
  result.changed_paths.push_back(std::move(*rel));
}

void note_run_effect(RunEffects& effects, std::string_view name) {
  if (name == "MemoryRemember") {
    effects.memory_remembered.store(true);
  } else if (name == "MissionAbort" || name == "MissionRelease" || name == "MissionComplete" ||
             name == "MissionCheckpoint") {
    // Four mission tools share one flag, so it tells that a mission was touched but not by which
    // tool.
    effects.mission_touched.store(true);
  } else if (name == "NotesSet") {
    effects.notes_set.store(true);
  } else if (name == "WikiAppendLog") {
    effects.wiki_logged.store(true);
  }
}

SharedFlag make_edit_review_switch(bool edit_review_always, bool edit_review_follows_switch) {
  // With review always on the switch starts off, since the `always` flag alone already decides.
  return make_shared_flag(edit_review_follows_switch && !edit_review_always);
}

bool edit_review_required(const ToolContext& context, std::string_view name) {
  EditReviewFlags flags;
  flags.edit_review_always = context.edit_review_always;
  flags.edit_review_follows_switch = context.edit_review_follows_switch;
  // A context without a switch counts as switched off. The live flag is read once, so the decision
  // below works on one snapshot even if the operator flips it meanwhile.
  flags.edit_review_switch = context.edit_review_switch != nullptr && context.edit_review_switch->load();
  return edit_review_required(flags, name);
}

ToolContext headless_tool_context(const std::filesystem::path& workspace_root, SandboxMode sandbox_mode) {
  // Members not assigned here keep their defaults: `session_id` stays empty, so checkpoints go to
  // the `_local` folder, and `checkpoint_seq` stays null, so `checkpoint_before_write` raises no
  // counter.
  ToolContext context;
  context.workspace_root = workspace_root;
  context.brain_root = workspace_root;
  context.current_call_id = std::make_shared<Guarded<std::optional<std::string>>>();
  context.first_edit_pending = make_shared_flag();
  context.edit_review_switch = make_shared_flag();
  context.shell_slot = std::make_shared<Guarded<std::optional<std::string>>>();
  context.cancel_flag = make_shared_flag();
  context.deferred_unlocked = make_shared_flag();
  context.mission_claimed = make_shared_flag();
  context.run_effects = std::make_shared<RunEffects>();
  // The local MCP server serves many calls with one context: they share
  // one read memory, like the calls of a run.
  context.read_cache = make_read_cache();
  context.plan_mode = false;
  context.auto_continue = false;
  context.extended_turns = false;
  context.edit_review_always = false;
  context.edit_review_follows_switch = false;
  context.quality_gate = false;
  context.hooks_enabled = false;
  // Nobody is there to be asked, so nothing may rest on a standing grant:
  // publication and dispatch stay off, and shell commands keep their risk
  // approval.
  context.command_approval = true;
  context.team_publication_permitted = false;
  context.dispatch_permitted = false;
  context.team_publish_grant = make_shared_flag();
  // The outside agent acts for the operator who started the server.
  context.agent_handles_campaigns = true;
  context.sandbox_mode = sandbox_mode;
  context.tool_posture.reset();
  return context;
}

}  // namespace mossvane
