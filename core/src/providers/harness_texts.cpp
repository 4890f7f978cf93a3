#include "providers/harness_texts.hpp"

#include "base/text_util.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

std::string_view trim_start(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    auto c = utf8_decode_next(text, pos);
    if (!c || !memory_text::is_unicode_space(*c)) break;
    begin = pos;
  }
  return text.substr(begin);
}

}  // namespace

bool is_harness_user_text(std::string_view text) {
  std::string_view rest = trim_start(text);
  return rest.starts_with(kHarnessWrapUpPrefix) || rest.starts_with(kHarnessMissionPrefix);
}

bool is_operator_visible_message(const ApiMessage& message) {
  if (message.get_if<api_message::System>() != nullptr) return false;
  if (const auto* user = message.get_if<api_message::User>()) return !is_harness_user_text(user->text);
  return true;
}

}  // namespace mossvane
