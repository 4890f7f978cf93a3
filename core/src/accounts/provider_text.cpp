#include "accounts/provider_text.hpp"

namespace mossvane::provider_text {

std::string_view trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace mossvane::provider_text
