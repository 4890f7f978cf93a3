// Chat markdown on screen: a message is rewritten so that workspace files
// and memories become application links, cut into prose, fenced code and
// pipe tables (agent_panel/transcript/markdown_text.hpp), and drawn here.
// Prose goes through md4c into a small block tree (paragraphs, headings,
// list items, quotes, rules, indented code) whose runs are painted as rich
// text; lines that carry an application link are drawn word by word with
// link chips. Code blocks are framed, captioned and copyable; tables are
// measured and drawn stacked, in a grid or scrolled sideways.
//
// Links: an application link is never opened here. A click leaves the path
// under "pending_mossvane_file" or the memory id under
// "pending_mossvane_mem" in the per-id table, for the panel and the window
// to act on. Other links open only when they are http, https or mailto
// addresses, through the desktop opener off the interface thread; any
// other target stays plain text and shows itself on hover. Images are never
// fetched (their alt text and a link are shown) and inline HTML is text.
//
// Caches: the prepared blocks per (text, file-index generation) and the
// md4c tree per prose chunk live in `MarkdownState`; wrapped layouts are
// kept per width. Output does not depend on the caches.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "widgets/markdown_text.hpp"
#include "widgets/rich_text.hpp"

namespace mossvane {

struct MarkdownTree;

struct MarkdownState {
  // Link hooks: an application link target → clicked since last collected.
  std::map<std::string, bool> hooks;
  // Bumped by the owner whenever the file-name index it passes changes.
  std::uint64_t file_index_generation = 0;

  // Set when a hook was clicked; the body collects hooks only then.
  bool hook_clicked = false;

  std::unordered_map<std::uint64_t, std::shared_ptr<const PreparedMarkdown>> prepared;
  std::unordered_map<std::uint64_t, std::shared_ptr<const std::vector<ChunkPiece>>> pieces;
  std::unordered_map<std::uint64_t, std::shared_ptr<MarkdownTree>> trees;
};

// A chat message (folded for the interface font, names made links) or a
// document drawn as written.
enum class MarkdownSource { Chat, Document };

// The prepared blocks of a text (from the cache when present).
std::shared_ptr<const PreparedMarkdown> prepared_markdown(MarkdownState& state, std::string_view text,
                                                          const FileNameIndex* file_index,
                                                          MarkdownSource source = MarkdownSource::Chat);

void show_markdown_body(MarkdownState& state, std::string_view text, std::uint64_t id_salt,
                        const FileNameIndex* file_index, MarkdownSource source = MarkdownSource::Chat);
void show_markdown_chunk(MarkdownState& state, std::string_view chunk);
void show_app_link_line(std::string_view line);
void collect_link_hook_clicks(MarkdownState& state);
void store_pending_file_link(std::string_view path);

void show_code_block(std::uint64_t id_salt, std::uint32_t n, std::string_view language,
                     std::string_view code);
void show_markdown_table(std::uint64_t id_salt, std::uint32_t n, const std::vector<std::string>& header,
                         const std::vector<std::vector<std::string>>& rows);
void show_table_row_card(const std::vector<std::string>& header, const std::vector<std::string>& row);
// Header cells strong in equal columns, a rule, then each row framed.
void label_with_chips(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& rows);
// One line of inline markdown as one wrapping label; links are coloured and
// underlined but do nothing. Returns the label's rectangle.
Rect show_inline_markdown_label(std::string_view text, bool strong);

// The column a chat message's markdown is laid out in.
void show_markdown_column(float max_width, MarkdownState& state, std::string_view text, std::uint64_t id_salt,
                          const FileNameIndex* file_index);
// A chat message's markdown in its framed box of `width`.
void show_chat_markdown(MarkdownState& state, std::string_view text, std::uint64_t id_salt,
                        const FileNameIndex* file_index, float width);

// Where allowed external links go. The default hands them to the desktop
// opener on a thread this module owns; tests install a recorder. Only targets
// that pass `is_openable_link_target` ever reach it.
using LinkOpener = std::function<void(const std::string&)>;
void set_link_opener(LinkOpener opener);
// Opens `target` when it is allowed; false when it is refused.
bool open_external_link(std::string_view target);
// The program the default opener runs ("xdg-open").
void set_desktop_opener_program(std::string program);
// The text of the last open the desktop refused or could not start, taken
// out (for the host to show as a notice).
std::optional<std::string> take_link_open_notice();

// Pushes an id salt on ImGui's id stack (pop with ImGui::PopID).
void push_salt(std::uint64_t salt);
// An id salt made from a text and a number.
std::uint64_t id_salt_of(std::string_view text, std::uint64_t n);

}  // namespace mossvane
