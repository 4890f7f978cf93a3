// Thread names. Linux keeps at most 15 bytes of a thread's name, which cuts
// names such as "mossvane-project-cache" short; the full name is kept in a
// thread-local for log lines while the OS gets the first 15 bytes, cut on a
// UTF-8 character boundary so tools never show half a character.
// `set_current_thread_name` names the calling thread only; reading the name
// is for the calling thread too. Nothing fails: a refused OS rename keeps the
// full name for logs and is otherwise ignored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mossvane {

// Linux's limit on a thread name, without the terminating NUL.
inline constexpr std::size_t kOsThreadNameMax = 15;

// Names the calling thread: the full name for `current_thread_name`, the
// short form for the OS.
void set_current_thread_name(std::string_view name);

// The full name given to the calling thread, or "" when none was set.
const std::string& current_thread_name();

// The form the OS receives: at most 15 bytes, ending on a character
// boundary, without NUL bytes (a name is cut at its first NUL).
std::string os_thread_name(std::string_view name);

}  // namespace mossvane
