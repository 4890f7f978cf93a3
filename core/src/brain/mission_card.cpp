#include "brain/mission_card.hpp"

#include <utility>

#include "brain/missions.hpp"

namespace mossvane {

namespace {

remote_event::TodoStatus todo_status(TodoStatus status) {
  switch (status) {
    case TodoStatus::Done:
      return remote_event::TodoStatus::Done;
    case TodoStatus::InProgress:
      return remote_event::TodoStatus::InProgress;
    // Pending leaves the switch and shares the final return, which also covers a value outside the
    // enum.
    case TodoStatus::Pending:
      break;
  }
  return remote_event::TodoStatus::Pending;
}

}  // namespace

MissionCard mission_card(const Quest& quest) {
  MissionCard card;
  card.mission = remote_event::Mission{quest.id, quest.name,
                                       std::string(board_column_label(mission_board_column(quest)))};
  for (const TodoItem& item : quest.todos) {
    card.todos.items.push_back(remote_event::TodoItem{item.text, todo_status(item.status)});
  }
  return card;
}

void refresh_mission_card(RunEventSink* sink, const std::filesystem::path& root,
                          const std::string& mission_id) {
  if (sink == nullptr) return;
  const Result<Quest> quest = find_mission(root, mission_id);
  if (!quest) return;
  MissionCard card = mission_card(*quest);
  sink->emit(std::move(card.mission));
  sink->emit(std::move(card.todos));
}

}  // namespace mossvane
