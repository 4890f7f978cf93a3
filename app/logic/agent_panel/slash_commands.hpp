// The composer's slash commands and the panel's canned actions, carried out
// on the foreground conversation: a new chat (/clear), compacting the model
// context (/compact), the tidy, memory-review and project set-up kickoffs,
// starting a campaign, dispatching a specialist and cancelling the last
// queued dispatch. Everything reports to the operator as transcript notes.
//
// Threads: the interface thread; skill files and the campaign stores are
// read on jobs. /compact works on a copy of the model
// history on a job (its summary is a model call) and is refused while the
// conversation runs, as the memory review is: a run would replace the
// history the job compacts. Nothing fails as a whole.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "agent_panel/agent_panel.hpp"
#include "run/compaction.hpp"
#include "skills/skill.hpp"

namespace mossvane {

namespace slash {
struct Clear {};
struct Compact {};
struct Tidy {};
struct Cancel {};
struct RunCampaign {
  std::string reference;
};
struct Dispatch {
  std::string specialist;
  std::string task;
};
}  // namespace slash
using SlashCommand = std::variant<slash::Clear, slash::Compact, slash::Tidy, slash::Cancel,
                                  slash::RunCampaign, slash::Dispatch>;

// What the commands reach beyond the panel; each may be empty.
struct SlashCommandServices {
  // The campaign a reference names, or the newest that still has work: its
  // id and title.
  std::function<std::optional<std::pair<std::string, std::string>>(const std::filesystem::path& workspace,
                                                                   std::string_view reference)>
      choose_campaign;
  // Hands the campaign to the conductor (failed and blocked missions
  // reopened), with the note label.
  std::function<bool(AgentPanel&, const std::filesystem::path& workspace, const std::string& campaign_id,
                     std::string_view label)>
      start_campaign;
  // The model-driven memory consolidation after a compaction freed room
  // (a job body); empty: the brain's own rewrite.
  std::function<void(const std::filesystem::path& root)> sleep_rewrite;
  // The maintenance model; empty: the configured maintenance provider.
  ConversationSummariser summariser;
};

// The command a sent line names (trimmed, case-sensitive): "/clear",
// "/compact", "/tidy", "/cancel" exactly, "/run-campaign [reference]",
// "/dispatch [specialist:] task"; none for anything else.
std::optional<SlashCommand> parse_slash_command(std::string_view text);

// ---- the slash menu -------------------------------------------------------------

struct SlashCatalogEntry {
  std::string trigger;
  std::string desc;
  std::optional<std::filesystem::path> skill_path;  // skill entries only
  std::string kind;                                 // "builtin" or "skill"
  bool operator==(const SlashCatalogEntry&) const = default;
};

// clear, compact, tidy, and run-campaign when a campaign can run (its
// title in the description).
std::vector<SlashCatalogEntry> builtin_slash_entries(const std::optional<std::string>& runnable_campaign);
// The built-ins followed by one entry per skill, in the order given.
std::vector<SlashCatalogEntry> slash_catalog(const std::optional<std::string>& runnable_campaign,
                                             const std::vector<Skill>& skills);
// A composer text that begins with "/", holds no line break, while no skill
// is picked.
bool slash_mode(std::string_view text, bool skill_picked);
// The word after "/" up to the first white space, lower-cased.
std::string slash_query(std::string_view text);
// The entries the menu shows for a query, best first (catalog order among
// equals), at most 8.
std::vector<SlashCatalogEntry> filter_slash_entries(const std::vector<SlashCatalogEntry>& catalog,
                                                    std::string_view query);

// The menu keys of one frame (each pressed without modifiers).
struct MenuKeys {
  bool up = false;
  bool down = false;
  bool enter = false;
  bool tab = false;
  bool escape = false;
};
// Stores a changed query (the selection goes back to the first entry),
// clamps the selection to `count` entries and moves it with Up and Down
// (wrapping). The index accepted by `accept_key`, if any.
std::optional<std::size_t> step_menu(std::optional<std::string>& stored_query, std::size_t& index,
                                     const std::string& query, std::size_t count, bool up, bool down,
                                     bool accept_key);

// Keeps the menu's skills current: each time the menu opens (`shown` after
// a frame without it) the workspace's skills are read again by a job, so
// a skills folder changed since is seen; the menu lists the copy it has
// meanwhile (none before the first read: the built-ins alone).
void track_slash_menu(AgentPanel& panel, const PanelGui& gui, bool shown,
                      const std::optional<std::filesystem::path>& workspace,
                      const SlashCommandServices& services = {});

// Accepting a menu entry: a built-in is completed into the composer as
// "/trigger " (the caret at its end), so a second Enter sends it and Tab
// never runs a command by surprise; a skill entry becomes the picked skill
// when its file passes the skills folder check (a refused one is dropped
// silently) and the composer text is cleared. The skill file is read by a
// job whose landing picks the skill for the conversation that chose it.
void accept_slash_entry(AgentPanel& panel, const PanelGui& gui, const SlashCatalogEntry& entry,
                        const std::optional<std::filesystem::path>& workspace,
                        const SlashCommandServices& services = {});

// The sent commands that discard or fold the conversation (clear,
// compact) wait for the operator's yes when there is a conversation to
// lose: true when `command` was held in `panel.slash_confirm` instead of
// running.
bool hold_for_confirmation(AgentPanel& panel, const SlashCommand& command, std::string_view text);
// The operator's answer to the held command: `run` carries it out, else it
// is dropped.
void resolve_slash_confirmation(AgentPanel& panel, const PanelGui& gui, bool run,
                                const std::optional<std::filesystem::path>& workspace,
                                const SlashCommandServices& services = {});

// A phone's "/skill-slug argument" prompt: the first of the workspace's
// skills whose name slugs to the word, read through the skills folder
// check, with the rest of the line as the argument.
struct SkillInvocation {
  std::string name;
  std::string instructions;
  std::string argument;
  bool operator==(const SkillInvocation&) const = default;
};
std::optional<SkillInvocation> parse_skill_invocation(const std::filesystem::path& workspace,
                                                      std::string_view text);

// Runs a parsed command. "/run-campaign" chooses its campaign on a job: the
// note and the start come when the answer is back.
void handle_slash_command(AgentPanel& panel, const PanelGui& gui, const SlashCommand& command,
                          const std::optional<std::filesystem::path>& workspace,
                          const SlashCommandServices& services = {});

void compact_conversation(AgentPanel& panel, const PanelGui& gui, const SlashCommandServices& services = {});

// Above this many estimated tokens (characters / 4) of model history a
// conversation is large enough that /compact always folds it.
inline constexpr std::size_t kCompactFoldTokens = 8000;

// /compact's cut when no summary was made: long texts of every message but
// the first two and the last eight are shortened; when the history the
// model is sent is still over `kCompactFoldTokens` (a few long replies),
// every message but the newest exchange is. Returns the messages cut.
std::size_t cut_long_texts_for_compact(std::vector<ApiMessage>& messages);
void canned_tidy_prompt(AgentPanel& panel);
void start_memory_review(AgentPanel& panel);
// The project start: the folder is scanned and its marker written on a job,
// whose update sets the conversation's kickoff.
void initialize_project(AgentPanel& panel, const PanelGui& gui,
                        const std::optional<std::filesystem::path>& root);
// Removes the transcript entry carrying the dispatch card (the foreground
// conversation's first, then the background ones').
void remove_dispatch_card(AgentPanel& panel, std::uint64_t card_id);

}  // namespace mossvane
