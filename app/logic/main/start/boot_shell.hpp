// The boot shell's sequence: the window paints a splash at once, the
// application is built on a thread of its own ("mossvane-boot"), and the
// finished value comes back over a channel the interface thread polls
// without waiting. The thread starts only after the first splash frame is
// on screen; when it ends without sending (the build threw), the value is
// built on the interface thread instead.
//
// `T` is what the build makes (the application with whatever the window
// needs alongside it); it must be movable. The drawing (splash, then the
// application's frames) is the window's; this class only decides.
//
// Interface thread only, except the build hook, which runs on the boot
// thread (or, after a disconnect, the interface thread). Failures: a
// thread that cannot be started is fatal (std::system_error propagates).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/channel.hpp"
#include "base/thread_name.hpp"

namespace mossvane {

inline constexpr const char* kBootThreadName = "mossvane-boot";
inline constexpr const char* kBootDisconnectedNotice =
    "[boot] construction worker disconnected; building on UI thread\n";

template <class T>
class BasicBootShell {
 public:
  enum class State { NotStarted, Constructing, Ready };
  // What one logic pass found.
  enum class Pass { Splash, JustReady, Ready };

  struct Hooks {
    std::function<T()> build;                        // any thread; may throw
    std::function<void()> request_repaint;           // any thread
    std::function<void(const std::string&)> notice;  // interface thread
  };

  explicit BasicBootShell(Hooks hooks) : hooks_(std::move(hooks)) {}

  // The frame's logic step. `JustReady` is returned once, in the frame the
  // value arrived (the caller then maximises and runs the first logic pass
  // of the application before its first drawing pass).
  Pass logic() {
    if (state_ == State::Ready) return Pass::Ready;
    if (splash_frames_ == 0) {
      repaint();
      return Pass::Splash;
    }
    if (state_ == State::NotStarted) start();
    auto got = receiver_.try_recv();
    if (got.status == RecvStatus::Empty) {
      repaint();
      return Pass::Splash;
    }
    if (got.has_message()) {
      value_.emplace(std::move(*got.value));
    } else {
      if (hooks_.notice) hooks_.notice(kBootDisconnectedNotice);
      value_.emplace(hooks_.build());
    }
    receiver_ = Receiver<T>();
    state_ = State::Ready;
    return Pass::JustReady;
  }

  // The drawing step painted a splash frame.
  void splash_painted() {
    if (splash_frames_ < UINT32_MAX) ++splash_frames_;
    repaint();
  }

  State state() const { return state_; }
  std::uint32_t splash_frames() const { return splash_frames_; }
  // The built value once `Ready`.
  T* value() { return value_ ? &*value_ : nullptr; }

 private:
  void repaint() {
    if (hooks_.request_repaint) hooks_.request_repaint();
  }

  void start() {
    auto [sender, receiver] = make_channel<T>();
    receiver_ = std::move(receiver);
    std::thread([sender = std::move(sender), build = hooks_.build,
                 repaint = hooks_.request_repaint]() mutable {
      set_current_thread_name(kBootThreadName);
      try {
        T built = build();
        if (repaint) repaint();
        (void)sender.send(std::move(built));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[boot] construction failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "[boot] construction failed\n");
      }
      // Dropping the sender here tells the shell the worker is done.
    }).detach();
    state_ = State::Constructing;
  }

  Hooks hooks_;
  State state_ = State::NotStarted;
  std::uint32_t splash_frames_ = 0;
  Receiver<T> receiver_;
  std::optional<T> value_;
};

}  // namespace mossvane
