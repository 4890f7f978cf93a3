/*
 * Draws the account manager with Dear ImGui, one frame per call of show_account_manager, inside a
 * window the caller has open. The sidebar writes the selected provider into the AccountManager and
 * the page beside it, drawn afterwards, reads it. Pages for keys and local servers edit the
 * manager's form in place and start their work through the jobs in the environment. Subscription
 * pages carry out no sign-in themselves: they return an action, which travels up in the
 * AccountManagerFrame with the close request for the caller to act on.
 */
#include "account_manager/view.hpp"

#include <imgui.h>

#include <algorithm>
#include <string_view>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Widths in pixels. The page width is an upper limit, since show_account_manager narrows the page
// when the window leaves less; the other two are used as they are.
constexpr float kSidebarWidth = 220.0f;
constexpr float kPageWidth = 520.0f;
constexpr float kFieldWidth = 340.0f;

Rgba level_colour(StatusLevel level) {
  switch (level) {
    case StatusLevel::Green:
      return widget_colours().signals.done;
    case StatusLevel::Amber:
      return widget_colours().signals.live;
    // Grey leaves the switch for the shared return, which also covers a value outside the enum.
    // Without a default case, compilers can warn when a level is added and not handled.
    case StatusLevel::Grey:
      break;
  }
  return widget_colours().signals.muted;
}

// Adds a vertical gap of `h`. ImGui puts ItemSpacing.y after the Dummy, so that much is taken off
// first: with a spacing of 4, space(12) makes a Dummy 8 high. A gap smaller than the spacing still
// costs the full spacing, as the Dummy cannot go below zero.
void space(float h) { ImGui::Dummy(ImVec2(0, std::max(h - ImGui::GetStyle().ItemSpacing.y, 0.0f))); }

// Draws wrapped text in `colour`. A `size` of 0 keeps the current font and scale; a positive one
// switches to the text font and scales the window's font to reach that pixel size, so 12 with a
// font of 15 gives a scale of 0.8.
void text(std::string_view t, Rgba colour, float size = 0) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImFont* font = widget_fonts().text != nullptr ? widget_fonts().text : ImGui::GetFont();
  if (size > 0) {
    ImGui::PushFont(font);
    ImGui::SetWindowFontScale(size / font->FontSize);
  }
  // The view may lack a terminating zero and may hold percent signs, so it is passed with its
  // length as an argument and never as the format.
  ImGui::TextWrapped("%.*s", static_cast<int>(t.size()), t.data());
  if (size > 0) {
    // The scale belongs to the window, not to the font stack, so it has to be put back by hand or
    // all later text in the window would keep it. It goes back to 1, so a caller's own scale would
    // not survive a sized text.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
  }
  ImGui::PopStyleColor();
}
void weak(std::string_view t) { text(t, widget_colours().weak_text); }
void small_weak(std::string_view t) { text(t, widget_colours().weak_text, 12.0f); }
void strong(std::string_view t) { text(t, widget_colours().strong_text); }

std::string icon_label(char32_t icon, std::string_view rest) {
  return glyph_text(icon) + "  " + std::string(rest);
}

// A button noted under `probe` for view tests.
bool button(const std::string& label, std::string_view probe, bool enabled = true) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label.c_str());
  // The probe notes ImGui's last item, so it has to come directly after the button. Callers also
  // rely on the button still being the last item when they test for hovering to show a tooltip.
  probe_last_item(probe);
  if (!enabled) ImGui::EndDisabled();
  if (enabled && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return clicked && enabled;
}

// An ImGui text field that edits a std::string in place. Returns true when the text changed or,
// with EnterReturnsTrue among the flags, when Enter is pressed.
bool input(const char* id, const char* hint, std::string& value, float width, ImGuiInputTextFlags flags = 0) {
  ImGui::SetNextItemWidth(width);
  // ImGui writes straight into the string's storage, so it is told the capacity plus one for the
  // terminating zero. When the text outgrows that, the resize callback gets `&value` to enlarge
  // the string; without it typing would stop at the current capacity.
  const bool changed =
      ImGui::InputTextWithHint(id, hint, value.data(), value.capacity() + 1,
                               flags | ImGuiInputTextFlags_CallbackResize, resize_string, &value);
  probe_last_item(id);
  return changed;
}

void dot(ImVec2 centre, float radius, Rgba colour) {
  ImGui::GetWindowDrawList()->AddCircleFilled(centre, radius, im_colour(colour), 12);
}

// A box around `body` with inner margins, filled with the card colour when
// `filled`, as wide as the column.
void framed(float pad_x, float pad_y, bool filled, const std::function<void()>& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // The box must lie behind the body, yet its height is known only once the body is drawn. The
  // body therefore goes to channel 1 and the box to channel 0, and merging puts channel 0
  // underneath. ImGui does not support nested splits of one draw list, so `body` must not call
  // framed() again in the same window.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + pad_x, start.y + pad_y));
  ImGui::BeginGroup();
  // The wrap position is measured from the window's left edge including scroll, while `start` is
  // in screen coordinates, hence the conversion. With start at 100, width 500, padding 12, the
  // window at 90 and no scroll, text wraps at 498.
  ImGui::PushTextWrapPos(start.x + width - pad_x - ImGui::GetWindowPos().x + ImGui::GetScrollX());
  body();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // After EndGroup the whole group counts as the last item, so its rectangle gives the lower edge
  // of everything the body drew.
  const float bottom = ImGui::GetItemRectMax().y + pad_y;
  dl->ChannelsSetCurrent(0);
  const ImVec2 end(start.x + width, bottom);
  if (filled) dl->AddRectFilled(start, end, im_colour(widget_colours().card), 6.0f);
  dl->AddRect(start, end, im_colour(widget_colours().separator), 6.0f);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
  // An empty item of full width tells the layout how far the box reached, so the next widget
  // starts below its lower edge and not below the body's.
  ImGui::Dummy(ImVec2(width, 0));
}

// ---- sidebar ----------------------------------------------------------------

bool provider_row(const ProviderInfo& provider, StatusLevel level, bool selected) {
  // The button below has the same label in each row, so the provider id is pushed to keep the rows
  // apart for ImGui.
  ImGui::PushID(provider.id.c_str());
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight() + 10.0f;
  // ImGui asserts on an invisible button of zero width, which a squeezed sidebar could otherwise
  // produce.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The invisible button takes the clicks and reserves the space; what is seen is painted over its
  // rectangle afterwards through the draw list, which does not move the layout cursor.
  const bool clicked = ImGui::InvisibleButton("##provider_row", ImVec2(w, h));
  probe_last_item(provider.label);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(pos.x + w, pos.y + h);
  if (hovered) {
    dl->AddRectFilled(pos, end, im_colour(widget_colours().hovered_fill), 4.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  if (selected) dl->AddRect(pos, end, im_colour(widget_colours().accent), 4.0f, 0, 1.5f);
  // The dot's centre is 12.5 from the left edge, in a slot 9 wide after a margin of 8. The label
  // starts 6 past that slot, at 23, and 5 down, which centres it as the row is one text line plus
  // 10 high.
  dot(ImVec2(pos.x + 8.0f + 4.5f, pos.y + h * 0.5f), 3.5f, level_colour(level));
  dl->AddText(ImVec2(pos.x + 8.0f + 9.0f + 6.0f, pos.y + 5.0f), im_colour(widget_colours().text),
              provider.label.c_str());
  ImGui::PopID();
  return clicked;
}

void draw_provider_sidebar(AccountManager& m, const SubscriptionStatus& subs) {
  // An empty selection stands for the overview, so this entry is highlighted when no provider is
  // chosen and clicking it clears the choice.
  if (ImGui::Selectable(icon_label(0xE2C2, "Overview").c_str(), !m.selected_provider))
    m.selected_provider.reset();
  probe_last_item("Overview");
  const std::pair<const char*, AccountMode> sections[] = {{"SUBSCRIPTIONS", AccountMode::Subscription},
                                                          {"API KEYS", AccountMode::ApiKey},
                                                          {"LOCAL", AccountMode::Local}};
  for (const auto& [caption, mode] : sections) {
    space(8);
    small_weak(caption);
    // Tightens the vertical gap between the provider rows only. It is popped before the next
    // caption, because space() works from the current spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1.0f));
    for (const ProviderInfo* p : providers_in_section(mode)) {
      if (provider_row(*p, provider_row_status(m, *p, subs), m.selected_provider == p->id))
        m.selected_provider = p->id;
    }
    ImGui::PopStyleVar();
  }
}

// ---- overview -----------------------------------------------------------------

void draw_overview(const AccountManager& m, const SubscriptionStatus& subs) {
  text("Set up your models", widget_colours().strong_text, 16.0f);
  space(2);
  weak(
      "Mossvane reaches models three ways. Choose a provider on the left to connect it \xE2\x80\x94 whatever "
      "you "
      "set up becomes selectable in the agent panel's model picker.");
  space(12);
  struct Card {
    char32_t icon;
    const char* title;
    const char* description;
  };
  const Card cards[] = {
      {0xE1D2, "Subscriptions",
       "Use a plan you already pay for \xE2\x80\x94 ChatGPT (Codex), GitHub Copilot, or xAI Grok. Sign in "
       "once; no "
       "per-token cost."},
      {0xE2D6, "API keys",
       "Bring your own key \xE2\x80\x94 Anthropic, OpenAI, Google, OpenRouter, and more. Pay-per-token; keys "
       "stay in "
       "your OS keychain. After pasting a key, use Test connection to pull the live model list (no app "
       "update when "
       "a provider ships a new model)."},
      {0xE2A0, "Local models",
       "Point at Ollama (localhost:11434/v1), LM Studio (localhost:1234/v1), or any OpenAI-compatible "
       "server. Test "
       "connection discovers installed models."},
  };
  for (const Card& card : cards) {
    // The body runs inside framed(), before the loop moves on, so capturing `card` by reference is
    // sound.
    framed(12, 10, true, [&] {
      text(glyph_text(card.icon), widget_colours().text, 18.0f);
      ImGui::SameLine(0, 4);
      // The group makes title and description one block beside the icon; without it the
      // description would return to the left edge under the icon.
      ImGui::BeginGroup();
      strong(card.title);
      weak(card.description);
      ImGui::EndGroup();
    });
    space(6);
  }
  space(8);
  weak(glyph_text(0xE2CE) + "  " + overview_summary(overview_counts(m, subs)));
}

// ---- subscription pages -----------------------------------------------------

void status_card(std::string_view status_text, StatusLevel level) {
  framed(6, 6, false, [&] {
    // The position is taken before the Dummy moves the cursor. The Dummy reserves a slot 10 wide
    // and one line high, and the dot is painted at its middle.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(10, ImGui::GetTextLineHeight()));
    dot(ImVec2(pos.x + 5.0f, pos.y + ImGui::GetTextLineHeight() * 0.5f), 4.0f, level_colour(level));
    ImGui::SameLine();
    text(status_text, widget_colours().text);
  });
}

// Shows the sign-in state and the buttons for one subscription provider, and returns what was
// pressed, or None. An id other than grok or chatgpt falls to the last branch, which is written
// for Copilot, both for the status and for the buttons; a new subscription provider needs a branch
// in each chain.
ProviderAuthAction draw_subscription_page(const ProviderInfo& p, const SubscriptionStatus& subs,
                                          const AccountManagerEnv& env) {
  ProviderAuthAction action = ProviderAuthAction::None;
  std::string status;
  StatusLevel level = StatusLevel::Grey;
  if (p.id == "grok") {
    // A sign-in in progress is tested before the stored session, so signing in again shows
    // progress and not the expired text. The dot stays green meanwhile if an unexpired session is
    // still held.
    if (subs.signing_in == "grok") {
      status = "Completing Grok sign-in...";
      level = subs.grok && !subs.grok_expired ? StatusLevel::Green : StatusLevel::Amber;
    } else if (subs.grok && subs.grok_expired) {
      status = "Session expired - " + *subs.grok;
      level = StatusLevel::Amber;
    } else if (subs.grok) {
      status = *subs.grok;
      level = StatusLevel::Green;
    } else {
      status = "Not signed in";
    }
  } else if (p.id == "chatgpt") {
    status = subs.codex.value_or("Not signed in");
    level = subs.codex ? StatusLevel::Green : StatusLevel::Grey;
  } else {
    if (subs.copilot) {
      status = "via GitHub @" + *subs.copilot;
      level = StatusLevel::Green;
    } else {
      status = subs.gh_available ? "Connect GitHub to enable" : "GitHub CLI (gh) not installed";
    }
  }
  status_card(status, level);
  if (subs.message) {
    // Failures are told from other messages by this prefix alone, so a change to the wording where
    // the message is made would lose the highlight here.
    if (subs.message->starts_with("Sign-in failed:")) {
      text(*subs.message, widget_colours().signals.live);
    } else {
      weak(*subs.message);
    }
  }
  space(8);
  auto open = [&](const std::string& url) {
    if (env.open_url && url.starts_with("https://")) env.open_url(url);
  };
  if (p.id == "grok") {
    // While the browser sign-in is pending no Grok button is drawn, so neither a second sign-in
    // nor a disconnect can be asked for from this page.
    if (subs.signing_in == "grok") {
      small_weak("Waiting for xAI to finish the browser sign-in...");
    } else if (subs.grok) {
      if (button(icon_label(0xE628, "Check usage"), "Check usage")) open(env.grok_usage_url);
      if (ImGui::IsItemHovered()) {
        show_tooltip(
            "Opens your Grok subscription usage page in the browser, which shows how much of your plan is "
            "left.\n"
            "Mossvane cannot read it itself: the page sits behind your web login, not the API token.");
      }
      ImGui::SameLine();
      if (button(icon_label(0xE42A, "Disconnect"), "Disconnect")) action = ProviderAuthAction::SignOutGrok;
      // An expired session still counts as signed in, so signing in again is offered next to
      // Disconnect and not in its place.
      if (subs.grok_expired) {
        ImGui::SameLine();
        if (button(icon_label(0xE094, "Re-sign in"), "Re-sign in")) action = ProviderAuthAction::SignInGrok;
      }
    } else if (button(icon_label(0xE428, "Sign in to Grok"), "Sign in to Grok")) {
      action = ProviderAuthAction::SignInGrok;
    }
  } else if (p.id == "chatgpt") {
    if (subs.codex) {
      if (button(icon_label(0xE42A, "Disconnect"), "Disconnect")) action = ProviderAuthAction::SignOutChatGpt;
    } else if (button(icon_label(0xE428, "Sign in with ChatGPT"), "Sign in with ChatGPT")) {
      action = ProviderAuthAction::SignInChatGpt;
    }
  } else {
    if (!subs.gh_available) {
      if (button(icon_label(0xE5DE, "Install GitHub CLI"), "Install GitHub CLI"))
        open(env.gh_cli_install_url);
    } else if (subs.copilot) {
      if (button(icon_label(0xE42A, "Disconnect GitHub"), "Disconnect GitHub")) {
        action = ProviderAuthAction::SignOutCopilot;
      }
    } else if (button(icon_label(0xE428, "Connect GitHub"), "Connect GitHub")) {
      action = ProviderAuthAction::SignInCopilot;
    }
    space(4);
    weak("Copilot model access rides on your GitHub sign-in.");
  }
  return action;
}

// ---- account form -------------------------------------------------------------

void draw_account_fields(AccountManager& m, const ProviderInfo& p) {
  AccountForm& form = m.form;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 4));
  // EndTable may be called only when BeginTable returned true, while the style variable is popped
  // in either case.
  if (ImGui::BeginTable("am-fields", 2)) {
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthStretch);
    auto row = [](const char* name) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      // Lowers the name to the height of the text inside the input field, which is framed and so
      // sits a little further down.
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(name);
      ImGui::TableSetColumnIndex(1);
    };
    row("Label");
    input("##am_label", "A name you'll recognize", form.label, kFieldWidth);
    if (form_shows_api_key(p)) {
      row("API key");
      const bool stored = form_has_stored_key(m, p);
      // The hint shows only while the field is empty. For a stored key it is a fixed row of dots,
      // not the key or its length, so the field can stay empty and still tell that a key exists.
      input("##am_api_key",
            stored ? "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
                     "\xE2\x80\xA2 (stored \xE2\x80\x94 type to replace)"
                   : "Paste your API key",
            form.api_key, kFieldWidth, ImGuiInputTextFlags_Password);
      small_weak(stored ? "Stored securely in your OS keychain."
                        : "Stored in your OS keychain \xE2\x80\x94 never written to the repo.");
    }
    row(primary_mode(p) == AccountMode::Local ? "Server URL" : "Base URL");
    input("##am_base_url", "https://\xE2\x80\xA6", form.base_url, kFieldWidth);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void draw_test_connection(AccountManager& m, const AccountManagerEnv& env) {
  const std::string label =
      m.testing ? icon_label(0xEB44, "Testing\xE2\x80\xA6") : icon_label(0xEB5A, "Test connection");
  // Disabled while a test runs, so a second one cannot be started from here. The label changes
  // with the state but the probe name does not.
  if (button(label, "Test connection", !m.testing)) start_connection_test(m, env.jobs);
  if (m.status) {
    ImGui::SameLine();
    text(*m.status, m.status_is_error ? widget_colours().signals.live : widget_colours().signals.done);
    probe_last_item("status:" + *m.status);
  }
}

void draw_model_rows(AccountForm& form, const ProviderInfo& p, const std::vector<std::string>& rows) {
  // `rows` is the caller's own list, not form.models, so checking or unchecking a model can change
  // the form during the loop. Names also serve as ImGui ids, so they should be distinct.
  for (const std::string& model : rows) {
    ImGui::PushID(model.c_str());
    // The box is filled in from form.models anew each frame; the local flag only carries the click
    // to set_model_checked.
    bool checked = std::find(form.models.begin(), form.models.end(), model) != form.models.end();
    if (ImGui::Checkbox("##checked", &checked)) set_model_checked(form, model, checked);
    probe_last_item("check " + model);
    ImGui::SameLine();
    // A Selectable normally spans the whole line. It is limited to the width of its text so that
    // the tag fits after it and only the name reacts to clicks.
    if (ImGui::Selectable(model.c_str(), form.default_model == model, 0,
                          ImVec2(ImGui::CalcTextSize(model.c_str()).x, 0))) {
      (void)choose_default_model(form, model);
    }
    probe_last_item(model);
    if (ImGui::IsItemHovered())
      show_tooltip("Click a checked model to make it the default for this account");
    const std::string tag = model_row_tag(form, p, model);
    if (!tag.empty()) {
      ImGui::SameLine();
      text(tag, tag == "default" ? widget_colours().signals.done : widget_colours().weak_text, 12.0f);
    }
    ImGui::PopID();
  }
}

void draw_add_model_row(AccountForm& form) {
  const bool enter = input("##am_new_model", "Add model id (e.g. claude-\xE2\x80\xA6 or gpt-\xE2\x80\xA6)",
                           form.new_model_id, 260.0f, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine();
  // The button stands to the left of the || so that it is drawn even in the frame where Enter is
  // pressed. Enter calls add_model whatever can_add_model says.
  if (button(icon_label(0xE3D4, "Add"), "Add", can_add_model(form)) || enter) (void)add_model(form);
}

void draw_embeddings_section(AccountManager& m, const Account& account, const ManagerJobs& jobs) {
  strong("Use for \xE2\x80\x9Cremember when we\xE2\x80\xA6\xE2\x80\x9D embeddings");
  if (std::optional<std::string> model = embedding_active_model(m, account)) {
    draw_embedding_active(m, *model, jobs);
  } else {
    draw_embedding_choice(m, account, jobs);
  }
  weak(
      "Sharpens navigating to past work by loose description. OpenAI-compatible / local endpoints only; "
      "falls "
      "back to the built-in offline embedding if unreachable.");
}

void draw_form_page(AccountManager& m, const ProviderInfo& p, const AccountManagerEnv& env) {
  // Has to run before the form is read, since the selection may have just changed in the sidebar.
  sync_account_form(m);
  // Until the accounts are loaded and the form belongs to this provider, no fields are drawn;
  // otherwise typing would go into another provider's form.
  if (m.loading || m.form_provider != p.id) {
    weak("Loading accounts\xE2\x80\xA6");
    return;
  }
  draw_account_fields(m, p);
  space(8);
  draw_test_connection(m, env);
  space(8);
  strong("Models to expose in the agent panel");
  weak(
      "Seed names below are a fallback. Prefer Test connection \xE2\x80\x94 it pulls the live catalog from "
      "the "
      "provider (Anthropic `/v1/models`, OpenAI-compat `/models`) so new releases show up without an app "
      "update. "
      "You can also type any model id.");
  space(4);
  // Held as a separate list for the frame, so the rows stay put while draw_model_rows edits the
  // form.
  const std::vector<std::string> rows = model_rows(m.form, p);
  if (rows.empty()) {
    weak("No models yet \xE2\x80\x94 run Test connection, or type a model id below.");
  } else {
    const float row_h = ImGui::GetFrameHeightWithSpacing();
    // The list grows with its rows up to 150 and scrolls beyond that. With rows 23 high, 3 rows
    // take 73, while 10 would take 234 and are held to 150.
    const float height = std::min(150.0f, row_h * static_cast<float>(rows.size()) + 4.0f);
    // The provider id is part of the child's name, so each provider's list keeps its own scroll
    // position.
    ImGui::BeginChild(("am-models" + p.id).c_str(), ImVec2(0, height), false);
    draw_model_rows(m.form, p, rows);
    ImGui::EndChild();
  }
  space(6);
  draw_add_model_row(m.form);
  weak(
      "Tip: after pasting a key, click Test connection \xE2\x80\x94 new models are checked automatically. "
      "Then "
      "Save.");
  space(8);
  ImGui::Checkbox("Offer this account in the agent panel", &m.form.enabled);
  probe_last_item("Offer this account in the agent panel");
  // Looks for a saved account, as opposed to the form being edited. Without one there is nothing
  // to use for embeddings or to remove, so both parts are left out.
  const std::optional<Account> account = find_account_by_provider(m.accounts, p.id);
  if (account) {
    space(8);
    draw_embeddings_section(m, *account, env.jobs);
  }
  space(10);
  if (button(icon_label(0xE248, "Save"), "Save", !m.writing)) save_account_form(m, env.jobs);
  if (account) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().signals.live));
    // The click is kept until the colour has been popped, so the style stack is already balanced
    // when remove_account runs. Both buttons are disabled while a write is under way.
    const bool remove = button(icon_label(0xE4A6, "Remove"), "Remove", !m.writing);
    ImGui::PopStyleColor();
    if (remove) remove_account(m, env.jobs);
  }
}

ProviderAuthAction draw_provider_page(AccountManager& m, const SubscriptionStatus& subs,
                                      const AccountManagerEnv& env) {
  if (!m.selected_provider) {
    draw_overview(m, subs);
    return ProviderAuthAction::None;
  }
  const std::optional<ProviderInfo> p = provider_info(*m.selected_provider);
  // A selected id with no known provider leaves the page blank.
  if (!p) return ProviderAuthAction::None;
  text(p->label, widget_colours().strong_text, 15.0f);
  weak(p->blurb);
  space(8);
  // Only this path can return an action; the form page starts its work through env.jobs and the
  // function then returns None.
  if (primary_mode(*p) == AccountMode::Subscription) return draw_subscription_page(*p, subs, env);
  draw_form_page(m, *p, env);
  return ProviderAuthAction::None;
}

bool draw_manager_header() {
  text(icon_label(0xE2C8, "Account Manager"), widget_colours().strong_text, 17.0f);
  const float right = ImGui::GetWindowContentRegionMax().x;
  const std::string done = icon_label(0xE182, "Done");
  const float done_w = ImGui::CalcTextSize(done.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  // Offsets count from the window's left edge and are worked back from the right: with the edge at
  // 760, a spacing of 8 and a button 70 wide, Done starts at 656 and the cross at 734, in the 26
  // kept for it.
  ImGui::SameLine(right - 26.0f - ImGui::GetStyle().ItemSpacing.x - done_w);
  bool close = button(done, "Done");
  ImGui::SameLine(right - 26.0f);
  // The cross is called first so that it is drawn even when Done was clicked; the other way round,
  // the || would skip it for that frame.
  close = close_cross_button().clicked || close;
  probe_last_item("Close");
  return close;
}

}  // namespace

// Offers to use this account for embeddings. The model name lives in the manager's form, so it
// lasts between frames, and the button stays disabled until can_use_for_embeddings accepts it.
void draw_embedding_choice(AccountManager& manager, const Account& account, const ManagerJobs& jobs) {
  input("##am_embedding_model", "embedding model (e.g. text-embedding-3-small)", manager.form.embedding_model,
        220.0f);
  ImGui::SameLine();
  if (button("Use for embeddings", "Use for embeddings",
             can_use_for_embeddings(manager.form.embedding_model))) {
    use_account_for_embeddings(manager, account, jobs);
  }
}

void draw_embedding_active(AccountManager& manager, const std::string& model, const ManagerJobs& jobs) {
  text(icon_label(0xE182, "Active \xC2\xB7 ") + model, widget_colours().signals.done);
  ImGui::SameLine();
  if (ImGui::SmallButton("Stop using")) stop_account_embeddings(manager, jobs);
  probe_last_item("Stop using");
}

// Asked at the top, where it is seen whatever the form's scroll: Save may
// be below the fold.
void draw_unsaved_prompt(AccountManager& manager, const ManagerJobs& jobs) {
  // Takes up no room while there is nothing to ask, so the rest of the manager moves up.
  if (!manager.unsaved_prompt) return;
  text(unsaved_prompt_text(manager), widget_colours().signals.live);
  probe_last_item("Unsaved account changes");
  // Only saving waits for a write in progress; discarding and going on with editing remain
  // available.
  if (button(icon_label(0xE248, "Save and close"), "Save and close", !manager.writing))
    resolve_unsaved_close(manager, UnsavedChoice::SaveAndClose, jobs);
  ImGui::SameLine();
  if (button("Discard changes", "Discard changes"))
    resolve_unsaved_close(manager, UnsavedChoice::Discard, jobs);
  ImGui::SameLine();
  if (button("Keep editing", "Keep editing"))
    resolve_unsaved_close(manager, UnsavedChoice::KeepEditing, jobs);
  space(6);
}

// Draws one frame and returns what the user asked for. Closing is only reported in `frame.close`,
// and a subscription action only in `frame.action`; the caller carries them out.
AccountManagerFrame show_account_manager(AccountManager& manager, const SubscriptionStatus& subs,
                                         const AccountManagerEnv& env) {
  AccountManagerFrame frame;
  frame.close = draw_manager_header();
  draw_unsaved_prompt(manager, env.jobs);
  weak(
      "Connect subscriptions, add your own API keys, or point at local models. Anything you set up here "
      "becomes "
      "selectable in the agent panel.");
  space(8);
  // ImGui reads a child size of zero or less as relative to the remaining space, so the height is
  // kept at 1 or more.
  const float height = std::max(ImGui::GetContentRegionAvail().y, 1.0f);
  ImGui::BeginChild("##am_sidebar", ImVec2(kSidebarWidth, height), false);
  // Drawn before the page, so a provider clicked here is shown in the same frame.
  draw_provider_sidebar(manager, subs);
  ImGui::EndChild();
  ImGui::SameLine();
  // The page takes what the sidebar leaves: in a window narrower than the
  // manager's own width it narrows rather than running past the edge.
  const float page_width = std::min(kPageWidth, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  ImGui::BeginChild("##am_page", ImVec2(page_width, height), false);
  frame.action = draw_provider_page(manager, subs, env);
  ImGui::EndChild();
  return frame;
}

}  // namespace mossvane
