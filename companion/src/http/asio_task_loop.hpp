// The `TaskLoop` over an Asio loop, for the listener that owns the loop.
#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>

#include "http/task_loop.hpp"

namespace mossvane::companion {

// `post` is how other threads reach the loop safely (it does nothing once
// the loop is gone); everything else uses `loop` directly on its thread.
std::shared_ptr<TaskLoop> make_asio_task_loop(boost::asio::io_context& loop,
                                              std::function<void(std::function<void()>)> post);

}  // namespace mossvane::companion
