/*
 * Keeps the model, effort and permission choices of the agent panel consistent, words them for
 * display and saves them. model_connections takes a snapshot of what is signed in, which then
 * drives the provider fallback, the list refreshes and the menu sections. Those sections feed the
 * tab and search functions, and a pick comes back as a section key and model id through
 * choose_model_entry. A selected account takes precedence over the provider, whose own value stays
 * in place underneath. Choices change in memory first, and a copy of the value then goes to
 * save_choice_on_job. The Grok model id belongs to the caller, and nothing here saves it.
 */
#include "agent_panel/run_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "accounts/auth.hpp"
#include "accounts/selected_account.hpp"
#include "agent_panel/connections.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "providers/provider_choice.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace {

// The choice files' pending writes. Each save queues its value and starts
// a job; the jobs of one file take turns, and each writes the newest value
// queued when its turn comes (or nothing, when an earlier job took it), so
// an older choice never lands last and a job that never runs holds up no
// later one. `mu` guards only the bookkeeping, never the disk: the
// interface thread never waits on a write.
struct ChoiceWrites {
  std::mutex mu;
  std::map<std::string, std::function<void()>> pending;  // by file: the newest write not yet begun
  std::map<std::string, std::mutex> turns;               // by file: held by the job writing it
};
// One instance serves the whole process, since the jobs hold a reference to it after the call that
// started them has returned.
ChoiceWrites& choice_writes() {
  static ChoiceWrites writes;
  return writes;
}

// Runs on a job. Two locks are taken in stages: `mu` briefly to find the file's turn, the turn for
// the whole write, and `mu` again briefly to take the value.
void write_newest_choice(ChoiceWrites& writes, const std::string& file) {
  std::mutex* turn = nullptr;
  {
    std::lock_guard lock(writes.mu);
    // The pointer stays good after `mu` is released because std::map never moves its nodes and no
    // entry is erased from `turns`.
    turn = &writes.turns[file];
  }
  // Waited for without holding `mu`, as the wait can last a whole disk write and
  // save_choice_on_job needs `mu` on the calling thread.
  std::lock_guard mine(*turn);
  std::function<void()> write;
  {
    std::lock_guard lock(writes.mu);
    // Looked up only once the turn is held. If the value were taken earlier, two jobs could take A
    // then B and still write B then A, leaving the older choice on disk.
    auto it = writes.pending.find(file);
    // Two quick saves start two jobs: the first to get its turn writes the second value, and the
    // other finds nothing here and ends.
    if (it == writes.pending.end()) return;
    write = std::move(it->second);
    writes.pending.erase(it);
  }
  write();
}

// The lambda captures a copy of the provider, so the job never reads the panel while the interface
// changes it.
void save_provider(AgentPanel& panel) {
  save_choice_on_job(panel, "active-provider", [p = panel.provider] { save_active_provider(p); });
}

// An empty selection is saved too, which is how going back to a provider clears the stored
// account.
void save_selection(AgentPanel& panel) {
  save_choice_on_job(panel, "selected-account", [s = panel.selected_account] { save_selected_account(s); });
}

// The fetched Codex models, or the default list while none are known. Repair and menu both read
// this, so a repaired choice comes from the list the menu shows whenever that list has a supported
// model.
const std::vector<std::string>& codex_list(const AgentPanel& panel) {
  return panel.codex_models.empty() ? chatgpt_default_models() : panel.codex_models;
}

// False also when no connection snapshot exists yet or the id isn't in it, so an unknown account
// counts as not ready.
bool account_ready_now(const AgentPanel& panel, std::string_view id) {
  if (!panel.connections) return false;
  for (const AccountReadiness& a : panel.connections->accounts) {
    if (a.account.id == id) return a.ready;
  }
  return false;
}

// The first model an account offers: its first model, else its default.
std::optional<std::string> first_account_model(const Account& account) {
  if (!account.models.empty()) return account.models.front();
  return account.default_model;
}

// Whether a code point of the icon font's private-use range is in `text`.
bool has_icon_glyph(std::string_view text) {
  // Both ranges encode to three bytes in UTF-8, so the loop stops where three no longer fit.
  // Writing the test as i + 2 < size also avoids the unsigned wrap that size - 2 would give on
  // short text.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b0 == 0xEE && (b1 & 0xC0) == 0x80) return true;       // U+E000..U+EFFF
    if (b0 == 0xEF && b1 >= 0x80 && b1 <= 0xA3) return true;  // U+F000..U+F8FF
  }
  return false;
}

}  // namespace

void save_choice_on_job(AgentPanel& panel, const std::string& file, std::function<void()> write) {
  ChoiceWrites& writes = choice_writes();
  {
    std::lock_guard lock(writes.mu);
    // Queued before the job is spawned, so the job can't start and find nothing to do. A value
    // still waiting for the same file is replaced, not added to.
    writes.pending[file] = std::move(write);
  }
  (void)ensure_agent_runtime(panel).spawn(
      [&writes, file](std::stop_token) { write_newest_choice(writes, file); });
}

// The table is indexed by the enum's numeric value, so its rows must stay in enum order, and a new
// effort needs its row at the matching place.
const EffortEntry& effort_entry(ReasoningEffort effort) {
  static const std::vector<EffortEntry> entries = {
      {ReasoningEffort::Auto, "Auto", "Use the model default (gpt-5.5 defaults to medium)."},
      {ReasoningEffort::None, "None", "No reasoning, when supported: lowest latency and token use."},
      {ReasoningEffort::Minimal, "Minimal", "Minimal reasoning, when supported."},
      {ReasoningEffort::Low, "Light", "Light reasoning: faster and lower token use."},
      {ReasoningEffort::Medium, "Medium", "Balanced reasoning for most coding work."},
      {ReasoningEffort::High, "High", "More reasoning for harder debugging/planning."},
      {ReasoningEffort::XHigh, "Extra High", "Extra High effort consumes usage limits faster."},
      {ReasoningEffort::Ultra, "Ultra", "Ultra effort consumes usage limits fastest."},
  };
  return entries[static_cast<std::size_t>(effort)];
}

// The efforts offered for each provider. Codex has no Auto and Grok has nothing above High, so an
// effort can stop being valid when the provider changes; repair_effort handles that.
std::vector<ReasoningEffort> effort_options(SubscriptionProvider provider) {
  using E = ReasoningEffort;
  switch (provider) {
    case SubscriptionProvider::Grok:
      return {E::Auto, E::Low, E::Medium, E::High};
    case SubscriptionProvider::Codex:
      return {E::Low, E::Medium, E::High, E::XHigh, E::Ultra};
    case SubscriptionProvider::Copilot:
      return {};
  }
  return {};
}

// Must name a value from effort_options for Grok and Codex, or repair_effort would replace it
// again on each call.
ReasoningEffort effort_fallback(SubscriptionProvider provider) {
  return provider == SubscriptionProvider::Codex ? ReasoningEffort::Medium : ReasoningEffort::Auto;
}

// A selected account rules effort out before the provider is looked at. Only Grok depends on the
// model, which is why its id is passed in.
bool effort_supported(const AgentPanel& panel, std::string_view grok_model) {
  if (panel.selected_account) return false;
  switch (panel.provider) {
    case SubscriptionProvider::Grok:
      return grok_accepts_reasoning_effort(grok_model);
    case SubscriptionProvider::Codex:
      return true;
    case SubscriptionProvider::Copilot:
      return false;
  }
  return false;
}

// Returns true when the effort had to change. Going from Grok to Codex with Auto set gives Medium,
// as Codex doesn't list Auto; going back with Extra High set gives Auto.
bool repair_effort(AgentPanel& panel) {
  const std::vector<ReasoningEffort> options = effort_options(panel.provider);
  if (std::find(options.begin(), options.end(), panel.reasoning_effort) != options.end()) return false;
  panel.reasoning_effort = effort_fallback(panel.provider);
  save_choice_on_job(panel, "reasoning-effort", [e = panel.reasoning_effort] { save_reasoning_effort(e); });
  return true;
}

// Takes the effort as given, without checking it against effort_options; repair_effort makes that
// check.
void choose_effort(AgentPanel& panel, ReasoningEffort effort) {
  panel.reasoning_effort = effort;
  save_choice_on_job(panel, "reasoning-effort", [effort] { save_reasoning_effort(effort); });
  panel.phone_effort_signature.reset();
}

const std::vector<PermissionModeEntry>& permission_mode_entries() {
  static const std::vector<PermissionModeEntry> entries = {
      {PermissionMode::Plan, "Plan", "Plan",
       "Read-only. Explore the codebase and propose a plan \xE2\x80\x94 no file edits or shell."},
      {PermissionMode::AcceptEdits, "Accept", "Accept edits",
       "Apply file edits automatically. Risky shell still asks when command approval is on."},
      {PermissionMode::Bypass, "Full", "Full access",
       "Run without approval prompts (edits + shell). Use only when you trust the task and workspace. "
       "Commands still pass the sandbox mode set in Settings \xE2\x86\x92 Safety: only OS-enforced keeps "
       "their writes inside the workspace."},
  };
  return entries;
}

// A mode without an entry gets the first one, so Plan, the read-only mode, should stay at the
// front of the table.
const PermissionModeEntry& permission_mode_entry(PermissionMode mode) {
  for (const PermissionModeEntry& e : permission_mode_entries()) {
    if (e.mode == mode) return e;
  }
  return permission_mode_entries().front();
}

// Fewer decimals as the price grows, then trailing zeros are dropped: 2.5 becomes "2.50" and then
// "2.5", and 0.125 stays "0.125".
std::string format_price(double price) {
  std::string text;
  if (price >= 10) {
    text = fmt::format("{:.0f}", price);
  } else if (price >= 1) {
    text = fmt::format("{:.2f}", price);
  } else {
    text = fmt::format("{:.3f}", price);
  }
  // Only text with a decimal point is trimmed; otherwise "100" would shrink to "1". A price of
  // 9.999 is formatted as "10.00", loses its zeros, then its point, and ends as "10".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// Turns a stored label into display text, or nullopt when there is no label or nothing is left of
// it. "Copilot auto" gains the resolved model when one is known.
std::optional<std::string> display_model_label(const std::optional<std::string>& label,
                                               const std::optional<std::string>& resolved) {
  if (!label) return std::nullopt;
  std::string out;
  if (*label == "Copilot auto") {
    out = resolved && !resolved->empty() ? "Copilot auto -> " + *resolved : "Copilot auto";
  } else {
    constexpr std::string_view kSeparator = " \xC2\xB7 ";
    const std::size_t at = label->find(kSeparator);
    // The part before the first separator is dropped only if it holds an icon glyph, so a plain
    // "Grok · model" keeps its prefix. Later separators stay in the text.
    if (at != std::string::npos && has_icon_glyph(std::string_view(*label).substr(0, at))) {
      out = label->substr(at + kSeparator.size());
    } else {
      out = *label;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// An account is named only while it exists, is enabled and is ready. Otherwise the label falls
// through to the provider, although selected_account stays set.
std::string current_model_label(const AgentPanel& panel, std::string_view xai_model) {
  if (panel.selected_account) {
    const std::optional<Account> account = find_account(panel.accounts, panel.selected_account->account_id);
    if (account && account->enabled && account_ready_now(panel, account->id)) {
      return account->label + " \xC2\xB7 " + panel.selected_account->model;
    }
  }
  switch (panel.provider) {
    case SubscriptionProvider::Grok:
      return "Grok \xC2\xB7 " + std::string(xai_model);
    case SubscriptionProvider::Codex:
      return "Codex \xC2\xB7 " + short_gpt_model_label(panel.codex_model);
    case SubscriptionProvider::Copilot:
      break;
  }
  if (panel.copilot_model == "auto") {
    // With "auto" the session's model label, when there is one, shows which model was picked.
    if (panel.session.model_label) return "Copilot \xC2\xB7 auto -> " + *panel.session.model_label;
    return "Copilot \xC2\xB7 auto";
  }
  return "Copilot \xC2\xB7 " + panel.copilot_model;
}

std::string summary_model_value(AgentPanel& panel, std::string_view xai_model) {
  if (!has_connected_model(panel)) return "-";
  return ellipsize_middle(current_model_label(panel, xai_model), 14);
}

std::string summary_effort_value(const AgentPanel& panel, std::string_view xai_model) {
  if (!effort_supported(panel, xai_model)) return "-";
  return ellipsize_end(effort_entry(panel.reasoning_effort).label, 10);
}

// Follows the same account rule as current_model_label but returns title and model apart. Codex
// adds the effort here, while Copilot's "auto" is shown unresolved.
RouteHeader menu_route_header(const AgentPanel& panel, std::string_view grok_model) {
  if (panel.selected_account) {
    const std::optional<Account> account = find_account(panel.accounts, panel.selected_account->account_id);
    if (account && account->enabled && account_ready_now(panel, account->id)) {
      return {account->label, panel.selected_account->model};
    }
  }
  switch (panel.provider) {
    case SubscriptionProvider::Grok:
      return {"Grok", std::string(grok_model)};
    case SubscriptionProvider::Codex:
      return {"Codex", short_gpt_model_label(panel.codex_model) + " \xC2\xB7 " +
                           std::string(effort_label(panel.reasoning_effort))};
    case SubscriptionProvider::Copilot:
      break;
  }
  return {"Copilot", panel.copilot_model};
}

// Texture coordinates (left, top, right, bottom) of the largest centred square. For 200 by 100,
// cut is (1 - 0.5) * 0.5 = 0.25, giving {0.25, 0, 0.75, 1}. An image without a size gets the full
// range, which avoids dividing by zero.
std::array<float, 4> centred_square_uv(float width, float height) {
  if (width <= 0 || height <= 0) return {0, 0, 1, 1};
  if (width > height) {
    const float cut = (1.0f - height / width) * 0.5f;
    return {cut, 0, 1.0f - cut, 1};
  }
  const float cut = (1.0f - width / height) * 0.5f;
  return {0, cut, 1, 1.0f - cut};
}

// ---- model menu ---------------------------------------------------------------

ModelConnections model_connections(const AgentPanel& panel) {
  ModelConnections c;
  if (panel.connections) {
    c.grok = panel.connections->grok_signed_in;
    c.grok_account = panel.connections->grok_account;
    c.codex = panel.connections->codex_signed_in;
    c.codex_account = panel.connections->codex_account;
    for (const AccountReadiness& a : panel.connections->accounts) {
      // Accounts must be both ready and enabled, so later code can use this list without checking
      // again.
      if (a.ready && a.account.enabled) c.usable_accounts.push_back(a.account);
    }
  }
  // Comes from the panel itself, so GitHub can count as connected before the first connection
  // snapshot arrives.
  c.gh_user = panel.gh_account;
  return c;
}

void repair_model_choices(AgentPanel& panel, std::string& grok_model) {
  const std::vector<std::string>& grok = panel.grok_models;
  // With no Grok list to check against, any id that isn't blank is kept. Once a list exists, the
  // id must be in it.
  const bool keep_grok = (!trim_unicode(grok_model).empty() && grok.empty()) ||
                         std::find(grok.begin(), grok.end(), grok_model) != grok.end();
  if (!keep_grok) grok_model = grok.empty() ? "grok-build" : grok.front();

  const std::vector<std::string>& codex = codex_list(panel);
  // Being listed isn't enough: an unsupported model is replaced even if the list has it, and the
  // search below skips unsupported ones for the same reason.
  const bool keep_codex = !is_unsupported_codex_model(panel.codex_model) &&
                          std::find(codex.begin(), codex.end(), panel.codex_model) != codex.end();
  if (!keep_codex) {
    auto usable = std::find_if(codex.begin(), codex.end(),
                               [](const std::string& m) { return !is_unsupported_codex_model(m); });
    panel.codex_model = usable != codex.end() ? *usable : std::string(kDefaultCodexModel);
    save_choice_on_job(panel, "codex-model", [m = panel.codex_model] { save_codex_model(m); });
  }

  const auto& copilot = panel.copilot_models;
  const bool keep_copilot = std::any_of(copilot.begin(), copilot.end(),
                                        [&](const CopilotModel& m) { return m.id == panel.copilot_model; });
  if (!keep_copilot) {
    panel.copilot_model = copilot.empty() ? std::string(kDefaultCopilotModel) : copilot.front().id;
    save_choice_on_job(panel, "copilot-model", [m = panel.copilot_model] { save_copilot_model(m); });
  }
}

// Returns true when it changed the provider or selected an account. A selected account is left
// alone, even one that isn't ready.
bool move_off_disconnected_provider(AgentPanel& panel, const ModelConnections& c) {
  if (panel.selected_account) return false;
  const SubscriptionProvider before = panel.provider;
  std::optional<SubscriptionProvider> to;
  // Set when neither Grok nor Codex can take over. With Grok chosen and only GitHub connected,
  // both tests fail and the block after the switch moves to Copilot; without GitHub, an account is
  // tried.
  bool last_resort = false;
  switch (panel.provider) {
    case SubscriptionProvider::Codex:
      if (!c.codex) {
        if (c.grok) {
          to = SubscriptionProvider::Grok;
        } else {
          last_resort = true;
        }
      }
      break;
    case SubscriptionProvider::Copilot:
      if (!c.gh_user) {
        if (c.grok) {
          to = SubscriptionProvider::Grok;
        } else if (c.codex) {
          to = SubscriptionProvider::Codex;
        } else {
          last_resort = true;
        }
      }
      break;
    case SubscriptionProvider::Grok:
      if (!c.grok) {
        if (c.codex) {
          to = SubscriptionProvider::Codex;
        } else {
          last_resort = true;
        }
      }
      break;
  }
  if (last_resort) {
    if (c.gh_user) {
      to = SubscriptionProvider::Copilot;
    } else {
      // Only the first usable account is offered, and only with a model.
      if (!c.usable_accounts.empty()) {
        const Account& a = c.usable_accounts.front();
        if (std::optional<std::string> model = first_account_model(a)) {
          // The provider keeps its old value here, as the selection alone decides the route.
          panel.selected_account = AccountSelection{a.id, *model};
          save_selection(panel);
          return true;
        }
      }
    }
  }
  // `to` is empty when the current provider is still connected or when nothing else could take
  // over.
  if (!to || *to == before) return false;
  panel.provider = *to;
  save_provider(panel);
  return true;
}

void start_due_model_refreshes(AgentPanel& panel, const PanelGui& gui, const ModelConnections& c) {
  if (c.grok && !panel.grok_models_fetched && !panel.grok_refreshing) refresh_grok_models(panel, gui);
  // copilot_status doubles as the "already done" mark: once it holds any text, no refresh starts
  // from here.
  if (c.gh_user && !panel.copilot_status && !panel.copilot_refreshing) refresh_copilot_models(panel, gui);
}

std::string copilot_cost_tag(const CopilotModel& model) {
  // Both prices are needed for the pair: 1.25 and 10 give "1.25/10 cr/M". With either one absent,
  // the model's cost text is used.
  if (model.input_price && model.output_price) {
    return format_price(*model.input_price) + "/" + format_price(*model.output_price) + " cr/M";
  }
  return model.cost + " credits";
}

// Builds one section per connected source, providers first and then accounts. The keys "grok",
// "codex" and "copilot" must match those in current_model_choice and choose_model_entry; an
// account's key is its id.
std::vector<ModelMenuSection> model_menu_sections(const AgentPanel& panel, const ModelConnections& c) {
  std::vector<ModelMenuSection> sections;
  if (c.grok) {
    ModelMenuSection s{"grok", "Grok", std::nullopt, {}, "Refresh models from your xAI account"};
    if (panel.grok_status && !panel.grok_status->empty()) {
      s.subtitle = panel.grok_status;
    } else {
      s.subtitle = c.grok_account;
    }
    const std::vector<std::string> ids =
        panel.grok_models.empty() ? builtin_grok_models() : panel.grok_models;
    for (const std::string& id : ids) s.models.push_back({id, id, ""});
    sections.push_back(std::move(s));
  }
  if (c.codex) {
    ModelMenuSection s{"codex", "Codex", c.codex_account, {}, std::nullopt};
    for (const std::string& id : codex_list(panel))
      s.models.push_back({id, short_gpt_model_label(id), "plan"});
    sections.push_back(std::move(s));
  }
  if (c.gh_user) {
    ModelMenuSection s{"copilot",
                       "Copilot",
                       panel.copilot_status.value_or("GitHub Copilot"),
                       {},
                       "Refresh models from GitHub Copilot"};
    for (const CopilotModel& m : panel.copilot_models)
      s.models.push_back({m.id, m.name, copilot_cost_tag(m)});
    sections.push_back(std::move(s));
  }
  for (const Account& a : c.usable_accounts) {
    ModelMenuSection s{a.id, a.label, std::nullopt, {}, std::nullopt};
    // Mirrors first_account_model: listed models first, then the default. An account with neither
    // still gets a section, with no entries.
    if (!a.models.empty()) {
      for (const std::string& id : a.models) s.models.push_back({id, id, ""});
    } else if (a.default_model) {
      s.models.push_back({*a.default_model, *a.default_model, ""});
    }
    sections.push_back(std::move(s));
  }
  return sections;
}

// Returns section key and model id. Unlike current_model_label, it reports a selected account
// without asking whether it is ready.
std::pair<std::string, std::string> current_model_choice(const AgentPanel& panel,
                                                         std::string_view grok_model) {
  if (panel.selected_account) return {panel.selected_account->account_id, panel.selected_account->model};
  switch (panel.provider) {
    case SubscriptionProvider::Grok:
      return {"grok", std::string(grok_model)};
    case SubscriptionProvider::Codex:
      return {"codex", panel.codex_model};
    case SubscriptionProvider::Copilot:
      break;
  }
  return {"copilot", panel.copilot_model};
}

std::string shown_model_tab(const AgentPanel& panel, const std::vector<ModelMenuSection>& sections,
                            std::string_view grok_model) {
  if (sections.empty()) return {};
  // The tab last opened wins over the current choice. If its section is gone, say after signing
  // out, the first section is shown and model_tab is left as it was.
  const std::string wanted = panel.model_tab.value_or(current_model_choice(panel, grok_model).first);
  for (const ModelMenuSection& s : sections) {
    if (s.key == wanted) return wanted;
  }
  return sections.front().key;
}

std::vector<ModelSearchHit> search_model_entries(const std::vector<ModelMenuSection>& sections,
                                            std::string_view search) {
  const std::string needle = ascii_lowered(trim_unicode(search));
  std::vector<ModelSearchHit> hits;
  // A blank search gives no hits rather than every model.
  if (needle.empty()) return hits;
  for (const ModelMenuSection& s : sections) {
    for (const ModelMenuEntry& e : s.models) {
      if (ascii_lowered(e.label).find(needle) != std::string::npos ||
          ascii_lowered(e.id).find(needle) != std::string::npos) {
        // Hits point into `sections`, so that vector must outlive them and stay unchanged while
        // they are in use.
        hits.push_back({&s, &e});
      }
    }
  }
  return hits;
}

float model_list_height(std::size_t rows, bool tall, float window_height) {
  const float limit = tall ? std::clamp(window_height - 300.0f, 360.0f, 620.0f) : 280.0f;
  // At least one row is counted, so an empty list is still 28 + 12 = 40 high. Ten rows need 292
  // and are cut to 280 when not tall; a tall list in an 800-high window may reach 500.
  const float height = static_cast<float>(std::max<std::size_t>(rows, 1)) * 28.0f + 12.0f;
  return std::max(std::min(height, limit), 36.0f);
}

// Applies a pick from the menu. Returns true when the model takes an effort and the effort menu
// was opened for it, false when no further step follows.
bool choose_model_entry(AgentPanel& panel, std::string& grok_model, const std::string& key,
                        const std::string& id) {
  panel.model_tab = key;
  panel.phone_effort_signature.reset();
  bool takes_effort = false;
  if (key == "copilot" || key == "codex" || key == "grok") {
    if (key == "copilot") {
      panel.copilot_model = id;
      save_choice_on_job(panel, "copilot-model", [id] { save_copilot_model(id); });
      panel.provider = SubscriptionProvider::Copilot;
    } else if (key == "codex") {
      panel.codex_model = id;
      save_choice_on_job(panel, "codex-model", [id] { save_codex_model(id); });
      panel.provider = SubscriptionProvider::Codex;
      takes_effort = true;
    } else {
      grok_model = id;
      panel.provider = SubscriptionProvider::Grok;
      takes_effort = grok_accepts_reasoning_effort(id);
    }
    save_provider(panel);
    // The account must be cleared, as it takes precedence over the provider and would otherwise
    // hide the model just picked.
    panel.selected_account.reset();
    save_selection(panel);
  } else {
    // The provider isn't touched, so the labels have one to fall back on when the account isn't
    // ready.
    panel.selected_account = AccountSelection{key, id};
    save_selection(panel);
  }
  panel.model_search.clear();
  // From here on the provider is Codex or Grok and already set, which repair_effort relies on to
  // check the effort against the new provider's list before the menu opens.
  if (!takes_effort) return false;
  (void)repair_effort(panel);
  panel.run_settings_menu = static_cast<std::uint8_t>(RunSettingsMenu::Effort);
  return true;
}

}  // namespace mossvane
