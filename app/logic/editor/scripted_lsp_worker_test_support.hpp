// A language-server worker for the editor's tests: a peer thread on the real
// channels that logs every command and answers as the test says. For tests
// only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/waker.hpp"
#include "editor/editor_lsp.hpp"
#include "lsp/messages.hpp"
#include "lsp/worker.hpp"

namespace mossvane::testing {

class ScriptedLspWorker {
 public:
  using Answer = std::function<std::vector<lsp::LspEvent>(const lsp::LspCommand&)>;

  // Safe while the worker runs: the peer thread takes a copy per command.
  void set_answer(Answer a) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(a);
  }

  LspWorkerStarter starter() {
    return [this](std::shared_ptr<Waker>) {
      auto commands = make_channel<lsp::LspCommand>();
      auto events = make_channel<lsp::LspEvent>();
      events_ = events.sender;
      lsp::LspWorkerHandle h{commands.sender, std::move(events.receiver), {}};
      h.thread = std::thread([this, rx = std::move(commands.receiver)]() mutable {
        for (;;) {
          auto got = rx.recv();
          if (!got.has_message()) return;
          const bool stop = std::holds_alternative<lsp::LspCommand::Shutdown>(got.value->value);
          Answer answer;
          {
            std::lock_guard lock(mutex_);
            answer = answer_;
          }
          std::vector<lsp::LspEvent> replies =
              answer && !stop ? answer(*got.value) : std::vector<lsp::LspEvent>{};
          for (lsp::LspEvent& e : replies) events_.send(std::move(e));
          {
            std::lock_guard lock(mutex_);
            log_.push_back(std::move(*got.value));
          }
          changed_.notify_all();
          if (stop) return;
        }
      });
      return h;
    };
  }

  // Waits until `n` commands arrived (the peer answers before logging).
  std::vector<lsp::LspCommand> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return log_.size() >= n; });
    return log_;
  }

  // An event the server sends unasked, such as diagnostics.
  void push(lsp::LspEvent e) { events_.send(std::move(e)); }

  template <class T>
  static std::vector<T> of(const std::vector<lsp::LspCommand>& log) {
    std::vector<T> out;
    for (const lsp::LspCommand& c : log)
      if (auto* v = std::get_if<T>(&c.value)) out.push_back(*v);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Answer answer_;
  std::vector<lsp::LspCommand> log_;
  Sender<lsp::LspEvent> events_ = make_channel<lsp::LspEvent>().sender;
};

}  // namespace mossvane::testing
