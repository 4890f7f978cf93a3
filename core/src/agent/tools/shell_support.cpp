#include "agent/tools/shell_support.hpp"

#include <memory>
#include <system_error>

#include "agent/tools/shell_regex.hpp"
#include "base/utf8.hpp"

namespace mossvane::shell_detail {

bool is_unicode_space(char32_t cp) { return is_unicode_white_space(cp); }

namespace {

// Calls `on_char(start, end, is_space)` for each character; an ill-formed
// byte sequence counts as one non-space character.
template <class F>
void for_each_char(std::string_view text, F&& on_char) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto cp = utf8_decode_next(text, pos);
    on_char(start, pos, cp.has_value() && is_unicode_space(*cp));
  }
}

}  // namespace

std::vector<std::string_view> split_unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for_each_char(text, [&](std::size_t start, std::size_t, bool space) {
    if (space) {
      if (word_start != std::string_view::npos) {
        words.push_back(text.substr(word_start, start - word_start));
        word_start = std::string_view::npos;
      }
    } else if (word_start == std::string_view::npos) {
      word_start = start;
    }
  });
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::string_view trim_unicode(std::string_view text) { return mossvane::trim_unicode(text); }

std::string remove_unicode_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](std::size_t start, std::size_t end, bool space) {
    if (!space) out.append(text.substr(start, end - start));
  });
  return out;
}

std::string collapse_unicode_space(std::string_view text) {
  std::string out;
  for (const auto word : split_unicode_words(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ea, eb;
  const auto ca = std::filesystem::canonical(a, ea);
  const auto cb = std::filesystem::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a == b;
}

std::string path_key(const std::filesystem::path& p) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(p, ec);
  if (!ec) return canonical.string();
  auto absolute = std::filesystem::absolute(p, ec);
  return (ec ? p : absolute).lexically_normal().string();
}

namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

struct TokenPatterns {
  std::vector<std::unique_ptr<ToolRegex>> tokens;
  ToolRegex assignment{
      R"((?im)^(\s*[A-Za-z0-9_]*(?:KEY|SECRET|TOKEN|PASSWORD|PASSWD|PASSPHRASE)[A-Za-z0-9_]*\s*[:=]\s*)["']?[^\s"'#]{6,})"};
  TokenPatterns() {
    const char* patterns[] = {
        R"((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----)",
        R"(AKIA[A-Z0-9]{16})",
        R"(sk-ant-[A-Za-z0-9_\-]{20,})",
        R"(sk-[A-Za-z0-9]{20,})",
        R"(xai-[A-Za-z0-9]{20,})",
        R"(gh[pousr]_[A-Za-z0-9]{20,})",
        R"(github_pat_[A-Za-z0-9_]{20,})",
        R"(AIza[0-9A-Za-z_\-]{35})",
        R"(xox[baprs]-[A-Za-z0-9\-]{10,})",
        R"(glpat-[A-Za-z0-9_\-]{20,})",
        R"((?i)bearer\s+[A-Za-z0-9._\-]{20,})",
    };
    for (const char* p : patterns) tokens.push_back(std::make_unique<ToolRegex>(p));
  }
};

const TokenPatterns& token_patterns() {
  static const TokenPatterns patterns;
  return patterns;
}

}  // namespace

std::string redact(std::string_view text) {
  const auto& patterns = token_patterns();
  std::string out(text);
  for (const auto& re : patterns.tokens) out = re->replace_all(out, kRedacted);
  const std::string stage1 = out;
  return patterns.assignment.replace_all(stage1, [&stage1](const RegexMatch& m) {
    return std::string(m.group(stage1, 1)) + std::string(kRedacted);
  });
}

}  // namespace mossvane::shell_detail
