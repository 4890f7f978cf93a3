#include "agents_tab/agents_tab.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "brain/agent_cards.hpp"
#include "portraits/avatar_paths.hpp"
#include "roster/personas.hpp"
#include "roster/roster.hpp"
#include "store/brain_lock.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace aa = agents_action;

namespace {

struct LoadedTab {
  std::vector<Agent> roster;
  std::vector<Agent> personas;
  std::vector<AgentClassConfig> classes;
};

AgentFormSnapshot snapshot_of(const AgentsTabState& s) {
  return AgentFormSnapshot{s.form_name,    s.form_expertise, s.form_model,
                           s.form_loadout, s.form_class,     s.form_posture};
}

AgentClass class_of(std::uint8_t value) { return static_cast<AgentClass>(std::min<std::uint8_t>(value, 4)); }

// The edited agent as the form describes it.
struct FormValues {
  std::optional<std::string> editing_id;
  std::string name, expertise, model;
  std::vector<std::string> loadout;
  AgentClass agent_class = AgentClass::Engineer;
  std::optional<ToolPosture> posture;
  std::optional<AgentClassConfig> class_config;
};

FormValues form_values(const AgentsTabState& s) {
  FormValues v;
  v.editing_id = s.editing_id;
  v.name = std::string(trim_unicode(s.form_name));
  v.expertise = s.form_expertise;
  v.model = std::string(trim_unicode(s.form_model));
  v.loadout = s.form_loadout;
  v.agent_class = class_of(s.form_class);
  if (s.form_posture != kNoPostureOverride &&
      s.form_posture <= static_cast<std::uint8_t>(ToolPosture::ReadWeb)) {
    v.posture = static_cast<ToolPosture>(s.form_posture);
  }
  const std::string_view word = to_string(v.agent_class);
  for (const AgentClassConfig& c : s.classes) {
    if (c.slug == word) v.class_config = c;
  }
  return v;
}

// Under the brain write lock: reads the roster afresh, lets `change` edit
// it, writes it back. The error text, or none.
template <class Change>
std::optional<std::string> change_roster(const fs::path& root, Change change) {
  auto guard = brain_write_lock(root);
  if (!guard) return guard.error().message;
  Result<std::optional<std::vector<Agent>>> read = read_agent_roster(root);
  if (!read) return read.error().message;
  std::vector<Agent> roster = read.value().value_or(std::vector<Agent>{});
  if (std::optional<std::string> refused = change(roster)) return refused;
  if (Status s = write_agent_roster(root, roster); !s) return s.error().message;
  return std::nullopt;
}

void open_editor_for_new(AgentsTabState& s) {
  s.editor_open = true;
  s.class_manager_open = false;
  s.editing_id.reset();
  s.form_name.clear();
  s.form_expertise.clear();
  s.form_model.clear();
  s.form_class = static_cast<std::uint8_t>(AgentClass::Engineer);
  s.form_loadout.clear();
  s.form_posture = kNoPostureOverride;
  s.form_extra = {};
  s.pending_delete.reset();
  mark_agent_form_clean(s);
}

void open_editor_for(AgentsTabState& s, const fs::path& root, std::size_t i) {
  if (i >= s.roster.size()) return;
  const Agent& a = s.roster[i];
  s.editor_open = true;
  s.class_manager_open = false;
  s.editing_id = a.id;
  s.form_name = a.display_name;
  s.form_class = static_cast<std::uint8_t>(a.agent_class);
  s.form_expertise = a.expertise;
  s.form_model = a.model.value_or("");
  s.form_loadout = a.loadout;
  s.form_posture = a.posture_override ? static_cast<std::uint8_t>(*a.posture_override) : kNoPostureOverride;
  s.pending_delete.reset();
  // The portrait data: one stat of the icon's candidates.
  s.form_extra = {};
  if (const std::optional<fs::path> icon = agent_icon_path(root, a.id)) {
    for (const fs::path& p : avatar_candidate_paths(*icon)) {
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) s.form_extra.has_icon = true;
    }
  }
  mark_agent_form_clean(s);
}

// Runs `work` (returning an error text or none) on a job; `done` applies
// its answer to the tab.
template <class Work, class Done>
void write_job(AgentsTabState& s, const AgentsTabJobs& jobs, Work work, Done done) {
  s.busy = true;
  const bool started = jobs.start([work = std::move(work), done = std::move(done), jobs]() mutable {
    std::optional<std::string> error = work();
    jobs.hand_back([error = std::move(error), done = std::move(done)](AgentsTabState& st) mutable {
      st.busy = false;
      done(st, error);
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  if (!started) {
    s.busy = false;
    s.status = "The change could not be made: the program is shutting down.";
  }
}

void reload_next_frame(AgentsTabState& s) { s.load_root.reset(); }

void save_form(AgentsTabState& s, const AgentsTabJobs& jobs, const fs::path& root, bool close_after) {
  FormValues v = form_values(s);
  if (v.name.empty()) {
    s.status = kAgentNameEmptyStatus;
    return;
  }
  const AgentFormSnapshot sent = snapshot_of(s);
  auto saved_id = std::make_shared<std::string>(v.editing_id.value_or(""));
  write_job(
      s, jobs,
      [root, v, saved_id]() -> std::optional<std::string> {
        return change_roster(root, [&](std::vector<Agent>& roster) -> std::optional<std::string> {
          auto fill = [&](Agent& a) {
            a.display_name = v.name;
            a.agent_class = v.agent_class;
            a.expertise = v.expertise;
            a.loadout = v.loadout;
            a.model = v.model.empty() ? std::nullopt : std::optional<std::string>(v.model);
            a.posture_override = v.posture;
          };
          if (v.editing_id) {
            const auto it = std::find_if(roster.begin(), roster.end(),
                                         [&](const Agent& a) { return a.id == *v.editing_id; });
            if (it != roster.end()) {
              if (it->agent_class != v.agent_class && v.class_config) {
                it->color = v.class_config->color;
                it->sigil = v.class_config->sigil;
              }
              fill(*it);
              return std::nullopt;
            }
          }
          Agent a = new_agent(v.name, v.agent_class, v.loadout);
          if (v.class_config) {
            a.color = v.class_config->color;
            a.sigil = v.class_config->sigil;
          }
          fill(a);
          *saved_id = a.id;
          roster.push_back(std::move(a));
          return std::nullopt;
        });
      },
      [sent, saved_id, close_after](AgentsTabState& st, const std::optional<std::string>& error) {
        if (error) {
          st.status = *error;
          return;
        }
        st.editing_id = *saved_id;
        st.baseline = sent;
        if (close_after) close_agent_editor(st);
      });
}

void set_portrait(AgentsTabState& s, const AgentsTabJobs& jobs, const fs::path& root,
                  const std::optional<fs::path>& target, const std::optional<fs::path>& image) {
  if (!target) return;
  write_job(
      s, jobs,
      [target = *target, image]() -> std::optional<std::string> {
        remove_portrait_files(target);
        if (!image) return std::nullopt;
        fs::path dest = target;
        std::string ext = ascii_lowered(image->extension().string());
        if (ext == ".jpeg" || ext == ".jpg" || ext == ".png") dest.replace_extension(ext);
        std::error_code ec;
        fs::create_directories(dest.parent_path(), ec);
        fs::copy_file(*image, dest, fs::copy_options::overwrite_existing, ec);
        if (ec) return "Couldn't copy the picture: " + ec.message();
        return std::nullopt;
      },
      [icon = target == agent_icon_path(root, s.editing_id.value_or("")), has = image.has_value()](
          AgentsTabState& st, const std::optional<std::string>& error) {
        if (error) {
          st.status = *error;
          return;
        }
        if (icon) st.form_extra.has_icon = has;
      });
}

}  // namespace

bool ensure_agents_tab_loaded(AgentsTabState& state, const AgentsTabJobs& jobs, const fs::path& root) {
  std::optional<FileStamp> stamp = read_file_stamp(agents_file_path(root));
  if (stamp && (stamp->nanoseconds < 0 || stamp->nanoseconds >= 1'000'000'000)) stamp.reset();
  if (state.load_root == root && state.load_stamp == stamp) return true;
  if (state.loading) return false;
  state.loading = true;
  const bool same_root = state.load_root == root;
  const bool started = jobs.start([root, stamp, same_root, jobs] {
    LoadedTab t;
    t.roster = load_agent_roster(root);
    t.personas = load_personas();
    for (const AgentClassConfig& c : load_agent_classes(root)) t.classes.push_back(c);
    jobs.hand_back([root, stamp, same_root, t = std::move(t)](AgentsTabState& s) mutable {
      s.loading = false;
      s.roster = std::move(t.roster);
      s.personas = std::move(t.personas);
      s.classes = std::move(t.classes);
      if (same_root && s.load_root == root) {
        for (auto it = s.agent_cache.begin(); it != s.agent_cache.end();) {
          const bool kept = std::any_of(s.roster.begin(), s.roster.end(),
                                        [&](const Agent& a) { return a.id == it->first; });
          it = kept ? std::next(it) : s.agent_cache.erase(it);
        }
      } else {
        s.agent_cache.clear();
        close_agent_editor(s);
        s.pending_delete.reset();
        s.class_manager_open = false;
        s.selected_class = 0;
      }
      for (const Agent& a : s.roster) s.agent_cache[a.id].runs = a.runs;
      s.load_root = root;
      s.load_stamp = stamp;
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  if (!started) state.loading = false;
  return false;
}

bool agent_form_dirty(const AgentsTabState& state) { return snapshot_of(state) != state.baseline; }

void mark_agent_form_clean(AgentsTabState& state) { state.baseline = snapshot_of(state); }

void close_agent_editor(AgentsTabState& state) {
  state.editor_open = false;
  state.discard_confirm_open = false;
  state.editing_id.reset();
  state.baseline = {};
}

ToolPosture effective_form_posture(const AgentsTabState& state) {
  if (state.form_posture != kNoPostureOverride &&
      state.form_posture <= static_cast<std::uint8_t>(ToolPosture::ReadWeb)) {
    return static_cast<ToolPosture>(state.form_posture);
  }
  const AgentClass c = class_of(state.form_class);
  const std::string_view word = to_string(c);
  for (const AgentClassConfig& config : state.classes) {
    if (config.slug == word) return config.tool_posture;
  }
  switch (c) {
    case AgentClass::Architect:
    case AgentClass::Engineer:
      return ToolPosture::Full;
    case AgentClass::Scribe:
      return ToolPosture::DocsOnly;
    case AgentClass::Auditor:
      return ToolPosture::ReadOnly;
    case AgentClass::Scout:
      return ToolPosture::ReadWeb;
  }
  return ToolPosture::Full;
}

void remove_portrait_files(const fs::path& path) {
  for (const fs::path& p : avatar_candidate_paths(path)) {
    std::error_code ec;
    fs::remove(p, ec);
  }
}

void remove_agent_portraits(const fs::path& root, const std::string& agent_id) {
  if (const std::optional<fs::path> icon = agent_icon_path(root, agent_id)) remove_portrait_files(*icon);
  for (std::string_view expression : kPortraitExpressions) {
    if (const std::optional<fs::path> p = agent_expression_path(root, agent_id, expression))
      remove_portrait_files(*p);
  }
}

void apply_agents_tab_action(AgentsTabState& s, const AgentsTabJobs& jobs, const fs::path& root,
                             const AgentsTabAction& action) {
  s.status.reset();
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, aa::NewAgent>) {
          open_editor_for_new(s);
        } else if constexpr (std::is_same_v<A, aa::EditAgent>) {
          open_editor_for(s, root, a.i);
        } else if constexpr (std::is_same_v<A, aa::SaveAgent>) {
          save_form(s, jobs, root, false);
        } else if constexpr (std::is_same_v<A, aa::RequestClose>) {
          if (agent_form_dirty(s)) {
            s.discard_confirm_open = true;
          } else {
            close_agent_editor(s);
          }
        } else if constexpr (std::is_same_v<A, aa::DiscardEdits>) {
          close_agent_editor(s);
        } else if constexpr (std::is_same_v<A, aa::SaveAndClose>) {
          s.discard_confirm_open = false;
          save_form(s, jobs, root, true);
        } else if constexpr (std::is_same_v<A, aa::KeepEditing>) {
          s.discard_confirm_open = false;
        } else if constexpr (std::is_same_v<A, aa::SetIcon>) {
          set_portrait(s, jobs, root, agent_icon_path(root, s.editing_id.value_or("")), a.image);
        } else if constexpr (std::is_same_v<A, aa::RemoveIcon>) {
          set_portrait(s, jobs, root, agent_icon_path(root, s.editing_id.value_or("")), std::nullopt);
        } else if constexpr (std::is_same_v<A, aa::SetExpression>) {
          if (a.i < kPortraitExpressions.size()) {
            set_portrait(s, jobs, root,
                         agent_expression_path(root, s.editing_id.value_or(""), kPortraitExpressions[a.i]),
                         a.image);
          }
        } else if constexpr (std::is_same_v<A, aa::RemoveExpression>) {
          if (a.i < kPortraitExpressions.size()) {
            set_portrait(s, jobs, root,
                         agent_expression_path(root, s.editing_id.value_or(""), kPortraitExpressions[a.i]),
                         std::nullopt);
          }
        } else if constexpr (std::is_same_v<A, aa::SavePersona>) {
          if (a.i >= s.roster.size()) return;
          write_job(
              s, jobs,
              [agent = s.roster[a.i]]() -> std::optional<std::string> {
                if (Status st = save_persona(agent); !st) return st.error().message;
                return std::nullopt;
              },
              [](AgentsTabState& st, const std::optional<std::string>& error) {
                st.status = error;
                reload_next_frame(st);
              });
        } else if constexpr (std::is_same_v<A, aa::AddPersona>) {
          if (a.i >= s.personas.size()) return;
          const Agent& p = s.personas[a.i];
          Agent fresh = new_agent(p.display_name, p.agent_class, p.loadout);
          fresh.expertise = p.expertise;
          fresh.model = p.model;
          write_job(
              s, jobs,
              [root, fresh]() {
                return change_roster(root, [&](std::vector<Agent>& roster) -> std::optional<std::string> {
                  roster.push_back(fresh);
                  return std::nullopt;
                });
              },
              [](AgentsTabState& st, const std::optional<std::string>& error) {
                st.status = error;
                reload_next_frame(st);
              });
        } else if constexpr (std::is_same_v<A, aa::AddPremade>) {
          std::vector<Agent> premade = premade_specialists();
          if (a.i >= premade.size()) return;
          write_job(
              s, jobs,
              [root, agent = premade[a.i]]() {
                return change_roster(root, [&](std::vector<Agent>& roster) -> std::optional<std::string> {
                  roster.push_back(agent);
                  return std::nullopt;
                });
              },
              [](AgentsTabState& st, const std::optional<std::string>& error) {
                st.status = error;
                reload_next_frame(st);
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
                  st.status = error;
                } else {
                  reload_next_frame(st);
                }
              });
        } else if constexpr (std::is_same_v<A, aa::AskDelete>) {
          s.pending_delete =
              a.i < s.roster.size() ? std::optional<std::string>(s.roster[a.i].id) : std::nullopt;
          s.editor_open = false;
        } else if constexpr (std::is_same_v<A, aa::DeleteAgent>) {
          write_job(
              s, jobs,
              [root, id = a.id]() {
                std::optional<std::string> error =
                    change_roster(root, [&](std::vector<Agent>& roster) -> std::optional<std::string> {
                      std::erase_if(roster, [&](const Agent& agent) { return agent.id == id; });
                      return std::nullopt;
                    });
                remove_agent_portraits(root, id);
                return error;
              },
              [id = a.id](AgentsTabState& st, const std::optional<std::string>& error) {
                st.status = error;
                st.agent_cache.erase(id);
                st.pending_delete.reset();
                reload_next_frame(st);
              });
        } else if constexpr (std::is_same_v<A, aa::CancelDelete>) {
          s.pending_delete.reset();
        } else if constexpr (std::is_same_v<A, aa::OpenClasses>) {
          s.editor_open = false;
          s.class_manager_open = true;
          if (s.selected_class >= s.classes.size()) s.selected_class = 0;
        } else if constexpr (std::is_same_v<A, aa::CloseClasses>) {
          s.class_manager_open = false;
        } else if constexpr (std::is_same_v<A, aa::SelectClass>) {
          if (a.i < s.classes.size()) s.selected_class = a.i;
        } else if constexpr (std::is_same_v<A, aa::SaveClasses>) {
          write_job(
              s, jobs,
              [root, classes = s.classes]() -> std::optional<std::string> {
                if (Status st = save_agent_classes(root, classes); !st) return st.error().message;
                return std::nullopt;
              },
              [](AgentsTabState& st, const std::optional<std::string>& error) {
                if (error) {
                  st.status = error;
                  return;
                }
                reload_next_frame(st);
                st.class_manager_open = false;
              });
        } else if constexpr (std::is_same_v<A, aa::ResetClasses>) {
          auto read_back = std::make_shared<std::vector<AgentClassConfig>>();
          write_job(
              s, jobs,
              [root, read_back]() -> std::optional<std::string> {
                if (Status st = reset_agent_classes(root); !st) return st.error().message;
                for (const AgentClassConfig& c : load_agent_classes(root)) read_back->push_back(c);
                return std::nullopt;
              },
              [read_back](AgentsTabState& st, const std::optional<std::string>& error) {
                if (error) {
                  st.status = error;
                  return;
                }
                reload_next_frame(st);
                st.classes = *read_back;
                st.selected_class = 0;
              });
        }
      },
      action);
}

}  // namespace mossvane
