// The command palette's state and its per-frame rules, without drawing:
// opening in command or file mode (and the same shortcut closing it), the
// keys the window shell hands over while it is open, the visible list
// (commands filtered by a substring of their category and label; files
// ranked by `rank_palette_files`), the highlight, the choice, the rows the
// view lays out and the file mode's status line.
//
// Interface thread only. Nothing here fails; an empty list is shown empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_palette/palette_action.hpp"
#include "file_index/file_index.hpp"
#include "platform/frame_input.hpp"

namespace mossvane {

inline constexpr float kPaletteMaxWidth = 560;
inline constexpr float kPaletteSideMargin = 40;
inline constexpr float kPaletteTopOffset = 38;
inline constexpr float kPaletteListMaxHeight = 360;
inline constexpr std::size_t kPaletteMaxRows = 500;
inline constexpr float kCommandRowHeight = 30;
inline constexpr float kFileRowHeight = 32;
inline constexpr float kSectionRowHeight = 18;

inline constexpr const char* kRecentSection = "recently opened";
inline constexpr const char* kFilesSection = "file results";

// One selectable line of the list.
struct PaletteEntry {
  std::string label;
  std::string category;
  std::optional<std::string> file_name;  // file entries only
  std::string directory;
  std::string icon;  // one icon-font character; file entries only
  PaletteAction action;
  std::optional<std::string> shortcut;

  bool operator==(const PaletteEntry&) const = default;
};

// A row as the view lays it out: a section title, or an entry of the
// visible list (by its index there).
struct PaletteRow {
  enum class Kind : std::uint8_t { Section, Entry };
  Kind kind = Kind::Entry;
  std::string title;      // Section
  std::size_t index = 0;  // Entry
  const PaletteEntry* entry = nullptr;
};

// What a file ranking depends on.
struct PaletteRankKey {
  std::string query;
  std::vector<std::string> recent_files;
  std::uint64_t index_version = 0;
  bool operator==(const PaletteRankKey&) const = default;
};

// The presses of Up, Down, Enter and Escape (without modifiers) that the
// window shell kept from the toolkit while the palette was open: Escape
// would revert the query box, the arrows would move its caret.
struct PaletteKeyCounts {
  unsigned up = 0;
  unsigned down = 0;
  unsigned enter = 0;
  unsigned escape = 0;
};

// The recent files matched to the index once per opening: for each recent
// path the index entry it names (links resolved), or none.
struct PaletteRecentMatch {
  std::vector<std::optional<std::size_t>> entry_of_recent;
  std::vector<bool> entry_is_recent;  // by index entry
  // The entries are in byte order of their paths (the index keeps them so).
  bool sorted_by_path = false;
};

struct PaletteState {
  bool open = false;
  bool file_mode = false;
  std::string query;
  std::size_t selected = 0;
  // Copies taken when the file finder opened.
  FileIndexEntries files;
  std::vector<std::string> recent_files;  // most recent first
  std::uint64_t index_version = 0;
  bool index_busy = false;
  std::optional<std::string> index_error;
  std::vector<PaletteEntry> file_entries;
  std::optional<PaletteRankKey> rank_key;
  std::optional<PaletteRecentMatch> recent_match;
  // The entries the last normalised query matched: a query typed on from
  // it can only match among them.
  std::optional<std::string> narrowing_query;
  std::vector<std::uint32_t> narrowing_matches;

  // Handed over by the window shell, taken by the next palette frame.
  PaletteKeyCounts keys;
  // Command mode's entries of this frame.
  std::vector<PaletteEntry> command_entries;
  // Opened in this frame: the press that opened it (the commands pill)
  // lies outside the box and must not close it again.
  bool just_opened = false;
  // The query box was active in the last frame (the view focuses it only
  // when it was not, so the box keeps its caret).
  bool box_active = false;
};

// What the file finder copies from the application when it opens.
struct PaletteIndexCopy {
  FileIndexEntries entries;
  std::vector<std::string> recent_files;  // most recent first
  std::uint64_t version = 0;
  bool busy = false;
  std::optional<std::string> error;
};

// Ctrl+Shift+P and the commands pill: closes the palette open in command
// mode, otherwise opens command mode with an empty query.
void toggle_command_palette(PaletteState& state);
// Ctrl+P: closes the palette open in file mode, otherwise opens file mode
// with the copies and an empty query (ranking starts afresh).
void toggle_file_finder(PaletteState& state, PaletteIndexCopy copy);

// The window shell's half: while the palette is open, counts a press of Up,
// Down, Enter or Escape without modifiers and answers true (the toolkit
// must not see it); false for any other key, or while the palette is closed.
bool take_palette_key(PaletteState& state, InputKey key, const InputMods& mods);

// One frame's logic before drawing. Takes the handed-over keys; Escape
// closes (`closed`). Otherwise builds the visible list, moves the highlight
// (several presses of a key count as one step) and takes Enter's choice.
struct PaletteStep {
  bool closed = false;
  const std::vector<PaletteEntry>* visible = nullptr;
  std::optional<PaletteAction> chosen;
};
PaletteStep begin_palette_frame(PaletteState& state, const std::vector<PaletteAction>& commands);

// After drawing: a click on a row replaces Enter's choice; a press outside
// the palette closes it; a choice closes it. The chosen action, if any.
std::optional<PaletteAction> finish_palette_frame(PaletteState& state, std::optional<PaletteAction> chosen,
                                                  std::optional<std::size_t> clicked_row_entry,
                                                  bool pressed_outside);

// The command list as entries.
std::vector<PaletteEntry> command_entries(const std::vector<PaletteAction>& commands);
// The entries whose "category label", lower-cased (full Unicode), contains
// the lower-cased query; all for an empty query; in list order.
std::vector<PaletteEntry> filter_commands(const std::vector<PaletteEntry>& entries, const std::string& query);

// The rows: in file mode a section title before the first entry and each
// change of category; at most kPaletteMaxRows rows.
std::vector<PaletteRow> palette_rows(const std::vector<PaletteEntry>& visible, bool file_mode);

// File mode's one status line, if any.
std::optional<std::string> palette_status_line(const PaletteState& state);

}  // namespace mossvane
