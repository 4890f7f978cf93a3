/*
 * Turns the figures of a run and a snapshot of background jobs into short labelled texts, plus the
 * few numbers needed to draw a bar and a stroke. A status line already split into parts goes
 * through status_detail_rows, which takes off the finish time and hands the rest to
 * label_status_parts. The task line and the wait card pick out the jobs of one workspace before
 * wording what they do. No state is kept between calls, though comparing paths for the wait card
 * asks the file system.
 */
#include "agent_panel/transcript/run_status_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/ascii.hpp"
#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

constexpr std::string_view kDot = " \u00B7 ";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string cache_text(std::uint32_t n) {
  return n <= 999 ? fmt::format("{} cache", n) : fmt::format("{:.1f}k cache", n / 1000.0);
}

std::string compact_text(std::uint32_t n) {
  return n == 1 ? std::string("compacted") : fmt::format("compact\u00D7{}", n);
}

// What a path resolves to (links followed), else the path as given,
// without a trailing separator.
std::filesystem::path path_identity(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code overload reports a missing path instead of throwing, and the lexical form then
  // stands in. That form keeps a trailing separator: "/a/b/" has no file name, so its parent
  // "/a/b" is taken, while a bare root is left alone.
  std::filesystem::path out = std::filesystem::canonical(p, ec);
  if (ec) out = p.lexically_normal();
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

bool is_effort_name(std::string_view s) {
  for (std::string_view e : {"Auto", "None", "Minimal", "Light", "Medium", "High", "Extra High", "Ultra"}) {
    if (s == e) return true;
  }
  return false;
}

}  // namespace

// ---- run details ---------------------------------------------------------------------

std::string run_stats_chips(const RunRecord& r) {
  std::vector<std::string> parts;
  if (r.duration_ms > 0) {
    if (r.duration_ms < 1000) {
      parts.push_back(fmt::format("{}ms", r.duration_ms));
    } else if (r.duration_ms < 60000) {
      parts.push_back(fmt::format("{:.1f}s", r.duration_ms / 1000.0));
    } else {
      // Whole seconds are cut, not rounded: 125900 ms gives "2m 05s".
      parts.push_back(fmt::format("{}m {:02}s", r.duration_ms / 60000, (r.duration_ms % 60000) / 1000));
    }
  }
  if (r.tokens_total > 0) {
    parts.push_back(r.tokens_total <= 9999 ? fmt::format("{} tok", r.tokens_total)
                                           : fmt::format("{:.1f}k tok", r.tokens_total / 1000.0));
  }
  if (r.cost_usd && *r.cost_usd > 0) {
    parts.push_back(*r.cost_usd < 0.01 ? fmt::format("~${:.3f}", *r.cost_usd)
                                       : fmt::format("~${:.2f}", *r.cost_usd));
  }
  if (r.tool_calls > 0) parts.push_back(fmt::format("{} tools", r.tool_calls));
  const ApprovalTally& a = r.approvals;
  if (a.approved != 0 || a.denied != 0 || a.rejected_edits != 0) {
    parts.push_back(fmt::format("{} ok / {} deny / {} reject", a.approved, a.denied, a.rejected_edits));
  }
  if (r.verify.ran) {
    parts.emplace_back("verify");
  } else if (r.verify.command_count > 0) {
    parts.emplace_back("verify pending");
  }
  if (r.restore_label) parts.push_back(*r.restore_label);
  if (r.review_first_edit) parts.emplace_back("first-edit");
  if (r.cache_read > 0) parts.push_back(cache_text(r.cache_read));
  if (r.compact_events > 0) parts.push_back(compact_text(r.compact_events));
  // The stop reason appears when no figure produced a chip, so a run without figures still has a
  // line if its reason is set.
  if (parts.empty()) return r.stop_reason;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kDot;
    out += parts[i];
  }
  return out;
}

bool has_icon_glyph(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = utf8_decode_next(text, pos);
    // Malformed bytes are skipped. The loop ends only because utf8_decode_next moves `pos` forward
    // even when it yields no character.
    if (!c) continue;
    if (*c >= 0xE000 && *c <= 0xF8FF) return true;
  }
  return false;
}

// Sorts the parts in two passes. Those recognisable by their wording are labelled at once, and the
// order of the tests matters: a part containing "tok" is Tokens even if it also says "cached". The
// others carry no mark of their own, so their position decides between agent, provider, model and
// effort.
std::vector<DetailRow> label_status_parts(const std::vector<std::string>& parts) {
  std::vector<DetailRow> labelled;
  std::vector<std::string> plain;
  for (const std::string& part : parts) {
    const std::string low = ascii_lowered(part);
    std::string_view label;
    if (contains(low, "tok")) {
      label = "Tokens";
    } else if (low.starts_with("in ") && contains(low, "/ out")) {
      label = "In / out";
    } else if (contains(low, "cached")) {
      label = "Cache";
    } else if (contains(low, "thinking")) {
      label = "Thinking";
    } else if (part.starts_with("~")) {
      label = "Estimated cost";
    } else if (contains(low, "tool")) {
      label = "Tool calls";
    }
    if (label.empty()) {
      plain.push_back(part);
    } else {
      labelled.push_back({std::string(label), part});
    }
  }
  std::vector<DetailRow> out;
  std::optional<DetailRow> effort;
  // The effort has to come off the end before the positions are read, or it would be taken for the
  // model. With P, Q, M and "High" left, the rows are Provider P, Provider Q, Model M and Effort
  // High.
  if (!plain.empty() && is_effort_name(plain.back())) {
    effort = DetailRow{"Effort", plain.back()};
    plain.pop_back();
  }
  if (plain.size() >= 2 && has_icon_glyph(plain.front())) {
    out.push_back({"Agent", plain.front()});
    plain.erase(plain.begin());
  }
  if (plain.size() == 1) {
    out.push_back({has_icon_glyph(plain.front()) ? "Agent" : "Model", plain.front()});
  } else if (plain.size() >= 2) {
    for (std::size_t i = 0; i + 1 < plain.size(); ++i) out.push_back({"Provider", plain[i]});
    out.push_back({"Model", plain.back()});
  }
  if (effort) out.push_back(std::move(*effort));
  out.insert(out.end(), labelled.begin(), labelled.end());
  return out;
}

// The first two parts get no row, so fewer than three leave nothing to show. The time test runs on
// an upper-cased copy, which lets "10:42 pm" match while the row keeps the original spelling.
std::vector<DetailRow> status_detail_rows(const std::vector<std::string>& parts) {
  if (parts.size() < 3) return {};
  std::string third = parts[2];
  for (char& c : third) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  const bool finish_time = (third.ends_with(" AM") || third.ends_with(" PM")) && contains(third, ":");
  std::vector<DetailRow> rows;
  if (finish_time) rows.push_back({"Finished", parts[2]});
  const std::vector<std::string> rest(parts.begin() + (finish_time ? 3 : 2), parts.end());
  std::vector<DetailRow> labelled = label_status_parts(rest);
  rows.insert(rows.end(), labelled.begin(), labelled.end());
  return rows;
}

std::vector<DetailRow> run_record_rows(const RunRecord& r) {
  std::vector<DetailRow> rows;
  rows.push_back(
      {"Approvals", fmt::format("{} allowed \u00B7 {} denied \u00B7 {} edits rejected", r.approvals.approved,
                                r.approvals.denied, r.approvals.rejected_edits)});
  std::string verify = "none";
  if (r.verify.ran) {
    verify = r.verify.mission_title ? "ran \u00B7 " + *r.verify.mission_title : std::string("ran");
  } else if (r.verify.command_count > 0) {
    verify = fmt::format("{} command gate(s) pending", r.verify.command_count);
  }
  rows.push_back({"Verify", verify});
  if (!r.verify.evidence.empty()) rows.push_back({"Evidence", r.verify.evidence.front()});
  rows.push_back({"Restore", r.restore_label.value_or("no file checkpoint")});
  rows.push_back({"First-edit review", r.review_first_edit ? "on" : "off"});
  if (r.cache_read > 0) rows.push_back({"Cache", cache_text(r.cache_read)});
  if (r.compact_events > 0) rows.push_back({"Compact", compact_text(r.compact_events)});
  return rows;
}

float context_bar_width(float available) { return std::clamp(available * 0.26f, 48.0f, 140.0f); }

// A total of 0 counts as 1, which avoids dividing by zero; usage above the total fills the bar and
// no more.
float context_bar_fraction(std::uint32_t tokens, std::uint32_t total) {
  return std::min(static_cast<float>(tokens) / static_cast<float>(std::max<std::uint32_t>(total, 1)), 1.0f);
}

// ---- background wait -----------------------------------------------------------------

std::optional<std::string> background_task_line(const std::vector<BackgroundJobSummary>& snapshot,
                                                const std::optional<std::filesystem::path>& root,
                                                std::string_view session_id) {
  if (!root || trim_unicode(session_id).empty()) return std::nullopt;
  for (const BackgroundJobSummary& job : snapshot) {
    // The session id was checked for blanks above, so a job without an owner cannot match a blank
    // id here. The first match in snapshot order decides the line, even if later jobs also run.
    if (job.state != JobState::Running || job.run_id != session_id || !same_path(job.workspace_root, *root))
      continue;
    const std::string_view command = trim_unicode(job.command);
    if (command.empty()) return std::string("Background task running\u2026");
    return "Background task \u00B7 " + fold_text_for_ui_font(ellipsize_end(command, 96));
  }
  return std::nullopt;
}

bool is_background_wait_notice(std::string_view text) { return text.starts_with(kBackgroundWaitPrefix); }

WaitState background_wait_state(const std::vector<BackgroundJobSummary>& snapshot,
                                const std::optional<std::filesystem::path>& root) {
  WaitState s;
  if (root) {
    const std::filesystem::path wanted = path_identity(*root);
    for (const BackgroundJobSummary& job : snapshot) {
      // Either folder is enough to claim a job. The empty checks keep a folder that was never set
      // out of the comparison.
      const bool ours = (!job.workspace_root.empty() && path_identity(job.workspace_root) == wanted) ||
                        (!job.project_root.empty() && path_identity(job.project_root) == wanted);
      if (!ours) continue;
      if (job.state == JobState::Running) {
        if (job.readiness && *job.readiness == "ready") ++s.ready;
        s.running.push_back(job);
      } else {
        ++s.finished;
        // A missing exit code counts as 0, so a job that is no longer running fails by a non-zero
        // code or by the state Ended.
        if (job.state == JobState::Ended || job.exit_code.value_or(0) != 0) s.any_failed = true;
      }
    }
  }
  const std::size_t n = s.running.size();
  // Also reached without a root or without any job of this workspace: the card then reads as
  // complete, in green.
  if (n == 0) {
    s.phase = WaitPhase::Finished;
    s.accent = s.any_failed ? kWaitRed : kWaitGreen;
    s.title = "TASK COMPLETE";
    s.pill = s.any_failed ? "finished with issues" : "job finished";
    s.sentence = s.any_failed
                     ? "Finished with issues. Review the result below, then retry or start a follow-up."
                     : "Finished. Review the result below or start a follow-up.";
    return s;
  }
  s.pill = n == 1 ? fmt::format("job #{} running", s.running.front().id) : fmt::format("{} jobs running", n);
  // `ready` was counted among running jobs alone, so equality means that each of them is ready.
  // With 1 of 2 ready the card stays in the waiting phase and its sentence mentions both.
  if (s.ready == n) {
    s.phase = WaitPhase::Ready;
    s.accent = kWaitGreen;
    s.title = "SERVICE READY";
    s.sentence =
        "Local service is ready for browser and tool work. It remains running; stop it with BashKill before "
        "completing the mission.";
    return s;
  }
  s.phase = WaitPhase::Waiting;
  s.accent = kWaitAmber;
  s.title = "HOLDING PATTERN";
  s.sentence =
      s.ready == 0
          ? "Background task running; this chat will wake when it clears."
          : "A local service is ready for browser and tool work; another background task is still pending.";
  return s;
}

// While waiting, the strength swings between about 0.80 and 1.0, above the settled 0.7. The
// absolute value makes the pulse repeat each time 3.4 * t grows by pi.
float wait_stroke_strength(WaitPhase phase, double t) {
  if (phase != WaitPhase::Waiting) return 0.7f;
  return static_cast<float>(0.55 + 0.45 * (0.55 + 0.45 * std::abs(std::sin(3.4 * t))));
}

}  // namespace mossvane
