/*
 * Keeps the agent's notes as one Markdown file: the writer trims and shortens the text, then
 * replaces or removes the file under the brain write lock, while the reader takes no lock of its
 * own and turns a failed read into empty text.
 */
#include "memory/agent_notes.hpp"

#include "base/utf8.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

fs::path agent_notes_path(const fs::path& root) { return brain_dir(root) / "agent-notes.md"; }

std::string read_working_notes(const fs::path& root) {
  auto text = read_text_with_retry(agent_notes_path(root));
  return text ? std::move(text).value() : std::string();
}

std::string agent_notes_content(std::string_view notes) {
  const std::string_view trimmed = trim_unicode(notes);
  if (trimmed.size() <= kAgentNotesMaxBytes) return std::string(trimmed);
  // The mark is added on top of the limit, so the stored text can exceed 4,096 bytes. A three-byte
  // character that starts at offset 4,095 is dropped whole.
  std::string content(trimmed.substr(0, utf8_floor_boundary(trimmed, kAgentNotesMaxBytes)));
  content += '\n';
  content += kAgentNotesTruncated;
  return content;
}

Status set_agent_notes(const fs::path& root, std::string_view notes) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  if (Status made = ensure_brain_dir(root); !made) return made;
  const std::string content = agent_notes_content(notes);
  if (content.empty()) {
    std::error_code ignored;
    fs::remove(agent_notes_path(root), ignored);
    return ok();
  }
  return write_file_atomic(agent_notes_path(root), content);
}

}  // namespace mossvane
