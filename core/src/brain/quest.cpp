#include "brain/quest.hpp"

#include <array>

namespace mossvane {
namespace {

constexpr std::array<std::string_view, 4> kStatusNames = {"active", "completed", "failed", "blocked"};
constexpr std::array<std::string_view, 7> kColumnNames = {"hailing", "assigned", "in-progress", "review",
                                                          "done",    "blocked",  "aborted"};

template <class E, std::size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_string(QuestStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }
std::string_view to_string(BoardColumn column) { return kColumnNames[static_cast<std::size_t>(column)]; }
std::optional<QuestStatus> parse_quest_status(std::string_view text) {
  return lookup<QuestStatus>(kStatusNames, text);
}
std::optional<BoardColumn> parse_board_column(std::string_view text) {
  return lookup<BoardColumn>(kColumnNames, text);
}

}  // namespace mossvane
