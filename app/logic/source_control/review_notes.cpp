#include "source_control/review_notes.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace mossvane {

namespace {

std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

const char* side_word(bool staged) { return staged ? "staged" : "worktree"; }

}  // namespace

std::string file_note_key(bool staged, std::string_view path) {
  return std::string(side_word(staged)) + "\t" + std::string(path);
}

std::string hunk_note_key(bool staged, std::string_view path, std::string_view header) {
  return file_note_key(staged, path) + "\t" + std::string(header);
}

ParsedFileNoteKey parse_file_note_key(std::string_view key) {
  const auto tab = key.find('\t');
  if (tab == std::string_view::npos) return {false, std::string(key)};
  return {key.substr(0, tab) == "staged", std::string(key.substr(tab + 1))};
}

std::optional<ParsedHunkNoteKey> parse_hunk_note_key(std::string_view key) {
  const auto first = key.find('\t');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = key.find('\t', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return ParsedHunkNoteKey{key.substr(0, first) == "staged", std::string(key.substr(first + 1, second - first - 1)),
                           std::string(key.substr(second + 1))};
}

bool note_counts(const ReviewNote& note) {
  return note.mark != ReviewMark::Commented || !trimmed(note.comment).empty();
}

std::size_t counted_notes(const SourceControlState& state) {
  std::size_t n = 0;
  for (const auto* notes : {&state.file_review_notes, &state.hunk_review_notes})
    for (const auto& [key, note] : *notes) n += note_counts(note) ? 1 : 0;
  return n;
}

void toggle_review_mark(ReviewNote& note, ReviewMark mark) {
  note.mark = note.mark == mark ? ReviewMark::Commented : mark;
}

const char* review_mark_word(ReviewMark mark) {
  switch (mark) {
    case ReviewMark::Approved:
      return "approved";
    case ReviewMark::Rejected:
      return "rejected";
    case ReviewMark::Commented:
      break;
  }
  return "commented";
}

std::vector<std::pair<std::string, ReviewNote>> sorted_review_notes(const std::map<std::string, ReviewNote>& notes) {
  // std::map<std::string> already orders byte-wise.
  return {notes.begin(), notes.end()};
}

bool snapshot_has_path(const GitStatusSnapshot& snapshot, std::string_view path) {
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked, &snapshot.conflicted})
    for (const GitStatusEntry& e : *list)
      if (e.path == path) return true;
  return false;
}

std::pair<std::uint64_t, std::uint64_t> known_line_stats(const GitStatusSnapshot& snapshot) {
  std::pair<std::uint64_t, std::uint64_t> out{0, 0};
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.conflicted}) {
    for (const GitStatusEntry& e : *list) {
      if (!e.additions || !e.deletions) continue;
      out.first += *e.additions;
      out.second += *e.deletions;
    }
  }
  return out;
}

std::string escape_prompt_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::vector<std::string> format_review_note_lines(const std::map<std::string, ReviewNote>& file_notes,
                                                  const std::map<std::string, ReviewNote>& hunk_notes,
                                                  const GitStatusSnapshot& snapshot) {
  std::vector<std::string> lines;
  auto comment = [&](const ReviewNote& note) {
    const std::string c = trimmed(note.comment);
    if (!c.empty()) lines.push_back("  Comment: " + c);
  };
  for (const auto& [key, note] : sorted_review_notes(file_notes)) {
    if (!note_counts(note)) continue;
    const ParsedFileNoteKey k = parse_file_note_key(key);
    if (!snapshot_has_path(snapshot, k.path)) continue;
    lines.push_back(fmt::format("- File `{}` ({}): {}", escape_prompt_text(k.path),
                                k.staged ? "staged" : "working tree", review_mark_word(note.mark)));
    comment(note);
  }
  for (const auto& [key, note] : sorted_review_notes(hunk_notes)) {
    if (!note_counts(note)) continue;
    const std::optional<ParsedHunkNoteKey> k = parse_hunk_note_key(key);
    if (!k || !snapshot_has_path(snapshot, k->path)) continue;
    lines.push_back(fmt::format("- Hunk `{}` ({}) `{}`: {}", escape_prompt_text(k->path),
                                k->staged ? "staged" : "working tree", escape_prompt_text(k->header),
                                review_mark_word(note.mark)));
    comment(note);
  }
  return lines;
}

void send_review_notes(SourceControlState& state) {
  std::string prompt =
      "Operator review context from the Source Control cockpit. Treat this as precise feedback on the current "
      "working tree. Address rejected items and comments; preserve approved items unless later changes require "
      "otherwise.\n";
  if (!state.linked_mission_run_ids.empty()) {
    std::string ids;
    for (const std::string& id : state.linked_mission_run_ids) ids += (ids.empty() ? "" : ", ") + escape_prompt_text(id);
    prompt += "\nLinked mission/run ids: " + ids + "\n";
  }
  const std::vector<std::string> lines =
      state.status ? format_review_note_lines(state.file_review_notes, state.hunk_review_notes, *state.status)
                   : std::vector<std::string>{};
  if (lines.empty()) {
    state.pending_agent_request.reset();
    return;
  }
  prompt += "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) prompt += (i ? "\n" : "") + lines[i];
  prompt +=
      "\n\nPlease respond by making the requested code changes or explaining why a requested change is "
      "unsafe/impossible.";
  state.pending_agent_request = ScmAgentRequest{"Review feedback", std::move(prompt)};
}

}  // namespace mossvane
