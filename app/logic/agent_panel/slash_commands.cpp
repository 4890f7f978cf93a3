/*
 * Turns composer text that starts with a slash into commands, fills and steers the completion
 * menu, and carries the commands out. Text goes through parse_slash_command, destructive commands
 * may be held for a confirmation, and handle_slash_command then acts on the panel. Work on stores,
 * skills and folders, and compaction itself, is posted as a job that owns copies of its input and
 * returns an update for the panel. Conversations can change or close in the meantime, so these
 * updates find theirs again by the session key taken when the job was posted.
 */
#include "agent_panel/slash_commands.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <memory>
#include <vector>

#include "agent_panel/conversations.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/run_events.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "brain/maintenance.hpp"
#include "brain/sleep_rewrite.hpp"
#include "providers/request_helpers.hpp"
#include "sessions/private_store.hpp"
#include "store/paths.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoCampaign = "No runnable campaign found. Plan one with CampaignPlan first.";

// Used when there is no folder yet, or when the scan finds that the folder lacks a project. It has
// the agent ask first and store only a few records.
constexpr std::string_view kNewProjectPrompt =
    "Start this new project so future agents have a brain to grow.\n\n"
    "The folder looks empty or brand new. Do not invent an architecture, do not dump the folder into memory, "
    "and do not implement a product in this turn.\n\n"
    "1. Run MossvanePrepare and glance at the tree only to confirm it is new.\n"
    "2. Unless I already said it, ask me (AskUser) what we are building, in one sentence, and the stack.\n"
    "3. Remember a handful of records only: facts for what the project is, the intended stack (or "
    "\"undecided\") and how to verify it (or \"not set yet\"); a lesson that this is greenfield, so propose "
    "a "
    "layout and get my agreement before scaffolding; a warning not to invent architecture facts.\n"
    "4. Write a short starter AGENTS.md when there is none; never overwrite a hand-written one.\n"
    "5. Finish with a short summary and ask me what to build first.";

// Used when the folder already holds a project, so it has the agent read and record what is there
// instead of asking what to build.
constexpr std::string_view kExistingProjectPrompt =
    "Initialize this project's memory so future agents can build, launch, and write code that fits the "
    "repo.\n\n"
    "1. Run MossvanePrepare and RepoMap.\n"
    "2. Read AGENTS.md, the bootstrap runbook, the README and the set-up documents.\n"
    "3. Find the real local start-up path (install, build, launch) without storing any secret values.\n"
    "4. Read one or two real sibling examples of the main write path and the code they call.\n"
    "5. Remember a handful of rule and pointer records: the install, build and launch commands; the "
    "configuration that is required; where things live; the layering rule with one example; how to verify; "
    "what not to touch; and the lesson to copy a sibling's path when adding a new one.\n"
    "6. Write or complete AGENTS.md without overwriting hand-written text.\n"
    "7. Do not implement features.\n"
    "8. Finish with what you filed, the launch commands, and one guess for me to correct. Update or "
    "supersede existing facts instead of duplicating them.";

// Keeps the short text and the full prompt apart, and replaces a kickoff that is still pending.
void set_kickoff(LiveSession& s, std::string display, std::string prompt) {
  s.pending_kickoff = PendingKickoff{std::move(display), std::move(prompt)};
}

// Returns an empty function when no maintenance provider is configured. Callers must test it
// before calling; compaction takes emptiness as the sign to cut texts instead.
ConversationSummariser configured_summariser() {
  if (!maintenance_provider_configured()) return {};
  return [](std::string_view system, std::string_view user) -> Result<std::string> {
    auto reply = maintenance_chat(system, user);
    if (!reply) return fail_text("the maintenance model gave no summary");
    return std::move(*reply);
  };
}

// The rest of `text` after `word` when the text is exactly the word or the
// word and white space; none otherwise.
std::optional<std::string_view> after_word(std::string_view text, std::string_view word) {
  // For the word "/dispatch", "/dispatch x" gives "x", the bare word gives an empty view, and
  // "/dispatcher" gives none because the next character is not white space. An empty view is
  // therefore a match and differs from no match.
  if (!text.starts_with(word)) return std::nullopt;
  std::string_view rest = text.substr(word.size());
  if (rest.empty()) return rest;
  std::size_t pos = 0;
  // Decodes a whole code point, so white space outside ASCII also separates the word. Bytes that
  // do not decode count as no separator.
  const std::optional<char32_t> c = utf8_decode_next(rest, pos);
  if (!c || !is_unicode_white_space(*c)) return std::nullopt;
  return trim_unicode(rest);
}

// Counts the changes from white space to anything else, so repeated or leading spaces add nothing
// and empty text has no words.
std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    // Bytes that cannot be decoded count as part of a word. The loop relies on the decoder moving
    // pos forward for them too.
    const bool space = c && is_unicode_white_space(*c);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// The first white space of `text` (its size when there is none).
std::size_t first_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The decoder moves pos past the character, so its start is kept; callers can then split there
    // without taking part of the white space.
    const std::size_t at = pos;
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (c && is_unicode_white_space(*c)) return at;
  }
  return text.size();
}

// Chooses the campaign on a job (the choice reads the campaign and mission
// stores) and starts it once the answer is back, with its note on the
// conversation that asked; a conversation closed meanwhile takes its
// request with it.
void run_campaign_on_job(AgentPanel& panel, const PanelGui& gui, const fs::path& workspace,
                         std::string reference, const SlashCommandServices& services) {
  // Without a chooser there is nothing to look up, so the note appears at once and no job is
  // posted.
  if (!services.choose_campaign) {
    push_system_note(panel, std::string(kNoCampaign));
    return;
  }
  // Everything is captured by value, because the job runs after this function and its reference
  // parameters are gone. The key records which conversation asked, whatever is in front later.
  auto work = [choose = services.choose_campaign, start = services.start_campaign, root = workspace,
               reference = std::move(reference), key = panel.session.mission_session_id]() -> PanelUpdate {
    auto campaign = choose(root, reference);
    return [start, root, key, campaign = std::move(campaign)](AgentPanel& panel, const PanelGui&) {
      LiveSession* s = conversation_of_job(panel, key);
      if (!s) return;
      TranscriptItem note;
      note.role = TurnRole::Note;
      note.text = campaign ? "Run campaign: " + campaign->second : std::string(kNoCampaign);
      // The note goes in before the campaign starts, so it stands ahead of anything the start adds
      // to this transcript.
      s->transcript.push_back(std::move(note));
      if (campaign && start) (void)start(panel, root, campaign->first, "campaign start");
    };
  };
  // When the job is refused no update will ever arrive, so the note has to be written here.
  if (!post_panel_job(panel, gui, std::move(work)))
    push_system_note(panel, "Mossvane is closing and takes no more work: the campaign was not started.");
}

}  // namespace

// The four plain commands must match the whole trimmed text: "/clear now" is not a clear and gives
// none. Only /run-campaign and /dispatch take a rest. None means the text is not a built-in
// command, not that it is invalid.
std::optional<SlashCommand> parse_slash_command(std::string_view raw) {
  const std::string_view text = trim_unicode(raw);
  if (!text.starts_with('/')) return std::nullopt;
  if (text == "/tidy") return slash::Tidy{};
  if (text == "/clear") return slash::Clear{};
  if (text == "/cancel") return slash::Cancel{};
  if (text == "/compact") return slash::Compact{};
  if (const auto rest = after_word(text, "/run-campaign")) return slash::RunCampaign{std::string(*rest)};
  if (const auto rest = after_word(text, "/dispatch")) {
    // Only the first colon can end the specialist's name, so later ones stay in the task.
    const std::size_t colon = rest->find(':');
    if (colon != std::string_view::npos) {
      const std::string_view before = trim_unicode(rest->substr(0, colon));
      const std::string_view after = trim_unicode(rest->substr(colon + 1));
      // "/dispatch Engineer: add a toggle" names Engineer. "/dispatch fix the bug in parser: it
      // crashes" has five words before the colon, so all of it is the task and the specialist is
      // empty. An empty task after the colon is treated as no split as well.
      if (!after.empty() && word_count(before) <= 3)
        return slash::Dispatch{std::string(before), std::string(after)};
    }
    // A bare "/dispatch" also ends here with an empty task; the handler answers it with the usage
    // note.
    return slash::Dispatch{"", std::string(*rest)};
  }
  return std::nullopt;
}

// Triggers are stored without the slash. The campaign entry appears only when a title is known,
// and /dispatch and /cancel are understood by the parser but not listed here.
std::vector<SlashCatalogEntry> builtin_slash_entries(const std::optional<std::string>& runnable_campaign) {
  std::vector<SlashCatalogEntry> entries = {
      {"clear", "Fold this season into Memory and start a fresh rail (same chat).", std::nullopt, "builtin"},
      {"compact", "Compact older context now \xE2\x80\x94 frees room, keeps your transcript (lossless).",
       std::nullopt, "builtin"},
      {"tidy", "Walk through cleaning this project's chat + memory.", std::nullopt, "builtin"},
  };
  if (runnable_campaign) {
    entries.push_back({"run-campaign",
                       fmt::format("Run the campaign \xE2\x80\x9C{}\xE2\x80\x9D to completion (autonomous).",
                                   *runnable_campaign),
                       std::nullopt, "builtin"});
  }
  return entries;
}

std::vector<SlashCatalogEntry> slash_catalog(const std::optional<std::string>& runnable_campaign,
                                             const std::vector<Skill>& skills) {
  // The built-in entries come first, and the stable sort of the filter keeps them ahead of skills
  // with the same score.
  std::vector<SlashCatalogEntry> entries = builtin_slash_entries(runnable_campaign);
  for (const Skill& skill : skills) {
    // The path marks an entry as a skill: accept_slash_entry decides by its presence, not by the
    // "skill" text.
    entries.push_back({skill_slug(skill.name), skill.description, skill.skill_md_path, "skill"});
  }
  return entries;
}

// Looks at the raw text, so a leading space keeps the menu closed although the parser would trim
// it. A line break or a skill already picked also ends the mode.
bool slash_mode(std::string_view text, bool skill_picked) {
  return !skill_picked && text.starts_with('/') && text.find('\n') == std::string_view::npos;
}

// "/Run-Campaign alpha" gives "run-campaign". Lower case matters because the filter lowers its
// triggers but takes the query as it is.
std::string slash_query(std::string_view text) {
  const std::string_view rest = text.starts_with('/') ? text.substr(1) : text;
  return unicode_lower(rest.substr(0, first_white_space(rest)));
}

// Expects a query in lower case. With "c", "clear" and "compact" score 50 as prefixes,
// "run-campaign" scores 25 for containing it, and "tidy" is dropped. An empty query gives every
// entry the same score, so the catalogue order stands.
std::vector<SlashCatalogEntry> filter_slash_entries(const std::vector<SlashCatalogEntry>& catalog,
                                                    std::string_view query) {
  std::vector<std::pair<int, const SlashCatalogEntry*>> scored;
  for (const SlashCatalogEntry& entry : catalog) {
    int score = 1;
    if (!query.empty()) {
      const std::string trigger = unicode_lower(entry.trigger);
      if (trigger == query) {
        score = 100;
      } else if (trigger.starts_with(query)) {
        score = 50;
      } else if (trigger.find(query) != std::string::npos) {
        score = 25;
      } else {
        continue;
      }
    }
    // Points into the catalogue to avoid copying entries that may not make the cut; the catalogue
    // does not change during this call.
    scored.emplace_back(score, &entry);
  }
  // Stable, so entries with equal scores keep their catalogue order and do not jump about while
  // typing.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SlashCatalogEntry> out;
  for (std::size_t i = 0; i < scored.size() && i < 8; ++i) out.push_back(*scored[i].second);
  return out;
}

// Moves the highlighted row for one round of input and returns the row accepted, or none. Moving
// comes before accepting, so both in one call accept the row moved to.
std::optional<std::size_t> step_menu(std::optional<std::string>& stored_query, std::size_t& index,
                                     const std::string& query, std::size_t count, bool up, bool down,
                                     bool accept_key) {
  // An empty stored query differs from any text, even empty text, so the first call also starts at
  // the top row.
  if (stored_query != query) {
    stored_query = query;
    index = 0;
  }
  // Must come before the arithmetic below, which would otherwise wrap below zero and divide by
  // zero.
  if (count == 0) return std::nullopt;
  // The list can shrink while the query stays the same, for example when the catalogue changes, so
  // the old row may be past the end.
  index = std::min(index, count - 1);
  if (down) index = (index + 1) % count;
  // Adding count before taking one away keeps the unsigned value from going below zero: with three
  // rows, row 0 moves to (0 + 3 - 1) % 3 = 2.
  if (up) index = (index + count - 1) % count;
  if (accept_key) return index;
  return std::nullopt;
}

// Meant to be called while the menu is shown and while it is not: work starts only on the change
// from hidden to shown, and a call with it hidden arms the next opening.
void track_slash_menu(AgentPanel& panel, const PanelGui& gui, bool shown,
                      const std::optional<fs::path>& workspace, const SlashCommandServices& services) {
  const bool opened = shown && !panel.slash_menu_shown;
  panel.slash_menu_shown = shown;
  if (!opened || !workspace) return;
  (void)refresh_roster_copy(panel, *workspace);
  // The campaign stores are read by a job, like the skills: the menu draws
  // every frame while it is open.
  if (!services.choose_campaign) return;
  (void)post_panel_job(panel, gui, [choose = services.choose_campaign, root = *workspace]() -> PanelUpdate {
    std::optional<std::string> title;
    // When nothing is picked the title stays empty, and the update then clears a campaign left
    // from an earlier opening.
    if (auto picked = choose(root, "")) title = std::move(picked->second);
    return [title = std::move(title)](AgentPanel& panel, const PanelGui&) { panel.slash_campaign = title; };
  });
}

// A skill is loaded by a job and attached to the conversation, with the composer cleared at once.
// A built-in entry only completes the text in the composer; nothing runs until the operator sends
// it.
void accept_slash_entry(AgentPanel& panel, const PanelGui& gui, const SlashCatalogEntry& entry,
                        const std::optional<fs::path>& workspace, const SlashCommandServices&) {
  LiveSession& s = panel.session;
  if (entry.skill_path) {
    if (workspace) {
      (void)post_panel_job(
          panel, gui,
          [root = *workspace, path = *entry.skill_path, name = entry.trigger,
           key = s.mission_session_id]() mutable -> PanelUpdate {
            Result<SkillText> text = check_skill_path(root, path);
            // A skill that fails its check yields an update that does nothing, so the conversation
            // keeps whatever skill it had.
            if (!text) return [](AgentPanel&, const PanelGui&) {};
            // The entry carries only the slug, so the skill's own name is looked up by path. If
            // the skill is not listed any more, the slug stays as the name.
            for (const Skill& skill : list_skills(root)) {
              if (skill.skill_md_path == path) name = skill.name;
            }
            // The update's captures are const inside its call, but what a shared pointer points to
            // is not, so the text can be moved into the conversation instead of copied.
            auto picked = std::make_shared<PickedSkill>(PickedSkill{std::move(name), std::move(text->body)});
            return [key, picked](AgentPanel& panel, const PanelGui&) {
              if (LiveSession* c = conversation_of_job(panel, key)) c->picked_skill = std::move(*picked);
            };
          });
    }
  } else {
    // What the operator already typed after the command word stays.
    const std::string_view text = trim_unicode(s.composer_text);
    // Drops the command word typed so far and keeps the rest: "/comp now" completed with "compact"
    // becomes "/compact now", and "/cl" becomes "/clear " with a trailing space.
    const std::string_view argument = trim_unicode(text.substr(first_white_space(text)));
    s.composer_text = "/" + entry.trigger + " " + std::string(argument);
    panel.composer_caret_to_end = true;
    // Taken from the completed text, after the change, so it is the query the composer now gives
    // and not the partial one.
    panel.slash_dismissed_query = slash_query(s.composer_text);
    return;
  }
  panel.session.composer_text.clear();
}

// True means the command is held and the caller must not run it now. Only clear and compact are
// held, and only when the transcript has something in it.
bool hold_for_confirmation(AgentPanel& panel, const SlashCommand& command, std::string_view text) {
  const bool destructive =
      std::holds_alternative<slash::Clear>(command) || std::holds_alternative<slash::Compact>(command);
  if (!destructive || panel.session.transcript.empty()) return false;
  // The text is kept, not the parsed command; resolve_slash_confirmation parses it again.
  panel.slash_confirm = std::string(trim_unicode(text));
  return true;
}

void resolve_slash_confirmation(AgentPanel& panel, const PanelGui& gui, bool run,
                                const std::optional<fs::path>& workspace,
                                const SlashCommandServices& services) {
  if (!panel.slash_confirm) return;
  // The held text is taken out and cleared before the command runs, so a confirmation is used up
  // once, whether the operator agreed or declined.
  const std::string text = std::exchange(*panel.slash_confirm, {});
  panel.slash_confirm.reset();
  const std::optional<SlashCommand> command = parse_slash_command(text);
  if (run && command) handle_slash_command(panel, gui, *command, workspace, services);
}

// "/Review-PR 42" looks for the slug "review-pr" and passes "42" as the argument. Text of more
// than one line is never taken as a skill call.
std::optional<SkillInvocation> parse_skill_invocation(const fs::path& workspace, std::string_view raw) {
  const std::string_view text = trim_unicode(raw);
  if (!text.starts_with('/') || text.find('\n') != std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(1);
  const std::size_t end = first_white_space(rest);
  const std::string slug = unicode_lower(rest.substr(0, end));
  // A lone slash, or one followed by white space, names nothing.
  if (slug.empty()) return std::nullopt;
  const std::string argument(trim_unicode(rest.substr(end)));
  for (const Skill& skill : list_skills(workspace)) {
    // The first skill with this slug decides. If its check fails the result is none, and a later
    // skill with the same slug is not tried.
    if (skill_slug(skill.name) != slug) continue;
    auto checked = check_skill_path(workspace, skill.skill_md_path);
    if (!checked) return std::nullopt;
    return SkillInvocation{skill.name, std::move(checked->body), argument};
  }
  return std::nullopt;
}

// Does not ask for confirmation itself; callers pass destructive commands through
// hold_for_confirmation first.
void handle_slash_command(AgentPanel& panel, const PanelGui& gui, const SlashCommand& command,
                          const std::optional<fs::path>& workspace, const SlashCommandServices& services) {
  if (std::holds_alternative<slash::Clear>(command)) {
    start_new_conversation(panel, gui);
  } else if (std::holds_alternative<slash::Compact>(command)) {
    compact_conversation(panel, gui, services);
  } else if (std::holds_alternative<slash::Tidy>(command)) {
    canned_tidy_prompt(panel);
  } else if (const auto* run = std::get_if<slash::RunCampaign>(&command)) {
    if (workspace)
      run_campaign_on_job(panel, gui, *workspace, std::string(trim_unicode(run->reference)), services);
  } else if (const auto* dispatch = std::get_if<slash::Dispatch>(&command)) {
    // Reached with a bare "/dispatch", which the parser lets through so that the operator gets the
    // usage instead of a prompt sent as typed.
    if (trim_unicode(dispatch->task).empty()) {
      push_system_note(panel,
                       "Usage: /dispatch [specialist:] <task>  \xE2\x80\x94 e.g. /dispatch Engineer: add a "
                       "dark-mode toggle to the header");
      return;
    }
    (void)add_dispatch_card(panel, dispatch->specialist, std::string(utf8_cut(dispatch->task, 60)),
                            dispatch->task);
  } else if (std::holds_alternative<slash::Cancel>(command)) {
    // Only waiting dispatches can be cancelled, newest first; one already taken from the queue is
    // not affected.
    if (panel.dispatch_queue.empty()) {
      push_system_note(panel, "Nothing queued to cancel (a dispatch already running keeps going).");
      return;
    }
    // The id is copied first, because removing the queue entry destroys it and the card in the
    // transcript must still be found.
    const std::uint64_t card = panel.dispatch_queue.back().card_id;
    panel.dispatch_queue.pop_back();
    remove_dispatch_card(panel, card);
    push_system_note(panel, "Cancelled the last queued dispatch.");
  }
}

// Looks in the conversation in front and then in the background ones, since the card's
// conversation may have moved there after it was queued. Removes the first match; an unknown id
// changes nothing.
void remove_dispatch_card(AgentPanel& panel, std::uint64_t card_id) {
  auto remove_from = [&](LiveSession& s) {
    for (auto it = s.transcript.begin(); it != s.transcript.end(); ++it) {
      if (it->dispatch_card && it->dispatch_card->id == card_id) {
        // Erasing invalidates the iterator, so the search has to stop here.
        s.transcript.erase(it);
        return true;
      }
    }
    return false;
  };
  if (remove_from(panel.session)) return;
  for (LiveSession& s : panel.background_sessions) {
    if (remove_from(s)) return;
  }
}

// Shortens long messages in place without a model and returns how many cuts were made. The first
// pass spares the two oldest and the eight newest messages: of twelve, only indices 2 and 3 are
// tried.
std::size_t cut_long_texts_for_compact(std::vector<ApiMessage>& messages) {
  std::size_t cut = 0;
  const std::size_t count = messages.size();
  // Written as i + 8 < count because count - 8 would wrap to a huge number for a list shorter than
  // eight.
  for (std::size_t i = 2; i + 8 < count; ++i) cut += truncate_message(messages[i]) ? 1 : 0;
  // Counted by size, not by turns: a handful of long replies is as heavy
  // to send as a long chat, and the count rule alone leaves them all whole.
  if (conversation_char_count(messages) / 4 > kCompactFoldTokens) {
    // The heavier pass spares only the last two messages, and runs only when the first one left
    // the total above the fold limit.
    for (std::size_t i = 0; i + 2 < count; ++i) cut += truncate_message(messages[i]) ? 1 : 0;
  }
  return cut;
}

// Compacts a copy of the history on a job and swaps it in later, if the conversation has not
// changed by then. Old tool results go first, then old turns are summarised, or long texts are cut
// when no summary was made.
void compact_conversation(AgentPanel& panel, const PanelGui& gui, const SlashCommandServices& services) {
  LiveSession& s = panel.session;
  if (s.running) {
    push_system_note(panel,
                     "Compaction waits until the current run ends \xE2\x80\x94 the run is still using this "
                     "context.");
    return;
  }
  // The session's root is preferred to the work root, with the current directory last; without a
  // brain root the same folder serves for both.
  const fs::path folder = s.session_root.value_or(s.work_root.value_or(fs::path(".")));
  const fs::path brain = s.brain_root.value_or(folder);
  auto work = [folder, brain, messages = s.api_messages, summariser = services.summariser,
               sleep = services.sleep_rewrite, key = s.mission_session_id]() mutable -> PanelUpdate {
    // Characters divided by four serve as the token estimate, here, after the work and in the
    // notice. It is taken before the messages are touched.
    const std::size_t before = conversation_char_count(messages) / 4;
    // Written before any clearing or cutting, so the history file gets the messages as they were.
    const std::optional<std::string> history = write_compaction_history(brain, folder, messages);
    // What the conversation must still hold when the result lands.
    auto base = std::make_shared<const std::vector<ApiMessage>>(messages);
    (void)clear_old_tool_results(messages);
    if (!summariser) summariser = configured_summariser();
    // The first test keeps an empty summariser from being called, which would throw.
    const bool summarised = summariser && summarize_old_turns(messages, summariser);
    if (!summarised && !messages.empty()) (void)cut_long_texts_for_compact(messages);
    // The notice is added only after a real saving, and the size is measured again with it
    // included. If 1000 tokens shrink to 990 and the notice adds 20, after is 1010 and nothing
    // counts as freed.
    if (conversation_char_count(messages) / 4 < before) add_compaction_notice(messages, history);
    const std::size_t after = conversation_char_count(messages) / 4;
    const bool freed = after < before;
    // The memory rewrite follows only a compaction that freed something. It runs inside the job,
    // so the result reaches the conversation after it has finished.
    if (freed && !sleep_memory_disabled() && maintenance_provider_configured()) {
      if (sleep) {
        sleep(brain);
      } else {
        sleep_rewrite_quietly(brain);
      }
    }
    auto result = std::make_shared<std::vector<ApiMessage>>(std::move(messages));
    // base holds the messages as they were at the start. Comparing the full lists catches a run
    // that both began and ended while the job worked, which the running flag alone would miss.
    return [key, result, base, before, after, freed](AgentPanel& panel, const PanelGui&) {
      LiveSession* s = conversation_of_job(panel, key);
      if (!s) return;
      // A run that started meanwhile owns the history now.
      if (s->running || s->api_messages != *base) {
        add_notice(*s, "Compaction was dropped: the conversation moved on while it ran. Try /compact again.");
        return;
      }
      if (freed) {
        s->api_messages = std::move(*result);
        // The whole list was replaced, so the change is reported from the first message on.
        history_changed_from(*s, 0);
        ++s->history_generation;
        add_notice(*s,
                   "Compacted \xE2\x80\x94 freed ~" + format_compact_count(before - after) +
                       " tokens of older context. Your transcript is unchanged; the lighter context takes "
                       "effect on your next message.");
      } else {
        add_notice(*s, "Nothing to compact yet \xE2\x80\x94 the conversation is still small.");
      }
      // Set in both cases, since the notice alone already changes the conversation.
      s->dirty = true;
    };
  };
  (void)post_panel_job(panel, gui, std::move(work));
}

// Changes no chat or memory itself: it submits a prompt that asks the agent to do the tidying and
// to confirm before writing. The count is of transcript items, and the watermark remark is added
// only above kFoldAbove.
void canned_tidy_prompt(AgentPanel& panel) {
  const std::size_t n = panel.session.transcript.size();
  std::string prompt = fmt::format(
      "Walk me through cleaning up this project's chat and memory. This is still the one project "
      "conversation "
      "({} live turns{}); do not start a second chat.\n\n"
      "1. Recall what the project already knows that this chat repeats (MemoryRecall).\n"
      "2. Remember the durable facts and lessons that still live only in the transcript (MemoryRemember).\n"
      "3. Consolidate redundant memories, reversibly (MemoryConsolidate).\n"
      "4. If the chat is still noisy, tell me to run /clear, which folds this season into memory and keeps "
      "the "
      "same chat.\n"
      "5. Report what was filed and what was left, and confirm with me before applying any memory write.",
      n, n > kFoldAbove ? ", already past the auto-fold watermark" : "");
  submit_or_queue_prompt(panel, "Tidy this project's chat", std::move(prompt));
}

// Does nothing during a run. Otherwise it marks the conversation as a memory review and leaves a
// kickoff that has the agent report first and ask before changing anything.
void start_memory_review(AgentPanel& panel) {
  LiveSession& s = panel.session;
  if (s.running) return;
  s.memory_review = true;
  set_kickoff(
      s, "Review my memory",
      "Let's clean up my project memory. Pull the maintenance candidates (duplicates, anything "
      "superseded, and stale entries), give me a brief summary of what you found, then ask me \xE2\x80\x94 "
      "as "
      "a multiple-choice question \xE2\x80\x94 how I want to proceed. Don't change anything until I choose.");
}

// Chooses between the two starting prompts. Without a folder the new-project prompt is set at
// once; with one, a job scans it and the answer comes back as an update.
void initialize_project(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root) {
  LiveSession& s = panel.session;
  if (s.running) return;
  if (!root) {
    set_kickoff(s, "Start this project", std::string(kNewProjectPrompt));
    return;
  }
  // The card goes at once; the folder is scanned and the marker written on
  // a job, whose update hands the conversation its kickoff.
  panel.initialized_cache = {*root, true};
  const std::string key = s.mission_session_id;
  (void)post_panel_job(panel, gui, [root = *root, key]() -> PanelUpdate {
    // Scanned before the marker is written, so this call's own marker cannot influence the answer.
    const bool lacks = folder_lacks_project(root, true);
    const fs::path marker = initialized_marker_path(root);
    std::error_code ec;
    // With an error code given, exists does not throw but returns false and sets ec. Testing ec as
    // well means an unreadable location is not taken for a missing marker, and a marker already
    // there is not rewritten.
    if (!fs::exists(marker, ec) && !ec && check_workspace_state_dir(root)) {
      if (private_store::ensure_dir(root, marker.parent_path())) {
        (void)private_store::replace_file(marker, "{\"initialized\":true}\n");
      }
    }
    // The kickoff does not depend on the marker: it is set even when the marker could not be
    // written.
    return [key, lacks](AgentPanel& panel, const PanelGui&) {
      // Works on panel.session, so with_conversation has to make the keyed conversation the
      // current one while this runs.
      const auto kick = [&] {
        LiveSession& c = panel.session;
        // Checked again because a run may have started while the folder was being scanned.
        if (c.running) return;
        if (lacks) {
          set_kickoff(c, "Start this project", std::string(kNewProjectPrompt));
        } else {
          set_kickoff(c, "Initialize project memory", std::string(kExistingProjectPrompt));
        }
      };
      // A conversation without a key yet is the one in front.
      if (key.empty()) {
        kick();
      } else {
        (void)with_conversation(panel, key, kick);
      }
    };
  });
}

}  // namespace mossvane
