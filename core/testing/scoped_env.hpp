// For tests: sets (or, given null, unsets) one environment variable for a
// scope and puts the old value back when the scope ends.
//
// The test's thread; the environment is the process's, so tests that use
// it must not run threads that read the variable meanwhile. Never fails.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace mossvane::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace mossvane::testing
