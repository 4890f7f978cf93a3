// What the chat's work cards show, worked out without drawing: the run
// progression card (its animation, percentages, popup widths and agent
// marker), the claimed mission's card (plan window, current step, the
// completion time and outcome pills), the dispatched task's card (state,
// colour, letter) and the campaign card (which rows and buttons its state
// allows, the concurrency limit as shown).
//
// Text cuts count characters, never bytes, so no cut splits a character.
//
// Threads: any; pure functions of their arguments. Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/quest.hpp"
#include "remote/remote_event.hpp"
#include "roster/agent.hpp"
#include "run/live_session.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// ---- run progression ---------------------------------------------------------------------

inline constexpr double kProgressionAppearSeconds = 0.9;
inline constexpr Rgba kProgressionGold{242, 193, 78, 255};
inline constexpr Rgba kProgressionViolet{157, 140, 255, 255};
inline constexpr Rgba kProgressionGreen{63, 174, 90, 255};
inline constexpr Rgba kProgressionCyan{90, 209, 230, 255};
inline constexpr Rgba kProgressionGrey{160, 160, 160, 255};

// (now − created) / 0.9 s, clamped to 0..1; 1 without a creation time.
float progression_appear(double now, double created_at);
// before + (after − before) × ease-out-cubic(appear), clamped to 0..1.
float progression_shown_fraction(float before, float after, float appear);
// The "before the run" part of a bar `width` wide is drawn (wider than half
// a point).
bool progression_before_drawn(float width, float before);
// The fraction as a whole percentage, half away from zero.
std::uint32_t progression_percent(float fraction);
// "+1 run" fades in while `appear` runs to 1/1.4 of an open card.
float progression_run_label_alpha(bool open, float appear);

std::uint64_t credit_skill_xp(const remote_event::CompletionCredit& credit);
std::size_t credit_skill_level_ups(const remote_event::CompletionCredit& credit);
// The popups' exact widths, from their longest entry in bytes.
float skill_popup_width(const std::vector<remote_event::CreditedSkill>& skills);
float memory_popup_width(const std::vector<remote_event::CreditedMemory>& memories);
// Five rows or more go into a scroll area.
inline constexpr std::size_t kCreditScrollRows = 5;
inline constexpr float kCreditScrollHeight = 260;

// The learned memories' lines: "<KIND> · <title>" for the first three and
// "+<n − 3> more" after them (empty when three or fewer).
struct LearnedLines {
  std::vector<std::string> lines;
  std::string more;
};
LearnedLines progression_learned_lines(const std::vector<remote_event::LearnedItem>& learned);

// The disc of the card's agent marker: the roster record's colour (grey
// when it does not parse) with its sigil, or without a record the title
// colour with the name's first character upper-cased ("?" for none).
struct ProgressionMarker {
  Rgba colour;
  bool sigil = false;  // draw the record's sigil glyph, else `letter`
  std::string letter;
};
ProgressionMarker progression_marker(const Agent* agent, std::string_view agent_name, Rgba title_colour);

// The conversation view's title of the card.
std::string progression_title(const RunProgression& p);

// ---- mission card ------------------------------------------------------------------------

inline constexpr Rgba kMissionGreen{57, 217, 138, 255};
inline constexpr Rgba kMissionGold{242, 193, 78, 255};
inline constexpr Rgba kMissionAmber{216, 162, 0, 255};
inline constexpr Rgba kMissionDoneGreen{74, 199, 107, 255};
inline constexpr Rgba kMissionViolet{157, 140, 255, 255};

struct MissionEvidence {
  std::string summary;
  std::vector<std::string> lines;
  bool operator==(const MissionEvidence&) const = default;
};
// A finished mission as its card shows it, from the quest.
struct MissionOutcome {
  std::string description;
  std::vector<XpAward> xp_awards;
  std::vector<MissionEvidence> evidence;  // at most 4
  std::optional<std::string> completed_at;
  std::uint64_t recalled = 0;
  std::uint64_t linked = 0;
  bool operator==(const MissionOutcome&) const = default;
};
MissionOutcome mission_outcome_of(const Quest& quest);

// The first in-progress todo, else the first not done, else none.
std::optional<std::size_t> mission_current_step(const std::vector<TodoItem>& todos);
// The plan rows shown: all of fewer than six todos; else five around the
// anchor (the step before the current one and the three after it).
struct PlanWindow {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const PlanWindow&) const = default;
};
PlanWindow mission_plan_window(const std::vector<TodoItem>& todos);
// "2025-03-01 14:07" from "2025-03-01T14:07:09Z"; the date alone when the
// time does not fit; the whole value without a "T" past the start.
std::string mission_completed_at_text(std::string_view completed_at);
// "+<sum> XP", none when the awards sum to 0.
std::optional<std::string> mission_xp_pill(const std::vector<XpAward>& awards);
// "1 level up", "<n> level ups", none without one.
std::optional<std::string> mission_level_up_pill(const std::vector<XpAward>& awards);
std::string mission_recall_pill(const MissionOutcome& outcome);
// The summary line's text: the first evidence entry with a summary (and its
// lines), else the trimmed description; none when both are empty.
std::optional<std::string> mission_summary_text(const MissionOutcome& outcome);
// "$ <command>" with the trimmed command cut to 56 characters.
std::string mission_gate_line(std::string_view command);
// "1 gate", "<n> gates".
std::string mission_gate_count_text(std::uint64_t gates);

// ---- dispatch card -----------------------------------------------------------------------

enum class DispatchState : std::uint8_t { Queued, NeedsYou, Running, Done };
DispatchState dispatch_state(const DispatchCard& card);
// Green while not running; cyan while it needs the operator; else amber.
Rgba dispatch_state_colour(const DispatchCard& card);
// "<glyph> <word>" of the state pill.
std::string dispatch_state_text(DispatchState state);
// The specialist's first character, ASCII a-z upper-cased; "?" for none.
std::string dispatch_letter(std::string_view specialist);
// "<n> file" / "<n> files", "<n> commit" / "<n> commits".
std::string dispatch_files_text(std::uint64_t files);
std::string dispatch_commits_text(std::uint32_t commits);
bool dispatch_has_change(const DispatchCard& card);

struct DispatchAction {
  enum class Kind : std::uint8_t { Cancel = 0, RunNext = 1, Answer = 2 };
  Kind kind = Kind::Cancel;
  std::uint64_t id = 0;
  bool operator==(const DispatchAction&) const = default;
};

// ---- campaign card -----------------------------------------------------------------------

enum class CampaignShipState : std::uint8_t { Idle = 0, Live = 1, Review = 2, Shipping = 3 };

struct CampaignCardData {
  std::string id;
  std::string title;
  std::string goal;
  std::uint64_t mission_count = 0;
  bool ready = false;
  // The campaign's state as the Campaigns list and the board word it (empty:
  // not known yet); the pill says it until the card is up for review.
  std::string state_word;
  Rgba state_colour{};
};
struct CampaignShipTexts {
  std::string ship_line;
  std::string ship_button;
  std::string approach_pill;
  bool isolated = false;
};

struct ChatCampaignAction {
  enum class Kind : std::uint8_t {
    Start = 0,
    OpenPanel = 1,
    SetIsolation = 2,
    SetMaxParallel = 3,
    LaunchTest = 4,
    Ship = 5,
    DraftPullRequest = 6,
  };
  Kind kind = Kind::Start;
  std::string id;                  // start, open panel, launch test, ship, draft PR
  bool isolation = false;          // set isolation
  std::uint32_t max_parallel = 1;  // set max parallel
  bool operator==(const ChatCampaignAction&) const = default;
};

// Which rows the card draws and how its buttons stand.
struct CampaignCardPlan {
  std::string caption;
  std::string pill;
  Rgba pill_colour;
  std::string missions;  // "1 mission", "3 missions"
  bool review_actions = false;
  bool shipping_note = false;
  bool no_missions_warning = false;
  bool live_note = false;
  bool approach = false;  // the isolation checkbox (and the concurrency row when on)
  enum class StartRow : std::uint8_t { Working, NoMissions, Start } start_row = StartRow::Start;
  bool launch_enabled = false;
  bool ship_enabled = false;
  bool draft_enabled = false;
  std::string ship_label;
  std::string ship_hover;
  std::string draft_hover;
};
CampaignCardPlan campaign_card_plan(const CampaignCardData& data, CampaignShipState state,
                                    const CampaignShipTexts& texts);
// The frame's stroke: shipping, ready, live, else the accent at 55 %.
Rgba campaign_card_stroke(const CampaignCardData& data, CampaignShipState state, Rgba accent);
// The limit as the drag shows it: 0 as 1, nothing above 8.
std::uint32_t campaign_concurrency_shown(std::uint64_t max_parallel);

// The ship texts of a card from what its record holds.
CampaignShipTexts campaign_ship_texts(const remote_event::CampaignCard& card);

// The ship texts of a card that is not up for review yet, as the way its
// missions will run (`isolation`) says: the approach pill, and the
// integration branch as where the work lands when they run in worktrees.
CampaignShipTexts campaign_texts_before_review(CampaignShipTexts texts, std::string_view campaign_id,
                                               bool isolation);

// The card's line under the approach switch: where the missions will run
// (one at a time in the main checkout on its branch, or in worktrees of
// their own), as the conductor will really run them.
std::string campaign_run_place_text(bool isolation, std::uint64_t max_parallel,
                                    const CampaignShipTexts& texts);
// A campaign record's state in the chat: queued for shipping, a review card,
// active or live, else idle.
CampaignShipState campaign_card_state(const remote_event::CampaignCard& card, bool shipping, bool live);

}  // namespace mossvane
