// One extension view of every block kind drawn by the shared driver: clicked
// rows give their filled actions (rows of one title stay apart), a form
// submits once on Enter and keeps its text, grids switch at 400 points, a
// meter fills by its source, table columns keep 48 points, trees stop at 48
// nodes and 7 levels, an empty view shows its centred header, and the
// consent dialog answers with its three buttons.
#include "extension_views/extension_view.hpp"

#include <gtest/gtest.h>

#include "extensions/data_context.hpp"
#include "theme/theme.hpp"
#include "view_driver.hpp"
#include "widgets/modal.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Builds a row from a title and an optional action of its own. Without one, the row depends on the
// action set on its list.
ViewListItem item(const std::string& title, std::optional<ExtAction> action = std::nullopt) {
  return ViewListItem{title, "", "", "", std::move(action)};
}

// Holds everything one view reads or changes between frames. Tests alter these members and draw
// again. The closure from in_region reads them through `this`, so the next frame shows the change
// without building a new draw function.
class ExtensionViewDrawing : public ::testing::Test {
 protected:
  // Width and height are captured by value, so one test can hold draw functions of different
  // sizes. The fixture must outlive them all.
  ViewDriver::Draw in_region(float width, float height = 700) {
    return [this, width, height] {
      // The theme and the modal state are set inside the frame, before any widget is drawn, as the
      // widgets read them while drawing.
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      begin_modal_frame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1100, 780));
      ImGui::Begin("##ext_view_test", nullptr, ImGuiWindowFlags_NoDecoration);
      // The child region, not the window, sets the width under test. The window stays at the
      // driver's full 1100 by 780.
      ImGui::BeginChild("##region", ImVec2(width, height), false);
      ExtViewContext ctx;
      ctx.view = &view_;
      ctx.extension_id = "kit";
      ctx.extension_name = "Kit";
      ctx.show_header = header_;
      ctx.data = &data_;
      ctx.results = &results_;
      ctx.form_inputs = &forms_;
      ExtViewClick click = show_extension_rows(ctx);
      // Clicks and refusals pile up over all frames of a test, so checking their count also shows
      // that one click was not reported twice.
      if (click.action) clicks_.push_back(*click.action);
      if (!click.refusal.empty()) refusals_.push_back(click.refusal);
      ImGui::EndChild();
      ImGui::End();
    };
  }

  ViewDriver driver_{ImVec2(1100, 780)};
  ViewContribution view_;
  ExtDataContext data_;
  McpResultCache results_;
  std::map<std::string, std::string> forms_;
  bool header_ = true;
  std::vector<ExtAction> clicks_;
  std::vector<std::string> refusals_;
};

// Draws one block of each kind together, then clicks the rows and compares each filled action. The
// last part changes the stored result and a cell to reach the error and refusal paths.
TEST_F(ExtensionViewDrawing, EveryBlockKindDrawsAndRowsGiveTheirOwnFilledActions) {
  view_.id = "all";
  view_.title = "Everything";
  data_.git_branch = "main";
  ViewKv kv;
  kv.label = "Branch";
  // Both a value and a source are set. The expected "Branch=main" shows that the filled value wins
  // over the source.
  kv.value = "{git.branch}";
  kv.source = "workspace.name";
  ViewList list;
  list.title = "Docs";
  // One action serves the whole list, with its placeholders filled from the clicked row: title
  // "Same" and subtitle "second" give "Same?n=second".
  list.action = OpenUrlAction{"https://docs.example/{title}?n={subtitle}"};
  // The third row has a blank title. It is left out of the list and of its count, which is why the
  // heading below expects 2.
  list.items = {ViewListItem{"Same", "first", "", "", std::nullopt},
                ViewListItem{"Same", "second", "", "", std::nullopt}, item("  ")};
  ViewList bound;
  bound.title = "Bound";
  // No entry is stored for this binding yet, so the list has to show the loading text until one is
  // added further down.
  bound.source = "mcp.result";
  bound.mcp = McpBinding{"srv", "tool", Json()};
  ViewTable table;
  table.title = "Builds";
  // The second column has no id, so its label "state" serves as the key into cell_values.
  table.columns = {ViewTableColumn{"name", "Name"}, ViewTableColumn{"", "state"}};
  ViewTableRow row;
  row.cell_values = {{"name", Json("nightly")}, {"state", Json(true)}};
  // A cell's text is quoted when it goes into a command: "nightly" turns `make {name}` into `make
  // 'nightly'`.
  row.action = RunCommandAction{"make {name}"};
  table.items = {row};
  ViewAction button;
  // The spaces around the title are trimmed, as the button is later looked up as "Refresh".
  button.title = " Refresh ";
  button.action = RefreshViewAction{};
  ViewCard card;
  card.title = "Card";
  card.body = "plain body";
  ViewTree tree;
  tree.nodes = {ViewTreeNode{"Leaf", "", "", "", OpenPathAction{"a.txt"}, {}}};
  ViewMeter meter;
  meter.label = "Full";
  // A meter's value is a fraction, so 3 lies past the end and is held at 100%.
  meter.value = 3;
  // The order matters to the test: the table is at index 5, and the cell change near the end
  // reaches it by that index.
  view_.blocks = {kv, card, meter, list, button, table, ViewForm{}, tree, bound};
  view_.kv = {kv};  // ignored beside blocks

  const auto draw = in_region(600);
  driver_.frames(3, draw);
  EXPECT_TRUE(driver_.find("ext view title:Everything"));
  EXPECT_TRUE(driver_.find("ext view header:from Kit"));
  EXPECT_TRUE(driver_.find("ext kv:Branch=main"));
  EXPECT_TRUE(driver_.find("ext card:Card=plain body"));
  EXPECT_TRUE(driver_.find("ext meter:Full:100%"));
  EXPECT_TRUE(driver_.find("ext heading:Docs  \xC2\xB7  2"));
  EXPECT_TRUE(driver_.find("ext heading:Bound"));
  EXPECT_TRUE(driver_.find("ext no rows:Loading\xE2\x80\xA6"));
  EXPECT_TRUE(driver_.find("ext column:Name"));
  EXPECT_TRUE(driver_.find("ext column:state"));
  EXPECT_FALSE(driver_.find("ext view action:Refresh"));  // only views without blocks have the row

  // The two rows of one title are two items.
  std::vector<ProbedItem> rows;
  // Both rows carry the same label, so a lookup by label could not tell them apart. They are
  // collected in drawing order and clicked by id.
  for (const ProbedItem& p : driver_.items())
    if (p.label == "ext row:Same") rows.push_back(p);
  ASSERT_EQ(rows.size(), 2u);
  // ImGui knows a widget by its id. With equal ids, a click on one row could not be told from a
  // click on the other.
  EXPECT_NE(rows[0].id, rows[1].id);
  // The second row is clicked first, so a mix-up of the two would show in the order of the
  // recorded URLs.
  ASSERT_TRUE(driver_.click(rows[1].id, draw));
  ASSERT_TRUE(driver_.click(rows[0].id, draw));
  // A table row's label joins its cells with a bar, and the boolean cell reads "true".
  ASSERT_TRUE(driver_.click("ext table row:nightly|true", draw));
  ASSERT_TRUE(driver_.click("ext action:Refresh", draw));
  ASSERT_TRUE(driver_.click("ext row:Leaf", draw));
  ASSERT_EQ(clicks_.size(), 5u);
  EXPECT_EQ(clicks_[0], ExtAction(OpenUrlAction{"https://docs.example/Same?n=second"}));
  EXPECT_EQ(clicks_[1], ExtAction(OpenUrlAction{"https://docs.example/Same?n=first"}));
  EXPECT_EQ(clicks_[2], ExtAction(RunCommandAction{"make 'nightly'"}));
  EXPECT_EQ(clicks_[3], ExtAction(RefreshViewAction{}));
  EXPECT_EQ(clicks_[4], ExtAction(OpenPathAction{"a.txt"}));

  // A stored error shows in place of the rows; a refused fill says why.
  McpResultEntry failed;
  failed.error = "MCP server 'srv' is not in mcp.json.";
  // The result is stored under a key made from the extension id, the view id and the list. The
  // view looks it up with the same key, so changing any of the three here would leave the list
  // loading.
  results_[new_ext_list_state("kit", "all", bound)] = failed;
  // A line break cannot be filled into a command. The click on this row must yield a refusal and
  // leave the action count at five.
  std::get<ViewTable>(view_.blocks[5]).items[0].cell_values["name"] = Json("a\nb");
  // One frame has to pass first, so that the row is probed under its new label before it is
  // clicked.
  driver_.frame(draw);
  EXPECT_TRUE(driver_.find("ext no rows:MCP server 'srv' is not in mcp.json."));
  ASSERT_TRUE(driver_.click("ext table row:a\nb|true", draw));
  EXPECT_EQ(clicks_.size(), 5u);
  ASSERT_EQ(refusals_.size(), 1u);
}

// Follows one text through typing, Enter and the frames after it, then submits a second form that
// has neither text nor action.
TEST_F(ExtensionViewDrawing, EnterSubmitsAFormOnceAndKeepsItsText) {
  view_.id = "search";
  view_.title = "Search";
  ViewForm form;
  // The id is trimmed before use: the widget label, the key in forms_ and the `{q}` placeholder
  // all use "q".
  form.id = " q ";
  form.label = "Find";
  // `{value}` and the form's own id name the same text, so both arguments become "login".
  form.action = InvokeMcpAction{"srv", "find", Json{{"query", "{value}"}, {"again", "{q}"}}};
  ViewForm quiet;
  quiet.id = "other";
  view_.blocks = {form, quiet};
  const auto draw = in_region(600);
  driver_.frames(2, draw);
  // The click gives the field the keyboard focus. Without it the typed text would go nowhere.
  ASSERT_TRUE(driver_.click("ext form:q", draw));
  driver_.type("login", draw);
  driver_.frame(draw);
  // Typing stores the text at once but submits nothing. Only Enter does that.
  EXPECT_TRUE(clicks_.empty());
  EXPECT_EQ(forms_[form_input_key("kit", "search", "q")], "login");
  driver_.press(ImGuiKey_Enter, draw);
  // The extra frames would catch a form that went on submitting after the Enter press.
  driver_.frames(3, draw);
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_[0],
            ExtAction(InvokeMcpAction{"srv", "find", Json{{"query", "login"}, {"again", "login"}}}));
  EXPECT_EQ(forms_[form_input_key("kit", "search", "q")], "login");
  EXPECT_FALSE(driver_.find("ext submit:"));

  // A form without an action refreshes the view.
  ASSERT_TRUE(driver_.click("ext form:other", draw));
  driver_.press(ImGuiKey_Enter, draw);
  driver_.frames(2, draw);
  ASSERT_EQ(clicks_.size(), 2u);
  EXPECT_EQ(clicks_[1], ExtAction(RefreshViewAction{}));
}

TEST_F(ExtensionViewDrawing, KvGridsTakeTwoColumnsFrom400Points) {
  view_.id = "grid";
  view_.title = "Grid";
  // These pairs go into the view's own kv list, which is drawn because the view has no blocks.
  for (const char* label : {"One", "Two"}) {
    ViewKv kv;
    kv.label = label;
    kv.value = "v";
    view_.kv.push_back(kv);
  }
  // The two widths sit on either side of the limit: 400 gives two columns and 399.9 gives one.
  for (const float width : {400.0f, 399.9f}) {
    const auto draw = in_region(width);
    driver_.frames(3, draw);
    const auto first = driver_.find("ext grid cell:0");
    const auto second = driver_.find("ext grid cell:1");
    ASSERT_TRUE(first && second) << width;
    if (width == 400.0f) {
      // Two cells of 196 take 392 of the 400 points, which leaves 8 for the gap between them.
      EXPECT_FLOAT_EQ(first->rect.width(), 196.0f);
      EXPECT_FLOAT_EQ(second->rect.y0, first->rect.y0);
      EXPECT_GT(second->rect.x0, first->rect.x1);
    } else {
      // The toolkit gives a region whole points: 399.9 is 399 wide.
      EXPECT_FLOAT_EQ(first->rect.width(), 399.0f);
      EXPECT_GT(second->rect.y0, first->rect.y0);
      EXPECT_FLOAT_EQ(second->rect.x0, first->rect.x0);
    }
  }
}

TEST_F(ExtensionViewDrawing, MetersFillByTheirSource) {
  view_.id = "m";
  view_.title = "M";
  ViewMeter dirty;
  dirty.label = "Dirty";
  dirty.source = "git.dirty_ratio";
  ViewMeter below;
  below.label = "Below";
  // A negative value is held at 0%, the lower end of the range.
  below.value = -0.5f;
  view_.blocks = {dirty, below};
  const auto draw = in_region(500);
  // This is set after the draw function was made, yet still counts, as the function points at
  // data_ on each call.
  data_.git_dirty = 6;
  driver_.frames(2, draw);
  const auto half = driver_.find("ext meter:Dirty:50%");
  ASSERT_TRUE(half);
  EXPECT_TRUE(driver_.find("ext meter:Below:0%"));
  // Six gave exactly half, so thirty would be 250% on the same scale. It is held at 100%.
  data_.git_dirty = 30;
  driver_.frame(draw);
  EXPECT_TRUE(driver_.find("ext meter:Dirty:100%"));
}

TEST_F(ExtensionViewDrawing, NarrowTablesKeep48PointsAColumn) {
  view_.id = "t";
  view_.title = "T";
  ViewTable table;
  // Five columns in 200 points would get 40 each, below the minimum of 48. They keep 48 and need
  // at least 240, more than the region has.
  for (const char* id : {"a", "b", "c", "d", "e"}) table.columns.push_back(ViewTableColumn{id, ""});
  ViewTableRow row;
  // Only column "a" has a value. The other four have no cell in this row and must still be drawn.
  row.cell_values = {{"a", Json(1)}};
  table.items = {row};
  ViewTable empty;
  empty.columns = {ViewTableColumn{"x", ""}};
  ViewTable unusable;
  unusable.title = "Hidden";
  // A column with both id and label blank has nothing to show or look up. With no usable column
  // left, the whole table is dropped, heading included.
  unusable.columns = {ViewTableColumn{" ", " "}};
  view_.blocks = {table, empty, unusable};
  const auto draw = in_region(200);
  driver_.frames(3, draw);
  const auto column = driver_.find("ext column:c");
  ASSERT_TRUE(column);
  EXPECT_FLOAT_EQ(column->rect.width(), 48.0f);
  EXPECT_TRUE(driver_.find("ext no rows:Nothing here"));
  EXPECT_FALSE(driver_.find("ext heading:Hidden"));
}

TEST_F(ExtensionViewDrawing, TreesStopAt48NodesAndSevenLevels) {
  view_.id = "tree";
  view_.title = "Tree";
  ViewTree wide;
  // Sixty siblings pass the limit of 48 nodes on a single level, so depth plays no part here.
  for (int i = 0; i < 60; ++i)
    wide.nodes.push_back(ViewTreeNode{"leaf " + std::to_string(i), "", "", "", {}, {}});
  // The chain is built from the inside out: level 8 is the leaf, and each pass wraps the chain so
  // far in a parent. The new node takes the old chain before it is assigned back, so nothing ends
  // up inside itself.
  ViewTreeNode chain{"level 8", "", "", "", {}, {}};
  for (int level = 7; level >= 0; --level)
    chain = ViewTreeNode{"level " + std::to_string(level), "", "", "", {}, {std::move(chain)}};
  ViewTree deep;
  deep.nodes = {chain};
  view_.blocks = {wide};
  auto draw = in_region(500, 3000);
  driver_.frames(2, draw);
  int leaves = 0;
  for (const ProbedItem& p : driver_.items()) leaves += p.label.starts_with("ext row:leaf ") ? 1 : 0;
  EXPECT_EQ(leaves, 48);
  // Numbering starts at 0, so "leaf 47" is the 48th and last one drawn.
  EXPECT_TRUE(driver_.find("ext row:leaf 47"));
  EXPECT_FALSE(driver_.find("ext row:leaf 48"));

  view_.blocks = {deep};
  driver_.frames(2, draw);
  // Below the first level the sections start closed: open each as a person would.
  for (int level = 1; level < 9; ++level) {
    const std::string label = "ext tree node:level " + std::to_string(level);
    // This ends the loop at the depth limit: levels 1 to 6 are found and opened, and level 7 is
    // not there to click.
    if (!driver_.find(label)) break;
    ASSERT_TRUE(driver_.click(label, draw));
    // A section's children appear only once it is drawn open, so the next level needs this frame
    // before it can be looked up.
    driver_.frame(draw);
  }
  EXPECT_TRUE(driver_.find("ext tree node:level 5"));
  // Level 6 is the seventh level counting from 0. It is still drawn as a section, but its child is
  // not.
  EXPECT_TRUE(driver_.find("ext tree node:level 6"));
  EXPECT_FALSE(driver_.find("ext tree node:level 7"));
  EXPECT_FALSE(driver_.find("ext row:level 8"));
}

TEST_F(ExtensionViewDrawing, AnEmptyViewShowsItsCentredHeaderAndAnActionsOnlyViewItsButtons) {
  view_.id = "empty";
  view_.title = "Nothing yet";
  const auto draw = in_region(500);
  driver_.frames(2, draw);
  const auto header = driver_.find("ext empty header");
  ASSERT_TRUE(header);
  // The region starts at the window's padding.
  const float left = ImGui::GetStyle().WindowPadding.x;
  // The middle of a 500 point region lies 250 points from its left edge. One point of slack allows
  // for rounding.
  EXPECT_NEAR((header->rect.x0 + header->rect.x1) * 0.5f, left + 250.0f, 1.0f);
  EXPECT_TRUE(driver_.find("ext view header:from Kit"));

  ViewAction button;
  button.title = "Go";
  button.action = ShowPanelAction{"memory"};
  // A button or a body is enough for the view to count as not empty, so the centred header goes.
  // The filled body then takes the place of "from Kit".
  view_.actions = {button};
  view_.body = "Hello {workspace.name}";
  data_.workspace_name = "demo";
  driver_.frames(2, draw);
  EXPECT_FALSE(driver_.find("ext empty header"));
  EXPECT_TRUE(driver_.find("ext view header:Hello demo"));
  ASSERT_TRUE(driver_.click("ext view action:Go", draw));
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_[0], ExtAction(ShowPanelAction{"memory"}));
}

// Each answer gets a dialog of its own with fresh state, so that one button's click cannot affect
// the next round.
TEST_F(ExtensionViewDrawing, TheConsentDialogAnswersWithEachOfItsButtons) {
  const RunCommandConfirmation ask{"kit", "Kit", "/home/op/p/.mossvane/extensions/kit", "abc", "touch ran.txt"};
  for (const auto& [button, expected] : std::vector<std::pair<std::string, RunCommandChoice>>{
           {"Cancel", RunCommandChoice::Cancel},
           {"Run once", RunCommandChoice::RunOnce},
           {"Trust this extension", RunCommandChoice::Trust}}) {
    std::vector<RunCommandChoice> choices;
    bool shown = true;
    const ViewDriver::Draw draw = [&] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      // This runs on every frame, also after the dialog has been answered and the early return
      // below skips it.
      begin_modal_frame();
      if (!shown) return;
      const RunCommandChoice c = show_run_command_confirmation(ask);
      if (c != RunCommandChoice::None) {
        choices.push_back(c);
        // The caller stops drawing the dialog once it has an answer. Comparing the whole vector
        // afterwards proves that exactly one answer came.
        shown = false;
      }
    };
    driver_.frames(2, draw);
    EXPECT_TRUE(driver_.find("ext confirm command:touch ran.txt"));
    EXPECT_TRUE(driver_.find("ext confirm folder:/home/op/p/.mossvane/extensions/kit"));
    ASSERT_TRUE(driver_.click("ext confirm:" + button, draw)) << button;
    EXPECT_EQ(choices, std::vector<RunCommandChoice>{expected}) << button;
  }
}

}  // namespace
}  // namespace mossvane
