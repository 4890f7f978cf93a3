/*
 * Turns application state into short display values: a language name, a caret position, source
 * control counts, coloured chips with hover texts, and a clock label. The functions keep nothing
 * between calls, so the caller passes in current values. Source control takes two steps: a
 * snapshot is condensed into a summary, and the branch text and the ahead/behind item are read
 * from that summary, which is empty when there is no snapshot.
 */
#include "main/frame/status_inputs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

// The last extension decides, whatever its letter case, so Main.CPP gives C++. A name without one,
// such as Makefile, or one ending in a bare dot gives Plain Text. An extension outside the table
// is shown in capitals, so a.zig gives ZIG.
std::string language_for_path(std::string_view file_name) {
  const std::string ext_dot = std::filesystem::path(std::string(file_name)).extension().string();
  if (ext_dot.size() < 2) return "Plain Text";
  const std::string ext = ascii_lowered(std::string_view(ext_dot).substr(1));
  struct Row {
    std::string_view ext;
    std::string_view name;
  };
  static constexpr Row kRows[] = {
      {"c", "C"},
      {"h", "C"},
      {"rs", "Rust"},
      {"js", "JavaScript"},
      {"mjs", "JavaScript"},
      {"cjs", "JavaScript"},
      {"ts", "TypeScript"},
      {"tsx", "TSX"},
      {"jsx", "JSX"},
      {"py", "Python"},
      {"go", "Go"},
      {"cc", "C++"},
      {"cpp", "C++"},
      {"cxx", "C++"},
      {"hpp", "C++"},
      {"sh", "Shell"},
      {"bash", "Shell"},
      {"md", "Markdown"},
      {"markdown", "Markdown"},
      {"json", "JSON"},
      {"toml", "TOML"},
      {"yml", "YAML"},
      {"yaml", "YAML"},
      {"htm", "HTML"},
      {"html", "HTML"},
      {"css", "CSS"},
  };
  for (const Row& row : kRows) {
    if (row.ext == ext) return std::string(row.name);
  }
  std::string upper = ext;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The caret counts decoded characters, not bytes, and the column counts from 1 after the last
// newline before it. With "ab", a newline and "cd", caret 4 finds line_start at 3 and column 4 - 3
// + 1 = 2. A caret past the end stops at the end of the text.
CaretPosition caret_position(std::string_view text, std::uint64_t caret) {
  CaretPosition out;
  std::uint64_t index = 0;
  std::uint64_t line_start = 0;
  std::size_t pos = 0;
  while (index < caret && pos < text.size()) {
    const std::size_t before = pos;
    const auto c = utf8_decode_next(text, pos);
    // Without progress in the text the loop would go on counting characters that are not there.
    if (pos == before) break;
    ++index;
    if (c && *c == U'\n') {
      ++out.line;
      line_start = index;
    }
  }
  out.column = index - line_start + 1;
  return out;
}

std::optional<ScmSummary> scm_summary(const std::shared_ptr<const GitStatusSnapshot>& status) {
  if (!status) return std::nullopt;
  ScmSummary s;
  s.branch = status->branch;
  // A path that appears in two lists, such as staged and unstaged, is counted twice.
  s.changed_files = status->staged.size() + status->unstaged.size() + status->untracked.size() +
                    status->conflicted.size();
  s.ahead = status->ahead;
  s.behind = status->behind;
  s.is_repo = status->is_repo;
  return s;
}

std::string branch_chip_text(const std::optional<ScmSummary>& scm) {
  if (!scm || !scm->is_repo) return "No repo";
  if (!scm->branch) return "detached";
  return *scm->branch;
}

// Empty when both counts are zero, so a branch with nothing to push or pull shows no item.
// AheadBehind takes the behind count first.
std::optional<AheadBehind> ahead_behind_item(const std::optional<ScmSummary>& scm) {
  if (!scm || !scm->is_repo || (scm->ahead == 0 && scm->behind == 0)) return std::nullopt;
  return AheadBehind{scm->behind, scm->ahead};
}

// The host state is settled first; transport, relay and URL matter only while it is Running. A
// relay state of None leaves the inner switch and reaches the setup chip. The URL is looked at
// just for the other transport, where one made of blanks counts as unset.
Chip phone_chip(PhoneHostState host, PhoneTransport transport, RelayState relay, std::string_view public_url,
                Rgba weak_text) {
  switch (host) {
    case PhoneHostState::Off:
      return {"Phone off", weak_text, "Phone companion is off. Click to open Phone settings."};
    case PhoneHostState::Starting:
      return {"Phone starting", kStatusAmber, "Starting the local phone companion host."};
    case PhoneHostState::Stopping:
      return {"Phone stopping", kStatusAmber, "Stopping the local phone companion host."};
    case PhoneHostState::Running:
      break;
  }
  if (transport == PhoneTransport::CloudRelay) {
    switch (relay) {
      case RelayState::PhoneConnected:
        return {"Phone live", kStatusGreen,
                "A phone is connected to the active cloud relay session. Click to manage Phone settings."};
      case RelayState::Connecting:
        return {"Relay connecting", kStatusAmber,
                "The local phone host is online and is connecting to the cloud relay."};
      case RelayState::Ready:
        return {"Relay ready", kStatusGreen,
                "The cloud relay is ready. Open Phone settings and scan a QR to connect a phone."};
      case RelayState::Offline:
        return {
            "Relay offline", kStatusRed,
            "The cloud relay is configured but the desktop cannot connect. Click to open Phone settings."};
      case RelayState::None:
        break;
    }
    return {"Relay setup", kStatusAmber,
            "Cloud relay is selected but no relay endpoint is configured. Click to open Phone settings."};
  }
  if (trim_unicode(public_url).empty()) {
    return {"Phone setup", kStatusAmber,
            "The local phone host is online, but no Tailscale URL is configured. Click to finish Phone "
            "settings."};
  }
  return {"Phone Tailscale", kStatusGreen,
          "The local phone host is online and a Tailscale URL is configured. Tailscale Serve must be running "
          "for phone access."};
}

// The span's name appears from 1.0 ms up, while the colour is judged even when there are no frames
// yet: 10 ms keeps the caller's colour, 20 ms gives amber and 40 ms red.
Chip perf_chip(bool have_frames, float fps, const std::optional<HottestSpan>& hottest, Rgba text) {
  Chip chip;
  chip.hover = "Toggle performance overlay (FPS, frame time, hot spans)";
  if (!have_frames) {
    chip.text = "perf";
  } else if (hottest && hottest->ms >= 1.0) {
    chip.text = fmt::format("{:.0f} fps  {} {:.0f}ms", fps, hottest->name, hottest->ms);
  } else {
    chip.text = fmt::format("{:.0f} fps", fps);
  }
  chip.colour = text;
  if (hottest) {
    if (hottest->ms > 33.3) {
      chip.colour = kStatusRed;
    } else if (hottest->ms > 16.6) {
      chip.colour = kStatusAmber;
    }
  }
  return chip;
}

ClockLabel clock_label(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char hm[16];
  char full[32];
  std::strftime(hm, sizeof hm, "%H:%M", &local);
  std::strftime(full, sizeof full, "%Y-%m-%d %H:%M:%S", &local);
  ClockLabel out;
  out.text = glyph_text(glyph::kClock) + " " + hm;
  out.hover = std::string("Local time  \xC2\xB7  ") + full;
  // Runs from 60 at second 0 down to 1 at second 59. tm_sec can be 60 in a leap second, and the
  // clamp keeps the result from reaching 0.
  out.seconds_to_next_minute = 60 - std::clamp(local.tm_sec, 0, 59);
  return out;
}

}  // namespace mossvane
