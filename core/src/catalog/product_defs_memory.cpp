// Product tool definitions: the project briefing, cloning, background
// dispatch, memory, notes and the timeline (MossvanePrepare .. WikiAppendLog),
// and the tools that look after the brain and the skills (SkillsList ..
// SkillPreview).
#include "catalog/defs_internal.hpp"
#include "catalog/schema_builders.hpp"

namespace mossvane::tool_defs {
namespace {

using namespace tool_schema;

// Used by MemoryList and ProjectEvents. The default of 50 is also written out in
// kMemoryListDescription and in the ProjectEvents description, so a change of the number has to be
// made in all three texts.
constexpr std::string_view kListCap = "Maximum number of entries. Default 50.";

// The warning about empty arguments is needed because a required list only asks for a key to be
// present: {"url": "", "dest": ""} would satisfy it.
constexpr std::string_view kCloneRepoDescription =
    "Clone a git repository into a folder on this machine and OPEN it in Mossvane as the active project. "
    "Call "
    "this ONLY when the operator explicitly asks to pull down, clone or check out a repository and start "
    "working in it — never for ordinary coding, campaign or workspace tasks. Both arguments are required; "
    "never call it with empty ones. The destination must be an absolute path of a NEW folder that does not "
    "exist yet.";

// This text tells the model when to delegate and what isolation to expect. It is a promise about
// behaviour, not a setting: changing the wording changes neither the worktree handling nor the
// cap.
constexpr std::string_view kDispatchDescription =
    "Hand a focused, self-contained subtask to a background specialist teammate (a member of the agent "
    "roster), who does the work — editing files and running commands — while you keep talking with the "
    "operator. A running card shows up in the console and folds back with the specialist's result when the "
    "work finishes. Use it to parallelise or delegate a chunk of work (e.g. \"add a dark-mode toggle\", "
    "\"write tests for the parser\"). Each dispatch writes in its own campaign worktree — the same isolation "
    "that mission workers use — and merges back when it finishes, so it never changes the primary checkout "
    "while another writer is live. Several dispatches may run at once, up to the isolation cap.";

// Describes two modes of one tool, a ranked search by query and the loading of a single memory by
// id. The definition below leaves both arguments optional for that reason.
constexpr std::string_view kMemoryRecallDescription =
    "Search project memory for entries relevant to a query, ranked by relevance and recency. Use it in the "
    "middle of a task when you meet something unfamiliar. Pass `id` instead (with `origin` when that id is "
    "shared by several brains) to hydrate one memory whose gist you saw, in full, after its live visibility "
    "has been rechecked.";

// Contrasts the listing with a search so that the model picks MemoryRecall for a question and this
// tool for a scan. The cost of the detailed format is mentioned because up to 50 full texts may
// come back by default.
constexpr std::string_view kMemoryListDescription =
    "List ALL memories, newest first, up to a cap (default 50) — for scanning the brain rather than "
    "searching "
    "it. By default each memory comes as a concise one-line summary; format \"detailed\" returns the full "
    "memory texts, at a higher token cost. Scope \"global\" lists the cross-project (personal) brain instead "
    "of this workspace's.";

constexpr std::string_view kBrainSearchDescription =
    "Exact text search, ignoring letter case, across ALL the CONTENT of the brain's substrate: memory texts, "
    "artifact bodies and skill bodies. Use it when you know a specific term, id, symbol, file path or phrase "
    "and want every place where it occurs; it complements MemoryRecall, whose search is semantic and fuzzy. "
    "Read-only.";

// The braces in {git-repo}:{path} are literal text for the model, not format placeholders. The
// dashes and the ellipsis are non-ASCII characters in ordinary literals, so the compiler has to
// read and emit them as UTF-8, the encoding JSON text is exchanged in.
constexpr std::string_view kMemoryRememberDescription =
    "Store a new project memory the moment you notice something worth remembering: a lesson, a project fact "
    "or "
    "a warning. The ideal memory is a claim with its reason — do not wait. A correction may supersede "
    "earlier "
    "memory ids in the same atomic step. Scope \"global\" writes local cross-project knowledge; scope "
    "\"team\" "
    "stages team knowledge locally, and its publication uses only trusted run authority and the permissions "
    "already in force at run time. Paths in a memory must be portable: workspace-relative, {git-repo}:{path} "
    "or ~/…, never absolute paths of this machine.";

// Kept apart from the tool's description because it belongs to a single property. Its conditions
// span several arguments: a call with only text and this flag set to true does not meet them,
// since kind then defaults to "lesson" and not to "handoff". The scope may be left out, as its
// default is already "project".
constexpr std::string_view kRetireOnCompletion =
    "Explicit intent that this is a temporary handoff. Allowed only with kind \"handoff\", scope \"project\" "
    "and no supersedes. The memory is bound to the mission that the current conversation has claimed and is "
    "archived, reversibly, once that mission has been completed successfully and durably. Never for durable "
    "supporting knowledge.";

// The stress on the full text guards against data loss. If the notes hold A and B and the model
// sends only C, then C is all that remains; to add C it has to send A, B and C.
constexpr std::string_view kNotesSetDescription =
    "Replace your working notes: a small scratchpad of what you hold in mind about the project (current "
    "focus, "
    "key facts, what to watch for). The notes are injected into every turn and survive the rolling "
    "transcript, "
    "so they are the place for durable working context. Pass the FULL new notes, since the call replaces and "
    "never appends; keep them short, and pass an empty text to clear them.";

// Names the single-memory tools it stands in for, so that the model makes one call instead of
// many. The statement that everything is reversible is part of what justifies running it without a
// selection or a preview argument.
constexpr std::string_view kMemoryConsolidateDescription =
    "Apply the brain's recommended consolidation in ONE step: de-duplicate near-duplicate memories (a smart "
    "merge of their texts when a maintenance model is configured, otherwise the best-ranked memory stays and "
    "the duplicates are retired), retire superseded memories and deprecate skills that nobody uses. "
    "Everything is reversible: a merge preserves the text from before the merge, and supersession and "
    "deprecation are status flags that can be undone in the memory tab. Prefer this to calling "
    "MemoryArchive, "
    "MemorySupersede or MemoryMerge in a loop; use it when the auto-tidy offer says that redundancy is "
    "building up or when the operator asks you to tidy or consolidate the brain.";

// Two separate gates are described here: confirm covers the local move into the team folder, and
// publication is left to MemoryPublishTeam. Keep them apart in the wording, or the model may take
// a confirmed promotion for a published one.
constexpr std::string_view kMemoryPromoteTeamDescription =
    "Preview or stage PROJECT memories in the shared team brain (.mossvane-team/), then retire each project "
    "copy so that recall does not return it twice. A call without confirm set to true is always allowed and "
    "is a read-only preview; with confirm true the tool performs only the local move. important=true selects "
    "the pinned or outcome-proven records; outcome credit is a record of mission outcomes, not a quality "
    "review by a model. Publication is a separate step behind its own authority.";

// States that confirm, although set by the model, is not a permission. It only switches from the
// preview to the attempt; the right to publish has to come from the standing permission or the
// one-time grant.
constexpr std::string_view kMemoryPublishTeamDescription =
    "Publish staged team memories or skills from the private outbox, exactly as they were staged. It never "
    "sweeps up unrelated team files, the operator's staged changes or commits of non-team branches. Requires "
    "a "
    "standing permission for team publication or a trusted one-time grant; a flag passed by the model never "
    "counts as permission. A call without confirm set to true previews the outbox. Publication always goes "
    "through the authorised exact-content path.";

}  // namespace

// Appends the everyday tools, from the briefing to the timeline, in source order and without
// clearing the vector or looking for duplicates. The schema helpers can be called unqualified here
// although their using-directive stands inside the unnamed namespace, because its names and
// directives are visible in the enclosing namespace too.
void add_product_memory_tools(std::vector<ToolDefinition>& out) {
  out.push_back(function_tool_definition(
      "MossvanePrepare",
      "Compose a project briefing for a task from recalled memories, related artifacts (the brain's chunked "
      "store of long-form documents) and the active skills. Call it at the start of any non-trivial task, so "
      "that your work rests on what the project already knows.",
      object_schema({{"task", str("Short description of what you are about to do.")}}, {"task"})));

  // The doubled backslashes in the example are C++ escapes: the string itself holds
  // C:\Users\me\code\repo. Both names are in the required list, so a call that gives only a parent
  // folder has to be completed by the model first, for instance C:\code and repo into
  // C:\code\repo.
  out.push_back(function_tool_definition(
      "CloneRepo", kCloneRepoDescription,
      object_schema(
          {
              {"url", str("Repository to clone, e.g. https://github.com/owner/repo.git or "
                          "git@github.com:owner/repo.git.")},
              {"dest",
               str("Absolute path of the NEW folder to create for the clone, e.g. C:\\Users\\me\\code\\repo. "
                   "It must not exist yet. If the operator gives only a parent folder or only a name, join "
                   "them into a full path.")},
          },
          {"url", "dest"})));

  // Only task is required, because leaving out specialist is meaningful: it asks for an automatic
  // choice. The task text must stand alone, as it is the only other argument and so the only place
  // in the call for context.
  out.push_back(function_tool_definition(
      "Dispatch", kDispatchDescription,
      object_schema(
          {
              {"specialist",
               str("Specialist to hand the task to, by name (e.g. \"Engineer\"). Omit to pick the "
                   "best fit from the roster automatically.")},
              {"task",
               str("The complete task for the specialist, written as a clear instruction it can act on "
                   "without further context.")},
          },
          {"task"})));

  // The required list is passed explicitly and is empty, since either query or id can drive the
  // call. Requiring query would force a dummy search text on a lookup such as {"id": "mem_x",
  // "origin": "team"}. The rule that origin is needed for an id found in several brains depends on
  // stored data, so it can only be stated in words.
  out.push_back(function_tool_definition(
      "MemoryRecall", kMemoryRecallDescription,
      object_schema_with_required(
          {
              {"query", str("What to search memory for.")},
              {"maxItems", num("Maximum number of memories returned. Default 5.")},
              {"id",
               str("Exact id of a memory to hydrate. Visibility is rechecked live; a stale gist pointer is "
                   "not trusted.")},
              {"origin",
               str("\"project\", \"global\" or \"team\": the brain that holds `id`. Required when the "
                   "same id exists in more than one brain.")},
          },
          {})));

  // With no required names, an empty argument object is a complete call: up to 50 one-line
  // summaries from this workspace's brain. The three scope values match those of MemoryRemember,
  // so a memory can be listed under the scope it was stored with.
  out.push_back(function_tool_definition(
      "MemoryList", kMemoryListDescription,
      object_schema({
          {"limit", num(kListCap)},
          {"format", str("\"concise\" (the default: summaries) or \"detailed\" (full texts).")},
          {"scope",
           str("\"project\" (the default) lists this workspace's memories; \"global\" lists the "
               "cross-project / personal brain; \"team\" lists the shared team brain (.mossvane-team/).")},
      })));

  // The default of 12 is stated in the text only. As with the other num properties here, no
  // minimum or maximum is passed to the helper.
  out.push_back(function_tool_definition("BrainSearch", kBrainSearchDescription,
                                         object_schema(
                                             {
                                                 {"query", str("The exact text or term to find.")},
                                                 {"limit", num("Maximum number of hits. Default 12.")},
                                             },
                                             {"query"})));

  // Only text is required; left to the defaults, the call stores a lesson in the project brain. A
  // correction goes through supersedes in the same call, so the new claim and the retirement of
  // the old ones happen in one step, with no moment at which both or neither are active. The path
  // rule is repeated in the text property because that is where the model composes the paths.
  out.push_back(function_tool_definition(
      "MemoryRemember", kMemoryRememberDescription,
      object_schema(
          {
              {"text",
               str("The memory text: a claim with its reason. Only portable locations: "
                   "workspace-relative paths, {git-repo}:{path} for another project (the repository's "
                   "origin name, not its clone folder) or ~/…; no drive-letter paths and no /Users/ "
                   "paths.")},
              {"kind",
               str("One of \"lesson\", \"fact\", \"warning\", \"skill\", \"handoff\", \"open-question\", "
                   "\"deferred\", \"event\". Default \"lesson\".")},
              {"tags", string_array("Short tags.")},
              {"scope",
               str("\"project\" (the default) stores the memory locally; \"global\" stores it in the "
                   "local cross-project brain; \"team\" stages it in .mossvane-team and publishes it "
                   "only when authorised.")},
              {"supersedes",
               string_array("Ids (mem_…) of memories this one corrects or replaces. They are "
                            "retired, reversibly, and drop out of recall. Use the ids shown in the "
                            "substrate brief.")},
              {"retire_on_completion", boolean(kRetireOnCompletion)},
          },
          {"text"})));

  // notes stays required even for clearing: {"notes": ""} empties the scratchpad, while a call
  // without the key does not meet the schema. This keeps a forgotten argument distinct from a
  // deliberate wipe.
  out.push_back(function_tool_definition(
      "NotesSet", kNotesSetDescription,
      object_schema({{"notes", str("The full markdown notes block; it replaces the previous one.")}},
                    {"notes"})));

  // Reads what WikiAppendLog writes. Because these entries stay out of recall, MemoryRecall is no
  // substitute, and the description has to steer status questions here.
  out.push_back(function_tool_definition(
      "ProjectEvents",
      "List the project timeline — the entries recorded through WikiAppendLog — newest first. The timeline "
      "is "
      "excluded from recall, so this is the tool for status, changelog and what-happened reports. The cap "
      "defaults to 50.",
      object_schema({{"limit", num(kListCap)}})));

  // The entry should be a complete sentence because it is later read in a list, without the
  // conversation that gave rise to it.
  out.push_back(function_tool_definition(
      "WikiAppendLog",
      "Record a one-line entry on the project timeline when you ship something meaningful: a pull request, "
      "the "
      "end of a phase, a decision that the next agent should know.",
      object_schema({{"entry", str("The log entry: one line, a complete sentence.")}}, {"entry"})));
}

// Appends the tools that curate skills and memories. They follow a common pattern: look first
// (SkillsList, MemoryReviewCandidates, SkillPreview), then change with a tool that can be undone
// or that previews until confirm is true. As in add_product_memory_tools, the call order decides
// the position in the vector, and a repeated call adds duplicates.
void add_product_upkeep_tools(std::vector<ToolDefinition>& out) {
  out.push_back(function_tool_definition("SkillsList",
                                         "List the skills available to this project: those in "
                                         ".mossvane/skills/ plus any playbooks in the shared "
                                         "team brain (.mossvane-team/skills/). Skills are small reusable "
                                         "workflow recipes, each with a name and a "
                                         "description.",
                                         no_parameters()));

  // Completes a two-stage lookup: names and descriptions are cheap enough to show up front, and
  // the body is loaded only for the skill that is needed. The argument may be a name or a slug,
  // unlike SkillPromoteTeam and SkillDeprecate, which take the slug.
  out.push_back(function_tool_definition(
      "SkillRead",
      "Read the full instructions (the body) of an installed skill by name. The substrate brief lists only "
      "the "
      "names and descriptions of skills, so call this to load a relevant skill's actual rules BEFORE doing "
      "that "
      "kind of work (e.g. read the interface-design skill before editing the user interface). Read-only.",
      object_schema(
          {{"name", str("The skill's name or slug, as SkillsList or the brief's active skills show it.")}},
          {"name"})));

  // All four fields are required since each one fills a part of the file: the slug gives the
  // folder, title and description the frontmatter, and body the rest. That is why body must come
  // without frontmatter of its own. To replace "fix-test", call SkillDeprecate on it first, which
  // moves the old SKILL.md away, and then create it anew under the same slug.
  out.push_back(function_tool_definition(
      "SkillCreate",
      "Create a new local project skill from a proven reusable workflow. Writes "
      ".mossvane/skills/<slug>/SKILL.md "
      "with name and description in the frontmatter and registers the skill's SkillStat (its experience "
      "record). Refused when the slug already exists; to replace a skill reversibly, deprecate the old one "
      "first. Use it only for workflows that the operator wants to graduate into an installed skill.",
      object_schema(
          {
              {"slug",
               str("Folder name: lowercase ASCII words separated by hyphens (e.g. \"fix-test\"). It must "
                   "not exist yet.")},
              {"title", str("Human-readable skill name, stored as the frontmatter's name.")},
              {"description",
               str("One line, stored as the frontmatter's description and shown by SkillsList.")},
              {"body", str("The skill's instructions or steps in markdown, without frontmatter.")},
          },
          {"slug", "title", "description", "body"})));

  // Only stages the skill. The staged copy can then be published by MemoryPublishTeam, whose
  // proposal ids take the form skill:<slug>, for example skill:wild-ship.
  out.push_back(function_tool_definition(
      "SkillPromoteTeam",
      "Stage a local project skill in the shared team brain, as .mossvane-team/skills/<slug>/SKILL.md; the "
      "local copy stays. Publication uses only trusted run authority and the permissions already in force at "
      "run time; without them the skill stays staged.",
      object_schema({{"slug", str("Slug of the local skill to stage and share (e.g. \"wild-ship\").")}},
                    {"slug"})));

  // Supplies the ids and reasons for the tools below: archive candidates for MemoryArchive,
  // duplicate groups for MemoryMerge and newer/older pairs for MemorySupersede. It changes nothing
  // itself, so it can be called before deciding.
  out.push_back(function_tool_definition(
      "MemoryReviewCandidates",
      "Return the brain's memory-maintenance report: candidates for archiving or pruning, groups of "
      "duplicates "
      "to merge, supersession pairs (the newer against the older memory), dormant memories and candidates "
      "for "
      "demotion, clusters of episodes ready for distillation, and memories proven useful. Read-only. Use it "
      "to "
      "ground your own reversible curation or to explain changes you propose; ordinary local upkeep needs no "
      "approval by the operator.",
      no_parameters()));

  // Takes no arguments, so the call cannot be narrowed to chosen memories. For a selective cleanup
  // the model has to use the tools that take ids.
  out.push_back(
      function_tool_definition("MemoryConsolidate", kMemoryConsolidateDescription, no_parameters()));

  // maxItems has an effect only together with query: {"maxItems": 20} alone returns the scorecard
  // without an inspector. The limit of 25 is given in the description and not as a schema bound,
  // so a call with 40 still has the right type.
  out.push_back(function_tool_definition(
      "MemoryScorecard",
      "Inspect memory recall and the attribution of memory health, for the operator. Returns score reasons, "
      "token cost, active-use and passive-use status, and focused review sections of the scorecard. With "
      "`query`, includes a recall inspector for that task.",
      object_schema({
          {"query",
           str("Task or query to inspect through the same recall ranking that the agent's brief uses.")},
          {"maxItems",
           num("Item cap of the recall inspector, used when query is set. Default 10, at most 25.")},
      })));

  out.push_back(function_tool_definition(
      "MemoryArchive",
      "Archive a memory when evidence supports removing it from recall. Reversible: the memory's status "
      "becomes "
      "archived and nothing is deleted. Local curation is yours — preserve useful or uncertain claims rather "
      "than pruning blindly.",
      object_schema({{"id", str("Id of the memory to archive.")}}, {"id"})));

  // The way back from MemoryArchive and MemorySupersede, by the same id. The refusal protects a
  // correction: if B replaced A and B is still active, reviving A would leave two competing
  // versions in recall.
  out.push_back(function_tool_definition(
      "MemoryRestore",
      "Undo an archive or a supersession, in the current brain only. Restores the authored text, and is "
      "refused "
      "when it would fork a correction that is still active. Rewrites neither git history nor other scopes.",
      object_schema({{"id", str("Id of the memory to restore to active.")}}, {"id"})));

  // Retiring the project copy is part of the promotion because the claim would otherwise exist in
  // both brains. Unlike MemoryPromoteTeam it has no confirm argument, since the memory stays
  // local.
  out.push_back(function_tool_definition(
      "MemoryPromoteGlobal",
      "Promote an existing PROJECT memory into the local cross-project (personal) brain, then retire the "
      "project copy so that the memory is not duplicated. Meant for durable conventions, preferences of the "
      "operator, or lessons that truly carry across projects. Local, reversible curation — not team "
      "publication.",
      object_schema({{"id", str("Id of the project memory (mem_...) to promote to the global brain.")}},
                    {"id"})));

  // Nothing is required, as id, ids and important are three ways to select and may be left out for
  // a preview. Without confirm the call stays read-only: {"important": true} only explains what
  // would move, and adding "confirm": true performs the move.
  out.push_back(function_tool_definition(
      "MemoryPromoteTeam", kMemoryPromoteTeamDescription,
      object_schema({
          {"id", str("One project memory id (mem_...) to promote.")},
          {"ids", string_array("Several project memory ids to promote.")},
          {"important",
           boolean("When true, also select every pinned or outcome-proven project memory that may "
                   "be shared.")},
          {"preview", boolean("Return the explanation of which memories are eligible and which are skipped, "
                              "without changing memories or git state.")},
          {"confirm",
           boolean("Perform the reviewed local promotion; publication through git stays separate.")},
      })));

  // The defaults are wide once confirm is set: {"confirm": true} alone addresses every fresh
  // outbox item and also asks for a push, because push defaults to true. To limit it to one skill
  // and keep the commit local, pass "ids": ["skill:fix-test"] and "push": false as well. The push
  // condition looks at the whole unpushed history, since a git push would carry earlier unrelated
  // commits along.
  out.push_back(function_tool_definition(
      "MemoryPublishTeam", kMemoryPublishTeamDescription,
      object_schema({
          {"id", str("One outbox proposal id: a memory's mem_... id, or skill: followed by a skill's slug.")},
          {"ids",
           string_array("The exact proposal ids to publish. Omit to publish every fresh outbox item.")},
          {"push",
           boolean("When true, push only if the history not yet pushed touches nothing but team-brain "
                   "files and a safe upstream exists. Default true.")},
          {"confirm",
           boolean("Perform the authorised commit and push. Omitted or false: a read-only preview of "
                   "the outbox.")},
      })));

  // The id is that of the older memory, not of its replacement; swapping them would take the newer
  // claim out of recall. When the correction is yet to be stored, MemoryRemember with supersedes
  // does both in one call.
  out.push_back(function_tool_definition(
      "MemorySupersede",
      "Mark a memory as superseded when newer evidence replaces it. Reversible: the memory drops out of "
      "recall "
      "but stays on disk. Local correction is yours — link the replacement when one is available.",
      object_schema({{"id", str("Id of the (older) memory to supersede.")}}, {"id"})));

  // All three arguments are required because the model writes the combined text itself; the tool
  // is not asked to derive it. The roles are not symmetrical: the keeper's id lives on with the
  // new text, while the loser's id becomes an archived record.
  out.push_back(function_tool_definition(
      "MemoryMerge",
      "Merge two duplicate or overlapping memories when the combined text preserves the evidence and caveats "
      "of "
      "both: the keeper receives merged_text, the tags are combined, and the loser is archived, reversibly. "
      "Local consolidation is yours.",
      object_schema(
          {
              {"keeper_id", str("Id of the memory to keep; it receives the merged text.")},
              {"loser_id", str("Id of the memory to archive into the keeper.")},
              {"merged_text", str("The combined memory text you compose from both.")},
          },
          {"keeper_id", "loser_id", "merged_text"})));

  // Archives the record and moves the file together, so that the skill leaves the active set while
  // its text remains available. It also frees the slug for SkillCreate, which refuses one that
  // exists.
  out.push_back(function_tool_definition(
      "SkillDeprecate",
      "Deprecate an installed skill that has not earned its keep. Reversible: the skill's record is archived "
      "and "
      "its SKILL.md moves to _archived/; nothing is deleted. Local maintenance is yours, but do not remove "
      "useful workflows written by the operator without evidence.",
      object_schema({{"slug", str("Slug of the skill to deprecate.")}}, {"slug"})));

  // The first half of the sequence that ends in SkillInstall: preview, approval by the operator,
  // then installation from the same source. It returns only an excerpt of the body, so a long
  // skill is not shown to the operator in full by this call.
  out.push_back(function_tool_definition(
      "SkillPreview",
      "Preview a skill from a source WITHOUT installing it — the review step. Returns the skill's name, its "
      "description and an excerpt of its body, so you can show the operator what the skill does before "
      "anything is committed. The source is either the https URL of a raw SKILL.md file or a git repository, "
      "given as owner/repo, as an https or ssh git URL, or as a URL ending in .git.",
      object_schema({{"source", str(kSkillSourceText)}}, {"source"})));
}

}  // namespace mossvane::tool_defs
