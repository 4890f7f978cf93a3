#include "prompt/attached_files.hpp"

#include <fstream>

#include "base/utf8.hpp"

namespace mossvane::prompt {

namespace fs = std::filesystem;

namespace {

std::string escape_path(std::string_view path) {
  std::string out;
  for (char c : path) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool lies_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

std::string render_attached_files_context(const std::vector<AttachedFile>& files) {
  if (files.empty()) return {};
  std::string out(kAttachedFilesPreamble);
  for (const AttachedFile& file : files) {
    out += "\n<attached_file path=\"";
    out += escape_path(file.path);
    out += "\">\n";
    out += file.contents;
    if (file.truncated) out += "\n\u2026[truncated]";
    out += "\n</attached_file>\n";
  }
  return out;
}

Result<AttachedFile> read_attached_file(const fs::path& workspace_root, const fs::path& path,
                                        std::size_t max_bytes) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(workspace_root, ec);
  if (ec) return errno_error(ec.value(), "Cannot open the workspace " + workspace_root.string());
  const fs::path joined = path.is_absolute() ? path : workspace_root / path;
  const fs::path real = fs::weakly_canonical(joined, ec);
  if (ec || !lies_within(real, root) || real == root)
    return make_error(std::errc::permission_denied,
                      "Refused: " + path.string() + " is not a file inside the workspace.");
  if (!fs::is_regular_file(real, ec))
    return make_error(std::errc::invalid_argument, "Refused: " + path.string() + " is not a regular file.");
  std::ifstream in(real, std::ios::binary);
  if (!in) return make_error(std::errc::io_error, "Cannot read " + path.string() + ".");
  std::string bytes(max_bytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return make_error(std::errc::io_error, "Cannot read " + path.string() + ".");
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  AttachedFile file;
  file.path = real.lexically_relative(root).generic_string();
  file.truncated = bytes.size() > max_bytes;
  if (file.truncated) bytes.resize(utf8_floor_boundary(bytes, max_bytes));
  file.contents = utf8_sanitize(bytes);
  return file;
}

}  // namespace mossvane::prompt
