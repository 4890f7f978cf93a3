/*
 * Draws the card for a prepare brief, parsing the text anew on each call. When no section is
 * found, the whole trimmed text goes into a plain note; otherwise a header is followed by the
 * sections in their parsed order, and a section's title decides how its items are drawn.
 * Two-column rows are placed by absolute screen position and then covered by one Dummy, so the
 * layout cursor and the probes see a single item. The probe labels written after each item are
 * what the view tests search for.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "tool_cards/brief_card.hpp"
#include "tool_cards/tool_cards.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/panel_widgets.hpp"

namespace mossvane {

namespace {

// A leading mark (pill or icon), then a column of lines 1 point apart in
// the width left, top aligned, 5 points between the two.
void brief_item_row(const std::function<void()>& lead, const std::function<void()>& column) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The right edge is fixed before anything is drawn, because avail_width() depends on where the
  // cursor stands.
  const float right = origin.x + std::max(avail_width(), 1.0f);
  ImGui::BeginGroup();
  lead();
  ImGui::EndGroup();
  // Read now, since the next group replaces the last item; the taller of the two columns sets the
  // row's height.
  float bottom = ImGui::GetItemRectMax().y;
  const float x = ImGui::GetItemRectMax().x + 5;
  ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
  ImGui::BeginGroup();
  {
    // The inner braces end the pin before the group closes. The floor of 1 keeps the width
    // positive when a wide mark leaves no room.
    PinWidth pin(std::max(right - x, 1.0f));
    ImGuiStyle& style = ImGui::GetStyle();
    // ItemSpacing belongs to the global style, so the old value must be put back or everything
    // drawn later would be packed as tightly.
    const float old = style.ItemSpacing.y;
    style.ItemSpacing.y = 1;
    column();
    style.ItemSpacing.y = old;
  }
  ImGui::EndGroup();
  bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  // Going back to the origin and reserving the full rectangle makes the row one item, and leaves
  // the cursor below the taller column.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(std::max(right - origin.x, 1.0f), std::max(bottom - origin.y, 1.0f)));
}

void show_brief_skill(const BriefItem& item) {
  const BriefSkill skill = brief_skill(item);
  const Rgba pill = skill.relevant ? kCardGreen : card_accent();
  brief_item_row([&] { draw_status_pill(skill.name, pill, tt().dark); },
                 [&] {
                   if (!skill.description.empty()) {
                     TextStyle ds = small_style(tt().text);
                     ds.copyable = true;
                     label(skill.description, ds);
                   }
                   if (skill.relevant) {
                     TextStyle rs = italic_style(kCardGreen);
                     rs.size = small_size();
                     label("relevant to this task", rs);
                   }
                 });
  // The last item here is the Dummy that closes the row, so the probe covers mark and column
  // together.
  probe_last_item(std::string("brief skill:") + std::string(skill.name) +
                  (skill.relevant ? ":relevant" : ""));
}

void show_brief_entry(const BriefItem& item) {
  const TranscriptTheme& th = tt();
  const BriefEntry entry = brief_entry(item.text);
  brief_item_row(
      [&] {
        TextStyle is = small_style(scale_color(card_accent(), 0.8f));
        is.wrap = Wrap::None;
        label(icon(0xE23A), is);
      },
      [&] {
        // An entry without a name gets no empty heading line; its description moves to the top of
        // the column.
        if (!entry.name.empty()) {
          TextStyle ns = strong_style(true);
          ns.copyable = true;
          label(entry.name, ns);
        }
        TextStyle ds = small_style(th.weak_text);
        ds.copyable = true;
        label(ellipsize_end(entry.description, kBriefDescriptionLimit), ds);
        // The limits on continuation lines and on the length of each bound the height of one
        // entry.
        const std::size_t shown = std::min(item.continuation.size(), kBriefContinuationsShown);
        for (std::size_t i = 0; i < shown; ++i)
          label(ellipsize_end(item.continuation[i], kBriefContinuationLimit), ds);
      });
  probe_last_item(std::string("brief entry:") + std::string(entry.name) + "|" +
                  ellipsize_end(entry.description, kBriefDescriptionLimit));
}

void show_brief_section(const BriefSection& section) {
  const TranscriptTheme& th = tt();
  vspace(5);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  TextStyle ts = strong_style(true);
  ts.wrap = Wrap::Truncate;
  const Rect title = label(section.title, ts);
  const std::string probe = "brief section:" + std::string(section.title);
  // A count of zero takes the same path as no count: no pill, and no number in the probe label.
  if (section.count && *section.count > 0) {
    // Where the cursor stood below the title, kept because the pill is drawn back up beside it.
    // The Dummy then reaches whichever ends lower, title or pill.
    const float after = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorScreenPos(ImVec2(title.x1 + 5, origin.y));
    ImGui::BeginGroup();
    draw_status_pill(std::to_string(*section.count), card_accent(), th.dark);
    ImGui::EndGroup();
    probe_last_item(probe + ":" + std::to_string(*section.count));
    const float bottom = std::max(after, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(std::max(avail_width(), 1.0f), std::max(bottom - origin.y, 1.0f)));
  } else {
    probe_last_item(probe);
  }
  // An explicit none and a heading with nothing under it look the same to the reader.
  if (section.none || section.items.empty()) {
    TextStyle ns = italic_style(th.weak_text);
    ns.size = small_size();
    label("none", ns);
    probe_last_item("brief none:" + std::string(section.title));
    return;
  }
  const BriefItemKind kind = brief_item_kind(section.title);
  const std::size_t shown = std::min(section.items.size(), kBriefItemsShown);
  for (std::size_t i = 0; i < shown; ++i) {
    // The index keeps the ids of items with equal text apart; PopID must run on each path through
    // the switch.
    ImGui::PushID(static_cast<int>(i));
    vspace(2);
    const BriefItem& item = section.items[i];
    switch (kind) {
      case BriefItemKind::Memory:
        show_memory_line(item.text);
        probe_last_item("brief memory:" + std::string(item.text));
        break;
      case BriefItemKind::Skill:
        show_brief_skill(item);
        break;
      case BriefItemKind::Generic:
        show_brief_entry(item);
        break;
    }
    ImGui::PopID();
  }
  if (section.items.size() > shown) show_more_count(section.items.size() - shown, "entries");
}

}  // namespace

void show_prepare_brief_card(std::string_view text) {
  const PrepareBrief brief = parse_prepare_brief(text);
  if (brief.sections.empty()) {
    show_card_box([&] { show_icon_note(0xE74E, trim_unicode(text), tt().weak_text); });
    probe_last_item("brief note");
    return;
  }
  show_card_box([&] {
    // Lives outside the header call because the header receives only a string_view of it.
    std::optional<std::string> summary;
    if (brief.subject) summary = ellipsize_end(*brief.subject, kBriefSubjectLimit);
    show_card_header_row(avail_width(), icon(0xE74E), "Rodododad brief",
                         summary ? std::optional<std::string_view>(*summary) : std::nullopt, card_accent());
    probe_last_item("brief card:" + summary.value_or(""));
    for (std::size_t i = 0; i < brief.sections.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      show_brief_section(brief.sections[i]);
      ImGui::PopID();
    }
  });
}

}  // namespace mossvane
