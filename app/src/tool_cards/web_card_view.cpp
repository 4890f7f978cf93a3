/*
 * Draws the chat cards for a web fetch and for a web search. Each card function parses the tool's
 * raw text first, then draws inside a card box callback, shortening long strings and capping the
 * rows, with a closing count of what was left out. Both pass addresses to one helper, which picks
 * between a clickable link and plain text.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "tool_cards/tool_cards.hpp"
#include "tool_cards/web_card.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_text.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

namespace {

// An address the chat's link rule allows is a link that opens whole, with
// the full address on hover; any other is plain text.
void show_web_link(std::string_view url, std::size_t shown_chars) {
  const TranscriptTheme& th = tt();
  const bool openable = is_openable_link_target(url);
  TextStyle s = mono_style(openable ? th.hyperlink : th.weak_text);
  s.size = small_size();
  s.wrap = Wrap::Truncate;
  const Rect r = label(ellipsize_end(url, shown_chars), s);
  if (!openable) {
    probe_last_item("web text:" + std::string(url));
    return;
  }
  // The button is laid over the label already drawn, so the cursor goes back to the label's corner
  // and is restored at the end. Without that, the next row would start from the button.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(im_min(r));
  ImGui::PushID(url.data(), url.data() + url.size());
  // ImGui asserts on a zero-sized invisible button, hence the floor of 1 on both sides.
  ImGui::InvisibleButton("web_link", ImVec2(std::max(r.x1 - r.x0, 1.0f), std::max(r.y1 - r.y0, 1.0f)));
  probe_last_item("web link:" + std::string(url));
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The view need not end in a null, so its length is passed along, and a percent sign in the
    // address is not read as a format.
    show_tooltip("%.*s", static_cast<int>(url.size()), url.data());
  }
  if (ImGui::IsItemClicked()) (void)open_external_link(url);
  ImGui::PopID();
  ImGui::SetCursorScreenPos(after);
}

}  // namespace

void show_web_fetch_card(std::string_view text) {
  const WebFetchSplit f = split_web_fetch(text);
  const TranscriptTheme& th = tt();
  show_card_box([&] {
    show_card_header_row(avail_width(), icon(0xE288), "Fetched", std::nullopt, card_accent());
    if (f.url) show_web_link(*f.url, 110);
    vspace(3);
    const std::size_t shown = std::min(f.body_lines.size(), kWebFetchLines);
    for (std::size_t i = 0; i < shown; ++i) {
      TextStyle s = small_style(th.text);
      s.copyable = true;
      label(ellipsize_end(f.body_lines[i], 400), s);
    }
    if (f.body_lines.size() > shown) show_more_count(f.body_lines.size() - shown, "lines");
  });
  probe_last_item("web fetch card");
}

void show_web_search_card(std::string_view text) {
  const SearchResultList r = parse_web_search(text);
  const TranscriptTheme& th = tt();
  if (r.hits.empty()) {
    // With no hits parsed, the tool's own text is shown as a note, so its message still reaches
    // the reader.
    show_card_box([&] { show_icon_note(0xE288, trim_unicode(text), th.weak_text); });
    probe_last_item("web search none");
    return;
  }
  show_card_box([&] {
    // Kept in a local because the header row gets only a view of it.
    const std::string query = r.query ? ellipsize_end(*r.query, 60) : std::string();
    show_card_header_row(avail_width(), icon(0xE288), "Web search",
                         r.query ? std::optional<std::string_view>(query) : std::nullopt, card_accent());
    probe_last_item("web search card:" + query);
    const std::size_t shown = std::min(r.hits.size(), kWebHitsShown);
    for (std::size_t i = 0; i < shown; ++i) {
      const WebHit& h = r.hits[i];
      // The index keeps ids apart when two hits share one address.
      ImGui::PushID(static_cast<int>(i));
      vspace(5);
      TextStyle ts = strong_style(true);
      ts.copyable = true;
      label(ellipsize_end(h.title, 160), ts);
      if (!h.url.empty()) show_web_link(h.url, 90);
      if (h.snippet) {
        TextStyle ss = weak_style(true);
        ss.copyable = true;
        label(ellipsize_end(*h.snippet, 300), ss);
      }
      ImGui::PopID();
    }
    if (r.hits.size() > shown) show_more_count(r.hits.size() - shown, "results");
  });
}

}  // namespace mossvane
