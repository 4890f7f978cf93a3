// PCRE2 behind a small value type.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "agent/tools/regex.hpp"

#include <pcre2.h>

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
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.dollar_end_only) flags |= PCRE2_DOLLAR_ENDONLY;
  if (options.multiline) flags |= PCRE2_MULTILINE;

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

std::optional<std::vector<std::optional<RegexMatch>>> Pcre2Regex::captures(std::string_view subject,
                                                                           std::size_t offset) const {
  if (code_ == nullptr || offset > subject.size()) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (data == nullptr) return std::nullopt;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0,
                       data, code_->context);
  std::optional<std::vector<std::optional<RegexMatch>>> result;
  if (rc >= 0) {
    const std::uint32_t pairs = pcre2_get_ovector_count(data);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    std::vector<std::optional<RegexMatch>> groups;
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

Pcre2Matcher::Pcre2Matcher(const Pcre2Regex& regex) : code_(regex.code_) {
  if (code_ != nullptr) data_ = pcre2_match_data_create_from_pattern(code_->code, nullptr);
}

Pcre2Matcher::~Pcre2Matcher() {
  if (data_ != nullptr) pcre2_match_data_free(static_cast<pcre2_match_data*>(data_));
}

std::optional<RegexMatch> Pcre2Matcher::find(std::string_view subject, std::size_t offset) {
  if (code_ == nullptr || data_ == nullptr || offset > subject.size()) return std::nullopt;
  auto* data = static_cast<pcre2_match_data*>(data_);
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0,
                       data, code_->context);
  if (rc < 0) return std::nullopt;
  PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  return RegexMatch{static_cast<std::size_t>(ovector[0]), static_cast<std::size_t>(ovector[1])};
}

}  // namespace mossvane
