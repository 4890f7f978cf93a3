/*
 * Draws the find, replace and go-to-line rows above the text and turns their keys and clicks into
 * steps, replacements and jumps. show_editor_tab_body sets the order: keys first, then the open
 * rows, then the highlights, and the text view last. The find and replace rows work on one set of
 * matches fetched for the frame. What must last between frames lives in the tab's EditorFindState,
 * so the rows themselves keep nothing.
 */
#include "editor/find_bars.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

namespace {

constexpr const char* kPreviousGlyph = "\xEE\x84\xBC";  // U+E13C
constexpr const char* kNextGlyph = "\xEE\x84\xB6";      // U+E136

bool enter_pressed(const EditorViewContext& ctx) {
  // The false turns off key repeat, so holding Enter counts once. The frame's own events are a
  // second source, used when present.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))
    return true;
  if (!ctx.input) return false;
  for (const FrameInputEvent& e : ctx.input->events())
    if (e.kind == FrameInputEvent::Kind::KeyDown && e.key == InputKey::Enter) return true;
  return false;
}

bool shift_held(const EditorViewContext& ctx) {
  if (ImGui::GetIO().KeyShift) return true;
  if (!ctx.input) return false;
  // An Enter event carries its own modifiers, so Shift+Enter is still recognised if Shift is no
  // longer down when the frame is drawn.
  for (const FrameInputEvent& e : ctx.input->events())
    if (e.kind == FrameInputEvent::Kind::KeyDown && e.key == InputKey::Enter && e.mods.shift) return true;
  return false;
}

bool toggle(const char* label, const char* tip, bool& option) {
  bool changed = false;
  // Sized to the label plus 4, because a Selectable of width 0 would take the rest of the row and
  // leave no room for the next items.
  const ImVec2 size = ImGui::CalcTextSize(label);
  // The Selectable gets the option by value and only reports the click, so the flip is made here.
  if (ImGui::Selectable(label, option, 0, ImVec2(size.x + 4.0f, 0))) {
    option = !option;
    changed = true;
  }
  probe_last_item(label);
  if (ImGui::IsItemHovered()) show_tooltip("%s", tip);
  return changed;
}

bool button_enabled(const char* label, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label);
  probe_last_item(label);
  if (!enabled) ImGui::EndDisabled();
  return clicked && enabled;
}

}  // namespace

void show_find_bar(EditorFindState& find, EditorView& view, const editor::EditorBuffer& buffer,
                   const editor::FindMatches& matches, const EditorViewContext& ctx) {
  // 1.
  if (find.find_focus) {
    // Cleared at once so the focus is taken for one frame; otherwise the field would seize the
    // keyboard again in each frame. The focus call applies to the next widget, so it must come
    // directly before the field.
    find.find_focus = false;
    ImGui::SetKeyboardFocusHere();
  }
  ImGui::SetNextItemWidth(160.0f);
  // A changed query gives a different set of matches, so the old position means nothing and
  // counting restarts at the first. The option toggles below reset it for the same reason.
  if (ImGui::InputTextWithHint("##find_query", "Find", &find.find_query)) find.find_index = 0;
  probe_last_item("Find");
  // The field also deactivates on Tab or a click elsewhere, so Enter is checked as well. Shift
  // makes the step go backwards.
  if (ImGui::IsItemDeactivated() && enter_pressed(ctx)) step_find_match(find, view, buffer, shift_held(ctx));
  // 2.
  ImGui::SameLine();
  if (toggle("Aa", "Match case", find.match_case)) find.find_index = 0;
  ImGui::SameLine();
  if (toggle("W", "Whole word", find.whole_word)) find.find_index = 0;
  ImGui::SameLine();
  if (toggle(".*", "Regular expression", find.use_regex)) find.find_index = 0;
  // 3.
  if (find.find_cache.error) {
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(208 / 255.0f, 87 / 255.0f, 87 / 255.0f, 1.0f), "%s",
                       find.find_cache.error->c_str());
  }
  // 4.
  ImGui::SameLine();
  const std::string counter = find_counter_text(find, matches.size());
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(ctx.weak_text));
  ImGui::TextUnformatted(counter.c_str());
  ImGui::PopStyleColor();
  probe_last_item("find counter " + counter);
  // 5-6.
  ImGui::SameLine();
  if (ImGui::Button(kPreviousGlyph)) step_find_match(find, view, buffer, true);
  probe_last_item("Previous (Shift+F3)");
  if (ImGui::IsItemHovered()) show_tooltip("Previous (Shift+F3)");
  ImGui::SameLine();
  if (ImGui::Button(kNextGlyph)) step_find_match(find, view, buffer, false);
  probe_last_item("Next (F3)");
  if (ImGui::IsItemHovered()) show_tooltip("Next (F3)");
}

void show_replace_row(EditorFindState& find, EditorView& view, editor::EditorBuffer& buffer,
                      const editor::FindMatches& matches) {
  ImGui::SetNextItemWidth(160.0f);
  ImGui::InputTextWithHint("##replace_text", "Replace with", &find.replace_text);
  probe_last_item("Replace with");
  ImGui::SameLine();
  // Both replace buttons are disabled without matches, so the replace calls are never made with an
  // empty set.
  if (button_enabled("Replace", !matches.empty())) replace_current_match(find, view, buffer, matches);
  ImGui::SameLine();
  if (button_enabled("Replace all", !matches.empty())) replace_all_matches(find, view, buffer, matches);
  ImGui::SameLine();
  // The part after ## is not displayed; it keeps this button's id apart from the Close of the
  // go-to-line row, as both rows can be open together.
  if (ImGui::Button("Close##find")) find.find_open = false;
  probe_last_item("Close find");
}

void show_goto_line_bar(EditorFindState& find, EditorView& view, const editor::EditorBuffer& buffer,
                        const EditorViewContext& ctx) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Go to line:");
  ImGui::SameLine();
  if (find.goto_focus) {
    find.goto_focus = false;
    ImGui::SetKeyboardFocusHere();
  }
  ImGui::SetNextItemWidth(90.0f);
  ImGui::InputTextWithHint("##goto_text", "line number", &find.goto_text);
  probe_last_item("line number");
  // When Enter submits the number, the Go button is left out for that frame, so the jump runs at
  // most once.
  if (ImGui::IsItemDeactivated() && enter_pressed(ctx)) {
    act_goto_line(find, view, buffer);
  } else {
    ImGui::SameLine();
    if (ImGui::Button("Go")) act_goto_line(find, view, buffer);
    probe_last_item("Go");
  }
  ImGui::SameLine();
  if (ImGui::Button("Close##goto")) find.goto_open = false;
  probe_last_item("Close go to line");
}

void show_editor_tab_body(EditorTab& tab, const EditorViewContext& ctx) {
  // Runs before the open flags are tested, so a change the keys make to them takes effect in this
  // frame.
  if (ctx.input) handle_find_keys(tab.find, tab.view, tab.buffer, *ctx.input);
  if (tab.find.find_open) {
    const auto matches = current_find_matches(tab.find, tab.buffer);
    show_find_bar(tab.find, tab.view, tab.buffer, *matches, ctx);
    show_replace_row(tab.find, tab.view, tab.buffer, *matches);
    ImGui::Separator();
  }
  if (tab.find.goto_open) {
    show_goto_line_bar(tab.find, tab.view, tab.buffer, ctx);
    ImGui::Separator();
  }
  // Comes after the rows, since they may have changed the query, the options or the buffer, and
  // before the view that draws the highlights.
  refresh_find_highlights(tab.find, tab.view, tab.buffer);
  // While a bar's field has the keyboard, the widget does not read the
  // frame's input (it is not focused then).
  show_editor_view(tab.view, tab.buffer, ctx);
}

}  // namespace mossvane
