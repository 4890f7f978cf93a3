/*
 * Lays out and paints the three floating popups anew each frame. The hover and signature popups go
 * through begin_popup_window and end_popup_window, which settle the place and pair the style
 * pushes with their pops; the completion list opens its own window at the given place and is not
 * moved. The runs of text in the rows and the signature line are painted by draw_clipped, whose
 * returned x is where the next run starts. The functions keep no state of their own: the caller
 * passes the selection in and gets a clicked item back.
 */
#include "editor/editor_popups.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "editor/editor_view.hpp"
#include "widgets/paint.hpp"
#include "widgets/popup_frame.hpp"

namespace mossvane {

namespace {

constexpr ImGuiWindowFlags kFloating = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                       ImGuiWindowFlags_AlwaysAutoResize;

ImU32 opaque(Rgba c) { return IM_COL32(c.r, c.g, c.b, 255); }

// Opens a popup's window with a solid fill, so it never shows the text
// under it, the outline and inner margin of every popup, with its top-left
// at `pos` moved inside `bounds` as far as its `size` lets it. Closed with
// `end_popup_window`.
void begin_popup_window(const char* name, ImVec2 pos, ImVec2 size, const ImRect& bounds,
                        ImGuiWindowFlags flags) {
  pos = popup_inside(pos, size, bounds);
  ImVec4 fill = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg);
  fill.w = 1.0f;
  ImGui::SetNextWindowPos(pos);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kThemeWindowMargin, kThemeWindowMargin));
  ImGui::Begin(name, nullptr, flags);
  // NoFocusOnAppearing means that opening does not raise the window through focus, so it is lifted
  // to the front by hand.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  mark_current_window_as_popup();
}

void end_popup_window() {
  // The styles were pushed before Begin, so they come off after End: two variables and one colour,
  // matching begin_popup_window.
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

// The size a popup of content `inner` takes with its inner margin.
ImVec2 padded(ImVec2 inner) {
  // The extra 2 covers the one-pixel border on both sides.
  return ImVec2(inner.x + kThemeWindowMargin * 2 + 2, inner.y + kThemeWindowMargin * 2 + 2);
}

float text_width(ImFont* font, float size, std::string_view text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// Draws `text` from x, cut with "…" where it would pass `right`; returns
// the pen's x after it.
float draw_clipped(ImDrawList& dl, ImFont* font, float size, float x, float y, float right, ImU32 colour,
                   std::string_view text) {
  const float w = text_width(font, size, text);
  if (x + w <= right) {
    dl.AddText(font, size, ImVec2(x, y), colour, text.data(), text.data() + text.size());
    return x + w;
  }
  const char* ellipsis = "\xE2\x80\xA6";
  const float ew = text_width(font, size, ellipsis);
  std::size_t cut = text.size();
  // Drops one character at a time from the end until the rest and the ellipsis fit. The inner loop
  // steps back over UTF-8 continuation bytes: with "aé" (61 C3 A9) cut goes from 3 to 2, then to
  // 1, so the two-byte letter goes as a whole. At 0 only the ellipsis is drawn.
  while (cut > 0 && x + text_width(font, size, text.substr(0, cut)) + ew > right) {
    --cut;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  dl.AddText(font, size, ImVec2(x, y), colour, text.data(), text.data() + cut);
  const float after = x + text_width(font, size, text.substr(0, cut));
  dl.AddText(font, size, ImVec2(after, y), colour, ellipsis);
  // Reports the full width as used, so a caller can tell from x < right whether room is left.
  return right;
}

}  // namespace

std::optional<lsp::CompletionItem> show_completion_popup(ImVec2 pos, float line_height,
                                                         const std::vector<lsp::CompletionItem>& items,
                                                         std::size_t selected, bool scroll_to_selected,
                                                         const CompletionRowsStyle& style) {
  ImFont* font = style.font ? style.font : ImGui::GetFont();
  const float row_h = line_height + 6.0f;
  // Widest row, kept between 180 and 480.
  float widest = 0;
  // A row is its kind tag, two spaces and the label at size 13, then two spaces and the detail at
  // 11; these strings have to match the ones drawn below, or the width is off.
  for (const lsp::CompletionItem& item : items) {
    float w = text_width(font, 13.0f, std::string(completion_kind_tag(item.kind)) + "  " + item.label);
    if (auto detail = completion_row_detail(item)) w += text_width(font, 11.0f, "  " + *detail);
    widest = std::max(widest, w + 12.0f);
  }
  const float width = std::clamp(widest, 180.0f, 480.0f);
  // At most eight rows show and the rest scroll: with line_height 18 a row is 24, so 3 items give
  // 72 and 20 items 192.
  const float list_h = std::min(row_h * static_cast<float>(items.size()), 8.0f * row_h);
  std::optional<lsp::CompletionItem> clicked;

  ImGui::SetNextWindowPos(pos);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
  // Zero vertical spacing makes the rows stack exactly row_h apart, as list_h assumes.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 0));
  ImGui::Begin(kCompletionPopupName, nullptr, kFloating);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  mark_current_window_as_popup();
  ImGui::BeginChild("rows", ImVec2(width, list_h), false, ImGuiWindowFlags_NoNav);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImGuiIO& io = ImGui::GetIO();
  // The flag lets rows react while the editor's item is active; without it ImGui reports no hover
  // then.
  const bool list_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const lsp::CompletionItem& item = items[i];
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + row_h);
    ImGui::Dummy(ImVec2(width, row_h));
    const bool hovered = list_hovered && ImRect(min, max).Contains(io.MousePos);
    if (i == selected) {
      dl.AddRectFilled(min, max, im_colour(style.selection), 2.0f);
      // Centres the selected row only on request, so that the user's own scrolling is otherwise
      // left alone.
      if (scroll_to_selected) ImGui::SetScrollHereY(0.5f);
    } else if (hovered) {
      dl.AddRectFilled(min, max, im_colour(scale_rgb(style.selection, 0.5f)), 2.0f);
    }
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (io.MouseClicked[0]) clicked = item;
    }
    const float right = max.x - 4.0f;
    const float y13 = min.y + (row_h - 13.0f) * 0.5f;
    float x = min.x + 4.0f;
    x = draw_clipped(dl, font, 13.0f, x, y13, right, opaque(completion_kind_colour(item.kind, style.dark)),
                     completion_kind_tag(item.kind));
    x = draw_clipped(dl, font, 13.0f, x, y13, right, im_colour(style.text), "  " + item.label);
    if (auto detail = completion_row_detail(item); detail && x < right)
      draw_clipped(dl, font, 11.0f, x, min.y + (row_h - 11.0f) * 0.5f, right, im_colour(style.weak_text),
                   "  " + *detail);
  }
  ImGui::EndChild();
  if (auto doc = completion_documentation(items, selected)) {
    ImGui::Separator();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(style.weak_text));
    ImGui::TextUnformatted(doc->c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  return clicked;
}

void show_hover_popup(ImVec2 pos, const std::string& text, Rgba text_colour, const ImRect& bounds) {
  // Wraps at the smallest of 420, the text's own width plus a pixel, and the room in bounds less
  // the margins, the last never under 40. A text 100 wide in a wide editor wraps at 101 and so
  // stays on one line.
  const float wrap = std::min({420.0f, ImGui::CalcTextSize(text.c_str()).x + 1.0f,
                               std::max(bounds.GetWidth() - padded(ImVec2(0, 0)).x, 40.0f)});
  // Measured with the same wrap width as the drawing below, so the size used to place the window
  // is known in its first frame already.
  const ImVec2 size = padded(ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap));
  begin_popup_window("mossvane_editor_hover", pos, size, bounds, kFloating | ImGuiWindowFlags_NoInputs);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(text_colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  end_popup_window();
}

void show_signature_popup(ImVec2 pos, const lsp::LspSignatureHelp& help, ImFont* font, Rgba text, Rgba strong,
                          Rgba weak, const ImRect& bounds) {
  // Its size from the last frame keeps it inside; the first frame may
  // stand a little out.
  ImVec2 last(0, 0);
  if (const ImGuiWindow* w = ImGui::FindWindowByName("mossvane_editor_signature")) last = w->Size;
  begin_popup_window("mossvane_editor_signature", pos, last, bounds, kFloating | ImGuiWindowFlags_NoInputs);
  ImFont* f = font ? font : ImGui::GetFont();
  const float size = f->FontSize;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float max_w = 520.0f;
  if (auto parts = signature_label_parts(help)) {
    float x = at.x;
    const float right = at.x + max_w;
    x = draw_clipped(dl, f, size, x, at.y, right, im_colour(text), parts->before);
    const float a = x;
    x = draw_clipped(dl, f, size, x, at.y, right, im_colour(strong), parts->active);
    dl.AddLine(ImVec2(a, at.y + size), ImVec2(x, at.y + size), im_colour(strong), 1.0f);
    x = draw_clipped(dl, f, size, x, at.y, right, im_colour(text), parts->after);
    // The runs went to the draw list, which takes no layout space, so this Dummy is what gives the
    // auto-sized window its width and height.
    ImGui::Dummy(ImVec2(std::min(x - at.x, max_w), size + 2.0f));
  } else {
    const float w = draw_clipped(dl, f, size, at.x, at.y, at.x + max_w, im_colour(text), help.label) - at.x;
    ImGui::Dummy(ImVec2(std::min(w, max_w), size + 2.0f));
  }
  if (help.documentation && !help.documentation->empty()) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + max_w);
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(weak));
    ImGui::TextUnformatted(help.documentation->c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
  end_popup_window();
}

}  // namespace mossvane
