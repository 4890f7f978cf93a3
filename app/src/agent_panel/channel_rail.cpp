/*
 * Draws the agent panel's side rail and the mission card, then applies what the operator did.
 * While the rail is drawn, clicks are only recorded: the tile and project functions fill
 * optionals, show_agent_project_column gathers them from a const panel, and draw_channel_rail acts
 * on them once its child window has ended. Chats travel through this path as sequence numbers and
 * become indexes into background_sessions just before use. The mission card keeps the same order:
 * prepare a view, draw it, then apply the actions it collected.
 */
#include "agent_panel/channel_rail.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

#include "agent_panel/channel_tabs.hpp"
#include "agent_panel/run_settings.hpp"
#include "agent_panel/transcript/work_cards_view.hpp"
#include "base/utf8.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr Rgba kUnreadRed{255, 107, 107, 255};
constexpr Rgba kCardAccent{57, 217, 138, 255};

// Converts an ImGui style colour, floats with straight alpha, to the premultiplied bytes used
// here. Each channel is clamped and rounded to nearest: full red at alpha 0.5 gives 0.5 * 255 +
// 0.5 = 128 for both red and alpha.
Rgba rail_style_colour(ImGuiCol col) {
  const ImVec4 v = ImGui::GetStyleColorVec4(col);
  auto ch = [](float f) { return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
  // Premultiplied like every colour the painter takes.
  return Rgba{ch(v.x * v.w), ch(v.y * v.w), ch(v.z * v.w), ch(v.w)};
}

void rail_centred_text(ImDrawList& dl, ImFont* font, float size, ImVec2 centre, Rgba colour,
                       const std::string& text) {
  // A null font falls back to ImGui's current one, because the font is dereferenced to measure the
  // text on the next line.
  if (font == nullptr) font = ImGui::GetFont();
  const ImVec2 e = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
  dl.AddText(font, size, ImVec2(centre.x - e.x / 2, centre.y - e.y / 2), im_colour(colour), text.c_str());
}

// Fills the box without distorting the image, by trimming the texture coordinates equally on two
// opposite sides. The floors of 1 keep the divisions valid for an empty texture or a flat box.
void draw_cropped_image(ImDrawList& dl, const TextureRef& tex, const Rect& box) {
  const float iw = std::max(static_cast<float>(tex.width), 1.0f);
  const float ih = std::max(static_cast<float>(tex.height), 1.0f);
  const float box_aspect = box.width() / std::max(box.height(), 1.0f);
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  // The image is wider than the box, so the sides are cut. A 100 x 100 avatar in a 34 x 38 box has
  // a box aspect of about 0.895, so keep is 0.895 and u runs from about 0.053 to 0.947.
  if (iw / ih > box_aspect) {
    const float keep = box_aspect * ih / iw;
    u0 = (1 - keep) / 2;
    u1 = 1 - u0;
  } else {
    // The image is as narrow as the box or narrower, so top and bottom are cut. For 100 x 200 in
    // the same 34 x 38 box, keep is about 0.559 and v runs from about 0.22 to 0.78; equal aspects
    // give 1 and cut nothing.
    const float keep = iw / (box_aspect * ih);
    v0 = (1 - keep) / 2;
    v1 = 1 - v0;
  }
  dl.AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex.id)), ImVec2(box.x0, box.y0),
              ImVec2(box.x1, box.y1), ImVec2(u0, v0), ImVec2(u1, v1));
}

std::vector<ChatTile> tiles_of(const AgentPanel& panel) {
  std::vector<ChatTile> out;
  for (const ChannelTab& tab : build_channel_tabs(panel)) {
    ChatTile t;
    // The foreground tab gets no chat_id. That absence is what makes a click on its tile report -1
    // and keeps its badge from asking for a close.
    if (!tab.is_foreground) t.chat_id = tab.sequence;
    t.avatar = tab.portrait;
    t.initials = tab.initials;
    t.name = tab.title;
    t.tooltip = chat_tile_tooltip(tab);
    t.has_agent = tab.agent_name.has_value();
    t.status_colour = tab.status_colour;
    t.unread = tab.unread;
    t.selected = tab.is_foreground;
    t.console = tab.is_main_channel;
    t.key = tab.sequence;
    out.push_back(std::move(t));
  }
  return out;
}

// Finds where a chat sits in background_sessions now. A number that matches no session gives
// nullopt, and the callers then leave their action unset.
std::optional<std::size_t> background_of_seq(const AgentPanel& panel, std::uint64_t seq) {
  for (std::size_t i = 0; i < panel.background_sessions.size(); ++i) {
    if (panel.background_sessions[i].seq == seq) return i;
  }
  return std::nullopt;
}

void paint_chevron(ImDrawList& dl, ImVec2 c) {
  const ImU32 col = im_colour(scale_color(tt().weak_text, 0.7f));
  // Screen y grows downwards, so the two strokes meet at the lower middle point and the chevron
  // points down.
  dl.AddLine(ImVec2(c.x - 4, c.y - 1.5f), ImVec2(c.x, c.y + 1.5f), col, 1.2f);
  dl.AddLine(ImVec2(c.x, c.y + 1.5f), ImVec2(c.x + 4, c.y - 1.5f), col, 1.2f);
}

}  // namespace

void show_chat_tiles(const std::vector<ChatTile>& tiles, std::optional<std::uint64_t>& close_request,
                     std::optional<std::int64_t>& switch_request) {
  for (const ChatTile& tile : tiles) {
    // PushID takes a 32-bit int, so the 64-bit key goes in as two halves. Keys 1 and 4294967297
    // share the low half and differ only in the high one. Both pushes need their own PopID at the
    // end of the loop.
    ImGui::PushID(static_cast<int>(tile.key));
    ImGui::PushID(static_cast<int>(tile.key >> 32));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const Rect r{p.x, p.y, p.x + 40, p.y + 44};
    const ImVec2 badge_c(r.x1 - 8, r.y0 + 8);
    // The tile lets the badge laid over it take its own presses.
    const bool tile_pressed = ImGui::InvisibleButton("chat_tile", ImVec2(40, 44));
    bool hovered = ImGui::IsItemHovered();
    probe_last_item(tile.console ? std::string("chat tile:Command console") : "chat tile:" + tile.name);
    ImGui::SetItemAllowOverlap();
    bool badge_clicked = false;
    if (!tile.console) {
      ImGui::SetCursorScreenPos(ImVec2(badge_c.x - 7.5f, badge_c.y - 7.5f));
      badge_clicked = ImGui::InvisibleButton("tile_badge", ImVec2(15, 15));
      // The badge takes the hover away from the tile beneath it. Without this the tile would count
      // as left as soon as the pointer reached the badge, and the close cross would vanish under
      // it.
      hovered = hovered || ImGui::IsItemHovered();
      probe_last_item("chat tile close:" + tile.name);
    }
    // A press on the badge must not also switch to the chat it is closing.
    const bool clicked = tile_pressed && !badge_clicked;
    if (tile.selected) probe_rect("chat tile selected", r);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const Rgba fill = tile.selected ? tt().selection_bg
                      : hovered     ? rail_style_colour(ImGuiCol_ButtonHovered)
                                    : rail_style_colour(ImGuiCol_Button);
    dl.AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), im_colour(fill), 6);
    const ImVec2 centre((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    if (tile.console) {
      Rgba stroke = tt().selection_stroke;
      // A theme may leave the selection stroke fully transparent; the selection background then
      // stands in, so the console keeps a visible outline.
      if (stroke.a == 0) stroke = tt().selection_bg;
      dl.AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), im_colour(stroke), 6, 0,
                 tile.selected ? 1.8f : 1.3f);
      // A console that holds an agent (a chat brought back at start-up) is
      // drawn as that agent, inside the console's outline.
      if (tile.has_agent && tile.avatar && tile.avatar->id != 0) {
        draw_cropped_image(dl, *tile.avatar, Rect{r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3});
      } else if (tile.has_agent) {
        rail_centred_text(dl, body_font(), 13, centre,
                          tile.selected ? rail_style_colour(ImGuiCol_Text) : tt().text, tile.initials);
      } else {
        rail_centred_text(dl, body_font(), 19, centre, tile.selected ? stroke : scale_color(stroke, 0.85f),
                          icon(0xE164));
      }
    } else {
      if (tile.selected)
        dl.AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), im_colour(tile.status_colour), 6, 0, 1.5f);
      // A texture id of 0 counts as no picture, and the initials are drawn instead.
      if (tile.avatar && tile.avatar->id != 0) {
        draw_cropped_image(dl, *tile.avatar, Rect{r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3});
      } else {
        rail_centred_text(dl, body_font(), 13, centre,
                          tile.selected ? rail_style_colour(ImGuiCol_Text) : tt().text, tile.initials);
      }
    }
    // The close cross takes the place of the status dot while the tile is hovered. The console has
    // no badge button, so it keeps its dot.
    if (hovered && !tile.console) {
      dl.AddCircleFilled(badge_c, 7, im_colour(rail_style_colour(ImGuiCol_ButtonActive)));
      const ImU32 x = im_colour(rail_style_colour(ImGuiCol_Text));
      dl.AddLine(ImVec2(badge_c.x - 3.2f, badge_c.y - 3.2f), ImVec2(badge_c.x + 3.2f, badge_c.y + 3.2f), x,
                 1.6f);
      dl.AddLine(ImVec2(badge_c.x + 3.2f, badge_c.y - 3.2f), ImVec2(badge_c.x - 3.2f, badge_c.y + 3.2f), x,
                 1.6f);
    } else {
      dl.AddCircleFilled(ImVec2(r.x1 - 7, r.y0 + 7), 4, im_colour(tile.status_colour));
    }
    if (tile.unread != 0) {
      const ImVec2 c(r.x1 - 8, r.y1 - 8);
      dl.AddCircleFilled(c, 7.5f, im_colour(kUnreadRed));
      // The circle has room for two characters: 9 shows as "9", while 10 and above show as "9+".
      const std::string count = tile.unread >= 10 ? std::string("9+") : std::to_string(tile.unread);
      rail_centred_text(dl, body_font(), 9, c, Rgba{255, 255, 255, 255}, count);
      probe_rect("chat tile unread:" + count, r);
    }
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("%s", (tile.tooltip.empty() ? tile.name : tile.tooltip).c_str());
    }
    if (clicked) switch_request = tile.chat_id ? static_cast<std::int64_t>(*tile.chat_id) : -1;
    // A badge click on the selected tile asks for nothing: it is not a close, and the line
    // computing `clicked` has already kept it from being a switch.
    if (badge_clicked && !tile.selected && tile.chat_id) close_request = *tile.chat_id;
    // The badge button left the cursor in the tile's top corner, so it is put back at the tile's
    // lower left before the gap. Otherwise the next tile would overlap this one.
    ImGui::SetCursorScreenPos(ImVec2(p.x, r.y1));
    ImGui::Dummy(ImVec2(40, 4));
    ImGui::PopID();
    ImGui::PopID();
  }
}

void show_project_avatars(const std::vector<ProjectStripEntry>& projects, Rgba accent,
                          std::optional<std::string>& open_request) {
  for (const ProjectStripEntry& p : projects) {
    // agent_state is optional, and an empty one equals neither value, so a project without an
    // agent is not busy.
    const bool busy =
        p.agent_state == StripAgentState::Working || p.agent_state == StripAgentState::NeedsInput;
    Rgba colour = accent;
    // The current project keeps the accent whatever its agent does. For the others a working or
    // waiting agent pulses in its own colour, and the rest take a dimmed colour derived from the
    // path, so it stays the same from frame to frame.
    if (!p.current) {
      if (p.agent_state == StripAgentState::Working) {
        colour = pulse_color(Rgba{90, 209, 230, 255});
      } else if (p.agent_state == StripAgentState::NeedsInput) {
        colour = pulse_color(Rgba{255, 180, 84, 255});
      } else {
        colour = scale_color(name_hash_color(p.path), 0.7f);
      }
    }
    std::string suffix;
    // The agent's state wins over " · open", which therefore appears only for a current project
    // that has no agent state.
    if (p.agent_state) {
      suffix = p.agent_state == StripAgentState::Idle      ? " \xC2\xB7 idle"
               : p.agent_state == StripAgentState::Working ? " \xC2\xB7 working"
                                                           : " \xC2\xB7 needs input";
    } else if (p.current) {
      suffix = " \xC2\xB7 open";
    }
    const float outline = p.current ? 2.5f : busy ? 1.8f : 1.0f;
    // The path serves as the id, so two projects with the same name in different folders remain
    // separate buttons.
    ImGui::PushID(p.path.c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("project_avatar", ImVec2(40, 30));
    const bool hovered = ImGui::IsItemHovered();
    probe_last_item("project:" + p.name);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(at, ImVec2(at.x + 40, at.y + 30),
                     im_colour(scale_color(colour, p.current ? 0.55f : 0.16f)), 9);
    dl.AddRect(at, ImVec2(at.x + 40, at.y + 30), im_colour(colour), 9, 0, outline);
    rail_centred_text(dl, body_font(), 12.5f, ImVec2(at.x + 20, at.y + 15),
                      p.current ? rail_style_colour(ImGuiCol_Text) : tt().weak_text, name_initials(p.name));
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("%s", (p.name + suffix).c_str());
    }
    if (clicked && !p.current) open_request = p.path;
    ImGui::Dummy(ImVec2(40, 4));
    ImGui::PopID();
  }
}

// Only reads the panel and reports what was clicked. `height` is the room for the whole column;
// the tiles get what the strip and the button leave.
ProjectColumnOutput show_agent_project_column(const AgentPanel& panel, float height) {
  ProjectColumnOutput out;
  const float top = ImGui::GetCursorScreenPos().y;
  vspace(4);
  const std::vector<ProjectStripEntry> entries = project_strip_entries(panel);
  if (entries.size() >= 2) {
    ImGui::BeginChild("agent_project_strip",
                      ImVec2(std::max(avail_width(), 1.0f),
                             project_strip_height(entries.size(), ImGui::GetStyle().ItemSpacing.y)),
                      false, ImGuiWindowFlags_NoScrollbar);
    show_project_avatars(entries, tt().accent, out.open_request);
    ImGui::EndChild();
    // The strip's child window hides its scrollbar, so with more than three projects this chevron
    // is the hint that the strip goes on below.
    if (entries.size() > 3) {
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(40, 8));
      paint_chevron(*ImGui::GetWindowDrawList(), ImVec2(p.x + 20, p.y + 4));
    }
    ImGui::Separator();
    vspace(4);
  }
  ImGui::PushFont(body_font());
  const bool plus = ImGui::Button("+", ImVec2(40, 28));
  ImGui::PopFont();
  probe_last_item("New agent chat in this project");
  if (ImGui::IsItemHovered()) show_tooltip("New agent chat in this project");
  out.new_chat = plus;
  vspace(6);
  // Measured from the cursor, so the strip, its chevron and separator count only when they were
  // drawn. With a height of 600 and 120 used, the tiles get 480. The floor of 1 is needed because
  // ImGui reads a zero or negative child size as relative to the space left.
  const float used = ImGui::GetCursorScreenPos().y - top;
  ImGui::BeginChild("agent_chat_tiles", ImVec2(std::max(avail_width(), 1.0f), std::max(height - used, 1.0f)),
                    false, ImGuiWindowFlags_NoScrollbar);
  show_chat_tiles(tiles_of(panel), out.close_request, out.switch_request);
  ImGui::EndChild();
  return out;
}

void draw_channel_rail(AgentPanel& panel, const Rect& rect) {
  ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
  // Both pushes must come before BeginChild, which reads the background and padding as it opens
  // the window.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, im_colour(tt().faint_bg));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
  // A child without a border ignores WindowPadding unless AlwaysUseWindowPadding is set.
  ImGui::BeginChild("agent_channel_tabs", ImVec2(kChannelRailWidth, std::max(rect.height(), 1.0f)), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(rect.x0, rect.y0), ImVec2(rect.x0, rect.y1),
                                      im_colour(tt().widget_stroke), 1.0f);
  // The 8 taken off is the padding of 4 above and 4 below.
  const ProjectColumnOutput out = show_agent_project_column(panel, rect.height() - 8);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ChannelTabActions actions;
  actions.new_chat = out.new_chat;
  if (out.close_request) {
    if (const auto index = background_of_seq(panel, *out.close_request))
      actions.close = std::optional<std::size_t>(*index);
  }
  // -1 stands for the chat already shown, so there is nothing to switch to. The test also keeps a
  // negative value out of the cast to unsigned.
  if (out.switch_request && *out.switch_request >= 0) {
    if (const auto index = background_of_seq(panel, static_cast<std::uint64_t>(*out.switch_request)))
      actions.select = std::optional<std::size_t>(*index);
  }
  apply_channel_tab_actions(panel, actions);
  // Comes after the tab actions, whose indexes were looked up in the session list as it stood
  // before any project was opened.
  if (out.open_request) open_strip_project(panel, *out.open_request);
}

float draw_mission_card(AgentPanel& panel, const PanelGui& gui,
                        const std::optional<std::filesystem::path>& root, float width) {
  const std::optional<MissionCardView> card = prepare_mission_card(panel, gui, root);
  // Returns before anything is drawn, so a hidden card takes no space.
  if (!card) return 0;
  const float top = ImGui::GetCursorScreenPos().y;
  MissionCardActions actions;
  FrameStyle fs;
  if (card->done) {
    fs.stroke = Rgba{40, 152, 97, 179};
    fs.stroke_width = 1.5f;
    fs.fill = Rgba{5, 17, 11, 20};
  } else {
    fs.stroke = scale_color(tt().widget_weak_bg, 0.45f);
    fs.stroke_width = 1;
    fs.fill = tt().faint_bg;
  }
  // Set after both branches, so a fresh change recolours the outline of a finished and an
  // unfinished mission alike; the stroke width stays as chosen above.
  if (card->changed) fs.stroke = kCardAccent;
  fs.margin_left = fs.margin_right = 8;
  fs.margin_top = fs.margin_bottom = 6;
  fs.radius = 6;
  fs.width = width;
  {
    // The frame lives only within these braces, so it is closed before the spacing is added and
    // the actions are applied.
    FramedGroup frame(fs);
    MissionCardInput in;
    in.mission_id = card->mission_id;
    // Open unless the operator closed it; forced open while a change
    // flashes.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The mission id is part of the key, so each mission remembers its own open or closed state.
    const ImGuiID open_key = ImGui::GetID(("mission_card" + card->mission_id).c_str());
    in.open = storage->GetBool(open_key, true) || card->changed;
    in.done = card->done;
    in.name = card->title.empty() ? card->mission_id : card->title;
    in.mission_status = card->status;
    for (const auto& [text, state] : card->items) {
      TodoItem todo;
      todo.text = text;
      // State 2 is done and 1 is in progress; every other value, 0 included, falls through to
      // pending.
      todo.status = state == 2 ? TodoStatus::Done : state == 1 ? TodoStatus::InProgress : TodoStatus::Pending;
      in.todos.push_back(std::move(todo));
    }
    in.planning = card->planning;
    in.todo_total = card->items.size();
    in.todo_done = card->done_count;
    in.gate_count = panel.session.mission_verify_count;
    in.gates = card->gates;
    const LiveSession& s = panel.session;
    in.model_label = display_model_label(s.route_label ? s.route_label : s.model_label, s.model_label);
    if (card->done) in.outcome = card->outcome;
    in.accent = tt().accent;
    in.badge_text = tt().accent_text;
    probe_last_item("mission card:" + card->title);
    const MissionCardRequests requests = show_mission_card(in);
    // Stores in.open as it stands after drawing, including an opening forced by card->changed; the
    // next frame reads it back under the same key.
    storage->SetBool(open_key, in.open);
    // Opening or closing the card by hand counts as having seen the change.
    if (requests.toggled) actions.changed_acknowledged = true;
    actions.show_on_board = requests.show_on_board;
    actions.remove_gate = requests.remove_gate;
  }
  vspace(4);
  // Runs once the card is fully drawn, so changes to the panel cannot affect a frame that is half
  // laid out.
  apply_mission_card_actions(panel, gui, root, actions);
  // The height is the distance the cursor moved, so it includes the gap of 4 below the card.
  return ImGui::GetCursorScreenPos().y - top;
}

}  // namespace mossvane
