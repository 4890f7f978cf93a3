#include "base/toml_text.hpp"

#include <cstdio>
#include <vector>

#include <fmt/format.h>

namespace mossvane {

void append_toml_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string toml_string(std::string_view s) {
  std::string out;
  append_toml_string(out, s);
  return out;
}

namespace {

constexpr std::string_view kBasicRun = R"(""")";
constexpr std::string_view kLiteralRun = "'''";

// Walks the text as TOML's lexer would for what matters here: strings and
// comments are skipped, keys counted part by part, brackets of values and
// headers counted as levels.
class TomlShape {
 public:
  explicit TomlShape(std::string_view text) : text_(text) {}

  Status run() {
    if (text_.size() > kTomlMaxBytes) {
      return fail_text(fmt::format("TOML file is larger than {} bytes", kTomlMaxBytes));
    }
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
        // A new line at the top starts a key or a header.
        if (stack_.empty()) start_key();
        continue;
      }
      if (c == '#') {
        while (i_ < text_.size() && text_[i_] != '\n') ++i_;
        continue;
      }
      if (c == '"' || c == '\'') {
        skip_string(c);
        continue;
      }
      if (in_key_ && c == '.') {
        ++key_parts_;
        if (!fits()) return too_deep();
        ++i_;
        continue;
      }
      if (in_key_ && !header_ && c == '=') {
        in_key_ = false;
        key_levels_ += key_parts_;
        ++i_;
        continue;
      }
      if (c == '[' && stack_.empty() && in_key_ && !header_ && key_parts_ == 1 && at_line_start()) {
        // A table header: its dotted parts are levels until the "]".
        header_ = true;
        ++i_;
        if (i_ < text_.size() && text_[i_] == '[') ++i_;
        continue;
      }
      if (c == ']' && header_) {
        header_ = false;
        in_key_ = false;
        ++i_;
        continue;
      }
      if (c == '[' || c == '{') {
        stack_.push_back(Open{c, key_levels_});
        in_key_ = false;
        if (!fits()) return too_deep();
        ++i_;
        if (c == '{') start_key();
        continue;
      }
      if ((c == ']' || c == '}') && !stack_.empty()) {
        key_levels_ = stack_.back().levels_before;
        stack_.pop_back();
        in_key_ = false;
        ++i_;
        continue;
      }
      if (c == ',' && !stack_.empty() && stack_.back().bracket == '{') {
        key_levels_ = stack_.back().levels_before;
        ++i_;
        start_key();
        continue;
      }
      ++i_;
    }
    return ok();
  }

 private:
  struct Open {
    char bracket;
    std::size_t levels_before;  // key parts and brackets outside this one
  };

  void start_key() {
    in_key_ = true;
    key_parts_ = 1;
    key_start_ = i_;
    if (stack_.empty()) key_levels_ = 0;
  }
  bool at_line_start() const {
    for (std::size_t j = key_start_; j < i_; ++j) {
      if (text_[j] != ' ' && text_[j] != '\t' && text_[j] != '\r') return false;
    }
    return true;
  }
  // Levels open at this place: brackets, the key parts that led to each,
  // and the parts of the key being read.
  std::size_t levels() const {
    std::size_t n = stack_.size() + key_levels_;
    if (in_key_) n += key_parts_;
    return n;
  }
  bool fits() const { return levels() <= kTomlMaxDepth; }
  Status too_deep() const {
    return fail_text(fmt::format("TOML nests deeper than {} levels at line {}", kTomlMaxDepth, line_));
  }

  void skip_string(char quote) {
    const std::string_view run = quote == '"' ? kBasicRun : kLiteralRun;
    const bool multi = text_.substr(i_, 3) == run;
    i_ += multi ? 3 : 1;
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '\\' && quote == '"') {
        if (i_ + 1 < text_.size() && text_[i_ + 1] == '\n') ++line_;
        i_ += 2;
        continue;
      }
      if (c == '\n') {
        if (!multi) return;  // left for the library to report
        ++line_;
      }
      if (c == quote && (!multi || text_.substr(i_, 3) == run)) {
        i_ += multi ? 3 : 1;
        // A closing run may hold up to two more quotes of the value itself.
        while (multi && i_ < text_.size() && text_[i_] == quote) ++i_;
        return;
      }
      ++i_;
    }
  }

  std::string_view text_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::vector<Open> stack_;
  bool in_key_ = true;
  bool header_ = false;
  std::size_t key_parts_ = 1;
  std::size_t key_start_ = 0;
  std::size_t key_levels_ = 0;
};

}  // namespace

Status check_toml_shape(std::string_view text) { return TomlShape(text).run(); }

}  // namespace mossvane
