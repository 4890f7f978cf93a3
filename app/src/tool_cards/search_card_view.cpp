/*
 * Draws search hits, grep results, file lists and repository maps as cards. Each card parses its
 * text and falls back to a one-note box when no entries come out of it. Otherwise it shows a
 * header with a summary, a capped number of rows, and a count of the entries left out.
 * show_grep_card parses only to pick a form, then passes on either the parsed hits or the raw
 * text, which the chosen card parses again. Paths are drawn as file links, and a click on one is
 * handed to the caller in open_request.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "tool_cards/search_card.hpp"
#include "tool_cards/tool_cards.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/panel_widgets.hpp"

namespace mossvane {

namespace {

void search_note_line(std::string_view line) {
  label(ellipsize_end(line, kSearchNoteLimit), small_style(tt().weak_text));
}

// Used for the grep form that gives a count for each file. The line field of a hit then holds the
// number shown in the pill, not a position in the file.
void show_grep_count_card(const SearchHits& hits, std::optional<std::string>& open_request) {
  show_card_box([&] {
    const Rgba accent = card_accent();
    const std::string summary = grep_count_summary(hits);
    show_card_header_row(avail_width(), icon(0xE30C), "Grep", summary, accent);
    probe_last_item("grep count card:" + summary);
    vspace(2);
    const std::size_t shown = std::min(hits.hits.size(), kCountRows);
    for (std::size_t i = 0; i < shown; ++i) {
      // The link builds its ids from the path alone, so the row index keeps two rows with the same
      // path apart.
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 row = ImGui::GetCursorScreenPos();
      // The group makes the pill one item, whose right edge then tells where the link starts.
      ImGui::BeginGroup();
      draw_status_pill(std::to_string(hits.hits[i].line), accent, tt().dark);
      ImGui::EndGroup();
      ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x + 6, row.y));
      show_file_link(hits.hits[i].path, open_request);
      ImGui::PopID();
    }
    // shown is capped by the number of hits, so this unsigned difference can reach zero but not
    // wrap.
    show_more_count(hits.hits.size() - shown, "files");
  });
}

}  // namespace

void show_search_hits_card(std::string_view tool, std::string_view text,
                           std::optional<std::string>& open_request) {
  const SearchHits hits = parse_search_hits(text);
  const TranscriptTheme& th = tt();
  if (hits.hits.empty()) {
    const std::string message = empty_card_note(hits.preamble, text);
    show_card_box([&] { show_icon_note(0xE30C, message, th.weak_text); });
    probe_last_item("search no hits:" + message);
    return;
  }
  // The groups refer to entries of hits and do not copy them, so hits has to outlive them and stay
  // unchanged while the card is drawn.
  const std::vector<HitGroup> groups = group_search_hits(hits);
  show_card_box([&] {
    const Rgba accent = card_accent();
    const std::string summary = search_hits_summary(tool, hits, groups.size());
    show_card_header_row(avail_width(), icon(0xE30C), tool, summary, accent);
    probe_last_item("search hits card:" + summary);
    if (!hits.preamble.empty()) search_note_line(hits.preamble.front());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const HitGroup& group = groups[g];
      ImGui::PushID(static_cast<int>(g));
      vspace(4);
      const ImVec2 row = ImGui::GetCursorScreenPos();
      TextStyle fi = small_style(scale_color(accent, 0.8f));
      fi.wrap = Wrap::None;
      const Rect r = label(icon(0xE230), fi);
      ImGui::SetCursorScreenPos(ImVec2(r.x1 + 5, row.y));
      // Grouping the link lets its full extent be read back as one rectangle, including the
      // failure text that show_file_link may add below the path.
      ImGui::BeginGroup();
      show_file_link(group.path, open_request);
      ImGui::EndGroup();
      const float link_end = ImGui::GetItemRectMax().x;
      // Taken before the count is placed beside the link, since that label moves the cursor. Going
      // back here starts the code lines below the whole link.
      const ImVec2 below = ImGui::GetCursorScreenPos();
      // A single hit gets no number, as its one code line already says as much.
      if (group.hits.size() >= 2) {
        ImGui::SetCursorScreenPos(ImVec2(link_end + 5, row.y));
        TextStyle cs = small_style(th.weak_text);
        cs.wrap = Wrap::None;
        label(std::to_string(group.hits.size()), cs);
        ImGui::SetCursorScreenPos(below);
      }
      probe_last_item("hit group:" + std::string(group.path) + ":" + std::to_string(group.hits.size()));
      std::vector<CodeLine> lines;
      // With a limit of L and a group of L + 3 hits, L lines are drawn and the line below the
      // block reports 3 more in this file.
      for (std::size_t i = 0; i < group.hits.size() && i < kGroupLines; ++i) {
        const SearchCardHit& h = *group.hits[i];
        // A definition is marked by its green text. Other hits pass no colour, and show_code_lines
        // then takes the theme's text colour.
        lines.push_back(
            {h.line, h.is_definition ? std::optional<Rgba>(kCardGreen) : std::nullopt, std::string(h.text)});
      }
      show_code_lines(lines);
      if (group.hits.size() > kGroupLines) {
        show_more_count(group.hits.size() - kGroupLines, "in this file");
        probe_last_item("group more:" + std::to_string(group.hits.size() - kGroupLines));
      }
      ImGui::PopID();
    }
    // This counts single hits over the whole result, apart from the remainder each group reports
    // for its own file.
    if (hits.hits.size() > kGroupedHits) {
      show_more_count(hits.hits.size() - kGroupedHits, "hits");
      probe_last_item("hits more:" + std::to_string(hits.hits.size() - kGroupedHits));
    }
    for (std::string_view t : hits.trailer) {
      vspace(2);
      search_note_line(t);
    }
  });
}

void show_grep_card(std::string_view text, std::optional<std::string>& open_request) {
  const SearchHits hits = parse_search_hits(text);
  // Hits and Message share one card because show_search_hits_card turns into a note by itself when
  // no hits were parsed. The file list gets the raw text, as it sorts the lines into paths and
  // notes on its own.
  switch (grep_form(hits, text)) {
    case GrepForm::Counts:
      show_grep_count_card(hits, open_request);
      break;
    case GrepForm::FileList:
      show_file_list_card("Grep", text, open_request);
      break;
    case GrepForm::Hits:
    case GrepForm::Message:
      show_search_hits_card("Grep", text, open_request);
      break;
  }
}

}  // namespace mossvane

namespace mossvane {

void show_file_list_card(std::string_view tool, std::string_view text,
                         std::optional<std::string>& open_request) {
  const FileListLines lines = classify_file_list(text);
  const TranscriptTheme& th = tt();
  // Without paths the notes are all there is to show, and they are joined with spaces into one
  // message.
  if (lines.paths.empty()) {
    std::string message;
    for (std::string_view l : lines.notes) {
      if (!message.empty()) message += ' ';
      message += l;
    }
    show_card_box([&] { show_icon_note(0xE30C, message, th.weak_text); });
    probe_last_item("file list empty:" + message);
    return;
  }
  show_card_box([&] {
    const std::size_t n = lines.paths.size();
    const std::string summary = std::to_string(n) + (n == 1 ? " file" : " files");
    show_card_header_row(avail_width(), icon(0xE256), tool, summary, card_accent());
    probe_last_item("file list card:" + summary);
    vspace(2);
    const std::size_t shown = std::min(n, kFileListRows);
    for (std::size_t i = 0; i < shown; ++i) {
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 row = ImGui::GetCursorScreenPos();
      TextStyle fi = small_style(th.weak_text);
      fi.wrap = Wrap::None;
      const Rect r = label(icon(0xE230), fi);
      ImGui::SetCursorScreenPos(ImVec2(r.x1 + 6, row.y));
      show_file_link(lines.paths[i], open_request);
      ImGui::PopID();
    }
    if (n > shown) show_more_count(n - shown, "files");
    // Notes found beside the paths come after the list, each cut to the length search_note_line
    // allows.
    for (std::string_view note : lines.notes) {
      vspace(2);
      search_note_line(note);
    }
  });
}

}  // namespace mossvane

namespace mossvane {

void show_repo_map_card(std::string_view tool, std::string_view text,
                        std::optional<std::string>& open_request) {
  const RepoMapParse p = parse_repo_map(text);
  const TranscriptTheme& th = tt();
  if (p.files.empty()) {
    // The note is made from the leading lines and the full text, as there are no files to list.
    const std::string message = empty_card_note(p.leading, text);
    show_card_box([&] { show_icon_note(0xE67C, message, th.weak_text); });
    probe_last_item("repo map empty:" + message);
    return;
  }
  show_card_box([&] {
    const Rgba accent = card_accent();
    const std::size_t n = p.files.size();
    const std::string summary = std::to_string(n) + (n == 1 ? " file" : " files");
    show_card_header_row(avail_width(), icon(0xE67C), tool, summary, accent);
    probe_last_item("repo map card:" + summary);
    // Only the first leading line is shown above the files, while the trailing notes below are
    // shown in full number.
    if (!p.leading.empty()) search_note_line(p.leading.front());
    const std::size_t shown = std::min(n, kRepoMapFiles);
    for (std::size_t i = 0; i < shown; ++i) {
      const FileOutline& f = p.files[i];
      // The index scopes the ids of this file's link, so a path that occurs twice still gives two
      // separate links.
      ImGui::PushID(static_cast<int>(i));
      vspace(4);
      const ImVec2 row = ImGui::GetCursorScreenPos();
      TextStyle fi = small_style(scale_color(accent, 0.8f));
      fi.wrap = Wrap::None;
      const Rect r = label(icon(0xE230), fi);
      ImGui::SetCursorScreenPos(ImVec2(r.x1 + 5, row.y));
      show_file_link(f.path, open_request);
      const std::size_t details = std::min(f.details.size(), kRepoMapDetails);
      for (std::size_t d = 0; d < details; ++d) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(at.x + 28, at.y));
        // The group holds the row at the indented position, and closing it returns the next line
        // to the old left edge. The 28 is therefore added afresh for each row and does not build
        // up.
        ImGui::BeginGroup();
        {
          PinWidth pin(std::max(avail_width(), 1.0f));
          TextStyle ds = mono_style(th.text);
          ds.wrap = Wrap::Truncate;
          ds.copyable = true;
          // The text is cut to 140 characters first, and the truncating style then fits it to the
          // width that is left.
          label(ellipsize_end(f.details[d], 140), ds);
        }
        ImGui::EndGroup();
      }
      if (f.details.size() > details) show_more_count(f.details.size() - details, "entries");
      ImGui::PopID();
    }
    if (n > shown) show_more_count(n - shown, "files");
    for (std::string_view note : p.trailing) {
      vspace(2);
      search_note_line(note);
    }
  });
}

}  // namespace mossvane
