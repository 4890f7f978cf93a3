/*
 * Draws the Change Review pane and edits the user's notes on files and hunks. show_change_review
 * picks the view: a focused file, the notice for a folder without Git, the clean view or the list
 * of files. A focused file gets its note card and then its rows, of which only those near the
 * visible part are painted, each hunk header with a note button and popover. Notes live in two
 * maps in SourceControlState, keyed by side and path and, for hunks, the header text; an entry
 * left blank is erased again in the same frame. Scroll requests, change blocks and painted ranges
 * all count in indices of diff_rows.
 */
#include "source_control/change_review.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "source_control/file_cards.hpp"
#include "source_control/file_diff.hpp"
#include "source_control/review_list.hpp"
#include "source_control/review_notes.hpp"
#include "widgets/review_marks.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "source_control/scm_painters.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"

namespace mossvane {

namespace {

// Used for measuring as well as for drawing. The two must agree, or the coloured pieces of a line
// would overlap or drift apart.
constexpr float kDiffTextSize = 12.5f;
const Rgba kAddGreen = rgb(0x3F, 0xAE, 0x5A);
const Rgba kDelRed = rgb(0xD0, 0x57, 0x57);
const Rgba kTeal = rgb(0x56, 0xB6, 0xC2);
const Rgba kAmber = rgb(0xD8, 0xA2, 0x00);

// Steps over one lead byte and its continuation bytes per character. In "aéb", where é takes two
// bytes, 2 characters end at byte 3. A count past the end gives text.size(), so the result can go
// straight into substr.
std::size_t byte_of_char(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < chars; ++n) {
    ++i;
    while (i < text.size() && utf8_is_continuation(static_cast<unsigned char>(text[i]))) ++i;
  }
  return i;
}

// Pads on the left to five places: 42 gets three spaces before it and a missing number becomes
// five spaces, which keeps the columns straight in a fixed-width font. Six digits are kept whole
// and push the rest of the line to the right.
std::string number_column(std::optional<std::uint32_t> n) {
  std::string s = n ? std::to_string(*n) : std::string();
  if (s.size() < 5) s.insert(0, 5 - s.size(), ' ');
  return s;
}

void coloured_text(std::string_view text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void weak_text(std::string_view text) { coloured_text(text, widget_colours().weak_text); }

// A count of 0 is left out like a missing one. Each part begins with SameLine, so the caller must
// already have drawn something on the line.
void line_counts(std::optional<std::uint32_t> added, std::optional<std::uint32_t> deleted) {
  if (added && *added > 0) {
    ImGui::SameLine();
    coloured_text("+" + std::to_string(*added), kAddGreen);
  }
  if (deleted && *deleted > 0) {
    ImGui::SameLine();
    coloured_text("-" + std::to_string(*deleted), kDelRed);
  }
}

// Title, subtitle and the close and refresh buttons at the right end.
// In a narrow column the subtitle and the info mark give way first, then the
// title is cut short, so nothing runs under the buttons.
void title_row(SourceControlState& state, ScmServices& services, bool with_info, const char* refresh_hover) {
  const float right = ImGui::GetWindowContentRegionMax().x;
  const float buttons_x = right - 60.0f;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float start = ImGui::GetCursorPosX();
  const char* title = "Change Review";
  const char* subtitle = "read-only diff cockpit";
  const std::string info = glyph_text(scm_icon::kInfo);
  const float title_w = ImGui::CalcTextSize(title).x;
  const float subtitle_w = ImGui::CalcTextSize(subtitle).x;
  const float info_w = with_info ? ImGui::CalcTextSize(info.c_str()).x + spacing : 0.0f;
  const float room = buttons_x - spacing - start;
  // text_before takes its limit as a screen x, while buttons_x is measured inside the window,
  // hence the window's position added below.
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  (void)text_before(title, ImGui::GetWindowPos().x + buttons_x);
  ImGui::PopStyleColor();
  // info_w holds the mark and its spacing, or 0 without a mark. With a title of 100, a subtitle of
  // 140, a spacing of 8 and an info_w of 20, all three need 268 points; from 120 up to that the
  // mark stays without the subtitle, and below 120 the title stands alone.
  if (title_w + spacing + subtitle_w + info_w <= room) {
    ImGui::SameLine();
    weak_text(subtitle);
  }
  if (with_info && title_w + info_w <= room) {
    ImGui::SameLine();
    weak_text(info);
    if (ImGui::IsItemHovered())
      show_tooltip("%s",
                        "This surface only records approve/reject notes and comments. Stage, discard, and "
                        "commit remain explicit Source Control actions.");
  }
  // In a column narrower than the 60 points kept for the buttons, buttons_x would fall left of the
  // row's start; the larger of the two is taken.
  ImGui::SameLine(std::max(start, buttons_x));
  if (scm_icon_button("##review_refresh", scm_icon::kArrowsClockwise, refresh_hover, 28.0f))
    refresh_git_status(state, services);
  probe_last_item(refresh_hover);
  ImGui::SameLine();
  if (scm_icon_button("##review_close", scm_icon::kX, "Close Change Review", 28.0f)) close_change_review(state);
  probe_last_item("Close Change Review");
}

void show_changes_list(SourceControlState& state, ScmServices& services, const GitStatusSnapshot& snapshot,
                       const std::vector<ReviewListEntry>& entries) {
  ImGui::Dummy(ImVec2(0, 4));
  title_row(state, services, true, "Refresh git status and diffs");
  std::uint32_t added = 0, deleted = 0;
  // Untracked files are not part of this sum. An entry that lacks either number adds nothing, so
  // both totals come from the same entries.
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.conflicted}) {
    for (const GitStatusEntry& e : *list) {
      if (e.additions && e.deletions) {
        added += *e.additions;
        deleted += *e.deletions;
      }
    }
  }
  const std::string count = std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files");
  ImGui::TextUnformatted(count.c_str());
  probe_text("Summary", count);
  line_counts(added, deleted);
  for (const std::string& id : state.linked_mission_run_ids) {
    ImGui::SameLine();
    linked_id_chip(id);
  }
  ImGui::PushTextWrapPos(0.0f);
  weak_text(
      "Expand a file to inspect its added, removed, and context lines before committing. Review marks are "
      "notes only; they never change Git state.");
  ImGui::PopTextWrapPos();
  ImGui::Separator();
  // The cards scroll in a child that takes the rest of the pane, so the title and totals above
  // stay in place.
  ImGui::BeginChild("##review_cards", ImVec2(0, 0), false);
  show_change_review_file_list(state, services, entries);
  ImGui::EndChild();
}

void show_clean_view(SourceControlState& state, ScmServices& services, const GitStatusSnapshot& snapshot) {
  ImGui::Dummy(ImVec2(0, 8));
  title_row(state, services, false, "Refresh git status");
  ImGui::Separator();
  notice_card(kTeal, scm_icon::kInfo, "Nothing to review",
              "Your working tree is clean. There are no local changes to inspect before committing.",
              "When files change, they show up in Source Control. Use Review to open the diffs.");
  ImGui::Dummy(ImVec2(0, 8));
  std::string meta;
  if (snapshot.branch) meta += "branch " + *snapshot.branch + "  ";
  // One nonzero side brings up both numbers, so 2 ahead and none behind reads "ahead 2 · behind
  // 0".
  if (snapshot.ahead || snapshot.behind)
    meta += "ahead " + std::to_string(snapshot.ahead) + " · behind " + std::to_string(snapshot.behind) + "  ";
  meta += "read-only review notes stay disabled until a diff exists";
  // One line: a narrow column cuts it with an ellipsis, whole on hover.
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  text_before(meta, row_end_x() + ImGui::GetStyle().ItemSpacing.x);
  ImGui::PopStyleColor();
}


// A click value other than these two, such as that of a frame without a click, leaves the note as
// it is.
void apply_mark_click(ReviewNote& note, ReviewMarkClick click) {
  if (click == ReviewMarkClick::Approve) toggle_review_mark(note, ReviewMark::Approved);
  if (click == ReviewMarkClick::Reject) toggle_review_mark(note, ReviewMark::Rejected);
}

// ImGui types straight into the string's own buffer: capacity() + 1 counts the closing zero as
// well. The resize callback lets the string grow and keeps its size in step with the text, so the
// flag, the callback and the pointer to the string belong together.
void note_text_box(const char* id, std::string& comment, float rows, const char* hint) {
  if (comment.empty()) weak_text(hint);
  ImGui::InputTextMultiline(id, comment.data(), comment.capacity() + 1,
                            ImVec2(-1.0f, ImGui::GetTextLineHeight() * rows + ImGui::GetStyle().FramePadding.y * 2),
                            ImGuiInputTextFlags_CallbackResize, resize_string, &comment);
  probe_last_item(hint);
}

// The whole-file note of the focused side; a blank note is not kept.
void show_file_review_card(SourceControlState& state, const std::string& key) {
  // The [] makes an entry when there is none, because the text box needs a string to write to. The
  // reference points into the map and must not be used after the erase at the end.
  ReviewNote& note = state.file_review_notes[key];
  // Read before the controls below can change the note, so the status line, the frame colour and
  // the Clear button follow a click one frame later.
  const bool counts = note_counts(note);
  const char* status = note.mark == ReviewMark::Approved   ? "File marked approved for the agent."
                       : note.mark == ReviewMark::Rejected ? "File marked rejected for the agent."
                       : counts ? "Comment-only note for the agent."
                                : "Optional: leave blank for AI-only review, or add guidance for this file.";
  const Rgba stroke = note.mark == ReviewMark::Approved   ? scale_color(kAddGreen, 0.7f)
                      : note.mark == ReviewMark::Rejected ? scale_color(kDelRed, 0.7f)
                                                          : scale_color(kTeal, 0.55f);
  // Clear is only remembered inside the region, since the mark buttons and the text box after it
  // still use the note.
  bool clear = false;
  ScmFrameStyle style{10, 10, 8, 8, Rgba{5, 10, 11, 14}, stroke, 7};
  framed_region(style, [&] {
    ImGui::PushTextWrapPos(0.0f);
    coloured_text(glyph_text(scm_icon::kCheckCircle) + " File review controls", widget_colours().strong_text);
    ImGui::SameLine();
    weak_text(status);
    probe_text("File review", status);
    if (counts) {
      ImGui::SameLine();
      clear = scm_text_button("##clear_file_note", "Clear", "Clear this file review");
      probe_last_item("Clear file review");
    }
    ImGui::SameLine();
    weak_text("?");
    if (ImGui::IsItemHovered()) {
      show_tooltip("%s",
                        "Use these only when you want to steer the agent for this whole file. Silence is ignored; "
                        "comments or decisions are sent as review notes.");
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImGui::PushID("file_note");
    apply_mark_click(note, review_mark_buttons(note.mark == ReviewMark::Approved, note.mark == ReviewMark::Rejected, "File"));
    note_text_box("##file_comment", note.comment, 2, "Optional instruction for the agent about this file");
    ImGui::PopID();
    ImGui::PopTextWrapPos();
  });
  // A note goes when it is cleared or when nothing in it counts after this frame's edits, which
  // takes away the entry made above for a file the user did not comment on.
  if (clear || !note_counts(state.file_review_notes[key])) state.file_review_notes.erase(key);
}

// The Hunk review button after a header row, and its popover when open.
void show_hunk_review(SourceControlState& state, const std::string& key, const HunkHeaderRow& row) {
  // The button is laid over a header row that is already drawn. The cursor is kept here and put
  // back at the end, so the next diff row still starts directly below the header.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  // Buttons of short titles line up 260 points from the row's left edge, longer titles push theirs
  // along. A title ending at 180 gives max(196, 260) = 260, one ending at 300 gives 316.
  const float left = std::max(row.rect.x0 + row.title_end + 16.0f, row.rect.x0 + 260.0f);
  ImGui::SetCursorScreenPos(ImVec2(left, row.rect.y0 + (kDiffRowHeight - 20.0f) * 0.5f + 1.0f));
  ImGui::PushID("scm-hunk-review-button");
  ImGui::PushID(key.c_str());
  // Looked up with find rather than [], so drawing the button does not leave an empty note behind
  // for each hunk that scrolls by.
  const auto existing = state.hunk_review_notes.find(key);
  const bool noted = existing != state.hunk_review_notes.end() && note_counts(existing->second);
  const bool clicked = ImGui::InvisibleButton("##hunk_review", ImVec2(122, 20));
  const ImVec2 bmin = ImGui::GetItemRectMin();
  const ImVec2 bmax = ImGui::GetItemRectMax();
  if (ImGui::IsItemHovered()) {
    show_tooltip("%s", "Add approve/reject feedback or a comment for this hunk");
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  probe_last_item(noted ? "Hunk review noted" : "Hunk review");
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(bmin, bmax, im_colour(scale_color(kTeal, noted ? 0.72f : 0.1f)), 4.0f);
  const std::string label = glyph_text(scm_icon::kMagnifyingGlass) + " Hunk review";
  dl.AddText(ImVec2(bmin.x + 8, bmin.y + 3), im_colour(noted ? Rgba{10, 12, 14, 255} : kTeal), label.c_str());
  // One key is held for the whole pane: a click on the open hunk's button closes its popover, and
  // a click on another hunk's button moves it there.
  if (clicked) state.open_hunk_review = state.open_hunk_review == key ? std::nullopt : std::optional<std::string>(key);
  if (state.open_hunk_review == key) {
    ReviewNote& note = state.hunk_review_notes[key];
    bool clear = false;
    // The 18 points below the button leave room for the pointer, whose tip rises 7 points above
    // the popover's top edge.
    ImGui::SetNextWindowPos(ImVec2(bmin.x, bmax.y + 18));
    // The popover paints its own frame so that the theme's window shadow
    // lies under its fill.
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_WindowBg);
    // The fill had to be read before this push, since from here on the window background is
    // transparent.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 8));
    // ImGui knows windows by name and not by the pushed ids, so this one name serves whichever
    // hunk is open.
    ImGui::Begin("##popover", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    {
      const ChromeColours& colours = widget_colours();
      const ImVec2 wmin = ImGui::GetWindowPos();
      const ImVec2 wmax(wmin.x + ImGui::GetWindowWidth(), wmin.y + ImGui::GetWindowHeight());
      ImDrawList& frame = *ImGui::GetWindowDrawList();
      // The window's own clip rectangle would cut the shadow off at the edge, so clipping is
      // lifted to the whole screen while the frame is painted.
      frame.PushClipRectFullScreen();
      paint_soft_shadow(frame, wmin, wmax, colours.window_shadow, colours.window_rounding);
      frame.AddRectFilled(wmin, wmax, fill, colours.window_rounding);
      frame.AddRect(wmin, wmax, im_colour(scale_color(kTeal, 0.78f)), colours.window_rounding, 0, 1.25f);
      frame.PopClipRect();
    }
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    coloured_text(glyph_text(scm_icon::kMagnifyingGlass) + " Hunk review", kTeal);
    ImGui::SameLine(380.0f);
    if (note_counts(note)) {
      ImGui::SameLine(320.0f);
      clear = scm_text_button("##clear_hunk", "Clear", "Clear hunk review");
      probe_last_item("Clear hunk review");
      ImGui::SameLine();
    }
    if (scm_icon_button("##close_hunk", scm_icon::kX, "Close hunk review")) state.open_hunk_review.reset();
    probe_last_item("Close hunk review");
    weak_text("Review only this diff hunk; blank feedback is ignored.");
    probe_text("Popover", "Hunk review");
    apply_mark_click(note, review_mark_buttons(note.mark == ReviewMark::Approved, note.mark == ReviewMark::Rejected, "Hunk"));
    ImGui::Dummy(ImVec2(420, 0));
    note_text_box("##hunk_comment", note.comment, 3, "Optional hunk instruction");
    ImGui::PopTextWrapPos();
    const ImVec2 pmin = ImGui::GetWindowPos();
    const ImVec2 pmax(pmin.x + ImGui::GetWindowWidth(), pmin.y + ImGui::GetWindowHeight());
    // The pointer from the popover's top edge up to the button.
    const float cx = std::clamp((bmin.x + bmax.x) * 0.5f, pmin.x + 14.0f, pmax.x - 14.0f);
    ImDrawList& fg = *ImGui::GetWindowDrawList();
    // The false keeps this rectangle from being intersected with the window's own. Otherwise the
    // pointer, which lies above the window, would be clipped away.
    ImGui::PushClipRect(ImVec2(pmin.x, pmin.y - 8), pmax, false);
    fg.AddTriangleFilled(ImVec2(cx - 8, pmin.y + 1), ImVec2(cx + 8, pmin.y + 1), ImVec2(cx, pmin.y - 7), fill);
    fg.AddLine(ImVec2(cx - 8, pmin.y), ImVec2(cx, pmin.y - 7), im_colour(scale_color(kTeal, 0.78f)), 1.25f);
    fg.AddLine(ImVec2(cx + 8, pmin.y), ImVec2(cx, pmin.y - 7), im_colour(scale_color(kTeal, 0.78f)), 1.25f);
    ImGui::PopClipRect();
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    if (item_probe_on()) probe_rect("Popover frame", rect_of(pmin, pmax));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const auto inside = [&](ImVec2 a, ImVec2 b) { return mouse.x >= a.x && mouse.x < b.x && mouse.y >= a.y && mouse.y < b.y; };
    // A press outside closes the popover. The button's rectangle is left out because
    // InvisibleButton reports its click on release: the press would close the popover and the
    // release would open it again.
    if (!clicked && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !inside(pmin, pmax) && !inside(bmin, bmax))
      state.open_hunk_review.reset();
    // Closing the popover does not drop a note that counts; a blank or cleared one loses the entry
    // that [] made above.
    if (clear || !note_counts(state.hunk_review_notes[key])) state.hunk_review_notes.erase(key);
  }
  ImGui::PopID();
  ImGui::PopID();
  ImGui::SetCursorScreenPos(after);
}

// Conflicts are searched first, whichever side is focused, so a conflicted path wins over the same
// path in the side's own list. The result points into the snapshot and lives as long as it does;
// null means that the path is in neither list.
const GitStatusEntry* focused_entry(const GitStatusSnapshot& snapshot, const ChangeReviewFocus& focus) {
  for (const GitStatusEntry& e : snapshot.conflicted)
    if (e.path == focus.path) return &e;
  for (const GitStatusEntry& e : focus.staged ? snapshot.staged : snapshot.unstaged)
    if (e.path == focus.path) return &e;
  return nullptr;
}

void show_focused_diff_body(SourceControlState& state, const FrameInputList* input) {
  if (!state.change_blocks.empty()) {
    show_change_navigator(state);
    bool up = false, down = false;
    if (input) {
      // The keys are gathered before anything moves, so three Alt+Down presses in one frame still
      // go one change forward. Without an input list only the navigator's buttons move.
      for (const FrameInputEvent& e : input->events()) {
        if (e.kind != FrameInputEvent::Kind::KeyDown || !e.mods.alt) continue;
        up = up || e.key == InputKey::Up;
        down = down || e.key == InputKey::Down;
      }
    }
    if (up) previous_change(state);
    if (down) next_change(state);
    ImGui::Dummy(ImVec2(0, 2));
  }
  std::size_t shown = state.diff_rows.size();
  // The notice's button sets show_full_diff while this frame goes on with the cap, so the
  // remaining rows appear in the next one.
  if (shown > kDiffRowCap && !state.show_full_diff) {
    large_diff_notice(kDiffRowCap, shown, "The full diff can be expensive to lay out; the first rows are virtualized for safety.",
                      &state.show_full_diff);
    ImGui::Separator();
    shown = kDiffRowCap;
  }
  // Without vertical spacing the rows lie exactly kDiffRowHeight apart. The scroll target, the
  // painted range and the total height below all rest on that.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::BeginChild("##diff_rows", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  if (state.scroll_request) {
    // Turning the wheel over the rows gives up the pending jump, so the user is not pulled back to
    // it.
    if (std::abs(ImGui::GetIO().MouseWheel) > 0.0f && ImGui::IsWindowHovered()) {
      state.scroll_request.reset();
    } else {
      // The request is a row index, held to the last row shown, so a target beyond the cap lands
      // on the last capped row. It is not cleared here and keeps its position until the wheel or
      // another change of the state ends it.
      ImGui::SetScrollY(static_cast<float>(std::min(shown ? shown - 1 : 0, *state.scroll_request)) * kDiffRowHeight);
    }
  }
  // ImGui applies SetScrollY when the child next begins, so in the frame of a jump this is still
  // the old position.
  const float top = ImGui::GetScrollY();
  const float bottom = top + ImGui::GetWindowHeight();
  // Rounds outwards and adds a row, so rows cut by an edge are painted too. With a row height of
  // 20, a scroll of 250 and a window 400 high, first is 12 and end is ceil(32.5) + 1 = 34: rows 12
  // to 33.
  const std::size_t first = std::min(shown, static_cast<std::size_t>(std::floor(top / kDiffRowHeight)));
  const std::size_t end = std::min(shown, static_cast<std::size_t>(std::ceil(bottom / kDiffRowHeight)) + 1);
  ImGui::SetCursorPosY(static_cast<float>(first) * kDiffRowHeight);
  show_diff_rows(state, first, end);
  // The content keeps the height of every row shown.
  ImGui::SetCursorPosY(static_cast<float>(shown) * kDiffRowHeight);
  // Moving the cursor alone is not enough for ImGui; the empty item makes the new position count
  // towards the content height and so the scroll bar.
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

void show_focused_file(SourceControlState& state, const FrameInputList* input) {
  // The caller must have checked that there is a focus. It is copied because the close button
  // below resets the one in the state.
  const ChangeReviewFocus focus = *state.focus;
  ImGui::Dummy(ImVec2(0, 4));
  const std::string name = review_file_name(focus.path);
  coloured_text(name, widget_colours().strong_text);
  probe_text("Review title", name);
  ImGui::SameLine();
  if (focus.commit) {
    // Commit ids are cut to seven characters, and a file without a base shows "(new)" on the left.
    const std::string left = focus.base ? "(" + focus.base->substr(0, 7) + ")" : std::string("(new)");
    weak_text(left + " → " + name + " (" + focus.commit->substr(0, 7) + ")  read-only compare");
  } else {
    weak_text(focus.staged ? "staged" : "working tree");
  }
  // Stands 30 points from the right end, or directly after the text when that already reaches
  // further.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 30.0f));
  if (scm_icon_button("##close_diff", scm_icon::kX, "Close diff", 28.0f)) {
    // The rows, the message and the full-diff choice go with the focus, so the next file starts
    // capped again. Notes are kept. The return skips the rest, which would draw a diff that has
    // just been cleared.
    state.focus.reset();
    clear_loaded_diff(state);
    state.diff_message.reset();
    state.show_full_diff = false;
    return;
  }
  probe_last_item("Close diff");
  if (focus.commit) {
    weak_text("full file · changes highlighted");
  } else if (state.status) {
    // A path that has left the snapshot, for instance after a refresh, loses its badge and counts,
    // while the rest of the view is still drawn.
    if (const GitStatusEntry* e = focused_entry(*state.status, focus)) {
      // Git keeps one letter for the index and one for the working tree, so the focused side
      // decides. The '?' of an untracked file is shown as 'U'.
      const char letter = focus.staged ? e->index_status : (e->worktree_status == '?' ? 'U' : e->worktree_status);
      paint_git_status_badge(letter);
      if (e->additions && e->deletions) line_counts(e->additions, e->deletions);
      if (e->orig_path) {
        ImGui::SameLine();
        weak_text("renamed from " + *e->orig_path);
      }
    }
  }
  // The key holds side and path but no commit, so a card on a commit compare would share its note
  // with the working tree's file.
  if (!focus.commit) show_file_review_card(state, file_note_key(focus.staged, focus.path));
  ImGui::Separator();
  // True only while the current key's cache entry still holds DiffLoading; the contains test comes
  // first because at throws on a missing key.
  const bool loading = state.diff_key && state.diff_cache.contains(*state.diff_key) &&
                       std::holds_alternative<DiffLoading>(state.diff_cache.at(*state.diff_key));
  // The order matters: a message wins over loading, and "No diff rows" is reached only when
  // nothing failed and nothing is under way.
  if (state.diff_message) {
    notice_card(kDelRed, scm_icon::kWarning, "Could not render this diff", *state.diff_message,
                "The file may be binary, too large, deleted, or no longer present in the working tree.");
  } else if (loading) {
    notice_card(kTeal, scm_icon::kArrowsClockwise, "Computing diff...",
                "Parsing and highlighting on a worker thread.");
  } else if (!state.diff_rows.empty()) {
    show_focused_diff_body(state, input);
  } else {
    notice_card(kTeal, scm_icon::kInfo, "No diff rows",
                "Git reported the file, but there are no textual lines to display.",
                "This can happen for mode-only, binary, or already-refreshed changes.");
  }
}

}  // namespace

// Claims the row as one empty item, then paints fill, numbers and text over it. Without spans the
// text takes the colour of its kind. With spans the stretches between them are plain, and fill and
// numbers alone tell an added line.
WidgetResponse paint_diff_line(std::optional<std::uint32_t> old_number, std::optional<std::uint32_t> new_number,
                               char marker, std::string_view text,
                               const std::vector<editor::HighlightSpan>* spans, DiffLineKind kind, bool current) {
  const ChromeColours& c = widget_colours();
  const Rgba gutter = kind == DiffLineKind::Added ? kAddGreen : kind == DiffLineKind::Removed ? kDelRed : c.weak_text;
  const Rgba body = kind == DiffLineKind::Added ? kAddGreen : kind == DiffLineKind::Removed ? kDelRed : c.text;
  ImFont* font = scm_mono_font();
  // Takes 14 characters for numbers of up to five digits: five, a space, five, a space, the marker
  // and a space.
  const std::string prefix = number_column(old_number) + " " + number_column(new_number) + " " + marker + " ";
  const float prefix_w = text_extent(font, kDiffTextSize, prefix).x;
  const float text_w = text_extent(font, kDiffTextSize, text).x;
  // At least the free width, so the fill reaches the edge, and at least the whole line, which is
  // what lets the child scroll sideways.
  const float width = std::max(ImGui::GetContentRegionAvail().x, prefix_w + text_w);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, kDiffRowHeight));
  WidgetResponse r;
  r.hovered = ImGui::IsItemHovered();
  r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  r.rect = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + width, at.y + kDiffRowHeight);
  if (kind == DiffLineKind::Added || kind == DiffLineKind::Removed) {
    const Rgba fill = kind == DiffLineKind::Added ? kAddGreen : kDelRed;
    dl.AddRectFilled(at, end, im_colour(scale_color(fill, current ? 0.42f : 0.16f)));
    if (current) dl.AddRectFilled(at, ImVec2(at.x + 4, end.y), im_colour(fill));
  }
  const float y = at.y + (kDiffRowHeight - kDiffTextSize) * 0.5f;
  dl.AddText(font, kDiffTextSize, ImVec2(at.x, y), im_colour(gutter), prefix.data(), prefix.data() + prefix.size());
  float x = at.x + prefix_w;
  // Draws the bytes from `from` up to `to` at x and moves x on by their width, so pieces must come
  // from left to right. An empty or reversed range draws nothing.
  auto piece = [&](std::size_t from, std::size_t to, Rgba colour) {
    if (to <= from) return;
    const std::string_view part = text.substr(from, to - from);
    dl.AddText(font, kDiffTextSize, ImVec2(x, y), im_colour(colour), part.data(), part.data() + part.size());
    x += text_extent(font, kDiffTextSize, part).x;
  };
  if (!spans || spans->empty()) {
    piece(0, text.size(), body);
  } else {
    std::size_t pos = 0;
    for (const editor::HighlightSpan& s : *spans) {
      // `pos` is the byte up to which the line is drawn, and spans are expected in rising order.
      // In 12 ASCII bytes with spans 0-3 and 5-8, the pieces are 0-3 coloured, 3-5 plain, 5-8
      // coloured and 8-12 plain. A span that starts before pos loses the part already drawn.
      const std::size_t from = std::max(pos, byte_of_char(text, s.start));
      const std::size_t to = byte_of_char(text, s.end);
      piece(pos, from, c.text);
      piece(from, std::max(from, to), rgb(s.color.r, s.color.g, s.color.b));
      pos = std::max(pos, to);
    }
    piece(pos, text.size(), c.text);
  }
  return r;
}

// Hands back the row's rectangle and where the title ends, measured from its left edge, which is
// what show_hunk_review needs to place its button on the row.
HunkHeaderRow paint_hunk_header(std::string_view title, bool interactive) {
  ImFont* font = scm_mono_font();
  const float title_w = text_extent(font, kDiffTextSize, title).x;
  // An interactive header keeps 560 points beyond the title for its controls in place of 24: a
  // title of 200 makes the row at least 768 wide.
  const float width = std::max(ImGui::GetContentRegionAvail().x, (interactive ? 560.0f : 24.0f) + title_w + 8.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, kDiffRowHeight));
  const bool hovered = interactive && ImGui::IsItemHovered();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + width, at.y + kDiffRowHeight);
  dl.AddRectFilled(at, end, im_colour(scale_color(kTeal, 0.12f)));
  if (hovered) dl.AddRectFilled(at, end, im_colour(scale_color(widget_colours().widget_weak_fill, 0.16f)));
  dl.AddRectFilled(at, ImVec2(at.x + 3, end.y), im_colour(scale_color(kTeal, 0.85f)));
  dl.AddText(font, kDiffTextSize, ImVec2(at.x + 8, at.y + (kDiffRowHeight - kDiffTextSize) * 0.5f), im_colour(kTeal),
             title.data(), title.data() + title.size());
  probe_text("Hunk", title);
  return HunkHeaderRow{rect_of(at, end), title_w + 8.0f};
}

// Paints from the cursor downwards, so the caller must have moved it to the place of row `first`.
// The end is also held to the rows that exist.
void show_diff_rows(SourceControlState& state, std::size_t first, std::size_t end) {
  const auto spans_of = [&](std::optional<std::uint32_t> line) -> const std::vector<editor::HighlightSpan>* {
    if (!line || *line == 0 || *line > state.diff_highlights.size()) return nullptr;
    return &state.diff_highlights[*line - 1];
  };
  // Blocks run from first up to but not including second. The fallback {0, 0} is empty, since no
  // index is both at least 0 and below 0, so no row is marked as current.
  const std::pair<std::size_t, std::size_t> block =
      state.current_change < state.change_blocks.size() ? state.change_blocks[state.current_change]
                                                        : std::pair<std::size_t, std::size_t>{0, 0};
  for (std::size_t i = first; i < end && i < state.diff_rows.size(); ++i) {
    const DiffLine& row = state.diff_rows[i];
    const bool current = i >= block.first && i < block.second;
    ImGui::PushID(static_cast<int>(i));
    switch (row.kind) {
      case DiffLineKind::HunkHeader: {
        const HunkHeaderRow header = paint_hunk_header(describe_diff_hunk(row.text), true);
        // The key is made from the raw header text and not from the title shown, so a note belongs
        // to its hunk as long as that header line stays the same.
        if (state.focus) show_hunk_review(state, hunk_note_key(state.focus->staged, state.focus->path, row.text), header);
        break;
      }
      case DiffLineKind::Added:
        paint_diff_line(std::nullopt, row.first, '+', row.text, spans_of(row.first), row.kind, current);
        if (item_probe_on()) probe_last_item("Added " + row.text);
        break;
      case DiffLineKind::Removed:
        // `first` is the old line number here but the new one in an added row. The highlights are
        // looked up by new line numbers, so a removed line has none to use.
        paint_diff_line(row.first, std::nullopt, '-', row.text, nullptr, row.kind, current);
        if (item_probe_on()) probe_last_item("Removed " + row.text);
        break;
      case DiffLineKind::Context:
        paint_diff_line(row.first, row.second, ' ', row.text, spans_of(row.second), row.kind, false);
        break;
    }
    ImGui::PopID();
  }
}

// Needs at least one block, which show_focused_diff_body checks; with none the label would read
// "Change 1 of 0".
void show_change_navigator(SourceControlState& state) {
  const std::size_t count = state.change_blocks.size();
  ImGui::BeginDisabled(state.current_change == 0);
  if (scm_icon_button("##prev_change", scm_icon::kArrowUp, "Previous change (Alt+↑)")) previous_change(state);
  probe_last_item("Previous change");
  ImGui::EndDisabled();
  ImGui::SameLine();
  const std::string label = "Change " + std::to_string(state.current_change + 1) + " of " + std::to_string(count);
  ImGui::TextUnformatted(label.c_str());
  probe_text("Navigator", label);
  ImGui::SameLine();
  // Written as a sum because count - 1 would wrap around at 0. With 5 changes the button goes dead
  // at index 4.
  ImGui::BeginDisabled(state.current_change + 1 >= count);
  if (scm_icon_button("##next_change", scm_icon::kArrowDown, "Next change (Alt+↓)")) next_change(state);
  probe_last_item("Next change");
  ImGui::EndDisabled();
  ImGui::SameLine();
  weak_text("jump between edits in this file");
}

// `show_full` may be null, and the notice then has no button. A click sets it to true; setting it
// back is up to the caller's state.
void large_diff_notice(std::size_t shown, std::size_t total, std::string_view explanation, bool* show_full) {
  ScmFrameStyle style{8, 8, 5, 5, scale_color(kAmber, 0.12f), scale_color(kAmber, 0.55f), 6};
  framed_region(style, [&] {
    coloured_text(glyph_text(scm_icon::kWarning), kAmber);
    ImGui::SameLine();
    const std::string text =
        "Large diff: showing " + std::to_string(shown) + " of " + std::to_string(total) + " rows";
    coloured_text(text, kAmber);
    probe_text("Large diff", text);
    if (show_full) {
      ImGui::SameLine();
      if (scm_text_button("##show_full", "Show full diff", "Render every row in the virtualized diff view"))
        *show_full = true;
      probe_last_item("Show full diff");
    }
    ImGui::PushTextWrapPos(0.0f);
    weak_text(explanation);
    ImGui::PopTextWrapPos();
  });
}

// Either half may be missing: the review buttons need changes, the note buttons need notes. With
// neither, nothing is drawn.
void show_review_notes_row(SourceControlState& state, ScmServices& services, bool has_changes,
                           const GitStatusSnapshot& snapshot, std::size_t notes) {
  (void)snapshot;
  bool first = true;
  // Puts a group beside the one before it. The first group must skip SameLine, or it would be
  // joined to whatever the caller drew last.
  auto next = [&] {
    if (!first) ImGui::SameLine();
    first = false;
  };
  if (has_changes) {
    next();
    const std::string review = glyph_text(scm_icon::kMagnifyingGlass) + "  Review";
    if (scm_text_button("##review_all", review, "Open the working-tree diffs in the center pane"))
      clear_change_review_selection(state);
    probe_last_item("Review");
    const std::string ask = glyph_text(scm_icon::kCheckCircle) + "  Ask AI";
    // The button's width has to be known before it is drawn, so it is worked out from the text and
    // the frame padding on both sides.
    same_line_if_fits(text_extent(scm_text_font(), ImGui::GetFontSize(), ask).x +
                      ImGui::GetStyle().FramePadding.x * 2);
    if (scm_text_button("##ask_ai", ask, "Review the diff or draft PR notes with the focused agent"))
      ImGui::OpenPopup("##ask_ai_menu");
    probe_last_item("Ask AI");
    // Must use the same name and id scope as OpenPopup above. Unlike EndChild, EndPopup may be
    // called only when the begin returned true.
    if (ImGui::BeginPopup("##ask_ai_menu")) {
      const std::string review_ai = glyph_text(scm_icon::kCheckCircle) + "  Review with AI";
      const std::string pr = glyph_text(scm_icon::kCommit) + "  Draft PR notes";
      const float width = fit_menu_width({review_ai, pr});
      if (ImGui::Selectable(review_ai.c_str(), false, 0, ImVec2(width, 0))) request_ai_review(state, services, false);
      probe_last_item("Review with AI");
      if (ImGui::IsItemHovered())
        show_tooltip("%s", "Read-only pass over the working-tree diff; returns structured findings.");
      if (ImGui::Selectable(pr.c_str(), false, 0, ImVec2(width, 0))) request_ai_review(state, services, true);
      probe_last_item("Draft PR notes");
      if (ImGui::IsItemHovered())
        show_tooltip("%s", "Draft a PR summary, verification, and risks. Does not create a PR.");
      ImGui::EndPopup();
    }
  }
  if (notes > 0) {
    next();
    const std::string label = std::to_string(notes) + (notes == 1 ? " note" : " notes");
    ImGui::TextUnformatted(label.c_str());
    probe_text("Notes", label);
    // A narrow column puts the buttons on the next row rather than cutting
    // their words.
    const auto button_w = [](std::string_view text) {
      return text_extent(scm_text_font(), ImGui::GetFontSize(), text).x +
             ImGui::GetStyle().FramePadding.x * 2;
    };
    same_line_if_fits(button_w("Send notes"));
    if (scm_text_button("##send_notes", "Send notes", "Send your approve/reject marks to the focused agent"))
      send_review_notes(state);
    probe_last_item("Send notes");
    same_line_if_fits(button_w("Clear"));
    if (scm_text_button("##clear_notes", "Clear", "Remove all approve/reject marks and comments")) {
      // Both maps are emptied at once and without asking. The number of notes came in from the
      // caller, so the label above still shows the old one in this frame.
      state.file_review_notes.clear();
      state.hunk_review_notes.clear();
    }
    probe_last_item("Clear notes");
  }
}

void show_change_review(SourceControlState& state, ScmServices& services, const FrameInputList* input) {
  PerfSpan span("scm.diff");
  // Holding a share of the snapshot keeps it alive through the whole frame, even if Refresh puts
  // another one into the state while the view is being drawn.
  const std::shared_ptr<const GitStatusSnapshot> snapshot = state.status;
  // The focus is tested before the repository, so an open diff stays on screen while no status is
  // loaded.
  if (state.focus) {
    show_focused_file(state, input);
    return;
  }
  if (!snapshot || !snapshot->is_repo) {
    notice_card(kTeal, scm_icon::kInfo, "Not a git repository", "This workspace is not under version control yet.",
                "Initialize Git outside Mossvane, then refresh.");
    return;
  }
  const std::vector<ReviewListEntry> entries = review_list_entries(*snapshot);
  if (entries.empty()) {
    show_clean_view(state, services, *snapshot);
    return;
  }
  show_changes_list(state, services, *snapshot, entries);
}

}  // namespace mossvane
