#include "agent/tools/shell_regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace mossvane::shell_detail {

namespace {

// Generous for the tools' short patterns, small enough that a hostile page
// or command line cannot keep a worker busy for long.
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;

pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

struct MatchContext {
  pcre2_match_context* ctx = pcre2_match_context_create(nullptr);
  MatchContext() {
    if (ctx != nullptr) {
      pcre2_set_match_limit(ctx, kMatchLimit);
      pcre2_set_depth_limit(ctx, kDepthLimit);
    }
  }
  ~MatchContext() { pcre2_match_context_free(ctx); }
};

const MatchContext& match_context() {
  static const MatchContext ctx;
  return ctx;
}

}  // namespace

std::string_view RegexMatch::group(std::string_view subject, std::size_t i) const {
  if (!has_group(i)) return {};
  const auto [a, b] = *spans[i];
  return subject.substr(a, b - a);
}

ToolRegex::ToolRegex(std::string_view pattern, std::uint32_t extra_options) {
  int err = 0;
  PCRE2_SIZE err_offset = 0;
  const std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | extra_options;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &err, &err_offset, nullptr);
  if (code != nullptr) {
    // Without JIT the interpreter runs the same pattern, only slower.
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  }
  code_ = code;
}

ToolRegex::~ToolRegex() { pcre2_code_free(as_code(code_)); }

std::optional<RegexMatch> ToolRegex::find(std::string_view subject, std::size_t offset) const {
  if (code_ == nullptr || offset > subject.size()) return std::nullopt;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(as_code(code_), nullptr);
  if (md == nullptr) return std::nullopt;
  const int rc = pcre2_match(as_code(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             offset, 0, md, match_context().ctx);
  std::optional<RegexMatch> out;
  // Errors (a limit hit among them) count as no match.
  if (rc > 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    const std::uint32_t pairs = pcre2_get_ovector_count(md);
    RegexMatch m;
    m.spans.resize(pairs);
    for (std::uint32_t i = 0; i < pairs; ++i) {
      if (i < static_cast<std::uint32_t>(rc) && ov[2 * i] != PCRE2_UNSET) {
        m.spans[i] =
            std::make_pair(static_cast<std::size_t>(ov[2 * i]), static_cast<std::size_t>(ov[2 * i + 1]));
      }
    }
    out = std::move(m);
  }
  pcre2_match_data_free(md);
  return out;
}

std::vector<RegexMatch> ToolRegex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    auto m = find(subject, pos);
    if (!m) break;
    const std::size_t start = m->start();
    const std::size_t end = m->end();
    out.push_back(std::move(*m));
    if (end > start) {
      pos = end;
    } else {
      // An empty match: step over one whole character.
      pos = end + 1;
      while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) ++pos;
    }
  }
  return out;
}

std::string ToolRegex::replace_all(std::string_view subject,
                                   const std::function<std::string(const RegexMatch&)>& replacement) const {
  std::string out;
  out.reserve(subject.size());
  std::size_t last = 0;
  for (const auto& m : find_all(subject)) {
    out.append(subject.substr(last, m.start() - last));
    out.append(replacement(m));
    last = m.end();
  }
  out.append(subject.substr(last));
  return out;
}

std::string ToolRegex::replace_all(std::string_view subject, std::string_view replacement) const {
  return replace_all(subject, [replacement](const RegexMatch&) { return std::string(replacement); });
}

}  // namespace mossvane::shell_detail

static_assert(mossvane::shell_detail::kRegexDollarEndOnly == PCRE2_DOLLAR_ENDONLY);
