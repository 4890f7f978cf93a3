/*
 * Table tests pin down how a memory record is sorted into a lifecycle tier and whether a store may
 * treat it as live. A row names a case, changes one fresh active record and states the expected
 * outcome; the parameterised test bodies then compare that with the functions under test. Records
 * are dated relative to one fixed instant, which is also passed in as the current time, so results
 * do not depend on the real clock. Two plain tests at the end cover tier names and episode tags.
 */
#include "memory/lifecycle.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"

namespace mossvane {
namespace {

using std::chrono::seconds;

// The literal must stay parsable, because the result is dereferenced without a check during static
// initialisation. The offset rows below spell out dates worked out from this instant, so changing
// it means changing them too.
const MemoryClock::time_point kNow = *parse_rfc3339("2025-06-01T12:00:00.000Z");

// A negative argument gives a time in the future: ago(-1) is one second after kNow, 12:00:01.000Z.
std::string ago(std::int64_t secs) { return format_rfc3339_millis(kNow - seconds(secs)); }

// The record is one minute old, so age plays no part in a row unless its tweak sets another
// updated_at. Fields not set here keep their defaults.
MemoryRecord make(MemoryKind kind, MemoryStatus status) {
  MemoryRecord r;
  r.id = "mem_x";
  r.kind = kind;
  r.status = status;
  r.updated_at = ago(60);
  return r;
}

// The name serves twice: as the failure message and, once cleaned up, as part of the test's name,
// so it must be unique within the table.
struct TierRow {
  const char* name;
  MemoryRecord record;
  MemoryLifecycleTier tier;
};

// The tweak is a plain function pointer, so the lambdas in the table must not capture anything;
// ago and the constants are reachable without it. Without a tweak the record stays as make built
// it.
TierRow row(const char* name, MemoryKind kind, MemoryStatus status, MemoryLifecycleTier tier,
            void (*tweak)(MemoryRecord&) = nullptr) {
  MemoryRecord r = make(kind, status);
  if (tweak) tweak(r);
  return TierRow{name, r, tier};
}

class LifecycleTier : public ::testing::TestWithParam<TierRow> {};

TEST_P(LifecycleTier, Matches) {
  // The second tier computation feeds the message and is evaluated when the comparison fails.
  EXPECT_EQ(memory_lifecycle_tier(GetParam().record, kNow), GetParam().tier)
      << GetParam().name << ": got " << to_string(memory_lifecycle_tier(GetParam().record, kNow));
}

using K = MemoryKind;
using S = MemoryStatus;
using T = MemoryLifecycleTier;

// The rows also fix which rule wins. Archived beats the episode marks, and a decided event is
// Dormant although an active one is Episode. Working kinds ignore age: a handoff at twice the
// stale limit stays Working. For a lesson the limit is inclusive: at exactly kMemoryStaleSeconds
// it is Dormant, one second less leaves it Durable. An unparsable or empty date does not count as
// old.
INSTANTIATE_TEST_SUITE_P(
    Table, LifecycleTier,
    ::testing::Values(row("archived event", K::Event, S::Archived, T::Archived),
                      row("archived tagged episode", K::Lesson, S::Archived, T::Archived,
                          [](MemoryRecord& r) { r.tags = {"episode"}; }),
                      row("superseded handoff", K::Handoff, S::Superseded, T::Superseded),
                      row("decided lesson", K::Lesson, S::Decided, T::Dormant),
                      row("decided event", K::Event, S::Decided, T::Dormant),
                      row("active event", K::Event, S::Active, T::Episode),
                      row("lesson tagged episode", K::Lesson, S::Active, T::Episode,
                          [](MemoryRecord& r) {
                            // The tag stands second on purpose: a match must be found anywhere in
                            // the list, not just at its front.
                            r.tags = {"x", "episode"};
                          }),
                      row("lesson tagged Episode", K::Lesson, S::Active, T::Durable,
                          [](MemoryRecord& r) { r.tags = {"Episode"}; }),
                      row("lesson tagged episodes", K::Lesson, S::Active, T::Durable,
                          [](MemoryRecord& r) { r.tags = {"episodes"}; }),
                      row("fact tagged history", K::Fact, S::Active, T::Episode,
                          [](MemoryRecord& r) { r.tags = {"history"}; }),
                      row("handoff summary Episode:", K::Handoff, S::Active, T::Episode,
                          [](MemoryRecord& r) { r.summary = "Episode: the week"; }),
                      row("handoff summary episode:", K::Handoff, S::Active, T::Working,
                          [](MemoryRecord& r) { r.summary = "episode: the week"; }),
                      row("skill text Episode:", K::Skill, S::Active, T::Episode,
                          [](MemoryRecord& r) { r.text = "Episode:x"; }),
                      row("open question", K::OpenQuestion, S::Active, T::Working),
                      row("deferred", K::Deferred, S::Active, T::Working),
                      row("old handoff stays working", K::Handoff, S::Active, T::Working,
                          [](MemoryRecord& r) { r.updated_at = ago(kMemoryStaleSeconds * 2); }),
                      row("lesson exactly 120 days", K::Lesson, S::Active, T::Dormant,
                          [](MemoryRecord& r) { r.updated_at = ago(kMemoryStaleSeconds); }),
                      row("lesson one second short", K::Lesson, S::Active, T::Durable,
                          [](MemoryRecord& r) { r.updated_at = ago(kMemoryStaleSeconds - 1); }),
                      row("recalled old warning", K::Warning, S::Active, T::Durable,
                          [](MemoryRecord& r) {
                            // Three times the stale limit would make this record Dormant by age;
                            // the single recall below is what keeps it Durable.
                            r.updated_at = ago(kMemoryStaleSeconds * 3);
                            r.recall_count = 1;
                          }),
                      row("credited old fact", K::Fact, S::Active, T::Durable,
                          [](MemoryRecord& r) {
                            r.updated_at = ago(kMemoryStaleSeconds * 3);
                            // One credited outcome protects an old record in the same way as a
                            // recall does.
                            r.outcome_count = 1;
                          }),
                      row("unparsable updatedAt", K::Lesson, S::Active, T::Durable,
                          [](MemoryRecord& r) { r.updated_at = "long ago"; }),
                      row("empty updatedAt", K::Skill, S::Active, T::Durable,
                          [](MemoryRecord& r) { r.updated_at = ""; }),
                      row("offset updatedAt 120 days", K::Lesson, S::Active, T::Dormant,
                          [](MemoryRecord& r) { r.updated_at = "2025-02-01T14:00:00+02:00"; })),
    [](const auto& info) {
      // GoogleTest accepts letters, digits and underscores in a parameter name and needs the names
      // to differ. "handoff summary Episode:" becomes "handoff_summary_Episode_", so two rows that
      // differ in punctuation alone would clash.
      std::string n = info.param.name;
      // The cast matters because std::isalnum is undefined for a negative char value.
      for (auto& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// Rows are aggregate-initialised, so the three flags must be given in the order project, global,
// team.
struct LiveRow {
  const char* name;
  // This pointer is called without a null check, so a row that changes nothing passes an empty
  // lambda, as "plain" does.
  void (*tweak)(MemoryRecord&);
  bool project, global, team;
};

class Liveness : public ::testing::TestWithParam<LiveRow> {};

// One record is asked about in three store scopes, since its own scope value can make it live in
// one store and not in another.
TEST_P(Liveness, Matches) {
  MemoryRecord r = make(K::Lesson, S::Active);
  GetParam().tweak(r);
  EXPECT_EQ(memory_is_live(r, MemoryStoreScope::Project, kNow), GetParam().project) << GetParam().name;
  EXPECT_EQ(memory_is_live(r, MemoryStoreScope::Global, kNow), GetParam().global) << GetParam().name;
  EXPECT_EQ(memory_is_live(r, MemoryStoreScope::Team, kNow), GetParam().team) << GetParam().name;
}

// The window is half open: valid_from equal to now is live, retain_until equal to now is not.
// Garbage is read differently at the two ends: an unreadable valid_from hides the record, an
// unreadable retain_until does not. An invalidated_at that is present but empty still invalidates.
// A scope is compared untrimmed, so "project " matches no store, and a scope that is not text
// matches none either.
INSTANTIATE_TEST_SUITE_P(
    Table, Liveness,
    ::testing::Values(
        LiveRow{"plain", [](MemoryRecord&) {}, true, true, true},
        LiveRow{"archived", [](MemoryRecord& r) { r.status = S::Archived; }, false, false, false},
        LiveRow{"decided", [](MemoryRecord& r) { r.status = S::Decided; }, false, false, false},
        LiveRow{"invalidated empty", [](MemoryRecord& r) { r.invalidated_at = ""; }, false, false, false},
        LiveRow{"private false", [](MemoryRecord& r) { r.is_private = false; }, true, true, true},
        LiveRow{"private true", [](MemoryRecord& r) { r.is_private = true; }, false, false, false},
        LiveRow{"validFrom now", [](MemoryRecord& r) { r.valid_from = ago(0); }, true, true, true},
        LiveRow{"validFrom future", [](MemoryRecord& r) { r.valid_from = ago(-1); }, false, false, false},
        LiveRow{"validFrom garbage", [](MemoryRecord& r) { r.valid_from = "soon"; }, false, false, false},
        LiveRow{"validFrom offset now", [](MemoryRecord& r) { r.valid_from = "2025-06-01T14:00:00+02:00"; },
                true, true, true},
        LiveRow{"retainUntil now", [](MemoryRecord& r) { r.retain_until = ago(0); }, false, false, false},
        LiveRow{"retainUntil future", [](MemoryRecord& r) { r.retain_until = ago(-1); }, true, true, true},
        LiveRow{"retainUntil garbage", [](MemoryRecord& r) { r.retain_until = "never"; }, true, true, true},
        LiveRow{"scope Project", [](MemoryRecord& r) { r.scope = Json("Project"); }, true, false, false},
        LiveRow{"scope TEAM", [](MemoryRecord& r) { r.scope = Json("TEAM"); }, false, false, true},
        LiveRow{"scope with space", [](MemoryRecord& r) { r.scope = Json("project "); }, false, false, false},
        LiveRow{"scope number", [](MemoryRecord& r) { r.scope = Json(1); }, false, false, false},
        LiveRow{"scope object", [](MemoryRecord& r) { r.scope = Json::object(); }, false, false, false}),
    [](const auto& info) {
      // The same naming rule as in the tier table: "retainUntil now" becomes "retainUntil_now".
      std::string n = info.param.name;
      for (auto& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(Lifecycle, TierNames) {
  EXPECT_EQ(to_string(MemoryLifecycleTier::Working), "Working");
  EXPECT_EQ(to_string(MemoryLifecycleTier::Superseded), "Superseded");
}

TEST(Lifecycle, EpisodeTagsAndMemories) {
  for (const char* tag : {"retrospective", "timeline", "episode", "history"}) {
    EXPECT_TRUE(is_episode_tag(tag)) << tag;
    MemoryRecord m;
    // The unrelated first tag makes sure that the whole list is searched.
    m.tags = {"misc", tag};
    EXPECT_TRUE(is_episode_memory(m)) << tag;
  }
  // Near misses in case, plural or length must fail: the match is on the exact, whole tag.
  for (const char* tag : {"", "Episode", "episodes", "histor"}) EXPECT_FALSE(is_episode_tag(tag)) << tag;
}

}  // namespace
}  // namespace mossvane
