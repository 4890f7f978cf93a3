#include "agent_panel/conversation_header.hpp"

#include <set>
#include <utility>

#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "tools/app/gui_control.hpp"
#include "widgets/colour.hpp"

namespace mossvane {

namespace {

constexpr Rgba kLaneGrey{160, 160, 160, 255};
constexpr std::string_view kRightArrow = "\u2192";

// Unicode white space as names are split at (ASCII blanks, no-break and
// the other Zs spaces, the line and paragraph separators).
bool is_name_space(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The first character (as UTF-8) of each white-space separated word.
std::vector<std::string> name_word_initials(std::string_view text) {
  std::vector<std::string> out;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (pos == start) ++pos;  // never stall on a bad byte
    const bool space = c && is_name_space(*c);
    if (!space && !in_word) out.emplace_back(text.substr(start, pos - start));
    in_word = !space;
  }
  return out;
}

Rgba lane_agent_colour(const Agent& agent) { return parse_hex_color(agent.color).value_or(kLaneGrey); }

// A card's accent, red in the high byte.
Rgba lane_card_accent(std::uint32_t rgba) {
  return Rgba{static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
              static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
}

std::optional<TextureRef> lane_avatar(const AgentPanel& panel, const std::string& id) {
  const auto it = panel.avatar_textures.find(id);
  if (it == panel.avatar_textures.end()) return std::nullopt;
  return it->second;
}

// The task of a Delegate entry without progress: the part of the title
// after its first arrow (up to the next one), after that part's first ":".
std::string delegate_task_from_title(std::string_view title) {
  std::string_view arrow = kRightArrow;
  std::size_t at = title.find(arrow);
  if (at == std::string_view::npos) {
    arrow = "->";
    at = title.find(arrow);
  }
  std::string_view part = title;
  if (at != std::string_view::npos) {
    part = title.substr(at + arrow.size());
    const std::size_t next = part.find(arrow);
    if (next != std::string_view::npos) part = part.substr(0, next);
  }
  const std::size_t colon = part.find(':');
  if (colon == std::string_view::npos) return {};
  return std::string(trim_unicode(part.substr(colon + 1)));
}

}  // namespace

std::string conversation_title(const LiveSession& session) {
  if (!is_blank_text(session.mission_title)) return std::string(trim_unicode(session.mission_title));
  if (session.pinned_agent) return session.pinned_agent->display_name;
  return "New chat";
}

std::string agent_initials(const LiveSession& session) {
  if (!session.pinned_agent) return "\u00B7\u00B7";
  const std::vector<std::string> words = name_word_initials(session.pinned_agent->display_name);
  if (words.empty()) return "A";
  std::string out = unicode_upper(words[0]);
  if (words.size() >= 2) out += unicode_upper(words[1]);
  return out;
}

bool close_conversation(AgentPanel& panel, std::optional<std::size_t> which) {
  if (!which) {
    if (panel.session.console) return false;
    if (panel.session.cancel) panel.session.cancel->store(true);
    release_desktop_control();
    if (panel.session.foreground) panel.session.foreground->store(false);
    if (!panel.background_sessions.empty()) {
      LiveSession next = std::move(panel.background_sessions.front());
      panel.background_sessions.erase(panel.background_sessions.begin());
      panel.session = std::move(next);
      if (panel.session.foreground) panel.session.foreground->store(true);
      panel.session.unseen_events = 0;
    } else {
      const std::uint64_t seq = next_conversation_seq(panel);
      panel.session = new_live_session(seq);
      if (panel.session.foreground) panel.session.foreground->store(true);
    }
    return true;
  }
  if (*which >= panel.background_sessions.size()) return false;
  LiveSession& gone = panel.background_sessions[*which];
  if (gone.console) return false;
  if (gone.cancel) gone.cancel->store(true);
  panel.background_sessions.erase(panel.background_sessions.begin() + static_cast<std::ptrdiff_t>(*which));
  return true;
}

std::vector<DelegateLane> active_delegates(const AgentPanel& panel, double now) {
  const LiveSession& s = panel.session;
  std::vector<DelegateLane> lanes;
  if (!s.running && now >= s.delegate_pulse_until) return lanes;
  std::set<std::string> keys;
  for (const TranscriptItem& item : s.transcript) {
    if (!item.tool || item.tool->name != "Delegate" || item.started_at < s.run_started_at) continue;
    const std::optional<std::size_t> at = parse_delegate_title(item.tool->summary, panel.roster_cache);
    if (!at) continue;
    const Agent& agent = panel.roster_cache[*at];
    if (!keys.insert(ascii_lowered(agent.id)).second) continue;
    std::string task;
    for (auto line = item.progress.rbegin(); line != item.progress.rend(); ++line) {
      if (!is_blank_text(*line)) {
        task = std::string(trim_unicode(*line));
        break;
      }
    }
    if (task.empty()) task = delegate_task_from_title(item.tool->summary);
    lanes.push_back(DelegateLane{agent.display_name, std::move(task), lane_avatar(panel, agent.id),
                                 lane_agent_colour(agent), tool_status(*item.tool)});
    if (lanes.size() == kMaxDelegateLanes) return lanes;
  }
  for (const TranscriptItem& item : s.transcript) {
    if (!item.dispatch_card || !item.dispatch_card->running) continue;
    const DispatchCard& card = *item.dispatch_card;
    const Agent* match = nullptr;
    for (const Agent& agent : panel.roster_cache) {
      if (ascii_iequal(card.specialist, agent.display_name) ||
          ascii_iequal(card.specialist, to_string(agent.agent_class)) ||
          ascii_iequal(card.specialist, agent.id)) {
        match = &agent;
        break;
      }
    }
    const std::string key = ascii_lowered(match ? match->id : card.specialist);
    if (!keys.insert(key).second) continue;
    DelegateLane lane;
    lane.name = match ? match->display_name : card.specialist;
    lane.task = is_blank_text(card.synthesis) ? card.title : std::string(trim_unicode(card.synthesis));
    if (match) lane.avatar = lane_avatar(panel, match->id);
    lane.colour = match ? lane_agent_colour(*match) : lane_card_accent(card.accent);
    lane.status = ToolStatus::Running;
    lanes.push_back(std::move(lane));
    if (lanes.size() == kMaxDelegateLanes) return lanes;
  }
  return lanes;
}

}  // namespace mossvane
