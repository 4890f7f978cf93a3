/*
 * Carries out the tab's actions and keeps its lists in step with the disk.
 * ensure_agents_tab_loaded compares the root and the roster file's stamp with what was last loaded
 * and, when they differ, starts a job that reads everything and hands back one closure to install
 * it. apply_agents_tab_action changes the state directly or goes through write_job, which does the
 * disk work in a job and hands the outcome back. Jobs work on copies and touch the tab's state
 * just in the handed-back closure. Roster changes read the file again under the brain lock, so
 * they build on what is stored rather than on the list shown.
 */
#include "agents_tab/agents_tab.hpp"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>
#include <utility>

#include "base/image_prep.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "brain/agent_cards.hpp"
#include "brain/skill_stats.hpp"
#include "portraits/avatar_paths.hpp"
#include "providers/model_routes.hpp"
#include "roster/personas.hpp"
#include "roster/roster.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace aa = agents_action;
namespace ea = agent_editor_action;

namespace {

// Pixel sizes of the stored portraits: a square icon, and expressions in the ratio 2:3. Pictures
// of another shape are scaled and cropped to fit by portrait_png_from_file.
constexpr int kIconSide = 128;
constexpr int kExpressionWidth = 832;
constexpr int kExpressionHeight = 1248;

// Gathers what a load job reads, so that the tab's lists are replaced together in one closure
// instead of one by one. The stats are keyed by agent id.
struct LoadedTab {
  std::vector<Agent> roster;
  std::vector<Skill> skills;
  std::vector<Agent> personas;
  std::vector<AgentClassConfig> classes;
  std::map<std::string, AgentStats> stats;
};

// Under the brain write lock: reads the roster afresh, lets `change` edit
// it, writes it back. The error text, or none.
template <class Change>
std::optional<std::string> change_roster(const fs::path& root, Change change) {
  // The guard lives until the function returns, so the read, the change and the write form one
  // step for everyone who takes this lock.
  auto guard = brain_write_lock(root);
  if (!guard) return guard.error().message;
  Result<std::optional<std::vector<Agent>>> read = read_agent_roster(root);
  if (!read) return read.error().message;
  // With no stored roster the change starts from an empty list.
  std::vector<Agent> roster = read.value().value_or(std::vector<Agent>{});
  // A refusal leaves before the write, so the file stays as it was, whatever `change` did to the
  // copy.
  if (std::optional<std::string> refused = change(roster)) return refused;
  if (Status s = write_agent_roster(root, roster); !s) return s.error().message;
  return std::nullopt;
}

// Call this after the form fields are filled: agent_editor_dirty compares against this snapshot,
// and an early one would make an untouched form look edited.
void take_baseline(AgentEditorState& e) {
  e.baseline = agent_form_snapshot(e);
  e.confirm_discard = false;
}

// The two go together. A slot still marked settled would be skipped by load_editor_portraits, and
// the new agent would get no picture.
void forget_portraits(AgentEditorState& e) {
  e.portraits.clear();
  e.portraits_settled.clear();
}

void open_editor_for_new(AgentsTabState& s) {
  AgentEditorState& e = s.editor;
  // No id means that a save creates an agent. Until then the portrait actions do nothing, as there
  // is no agent to file a picture under.
  e.agent_id.reset();
  e.name.clear();
  e.expertise.clear();
  e.model_route.clear();
  e.loadout.clear();
  e.agent_class = AgentClass::Engineer;
  e.posture_override.reset();
  forget_portraits(e);
  // The blank form is the baseline, so closing it untouched raises no question.
  take_baseline(e);
  e.open = true;
  s.class_manager_open = false;
  s.pending_delete.reset();
}

void open_editor_for(AgentsTabState& s, std::size_t i) {
  // The position comes from the list as it was shown, so one past the end is ignored.
  if (i >= s.roster.size()) return;
  const Agent& a = s.roster[i];
  AgentEditorState& e = s.editor;
  e.agent_id = a.id;
  e.name = a.display_name;
  e.agent_class = a.agent_class;
  e.expertise = a.expertise;
  // An agent without a model shows an empty route; save_editor turns a blank route back into no
  // model.
  e.model_route = a.model.value_or("");
  e.loadout = a.loadout;
  e.posture_override = a.posture_override;
  forget_portraits(e);
  take_baseline(e);
  e.open = true;
  s.class_manager_open = false;
}

// Runs `work` (returning an error text or none) on a job; `done` applies
// its answer to the tab.
template <class Work, class Done>
void write_job(AgentsTabState& s, const AgentsTabJobs& jobs, Work work, Done done) {
  // Raised before the job starts. It comes down in the handed-back closure or, if the job never
  // started, below.
  s.busy = true;
  // The closures and `jobs` are held by the job itself because it outlives this call. `s` is not
  // captured: `done` gets the state as it is when the answer is applied.
  const bool started = jobs.start([work = std::move(work), done = std::move(done), jobs]() mutable {
    std::optional<std::string> error = work();
    jobs.hand_back([error = std::move(error), done = std::move(done)](AgentsTabState& st) mutable {
      st.busy = false;
      done(st, error);
    });
    // Asked for after the hand-back, so the frame it causes can find the answer waiting.
    if (jobs.waker) jobs.waker->request_repaint();
  });
  // A job that did not start hands nothing back, so the busy flag must be lowered here or it would
  // stay up.
  if (!started) {
    s.busy = false;
    s.error = "The change could not be made: the program is shutting down.";
  }
}

// Without a loaded root the next ensure_agents_tab_loaded call reads everything again, even if the
// roster file's stamp is unchanged. Such a load counts as a new root: it also closes the editor
// and the class manager, and drops the pending delete and the avatar textures.
void reload_next_frame(AgentsTabState& s) { s.loaded_root.reset(); }

// What a save writes, taken from the form in the frame it was asked.
struct SaveRequest {
  // None means create a new agent; otherwise the stored agent with this id is overwritten.
  std::optional<std::string> agent_id;
  std::string name, expertise;
  std::optional<std::string> model;
  std::vector<std::string> loadout;
  AgentClass agent_class = AgentClass::Engineer;
  std::optional<ToolPosture> posture;
  AgentClassConfig class_config;
};

// The checks that need no disk; the refusal text, or none.
std::optional<std::string> check_save(const AgentEditorState& e) {
  if (trim_unicode(e.name).empty()) return std::string(kAgentNameEmptyError);
  const std::string route(trim_unicode(e.model_route));
  // A blank route is valid and means the app default, so just a non-blank one is parsed.
  if (!route.empty()) {
    const ParsedModelRoute parsed = parse_model_route(route);
    if (const auto* bad = std::get_if<parsed_route::Invalid>(&parsed))
      return "Invalid model binding: " + bad->message;
  }
  return std::nullopt;
}

// Checks the form, copies it into a request and writes that in a job. The form stays usable
// meanwhile; on failure it keeps its old baseline, so the edits still count as unsaved.
void save_editor(AgentsTabState& s, const AgentsTabJobs& jobs, const fs::path& root, bool close_after) {
  const AgentEditorState& e = s.editor;
  if (std::optional<std::string> refused = check_save(e)) {
    s.error = *refused;
    return;
  }
  SaveRequest r;
  r.agent_id = e.agent_id;
  r.name = std::string(trim_unicode(e.name));
  r.expertise = std::string(trim_unicode(e.expertise));
  const std::string route(trim_unicode(e.model_route));
  if (!route.empty()) r.model = route;
  r.loadout = e.loadout;
  r.agent_class = e.agent_class;
  r.posture = e.posture_override;
  // Looked up now, from the class list in the tab, because the job must not reach into the tab's
  // state.
  r.class_config = class_config_of(s.classes, e.agent_class);
  // Holds the form as typed, not the trimmed values of the request. With trimmed ones, a name
  // ending in a blank would count as edited right after its own save.
  const AgentFormSnapshot sent = agent_form_snapshot(e);
  // Shared by both closures: for a new agent the id is not known until the roster change has run,
  // and the closure applied afterwards needs it.
  auto saved_id = std::make_shared<std::string>(r.agent_id.value_or(""));
  write_job(
      s, jobs,
      [root, r, saved_id]() -> std::optional<std::string> {
        return change_roster(root, [&](std::vector<Agent>& roster) -> std::optional<std::string> {
          if (r.agent_id) {
            // Searched by id in the roster just read, since positions may have shifted since the
            // list was shown.
            const auto it = std::find_if(roster.begin(), roster.end(),
                                         [&](const Agent& a) { return a.id == *r.agent_id; });
            // Saving an agent someone deleted meanwhile would quietly
            // write nothing: the operator is told instead.
            if (it == roster.end()) return std::string(kAgentGoneError);
            // Just the fields the form governs are replaced. The others, such as the run count,
            // keep what is stored.
            it->display_name = r.name;
            it->agent_class = r.agent_class;
            it->color = r.class_config.color;
            it->sigil = r.class_config.sigil;
            it->expertise = r.expertise;
            it->model = r.model;
            it->loadout = r.loadout;
            it->posture_override = r.posture;
            return std::nullopt;
          }
          Agent a = new_agent(r.name, r.agent_class, r.loadout);
          a.expertise = r.expertise;
          a.model = r.model;
          a.posture_override = r.posture;
          *saved_id = a.id;
          // The id is copied out before this move, which may leave `a` without it.
          roster.push_back(std::move(a));
          return std::nullopt;
        });
      },
      [sent, saved_id, close_after, creating = !r.agent_id](AgentsTabState& st,
                                                             const std::optional<std::string>& error) {
        if (error) {
          st.error = *error;
          return;
        }
        AgentEditorState& ed = st.editor;
        if (creating) {
          // From here on the form edits the stored agent, so a second save updates it instead of
          // adding another.
          ed.agent_id = *saved_id;
          forget_portraits(ed);
        }
        // The baseline is what was sent, not what the form holds now. If "Ada" was sent and the
        // name has since become "Adam", the form still counts as edited.
        ed.baseline = sent;
        ed.confirm_discard = false;
        // The roster file's new time reloads the list and keeps the editor.
        if (close_after) close_agent_editor(ed);
      });
}

// The slot's file, or none when the agent or the slot has none.
std::optional<fs::path> slot_path(const fs::path& root, std::string_view agent_id, std::string_view slot) {
  // The icon has a path function of its own; other slot words are passed on as expression names.
  if (slot == "icon") return agent_icon_path(root, agent_id);
  return agent_expression_path(root, agent_id, slot);
}

// Drops what was cached for the slot. The editor's entries go just if it still shows this agent,
// since another may have been opened while the job ran.
void after_portrait_change(AgentsTabState& st, const std::string& id, const std::string& slot) {
  st.stale_textures.push_back(editor_portrait_texture_name(slot, id));
  if (st.editor.agent_id == id) {
    st.editor.portraits.erase(slot);
    // Without the settled mark load_editor_portraits asks for the slot again and picks up the new
    // file.
    st.editor.portraits_settled.erase(slot);
  }
  if (slot == "icon") {
    // The icon also has a texture outside the editor, under another name, so it has to be
    // refreshed separately.
    st.stale_textures.push_back("agent-avatar-" + id);
    st.avatar_textures.erase(id);
  }
}

void upload_portrait(AgentsTabState& s, const AgentsTabJobs& jobs, const AgentsTabServices& services,
                     const fs::path& root, std::string slot) {
  // An agent that has not been saved has no id, and so no file to write to.
  if (!s.editor.agent_id) return;
  const std::string id = *s.editor.agent_id;
  const std::optional<fs::path> target = slot_path(root, id, slot);
  if (!target || !services.pick_image) return;
  const bool icon = slot == "icon";
  write_job(
      s, jobs,
      [pick = services.pick_image, target = *target, icon]() -> std::optional<std::string> {
        // The picker runs inside the job, so the call that started it returns without waiting for
        // the operator's choice. A cancelled choice ends the job without an error and leaves the
        // files alone.
        const std::optional<fs::path> image = pick();
        if (!image) return std::nullopt;  // cancelled
        Result<std::vector<std::uint8_t>> png =
            icon ? portrait_png_from_file(*image, kIconSide, kIconSide)
                 : portrait_png_from_file(*image, kExpressionWidth, kExpressionHeight);
        if (!png) return png.error().message;
        std::error_code ec;
        // The error code is not read here; the write below reports its own failure.
        fs::create_directories(target.parent_path(), ec);
        const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
        // The new file is written before the others are removed, so a failed write leaves the
        // earlier pictures in place.
        if (Status w = write_file_atomic(target, bytes); !w) return "save avatar: " + w.error().text();
        // The older picture in another format would be found first.
        for (const fs::path& other : avatar_candidate_paths(target)) {
          if (other != target) fs::remove(other, ec);
        }
        return std::nullopt;
      },
      [id, slot](AgentsTabState& st, const std::optional<std::string>& error) {
        if (error) {
          st.error = *error;
          return;
        }
        after_portrait_change(st, id, slot);
      });
}

// Removes the slot's files in a job, then marks the slot as known to be empty, which differs from
// not yet loaded.
void clear_portrait(AgentsTabState& s, const AgentsTabJobs& jobs, const fs::path& root, std::string slot) {
  if (!s.editor.agent_id) return;
  const std::string id = *s.editor.agent_id;
  const std::optional<fs::path> target = slot_path(root, id, slot);
  if (!target) return;
  write_job(
      s, jobs,
      [target = *target]() -> std::optional<std::string> {
        remove_avatar_files(target);
        return std::nullopt;
      },
      [id, slot](AgentsTabState& st, const std::optional<std::string>&) {
        // Must come before the lines below: it erases the slot's entries, and would otherwise undo
        // the empty ones set there.
        after_portrait_change(st, id, slot);
        // A cleared slot shows nothing, not the built-in picture, until the
        // editor opens again.
        if (st.editor.agent_id == id) {
          // An empty entry that is marked settled keeps load_editor_portraits from asking again.
          // forget_portraits lifts that when an agent is opened.
          st.editor.portraits[slot] = std::nullopt;
          st.editor.portraits_settled.insert(slot);
        }
        // The same for the avatar outside the editor: an entry without a texture, rather than no
        // entry.
        if (slot == "icon") st.avatar_textures[id] = std::nullopt;
      });
}

void apply_editor_action(AgentsTabState& s, const AgentsTabJobs& jobs, const AgentsTabServices& services,
                         const fs::path& root, const AgentEditorAction& action) {
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        AgentEditorState& e = s.editor;
        if constexpr (std::is_same_v<A, ea::Save>) {
          save_editor(s, jobs, root, false);
        } else if constexpr (std::is_same_v<A, ea::RequestClose>) {
          // Unsaved edits raise the question instead of closing. DiscardAndClose, SaveAndClose and
          // KeepEditing are the answers to it.
          if (agent_editor_dirty(e)) {
            e.confirm_discard = true;
          } else {
            close_agent_editor(e);
          }
        } else if constexpr (std::is_same_v<A, ea::DiscardAndClose>) {
          close_agent_editor(e);
        } else if constexpr (std::is_same_v<A, ea::SaveAndClose>) {
          save_editor(s, jobs, root, true);
        } else if constexpr (std::is_same_v<A, ea::KeepEditing>) {
          e.confirm_discard = false;
        } else if constexpr (std::is_same_v<A, ea::UploadIcon>) {
          upload_portrait(s, jobs, services, root, "icon");
        } else if constexpr (std::is_same_v<A, ea::ClearIcon>) {
          clear_portrait(s, jobs, root, "icon");
        } else if constexpr (std::is_same_v<A, ea::UploadExpression>) {
          // The index arrives with the action, so it is checked before it picks a word from the
          // fixed list; one out of range does nothing.
          if (a.i < kPortraitExpressions.size())
            upload_portrait(s, jobs, services, root, std::string(kPortraitExpressions[a.i]));
        } else if constexpr (std::is_same_v<A, ea::ClearExpression>) {
          if (a.i < kPortraitExpressions.size()) clear_portrait(s, jobs, root, std::string(kPortraitExpressions[a.i]));
        }
      },
      action);
}

// A roster change on a job that reloads the tab whatever the outcome.
template <class Change>
void roster_change_job(AgentsTabState& s, const AgentsTabJobs& jobs, const fs::path& root, Change change) {
  // Reloads after a failure too, so the list shows what is stored. The message survives that,
  // because the load's closure does not touch `error`.
  write_job(
      s, jobs, [root, change]() { return change_roster(root, change); },
      [](AgentsTabState& st, const std::optional<std::string>& error) {
        st.error = error;
        reload_next_frame(st);
      });
}

}  // namespace

// Returns true when the lists belong to this root and to the roster file's present stamp.
// Otherwise it makes sure a load is running and returns false, so the caller asks again later.
bool ensure_agents_tab_loaded(AgentsTabState& state, const AgentsTabJobs& jobs, const fs::path& root) {
  // Taken before the job reads the file. If the file changes during the load, the older stamp is
  // the one recorded, and the next call sees the difference and loads again.
  std::optional<FileStamp> stamp = read_file_stamp(agents_file_path(root));
  // A stamp with nanoseconds outside one second is treated as no stamp, on both sides of the
  // comparison below.
  if (stamp && (stamp->nanoseconds < 0 || stamp->nanoseconds >= 1'000'000'000)) stamp.reset();
  if (state.loaded_root == root && state.agents_file_time == stamp) return true;
  // One load at a time; a change noticed meanwhile is picked up once this one has been applied.
  if (state.loading) return false;
  state.loading = true;
  // Tells a changed roster file from a changed root or a requested reload, which decides below
  // what the tab may keep.
  const bool same_root = state.loaded_root == root;
  const bool started = jobs.start([root, stamp, same_root, jobs] {
    LoadedTab t;
    t.roster = load_agent_roster(root);
    t.skills = list_skills(root);
    t.personas = load_personas();
    for (const AgentClassConfig& c : load_agent_classes(root)) t.classes.push_back(c);
    for (const Agent& a : t.roster) {
      // Worked out here in the job, since these calls take the root and run once per agent.
      t.stats[a.id] = AgentStats{agent_level(root, a), agent_strength(root, a), agent_mastery_tier(root, a)};
    }
    jobs.hand_back([root, stamp, same_root, t = std::move(t)](AgentsTabState& s) mutable {
      s.loading = false;
      s.roster = std::move(t.roster);
      s.skills = std::move(t.skills);
      s.personas = std::move(t.personas);
      s.classes = std::move(t.classes);
      s.agent_stats = std::move(t.stats);
      // Checked again because loaded_root may have been reset while the load ran. If it still
      // matches, an open editor and the textures of agents still present are kept; if not, what
      // belonged to the old contents is closed or cleared.
      if (same_root && s.loaded_root == root) {
        std::erase_if(s.avatar_textures, [&](const auto& entry) {
          return std::none_of(s.roster.begin(), s.roster.end(),
                              [&](const Agent& a) { return a.id == entry.first; });
        });
      } else {
        s.avatar_textures.clear();
        close_agent_editor(s.editor);
        s.pending_delete.reset();
        s.class_manager_open = false;
        s.selected_class_slot = 0;
      }
      // Set after the comparison above, which needs the former value.
      s.loaded_root = root;
      s.agents_file_time = stamp;
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  // Lowering the flag lets the next call try again.
  if (!started) state.loading = false;
  return false;
}

// Holds the fields a save writes. Portraits are left out because they are stored at once by their
// own jobs, so changing one does not make the form count as edited.
AgentFormSnapshot agent_form_snapshot(const AgentEditorState& e) {
  return AgentFormSnapshot{e.name, e.agent_class, e.posture_override, e.expertise, e.model_route, e.loadout};
}

bool agent_editor_dirty(const AgentEditorState& e) {
  // Without a baseline, as after closing, nothing counts as edited.
  return e.baseline.has_value() && agent_form_snapshot(e) != *e.baseline;
}

// Clears what ties the editor to an agent. The texts and portraits stay behind, and both ways of
// opening the editor overwrite them.
void close_agent_editor(AgentEditorState& e) {
  e.open = false;
  e.agent_id.reset();
  e.baseline.reset();
  e.confirm_discard = false;
}

// Finds the class by its slug, with the built-in settings as the answer when the list has no such
// entry, for instance before the first load. It returns a copy, which stays valid when a load
// replaces the list.
AgentClassConfig class_config_of(const std::vector<AgentClassConfig>& classes, AgentClass agent_class) {
  const std::string_view word = to_string(agent_class);
  for (const AgentClassConfig& c : classes) {
    if (c.slug == word) return c;
  }
  return builtin_agent_class_config(agent_class);
}

ToolPosture effective_editor_posture(const AgentsTabState& state) {
  // The agent's own choice wins; without one the posture follows the class selected in the form,
  // saved or not.
  if (state.editor.posture_override) return *state.editor.posture_override;
  return class_config_of(state.classes, state.editor.agent_class).tool_posture;
}

// Removes the picture under each candidate name for this path, so none in another format is left
// to be found. A file that does not exist is no error, and one failed removal does not stop the
// rest.
void remove_avatar_files(const fs::path& path) {
  for (const fs::path& p : avatar_candidate_paths(path)) {
    std::error_code ec;
    fs::remove(p, ec);
  }
}

void remove_agent_portraits(const fs::path& root, const std::string& agent_id) {
  // A slot for which no path can be formed is skipped.
  if (const std::optional<fs::path> icon = agent_icon_path(root, agent_id)) remove_avatar_files(*icon);
  for (std::string_view expression : kPortraitExpressions) {
    if (const std::optional<fs::path> p = agent_expression_path(root, agent_id, expression))
      remove_avatar_files(*p);
  }
}

std::string editor_portrait_texture_name(std::string_view slot, std::string_view agent_id) {
  // Loading and after_portrait_change both use this name; built differently in one place, a
  // changed picture would keep its old texture.
  return "ed-" + std::string(slot) + "-" + std::string(agent_id);
}

// Meant to be called repeatedly: slots already settled cost just a lookup, and pending ones are
// asked for again on the next call.
void load_editor_portraits(AgentEditorState& e, const fs::path& root, AvatarTextureLoader& loader) {
  if (!e.agent_id) return;
  for (std::string_view slot_word : kPortraitSlots) {
    const std::string slot(slot_word);
    if (e.portraits_settled.contains(slot)) continue;
    const TextureLoad got = loader.load_avatar_texture(slot_path(root, *e.agent_id, slot),
                                                       *e.agent_id + "-" + slot,
                                                       editor_portrait_texture_name(slot, *e.agent_id));
    if (got.state == TextureLoad::State::Pending) continue;
    // An answer other than pending settles the slot, even one that brings no texture, so a missing
    // picture is not requested again and again.
    e.portraits[slot] = got.texture;
    e.portraits_settled.insert(slot);
  }
}

// Reads the file up to a size limit, decodes it, scales it to cover the target, cuts out the
// centre and encodes that as PNG. A 400x200 picture for a 128x128 icon has the scale max(0.32,
// 0.64) = 0.64, becomes 256x128 and loses 64 columns on either side.
Result<std::vector<std::uint8_t>> portrait_png_from_file(const fs::path& image, int width, int height) {
  Result<std::string> bytes = read_regular_file(image, kMaxAvatarFileBytes);
  if (!bytes) return unexpected(fail_text("open image: " + bytes.error().text()));
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  // The declared size first: a crafted header must not make us decode
  // a picture of billions of pixels.
  if (const std::optional<ImageSize> declared = declared_image_size(raw);
      declared && static_cast<std::uint64_t>(declared->width) * declared->height > kMaxAvatarPixels) {
    return unexpected(fail_text("open image: the picture is larger than 64 megapixels"));
  }
  Result<DecodedImage> decoded = decode_image(raw);
  if (!decoded) return unexpected(fail_text("open image: " + decoded.error().text()));
  const DecodedImage rgba = to_rgba(*decoded);
  // The scale below divides by both sides.
  if (rgba.width < 1 || rgba.height < 1) return unexpected(fail_text("open image: the picture is empty"));
  // Cover: the smaller scale that fills both sides, then the centre.
  const double scale =
      std::max(static_cast<double>(width) / rgba.width, static_cast<double>(height) / rgba.height);
  // Rounding must not leave a side shorter than the target, or the offsets would turn negative and
  // the crop would read outside the scaled picture.
  const int sw = std::max(width, static_cast<int>(std::lround(rgba.width * scale)));
  const int sh = std::max(height, static_cast<int>(std::lround(rgba.height * scale)));
  const std::vector<std::uint8_t> scaled = resize_lanczos3(rgba.pixels.data(), rgba.width, rgba.height, 4, sw, sh);
  // An odd surplus leaves its extra pixel on the right or at the bottom, as the division rounds
  // down.
  const int x0 = (sw - width) / 2;
  const int y0 = (sh - height) / 2;
  std::vector<std::uint8_t> cropped(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Copies one row of four-byte pixels, skipping x0 pixels on its left. The arithmetic starts in
    // size_t so that large pictures do not overflow int.
    std::copy_n(scaled.begin() + (static_cast<std::size_t>(y0 + y) * sw + x0) * 4, static_cast<std::size_t>(width) * 4,
                cropped.begin() + static_cast<std::size_t>(y) * width * 4);
  }
  std::vector<std::uint8_t> png;
  // Has no captures, as it must convert to a plain function pointer; the output vector comes in
  // through `context`. It appends, so the encoder may deliver the data in pieces.
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
  };
  if (stbi_write_png_to_func(append, &png, width, height, 4, cropped.data(), width * 4) == 0 || png.empty())
    return unexpected(fail_text("save avatar: the picture could not be encoded"));
  return png;
}

void apply_agents_tab_action(AgentsTabState& s, const AgentsTabJobs& jobs, const AgentsTabServices& services,
                             const fs::path& root, const AgentsTabAction& action) {
  // The last action's message goes away as soon as a new one is applied; a job started below may
  // set another later.
  s.error.reset();
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, AgentEditorAction>) {
          apply_editor_action(s, jobs, services, root, a);
        } else if constexpr (std::is_same_v<A, aa::NewAgent>) {
          open_editor_for_new(s);
        } else if constexpr (std::is_same_v<A, aa::EditAgent>) {
          open_editor_for(s, a.i);
        } else if constexpr (std::is_same_v<A, aa::RequestDelete>) {
          // Keeps the id rather than the position, because a load may reorder the list before the
          // operator confirms.
          s.pending_delete =
              a.i < s.roster.size() ? std::optional<std::string>(s.roster[a.i].id) : std::nullopt;
          s.editor.open = false;
        } else if constexpr (std::is_same_v<A, aa::DeleteAgent>) {
          write_job(
              s, jobs,
              [root, id = a.id]() {
                std::optional<std::string> error =
                    change_roster(root, [&](std::vector<Agent>& roster) -> std::optional<std::string> {
                      // An agent that is already gone is not an error: nothing is erased and the
                      // roster is written back unchanged.
                      std::erase_if(roster, [&](const Agent& agent) { return agent.id == id; });
                      return std::nullopt;
                    });
                // The pictures go only with the agent: a failed write keeps
                // both.
                if (!error) remove_agent_portraits(root, id);
                return error;
              },
              [id = a.id](AgentsTabState& st, const std::optional<std::string>& error) {
                st.error = error;
                // The texture is dropped even when the delete failed; the reload requested below
                // clears the textures anyway.
                st.avatar_textures.erase(id);
                st.pending_delete.reset();
                reload_next_frame(st);
              });
        } else if constexpr (std::is_same_v<A, aa::CancelDelete>) {
          s.pending_delete.reset();
        } else if constexpr (std::is_same_v<A, aa::SaveToGlobal>) {
          if (a.i >= s.roster.size()) return;
          write_job(
              s, jobs,
              [agent = s.roster[a.i]]() -> std::optional<std::string> {
                // The job holds its own copy of the agent, so a load in the meantime cannot change
                // what is saved.
                if (Status st = save_persona(agent); !st) return st.error().message;
                return std::nullopt;
              },
              [](AgentsTabState& st, const std::optional<std::string>& error) {
                st.error = error;
                reload_next_frame(st);
              });
        } else if constexpr (std::is_same_v<A, aa::AddPersonaHere>) {
          if (a.i >= s.personas.size()) return;
          const Agent& p = s.personas[a.i];
          // Built as a new agent instead of copying the persona whole: name, class, loadout,
          // expertise and model are carried over, and the rest is what new_agent sets.
          Agent fresh = new_agent(p.display_name, p.agent_class, p.loadout);
          fresh.expertise = p.expertise;
          fresh.model = p.model;
          roster_change_job(s, jobs, root, [fresh](std::vector<Agent>& roster) -> std::optional<std::string> {
            roster.push_back(fresh);
            return std::nullopt;
          });
        } else if constexpr (std::is_same_v<A, aa::AddPremade>) {
          std::vector<Agent> premade = premade_specialists();
          // The index counts in the full list of premades, which is what offered_premade returns,
          // not in the shorter list of those still on offer.
          if (a.i >= premade.size()) return;
          roster_change_job(s, jobs, root,
                            [agent = premade[a.i]](std::vector<Agent>& roster) -> std::optional<std::string> {
                              roster.push_back(agent);
                              return std::nullopt;
                            });
        } else if constexpr (std::is_same_v<A, aa::ResetTeam>) {
          write_job(
              s, jobs,
              [root]() -> std::optional<std::string> {
                if (Status st = reset_default_team(root); !st) return st.error().message;
                return std::nullopt;
              },
              [](AgentsTabState& st, const std::optional<std::string>& error) {
                if (error) {
                  st.error = error;
                } else {
                  // Reloads just on success; after a failure the tab keeps its lists and any open
                  // editor.
                  reload_next_frame(st);
                }
              });
        } else if constexpr (std::is_same_v<A, aa::ManageClasses>) {
          s.editor.open = false;
          s.class_manager_open = true;
          // Keeps the earlier selection unless the class list has become too short for it.
          if (s.selected_class_slot >= s.classes.size()) s.selected_class_slot = 0;
        } else if constexpr (std::is_same_v<A, aa::CloseClassManager>) {
          s.class_manager_open = false;
        } else if constexpr (std::is_same_v<A, aa::SelectClassSlot>) {
          if (a.i < s.classes.size()) s.selected_class_slot = a.i;
        } else if constexpr (std::is_same_v<A, aa::SaveClassDefaults>) {
          write_job(
              s, jobs,
              [root, classes = s.classes]() -> std::optional<std::string> {
                if (Status st = save_agent_classes(root, classes); !st) return st.error().message;
                return std::nullopt;
              },
              [](AgentsTabState& st, const std::optional<std::string>& error) {
                if (error) {
                  // The manager stays open and no reload is asked for, since that would replace
                  // the unsaved edits with the stored classes.
                  st.error = error;
                  return;
                }
                reload_next_frame(st);
                st.class_manager_open = false;
              });
        } else if constexpr (std::is_same_v<A, aa::ResetClassesToBuiltins>) {
          // Filled by the job and read by the closure applied after it, so both share ownership.
          auto read_back = std::make_shared<std::vector<AgentClassConfig>>();
          write_job(
              s, jobs,
              [root, read_back]() -> std::optional<std::string> {
                if (Status st = reset_agent_classes(root); !st) return st.error().message;
                // Read back from disk, so the tab gets what was stored by the reset.
                for (const AgentClassConfig& c : load_agent_classes(root)) read_back->push_back(c);
                return std::nullopt;
              },
              [read_back](AgentsTabState& st, const std::optional<std::string>& error) {
                if (error) {
                  st.error = error;
                  return;
                }
                reload_next_frame(st);
                // Shows the restored classes at once instead of the old ones until the requested
                // load arrives.
                st.classes = *read_back;
                st.selected_class_slot = 0;
              });
        }
      },
      action);
}

}  // namespace mossvane
