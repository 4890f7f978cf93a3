// PCRE2 behind a small value type.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "base/regex.hpp"

#include <pcre2.h>

#include "base/utf8.hpp"

namespace mossvane {

struct Pcre2Regex::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    if (context != nullptr) pcre2_match_context_free(context);
    if (code != nullptr) pcre2_code_free(code);
  }
};

Result<Pcre2Regex> Pcre2Regex::compile(std::string_view pattern, const RegexOptions& options) {
  // Subjects are file contents and tool output, which may hold invalid
  // UTF-8: match around it rather than failing the whole subject.
  std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  // A literal pattern takes no other syntax options (the engine refuses
  // them); caseless matching still folds by Unicode in UTF mode.
  if (options.literal) {
    flags |= PCRE2_LITERAL;
  } else {
    flags |= PCRE2_UCP;
    if (options.dollar_end_only) flags |= PCRE2_DOLLAR_ENDONLY;
    if (options.multiline) flags |= PCRE2_MULTILINE;
  }
  if (options.caseless) flags |= PCRE2_CASELESS;

  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                   &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof(buffer));
    return fail_text(std::string(reinterpret_cast<const char*>(buffer)) + " at offset " +
                     std::to_string(error_offset));
  }
  // JIT is an optimisation: a platform without it still matches.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);

  auto compiled = std::make_shared<Compiled>();
  compiled->code = code;
  compiled->context = pcre2_match_context_create(nullptr);
  if (compiled->context != nullptr) {
    pcre2_set_match_limit(compiled->context, options.match_limit);
    pcre2_set_depth_limit(compiled->context, options.depth_limit);
  }
  Pcre2Regex regex;
  regex.code_ = std::move(compiled);
  regex.pattern_ = std::string(pattern);
  return regex;
}

std::optional<RegexMatch> Pcre2Regex::find(std::string_view subject, std::size_t offset) const {
  if (code_ == nullptr || offset > subject.size()) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (data == nullptr) return std::nullopt;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0,
                       data, code_->context);
  std::optional<RegexMatch> result;
  if (rc >= 0) {
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    result = RegexMatch{static_cast<std::size_t>(ovector[0]), static_cast<std::size_t>(ovector[1])};
  }
  // Every negative code (no match, match or depth limit, bad subject) is
  // "no match" for callers.
  pcre2_match_data_free(data);
  return result;
}

bool Pcre2Regex::is_match(std::string_view subject) const { return find(subject).has_value(); }

std::optional<RegexCaptures> Pcre2Regex::captures(std::string_view subject, std::size_t offset) const {
  if (code_ == nullptr || offset > subject.size()) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (data == nullptr) return std::nullopt;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0,
                       data, code_->context);
  std::optional<RegexCaptures> result;
  if (rc >= 0) {
    const std::uint32_t pairs = pcre2_get_ovector_count(data);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    RegexCaptures groups;
    for (std::uint32_t i = 0; i < pairs; ++i) {
      if (ovector[2 * i] == PCRE2_UNSET) {
        groups.emplace_back();
      } else {
        groups.emplace_back(RegexMatch{static_cast<std::size_t>(ovector[2 * i]),
                                       static_cast<std::size_t>(ovector[2 * i + 1])});
      }
    }
    result = std::move(groups);
  }
  pcre2_match_data_free(data);
  return result;
}

std::vector<RegexCaptures> Pcre2Regex::find_all(std::string_view subject) const {
  std::vector<RegexCaptures> out;
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    auto groups = captures(subject, pos);
    if (!groups || groups->empty() || !(*groups)[0]) break;
    const RegexMatch whole = *(*groups)[0];
    out.push_back(std::move(*groups));
    if (whole.end > whole.start) {
      pos = whole.end;
    } else {
      pos = whole.end + 1;
      while (pos < subject.size() && utf8_is_continuation(static_cast<unsigned char>(subject[pos]))) ++pos;
    }
  }
  return out;
}

std::string Pcre2Regex::replace_all(
    std::string_view subject, const std::function<std::string(const RegexCaptures&)>& replacement) const {
  std::string out;
  out.reserve(subject.size());
  std::size_t last = 0;
  for (const auto& groups : find_all(subject)) {
    const RegexMatch whole = *groups[0];
    out.append(subject.substr(last, whole.start - last));
    out.append(replacement(groups));
    last = whole.end;
  }
  out.append(subject.substr(last));
  return out;
}

std::string Pcre2Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  return replace_all(subject, [replacement](const RegexCaptures&) { return std::string(replacement); });
}

std::string_view group_text(const RegexCaptures& captures, std::string_view subject, std::size_t index) {
  if (index >= captures.size() || !captures[index]) return {};
  const RegexMatch m = *captures[index];
  return subject.substr(m.start, m.end - m.start);
}

Pcre2Regex compile_fixed_regex(std::string_view pattern, const RegexOptions& options) {
  return Pcre2Regex::compile(pattern, options).value_or(Pcre2Regex());
}

Pcre2Matcher::Pcre2Matcher(const Pcre2Regex& regex) : code_(regex.code_) {
  if (code_ != nullptr) data_ = pcre2_match_data_create_from_pattern(code_->code, nullptr);
}

Pcre2Matcher::~Pcre2Matcher() {
  if (data_ != nullptr) pcre2_match_data_free(static_cast<pcre2_match_data*>(data_));
}

std::optional<RegexMatch> Pcre2Matcher::find(std::string_view subject, std::size_t offset) {
  hit_limit_ = false;
  if (code_ == nullptr || data_ == nullptr || offset > subject.size()) return std::nullopt;
  auto* data = static_cast<pcre2_match_data*>(data_);
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0,
                       data, code_->context);
  if (rc < 0) {
    hit_limit_ = rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
                 rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT;
    return std::nullopt;
  }
  PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  return RegexMatch{static_cast<std::size_t>(ovector[0]), static_cast<std::size_t>(ovector[1])};
}

}  // namespace mossvane
