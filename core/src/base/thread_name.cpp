#include "base/thread_name.hpp"

#include <pthread.h>

#include "base/utf8.hpp"

namespace mossvane {

namespace {
thread_local std::string t_thread_name;
}

std::string os_thread_name(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (name.size() <= kOsThreadNameMax) return std::string(name);
  return std::string(name.substr(0, utf8_floor_boundary(name, kOsThreadNameMax)));
}

void set_current_thread_name(std::string_view name) {
  try {
    t_thread_name.assign(name);
    const std::string short_name = os_thread_name(name);
    // ERANGE cannot happen after the cut; any other refusal leaves the OS
    // name as it was, which only affects debuggers and `top`.
    (void)pthread_setname_np(pthread_self(), short_name.c_str());
  } catch (...) {
    // Out of memory while copying a name: keep going unnamed.
  }
}

const std::string& current_thread_name() { return t_thread_name; }

}  // namespace mossvane
