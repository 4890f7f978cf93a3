#include "base/path_identity.hpp"

#include <system_error>
#include <vector>

#include "base/utf8.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// The components that decide path identity: empty ones (doubled or trailing
// separators) never count, and "." counts only as the very first component.
std::vector<std::string> identity_components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string& text = part.native();
    if (text.empty()) continue;
    if (text == "." && !out.empty()) continue;
    out.push_back(text);
  }
  return out;
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ea;
  std::error_code eb;
  fs::path ca = fs::canonical(a, ea);
  fs::path cb = fs::canonical(b, eb);
  if (!ea && !eb) return identity_components(ca) == identity_components(cb);
  return identity_components(a) == identity_components(b);
}

std::optional<std::string> normal_component_text(const fs::path& component) {
  const std::string& text = component.native();
  if (text.empty() || text == "." || text == "..") return std::nullopt;
  // A root, or anything that is not a single name.
  if (text.find('/') != std::string::npos) return std::nullopt;
  return utf8_sanitize(text);
}

bool is_single_path_component(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return utf8_is_valid(name);
}

}  // namespace mossvane
