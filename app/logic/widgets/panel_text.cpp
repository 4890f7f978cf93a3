/*
 * Turns stored values and tool output into the short texts, colours and counts that panels show.
 * For file edits, item_edit finds a call's path and line counts, keep_tool_edit stores that
 * outcome on the item, and tally_item_edits sums the outcomes per path. Finished automation
 * sessions go through answer_digest, which drops remarks about filing memories and shortens the
 * rest. Malformed input gives an empty optional or a plain fallback, and the functions that look
 * at the disk use error codes, so a missing file is an ordinary answer.
 */
#include "widgets/panel_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/ascii.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Undecodable input becomes U+FFFD, so positions can be counted in characters whatever the bytes
// are. The loop relies on the decoder moving pos forward on a failure too.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto cp = utf8_decode_next(text, pos);
    out.push_back(cp.value_or(U'\uFFFD'));
  }
  return out;
}

std::string from_points(const std::vector<char32_t>& points, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end && i < points.size(); ++i) utf8_append(out, points[i]);
  return out;
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// "12.0" becomes "12" while "12.5" stays. It expects one decimal: "12.00" would not match.
std::string drop_trailing_zero(std::string text) {
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

// Halves round up; the clamp comes before the cast because converting an out-of-range double to an
// integer is undefined.
std::uint8_t channel(double v) {
  const double r = std::floor(v + 0.5);
  return static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
}

// The standard sRGB transfer curve: a straight line near black, a power curve above it.
double srgb_encode(double linear) {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The ellipsis counts towards n, so the text keeps n - 1 characters, and blanks at the cut are
// dropped: "ab cdef" with n = 4 is cut to "ab " and becomes "ab" plus the ellipsis. With n = 0 a
// text that isn't empty still yields the ellipsis alone.
std::string ellipsize_end(std::string_view text, std::size_t n) {
  if (utf8_count(text) <= n) return std::string(text);
  const std::string_view head = n == 0 ? std::string_view() : utf8_cut(text, n - 1);
  std::string out(trim_unicode_end(head));
  out += kEllipsis;
  return out;
}

// Two fifths of the kept characters come from the front and the rest from the end, so the tail of
// a path stays readable. For n = 11, k is 10, head 4 and tail 6, which with the ellipsis makes 11.
// Since the text is longer than n here, the tail can't reach back past its start.
std::string ellipsize_middle(std::string_view text, std::size_t n) {
  const std::vector<char32_t> points = code_points(text);
  if (points.size() <= n) return std::string(text);
  const std::size_t k = n == 0 ? 0 : n - 1;
  const std::size_t head = 2 * k / 5;
  const std::size_t tail = k - head;
  std::string out = from_points(points, 0, head);
  out += kEllipsis;
  out += from_points(points, points.size() - tail, points.size());
  return out;
}

// Puts a zero-width space after each n characters of an unbroken run so that long words can wrap:
// with n = 4, "abcdefghij" may break before "e" and before "i". White space already allows a break
// and restarts the count. The result has more characters than the input, so it is for display, not
// for comparing.
std::string insert_wrap_points(std::string_view text, std::size_t n) {
  if (n == 0 || utf8_count(text) <= n) return std::string(text);
  std::string out;
  std::size_t run = 0;
  for (char32_t c : code_points(text)) {
    if (is_unicode_white_space(c)) {
      utf8_append(out, c);
      run = 0;
      continue;
    }
    if (run > 0 && run % n == 0) utf8_append(out, U'\u200B');
    utf8_append(out, c);
    ++run;
  }
  return out;
}

// The limits sit just below the round values so that the format changes before rounding does: 9960
// gives "10s" and not "10.0s". From a minute on, the seconds are rounded before they are split, so
// 119600 becomes 120 and then "2m00s", never "1m60s".
std::string format_elapsed_ms(std::uint64_t ms) {
  if (ms < 950) return fmt::format("{}ms", ms);
  const double seconds = static_cast<double>(ms) / 1000.0;
  if (ms < 9950) return fmt::format("{:.1f}s", seconds);
  if (ms < 60000) return fmt::format("{:.0f}s", seconds);
  const auto s = static_cast<std::uint64_t>(std::round(seconds));  // halves away from zero
  return fmt::format("{}m{:02}s", s / 60, s % 60);
}

// One decimal, dropped when it is zero: 999 stays "999", 1500 gives "1.5k", 2000 gives "2k".
std::string format_compact_count(std::uint64_t n) {
  if (n < 1000) return std::to_string(n);
  if (n < 1'000'000) return drop_trailing_zero(fmt::format("{:.1f}", static_cast<double>(n) / 1000.0)) + "k";
  return drop_trailing_zero(fmt::format("{:.1f}", static_cast<double>(n) / 1'000'000.0)) + "M";
}

// Small amounts get more decimals so that they don't show as zero: 1.5 gives "$1.50", 0.05 gives
// "$0.050", 0.0042 gives "$0.0042".
std::string format_cost_usd(double dollars) {
  if (dollars >= 1.0) return fmt::format("${:.2f}", dollars);
  if (dollars >= 0.01) return fmt::format("${:.3f}", dollars);
  return fmt::format("${:.4f}", dollars);
}

// The byte 0xFF can't occur in valid UTF-8, so it keeps the fields apart: "ab" + "c" and "a" +
// "bc" hash differently. Only the first 256 characters of the text are hashed, followed by its
// full byte length, so a text that grows past that point still changes its key. Any change to this
// layout changes the key of every item.
std::string item_key_hash(std::string_view name, std::string_view arguments, std::string_view text) {
  std::string bytes;
  // 256 characters take at most 1024 bytes; with three separators and eight length bytes that is
  // 1035, within the 1100 reserved.
  bytes.reserve(name.size() + arguments.size() + 1100);
  bytes.append(name);
  bytes.push_back('\xFF');
  bytes.append(arguments);
  bytes.push_back('\xFF');
  bytes.append(utf8_cut(text, 256));
  bytes.push_back('\xFF');
  std::uint64_t len = text.size();
  // The length is written low byte first by shifting, so the key doesn't depend on the machine's
  // byte order.
  for (int i = 0; i < 8; ++i) {
    bytes.push_back(static_cast<char>(len & 0xFF));
    len >>= 8;
  }
  return fmt::format("synth_{:016x}", siphash13(bytes));
}

// Only the hue depends on the name; saturation and value are fixed, so the colours are equally
// strong. An empty name skips the hash and takes a hue of 77 degrees: h6 is about 1.28, so sector
// 1 with f about 0.28, a yellow-green.
Rgba name_hash_color(std::string_view name) {
  const double hue = name.empty() ? 77.0 / 360.0 : static_cast<double>(fnv1a64(name) % 360) / 360.0;
  const double s = 0.58;
  const double v = 0.85;
  const double h6 = hue * 6.0;
  const int sector = static_cast<int>(std::floor(h6)) % 6;
  const double f = h6 - std::floor(h6);
  const double p = v * (1 - s);
  const double q = v * (1 - s * f);
  const double t = v * (1 - s * (1 - f));
  double r = 0, g = 0, b = 0;
  switch (sector) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
  // The mixed channels are treated as linear light, so they are sRGB-encoded before being scaled
  // to bytes.
  return {channel(srgb_encode(r) * 255.0), channel(srgb_encode(g) * 255.0), channel(srgb_encode(b) * 255.0),
          255};
}

std::string name_initials(std::string_view name) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is closed without a trailing separator.
  // Separators in a row leave no empty pieces.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == ' ' || name[i] == '-' || name[i] == '.' || name[i] == '_') {
      if (i > start) pieces.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string out;
  if (pieces.empty()) return "?";
  // One piece gives its first two characters, several give the first of the first two: "rust"
  // becomes "RU" and "code-review bot" becomes "CR". Only ASCII letters are raised below, so the
  // bytes of other characters stay intact.
  if (pieces.size() == 1) {
    out = std::string(utf8_cut(pieces[0], 2));
  } else {
    out = std::string(utf8_cut(pieces[0], 1));
    out += utf8_cut(pieces[1], 1);
  }
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool agent_matches_name(const Agent& agent, std::string_view name) {
  const std::string_view wanted = trim_unicode(name);
  // A blank name must stop here, or it would match an agent whose display name is empty.
  if (wanted.empty()) return false;
  if (ascii_iequal(wanted, agent.display_name) || ascii_iequal(wanted, to_string(agent.agent_class)) ||
      ascii_iequal(wanted, agent.id)) {
    return true;
  }
  // Two extra names: "reviewer" fits any agent of the Auditor class, "lead" only the agent with
  // the id agt_lead.
  if (ascii_iequal(wanted, "reviewer") && agent.agent_class == AgentClass::Auditor) return true;
  return ascii_iequal(wanted, "lead") && agent.id == "agt_lead";
}

// A limit of 0 counts as free, in step with capacity_gauge_fraction, which returns 0 for it.
Rgba capacity_gauge_colour(std::uint64_t used, std::uint64_t limit) {
  return limit >= 1 && used >= limit ? kGaugeFullOrange : kGaugeFreeGreen;
}

float capacity_gauge_fraction(std::uint64_t used, std::uint64_t limit) {
  if (limit == 0) return 0.0f;
  // Holds an overfull gauge at a full bar; below that, 3 of 4 gives 0.75.
  if (used >= limit) return 1.0f;
  return static_cast<float>(static_cast<double>(used) / static_cast<double>(limit));
}

std::string tool_item_title(const TranscriptItem& item) {
  if (!item.tool) return std::string();
  std::string title = item.tool->name;
  if (item.tool->raw_arguments && !item.tool->raw_arguments->empty()) {
    title += ' ';
    title += *item.tool->raw_arguments;
  }
  return title;
}

namespace {

// "file_path" wins over "path", but a value that is blank or no string falls through to the next
// key. The path is returned untrimmed.
std::optional<std::string> path_member(const Json& args) {
  for (const char* key : {"file_path", "path"}) {
    const auto it = args.find(key);
    if (it != args.end() && it->is_string()) {
      std::string path = it->get<std::string>();
      if (!trim_unicode(path).empty()) return path;
    }
  }
  return std::nullopt;
}

// The path as a JSON string after its key, for arguments that do not parse
// whole (the capped copy of a long call ends mid-way).
std::optional<std::string> scanned_path(std::string_view arguments) {
  // The quotes belong to the search text, so "path" isn't found inside "file_path".
  for (std::string_view key : {"\"file_path\"", "\"path\""}) {
    std::size_t at = arguments.find(key);
    if (at == std::string_view::npos) continue;
    // When the colon is missing, the inner search returns npos and the outer one, starting there,
    // finds nothing either; one check covers both.
    at = arguments.find('"', arguments.find(':', at + key.size()));
    if (at == std::string_view::npos) continue;
    // The string value: up to the first quote not escaped.
    std::size_t end = at + 1;
    while (end < arguments.size() && arguments[end] != '"') end += arguments[end] == '\\' ? 2 : 1;
    // Reaching the end means the value itself was cut off, and half a path must not be reported as
    // a file.
    if (end >= arguments.size()) continue;
    // The slice keeps both quotes, so it is a JSON string of its own and the parser resolves its
    // escapes.
    const Result<Json> value = parse_json(arguments.substr(at, end - at + 1));
    if (value && value->is_string() && !trim_unicode(value->get_ref<const std::string&>()).empty())
      return value->get<std::string>();
  }
  return std::nullopt;
}

// The lines a whole-file write puts in: every line of its content.
std::optional<std::uint64_t> written_lines(const Json& args) {
  const auto it = args.find("content");
  if (it == args.end() || !it->is_string()) return std::nullopt;
  const std::string& content = it->get_ref<const std::string&>();
  // A last line without a newline counts too: "a\nb" and "a\nb\n" are both 2 lines, and empty
  // content is 0.
  std::uint64_t lines = static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n'));
  if (!content.empty() && content.back() != '\n') ++lines;
  return lines;
}

}  // namespace

std::optional<std::string> parse_edit_tool_path(std::string_view arguments) {
  const Result<Json> parsed = parse_json(arguments);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return path_member(*parsed);
}

// The full parse goes first because it knows the structure; the scan takes the first key text it
// meets at any depth and is meant for arguments that were cut short.
std::optional<std::string> edit_arguments_path(std::string_view arguments) {
  if (auto path = parse_edit_tool_path(arguments)) return path;
  return scanned_path(arguments);
}

namespace {

// The counts a header line states after its last "(+": "(+A -R".
std::optional<DiffLineCounts> stated_counts(std::string_view first) {
  // Searching from the end passes over a "(+" in the file name: "Edited a(+1).rs (+3 -1)" yields 3
  // and 1.
  const std::size_t at = first.rfind("(+");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t pos = at + 2;
  // Reads digits at pos and moves past them, failing when there are none. Nineteen digits at most
  // always fit in 64 bits.
  const auto number = [&](std::uint64_t& out) {
    const std::size_t start = pos;
    out = 0;
    while (pos < first.size() && first[pos] >= '0' && first[pos] <= '9' && pos - start < 19)
      out = out * 10 + static_cast<std::uint64_t>(first[pos++] - '0');
    return pos > start;
  };
  DiffLineCounts counts;
  if (!number(counts.added) || first.substr(pos, 2) != " -") return std::nullopt;
  pos += 2;
  if (!number(counts.removed)) return std::nullopt;
  return counts;
}

}  // namespace

DiffLineCounts count_diff_lines(std::string_view result) {
  std::string_view first = result.substr(0, result.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  // Counts stated in the header are returned at once, so the diff lines below aren't added to
  // them. A header that states none falls through to the line count.
  if (starts_with(first, "Edited ") || starts_with(first, "MultiEdit: applied")) {
    if (const auto counts = stated_counts(first)) return *counts;
  }
  DiffLineCounts counts;
  for (const std::string_view line : record::json::split_lines(result)) {
    if (line.size() < 2) continue;
    // The blank after the sign is required, so the "+++" and "---" lines of a diff aren't counted.
    if (starts_with(line, "+ ")) ++counts.added;
    if (starts_with(line, "- ")) ++counts.removed;
  }
  return counts;
}

// Returns an entry only for a finished, successful Edit, Write or MultiEdit with a known path. A
// Write counts the lines of its content and no removals; the other two take both counts from the
// result text.
std::optional<EditTallyEntry> item_edit(const TranscriptItem& item) {
  if (item.role != TurnRole::Tool || !item.tool) return std::nullopt;
  const std::string& name = item.tool->name;
  if (name != "Edit" && name != "Write" && name != "MultiEdit") return std::nullopt;
  // A failed or unfinished call changed nothing.
  if (!item.tool->ok || !item.tool->ms || item.tool->result.empty()) return std::nullopt;
  if (!item.tool->raw_arguments) return std::nullopt;
  // One parse with the bounded reader serves the path and the written lines
  // (a Write's arguments can be long and hold many keys).
  const std::string& raw = *item.tool->raw_arguments;
  const Result<Json> parsed = parse_json(raw);
  const Json* args = parsed && parsed->is_object() ? &*parsed : nullptr;
  std::optional<std::string> path = args ? path_member(*args) : std::nullopt;
  if (!path) path = scanned_path(raw);
  if (!path) return std::nullopt;
  EditTallyEntry edit{std::move(*path), 0, 0};
  if (name == "Write") {
    // A Write whose arguments don't parse can still have a scanned path; it is then listed with 0
    // lines.
    edit.added = args ? written_lines(*args).value_or(0) : 0;
  } else {
    const DiffLineCounts counts = count_diff_lines(item.tool->result);
    edit.added = counts.added;
    edit.removed = counts.removed;
  }
  return edit;
}

// The stored value has two levels: the outer optional says the item was examined, the inner one
// whether it changed a file. Storing "no edit" as well lets tally_item_edits do without the
// arguments and the result later on.
void keep_tool_edit(TranscriptItem& item) {
  if (item.tool) item.tool_edit.value = item_edit(item);
}

void tally_item_edits(std::vector<EditTallyEntry>& tally, const TranscriptItem& item) {
  const std::optional<EditTallyEntry> edit = item.tool_edit.value ? *item.tool_edit.value : item_edit(item);
  if (!edit) return;
  // Paths are compared byte for byte, and entries stay in the order in which files were first
  // touched. Edits of +3 -1 and +2 -0 to one path give a single entry of +5 -1.
  for (EditTallyEntry& entry : tally) {
    if (entry.path == edit->path) {
      entry.added += edit->added;
      entry.removed += edit->removed;
      return;
    }
  }
  tally.push_back(*edit);
}

// With the marker the remainder comes back trimmed, and "Phone:" alone gives an empty string.
// Without it the text is returned as it was, outer blanks included.
std::string strip_phone_marker(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.size() > 5 && starts_with(trimmed, "Phone:"))
    return std::string(trim_unicode(trimmed.substr(6)));
  return std::string(text);
}

// User messages are kept even when nothing is left after the marker, assistant messages only when
// they hold more than blanks, and other kinds are skipped. The order of the conversation is kept.
std::vector<std::string> phone_history_texts(const std::vector<ApiMessage>& messages) {
  std::vector<std::string> out;
  for (const ApiMessage& message : messages) {
    if (const auto* user = message.get_if<api_message::User>()) {
      out.push_back(strip_phone_marker(user->text));
    } else if (const auto* assistant = message.get_if<api_message::Assistant>()) {
      if (assistant->content && !trim_unicode(*assistant->content).empty())
        out.push_back(*assistant->content);
    }
  }
  return out;
}

namespace {

std::optional<std::uint64_t> read_job_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With the maximum
    // 18446744073709551615, the value 1844674407370955161 may still take a 5 but not a 6.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A blank, an em dash in UTF-8 and "collect"; the command, or a text without notices, is cut where
// this begins.
constexpr std::string_view kCollect = " \xE2\x80\x94 collect";

// Reads a line from left to right, each split consuming the text up to its separator; one missing
// separator, a bad id or an empty command rejects the line. "[background job 7 finished, exit 0,
// after 12s] $ make" gives id 7, exit "0", elapsed "12" and command "make". Exit and elapsed stay
// text and aren't checked as numbers.
std::optional<BackgroundJobNotice> parse_notice_line(std::string_view line) {
  line = trim_unicode(line);
  constexpr std::string_view kPrefix = "[background job ";
  if (line.size() < 16 || !starts_with(line, kPrefix)) return std::nullopt;
  std::string_view rest = line.substr(kPrefix.size());
  // Returns what precedes the separator and leaves rest behind it; on a miss rest is unchanged.
  // Because rest only moves forward, a "s]" inside the command can't be taken for the end of the
  // bracket.
  auto split = [&](std::string_view separator) -> std::optional<std::string_view> {
    const std::size_t at = rest.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view before = rest.substr(0, at);
    rest = rest.substr(at + separator.size());
    return before;
  };
  const auto id_text = split(" finished, exit ");
  if (!id_text) return std::nullopt;
  const auto id = read_job_id(trim_unicode(*id_text));
  if (!id) return std::nullopt;
  const auto exit_text = split(", after ");
  if (!exit_text) return std::nullopt;
  const auto elapsed_text = split("s]");
  if (!elapsed_text) return std::nullopt;
  std::string_view command = trim_unicode(rest);
  if (starts_with(command, "$ ")) command.remove_prefix(2);
  const std::size_t collect = command.find(kCollect);
  if (collect != std::string_view::npos) command = command.substr(0, collect);
  command = trim_unicode(command);
  if (command.empty()) return std::nullopt;
  return BackgroundJobNotice{*id, std::string(trim_unicode(*exit_text)),
                             std::string(trim_unicode(*elapsed_text)), std::string(command)};
}

}  // namespace

// Each line is tried alone and lines that are no notice are skipped. The check for the last
// newline comes after the parse, so a final line without one is read too.
std::vector<BackgroundJobNotice> parse_background_job_notices(std::string_view text) {
  std::vector<BackgroundJobNotice> out;
  while (true) {
    const std::size_t nl = text.find('\n');
    if (auto notice = parse_notice_line(text.substr(0, nl))) out.push_back(std::move(*notice));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string background_job_summary(std::string_view text) {
  const std::vector<BackgroundJobNotice> notices = parse_background_job_notices(text);
  // Notices are rebuilt from their parsed fields, which drops the collect tail and any lines
  // between them. A text without notices is cut at the first collect marker, or kept whole when
  // there is none.
  if (!notices.empty()) {
    std::string out;
    for (const BackgroundJobNotice& n : notices) {
      if (!out.empty()) out += '\n';
      out += fmt::format("[background job {} finished, exit {}, after {}s] $ {}", n.id, n.exit, n.elapsed,
                         n.command);
    }
    return out;
  }
  const std::size_t collect = text.find(kCollect);
  return std::string(trim_unicode(text.substr(0, collect)));
}

// Matches on lower-cased phrases. The stem "stor" covers store, stored and storing, and like "to
// file" it is too general to count without "memory" or "lesson" in the same paragraph.
bool is_memory_filing_remark(std::string_view paragraph) {
  const std::string p = ascii_lowered(trim_unicode(paragraph));
  auto has = [&](std::string_view word) { return p.find(word) != std::string::npos; };
  if (has("worth remembering") || has("no new memory") || has("nothing to file") || has("no lesson") ||
      has("worth storing")) {
    return true;
  }
  if (has("to file") && (has("memory") || has("lesson"))) return true;
  return has("stor") && (has("memory") || has("lesson"));
}

std::string answer_digest(std::string_view answer) {
  std::string kept;
  std::string_view rest = answer;
  while (true) {
    const std::size_t at = rest.find("\n\n");
    const std::string_view paragraph = trim_unicode(rest.substr(0, at));
    if (!paragraph.empty() && !is_memory_filing_remark(paragraph)) {
      if (!kept.empty()) kept += "\n\n";
      kept += paragraph;
    }
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 2);
  }
  // When each paragraph was a filing remark, the whole answer is used, so an answer with text
  // never gives an empty digest.
  if (trim_unicode(kept).empty()) kept = std::string(trim_unicode(answer));
  if (utf8_count(kept) <= 480) return kept;
  std::string_view cut = utf8_cut(kept, 480);
  // Goes back to the last sentence end within the 480 characters; without one the cut stays where
  // it fell. The three marks are ASCII, so a byte search can't land inside a longer character.
  const std::size_t end = cut.find_last_of(".!?");
  if (end != std::string_view::npos) cut = cut.substr(0, end + 1);
  std::string out(trim_unicode(cut));
  out += kEllipsis;
  return out;
}

// Takes automation sessions that are no longer running. The entry holds the session's index in the
// given vector, so it is valid only while that order stands. A session without assistant text is
// still listed, with its last error and no digest.
std::vector<AutomationDigest> finished_automation_digests(const std::vector<LiveSession>& sessions) {
  std::vector<AutomationDigest> out;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const LiveSession& s = sessions[i];
    if (!s.automation_key || s.running) continue;
    AutomationDigest entry{i, *s.automation_key, s.last_error, std::nullopt};
    // Searches from the newest item back, so the digest comes from the last answer that isn't
    // blank.
    for (auto it = s.transcript.rbegin(); it != s.transcript.rend(); ++it) {
      if (it->role == TurnRole::Assistant && !trim_unicode(it->text).empty()) {
        entry.digest = answer_digest(it->text);
        break;
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

fs::path initialized_marker_path(const fs::path& root) {
  return workspace_state_dir(root) / "initialized.json";
}

bool is_project_initialized(const fs::path& root) {
  // With an error code exists reports false instead of throwing, so a root that can't be read
  // counts as not initialized.
  std::error_code ec;
  return fs::exists(initialized_marker_path(root), ec);
}

namespace {

// Expects a lower-cased name, as the list is in lower case. The array size must equal the number
// of entries: spare ones would be empty strings and match a name that ends in a dot.
bool has_source_extension(std::string_view lower_name) {
  const std::size_t dot = lower_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = lower_name.substr(dot + 1);
  static constexpr std::array<std::string_view, 24> kExts = {
      "rs", "ts", "tsx", "js", "jsx", "py",    "go",  "java",   "kt",  "cs",    "cpp", "cc",
      "c",  "h",  "hpp", "rb", "php", "swift", "vue", "svelte", "zig", "scala", "ex",  "exs"};
  return std::find(kExts.begin(), kExts.end(), ext) != kExts.end();
}

bool is_project_manifest(std::string_view lower_name) {
  static constexpr std::array<std::string_view, 18> kNames = {
      "cargo.toml", "package.json", "go.mod",           "pyproject.toml", "setup.py",      "setup.cfg",
      "pom.xml",    "build.gradle", "build.gradle.kts", "gemfile",        "composer.json", "cmakelists.txt",
      "makefile",   "mix.exs",      "pubspec.yaml",     "deno.json",      "flake.nix",     "package.swift"};
  if (std::find(kNames.begin(), kNames.end(), lower_name) != kNames.end()) return true;
  // For project files named after the project itself, such as app.csproj, where only the ending is
  // fixed.
  auto ends = [&](std::string_view suffix) {
    return lower_name.size() >= suffix.size() &&
           lower_name.compare(lower_name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends(".csproj") || ends(".sln");
}

bool is_skipped_folder(std::string_view lower_name) {
  static constexpr std::array<std::string_view, 11> kNames = {
      ".git",         ".mossvane", ".fernvale", ".idea", ".vscode",    ".vs",
      "node_modules", "target",    "dist",      "build", "__pycache__"};
  return std::find(kNames.begin(), kNames.end(), lower_name) != kNames.end();
}

}  // namespace

// Looks for a manifest or source file in the folder and, with descend, one level below it. A
// folder that can't be opened counts as lacking a project. The limits bound the work to 8 folders
// of 80 entries, 640 in all, so true means nothing was found within them.
bool folder_lacks_project(const fs::path& folder, bool descend) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return true;
  std::vector<fs::path> subfolders;
  std::size_t seen = 0;
  for (; it != fs::directory_iterator() && seen < 80; it.increment(ec)) {
    if (ec) break;
    ++seen;
    const std::string lower = ascii_lowered(it->path().filename().string());
    // A separate error code, so that a failed type check doesn't end the listing; such an entry is
    // then judged by its name as a file.
    std::error_code type_ec;
    if (it->is_directory(type_ec)) {
      // Skipped folders aren't collected at all, so they don't use up the seven subfolders scanned
      // below.
      if (!is_skipped_folder(lower) && descend) subfolders.push_back(it->path());
      continue;
    }
    // Hidden files are passed over before the name tests, so a settings file such as .eslintrc.js
    // doesn't make a folder a project.
    if (!lower.empty() && lower.front() == '.') continue;
    if (is_project_manifest(lower) || has_source_extension(lower)) return false;
  }
  if (descend) {
    std::size_t scanned = 0;
    for (const fs::path& sub : subfolders) {
      if (scanned++ >= 7) break;
      // Passing false stops the recursion at this level.
      if (!folder_lacks_project(sub, false)) return false;
    }
  }
  return true;
}

// Any error, a missing file included, gives an empty optional, so callers never see the
// placeholder time returned with it.
std::optional<fs::file_time_type> file_modified_time(const fs::path& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

}  // namespace mossvane
