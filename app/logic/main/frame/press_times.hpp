// When each mouse press happened, by the display server's clock. ImGui
// 1.86 judges a double-click by the time between the frames that took the
// two presses, and the input trickle gives a press, its release and the next
// press a frame each; on a busy machine two frames can outlast the whole
// double-click time, so a quick double-click read as two single clicks. The
// server stamps every press as it happens; the window notes those stamps as
// the raw events arrive and, when it hands ImGui a press, asks here how long
// after the same button's previous press it came.
//
// A stamped press is matched to the toolkit's press by button and place:
// presses the toolkit keeps to itself (a drag on the title bar, a click
// that only focused the window) leave their stamps behind, and the next
// matching press passes them by.
//
// Interface thread only; plain value, no failure modes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>

namespace mossvane {

struct StampedPress {
  int button = 0;  // 1 left, 2 middle, 3 right, as both the server and SDL number them
  int x = 0;       // window pixels
  int y = 0;
  std::uint32_t time_ms = 0;  // the server's clock, which wraps
};

class PressTimes {
 public:
  void note(const StampedPress& press) {
    stamped_.push_back(press);
    while (stamped_.size() > kKept) stamped_.pop_front();
  }

  // The toolkit's press of `button` at (x, y): the seconds since that
  // button's previous press, when both carried a stamp.
  std::optional<double> take(int button, int x, int y) {
    for (auto it = stamped_.begin(); it != stamped_.end(); ++it) {
      if (it->button != button || std::abs(it->x - x) > kSlack || std::abs(it->y - y) > kSlack) continue;
      const std::uint32_t now = it->time_ms;
      stamped_.erase(stamped_.begin(), it + 1);
      const auto before = last_.find(button);
      std::optional<double> since;
      if (before != last_.end()) since = static_cast<double>(static_cast<std::uint32_t>(now - before->second)) / 1000.0;
      last_[button] = now;
      return since;
    }
    // An unstamped press: the next one has nothing to be measured from.
    last_.erase(button);
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kKept = 32;
  // SDL places a press where the last motion left the pointer; the server
  // where the press was. They differ only when a motion was dropped.
  static constexpr int kSlack = 2;
  std::deque<StampedPress> stamped_;
  std::map<int, std::uint32_t> last_;
};

}  // namespace mossvane
