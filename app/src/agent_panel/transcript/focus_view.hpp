// The focus view and the small rows of the conversation view: the
// condensed timeline (prompts, replies, counted focus groups, notices and
// specialist reports), a focus group with its compact Edited, Ran and Read
// rows and their bodies, the specialist report row, the recap header and
// rows, the collapse notice of older timeline steps, a hook outcome row, a
// prompt's bubble, the focus glow and the files-touched card of a run end.
//
// They only draw: open flags live in ImGui's per-id memory, and what the
// operator chose (a file to open, a report to read, a prompt to jump to)
// goes into the slots they are given for the conversation view to act on.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent_panel/transcript/focus_rows.hpp"
#include "agent_panel/transcript/transcript_area.hpp"

namespace mossvane {

// The condensed conversation; draws only the rows near the visible window.
void show_focus_view(ConversationViewInput& in, float visible_top, float visible_bottom);

// What a focus group and its rows hand back.
struct FocusRowContext {
  MarkdownState* markdown = nullptr;
  const FileNameIndex* file_index = nullptr;
  std::optional<std::string> pending_open_path;
};
void show_focus_group(const ActivityRow& segment, const std::vector<TranscriptItem>& transcript,
                      bool static_counts, FocusRowContext& ctx);
// `tools`: the group's counted calls, in transcript order.
void show_compact_tool_rows(const std::vector<const TranscriptItem*>& tools, FocusRowContext& ctx);

// A finished delegation as "<role> finished a report"; a click on the
// avatar fills `report` with (role, report text). The avatar is the
// specialist's portrait from `portraits` (by agent id) when it has one.
void show_specialist_report_row(const TranscriptItem& item, const std::vector<Agent>* roster,
                                std::optional<std::pair<std::string, std::string>>& report,
                                const std::map<std::string, TextureRef>* portraits = nullptr);

void show_recap_header(std::size_t n);
// Rows [first, end) of the recap, 86 points each.
void show_recap_rows(const std::vector<RecapRow>& rows, std::size_t first, std::size_t end,
                     std::optional<std::size_t> selected,
                     std::optional<ConversationViewInput::RecapAction>& action);

// The notice that k of n older steps are hidden, with its "Expand" or
// "Collapse" button; a click asks for the opposite of `show_all`.
void show_timeline_collapse_row(std::uint64_t hidden, std::uint64_t total, bool show_all,
                                std::optional<bool>& action);
// A note carrying a hook outcome, framed.
void show_hook_row(const TranscriptItem& item);
void show_timeline_prompt_bubble(const TranscriptItem& item, Rgba text_colour,
                                 std::optional<ImagePreviewRequest>& image_request);
void paint_focus_glow(ImDrawList& dl, const Rect& rect, Rgba colour, float x);

// The body of the files-touched card (the caller frames it); a name click
// fills `reveal`, a count click `diff`.
void show_files_touched(float width, const std::vector<EditTallyEntry>& files,
                        std::optional<std::string>& reveal, std::optional<std::string>& diff);
// The card with its frame and spacing, as a run end shows it.
void show_files_touched_card(const std::vector<EditTallyEntry>& files, std::optional<std::string>& reveal,
                             std::optional<std::string>& diff);

}  // namespace mossvane
