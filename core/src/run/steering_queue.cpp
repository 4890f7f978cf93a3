/*
 * Keeps steering texts as they were pushed and trims them only on the way out. One mutex guards
 * the list and the closed flag, so close() shuts out later pushes and collects the earlier ones in
 * a single step. Lists are swapped out under the lock and trimmed after it is released.
 */
#include "run/steering_queue.hpp"

#include <utility>

#include "base/utf8.hpp"

namespace mossvane {

namespace {
std::vector<std::string> trimmed_non_blank(std::vector<std::string> texts) {
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    // A view into text, so it must be copied into out before texts goes away.
    const std::string_view trimmed = trim_unicode(text);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}
}  // namespace

bool SteeringQueue::push(std::string text) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  texts_.push_back(std::move(text));
  return true;
}

std::vector<std::string> SteeringQueue::take_texts() {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(texts_);
  }
  return trimmed_non_blank(std::move(taken));
}

bool SteeringQueue::has_pending() const {
  std::lock_guard lock(mutex_);
  for (const std::string& text : texts_) {
    if (!trim_unicode(text).empty()) return true;
  }
  return false;
}

std::vector<std::string> SteeringQueue::close() {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    taken.swap(texts_);
  }
  return trimmed_non_blank(std::move(taken));
}

void SteeringQueue::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

bool SteeringQueue::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace mossvane
