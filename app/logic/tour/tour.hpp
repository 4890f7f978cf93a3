// Guided tours: the three built-in walkthroughs (`GuidedTour`), the one-off
// guides the agent writes, and the state that runs either of them one step
// at a time (`TourState`). A step names a control to spotlight
// (`TourTarget`), how the operator moves on (`TourAdvance`) and optionally
// a view to open when it becomes current; the views are only queued here,
// the window opens them (`open_queued_views`).
//
// Interface thread only. Pure state changes; nothing here fails (unknown
// ids and empty guides change nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/geometry.hpp"

namespace mossvane {

// How a step is left: by clicking the highlighted control, only by the
// card's button, or by either.
enum class TourAdvance : std::uint8_t { Click = 0, Next = 1, Either = 2 };

// The controls a step can spotlight; `None` spotlights nothing.
enum class TourTarget : std::uint8_t {
  ProfileButton = 0,
  ProfileAccountManager = 1,
  AccountManagerModal = 2,
  SettingsButton = 3,
  SidebarFiles = 4,
  SidebarMemory = 5,
  SidebarMissions = 6,
  SidebarSourceControl = 7,
  AgentComposer = 8,
  AgentPanel = 9,
  LearningCenter = 10,
  None = 255,
};

// The canonical key ("profile-button", ...); empty for `None`.
std::string_view tour_target_key(TourTarget target);
// An agent's name for a control: lower-cased, "_" as "-", one leading
// "tour-target-" dropped, then any accepted text. Absent or unknown: `None`.
TourTarget parse_tour_target(std::optional<std::string_view> text);
// An agent's advance word, lower-cased; absent or unknown: `Next`.
TourAdvance parse_tour_advance(std::optional<std::string_view> word);

struct TourStep {
  std::optional<std::string> open_view;
  std::string key;
  std::string title;
  std::string body;
  TourAdvance advance = TourAdvance::Next;
  TourTarget target = TourTarget::None;
  bool operator==(const TourStep&) const = default;
};

struct GuidedTour {
  std::string id;
  std::string title;
  std::string blurb;
  std::string category;
  std::string duration;
  std::vector<TourStep> steps;
};

// The catalogue in its order.
const std::vector<GuidedTour>& guided_tours();
// Exact id; none when no tour has it.
const GuidedTour* find_guided_tour(std::string_view id);

// The id an agent-written guide runs under.
inline constexpr std::string_view kAgentGuideId = "agent-guide";

// How the last walkthrough ended, until the frame that set it takes it.
struct EndedTour {
  std::string id;
  bool completed = false;
  bool catalogue = false;
  bool operator==(const EndedTour&) const = default;
};

struct TourState {
  // Views waiting for the window to open them, in order.
  std::vector<std::string> queued_views;
  std::string title;
  // None: no walkthrough runs.
  std::optional<std::string> current;
  std::optional<EndedTour> ended;
  // Present while an agent-written guide runs.
  std::optional<std::vector<TourStep>> guide_steps;
  // Where each control was drawn while the walkthrough runs.
  std::map<TourTarget, Rect> target_rects;
  std::size_t step_index = 0;
};

// Starts a catalogue tour at its first step and queues that step's view;
// false (nothing changed) for an unknown id or a tour without steps. The
// caller closes the Learning Center and opens the queued views.
bool start_guided_tour(TourState& state, std::string_view id);
// Makes an agent-written guide current under `kAgentGuideId` and queues its
// first step's view; false (nothing changed) without steps.
bool start_agent_guide(TourState& state, std::string title, std::vector<TourStep> steps);

// The running catalogue tour's step; none while nothing or a guide runs,
// for an id no longer in the catalogue or an index past the end.
const TourStep* current_builtin_step(const TourState& state);
// The current step of either kind.
const TourStep* current_tour_step(const TourState& state);
// The current step's target; `None` without a step.
TourTarget current_step_target(const TourState& state);
// The current step's advance; `Next` without a step.
TourAdvance current_step_advance(const TourState& state);
// The number of steps of the running walkthrough (0 when unknown).
std::size_t current_step_count(const TourState& state);

// Empty the queued views, then queue the current step's view if it has one.
void queue_builtin_step_view(TourState& state, const std::vector<TourStep>& steps);
void queue_guide_step_view(TourState& state);

// Next step; after the last one the walkthrough finishes (completed).
void advance_tour(TourState& state);
// Stops the walkthrough without completing it.
void end_tour(TourState& state);

// Records where a control was drawn, while a walkthrough runs and only for
// a rectangle with width and height.
void note_tour_target_rect(TourState& state, TourTarget target, const Rect& rect);
std::optional<Rect> tour_target_rect(const TourState& state, TourTarget target);

// The named views a step or a request can open.
enum class NamedView : std::uint8_t {
  Files,
  Search,
  SourceControl,
  Memory,
  Skills,
  Agents,
  Missions,
  Editor,
  Projects,
  Settings,
  AccountManager,
  LearningCenter,
};
// Exact names ("files", "source-control", ...); none for any other text.
std::optional<NamedView> parse_view_name(std::string_view name);

}  // namespace mossvane
