// The steering queue of a conversation: texts the operator types while a
// run works, taken by the run loop at the start of each turn. When a run
// ends the loop closes the queue and hands the unread texts back with the
// run's end, so the panel can queue them again; a push to a closed queue
// fails, so no text is ever silently dropped. The conversation reopens the
// queue before its next run.
//
// Threads: any; every method takes the queue's lock briefly. Nothing fails
// except `push` on a closed queue (it returns false).
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace mossvane {

class SteeringQueue {
 public:
  // Queues a text; false (and the text is not kept) once the queue is
  // closed.
  bool push(std::string text);
  // Takes every text out, trimmed, leaving out blank ones.
  std::vector<std::string> take_texts();
  // Whether a text that is not blank waits (nothing is taken).
  bool has_pending() const;
  // Closes the queue and returns the texts nobody read (trimmed, blank ones
  // left out).
  std::vector<std::string> close();
  void reopen();
  bool is_closed() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  bool closed_ = false;
};

}  // namespace mossvane
