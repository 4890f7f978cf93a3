// The agent panel's shared text helpers and workspace probes: shorteners,
// number and duration formats, stable ids and colours derived from names,
// edit tallies, the phone marker and cost texts of conversation records,
// the background-job notice reader, and the digest of a final answer.
// Texts, ids and colours made here appear all over the interface, so each
// rule is fixed exactly; lengths count characters (Unicode scalar values).
//
// Threads: any. Pure functions, except the probes, which read the file
// system; nothing fails (unreadable folders and files count as nothing
// found).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/api_message.hpp"
#include "roster/agent.hpp"
#include "run/live_session.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// Colours (`Rgba`, `scale_color`) are the shared widgets' (theme/colour.hpp).

// ---- text and numbers -------------------------------------------------------

// The first n − 1 characters, trailing white space removed, then "…".
std::string ellipsize_end(std::string_view text, std::size_t n);
// The first ⌊2k/5⌋ and the last k − ⌊2k/5⌋ characters around "…" (k = n − 1).
std::string ellipsize_middle(std::string_view text, std::size_t n);
// A U+200B before every n-th character of a run without white space.
std::string insert_wrap_points(std::string_view text, std::size_t n);
// "949ms", "1.5s", "12s", "2m05s".
std::string format_elapsed_ms(std::uint64_t ms);
// "999", "1.5k", "12k", "2M".
std::string format_compact_count(std::uint64_t n);
// "$1.50", "$0.250", "$0.0040".
std::string format_cost_usd(double dollars);
// "synth_" and 16 hex digits of SipHash-1-3 over the name, the arguments,
// the text's first 256 characters and its byte length.
std::string item_key_hash(std::string_view name, std::string_view arguments, std::string_view text);
// A stable colour of a name (FNV-1a hue, saturation 0.58, value 0.85, sRGB).
Rgba name_hash_color(std::string_view name);
// One or two characters: "AB" for "alpha-beta", "?" for no piece.
std::string name_initials(std::string_view name);
// Whether a name given for an agent (display name, class slug, id,
// "reviewer", "lead") names it.
bool agent_matches_name(const Agent& agent, std::string_view name);

// ---- capacity gauges ------------------------------------------------------------

// A gauge is orange once a real limit is reached (at least 1, and `used`
// at or past it); a limit of 0 means nothing to exhaust, so it stays green.
inline constexpr Rgba kGaugeFreeGreen = rgb(57, 217, 138);
inline constexpr Rgba kGaugeFullOrange = rgb(255, 180, 84);
Rgba capacity_gauge_colour(std::uint64_t used, std::uint64_t limit);
// The bar's filled share: `used` / `limit`, at most 1; 0 when `limit` is 0.
float capacity_gauge_fraction(std::uint64_t used, std::uint64_t limit);

// ---- edit tallies -------------------------------------------------------------

// The lines an edit's answer changed: the counts its header states
// ("Edited <path> (+A -R" or "MultiEdit: applied ... (+A -R"), else its
// "+ " and "- " lines. The tools list at most 40 lines of each sign, so the
// header is the only true count of a long edit.
struct DiffLineCounts {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  bool operator==(const DiffLineCounts&) const = default;
};
DiffLineCounts count_diff_lines(std::string_view result);

// A tool item's title: its name, a space, the arguments the model sent.
std::string tool_item_title(const TranscriptItem& item);
// The file an Edit, Write or MultiEdit call names in its arguments.
std::optional<std::string> parse_edit_tool_path(std::string_view arguments);
// The same, also from arguments cut short (the desktop keeps a capped copy,
// so a long Write's JSON may not close).
std::optional<std::string> edit_arguments_path(std::string_view arguments);
// What a finished, successful Edit, Write or MultiEdit call changed: the
// file it edited with the counts its answer states (`count_diff_lines`),
// every line of a Write's content as added. None for a failed or running
// call, or any other tool. Reads the arguments (bounded reader).
std::optional<EditTallyEntry> item_edit(const TranscriptItem& item);
// Works `item_edit` out and keeps it on the item; called whenever a tool
// item arrives, ends or is loaded.
void keep_tool_edit(TranscriptItem& item);
// Adds the item's edit to the entry of the file it edited: the kept one
// when there is one (drawing passes read nothing else), else worked out.
void tally_item_edits(std::vector<EditTallyEntry>& tally, const TranscriptItem& item);

// ---- conversation records -----------------------------------------------------

// A prompt without the leading "Phone:" marker (trimmed); text without the
// marker comes back untouched.
std::string strip_phone_marker(std::string_view text);
// User texts without the marker and the non-blank assistant texts, in order.
std::vector<std::string> phone_history_texts(const std::vector<ApiMessage>& messages);

// ---- background job notices -----------------------------------------------------

struct BackgroundJobNotice {
  std::uint64_t id = 0;
  std::string exit;
  std::string elapsed;
  std::string command;
  bool operator==(const BackgroundJobNotice&) const = default;
};

std::vector<BackgroundJobNotice> parse_background_job_notices(std::string_view text);
// One "[background job {id} finished, exit {exit}, after {s}s] $ {command}"
// line per notice; without notices the text before " — collect", trimmed.
std::string background_job_summary(std::string_view text);
// The form a notice takes in the transcript (the same rule).
inline std::string notice_display_text(std::string_view text) { return background_job_summary(text); }

// ---- answer digest --------------------------------------------------------------

bool is_memory_filing_remark(std::string_view paragraph);
// The answer without memory-filing paragraphs, cut to 480 characters at the
// last sentence end with "…".
std::string answer_digest(std::string_view answer);
inline std::string reply_synthesis(std::string_view reply) { return answer_digest(reply); }

struct AutomationDigest {
  std::size_t index = 0;
  std::string automation_id;
  std::optional<std::string> error;
  std::optional<std::string> digest;
  bool operator==(const AutomationDigest&) const = default;
};
// The idle automation conversations of the list, in order.
std::vector<AutomationDigest> finished_automation_digests(const std::vector<LiveSession>& sessions);

// ---- workspace probes -----------------------------------------------------------

// The project set-up marker, "initialized.json" in the workspace's
// `.mossvane` folder (where the project set-up writes it).
std::filesystem::path initialized_marker_path(const std::filesystem::path& root);
bool is_project_initialized(const std::filesystem::path& root);
// True when the folder shows no project (see the rules in the source).
bool folder_lacks_project(const std::filesystem::path& folder, bool descend);
std::optional<std::filesystem::file_time_type> file_modified_time(const std::filesystem::path& path);

}  // namespace mossvane
