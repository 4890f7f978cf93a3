/*
 * Draws the Agents tab: the toolbar, the class defaults, a card for each agent and the lists of
 * premade and global personas to add from, plus the badge at the head of the agents page.
 * show_agents_tab first makes sure the state is loaded, then draws everything from it and gathers
 * what the operator pressed in one optional action. That action is applied after the last window
 * is drawn, so the roster does not change under the loops that walk it. Simple switches, such as
 * the reset question and Reload, are set in the state directly. Cards share their right edge
 * through g_card_right.
 */
#include "agents_tab/agents_tab_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "brain/skill_stats.hpp"
#include "portraits/avatar_uploads.hpp"
#include "roster/roster.hpp"
#include "widgets/agent_badges.hpp"
#include "widgets/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tinted_badge.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace aa = agents_action;

namespace {

constexpr Rgba kAgentsErrorRed = rgb(0xff, 0x6b, 0x6b);
constexpr Rgba kResetAmber = rgb(0xd8, 0xa2, 0x00);

// The probe name is given apart from the label, since many cards have a button labelled alike:
// "Edit" is probed as "Edit " and the agent's name.
bool tab_button(const std::string& label, const std::string& probe) {
  const bool clicked = ImGui::Button(label.c_str());
  probe_last_item(probe);
  return clicked;
}

// Does not set a wrap position, so the text wraps only where the caller has set one.
void coloured_text(Rgba colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

// Inside a card the text wraps at the card's inner edge, because TextWrapped keeps a wrap position
// already set; elsewhere it wraps at the window's.
void weak_wrapped(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}

std::optional<CachedTexture> cached(const std::optional<TextureRef>& ref) {
  if (!ref) return std::nullopt;
  return CachedTexture{texture_id(*ref), ref->width, ref->height};
}

// The right edge of the innermost card being drawn, in window coordinates
// (the card's items align to it).
float g_card_right = 0.0f;

// A rounded frame filled with the panel colour around what `body` draws,
// with a margin of 6 points.
template <class Body>
void card(const char* id, Body body) {
  // The body goes into channel 1 and the frame into channel 0, which the merge puts beneath. A
  // body must not split this window's draw list again, as splits do not nest. The former right
  // edge is put back at the end, so code after the card does not align to it.
  constexpr float kMargin = 6.0f;
  ImGui::PushID(id);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const float saved_right = g_card_right;
  // In window coordinates: a card at x 108 and 300 wide, in an unscrolled window at x 100, has its
  // inner edge at 108 + 300 - 6 - 100 = 302. card_right_on_screen turns that back into 402.
  g_card_right = top.x + width - kMargin - ImGui::GetWindowPos().x + ImGui::GetScrollX();
  // The frame is drawn behind the content once its height is known.
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(top.x + kMargin, top.y + kMargin));
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(g_card_right);
  body();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // EndGroup made the content the last item, so its rectangle gives the height the frame needs.
  const float bottom = ImGui::GetItemRectMax().y + kMargin;
  dl.ChannelsSetCurrent(0);
  dl.AddRectFilled(top, ImVec2(top.x + width, bottom), im_colour(widget_colours().card), 6.0f);
  dl.ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  // An item of no height that claims the card's full width and leaves the cursor below the frame,
  // which the drawing alone would not do.
  ImGui::Dummy(ImVec2(width, 0));
  g_card_right = saved_right;
  ImGui::PopID();
}

// The card's right edge on the screen.
float card_right_on_screen() { return ImGui::GetWindowPos().x - ImGui::GetScrollX() + g_card_right; }

// The circle's box of 18 and the gap of 4 are counted again where show_agent_roster_list measures
// a chip, so the sizes must change in both places.
void class_chip(const AgentClassConfig& config, AgentClass agent_class) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 centre(at.x + 9, at.y + 9);
  dl.AddCircleFilled(centre, 8.0f, im_colour(agent_colour_or_grey(config.color)));
  paint_text_centred(dl, nullptr, 11.0f, centre, IM_COL32_WHITE, sigil_glyph(config.sigil, agent_class));
  ImGui::Dummy(ImVec2(18, 18));
  ImGui::SameLine(0, 4);
  ImGui::TextUnformatted(config.display_name.c_str());
  probe_last_item("Class chip " + config.slug);
}

void toolbar(AgentsTabState& s, std::optional<AgentsTabAction>& action) {
  const std::string count = roster_count_text(s.roster.size());
  // Measured before the count is drawn, since drawing moves the cursor to the next line.
  const float label_end = ImGui::GetCursorPosX() + ImGui::CalcTextSize(count.c_str()).x;
  ImGui::TextUnformatted(count.c_str());
  probe_last_item("Agents count " + count);
  // From the right edge towards the left: Reload, New agent, Reset team;
  // on a row of their own when the sidebar is too narrow for the count.
  const ImGuiStyle& style = ImGui::GetStyle();
  auto width = [&](const char* label) { return ImGui::CalcTextSize(label).x + style.FramePadding.x * 2; };
  const float right = ImGui::GetWindowContentRegionMax().x;
  // The three buttons and two gaps as one block. With widths of 80, 80 and 50, a spacing of 8 and
  // a right edge at 300, the block is 226 wide and starts at 74, so it joins the count's row when
  // the count ends at 66 or before.
  const float all = width("Reset team") + width("New agent") + width("Reload") + style.ItemSpacing.x * 2;
  if (label_end + style.ItemSpacing.x <= right - all) ImGui::SameLine(right - all);
  // Only brings up the question below; the roster is replaced when that is confirmed.
  if (tab_button("Reset team", "Reset team")) s.reset_confirmation = true;
  if (ImGui::IsItemHovered()) show_tooltip("Replace the roster with the built-in default team");
  // Narrower still, the buttons wrap rather than run past the sidebar.
  same_line_if_fits(width("New agent"));
  if (tab_button("New agent", "New agent")) action = aa::NewAgent{};
  same_line_if_fits(width("Reload"));
  if (tab_button("Reload##agents", "Reload agents")) {
    // Nothing is read here. Both marks of what was loaded are cleared, and
    // ensure_agents_tab_loaded meets them empty in the next frame.
    s.loaded_root.reset();
    s.agents_file_time.reset();
  }
  if (s.reset_confirmation) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kResetAmber));
    // A wrap position of 0 means the window's right edge.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(
        "Replace the entire roster with the default team? Custom agents and run history are lost (avatars "
        "stay).");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (tab_button("Reset##team_confirm", "Confirm reset team")) {
      action = aa::ResetTeam{};
      s.reset_confirmation = false;
    }
    ImGui::SameLine();
    if (tab_button("Cancel##team_confirm", "Cancel reset team")) s.reset_confirmation = false;
  }
}

// The index `i` is the agent's place in the roster and is what Edit, Delete and Save to global
// pass on. It holds because the action is applied in the same frame, before the roster can change.
void agent_card(AgentsTabState& s, const AgentsTabFrame& frame, std::size_t i,
                std::optional<AgentsTabAction>& action) {
  const Agent& a = s.roster[i];
  const ChromeColours& c = widget_colours();
  const auto found = s.agent_stats.find(a.id);
  // An agent with no recorded stats gets default ones, so the card is drawn the same way.
  const AgentStats stats = found != s.agent_stats.end() ? found->second : AgentStats{};
  const auto icon = s.avatar_textures.find(a.id);
  // The card's buttons have the same labels for every agent; the agent's id keeps them apart.
  ImGui::PushID(a.id.c_str());
  card("##agent_card", [&] {
    const std::optional<TextureRef> picture =
        icon != s.avatar_textures.end() ? current_texture(frame, icon->second, "agent-avatar-" + a.id)
                                        : std::nullopt;
    draw_agent_sigil(a, cached(picture), 28.0f);
    ImGui::SameLine();
    const TierLabel tier = mastery_tier_label(stats.mastery_tier);
    // The tier's text is a view, so it is measured by its begin and end rather than as a
    // zero-terminated string.
    const float tier_w = ImGui::CalcTextSize(tier.text.data(), tier.text.data() + tier.text.size()).x;
    // The tier keeps the card's right end while the name fits beside it;
    // in a narrower card it goes under the name.
    if (fits_before_control(a.display_name, tier_w, card_right_on_screen())) {
      text_before_control(a.display_name, tier_w, card_right_on_screen());
    } else {
      ImGui::TextUnformatted(a.display_name.c_str());
    }
    probe_last_item("Agent card " + a.display_name);
    // The card has set a wrap position; a negative one turns wrapping off, so the tier stays in
    // one piece at the right end.
    ImGui::PushTextWrapPos(-1.0f);
    coloured_text(agent_colour_or_grey(tier.colour), std::string(tier.text));
    ImGui::PopTextWrapPos();
    probe_last_item("Tier " + a.display_name + " " + std::string(tier.text));
    weak_wrapped(roster_stats_line(a, stats.level, stats.strength));
    weak_wrapped(roster_xp_line(a.runs));
    Rgba bar = c.accent;
    // A fully transparent accent would leave the bar invisible, so the selection colour stands in.
    if (bar.a == 0) bar = c.selection_stroke;
    progress_bar(bar, level_progress_from_count(a.runs).fraction, 7.0f);
    if (!a.loadout.empty()) {
      std::string joined;
      // The comma goes before each key but the first: "a", then "a, b".
      for (const std::string& k : a.loadout) joined += (joined.empty() ? "" : ", ") + k;
      weak_wrapped("loadout: " + joined);
    }
    if (a.model) weak_wrapped("model: " + *a.model);
    // The pending delete is kept by id, so the question shows on one agent's card and stays with
    // it if the roster's order changes. The confirmed delete passes the id as well, not the index.
    if (s.pending_delete == a.id) {
      coloured_text(kAgentsErrorRed, "Delete " + a.display_name + "?");
      if (tab_button("Delete##confirm", "Confirm delete " + a.display_name)) action = aa::DeleteAgent{a.id};
      ImGui::SameLine();
      if (tab_button("Cancel##confirm", "Cancel delete " + a.display_name)) action = aa::CancelDelete{};
    } else {
      if (tab_button("Edit", "Edit " + a.display_name)) action = aa::EditAgent{i};
      ImGui::SameLine();
      if (tab_button("Delete", "Delete " + a.display_name)) action = aa::RequestDelete{i};
      ImGui::SameLine();
      if (tab_button("Save to global", "Save to global " + a.display_name)) action = aa::SaveToGlobal{i};
    }
  });
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 4));
}

}  // namespace

void show_agent_roster_list(AgentsTabState& s, const fs::path& root, AgentsTabFrame& frame,
                            std::optional<AgentsTabAction>& action) {
  card("##class_defaults", [&] {
    // The button keeps the card's top right corner while the title fits
    // beside it; in a narrower card it goes under the title.
    const char* title = "Class defaults";
    const float button_w = button_width("Manage classes");
    if (fits_before_control(title, button_w, card_right_on_screen())) {
      text_before_control(title, button_w, card_right_on_screen());
    } else {
      ImGui::TextUnformatted(title);
    }
    probe_last_item(title);
    if (tab_button("Manage classes", "Manage classes")) action = aa::ManageClasses{};
    hand_cursor_when_hovered();
    weak_wrapped("Workspace defaults for routing, colors, icons, and permissions.");
    ImGui::Dummy(ImVec2(0, 6));
    const float right = g_card_right;
    for (std::size_t i = 0; i < s.classes.size(); ++i) {
      // Classes are matched to kAgentClasses by position, so the two must be in the same order. An
      // entry beyond the list is drawn as an Engineer.
      const AgentClass agent_class = i < kAgentClasses.size() ? kAgentClasses[i] : AgentClass::Engineer;
      const float chip_w = 18 + 4 + ImGui::CalcTextSize(s.classes[i].display_name.c_str()).x + 12;
      if (i > 0) {
        ImGui::SameLine(0, 8);
        // The cursor is first put on the same row, then moved down if the chip would cross the
        // edge: at 250 with a chip of 70 and an edge of 302, 320 is too far. Both values are
        // window coordinates.
        if (ImGui::GetCursorPosX() + chip_w > right) ImGui::NewLine();
      }
      ImGui::BeginGroup();
      class_chip(s.classes[i], agent_class);
      ImGui::EndGroup();
    }
  });
  ImGui::Dummy(ImVec2(0, 6));
  if (s.roster.empty()) {
    ImGui::TextUnformatted("No agents yet.");
    weak_wrapped(
        "Create a persona to staff this project \xE2\x80\x94 classes shape tools and default tone (Lead, "
        "Engineer, Scout, \xE2\x80\xA6).");
    if (ImGui::Button("+  New agent", ImVec2(-1.0f, 26.0f))) action = aa::NewAgent{};
    probe_last_item("+  New agent");
  }
  // Each icon is asked for once; a reload removes the entries again.
  if (frame.loader) {
    for (const Agent& a : s.roster) {
      if (s.avatar_textures.contains(a.id)) continue;
      const TextureLoad got = agent_avatar_texture(*frame.loader, root, a.id);
      // A pending picture is not stored and is asked for again next frame. A finished answer of
      // any kind is stored, so a failed one is not tried every frame. This runs before the cards,
      // which can then show the picture at once.
      if (got.state != TextureLoad::State::Pending) s.avatar_textures[a.id] = got.texture;
    }
  }
  for (std::size_t i = 0; i < s.roster.size(); ++i) agent_card(s, frame, i, action);

  const std::vector<Agent> premade = premade_specialists();
  // Holds indices into the full premade list, not row numbers. If 1 and 3 are offered, the second
  // row's button passes 3.
  const std::vector<std::size_t> offered = offered_premade(s.roster, premade);
  if (!offered.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    const bool open = ImGui::CollapsingHeader("Premade specialists");
    probe_last_item("Premade specialists");
    if (open) {
      for (std::size_t i : offered) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::TextUnformatted(library_row_text(premade[i]).c_str());
        ImGui::SameLine();
        if (tab_button("Add", "Add premade " + premade[i].display_name)) action = aa::AddPremade{i};
        ImGui::PopID();
      }
    }
  }
  if (!s.personas.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    const bool open = ImGui::CollapsingHeader("Global personas");
    probe_last_item("Global personas");
    if (open) {
      for (std::size_t i = 0; i < s.personas.size(); ++i) {
        // The offset keeps these row ids apart from those of the premade list above, which start
        // at 0: the first persona is 1000.
        ImGui::PushID(static_cast<int>(i + 1000));
        ImGui::TextUnformatted(library_row_text(s.personas[i]).c_str());
        ImGui::SameLine();
        if (tab_button("Add here", "Add persona " + s.personas[i].display_name))
          action = aa::AddPersonaHere{i};
        ImGui::PopID();
      }
    }
  }
}

std::optional<TextureRef> current_texture(const AgentsTabFrame& frame, const std::optional<TextureRef>& stored,
                                          const std::string& name) {
  // With nothing stored the answer is empty and no lookup is made; without a lookup function the
  // stored texture is used. Otherwise the lookup by name decides, and it may come back empty
  // although a texture was stored.
  if (!stored || !frame.find_texture) return stored;
  return frame.find_texture(name);
}

void show_agents_page_header(AgentsTabState& s, const AgentsTabJobs& jobs, const std::optional<fs::path>& root) {
  constexpr Rgba kAgentsTeal = rgb(0x56, 0xb6, 0xc2);
  if (!root) {
    draw_tinted_badge(kAgentsTeal, 0xE2CE, "No folder open", "Open a project to staff its agent roster.",
                      "Agents are per-workspace personas: name, class, model, and tools.");
    return;
  }
  // Must come before the badge, whose subtitle counts the roster. show_agents_tab makes the same
  // call on the same state, so either may be drawn first.
  ensure_agents_tab_loaded(s, jobs, *root);
  draw_tinted_badge(kAgentsTeal, 0xE2CE, "Agents", agents_page_subtitle(s.roster.size()),
                    "New agent, class defaults, and premade specialists stay in the left rail.");
}

void show_agents_tab(AgentsTabState& s, const AgentsTabJobs& jobs, const AgentsTabServices& services,
                     const std::optional<fs::path>& root, AgentsTabFrame& frame) {
  const PerfSpan span("agents.ui");
  if (!root) {
    ImGui::TextUnformatted("No folder open.");
    probe_last_item("No folder open.");
    return;
  }
  {
    // The inner block ends this span before drawing starts, so loading is timed apart from the
    // whole.
    const PerfSpan loading("agents.ensure_loaded");
    ensure_agents_tab_loaded(s, jobs, *root);
  }
  std::optional<AgentsTabAction> action;
  toolbar(s, action);
  if (s.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kAgentsErrorRed));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(s.error->c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    probe_last_item("Agents error " + *s.error);
  }
  ImGui::Separator();
  ImGui::BeginChild("##agent_roster", ImVec2(0, 0), false);
  show_agent_roster_list(s, *root, frame, action);
  ImGui::EndChild();
  // The editor and the class manager are drawn after the roster's child window has ended, so they
  // belong to the tab's window and not to the scrolling list.
  show_agent_editor(s, *root, frame, action);
  show_class_manager(s, action);
  // One action at most per frame. Applying it any earlier could change the roster while cards
  // still hold references into it.
  if (action) apply_agents_tab_action(s, jobs, services, *root, *action);
}

}  // namespace mossvane
