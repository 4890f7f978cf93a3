// Core tool definitions: delegation, questions and desktop control
// (Delegate .. Screenshot), and the tools that explain and steer the
// application the agent runs inside (DescribeApp .. DismissGuide).
#include "catalog/defs_internal.hpp"
#include "catalog/schema_builders.hpp"

namespace mossvane::tool_defs {
namespace {

using namespace tool_schema;

// Ends the description of every tool held back by the deferred cut that the
// model may still see named in a guide or a tour.
constexpr std::string_view kDeferredSentence = " DEFERRED — call LoadTools first if not listed.";

// Appends the sentence as it stands. It begins with a space, so the description passed in has to
// end with its own full stop. A tool wrapped here also has to be named in kDeferredCoreTools in
// defs.cpp; nothing ties the two together, so both are changed by hand.
std::string deferred(std::string_view description) {
  std::string text(description);
  text += kDeferredSentence;
  return text;
}

// Spliced into the agent parameter of Delegate and of Handoff, so both advertise the same classes.
// It is prose inside a description rather than an enum, because those parameters accept an agent's
// name as well.
constexpr std::string_view kAgentClasses = "architect|engineer|auditor|scribe|scout";

// A screen rectangle: four required integer fields.
Json rectangle(std::string_view description) {
  // Whoever sends a rectangle has to send all four fields, while the rectangle itself stays
  // optional in ComputerControl and Screenshot. The description comes from the caller because the
  // coordinate space differs: the latest image for one, screen pixels for the other.
  return described_object(description,
                          {
                              {"x", typed("integer")},
                              {"y", typed("integer")},
                              {"width", typed("integer")},
                              {"height", typed("integer")},
                          },
                          {"x", "y", "width", "height"});
}

Json panel_list() {
  // OpenPanel uses this list directly, and ShowCoachMark and StartGuide use it through
  // coach_panel_list, so a panel added here is offered by all three.
  return string_list({"files", "search", "source-control", "editor", "memory", "skills", "agents", "missions",
                      "settings", "projects", "account-manager"});
}

Json coach_panel_list() {
  // The list is built anew on every call, so the extra entry does not reach OpenPanel: that tool
  // offers 11 panels, the coach tools 12.
  Json list = panel_list();
  list.push_back("learning-center");
  return list;
}

// Shared by ShowCoachMark and the steps of StartGuide, so a single mark and a guide accept the
// same modes. The default, next, is told only in the parameter descriptions; it is not passed to
// the schema builder.
Json advance_list() { return string_list({"next", "target", "either"}); }

// This text and those below go to the model word for word, and the golden copy pins them, so any
// rewording fails that test until the copy is regenerated. Adjacent literals are joined without a
// separator, so each piece has to carry its own trailing space. The read-only rule and the advice
// to run calls in parallel belong together: with one writer, several specialists cannot conflict
// over files.
constexpr std::string_view kDelegateDescription =
    "Hand a focused, read-only subtask to a specialist teammate (e.g. a design review, a code audit, "
    "research "
    "or an investigation). The specialist inspects the workspace and returns its findings or recommendation "
    "as text; it cannot modify files, so you stay the single writer and apply any resulting edits yourself. "
    "For breadth-first research emit several Delegate calls in the same turn: they run in parallel, each "
    "streaming under its own card. Give each call a distinct, non-overlapping angle — three to five is a "
    "good "
    "fan-out for a broad question, one for a narrow one — and do not over-fan, since every delegated agent "
    "costs a full run. To have another agent take over and do the work, use Handoff instead.";

// The counterpart of Delegate: the mission changes hands and the caller's turn ends, instead of a
// report coming back. Each of the two texts names the other to mark the boundary, so a change to
// either tool's role has to be made in both.
constexpr std::string_view kHandoffDescription =
    "Hand the active mission to another agent, who takes over in the main chat: the operator now works with "
    "that agent, and it continues the mission with its own tools and permissions. Use it instead of Delegate "
    "when someone else should carry the work — for example when you are a read-only planner or reviewer and "
    "the task needs implementation, or when another specialist fits better. The mission is reassigned to the "
    "new agent and your turn ends. Delegate is for read-only consultations and swarms that report back; "
    "Handoff transfers the work.";

// The position of the recommended option carries meaning: a run set to answer questions
// automatically takes the first one. The options parameter repeats the order, and both have to
// keep it.
constexpr std::string_view kAskUserDescription =
    "Ask the operator a question and wait for the answer, shown as a popup with selectable choices. Use it "
    "only when you are blocked on a product decision that only the operator can make (which outcome they "
    "want, "
    "a matter of taste, missing intent). Give two to four concrete options with the recommended one first; "
    "it "
    "is the default when the run is set to answer questions automatically. The operator can also type an "
    "answer of their own. Never ask the operator to commit, to review a diff, to pick a teammate, to choose "
    "a "
    "verify command or to recite process: that is your work, not the operator's.";

// Coordinates follow the latest image, so their origin moves. After a zoom, x 10 and y 10 mean ten
// pixels into the crop, and only a new screenshot brings back the whole monitor. The descriptions
// of x, y and region repeat this rule and have to change along with it.
constexpr std::string_view kComputerControlDescription =
    "Drive the computer's screen, mouse and keyboard to operate and test a native GUI application that a "
    "browser tool cannot reach — this desktop application included. An image arrives on your next turn, so "
    "start with action \"screenshot\", describe what you see, then click or type. After each click or "
    "typing, "
    "take one confirmation screenshot with this tool; never use Screenshot for your own vision. Coordinates "
    "refer to the latest image you were shown, top-left = 0,0: either a screenshot of the focused monitor "
    "or, "
    "after action \"zoom\", the zoomed crop. After a zoom, click in the crop — do not map back to the "
    "previous "
    "screenshot; a new screenshot resets to the full monitor. Use zoom when small interface elements are "
    "illegible. Works only in a full-access interactive session: input actions are refused in a headless "
    "run, "
    "while \"screenshot\" and \"zoom\" are always allowed.";

// Explains each of the ten values in the action enum of ComputerControl and names the parameters
// it reads. The enum is written out separately in add_agent_tools, so a new action needs an entry
// in both places.
constexpr std::string_view kComputerAction =
    "What to do. screenshot: capture the focused monitor at native size when it fits the 1080p vision budget "
    "(shown on your next turn; 1440p, 4K and Retina screens are scaled down with the aspect ratio kept). "
    "zoom: "
    "a full-resolution crop of the latest image; afterwards x and y refer to the crop until the next "
    "screenshot. left_click, right_click, double_click, move: act with the mouse at (x, y). type: type "
    "`text`. "
    "key: press the chord in `keys` (e.g. ctrl+s, enter). scroll: scroll at (x, y) by `amount`. wait: wait "
    "`seconds`.";

// Used for both x and y, so the two axes cannot come to describe different images or origins.
constexpr std::string_view kPixel =
    "Pixel in the latest image you were shown (screenshot or zoom crop), top-left = 0,0.";

// Separates three tools by who needs the picture: Screenshot shows it to the operator,
// ComputerControl gives it to the model on its next turn, and ReadImage opens a file already on
// disk. The ComputerControl text states the other half of this rule.
constexpr std::string_view kScreenshotDescription =
    "Capture the screen and show it to the operator in the chat (and on their phone) as a compressed image. "
    "This is for the operator only: one successful capture, then reply. When you yourself need to see the "
    "screen, use ComputerControl (the image arrives on your next turn); for an image file already on disk "
    "use "
    "ReadImage. Add a short `caption` saying what the operator is looking at. By default the whole screen is "
    "captured; `window` captures one application window, `region` a given rectangle.";

// The quoted kinds of question tell the model when to look something up instead of answering from
// memory. The topic only narrows the answer; leaving it out asks for the full reference.
constexpr std::string_view kDescribeAppDescription =
    "Look up what the application you run inside can do and how things are done in it: its panels, settings "
    "and workflows. Use it whenever the operator asks about the application itself (what it can do; how to "
    "connect a model, start a campaign, change the theme or connect a phone) instead of guessing. An "
    "optional "
    "`topic` narrows the answer to the relevant section. Read-only.";

// Lists what has to be on disk before the restart is accepted: a memory entry, a checkpoint or
// closeout when a mission is claimed, and working notes when they are empty. The warnings at the
// end follow from the tool quitting the process the agent runs in: the operator has to be told
// beforehand, and no later call can be relied on.
constexpr std::string_view kRestartDescription =
    "Rebuild this desktop application, relaunch the new executable, then quit the current process. Use it "
    "when the operator is away (e.g. on the phone) and asks to apply compiled changes or to restart the "
    "application. The build goes into a sibling build folder so that Windows does not lock the running "
    "executable. Refused until this run's closeout is on disk: a MemoryRemember (lessons, facts, handoffs), "
    "a "
    "MissionCheckpoint or MissionComplete / MissionRelease when a mission is claimed, and a NotesSet when "
    "the "
    "working notes are empty. It then checkpoints the claimed mission and writes a one-shot restart handoff "
    "so "
    "that the next prompt skips recapping that work. Pass resume_campaign_id only to arm one eligible "
    "agent-owned campaign explicitly for safe continuation after the restart; omitting it keeps the ordinary "
    "restart, without a one-shot continuation intent. The phone connection drops until the new window is up "
    "— "
    "tell the operator so before calling. After this tool call no further tools: the window is closing.";

// The quoted requests correspond to values of the panel enum: "show me my memory" is memory, "the
// mission board" is missions and "open source control" is source-control. Renaming a panel
// therefore touches this text too.
constexpr std::string_view kOpenPanelDescription =
    "Take the operator to a panel or screen of the application, switching their view. Use it when the "
    "operator asks to see something (\"show me my memory\", \"open settings\", \"go to the mission board\", "
    "\"open source control\"). When unsure what a panel is, check DescribeApp first.";

// States limits that the schema leaves open, since path is passed there as a plain string: the
// folder has to exist, be absolute and be local. It also explains how the optional fields combine.
// Without a prompt the folder is only opened or focused; with a prompt and focus false, the work
// is queued in the background when the project is already open.
constexpr std::string_view kOpenProjectDescription =
    "Open an existing local folder in the application and optionally hand work to an agent in that project. "
    "Use it when the operator asks to switch to or open another project and to start working there. The "
    "folder must already exist on disk (CloneRepo is only for cloning a new repository). The path must be an "
    "absolute local directory; network and UNC shares are refused. Copy the folder from the system prompt's "
    "\"This workspace\" / known-projects map (git repository → folder on this machine); do not guess drive "
    "letters. `prompt` queues a message for that project's agent so that work starts there; without it the "
    "folder is only opened or focused. `agent` names an agent or class (Lead, Engineer, …) in the target "
    "project's roster; omitted, one is picked automatically. `focus` (default true) switches the operator to "
    "that project; false queues the work in the background when the project is already open.";

// Divides the nine keys by consequence: three cosmetic ones apply at once, and six wait for the
// operator's approval. A new key has to go into the enum in add_app_tools and into the right group
// here, or the model is told the wrong thing about approval.
constexpr std::string_view kSetSettingDescription =
    "Change one application setting for the operator. Cosmetic settings apply at once: theme (a theme name "
    "or "
    "slug such as \"midnight\"), reduced_effects and show_commit_avatars (on/off). The safety and behaviour "
    "settings permission_mode (plan|accept-edits|bypass), sandbox_mode (off|advisory|os), "
    "mission_auto_continue, worktree_isolation, agent_handles_campaigns and agent_publishes_team_memory "
    "(on/off) may be changed too, but the operator is asked to approve the change first. Touch the safety "
    "settings only when the operator clearly asked for it (e.g. \"switch to plan mode\", \"turn on "
    "autonomous\", \"require my review before shipping\").";

// Sends requests for several beats to StartGuide. A mark is a single shot and the run ends before
// a second could follow, whereas a guide carries all its steps in one call.
constexpr std::string_view kShowCoachMarkDescription =
    "Show a one-shot spotlight with a coach bubble written by you, in the style of the learning tours; "
    "Finish "
    "ends it. Not for walkthroughs of several beats — the agent run ends before the next beat; for a \"show "
    "me "
    "around\" request prefer StartGuide. The target control and the panel to open are optional; the operator "
    "advances by \"next\", \"target\" or \"either\".";

// The keys are given in prose and the field is built as a plain string, which leaves room for the
// aliases. The step target of StartGuide refers back to this list instead of repeating it, so a
// key added here serves both tools.
constexpr std::string_view kCoachTarget =
    "Control to spotlight, by key: profile-button, profile-account-manager, account-manager-modal, "
    "settings-button, sidebar-files, sidebar-memory, sidebar-missions, sidebar-source-control, "
    "agent-composer, "
    "agent-panel, learning-center. Aliases such as memory, missions, scm work too.";

// The limit of 12 steps is told here and again in the steps parameter. No bound is handed to the
// array builder, so the two texts have to be kept equal by hand.
constexpr std::string_view kStartGuideDescription =
    "Start a walkthrough of several steps written by you. Prefer it for \"show me around\" and other "
    "tutorials "
    "of several beats: the operator clicks Next between steps and Finish only on the last one, and no "
    "further "
    "agent turns are needed. Each step has a title and a body, optionally a target, a panel to open and an "
    "advance mode. At most 12 steps.";

// The three ids appear again in the enum of the id parameter; a tour added to one place has to be
// added to the other.
constexpr std::string_view kStartTourDescription =
    "Start one of the built-in, scripted tours of the learning centre by its id. Catalogue: connect-model, "
    "find-your-way, memory-basics. For custom explanations of several steps prefer StartGuide; for a single "
    "tip, ShowCoachMark.";

}  // namespace

// Appends the delegation, question and desktop tools to the list the caller is building. The order
// of the push_back calls is the order in the catalogue, so moving a block changes the golden copy.
void add_agent_tools(std::vector<ToolDefinition>& out) {
  // The second argument of object_schema names the required fields: a task has to be given, while
  // a missing agent leaves the choice to the application. The class list is a string_view and is
  // converted first, so that it can be joined to a std::string.
  out.push_back(function_tool_definition(
      "Delegate", kDelegateDescription,
      object_schema(
          {
              {"agent",
               str(std::string("Specialist by name (e.g. \"Reviewer\") or by class (") +
                   std::string(kAgentClasses) + "). Omit to pick the best fit for the task automatically.")},
              {"task", str("The subtask: what to investigate or review, and what to report back.")},
          },
          {"task"})));

  // No required list is passed, so a call without arguments is valid: the best-fitting agent is
  // picked and no reason is recorded for the routing to use.
  out.push_back(function_tool_definition(
      "Handoff", kHandoffDescription,
      object_schema({
          {"agent", str(std::string("Agent to hand off to, by name or by class (") +
                        std::string(kAgentClasses) + "). Omit to pick the best fit automatically.")},
          {"reason",
           str("One line on why you are handing off or what is left to do; helps the automatic routing "
               "and orients the new agent.")},
      })));

  // Only the question is required. The count of two to four options is asked for in words, so a
  // call without options still fits the schema.
  out.push_back(function_tool_definition(
      "AskUser", kAskUserDescription,
      object_schema(
          {
              {"question", str("The question; specific and self-contained.")},
              {"options",
               string_array("Two to four concrete choices, the recommended one first. The operator "
                            "may also enter free text.")},
              {"multi", boolean("Allow selecting more than one option. Default false.")},
          },
          {"question"})));

  // Each action reads a different subset of the fields: left_click needs x and y, type needs text,
  // wait needs seconds. The flat schema does not express that, so only action is required, and the
  // descriptions from region onwards begin with the action they serve.
  out.push_back(function_tool_definition(
      "ComputerControl", kComputerControlDescription,
      object_schema(
          {
              {"action", enum_prop("string",
                                   string_list({"screenshot", "zoom", "left_click", "right_click",
                                                "double_click", "move", "type", "key", "scroll", "wait"}),
                                   kComputerAction)},
              {"x", num(kPixel)},
              {"y", num(kPixel)},
              {"region", rectangle("For zoom: a rectangle in the latest image's coordinate space.")},
              {"width", num("For zoom without region: the region's width in screenshot pixels.")},
              {"height", num("For zoom without region: the region's height in screenshot pixels.")},
              {"text", str("For type: the text to type at the current focus.")},
              {"keys", str("For key: the chord, e.g. ctrl+s, enter, escape, alt+tab.")},
              {"amount", num("For scroll: the number of ticks; positive scrolls down. Default 3.")},
              {"seconds", num("For wait: seconds to wait (0-10) for the interface to settle.")},
          },
          {"action"})));

  // Every field may be left out, which captures the whole screen. When both are given, region wins
  // over window. An empty window string is not the same as a missing one: it selects the window
  // that has the focus.
  out.push_back(function_tool_definition(
      "Screenshot", kScreenshotDescription,
      object_schema({
          {"caption", str("Short caption shown with the image, e.g. \"the app after the theme fix\".")},
          {"window",
           str("Capture one window instead of the whole screen: a case-insensitive substring of the "
               "window title (e.g. \"Mossvane\", \"Notepad\"), or \"foreground\" or \"active\" (or "
               "empty) for the window that has the focus.")},
          {"region", rectangle("Capture a rectangle of the screen, in screen pixels. Takes precedence over "
                               "window.")},
      })));
}

// Appends the last group of core tools, so DismissGuide is directly followed by the product tools
// or by whatever the cut keeps of them. The final four entries are the ones the cut holds back,
// which is why their descriptions pass through deferred.
void add_app_tools(std::vector<ToolDefinition>& out) {
  // The topic is free text with examples, not an enum, so the operator's own wording can be passed
  // on.
  out.push_back(function_tool_definition(
      "DescribeApp", kDescribeAppDescription,
      object_schema({
          {"topic", str("Feature or area to narrow to, e.g. \"model\", \"campaigns\", \"memory\", \"phone\", "
                        "\"settings\", \"themes\". Omit for the full reference.")},
      })));

  // An empty call rebuilds, relaunches and arms no campaign. Setting rebuild to false skips
  // compiling and starts the last sibling build, so one has to exist already. A campaign is armed
  // only when its id is given, and only after the new executable has been staged.
  out.push_back(function_tool_definition(
      "RestartMossvane", kRestartDescription,
      object_schema({
          {"rebuild",
           boolean("Default true: build the application's own package into the sibling build folder "
                   "target/mossvane-next, then relaunch. false relaunches the last sibling build "
                   "without compiling.")},
          {"resume_campaign_id",
           str("Explicit ID of an agent-owned campaign to arm for one continuation after "
               "this restart. It is validated after the restart closeout and armed only "
               "after the replacement executable has been staged successfully. Omit for an "
               "ordinary restart.")},
      })));

  // The panel is required and restricted to the shared list. The description singles out
  // account-manager because the dialog asks for a key or a sign-in, which is left to the operator.
  out.push_back(function_tool_definition(
      "OpenPanel", kOpenPanelDescription,
      object_schema(
          {{"panel", enum_prop("string", panel_list(),
                               "Which panel or dialog to open. \"account-manager\" opens the dialog for "
                               "connecting a model, where the operator enters their own key or signs "
                               "in — never do that yourself.")}},
          {"panel"})));

  // Only the path is required; a git repository name does not serve as one. The class names for
  // agent are written out here and include Lead and Reviewer, which kAgentClasses lacks, so a
  // change to that constant does not reach this text.
  out.push_back(function_tool_definition(
      "OpenProject", kOpenProjectDescription,
      object_schema(
          {
              {"path",
               str("Absolute folder on this machine, taken from the \"This workspace\" / known-projects "
                   "map. A git repository name is not a path.")},
              {"prompt",
               str("Message to start (or queue) in that project's agent chat: what should be done once "
                   "the folder is open.")},
              {"agent", str("Target agent name or class in that project's roster (Lead, Engineer, Architect, "
                            "Reviewer, Scribe, Scout). Omit to pick one automatically.")},
              {"focus",
               boolean("Default true: switch the operator to that project. false keeps this chat in "
                       "focus and starts the other project in the background if it is already open.")},
          },
          {"path"})));

  // One string field carries the value of every setting, so switches are sent as the words on and
  // off rather than as JSON booleans. Which words are valid depends on the key, and that link is
  // made only in the description.
  out.push_back(function_tool_definition(
      "SetSetting", kSetSettingDescription,
      object_schema(
          {
              {"key",
               enum_prop("string",
                         string_list({"theme", "reduced_effects", "show_commit_avatars", "permission_mode",
                                      "sandbox_mode", "mission_auto_continue", "worktree_isolation",
                                      "agent_handles_campaigns", "agent_publishes_team_memory"}),
                         "Which setting to change.")},
              {"value",
               str("The new value: for theme a name or slug; for the on/off settings \"on\" or \"off\"; "
                   "for permission_mode one of plan|accept-edits|bypass; for sandbox_mode one of "
                   "off|advisory|os.")},
          },
          {"key", "value"})));

  // A bubble needs a title and a body; without a target or a panel it is still a valid call. The
  // character limits are approximate and stated only in words.
  out.push_back(function_tool_definition(
      "ShowCoachMark", deferred(kShowCoachMarkDescription),
      object_schema(
          {
              {"title", str("Short bubble heading (about 80 characters at most).")},
              {"body", str("Explanation for the operator (about 480 characters at most).")},
              {"target", str(kCoachTarget)},
              {"advance",
               enum_prop("string", advance_list(), "How the operator advances. Default \"next\".")},
              {"open_panel", enum_prop("string", coach_panel_list(), "Panel to open when the mark appears.")},
          },
          {"title", "body"})));

  // The schema of one guide step, built first because it is nested in the steps array below. Its
  // fields match those of ShowCoachMark, so a field added to the single mark usually belongs here
  // as well.
  Json step = object_schema(
      {
          {"title", str("Step heading (about 80 characters at most).")},
          {"body", str("Step explanation (about 480 characters at most).")},
          {"target", str("Control to spotlight (the same keys as ShowCoachMark).")},
          {"advance", enum_prop("string", advance_list(), "How this step advances. Default \"next\".")},
          {"open_panel",
           enum_prop("string", coach_panel_list(), "Panel to open when this step becomes active.")},
      },
      {"title", "body"});
  // The guide's own title is optional, being only the header of the card, while each step has to
  // bring a title and a body. All steps travel in this one call, which is why the operator can
  // page through them without another agent turn.
  out.push_back(function_tool_definition(
      "StartGuide", deferred(kStartGuideDescription),
      object_schema(
          {
              {"title", str("Session header on the coach card (e.g. \"Live walkthrough\").")},
              {"steps",
               array_description_first("The ordered beats, 1-12. Each needs a title and a body.", step)},
          },
          {"steps"})));

  // The enum limits the id to the built-in tours, unlike StartGuide, whose content the model
  // writes itself.
  out.push_back(function_tool_definition(
      "StartTour", deferred(kStartTourDescription),
      object_schema(
          {{"id", enum_prop("string", string_list({"connect-model", "find-your-way", "memory-basics"}),
                            "The tour id from the catalogue.")}},
          {"id"})));

  // Takes no parameters, since it closes whichever tour or coach mark is active and there is
  // nothing to select.
  out.push_back(function_tool_definition(
      "DismissGuide", deferred("Dismiss any active learning tour or agent coach-mark overlay."),
      no_parameters()));
}

}  // namespace mossvane::tool_defs
