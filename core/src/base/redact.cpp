// The redaction patterns and the two replacing passes.
#include "base/redact.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/regex.hpp"
#include "base/utf8.hpp"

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

const Patterns& patterns() {
  static const Patterns compiled = [] {
    Patterns p;
    p.pem_begin = compile_fixed_regex(kPemBegin);
    p.pem_end = compile_fixed_regex(kPemEnd);
    for (const char* pattern : kTokenPatterns) p.tokens.push_back(compile_fixed_regex(pattern));
    p.assignment = compile_fixed_regex(kAssignmentPattern);
    p.bearer_tail = compile_fixed_regex(kBearerTail);
    p.assignment_head = compile_fixed_regex(kAssignmentHead);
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

std::string replace_tokens(std::string_view text, const Pcre2Regex& regex, bool keep_lines) {
  return regex.replace_all(text, [text, keep_lines](const RegexCaptures& m) {
    std::string marker;
    append_marker(marker, group_text(m, text, 0), keep_lines);
    return marker;
  });
}

// Group 1 (the line's indentation, the name and the separator) stays; the
// optional opening quote and the value become the marker. The value never
// holds a line break, so this keeps lines by itself.
std::string replace_assignments(std::string_view text) {
  return patterns().assignment.replace_all(text, [text](const RegexCaptures& m) {
    return std::string(group_text(m, text, 1)) + std::string(kRedactedMarker);
  });
}

std::string redact(std::string_view text, bool keep_lines) {
  const Patterns& p = patterns();
  std::string working = replace_pem_blocks(text, keep_lines);
  for (const auto& token : p.tokens) working = replace_tokens(working, token, keep_lines);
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
  if (trim_unicode(line).empty()) return true;
  const Patterns& p = patterns();
  return p.bearer_tail.is_match(line) || p.assignment_head.is_match(line);
}

}  // namespace mossvane
