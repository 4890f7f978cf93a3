// The composer's slash commands and the panel's canned actions, carried out
// on the foreground conversation: a new chat (/clear), compacting the model
// context (/compact), the tidy, memory-review and project set-up kickoffs,
// starting a campaign, dispatching a specialist and cancelling the last
// queued dispatch. Everything reports to the operator as transcript notes.
//
// Threads: the interface thread. /compact works on a copy of the model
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

void handle_slash_command(AgentPanel& panel, const PanelGui& gui, const SlashCommand& command,
                          const std::optional<std::filesystem::path>& workspace,
                          const SlashCommandServices& services = {});

void compact_conversation(AgentPanel& panel, const PanelGui& gui, const SlashCommandServices& services = {});
void canned_tidy_prompt(AgentPanel& panel);
void start_memory_review(AgentPanel& panel);
void initialize_project(AgentPanel& panel, const std::optional<std::filesystem::path>& root);
// Removes the transcript entry carrying the dispatch card (the foreground
// conversation's first, then the background ones').
void remove_dispatch_card(AgentPanel& panel, std::uint64_t card_id);

}  // namespace mossvane
