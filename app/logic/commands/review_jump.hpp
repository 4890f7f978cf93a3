// Where the Review Queue window asks the window to go when the operator
// picks one of its rows: the current conversation, a background
// conversation (by its conversation number), a run (by its dispatch id),
// a mission or a campaign on the board, or Source Control.
//
// Plain values handed from the queue's contents to the title bar's host.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace mossvane {

namespace review_jump {
struct Current {
  bool operator==(const Current&) const = default;
};
struct Conversation {
  std::uint64_t seq = 0;
  bool operator==(const Conversation&) const = default;
};
struct Run {
  std::uint64_t dispatch_id = 0;
  bool operator==(const Run&) const = default;
};
struct Mission {
  std::string id;
  bool operator==(const Mission&) const = default;
};
struct Campaign {
  std::string id;
  bool operator==(const Campaign&) const = default;
};
struct SourceControl {
  bool operator==(const SourceControl&) const = default;
};
}  // namespace review_jump

using ReviewJump = std::variant<review_jump::Current, review_jump::Conversation, review_jump::Run,
                                review_jump::Mission, review_jump::Campaign, review_jump::SourceControl>;

}  // namespace mossvane
