#define PCRE2_CODE_UNIT_WIDTH 8
#include "base/regex_scan.hpp"

#include <pcre2.h>

#include <string>

namespace mossvane {

struct ScanMatcher::State {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_match_data* data = nullptr;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (data != nullptr) pcre2_match_data_free(data);
    if (context != nullptr) pcre2_match_context_free(context);
    if (code != nullptr) pcre2_code_free(code);
  }
};

ScanMatcher::ScanMatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScanMatcher::ScanMatcher(ScanMatcher&&) noexcept = default;
ScanMatcher& ScanMatcher::operator=(ScanMatcher&&) noexcept = default;
ScanMatcher::~ScanMatcher() = default;

Result<ScanMatcher> ScanMatcher::compile(std::string_view pattern, const RegexOptions& options) {
  // The flags of `Pcre2Regex::compile`: UTF with Unicode properties, and
  // matching around invalid UTF-8 rather than failing the subject.
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.dollar_end_only) flags |= PCRE2_DOLLAR_ENDONLY;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  auto state = std::make_unique<State>();
  state->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                              &error_code, &error_offset, nullptr);
  if (state->code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof(buffer));
    return fail_text(std::string(reinterpret_cast<const char*>(buffer)) + " at offset " +
                     std::to_string(error_offset));
  }
  (void)pcre2_jit_compile(state->code, PCRE2_JIT_COMPLETE);
  state->context = pcre2_match_context_create(nullptr);
  if (state->context != nullptr) {
    pcre2_set_match_limit(state->context, options.match_limit);
    pcre2_set_depth_limit(state->context, options.depth_limit);
  }
  state->data = pcre2_match_data_create_from_pattern(state->code, nullptr);
  if (state->data == nullptr) return fail_text("could not allocate match data");
  return ScanMatcher(std::move(state));
}

std::optional<RegexMatch> ScanMatcher::find(std::string_view subject, std::size_t offset) {
  hit_limit_ = false;
  if (!state_ || offset > subject.size()) return std::nullopt;
  const int rc = pcre2_match(state_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             offset, 0, state_->data, state_->context);
  if (rc < 0) {
    hit_limit_ = rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
                 rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT;
    return std::nullopt;
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(state_->data);
  return RegexMatch{static_cast<std::size_t>(ovector[0]), static_cast<std::size_t>(ovector[1])};
}

}  // namespace mossvane
