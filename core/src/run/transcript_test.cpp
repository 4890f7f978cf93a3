// What a transcript says changed since a stamp, checked against a plain
// record of every change: each changing call, a long run of mixed ones, a
// copy and a move.
#include "run/transcript.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace mossvane {
namespace {

TranscriptItem note(std::string text) {
  TranscriptItem item;
  item.role = TurnRole::Note;
  item.text = std::move(text);
  return item;
}

Transcript five() {
  Transcript t;
  for (int i = 0; i < 5; ++i) t.push_back(note("n" + std::to_string(i)));
  return t;
}

TEST(Transcript, EachChangingCallSaysWhereItChanged) {
  struct Row {
    const char* what;
    std::function<void(Transcript&)> change;
    std::size_t from;
  };
  const std::vector<Row> rows = {
      {"an item changed in place", [](Transcript& t) { t.edit(2).text += "!"; }, 2},
      {"the last item changed", [](Transcript& t) { t.edit_back().text = "x"; }, 4},
      {"an item changed by its place", [](Transcript& t) { t.edit(t.begin() + 3).text = "x"; }, 3},
      {"an item appended", [](Transcript& t) { t.push_back(note("new")); }, 5},
      {"an item made at the end", [](Transcript& t) { t.emplace_back(); }, 5},
      {"an item inserted", [](Transcript& t) { t.insert(t.begin() + 1, note("in")); }, 1},
      {"items inserted",
       [](Transcript& t) {
         const std::vector<TranscriptItem> more = {note("a"), note("b")};
         t.insert(t.begin() + 4, more.begin(), more.end());
       },
       4},
      {"an item erased", [](Transcript& t) { t.erase(t.begin() + 3); }, 3},
      {"items erased", [](Transcript& t) { t.erase(t.begin() + 1, t.begin() + 2); }, 1},
      {"the last item removed", [](Transcript& t) { t.pop_back(); }, 4},
      {"cut short", [](Transcript& t) { t.resize(2); }, 2},
      {"grown", [](Transcript& t) { t.resize(9); }, 5},
      {"cleared", [](Transcript& t) { t.clear(); }, 0},
      {"replaced", [](Transcript& t) { t = std::vector<TranscriptItem>{note("only")}; }, 0},
      {"changed anywhere", [](Transcript& t) { t.edit_all()[4].text = "x"; }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Transcript t = five();
    const TranscriptStamp seen = t.stamp();
    EXPECT_EQ(t.first_change_since(seen), std::nullopt);
    row.change(t);
    EXPECT_EQ(t.first_change_since(seen), row.from);
    EXPECT_EQ(t.first_change_since(t.stamp()), std::nullopt);
  }
}

// Reading, reserving and a save's revision change nothing.
TEST(Transcript, ReadingAndSaveBookkeepingAreNoChange) {
  Transcript t = five();
  const TranscriptStamp seen = t.stamp();
  std::size_t chars = 0;
  for (const TranscriptItem& item : t) chars += item.text.size();
  chars += t[1].text.size() + t.back().text.size() + t.items().size();
  EXPECT_GT(chars, 0u);
  t.reserve(100);
  t.keep_revision(3, 42);
  EXPECT_EQ(t[3].revision.value, 42u);
  EXPECT_EQ(t.first_change_since(seen), std::nullopt);
  EXPECT_EQ(t.stamp(), seen);
}

// A long run of changes at random places, asked about from every stamp
// along the way: the answer is never above the lowest place really changed
// since (that would leave stale work behind), none exactly when nothing
// changed, and exact for stamps within the last changes kept.
TEST(Transcript, TheAnswerFromAnyEarlierStampCoversEveryChangeSince) {
  std::mt19937 random(7);
  Transcript t = five();
  struct Step {
    TranscriptStamp stamp;
    std::size_t from;  // the place the change after this stamp touched
  };
  std::vector<Step> steps;
  for (int n = 0; n < 400; ++n) {
    const TranscriptStamp before = t.stamp();
    std::size_t from = 0;
    const std::size_t size = t.size();
    switch (random() % 6) {
      case 0:
      case 1:
        // Most changes are at the end, as a streaming reply's are.
        from = size;
        t.push_back(note("p"));
        break;
      case 2:
        if (size == 0) continue;
        from = size - 1;
        t.edit_back().text += "s";
        break;
      case 3:
        if (size == 0) continue;
        from = random() % size;
        t.edit(from).text += "e";
        break;
      case 4:
        if (size < 2) continue;
        from = size / 2 + random() % (size - size / 2);
        t.resize(from);
        break;
      default:
        if (size == 0) continue;
        from = random() % size;
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(from));
        break;
    }
    steps.push_back(Step{before, from});
    for (std::size_t s = 0; s < steps.size(); ++s) {
      std::size_t lowest = steps[s].from;
      for (std::size_t later = s; later < steps.size(); ++later) lowest = std::min(lowest, steps[later].from);
      const std::optional<std::size_t> said = t.first_change_since(steps[s].stamp);
      ASSERT_TRUE(said.has_value()) << "step " << n << ", stamp " << s;
      ASSERT_LE(*said, lowest) << "step " << n << ", stamp " << s;
      if (steps.size() - s <= 16) {
        ASSERT_EQ(*said, lowest) << "step " << n << ", stamp " << s;
      }
    }
    ASSERT_EQ(t.first_change_since(t.stamp()), std::nullopt);
  }
}

// A copy is another list: what was seen of the original says nothing of
// it. A move takes the list along; the emptied one is a new list.
TEST(Transcript, ACopyIsAnotherListAndAMoveTakesTheListAlong) {
  Transcript original = five();
  const TranscriptStamp seen = original.stamp();
  Transcript copy = original;
  EXPECT_EQ(copy, original);
  EXPECT_EQ(copy.first_change_since(seen), 0u);
  EXPECT_EQ(TranscriptStamp{}.list, 0u);
  EXPECT_EQ(original.first_change_since(TranscriptStamp{}), 0u);

  Transcript moved = std::move(original);
  EXPECT_EQ(moved.first_change_since(seen), std::nullopt);
  moved.edit(3).text = "x";
  EXPECT_EQ(moved.first_change_since(seen), 3u);
  // The emptied list is a defined, empty one.
  EXPECT_TRUE(original.empty());
  EXPECT_EQ(original.first_change_since(seen), 0u);

  Transcript assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.first_change_since(seen), 3u);
  Transcript copied_over = five();
  const TranscriptStamp before = copied_over.stamp();
  copied_over = assigned;
  EXPECT_EQ(copied_over.first_change_since(before), 0u);
  EXPECT_EQ(copied_over, assigned);
}

}  // namespace
}  // namespace mossvane
