/*
 * Draws the panel's three floating bubbles: the prompt navigator, the delegate work list and the
 * pending question. Each pass works out from the panel whether its bubble is open and hands its
 * content as a callback to run_bubble, which steps the fade, places the window and paints the
 * frame behind the content. The fade position lives in ImGui's state storage, so a pass has to run
 * while its bubble is shut as well, or it could not fade out. Clicks are gathered in output
 * structs and applied after the window has ended.
 */
#include "agent_panel/panel_bubbles_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <functional>

#include "agent_panel/ask_user_card.hpp"
#include "agent_panel/card_bodies.hpp"
#include "agent_panel/chips.hpp"
#include "agent_panel/conversation_header.hpp"
#include "agent_panel/transcript/work_cards_view.hpp"
#include "theme/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr Rgba kBubbleFill{2, 9, 4, 255};
constexpr Rgba kNavAccent{0, 255, 65, 255};
constexpr Rgba kDelegateAccent{255, 176, 32, 255};
constexpr Rgba kBubbleText{226, 240, 228, 255};

// A factor outside 0 to 1 is clamped, so 1.2 gives the same colour as 1.
Rgba bubble_times(Rgba c, float k) { return scale_color(c, std::clamp(k, 0.0f, 1.0f)); }

// A prompt's images (data URLs) as the chips draw them.
std::vector<ImageAttachment> nav_prompt_images(const std::vector<std::string>& urls) {
  // Names count from 1, so the first URL becomes "image-1".
  std::vector<ImageAttachment> out;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    ImageAttachment image;
    image.name = "image-" + std::to_string(i + 1);
    image.data_url = urls[i];
    out.push_back(std::move(image));
  }
  return out;
}

// `rect` holds the window's bounds only when `drawn` is true; `t` is set even when nothing was
// drawn.
struct BubbleResult {
  bool drawn = false;
  Rect rect;
  float t = 0;
};

// One bubble's frame around `content(width, height_limit)`.
BubbleResult run_bubble(BubbleKind kind, bool open, const BubblesEnv& env, std::optional<Rect> anchor,
                        std::optional<Rect> pointer_target,
                        const std::function<void(float, float)>& content) {
  const BubbleStyle& style = bubble_style(kind);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The key and the storage both belong to the current window, so the bubbles have to be run from
  // the same window in every frame; from another one the fade would start again at 0.
  const ImGuiID key = ImGui::GetID(style.anim_id);
  const float duration = bubble_anim_seconds(env.suppressed);
  const float t = step_bubble_anim(storage->GetFloat(key, 0.0f), open, ImGui::GetIO().DeltaTime, duration);
  storage->SetFloat(key, t);
  BubbleResult out;
  out.t = t;
  // Shut, or as good as shut: no window is begun. The stepped value is already stored, so a later
  // opening goes on from it.
  if (t <= 0.001f) return out;
  // Until t reaches 1 the fade needs further frames even when no input causes one; a fully open
  // bubble asks for none.
  if (t < 1.0f) request_repaint_after(16);
  const BubbleEasing e = bubble_easing(t, open, env.suppressed);
  const BubblePlacement pl = place_bubble(kind, env.panel, anchor, pointer_target, env.available, e);
  const float opacity = std::clamp(e.opacity, 0.0f, 1.0f);
  const Rgba stroke = bubble_times(style.border, style.stroke_factor * opacity);
  // The tinted fill is laid over the theme's window fill, so a shown bubble
  // is opaque: the conversation under it never shows through its text.
  const ChromeColours& theme = widget_colours();
  const Rgba ground = composite_over(theme.window_fill, composite_over(theme.panel_fill, Rgba{0, 0, 0, 255}));
  const Rgba fill =
      bubble_times(composite_over(bubble_times(kBubbleFill, style.fill_factor), ground), std::max(opacity, 0.15f));

  ImGui::SetNextWindowPos(ImVec2(pl.draw_left, pl.top), ImGuiCond_Always);
  // Equal least and greatest widths fix the width, while the height is left free for the automatic
  // resize to fit the content.
  ImGui::SetNextWindowSizeConstraints(ImVec2(pl.width, 0), ImVec2(pl.width, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(11, 9));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  // ImGui's own background is made transparent because the fill is painted by hand further down,
  // once the window's size is known.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kBubbleText));
  // NoFocusOnAppearing leaves the keyboard focus where it was when a bubble comes up.
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin(style.overlay_id, nullptr, flags)) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    // The content is drawn first, into channel 1, and the frame afterwards into channel 0, because
    // the frame needs the finished size. The merge puts channel 0 underneath; without the split
    // the fill would cover the text.
    splitter.Split(dl, 2);
    splitter.SetCurrentChannel(dl, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, std::max(opacity, 0.01f));
    // The 22 is the window padding, 11 on each side: a bubble 300 wide gives its content 278.
    content(pl.width - 22.0f, pl.content_height_limit);
    ImGui::PopStyleVar();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    out.rect = Rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    splitter.SetCurrentChannel(dl, 0);
    // The shadow and the pointer reach beyond the window's rectangle and would be cut off by its
    // clip.
    dl->PushClipRectFullScreen();
    // The shadow: offset (0, 4), soft over about 14 points.
    for (int i = 0; i < 6; ++i) {
      // Six rectangles are stacked, from 14 points of growth at i = 0 down to about 2.3 at i = 5.
      // At full opacity each has alpha 90 / 6 = 15, and the overlaps add up, so the shadow is
      // darkest close to the bubble.
      const float grow = 14.0f * static_cast<float>(6 - i) / 6.0f;
      const auto alpha = static_cast<unsigned>(90.0f * opacity / 6.0f);
      dl->AddRectFilled(ImVec2(out.rect.x0 - grow / 2, out.rect.y0 + 4 - grow / 2),
                        ImVec2(out.rect.x1 + grow / 2, out.rect.y1 + 4 + grow / 2), IM_COL32(0, 0, 0, alpha),
                        10.0f + grow / 2);
    }
    dl->AddRectFilled(ImVec2(out.rect.x0, out.rect.y0), ImVec2(out.rect.x1, out.rect.y1), im_colour(fill),
                      10.0f);
    dl->AddRect(ImVec2(out.rect.x0, out.rect.y0), ImVec2(out.rect.x1, out.rect.y1), im_colour(stroke), 10.0f,
                0, 1.0f);
    if (e.size > 0.42f && opacity > 0.2f) {
      // Keeps the tip at least 14 points in from either side. The inner max matters for a bubble
      // narrower than 28: std::clamp needs an upper bound that is not below the lower one.
      const float x =
          std::clamp(pl.pointer_x, out.rect.x0 + 14, std::max(out.rect.x0 + 14, out.rect.x1 - 14));
      paint_up_triangle(*dl, fill, 1.0f, stroke, x, out.rect.y0);
    }
    dl->PopClipRect();
    splitter.Merge(dl);
    // The name ends in " animating" until t reaches 1, so a probe can tell a settled bubble from a
    // moving one.
    probe_rect(std::string(style.overlay_id) + (t >= 1.0f ? "" : " animating"), out.rect);
    out.drawn = true;
  }
  // End and the pops run whether or not Begin returned true, as ImGui requires.
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  return out;
}

// The outside-press and Escape rules of the two header bubbles.
bool closes_from_outside(BubbleKind kind, const AgentPanel& panel, const BubbleResult& r,
                         const Rect& anchor) {
  if (!r.drawn) return false;
  // The false turns key repeat off, so a held Escape counts as one press.
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    consume_escape();
    return true;
  }
  // An outside press counts only once t is above 0.92; a click early in the opening leaves the
  // bubble open.
  if (r.t <= 0.92f || !ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return false;
  const ImVec2 at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
  return press_closes_bubble(r.rect, bubble_toggle_area(kind, panel), anchor, Point{at.x, at.y});
}

// Runs the placement with default easing just to read back the anchor it settles on, so the press
// test has one even when the panel recorded none.
Rect anchor_or_default(BubbleKind kind, const BubblesEnv& env, std::optional<Rect> anchor) {
  return place_bubble(kind, env.panel, anchor, std::nullopt, env.available, {}).anchor;
}

bool nav_button(const char* hover, char32_t glyph, bool enabled) {
  return prompt_nav_button(kNavAccent, icon(glyph), enabled, hover).clicked;
}

// Text too long for its width is cut short instead of wrapped, which keeps each title and heading
// to one line.
TextStyle nav_small(Rgba colour, bool strong) {
  TextStyle s = small_style(colour);
  s.wrap = Wrap::Truncate;
  if (strong) s.font = body_font();
  return s;
}

// The navigator only reports clicks in `out`; they are applied once the window has ended, so the
// panel's selection does not change halfway through the drawing.
void last_prompt_bubble(AgentPanel& panel, const BubblesEnv& env) {
  // The prompts are listed (a pass over the whole conversation) only while
  // the bubble is open or still fading out, not in every frame it is shut.
  std::optional<std::vector<PromptJump>> listed;
  const auto prompts = [&]() -> const std::vector<PromptJump>& {
    if (!listed) listed = list_prompt_jumps(panel.session);
    return *listed;
  };
  const bool open = panel.last_prompt_bubble_open && !prompts().empty();
  // An index left from a longer list falls back to 0, the latest prompt.
  if (open && panel.prompt_bubble_index >= prompts().size()) panel.prompt_bubble_index = 0;
  PromptNavOutput out;
  const BubbleResult r = run_bubble(
      BubbleKind::LastPrompt, open, env, panel.last_prompt_anchor, std::nullopt, [&](float width, float) {
        PromptNavInput in;
        in.prompts = prompts();
        in.selected = panel.prompt_bubble_index < in.prompts.size() ? panel.prompt_bubble_index : 0;
        if (in.selected < in.prompts.size()) {
          // The bounds are checked against the list the jump names. If the index no longer fits,
          // `prompt` is left unset and the navigator shows empty text.
          const PromptJump& at = in.prompts[in.selected];
          const LiveSession& s = panel.session;
          if (at.list == PromptList::Transcript && at.index < s.transcript.size())
            in.prompt = &s.transcript[at.index];
          if (at.list == PromptList::Folded && at.index < s.folded_transcript.size())
            in.prompt = &s.folded_transcript[at.index];
        }
        in.width = width;
        in.t = 1;
        show_prompt_navigator(panel, in, out);
      });
  // Clicks made while the bubble fades out are dropped.
  if (!open) return;
  (void)apply_prompt_navigator(panel, out, prompts().size());
  if (closes_from_outside(BubbleKind::LastPrompt, panel, r,
                          anchor_or_default(BubbleKind::LastPrompt, env, panel.last_prompt_anchor)))
    panel.last_prompt_bubble_open = false;
}

void delegate_bubble(AgentPanel& panel, const BubblesEnv& env, double now) {
  const std::vector<DelegateLane> lanes = active_delegates(panel, now);
  // Clearing the flag when the last lane goes keeps the bubble from opening by itself when a later
  // delegate starts.
  if (lanes.empty()) panel.delegate_bubble_open = false;
  const bool open = panel.delegate_bubble_open && !lanes.empty();
  const bool any_running = std::any_of(lanes.begin(), lanes.end(),
                                       [](const DelegateLane& l) { return l.status == ToolStatus::Running; });
  const BubbleResult r = run_bubble(
      BubbleKind::DelegateWork, open, env, panel.vexil_anchor, panel.delegate_chip_rect,
      [&](float width, float) {
        // A lane without a task still gets a line, "Working.". Once the lanes are gone the rows
        // are empty, which is what the fading bubble then shows.
        std::vector<DelegateWorkItem> rows;
        for (const DelegateLane& lane : lanes) {
          rows.push_back(DelegateWorkItem{lane.name, lane.task.empty() ? std::string("Working.") : lane.task,
                                          lane.status == ToolStatus::Running});
        }
        show_delegate_work_list(
            DelegateWorkInput{std::max(width, 1.0f), std::string(delegate_bubble_label(any_running)),
                              kDelegateAccent},
            [&] {
              show_delegate_work_rows(rows, kDelegateAccent, Rgba{138, 143, 152, 255});
            });
      });
  if (!open) return;
  if (closes_from_outside(BubbleKind::DelegateWork, panel, r,
                          anchor_or_default(BubbleKind::DelegateWork, env, panel.vexil_anchor)))
    panel.delegate_bubble_open = false;
}

// The bubble is open exactly as long as the session holds a pending question. Unlike the other two
// it has no outside-press or Escape rule here.
void ask_user_bubble_pass(AgentPanel& panel, const BubblesEnv& env) {
  LiveSession& s = panel.session;
  const bool open = s.pending_ask.has_value();
  AskUserOutput out;
  // An edit review also shows its change: the area may grow so the options
  // stay in sight under a short diff.
  const bool shows_change = s.pending_ask && edit_review_change(*s.pending_ask, s.transcript).has_value();
  // On a screen 800 high a plain question gets 300 (0.42 * 800 = 336, capped) and an edit review
  // 400. On a very low screen both stop at 110.
  const float scroll_h = shows_change ? std::clamp(0.5f * env.screen_height, 110.0f, 420.0f)
                                      : std::clamp(0.42f * env.screen_height, 110.0f, 300.0f);
  std::optional<Rect> anchor = panel.vexil_anchor;
  BubblesEnv beside_rail = env;
  // Takes the rail off the right side so that the card lies beside it: a panel from 0 to 400 with
  // a rail of 40 ends at 360. The floors keep both widths at 1 or more when the rail is wider than
  // the panel.
  beside_rail.panel.x1 = std::max(env.panel.x0 + 1.0f, env.panel.x1 - env.rail);
  beside_rail.available = std::max(env.available - env.rail, 1.0f);
  (void)run_bubble(BubbleKind::AskUser, open, beside_rail, anchor, std::nullopt, [&](float width, float) {
    // Nothing to show while it fades out after the answer.
    if (!s.pending_ask) return;
    // Scoping by the question's id keeps widget state from one question out of the next.
    ImGui::PushID(s.pending_ask->id.c_str());
    const std::optional<std::string> change = edit_review_change(*s.pending_ask, s.transcript);
    show_ask_user_card(*s.pending_ask, width, scroll_h, out,
                       change ? std::optional<std::string_view>(*change) : std::nullopt);
    ImGui::PopID();
  });
  (void)apply_ask_user_output(s, out);
}

}  // namespace

// Paints a pointer 16 wide whose tip is 7 above `y`, the bubble's top edge. The bubble has to be
// painted first: the fill-coloured line along the base covers its border there, and only the two
// slanted sides are stroked, so the shapes read as one outline.
void paint_up_triangle(ImDrawList& dl, Rgba fill, float stroke_width, Rgba stroke, float x, float y) {
  const ImU32 f = im_colour(fill);
  const ImU32 st = im_colour(stroke);
  dl.AddLine(ImVec2(x - 8 + 0.75f, y + 0.5f), ImVec2(x + 8 - 0.75f, y + 0.5f), f, 2.0f);
  const ImVec2 pts[3] = {ImVec2(x - 8, y + 0.75f), ImVec2(x + 8, y + 0.75f), ImVec2(x, y - 7)};
  dl.AddConvexPolyFilled(pts, 3, f);
  dl.AddLine(ImVec2(x, y - 7), ImVec2(x - 8, y + 0.75f), st, stroke_width);
  dl.AddLine(ImVec2(x, y - 7), ImVec2(x + 8, y + 0.75f), st, stroke_width);
}

// Writes to `out` only on a click, so the caller passes a fresh one for each frame. The panel is
// const here and serves to look up the texts of the rows.
void show_prompt_navigator(const AgentPanel& panel, const PromptNavInput& in, PromptNavOutput& out) {
  const std::size_t n = in.prompts.size();
  if (n == 0) return;
  const std::size_t s = in.selected < n ? in.selected : 0;
  const float width = std::max(in.width, 1.0f);
  PinWidth pin(width);
  const PromptNavTitles titles = prompt_nav_titles(n, s);
  // Header: titles left, buttons right (the first button rightmost).
  const float top = ImGui::GetCursorScreenPos().y;
  const float left = ImGui::GetCursorScreenPos().x;
  // Three buttons of 28 and two gaps of 2 make 88. A single prompt has nothing to step to, so just
  // the hide button's 28 is kept.
  const float buttons_w = n >= 2 ? 3 * 28.0f + 4 : 28.0f;
  {
    PinWidth titles_pin(std::max(width - buttons_w, 1.0f));
    label(titles.title, nav_small(bubble_times(kNavAccent, 0.9f), true));
    if (titles.subtitle) label(*titles.subtitle, nav_small(bubble_times(kNavAccent, 0.55f), false));
  }
  // Noted before the cursor goes back up for the buttons; the next part starts below whichever
  // side is taller.
  const float after_titles = ImGui::GetCursorScreenPos().y;
  ImGui::SetCursorScreenPos(ImVec2(left + width - buttons_w, top));
  if (n >= 2) {
    // The list runs from newest to oldest, so newer is a step of -1, disabled at index 0, and
    // older is +1, disabled at the last index.
    if (nav_button("Newer prompt", 0xE13A, s != 0)) out.step = -1;
    ImGui::SameLine(0, 2);
    if (nav_button("Older prompt", 0xE138, s + 1 < n)) out.step = +1;
    ImGui::SameLine(0, 2);
  }
  if (nav_button("Hide prompts", 0xE4F6, true)) out.hide = true;
  ImGui::SetCursorScreenPos(ImVec2(left, std::max(after_titles, ImGui::GetCursorScreenPos().y)));
  vspace(5);

  // The chosen prompt.
  FrameStyle fs;
  fs.fill = bubble_times(Rgba{2, 12, 6, 255}, 0.82f * std::max(in.t, 0.15f));
  fs.stroke = bubble_times(kNavAccent, 0.24f * in.t);
  fs.stroke_width = 1;
  fs.margin_left = fs.margin_right = 9;
  fs.margin_top = fs.margin_bottom = 7;
  fs.radius = 7;
  fs.width = width;
  {
    FramedGroup frame(fs);
    const float body_w = std::max(avail_width(), 1.0f);
    const PromptJump& chosen = in.prompts[s];
    // List and index together identify the prompt, as the same index can occur in both lists. Each
    // prompt thus gets its own scroll position and stored height.
    ImGui::PushID(static_cast<int>(chosen.list));
    ImGui::PushID(static_cast<int>(chosen.index));
    const float max_h = n < 2 ? 120.0f : 100.0f;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID hkey = ImGui::GetID("nav_prompt_height");
    // Uses the height measured in an earlier frame, 40 at first. Text above the limit, 120 for a
    // lone prompt or 100 with the list below, scrolls.
    const float area_h = std::clamp(storage->GetFloat(hkey, 40.0f), 1.0f, max_h);
    ImGui::BeginChild("nav_prompt_text", ImVec2(body_w, area_h), false);
    const float y0 = ImGui::GetCursorPosY();
    {
      PinWidth text_pin(std::max(body_w - 12, 1.0f));
      const std::string text = in.prompt ? in.prompt->text : std::string();
      label(text, body_style(kBubbleText));
      if (in.prompt && !in.prompt->images.empty()) {
        const ChipActions chips = show_image_chips(nav_prompt_images(in.prompt->images), false);
        if (chips.image_preview) out.image_preview = chips.image_preview->image;
      }
      if (in.prompt && !in.prompt->documents.empty()) {
        const ChipActions chips = show_document_chips(in.prompt->documents, false);
        if (chips.document_preview)
          out.document_preview = std::make_pair(chips.document_preview->name, chips.document_preview->text);
      }
    }
    // A difference of two cursor positions inside the child, so it is the full content height
    // whatever the scroll position.
    const float measured = ImGui::GetCursorPosY() - y0;
    ImGui::EndChild();
    // The new height takes effect in the next frame, so one is asked for at once. The unclamped
    // value is stored: a text 500 high then compares equal next time, where a stored 100 would
    // differ in every frame and never stop the repaints.
    if (std::fabs(measured - storage->GetFloat(hkey, 40.0f)) > 0.5f) {
      storage->SetFloat(hkey, measured);
      request_repaint_after(0);
    }
    ImGui::PopID();
    ImGui::PopID();
    vspace(6);
    ImGui::PushStyleColor(ImGuiCol_Button, im_colour(bubble_times(kNavAccent, 0.10f)));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(bubble_times(kNavAccent, 0.92f)));
    ImGui::PushStyleColor(ImGuiCol_Border, im_colour(bubble_times(kNavAccent, 0.4f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const std::string show = icon(0xE06E) + " Show in chat log";
    if (ImGui::Button(show.c_str(), ImVec2(0, 24))) out.jump = chosen;
    probe_last_item("Show in chat log");
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("Jump to this prompt in the chat transcript");
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
  }
  // With a single prompt the list would only repeat the text above.
  if (n < 2) return;
  vspace(7);
  label("Earlier", nav_small(bubble_times(kNavAccent, 0.7f), true));
  vspace(3);
  const float row_h = 24.0f;
  // The clipper works out the visible rows from this distance, so it has to include the spacing
  // ImGui puts between rows.
  const float pitch = row_h + ImGui::GetStyle().ItemSpacing.y;
  // The list stops growing at 6 * 24 + 4 = 148 points; further prompts are reached by scrolling.
  const float list_h = static_cast<float>(std::min<std::size_t>(n, 6)) * row_h + 4;
  ImGui::BeginChild("nav_prompt_rows", ImVec2(width, list_h), false);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(n), pitch);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const PromptJump& ref = in.prompts[at];
      const LiveSession& ses = panel.session;
      // Stays null when the index no longer fits its list; the row is then drawn with its number
      // and no preview.
      const TranscriptItem* item = nullptr;
      if (ref.list == PromptList::Transcript && ref.index < ses.transcript.size())
        item = &ses.transcript[ref.index];
      if (ref.list == PromptList::Folded && ref.index < ses.folded_transcript.size())
        item = &ses.folded_transcript[ref.index];
      ImGui::PushID(i);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      const float rw = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
      // The invisible button takes the row's space and its clicks. All that follows is painted
      // over it through the draw list and does not move the layout.
      const bool clicked = ImGui::InvisibleButton("nav_row", ImVec2(rw, row_h));
      const bool hovered = ImGui::IsItemHovered();
      const bool chosen = at == s;
      probe_last_item("prompt row:" + std::to_string(at));
      if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      if (hovered || chosen)
        dl->AddRectFilled(p, ImVec2(p.x + rw, p.y + row_h),
                          im_colour(bubble_times(kNavAccent, chosen ? 0.14f : 0.08f)), 4);
      if (chosen)
        dl->AddRectFilled(ImVec2(p.x, p.y + 3), ImVec2(p.x + 2.5f, p.y + row_h - 3), im_colour(kNavAccent),
                          1);
      // Index 0 reads "Latest" and index 1 reads "2", so the numbers count from the newest prompt.
      const std::string number = at == 0 ? std::string("Latest") : std::to_string(at + 1);
      ImFont* mono = mono_font() ? mono_font() : ImGui::GetFont();
      const float fsz = small_size();
      const float ty = p.y + (row_h - fsz) / 2;
      dl->AddText(mono, fsz, ImVec2(p.x + 8, ty), im_colour(bubble_times(kNavAccent, chosen ? 0.95f : 0.55f)),
                  number.c_str());
      const bool attach = item && (!item->images.empty() || !item->documents.empty());
      const std::string preview =
          item ? prompt_row_preview(item->text, item->images.size(), item->documents.size()) : std::string();
      // Leaves 22 points for the attachment icon, or 6 without one. The max below keeps the clip
      // from turning inside out on a very narrow row.
      const float right = p.x + rw - (attach ? 22.0f : 6.0f);
      dl->PushClipRect(ImVec2(p.x + 56, p.y), ImVec2(std::max(right, p.x + 56), p.y + row_h), true);
      dl->AddText(mono, fsz, ImVec2(p.x + 56, ty),
                  im_colour(bubble_times(kNavAccent, chosen ? 0.95f : 0.72f)), preview.c_str());
      dl->PopClipRect();
      if (attach) {
        // One icon stands for all attachments; a prompt with both images and documents gets the
        // image one.
        const std::string glyph = icon(item->images.empty() ? 0xE23A : 0xE2CA);
        dl->AddText(body_font(), 12.0f, ImVec2(p.x + rw - 12 - 6, p.y + row_h / 2 - 6),
                    im_colour(bubble_times(kNavAccent, 0.7f)), glyph.c_str());
      }
      if (clicked) out.select = at;
      // The button reports a click on release and this test fires on the second press, so a double
      // click first selects the row and then asks for the jump.
      if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) out.jump = ref;
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

// To be called in each frame, even with all three shut, since every pass also steps its own fade.
void draw_panel_bubbles(AgentPanel& panel, const BubblesEnv& env) {
  last_prompt_bubble(panel, env);
  delegate_bubble(panel, env, env.now);
  ask_user_bubble_pass(panel, env);
}

}  // namespace mossvane
