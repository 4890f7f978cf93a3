/*
 * Draws the cards of an agent chat transcript with Dear ImGui: run progression, mission, dispatch
 * and campaign cards, a consult report and a delegate work list. The cards are rebuilt each frame
 * from the data handed in, and a click comes back as a returned action or request, or as a changed
 * field of the input struct, for the caller to act on. Popup flags, the last failure scrolled to
 * and the work list's height outlive a frame in the ImGui window's state storage. Hover tests,
 * item rectangles and probes refer to the item submitted last, so their place right after that
 * item matters.
 */
#include "agent_panel/transcript/work_cards_view.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "agent_panel/chat_missions.hpp"
#include "agent_panel/panel_bubbles_view.hpp"
#include "agent_panel/transcript/panel_rows.hpp"
#include "base/utf8.hpp"
#include "brain/campaign_display.hpp"
#include "widgets/agent_badges.hpp"
#include "widgets/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace re = remote_event;

namespace {

// Icon font glyphs of the cards.
constexpr const char* kGlyphRun = "\xEE\x9A\xA2";        // U+E6A2
constexpr const char* kGlyphMemory = "\xEE\x9D\x8E";     // U+E74E
constexpr const char* kGlyphMission = "\xEE\x89\x84";    // U+E244
constexpr const char* kGlyphSkill = "\xEE\x8B\x9E";      // U+E2DE
constexpr const char* kGlyphAgentXp = "\xEE\x99\xBE";    // U+E67E
constexpr const char* kGlyphLevel = "\xEE\x91\xBC";      // U+E47C
// Besides marking level-ups, this glyph is the "collapse" sign of an unfolded consult report, so
// changing it alters both places.
constexpr const char* kGlyphLevelUp = "\xEE\x84\xBC";    // U+E13C
// The caret of an open card. The consult report draws it while collapsed, as the sign that a click
// will expand it.
constexpr const char* kGlyphOpen = "\xEE\x84\xB6";       // U+E136
constexpr const char* kGlyphClosed = "\xEE\x84\xBA";     // U+E13A
constexpr const char* kGlyphCurrent = "\xEE\x82\x94";    // U+E094
constexpr const char* kGlyphPending = "\xEE\x86\x8A";    // U+E18A
constexpr const char* kGlyphDoneStep = "\xEE\x86\x82";   // U+E182
constexpr const char* kGlyphSummary = "\xEE\x86\x84";    // U+E184
constexpr const char* kGlyphComplete = "\xEE\xA8\xB8";   // U+EA38
// Shared by the gate rows' remove button and the Cancel button of a queued dispatch.
constexpr const char* kGlyphRemove = "\xEE\x93\xB6";     // U+E4F6
constexpr const char* kGlyphNeedsYou = "\xEE\x96\x80";   // U+E580
constexpr const char* kGlyphAnswer = "\xEE\x85\xAC";     // U+E16C
constexpr const char* kGlyphRunNext = "\xEE\x81\xA6";    // U+E066
// Shared by "Start campaign" and "Launch test" on the campaign card.
constexpr const char* kGlyphStart = "\xEE\x8F\x90";      // U+E3D0
constexpr const char* kGlyphOpenPanel = "\xEE\x8C\x9A";  // U+E31A
constexpr const char* kGlyphDraftPr = "\xEE\x89\xB8";    // U+E278
constexpr const char* kGlyphParallel = "\xEE\x9A\x8E";   // U+E68E
constexpr const char* kGlyphWorking = "\xEE\xAD\x84";    // U+EB44

constexpr Rgba kInsertGreen{57, 217, 138, 255};
constexpr Rgba kDeleteRed{208, 87, 87, 255};
// A fixed dark ink for the letter on a dispatch card's disc. The disc takes the card's own accent,
// so the letter does not follow the theme's text colour.
constexpr Rgba kLetterInk{6, 20, 10, 255};
constexpr Rgba kNoMissionsOrange{255, 180, 84, 255};

ImVec4 im_colour_vec(Rgba colour) { return ImGui::ColorConvertU32ToFloat4(im_colour(colour)); }

// ImGui's straight-alpha colour as a premultiplied one.
Rgba rgba_of(const ImVec4& c) {
  // Multiplies a channel by alpha before rounding to a byte: white at half alpha gives 1.0 * 0.5 *
  // 255 = 127.5, stored as 128. The clamp keeps out-of-range style values from wrapping in the
  // cast.
  const auto ch = [&](float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v * c.w, 0.0f, 1.0f) * 255));
  };
  return Rgba{ch(c.x), ch(c.y), ch(c.z),
              static_cast<std::uint8_t>(std::lround(std::clamp(c.w, 0.0f, 1.0f) * 255))};
}

// The failure just drawn, when it is not the one this card showed last, is
// scrolled into view once: it lands under the button that was pressed,
// which in a short window may stand near the view's bottom edge.
void bring_new_failure_into_view(const std::string& failure) {
  // The storage belongs to the current window and the key is mixed with the ID stack. The campaign
  // card pushes its id first, so two cards in one window remember their failures apart.
  ImGuiStorage* seen = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("ship failure shown");
  const std::size_t hash = std::hash<std::string>{}(failure);
  // The storage holds ints, so the hash is cut to 31 bits, which keeps the stamp non-negative
  // whatever the width of size_t.
  const int stamp = static_cast<int>(hash & 0x7fffffff);
  // The same text is drawn again frame after frame. Without this return the view would be pulled
  // back each time and the user could not scroll away.
  if (seen->GetInt(key, 0) == stamp) return;
  seen->SetInt(key, stamp);
  // A ratio of 1.0 lines the current position up with the bottom of the view, so the failure just
  // drawn above it becomes visible.
  ImGui::SetScrollHereY(1.0f);
}

// Call it straight after the item it explains, before another item is submitted. The text goes
// through "%.*s" with its length, so a percent sign in a command or step is printed as it stands
// and the view needs no terminating null.
void tooltip_if_hovered(std::string_view text) {
  if (!text.empty() && ImGui::IsItemHovered())
    show_tooltip("%.*s", static_cast<int>(text.size()), text.data());
}

TextStyle small_strong(Rgba colour) {
  TextStyle s = strong_style(true);
  s.colour = colour;
  return s;
}

// For text that may be longer than its column: it is truncated to the width in force, which
// callers narrow with PinWidth where other items share the row.
TextStyle cut(TextStyle s) {
  s.wrap = Wrap::Truncate;
  return s;
}

// For short text that must not break onto a second line. Nothing is shortened here, so the caller
// has to know that the text fits.
TextStyle one_line(TextStyle s) {
  s.wrap = Wrap::None;
  return s;
}

// A button that notes its label for the item probe; a disabled one draws
// faded and reports no click.
bool card_button(const std::string& text, const std::string& id, bool enabled, std::string_view hover,
                 std::optional<Rgba> text_colour = std::nullopt) {
  // The disabled scope encloses the colour push, and the two are undone in reverse order after the
  // button. Both conditions are tested again below with unchanged values, which keeps the push and
  // pop counts equal.
  if (!enabled) ImGui::BeginDisabled();
  if (text_colour) ImGui::PushStyleColor(ImGuiCol_Text, im_colour_vec(*text_colour));
  // Known by its id alone: a label that changes while it is held keeps the click.
  const bool clicked = ImGui::SmallButton((text + "###" + id).c_str());
  if (text_colour) ImGui::PopStyleColor();
  if (!enabled) ImGui::EndDisabled();
  // ImGui reports a disabled item as not hovered by default. The flag lets a greyed button still
  // explain why it cannot be pressed.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && !hover.empty())
    show_tooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  // The probe name carries the visible label and the enabled state, not the id. Callers that need
  // a steadier name probe the same item again afterwards.
  probe_last_item(enabled ? text : text + " (disabled)");
  return clicked && enabled;
}

// Starts a right-to-left run ending at `right`: each item is placed by its
// width before it is drawn.
class RightToLeft {
 public:
  explicit RightToLeft(float right) : right_(right) {}
  // Moves the cursor so an item `w` wide ends at the current right edge.
  void place(float w, float y) {
    // The edge moves left by the item's width and then by the style's spacing. From 500, an item
    // 60 wide with a spacing of 8 starts at 440 and leaves the edge at 432 for the next one. The
    // width passed in must therefore be the width really drawn.
    right_ -= w;
    ImGui::SetCursorScreenPos(ImVec2(right_, y));
    right_ -= ImGui::GetStyle().ItemSpacing.x;
  }
  // The edge still free, with the gap to the item last placed already taken off, so content
  // filling the rest of the row needs no extra margin.
  float right() const { return right_; }
  // Whether an item `w` wide still ends right of screen x `left`.
  bool fits(float w, float left) const { return right_ - w >= left; }

 private:
  float right_;
};

// Measures with the body font at the small size, without a wrap limit. The end pointer is passed
// because a string_view need not end in a null.
float small_text_width(std::string_view text) {
  ImFont* font = body_font() ? body_font() : ImGui::GetFont();
  return font->CalcTextSizeA(small_size(), FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// Header items drawn in the monospace face are placed by its own widths:
// measured in the body font they came out narrower than drawn, and the
// model's name ran under the status beside it.
float mono_text_width(std::string_view text) {
  // Font and size come from the same style the header labels are drawn with. A style without a
  // font falls back to the current one, and one without a size to that font's own size.
  const TextStyle style = mono_style();
  ImFont* font = style.font ? style.font : ImGui::GetFont();
  const float size = style.size > 0 ? style.size : font->FontSize;
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

}  // namespace

// ---- small chips -------------------------------------------------------------------------

void draw_labeled_pill(std::string_view icon, std::string_view text, Rgba colour) {
  // The pill may use the free width, but at least 96 and at most 240 points. With 150 free, the
  // text gets at most 150 - 12 = 138 points and is truncated beyond that; the 12 are the side
  // margins of 6 added back in the frame's width.
  const float cap = std::clamp(avail_width(), 96.0f, 240.0f);
  const std::string shown = fmt::format("{}  {}", icon, text);
  const float inner = std::min(small_text_width(shown), cap - 12);
  FrameStyle style{scale_color(colour, 0.42f), 1, scale_color(colour, 0.10f), 6, 6, 3, 3, 5, inner + 12};
  {
    // The inner block ends the frame object's life before the probe below runs.
    FramedGroup frame(style);
    label(shown, cut(small_strong(colour)));
  }
  probe_last_item("pill:" + std::string(text));
}

// Draws a clickable chip and returns its click, hover and screen rectangle together, since
// ChipPopup needs the three after other items may have been submitted. The text can change between
// frames, such as a rising XP figure, because the button is identified by `id` after the "###".
ChipResponse show_credit_details(std::string_view id, std::string_view icon, std::string_view text,
                                 Rgba colour) {
  const std::string shown = fmt::format("{}  {}", icon, text);
  ImGui::PushStyleColor(ImGuiCol_Button, im_colour_vec(scale_color(colour, 0.10f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour_vec(scale_color(colour, 0.18f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_colour_vec(scale_color(colour, 0.24f)));
  ImGui::PushStyleColor(ImGuiCol_Border, im_colour_vec(scale_color(colour, 0.42f)));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour_vec(colour));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
  const ImVec2 text_size = ImGui::CalcTextSize(shown.c_str());
  // The height is at least 22 points and grows with the font, so a larger text size is not
  // clipped.
  const float h = std::max(22.0f, text_size.y + ImGui::GetStyle().FramePadding.y * 2);
  ChipResponse out;
  out.clicked = ImGui::Button((shown + "###" + std::string(id)).c_str(),
                              ImVec2(text_size.x + ImGui::GetStyle().FramePadding.x * 2, h));
  // These counts must match the two style variables and five colours pushed above. Adding a push
  // without raising its count would leak the style into whatever is drawn next.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(5);
  out.hovered = ImGui::IsItemHovered();
  if (out.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // The rectangle is in screen coordinates. ChipPopup hangs its window under it and aims its
  // pointer at its centre.
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  out.rect = Rect{a.x, a.y, b.x, b.y};
  probe_last_item("chip:" + std::string(text));
  return out;
}

// ---- run progression ---------------------------------------------------------------------

namespace {

// Draws the round agent mark of the summary row in an 18 point cell. The dummy reserves the space
// and serves as the hover target, and the picture is then painted over it through the draw list,
// which submits no item. An avatar image wins; otherwise a coloured disc carries a sigil or a
// letter.
void show_progression_marker(const RunProgression& record, const RunProgressionInput& in) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(18, 18));
  tooltip_if_hovered(record.agent);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (in.avatar) {
    dl.AddImage(*in.avatar, pos, ImVec2(pos.x + 18, pos.y + 18));
    return;
  }
  const ProgressionMarker marker = progression_marker(in.agent, record.agent, in.title_colour);
  const ImVec2 centre(pos.x + 9, pos.y + 9);
  dl.AddCircleFilled(centre, 8.5f, im_colour(marker.colour), 24);
  // The sigil needs the agent's data as well as the marker's flag; without an agent the marker's
  // letter is used.
  const std::string glyph = marker.sigil && in.agent
                                ? std::string(sigil_glyph(in.agent->sigil, in.agent->agent_class))
                                : marker.letter;
  ImFont* font = body_font() ? body_font() : ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(9.9f, FLT_MAX, 0, glyph.c_str());
  // Half the measured size is taken off the centre, so a glyph 6 points wide starts 3 points left
  // of it.
  dl.AddText(font, 9.9f, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), IM_COL32_WHITE, glyph.c_str());
  // The check keeps the probe's name from being built each frame while the probe is off.
  if (item_probe_on()) probe_last_item("progression marker:" + glyph + (marker.sigil ? " [sigil]" : ""));
}

// A popup of the card below its chip, with the pointer at the chip's
// centre. The open flag lives in the window's storage under `id`; a click
// outside both the popup and its chip closes it.
class ChipPopup {
 public:
  // Toggles the flag if the chip was clicked, and if it is then set begins the popup window and
  // paints its frame. The caller draws the content while this object lives, provided open() is
  // true, and the destructor ends the window. Style overrides are popped right after Begin, so
  // they shape this window and not its content.
  ChipPopup(ImGuiID flag, const ChipResponse& chip, Rgba colour, float width, std::string_view name)
      : flag_(flag) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    if (chip.clicked) storage->SetBool(flag_, !storage->GetBool(flag_, false));
    open_ = storage->GetBool(flag_, false);
    if (!open_) return;
    ImGui::SetNextWindowPos(ImVec2(chip.rect.x0, chip.rect.y1 + 8));
    // The 20 extra points are the left and right window padding of 10, which leaves the content
    // the `width` asked for. A height of 0 lets the window size itself to its rows.
    ImGui::SetNextWindowSize(ImVec2(width + 20, 0));
    // The window paints nothing of its own: the theme's popup shadow must
    // lie under the fill, which the window's background would cover.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 9));
    // The flag's hexadecimal value makes the window name unique, so popups of the same kind on two
    // cards do not merge into one ImGui window.
    const std::string window = fmt::format("##{}{:08x}", name, flag_);
    ImGui::Begin(window.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    const ImVec2 wp = ImGui::GetWindowPos();
    const ImVec2 ws = ImGui::GetWindowSize();
    {
      const ChromeColours& colours = widget_colours();
      const ImVec2 end(wp.x + ws.x, wp.y + ws.y);
      ImDrawList& frame = *ImGui::GetWindowDrawList();
      // The shadow reaches beyond the window's rectangle, and the normal clip rectangle would cut
      // it off there. Shadow, fill and border must be painted in this order, before the content.
      frame.PushClipRectFullScreen();
      paint_soft_shadow(frame, wp, end, colours.popup_shadow, 8);
      frame.AddRectFilled(wp, end, ImGui::GetColorU32(ImGuiCol_PopupBg), 8);
      frame.AddRect(wp, end, im_colour(scale_color(colour, 0.52f)), 8, 0, 1);
      frame.PopClipRect();
      probe_rect(std::string(name) + " popup shadow",
                 Rect{wp.x + colours.popup_shadow.offset_x, wp.y + colours.popup_shadow.offset_y,
                      end.x + colours.popup_shadow.offset_x, end.y + colours.popup_shadow.offset_y});
    }
    // The pointer on the popup's top edge, kept 14 points inside it.
    const float x =
        std::clamp((chip.rect.x0 + chip.rect.x1) / 2, wp.x + 14, std::max(wp.x + 14, wp.x + ws.x - 14));
    // Drawn after the border with its base one point below the top edge, so that the triangle and
    // the popup read as one shape. For a popup from x 100 to 300 its tip stays between 114 and
    // 286, even when the chip's centre is at 90.
    paint_up_triangle(*ImGui::GetWindowDrawList(), rgba_of(ImGui::GetStyleColorVec4(ImGuiCol_PopupBg)), 1,
                      scale_color(colour, 0.52f), x, wp.y + 1);
    probe_rect(std::string(name) + " popup", Rect{wp.x, wp.y, wp.x + ws.x, wp.y + ws.y});
    // A press on the chip must not count as outside. The button reports its click on release, so
    // the press would close the popup and the release would open it again.
    const bool outside = ImGui::IsMouseClicked(0) &&
                         !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                         !chip.hovered;
    // The close is only noted here. The popup is still drawn in full this frame, and the flag is
    // cleared once its window has ended.
    if (outside) storage_close_ = true;
    pin_.emplace(width);
  }
  ~ChipPopup() {
    if (!open_) return;
    // The width was pinned inside the popup's window, so it is released before End leaves that
    // window. As a plain member it would outlast this destructor's body.
    pin_.reset();
    ImGui::End();
    // After End the current window is again the one that holds the chip, so this reaches the
    // storage the constructor read. Inside the popup, GetStateStorage would return the popup's own
    // storage and the flag would stay set.
    if (storage_close_) ImGui::GetStateStorage()->SetBool(flag_, false);
  }
  bool open() const { return open_; }
  // Begin and End must pair exactly once, and a copy would call End a second time.
  ChipPopup(const ChipPopup&) = delete;
  ChipPopup& operator=(const ChipPopup&) = delete;

 private:
  ImGuiID flag_;
  bool open_ = false;
  bool storage_close_ = false;
  std::optional<PinWidth> pin_;
};

// Draws `n` credit rows through the callback, which receives the row's index. Short lists go
// straight into the popup, which grows to fit them; from kCreditScrollRows rows on they go into a
// child region of fixed height that scrolls, so the popup's height stays bounded.
template <class Row>
void credit_rows(std::size_t n, const char* scroll_id, Row row) {
  if (n < kCreditScrollRows) {
    for (std::size_t i = 0; i < n; ++i) row(i);
    return;
  }
  ImGui::BeginChild(scroll_id, ImVec2(0, kCreditScrollHeight), false);
  for (std::size_t i = 0; i < n; ++i) row(i);
  ImGui::EndChild();
  // After EndChild the child region itself is the last item of the surrounding window, so the
  // probe records the scroll area and not its last row.
  probe_last_item(std::string(scroll_id) + " scroll");
}

// Reshapes a credited skill into the award type that show_skill_gain_row draws. The names differ
// in two places: `name` becomes the slug, and `strength` becomes the new strength.
XpAward award_of(const re::CreditedSkill& s) {
  XpAward a;
  a.slug = s.name;
  a.gained = s.xp;
  a.leveled_up = s.leveled_up;
  a.old_level = s.old_level;
  a.new_level = s.new_level;
  a.new_strength = s.strength;
  return a;
}

}  // namespace

// Draws one memory of the credit popup: header and figures through the shared memory views, then a
// strength bar at most 400 points wide. A strength of 0.6 in a 300 point bar fills 180 points.
void show_memory_credit_row(const re::CreditedMemory& credit, Rgba colour) {
  MemoryCreditView view{credit.id,      credit.label,    credit.text,
                        credit.recalls, credit.outcomes, credit.strength};
  show_memory_credit_header(colour, view);
  show_memory_credit_stats(view);
  const float w = std::min(avail_width(), 400.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, 5));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(pos, ImVec2(pos.x + w, pos.y + 5), im_colour(tt().extreme_bg), 5);
  const float fill = w * std::clamp(credit.strength, 0.0f, 1.0f);
  // A fill of half a point or less is left out, so a strength near zero shows an empty track
  // instead of a speck with rounded ends.
  if (fill > 0.5f)
    dl.AddRectFilled(pos, ImVec2(pos.x + fill, pos.y + 5), im_colour(scale_color(colour, 0.78f)), 5);
  if (ImGui::IsItemHovered())
    show_tooltip(
        "Memory strength %d%% \xE2\x80\x94 recall, outcome credit, curation, and graph links all "
        "contribute.",
        static_cast<int>(std::lround(credit.strength * 100)));
}

// Draws the summary row and, when `in.open` is set, the experience bar, pills, credit chips with
// their popups, and learned memories. The open state is read but not changed here. The one field
// written is mission_details_requested, which is set on a click and not reset, so the caller has
// to clear it.
void show_run_progression(const RunProgression& record, RunProgressionInput& in) {
  const float width = std::max(avail_width(), 1.0f);
  PinWidth pin(width);
  const float left = ImGui::GetCursorScreenPos().x;
  // Tightens the horizontal gap for the whole card. It is popped on both ways out, at the early
  // return of a closed card and at the end.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));

  // Summary row.
  label(in.open ? kGlyphOpen : kGlyphClosed, one_line(weak_style(true)));
  ImGui::SameLine();
  const Rgba run_colour = scale_color(readable_on(kProgressionGold, widget_colours().panel_fill),
                                      progression_run_label_alpha(in.open, in.appear));
  label(fmt::format("{}  +1 run", kGlyphRun), one_line(small_strong(run_colour)));
  if (!record.learned.empty()) {
    ImGui::SameLine();
    label(fmt::format("{} {}", kGlyphMemory, record.learned.size()),
          one_line(small_style(kProgressionViolet)));
    if (ImGui::IsItemHovered())
      show_tooltip("Learned %zu this run \xE2\x80\x94 expand for details", record.learned.size());
  }
  if (record.credit) {
    ImGui::SameLine();
    const ChipResponse chip = show_credit_details(
        "mission", kGlyphMission, ellipsize_middle(record.credit->mission_title, 22), kProgressionGreen);
    if (chip.hovered) show_tooltip("Open mission details: %s", record.credit->mission_title.c_str());
    if (chip.clicked) in.mission_details_requested = true;
  }
  ImGui::SameLine();
  show_progression_marker(record, in);
  ImGui::SameLine();
  {
    // The title gets what the items before it have left of the card's width. With 300 points and
    // 180 used, it is truncated at 120. The minimum of 1 keeps the width positive when the row is
    // already full.
    PinWidth rest(std::max(left + width - ImGui::GetCursorScreenPos().x, 1.0f));
    label(fmt::format("{}  {}", in.title_icon, in.title), cut(small_strong(in.title_colour)));
  }
  if (!in.open) {
    ImGui::PopStyleVar();
    return;
  }

  // Experience bar.
  vspace(5);
  const ImVec2 bar = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 7));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(bar, ImVec2(bar.x + width, bar.y + 7), im_colour(tt().extreme_bg), 4);
  // The bar has two parts: up to `w0` the experience held before this run, and from there to `w1`
  // what it added. With 200 points, 0.4 before and 0.55 shown, the gold part runs from 80 to 110
  // and ends in a dot.
  const float w0 = width * std::clamp(record.bar_before, 0.0f, 1.0f);
  if (progression_before_drawn(width, record.bar_before)) {
    dl.AddRectFilled(bar, ImVec2(bar.x + w0, bar.y + 7),
                     im_colour(record.leveled_up ? scale_color(kProgressionGold, 0.5f) : tt().selection_bg),
                     4);
    probe_last_item("progression bar before");
  }
  const float w1 = width * in.shown_fraction;
  // A gain of half a point or less is not drawn, nor is a shown fraction below the earlier value,
  // so the gold part cannot run backwards.
  if (w1 > w0 + 0.5f) {
    dl.AddRectFilled(ImVec2(bar.x + w0, bar.y), ImVec2(bar.x + w1, bar.y + 7), im_colour(kProgressionGold),
                     4);
    dl.AddCircleFilled(ImVec2(bar.x + w1, bar.y + 3.5f), 2.5f, im_colour(kProgressionGold));
  }
  // Taken from the final `bar` value and not from `shown_fraction`, so the percentage in the
  // tooltip and pill does not move with the drawn fill.
  const std::uint32_t pct = progression_percent(record.bar);
  // The draw list calls since the dummy added no items, so this still asks about the bar's full
  // rectangle.
  if (ImGui::IsItemHovered())
    show_tooltip("Run experience \xE2\x80\x94 %u%% toward Lv %u. The agent levels up by doing work.", pct,
                 record.level + 1);

  // Pills.
  vspace(6);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 5));
  draw_labeled_pill(kGlyphAgentXp, "+1 agent XP", kProgressionGold);
  ImGui::SameLine();
  draw_labeled_pill(kGlyphLevel, fmt::format("{}% to Lv {}", pct, record.level + 1), kProgressionCyan);
  ImGui::PopStyleVar();

  // Credit chips and their popups.
  if (record.credit) {
    const re::CompletionCredit& credit = *record.credit;
    vspace(6);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 5));
    const std::uint64_t xp = credit_skill_xp(credit);
    const std::size_t ups = credit_skill_level_ups(credit);
    // Tells the memory chip whether a skill chip stands before it. Without that check, SameLine
    // would pull the chip up beside the item above when there is no skill chip.
    bool first = true;
    // Skill gains that add up to no XP give no chip, and so no popup either.
    if (!credit.skill_gains.empty() && xp != 0) {
      first = false;
      const ChipResponse chip =
          show_credit_details("skills", kGlyphSkill, fmt::format("+{} skill XP", xp), kProgressionGold);
      if (chip.hovered) {
        if (ups > 0) {
          show_tooltip("Show skill XP details \xE2\x80\x94 %zu level up", ups);
        } else {
          show_tooltip("Show skill XP details");
        }
      }
      const float pw = skill_popup_width(credit.skill_gains);
      // `popup_key` is part of the flag's name, so that one card's popup does not open another's.
      // The object lives to the end of this block, where its destructor closes the window.
      ChipPopup popup(ImGui::GetID(("summary_skill_xp" + in.popup_key).c_str()), chip, kProgressionGold, pw,
                      "summary_skill_xp");
      if (popup.open()) {
        label(fmt::format("{}  Skill XP", kGlyphSkill), one_line(small_strong(kProgressionGold)));
        ImGui::SameLine();
        label(fmt::format("+{} total", xp), one_line(weak_style(true)));
        if (ups > 0) {
          vspace(5);
          FramedGroup frame(FrameStyle{scale_color(kProgressionGold, 0.55f), 1,
                                       scale_color(kProgressionGold, 0.12f), 8, 8, 5, 5, 6});
          label(fmt::format("{}  {} skill level up!", kGlyphLevelUp, ups), small_strong(kProgressionGold));
        }
        ImGui::Separator();
        credit_rows(credit.skill_gains.size(), "summary_skill_rows", [&](std::size_t i) {
          show_skill_gain_row(award_of(credit.skill_gains[i]), kProgressionGold);
          vspace(7);
        });
      }
    }
    if (!credit.memory_credits.empty()) {
      // The skill popup is a window of its own and does not move this window's cursor, so the chip
      // still lands beside the skill chip while that popup is open.
      if (!first) ImGui::SameLine();
      const ChipResponse chip = show_credit_details(
          "memories", kGlyphMemory, fmt::format("{} memories credited", credit.memory_credits.size()),
          kProgressionViolet);
      if (chip.hovered) show_tooltip("Show which memories gained outcome credit");
      const float pw = memory_popup_width(credit.memory_credits);
      ChipPopup popup(ImGui::GetID(("summary_memory_credit" + in.popup_key).c_str()), chip,
                      kProgressionViolet, pw, "summary_memory_credit");
      if (popup.open()) {
        label(fmt::format("{}  Memory credit", kGlyphMemory), one_line(small_strong(kProgressionViolet)));
        ImGui::SameLine();
        label(fmt::format("+{} proven", credit.memory_credits.size()), one_line(weak_style(true)));
        vspace(4);
        label("These memories were in context for a clean completion, so each gained outcome credit.",
              weak_style(true));
        ImGui::Separator();
        credit_rows(credit.memory_credits.size(), "summary_memory_rows", [&](std::size_t i) {
          show_memory_credit_row(credit.memory_credits[i], kProgressionViolet);
          vspace(8);
        });
      }
    }
    ImGui::PopStyleVar();
  }

  // Learned memories.
  if (!record.learned.empty()) {
    vspace(8);
    ImGui::Separator();
    vspace(6);
    label(fmt::format("{}  Learned {} this run", kGlyphMemory, record.learned.size()),
          small_strong(kProgressionViolet));
    vspace(4);
    const LearnedLines lines = progression_learned_lines(record.learned);
    for (const std::string& line : lines.lines) label(line, cut(small_style(tt().weak_text)));
    // `more` is the line for memories left out of the list, and it is empty when there is nothing
    // to add.
    if (!lines.more.empty()) label(lines.more, weak_style(true));
  }
  ImGui::PopStyleVar();
}

// ---- mission card ------------------------------------------------------------------------

namespace {

// Draws one step of an unfinished mission's plan, with glyph, colour and text style chosen by its
// status. The text is trimmed and may be truncated, so the tooltip repeats it in full.
void show_plan_row(const TodoItem& todo) {
  const std::string text(trim_unicode(todo.text));
  const char* glyph = kGlyphPending;
  Rgba glyph_colour = tt().weak_text;
  TextStyle style = small_style();
  switch (todo.status) {
    case TodoStatus::Pending:
      break;
    case TodoStatus::InProgress:
      glyph = kGlyphCurrent;
      glyph_colour = kMissionAmber;
      style = strong_style(true);
      break;
    case TodoStatus::Done:
      glyph = kGlyphDoneStep;
      glyph_colour = kMissionDoneGreen;
      style = weak_style(true);
      break;
  }
  label(glyph, one_line(small_style(glyph_colour)));
  ImGui::SameLine();
  const Rect r = label(text, cut(style));
  if (todo.status == TodoStatus::Done) {
    // The line goes through the vertical middle of the rectangle that `label` returned, so it
    // starts and ends with the text's rectangle, not with the row.
    const float y = (r.y0 + r.y1) / 2;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.x0, y), ImVec2(r.x1, y), im_colour(tt().weak_text), 1);
  }
  tooltip_if_hovered(text);
  probe_last_item("plan row:" + text);
}

// Lists a leftover step of a finished mission. The pending glyph is used whatever the status, so a
// step still marked in progress does not look as if someone were working on it.
void show_open_todo_row(const TodoItem& todo) {
  const std::string text(trim_unicode(todo.text));
  label(kGlyphPending, one_line(small_style(tt().weak_text)));
  ImGui::SameLine();
  label(text, cut(small_style()));
  tooltip_if_hovered(text);
  probe_last_item("open step:" + text);
}

void show_current_todo_row(const TodoItem& todo) {
  const std::string text(trim_unicode(todo.text));
  label(kGlyphCurrent, one_line(small_style(kMissionAmber)));
  ImGui::SameLine();
  label("Now  " + text, cut(small_strong(kMissionAmber)));
  tooltip_if_hovered(text);
  probe_last_item("current step:" + text);
}

void show_verification_gate_row(const std::string& command, MissionCardRequests& out) {
  // The remove buttons share the id "remove_gate", so the command is pushed as a scope to tell the
  // rows apart. Without it a click could not be tied to one row.
  ImGui::PushID(command.c_str());
  if (card_button(kGlyphRemove, "remove_gate", true, "Remove this gate (it won't block completion)"))
    out.remove_gate = command;
  probe_last_item("remove gate:" + command);
  ImGui::SameLine();
  const std::string line = mission_gate_line(command);
  label(line, cut(weak_style(true)));
  tooltip_if_hovered("$ " + command);
  probe_last_item("gate:" + line);
  ImGui::PopID();
}

// Shows "Complete" and, if an outcome was recorded, its time and pills on the same row. Time, XP
// and level-ups appear only when there is something to report, while the recall pill comes with
// each outcome.
void show_mission_outcome_row(const MissionCardInput& in) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  label(fmt::format("{}  Complete", kGlyphComplete), one_line(small_strong(kMissionGreen)));
  if (in.outcome) tooltip_if_hovered(trim_unicode(in.outcome->description));
  probe_last_item("Complete");
  if (in.outcome) {
    const MissionOutcome& o = *in.outcome;
    if (o.completed_at) {
      ImGui::SameLine();
      const std::string when = mission_completed_at_text(*o.completed_at);
      label(when, one_line(weak_style(true)));
      probe_last_item("completed at:" + when);
    }
    if (auto xp = mission_xp_pill(o.xp_awards)) {
      ImGui::SameLine();
      draw_labeled_pill(kGlyphSkill, *xp, kMissionGold);
    }
    if (auto ups = mission_level_up_pill(o.xp_awards)) {
      ImGui::SameLine();
      draw_labeled_pill(kGlyphLevelUp, *ups, kMissionGold);
    }
    ImGui::SameLine();
    draw_labeled_pill(kGlyphMemory, mission_recall_pill(o), kMissionViolet);
  }
  ImGui::PopStyleVar();
}

}  // namespace

// Draws a mission as a header row that folds, with a body for either a finished or a running
// mission. Clicks on the header change `in.open` directly, and other wishes are returned in the
// requests. The pushed mission id must be popped on all three ways out.
MissionCardRequests show_mission_card(MissionCardInput& in) {
  MissionCardRequests out;
  // Empty when no step is current. The index is used for the header's focus line, for the "Now"
  // row and to skip that step in the plan.
  const std::optional<std::size_t> current = mission_current_step(in.todos);
  const float width = std::max(avail_width(), 1.0f);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float row_h = ImGui::GetFrameHeight();

  // Header: the caret and badge from the left, the header line from the
  // right, the focus line in what is left between them.
  ImGui::PushID(in.mission_id.c_str());
  label(in.open ? kGlyphOpen : kGlyphClosed, one_line(mono_style(tt().weak_text)));
  ImGui::SameLine();
  {
    const std::string badge = in.done ? "DONE" : "MISSION";
    FramedGroup frame(FrameStyle{Rgba{}, 0, in.done ? kMissionGreen : in.accent, 5, 5, 1, 1, 4,
                                 small_text_width(badge) + 10});
    label(badge, one_line(small_strong(in.badge_text)));
    probe_last_item("mission badge:" + badge);
  }
  ImGui::SameLine();
  // This x is both the start of the focus line and the limit the right-hand items may not cross.
  const float focus_left = ImGui::GetCursorScreenPos().x;
  const float y = ImGui::GetCursorScreenPos().y;
  RightToLeft rtl(top.x + width);
  rtl.place(button_width("Show on board"), y);
  const bool board_clicked = card_button("Show on board", "board", true,
                                         "Open the Mission Board and center this card on the blueprint");
  if (board_clicked) out.show_on_board = true;
  // In a narrow card the right-hand items that would reach the badge are
  // left out, the least needed first, rather than drawn over it.
  const Rgba status_colour = in.done ? kMissionGreen : tt().weak_text;
  bool room = rtl.fits(small_text_width(in.mission_status), focus_left);
  if (room) {
    rtl.place(small_text_width(in.mission_status), y);
    label(in.mission_status, one_line(small_strong(status_colour)));
    probe_last_item("mission status:" + in.mission_status);
  }
  if (in.todo_total != 0) {
    const std::string count = fmt::format("{}/{}", in.todo_done, in.todo_total);
    room = room && rtl.fits(mono_text_width(count), focus_left);
    if (room) {
      rtl.place(mono_text_width(count), y);
      label(count, one_line(mono_style(in.accent)));
      probe_last_item("todo count:" + count);
    }
  }
  if (in.model_label) {
    // The label is shortened before it is measured, so the width tested is the width drawn. The
    // tooltip keeps the full name.
    const std::string model = ellipsize_middle(*in.model_label, 18);
    room = room && rtl.fits(mono_text_width(model), focus_left);
    if (room) {
      rtl.place(mono_text_width(model), y);
      label(model, one_line(mono_style(tt().weak_text)));
      probe_last_item("mission model:" + model);
      if (ImGui::IsItemHovered()) show_tooltip("This mission run is using %s", in.model_label->c_str());
    }
  }
  if (in.gate_count != 0) {
    const std::string gates = mission_gate_count_text(in.gate_count);
    room = room && rtl.fits(mono_text_width(gates), focus_left);
    if (room) {
      rtl.place(mono_text_width(gates), y);
      label(gates, one_line(mono_style(in.accent)));
      tooltip_if_hovered("This mission can't be marked Done until its verification command(s) pass.");
      probe_last_item("gates:" + gates);
    }
  }
  // The items placed from the right have moved the cursor, so it is set back to the place after
  // the badge.
  ImGui::SetCursorScreenPos(ImVec2(focus_left, y));
  // In a narrow panel the right-hand items can leave the focus line no
  // room; a sliver of it would only draw a stray letter by the badge.
  if (rtl.right() - focus_left >= 24.0f) {
    PinWidth focus(rtl.right() - focus_left);
    // A folded card with a current step shows that step, so progress can be followed without
    // opening it. An open card has the step in its body and shows the mission's name here.
    if (in.open || !current) {
      label(in.name, cut(strong_style()));
      probe_last_item("mission focus:" + in.name);
    } else {
      const std::string step(trim_unicode(in.todos[*current].text));
      label(fmt::format("{}  {}", kGlyphCurrent, step), cut(small_style(kMissionAmber)));
      probe_last_item("mission focus:" + step);
    }
  }
  // The header senses clicks over its whole row; "Show on board" wins.
  const float header_bottom = std::max(ImGui::GetCursorScreenPos().y, top.y + row_h);
  const ImRect header(ImVec2(top.x, top.y), ImVec2(top.x + width, header_bottom));
  const bool over_header = ImGui::IsMouseHoveringRect(header.Min, header.Max) && ImGui::IsWindowHovered();
  if (over_header) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  probe_rect("mission card header", Rect{header.Min.x, header.Min.y, header.Max.x, header.Max.y});
  // The row is tested by its rectangle, with no button laid over it that would compete with "Show
  // on board" and the tooltips. A release over an interactive item does not count as a click on
  // the header.
  if (over_header && ImGui::IsMouseReleased(0) && !board_clicked && !ImGui::IsAnyItemHovered()) {
    // The check below already uses the new value, so the body appears or vanishes in this frame.
    // The caret was drawn with the old value, and the requested repaint brings it in line.
    in.open = !in.open;
    out.toggled = true;
    request_repaint_after(0);
  }
  ImGui::SetCursorScreenPos(ImVec2(top.x, header_bottom));
  // Moving the cursor alone does not extend an ImGui window's content, so an item of full width
  // and no height is submitted to make the header count in the layout.
  ImGui::Dummy(ImVec2(width, 0));
  if (!in.open) {
    ImGui::PopID();
    return out;
  }

  vspace(4);
  PinWidth body(width);
  // A finished mission has a body of its own: outcome, summary and leftover steps. It returns
  // before the plan and the gates.
  if (in.done) {
    show_mission_outcome_row(in);
    if (in.outcome) {
      if (const std::optional<std::string> full = mission_summary_text(*in.outcome)) {
        const std::string shown = ellipsize_end(*full, 92);
        vspace(3);
        label(kGlyphSummary, one_line(small_style(kMissionGreen)));
        ImGui::SameLine();
        label(shown, cut(small_style()));
        tooltip_if_hovered(*full);
        probe_last_item("mission summary:" + shown);
      }
    }
    std::vector<const TodoItem*> open_steps;
    for (const TodoItem& t : in.todos) {
      if (t.status != TodoStatus::Done) open_steps.push_back(&t);
    }
    if (!open_steps.empty()) {
      vspace(4);
      label(fmt::format("{} left", open_steps.size()), weak_style(true));
      // At most five steps are listed, while the line above counts them all: seven open steps give
      // "7 left" and five rows.
      for (std::size_t i = 0; i < open_steps.size() && i < 5; ++i) show_open_todo_row(*open_steps[i]);
    }
    ImGui::PopID();
    return out;
  }
  if (current) {
    show_current_todo_row(in.todos[*current]);
    vspace(3);
  } else if (in.todos.empty() && in.planning) {
    // Only while its run works on it: a stopped, aborted or waiting mission
    // is not being planned, and saying so would claim work not happening.
    label("Laying out the plan\u2026", italic_style(tt().weak_text));
    probe_last_item("Laying out the plan\u2026");
  }
  const PlanWindow window = mission_plan_window(in.todos);
  for (std::size_t i = window.begin; i < window.end; ++i) {
    // The current step already stands above as the "Now" row.
    if (current && i == *current) continue;
    show_plan_row(in.todos[i]);
  }
  if (window.end - window.begin < in.todos.size()) {
    const std::string more =
        fmt::format("+{} more on the board", in.todos.size() - (window.end - window.begin));
    label(more, weak_style(true));
    probe_last_item(more);
  }
  if (!in.gates.empty()) {
    vspace(3);
    for (const std::string& gate : in.gates) show_verification_gate_row(gate, out);
  }
  ImGui::PopID();
  return out;
}

// ---- dispatch card -----------------------------------------------------------------------

std::optional<DispatchAction> show_dispatch_card(const DispatchCard& card, Rgba state_colour) {
  // Draws one dispatched task and returns the button pressed in this frame, or nothing. The header
  // is common to the three bodies: queued with its queue buttons, running with a spinner, and
  // otherwise the result with its change counts.
  std::optional<DispatchAction> action;
  const float width = std::max(avail_width(), 1.0f);
  const float left = ImGui::GetCursorScreenPos().x;
  ImGui::PushID(static_cast<int>(card.id));
  const DispatchState state = dispatch_state(card);

  // Header: the agent's letter disc, its name, then the state from the
  // right.
  const ImVec2 cell = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(20, 20));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddCircleFilled(ImVec2(cell.x + 10, cell.y + 10), 9, im_colour(Rgba::unpacked(card.accent)), 24);
  const std::string letter = dispatch_letter(card.specialist);
  ImFont* font = body_font() ? body_font() : ImGui::GetFont();
  const ImVec2 ls = font->CalcTextSizeA(11, FLT_MAX, 0, letter.c_str());
  dl.AddText(font, 11, ImVec2(cell.x + 10 - ls.x / 2, cell.y + 10 - ls.y / 2), im_colour(kLetterInk),
             letter.c_str());
  probe_last_item("dispatch letter:" + letter);
  ImGui::SameLine();
  label(card.specialist, one_line(strong_style()));
  ImGui::SameLine();
  const float y = ImGui::GetCursorScreenPos().y;
  const float title_left = ImGui::GetCursorScreenPos().x;
  const std::string pill = dispatch_state_text(state);
  const float pill_w = small_text_width(pill) + 14;
  // The pill sits at the right edge but never starts left of the title's place, so a long agent
  // name pushes it outwards instead of being covered.
  ImGui::SetCursorScreenPos(ImVec2(std::max(left + width - pill_w, title_left), y));
  draw_status_pill(pill, state_colour, tt().dark);
  probe_last_item("dispatch state:" + pill);
  ImGui::SetCursorScreenPos(ImVec2(title_left, y));
  {
    // The title takes the space between name and pill, less a gap of 6. With a 300 point card
    // starting at 0, a pill of 64 and the title at 120, the pill starts at 236 and the title gets
    // 110.
    PinWidth title(std::max(left + width - pill_w - 6 - title_left, 1.0f));
    label("\u00B7 " + card.title, cut(weak_style()));
  }
  vspace(5);

  if (state == DispatchState::Queued) {
    label("Waiting for the current task to finish\u2026", one_line(italic_style(tt().weak_text)));
    probe_last_item("dispatch waiting");
    ImGui::SameLine();
    const float ry = ImGui::GetCursorScreenPos().y;
    // Placed from the right edge, so Cancel stands outermost and "Run next" to its left, the
    // reverse of the order in which they are drawn.
    RightToLeft rtl(left + width);
    const std::string cancel = fmt::format("{} Cancel", kGlyphRemove);
    rtl.place(button_width(cancel), ry);
    if (card_button(cancel, "cancel", true, "Remove this queued task before it starts"))
      action = DispatchAction{DispatchAction::Kind::Cancel, card.id};
    const std::string next = fmt::format("{} Run next", kGlyphRunNext);
    rtl.place(button_width(next), ry);
    if (card_button(next, "run_next", true, "Move to the front of the queue \u2014 run this next"))
      action = DispatchAction{DispatchAction::Kind::RunNext, card.id};
  } else if (card.running) {
    const ImVec2 spin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(12, 12));
    const float t = static_cast<float>(ImGui::GetTime());
    // An open arc of 4.5 radians whose start advances by 6 radians a second, a little over one
    // second for a turn. The angle comes from ImGui's clock, so the speed does not depend on the
    // frame rate.
    dl.PathArcTo(ImVec2(spin.x + 6, spin.y + 6), 5, t * 6, t * 6 + 4.5f, 12);
    dl.PathStroke(im_colour(state_colour), 0, 1.6f);
    probe_last_item("dispatch spinner");
    // The spinner moves only if new frames are drawn, so it asks for the next one itself while the
    // task runs.
    request_repaint_after(50);
    if (card.activity) {
      ImGui::SameLine();
      label(*card.activity, cut(weak_style()));
    }
    if (card.needs_you) {
      vspace(4);
      label(fmt::format("{} Waiting on your answer to keep going", kGlyphNeedsYou),
            one_line(small_style(state_colour)));
      ImGui::SameLine();
      const std::string answer = fmt::format("{} Answer", kGlyphAnswer);
      RightToLeft rtl(left + width);
      rtl.place(button_width(answer), ImGui::GetCursorScreenPos().y);
      if (card_button(answer, "answer", true, "Open this dispatch's channel to answer", state_colour))
        action = DispatchAction{DispatchAction::Kind::Answer, card.id};
    }
  } else {
    // A synthesis of nothing but white space is skipped together with its gap.
    if (!trim_unicode(card.synthesis).empty()) {
      label(card.synthesis, body_style());
      probe_last_item("dispatch synthesis");
      vspace(6);
    }
    if (dispatch_has_change(card)) {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
      const std::string files = dispatch_files_text(card.files);
      label(files, one_line(weak_style()));
      probe_last_item("dispatch files:" + files);
      ImGui::SameLine();
      label(fmt::format("+{}", card.insertions), one_line(body_style(kInsertGreen)));
      ImGui::SameLine();
      label(fmt::format("\u2212{}", card.deletions), one_line(body_style(kDeleteRed)));
      if (card.commits != 0) {
        ImGui::SameLine();
        const std::string commits = dispatch_commits_text(card.commits);
        label(commits, one_line(weak_style()));
        probe_last_item("dispatch commits:" + commits);
      }
      ImGui::PopStyleVar();
    }
  }
  ImGui::PopID();
  return action;
}

// ---- campaign card -----------------------------------------------------------------------

std::optional<ChatCampaignAction> show_campaign_card(const CampaignCardData& data, CampaignShipState state,
                                                     const CampaignShipTexts& texts, bool isolation,
                                                     std::uint64_t max_parallel,
                                                     std::string_view ship_failure) {
  using Kind = ChatCampaignAction::Kind;
  std::optional<ChatCampaignAction> action;
  // For the actions that carry no setting: the flag is false and the count 1. The two settings,
  // isolation and concurrency, build their action themselves.
  const auto act = [&](Kind kind) { action = ChatCampaignAction{kind, data.id, false, 1}; };
  // The plan decides captions, enabled states and which sections appear. The code below lays out
  // what it says and reports clicks.
  const CampaignCardPlan plan = campaign_card_plan(data, state, texts);
  const float width = std::max(avail_width(), 1.0f);
  const float left = ImGui::GetCursorScreenPos().x;
  PinWidth pin(width);
  ImGui::PushID(data.id.c_str());

  // Header.
  const float y = ImGui::GetCursorScreenPos().y;
  label(plan.caption, one_line(strong_style()));
  probe_last_item("campaign caption:" + plan.caption);
  ImGui::SameLine();
  const float pill_w = small_text_width(plan.pill) + 14;
  ImGui::SetCursorScreenPos(ImVec2(std::max(left + width - pill_w, ImGui::GetCursorScreenPos().x), y));
  draw_status_pill(plan.pill, plan.pill_colour, tt().dark);
  probe_last_item("campaign state:" + plan.pill);

  TextStyle title = strong_style();
  title.size = 14;
  label(data.title, title);
  if (!trim_unicode(data.goal).empty()) label(data.goal, weak_style(true));
  label(plan.missions, weak_style(true));
  probe_last_item("campaign missions:" + plan.missions);
  // Where the work lands, with the approach pill beside it while both fit
  // the card; in a narrow column the line is cut and the pill goes under it.
  const float approach_w = small_text_width(texts.approach_pill) + 14;
  const TextStyle ship_style = weak_style();
  ImFont* ship_font = ship_style.font ? ship_style.font : (body_font() ? body_font() : ImGui::GetFont());
  const float ship_w =
      ship_font
          ->CalcTextSizeA(ship_style.size > 0 ? ship_style.size : body_size(), FLT_MAX, 0,
                          texts.ship_line.data(), texts.ship_line.data() + texts.ship_line.size())
          .x;
  // Both widths and the gap between them must fit: 180 + 8 + 74 = 262 fits a card 300 wide. At 250
  // the line is cut, gets a tooltip with the full text, and the pill moves to the next row.
  if (ship_w + ImGui::GetStyle().ItemSpacing.x + approach_w <= width) {
    label(texts.ship_line, one_line(ship_style));
    ImGui::SameLine();
  } else {
    label(texts.ship_line, cut(ship_style));
    tooltip_if_hovered(texts.ship_line);
  }
  draw_status_pill(texts.approach_pill,
                   texts.approach_pill == "isolated" ? tt().signals.info : tt().weak_text, tt().dark);

  const std::string open_panel_label = fmt::format("{} Open panel", kGlyphOpenPanel);
  // Used by both button rows, the review row and the start row. The review branch returns early,
  // so the button and its id occur once per card.
  const auto open_panel = [&] {
    if (card_button(open_panel_label, "open_panel", true,
                    "Open the campaign panel and zoom the blueprint to this campaign"))
      act(Kind::OpenPanel);
  };

  if (plan.review_actions) {
    vspace(8);
    if (plan.shipping_note) {
      label("Fmt + check running. The card updates when ship finishes.", small_style(tt().signals.live));
      vspace(4);
    }
    // In a narrow column the buttons wrap onto a second row rather than
    // run past the card's edge, where they could not be read or clicked.
    if (card_button(fmt::format("{} Launch test", kGlyphStart), "launch", plan.launch_enabled,
                    "Send a prompt to the agent to launch the app with the campaign changes so you can test "
                    "before promoting"))
      act(Kind::LaunchTest);
    // Called before each further button with that button's width; it has to come ahead of the
    // button, since it decides where the cursor stands.
    same_line_if_fits(button_width(plan.ship_label));
    if (card_button(plan.ship_label, "ship", plan.ship_enabled, plan.ship_hover)) act(Kind::Ship);
    same_line_if_fits(button_width(open_panel_label));
    open_panel();
    const std::string draft_label = fmt::format("{} Draft PR", kGlyphDraftPr);
    same_line_if_fits(button_width(draft_label));
    if (card_button(draft_label, "draft_pr", plan.draft_enabled, plan.draft_hover))
      act(Kind::DraftPullRequest);
    // An earlier failure is hidden while a new ship is running, because it no longer tells the
    // card's state.
    if (!ship_failure.empty() && !plan.shipping_note) {
      // The card that was pressed says why its ship failed, not only the
      // chat's bottom line.
      vspace(6);
      const std::string failure = campaign_ship_failure_text(ship_failure);
      label(failure, small_style(tt().signals.error));
      probe_last_item("campaign ship failed:" + failure);
      bring_new_failure_into_view(failure);
    }
    ImGui::PopID();
    return action;
  }

  vspace(6);
  // One notice at most is shown, in this order: no missions, already being worked, then the
  // approach settings. The settings are therefore out of reach while one of the first two applies.
  if (plan.no_missions_warning) {
    label(
        "This campaign has no missions, so it cannot start. Open Campaigns to delete it, then create the "
        "plan again.",
        small_style(kNoMissionsOrange));
    probe_last_item("campaign no missions");
    vspace(6);
  } else if (plan.live_note) {
    vspace(6);
    label("An agent is already working this campaign \u2014 Start is disabled.", weak_style(true));
    probe_last_item("campaign live note");
    vspace(6);
  } else if (plan.approach) {
    label("Approach", weak_style(true));
    // The checkbox works on a copy. A change is returned as an action, and the box keeps it only
    // if the caller passes the new value in the next frame.
    bool on = isolation;
    if (ImGui::Checkbox(
            fmt::format("{} Parallel agents (worktree isolation)##isolation", kGlyphParallel).c_str(), &on))
      action = ChatCampaignAction{Kind::SetIsolation, data.id, on, 1};
    tooltip_if_hovered(
        "When on, ready missions can run in parallel in isolated git worktrees. When off, agents edit your "
        "local main checkout one-at-a-time (no merge).");
    probe_last_item(on ? "Parallel agents [on]" : "Parallel agents [off]");
    // Tests the copy, so the concurrency field appears in the same frame in which the box is
    // ticked.
    if (on) {
      label("Concurrency", one_line(body_style()));
      ImGui::SameLine();
      int shown = static_cast<int>(campaign_concurrency_shown(max_parallel));
      ImGui::SetNextItemWidth(80);
      // The value moves by one for five points of drag and stays within 1 to 8. The AlwaysClamp
      // flag holds typed numbers to the same range.
      if (ImGui::DragInt("##concurrency", &shown, 0.2f, 1, 8, "x%d", ImGuiSliderFlags_AlwaysClamp))
        action =
            ChatCampaignAction{Kind::SetMaxParallel, data.id, false,
                               campaign_concurrency_shown(static_cast<std::uint64_t>(std::max(shown, 0)))};
      tooltip_if_hovered("Max parallel isolated missions when isolation is on.");
      probe_last_item(fmt::format("concurrency:x{}", shown));
    }
    const std::string place = campaign_run_place_text(on, max_parallel, texts);
    label(place, weak_style(true));
    probe_last_item("campaign runs in:" + place);
    vspace(8);
  }

  // The three variants share the id "start", as one button in three states. The results of the
  // disabled two are dropped, because card_button reports no click for them.
  switch (plan.start_row) {
    case CampaignCardPlan::StartRow::Working:
      (void)card_button(
          fmt::format("{} Working\u2026", kGlyphWorking), "start", false,
          "This campaign is already being worked (Conductor or a live mission) \u2014 no need to "
          "Start");
      break;
    case CampaignCardPlan::StartRow::NoMissions:
      (void)card_button("No missions to start", "start", false,
                        "This campaign has no missions. Delete it and create the plan again.");
      break;
    case CampaignCardPlan::StartRow::Start:
      if (card_button(fmt::format("{} Start campaign", kGlyphStart), "start", true,
                      "Start the Conductor on this campaign from chat"))
        act(Kind::Start);
      break;
  }
  same_line_if_fits(button_width(open_panel_label));
  open_panel();
  ImGui::PopID();
  return action;
}

// ---- consult report and delegate work ----------------------------------------------------

void show_consult_report(ConsultReportInput& in, const std::function<void(std::string_view)>& body) {
  // Draws a 36 point title bar with sigil, title, fold button and close cross, and below it the
  // report through the `body` callback. The bar is reserved first as one dummy, and its parts are
  // then placed at fixed distances from its edges.
  const float width = std::max(avail_width(), 1.0f);
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 b(a.x + width, a.y + 36);
  ImGui::Dummy(ImVec2(width, 36));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(a, b, im_colour(scale_color(in.card_color, 0.96f)), 6);
  dl.AddRect(a, b, im_colour(scale_color(in.accent, 0.62f)), 6, 0, 1);
  const float cy = a.y + 18;
  if (in.sigil) {
    ImGui::SetCursorScreenPos(ImVec2(a.x + 22 - 13, cy - 13));
    draw_agent_sigil(*in.sigil, in.portrait, 26);
  }
  // The fold button, 54 points from the right edge.
  const ImVec2 fold_min(b.x - 54 - 13, cy - 13);
  ImGui::SetCursorScreenPos(fold_min);
  const bool fold = ImGui::InvisibleButton("consult_report_collapse", ImVec2(26, 26));
  const bool fold_hovered = ImGui::IsItemHovered();
  probe_last_item(in.collapsed ? "Expand report" : "Collapse report");
  if (fold_hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip("%s", in.collapsed ? "Expand report" : "Collapse report");
    // Painted before the glyph below, which would otherwise disappear under it.
    dl.AddRectFilled(ImVec2(fold_min.x - 1, fold_min.y - 1), ImVec2(fold_min.x + 27, fold_min.y + 27),
                     im_colour(tt().widget_weak_bg), 5);
  }
  {
    const char* glyph = in.collapsed ? kGlyphOpen : kGlyphLevelUp;
    ImFont* font = body_font() ? body_font() : ImGui::GetFont();
    const ImVec2 gs = font->CalcTextSizeA(16, FLT_MAX, 0, glyph);
    dl.AddText(font, 16, ImVec2(fold_min.x + 13 - gs.x / 2, cy - gs.y / 2), im_colour(tt().text), glyph);
  }
  // The close cross, 20 points from the right edge.
  const Rect close{b.x - 20 - 13, cy - 13, b.x - 20 + 13, cy + 13};
  const WidgetResponse closed = close_cross_in_rect(close);
  probe_last_item("Close");
  // The title between the sigil square and the fold button.
  {
    const std::string title = in.name + " \u00B7 report";
    // The sigil square ends 35 points from the left edge, and 8 more make the gap. With a bar 400
    // wide the fold button starts at 333, so the title has 333 - 8 - 43 = 282 points and is
    // clipped there without an ellipsis.
    const float tx = a.x + 43;
    const float room = std::max(fold_min.x - 8 - tx, 1.0f);
    ImGui::PushClipRect(ImVec2(tx, a.y), ImVec2(tx + room, b.y), true);
    const ImVec2 ts = ImGui::CalcTextSize(title.c_str());
    dl.AddText(ImVec2(tx, cy - ts.y / 2), im_colour(scale_color(in.accent, 0.92f)), title.c_str());
    ImGui::PopClipRect();
    probe_rect("consult title:" + title, Rect{tx, cy - ts.y / 2, tx + std::min(ts.x, room), cy + ts.y / 2});
  }
  // The parts of the bar have moved the cursor about, so it is put back under the bar before the
  // report follows.
  ImGui::SetCursorScreenPos(ImVec2(a.x, b.y));
  ImGui::Dummy(ImVec2(width, 0));
  // Both clicks take effect after the bar is drawn, so it shows one state throughout. Folding
  // hides the body from this frame on, while closing only clears `shown` for the caller to act on.
  if (fold) in.collapsed = !in.collapsed;
  if (closed.clicked) in.shown = false;
  if (in.collapsed) return;
  vspace(8);
  ImGui::BeginChild("consult_report_md", ImVec2(0, 0), false);
  PinWidth pin(std::max(avail_width(), 1.0f));
  if (body) body(trim_unicode(in.report));
  ImGui::EndChild();
}

void show_delegate_work_list(const DelegateWorkInput& in, const std::function<void()>& rows) {
  // Draws a heading and, below it, the caller's rows in a child region that fits its height to
  // them and scrolls when they are too tall.
  PinWidth pin(std::max(in.width, 1.0f));
  label(in.heading, body_style(scale_color(in.accent, 0.92f)));
  vspace(6);
  // At most 220 points high: the rows' height of the last frame sizes it.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Storage and key are both taken before BeginChild and so belong to the outer window. Taken
  // inside the child, the key would differ and the height read here would never be the one
  // written.
  const ImGuiID height_key = ImGui::GetID("delegate_work_rows_height");
  // The first frame knows no height yet and starts with the minimum of 64. Later a measured 150
  // gives a region 150 high, and 400 gives 220 with scrolling.
  const float last = storage->GetFloat(height_key, 64);
  ImGui::BeginChild("delegate_work_rows", ImVec2(std::max(in.width, 64.0f), std::clamp(last, 64.0f, 220.0f)),
                    false);
  if (rows) rows();
  // After the rows the cursor stands at the end of the content, whatever the scroll position. The
  // bottom padding is added so that the next frame's region holds the rows without needing a
  // scrollbar.
  storage->SetFloat(height_key, ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y);
  ImGui::EndChild();
}

}  // namespace mossvane
