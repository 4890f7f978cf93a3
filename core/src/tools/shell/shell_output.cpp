/*
 * Turns raw command output into bounded UTF-8 text. A job's pieces pass through a stream decoder,
 * which holds back a cut character, into a shared JobOutput whose methods lock its mutex.
 * PipeCapture instead stores raw bytes and sanitizes them only in text(), because its head and
 * tail are cut by byte count. The other public functions take finished text, split it into lines
 * and keep the last ones or the telling parts of a failed build log.
 */
#include "tools/shell/shell_output.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "tools/shell/shell_support.hpp"

namespace mossvane {

namespace {

// Total length announced by a lead byte. ASCII, continuation bytes and the bytes that never start
// a well-formed character (C0, C1, F5 to FF) give 0.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `bytes` (a lead byte and fewer continuation bytes than it needs)
// can still become a well-formed character.
bool is_valid_prefix(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    unsigned char lo = 0x80, hi = 0xBF;
    // Only the second byte has narrower ranges: after E0 and F0 they shut out overlong forms,
    // after ED surrogates, after F4 values above U+10FFFF.
    if (i == 1) {
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    if (b < lo || b > hi) return false;
  }
  return true;
}

// Bytes at the end of `data` that start a character without finishing it.
std::size_t unfinished_tail(std::string_view data) {
  // Three bytes back is enough, as the longest character has four. For data ending in E2 82, k = 1
  // is a continuation byte and k = 2 finds E2, which needs 3, so 2 is returned.
  for (std::size_t k = 1; k <= 3 && k <= data.size(); ++k) {
    const auto b = static_cast<unsigned char>(data[data.size() - k]);
    if (utf8_is_continuation(b)) continue;
    const std::size_t need = sequence_length(b);
    if (need > k && is_valid_prefix(data.substr(data.size() - k))) return k;
    return 0;
  }
  return 0;
}

// Continuation bytes at the start (the rest of a character cut off before).
std::size_t orphan_head(std::string_view data) {
  std::size_t n = 0;
  while (n < 3 && n < data.size() && utf8_is_continuation(static_cast<unsigned char>(data[n]))) ++n;
  return n;
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto lf = text.find('\n', start);
    std::string_view line =
        lf == std::string_view::npos ? text.substr(start) : text.substr(start, lf - start);
    // A CR is dropped only as part of CR LF; one at the very end of the text stays.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

std::string_view trim_leading(std::string_view line) {
  const auto trimmed = trim_unicode(line);
  if (trimmed.empty()) return trimmed;
  // The pointer difference is the count of leading bytes trimmed, which relies on trim_unicode
  // returning a view into `line`. Trailing white space is kept.
  return line.substr(static_cast<std::size_t>(trimmed.data() - line.data()));
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool has(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

std::string join(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

}  // namespace

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  std::string data = std::move(pending_);
  pending_.clear();
  data.append(bytes);
  // At most three bytes are held back, and they go in front of the next piece, so the order of the
  // stream is kept.
  const std::size_t keep = unfinished_tail(data);
  pending_ = data.substr(data.size() - keep);
  data.resize(data.size() - keep);
  return utf8_sanitize(data);
}

std::string Utf8StreamDecoder::finish() {
  std::string out = utf8_sanitize(pending_);
  pending_.clear();
  return out;
}

void PipeCapture::add(std::string_view piece) {
  total_ += piece.size();
  if (head_.size() < kCaptureHeadBytes) {
    const std::size_t room = kCaptureHeadBytes - head_.size();
    head_.append(piece.substr(0, room));
    piece.remove_prefix(std::min(room, piece.size()));
  }
  if (piece.empty()) return;
  tail_.append(piece);
  // Trim in batches so the ring costs amortised constant time per byte.
  if (tail_.size() > 2 * kCaptureTailBytes) tail_.erase(0, tail_.size() - kCaptureTailBytes);
}

std::string PipeCapture::text() const {
  // Between trims tail_ can hold up to 50,000 bytes, of which only the last 25,000 count as the
  // tail.
  const std::string_view tail_view = tail_.size() > kCaptureTailBytes
                                         ? std::string_view(tail_).substr(tail_.size() - kCaptureTailBytes)
                                         : std::string_view(tail_);
  // With at most 50,000 bytes in total, at most 25,000 came after the full head, so head and tail
  // join without a gap.
  if (total_ <= kCaptureWholeLimit) return utf8_sanitize(head_ + std::string(tail_view));
  std::string_view head = head_;
  head.remove_suffix(unfinished_tail(head));
  std::string_view tail = tail_view;
  tail.remove_prefix(orphan_head(tail));
  // Computed after both trims, so the bytes of a cut character count as omitted. The sizes are
  // those of the raw bytes, before sanitizing can change them.
  const std::uint64_t omitted = total_ - head.size() - tail.size();
  return fmt::format("{}\n[… truncated {} byte(s); showing first {} and last {} …]\n{}", utf8_sanitize(head),
                     omitted, head.size(), tail.size(), utf8_sanitize(tail));
}

void JobOutput::append(Utf8StreamDecoder& decoder, std::string_view piece) {
  std::lock_guard lock(mu_);
  if (capped_ || text_.size() >= kJobOutputCap) return;
  // The room is counted in raw bytes, while decoding can lengthen the text (one bad byte becomes a
  // three-byte U+FFFD). The test after it is therefore >= and not ==.
  const std::size_t take = std::min(kJobOutputCap - text_.size(), piece.size());
  text_ += decoder.feed(piece.substr(0, take));
  if (text_.size() >= kJobOutputCap) {
    text_ += kOutputCappedMarker;
    capped_ = true;
  }
  ++generation_;
}

void JobOutput::finish_stream(Utf8StreamDecoder& decoder) {
  std::lock_guard lock(mu_);
  std::string rest = decoder.finish();
  // The decoder is emptied even when the cap was reached, but its rest is then dropped so that
  // nothing follows the marker.
  if (rest.empty() || capped_) return;
  text_ += rest;
  ++generation_;
}

std::size_t JobOutput::size() const {
  std::lock_guard lock(mu_);
  return text_.size();
}

std::string JobOutput::from(std::size_t offset) const {
  std::lock_guard lock(mu_);
  return text_.substr(utf8_ceil_boundary(text_, offset));
}

std::string JobOutput::take_unseen() {
  std::lock_guard lock(mu_);
  // No boundary search is needed: each append adds whole characters, so the mark never falls
  // inside one. The mark belongs to the job and not to a caller, so two readers share out the
  // output between them.
  std::string out = text_.substr(std::min(shown_, text_.size()));
  shown_ = text_.size();
  return out;
}

std::string JobOutput::tail_bytes(std::size_t max_bytes) const {
  std::lock_guard lock(mu_);
  if (text_.size() <= max_bytes) return text_;
  // Moving the cut forward can make the result a little shorter than max_bytes, never longer.
  return text_.substr(utf8_ceil_boundary(text_, text_.size() - max_bytes));
}

std::uint64_t JobOutput::generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

std::string last_lines(std::string_view text, std::size_t n) {
  const auto lines = text_lines(text);
  const std::size_t from = lines.size() > n ? lines.size() - n : 0;
  return join(lines, from, lines.size());
}

bool is_compiler_error_line(std::string_view line) {
  const auto t = trim_leading(line);
  // The two excluded phrases belong to closing summary lines, which would otherwise count as
  // errors of their own.
  return starts_with(t, "error") && !has(t, "could not compile") && !has(t, "aborting due to");
}

// With compiler errors, the digest is up to eight blocks of up to twelve lines, a count of the
// rest, the truncation lines not yet shown and the last summary line. Without them, a log of more
// than 45 lines keeps its first 25 and last 15, and a shorter one comes back unchanged.
std::string digest_failure_output(std::string_view text) {
  const auto lines = text_lines(text);
  std::vector<std::size_t> errors;
  std::vector<std::string_view> truncations;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_compiler_error_line(lines[i])) errors.push_back(i);
    if (has(lines[i], "[… truncated ")) truncations.push_back(lines[i]);
  }
  if (!errors.empty()) {
    std::string out;
    for (std::size_t k = 0; k < errors.size() && k < 8; ++k) {
      const std::size_t e = errors[k];
      std::size_t end = lines.size();
      // A block runs to the next line that begins with "error" or "warning". Summary lines end it
      // too, since this test does not exclude them.
      for (std::size_t j = e + 1; j < lines.size(); ++j) {
        const auto t = trim_leading(lines[j]);
        if (starts_with(t, "error") || starts_with(t, "warning")) {
          end = j;
          break;
        }
      }
      for (std::size_t j = e; j < end && j < e + 12; ++j) {
        out.append(lines[j]);
        out.push_back('\n');
      }
      // Thirteen or more lines means the twelve-line limit cut something off, so the ellipsis
      // appears only then.
      if (end - e >= 13) out.append("   …\n");
    }
    if (errors.size() > 8) {
      out.append(fmt::format("\n(+{} more error(s) — fix the above root causes first, then re-check)\n",
                             errors.size() - 8));
    }
    // A capture gap may lie outside the blocks shown; repeating its line tells the reader that the
    // log itself was incomplete.
    for (const auto t : truncations) {
      if (!has(out, t)) {
        out.append(t);
        out.push_back('\n');
      }
    }
    // Searches from the end, so the last summary line wins. The decrement sits in the condition
    // because j is unsigned.
    for (std::size_t j = lines.size(); j-- > 0;) {
      const auto t = trim_leading(lines[j]);
      if (has(t, "could not compile") || has(t, "aborting due to")) {
        out.append(lines[j]);
        out.push_back('\n');
        break;
      }
    }
    return out;
  }
  // 40 lines are kept but the threshold is 45, so at least 6 lines are elided whenever the log is
  // cut.
  if (lines.size() > 45) {
    const std::string head = join(lines, 0, 25);
    const std::string tail = join(lines, lines.size() - 15, lines.size());
    std::string extra;
    for (const auto t : truncations) {
      if (has(head, t) || has(tail, t)) continue;
      if (!extra.empty()) extra.push_back('\n');
      extra.append(t);
    }
    return fmt::format("{}{}\n  … ({} lines elided) …\n{}", head, extra.empty() ? "" : "\n" + extra,
                       lines.size() - 40, tail);
  }
  return std::string(text);
}

}  // namespace mossvane
