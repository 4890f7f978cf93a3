// Diagrams inside the preview's node and edge caps that still kept dot busy
// for tens of seconds: 300 nodes with about 600 lines each, in the three
// shapes that did it (a chain whose nodes each link back to an earlier one,
// a state diagram and a flowchart with random lines), about 9 KB of source
// each; and a graph of the same counts whose ranks fit the raster, so it
// gets as far as placement, with lines long enough for the quick mode. Fixed seeds: the same text every run.
#pragma once

#include <cstdint>
#include <string>

namespace mossvane::testing {

// A small linear congruential generator, so the texts do not depend on the
// standard library's distributions.
class DiagramDice {
 public:
  explicit DiagramDice(std::uint64_t seed) : state_(seed) {}
  int below(int n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(n));
  }

 private:
  std::uint64_t state_;
};

inline std::string chain_with_random_back_edges(int nodes = 300) {
  DiagramDice dice(1);
  std::string s = "graph TD\n";
  for (int i = 0; i + 1 < nodes; ++i) {
    s += " n" + std::to_string(i) + " --> n" + std::to_string(i + 1) + "\n";
    s += " n" + std::to_string(i + 1) + " --> n" + std::to_string(dice.below(i + 1)) + "\n";
  }
  return s;
}

inline std::string state_diagram_with_random_transitions(int states = 300, int transitions = 600) {
  DiagramDice dice(2);
  std::string s = "stateDiagram-v2\n";
  for (int i = 0; i < transitions; ++i)
    s += " s" + std::to_string(i < states ? i : dice.below(states)) + " --> s" +
         std::to_string(dice.below(states)) + "\n";
  return s;
}

inline std::string flowchart_with_random_edges(int nodes = 300, int edges = 600) {
  DiagramDice dice(3);
  std::string s = "flowchart TD\n";
  for (int i = 0; i < edges; ++i)
    s += " n" + std::to_string(i < nodes ? i : dice.below(nodes)) + "-->n" +
         std::to_string(dice.below(nodes)) + "\n";
  return s;
}

// A chain of `spine` nodes (so `spine` ranks) and the rest each hung between
// two random nodes of it far apart: few enough ranks to pass the size
// check, with lines crossing thousands of ranks in all.
inline std::string long_lines_flowchart(int spine = 45, int nodes = 300) {
  DiagramDice dice(5);
  std::string s = "flowchart TD\n";
  for (int i = 0; i + 1 < spine; ++i) s += " c" + std::to_string(i) + "-->c" + std::to_string(i + 1) + "\n";
  for (int k = spine; k < nodes; ++k) {
    const int from = dice.below(spine - 2);
    const int to = from + 2 + dice.below(spine - from - 2);
    s += " c" + std::to_string(from) + "-->n" + std::to_string(k) + "\n";
    s += " n" + std::to_string(k) + "-->c" + std::to_string(to) + "\n";
  }
  return s;
}

}  // namespace mossvane::testing
