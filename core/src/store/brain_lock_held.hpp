// Whether the calling thread holds the brain write lock of any workspace,
// for assertions against waiting on other threads while holding it. Any
// thread; cannot fail.
#pragma once

namespace mossvane {

bool this_thread_holds_brain_write_lock();

}  // namespace mossvane
