#include "memory/brain_file.hpp"

namespace mossvane::brain_file {

Error refuse_to_replace(const std::filesystem::path& path, const Error& cause) {
  return Error{cause.code, "refusing to replace " + path.filename().string() +
                               ", which cannot be read (repair or remove it first): " + cause.text()};
}

}  // namespace mossvane::brain_file
