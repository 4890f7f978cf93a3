/*
 * Checks the run settings logic by setting panel fields by hand, calling one function and
 * comparing the choice left in memory. Where a choice is also saved, its file is compared too.
 * Memory changes before the call returns, while files are written by jobs on the panel's runtime,
 * so file checks poll through file_text_once. Tests on the fixture share one panel whose runtime
 * is shut down at the end; table tests that build a panel for each row shut that one down
 * themselves.
 */
#include "agent_panel/run_settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "accounts/selected_account.hpp"
#include "agent_panel/composer.hpp"
#include "agent_panel/connections.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "providers/provider_choice.hpp"

namespace mossvane {
namespace {

// A file that cannot be opened reads as empty text, while a path that could not be worked out
// gives the marker text, so the two failures look different in a test's output.
std::string read_file(const std::optional<std::filesystem::path>& path) {
  if (!path) return "<no path>";
  std::ifstream in(*path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file's text once it reads `expected` (the jobs that write it run on
// the panel's runtime), or what it holds after a few seconds.
std::string file_text_once(const std::optional<std::filesystem::path>& path, const std::string& expected) {
  // The steady clock keeps the five second limit right even when the system time is changed during
  // the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string text = read_file(path);
  // On a timeout the last text read is returned instead of failing here, so the caller's EXPECT_EQ
  // prints what the file really held.
  while (text != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    text = read_file(path);
  }
  return text;
}

// Holds a panel and a configuration sandbox for one test. The destructor settles the panel while
// the members still exist, so no job touches them once they are gone.
class RunSettings : public ::testing::Test {
 protected:
  ~RunSettings() override { settle(); }
  // Waits for the choice files the panel's jobs write.
  void settle() {
    // The runtime may be null when no job was started. Resetting it makes a second call harmless,
    // as when a test settles and the destructor settles again.
    if (panel.runtime) panel.runtime->shutdown();
    panel.runtime.reset();
  }
  // Puts the account in both places the logic reads: the snapshot, with its ready flag, and the
  // panel's own list. A snapshot already there is kept, so sign-ins set earlier in the test
  // survive.
  void connect_account(const Account& account, bool ready = true) {
    if (!panel.connections) panel.connections = ConnectionSnapshot{};
    panel.connections->accounts.push_back({account, ready});
    panel.accounts.push_back(account);
  }

  // Declared before the panel, so it is destroyed after it.
  testing::ConfigSandbox sandbox;
  AgentPanel panel;
  std::string grok_model = "grok-4.6";
};

// Provider and label are fixed, which is why expected labels in these tests begin with "Work".
Account account(std::string id, std::vector<std::string> models, bool enabled = true) {
  Account a;
  a.id = std::move(id);
  a.provider = "openai";
  a.label = "Work";
  a.models = std::move(models);
  a.enabled = enabled;
  return a;
}

// The first write is held open by a promise while two more saves of the same file arrive. This
// proves both halves of the rule: saving returns at once, and of the waiting writes only the
// newest runs.
TEST_F(RunSettings, ASaveNeverWaitsForTheWriteInProgressAndTheNewestLandsLast) {
  std::mutex mu;
  std::vector<std::string> written;
  std::promise<void> started;
  std::promise<void> release;
  // The write is passed as a std::function, which needs a copyable callable; a plain future cannot
  // be copied, a shared one can.
  std::shared_future<void> released = release.get_future().share();
  // The returned closure owns its value but refers to the mutex and list of this test, so the jobs
  // must end before the test body does. The settle call below sees to that.
  auto write = [&](std::string value) {
    return [&, value] {
      std::lock_guard lock(mu);
      written.push_back(value);
    };
  };
  save_choice_on_job(panel, "test-choice", [&, released] {
    started.set_value();
    released.wait();
    write("first")();
  });
  // Without this wait the first write might itself still be queued, and the later saves could
  // replace it.
  started.get_future().wait();
  // The first write holds its file; the next saves come from another thread
  // so that one that waited would show here rather than hang the test.
  auto more = std::async(std::launch::async, [&] {
    save_choice_on_job(panel, "test-choice", write("second"));
    save_choice_on_job(panel, "test-choice", write("third"));
  });
  const bool returned = more.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Released whatever the result was, so a save that did block can finish and the test fails on
  // the expectation instead of hanging in the next wait.
  release.set_value();
  more.wait();
  EXPECT_TRUE(returned) << "a save waited for the write in progress";
  const auto written_now = [&] {
    std::lock_guard lock(mu);
    return written;
  };
  (void)testing::eventually([&] { return written_now().size() >= 2; });
  // The poll above stops at two entries; settling first lets an unexpected third write show up in
  // the comparison.
  settle();
  // "second" is absent because "third" replaced it while "first" still held the file.
  EXPECT_EQ(written_now(), (std::vector<std::string>{"first", "third"}));
}

TEST(FormatPrice, Table) {
  // The rows cover the three ranges: 15 has no decimals, 3.14159 keeps two and 0.1234 keeps three.
  // 2.5 would be "2.50" and 1 would be "1.00" before the trailing zeros go.
  const std::vector<std::pair<double, std::string>> rows = {
      {2.5, "2.5"}, {15.0, "15"},      {0.75, "0.75"}, {20, "20"},
      {1, "1"},     {0.1234, "0.123"}, {10, "10"},     {3.14159, "3.14"},
  };
  for (const auto& [price, text] : rows) EXPECT_EQ(format_price(price), text) << price;
  CopilotModel priced = copilot_model("m", "M", "g", "1", 2.5, 15);
  EXPECT_EQ(copilot_cost_tag(priced), "2.5/15 cr/M");
  // One missing price is enough to fall back to the cost text, although the output price of 15 is
  // still set.
  priced.input_price.reset();
  EXPECT_EQ(copilot_cost_tag(priced), "1 credits");
}

TEST(DisplayModelLabel, Table) {
  const std::string icon = "\xEE\x8A\x98";  // U+E298
  struct Row {
    std::optional<std::string> label;
    std::optional<std::string> resolved;
    std::optional<std::string> shown;
  };
  // A missing label shows nothing even with a resolved model. A resolved model is added after an
  // arrow only when it is not empty. A label that begins with the icon is reduced to the part
  // after the middle dot, and to nothing when that part is blank; one without the icon stays
  // whole, as in the "Work" row.
  const std::vector<Row> rows = {
      {std::nullopt, std::string("x"), std::nullopt},
      {std::string("Copilot auto"), std::string("gpt-5.4"), std::string("Copilot auto -> gpt-5.4")},
      {std::string("Copilot auto"), std::string(""), std::string("Copilot auto")},
      {icon + " Grok \xC2\xB7 grok-4.6", std::nullopt, std::string("grok-4.6")},
      {std::string("Work \xC2\xB7 gpt-5.5"), std::nullopt, std::string("Work \xC2\xB7 gpt-5.5")},
      {icon + " \xC2\xB7 ", std::nullopt, std::nullopt},
      {std::string(""), std::nullopt, std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(display_model_label(row.label, row.resolved), row.shown) << row.label.value_or("-");
}

TEST_F(RunSettings, CurrentModelLabel) {
  panel.provider = SubscriptionProvider::Copilot;
  panel.copilot_model = "auto";
  EXPECT_EQ(current_model_label(panel, grok_model), "Copilot \xC2\xB7 auto");
  // The session's model is shown only behind "auto", where it tells what the automatic choice
  // became. Once a concrete model is chosen below, the same session label is ignored.
  panel.session.model_label = "gpt-5.4";
  EXPECT_EQ(current_model_label(panel, grok_model), "Copilot \xC2\xB7 auto -> gpt-5.4");
  panel.copilot_model = "claude";
  EXPECT_EQ(current_model_label(panel, grok_model), "Copilot \xC2\xB7 claude");
  panel.provider = SubscriptionProvider::Grok;
  EXPECT_EQ(current_model_label(panel, grok_model), "Grok \xC2\xB7 grok-4.6");

  // A disabled account falls through to the provider; a usable one wins.
  connect_account(account("openai-1", {"gpt-5.5"}, false));
  panel.selected_account = AccountSelection{"openai-1", "gpt-5.5"};
  EXPECT_EQ(current_model_label(panel, grok_model), "Grok \xC2\xB7 grok-4.6");
  // Only the panel's own copy of the account is enabled here; the snapshot's copy stays disabled,
  // so the label is shown to follow panel.accounts.
  panel.accounts[0].enabled = true;
  EXPECT_EQ(current_model_label(panel, grok_model), "Work \xC2\xB7 gpt-5.5");
  // A route through an account takes no effort, so the summary shows a dash whatever effort is
  // stored.
  EXPECT_EQ(summary_effort_value(panel, grok_model), "-");
}

TEST_F(RunSettings, EffortFallbacksAreWrittenToTheChoiceFile) {
  panel.provider = SubscriptionProvider::Codex;
  panel.reasoning_effort = ReasoningEffort::Auto;
  EXPECT_TRUE(effort_supported(panel, grok_model));
  // Codex does not offer Auto, so the repair moves it to that provider's fallback, Medium.
  EXPECT_TRUE(repair_effort(panel));
  EXPECT_EQ(panel.reasoning_effort, ReasoningEffort::Medium);
  EXPECT_EQ(file_text_once(reasoning_effort_path(), "medium"), "medium");

  panel.provider = SubscriptionProvider::Grok;
  // The same stored effort can be valid for one provider and not for another: Grok has no XHigh
  // and falls back to Auto.
  panel.reasoning_effort = ReasoningEffort::XHigh;
  EXPECT_TRUE(repair_effort(panel));
  EXPECT_EQ(panel.reasoning_effort, ReasoningEffort::Auto);
  // Auto is on offer for Grok, so a second repair finds nothing to change and says so.
  EXPECT_FALSE(repair_effort(panel));
  // For Grok the answer depends on the model as well as the provider.
  EXPECT_FALSE(effort_supported(panel, "grok-build"));
  EXPECT_TRUE(effort_supported(panel, "grok-4.6"));
  EXPECT_EQ(effort_options(SubscriptionProvider::Grok).size(), 4u);
  EXPECT_EQ(effort_entry(effort_options(SubscriptionProvider::Grok)[1]).label, "Light");
  panel.provider = SubscriptionProvider::Copilot;
  EXPECT_FALSE(effort_supported(panel, grok_model));

  // Set by hand as if the phones had already been told; choosing an effort must clear it so that
  // they are told again.
  panel.phone_effort_signature = "medium";
  choose_effort(panel, ReasoningEffort::High);
  EXPECT_FALSE(panel.phone_effort_signature.has_value());
  EXPECT_EQ(file_text_once(reasoning_effort_path(), "high"), "high");
}

TEST_F(RunSettings, RepairsOfModelsTheListsNoLongerOffer) {
  panel.codex_model = "gpt-5.4";  // retired
  panel.copilot_model = "gone";
  // "grok-z" is not in this list, so the first listed model replaces it.
  panel.grok_models = {"grok-a", "grok-b"};
  grok_model = "grok-z";
  repair_model_choices(panel, grok_model);
  EXPECT_EQ(panel.codex_model, "gpt-6-astra");
  EXPECT_EQ(panel.copilot_model, "gpt-5.4");
  EXPECT_EQ(grok_model, "grok-a");
  EXPECT_EQ(file_text_once(codex_model_path(), "gpt-6-astra"), "gpt-6-astra");
  EXPECT_EQ(file_text_once(copilot_model_path(), "gpt-5.4"), "gpt-5.4");

  // An empty Grok list keeps any model that is not blank.
  panel.grok_models.clear();
  grok_model = "grok-custom";
  repair_model_choices(panel, grok_model);
  EXPECT_EQ(grok_model, "grok-custom");
  // Two spaces count as blank, and with no list to pick from the built-in id takes over.
  grok_model = "  ";
  repair_model_choices(panel, grok_model);
  EXPECT_EQ(grok_model, "grok-build");
}

// Runs the move from each provider with different connections and checks where it lands.
TEST_F(RunSettings, ProviderMoves) {
  struct Row {
    SubscriptionProvider from;
    bool grok, codex, gh;
    SubscriptionProvider to;
  };
  using P = SubscriptionProvider;
  // With several connections Grok is preferred to Codex, and Codex to Copilot, as the fourth and
  // fifth rows show. The last row checks that a connected provider is left alone.
  const std::vector<Row> rows = {
      {P::Codex, true, false, false, P::Grok},    {P::Codex, false, false, true, P::Copilot},
      {P::Copilot, false, true, false, P::Codex}, {P::Copilot, true, true, false, P::Grok},
      {P::Grok, false, true, true, P::Codex},     {P::Grok, false, false, true, P::Copilot},
      {P::Grok, true, false, false, P::Grok},
  };
  for (const Row& row : rows) {
    // A fresh panel for each row keeps an earlier move from leaking into the next. The fixture
    // settles only its own panel, hence the shutdown at the end of the loop.
    AgentPanel p;
    p.provider = row.from;
    ModelConnections c;
    c.grok = row.grok;
    c.codex = row.codex;
    if (row.gh) c.gh_user = "octo";
    (void)move_off_disconnected_provider(p, c);
    EXPECT_EQ(p.provider, row.to) << static_cast<int>(row.from);
    if (p.runtime) p.runtime->shutdown();
  }
}

TEST_F(RunSettings, OnlyAnApiAccountIsSelectedWithItsFirstModel) {
  connect_account(account("openai-1", {"gpt-5.5", "o3"}));
  panel.provider = SubscriptionProvider::Grok;
  const ModelConnections c = model_connections(panel);
  ASSERT_TRUE(c.any());
  EXPECT_TRUE(move_off_disconnected_provider(panel, c));
  EXPECT_EQ(panel.selected_account, (AccountSelection{"openai-1", "gpt-5.5"}));
  // Selecting an account leaves the provider as it was; the selection takes precedence over it.
  EXPECT_EQ(panel.provider, SubscriptionProvider::Grok);
  // The file holds the account id and the model separated by a tab.
  EXPECT_EQ(file_text_once(selected_account_path(), "openai-1\tgpt-5.5"), "openai-1\tgpt-5.5");
}

// The chip names the route a prompt sent now would take, as soon as the
// connection check reports, before the model menu was ever opened.
TEST_F(RunSettings, TheChipFollowsTheConnectionCheckWithoutOpeningTheMenu) {
  struct Row {
    const char* name;
    bool grok, codex, local_account;
    const char* chip_starts;
    bool selects_account;
  };
  // An account is selected only when neither sign-in is there. When the check finds nothing at
  // all, the provider stays and the chip still names it.
  const std::vector<Row> rows = {
      {"only a local account", false, false, true, "Work \xC2\xB7 qwen3", true},
      {"Grok and a local account", true, false, true, "Grok \xC2\xB7 grok-4.6", false},
      {"only a ChatGPT sign-in", false, true, false, "Codex \xC2\xB7 ", false},
      {"a check that found nothing", false, false, false, "Grok \xC2\xB7 grok-4.6", false},
  };
  for (const Row& row : rows) {
    AgentPanel p;
    p.provider = SubscriptionProvider::Grok;
    ConnectionSnapshot snap;
    snap.grok_signed_in = row.grok;
    snap.codex_signed_in = row.codex;
    if (row.local_account) {
      Account local = account("ollama-1", {"qwen3"});
      // Only the provider and address change; the label stays "Work", which is what the chip
      // shows.
      local.provider = "ollama";
      local.base_url = "http://127.0.0.1:11434/v1";
      snap.accounts.push_back({local, true});
      p.accounts.push_back(local);
    }
    // Sent through the results channel instead of being stored in the panel directly, so that
    // draining it also runs the steps that follow a finished check.
    ASSERT_TRUE(p.connection_results.sender.send(std::move(snap))) << row.name;
    ASSERT_TRUE(drain_connection_results(p, PanelGui{})) << row.name;
    const ComposerChip chip = composer_chip(p, grok_model, true, false);
    // Only the start is compared, because the model and any further text after it are not what
    // this test is about.
    EXPECT_TRUE(chip.full.starts_with(row.chip_starts)) << row.name << ": " << chip.full;
    EXPECT_EQ(p.selected_account.has_value(), row.selects_account) << row.name;
    if (p.runtime) p.runtime->shutdown();
  }
}

TEST_F(RunSettings, SectionsSearchAndHeights) {
  panel.connections = ConnectionSnapshot{};
  panel.connections->grok_signed_in = true;
  panel.connections->grok_account = "ada@example.com";
  panel.connections->codex_signed_in = true;
  panel.gh_account = "octo";
  panel.copilot_models = copilot_seed_models();
  panel.grok_models = {"grok-4.6", "grok-build"};
  // With no model list of its own, the account's default model becomes its single entry.
  Account solo = account("openai-1", {});
  solo.default_model = "solo";
  connect_account(solo);
  // Not ready, so it gets no section: the count below is four, not five.
  connect_account(account("cold", {"x"}), false);

  const std::vector<ModelMenuSection> sections = model_menu_sections(panel, model_connections(panel));
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].key, "grok");
  EXPECT_EQ(sections[0].subtitle, "ada@example.com");
  EXPECT_EQ(sections[1].models.size(), 5u);  // the built-in ChatGPT ids stand in
  EXPECT_EQ(sections[1].models[0].tag, "plan");
  EXPECT_EQ(sections[2].subtitle, "GitHub Copilot");
  EXPECT_EQ(sections[3].key, "openai-1");
  ASSERT_EQ(sections[3].models.size(), 1u);
  EXPECT_EQ(sections[3].models[0].id, "solo");

  EXPECT_EQ(shown_model_tab(panel, sections, grok_model), "grok");
  panel.model_tab = "openai-1";
  EXPECT_EQ(shown_model_tab(panel, sections, grok_model), "openai-1");
  // A remembered tab whose section no longer exists gives way to the tab of the current choice.
  panel.model_tab = "removed";
  EXPECT_EQ(shown_model_tab(panel, sections, grok_model), "grok");

  const auto hits = search_model_entries(sections, " 5.6 ");
  ASSERT_FALSE(hits.empty());
  for (const ModelSearchHit& h : hits) {
    EXPECT_TRUE(h.entry->id.find("5.6") != std::string::npos ||
                h.entry->label.find("5.6") != std::string::npos);
  }
  EXPECT_EQ(search_model_entries(sections, "GROK-BUILD").size(),
            search_model_entries(sections, "grok-build").size());
  EXPECT_TRUE(search_model_entries(sections, "nothing-like-this").empty());

  // No rows count as one: 1 × 28 + 12 = 40. Thirty rows would need 852, so the limit decides: 280
  // when compact, 1000 - 300 = 700 lowered to 620, and 500 - 300 = 200 raised to 360. Three rows
  // need 96 and stay below the limit.
  EXPECT_EQ(model_list_height(0, false, 800), 40.0f);
  EXPECT_EQ(model_list_height(30, false, 800), 280.0f);
  EXPECT_EQ(model_list_height(30, true, 1000), 620.0f);
  EXPECT_EQ(model_list_height(30, true, 500), 360.0f);
  EXPECT_EQ(model_list_height(3, true, 1000), 96.0f);
}

TEST_F(RunSettings, ChoosingAnEntry) {
  panel.provider = SubscriptionProvider::Codex;
  // Grok does not offer Ultra, so choosing a Grok model must repair the effort along with the
  // provider.
  panel.reasoning_effort = ReasoningEffort::Ultra;
  panel.model_search = "grok";
  EXPECT_TRUE(choose_model_entry(panel, grok_model, "grok", "grok-4.6"));
  EXPECT_EQ(grok_model, "grok-4.6");
  EXPECT_EQ(panel.provider, SubscriptionProvider::Grok);
  EXPECT_EQ(panel.reasoning_effort, ReasoningEffort::Auto);
  EXPECT_EQ(panel.run_settings_menu, static_cast<std::uint8_t>(RunSettingsMenu::Effort));
  EXPECT_TRUE(panel.model_search.empty());
  EXPECT_EQ(panel.model_tab, "grok");

  panel.run_settings_menu = 0;
  // An account's model takes no effort, so the popup stays where it is, and the provider
  // underneath is kept.
  EXPECT_FALSE(choose_model_entry(panel, grok_model, "openai-1", "o3"));
  EXPECT_EQ(panel.provider, SubscriptionProvider::Grok);
  EXPECT_EQ(panel.selected_account, (AccountSelection{"openai-1", "o3"}));
  EXPECT_EQ(panel.run_settings_menu, 0);

  // Choosing a provider's model drops the selected account; otherwise the account would go on
  // deciding the route.
  EXPECT_FALSE(choose_model_entry(panel, grok_model, "copilot", "claude"));
  EXPECT_FALSE(panel.selected_account.has_value());
  EXPECT_EQ(panel.provider, SubscriptionProvider::Copilot);
  EXPECT_EQ(file_text_once(active_provider_path(), "copilot"), "copilot");
  EXPECT_EQ(file_text_once(copilot_model_path(), "claude"), "claude");
  EXPECT_EQ(file_text_once(selected_account_path(), ""), "");
}

TEST_F(RunSettings, MenuRouteHeader) {
  panel.provider = SubscriptionProvider::Codex;
  panel.codex_model = "gpt-5.6-terra";
  panel.reasoning_effort = ReasoningEffort::XHigh;
  const RouteHeader codex = menu_route_header(panel, grok_model);
  EXPECT_EQ(codex.title, "Codex");
  // The expected text is built with the same shortening function, so this checks how the parts are
  // joined and not the short name itself.
  EXPECT_EQ(codex.subtitle, short_gpt_model_label("gpt-5.6-terra") + " \xC2\xB7 Extra High");
  // A disabled account no longer titles the header.
  connect_account(account("openai-1", {"o3"}, false));
  panel.selected_account = AccountSelection{"openai-1", "o3"};
  EXPECT_EQ(menu_route_header(panel, grok_model).title, "Codex");
  panel.accounts[0].enabled = true;
  EXPECT_EQ(menu_route_header(panel, grok_model).title, "Work");
  EXPECT_EQ(menu_route_header(panel, grok_model).subtitle, "o3");

  // The centred square of a 200 by 100 image is 100 wide, so u runs from 50/200 to 150/200 and v
  // covers the full height. The 50 by 100 image below is cut the same way in v.
  const auto wide = centred_square_uv(200, 100);
  EXPECT_FLOAT_EQ(wide[0], 0.25f);
  EXPECT_FLOAT_EQ(wide[2], 0.75f);
  EXPECT_FLOAT_EQ(wide[1], 0.0f);
  EXPECT_FLOAT_EQ(wide[3], 1.0f);
  const auto tall = centred_square_uv(50, 100);
  EXPECT_FLOAT_EQ(tall[1], 0.25f);
  EXPECT_FLOAT_EQ(tall[3], 0.75f);
}

}  // namespace
}  // namespace mossvane
