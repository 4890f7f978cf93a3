// The services a host lends a panel instead of the whole application: a way
// to run work off the interface thread, a way to hand its result back to the
// panel's own state, and the waker. The host binds them (its job runtime and
// its message queue), so a panel's controller is read and tested alone, and
// a result still lands in the logic pass, in the order it was posted.
//
// `spawn` on the interface thread; `post` and `waker` from any thread. An
// empty `spawn` reports the work as not started; an empty `post` drops the
// result.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "base/waker.hpp"

namespace mossvane {

template <class State>
struct PanelJobs {
  using Job = std::function<void()>;
  using Result = std::function<void(State&)>;

  // False when the work could not start (the runtime is shut down); it is
  // then dropped unrun.
  std::function<bool(Job)> spawn;
  // Applies `result` to the panel's state in the next logic pass.
  std::function<void(Result)> post;
  std::shared_ptr<Waker> waker = std::make_shared<NullWaker>();

  bool start(Job job) const { return spawn && spawn(std::move(job)); }
  void hand_back(Result result) const {
    if (post) post(std::move(result));
  }
};

}  // namespace mossvane
