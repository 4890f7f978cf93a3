// The rows of the saved chats list: each conversation's title, hover text
// and marker, and what a click on a row asks for.
//
// Pure; any thread. Never fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sessions/session_index.hpp"

namespace mossvane {

// The first prompt trimmed, line breaks made spaces; "(untitled
// conversation)" when empty; more than 60 characters keep 59 and "…".
std::string saved_chat_title(std::string_view first_user_prompt);
// `updatedAt` cut to 16 characters with its first "T" made a space.
std::string saved_chat_when(std::string_view updated_at);
// "{turns} turns · {when}{ · switches to that project}".
std::string saved_chat_hover(const SessionSummary& summary, bool current_project);

// What a click on the list asked for.
struct SavedChatsOutcome {
  std::optional<std::string> open_session;
  std::optional<std::pair<std::filesystem::path, std::string>> open_in_project;
  bool close = false;
};

}  // namespace mossvane
