/*
 * Keeps, per item id, the last frame that asked and the time its current run of frames began.
 */
#include "widgets/shown_since.hpp"

#include <unordered_map>

namespace mossvane {

namespace {

struct Showing {
  double since = 0;
  int last_frame = -1;
};

}  // namespace

AnimationSubject shown_since(ImGuiID id, bool live) {
  static std::unordered_map<ImGuiID, Showing> showing;
  const int frame = ImGui::GetFrameCount();
  Showing& s = showing[id];
  // Last asked in frame 10, frame 11 keeps the run and frame 12 restarts it; a repeat call within
  // one frame changes nothing.
  if (s.last_frame < 0 || frame - s.last_frame > 1) s.since = ImGui::GetTime();
  s.last_frame = frame;
  return AnimationSubject{live, s.since};
}

}  // namespace mossvane
