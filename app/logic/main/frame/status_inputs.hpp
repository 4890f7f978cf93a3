// What the status bar shows about the work in front of the operator,
// gathered by the drawing pass just before the bar is drawn: the
// source-control summary and the editor's caret and language (the bar's
// colours are the chrome colours' pair). The bar's own rows (texts, colours, hover texts) are decided
// here too, so the drawing only paints them.
//
// Interface thread; pure functions over plain values. Never fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "git/status.hpp"
#include "settings/settings.hpp"
#include "theme/colour.hpp"

namespace mossvane {

struct ScmSummary {
  std::optional<std::string> branch;  // none: detached head
  std::uint64_t changed_files = 0;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool is_repo = false;
};

// The bar's summary of a status snapshot: its branch, the four change
// lists summed, ahead and behind; none before the first read.
std::optional<ScmSummary> scm_summary(const std::shared_ptr<const GitStatusSnapshot>& status);

struct LspStatusView {
  std::string text;    // "Completions, diagnostics, navigation, format", "Missing" or "Off"
  std::string detail;  // hover text
  bool enabled = false;
  bool found = false;
};

struct EditorSummary {
  std::string language;
  std::optional<LspStatusView> lsp_status;
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  std::uint64_t carets = 1;
  bool dirty = false;
};

struct StatusInputs {
  std::optional<ScmSummary> scm;
  std::optional<EditorSummary> editor;
};

// The language name of a file by its extension (ASCII case ignored):
// "Plain Text" without one, the upper-cased extension when unknown.
std::string language_for_path(std::string_view file_name);

struct CaretPosition {
  std::uint64_t line = 1;    // 1-based
  std::uint64_t column = 1;  // 1-based, in characters
};
// The caret at character index `caret` (limited to the text) of UTF-8 text.
CaretPosition caret_position(std::string_view text, std::uint64_t caret);

// ---- the bar's rows ---------------------------------------------------------

struct Chip {
  std::string text;
  Rgba colour;
  std::string hover;
};

// "No repo", "detached" or the branch name.
std::string branch_chip_text(const std::optional<ScmSummary>& scm);

// The down/up counts, shown when the workspace is a repository and either is
// not zero.
struct AheadBehind {
  std::uint32_t behind = 0;
  std::uint32_t ahead = 0;
};
std::optional<AheadBehind> ahead_behind_item(const std::optional<ScmSummary>& scm);

enum class PhoneHostState : std::uint8_t { Off, Starting, Running, Stopping };
enum class RelayState : std::uint8_t { None, Connecting, Ready, Offline, PhoneConnected };
Chip phone_chip(PhoneHostState host, PhoneTransport transport, RelayState relay, std::string_view public_url,
                Rgba weak_text);

// The performance chip from the frame rate and the hottest span.
struct HottestSpan {
  std::string name;
  double ms = 0;
};
Chip perf_chip(bool have_frames, float fps, const std::optional<HottestSpan>& hottest, Rgba text);

// "{clock glyph} HH:MM" and "Local time  ·  Y-m-d H:M:S" for a local time.
struct ClockLabel {
  std::string text;
  std::string hover;
  int seconds_to_next_minute = 60;
};
ClockLabel clock_label(std::int64_t unix_seconds);

}  // namespace mossvane
