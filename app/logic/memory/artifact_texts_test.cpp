// The artifact library's texts and rules against hand-made records: the
// form's tag splitting, the list filter's switches and classes, the count
// line, the provenance lines, the strength and the chunk line of real
// bodies cut by the recall chunker.
#include "memory/artifact_texts.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "memory/artifact_library.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace {

// Builds a record whose id and slug are both copied from the title. The copy has to come before
// the move, because the title may be empty afterwards. With no source argument the record has
// none, a case the tests below expect to read as manual.
Artifact artifact(std::string title, ArtifactKind kind, std::vector<std::string> tags = {},
                  std::optional<ArtifactSource> source = std::nullopt) {
  Artifact a;
  a.id = a.slug = title;
  a.title = std::move(title);
  a.kind = kind;
  a.tags = std::move(tags);
  a.source = std::move(source);
  return a;
}

// The campaign is optional, so a source can name a mission alone.
ArtifactSource mission_source(std::string mission, std::optional<std::string> campaign = std::nullopt) {
  ArtifactSource s;
  s.kind = ArtifactSourceKind::MissionRetrospective;
  s.mission_id = std::move(mission);
  s.campaign_id = std::move(campaign);
  return s;
}

// The memory id given here is the text that the filter and the provenance line are expected to
// find again.
ArtifactSource promoted_from(std::string memory) {
  ArtifactSource s;
  s.kind = ArtifactSourceKind::MemoryPromotion;
  s.memory_id = std::move(memory);
  return s;
}

TEST(ArtifactTags, BlankPiecesBetweenCommasAreDroppedAndTheRestTrimmedInOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> tags;
  };
  // The fourth row cuts into "a", three spaces, "b", a tab, " c " and an empty last piece.
  // Trimming leaves three pieces with text, in their old order. Spaces inside a piece stay, as in
  // "two words".
  const std::vector<Case> cases = {
      {"", {}},
      {"ops", {"ops"}},
      {" ops ,, deploy", {"ops", "deploy"}},
      {"a,   ,b,\t, c ,", {"a", "b", "c"}},
      {",,,", {}},
      {"two words , x", {"two words", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_artifact_tags(c.text), c.tags) << "'" << c.text << "'";
}

// One row of the filter table: the record, the class and query put to it, and whether it should be
// listed. The text names the row when a check fails.
struct FilterCase {
  std::string what;
  Artifact artifact;
  ArtifactClassFilter cls;
  std::string query;
  bool listed;
};

TEST(ArtifactMatchesFilter, ClassesAndSourceTextsDecideTheList) {
  // These records differ in just the facts the classes look at. The first two are of the Pattern
  // kind yet count as retrospectives, one with a title prefix and tag but no source, the other
  // with a mission source. The third is also a pattern, but made manually, so it is the distilled
  // one.
  const Artifact legacy = artifact("Retrospective: deploy", ArtifactKind::Pattern, {"retrospective"});
  const Artifact mission_pattern = artifact("Ship it", ArtifactKind::Pattern, {}, mission_source("q_1"));
  const Artifact pattern = artifact("Small commits", ArtifactKind::Pattern, {}, ArtifactSource::manual());
  const Artifact promoted = artifact("Cache rules", ArtifactKind::Reference, {}, promoted_from("m_7"));
  const Artifact unsourced = artifact("Checks", ArtifactKind::Checklist);
  const Artifact retro = artifact("Retro", ArtifactKind::Retrospective, {}, mission_source("q_2"));
  using C = ArtifactClassFilter;
  const std::vector<FilterCase> cases = {
      {"legacy pattern is not distilled", legacy, C::DistilledPatterns, "", false},
      {"mission-sourced pattern is not distilled", mission_pattern, C::DistilledPatterns, "", false},
      {"a plain pattern is distilled", pattern, C::DistilledPatterns, "", true},
      {"a reference is no pattern", promoted, C::DistilledPatterns, "", false},
      {"legacy pattern is a retrospective", legacy, C::Retrospectives, "", true},
      {"mission-sourced pattern is a retrospective", mission_pattern, C::Retrospectives, "", true},
      {"plain pattern is no retrospective", pattern, C::Retrospectives, "", false},
      {"retrospective kind", retro, C::Retrospectives, "", true},
      {"promotion found by its words", promoted, C::All, "memory promotion", true},
      {"promotion found by its memory", promoted, C::All, "promotion m_7", true},
      {"manual is not a promotion", pattern, C::All, "memory promotion", false},
      {"manual found as manual", pattern, C::All, "manual", true},
      {"no source reads as manual", unsourced, C::All, "manual", true},
      {"promotion is not manual", promoted, C::All, "manual", false},
      {"mission source text", mission_pattern, C::All, "mission retrospective q_1", true},
      {"kind name", unsourced, C::All, "checklist", true},
  };
  // Empty braces set the switches to false, which would list nothing, so they are turned on before
  // the rows run.
  std::array<bool, kArtifactKindCount> all_on{};
  all_on.fill(true);
  for (const FilterCase& c : cases) {
    // No body statistics and no tag are passed, so a row is decided by the record, the query and
    // the class. The class is cast because the filter takes it as a plain byte.
    EXPECT_EQ(artifact_matches_filter(c.artifact, nullptr, c.query, all_on, static_cast<std::uint8_t>(c.cls),
                                      std::nullopt),
              c.listed)
        << c.what;
  }
}

TEST(ArtifactMatchesFilter, EveryKindOffListsNothingWhateverElse) {
  std::array<bool, kArtifactKindCount> off{};
  // The query "deploy" is in both the title and this body, and the tag "ops" is on the record, so
  // the kind switches are what must reject it.
  ArtifactStats body;
  body.body_lower = "deploy steps";
  for (const ArtifactKindFace& face : artifact_kind_faces()) {
    const Artifact a = artifact("Deploy", face.kind, {"ops"});
    // The values 0 to 2 are the three classes All, Retrospectives and DistilledPatterns.
    for (std::uint8_t cls = 0; cls < 3; ++cls) {
      EXPECT_FALSE(artifact_matches_filter(a, &body, "", off, cls, std::nullopt)) << face.name;
      EXPECT_FALSE(artifact_matches_filter(a, &body, "deploy", off, cls, std::string("ops"))) << face.name;
    }
  }
}

// The plural follows the total and not the number shown: 0 of 1 is singular, while 0 of 0 is
// plural.
TEST(ArtifactCountText, OneArtifactHasNoPlural) {
  EXPECT_EQ(artifact_count_text(1, 1), "1 of 1 artifact");
  EXPECT_EQ(artifact_count_text(0, 1), "0 of 1 artifact");
  EXPECT_EQ(artifact_count_text(2, 3), "2 of 3 artifacts");
  EXPECT_EQ(artifact_count_text(0, 0), "0 of 0 artifacts");
}

TEST(ArtifactProvenanceText, LinesFollowTheSourceAndWhatIsRecorded) {
  struct Case {
    std::string what;
    Artifact artifact;
    std::string text;
  };
  Artifact manual = artifact("a", ArtifactKind::Guide, {}, ArtifactSource::manual());
  Artifact retro = artifact("b", ArtifactKind::Retrospective, {}, mission_source("q_9", "c_3"));
  // Evidence is reported as a count, here 2, while the agent is given by name.
  retro.provenance.created_by_agent = "Ada";
  retro.provenance.evidence = {"e1", "e2"};
  // This record has no source at all, yet its text must open like that of a manual one. Its skills
  // are listed by name and not counted.
  Artifact skilled = artifact("c", ArtifactKind::Pattern);
  skilled.provenance.skills = {"a", "b"};
  Artifact linked = artifact("d", ArtifactKind::Reference, {}, promoted_from("m_1"));
  linked.provenance.linked_files = {"x.cpp", "y.cpp", "z.cpp"};
  // A session is recorded here, but the expected text has no line for it.
  linked.provenance.created_by_session = "s_1";
  Artifact full = artifact("e", ArtifactKind::Retrospective, {}, mission_source("q_1", "c_1"));
  // Writing through the optional is valid because the record was built with a source.
  full.source->thread_id = "t_1";
  full.source->completed_at = "2024-05-01T10:00:00Z";
  full.provenance.linked_memories = {"m"};
  // The expected texts also fix the order of the lines: source, campaign, thread, completion time,
  // then the provenance facts. A fact that is not recorded leaves no empty line.
  const std::vector<Case> cases = {
      {"manual, empty provenance", manual, "Created manually."},
      {"retrospective with a campaign only", retro,
       "Mission retrospective: q_9\nCampaign: c_3\nAgent: Ada\nEvidence items: 2"},
      {"no source, two skills", skilled, "Created manually.\nSkills: a, b"},
      {"three files, no memories, no session line", linked, "Promoted from memory: m_1\nLinked files: 3"},
      {"every mission line", full,
       "Mission retrospective: q_1\nCampaign: c_1\nThread: t_1\nCompleted: 2024-05-01T10:00:00Z\n"
       "Linked memories: 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(artifact_provenance_text(c.artifact), c.text) << c.what;
}

TEST(ArtifactDocumentStrength, UsesAndRecencyWeighTogether) {
  // The clock is read once, so the age of each record is measured from the same instant that its
  // timestamp was made from.
  const auto now = std::chrono::system_clock::now();
  Artifact used = artifact("a", ArtifactKind::Guide);
  used.usage_count = 25;
  used.updated_at = format_rfc3339_millis(now);
  // 25 uses count as the full 10, so 0.2 × 1 + 0.5 × 1 = 0.7. The tolerance covers the part of a
  // millisecond lost in the timestamp.
  EXPECT_NEAR(artifact_document_strength(used, now), 0.7f, 1e-3);
  Artifact old = artifact("b", ArtifactKind::Guide);
  old.updated_at = format_rfc3339_millis(now - std::chrono::hours(24 * 30));
  // 30 days is one half-life, so with no uses the result is 0.2 × 0.5 = 0.1.
  EXPECT_NEAR(artifact_document_strength(old, now), 0.1f, 1e-3);
}

TEST(ArtifactChunkStats, RealBodiesGiveTheirBreakdownLineAndColour) {
  const ArtifactChunkStats empty = artifact_chunk_stats("T", "");
  EXPECT_EQ(empty.total, 0u);
  EXPECT_EQ(artifact_chunk_line(empty).text, glyph_text(kArtifactChunkGlyph) + " no recall chunks");
  EXPECT_EQ(artifact_chunk_line(empty).colour, kArtifactAmber);

  const ArtifactChunkStats one = artifact_chunk_stats("T", "Just one short line.");
  EXPECT_EQ(one.total, 1u);
  // The 20 bytes are those of the body text alone; the title "T" adds nothing.
  EXPECT_EQ(one.bytes, 20u);
  // The escapes are the UTF-8 bytes of the middle dot. The space after them also ends the hex
  // escape, which would otherwise take in a following digit.
  EXPECT_EQ(artifact_chunk_line(one).text, glyph_text(kArtifactChunkGlyph) + " 1 chunk \xC2\xB7 1 summary");
  // A single chunk keeps the amber of an empty body; the three chunks below turn the line cyan.
  EXPECT_EQ(artifact_chunk_line(one).colour, kArtifactAmber);

  // The text before the first heading becomes the summary, and the two headings give one section
  // each.
  const std::string body =
      "Intro text.\n\n## First\n\nSome words about the first part of the work, long enough to count.\n\n"
      "## Second\n\nMore words about the second part of the work, also long enough to count.\n";
  const ArtifactChunkStats three = artifact_chunk_stats("T", body);
  // The exact texts below depend on this split, so the test stops here if the chunker cuts
  // differently, and prints the parts it found.
  ASSERT_EQ(three.total, 3u) << "summary " << three.summary << " sections " << three.section;
  EXPECT_EQ(artifact_chunk_breakdown(three), "1 summary \xC2\xB7 2 sections");
  const ArtifactChunkLine line = artifact_chunk_line(three);
  EXPECT_EQ(line.colour, kArtifactCyan);
  EXPECT_EQ(line.text, glyph_text(kArtifactChunkGlyph) + " 3 chunks \xC2\xB7 1 summary \xC2\xB7 2 sections");
  EXPECT_NE(line.hover.find("Body split into 3 chunks for recall (1 summary \xC2\xB7 2 sections)."),
            std::string::npos);
  // The bodies above give no code chunk, so these numbers are set by hand. They also show
  // "section" in the singular.
  ArtifactChunkStats with_code;
  with_code.total = 3;
  with_code.summary = 1;
  with_code.section = 1;
  with_code.code = 1;
  EXPECT_EQ(artifact_chunk_breakdown(with_code), "1 summary \xC2\xB7 1 section \xC2\xB7 1 code");
}

TEST(ArtifactDocumentTexts, KindAndVersionHovers) {
  EXPECT_EQ(artifact_kind_hover(artifact("G", ArtifactKind::Guide)), "guide artifact");
  EXPECT_EQ(artifact_kind_hover(artifact("C", ArtifactKind::CodeTemplate)), "code-template artifact");
  // Searching backwards from position 0 can match at the start alone, so this checks the opening
  // words and leaves the rest of the hover free.
  EXPECT_EQ(artifact_kind_hover(artifact("Retrospective: x", ArtifactKind::Pattern, {"retrospective"}))
                .rfind("Legacy Pattern artifact", 0),
            0u);
  // The title is the same as above, but with no tag and a manual source the pattern counts as
  // distilled, so the title prefix does not decide by itself.
  EXPECT_EQ(
      artifact_kind_hover(artifact("Retrospective: x", ArtifactKind::Pattern, {}, ArtifactSource::manual())),
      "Distilled pattern: reusable practice extracted from one or more episodes.");
  Artifact a = artifact("a", ArtifactKind::Guide);
  a.version = 3;
  a.usage_count = 1;
  EXPECT_EQ(artifact_version_text(a), "v3 \xC2\xB7 1x");
  // The hover spells out "time" or "times", whereas the short text writes "1x" for any count.
  EXPECT_EQ(artifact_version_hover(a), "version 3 \xC2\xB7 recalled 1 time");
  a.usage_count = 2;
  EXPECT_EQ(artifact_version_hover(a), "version 3 \xC2\xB7 recalled 2 times");
}

}  // namespace
}  // namespace mossvane
