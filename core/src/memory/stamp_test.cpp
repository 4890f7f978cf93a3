/*
 * Pins the structural hash and the stamp file built from it. One test rebuilds the hashed byte
 * stream by hand; others change fields of a record and check whether the hash moves. They pass a
 * fixed time, because the lifecycle tier depends on it. The last two work in a temporary folder,
 * on the written stamp and the file probe.
 */
#include "memory/stamp.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "memory/hash_stream.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

const auto kStampNow = *parse_rfc3339("2025-06-01T12:00:00.000Z");

// Updated two and a half days before kStampNow, recent enough to count as Durable without a
// recall.
MemoryRecord lesson(const std::string& id) {
  MemoryRecord r;
  r.id = id;
  r.kind = MemoryKind::Lesson;
  r.text = "text of " + id;
  r.tags = {"a", "b"};
  r.updated_at = "2025-05-30T00:00:00.000Z";
  return r;
}

std::uint64_t hash1(const MemoryRecord& r) { return memory_structural_hash({r}, kStampNow); }

TEST(CorpusStamp, EmptyListHashesToTheEmptyStreamValue) {
  EXPECT_EQ(memory_structural_hash({}, kStampNow), 15130871412783076140ull);
  EXPECT_EQ(HashStream().finish(), 15130871412783076140ull);
}

// The byte stream of one record, spelled out by hand.
TEST(CorpusStamp, StreamEncodingOfOneRecord) {
  MemoryRecord r;
  r.id = "m";
  r.kind = MemoryKind::OpenQuestion;
  r.status = MemoryStatus::Superseded;
  r.scope = Json("team");
  r.salience = 7;
  HashStream expected;
  // Feeds single bytes, so the expectation does not lean on the text, list and number encodings it
  // checks.
  auto raw = [&](std::string_view bytes) {
    for (char c : bytes) expected.byte(static_cast<std::uint8_t>(c));
  };
  // Counts and markers take eight bytes, lowest first, so 1 is 01 followed by seven zero bytes.
  const std::string zero8(8, '\0');
  const std::string one8 = std::string("\x01", 1) + std::string(7, '\0');
  // The FF closes a text. UTF-8 never contains it, so "ab","c" and "a","bc" give different
  // streams.
  raw("m\xFF");                // id
  raw("\xFF");                 // text
  raw("open-question\xFF");    // kind
  raw(zero8);                  // tags: count 0
  raw("\xFF");                 // summary
  raw(zero8);                  // relatedFiles
  raw(zero8);                  // relatedPages
  raw("Superseded\xFF");       // tier
  raw("\xFF");                 // updatedAt
  raw("\x02");                 // status
  raw("\xFF");                 // validFrom
  raw(zero8);                  // invalidatedAt absent
  raw(zero8);                  // private absent
  raw(one8 + "\"team\"\xFF");  // scope: marker, quoted JSON, terminator
  raw("\x07");                 // salience
  raw(zero8);                  // retainUntil absent
  raw(zero8);                  // sensitivity absent
  EXPECT_EQ(memory_structural_hash({r}, kStampNow), expected.finish());
}

// The recall count enters through the tier alone, so going from 0 to 5 leaves a Durable record's
// hash as it was.
TEST(CorpusStamp, FieldsOutsideTheHashDoNotMoveIt) {
  const MemoryRecord base = lesson("a");
  const auto h = hash1(base);
  MemoryRecord r = base;
  r.last_recalled_at = "2025-05-31T00:00:00.000Z";
  r.supersedes = {"x"};
  r.extra["zz"] = Json(1);
  r.sources = {MemorySource{"k", "l", "s"}};
  r.created_at = "2020-01-01T00:00:00Z";
  r.recall_count = 5;  // still Durable
  EXPECT_EQ(hash1(r), h);
  MemoryRecord zero = base;
  zero.salience = 0;
  EXPECT_EQ(hash1(zero), h) << "absent salience and 0 hash alike";
}

// Each change starts from a fresh copy of the base. Setting invalidated_at to an empty text or
// is_private to false must count, since present and absent differ; so must the same tags in
// another order.
TEST(CorpusStamp, FieldsInTheHashMoveIt) {
  const MemoryRecord base = lesson("a");
  const auto h = hash1(base);
  std::vector<void (*)(MemoryRecord&)> changes = {
      [](MemoryRecord& r) { r.text += "!"; },
      [](MemoryRecord& r) {
        r.tags = {"b", "a"};
      },
      [](MemoryRecord& r) { r.summary = "s"; },
      [](MemoryRecord& r) { r.status = MemoryStatus::Archived; },
      [](MemoryRecord& r) { r.is_private = false; },
      [](MemoryRecord& r) { r.invalidated_at = ""; },
      [](MemoryRecord& r) { r.sensitivity = MemorySensitivity::Internal; },
      [](MemoryRecord& r) { r.valid_from = "x"; },
      [](MemoryRecord& r) { r.retain_until = "x"; },
      [](MemoryRecord& r) { r.scope = Json("project"); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    MemoryRecord r = base;
    changes[i](r);
    EXPECT_NE(hash1(r), h) << "change " << i;
  }
  EXPECT_NE(memory_structural_hash({lesson("a"), lesson("b")}, kStampNow),
            memory_structural_hash({lesson("b"), lesson("a")}, kStampNow));
}

// After 200 days without a recall the record is Dormant. One recall makes it Durable and moves the
// hash; going from 1 to 9 changes the counter but not the tier, so the hash stays.
TEST(CorpusStamp, TierEntersThroughTheCounters) {
  MemoryRecord old = lesson("a");
  old.updated_at = format_rfc3339_millis(kStampNow - std::chrono::hours(24 * 200));
  MemoryRecord used = old;
  used.recall_count = 1;  // Dormant turns Durable
  EXPECT_NE(hash1(old), hash1(used));
  MemoryRecord more = used;
  more.recall_count = 9;  // still Durable
  EXPECT_EQ(hash1(used), hash1(more));
}

// The folder has no memories.json, so the file fields stay 0. write_recall_stamp hashes with the
// real clock, yet the value is fixed because an empty list has no tier.
TEST(CorpusStamp, StampWithoutStoreHoldsZeros) {
  testing::TempDir dir;
  write_recall_stamp(dir.path(), {});
  EXPECT_EQ(dir.read(".mossvane/brain/.index/recall-stamp.json"),
            "{\"version\":2,\"structuralHash\":15130871412783076140,\"fileLen\":0,\"fileMtimeSecs\":0,"
            "\"fileMtimeNanos\":0}\n");
}

TEST(CorpusStamp, ProbeFollowsTheFile) {
  testing::TempDir dir;
  EXPECT_FALSE(probe_file_stamp(dir / "missing").has_value());
  dir.write("f", std::string(1234, 'x'));
  auto p = probe_file_stamp(dir / "f");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->len, 1234u);
  EXPECT_GT(p->mtime_secs, 0u);
  EXPECT_LT(p->mtime_nanos, 1'000'000'000u);
}

}  // namespace
}  // namespace mossvane
