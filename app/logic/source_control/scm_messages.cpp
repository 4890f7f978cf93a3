/*
 * Converts between a job's typed message and the general channel message. `scm_message` copies out
 * the fields needed for folding and stores the whole variant as the payload, from which
 * `scm_payload` reads it back.
 */
#include "source_control/scm_messages.hpp"

namespace mossvane {

ScmMessage scm_message(ScmWorkerMessage message) {
  // Alternatives without a branch below, and those that set no kind, keep the default `kind`.
  ScmMessage m;
  if (const auto* s = std::get_if<scm::StatusLoaded>(&message)) {
    m.kind = ScmMessageKind::StatusSnapshot;
    m.root = s->root;
    m.generation = s->generation;
  } else if (const auto* r = std::get_if<scm::RepoChanged>(&message)) {
    m.kind = ScmMessageKind::RefreshRequest;
    m.root = r->root;
    m.flag = r->reload_history;
  } else if (const auto* p = std::get_if<scm::SyncProgress>(&message)) {
    m.kind = ScmMessageKind::FlagUpdate;
    m.generation = p->phase;
  } else if (const auto* f = std::get_if<scm::FilesChanged>(&message)) {
    m.kind = ScmMessageKind::RefreshReindexRequest;
    m.root = f->root;
    m.generation = f->epoch;
    m.flag = f->history_changed;
  } else if (const auto* l = std::get_if<scm::LeftoverWorktreesLoaded>(&message)) {
    m.kind = ScmMessageKind::ListResult;
    m.root = l->root;
    m.generation = l->generation;
  } else if (const auto* w = std::get_if<scm::WatcherStarted>(&message)) {
    m.root = w->root;
    m.generation = w->epoch;
  } else if (const auto* gone = std::get_if<scm::LeftoverRemoved>(&message)) {
    m.root = gone->root;
  }
  // Moved last, because the pointers used above point into `message`.
  m.payload = std::move(message);
  return m;
}

// The pointer refers into `message` and is good only while that message lives unchanged.
const ScmWorkerMessage* scm_payload(const ScmMessage& message) {
  return std::any_cast<ScmWorkerMessage>(&message.payload);
}

}  // namespace mossvane
