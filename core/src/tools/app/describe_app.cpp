/*
 * Answers questions about the application from one fixed Markdown text. A call to
 * describe_app_tool takes an optional topic from the arguments and hands it to the registered
 * provider, or to capabilities_reference when none is registered. That function cuts the text at
 * its section headings and returns the sections whose heading contains the topic, falling back to
 * the whole text. The provider slot is the one piece of shared mutable state, and g_provider_mutex
 * guards it.
 */
#include "tools/app/describe_app.hpp"

#include <mutex>
#include <vector>

#include "base/text_util.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

// Each section starts with "## " and its heading; sections are joined by
// LF. Headings are what a topic is matched against, so each names its area
// plainly.
constexpr std::string_view kReference =
    "# Mossvane \u2014 capabilities & how-to reference\n"
    "\n"
    "Mossvane is a local-first desktop application for directing AI coding agents inside any project. The "
    "operator brings their own model: their own API key or an existing subscription. Everything Mossvane "
    "keeps "
    "for a project lives in that project's `.mossvane/` folder and persists across sessions.\n"
    "## Panels & screens\n"
    "- Agent chat / console: where the operator talks to the agent. The agent can dispatch background "
    "specialist agents whose results fold back into the chat.\n"
    "- Files: the project's file tree.\n"
    "- Search: text search across the project.\n"
    "- Editor: syntax highlighting and inline diffs of the changes agents made.\n"
    "- Source Control: git status, diffs, history and commits (needs git).\n"
    "- Mission Board: campaigns and swarms \u2014 a mission graph the operator approves and a Conductor "
    "runs, "
    "shown as a Blueprint or a Kanban view.\n"
    "- Memory: the project's brain of lessons, facts, warnings and handoffs.\n"
    "- Skills: workflow recipes kept under `.mossvane/skills/`.\n"
    "- Agents: the roster \u2014 Lead, Architect, Engineer, Reviewer, Scribe and Scout.\n"
    "- Progress: achievements earned for verified outcomes.\n"
    "- Settings.\n"
    "## Connecting a model (do this first \u2014 nothing runs without it)\n"
    "The model chip under the composer (or the account area) opens the Account Manager. There the operator "
    "adds an Anthropic key or any OpenAI-compatible key or endpoint (OpenAI, OpenRouter, Groq, DeepSeek, "
    "Gemini), signs in with Grok, Codex or Copilot, or picks a local model served by Ollama or LM Studio. "
    "Keys "
    "are kept in the OS keychain. The agent never types the operator's credentials: it opens the dialog "
    "(OpenPanel with `account-manager`) and lets the operator fill it in.\n"
    "## Opening or cloning a project\n"
    "Use \"Open a folder\u2026\" or \"Clone a repository\u2026\" on the welcome screen or in the command "
    "palette. The folder becomes the workspace, with its own `.mossvane/` folder. An agent can call "
    "**OpenProject** with an absolute local folder and an optional `prompt` to queue work there (the "
    "operator "
    "approves queued work); **CloneRepo** is only for a repository that is not on disk yet.\n"
    "## Trust levels & permission modes (safety)\n"
    "The trust level chosen at first run (Cautious / Balanced / Autonomous) decides whether risky commands "
    "and "
    "edits wait for the operator's approval. The permission mode \u2014 Plan (read-only), Accept edits (the "
    "default) or Full access \u2014 is a chip near the composer and a setting under Settings \u2192 Safety, "
    "next to the sandbox mode: Off; Advisory (the default: network-shaped commands are refused by a string "
    "check, nothing more); or OS-enforced (shell commands run under bubblewrap, writing only in the "
    "workspace, granted folders and a private /tmp, with no network; background commands, WebFetch and "
    "WebSearch are refused).\n"
    "## Campaigns & the swarm\n"
    "CampaignPlan drafts a Charter, and the Conductor runs its missions, by default with one writer in the "
    "main "
    "checkout. \"Agent handles campaigns\" (Settings \u2192 Agents & Missions) is on by default; turned off, "
    "continuing, merging and committing become the operator's job. Parallel missions can run in isolated git "
    "worktrees, merged back one at a time with conflicts surfaced; the Traffic view shows who works where.\n"
    "\n"
    "`Verify` runs its check at once by default (mode \"run\"); mode \"register\" saves or replaces a "
    "mission's gate without running it. `MissionComplete` runs the current gate afresh, plus the completion "
    "hooks. A failed completion can be retried; only a mission that is already complete skips the checks and "
    "the experience award.\n"
    "## Memory (the brain)\n"
    "Each project has a durable memory that is recalled automatically when relevant, grows stronger when it "
    "helps, can explain why an item was recalled, tidies itself and can be edited in the Memory panel. The "
    "chat "
    "agent remembers as it works and shares durable, team-worthy items with the team, unless the operator "
    "turns "
    "on \"I'll share memories to the team myself\" (Settings \u2192 Agents & Missions); then Share to team "
    "and "
    "Promote proven stay buttons only the operator presses.\n"
    "## Phone companion\n"
    "Settings \u2192 Connect a phone lets the operator watch runs and send prompts from a phone, over "
    "Tailscale "
    "or a relay endpoint (hosted or self-managed; outbound connections only). Pairing is by QR code; the "
    "phone "
    "side is an installable web app, with notifications when a run finishes, fails or needs input.\n"
    "## Restarting Mossvane (apply a rebuild from the phone)\n"
    "When the operator is away (for example on the phone) and wants changes to Mossvane's own code applied: "
    "first close out \u2014 MemoryRemember what was learned, MissionCheckpoint (or MissionComplete / "
    "MissionRelease) for a claimed mission, and NotesSet when the working notes are empty. Then "
    "**RestartMossvane** builds the application with CMake into `build/mossvane-next` of the source tree, "
    "copies the new executable aside, starts a restarter and quits after checkpointing the claimed mission "
    "and "
    "writing the one-shot restart hand-off. The operator approves each restart and confirms the source tree "
    "once. Warn the operator that the phone connection drops until the new window is up. The workspace must "
    "be "
    "Mossvane's own source tree (its CMake project `mossvane`, or a `mossvane/` folder holding it).\n"
    "## Current beta boundaries\n"
    "The hosted relay is not offered yet: the phone works through Tailscale or a self-managed relay. "
    "Credentials go to the OS keychain when one is usable; without it the local fallback is obfuscated "
    "storage on this device, not strong encryption.\n"
    "## Live tutorials (agent-guided)\n"
    "For a walkthrough call LoadTools once (the guide tools are deferred), then **StartGuide** for a walk of "
    "several steps, **ShowCoachMark** for a single tip, **StartTour** for a built-in tour (`connect-model`, "
    "`find-your-way`, `memory-basics`) and **DismissGuide** to clear the overlay. Prefer StartGuide to long "
    "prose. The Learning Center (L tab) keeps the static tours.\n"
    "## Themes\n"
    "Settings \u2192 General \u2192 Theme. Themes are TOML files that reload live; the theme-designer skill "
    "can edit one and the application re-applies it.\n"
    "## Data & backup\n"
    "Settings \u2192 Data & Backup shows where data lives and exports or imports chosen categories (memory, "
    "skills, settings, chats) to a folder. Secrets are never exported.\n"
    "## Settings sections\n"
    "General (theme, appearance, privacy; commit-author avatars are off by default), Agents & Missions "
    "(models, "
    "auto-continue, agent handles campaigns, agent handles team memory, automatic memory tidy), Safety "
    "(permission mode, sandbox), Editor, Data & Backup, About (version, check for updates), Phone.\n"
    "## Updating\n"
    "This build does not update itself: Settings \u2192 About \u2192 Check for updates says so. Update it "
    "through the package manager or a new build; settings and memory are left untouched.";

// The leading LF ties the marker to the start of a line, so "## " inside a sentence would not
// split a section. A heading added to the reference must follow an LF directly, or it stays part
// of the section before it.
constexpr std::string_view kSectionBreak = "\n## ";

// Held for each use of provider_slot(), both when storing and when copying out.
std::mutex g_provider_mutex;
// Hands out a bare reference, so the caller must hold g_provider_mutex for as long as it uses the
// result. The object is allocated and never deleted, which keeps it usable by code that runs while
// other static objects are being destroyed at exit.
DescribeProvider& provider_slot() {
  static DescribeProvider* slot = new DescribeProvider();  // lives for the whole process
  return *slot;
}

}  // namespace

// The view points at a string constant, so callers may keep it without copying.
std::string_view capabilities_reference_text() { return kReference; }

// An absent topic and one that is blank after trimming both mean the whole text. Otherwise the
// text is split into pieces, the first line of each is compared with the topic, and the matching
// pieces are glued together in their original order.
std::string capabilities_reference(const std::optional<std::string>& topic) {
  if (!topic) return std::string(kReference);
  const std::string trimmed(trim_unicode(*topic));
  if (trimmed.empty()) return std::string(kReference);
  // Both sides of the comparison are lowered by the same function, so "MEMORY" finds "Memory (the
  // brain)". The trimmed spelling is kept apart for the message at the end.
  const std::string needle = memory_text::to_lower_unicode(trimmed);

  // The pieces are views into kReference, so splitting copies no text.
  std::vector<std::string_view> pieces;
  std::string_view rest = kReference;
  // Each round takes what lies before the next break and then drops that part together with the
  // four bytes of the break. A piece therefore has neither its leading "## " nor the LF that
  // closed it, and both must be put back on output.
  for (std::size_t at; (at = rest.find(kSectionBreak)) != std::string_view::npos;) {
    pieces.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kSectionBreak.size());
  }
  // No break follows the last section, so the loop leaves it in rest. Without this line "Updating"
  // could not be found. The first piece is the title with the introduction, which makes the title
  // searchable like a heading.
  pieces.push_back(rest);

  std::string out;
  bool any = false;
  for (std::string_view piece : pieces) {
    // When a piece has no LF, find gives npos and substr takes the whole piece, so a heading
    // without a body still works.
    std::string_view first = piece.substr(0, piece.find('\n'));
    // Keeps a CR out of the comparison should the text ever have CRLF line ends.
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (memory_text::to_lower_unicode(first).find(needle) == std::string::npos) continue;
    // The first match must open the answer without a blank line, so it gets "## " alone, while
    // later ones get the full break. For "phone" the result is "## Phone companion...", then LF
    // and "## Restarting Mossvane...". The title piece still has its own "# ", so a match there
    // begins with "## # Mossvane".
    out += any ? std::string(kSectionBreak) : std::string("## ");
    out += piece;
    any = true;
  }
  if (any) return out;
  // Quotes the topic trimmed but in the caller's own case, so the reader recognises what was
  // asked.
  return "No section titled like \"" + trimmed + "\". Here is the full Mossvane reference:\n\n" +
         std::string(kReference);
}

// The first non-empty provider wins and later calls are dropped silently. Storing an empty
// function leaves the slot empty, so a later call can still fill it.
void set_describe_provider(DescribeProvider provider) {
  std::lock_guard lock(g_provider_mutex);
  if (!provider_slot()) provider_slot() = std::move(provider);
}

// A topic that is missing or not a string, and arguments that are not an object, count as no topic
// rather than as an error.
ToolResult describe_app_tool(const Json& arguments, const ToolContext&) {
  std::optional<std::string> topic;
  if (arguments.is_object()) {
    if (auto it = arguments.find("topic"); it != arguments.end() && it->is_string()) {
      topic = it->get<std::string>();
    }
  }
  // The provider is copied under the lock and called after its release. A slow provider then does
  // not block other threads, and one that itself calls set_describe_provider does not deadlock.
  DescribeProvider provider;
  {
    std::lock_guard lock(g_provider_mutex);
    provider = provider_slot();
  }
  return ToolResult::success(provider ? provider(topic) : capabilities_reference(topic));
}

}  // namespace mossvane
