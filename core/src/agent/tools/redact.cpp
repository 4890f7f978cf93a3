// The redaction patterns and the two replacing passes.
#include "agent/tools/redact.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "agent/tools/regex.hpp"
#include "memory/text_util.hpp"

namespace mossvane {

namespace {

// The token formats, in the order they are applied. Vendor prefixes are
// case-sensitive. The Anthropic form comes before the generic "sk-" form so
// an Anthropic key is replaced whole.
const char* const kTokenPatterns[] = {
    "AKIA[0-9A-Z]{16}",                   // AWS access key id
    "sk-ant-[A-Za-z0-9_-]{20,}",          // Anthropic API key
    "sk-[A-Za-z0-9]{20,}",                // OpenAI-style secret key
    "xai-[A-Za-z0-9]{20,}",               // xAI API key
    "gh[pousr]_[A-Za-z0-9]{20,}",         // classic GitHub tokens
    "github_pat_[A-Za-z0-9_]{20,}",       // fine-grained GitHub token
    "AIza[0-9A-Za-z_-]{35}",              // Google API key
    "xox[baprs]-[A-Za-z0-9-]{10,}",       // Slack token
    "glpat-[A-Za-z0-9_-]{20,}",           // GitLab personal access token
    "(?i)bearer\\s+[A-Za-z0-9._-]{20,}",  // bearer credential, the word included
};

const char* const kPemBegin = "-----BEGIN [A-Z ]*PRIVATE KEY-----";
const char* const kPemEnd = "-----END [A-Z ]*PRIVATE KEY-----";

const char* const kAssignmentPattern =
    "(?im)^(\\s*[A-Za-z0-9_]*(?:KEY|SECRET|TOKEN|PASSWORD|PASSWD|PASSPHRASE)[A-Za-z0-9_]*\\s*[:=]\\s*)"
    "[\"']?[^\\s\"'#]{6,}";

const char* const kBearerTail = "(?i)bearer\\s*$";
const char* const kAssignmentHead =
    "(?i)^\\s*[A-Za-z0-9_]*(?:KEY|SECRET|TOKEN|PASSWORD|PASSWD|PASSPHRASE)[A-Za-z0-9_]*\\s*(?:[:=]\\s*)?$";

struct Patterns {
  Pcre2Regex pem_begin;
  Pcre2Regex pem_end;
  std::vector<Pcre2Regex> tokens;
  Pcre2Regex assignment;
  Pcre2Regex bearer_tail;
  Pcre2Regex assignment_head;
};

Pcre2Regex must_compile(const char* pattern) {
  // Fixed patterns; a failure here is a bug, and an empty expression then
  // matches nothing rather than taking the process down.
  return Pcre2Regex::compile(pattern).value_or(Pcre2Regex());
}

const Patterns& patterns() {
  static const Patterns compiled = [] {
    Patterns p;
    p.pem_begin = must_compile(kPemBegin);
    p.pem_end = must_compile(kPemEnd);
    for (const char* pattern : kTokenPatterns) p.tokens.push_back(must_compile(pattern));
    p.assignment = must_compile(kAssignmentPattern);
    p.bearer_tail = must_compile(kBearerTail);
    p.assignment_head = must_compile(kAssignmentHead);
    return p;
  }();
  return compiled;
}

// What replaces a span: the marker, or with `keep_lines` one marker per line
// the span covered.
void append_marker(std::string& out, std::string_view replaced, bool keep_lines) {
  out.append(kRedactedMarker);
  if (!keep_lines) return;
  const auto breaks = std::count(replaced.begin(), replaced.end(), '\n');
  for (long i = 0; i < breaks; ++i) {
    out.push_back('\n');
    out.append(kRedactedMarker);
  }
}

// A private key block runs from a BEGIN marker to the nearest END marker
// after it. When the leftmost BEGIN has no END after it, no later one can
// have one either, so the pass ends there. (Two plain searches rather than
// one lazy expression, which a long block could push into a match limit
// and so leave unredacted.)
std::string replace_pem_blocks(std::string_view text, bool keep_lines) {
  const Patterns& p = patterns();
  std::string out;
  std::size_t pos = 0;
  bool changed = false;
  while (pos <= text.size()) {
    auto begin = p.pem_begin.find(text, pos);
    if (!begin) break;
    auto end = p.pem_end.find(text, begin->end);
    if (!end) break;
    if (!changed) out.reserve(text.size());
    changed = true;
    out.append(text.substr(pos, begin->start - pos));
    append_marker(out, text.substr(begin->start, end->end - begin->start), keep_lines);
    pos = end->end;
  }
  if (!changed) return std::string(text);
  out.append(text.substr(pos));
  return out;
}

std::string replace_all(std::string_view text, const Pcre2Regex& regex, bool keep_lines) {
  std::string out;
  std::size_t pos = 0;
  bool changed = false;
  while (pos < text.size()) {
    auto m = regex.find(text, pos);
    if (!m || m->end == m->start) break;
    if (!changed) out.reserve(text.size());
    changed = true;
    out.append(text.substr(pos, m->start - pos));
    append_marker(out, text.substr(m->start, m->end - m->start), keep_lines);
    pos = m->end;
  }
  if (!changed) return std::string(text);
  out.append(text.substr(pos));
  return out;
}

// Group 1 (the line's indentation, the name and the separator) stays; the
// optional opening quote and the value become the marker. The value never
// holds a line break, so this keeps lines by itself.
std::string replace_assignments(std::string_view text) {
  const Patterns& p = patterns();
  std::string out;
  std::size_t pos = 0;
  bool changed = false;
  while (pos < text.size()) {
    auto groups = p.assignment.captures(text, pos);
    if (!groups || groups->size() < 2 || !(*groups)[0] || !(*groups)[1]) break;
    const RegexMatch whole = *(*groups)[0];
    const RegexMatch name = *(*groups)[1];
    if (whole.end == whole.start) break;
    if (!changed) out.reserve(text.size());
    changed = true;
    out.append(text.substr(pos, name.end - pos));
    out.append(kRedactedMarker);
    pos = whole.end;
  }
  if (!changed) return std::string(text);
  out.append(text.substr(pos));
  return out;
}

std::string redact(std::string_view text, bool keep_lines) {
  const Patterns& p = patterns();
  std::string working = replace_pem_blocks(text, keep_lines);
  for (const auto& token : p.tokens) working = replace_all(working, token, keep_lines);
  return replace_assignments(working);
}

}  // namespace

std::string redact_secrets(std::string_view text) { return redact(text, false); }

std::string redact_secrets_keeping_lines(std::string_view text) { return redact(text, true); }

std::optional<std::size_t> unclosed_private_key_block(std::string_view text) {
  const Patterns& p = patterns();
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto begin = p.pem_begin.find(text, pos);
    if (!begin) return std::nullopt;
    auto end = p.pem_end.find(text, begin->end);
    if (!end) return begin->start;
    pos = end->end;
  }
  return std::nullopt;
}

bool secret_may_continue_after(std::string_view line) {
  if (memory_text::trim(line).empty()) return true;
  const Patterns& p = patterns();
  return p.bearer_tail.is_match(line) || p.assignment_head.is_match(line);
}

}  // namespace mossvane
