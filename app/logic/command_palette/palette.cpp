/*
 * Holds the palette's behaviour apart from its drawing, as functions over one `PaletteState` that
 * serves both the command list and the file finder. Key presses are counted by `take_palette_key`
 * as they arrive and used up by the next `begin_palette_frame`, which brings the visible list up
 * to date, moves the selection and reports a choice made with Enter. The caller passes that choice
 * to `finish_palette_frame` together with the mouse input and gets back the action to run. The
 * step points into the state's own entry vectors, so it must not be kept past the next frame.
 */
#include "command_palette/palette.hpp"

#include <utility>

#include "base/unicode.hpp"
#include "command_palette/file_rank.hpp"

namespace mossvane {

void toggle_command_palette(PaletteState& state) {
  // Closes only when the commands are what is showing; from the file finder the same call switches
  // over to them.
  if (state.open && !state.file_mode) {
    state.open = false;
    return;
  }
  state.file_mode = false;
  state.query.clear();
  state.selected = 0;
  state.open = true;
  state.just_opened = true;
}

void toggle_file_finder(PaletteState& state, PaletteIndexCopy copy) {
  // Closing ignores the copy, so the index held in the state is replaced only on opening.
  if (state.open && state.file_mode) {
    state.open = false;
    return;
  }
  state.open = true;
  state.file_mode = true;
  state.files = std::move(copy.entries);
  state.recent_files = std::move(copy.recent_files);
  state.index_version = copy.version;
  state.index_busy = copy.busy;
  state.index_error = std::move(copy.error);
  // What was worked out for the old index has to go with it: the recent match and the narrowing
  // matches are positions in the old list.
  state.file_entries.clear();
  state.rank_key.reset();
  state.recent_match.reset();
  state.narrowing_query.reset();
  state.narrowing_matches.clear();
  state.query.clear();
  state.selected = 0;
  state.just_opened = true;
}

bool take_palette_key(PaletteState& state, InputKey key, const InputMods& mods) {
  // Returning false leaves the key to the caller, so a combination such as Ctrl+Enter is not
  // swallowed.
  if (!state.open || !mods.none()) return false;
  switch (key) {
    case InputKey::Up:
      ++state.keys.up;
      return true;
    case InputKey::Down:
      ++state.keys.down;
      return true;
    case InputKey::Enter:
      ++state.keys.enter;
      return true;
    case InputKey::Escape:
      ++state.keys.escape;
      return true;
    default:
      return false;
  }
}

std::vector<PaletteEntry> command_entries(const std::vector<PaletteAction>& commands) {
  std::vector<PaletteEntry> entries;
  entries.reserve(commands.size());
  for (const PaletteAction& a : commands) {
    PaletteEntry e;
    e.label = palette_action_label(a);
    e.category = palette_action_category(a);
    e.shortcut = palette_action_shortcut(a);
    e.action = a;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<PaletteEntry> filter_commands(const std::vector<PaletteEntry>& entries,
                                          const std::string& query) {
  const std::string q = unicode_lower(query);
  if (q.empty()) return entries;
  std::vector<PaletteEntry> visible;
  for (const PaletteEntry& e : entries) {
    // Category and label are searched as one text, so a query may span both: `git cl` finds a
    // category `Git` with a label `Clone`. The query is not trimmed, and its spaces count.
    if (unicode_lower(e.category + " " + e.label).find(q) != std::string::npos) visible.push_back(e);
  }
  return visible;
}

PaletteStep begin_palette_frame(PaletteState& state, const std::vector<PaletteAction>& commands) {
  PaletteStep step;
  // Taken before the check for a closed palette, so leftover presses are dropped instead of acting
  // on the next opening.
  const PaletteKeyCounts keys = std::exchange(state.keys, PaletteKeyCounts{});
  if (!state.open) {
    step.closed = true;
    return step;
  }
  // Escape wins over an Enter counted in the same frame.
  if (keys.escape > 0) {
    state.open = false;
    step.closed = true;
    return step;
  }
  if (state.file_mode) {
    rank_palette_files(state);
    step.visible = &state.file_entries;
  } else {
    state.command_entries = filter_commands(command_entries(commands), state.query);
    step.visible = &state.command_entries;
  }
  const std::size_t n = step.visible->size();
  if (n == 0) {
    state.selected = 0;
    return step;
  }
  // Several presses within one frame move one step. The selection wraps: with 3 entries, down from
  // 2 gives 0 and up from 0 gives (0 + 3 - 1) % 3 = 2.
  if (keys.down > 0) state.selected = (state.selected + 1) % n;
  if (keys.up > 0) state.selected = (state.selected + n - 1) % n;
  // Matters when no arrow was pressed and the list has shrunk: selection 7 in a list of 3 becomes
  // 2.
  if (state.selected > n - 1) state.selected = n - 1;
  // Read after the move, so an arrow and Enter in one frame choose the entry just reached.
  if (keys.enter > 0) step.chosen = (*step.visible)[state.selected].action;
  return step;
}

std::optional<PaletteAction> finish_palette_frame(PaletteState& state, std::optional<PaletteAction> chosen,
                                                  std::optional<std::size_t> clicked_row_entry,
                                                  bool pressed_outside) {
  if (clicked_row_entry) {
    const std::vector<PaletteEntry>& visible = state.file_mode ? state.file_entries : state.command_entries;
    // A click replaces a choice made with Enter; an index past the end leaves that choice as it
    // was.
    if (*clicked_row_entry < visible.size()) chosen = visible[*clicked_row_entry].action;
  }
  // In the frame that opened the palette a press outside is ignored, so the click that opened it
  // cannot close it at once.
  if (pressed_outside && !state.just_opened) state.open = false;
  state.just_opened = false;
  if (chosen) state.open = false;
  return chosen;
}

std::vector<PaletteRow> palette_rows(const std::vector<PaletteEntry>& visible, bool file_mode) {
  std::vector<PaletteRow> rows;
  const std::string* previous = nullptr;
  // The limit counts section headings as well as entries. Rows point into `visible`, which must
  // outlive them and stay unchanged.
  for (std::size_t i = 0; i < visible.size() && rows.size() < kPaletteMaxRows; ++i) {
    const PaletteEntry& e = visible[i];
    if (file_mode && (!previous || *previous != e.category)) {
      rows.push_back(PaletteRow{PaletteRow::Kind::Section, e.category, 0, nullptr});
      if (rows.size() >= kPaletteMaxRows) break;
    }
    previous = &e.category;
    // The row carries its index in `visible`, which differs from its row number once a heading has
    // been added: under the first heading, row 1 is entry 0.
    rows.push_back(PaletteRow{PaletteRow::Kind::Entry, {}, i, &e});
  }
  return rows;
}

std::optional<std::string> palette_status_line(const PaletteState& state) {
  if (!state.file_mode) return std::nullopt;
  // The order matters: while indexing runs or after it failed, an empty list does not mean there
  // are no tracked files.
  if (state.index_busy) return std::string("Indexing Git-tracked files\xE2\x80\xA6");
  if (state.index_error) return "No Git file index: " + *state.index_error;
  if (entries_of(state.files).empty()) return std::string("No Git-tracked files found.");
  return std::nullopt;
}

}  // namespace mossvane
