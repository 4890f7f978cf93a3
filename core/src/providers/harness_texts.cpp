/*
 * Classifies messages for the operator's history by variant and, for user messages, by how their
 * text opens.
 */
#include "providers/harness_texts.hpp"

#include "base/utf8.hpp"

namespace mossvane {

bool is_harness_user_text(std::string_view text) {
  std::string_view rest = trim_unicode_start(text);
  return rest.starts_with(kHarnessWrapUpPrefix) || rest.starts_with(kHarnessMissionPrefix);
}

bool is_operator_visible_message(const ApiMessage& message) {
  if (message.get_if<api_message::System>() != nullptr) return false;
  if (const auto* user = message.get_if<api_message::User>()) return !is_harness_user_text(user->text);
  // Assistant and tool messages, for instance, land here.
  return true;
}

}  // namespace mossvane
