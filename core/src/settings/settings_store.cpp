#include "settings/settings_store.hpp"

#include <pthread.h>

namespace mossvane {

SettingsStore::SettingsStore(Settings initial, Writer writer, Options options)
    : writer_(writer ? std::move(writer) : Writer([](const Settings& s) { save_settings(s); })),
      options_(options),
      current_(std::make_shared<const Settings>(std::move(initial))) {
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

SettingsStore::~SettingsStore() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  thread_.request_stop();
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The background thread writes what was pending when it stopped; this
  // catches anything published while it was finishing.
  write_pending();
}

std::shared_ptr<const Settings> SettingsStore::snapshot() const { return current_.load(); }

void SettingsStore::publish_locked(std::shared_ptr<const Settings> next) {
  current_.store(next);
  pending_ = std::move(next);
  cv_.notify_all();
}

void SettingsStore::set(Settings next) {
  auto value = std::make_shared<const Settings>(std::move(next));
  std::lock_guard lock(mu_);
  publish_locked(std::move(value));
}

void SettingsStore::update(const std::function<void(Settings&)>& edit) {
  std::lock_guard lock(mu_);
  Settings copy = *current_.load();
  edit(copy);
  publish_locked(std::make_shared<const Settings>(std::move(copy)));
}

bool SettingsStore::has_pending() const {
  std::lock_guard lock(mu_);
  return pending_ != nullptr;
}

void SettingsStore::write_pending() {
  std::lock_guard write_lock(write_mu_);
  std::shared_ptr<const Settings> value;
  {
    std::lock_guard lock(mu_);
    value = std::move(pending_);
    pending_.reset();
    if (value) last_write_ = std::chrono::steady_clock::now();
  }
  if (!value) return;
  try {
    writer_(*value);
  } catch (...) {
    // A failed save leaves the file as it was; the next change tries again.
  }
}

void SettingsStore::flush() { write_pending(); }

void SettingsStore::run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "settings-save");
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, [&] { return pending_ != nullptr || stopping_; });
    if (stopping_) break;
    // Hold back until the interval since the last write has passed; changes
    // arriving meanwhile replace the pending record.
    if (last_write_) {
      auto due = *last_write_ + options_.min_interval;
      cv_.wait_until(lock, stop, due, [&] { return stopping_; });
      if (stopping_) break;
    }
    if (!pending_) continue;  // someone flushed it meanwhile
    lock.unlock();
    write_pending();
    lock.lock();
  }
  lock.unlock();
  write_pending();
}

}  // namespace mossvane
