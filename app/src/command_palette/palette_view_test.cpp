// The palette drawn headless with the shared driver: typed into as an
// operator would, its list keys handed over as the window shell does.
#include "command_palette/palette_view.hpp"

#include <gtest/gtest.h>

#include "theme/apply_theme.hpp"
#include "view_driver.hpp"
#include "widgets/chrome_colours.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

class PaletteView : public ::testing::Test {
 protected:
  PaletteView() {
    ctx_.colours = chrome_colours(builtin_themes().front());
    ctx_.text = driver_.fonts().text;
    ctx_.mono = driver_.fonts().mono;
    std::vector<FileIndexEntry> entries;
    for (const char* p : {"README.md", "src/app_state.rs", "src/main.rs"})
      entries.push_back(make_file_index_entry(p, "/repo"));
    index_ = make_file_index_list(std::move(entries));
    draw_ = [this] {
      if (auto got = show_command_palette(state_, {}, ctx_)) chosen_ = got;
    };
  }

  // The rows drawn, in order.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const ProbedItem& item : driver_.items()) {
      if (item.label.rfind("palette row: ", 0) == 0 || item.label.rfind("palette section: ", 0) == 0)
        out.push_back(item.label);
    }
    return out;
  }

  // A key as the window shell hands it over while the palette is open.
  void press(InputKey key) {
    ASSERT_TRUE(take_palette_key(state_, key, {}));
    driver_.frame(draw_);
  }

  ViewDriver driver_;
  PaletteViewContext ctx_;
  PaletteState state_;
  FileIndexEntries index_;
  std::optional<PaletteAction> chosen_;
  ViewDriver::Draw draw_;
};

TEST_F(PaletteView, TypingApsThenEnterOpensTheRightFile) {
  toggle_file_finder(state_, PaletteIndexCopy{index_, {"/repo/README.md"}, 1, false, std::nullopt});
  driver_.frames(3, draw_);
  EXPECT_EQ(rows(), (std::vector<std::string>{"palette section: recently opened", "palette row: README.md",
                                              "palette section: file results", "palette row: src/main.rs",
                                              "palette row: src/app_state.rs"}));
  ASSERT_TRUE(driver_.find("palette query"));
  EXPECT_FALSE(driver_.find("palette status: No matches"));
  // A query nothing matches says so; wiped, the files come back.
  driver_.type("zzqx", draw_);
  driver_.frame(draw_);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(driver_.find("palette status: No matches"));
  // Opened afresh, the query is empty and the files are listed again.
  press(InputKey::Escape);
  toggle_file_finder(state_, PaletteIndexCopy{index_, {"/repo/README.md"}, 1, false, std::nullopt});
  driver_.frames(3, draw_);
  EXPECT_FALSE(driver_.find("palette status: No matches"));
  driver_.type("aps", draw_);
  driver_.frame(draw_);
  EXPECT_EQ(state_.query, "aps");
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"palette section: file results", "palette row: src/app_state.rs"}));
  press(InputKey::Enter);
  ASSERT_TRUE(chosen_);
  EXPECT_EQ(*chosen_, open_file_action("/repo/src/app_state.rs"));
  EXPECT_FALSE(state_.open);
}

TEST_F(PaletteView, StatusLineAClickOnARowAndEscape) {
  toggle_file_finder(state_, PaletteIndexCopy{nullptr, {}, 0, true, std::nullopt});
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("palette status: Indexing Git-tracked files\xE2\x80\xA6"));
  toggle_file_finder(state_, {});

  toggle_file_finder(state_, PaletteIndexCopy{index_, {}, 1, false, std::nullopt});
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("palette status: No Git-tracked files found."));
  press(InputKey::Down);
  EXPECT_EQ(state_.selected, 1u);
  // A click on another row chooses that row.
  ASSERT_TRUE(driver_.click("palette row: src/main.rs", draw_));
  ASSERT_TRUE(chosen_);
  EXPECT_EQ(*chosen_, open_file_action("/repo/src/main.rs"));

  chosen_.reset();
  toggle_file_finder(state_, PaletteIndexCopy{index_, {}, 1, false, std::nullopt});
  driver_.frames(2, draw_);
  driver_.type("main", draw_);
  press(InputKey::Escape);
  EXPECT_FALSE(state_.open);
  EXPECT_FALSE(chosen_);
  // A click outside closes it without a choice.
  toggle_command_palette(state_);
  driver_.frames(2, draw_);
  ASSERT_TRUE(state_.open);
  ASSERT_TRUE(driver_.click_at(ImVec2(20, 700), draw_));
  EXPECT_FALSE(state_.open);
  EXPECT_FALSE(chosen_);
}

}  // namespace
}  // namespace mossvane
