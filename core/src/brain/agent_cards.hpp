// Agent cards: one roster agent as the panels, the run's delegation cards and
// the phone companion show it (name, class, colour, level, run progress and
// portrait sources), the portrait files in the brain's "avatars" folder, the
// resolution of a portrait to an image source text with its process-wide
// thumbnail cache, and the card's JSON form for phones.
//
// The card is the phone protocol's `RosterEntry` (remote/remote_event.hpp);
// this module fills it.
//
// Threads: any (the UI thread, run threads, the phone server's threads). The
// only shared state is the thumbnail cache, held under its mutex for a lookup
// and again for an insert, never while a file is read or encoded.
// Failures: none are reported. A missing, unreadable or undecodable portrait
// falls through to the icon, then to the built-in portrait, then to the phone
// server's avatar route, so `agent_avatar_src` always gives a usable source.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "remote/remote_event.hpp"
#include "roster/agent.hpp"

namespace mossvane {

using AgentCard = remote_event::RosterEntry;

inline constexpr const char* kAvatarsDirName = "avatars";

// The portrait expressions, in code order 0 to 6.
inline constexpr std::array<std::string_view, 7> kPortraitExpressions = {
    "idle", "discovery", "recall", "modify", "learn", "execute", "error"};
bool is_portrait_expression(std::string_view word);

// brain/avatars/<id>-icon.png, or none when the id cannot stand as one file
// name (empty, ".", "..", a slash, a backslash, NUL, invalid UTF-8).
std::optional<std::filesystem::path> agent_icon_path(const std::filesystem::path& brain_root,
                                                     std::string_view agent_id);
// brain/avatars/<id>-<expression>.png, or none when either part cannot stand
// in one file name.
std::optional<std::filesystem::path> agent_expression_path(const std::filesystem::path& brain_root,
                                                           std::string_view agent_id,
                                                           std::string_view expression);

// The image source of an agent's portrait: the expression file (only for one
// of the seven words), else the icon file, as a thumbnail data URL; else the
// built-in portrait of a default agent; else the phone server's route
// "/avatar/<id>" (plus "/<expression>" when one was asked for), both parts
// percent-encoded. Never empty.
std::string agent_avatar_src(const std::filesystem::path& brain_root, std::string_view agent_id,
                             std::optional<std::string_view> expression);

// A 256-pixel JPEG (quality 70) data URL of the image file at `path`, cached
// per path and modification second; none when the file is missing, cannot be
// read or does not decode.
std::optional<std::string> avatar_file_data_url(const std::filesystem::path& path);

// For the agent panel and run events: icon and idle sources both the "idle"
// portrait, execute and error sources empty.
AgentCard agent_card(const std::filesystem::path& brain_root, const Agent& agent);

// For the phone: the icon, then the "idle", "execute" and "error" portraits.
AgentCard roster_agent_view(const std::filesystem::path& brain_root, const Agent& agent);

// Appends the card's compact JSON ("id", "displayName", "class", "color",
// "level", "bar", "avatarUrl", "idleAvatarUrl", "executeAvatarUrl",
// "errorAvatarUrl") to `out`.
void write_roster_entry_json(const AgentCard& card, std::string& out);

}  // namespace mossvane
