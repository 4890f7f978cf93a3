/*
 * Turns plain values into the choices, labels and sizes the widgets draw: glyph strings, target
 * folders, button lists, menu and meter geometry, badge and id texts. The functions keep no state
 * and do not call one another, so they can be used in any order. Results follow from the arguments
 * alone, and for menu widths also from what the `measure` callback returns.
 */
#include "widgets/widget_rules.hpp"

#include <algorithm>
#include <cmath>

#include "base/ascii.hpp"
#include "base/desktop_open.hpp"
#include "base/utf8.hpp"

namespace mossvane {

std::string glyph_text(char32_t code_point) {
  std::string out;
  utf8_append(out, code_point);
  return out;
}

bool is_external_file_type(const std::filesystem::path& path) {
  static constexpr std::string_view kTypes[] = {
      "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt",  "ods",   "odp", "zip",   "gz",  "tgz",
      "7z",  "rar", "tar",  "bz2", "xz",   "iso", "wasm", "woff", "woff2", "ttf", "otf",   "eot", "mp3",
      "mp4", "wav", "flac", "ogg", "webm", "mov", "avi",  "mkv",  "psd",   "ai",  "sketch"};
  // What the desktop opener refuses (programs, libraries) opens in the
  // editor as binary.
  if (is_refused_program_name(path.string())) return false;
  const std::string ext = path.extension().string();
  // extension() keeps its dot and sees only the last suffix: archive.tar.gz gives ".gz", while
  // README, a bare ".pdf" and a name ending in a dot leave under two characters.
  if (ext.size() < 2) return false;
  const std::string_view bare = std::string_view(ext).substr(1);
  if (!utf8_is_valid(bare)) return false;
  const std::string lowered = ascii_lowered(bare);
  return std::find(std::begin(kTypes), std::end(kTypes), lowered) != std::end(kTypes);
}

std::filesystem::path entry_target_folder(const std::optional<std::filesystem::path>& entry, bool is_folder,
                                          const std::filesystem::path& fallback) {
  if (!entry) return fallback;
  if (is_folder) return *entry;
  if (!entry->has_parent_path()) return fallback;
  return entry->parent_path();
}

std::vector<CampaignCardAction> campaign_card_actions(const std::optional<std::string>& report,
                                                      prompt::CampaignState state, bool busy,
                                                      bool startable) {
  using S = prompt::CampaignState;
  std::vector<CampaignCardAction> out;
  if (report) out.push_back(CampaignCardAction::OpenReport);
  if (state == S::ReadyForReview || state == S::Promoting) {
    out.push_back(CampaignCardAction::LaunchToTest);
    out.push_back(CampaignCardAction::Ship);
  }
  if (state == S::Planning || state == S::Running || state == S::Paused) {
    out.push_back(CampaignCardAction::Abort);
    // A busy campaign that is planning, running or paused offers nothing after Abort, so Delete is
    // withheld too. In the other states busy only holds back Start.
    if (busy) return out;
  }
  if (!busy && startable) {
    out.push_back(state == S::Paused ? CampaignCardAction::Resume : CampaignCardAction::Start);
  }
  out.push_back(CampaignCardAction::Delete);
  return out;
}

char32_t achievement_icon_glyph(std::string_view name) {
  struct Row {
    std::string_view name;
    char32_t glyph;
  };
  static constexpr Row kRows[] = {
      {"bug", 0xE5F4},   {"compass", 0xE1C8}, {"broom", 0xEC54},  {"brain", 0xE74E}, {"medal", 0xE320},
      {"flame", 0xE624}, {"rocket", 0xE3FE},  {"target", 0xE47C}, {"flag", 0xE244},  {"trend-up", 0xE4AE}};
  for (const Row& row : kRows) {
    if (row.name == name) return row.glyph;
  }
  return glyph::kTrophy;
}

float menu_width_for_items(const std::function<float(std::string_view)>& measure,
                           const std::vector<std::string>& labels, float min, float max) {
  float w = min;
  for (const std::string& label : labels) w = std::max(w, measure(label) + 18.0f);
  // The cap is applied last, so it also wins over `min`. A label measuring 150 gives 168 within
  // 120 to 200.
  return std::min(w, max);
}

float meter_fill_width(float width, float height, float fraction) {
  // std::clamp hands NaN back unchanged, so NaN is turned into an empty meter first.
  const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  if (f <= 0.0f) return 0.0f;
  // A small fill is raised to the height so its rounded ends keep their shape: 200 by 6 at 0.01
  // gives 2, raised to 6.
  return std::min(std::max(width * f, height), width);
}

float meter_corner_radius(float height) { return std::clamp(std::round(height / 2.0f), 0.0f, 255.0f); }

ChecklistRow checklist_row_new(std::string_view title, std::string_view detail, bool ok) {
  return ChecklistRow{std::string(title), std::string(detail), ok};
}

std::string badge_text(std::uint64_t count) { return count > 999 ? "999+" : std::to_string(count); }

std::string short_id_label(std::string_view id) {
  const std::string_view text = trim_unicode(id);
  if (text.size() < 13) return std::string(text);
  const std::size_t underscore = text.rfind('_');
  const std::string_view tail = underscore == std::string_view::npos ? text : text.substr(underscore + 1);
  // run_0123456789 becomes an ellipsis and 01234567. In campaign_run_42 the tail 42 is under 6
  // long, so the last return gives campaign and an ellipsis.
  if (tail.size() >= 6) return "\xE2\x80\xA6" + std::string(utf8_cut(tail, 8));
  return std::string(utf8_cut(text, 8)) + "\xE2\x80\xA6";
}

}  // namespace mossvane
