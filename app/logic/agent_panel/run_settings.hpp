// The run settings popup without drawing: the efforts each route offers
// and their fallbacks, the permission modes, the model menu's repairs of
// choices that no longer fit, its sections, search and list height, what a
// click on an entry changes, and the labels of the current route.
//
// Choice files ("reasoning-effort.txt", "codex-model.txt", ...) are written
// on the agent runtime; the in-memory choice changes at once.
//
// Threads: the interface thread. Nothing fails: missing lists fall back to
// the built-in ids.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

// Writes one of the choice files on the agent runtime; of several writes
// of one `file` waiting while it is written, only the newest is carried
// out. Never waits for a write in progress.
void save_choice_on_job(AgentPanel& panel, const std::string& file, std::function<void()> write);

enum class RunSettingsMenu : std::uint8_t { Model = 0, Effort = 1, Mode = 2 };

struct EffortEntry {
  ReasoningEffort effort;
  std::string_view label;
  std::string_view hint;
};
const EffortEntry& effort_entry(ReasoningEffort effort);

// The efforts the provider's menu offers, in menu order (none for Copilot),
// and what replaces an effort it does not offer.
std::vector<ReasoningEffort> effort_options(SubscriptionProvider provider);
ReasoningEffort effort_fallback(SubscriptionProvider provider);

// Whether the current choice takes an effort.
bool effort_supported(const AgentPanel& panel, std::string_view grok_model);
// Puts an effort the active provider does not offer back to its fallback
// and saves it; true when it changed.
bool repair_effort(AgentPanel& panel);
// The operator picked an effort: it is saved and phones hear of it again.
void choose_effort(AgentPanel& panel, ReasoningEffort effort);

struct PermissionModeEntry {
  PermissionMode mode;
  std::string_view short_label;
  std::string_view label;
  std::string_view hint;
};
const std::vector<PermissionModeEntry>& permission_mode_entries();
const PermissionModeEntry& permission_mode_entry(PermissionMode mode);

// "2.5", "15", "0.75": 10 or more without decimals, 1 to 10 with two,
// below 1 with three, trailing zeros (and a bare point) dropped.
std::string format_price(double price);
// The model text of a conversation (see the rules in the source).
std::optional<std::string> display_model_label(const std::optional<std::string>& label,
                                               const std::optional<std::string>& resolved);
// The label of the route the next run uses.
std::string current_model_label(const AgentPanel& panel, std::string_view xai_model);
// The summary row's values.
std::string summary_model_value(AgentPanel& panel, std::string_view xai_model);
std::string summary_effort_value(const AgentPanel& panel, std::string_view xai_model);

// The model and account menu's header: the route the next run uses.
struct RouteHeader {
  std::string title;
  std::string subtitle;
};
RouteHeader menu_route_header(const AgentPanel& panel, std::string_view grok_model);

// The texture coordinates (u0, v0, u1, v1) of an image's centred square.
std::array<float, 4> centred_square_uv(float width, float height);

// ---- model menu ---------------------------------------------------------------

struct ModelMenuEntry {
  std::string id;
  std::string label;
  std::string tag;
};

struct ModelMenuSection {
  std::string key;  // "grok", "codex", "copilot" or an account id
  std::string label;
  std::optional<std::string> subtitle;
  std::vector<ModelMenuEntry> models;
  std::optional<std::string> refresh_hint;
};

// What is connected, as the snapshot and the gh check say.
struct ModelConnections {
  bool grok = false;
  std::optional<std::string> grok_account;
  bool codex = false;
  std::optional<std::string> codex_account;
  std::optional<std::string> gh_user;
  std::vector<Account> usable_accounts;  // enabled and ready, store order

  bool any() const { return grok || codex || gh_user || !usable_accounts.empty(); }
};
ModelConnections model_connections(const AgentPanel& panel);

// Steps before drawing: the Grok, Codex and Copilot models the lists no
// longer offer (the Codex and Copilot ones saved).
void repair_model_choices(AgentPanel& panel, std::string& grok_model);
// Moves the active provider off one that is not connected (saved), or
// selects the first usable account; true when anything changed.
bool move_off_disconnected_provider(AgentPanel& panel, const ModelConnections& connections);
// Starts the Grok and Copilot list refreshes that are due.
void start_due_model_refreshes(AgentPanel& panel, const PanelGui& gui, const ModelConnections& connections);

// "2.5/15 cr/M", or the cost text and " credits".
std::string copilot_cost_tag(const CopilotModel& model);
std::vector<ModelMenuSection> model_menu_sections(const AgentPanel& panel,
                                                  const ModelConnections& connections);

// The current choice: (section key, model id).
std::pair<std::string, std::string> current_model_choice(const AgentPanel& panel,
                                                         std::string_view grok_model);
// The tab shown: the remembered one, else the current choice's, else the
// first section's (empty without sections).
std::string shown_model_tab(const AgentPanel& panel, const std::vector<ModelMenuSection>& sections,
                            std::string_view grok_model);

struct ModelSearchHit {
  const ModelMenuSection* section;
  const ModelMenuEntry* entry;
};
// The entries whose lower-cased label or id holds the trimmed, lower-cased
// search, in section order.
std::vector<ModelSearchHit> search_model_entries(const std::vector<ModelMenuSection>& sections,
                                            std::string_view search);

// (rows, at least 1) × 28 + 12 within [36, limit]; the limit is 280 when
// compact, else the window height less 300 kept within 360..620.
float model_list_height(std::size_t rows, bool tall, float window_height);

// The operator clicked an entry of the section `key`. Returns whether the
// popup moves to the effort menu.
bool choose_model_entry(AgentPanel& panel, std::string& grok_model, const std::string& key,
                        const std::string& id);

}  // namespace mossvane
