/*
 * Draws the agent panel's floating windows (prompt queue, image and document previews, the
 * question about project MCP servers) and then the account button, once per frame from
 * show_queued_prompts. State on the panel and its session says which windows are open, and a
 * window closed by its title bar clears that state after it was drawn. Row buttons push actions
 * that name their target by id; these are applied once the queue window has ended, so no list
 * changes while its rows are being walked. Window positions are kept apart from the panel, in one
 * static table that forgets a window when it closes.
 */
#include "agent_panel/queued_prompts.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "agent_panel/account_menu.hpp"
#include "agent_panel/composer_controls.hpp"
#include "agent_panel/drafts.hpp"
#include "agent_panel/mcp_trust_window.hpp"
#include "agent_panel/queue_window_cards.hpp"
#include "agent_panel/run_settings.hpp"
#include "agent_panel/traffic.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

using Kind = QueueWindowActionKind;

// In the rows green runs a draft, cyan moves or steers and red deletes; amber colours the pills.
constexpr Rgba kQueueGreen = rgb(57, 217, 138);
constexpr Rgba kQueueAmber = rgb(255, 180, 84);
constexpr Rgba kQueueRed = rgb(208, 87, 87);
constexpr Rgba kQueueCyan = rgb(90, 209, 230);

// Where each open floating window stands, by its id with "modal_pos".
struct FloatBook {
  Point position;
};
// One table for the whole process and without a lock, so it may be used from a single thread only.
// Two panels drawing a window of the same id would share its position.
std::unordered_map<ImGuiID, FloatBook>& float_books() {
  static std::unordered_map<ImGuiID, FloatBook> books;
  return books;
}
// The window id's hash is the seed, so each window gets its own key, and a size of 0 means the
// text is read to its terminator. ImGui's ID stack plays no part, so the key is the same wherever
// it is asked for.
ImGuiID float_key(const char* id) { return ImHashStr("modal_pos", 0, ImHashStr(id)); }

Rect screen_of_viewport() {
  // Starts at the viewport's own position, which need not be the origin when ImGui uses several
  // viewports.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

// One floating window while `*open`: placed at its remembered position (or
// centred), its body draws the title bar, and a drag moves it. Closing by
// the title bar forgets the position. False once closed.
bool floating_window(const char* id, ImVec2 default_size, bool* open,
                     const std::function<ModalTitleResponse(bool*)>& body) {
  const ImGuiID key = float_key(id);
  if (!*open) {
    float_books().erase(key);
    return false;
  }
  const Rect screen = screen_of_viewport();
  // The starting position is stored only when the window has no entry yet. The iterator is used
  // again after the body ran, so a body must not open another floating window: an insertion may
  // rehash the table and invalidate it.
  auto [it, fresh] = float_books().try_emplace(key, FloatBook{modal_initial_position(screen)});
  // Set in every frame, with ImGui's own moving switched off below, so the table alone decides
  // where the window stands. The size is set only on appearing, which leaves the operator's
  // resizing alone.
  ImGui::SetNextWindowPos(ImVec2(it->second.position.x, it->second.position.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(default_size, ImGuiCond_Appearing);
  // Focus is taken once, on the first frame; taking it in each would pull the keyboard away from
  // the rest of the panel.
  if (fresh) ImGui::SetNextWindowFocus();
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoMove);
  const ModalTitleResponse title = body(open);
  ImGui::End();
  // The window was already drawn at the old position, so a drag shows from the next frame on.
  it->second.position = dragged_window_position(it->second.position, title.drag_delta, screen);
  if (!*open) {
    float_books().erase(key);
    return false;
  }
  return true;
}

// Leaves the cursor on the same row for the next button, so a run of these has to be ended with
// NewLine.
bool row_button(const char* label, const char* probe, const char* tooltip, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  const bool clicked = ImGui::SmallButton(label);
  ImGui::PopStyleColor();
  probe_last_item(probe);
  if (ImGui::IsItemHovered()) show_tooltip("%s", tooltip);
  ImGui::SameLine();
  return clicked;
}

// Needs `frame.actions` to be set, as the buttons push into it directly. A button that does not
// apply is left out rather than disabled: a single queued prompt shows Delete alone, joined by
// Steer while a run is going, and in a longer queue the first lacks Front and Up and the last
// lacks Down.
void show_queued_prompt_rows(AgentPanel& panel, const QueueWindowFrame& frame) {
  LiveSession& s = panel.session;
  for (std::size_t i = 0; i < s.queue.size(); ++i) {
    QueuedPrompt& item = s.queue[i];
    const std::uint64_t id = item.id;
    const bool first = i == 0;
    const bool last = i + 1 == s.queue.size();
    show_queued_prompt_card(item, i, frame, [&, id, first, last] {
      // Steering is offered on the head of the queue only, so its action needs no id.
      if (first && s.running && row_button("Steer", "queued:Steer", "Send it into the running agent now",
                                           kQueueCyan))
        frame.actions->push_back({Kind::steer_next});
      if (!first && row_button("\xE2\x87\xA4", "queued:Front", "Run this one next", kQueueCyan))
        frame.actions->push_back({Kind::queued_to_front, id});
      if (!first && row_button("\xE2\x86\x91", "queued:Up", "Move up", kQueueCyan))
        frame.actions->push_back({Kind::queued_up, id});
      if (!last && row_button("\xE2\x86\x93", "queued:Down", "Move down", kQueueCyan))
        frame.actions->push_back({Kind::queued_down, id});
      if (row_button("\xE2\x9C\x95", "queued:Delete", "Remove from the queue", kQueueRed))
        frame.actions->push_back({Kind::delete_queued, id});
      // Ends the row the last button left open; otherwise the editor would start beside it.
      ImGui::NewLine();
    });
    ImGui::Dummy(ImVec2(0, 6));
  }
}

// The decoded chips of each draft, kept while its images stay the same.
const std::vector<DraftImageChip>& kept_draft_chips(const PromptDraft& draft) {
  static std::map<std::uint64_t, std::pair<std::vector<std::string>, std::vector<DraftImageChip>>> kept;
  // A std::map does not move its entries when others are added, so the reference returned for one
  // draft stays valid while the next drafts are looked up.
  auto& entry = kept[draft.id];
  // Compares the stored image strings themselves, so decoding is done again only after an image
  // was added or removed. A new entry starts empty, so a draft without images matches at once.
  if (entry.first != draft.images) {
    entry.first = draft.images;
    entry.second = draft_image_chips(draft.images);
  }
  return entry.second;
}

void show_prompt_draft_rows(AgentPanel& panel, const QueueWindowFrame& frame) {
  if (panel.prompt_drafts.empty()) {
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
    ImGui::TextUnformatted("No drafts yet \xE2\x80\x94 add one to start a to-do list of prompts.");
    ImGui::PopStyleColor();
    probe_last_item("No drafts yet");
    return;
  }
  const bool running = panel.session.running;
  for (std::size_t i = 0; i < panel.prompt_drafts.size(); ++i) {
    PromptDraft& draft = panel.prompt_drafts[i];
    const std::uint64_t id = draft.id;
    const bool first = i == 0;
    const bool last = i + 1 == panel.prompt_drafts.size();
    show_draft_card(
        draft, i, kept_draft_chips(draft), frame,
        [&, id, first, last] {
          // Label and tooltip follow the running state, but the action is run_draft in both cases;
          // starting or queueing is settled where the actions are applied.
          if (row_button(running ? "Queue" : "Run", running ? "draft:Queue" : "draft:Run",
                         running ? "Queue this draft to go after the current turn" : "Start this draft now",
                         kQueueGreen))
            frame.actions->push_back({Kind::run_draft, id});
          if (!first && row_button("\xE2\x86\x91", "draft:Up", "Move up", kQueueCyan))
            frame.actions->push_back({Kind::draft_up, id});
          if (!last && row_button("\xE2\x86\x93", "draft:Down", "Move down", kQueueCyan))
            frame.actions->push_back({Kind::draft_down, id});
          if (row_button("\xE2\x9C\x95", "draft:Delete", "Delete this draft", kQueueRed))
            frame.actions->push_back({Kind::delete_draft, id});
          ImGui::NewLine();
        },
        [&draft, &frame, id](std::size_t index) {
          // Captures the draft by reference, which holds because the card calls this while it is
          // being drawn and keeps no copy.
          ImGui::TextUnformatted(draft.documents[index].name.c_str());
          ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
          ImGui::TextUnformatted(draft_document_location(draft.documents[index]).c_str());
          ImGui::PopStyleColor();
          ImGui::PushID(static_cast<int>(index));
          if (ImGui::SmallButton("Remove")) frame.actions->push_back({Kind::remove_draft_document, id, index});
          probe_last_item("draft document:Remove");
          ImGui::PopID();
        });
    ImGui::Dummy(ImVec2(0, 6));
  }
}

const char* queue_hint(bool held, bool items) {
  // Four fixed texts, chosen by hold first and then by whether anything is queued.
  if (held) {
    return items ? "Held \xE2\x80\x94 these will not auto-run. Edit, reorder, or delete them now; Resume when you "
                   "want them to go."
                 : "Queue is held \xE2\x80\x94 nothing will auto-run. Resume to re-enable, or run a draft below.";
  }
  return items ? "These run one at a time after the current turn. Edit, reorder, or delete anytime."
               : "Nothing committed yet. Queue a draft while the agent works and it lands here.";
}

void weak_wrapped(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().weak_text));
  // Passed through "%s" so that a percent sign in the text is not read as a format.
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  probe_last_item(text);
}

void show_account_button(AgentPanel& panel, const QueuedPromptsEnv& env, Rect* out) {
  const std::optional<TextureRef>& portrait = panel.operator_portrait;
  const float win_x = ImGui::GetWindowPos().x;
  const float win_w = ImGui::GetWindowWidth();
  // The cursor marks the button's bottom edge, and the square is drawn upwards from it.
  const float bottom = ImGui::GetCursorScreenPos().y;
  bool clicked = false;
  std::optional<MenuImage> image;
  // A portrait without a texture or without a size is treated as absent and gets the glyph.
  if (portrait && portrait->id != 0 && portrait->width > 0 && portrait->height > 0) {
    // Centred in the window: in one 48 wide the 24-wide square starts 12 from the left.
    ImGui::SetCursorScreenPos(ImVec2(win_x + (win_w - 24.0f) * 0.5f, bottom - 24.0f));
    clicked = ImGui::InvisibleButton("##profile_button", ImVec2(24, 24));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Widened to pointer size first, so the integer handle converts cleanly to ImTextureID.
    const ImTextureID tex = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(portrait->id));
    // Samples the square in the middle, so a portrait that is not square is cropped and not
    // stretched. The rounding of 12 is half the side, which makes it a circle.
    const auto uv = centred_square_uv(static_cast<float>(portrait->width), static_cast<float>(portrait->height));
    ImGui::GetWindowDrawList()->AddImageRounded(tex, min, max, ImVec2(uv[0], uv[1]), ImVec2(uv[2], uv[3]),
                                                IM_COL32_WHITE, 12.0f);
    image = MenuImage{tex, static_cast<float>(portrait->width), static_cast<float>(portrait->height)};
  } else {
    // The rail is narrower than the word "Account": a person glyph in the
    // avatar's square, with the word as its tooltip.
    ImGui::SetCursorScreenPos(ImVec2(win_x + (win_w - 24.0f) * 0.5f, bottom - 24.0f));
    // The same id as in the branch above, so a press or an open menu is not lost when the portrait
    // arrives.
    clicked = ImGui::InvisibleButton("##profile_button", ImVec2(24, 24));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered())
      dl->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_ButtonHovered), 12.0f);
    paint_text_centred(*dl, nullptr, 20.0f, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f),
                       ImGui::GetColorU32(ImGuiCol_Text), glyph_text(0xE4C4));
    if (ImGui::IsItemHovered()) show_tooltip("Account");
  }
  probe_last_item("profile-button");
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  *out = Rect{min.x, min.y, max.x, max.y};
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Four in from the corner with a radius of 4, the dot just touches the button's right and bottom
  // edges. The ring around it in the window's background colour sets it off from the portrait.
  const ImVec2 dot(max.x - 4.0f, max.y - 4.0f);
  dl->AddCircleFilled(dot, 4.0f, im_colour(account_dot_colour(panel)), 12);
  dl->AddCircle(dot, 5.0f, ImGui::GetColorU32(ImGuiCol_WindowBg), 12, 1.0f);
  // Opened and begun at the same level of the ID stack, as ImGui derives a popup's identity from
  // it; a PushID around only one of the two would keep the menu from showing.
  if (clicked) ImGui::OpenPopup("agent_account_menu");
  if (ImGui::BeginPopup("agent_account_menu")) {
    show_model_account_menu(panel, image, env.agent_model);
    ImGui::EndPopup();
  }
}

}  // namespace

std::string active_model_label(const AgentPanel& panel, const std::string& default_label) {
  // A selected account outranks the provider; the provider's model counts only without one.
  if (panel.selected_account) return panel.selected_account->model;
  switch (panel.provider) {
    case SubscriptionProvider::Grok:
      return default_label;
    case SubscriptionProvider::Codex:
      return panel.codex_model;
    default:
      return panel.copilot_model;
  }
}

Point dragged_window_position(Point position, Point delta, const Rect& screen) {
  // A zero width or height counts as one point, so the limits stay ordered.
  Rect s = screen;
  // A minimised host that reports 0 to 0 is passed on as 0 to 1; the caller's rectangle is not
  // changed.
  if (s.x1 - s.x0 < 1) s.x1 = s.x0 + 1;
  if (s.y1 - s.y0 < 1) s.y1 = s.y0 + 1;
  return modal_dragged_position(position, delta, s);
}

// Grey while the connections are unknown or nobody is signed in, amber for an expired sign-in and
// green otherwise. Expiry is looked at only after the sign-in, so a lapsed one does not turn grey.
Rgba account_dot_colour(const AgentPanel& panel) {
  if (!panel.connections || !panel.connections->grok_signed_in) return rgb(128, 128, 128);
  if (panel.connections->grok_expired) return rgb(216, 162, 0);
  return rgb(63, 174, 90);
}

// Draws from top to bottom and returns the presses, the clicked image and the title bar's response
// for the caller to act on. Only the hold flag, edited text and the session's dirty mark are
// changed on the spot.
QueueWindowOut show_prompt_queue_window(AgentPanel& panel, bool workspace_open, bool* open) {
  QueueWindowOut out;
  LiveSession& s = panel.session;
  out.title = draw_modal_title_bar_str("Prompt queue", open);
  // Zero wraps at the window's right edge, which the banner's unformatted text needs as well. The
  // push has to be matched before the return.
  ImGui::PushTextWrapPos(0.0f);
  // 2.
  std::optional<std::string_view> waiting_for;
  // The reason for waiting is asked for only while no run is going, as the banner would not show
  // it otherwise.
  if (!s.running) {
    if (const std::optional<DeferReason> reason =
            admission_defer_reason(panel, run_request::OperatorQueue{s.isolated}))
      waiting_for = defer_note_text(*reason);
  }
  const QueueBanner banner = queue_banner(s.queue_paused, s.running, waiting_for);
  {
    FrameStyle style;
    // Fill and outline both come from the banner's own colour, so a new state needs no colours of
    // its own here.
    style.fill = scale_color(banner.colour, 0.1f);
    style.stroke = scale_color(banner.colour, 0.5f);
    style.stroke_width = 1;
    style.margin_left = style.margin_right = 8;
    style.margin_top = style.margin_bottom = 6;
    style.radius = ImGui::GetStyle().FrameRounding;
    FramedGroup frame(style);
    show_queue_banner_row(banner);
    frame.end();
  }
  // 3-5.
  ImGui::Dummy(ImVec2(0, 8));
  QueueWindowFrame frame;
  frame.actions = &out.actions;
  frame.clicked_image = &out.image_preview;
  frame.pill = kQueueAmber;
  frame.held = s.queue_paused;
  frame.workspace_open = workspace_open;
  // The header flips the session's flag itself and returns nothing, so a press is noticed by
  // comparing before and after. The frame's copy is then refreshed, so the hint and the cards
  // below already show the new state.
  const bool held_before = s.queue_paused;
  show_up_next_header(s.queue.size(), s.queue_paused, kQueueAmber);
  if (s.queue_paused != held_before) s.dirty = true;
  frame.held = s.queue_paused;
  weak_wrapped(queue_hint(s.queue_paused, !s.queue.empty()));
  // 6.
  if (!s.queue.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    // Reckons 118 for each card up to a limit of 280: one prompt gets 118, two get 236, and three
    // would need 354, so they scroll within 280.
    const float rows_h = static_cast<float>(s.queue.size()) * 118.0f;
    ImGui::BeginChild("queued_prompts_scroll", ImVec2(0, std::min(280.0f, rows_h)));
    show_queued_prompt_rows(panel, frame);
    ImGui::EndChild();
  }
  // 7-9.
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 4));
  show_drafts_header(panel.prompt_drafts.size(), frame);
  if (!workspace_open) weak_wrapped("Open a folder first \xE2\x80\x94 drafts are kept with the workspace.");
  weak_wrapped("Jot the next things to do while the agent works \xE2\x80\x94 nothing runs until you press Run.");
  // 10.
  ImGui::Dummy(ImVec2(0, 6));
  // The lower height fits the single line shown when there are no drafts.
  ImGui::BeginChild("prompt_drafts_scroll", ImVec2(0, panel.prompt_drafts.empty() ? 36.0f : 200.0f));
  show_prompt_draft_rows(panel, frame);
  ImGui::EndChild();
  ImGui::PopTextWrapPos();
  (void)kQueueGreen;
  return out;
}

ModalTitleResponse show_image_preview_window(const std::string& title, bool* open, bool* shown,
                                             const std::optional<CachedTexture>& texture) {
  const ModalTitleResponse bar = draw_modal_title_bar_str(title, open);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::BeginChild("image_preview_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  if (texture && texture->width > 0 && texture->height > 0) {
    const float w = static_cast<float>(texture->width);
    const float h = static_cast<float>(texture->height);
    // Fits the image into the window without enlarging it: 1400 by 600 in a space of 700 by 480
    // gives the smaller of 0.5 and 0.8, so 700 by 300. The floor of 0.1 keeps a huge image
    // legible: one 10000 wide is drawn 1000 wide and scrolls.
    const float scale = std::clamp(std::min(avail.x / w, avail.y / h), 0.1f, 1.0f);
    const ImVec2 size(w * scale, h * scale);
    // An image larger than the space starts at the corner; a negative pad would push its edge
    // where scrolling cannot reach.
    const float pad_x = std::max(0.0f, (ImGui::GetContentRegionAvail().x - size.x) * 0.5f);
    const float pad_y = std::max(0.0f, (ImGui::GetContentRegionAvail().y - size.y) * 0.5f);
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + pad_x, ImGui::GetCursorPosY() + pad_y));
    ImGui::Image(texture->id, size);
    probe_last_item(fmt::format("preview image {}x{}", static_cast<int>(size.x), static_cast<int>(size.y)));
  }
  ImGui::EndChild();
  // May be null; it is set even when there was no texture to draw.
  if (shown) *shown = true;
  return bar;
}

ModalTitleResponse show_document_preview_window(const std::string& title, bool* open, bool* shown,
                                                const std::string& text) {
  const ModalTitleResponse bar = draw_modal_title_bar_str(title, open);
  ImGui::BeginChild("document_preview_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  ImFont* font = widget_fonts().mono != nullptr ? widget_fonts().mono : ImGui::GetFont();
  ImGui::PushFont(font);
  // Scales from the size the font was loaded at, so a font of 16 gets 0.78125 and shows at 12.5.
  // The scale belongs to the child window and is put back before that window ends.
  ImGui::SetWindowFontScale(12.5f / font->FontSize);
  // The end comes from the string's size, so a zero byte in the document does not cut the text
  // short.
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  probe_last_item("document preview text");
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  ImGui::EndChild();
  if (shown) *shown = true;
  return bar;
}

Rect show_queued_prompts(AgentPanel& panel, const QueuedPromptsEnv& env) {
  // 1.
  panel.active_model_label = active_model_label(panel, env.agent_model);
  LiveSession& s = panel.session;
  // 3. The prompt queue window.
  if (s.queue_window_open) {
    // Before the window is drawn, so its first frame already lists the folder's drafts. Without a
    // folder there is nothing to load or save.
    if (env.workspace) load_prompt_drafts(panel, env.gui, *env.workspace);
    QueueWindowOut out;
    bool open = true;
    floating_window("agent_queued_messages", ImVec2(560, 640), &open, [&](bool* o) {
      out = show_prompt_queue_window(panel, env.workspace.has_value(), o);
      return out.title;
    });
    // Applying stands on the left of the && so that it happens without a folder too; only saving
    // the drafts depends on one.
    if (apply_queue_window_actions(panel, env.gui, env.workspace, out.actions, env.picker) && env.workspace)
      save_prompt_drafts(panel, *env.workspace);
    if (out.image_preview) {
      // Set ahead of the preview block below, so a clicked chip opens its preview in this same
      // frame.
      s.image_preview = std::make_pair(std::uint64_t{0}, out.image_preview->name);
      panel.preview_image = out.image_preview->image;
    }
    if (!open) panel.session.queue_window_open = false;
  } else {
    // Also covers a queue window closed by other means than its title bar: it opens centred again.
    float_books().erase(float_key("agent_queued_messages"));
  }
  // 4. The image preview.
  LiveSession& c = panel.session;
  bool image_open = c.image_preview.has_value();
  if (image_open) {
    const std::string name = c.image_preview->second;
    std::optional<CachedTexture> texture;
    // The title comes from the session and the picture from the panel; with no picture held the
    // window opens with its title alone.
    if (panel.preview_image) texture = chip_texture(panel.preview_image->data_url);
    floating_window("agent_image_preview", ImVec2(720, 520), &image_open, [&](bool* o) {
      return show_image_preview_window(name, o, nullptr, texture);
    });
    // Cleared together, so the next preview cannot show this picture under another name.
    if (!image_open) {
      c.image_preview.reset();
      panel.preview_image.reset();
    }
  } else {
    float_books().erase(float_key("agent_image_preview"));
  }
  // 5. The document preview.
  bool document_open = c.document_preview.has_value();
  if (document_open) {
    const auto [name, text] = *c.document_preview;
    floating_window("agent_document_preview", ImVec2(720, 520), &document_open,
                    [&](bool* o) { return show_document_preview_window(name, o, nullptr, text); });
    if (!document_open) c.document_preview.reset();
  } else {
    float_books().erase(float_key("agent_document_preview"));
  }
  // The Copilot route's question before its run starts.
  bool trust_open = panel.mcp_trust.open;
  if (trust_open) {
    AgentRuntime& runtime = ensure_agent_runtime(panel);
    // The runtime hands its jobs a stop token while these jobs take none, so the wrapper drops it
    // and a job is not told when to stop.
    const McpTrustSpawn spawn = [&runtime](std::function<void()> job) {
      return runtime.spawn([job = std::move(job)](std::stop_token) { job(); });
    };
    // `trust_open` is a copy, so the two flags can be compared afterwards: the copy cleared while
    // the panel's flag still stands means the window was shut and no answer given.
    floating_window("agent_mcp_trust", ImVec2(480, 320), &trust_open, [&](bool* o) {
      const ModalTitleResponse bar = draw_modal_title_bar_str("Project MCP servers", o);
      show_mcp_trust_window(panel.mcp_trust, spawn);
      return bar;
    });
    // Closed without an answer: the run goes ahead without them.
    if (!trust_open && panel.mcp_trust.open) run_without_servers(panel.mcp_trust);
  }
  // 6.
  Rect button;
  // The windows above have their own Begin and End and leave this window's cursor alone, so the
  // button hangs from where the caller put it.
  show_account_button(panel, env, &button);
  // Kept on the panel as left, top, right and bottom, the same corners as the returned rectangle.
  panel.profile_button_rect = std::array<float, 4>{button.x0, button.y0, button.x1, button.y1};
  return button;
}

}  // namespace mossvane
