// What the phone mirror last sent, kept in the panel so that a frame sends
// only what changed. Every value is a copy of an event already published;
// forgetting one (or all) only makes the next frame send it again, so a
// phone that reconnects needs no history.
//
// Threads: the interface thread, with the panel. Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "remote/remote_event.hpp"

namespace mossvane {

struct PhoneMirrorMemory {
  // Phones subscribed in the previous frame (none before the first).
  std::optional<std::size_t> listeners;
  // The conversation in front and the workspace of the previous frame: a
  // change of either sends the whole state again.
  std::optional<std::uint64_t> foreground_seq;
  std::optional<std::optional<std::filesystem::path>> root;

  std::optional<std::string> mode;
  std::optional<std::string> model;
  std::optional<std::vector<remote_event::ProjectEntry>> projects;
  std::optional<std::vector<remote_event::SessionEntry>> sessions;
  std::optional<remote_event::Queue> queue;
  std::optional<std::string> source_control;
  std::optional<remote_event::Traffic> traffic;

  // The background job list: its signature and whether a listed job ran.
  std::optional<std::string> jobs_signature;
  bool jobs_running = false;
  // The campaign cards: the signature of their inputs and each card's
  // status as sent.
  std::optional<std::string> campaign_signature;
  std::map<std::string, std::string> campaign_status;
  std::vector<remote_event::AttentionItem> attention;
  // Memory strength in thousandths, and the board's hash.
  std::optional<std::int64_t> strength;
  std::optional<std::uint64_t> board_hash;
  // Interface-clock seconds of the last board refresh (none: never), and
  // whether its store read is on its way.
  std::optional<double> board_at;
  bool board_reading = false;
  // A resync came while the read was out (or before it could start): the
  // next read publishes whatever it finds.
  bool board_force = false;
};

}  // namespace mossvane
