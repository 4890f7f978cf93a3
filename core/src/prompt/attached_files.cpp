/*
 * Appends one element per file to the preamble, in list order.
 */
#include "prompt/attached_files.hpp"

namespace mossvane::prompt {

namespace {

// Works in one pass over the input, so the "&" of an inserted entity is not escaped again. Bytes
// of multi-byte characters fall to the default branch and are copied as they are.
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

}  // namespace mossvane::prompt
