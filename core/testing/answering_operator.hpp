// A stand-in operator for tests: a thread that answers the first question
// put to an operator channel with one option, as the panel would. Built and
// destroyed on the test thread; gives up after about twenty seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "run/operator_channel.hpp"

namespace mossvane::testing {

class AnsweringOperator {
 public:
  AnsweringOperator(std::shared_ptr<OperatorChannel> channel, std::size_t option)
      : thread_([channel = std::move(channel), option, this] {
          for (int i = 0; i < 4000 && !stop_.load(); ++i) {
            if (std::optional<std::string> id = channel->open_question()) {
              channel->answer(OperatorAnswer{*id, "", option});
              answered_.store(true);
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  AnsweringOperator(const AnsweringOperator&) = delete;
  AnsweringOperator& operator=(const AnsweringOperator&) = delete;
  ~AnsweringOperator() {
    stop_.store(true);
    thread_.join();
  }
  bool answered() const { return answered_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> answered_{false};
  std::thread thread_;
};

}  // namespace mossvane::testing
