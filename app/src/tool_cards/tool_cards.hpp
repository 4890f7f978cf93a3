// Tool result cards: the dispatcher `show_tool_result` (caution frame
// around flagged outside text, a trailing mission note, the Delegate
// report, then one card by tool name), the content of a tool call's
// activity row, and the card pieces several cards share: the card box and
// header row, numbered code lines, the JSON, compact, memory-line and
// markdown document cards, and file links.
//
// Outside text is drawn as plain labels; only the markdown document card
// and the Delegate report render markdown, through the chat's markdown
// body and its link rules. A long result no card claims shows the long
// text card.
//
// Cards keep no state of their own: a routing decision (with its parsed
// JSON) is kept per card id and result length in the per-id table, and
// scroll positions and failure lines live in ImGui's per-id memory.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roster/agent.hpp"
#include "tool_cards/card_rules.hpp"
#include "tool_cards/row_rules.hpp"
#include "tool_cards/verify_card.hpp"
#include "widgets/agent_badges.hpp"
#include "widgets/markdown_view.hpp"

namespace mossvane {

// What the transcript hands every card.
struct ToolResultContext {
  MarkdownState* markdown = nullptr;
  const FileNameIndex* file_index = nullptr;
  // The path a clicked link asks the editor to open.
  std::optional<std::string>* open_request = nullptr;
};

// A card id mixed with a salt text.
std::uint64_t card_id_with(std::uint64_t card_id, std::string_view salt);

void show_tool_result(std::uint64_t card_id, std::string_view tool, std::string_view text,
                      const ToolResultContext& ctx);

// `consulted`: the roster agent a delegation names, shown instead of the
// verb; its name shows the agent's hover card at `consulted_figures`.
void show_tool_row_content(const ToolCallRecord& call, std::string_view tool, std::string_view detail,
                           bool open, Rgba colour, const Agent* consulted,
                           std::optional<std::string>& open_request,
                           const AgentFigures& consulted_figures = AgentFigures{});

// ---- shared card pieces ------------------------------------------------------------

// The selection stroke (dark theme) or selection fill (light theme).
Rgba card_accent();
void show_card_box(const std::function<void()>& body);
void show_card_header_row(float width, std::string_view icon_text, std::string_view title,
                          std::optional<std::string_view> summary, Rgba accent);

struct CodeLine {
  std::optional<std::uint32_t> line;
  std::optional<Rgba> colour;
  std::string text;
};
void show_code_lines(const std::vector<CodeLine>& lines);
void show_code_line(std::optional<std::uint32_t> line, std::string_view text, std::optional<Rgba> colour);

void show_json_result_card(std::string_view tool, const Json& value);
void show_compact_result_card(std::string_view tool, std::string_view text);
void show_memory_line(std::string_view line);
void show_section_heading(std::string_view icon_text, std::string_view title);
void show_markdown_card(std::uint64_t card_id, char32_t icon_glyph, std::string_view title,
                        std::string_view text, const ToolResultContext& ctx, std::uint64_t own_id);
void show_file_link(std::string_view path, std::optional<std::string>& open_request);

// ---- cards by tool family ------------------------------------------------------------

// The exit pill, command and output of a Bash call; a failed command with
// short output starts open, anything else on its last lines.
void show_shell_card(std::uint64_t card_id, std::string_view text);
// Numbered file lines, cut notes, the outline and recalled memories of a
// read; a result without lines or outline is a plain note.
// Grep's matched lines, per-file counts, a list of files or its message.
void show_grep_card(std::string_view text, std::optional<std::string>& open_request);
// Hits grouped by file, definitions in green; a message without hits.
void show_search_hits_card(std::string_view tool, std::string_view text, std::optional<std::string>& open_request);
// Paths as file links, other lines as notes.
void show_file_list_card(std::string_view tool, std::string_view text, std::optional<std::string>& open_request);
// An Edit or Write summary over its green and red diff lines.
void show_edit_diff_card(std::uint64_t card_id, std::string_view text);
// The post-edit context of an applied patch or multi-edit, else the
// nothing-changed card with the tool's recovery advice.
void show_patch_card(std::uint64_t card_id, std::string_view tool, std::string_view text);
void show_nothing_changed_card(std::string_view tool, std::string_view text);
// The verdict of a Verify run in its colour, with its checks and the full
// log behind a toggle remembered under the card id.
void show_verification_card(std::uint64_t card_id, std::string_view text);
// What the verification card draws inside its frame: the parse, verdict
// and colours it chose, and the log toggle it remembers.
struct VerificationBody {
  const VerificationParse* parse = nullptr;
  char32_t icon = 0;
  Rgba accent;
  std::string_view status;
  bool failed = false;
  std::uint64_t card_id = 0;
};
void show_verification_body(const VerificationBody& body, bool& log_open);
// A fetched page's address and first lines, and a web search's hits; only
// addresses the chat's link rule allows open, through its opener.
void show_web_fetch_card(std::string_view text);
void show_web_search_card(std::string_view text);
// Listed files as links with their first symbols or call sites.
void show_repo_map_card(std::string_view tool, std::string_view text, std::optional<std::string>& open_request);
// The tools a LoadTools call unlocked, as pills under their group names.
void show_tool_unlock_card(std::string_view text);
// The brief a MossvanePrepare call returned: its sections of memories,
// skills and entries under the task it names; a text without sections is
// one quiet note.
void show_prepare_brief_card(std::string_view text);
// A GitHubPrView answer: its first line as the title over its fields.
void show_pull_request_card(std::string_view text);
// A claimed or resumed mission: its title, id and tag over its facts.
void show_mission_claim_card(std::uint64_t card_id, std::string_view text);
void show_read_card(std::uint64_t card_id, std::string_view tool, std::string_view text,
                    std::optional<std::string>& open_request);

}  // namespace mossvane
