#include "memory/brain_file.hpp"

#include "fs_atomic.hpp"
#include "memory/store.hpp"

namespace mossvane::brain_file {

Result<std::optional<std::string>> read_if_present(const std::filesystem::path& path) {
  auto text = read_text_with_retry(path);
  if (!text) {
    if (is_not_found(text.error())) return std::optional<std::string>();
    return text.error();
  }
  return std::optional<std::string>(std::move(*text));
}

Error refuse_to_replace(const std::filesystem::path& path, const Error& cause) {
  return Error{cause.code, "refusing to replace " + path.filename().string() +
                               ", which cannot be read (repair or remove it first): " + cause.text()};
}

}  // namespace mossvane::brain_file
