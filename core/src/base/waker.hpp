// How core code asks the window for a frame without knowing the window.
// The app implements `Waker` with an SDL user event plus a deadline; headless
// runs and tests use `NullWaker` or a counting fake. Every method is
// thread-safe and never blocks. Each request carries the place in the
// program that made it (filled in by default), so the window can tell why
// it woke; fakes take it and ignore it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <source_location>

namespace mossvane {

class Waker {
 public:
  virtual ~Waker() = default;
  // Run one more frame as soon as possible.
  virtual void request_repaint(std::source_location where = std::source_location::current()) = 0;
  // Run a frame no later than `ms` milliseconds from now (an earlier request
  // keeps its earlier deadline).
  virtual void request_repaint_after(std::uint32_t ms,
                                     std::source_location where = std::source_location::current()) = 0;
};

class NullWaker final : public Waker {
 public:
  void request_repaint(std::source_location = std::source_location::current()) override {}
  void request_repaint_after(std::uint32_t, std::source_location = std::source_location::current()) override {
  }
};

// Monotonic seconds shared by the app and the core, so a deadline computed in
// one is meaningful in the other. Thread-safe.
class InterfaceClock {
 public:
  virtual ~InterfaceClock() = default;
  virtual double now_seconds() const = 0;
};

// steady_clock seconds since the first use in this process.
class SteadyInterfaceClock final : public InterfaceClock {
 public:
  double now_seconds() const override {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

// The process's clock (a SteadyInterfaceClock).
const InterfaceClock& interface_clock();

}  // namespace mossvane
