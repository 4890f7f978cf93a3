/*
 * Runs guided tours as plain functions over a TourState that the caller owns. A tour is either one
 * from the built-in catalogue, found by id, or an agent's guide whose steps live in the state;
 * when guide steps are present they take precedence. Starting or advancing a tour sets the step
 * index and then queues the view which that step wants open. Finishing or stopping records an
 * ended entry before the running fields are cleared. Target rectangles noted during a run are kept
 * in the state for lookup.
 */
#include "tour/tour.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.hpp"

namespace mossvane {
namespace {

// The accepted names must be lower case with hyphens, because parse_tour_target folds its input to
// that form before comparing.
struct TargetNames {
  TourTarget target;
  std::string_view key;
  std::array<std::string_view, 3> accepted;  // empty entries unused
};

// Each key is also among its row's accepted names, so a key from tour_target_key parses back to
// the same target. A new row should keep that, and no name may appear in two rows, as the first
// match wins.
constexpr std::array<TargetNames, 11> kTargetNames = {{
    {TourTarget::ProfileButton, "profile-button", {"avatar", "profile", "profile-button"}},
    {TourTarget::ProfileAccountManager,
     "profile-account-manager",
     {"account-manager-row", "profile-account-manager", ""}},
    {TourTarget::AccountManagerModal,
     "account-manager-modal",
     {"account-manager", "account-manager-modal", ""}},
    {TourTarget::SettingsButton, "settings-button", {"settings", "settings-gear", "settings-button"}},
    {TourTarget::SidebarFiles, "sidebar-files", {"files", "sidebar-files", ""}},
    {TourTarget::SidebarMemory, "sidebar-memory", {"memory", "sidebar-memory", ""}},
    {TourTarget::SidebarMissions, "sidebar-missions", {"board", "missions", "sidebar-missions"}},
    {TourTarget::SidebarSourceControl,
     "sidebar-source-control",
     {"scm", "source-control", "sidebar-source-control"}},
    {TourTarget::AgentComposer, "agent-composer", {"composer", "chat-input", "agent-composer"}},
    {TourTarget::AgentPanel, "agent-panel", {"chat", "agent", "agent-panel"}},
    {TourTarget::LearningCenter, "learning-center", {"tours", "learning", "learning-center"}},
}};

// Works on a copy. Text made only of blanks gives an empty string.
std::string lowered_trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  std::string out(text.substr(first, last - first + 1));
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

// Leaves state.ended alone, so callers can record the ending first. They must do so before this
// call, because it resets the id they copy.
void clear_running(TourState& state) {
  state.current.reset();
  state.step_index = 0;
  state.target_rects.clear();
  state.queued_views.clear();
  state.guide_steps.reset();
  state.title.clear();
}

}  // namespace

// A target without a row, such as None, gives an empty key.
std::string_view tour_target_key(TourTarget target) {
  for (const TargetNames& names : kTargetNames) {
    if (names.target == target) return names.key;
  }
  return {};
}

TourTarget parse_tour_target(std::optional<std::string_view> text) {
  if (!text) return TourTarget::None;
  std::string name = lowered_trimmed(*text);
  // Underscores change before the prefix test, so " Tour_Target_Chat " becomes "tour-target-chat",
  // then "chat", and gives AgentPanel.
  std::replace(name.begin(), name.end(), '_', '-');
  constexpr std::string_view kPrefix = "tour-target-";
  if (name.starts_with(kPrefix)) name.erase(0, kPrefix.size());
  // This check must stay ahead of the search: unused accepted entries are empty strings, so an
  // empty name would match the first row that has one, ProfileAccountManager.
  if (name.empty()) return TourTarget::None;
  for (const TargetNames& names : kTargetNames) {
    if (std::find(names.accepted.begin(), names.accepted.end(), name) != names.accepted.end())
      return names.target;
  }
  return TourTarget::None;
}

// A missing or unknown word falls back to Next, so the step can still be passed without a click on
// its target.
TourAdvance parse_tour_advance(std::optional<std::string_view> word) {
  if (!word) return TourAdvance::Next;
  const std::string w = lowered_trimmed(*word);
  if (w == "click" || w == "target" || w == "target-click") return TourAdvance::Click;
  if (w == "either" || w == "target-or-next") return TourAdvance::Either;
  return TourAdvance::Next;
}

// Built on the first call and never changed afterwards, so pointers to its tours and steps stay
// valid while the program runs normally. A step's open_view is a view name in the spelling
// parse_view_name accepts, or nullopt when the step opens nothing.
const std::vector<GuidedTour>& guided_tours() {
  static const std::vector<GuidedTour> kTours = {
      GuidedTour{
          "connect-model",
          "Connect a model",
          "Link your xAI Grok (or other) subscription so agents can run.",
          "Setup",
          "~1 min",
          {
              TourStep{std::nullopt, "profile", "Open your profile",
                       "Click your avatar (bottom-left). That opens the profile menu — Account Manager lives "
                       "inside it.",
                       TourAdvance::Click, TourTarget::ProfileButton},
              TourStep{std::nullopt, "profile-account-manager", "Open Account Manager",
                       "In the profile menu, click Account Manager. (If the menu closed, click Next and "
                       "we'll open it for you.)",
                       TourAdvance::Either, TourTarget::ProfileAccountManager},
              TourStep{std::string("account-manager"), "account-manager", "Connect a provider",
                       "This is Account Manager. Pick a subscription (xAI Grok, Codex, Copilot), paste an "
                       "API key, or point at a local model — then click Done when you're finished.",
                       TourAdvance::Either, TourTarget::AccountManagerModal},
              TourStep{std::nullopt, "done", "You're set",
                       "Once a model is connected, type in the agent chat on the right and send. Replay this "
                       "tour anytime from the Learning Center.",
                       TourAdvance::Either, TourTarget::AgentComposer},
          }},
      GuidedTour{"find-your-way",
                 "Find your way around",
                 "The activity rail, agent chat, and where work happens.",
                 "Basics",
                 "~2 min",
                 {
                     TourStep{std::string("files"), "files", "Files",
                              "The left rail switches major surfaces. Files is open now — your project tree "
                              "for code the agent is editing. Click Next to keep touring.",
                              TourAdvance::Next, TourTarget::SidebarFiles},
                     TourStep{std::string("missions"), "missions", "Missions",
                              "Missions is open — the durable work board for campaigns, claimed tasks, and "
                              "verification. Long work lives here, not only in chat.",
                              TourAdvance::Next, TourTarget::SidebarMissions},
                     TourStep{std::string("memory"), "memory", "Memory",
                              "Memory is open — the project brain: lessons and facts agents recall on later "
                              "runs. Teach it once; it sticks.",
                              TourAdvance::Next, TourTarget::SidebarMemory},
                     TourStep{std::nullopt, "agent", "Agent chat",
                              "The right column is where you talk to agents. Describe the goal; they plan, "
                              "edit, and verify. You stay in control.",
                              TourAdvance::Next, TourTarget::AgentPanel},
                     TourStep{std::nullopt, "composer", "Say hello",
                              "Type here and send. Try: \"What can you help me with in this project?\" — or "
                              "open the Learning Center (L tab) for more tours.",
                              TourAdvance::Either, TourTarget::AgentComposer},
                 }},
      GuidedTour{
          "memory-basics",
          "Meet the project brain",
          "How Memory keeps lessons across agent runs.",
          "Basics",
          "~1 min",
          {
              TourStep{std::nullopt, "open-memory", "Open Memory",
                       "Click Memory on the activity rail to browse what the project already knows.",
                       TourAdvance::Click, TourTarget::SidebarMemory},
              TourStep{std::nullopt, "explain", "What sticks",
                       "Agents write lessons and facts here as they work. You can also Remember something "
                       "yourself. Good memories make the next run smarter — keep them short and searchable.",
                       TourAdvance::Next, TourTarget::None},
          }},
  };
  return kTours;
}

// The id must match exactly, case included. The result points into the catalogue and is null for
// an unknown id.
const GuidedTour* find_guided_tour(std::string_view id) {
  for (const GuidedTour& tour : guided_tours()) {
    if (tour.id == id) return &tour;
  }
  return nullptr;
}

bool start_guided_tour(TourState& state, std::string_view id) {
  const GuidedTour* tour = find_guided_tour(id);
  // Tested before anything is written, so a failed start leaves a running tour as it was.
  if (tour == nullptr || tour->steps.empty()) return false;
  // Leftover guide steps would otherwise hide the catalogue tour, as the step lookups and
  // advance_tour look at guide_steps first.
  state.guide_steps.reset();
  state.title = tour->title;
  state.current = tour->id;
  state.step_index = 0;
  state.target_rects.clear();
  // A new run discards the record of the previous ending.
  state.ended.reset();
  queue_builtin_step_view(state, tour->steps);
  return true;
}

// An empty list is refused without touching the state. Otherwise the guide replaces whatever was
// running, and the state takes ownership of the title and steps.
bool start_agent_guide(TourState& state, std::string title, std::vector<TourStep> steps) {
  if (steps.empty()) return false;
  state.title = std::move(title);
  state.current = std::string(kAgentGuideId);
  state.step_index = 0;
  state.target_rects.clear();
  state.ended.reset();
  // Must come before the queue call, which reads the steps from the state and not from an
  // argument.
  state.guide_steps = std::move(steps);
  queue_guide_step_view(state);
  return true;
}

// Null while an agent guide runs, even if its id matched a catalogue tour.
const TourStep* current_builtin_step(const TourState& state) {
  if (!state.current || state.guide_steps) return nullptr;
  const GuidedTour* tour = find_guided_tour(*state.current);
  if (tour == nullptr || state.step_index >= tour->steps.size()) return nullptr;
  return &tour->steps[state.step_index];
}

// For a guide the pointer goes into state.guide_steps, so it must not be kept across a call that
// starts, finishes or ends a tour. For a catalogue tour it points to static data.
const TourStep* current_tour_step(const TourState& state) {
  if (state.guide_steps) {
    if (!state.current || state.step_index >= state.guide_steps->size()) return nullptr;
    return &(*state.guide_steps)[state.step_index];
  }
  return current_builtin_step(state);
}

TourTarget current_step_target(const TourState& state) {
  const TourStep* step = current_tour_step(state);
  return step ? step->target : TourTarget::None;
}

// With no current step this answers Next, the same default as an absent advance word.
TourAdvance current_step_advance(const TourState& state) {
  const TourStep* step = current_tour_step(state);
  return step ? step->advance : TourAdvance::Next;
}

// Gives the size of the running tour's list, or 0 when nothing runs or the id is unknown.
std::size_t current_step_count(const TourState& state) {
  if (state.guide_steps) return state.guide_steps->size();
  if (!state.current) return 0;
  const GuidedTour* tour = find_guided_tour(*state.current);
  return tour ? tour->steps.size() : 0;
}

// Clears the queue first, so a view left from an earlier step cannot open late. The queue then
// holds the current step's view, or nothing if the step names none.
void queue_builtin_step_view(TourState& state, const std::vector<TourStep>& steps) {
  state.queued_views.clear();
  if (state.step_index < steps.size() && steps[state.step_index].open_view) {
    state.queued_views.push_back(*steps[state.step_index].open_view);
  }
}

void queue_guide_step_view(TourState& state) {
  state.queued_views.clear();
  if (state.guide_steps && state.step_index < state.guide_steps->size()) {
    const TourStep& step = (*state.guide_steps)[state.step_index];
    if (step.open_view) state.queued_views.push_back(*step.open_view);
  }
}

// Moves one step on, or finishes the tour from its last step. With four steps, index 2 moves to 3;
// at index 3 the test 3 + 1 < 4 fails and the tour ends. Writing the test as an addition also
// avoids wrapping on an empty list.
void advance_tour(TourState& state) {
  if (!state.current) return;
  if (state.guide_steps) {
    if (state.step_index + 1 < state.guide_steps->size()) {
      ++state.step_index;
      queue_guide_step_view(state);
      return;
    }
    // The first flag is true here and false in end_tour, which tells a finished tour from a
    // stopped one. The second is false because a guide is not from the catalogue.
    state.ended =
        EndedTour{state.current->empty() ? std::string(kAgentGuideId) : *state.current, true, false};
    clear_running(state);
    return;
  }
  const GuidedTour* tour = find_guided_tour(*state.current);
  // An id outside the catalogue has no steps to move through, so the state stays unchanged.
  if (tour == nullptr) return;
  if (state.step_index + 1 < tour->steps.size()) {
    ++state.step_index;
    queue_builtin_step_view(state, tour->steps);
    return;
  }
  // Copies the id before clear_running resets it.
  state.ended = EndedTour{*state.current, true, true};
  clear_running(state);
}

// Stops a tour at whatever step it has reached. If none is running, an earlier ended record is
// kept, but the running fields are still cleared.
void end_tour(TourState& state) {
  if (state.current) {
    // Guide steps are checked first, so a guide is never reported as a catalogue tour.
    const bool catalogue = !state.guide_steps && find_guided_tour(*state.current) != nullptr;
    state.ended = EndedTour{*state.current, false, catalogue};
  }
  clear_running(state);
}

void note_tour_target_rect(TourState& state, TourTarget target, const Rect& rect) {
  // Rectangles count only during a tour. Ignoring an empty one keeps the last usable position of
  // that target.
  if (!state.current || rect.empty() || target == TourTarget::None) return;
  state.target_rects[target] = rect;
}

// Returns a copy, or nullopt if the target has not been noted since the tour started. Moving to
// another step does not clear the noted rectangles.
std::optional<Rect> tour_target_rect(const TourState& state, TourTarget target) {
  auto it = state.target_rects.find(target);
  if (it == state.target_rects.end()) return std::nullopt;
  return it->second;
}

// Matches the exact spelling without trimming or folding case, unlike parse_tour_target, so
// "Files" gives nullopt while "files" gives a view.
std::optional<NamedView> parse_view_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, NamedView>, 12> kNames = {{
      {"files", NamedView::Files},
      {"search", NamedView::Search},
      {"source-control", NamedView::SourceControl},
      {"memory", NamedView::Memory},
      {"skills", NamedView::Skills},
      {"agents", NamedView::Agents},
      {"missions", NamedView::Missions},
      {"editor", NamedView::Editor},
      {"projects", NamedView::Projects},
      {"settings", NamedView::Settings},
      {"account-manager", NamedView::AccountManager},
      {"learning-center", NamedView::LearningCenter},
  }};
  for (const auto& [text, view] : kNames) {
    if (text == name) return view;
  }
  return std::nullopt;
}

}  // namespace mossvane
