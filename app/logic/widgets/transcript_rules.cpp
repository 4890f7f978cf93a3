/*
 * Turns raw transcript values such as text, sizes, clock readings and document records into
 * widths, row ranges, colours, labels and animation positions. No state is kept between calls: the
 * current time arrives as an argument, so the same inputs give the same result. Some functions
 * build on others, as measure_table sizes its cells with estimate_cell_width and reveal_count
 * divides by reveal_duration. Several replace NaN or infinite input before they clamp or cast,
 * because converting an out-of-range double to an integer is undefined in C++.
 */
#include "widgets/transcript_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace {

// NaN and negative values give 0, and plus infinity gives the largest integer, since only that
// non-finite value passes v > 0.
std::uint64_t saturating_u64(double v) {
  if (!std::isfinite(v) || v <= 0) return v > 0 ? std::numeric_limits<std::uint64_t>::max() : 0;
  // The literal rounds to 2^64 as a double, so each value that gets past this line fits the cast.
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::uint8_t glyph_channel(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

// The markup bytes are ASCII and cannot occur inside a multi-byte UTF-8 character, so dropping
// them byte by byte leaves other characters whole. Twenty characters give 20 × 7.2 + 18 = 162.
float estimate_cell_width(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c == '(' || c == ')' || c == '*' || c == '[' || c == ']' || c == '_' || c == '`') continue;
    kept += c;
  }
  const std::size_t k = std::max<std::size_t>(utf8_count(kept), 1);
  return std::clamp(static_cast<float>(k) * 7.2f + 18.0f, 72.0f, 420.0f);
}

// The header fixes the number of columns: cells beyond it are ignored, and a short row adds
// nothing to the columns it lacks. Each column takes the width of its widest cell.
TableMeasure measure_table(const std::vector<std::string>& header,
                           const std::vector<std::vector<std::string>>& rows, float available) {
  TableMeasure m;
  const std::size_t c = header.size();
  m.column_widths.resize(c, 0);
  for (std::size_t j = 0; j < c; ++j) {
    float w = estimate_cell_width(header[j]);
    for (const auto& row : rows) {
      if (j < row.size()) w = std::max(w, estimate_cell_width(row[j]));
    }
    m.column_widths[j] = w;
    m.total += w;
  }
  if (c > 1) m.total += static_cast<float>(c - 1) * 12.0f;
  const float avail = std::max(std::isfinite(available) ? available : 1.0f, 1.0f);
  // Wide is tested before Stacked, so five columns that overflow become Wide, while five that fit
  // become Stacked. One or two columns can never be Wide. The c == 0 test must stay ahead of the
  // division by c.
  if (m.total > avail + 8 && c >= 3) {
    m.layout = TableLayout::Wide;
  } else if (c >= 5 || c == 0 || avail / static_cast<float>(c) < 110) {
    m.layout = TableLayout::Stacked;
  } else {
    m.layout = TableLayout::Grid;
  }
  return m;
}

// With 18-high rows, a viewport from 1800 to 2016 covers rows 100 to 112, which the margin widens
// to 96 and 116. The end is exclusive.
RowRange visible_row_range(std::uint64_t n, double top, double bottom, double h) {
  // Writing !(h > 0) also catches a NaN height, which h <= 0 would let through.
  if (n == 0 || !(h > 0) || !std::isfinite(h)) return {};
  std::uint64_t first = 0;
  if (const double f = std::floor(top / h); std::isfinite(f) && f > 0) first = saturating_u64(f);
  // The comparison comes first because an unsigned first - 4 would wrap near the top of the list.
  first = first >= 4 ? first - 4 : 0;
  first = std::min(first, n);
  // This value stands when bottom is negative enough to round below zero, or is not finite: just
  // the first 4 rows.
  std::uint64_t end = 4;
  if (const double e = std::ceil(bottom / h); std::isfinite(e) && e >= 0) {
    const std::uint64_t rows = saturating_u64(e);
    end = rows > std::numeric_limits<std::uint64_t>::max() - 4 ? std::numeric_limits<std::uint64_t>::max()
                                                               : rows + 4;
  }
  // Raising end to at least first keeps the range from being inverted, so a view past the end
  // gives {n, n}.
  end = std::max(std::min(end, n), first);
  return {first, end};
}

// The error prefix is tested first, so it colours a line whatever stream it came from and whatever
// colour_stderr says.
Rgba shell_line_colour(std::string_view text, bool from_stderr, bool colour_stderr, Rgba error, Rgba normal) {
  const std::string_view t = trim_unicode_start(text);
  if (t.starts_with("error:") || t.starts_with("Error:")) return error;
  if (from_stderr && colour_stderr) return error;
  return normal;
}

Rgba gate_line_colour(std::string_view text, Rgba green, Rgba amber, Rgba red, Rgba normal) {
  const std::string_view t = trim_unicode(text);
  // The length is taken after trimming, so PASS and FAIL count only when they are the whole line.
  // A longer line needs PASSED or FAILED.
  if (t.size() == 4) {
    if (t == "PASS") return green;
    if (t == "FAIL") return red;
    if (t.starts_with("OK ")) return green;
  } else {
    if (t.find("PASSED") != std::string_view::npos || t.starts_with("OK ")) return green;
    if (t.find("FAILED") != std::string_view::npos || t.find("exit 1") != std::string_view::npos) return red;
    if (t.size() >= 8 && (t.starts_with("Warning:") || t.starts_with("warning:"))) return amber;
  }
  if (t.starts_with("==>")) return scale_color(green, 0.9f);
  return normal;
}

OutputDiffKind diff_line_kind(std::string_view text) {
  if (text.starts_with('+')) return OutputDiffKind::Added;
  if (text.starts_with('-')) return OutputDiffKind::Removed;
  return OutputDiffKind::Context;
}

// The lower bound holds up to 9 characters and the upper one from 40 on, as 40 × 0.055 = 2.2.
double reveal_duration(std::size_t n) { return std::clamp(0.055 * static_cast<double>(n), 0.5, 2.2); }

// The duration is never below 0.5, so the division holds even for an empty text. A clock that
// reads earlier than start shows nothing yet.
std::size_t reveal_count(std::size_t n, double start, double now) {
  const double elapsed = std::isfinite(now - start) ? std::max(0.0, now - start) : 0.0;
  const double p = std::min(1.0, elapsed / reveal_duration(n));
  return std::min(n, static_cast<std::size_t>(std::floor(static_cast<double>(n) * p)));
}

std::string scramble_glyph_text(std::uint32_t seed, std::size_t count, double time) {
  const double ticks = std::isfinite(time) ? std::max(0.0, time * 48.0) : 0.0;
  // The cap comes before the cast, as a tick count too large for 32 bits could not be converted.
  const std::uint32_t s = ticks >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(ticks);
  // Unsigned arithmetic wraps modulo 2^32 here and in the loop, which keeps the sequence
  // repeatable for the same seed, count and tick.
  std::uint32_t k = (seed * 40503u + static_cast<std::uint32_t>(count) * 13u + s) * 2654435761u;
  std::string out;
  out.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    // Every katakana of the alphabet is three bytes long.
    out += kScrambleAlphabet.substr(static_cast<std::size_t>(k % 46u) * 3, 3);
    k -= 217768943u;
  }
  return out;
}

// The factor falls evenly from 1 at the first glyph to 0.45 at the last and scales alpha along
// with the colours. Counts below 2 leave early, since count - 1 would be zero.
Rgba scramble_glyph_colour(std::size_t i, std::size_t count) {
  if (count < 2) return kGlyphGreen;
  const double f = 1.0 - 0.55 * static_cast<double>(i) / static_cast<double>(count - 1);
  return {glyph_channel(86 * f), glyph_channel(255 * f), glyph_channel(128 * f), glyph_channel(255 * f)};
}

// A cycle lasts 2.6 s and the band moves only in its first 38 percent, about 0.99 s. The
// polynomial eases the motion in and out: s = 0.5 gives (3 - 1) × 0.25 = 0.5, halfway along width.
std::optional<std::pair<float, float>> live_action_shine(double now, float left, float width, float right) {
  const double c = now / 2.6;
  const double f = c - std::floor(c);
  if (!(f < 0.38)) return std::nullopt;
  const double s = f / 0.38;
  const double x0 = left + (3 - 2 * s) * s * s * width;
  const float from = std::max(static_cast<float>(x0 - 15.4), left);
  const float to = std::min(static_cast<float>(x0 + 12.6), right);
  // Clipping to left and right can leave nothing of the band, which is reported as no shine.
  if (!(to > from)) return std::nullopt;
  return std::make_pair(from, to);
}

// One blink takes 1 / 0.9, about 1.11 s, and the cursor shows during the first half.
bool live_action_cursor_visible(double now) {
  const double u = now * 0.9;
  return u - std::floor(u) < 0.5;
}

BubbleGeometry bubble_geometry(float available) {
  const float avail = std::max(std::isfinite(available) ? available : 1.0f, 1.0f);
  BubbleGeometry g;
  // Below 140 the bubble fills the space. At 150 the 84 percent share is 126, so the minimum of
  // 140 wins and leaves an inset of 10.
  g.width = avail < 140 ? avail : std::min(avail, std::max(140.0f, 0.84f * avail));
  g.inset = std::max(avail - g.width, 0.0f);
  g.inset_space = g.inset > 0.5f ? std::round(g.inset * 32.0f) / 32.0f : 0.0f;
  return g;
}

// Without a separator, cut is npos and substr keeps the whole text.
std::string status_row_summary_label(std::string_view text) {
  const std::size_t cut = text.find(" \u00B7 ");
  const std::string_view label = trim_unicode(text.substr(0, cut));
  return label.empty() ? std::string("Prompt finished") : std::string(label);
}

bool note_keeps_text_colour(std::string_view text) { return text.starts_with("Mossvane restarted"); }

// Opacity is held within 0.4 to 1, so the prompt text stays visible even at 0.
Rgba prompt_chip_text_colour(float opacity) {
  const float o = std::max(std::isfinite(opacity) ? opacity : 1.0f, 0.4f);
  return scale_color(rgb(200, 240, 212), std::min(o, 1.0f));
}

RunStatusLook run_status_look(std::string_view status) {
  RunStatusLook look;
  std::size_t start = 0;
  // Using <= lets an empty status, or one that ends in a dot, run a last pass over an empty part,
  // which is then dropped.
  while (start <= status.size()) {
    const std::size_t dot = status.find("\u00B7", start);
    const std::string_view part = trim_unicode(
        status.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!part.empty()) look.parts.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 2;  // the middle dot is two bytes
  }
  if (look.parts.empty()) look.parts.emplace_back("completed");
  // Only this copy is lowered, and only for ASCII letters; look.parts keeps the original spelling.
  std::string first = look.parts.front();
  for (char& c : first) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Whole-word matches come before the substring tests below. "completed with errors" is not equal
  // to "completed", so it reaches the test for "error".
  if (first == "completed" || first == "complete" || first == "done") {
    look.icon = 0xE184;
    look.colour = rgb(57, 217, 138);
    look.title = "Prompt finished";
    look.explanation = "The agent completed this turn successfully.";
  } else if (first == "interrupted") {
    look.icon = 0xE2CE;
    look.colour = rgb(255, 180, 84);
    look.title = "Prompt interrupted";
    look.explanation =
        "Mossvane closed before this run ended; the reply above may be cut off. Send the prompt again to "
        "redo it.";
  } else if (first == "not sent") {
    look.icon = 0xE4E2;
    look.colour = rgb(255, 180, 84);
    look.title = "Prompt not sent";
    // The second part names who kept the prompt back: the operator who
    // declined the hooks is not told a hook refused it.
    const std::string_view cause = look.parts.size() > 1 ? std::string_view(look.parts[1]) : "";
    if (cause == "hooks declined") {
      look.explanation =
          "You declined this workspace's hooks, so the prompt was not sent; it is back in the composer to "
          "send again.";
    } else if (cause == "approval declined") {
      look.explanation =
          "You declined the approval a workspace hook asked for, so the prompt was not sent; it is back in "
          "the composer.";
    } else {
      look.explanation =
          "A workspace hook refused this prompt before the model saw it; it is back in the composer to send "
          "again.";
    }
  } else if (first == "refused" || first == kCallsFailedWord) {
    // This branch must precede the search for "fail", which kCallsFailedWord would also match and
    // so get the general explanation.
    look.icon = 0xE4E2;
    look.colour = rgb(255, 107, 107);
    look.title = "Prompt needs attention";
    look.explanation = first == "refused"
                           ? "Every tool call in this run was refused, so the work it needed was not done."
                           : "No tool call in this run succeeded, so the work it needed was not done.";
  } else if (first.find("block") != std::string::npos || first.find("fail") != std::string::npos ||
             first.find("error") != std::string::npos) {
    look.icon = 0xE4E2;
    look.colour = rgb(255, 107, 107);
    look.title = "Prompt needs attention";
    look.explanation = "The agent stopped before it could finish cleanly.";
  } else {
    look.icon = 0xE2CE;
    look.colour = rgb(255, 180, 84);
    look.title = "Prompt ended";
    look.explanation = "The agent stopped here; review the last response for the reason.";
  }
  return look;
}

std::string document_size_text(const DocumentRecord& doc) {
  // A record without a character count is described by its source instead. The line count is added
  // from 2 lines up.
  if (doc.char_count > 0) {
    const std::string k = fmt::format("{:.1f}k chars", static_cast<double>(doc.char_count) / 1000.0);
    if (doc.line_count < 2) return k;
    return fmt::format("{} \u00B7 {} lines", k, doc.line_count);
  }
  return doc.source == DocumentSource::Workspace ? "workspace file" : "document";
}

std::string document_tag(const DocumentRecord& doc) {
  return doc.source == DocumentSource::Paste ? "paste" : "file";
}

std::string document_preview_text(const DocumentRecord& doc) {
  if (doc.text) return *doc.text;
  return fmt::format("(workspace file @{} \u2014 contents load when you send)", doc.context_path);
}

// The length of exactly 8 is handled first because rest[8] exists only in a longer text. When
// neither case fits, the prefix is returned too.
std::string short_memory_id(std::string_view id) {
  const std::size_t dash = id.find('-');
  const std::string_view rest = dash == std::string_view::npos ? id : id.substr(dash + 1);
  if (rest.size() == 8) return std::string(rest);
  if (rest.size() > 8 && !utf8_is_continuation(static_cast<unsigned char>(rest[8])))
    return std::string(rest.substr(0, 8));
  return std::string(id);
}

std::string text_tail(std::string_view text, std::size_t n) {
  if (n >= text.size()) return {};
  return std::string(text.substr(utf8_ceil_boundary(text, n)));
}

// An infinite available width counts as 1, while an infinite maximum simply sets no limit.
float markdown_column_width(float available, float maximum) {
  float w = std::isfinite(available) ? available : 1.0f;
  if (!std::isnan(maximum)) w = std::min(w, maximum);
  return std::max(w, 1.0f);
}

// Blank lines inside the code stay. The result is a view into the caller's text, which must
// outlive it.
std::string_view code_copy_text(std::string_view code) {
  while (code.ends_with('\n')) code.remove_suffix(1);
  return code;
}

std::string_view reasoning_title(bool streaming) { return streaming ? "Thinking" : "Thought"; }

std::optional<std::string> reasoning_elapsed_text(bool streaming, double started_at,
                                                  std::optional<std::uint64_t> ms, double now) {
  // A start time of 0 or less means none is known, so the finished duration is used if there is
  // one. While streaming with a start time, ms is ignored.
  if (streaming && started_at > 0) {
    const double seconds = std::max(0.0, now - started_at);
    return format_elapsed_ms(saturating_u64(seconds * 1000.0));
  }
  if (ms) return format_elapsed_ms(*ms);
  return std::nullopt;
}

std::string_view first_chars(std::string_view text, std::size_t n) { return utf8_cut(text, n); }

}  // namespace mossvane
