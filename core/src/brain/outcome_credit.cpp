/*
 * Completes a quest and spreads the result over the brain's stores. Under the write lock,
 * credit_mission_outcome pays skill XP, credits the memories the mission used, writes a
 * retrospective and an episode, then saves the quest store and finally archives the mission's
 * handoffs. Several files are written one after another, so each early step looks for its own
 * trace of the mission before acting, and a retry after a failure repeats no award or credit. The
 * quest store is saved after those steps because a stored Completed status makes later calls skip
 * straight to the handoff cleanup.
 */
#include "brain/outcome_credit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/saturating.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/consolidate.hpp"
#include "brain/memory_use.hpp"
#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "memory/artifact_create.hpp"
#include "memory/artifacts.hpp"
#include "memory/edges.hpp"
#include "memory/ops.hpp"
#include "memory/portable.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Appends only to the in-memory store; the entry reaches disk when credit_mission_outcome saves
// that store.
void log_to(QuestStoreFile& store, std::string_view kind, std::string message) {
  store.log.push_back(AdventureEvent{now_rfc3339(), std::string(kind), std::move(message)});
}

// The result points into store.quests, so it holds only while that vector isn't resized; null
// means no quest has this id.
Quest* quest_in(QuestStoreFile& store, std::string_view id) {
  for (Quest& quest : store.quests) {
    if (quest.id == id) return &quest;
  }
  return nullptr;
}

std::string cut_query(std::string_view name) { return std::string(utf8_cut(trim_unicode(name), 2000)); }

// Memory credit; the credited ids (possibly none).
Status credit_memories(const fs::path& root, const Quest& quest, std::string_view mission_id) {
  // Candidates keep first-seen order without blanks or duplicates. They come from this mission's
  // explicit recalls and evidence links, plus the memories linked on the quest. Other kinds of use
  // event are passed over, including the CompletionCredited entry this function itself appends.
  std::vector<std::string> candidates;
  auto add = [&candidates](std::string_view raw) {
    const std::string id(trim_unicode(raw));
    if (id.empty() || std::find(candidates.begin(), candidates.end(), id) != candidates.end()) return;
    candidates.push_back(id);
  };
  for (const MemoryUseEvent& event : load_memory_use_events(root)) {
    if (!event.mission_id || *event.mission_id != mission_id) continue;
    if (event.kind != MemoryUseKind::ExplicitRecall && event.kind != MemoryUseKind::EvidenceLinked) continue;
    for (const std::string& id : event.memory_ids) add(id);
  }
  for (const std::string& id : quest.linked_memories) add(id);

  const std::string mid(trim_unicode(mission_id));
  if (mid.empty()) return fail_text(kOutcomeCreditNeedsMission);
  // credit_mission_outcome already holds this lock when it gets here, so the nested call relies on
  // brain_write_lock letting its holder enter again. The same is true of the episode and handoff
  // functions below.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  Result<std::vector<MemoryRecord>> memories = load_project_memories(root);
  if (!memories) return memories.error();

  // Memories already marked with this mission mean an earlier attempt got past the save. They are
  // then reused as the credited set and no count is raised: a memory that went from 3 to 4
  // outcomes the first time stays at 4 on a retry.
  std::vector<std::string> credited;
  for (const MemoryRecord& m : *memories) {
    const std::vector<std::string> ids = outcome_mission_ids(m);
    if (std::find(ids.begin(), ids.end(), mid) != ids.end()) credited.push_back(m.id);
  }
  if (credited.empty()) {
    for (MemoryRecord& m : *memories) {
      // Only active memories can earn credit; candidate ids that match no stored memory simply
      // drop out here.
      if (m.status != MemoryStatus::Active) continue;
      if (std::find(candidates.begin(), candidates.end(), m.id) == candidates.end()) continue;
      m.outcome_count = saturating_add<std::uint32_t>(m.outcome_count, 1);
      // The list is read back, extended and written whole, so ids of earlier missions survive. The
      // count and the id are saved together, which is what lets the check above trust the id as
      // proof that the count was raised.
      std::vector<std::string> ids = outcome_mission_ids(m);
      ids.push_back(mid);
      m.extra["outcomeMissionIds"] = ids;
      credited.push_back(m.id);
    }
    if (!credited.empty()) {
      if (Status saved = save_project_memories(root, *memories); !saved) return saved;
    }
  }
  if (credited.empty()) return {};
  if (Status dir = ensure_brain_dir(root); !dir) return dir;
  // Each of the two logs is checked for this mission on its own. If the first append succeeded and
  // the second failed, a retry skips the first and writes just the second.
  const std::vector<CreditEvent> credits = read_credit_events(root);
  if (std::none_of(credits.begin(), credits.end(),
                   [&](const CreditEvent& e) { return e.mission_id == mid; })) {
    CreditEvent event{now_rfc3339(), cut_query(quest.name), credited, mid};
    if (Status s = append_jsonl_line(credit_events_path(root), credit_event_line(event)); !s) return s;
  }
  const std::vector<MemoryUseEvent> uses = load_memory_use_events(root);
  if (std::none_of(uses.begin(), uses.end(), [&](const MemoryUseEvent& e) {
        return e.kind == MemoryUseKind::CompletionCredited && e.mission_id == mid;
      })) {
    MemoryUseEvent event;
    event.at = now_rfc3339();
    event.kind = MemoryUseKind::CompletionCredited;
    event.memory_ids = credited;
    event.mission_id = mid;
    const std::string query = cut_query(quest.name);
    // A blank quest name leaves the query unset rather than storing an empty string.
    if (!query.empty()) event.query = query;
    event.source = "complete_quest";
    if (Status s = append_jsonl_line(memory_use_events_path(root), memory_use_event_line(event)); !s)
      return s;
  }
  return {};
}

std::vector<std::string> sorted_evidence(const Quest& quest, bool files_only) {
  // The set both sorts and removes duplicates after trimming, so "src/b.cpp", "src/a.cpp" and "
  // src/b.cpp " give "src/a.cpp", "src/b.cpp".
  std::set<std::string> out;
  for (const MissionEvent& event : quest.event_log) {
    for (const std::string& raw : event.evidence) {
      const std::string e(trim_unicode(raw));
      if (e.empty()) continue;
      if (files_only && !evidence_looks_like_file(e)) continue;
      out.insert(e);
    }
  }
  return {out.begin(), out.end()};
}

bool has_content(const Quest& quest) {
  if (!quest.todos.empty() || !quest.linked_memories.empty()) return true;
  return std::any_of(quest.event_log.begin(), quest.event_log.end(),
                     [](const MissionEvent& e) { return !e.evidence.empty(); });
}

// The retrospective, its links and the episode. Errors only from the episode.
Result<std::optional<std::string>> write_retrospective(const fs::path& root, QuestStoreFile& store,
                                                       Quest& quest, const std::vector<XpAward>& awards) {
  const bool content = has_content(quest);
  const std::vector<std::string> evidence = sorted_evidence(quest, false);
  const std::vector<std::string> files = sorted_evidence(quest, true);
  std::optional<std::string> retro;
  // An artifact already made for this quest is reused, so a retry after a later failure does not
  // create a second retrospective.
  for (const Artifact& artifact : load_artifacts(root)) {
    if (artifact.source && artifact.source->kind == ArtifactSourceKind::MissionRetrospective &&
        artifact.source->mission_id == quest.id) {
      retro = artifact.id;
      break;
    }
  }
  if (!retro && content) {
    ArtifactSource source;
    source.kind = ArtifactSourceKind::MissionRetrospective;
    source.mission_id = quest.id;
    source.campaign_id = quest.campaign_id;
    source.thread_id = quest.thread_id;
    source.completed_at = quest.completed_at;
    ArtifactProvenance provenance;
    if (quest.claim) {
      provenance.created_by_agent = quest.claim->agent_id;
      provenance.created_by_session = quest.claim->session_id;
    }
    provenance.evidence = evidence;
    provenance.linked_memories = quest.linked_memories;
    provenance.linked_files = files;
    provenance.skills = quest.skill_slugs;
    Result<Artifact> made = create_artifact(
        root, "Retrospective: " + quest.name, ArtifactKind::Retrospective,
        render_mission_retrospective(quest.name, quest.description, quest.todos, quest.event_log,
                                     quest.skill_slugs, awards, quest.linked_memories),
        {"retrospective", "quest"}, provenance, source);
    // A failed artifact does not stop completion. The error goes into the quest's event log and
    // the store log, both saved later with the quest store, and the episode below is still
    // written, just without a retrospective to point to.
    if (made) {
      retro = made->id;
    } else {
      const std::string error = made.error().text();
      quest.event_log.push_back(MissionEvent{now_rfc3339(),
                                             "retrospective-artifact-failed",
                                             "Retrospective artifact creation failed: " + error,
                                             {}});
      log_to(store, "retrospective-artifact-failed",
             "Retrospective artifact creation failed for \u201c" + quest.name + "\u201d: " + error);
    }
  }
  if (retro) {
    std::vector<Edge> edges = load_memory_edges(root);
    const std::string now = now_rfc3339();
    for (const std::string& memory : quest.linked_memories) {
      // An edge from the retrospective to this memory is refreshed if it exists and added
      // otherwise, so repeated runs leave one DerivedFrom edge per linked memory.
      auto it = std::find_if(edges.begin(), edges.end(), [&](const Edge& e) {
        return e.from == *retro && e.to == memory && e.relation == EdgeRelation::DerivedFrom;
      });
      if (it != edges.end()) {
        it->weight = 1.0f;
        it->reinforced_at = now;
      } else {
        edges.push_back(Edge{*retro, memory, EdgeRelation::DerivedFrom, 1.0f, now});
      }
    }
    // The result is dropped on purpose of the cast: a failure to save links does not fail the
    // completion.
    if (!edges.empty()) (void)save_memory_edges(root, edges);
  }
  // Without content no episode is written, though a retrospective found above is still returned
  // and linked.
  if (!content) return retro;

  const std::string_view description = trim_unicode(quest.description);
  const std::string headline =
      description.empty() ? quest.name : quest.name + " \u2014 " + std::string(description);
  // With the name "Fix login" and the description "Handle expired tokens", the text begins:
  // Episode: completed "Fix login — Handle expired tokens".
  std::string text = "Episode: completed \"" + headline + "\".";
  if (!quest.skill_slugs.empty()) {
    text += " Skills exercised: ";
    for (std::size_t i = 0; i < quest.skill_slugs.size(); ++i) text += (i ? ", " : "") + quest.skill_slugs[i];
    text += ".";
  }
  if (retro) {
    text += " See retrospective " + *retro + " for the full trace.";
    text +=
        " Tagged relatedArtifacts so substrate briefs can pull the full retrospective when this episode is "
        "recalled.";
  }
  Result<std::vector<MemoryRecord>> memories = load_project_memories(root);
  if (!memories) return memories.error();
  // The missionId field marks an episode as belonging to this quest. The memory's status is not
  // looked at, so an episode that has since been archived still prevents a second one.
  const bool recorded = std::any_of(memories->begin(), memories->end(), [&](const MemoryRecord& m) {
    auto it = m.extra.find("missionId");
    return m.kind == MemoryKind::Event && it != m.extra.end() && it->second.is_string() &&
           it->second.get<std::string>() == quest.id;
  });
  if (!recorded) {
    std::vector<std::string> related;
    if (retro) related.push_back(*retro);
    Result<MemoryRecord> episode =
        remember_completion_episode(root, text, {"episode"}, files, related, quest.id);
    // This error travels up through credit_mission_outcome before it saves the quest store, so the
    // completion is not recorded and can be tried again.
    if (!episode) return fail_text("Completion episode persistence failed: " + episode.error().text());
  }
  return retro;
}

}  // namespace

// A missing field or one that isn't an array reads as no missions, and entries that aren't strings
// are skipped, so odd data in a record never raises an error here.
std::vector<std::string> outcome_mission_ids(const MemoryRecord& record) {
  std::vector<std::string> out;
  auto it = record.extra.find("outcomeMissionIds");
  if (it == record.extra.end() || !it->second.is_array()) return out;
  for (const Json& v : it->second) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// Accepts text with a slash or backslash, no space, and a last dot followed by 1 to 5 ASCII
// letters or digits. "src/main.cpp" passes with "cpp". "docs/README" has no dot, and "v1.2/notes"
// fails because what follows its last dot is "2/notes", which is too long and holds a slash.
bool evidence_looks_like_file(std::string_view raw) {
  const std::string_view text = trim_unicode(raw);
  if (text.empty() || text.starts_with("http") || text.starts_with("mem_")) return false;
  if (text.find('/') == std::string_view::npos && text.find('\\') == std::string_view::npos) return false;
  if (text.find(' ') != std::string_view::npos) return false;
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = text.substr(dot + 1);
  if (ext.empty() || ext.size() > 5) return false;
  return std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Builds Markdown from its arguments alone and reads or writes no store. A section whose list
// turns out empty is left out together with its heading.
std::string render_mission_retrospective(const std::string& name, const std::string& description,
                                         const std::vector<TodoItem>& todos,
                                         const std::vector<MissionEvent>& event_log,
                                         const std::vector<std::string>& skill_slugs,
                                         const std::vector<XpAward>& awards,
                                         const std::vector<std::string>& linked_memories) {
  std::string out = "## " + name + "\n\n";
  const std::string_view desc = trim_unicode(description);
  if (!desc.empty()) out += std::string(desc) + "\n\n";
  std::vector<std::string> done;
  for (const TodoItem& todo : todos) {
    const std::string_view t = trim_unicode(todo.text);
    if (!t.empty()) done.emplace_back(t);
  }
  if (!done.empty()) {
    out += "## What was done\n\n";
    for (const std::string& t : done) out += "- " + t + "\n";
    out += "\n";
  } else {
    std::vector<std::string> progress;
    for (const MissionEvent& e : event_log) {
      if (e.kind != "checkpoint" && e.kind != "blocked") continue;
      const std::string_view s = trim_unicode(e.summary);
      if (!s.empty()) progress.emplace_back(s);
    }
    if (!progress.empty()) {
      out += "## Progress\n\n";
      for (const std::string& p : progress) out += "- " + p + "\n";
      out += "\n";
    }
  }
  std::string verification;
  for (const MissionEvent& e : event_log) {
    if (e.evidence.empty()) continue;
    std::string joined;
    for (std::size_t i = 0; i < e.evidence.size(); ++i) joined += (i ? ", " : "") + e.evidence[i];
    const std::string_view s = trim_unicode(e.summary);
    // An event with the summary "Tests pass" and two pieces of evidence becomes "- Tests pass:
    // a.log, b.log"; without a summary the evidence stands alone.
    verification += s.empty() ? "- " + joined + "\n" : "- " + std::string(s) + ": " + joined + "\n";
  }
  if (!verification.empty()) out += "## Verification\n\n" + verification + "\n";
  if (!skill_slugs.empty()) {
    out += "## Skills exercised\n\n";
    for (std::size_t i = 0; i < skill_slugs.size(); ++i) {
      // Awards are matched to skills by position, so the caller must pass them in the order of
      // skill_slugs. A skill beyond the end of the awards is listed by name only.
      if (i < awards.size()) {
        out += fmt::format("- {} +{} XP \u2192 level {}\n", skill_slugs[i], awards[i].gained,
                           awards[i].new_level);
      } else {
        out += "- " + skill_slugs[i] + "\n";
      }
    }
    out += "\n";
  }
  if (!linked_memories.empty()) {
    out += "## Linked memories\n\n";
    for (const std::string& id : linked_memories) out += "- " + id + "\n";
    out += "\n";
  }
  return out;
}

Result<MemoryRecord> remember_completion_episode(const fs::path& root, std::string_view text,
                                                 const std::vector<std::string>& tags,
                                                 const std::vector<std::string>& files,
                                                 const std::vector<std::string>& related_artifacts,
                                                 std::string_view mission_id) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::string portable = make_memory_text_portable(trim_unicode(text), root);
  // Checked after the text is made portable, so whatever that step leaves is what must not be
  // blank.
  if (trim_unicode(portable).empty()) return fail_text(kEmptyMemoryTextMessage);
  MemoryRecord record = new_memory_record(MemoryKind::Event, portable, tags);
  for (const std::string& file : files) record.related_files.push_back(portable_path_text(file, root));
  if (!related_artifacts.empty()) record.extra["relatedArtifacts"] = related_artifacts;
  const std::string_view mid = trim_unicode(mission_id);
  // write_retrospective searches for this key to tell whether the quest already has its episode;
  // renaming it in one place would bring duplicates on a retry.
  if (!mid.empty()) record.extra["missionId"] = std::string(mid);
  Result<std::vector<MemoryRecord>> memories = load_project_memories(root);
  if (!memories) return memories.error();
  memories->push_back(record);
  // The episode is on disk before consolidation starts, and the consolidation result is ignored,
  // so trouble there does not turn a stored episode into an error. The record returned is the copy
  // made before consolidation.
  if (Status saved = save_project_memories(root, *memories); !saved) return saved.error();
  (void)run_brain_consolidation(root);
  return record;
}

Result<std::vector<std::string>> retire_mission_handoffs(const fs::path& root, std::string_view mission_id) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  // The status is read from the stored quests, not from a caller's copy, so the completion must be
  // saved first. Called earlier, this would find no completed quest and return an empty list
  // without archiving anything.
  const std::vector<Quest> quests = list_quests(root);
  if (std::none_of(quests.begin(), quests.end(), [&](const Quest& q) {
        return q.id == mission_id && q.status == QuestStatus::Completed;
      })) {
    return std::vector<std::string>{};
  }
  // By this point the completion is stored, so the message says that a retry is harmless to XP:
  // credit_mission_outcome then takes its Completed branch, which runs just this cleanup.
  auto archival_failed = [&](const Error& error) {
    return fail_text(
        fmt::format("Mission {} is durably completed, but handoff archival failed: {}. Retry completion to "
                    "retry cleanup; "
                    "no XP will be awarded again.",
                    mission_id, error.text()));
  };
  Result<std::vector<MemoryRecord>> memories = load_project_memories(root);
  if (!memories) return archival_failed(memories.error());
  const std::string now = now_rfc3339();
  std::vector<std::string> retired;
  for (MemoryRecord& m : *memories) {
    // A handoff is retired only if it is active, not yet invalidated, of zero or unset salience,
    // of project or unset scope, and owned by this mission with retire_on_completion set. Failing
    // any one of these leaves it untouched.
    if (m.kind != MemoryKind::Handoff || m.status != MemoryStatus::Active || m.invalidated_at) continue;
    if (m.salience && *m.salience != 0) continue;
    if (m.scope && !(m.scope->is_string() && m.scope->get<std::string>() == "project")) continue;
    if (!m.mission_ownership || m.mission_ownership->mission_id != mission_id ||
        !m.mission_ownership->retire_on_completion || m.mission_ownership->retired_at) {
      continue;
    }
    // One timestamp is used for all three fields. The new status, invalidated_at and retired_at
    // each fail the tests above, so a second run passes over this record.
    m.mission_ownership->retired_at = now;
    m.invalidated_at = now;
    m.updated_at = now;
    m.status = MemoryStatus::Archived;
    retired.push_back(m.id);
  }
  // With nothing to retire, neither the save nor the consolidation runs.
  if (!retired.empty()) {
    if (Status saved = save_project_memories(root, *memories); !saved) return archival_failed(saved.error());
    (void)run_brain_consolidation(root);
  }
  return retired;
}

Result<std::vector<XpAward>> credit_mission_outcome(const fs::path& root, std::string_view mission_id,
                                                    const OutcomeCreditSeams& seams) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  QuestStoreFile store = load_quest_store(root);
  Quest* quest = quest_in(store, mission_id);
  if (!quest) return fail_text(kQuestNotFound);
  // An already completed quest earns nothing more. The handoff cleanup is repeated in case it
  // failed last time, and the empty list tells the caller that no XP was paid by this call.
  if (quest->status == QuestStatus::Completed) {
    Result<std::vector<std::string>> retired = retire_mission_handoffs(root, mission_id);
    if (!retired) return retired.error();
    return std::vector<XpAward>{};
  }
  // These changes are in memory only until the quest store is saved near the end; an error return
  // before that discards them.
  quest->status = QuestStatus::Completed;
  quest->progress = quest->target;
  quest->completed_at = now_rfc3339();
  for (TodoItem& todo : quest->todos) todo.status = TodoStatus::Done;

  std::vector<XpAward> awards;
  std::vector<SkillStat> skills = load_skill_stats(root);
  for (const std::string& slug : quest->skill_slugs) {
    auto it = std::find_if(skills.begin(), skills.end(), [&](const SkillStat& s) { return s.slug == slug; });
    if (it == skills.end()) {
      // push_back may move the vector's storage and so invalidate the iterator, which is why it is
      // taken again from the end.
      skills.push_back(new_skill_stat(slug, slug));
      it = skills.end() - 1;
    }
    XpAward award;
    // The award is stored in the skill under the quest id, and saved along with the XP. A retry,
    // or a slug listed twice on the quest, finds it there and reuses it instead of paying again.
    if (auto paid = it->mission_awards.find(quest->id); paid != it->mission_awards.end()) {
      award = paid->second;
    } else {
      it->attempts = saturating_add<std::uint32_t>(it->attempts, 1);
      it->completions = saturating_add<std::uint32_t>(it->completions, 1);
      // Worked out after both counters have risen: 2 completions in 3 attempts become 3 in 4,
      // giving 0.75. Since attempts was just raised it cannot be zero here.
      it->reliability = static_cast<float>(it->completions) / static_cast<float>(it->attempts);
      award = award_skill_xp(*it, quest->xp_reward);
      it->mission_awards[quest->id] = award;
    }
    if (award.leveled_up) {
      log_to(store, "level-up",
             fmt::format("{} reached level {} (mastery {:.2f})", slug, award.new_level, award.new_strength));
    }
    log_to(store, "xp-award",
           fmt::format("{} +{} XP from \u201c{}\u201d", slug, quest->xp_reward, quest->name));
    // One award is pushed per slug even when it is reused, which keeps the list in step with
    // skill_slugs for the rendered retrospective.
    awards.push_back(award);
  }
  if (!quest->skill_slugs.empty()) {
    if (Status saved = save_skill_stats(root, skills); !saved) return saved.error();
  }
  // Runs after the skill stats are saved. A failure here or in the retrospective leaves XP paid
  // but the quest unfinished on disk, and the stored mission awards keep the next attempt from
  // paying twice.
  if (Status credited = credit_memories(root, *quest, mission_id); !credited) return credited.error();
  Result<std::optional<std::string>> retro = write_retrospective(root, store, *quest, awards);
  if (!retro) return retro.error();

  // Found again because a pointer into store.quests lasts only as long as the vector's storage,
  // and the store was handed to write_retrospective by reference in between.
  quest = quest_in(store, mission_id);
  quest->retro_artifact = *retro;
  quest->xp_awards = awards;
  log_to(store, "quest-completed", "Quest completed: " + quest->name);
  // A replacement save must really store the quests under root if handoffs are to be retired,
  // because the next step reads the Completed status back from there.
  const Status saved =
      seams.save_quest_store ? seams.save_quest_store(root, store) : save_quest_store(root, store);
  if (!saved) return saved.error();
  Result<std::vector<std::string>> retired = retire_mission_handoffs(root, mission_id);
  // An error here comes after the completion was saved, so the caller gets no awards list even
  // though the XP has been paid; the awards remain on the stored quest.
  if (!retired) return retired.error();
  return awards;
}

}  // namespace mossvane
